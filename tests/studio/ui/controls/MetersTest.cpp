/*
 * Checks the meter widgets from level to pixels: a view reads its level through a callback, works
 * out a lit length and a hot flag, writes them to its layers only when something changed, and
 * repaints only the part that differs. The fixture supplies a shown window, a level the test can
 * set, a count of the reads and a record of paint events. Later tests cover the shared driver that
 * refreshes the registered meters, the colours kept across a theme change, and the track, header
 * and input meters, which follow the tick of a transport clock running on fake timers.
 */
#include <gtest/gtest.h>

// The engine's internals before Qt, whose `emit` keyword would rename their members.
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/document/TransportClock.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/meters/HeaderMeter.h"
#include "studio/ui/controls/meters/InputMeter.h"
#include "studio/ui/controls/meters/LayerMeter.h"
#include "studio/ui/controls/meters/MeterDriver.h"
#include "studio/ui/controls/meters/TrackMeter.h"
#include "studio/ui/controls/support/Colors.h"
#include "tests/studio/ui/controls/Probes.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

using namespace quorl::studio;
using Style = LayerMeter::Style;
using probes::PaintCounter;

// One shown window; meters go into it with a level the test sets.
class MeterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The theme store is shared by the whole process, so the palette is set here and put back
        // in TearDown; otherwise the test that selects daylight would colour those after it.
        ThemeStore::shared().select(ThemeID::ultramarine);
        window.resize(300, 200);
        window.show();
        // Paint events come only to an exposed window, so the paint counts below depend on this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        counter.watch(window);
    }
    void TearDown() override { ThemeStore::shared().select(ThemeID::ultramarine); }

    // The view's level callback reads the fixture's field at the time of the call, so a test
    // changes `level` after making the view and then refreshes. Every view made here shares that
    // one level and the `reads` counter. The window is the view's parent and deletes it.
    MeterLayerView* meter(Style style, QRect geometry) {
        auto* view = new MeterLayerView(style, &window);
        view->level = [this] {
            ++reads;
            return level;
        };
        view->setGeometry(geometry);
        view->show();
        counter.watch(*view);
        return view;
    }
    // Delivers the paints that are due, then forgets what was painted so far.
    void settle() {
        QApplication::processEvents();
        counter.reset();
    }
    const Palette& palette() const { return ThemeStore::shared().palette(); }

    QWidget window;
    PaintCounter counter;
    float level = 0;
    int reads = 0;
};

// One style at one level, with the lit length in points expected on a meter 100 points long.
struct StyleCase {
    Style style;
    float level;
    double shown;
    bool hot;
};

class MeterStyles : public MeterFixture, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(MeterStyles, LightTheirLengthInTheirColours) {
    const StyleCase c = GetParam();
    // 100 points along the meter: a bar 100 high, a strip or input 100 wide.
    auto* view = meter(c.style, c.style == Style::bar ? QRect(10, 10, 8, 100) : QRect(10, 10, 100, 3));
    // The expected lengths hold for one device pixel per point only; at scale 2 the level 1.2
    // would light 93.5 points, not 93.
    ASSERT_EQ(view->scale(), 1.0);
    level = c.level;
    view->refresh();
    EXPECT_DOUBLE_EQ(view->shown, c.shown);
    ASSERT_TRUE(view->shownHot.has_value());
    EXPECT_EQ(*view->shownHot, c.hot);

    const auto& p = palette();
    switch (c.style) {
    case Style::bar:
        EXPECT_EQ(view->well.color, paletteColor(p.well));
        EXPECT_EQ(view->well.cornerRadius, 1);
        // The frame is in the layer's own bottom-up coordinates. With 82 points lit it spans 0 to
        // 82 there, which is 18 to 100 from the top of the widget.
        EXPECT_EQ(view->mask.node.frame, QRectF(0, 0, 8, c.shown));
        // The mask grows from the bottom edge: its rectangle on the widget ends at the bottom.
        EXPECT_EQ(view->mask.node.mapToRoot(QRectF(0, 0, 8, c.shown)), QRectF(0, 100 - c.shown, 8, c.shown));
        break;
    case Style::strip:
        EXPECT_EQ(view->well.color, paletteColor(p.well));
        // Only the strip's green is drawn at 0.9 opacity; its hot colour is opaque, and the input
        // style uses both colours at full strength.
        EXPECT_EQ(view->fill.color, c.hot ? paletteColor(p.clip) : paletteColor(p.meterGreen, 0.9));
        EXPECT_EQ(view->fill.node.frame, QRectF(0, 0, c.shown, 3));
        EXPECT_EQ(view->fill.cornerRadius, 1.5);
        break;
    case Style::input:
        EXPECT_EQ(view->well.color, paletteColor(p.clip, 0.18));
        EXPECT_EQ(view->fill.color, c.hot ? paletteColor(p.clip) : paletteColor(p.meterGreen));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, MeterStyles, ::testing::Values(
    StyleCase{Style::bar, 0.5f, 82, false}, StyleCase{Style::bar, 1.2f, 93, true},
    StyleCase{Style::bar, 0.0005f, 0, false},
    StyleCase{Style::strip, 1.1f, 92, false}, StyleCase{Style::strip, 1.2f, 93, true},
    StyleCase{Style::input, 1.1f, 92, false}, StyleCase{Style::input, 1.2f, 93, true}));

TEST_F(MeterFixture, TheSameLevelTwiceWritesOnceAndPaintsOnce) {
    auto* view = meter(Style::bar, QRect(10, 10, 8, 100));
    settle();
    // Placing and showing the view may already have read the level, so counting starts here.
    reads = 0;
    const auto before = view->writes();
    level = 0.5f;
    view->refresh();
    view->refresh();
    EXPECT_EQ(view->writes(), before + 1);
    QApplication::processEvents();
    EXPECT_EQ(counter.count(view), 1);

    // Less than a device pixel of movement writes nothing either.
    level = 0.5005f;
    // 0.5 lights 81.79 points and 0.5005 lights 81.80; both round to 82, so there is nothing to
    // write.
    view->refresh();
    EXPECT_EQ(view->writes(), before + 1);
    // Each refresh reads the level once, even when it ends without a write.
    EXPECT_EQ(reads, 3);
}

TEST_F(MeterFixture, ALayoutForcesTheNextDrawing) {
    auto* view = meter(Style::strip, QRect(10, 10, 100, 3));
    level = 0.5f;
    view->refresh();
    const auto before = view->writes();
    view->layout();
    // An unforced refresh at this level would have been skipped, as the previous test shows.
    EXPECT_EQ(view->writes(), before + 1); // same level, drawn again
    view->resize(200, 3);                  // a resize lays out and draws the new length
    EXPECT_EQ(view->writes(), before + 2);
    // 0.81787 of 200 points is 163.57, rounded to 164.
    EXPECT_DOUBLE_EQ(view->shown, 164);
    EXPECT_EQ(view->space.layer.frame, QRectF(0, 0, 200, 3));
    EXPECT_TRUE(view->space.layer.geometryFlipped); // bottom-up inside a widget that runs y-down
    EXPECT_FALSE(LayerSpace::runsDown(view->space.layer));
}

TEST_F(MeterFixture, AMovingMeterRepaintsOnlyWhatChangedAndNeverTheWindow) {
    auto* bar = meter(Style::bar, QRect(10, 10, 8, 100));
    // Made without the helper, so it keeps the default callback, which reads silence, while its
    // neighbour moves.
    auto* still = new MeterLayerView(Style::bar, &window);
    still->setGeometry(30, 10, 8, 100);
    still->show();
    counter.watch(*still);
    level = 0.5f;
    bar->refresh();
    // The first refresh of each view may write and paint, so it comes before settle() clears the
    // record.
    still->refresh();
    settle();

    level = 1.0f; // 82 → 91 points: the band 9 to 18 from the top
    bar->refresh();
    still->refresh();
    QApplication::processEvents();
    ASSERT_EQ(counter.count(bar), 1);
    EXPECT_EQ(counter.rects[bar].front(), QRect(0, 9, 8, 9));
    EXPECT_EQ(counter.count(still), 0);
    EXPECT_EQ(counter.count(&window), 0);

    // A strip that turns hot repaints its whole lit part, not only the moved end.
    auto* strip = meter(Style::strip, QRect(10, 150, 100, 3));
    level = 1.0f;
    strip->refresh();
    settle();
    level = 1.2f;
    strip->refresh();
    QApplication::processEvents();
    ASSERT_EQ(counter.count(strip), 1);
    // The level moves the end only from 91 to 93 points, but the change from green to the hot
    // colour touches every lit point from 0 on.
    EXPECT_EQ(counter.rects[strip].front(), QRect(0, 0, 93, 3));
    EXPECT_EQ(counter.count(&window), 0);
}

TEST_F(MeterFixture, TheRegistryHoldsLiveMetersAndSkipsThoseNotShownInAWindow) {
    auto* shownView = meter(Style::strip, QRect(0, 0, 100, 3));
    EXPECT_EQ(MeterDriver::shared().meters.count(shownView), 1u);

    auto* hidden = meter(Style::strip, QRect(0, 10, 100, 3));
    hidden->hide();
    // Never shown, so the meter inside it is not on screen either.
    QWidget unshown;
    auto* windowless = new MeterLayerView(Style::bar, &unshown);
    int windowlessReads = 0;
    windowless->level = [&] {
        ++windowlessReads;
        return 1.0f;
    };
    level = 0.5f;
    // Clears the reads made while the two views were placed and shown, leaving only those of
    // refreshAll().
    reads = 0;
    MeterDriver::shared().refreshAll();
    EXPECT_EQ(reads, 1); // the shown meter only, not the hidden one
    EXPECT_EQ(windowlessReads, 0);

    delete shownView;
    // The deleted pointer serves only as a key for the lookup and is not followed.
    EXPECT_EQ(MeterDriver::shared().meters.count(shownView), 0u);
    MeterDriver::shared().refreshAll(); // nothing refers to the freed view
    EXPECT_EQ(reads, 1);
}

TEST_F(MeterFixture, AClickGoesToTheViewBeneath) {
    auto* beneath = new QPushButton(QStringLiteral("Beneath"), &window);
    beneath->setGeometry(0, 0, 120, 40);
    beneath->show();
    auto* view = meter(Style::strip, QRect(0, 10, 120, 20));
    view->raise();
    // The point lies inside both widgets and the meter is on top, yet childAt passes over widgets
    // that are transparent to the mouse and finds the button.
    EXPECT_EQ(window.childAt(QPoint(50, 20)), beneath);
}

TEST_F(MeterFixture, ColoursStayFromConstructionExceptTheLitColourOnAHotChange) {
    auto* bar = meter(Style::bar, QRect(10, 10, 8, 100));
    auto* strip = meter(Style::strip, QRect(30, 10, 100, 3));
    const QColor barWell = bar->well.color;
    level = 0.5f;
    // Draws the strip once under ultramarine, so that its lit colour is fixed before the theme
    // changes.
    strip->refresh();
    ThemeStore::shared().select(ThemeID::daylight);
    // If both themes had the same well colour, the checks below would pass without showing
    // anything.
    ASSERT_NE(paletteColor(palette().well), barWell);
    // A layout forces a new drawing, which would be the moment for a colour of the new theme to
    // slip in.
    bar->layout();
    strip->layout();
    EXPECT_EQ(bar->well.color, barWell);
    // Taken from the palette by its id, because the theme store already answers with daylight
    // here.
    EXPECT_EQ(strip->fill.color, paletteColor(quorl::remotelink::values(quorl::remotelink::PaletteID::ultramarine).meterGreen, 0.9));
    level = 1.5f; // hot: the lit colour is read again, from the palette now in force
    strip->refresh();
    EXPECT_EQ(strip->fill.color, paletteColor(palette().clip));
}

TEST_F(MeterFixture, AWrapperMakesItsViewOnceAndThenOnlySwapsTheLevel) {
    const LayerMeter first{Style::input, [] { return 1.2f; }};
    // The view has both a parent and an owning pointer. The pointer goes first, at the end of the
    // test, and a deleted child leaves its parent's list, so it is deleted once.
    std::unique_ptr<MeterLayerView> view(first.makeView(&window));
    EXPECT_EQ(view->style, Style::input);
    EXPECT_EQ(view->level(), 1.2f);
    const LayerMeter later{Style::bar, [] { return 0.25f; }};
    later.update(*view);
    // An update leaves the style alone: the view stays an input meter although the later wrapper
    // asks for a bar.
    EXPECT_EQ(view->style, Style::input);
    EXPECT_EQ(view->level(), 0.25f);
    // A bare view reads silence until a level is given.
    MeterLayerView bare(Style::strip);
    EXPECT_EQ(bare.level(), 0.0f);
    EXPECT_EQ(bare.scale(), 2.0); // no window yet
}

// The meters over a transport clock, refreshed by its tick.
class ClockMeters : public MeterFixture {
protected:
    // Starts a real engine and clock on the fake timers and replaces the clock's sources with
    // callbacks that read the fixture's fields. The meter source gives every requested channel the
    // same peak, and the transport source reports no reading.
    ClockMeters() : engine(Engine::init(timers).value()), clock(timers, timers) {
        clock.engine = &engine;
        clock.trackIDs = {"audio-track-1"};
        clock.sources.meters = [this](std::size_t count, MeterReading& into) {
            into.levels.assign(count, peak);
            return true;
        };
        clock.sources.transport = [] { return std::optional<TransportReading>(); };
        clock.sources.inputPeak = [this] { return inputPeak; };
    }
    // Moves the fake time on by 16 ms and ticks the clock by hand, so the test neither waits nor
    // depends on the real time.
    void tick() {
        timers.advance(std::chrono::milliseconds(16));
        clock.tick();
    }
    // Declared in order of need: the engine and the clock are built from the timers, and the
    // clock, which points to the engine, is destroyed before it.
    FakeTimerService timers;
    Engine engine;
    TransportClock clock;
    float peak = 0;
    float inputPeak = 0;
};

TEST_F(ClockMeters, TrackHeaderAndInputMetersFollowTheClockTick) {
    auto* track = new TrackMeter(clock, "audio-track-1", 6, &window);
    auto* header = new HeaderMeter(clock, "audio-track-1", &window);
    auto* input = new InputMeter(clock, &window);
    // Each meter is 100 points along its length, so the lengths of the earlier table apply.
    track->setGeometry(0, 0, 6, 100);
    header->setGeometry(10, 0, 100, 3);
    input->setGeometry(10, 10, 100, 3);
    for (QWidget* w : std::initializer_list<QWidget*>{track, header, input}) w->show();
    EXPECT_EQ(track->size(), QSize(6, 100));
    EXPECT_EQ(track->minimumWidth(), 6);
    EXPECT_EQ(track->maximumWidth(), 6);
    EXPECT_EQ(header->maximumHeight(), 3);
    EXPECT_EQ(input->maximumHeight(), 3);
    EXPECT_EQ(input->view().style, Style::input);

    peak = 0.5f;
    // Unlike the track peak on purpose: 93 lit points on the input meter and 82 on the other two
    // show which source each one follows.
    inputPeak = 1.2f;
    clock.monitorsInput = true;
    tick();
    EXPECT_DOUBLE_EQ(track->shown, 82);
    EXPECT_DOUBLE_EQ(header->shown, 82);
    EXPECT_DOUBLE_EQ(input->view().shown, 93);
    EXPECT_TRUE(*input->view().shownHot);

    // The input meter explains itself; all three stay silent to assistive technology.
    EXPECT_EQ(input->toolTip(), QStringLiteral("Input level"));
    // The input meter wraps a view of its own, so both the wrapper and the inner view have to be
    // hidden from assistive technology.
    for (QObject* o : std::initializer_list<QObject*>{track, header, &input->view(), input}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->state().invisible) << o->metaObject()->className();
        EXPECT_TRUE(iface->text(QAccessible::Name).isEmpty());
    }
}

} // namespace
