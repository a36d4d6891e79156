#include "tests/studio/ui/performance/PerformanceFixture.h"

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/performance/TrackpadPadCapture.h"
#include "studio/ui/support/StudioViews.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>

using namespace quorl::studio;
using namespace std::chrono_literals;

namespace {

class Capture : public PerformanceFixture {
protected:
    void SetUp() override {
        PerformanceFixture::SetUp();
        capture = std::make_unique<TrackpadPadCapture>(*session);
    }
    void TearDown() override {
        capture.reset();
        PerformanceFixture::TearDown();
    }
    TrackpadPads& pads() { return TrackpadPads::of(*session); }
    PadCaptureView& view() { return *capture->panel()->content(); }
    std::set<int> lit() {
        std::set<int> out;
        for (const auto& [pad, when] : pads().lit()) out.insert(pad);
        return out;
    }
    // The target plays a patch whose one single-key zone repeats on every pad.
    void onePitchOnEveryPad() {
        SamplerPatch patch;
        SamplerPatch::Zone keys;
        keys.source = "@keys";
        keys.root = keys.low = keys.high = 50;
        patch.zones = {keys};
        ASSERT_TRUE(session->devices().addSampler(target, patch, false));
        ASSERT_EQ(session->devices().currentPads().back().pitch, 50);
        auditions();
    }
    void on() {
        pads().setActive(true, true);
        ASSERT_NE(capture->panel(), nullptr);
    }
    std::unique_ptr<TrackpadPadCapture> capture;
};

// Turning the pads on with capture lays the panel over the whole window on top of every child,
// holds the grab and watches the pointer; turning them off gives everything back.
TEST_F(Capture, ThePanelCoversTheWindowWhileThePadsCapture) {
    auto* late = new QWidget(studio.get()); // a child made before the panel stays below it
    late->setGeometry(0, 0, 900, 40);
    late->show();
    on();
    PadPanel* panel = capture->panel();
    EXPECT_EQ(panel->objectName(), "studio-pads");
    EXPECT_EQ(panel->geometry(), studio->rect());
    EXPECT_EQ(studio->childAt(450, 8), &view());
    EXPECT_EQ(studio->childAt(studio->rect().center()), &view());
    EXPECT_EQ(QWidget::mouseGrabber(), &view());
    EXPECT_TRUE(view().testAttribute(Qt::WA_AcceptTouchEvents));
    EXPECT_NE(capture->mouseMonitor(), nullptr);
    EXPECT_TRUE(capture->resignObserver());
    studio->resize(1000, 700);
    EXPECT_EQ(view().geometry(), QRect(0, 0, 1000, 700));

    pads().setActive(false, false);
    EXPECT_EQ(capture->panel(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(capture->mouseMonitor(), nullptr);
    EXPECT_FALSE(capture->resignObserver());
    capture->stop(); // again: nothing to do
}

// While capturing, a click on another window is dropped and a key there is not.
TEST_F(Capture, ClicksElsewhereAreDroppedAndKeysAreNot) {
    QWidget plugin;
    markPluginPanel(plugin);
    auto* target = new ClickCatcher(&plugin);
    auto* keys = new KeyCatcher(&plugin);
    plugin.resize(200, 200);
    target->setGeometry(0, 0, 100, 100);
    keys->setGeometry(100, 0, 100, 100);
    plugin.show();
    const auto click = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    };
    click();
    EXPECT_EQ(target->clicks, 1);
    on();
    click();
    EXPECT_EQ(target->clicks, 1);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
    QCoreApplication::sendEvent(keys, &key);
    EXPECT_EQ(keys->pressed, (std::vector<int>{Qt::Key_B}));
    pads().setActive(false, true);
    click();
    EXPECT_EQ(target->clicks, 2);
}

// Escape through the key routing and the application losing focus both end the capture.
TEST_F(Capture, EscapeAndDeactivationEndTheCapture) {
    on();
    press(Qt::Key_Escape, 1, false);
    EXPECT_FALSE(pads().isActive());
    EXPECT_EQ(capture->panel(), nullptr);
    EXPECT_TRUE(catcher->pressed.empty());
    on();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(pads().isActive());
    EXPECT_EQ(capture->panel(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(Capture, WithoutAStudioWindowThePadsGoOff) {
    studio.reset();
    pads().setActive(true, true);
    EXPECT_FALSE(pads().isActive());
    EXPECT_EQ(capture->panel(), nullptr);
}

// Tap mode: a landing plays at once with the height's velocity; a second finger on the pad
// strikes again, and the note ends with the last finger. The trackpad's click plays nothing.
TEST_F(Capture, TapsPlayOnLandingAndEndWithTheLastFinger) {
    on();
    view().touchBegan(1, 0.1, 0.25, 0.0);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{36, 81, true}}));
    EXPECT_EQ(lit(), (std::set<int>{0}));
    view().touchBegan(2, 0.4, 0.4999, 0.1);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{36, 0, false}, {36, 127, true}}));
    view().click(0.2);
    view().touchEnded(1, 0.3);
    EXPECT_TRUE(auditions().empty());
    EXPECT_EQ(lit(), (std::set<int>{0}));
    view().touchEnded(2, 0.4);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{36, 0, false}}));
    EXPECT_TRUE(lit().empty());
    // The upper row from y = 0.5, the last column at x = 1.
    view().touchBegan(3, 1.0, 0.5, 0.5);
    EXPECT_EQ(lit(), (std::set<int>{3}));
    EXPECT_EQ(view().fingers().at(3), (PadCaptureView::Finger{3, 46}));
}

// Pads repeat pitches: when the note of a pitch ends, every pad of that pitch goes dark, but
// not while a finger still holds it.
TEST_F(Capture, TwoPadsOfOnePitchGoDarkWhenItsNoteEnds) {
    onePitchOnEveryPad();
    on();
    view().touchBegan(1, 0.1, 0.1, 0);
    view().touchBegan(2, 0.9, 0.9, 0);
    EXPECT_EQ(lit(), (std::set<int>{0, 3}));
    view().touchEnded(1, 0.1);
    EXPECT_EQ(lit(), (std::set<int>{0, 3}));
    auditions();
    view().touchEnded(2, 0.2);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{50, 0, false}}));
    EXPECT_TRUE(lit().empty());

    // The first pad lifted last: the same.
    view().touchBegan(1, 0.1, 0.1, 0);
    view().touchBegan(2, 0.9, 0.9, 0);
    view().touchEnded(2, 0.1);
    view().touchEnded(1, 0.2);
    EXPECT_TRUE(lit().empty());
}

// Press mode: a landing waits for the click, which plays the last finger that landed at the
// velocity of the delay; a finger lifted before any click plays nothing.
TEST_F(Capture, PressesPlayOnTheClickAfterTheLastLanding) {
    pads().setStrike(TrackpadPads::Strike::press);
    on();
    view().touchBegan(1, 0.1, 0.1, 5.0);
    view().touchEnded(1, 5.05);
    view().click(5.1);
    EXPECT_FALSE(view().waiting());
    EXPECT_TRUE(auditions().empty());

    view().touchBegan(1, 0.1, 0.1, 6.0);
    view().touchBegan(2, 0.9, 0.1, 6.0);
    view().click(6.1);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{38, 77, true}}));
    EXPECT_EQ(lit(), (std::set<int>{1}));
    view().click(6.2);
    view().touchEnded(1, 6.3);
    EXPECT_TRUE(auditions().empty());
    view().touchEnded(2, 6.4);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{38, 0, false}}));
}

// Turning the pads off with fingers down ends one note per finger and leaves nothing lit.
TEST_F(Capture, PadsOffWithFingersDownEndEveryNote) {
    onePitchOnEveryPad();
    on();
    view().touchBegan(1, 0.1, 0.1, 0);
    view().touchBegan(2, 0.9, 0.9, 0);
    auditions();
    pads().setActive(false, true);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{50, 0, false}}));
    EXPECT_TRUE(lit().empty());
    EXPECT_TRUE(session->keyboard().sounding.empty());
}

// A finger that never struck lifts without effect; six pads put the Crash at the upper right.
TEST_F(Capture, ALiftWithoutAStrikeChangesNothing) {
    on();
    view().touchEnded(9, 0);
    EXPECT_TRUE(auditions().empty());
    pads().setCount(6);
    view().touchBegan(1, 0.99, 1.0, 0);
    EXPECT_EQ(view().fingers().size(), 1u);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{49, 127, true}}));
}

// The self-check passes on a working capture, leaves the transport as it was and ends the pads.
TEST_F(Capture, TheSelfCheckPassesAndLeavesTheTransportAsItWas) {
    for (bool playing : {false, true}) {
        if (playing) session->transport().togglePlayback();
        ASSERT_EQ(session->transportClock().isPlaying(), playing);
        std::optional<TrackpadPadCapture::Results> results;
        capture->selfCheck(*session, [&](TrackpadPadCapture::Results r) { results = std::move(r); });
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(results);
            timers.advance(300ms);
        }
        ASSERT_TRUE(results);
        std::vector<std::string> names;
        for (const auto& [name, ok] : *results) {
            names.push_back(name);
            EXPECT_TRUE(ok) << name;
        }
        EXPECT_EQ(names, (std::vector<std::string>{"escapeEndsPads", "onTopAtCenter", "onTopOverTitleBar",
                                                    "padsWindowIsKey", "spaceStillPlays", "started",
                                                    "studioGetsKeysBack", "viewTakesEveryHit",
                                                    "viewTakesTrackpadTouches"}));
        EXPECT_FALSE(session->transportClock().isPlaying());
        EXPECT_FALSE(pads().isActive());
    }
}

} // namespace

namespace {

// The grab, the hidden and parked pointer and the panel over the top of the window need a
// display server (X11, e.g. under Xvfb).
TEST_F(Capture, OnScreenTheParkedPointerHidesUntilThePadsGoOff) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the pointer can only be moved on an X server; run under Xvfb for this test";
    auto* bar = new QWidget(studio.get()); // where the transport bar lies
    bar->setGeometry(0, 0, 900, 52);
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(studio.get()));
    on();
    EXPECT_EQ(QWidget::mouseGrabber(), &view());
    EXPECT_EQ(studio->childAt(450, 8), &view());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(QCursor::pos(), studio->mapToGlobal(studio->rect().center()));
    press(Qt::Key_Escape, 1, false);
    EXPECT_EQ(capture->panel(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
