#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QBackingStore>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/api/APIServer.h"
#include "studio/ui/arrangement/ArrangementSelectionBar.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/text/BoundedText.h"
#include "studio/ui/controls/text/RenameableText.h"
#include "studio/ui/inspector/InspectorPanel.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/mixer/AutomatableControls.h"
#include "studio/ui/mixer/ChannelStrip.h"
#include "studio/ui/mixer/MixerPanel.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/TransportBar.h"
#include "studio/ui/shell/CenterColumn.h"
#include "studio/ui/shell/ConnectionsButton.h"
#include "studio/ui/shell/DSPReadout.h"
#include "studio/ui/shell/NoticeView.h"
#include "studio/ui/shell/StatusBar.h"
#include "studio/ui/shell/StudioWindow.h"
#include "studio/ui/shell/WelcomeCard.h"
#include "studio/ui/shell/WindowChrome.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "tests/studio/model/session/SessionFixture.h"

namespace {

using namespace quorl::studio;

class WindowFixture : public SessionFixture {
protected:
    WindowFixture() {
        make();
        ThemeStore::shared().select(ThemeID::ultramarine);
    }
    ~WindowFixture() override {
        PanelDrag::shared().setLibrary(std::nullopt);
        PanelDrag::shared().setInspector(std::nullopt);
    }
    const ThemeColors& colors() const { return ThemeColors::current(); }
    void settle() { QCoreApplication::sendPostedEvents(); }
};

// ---------------------------------------------------------------- notices

using Notices = WindowFixture;

TEST_F(Notices, UndoFollowsTheRevisionAndRemovesTheCard) {
    NoticeView view(*session);
    EXPECT_TRUE(view.isHidden());
    ASSERT_TRUE(addTrack("a"));
    session->show("Added a track", Tone::info, true);
    ASSERT_NE(view.undoButton(), nullptr);
    EXPECT_FALSE(view.undoButton()->isHidden());
    EXPECT_EQ(view.revealButton(), nullptr);

    // Another edit: Undo goes, the card stays.
    ASSERT_TRUE(addTrack("b"));
    EXPECT_TRUE(view.undoButton()->isHidden());
    EXPECT_FALSE(view.isHidden());

    session->show("Added b", Tone::success, true);
    const auto revision = session->state().revision;
    QTest::mouseClick(view.undoButton(), Qt::LeftButton);
    EXPECT_FALSE(session->notice().has_value());
    EXPECT_TRUE(view.isHidden());
    EXPECT_NE(session->state().revision, revision);
    EXPECT_EQ(session->state().tracks.notes().size(), 1u); // exactly one step undone
    // The pending timer later finds no notice and does nothing.
    timers.advance(std::chrono::seconds(6));
    EXPECT_FALSE(session->notice().has_value());
}

TEST_F(Notices, RevealStaysReplacesAndShowsNamesVerbatim) {
    NoticeView view(*session);
    QString opened;
    NoticeView::openFolder = [&](const QString& folder) { opened = folder; };
    session->show("Bounced \u201C<b>Mix</b>\u201D", Tone::success, false, std::string("/music/<i>out/Mix.wav"));
    const std::string first = view.shownID();
    ASSERT_NE(view.revealButton(), nullptr);
    EXPECT_EQ(view.revealButton()->text(), "Show in File Manager");
    EXPECT_TRUE(view.undoButton()->isHidden());
    EXPECT_EQ(view.text()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.text()->text(), QString::fromUtf8("Bounced \u201C<b>Mix</b>\u201D"));
    QTest::mouseClick(view.revealButton(), Qt::LeftButton);
    EXPECT_EQ(opened, "/music/<i>out");
    timers.advance(std::chrono::seconds(30)); // a notice with a file has no timer
    EXPECT_TRUE(session->notice().has_value());
    EXPECT_FALSE(view.isHidden());

    session->show("Second", Tone::warning);
    EXPECT_NE(view.shownID(), first);
    EXPECT_EQ(view.text()->text(), "Second");
    EXPECT_EQ(view.findChildren<NoticeText*>().size(), 1);
    QTest::mouseClick(view.dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(session->notice().has_value());
    NoticeView::openFolder = nullptr;
}

TEST(NoticeTextWidth, OneLineUpTo520ThenWrappedAndCut) {
    NoticeText shortText("Saved");
    EXPECT_FALSE(shortText.wraps());
    QString longText;
    for (int i = 0; i < 60; ++i) longText += QStringLiteral("a long message ");
    NoticeText wrapped(longText);
    EXPECT_TRUE(wrapped.wraps());
    EXPECT_EQ(wrapped.width(), 520);
    const int line = QFontMetrics(wrapped.font()).lineSpacing();
    EXPECT_LE(wrapped.height(), 3 * line + 1); // cut after the third line
    EXPECT_GE(wrapped.height(), 3 * line - 1);
}

// ---------------------------------------------------------------- status bar

using Status = WindowFixture;

TEST_F(Status, DropsDetailAsItNarrows) {
    session->setInputName(std::string("USB <i>Mic</i>"));
    StatusBar bar(*session);
    bar.resize(1400, 24);
    bar.show();
    EXPECT_EQ(bar.detail(), StatusBar::Detail::full);
    EXPECT_EQ(bar.audioLabel()->text(), QString::fromUtf8("Audio on \u00B7 48 kHz"));
    EXPECT_FALSE(bar.inputLabel()->isHidden());
    EXPECT_EQ(bar.inputLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar.inputLabel()->text(), "USB <i>Mic</i>");

    const int compactWidth = static_cast<int>(bar.statusWidth(StatusBar::Detail::full)) + 24 + 10 - 20;
    bar.resize(compactWidth, 24);
    EXPECT_EQ(bar.detail(), StatusBar::Detail::compact);
    EXPECT_EQ(bar.audioLabel()->text(), "48 kHz");
    EXPECT_TRUE(bar.inputLabel()->isHidden());
    EXPECT_FALSE(bar.inputItem()->isHidden());

    bar.resize(80, 24);
    EXPECT_EQ(bar.detail(), StatusBar::Detail::minimal);
    EXPECT_TRUE(bar.inputItem()->isHidden());
    EXPECT_TRUE(bar.selectionLabel()->isHidden());
    EXPECT_FALSE(bar.dspReadout()->isHidden());

    // A longer text at the same width can push the group down a level without a resize.
    bar.resize(1400, 24);
    EXPECT_EQ(bar.detail(), StatusBar::Detail::full);
}

TEST_F(Status, AudioUnavailableNoInputAndRecording) {
    StatusBar bar(*session);
    bar.resize(1200, 24);
    bar.show();
    EXPECT_TRUE(bar.inputItem()->isHidden()); // no input: no item at any level
    EXPECT_EQ(bar.audioDotColor(), colors().meterGreen);
    session->transport().setAudioAvailable(false);
    EXPECT_EQ(bar.audioDotColor(), colors().muteAmber);
    EXPECT_EQ(bar.audioLabel()->text(), "Audio unavailable");
    EXPECT_TRUE(bar.dspReadout()->isHidden());
    EXPECT_EQ(bar.audioItem()->toolTip(), "No audio output: check the output device in Settings \u203A Audio.");

    session->setInputName(std::string("Line In"));
    session->transport().setIsRecording(true);
    EXPECT_FALSE(bar.inputItem()->isHidden());
    EXPECT_EQ(bar.micColor(), colors().clip);
    EXPECT_EQ(bar.inputItem()->toolTip(), "Recording input: Line In (recording)");
    EXPECT_EQ(bar.selectionLabel()->text(), "0 tracks");
}

TEST_F(Status, HintsFollowTheNoteDragAndTheBadgeTheServer) {
    StatusBar bare(*session);
    EXPECT_EQ(bare.badge(), nullptr);
    session->setFocus(EditingFocus::pianoRoll);
    EXPECT_EQ(bare.infoStrip()->hints().front().keys, "Double-click");
    session->setDraggingNotes(true);
    EXPECT_EQ(bare.infoStrip()->hints().front().keys, "Meta");
    EXPECT_EQ(bare.infoStrip()->hints().front().action, "free in time");
    session->setDraggingNotes(false);
    EXPECT_EQ(bare.infoStrip()->hints().front().keys, "Double-click");

    APIServer api(*session);
    StatusBar bar(*session);
    ASSERT_NE(bar.badge(), nullptr);
    EXPECT_EQ(bar.badge()->label(), "API off");
}

// ---------------------------------------------------------------- DSP readout and track loads

using Readout = WindowFixture;

TEST_F(Readout, FollowsTheClockAndKeepsADropoutForThreeSeconds) {
    auto now = std::chrono::steady_clock::time_point{};
    DSPReadout::now = [&] { return now; };
    Engine::DSPLoad load;
    session->transportClock().sources.dsp = [&] { return std::optional(load); };
    DSPReadout readout(*session, session->transportClock());
    auto publish = [&](double average, double peak, std::uint64_t overloads, int latency) {
        load.average = average;
        load.peak = peak;
        load.overloads = overloads;
        load.latencyFrames = latency;
        for (int i = 0; i < 4; ++i) {
            timers.advance(std::chrono::milliseconds(100));
            session->transportClock().tick();
        }
    };
    publish(0.5, 0.8, 4, 0);
    EXPECT_EQ(readout.text(), "DSP 50%");
    EXPECT_EQ(readout.level(), DSPLevel::overload); // the count rose from the 0 it appeared with
    now += std::chrono::milliseconds(3000);
    EXPECT_EQ(readout.level(), DSPLevel::warning);
    EXPECT_TRUE(readout.pdc().isEmpty());
    publish(0.1, 0.1, 5, 480);
    EXPECT_EQ(readout.level(), DSPLevel::overload);
    EXPECT_EQ(readout.pdc(), "PDC 10.0 ms");
    now += std::chrono::milliseconds(3100);
    EXPECT_EQ(readout.level(), DSPLevel::normal);
    publish(0.1, 0.11, 0, 480); // going down only updates the count
    EXPECT_EQ(readout.overloadsSeen(), 0u);
    EXPECT_EQ(readout.level(), DSPLevel::normal);
    EXPECT_TRUE(readout.toolTip().startsWith("Audio load: 10% average, 11% peak"));
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&readout);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->text(QAccessible::Name), "DSP 10%");
    DSPReadout::now = nullptr;
    session->transportClock().sources.dsp = nullptr;
}

TEST_F(Readout, TrackLoadsListMeasuredTracksAndRefreshWhileShown) {
    TrackLoads empty(*session);
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_TRUE(empty.header().startsWith("Rendering on "));
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    TrackLoads loads(*session);
    // Measured tracks report a share (0 before the engine has measured them).
    EXPECT_EQ(loads.rows().size(), 2u);
    EXPECT_EQ(loads.rows()[0].track.id, "a"); // equal shares keep project order
    const auto before = timers.pendingTimers();
    loads.show();
    EXPECT_EQ(timers.pendingTimers(), before + 1);
    loads.hide();
    EXPECT_EQ(timers.pendingTimers(), before);
}

// ---------------------------------------------------------------- connections

using Connections = WindowFixture;

TEST_F(Connections, LabelRowsRevokeAndCopy) {
    const std::string socketPath = folder.filePath("a/very/long/folder/path/Quorl/api.sock").toStdString();
    ::setenv("QUORL_API_SOCKET", socketPath.c_str(), 1);
    APIServer api(*session);
    ConnectionsButton button(api);
    EXPECT_EQ(button.label(), "API off");
    api.start();
    EXPECT_EQ(button.label(), "API");
    auto client = [&api](std::string name, APIClient::Access access, std::int64_t requests) {
        auto c = std::make_shared<APIClient>(-1, api);
        c->name = std::move(name);
        c->access = access;
        c->requestCount = requests;
        api.connect(c);
    };
    client("<b>agent</b>", APIClient::Access::none, 0);
    client("reader", APIClient::Access::read, 12);
    client("controller", APIClient::Access::control, 3);
    EXPECT_EQ(button.label(), QString::fromUtf8("API \u00B7 3"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), QString::fromUtf8("API \u00B7 3"));

    ConnectionsPopover popover(api);
    auto names = popover.rowNames();
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(names[0]->toolTip(), "<b>agent</b>");
    auto details = popover.findChildren<QLabel*>("clientDetail");
    EXPECT_EQ(details[0]->text(), QString::fromUtf8("Not identified \u00B7 0 requests"));
    auto revokes = popover.findChildren<QAbstractButton*>("Revoke");
    ASSERT_EQ(revokes.size(), 3);
    EXPECT_FALSE(revokes[0]->isEnabled());
    QTest::mouseClick(revokes[1], Qt::LeftButton);
    EXPECT_EQ(api.clients().size(), 2u);
    EXPECT_EQ(button.label(), QString::fromUtf8("API \u00B7 2"));
    EXPECT_EQ(popover.rowNames().size(), 2);
    EXPECT_EQ(noticeText(), "Disconnected \u201Creader\u201D and removed its access");

    popover.resize(popover.sizeHint());
    popover.show();
    QLabel* socket = popover.socketLabel();
    EXPECT_TRUE(socket->text().endsWith("api.sock")); // cut at the start
    auto* copy = popover.findChild<QAbstractButton*>("Copy");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(socketPath));

    // A start that fails shows its reason.
    api.stop();
    ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/" + std::string(120, 's')).c_str(), 1);
    api.start();
    EXPECT_NE(popover.findChild<QLabel*>("failure"), nullptr);
    ::unsetenv("QUORL_API_SOCKET");
}

// ---------------------------------------------------------------- welcome card

using Welcome = WindowFixture;

TEST_F(Welcome, RecentSectionDemosAndTracks) {
    WelcomeCard card(*session);
    EXPECT_TRUE(card.findChild<QWidget*>("recent")->isHidden());
    session->setRecentProjects({"/a/One.quorl", "/b/deep/er/Two.quorl", "/c/Three.quorl", "/d/Four.quorl",
                                "/e/Five.quorl"});
    const auto rows = card.recentRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1]->accessibleName(), "Two");
    QTest::mouseClick(rows[0], Qt::LeftButton);
    // The row opens its project: the load starts in the background, or has already failed
    // (no such package here) and says so by name.
    EXPECT_TRUE(session->opening() == std::optional<std::string>("/a/One.quorl") ||
                noticeText().find("One") != std::string::npos)
        << noticeText();

    auto* demos = card.findChild<WelcomeDemos*>();
    ASSERT_NE(demos, nullptr);
    EXPECT_EQ(demos->menu()->actions().size(), 3);
    EXPECT_EQ(demos->menu()->actions()[2]->text(), "Night Bus");
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(demos);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->text(QAccessible::Name), "Open a demo");
    EXPECT_EQ(ax->childCount(), 3);
    // A build without the song says so (the folder searched is one that holds none).
    Session::demoFolderOverride = std::filesystem::path("/nonexistent/quorl-demos");
    demos->menu()->actions()[0]->trigger();
    Session::demoFolderOverride.reset();
    EXPECT_EQ(noticeText(), "\u201CVigil\u201D is missing from this build");

    auto* audio = card.findChild<WelcomeAction*>("Audio track");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->fill(), colors().raised);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(audio, &enter);
    EXPECT_EQ(audio->fill(), colors().raisedHigh);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(audio, &leave);
    EXPECT_EQ(audio->fill(), colors().raised);
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(audio);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->text(QAccessible::Name), "Audio track");
    EXPECT_EQ(tile->text(QAccessible::Description), "For audio files");
    QTest::mouseClick(audio, Qt::LeftButton);
    ASSERT_EQ(session->state().tracks.notes().size(), 1u);
    EXPECT_EQ(session->state().tracks.notes()[0].name, "Audio 1");
}

// The header's 30-point frame holds the brand mark itself: its silver body is drawn there, not
// a blank square.
TEST_F(Welcome, TheHeaderShowsTheBrandMark) {
    WelcomeCard card(*session);
    card.resize(card.sizeHint());
    auto* mark = card.findChild<QWidget*>(QStringLiteral("brandMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->size(), QSize(30, 30));
    const QImage shot = card.grab(mark->geometry()).toImage();
    const QColor silver = colors().silver;
    int body = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor p = shot.pixelColor(x, y);
            body += std::abs(p.red() - silver.red()) + std::abs(p.green() - silver.green()) +
                        std::abs(p.blue() - silver.blue()) <= 12;
        }
    EXPECT_GT(body, 30 * 30 / 4) << "pixels of the mark's body";
}

// ---------------------------------------------------------------- centre column and dock

using Column = WindowFixture;

TEST_F(Column, DockHeightDragAndPanelsMadeOnce) {
    CenterColumn column(*session);
    column.resize(900, 800);
    column.show();
    EXPECT_EQ(column.dock()->height(), 300);
    EXPECT_EQ(column.arrangement()->height(), 800 - 300 - 1);
    ASSERT_NE(column.welcome(), nullptr);
    EXPECT_FALSE(column.welcome()->isHidden());
    const int made = CenterColumn::panelsMade;

    // Up by 50: 350, stored once at release.
    ResizeHandle* handle = column.splitHandle()->handle();
    QSignalSpy writes(preferences.get(), &Preferences::changed);
    const QPointF middle = handle->rect().center();
    const QPointF up = middle - QPointF(0, 50);
    // Screen positions taken once: the handle moves with the dock during the drag.
    const QPointF origin = handle->mapToGlobal(QPointF(0, 0));
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, handle->mapFromGlobal(origin + at), origin + at, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, up, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(column.draggedLowerHeight, 350);
    EXPECT_EQ(column.dock()->height(), 350);
    EXPECT_EQ(writes.count(), 0);
    send(QEvent::MouseButtonRelease, up, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(preferences->number("lowerPanelHeight"), 350);
    EXPECT_FALSE(column.draggedLowerHeight.has_value());

    // A drag that starts above the limit works from the stored height.
    preferences->set("lowerPanelHeight", 600.0);
    EXPECT_EQ(column.dock()->height(), 480);
    column.splitHandle()->drag(0, int(ResizeHandle::Phase::began));
    column.splitHandle()->drag(120, int(ResizeHandle::Phase::changed));
    EXPECT_EQ(column.dock()->height(), 480);
    column.splitHandle()->drag(170, int(ResizeHandle::Phase::ended));
    EXPECT_EQ(preferences->number("lowerPanelHeight"), 430);

    // Tabs switch, "Hide panel" closes, and the mixer is never made again.
    QTest::mouseClick(column.tab(LowerPanel::editor), Qt::LeftButton);
    EXPECT_EQ(session->lowerPanel(), LowerPanel::editor);
    QTest::mouseClick(column.tab(LowerPanel::mixer), Qt::LeftButton);
    EXPECT_EQ(CenterColumn::panelsMade, made + 1);
    auto* hide = column.dock()->findChild<QAbstractButton*>();
    for (QAbstractButton* b : column.dock()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == "Hide panel" || b->toolTip() == "Hide panel") hide = b;
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_FALSE(session->lowerPanel().has_value());
    EXPECT_TRUE(column.dock()->isHidden());
    EXPECT_EQ(column.arrangement()->height(), 800);

    // The first track swaps the welcome card for the selection bar.
    ASSERT_TRUE(addTrack("a"));
    EXPECT_TRUE(column.welcome()->isHidden());
    ASSERT_NE(column.selectionBar(), nullptr);
    EXPECT_FALSE(column.selectionBar()->isHidden());
}

TEST_F(Column, ShortColumnAndStoredBelowTheFloor) {
    preferences->set("lowerPanelHeight", 100.0);
    CenterColumn column(*session);
    column.resize(900, 800);
    EXPECT_EQ(column.dock()->height(), 160);
    column.resize(900, 350);
    EXPECT_EQ(column.dock()->height(), 160);
}

// ---------------------------------------------------------------- chrome

using Chrome = WindowFixture;

// A window with the chrome's configurator and the title strip's identity over one session.
struct ChromeWindow {
    explicit ChromeWindow(Session& session) : identity(session) {
        window.setCentralWidget(new WindowConfigurator(session));
        identity.resize(400, 40);
        identity.show();
        dot = identity.findChild<QWidget*>(QStringLiteral("unsavedDot"));
    }
    QMainWindow window;
    TransportIdentity identity;
    QWidget* dot = nullptr;
};

TEST_F(Chrome, TitleFileAndEditedMarkFollowTheDocument) {
    QMainWindow window;
    auto* configurator = new WindowConfigurator(*session);
    window.setCentralWidget(configurator);
    settle();
    EXPECT_EQ(window.windowTitle(), "Untitled[*]");
    EXPECT_TRUE(window.windowFilePath().isEmpty());
    EXPECT_FALSE(window.isWindowModified());
    ASSERT_TRUE(addTrack("a"));
    settle();
    EXPECT_TRUE(window.isWindowModified());
    session->setDocumentURL(std::string("/tmp/Song.quorl"));
    session->markSaved();
    settle();
    EXPECT_EQ(window.windowTitle(), "Song[*]");
    EXPECT_EQ(window.windowFilePath(), "/tmp/Song.quorl");
    EXPECT_FALSE(window.isWindowModified());
}

// After a crash the recovered copy opens as a document that was never saved: the window's
// edited mark and the title strip's dot show it from the first moment, before any edit.
TEST_F(Chrome, ARecoveredDocumentIsMarkedEditedFromTheStart) {
    ASSERT_TRUE(addTrack("a"));
    const std::string package = folder.filePath("Recovered.quorl").toStdString();
    ASSERT_TRUE(session->write(package));
    ChromeWindow shown(*session);
    settle();
    ASSERT_NE(shown.dot, nullptr);
    EXPECT_FALSE(shown.window.isWindowModified());
    EXPECT_FALSE(shown.dot->isVisible());

    session->markRecovered("Song", package);
    settle();
    EXPECT_EQ(shown.window.windowTitle(), "Song[*]");
    EXPECT_TRUE(shown.window.isWindowModified());
    EXPECT_EQ(shown.identity.title(), "Song");
    EXPECT_TRUE(shown.dot->isVisible());
}

// Opening a project or the demo builds its history before the saved point moves to it: the
// edited mark and the title strip's dot read the saved point afterwards, not the build's steps.
TEST_F(Chrome, AProjectJustOpenedIsNotEditedUntilAnEdit) {
    ASSERT_TRUE(addTrack("a"));
    const std::string package = folder.filePath("Vigil.quorl").toStdString();
    ASSERT_TRUE(session->write(package));
    ASSERT_TRUE(addTrack("b"));
    ChromeWindow shown(*session);
    ASSERT_NE(shown.dot, nullptr);
    const auto expectEdited = [&](bool edited, const char* when) {
        settle();
        EXPECT_EQ(shown.window.isWindowModified(), edited) << when;
        EXPECT_EQ(shown.dot->isVisible(), edited) << when;
    };
    expectEdited(true, "an edit after the save");
    session->openNow(package);
    expectEdited(false, "just opened");
    EXPECT_EQ(shown.window.windowTitle(), "Vigil[*]");
    ASSERT_TRUE(addTrack("c"));
    expectEdited(true, "edited after opening");
    session->loadDemo();
    expectEdited(false, "the demo just built");
    ASSERT_TRUE(addTrack("d"));
    expectEdited(true, "the demo edited");
}

TEST_F(Chrome, FullScreenNotifiesOnceEachWay) {
    QMainWindow window;
    auto* configurator = new WindowConfigurator(*session);
    window.setCentralWidget(configurator);
    window.show();
    QSignalSpy spy(session.get(), &Session::isFullScreenChanged);
    configurator->setFullScreen(true);
    EXPECT_TRUE(session->isFullScreen());
    settle();
    configurator->setFullScreen(false);
    settle();
    EXPECT_FALSE(session->isFullScreen());
    EXPECT_EQ(spy.count(), 2);
    // The window's own state change reaches the session too.
    window.setWindowState(Qt::WindowFullScreen);
    settle();
    EXPECT_TRUE(session->isFullScreen());
}

TEST_F(Chrome, MovingToAnotherWindowLeavesNothingOnTheFirst) {
    QMainWindow first, second;
    auto* configurator = new WindowConfigurator(*session);
    first.setCentralWidget(configurator);
    first.show();
    second.show();
    EXPECT_EQ(configurator->chrome().window(), &first);
    second.setCentralWidget(first.takeCentralWidget());
    configurator->show();
    EXPECT_EQ(configurator->chrome().window(), &second);
    first.setWindowState(Qt::WindowFullScreen);
    settle();
    EXPECT_FALSE(session->isFullScreen());
    second.setWindowState(Qt::WindowFullScreen);
    settle();
    EXPECT_TRUE(session->isFullScreen());
}

// ---------------------------------------------------------------- the studio window

using Window = WindowFixture;

TEST_F(Window, ColumnsShareTheWidthAndPanesAreNeverRemade) {
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    EXPECT_EQ(window.objectName(), "studio");
    EXPECT_EQ(window.library()->width(), 228);
    EXPECT_EQ(window.inspector()->width(), 264);
    EXPECT_EQ(window.centerColumn()->width(), 1440 - 228 - 264);
    EXPECT_EQ(window.statusBar()->geometry().bottom(), 899);
    QWidget* library = window.library();
    CenterColumn* centre = window.centerColumn();

    preferences->set("libraryWidth", 420.0);
    preferences->set("inspectorWidth", 480.0);
    window.resize(1100, 800);
    EXPECT_EQ(window.library()->width(), 180);
    EXPECT_EQ(window.inspector()->width(), 366);
    EXPECT_EQ(window.centerColumn()->width(), 554);

    // A live drag goes through the same sharing, and nothing is stored by the window.
    QSignalSpy writes(preferences.get(), &Preferences::changed);
    preferences->set("libraryWidth", 228.0);
    preferences->set("inspectorWidth", 264.0);
    PanelDrag::shared().setLibrary(400);
    EXPECT_EQ(window.library()->width(), 282);
    EXPECT_EQ(window.inspector()->width(), 264);
    PanelDrag::shared().setLibrary(std::nullopt);
    EXPECT_EQ(writes.count(), 2);

    session->setShowsLibrary(false);
    session->setShowsInspector(false);
    EXPECT_TRUE(window.library()->isHidden());
    EXPECT_EQ(window.centerColumn()->width(), 1100);
    EXPECT_EQ(window.library(), library);
    EXPECT_EQ(window.centerColumn(), centre);
}

// At the default size, before the user has sized the dock, the mixer's strips show their pan
// knobs and faders with travel, beside the demo's rack of two devices; nothing is stored.
TEST_F(Window, TheFirstDockShowsEveryStripWithPanAndAFaderWithTravel) {
    session->loadDemo();
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    settle();
    ASSERT_EQ(session->lowerPanel(), LowerPanel::mixer);
    auto* mixer = window.findChild<MixerPanel*>();
    ASSERT_NE(mixer, nullptr);
    ASSERT_EQ(mixer->strips().size(), session->state().tracks.notes().size());
    EXPECT_EQ(mixer->rack(), 80) << "two devices on one track";
    for (ChannelStrip* strip : mixer->strips()) {
        SCOPED_TRACE(strip->track().name);
        EXPECT_TRUE(strip->contents()->inputs().showsPan) << strip->height();
        AutomatableControls* controls = strip->contents()->controls();
        ASSERT_NE(controls->knob(), nullptr);
        EXPECT_TRUE(controls->knob()->isVisible());
        EXPECT_GE(controls->fader()->travel(), 75);
    }
    EXPECT_FALSE(preferences->number("lowerPanelHeight").has_value());
}

// A track named with 16 MiB of text: the whole window paints (arrangement, headers, title)
// while every view draws a bounded start of the name, and the song keeps all of it.
TEST_F(Window, AHugeTrackNameIsDrawnFromABoundedStart) {
    ASSERT_TRUE(addTrack("a"));
    std::string huge;
    huge.reserve(std::size_t{16} << 20);
    while (huge.size() < (std::size_t{16} << 20)) huge += "Stem \u00E9t\u00E9 ";
    session->tracks().renameTrack("a", huge);
    ASSERT_EQ(session->state().track("a")->name.size(), QString::fromStdString(huge).trimmed().toUtf8().size());

    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    settle();
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&picture);

    auto* name = window.findChild<RenameableText*>(QStringLiteral("trackName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text.size(), QString::fromStdString(huge).trimmed().size()) << "the header holds the whole name";
    const QString shown = name->shownText();
    EXPECT_LE(shown.size(), kMostShownCharacters + 1);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Stem \u00E9t\u00E9")));
    EXPECT_LE(name->sizeHint().width(), QFontMetrics(name->font).horizontalAdvance(QString(kMostShownCharacters + 1, u'W')));
}

// The tools bar floats at the bottom centre of the arrangement, 10 points above the canvas's
// edge, in a live window as in the snapshot (whose launch lays the window out once more at its
// size), and stays there through playing, stopping, a rebuild of its content and resizing.
TEST_F(Window, TheToolBarHoldsTheBottomCentreOfTheArrangement) {
    session->loadDemo();
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    const auto settleAll = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    settleAll();
    CenterColumn& column = *window.centerColumn();
    ArrangementSelectionBar* bar = column.selectionBar();
    ASSERT_NE(bar, nullptr);
    const auto expected = [&] {
        const QWidget& arrangement = *column.arrangement();
        const int headerWidth = static_cast<int>(std::lround(session->headerWidth()));
        const QRect canvas(headerWidth, 0, arrangement.width() - headerWidth, arrangement.height());
        return QPoint(canvas.center().x(), canvas.bottom() - 10);
    };
    const auto bottomCentre = [&] { return QPoint(bar->x() + bar->width() / 2, bar->geometry().bottom()); };
    ASSERT_FALSE(bar->size().isEmpty());
    EXPECT_EQ(bottomCentre(), expected());
    const QRect live = bar->geometry();

    // The snapshot's extra layout pass changes nothing.
    const QRect frame = window.geometry();
    window.setGeometry(frame.adjusted(0, 0, 1, 0));
    window.setGeometry(frame);
    settleAll();
    EXPECT_EQ(bar->geometry(), live);

    session->transport().togglePlayback();
    settleAll();
    EXPECT_EQ(bar->geometry(), live) << "playing";
    session->transport().togglePlayback();
    settleAll();
    EXPECT_EQ(bar->geometry(), live) << "stopped";

    // Selected clips widen the bar about the same centre.
    session->selectAllClips();
    settleAll();
    EXPECT_GT(bar->width(), live.width());
    EXPECT_EQ(bottomCentre(), expected());

    window.resize(1200, 760);
    settleAll();
    EXPECT_EQ(bottomCentre(), expected());
    EXPECT_GT(bar->y(), column.arrangement()->height() / 2);
}

TEST_F(Window, SidePaneEdgesResizeLiveAndStoreOnRelease) {
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    auto* edge = window.findChild<ResizeHandle*>(QStringLiteral("libraryEdge"));
    auto* other = window.findChild<ResizeHandle*>(QStringLiteral("inspectorEdge"));
    ASSERT_NE(edge, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(edge->x() + 3, window.library()->width()); // 6 points wide, centred on the edge
    EXPECT_EQ(other->x() + 3, window.inspector()->x());
    QSignalSpy writes(preferences.get(), &Preferences::changed);
    edge->onDrag(0, ResizeHandle::Phase::began);
    edge->onDrag(72, ResizeHandle::Phase::changed);
    EXPECT_EQ(window.library()->width(), 300);
    EXPECT_EQ(edge->x() + 3, 300); // the edge moves with the pane
    EXPECT_EQ(writes.count(), 0);
    edge->onDrag(500, ResizeHandle::Phase::ended);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(preferences->number("libraryWidth"), 420);
    EXPECT_EQ(window.library()->width(), 420);
    session->setShowsInspector(false);
    EXPECT_TRUE(other->isHidden());
}

TEST_F(Window, TransportMovesLiveAndNoticesRise) {
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    EXPECT_EQ(window.topBar()->objectName(), "transport");
    EXPECT_EQ(window.bottomBar(), nullptr);
    EXPECT_EQ(window.noticesPadding(), 42);
    CenterColumn* centre = window.centerColumn();
    preferences->set("pref.transportAtBottom", true);
    EXPECT_EQ(window.topBar()->objectName(), "title");
    ASSERT_NE(window.bottomBar(), nullptr);
    EXPECT_EQ(window.bottomBar()->objectName(), "transport");
    EXPECT_EQ(window.bottomBar()->geometry().bottom() + 1, window.statusBar()->geometry().top());
    EXPECT_EQ(window.noticesPadding(), 94);
    EXPECT_EQ(window.centerColumn(), centre);

    session->show("Hello", Tone::info);
    EXPECT_FALSE(window.notices()->isHidden());
    EXPECT_EQ(window.height() - window.notices()->geometry().bottom() - 1, 94 - 16);
}

TEST_F(Window, ExportWindowFollowsTheFlagFromTheFirstShow) {
    auto& windows = SecondaryWindows::shared();
    session->setShowsExport(true);
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    QWidget* exportWindow = windows.window(SecondaryWindows::Kind::exportWindow);
    ASSERT_NE(exportWindow, nullptr);
    EXPECT_TRUE(exportWindow->isVisible());
    session->setShowsExport(false);
    EXPECT_FALSE(exportWindow->isVisible());
}

// Each step of a side pane's edge repaints only what Qt marks (the fills behind opaque panes are
// skipped, the chips' fade is painted over them, the panes and the column keep their pixels
// where their parts stand from the left): the window on screen after a few steps must be the
// picture a repaint of everything gives. The panes are stepped twice: once with what stands
// from the left (the empty library, nothing selected), and once with parts that stand from the
// right or follow the width (the device list's right-hand column and scroll bar, a track's
// sliders, values and buttons), which a pane keeping stale pixels would show. The program runs
// it at scale 1, and again at 1.5 and 2 (see CMakeLists.txt).
TEST_F(Window, LibraryEdgeStepsOnScreenMatchAFullRepaint) {
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(addTrack(id));
    session->setShowsLibrary(true);
    session->setLowerPanel(LowerPanel::mixer);
    Session* s = session.get();
    Themed themed([s]() -> QWidget* { return new StudioWindow(*s); });
    themed.resize(1440, 900);
    themed.show();
    const auto flush = [&] {
        QCoreApplication::sendPostedEvents();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&themed, &request);
    };
    // What the window shows: the offscreen platform shows its backing store as it is (a grab of
    // the window through the screen cuts it at its size in points, its top left corner only
    // at any other scale than 1).
    const auto screen = [&]() -> QImage {
        QPaintDevice* store = themed.backingStore() != nullptr ? themed.backingStore()->paintDevice() : nullptr;
        if (store == nullptr || store->devType() != QInternal::Image) return {};
        return static_cast<const QImage*>(store)->copy();
    };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&themed));
    QCoreApplication::processEvents();
    // Run under QT_SCALE_FACTOR 1.5 and 2 as well: at 1.5 a pane's edge at an odd point falls
    // inside a device pixel. The window itself stays whole in device pixels, so the screen and
    // a grab are pictures of one size.
    const double ratio = themed.devicePixelRatioF();
    ASSERT_EQ(std::fmod(themed.width() * ratio, 1.0), 0.0);
    ASSERT_EQ(std::fmod(themed.height() * ratio, 1.0), 0.0);
    // Where two pictures differ, as a sentence; empty when they agree.
    const auto difference = [](const QImage& a, const QImage& b) -> std::string {
        if (a.size() != b.size())
            return "sizes differ: " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
                   std::to_string(b.width()) + "x" + std::to_string(b.height());
        const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
        int count = 0;
        QRect spread;
        for (int row = 0; row < x.height(); ++row)
            for (int column = 0; column < x.width(); ++column)
                if (x.pixel(column, row) != y.pixel(column, row)) {
                    ++count;
                    spread |= QRect(column, row, 1, 1);
                }
        if (count == 0) return {};
        return std::to_string(count) + " device pixels within x " + std::to_string(spread.left()) + "…" +
               std::to_string(spread.right()) + ", y " + std::to_string(spread.top()) + "…" +
               std::to_string(spread.bottom());
    };
    flush();
    flush();
    ASSERT_FALSE(screen().isNull());
    // The column moves with its pixels copied and its children repaint only what a new width
    // uncovers (the canvas and its ruler, the track headers, the mixer): growing and shrinking
    // steps from either side, with the mixer open and closed.
    struct Case {
        const char* name;
        std::optional<LowerPanel> lower;
        void (PanelDrag::*set)(std::optional<double>);
        std::vector<double> widths;
    };
    const Case cases[] = {
        {"library, mixer open", LowerPanel::mixer, &PanelDrag::setLibrary, {240.0, 300.0, 295.0, 228.0, 190.0}},
        {"inspector, mixer open", LowerPanel::mixer, &PanelDrag::setInspector, {300.0, 350.0, 341.0, 264.0, 240.0}},
        {"library, arrangement alone", std::nullopt, &PanelDrag::setLibrary, {260.0, 200.0, 203.0, 228.0}},
    };
    auto* window = qobject_cast<StudioWindow*>(themed.content());
    ASSERT_NE(window, nullptr);
    for (const bool standsRight : {false, true}) {
        SCOPED_TRACE(standsRight ? "parts standing from the right" : "parts standing from the left");
        if (standsRight) {
            session->selectTrack("a", false, false);
            window->library()->showTab(LibraryPanel::Tab::devices);
            QCoreApplication::processEvents();
            ASSERT_NE(window->inspector()->findChild<ParameterSlider*>(), nullptr);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            session->setLowerPanel(c.lower);
            flush();
            for (const double width : c.widths) {
                SCOPED_TRACE(width);
                (PanelDrag::shared().*c.set)(width);
                flush();
                const QImage stepped = screen();
                // Drawn afresh into an empty picture: every pixel must come from a paint.
                EXPECT_EQ(difference(stepped, themed.grab().toImage()), "");
                for (QWidget* widget : themed.findChildren<QWidget*>()) widget->update();
                themed.update();
                flush();
                EXPECT_EQ(difference(stepped, screen()), "");
            }
            (PanelDrag::shared().*c.set)(std::nullopt);
            flush();
        }
    }
}

} // namespace

namespace {

// Grabs of the whole window at a narrow and a wide size, empty and with tracks, in a dark and
// a light theme; written into QUORL_GRAB_DIR when it is set.
TEST_F(Window, GrabsFollowTheThemeAtBothSizes) {
    const char* folder = std::getenv("QUORL_GRAB_DIR");
    Session* s = session.get();
    Themed themed([s]() -> QWidget* { return new StudioWindow(*s); });
    themed.show();
    for (bool withTracks : {false, true}) {
        if (withTracks) {
            for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(addTrack(id));
        }
        for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
            ThemeStore::shared().select(theme);
            for (QSize size : {QSize(1100, 680), QSize(1440, 900)}) {
                themed.resize(size);
                settle();
                const QImage image = themed.grab().toImage();
                ASSERT_EQ(image.size(), size * image.devicePixelRatio());
                auto* window = qobject_cast<StudioWindow*>(themed.content());
                ASSERT_NE(window, nullptr);
                WelcomeCard* welcome = window->centerColumn()->welcome();
                EXPECT_EQ(welcome != nullptr && welcome->isVisible(), !withTracks);
                // The status bar's surface, left of its first item.
                const QPoint probe(4, size.height() - 6);
                EXPECT_EQ(image.pixelColor(probe * image.devicePixelRatio()).rgb(), colors().surface.rgb())
                    << int(theme) << " " << size.width();
                if (folder != nullptr)
                    image.save(QString::fromLocal8Bit(folder) +
                               QStringLiteral("/studio-%1-%2-%3.png")
                                   .arg(withTracks ? "tracks" : "empty")
                                   .arg(QString::fromStdString(std::string(rawValue(theme))))
                                   .arg(size.width()));
            }
        }
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

} // namespace
