/*
 * Runs the whole studio on virtual time and checks what happens when it loses or regains the
 * foreground, is asked to quit, has its window closed or is handed documents. The fixture builds
 * the app with fake services, launches it, and then swaps in a scripted activation source and a
 * plug-in callback. Engine and plug-in notifications land in one shared list, so their order can
 * be checked, and quitting merely records a status. Deferred work advances when a test runs the
 * pending timers or the background executor, so results are often read after that step.
 */
#include <gtest/gtest.h>

#include "studio/model/engine/Engine.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/Activation.h"
#include "studio/ui/app/StudioApp.h"
#include "studio/model/api/APIServer.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Attachment.h"
#include "studio/ui/support/SecondaryWindows.h"

#include <QMainWindow>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;
using Kind = SecondaryWindows::Kind;

// Keeps a reference to the optional, not a copy, so a later assignment to the fixture's activePID
// is what the next activeProcess call returns. The optional must outlive this object.
class ScriptedActivation final : public ActivationSource {
public:
    explicit ScriptedActivation(std::optional<int>& pid) : pid_(pid) {}
    std::optional<int> activeProcess() override { return pid_; }

private:
    std::optional<int>& pid_;
};

// The studio on virtual time with a scripted prompt, activation and engine calls.
class Lifecycle : public ::testing::Test {
protected:
    Lifecycle() {
        preferences = std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString());
        // The API socket of each run in its own private folder.
        ::setenv("QUORL_API_SOCKET", folder.filePath("api.sock").toUtf8().constData(), 1);
        // The library, started once the launch settles, keeps its cache and music folder here too.
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name)) variables[name] = value;
        ::setenv("XDG_CACHE_HOME", folder.filePath("cache").toUtf8().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8().constData(), 1);
        // Opening a file for writing does not create its directory, so the folder has to exist
        // before user-dirs.dirs is opened.
        QDir(folder.path()).mkpath("config");
        QFile dirs(folder.filePath("config/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_MUSIC_DIR=\"" + folder.filePath("Music").toUtf8() + "\"\n");
        dirs.close();
        EngineRuntime runtime;
        // Notes whether the history window is still visible at the moment of the call, which lets
        // a test tell if the engine was told before or after the windows were hidden.
        runtime.setAppActive = [this](quorl_project*, bool active) {
            const QWidget* history = SecondaryWindows::shared().window(Kind::history);
            calls.push_back(std::string("engine ") + (active ? "on" : "off") +
                            (history != nullptr && history->isVisible() ? " (windows up)" : ""));
        };
        std::string error;
        app = StudioApp::make(LaunchOptions::parse(std::vector<std::string>{"QuorlMac"}),
                              StudioServices{timers, timers, background, prompter, *preferences, runtime,
                                             [this](MainThreadScheduler& s) -> EngineResult<Engine> {
                                                 // The flag is read at each request for an engine. It
                                                 // is false during construction, so the launch gets a
                                                 // real engine and a test can refuse just the later
                                                 // ones.
                                                 if (refuseEngines) return EngineError{EngineError::Kind::unavailable, "no audio engine"};
                                                 return Engine::init(s);
                                             },
                                             [this](int status) { quitStatus = status; }},
                              error);
        EXPECT_TRUE(app) << error;
        app->launch();
        timers.runPending();
        // Set after the launch, and owned by the delegate from here on, while the process id it
        // reports stays in the fixture.
        delegate().setActivationSource(std::make_unique<ScriptedActivation>(activePID));
        session().plugins().onLocalWindowsShown = [this](bool shown) {
            calls.push_back(std::string("plugins ") + (shown ? "on" : "off"));
        };
    }
    ~Lifecycle() override {
        // The app goes first because its callbacks write to calls and quitStatus and it uses the
        // services above. Left to member order, calls would be destroyed before the app.
        app.reset();
        ::unsetenv("QUORL_API_SOCKET");
        // Puts back the values saved by the constructor; a name missing from the map had no value
        // before the test and is unset again.
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            if (variables.count(name) != 0) ::setenv(name, variables[name].c_str(), 1);
            else ::unsetenv(name);
        }
    }
    StudioAppDelegate& delegate() const { return app->delegate(); }
    Session& session() const { return delegate().session(); }
    // One added track is enough to make the document count as changed, and later checks recognise
    // the kept document by its single track.
    void makeChanges() { session().tracks().addTrack(NewTrack::audio, std::string("Drums")); }

    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    ScriptedPrompter prompter;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<StudioApp> app;
    std::optional<int> quitStatus;
    std::optional<int> activePID;
    bool refuseEngines = false;
    std::vector<std::string> calls;
    std::map<std::string, std::string> variables;
};

TEST_F(Lifecycle, AnotherApplicationHidesOurWindowsAndOurHostsDoNot) {
    SecondaryWindows::shared().show(Kind::history, session());
    QWidget* history = SecondaryWindows::shared().window(Kind::history);
    QWidget panel(nullptr, Qt::Tool), closedPanel(nullptr, Qt::Tool);
    for (QWidget* p : {&panel, &closedPanel}) {
        markPluginPanel(*p);
        WindowRegistry::add(p);
        p->show();
    }
    // Drops notifications from the setup, so index 0 is the first reaction to the deactivation
    // below.
    calls.clear();
    activePID = 4242; // some other program
    delegate().applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "engine off (windows up)") << "the engine hears first, the windows go last";
    EXPECT_EQ(calls[1], "plugins off");
    EXPECT_FALSE(history->isVisible());
    EXPECT_FALSE(session().plugins().localWindowsShown);
    EXPECT_FALSE(panel.isVisible());
    // Closed while already hidden by the deactivation. Coming back must therefore restore the
    // panels that are still open, not simply the ones it hid.
    closedPanel.close(); // its device went while we were away

    delegate().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(session().plugins().localWindowsShown);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(closedPanel.isVisible());

    struct Case {
        std::optional<int> pid;
        bool ours;
    };
    PluginPanel::hostPIDs() = [] { return std::set<int>{777}; }; // a plug-in host program
    // A plug-in host's process or our own counts as ours, so the engine stays on and the windows
    // stay up. An unknown active process counts as another application and hides them.
    for (const Case& c : {Case{777, true}, Case{static_cast<int>(::getpid()), true}, Case{std::nullopt, false}}) {
        activePID = c.pid;
        calls.clear();
        delegate().applicationStateChanged(Qt::ApplicationInactive);
        // Finding the text at position 0 makes this a prefix check, so the "(windows up)" ending
        // does not matter.
        EXPECT_EQ(calls.at(0).rfind(c.ours ? "engine on" : "engine off", 0), 0u) << calls.at(0);
        EXPECT_EQ(history->isVisible(), c.ours);
        // Brings the windows back before the next case, which would otherwise start with the
        // history window hidden.
        delegate().applicationDidBecomeActive();
    }
}

TEST_F(Lifecycle, QuittingAsksAboutUnsavedChangesFirst) {
    EXPECT_TRUE(delegate().requestQuit()) << "an unchanged document quits without a word";
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(quitStatus, 0);
    EXPECT_FALSE(delegate().api().isRunning());
    // The quit callback only stored 0 and the process lives on, so the status is emptied and the
    // API server, stopped by that quit, is started again for the refusals below.
    quitStatus.reset();
    delegate().api().start();

    makeChanges();
    // Choices are indexes into the buttons checked below: 0 is Save, 1 is Cancel and 2 is Don't
    // Save.
    prompter.choices = {1}; // Cancel
    EXPECT_FALSE(delegate().requestQuit());
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_NE(prompter.asked.back().find("before you quit?"), std::string::npos) << prompter.asked.back();
    EXPECT_EQ(prompter.lastChoice->buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
    EXPECT_FALSE(quitStatus.has_value());
    EXPECT_TRUE(delegate().api().isRunning()) << "the API server still serves";

    prompter.choices = {0}; // Save, and the save panel is cancelled: saving fails
    EXPECT_FALSE(delegate().requestQuit());
    EXPECT_FALSE(quitStatus.has_value());

    prompter.choices = {2}; // Don't Save
    EXPECT_TRUE(delegate().requestQuit());
    EXPECT_EQ(quitStatus, 0);
    EXPECT_FALSE(delegate().api().isRunning());
}

TEST_F(Lifecycle, BareQuitAndControlQGoThroughTheQuestion) {
    makeChanges();
    // One Cancel for each route. The question has to come up once for the quit event and once more
    // for the key, taking the count from 1 to 2.
    prompter.choices = {1, 1};
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    timers.runPending();
    EXPECT_EQ(prompter.asked.size(), 1u);
    QTest::keyClick(&app->window(), Qt::Key_Q, Qt::ControlModifier);
    timers.runPending();
    EXPECT_EQ(prompter.asked.size(), 2u);
    EXPECT_FALSE(quitStatus.has_value());
}

TEST_F(Lifecycle, ClosingABlankStudioQuits) {
    ASSERT_TRUE(session().isBlank());
    app->window().close();
    // The close is refused even though the studio is about to quit; the quit status is checked
    // only once the pending work has run.
    EXPECT_TRUE(app->window().isVisible()) << "the studio window never closes";
    timers.runPending();
    EXPECT_EQ(quitStatus, 0);
}

TEST_F(Lifecycle, ClosingAProjectAsksThenPutsAnEmptyOneInPlace) {
    makeChanges();
    SecondaryWindows::shared().show(Kind::history, session());
    QWidget panel(nullptr, Qt::Tool);
    markPluginPanel(panel);
    WindowRegistry::add(&panel);
    panel.show();

    prompter.choices = {1}; // Cancel: nothing changes
    app->window().close();
    timers.runPending();
    EXPECT_NE(prompter.asked.back().find("before you close it?"), std::string::npos);
    // The one track is the one makeChanges added, so Cancel left the document in place.
    EXPECT_EQ(session().state().tracks.notes().size(), 1u);

    prompter.choices = {2}; // Don't Save
    app->window().close();
    timers.runPending();
    EXPECT_TRUE(session().state().tracks.notes().empty());
    EXPECT_FALSE(session().documentURL().has_value());
    // The history window belongs to the closed project and is hidden with it, unlike the plug-in
    // panel checked next.
    EXPECT_FALSE(SecondaryWindows::shared().window(Kind::history)->isVisible());
    EXPECT_TRUE(panel.isVisible()) << "plug-in panels stay";
    EXPECT_TRUE(app->window().isVisible());
    EXPECT_FALSE(quitStatus.has_value());
}

TEST_F(Lifecycle, NoNewEngineKeepsTheDocumentWithOneWarning) {
    makeChanges();
    // Set after the launch, so the session already has its engine and only the one for the
    // replacement project is refused.
    refuseEngines = true;
    prompter.choices = {2};
    delegate().studioCloseRequested();
    // Don't Save was chosen, yet the track is still there: the old document is given up only once
    // a new engine exists.
    EXPECT_EQ(session().state().tracks.notes().size(), 1u);
    ASSERT_TRUE(session().notice().has_value());
    EXPECT_EQ(session().notice()->tone, Notice::Tone::warning);
    EXPECT_NE(session().notice()->text.find("no audio engine"), std::string::npos);
}

TEST_F(Lifecycle, DocumentsOpenTheFirstProjectOrAreImported) {
    // An empty opens means that no project may be opening; an empty notice means that the notice
    // is not checked.
    struct Case {
        std::vector<std::string> paths;
        std::optional<std::string> opens;
        std::optional<std::string> notice;
    };
    // The first project wins over later projects and over audio, and a trailing slash is dropped
    // from its path. The ending is matched by case, so P.QUORL is not opened, and it is not
    // counted among the 2 files imported either.
    for (const Case& c : {Case{{"/m/a.quorl", "/m/b.quorl"}, "/m/a.quorl", {}},
                          Case{{"/m/x.wav", "/m/p.quorl/"}, "/m/p.quorl", {}},
                          Case{{"/m/P.QUORL", "/m/x.wav", "/m/y.mp3"}, {}, "Importing 2 files\u2026"},
                          Case{{"/m/notes.txt"}, {}, "Those files aren't audio Quorl can read"}}) {
        SCOPED_TRACE(c.paths.front());
        delegate().openDocuments(c.paths);
        EXPECT_EQ(session().opening(), c.opens);
        if (c.notice) {
            ASSERT_TRUE(session().notice().has_value());
            EXPECT_EQ(session().notice()->text, *c.notice);
        }
        // Finishes the work this case started, so an open or import still under way does not leak
        // into the next one.
        background.runAll();
        timers.runPending();
    }
}

} // namespace
