/*
 * Tests the studio's secondary windows, the plug-in panels that follow the studio window, the
 * About and acknowledgements texts, and the manual pages. The Windows fixture builds a session and
 * a plain studio widget; tests then open windows by kind through the shared SecondaryWindows,
 * while Attachment ties them to the studio or lets them go. Attachment, the window registry,
 * InfoStrip and Manual are reached through static calls, so their state outlives a test and the
 * fixtures set it up and clear it again. Time is virtual and moves when a test advances it. The
 * last test checks the built manual itself.
 */
#include <gtest/gtest.h>

#include "studio/model/engine/Engine.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/export/ExportSheet.h"
#include "studio/ui/export/SongInfoView.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/library/ProjectPane.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/shell/AboutView.h"
#include "studio/ui/support/Attachment.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "studio/ui/app/WindowFactories.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;
using Kind = SecondaryWindows::Kind;

// A studio window over a real session, the remembered pins in a temporary file, virtual time.
class Windows : public ::testing::Test {
protected:
    // Order matters here: the session is built from *preferences, so the preferences must exist
    // first. Attachment receives plain pointers to members of this fixture, which stay owned here.
    // The studio is registered and shown before a test opens a window, because tests expect those
    // windows to have the studio as transient parent.
    Windows() {
        preferences = std::make_unique<Preferences>(path("prefs.ini"));
        session = std::make_unique<Session>(false, SessionServices{timers, timers, background, prompter, *preferences});
        Attachment::setPreferences(preferences.get());
        Attachment::setTimers(&timers);
        WindowFactories::install();
        studio = std::make_unique<QWidget>();
        studio->setObjectName("studio");
        studio->setGeometry(100, 100, 900, 700);
        WindowRegistry::add(studio.get());
        studio->show();
    }
    // The session goes while the studio and the preferences are still alive. The two Attachment
    // pointers are cleared because the members they point to are destroyed right after this body,
    // and the next test sets new ones.
    ~Windows() override {
        session.reset(); // takes its windows with it
        studio.reset();
        Attachment::reset();
        Attachment::setPreferences(nullptr);
        Attachment::setTimers(nullptr);
        InfoStrip::clear();
    }
    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }
    // Opens the window of this kind, or brings back the existing one, and returns it by reference.
    // The lookup is dereferenced unchecked, so it suits kinds whose window exists once show has
    // returned. The reference dangles once a closed window is freed, as happens with the song
    // info.
    QWidget& show(Kind kind) {
        SecondaryWindows::shared().show(kind, *session);
        return *SecondaryWindows::shared().window(kind);
    }
    // Finds the pin's row by its type among the window's children; the window must have one, as
    // the result is dereferenced.
    static TitleAccessory& pin(QWidget& window) { return *window.findChild<TitleAccessory*>(); }
    // A plug-in panel that follows the studio.
    std::unique_ptr<QWidget> panel(QPoint at) {
        // The panel has no parent, so the caller's unique_ptr is its sole owner and a test can
        // destroy it at a chosen moment. It is marked, registered and attached before it is first
        // shown.
        auto w = std::make_unique<QWidget>(nullptr, Qt::Tool);
        w->setObjectName("plugin");
        markPluginPanel(*w);
        w->setGeometry(QRect(at, QSize(200, 100)));
        WindowRegistry::add(w.get());
        Attachment::attach(*w);
        w->show();
        return w;
    }
    // Members are destroyed in reverse order, so the folder is declared first and outlives the
    // preferences whose file lies in it. The timers, executor and prompter likewise stand before
    // the session that uses them.
    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    ScriptedPrompter prompter;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Session> session;
    std::unique_ptr<QWidget> studio;
};

// Runs the same checks over a table of kinds. The names are tested both ways, from kind to text
// and back, since the text is also what the list of detached windows stores.
TEST_F(Windows, EachKindHasItsNameTitleSizeAndResizing) {
    struct Case {
        Kind kind;
        const char* name;
        const char* title;
        QSize size;
        bool resizable;
        int level;
    };
    for (const Case& c : {Case{Kind::history, "history", "History", {720, 760}, true, 4},
                          Case{Kind::settings, "settings", "Settings", {660, 520}, true, 5},
                          Case{Kind::exportWindow, "export", "Export", {}, false, 6},
                          Case{Kind::songInfo, "songInfo", "Song Info", {560, 660}, true, 7},
                          Case{Kind::about, "about", "About Quorl", {340, 400}, false, 5},
                          Case{Kind::acknowledgements, "acknowledgements", "Acknowledgements", {620, 560}, true, 4}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecondaryWindows::rawValue(c.kind), c.name);
        EXPECT_EQ(SecondaryWindows::kind(c.name), c.kind);
        QWidget& w = show(c.kind);
        // The export window is as tall as the sheet's rows and 480 wide.
        QSize size = c.size;
        // The table leaves the export size blank because the height depends on the sheet's rows;
        // it is taken from the live sheet's size hint, and the width from the sheet's constant.
        if (c.kind == Kind::exportWindow) size = {ExportSheet::sheetWidth, w.findChild<ExportSheet*>()->sizeHint().height()};
        EXPECT_EQ(w.objectName(), c.name);
        EXPECT_EQ(w.windowTitle(), c.title);
        EXPECT_EQ(SecondaryWindows::content(w)->size(), size);
        EXPECT_EQ(w.height(), size.height() + 28) << "the pin's row sits above the content";
        // A fixed window is recognised by equal minimum and maximum sizes. The same flag decides
        // the minimise button, so a window that cannot be resized has none.
        EXPECT_EQ(w.minimumSize() == w.maximumSize(), !c.resizable);
        EXPECT_EQ(bool(w.windowFlags() & Qt::WindowMinimizeButtonHint), c.resizable);
        EXPECT_EQ(WindowLevels::level(w), c.level);
        EXPECT_TRUE(Attachment::isAttached(w));
        EXPECT_EQ(w.windowHandle()->transientParent(), studio->windowHandle());
    }
    // Names are matched by exact case: "export" is a kind, "Export" is not.
    EXPECT_FALSE(SecondaryWindows::kind("Export").has_value());
}

TEST_F(Windows, OneWindowPerKindAndAFreshSongInfoAfterItCloses) {
    QWidget& history = show(Kind::history);
    // Moved off its first place, so that centring it a second time would show up as a changed
    // position.
    history.move(history.pos() + QPoint(30, 0));
    const QPoint moved = history.pos();
    history.close();
    EXPECT_EQ(&show(Kind::history), &history);
    EXPECT_EQ(history.pos(), moved) << "an existing window is not centred again";

    // QPointer turns null when its object is destroyed, which lets the test see the window being
    // freed without touching a dead one.
    QPointer<QWidget> songInfo = &show(Kind::songInfo);
    QPointer<SongInfoView> editor = songInfo->findChild<SongInfoView*>();
    ASSERT_TRUE(editor);
    editor->save(); // the editor closes its own window
    EXPECT_EQ(SecondaryWindows::shared().window(Kind::songInfo), nullptr);
    // No event loop runs here, so the deferred deletion has to be delivered by hand before the
    // window can be seen to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(songInfo.isNull()) << "freed once closed";
    QWidget& again = show(Kind::songInfo);
    EXPECT_NE(again.findChild<SongInfoView*>(), nullptr);

    SecondaryWindows::shared().close(Kind::about); // never shown: nothing happens
    EXPECT_EQ(SecondaryWindows::shared().window(Kind::about), nullptr);
}

TEST_F(Windows, NewWindowsSitFortyPointsAboveTheStudiosCentre) {
    QWidget& about = show(Kind::about);
    // The floating-point rectangle avoids the rounding of QRect's integer centre. With no frame
    // around it, the studio at 100, 100 and 900 by 700 has its centre at 550, 450, so the new
    // window's centre belongs at 550, 410, give or take one point.
    const QPointF mid = QRectF(studio->frameGeometry()).center();
    EXPECT_NEAR(about.frameGeometry().center().x(), mid.x(), 1.0);
    EXPECT_NEAR(about.frameGeometry().center().y(), mid.y() - 40, 1.0);
}

// The flag and the window drive each other. The first half closes the window and expects the flag
// to fall; the second adds the opposite link and checks that the two do not chase each other.
TEST_F(Windows, ExportWindowFollowsTheSessionsFlagBothWays) {
    session->setShowsExport(true);
    QWidget& w = show(Kind::exportWindow);
    w.close(); // its own close button
    EXPECT_FALSE(session->showsExport());
    SecondaryWindows::shared().show(Kind::exportWindow, *session);
    // The flag going false asks to close the window whose closing sets the flag: once only.
    int closes = 0;
    // Counts the close events that reach the window. Returning false lets each event go on to the
    // window, so it still closes normally. Qt drops the filter by itself when this local object is
    // destroyed.
    struct Counter : QObject {
        int& n;
        explicit Counter(int& n) : n(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            n += e->type() == QEvent::Close;
            return false;
        }
    } counter(closes);
    w.installEventFilter(&counter);
    // Closes the window whenever the flag falls. Closing it lowers the flag, which lands here
    // again while the first close is still under way; that inner call must not produce a second
    // close event. The window as context object ends the connection when the window dies.
    QObject::connect(session.get(), &Session::showsExportChanged, &w, [this] {
        if (!session->showsExport()) SecondaryWindows::shared().close(Kind::exportWindow);
    });
    // The flag was lowered by the earlier close, so it is raised again; otherwise closing would
    // change nothing and the signal under test might not be sent.
    session->setShowsExport(true);
    SecondaryWindows::shared().close(Kind::exportWindow);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(session->showsExport());
}

// Clicks the real pin buttons and follows the effect through four places: the attachment, the
// transient parent, the pin's symbol and tool tip, and the stored list.
TEST_F(Windows, PinDetachesAndReattachesAndIsRememberedSorted) {
    QWidget& history = show(Kind::history);
    QWidget& about = show(Kind::about);
    TitleAccessory& p = pin(history);
    EXPECT_TRUE(p.attached());
    EXPECT_EQ(p.symbol(), "pin.fill");
    EXPECT_EQ(p.pinButton()->toolTip(), TitleAccessory::attachedText);
    QTest::mouseClick(p.pinButton(), Qt::LeftButton);
    EXPECT_FALSE(Attachment::isAttached(history));
    EXPECT_EQ(history.windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(p.symbol(), "pin.slash");
    EXPECT_EQ(p.pinButton()->toolTip(), TitleAccessory::detachedText);
    QTest::mouseClick(pin(about).pinButton(), Qt::LeftButton);

    // Read back as a later launch would: a sorted list of texts.
    preferences->sync();
    Preferences later(path("prefs.ini"));
    // History was detached first and About second, so this order shows sorting and not the order
    // of the clicks.
    EXPECT_EQ(later.textList("detachedWindows"), (std::vector<std::string>{"about", "history"}));

    QTest::mouseClick(p.pinButton(), Qt::LeftButton);
    EXPECT_TRUE(Attachment::isAttached(history));
    EXPECT_EQ(history.windowHandle()->transientParent(), studio->windowHandle());
    EXPECT_EQ(p.symbol(), "pin.fill");
    preferences->sync();
    Preferences once(path("prefs.ini"));
    EXPECT_EQ(once.textList("detachedWindows"), (std::vector<std::string>{"about"})) << "a one-entry list stays a list";

    // A detached kind opens detached and stays so after the application comes back.
    about.close();
    // About is still in the stored list, so reopening it must not attach it again. Hiding and
    // showing all windows must keep both states too: About detached, history attached.
    show(Kind::about);
    EXPECT_FALSE(Attachment::isAttached(about));
    SecondaryWindows::shared().setShown(false);
    SecondaryWindows::shared().setShown(true);
    EXPECT_FALSE(Attachment::isAttached(about));
    EXPECT_TRUE(Attachment::isAttached(history));
}

TEST_F(Windows, StoredValueThatIsNotAListOfTextsMeansNothingDetached) {
    preferences->set("detachedWindows", std::string("history"));
    EXPECT_FALSE(Attachment::listedAsDetached("history"));
    // One entry that is not a text spoils the whole list: "history" is in it, yet it does not
    // count as detached.
    preferences->set("detachedWindows", std::string("[\"history\", 3]"));
    EXPECT_FALSE(Attachment::listedAsDetached("history"));
    EXPECT_TRUE(Attachment::isAttached(show(Kind::history)));
}

// Attaching must be harmless to repeat: the settings window keeps its parent and level 5 after a
// second attach. The studio must not become its own parent, though it does gain the full-screen
// behaviour. Detaching swaps fullScreenAuxiliary for fullScreenNone.
TEST_F(Windows, AttachingTheStudioOrAnAttachedWindowChangesOnlyItsBehaviour) {
    Attachment::attach(*studio);
    EXPECT_EQ(studio->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(Collection::behavior(*studio) & Collection::fullScreenAuxiliary);
    QWidget& w = show(Kind::settings);
    Attachment::attach(w);
    EXPECT_EQ(w.windowHandle()->transientParent(), studio->windowHandle());
    EXPECT_EQ(WindowLevels::level(w), 5);
    Attachment::detach(w);
    EXPECT_FALSE(Collection::behavior(w) & Collection::fullScreenAuxiliary);
    EXPECT_TRUE(Collection::behavior(w) & Collection::fullScreenNone);
}

// Sets two followers, a window and a panel, against three that must stay put: one detached by its
// pin, one detached by call, and one attached but hidden.
TEST_F(Windows, FollowersMoveByExactlyTheStudiosMove) {
    QWidget& history = show(Kind::history);
    QWidget& settings = show(Kind::settings);
    QTest::mouseClick(pin(settings).pinButton(), Qt::LeftButton); // detached: stays
    auto following = panel({50, 60});
    auto stay = panel({300, 60});
    Attachment::detach(*stay);
    auto hidden = panel({400, 60});
    hidden->hide();
    const QPoint h = history.pos(), s = settings.pos(), f = following->pos(), st = stay->pos(), hd = hidden->pos();
    // Followers shift by the studio's difference and keep their own offsets: the panel at 50, 60
    // goes to 87, 48. The events are then processed so that the move has taken effect before
    // positions are compared.
    studio->move(studio->pos() + QPoint(37, -12));
    QApplication::processEvents();
    EXPECT_EQ(history.pos(), h + QPoint(37, -12));
    EXPECT_EQ(following->pos(), f + QPoint(37, -12));
    EXPECT_EQ(settings.pos(), s);
    EXPECT_EQ(stay->pos(), st);
    EXPECT_EQ(hidden->pos(), hd);
}

// Mended: a window closed while the studio was minimised (a plug-in whose device went) stays closed.
TEST_F(Windows, MinimisingHidesFollowersAndRestoringShowsOnlyLiveOpenOnes) {
    QWidget& history = show(Kind::history);
    auto keep = panel({50, 60});
    auto closed = panel({60, 60});
    auto gone = panel({70, 60});
    studio->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(history.isVisible());
    EXPECT_FALSE(keep->isVisible());
    // History and the three panels were visible when the studio was minimised, which makes four.
    EXPECT_EQ(Attachment::hiddenWithStudio().size(), 4u);
    closed->close();
    // Destroys a panel while it is still remembered as hidden with the studio. Restoring has to
    // pass over it without touching the dead widget, just as it passes over the one that was
    // merely closed.
    gone.reset();
    studio->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(history.isVisible());
    EXPECT_TRUE(keep->isVisible());
    EXPECT_FALSE(closed->isVisible());
}

TEST_F(Windows, FullScreenChangeReshowsFollowersAfterThePauseUnlessClosed) {
    auto keep = panel({50, 60});
    auto closed = panel({60, 60});
    studio->setWindowState(Qt::WindowFullScreen);
    EXPECT_FALSE(keep->isVisible());
    closed->close();
    // The pause is 150 ms: one short of it nothing is back, and the next millisecond brings the
    // open panel. The other panel was closed during the pause, so it must stay away.
    timers.advance(149ms);
    EXPECT_FALSE(keep->isVisible());
    timers.advance(1ms);
    EXPECT_TRUE(keep->isVisible());
    EXPECT_FALSE(closed->isVisible());
    studio->setWindowState(Qt::WindowNoState);
}

// Mended: a window closed while the application was inactive does not come back.
TEST_F(Windows, HiddenWhileInactiveComeBackButClosedOnesStayClosed) {
    QWidget& history = show(Kind::history);
    QWidget& exportWindow = show(Kind::exportWindow);
    QWidget& about = show(Kind::about);
    // Closed before the windows are hidden, so it must not enter the list of those to bring back.
    about.close();
    SecondaryWindows::shared().setShown(false);
    EXPECT_FALSE(history.isVisible());
    EXPECT_EQ(SecondaryWindows::shared().hiddenWhileInactive(), (std::vector<Kind>{Kind::history, Kind::exportWindow}));
    // A repeated hide finds no visible window; it must leave the list as it is, since replacing it
    // with an empty one would lose both windows.
    SecondaryWindows::shared().setShown(false); // nothing visible: nothing more listed
    EXPECT_EQ(SecondaryWindows::shared().hiddenWhileInactive().size(), 2u);
    // The window is already invisible, so closing it has to work on the list as well; otherwise it
    // would return with the others.
    SecondaryWindows::shared().close(Kind::exportWindow);
    SecondaryWindows::shared().setShown(true);
    EXPECT_TRUE(history.isVisible());
    EXPECT_FALSE(exportWindow.isVisible());
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(SecondaryWindows::shared().hiddenWhileInactive().empty());
}

TEST_F(Windows, AboutShowsTheVersionAndOpensTheAcknowledgements) {
    EXPECT_EQ(AboutView::version("", ""), "Version 0.0.0 (1)");
    EXPECT_EQ(AboutView::version("1.4.2", "87"), "Version 1.4.2 (87)");
    QWidget& about = show(Kind::about);
    auto* version = about.findChild<QLabel*>("version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), AboutView::version());
    EXPECT_TRUE(version->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto* word = about.findChild<QLabel*>("wordMark");
    EXPECT_EQ(word->text(), "QUORL");
    // The word mark is drawn in capitals, but assistive tools are given the name in its normal
    // spelling.
    EXPECT_EQ(word->accessibleName(), "Quorl");
    // Qt keeps letter spacing in 64ths, so 2.4 does not come back exactly.
    EXPECT_NEAR(word->font().letterSpacing(), 2.4, 0.02);
    EXPECT_EQ(about.findChild<QLabel*>("copyright")->text(), AboutView::copyright());
    auto* button = about.findChild<QPushButton*>("acknowledgementsButton");
    EXPECT_EQ(button->toolTip(), "The software by others that Quorl contains, and their licences");
    button->click();
    QWidget* acknowledgements = SecondaryWindows::shared().window(Kind::acknowledgements);
    ASSERT_NE(acknowledgements, nullptr);
    EXPECT_TRUE(acknowledgements->isVisible());
}

TEST(Notices, BlocksBetweenSeparatorsBecomeWorks) {
    // Three separators make three blocks after the preamble, and the blank one is dropped, leaving
    // two works. A block's first line is its heading and the rest its text; the final line break
    // goes, but the indentation stays.
    const Notices example("Intro line\n=====\nFirst work\nMIT licence\n=====\n\n=====\nSecond work\n  indented licence\n");
    EXPECT_EQ(example.preamble, "Intro line");
    ASSERT_EQ(example.works.size(), 2u);
    EXPECT_EQ(example.works[0], (Notices::Work{"First work", "MIT licence"}));
    EXPECT_EQ(example.works[1], (Notices::Work{"Second work", "  indented licence"}));

    // A longer row of equals signs separates too, and the blocks after "Only" hold nothing, so one
    // work remains. Its text keeps the indentation of its first line as well.
    const Notices leading("=====\nOnly\n  a\n    b\n==========\n=====\n");
    EXPECT_EQ(leading.preamble, "");
    ASSERT_EQ(leading.works.size(), 1u);
    EXPECT_EQ(leading.works[0].text, "  a\n    b");
    EXPECT_EQ(Notices("=====\nHeading alone\n").works[0], (Notices::Work{"Heading alone", ""}));
    EXPECT_TRUE(Notices("").works.empty());
}

TEST(Notices, ShippedFileListsTheLibrariesAndBadFilesReadAsMissing) {
    const auto& shipped = Notices::shared();
    ASSERT_TRUE(shipped.has_value());
    std::vector<std::string> headings;
    for (const auto& w : shipped->works) headings.push_back(w.heading);
    for (const char* name : {"Qt 6", "RtAudio", "JSON for Modern C++"})
        EXPECT_NE(std::find(headings.begin(), headings.end(), name), headings.end()) << name;
    QTemporaryDir folder;
    const std::string bad = folder.filePath("bad.txt").toStdString();
    // The bytes FF and FE never occur in valid UTF-8, so this file exists and can be read but must
    // be refused, with the same result as the absent file below.
    std::ofstream(bad) << "Intro\n=====\n\xff\xfe broken\n";
    EXPECT_FALSE(Notices::load({bad}).has_value());
    EXPECT_FALSE(Notices::load({folder.filePath("absent.txt").toStdString()}).has_value());
}

TEST(Acknowledgements, CardsAnnounceTheirHeadingsOrTheMissingTextShows) {
    const Notices notices("Intro\n=====\nQt 6\nLGPL\n=====\nRtAudio\nMIT\n");
    AcknowledgementsView view(notices);
    const auto headings = view.findChildren<QLabel*>("heading");
    // The count is asserted before indexing, since the lists found by object name are then read at
    // positions 0 and 1.
    ASSERT_EQ(headings.size(), 2);
    EXPECT_EQ(headings[0]->text(), "Qt 6");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(headings[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Heading);
    EXPECT_EQ(a->text(QAccessible::Name), "Qt 6");
    EXPECT_TRUE(view.findChildren<QLabel*>("notice")[1]->textInteractionFlags() & Qt::TextSelectableByMouse);
    AcknowledgementsView missing(std::nullopt);
    ASSERT_NE(missing.findChild<QLabel*>("missing"), nullptr);
    EXPECT_EQ(missing.findChild<QLabel*>("missing")->text(), AcknowledgementsView::missingText());
}

// Adds a folder tree for manual pages to the Windows fixture, and an opener that records paths
// where the real one would start a program.
class ManualPages : public Windows {
protected:
    ManualPages() {
        // Both folders must exist beforehand, because writing a file through an ofstream does not
        // create its directories.
        QDir(folder.path()).mkpath("share/Manual");
        QDir(folder.path()).mkpath("source/build/manual");
        // The return value tells Manual whether the page was opened; true stands for success, and
        // tests of failure install their own opener.
        Manual::setOpener([this](const QUrl& url) {
            opened.push_back(url.toLocalFile().toStdString());
            return true;
        });
    }
    // Runs before the members and the base fixture are destroyed. The opener captures this object,
    // so it must be removed from Manual before the recorded list disappears.
    ~ManualPages() override {
        Manual::setPlaces(std::nullopt);
        Manual::setOpener(nullptr);
    }
    void page(const std::string& relative) { std::ofstream(path(relative.c_str())) << "<html></html>"; }
    std::vector<std::string> opened;
};

TEST_F(ManualPages, PagesAreFoundInOrderAndTheIndexStandsInForAMissingOne) {
    // Places takes a list of resource folders and one source folder. Pages are added from the
    // least preferred place to the most preferred, so each new file must take over from the one
    // before: the source build, then the resource folder, then its Manual folder.
    Manual::setPlaces(Manual::Places{{path("share")}, path("source")});
    page("source/build/manual/index.html");
    EXPECT_EQ(Manual::url("index"), path("source/build/manual/index.html"));
    page("share/index.html");
    EXPECT_EQ(Manual::url("index"), path("share/index.html"));
    page("share/Manual/index.html");
    EXPECT_EQ(Manual::url("index"), path("share/Manual/index.html"));
    // The file share/index.html exists at this point, so simply joining "../index" to the Manual
    // folder would find it; the name itself has to be refused.
    EXPECT_FALSE(Manual::url("../index").has_value()) << "a page name never leaves the manual";

    // There is no eq page yet, so the index is opened in its place. Once the page is written, the
    // same call opens it, which shows that the earlier miss is not remembered.
    Manual::open("eq", session.get());
    EXPECT_EQ(opened, (std::vector<std::string>{path("share/Manual/index.html")}));
    page("share/Manual/eq.html");
    Manual::open("eq", session.get());
    EXPECT_EQ(opened.back(), path("share/Manual/eq.html"));
}

TEST_F(ManualPages, NoManualAtAllWarnsOnlyWithASession) {
    Manual::setPlaces(Manual::Places{{path("nowhere")}, ""});
    // With no session there is nowhere to put a notice, so the call passes quietly; the same call
    // with a session leaves the warning. The opener is not reached in either case.
    Manual::open("index", nullptr);
    EXPECT_FALSE(session->notice().has_value());
    Manual::open("index", session.get());
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->text, Manual::missingText);
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
}

TEST_F(ManualPages, APageNoProgramCanOpenIsNamedInAWarning) {
    Manual::setPlaces(Manual::Places{{path("share")}, ""});
    page("share/Manual/index.html");
    // Records the page and then reports failure, so the test can tell a page that was tried and
    // refused from one that was never found.
    Manual::setOpener([this](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return false;
    });
    Manual::open("index", session.get());
    EXPECT_EQ(opened, std::vector<std::string>{path("share/Manual/index.html")});
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->text, "No program could open the manual: " + path("share/Manual/index.html"));
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
}

// The desktop's own opener, a real program on the path: one that finds no browser exits with
// a failure, and the studio then names the page.
TEST_F(ManualPages, TheDesktopsOpenerFindingNoProgramIsNamedToo) {
    Manual::setPlaces(Manual::Places{{path("share")}, ""});
    page("share/Manual/index.html");
    // Removing the recording opener brings back the desktop's own, which starts xdg-open.
    Manual::setOpener(nullptr);
    QDir(folder.path()).mkpath("bin");
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front of the old path, so the script below is found before an installed
    // xdg-open.
    qputenv("PATH", QByteArray(path("bin").c_str()) + ":" + oldPath);
    {
        std::ofstream script(path("bin/xdg-open"));
        // The script notes its first argument and then exits with 3, a status other than zero and
        // thus a failure. The enclosing braces close the file, so it is complete before it is run.
        script << "#!/bin/sh\necho \"$1\" > '" << path("opened.txt") << "'\nexit 3\n";
    }
    QFile::setPermissions(QString::fromStdString(path("bin/xdg-open")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Manual::open("index", session.get());
    // The opener runs as a separate process and its result arrives through the event loop, which
    // this macro keeps turning for up to ten seconds. The script writes its file before it exits,
    // so the file can be read once the notice is there.
    QTRY_VERIFY_WITH_TIMEOUT(session->notice().has_value(), 10000);
    EXPECT_EQ(session->notice()->text, "No program could open the manual: " + path("share/Manual/index.html"));
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
    std::ifstream asked(path("opened.txt"));
    std::string url;
    std::getline(asked, url);
    EXPECT_EQ(url, QUrl::fromLocalFile(QString::fromStdString(path("share/Manual/index.html"))).toString().toStdString());
    qputenv("PATH", oldPath);
}

// The manual the build makes: every page the studio can ask for is there, from each of the
// three places that name a built-in device's page, and every link between pages leads to one.
TEST(ShippedManual, EveryPageTheStudioOpensIsBuiltAndEveryLinkLeadsToAPage) {
    Manual::setPlaces(Manual::Places{{QUORL_MANUAL_RESOURCES}, ""});
    // A set, because the three naming functions should mostly agree and equal page names need
    // checking once.
    std::set<std::string> pages{"index"};
    // The Classic edition's editor is headed "Mavil", beside its "Classic" tag.
    std::vector<std::string> names{"Mavil"};
    for (const PluginComponent& device : PluginCatalog::stock()) names.push_back(device.name);
    // Guards against an empty or shrunken catalogue, with which the loops below would pass while
    // checking next to nothing.
    ASSERT_GT(names.size(), 10u);
    for (const std::string& name : names) {
        pages.insert(Manual::pageForDevice(name));     // the device browser's menu
        pages.insert(ProjectPane::manualPage(name));   // the project pane's menu
        pages.insert(manualPageName(name));            // a device editor's header
    }
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const auto found = Manual::url(page);
        ASSERT_TRUE(found.has_value());
        // Finding some file is not enough: a missing page is answered with the index, so the file
        // name must be that of the page asked for.
        EXPECT_EQ(std::filesystem::path(*found).filename(), page + ".html");
    }
    const std::filesystem::path folder = std::filesystem::path(QUORL_MANUAL_RESOURCES) / "Manual";
    const std::regex link("href=\"([^\"]+)\"");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The match iterators point into this string, so it has to be a named variable that lives
        // as long as the loop.
        const std::string html = text.str();
        for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1];
            // A target with a scheme, such as one starting with https, leads out of the manual and
            // is not looked up.
            if (target.find("://") != std::string::npos) continue;
            // The part from the hash sign on names a spot within the page and is cut off:
            // "eq.html#bands" is checked as "eq.html". Without a hash sign, find returns npos and
            // substr keeps the whole target.
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / target.substr(0, target.find('#'))))
                << entry.path().filename() << " links to " << target;
        }
    }
    // This test has no fixture to tidy up after it, so it puts the places back itself.
    Manual::setPlaces(std::nullopt);
}

} // namespace
