/*
 * Launches the real studio app against a throwaway environment and drives it through its menu bar.
 * The fixture redirects the environment, makes the preferences and quiets the opening; the test
 * then builds the app from the fixture's fakes, makes some undo history, opens the history window,
 * searches it and grabs it in two themes. settle() joins these steps, since timers and posted
 * events have to run before a result can be read. The environment and the theme are shared by the
 * whole process, so the destructor puts both back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/app/StudioApp.h"
#include "studio/ui/history/HistoryGraph.h"
#include "studio/ui/history/HistoryMapView.h"
#include "studio/ui/support/WindowRegistry.h"

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

// The whole studio, launched as a user would, with its folders, socket and preferences in a
// temporary folder. Runs offscreen, and under Xvfb as a test of its own.
class HistoryWindowLaunch : public ::testing::Test {
protected:
    // The old values are saved before any is overwritten, and all of this is done before the test
    // makes the app, so that the app starts with the temporary paths.
    HistoryWindowLaunch() {
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "QUORL_API_SOCKET"}) {
            // The value is copied into a string because a later setenv() may invalidate getenv()'s
            // pointer. An unset variable is kept as nullopt, which differs from one set to an
            // empty text.
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("QUORL_API_SOCKET", path("api.sock").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", path("data").c_str(), 1);
        // The folder has to exist first, as an ofstream creates a file but not its parent. Qt
        // looks up the music folder in user-dirs.dirs under XDG_CONFIG_HOME.
        std::filesystem::create_directories(path("config"));
        std::ofstream(path("config/user-dirs.dirs")) << "XDG_MUSIC_DIR=\"" << path("Music") << "\"\n";
        preferences = std::make_unique<Preferences>(path("prefs.ini"));
        preferences->set("pref.openingAnimation", false);
        Opening::shared().systemSounds = [] { return false; };
        Opening::shared().reducedMotion = [] { return true; };
    }
    // The app goes first, while the services it was given and the redirected environment are still
    // in place.
    ~HistoryWindowLaunch() override {
        app.reset();
        ThemeStore::shared().select(ThemeID::ultramarine);
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
        // processEvents() does not deliver deferred deletions posted outside a running event loop,
        // so they are asked for by type; the null receiver means every object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }
    // Timers run first so that events they post are handled in the same call. Work queued on
    // `background` is not run here.
    void settle() {
        timers.runPending();
        QCoreApplication::processEvents();
    }
    // Finds an item by its exact text in the top-level menus, without descending into submenus,
    // and gives null when there is none.
    QAction* action(QMenuBar* bar, const QString& title) {
        for (QAction* top : bar->actions()) {
            if (top->menu() == nullptr) continue;
            emit top->menu()->aboutToShow(); // menus are built as they open
            for (QAction* item : top->menu()->actions())
                if (item->text() == title) return item;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so what is declared above `app` outlives it, and the
    // folder goes last.
    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    ScriptedPrompter prompter;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<StudioApp> app;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(HistoryWindowLaunch, OpensFromTheMenuSearchesAndIsDrawnInTwoThemes) {
    std::string error;
    const std::vector<std::string> arguments{"QuorlMac"};
    // One fake fills both timer slots, so a single runPending() in settle() covers them.
    app = StudioApp::make(LaunchOptions::parse(arguments),
                          StudioServices{timers, timers, background, prompter, *preferences, {}, {}, [](int) {}}, error);
    ASSERT_TRUE(app) << error;
    app->launch();
    settle();
    Session& session = app->delegate().session();
    for (const char* name : {"Bass", "Drums", "Keys"}) ASSERT_TRUE(session.tracks().addTrack(NewTrack::audio, name));
    // Undoing Keys before adding Pads leaves an undone step beside the new one, so the map has
    // more than a straight run to show.
    session.undo();
    ASSERT_TRUE(session.tracks().addTrack(NewTrack::audio, "Pads"));
    settle();

    QAction* open = action(app->window().menuBar(), QStringLiteral("History Map"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    settle();
    QWidget* window = WindowRegistry::firstWithPrefix("history");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    auto* view = window->findChild<HistoryMapView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->index().rows().size(), HistoryIndex(session.history(), session.historyHead(), true).rows().size());

    // The tracks' steps share their label: the run, the undone step and the new one match.
    const QString label = QString::fromStdString(session.history().back().label);
    // Typing the start of the label in capitals shows that the search ignores case and accepts
    // part of a label.
    QTest::keyClicks(view->searchField(), label.left(5).toUpper());
    // One Return moves on from the first match, so the selection is expected at index 1.
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    settle();
    ASSERT_GE(view->matches().size(), 2u);
    EXPECT_EQ(view->state().selectedRow, view->matches()[1]);
    EXPECT_TRUE(view->titleLine()->isVisible());

    std::vector<QImage> pictures;
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        settle();
        const QImage picture = window->grab().toImage();
        const std::string file = path(std::string("history-") + (theme == ThemeID::daylight ? "daylight" : "ultramarine") + ".png");
        ASSERT_TRUE(picture.save(QString::fromStdString(file)));
        EXPECT_GT(std::filesystem::file_size(file), 1000u);
        pictures.push_back(picture);
    }
    // QImage compares pixels, so equal pictures would mean that the theme change never reached the
    // window.
    EXPECT_NE(pictures[0], pictures[1]) << "the theme recolours the window";
}

} // namespace
