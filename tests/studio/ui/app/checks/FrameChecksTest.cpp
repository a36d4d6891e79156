/*
 * Tests the scroll and resize sweeps on windows built by hand, with time supplied by the test.
 * SweepWindow holds the window, a clock value and the helpers: drive takes a check off the shared
 * frame clock and gives it the test's time, run starts it, and frames advances the time and ticks
 * it. A sweep hands its report lines to the callback given to run, so the tests look there for the
 * end. Around this sit direct tests of target finding, of the report's arithmetic and of the drag
 * wave, and tests of the environment variables and the requested window size.
 */
#include <gtest/gtest.h>

#include "studio/ui/app/checks/ResizeCheck.h"
#include "studio/ui/app/checks/ScrollCheck.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"
#include "tests/studio/model/session/SessionFixture.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;
using Lines = FrameTimingSweep::Lines;

// In the first row the budget is 16.7 ms and a hitch starts above 25, so only 33.4 counts. The
// four intervals add up to 83.4 ms, in which 60 Hz has room for about five frames; 4 × 16.67 /
// 83.4 gives 80%. A single interval of 20 gives 16.67 / 20, or 83%. Intervals of 5 and 9 against a
// budget of 10 would come to more than 100% and are held there.
TEST(FrameReport, MeasuresIntervalsAgainstTheBudget) {
    struct Case {
        std::vector<double> intervals, handling;
        double refresh;
        const char* line;
    };
    const double hz60 = 1000.0 / 60.0;
    const Case cases[] = {
        {{16.7, 16.6, 33.4, 16.7}, {0.5, 0.7, 0.6, 0.6}, hz60,
         "t: frame p50 16.7 ms, p95 33.4, max 33.4 (budget 16.7); hitches 1/4; 80% of frames delivered; event 0.60 ms"},
        // One frame per target: no interval, no step applied.
        {{}, {}, hz60, "t: frame p50 0.0 ms, p95 0.0, max 0.0 (budget 16.7); hitches 0/0; 0% of frames delivered; event 0.00 ms"},
        // An unknown refresh period is 60 Hz.
        {{20}, {1}, 0, "t: frame p50 20.0 ms, p95 20.0, max 20.0 (budget 16.7); hitches 0/1; 83% of frames delivered; event 1.00 ms"},
        // Exactly one and a half budgets is no hitch, the next value up is; two intervals take the larger as p50.
        {{15.0, 15.000000000000002}, {}, 10, "t: frame p50 15.0 ms, p95 15.0, max 15.0 (budget 10.0); hitches 1/2; 67% of frames delivered; event 0.00 ms"},
        {{5, 9}, {}, 10, "t: frame p50 9.0 ms, p95 9.0, max 9.0 (budget 10.0); hitches 0/2; 100% of frames delivered; event 0.00 ms"},
    };
    // The whole line is compared, so rounding and wording are pinned along with the figures.
    for (const Case& c : cases) EXPECT_EQ(ScrollCheck::report("t", c.intervals, c.handling, c.refresh), c.line);
}

// A top-level window of plain views, shown off-screen and laid out.
class SweepWindow : public SessionFixture {
protected:
    SweepWindow() {
        make();
        window.resize(800, 600);
    }
    // Showing posts further events, among them layout requests; they are delivered here so that
    // geometry is settled before a test looks for targets.
    void show() {
        window.show();
        QCoreApplication::sendPostedEvents();
    }
    // A scroll area without frame or scroll bars, so its viewport is its whole size.
    QScrollArea* area(QWidget* parent, QRect geometry, QSize document) {
        auto* scroll = new QScrollArea(parent);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setGeometry(geometry);
        auto* label = new QLabel;
        label->resize(document);
        scroll->setWidget(label);
        return scroll;
    }
    // Has to be called before run, so that the sweep starts on the test's time. The clock reads
    // the fixture's now in seconds, while the refresh period is in milliseconds.
    template <class Check> void drive(Check& check) {
        // With this off, the ticks that frames sends are the ones that move the sweep on, and
        // their number is exact.
        check.followsFrameClock = false;
        check.clock = [this] { return now; };
        check.refreshPeriod = [] { return 1000.0 / 60.0; };
    }
    template <class Check> void frames(Check& check, int count) {
        for (int i = 0; i < count; ++i) {
            // Time moves before the tick, so successive ticks lie one 60 Hz period apart, and the
            // time stands still while a tick is handled.
            now += 1.0 / 60.0;
            check.tick();
        }
    }
    // The arrow makes the direction part of the compared text, since one view can be a target in
    // both directions under similar names.
    static std::vector<std::string> names(const std::vector<ScrollCheck::Target>& targets) {
        std::vector<std::string> out;
        for (const auto& t : targets) out.push_back(t.name + (t.horizontal ? " →" : " ↓"));
        return out;
    }
    QWidget window;
    // In seconds. The start value is arbitrary; just the differences count.
    double now = 100.0;
};

using ScrollSweep = SweepWindow;

// The first canvas is exactly 60 high and is left out, the second at 61 gives two targets, one for
// each direction. The areas then probe the limit of four points, the width of a view, hidden views
// and the naming inside a library panel.
TEST_F(ScrollSweep, FindsCanvasesTallerThanSixtyAndAreasThatScrollBeyondFourPoints) {
    (new ArrangementCanvas(*session, &window))->setGeometry(0, 0, 300, 60);
    (new ArrangementCanvas(*session, &window))->setGeometry(0, 100, 300, 61);
    area(&window, {400, 0, 100, 100}, {100, 104});  // four points taller: no target
    area(&window, {400, 110, 100, 100}, {100, 105}); // five
    area(&window, {400, 220, 100, 100}, {300, 300}); // both ways: vertical only
    // Five points wider and no taller: the one area here that ends up as a horizontal target.
    area(&window, {400, 330, 100, 100}, {105, 100});
    area(&window, {400, 440, 40, 100}, {40, 400});   // too narrow to count
    area(&window, {520, 0, 100, 100}, {100, 400})->hide();
    // Set before the panel is built, so that it opens on this tab; the tab's own list is one of
    // the expected targets.
    preferences->set("library.tab", std::string("devices"));
    auto* library = new LibraryPanel(*session, std::nullopt, &window);
    library->setGeometry(560, 100, 228, 400);
    // Placed straight in the panel, this area is reported under the panel's name instead of
    // QLabel, with its place in the window: 560,100.
    area(library, {0, 0, 100, 100}, {100, 400});
    show();
    const auto targets = ScrollCheck::targets(&window);
    EXPECT_EQ(names(targets), (std::vector<std::string>{"arrangement vertical ↓", "arrangement horizontal →",
                                                        "QLabel 400,110 100x100 ↓", "QLabel 400,220 100x100 ↓",
                                                        "QLabel 400,330 100x100 →",
                                                        // The pane's own device list, under its tab bar.
                                                        "LibraryPanel 560,191 228x282 ↓",
                                                        "LibraryPanel 560,100 100x100 ↓"}))
        << ::testing::PrintToString(names(ScrollCheck::targets(&window)));
    // The canvas is aimed 20 points below its centre.
    ASSERT_FALSE(targets.empty());
    // The canvas starts at y 100 and is 61 high, so its centre is at 130.5 and the point at 150.5.
    EXPECT_EQ(targets[0].point, QPointF(150, 100 + 30.5 + 20));
}

TEST_F(ScrollSweep, OtherWindowsFollowUnderTheirTitlesAndPluginWindowsAreLeftOut) {
    area(&window, {0, 0, 100, 100}, {100, 400});
    QWidget history, plugin, closed;
    // All three get the same scrollable area and are registered, so what keeps two of them out is
    // their state: one is marked as a plug-in panel, the other is never shown.
    for (QWidget* other : {&history, &plugin, &closed}) {
        other->resize(300, 300);
        area(other, {10, 10, 100, 100}, {100, 400});
        WindowRegistry::add(other);
    }
    history.setWindowTitle("History");
    plugin.setWindowTitle("Plug-in");
    markPluginPanel(plugin);
    show();
    history.show();
    plugin.show();
    QCoreApplication::sendPostedEvents();
    // One frame for each target, so the two expected targets are done after two frames.
    ScrollCheck check(1);
    drive(check);
    std::optional<Lines> lines;
    check.run(&window, [&](Lines l) { lines = std::move(l); });
    std::vector<std::string> found;
    for (const auto& t : check.found()) found.push_back(t.name);
    // The main window's view comes first and without a title. Positions are relative to the view's
    // own window, hence 10,10 under History.
    EXPECT_EQ(found, (std::vector<std::string>{"QLabel 0,0 100x100", "History: QLabel 10,10 100x100"}));
    frames(check, 2);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->size(), 2u);
}

TEST_F(ScrollSweep, WithNothingToScrollSaysSoAtOnce) {
    show();
    ScrollCheck check(360);
    drive(check);
    std::optional<Lines> lines;
    check.run(&window, [&](Lines l) { lines = std::move(l); });
    // The callback has already run when run returns; no frame is needed to end an empty sweep.
    EXPECT_EQ(lines, (Lines{"no scrollable areas"}));
    EXPECT_FALSE(check.sweeping());
}

TEST_F(ScrollSweep, GesturesGoFortyFramesEachWayToTheViewUnderThePoint) {
    // 2000 high in a view of 100 leaves 1900 to scroll. Forty steps of 14 cover at most 560, so
    // the first gesture doesn't reach the end and the second can undo it completely.
    QScrollArea* scroll = area(&window, {0, 0, 100, 100}, {100, 2000});
    show();
    struct Seen {
        Qt::ScrollPhase phase;
        int dy;
    };
    std::vector<Seen> seen;
    struct Recorder : QObject {
        std::vector<Seen>* seen;
        QWidget* receiver;
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Installed on the application, the filter sees events for every object, so it keeps
            // just the wheel events that reach the chosen receiver.
            if (event->type() == QEvent::Wheel && watched == receiver) {
                const auto* wheel = static_cast<QWheelEvent*>(event);
                seen->push_back({wheel->phase(), wheel->pixelDelta().y()});
            }
            // The event goes on to its receiver; swallowing it would stop the scrolling that is
            // checked further down.
            return false;
        }
    } recorder;
    recorder.seen = &seen;
    recorder.receiver = scroll->widget(); // the document is what lies under the point
    QCoreApplication::instance()->installEventFilter(&recorder);

    // Eighty frames make room for exactly two gestures of forty, down and back.
    ScrollCheck check(80);
    drive(check);
    std::optional<Lines> lines;
    check.run(&window, [&](Lines l) { lines = std::move(l); });
    frames(check, 40);
    // Read between the two gestures, as the second one brings the bar back to 0.
    const int down = scroll->verticalScrollBar()->value();
    frames(check, 40);
    QCoreApplication::instance()->removeEventFilter(&recorder);
    ASSERT_EQ(seen.size(), 80u);
    EXPECT_EQ(seen[0].phase, Qt::ScrollBegin);
    EXPECT_EQ(seen[0].dy, -14);
    EXPECT_EQ(seen[1].phase, Qt::ScrollUpdate);
    EXPECT_EQ(seen[39].phase, Qt::ScrollEnd);
    EXPECT_EQ(seen[39].dy, -14);
    EXPECT_EQ(seen[40].phase, Qt::ScrollBegin);
    EXPECT_EQ(seen[40].dy, 14);
    EXPECT_GT(down, 0); // the first gesture scrolled the document up the view
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    // 80 frames at 60 Hz: 79 intervals, none late; the frozen clock gives no handling time.
    EXPECT_EQ(lines, (Lines{"QLabel 0,0 100x100: frame p50 16.7 ms, p95 16.7, max 16.7 (budget 16.7); hitches 0/79; "
                            "100% of frames delivered; event 0.00 ms"}));
    frames(check, 5); // the sweep is over: nothing more is sent
    EXPECT_EQ(seen.size(), 80u);
}

TEST_F(ScrollSweep, AViewThatLeftItsWindowGetsFramesWithoutSteps) {
    QScrollArea* scroll = area(&window, {0, 0, 100, 100}, {100, 2000});
    show();
    ScrollCheck check(4);
    drive(check);
    // If a step were sent and timed, at least one millisecond would pass between two readings and
    // the event time would not be 0.00.
    check.clock = [this] { return now += 0.001; }; // every reading one millisecond on
    std::optional<Lines> lines;
    check.run(&window, [&](Lines l) { lines = std::move(l); });
    // The view goes after the sweep has taken it as a target, so the remaining ticks have to cope
    // with a target that no longer exists.
    delete scroll;
    frames(check, 4);
    ASSERT_TRUE(lines.has_value());
    EXPECT_NE(lines->front().find("event 0.00 ms"), std::string::npos) << lines->front();
}

using ResizeSweep = SweepWindow;

// Handles that record every call of their drag callback.
struct DragLog {
    std::vector<std::pair<double, ResizeHandle::Phase>> calls;
    // The parent owns the handle, while its callback holds this log's address. The log must stay
    // in place, neither moved nor destroyed, as long as a handle can still be dragged.
    ResizeHandle* add(ResizeHandle::Axis axis, QWidget* parent, QRect geometry) {
        auto* handle = new ResizeHandle(axis, "", [this](double d, ResizeHandle::Phase p) { calls.push_back({d, p}); },
                                        parent);
        handle->setGeometry(geometry);
        return handle;
    }
};

// A vertical handle 400 wide is a row divider with a swing of 20, one of 401 a dock divider with
// 90; a horizontal one is a side divider with 70. A hidden handle gives no target, and neither
// does one in a hidden parent.
TEST_F(ResizeSweep, DividersTakeTheirKindFromAxisAndWidth) {
    DragLog log;
    log.add(ResizeHandle::Axis::vertical, &window, {0, 212, 400, 6});
    log.add(ResizeHandle::Axis::vertical, &window, {0, 300, 401, 6});
    log.add(ResizeHandle::Axis::horizontal, &window, {225, 0, 6, 500});
    log.add(ResizeHandle::Axis::horizontal, &window, {300, 0, 6, 500})->hide();
    auto* hidden = new QWidget(&window);
    hidden->setGeometry(0, 0, 800, 600);
    log.add(ResizeHandle::Axis::horizontal, hidden, {400, 0, 6, 500});
    // The handle inside was never hidden itself; it is out of sight through its parent.
    hidden->hide();
    show();
    std::vector<std::pair<std::string, double>> found;
    for (const auto& t : ResizeCheck::targets(&window)) found.push_back({t.name, t.swing});
    EXPECT_EQ(found, (std::vector<std::pair<std::string, double>>{
                         {"row divider at 0,212", 20}, {"dock divider at 0,300", 90}, {"side divider at 225,0", 70}}));
}

// The drag climbs to its full swing in 60 frames and returns in the next 60, then repeats. With a
// swing of 90, frame 30 is halfway up at 45, and frame 239 is one step before the second return to
// zero: 90 × 2 / 120 = 1.5.
TEST(ResizeDrag, IsATriangleWaveOfOneHundredTwentyFrames) {
    struct Case {
        int frame;
        double translation;
    };
    for (const Case& c : {Case{0, 0}, Case{30, 45}, Case{60, 90}, Case{90, 45}, Case{120, 0}, Case{180, 90},
                          Case{239, 90 * 2.0 / 120}})
        EXPECT_NEAR(ResizeCheck::translation(90, c.frame), c.translation, 1e-9) << c.frame;
}

// The environment variables of one run, cleared afterwards.
struct Environment {
    explicit Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            ::setenv(name, value, 1);
            names.push_back(name);
        }
    }
    // The variables are removed, not put back to an earlier value.
    ~Environment() {
        for (const char* name : names) ::unsetenv(name);
    }
    // Pointers, not copies: the names passed in must outlive this object, which string literals
    // do.
    std::vector<const char*> names;
};

TEST_F(ResizeSweep, DragsEachDividerThroughItsFramesAfterTheInventory) {
    // One log for each divider, so that calls on the first can be told from calls on the second.
    DragLog side, row;
    side.add(ResizeHandle::Axis::horizontal, &window, {225, 0, 6, 500});
    row.add(ResizeHandle::Axis::vertical, &window, {0, 212, 200, 6});
    show();
    ResizeCheck check(3);
    drive(check);
    std::optional<Lines> lines;
    check.run(&window, [&](Lines l) { lines = std::move(l); });
    // The first divider's drag begins with the sweep, the second's only when the first ended.
    EXPECT_EQ(side.calls.size(), 1u);
    EXPECT_TRUE(row.calls.empty());
    // Three frames for each of the two dividers; the sixth ends the sweep.
    frames(check, 6);
    using P = ResizeHandle::Phase;
    // A drag of three frames gives five calls: the start, one change for each frame and the end.
    // With a swing of 70 the frames 0, 1 and 2 move by 0, 70 × 2 / 120 ≈ 1.17 and 70 × 4 / 120 ≈
    // 2.33, and the end returns to 0.
    const std::vector<std::pair<double, P>> expected{
        {0, P::began}, {0, P::changed}, {70 * 2.0 / 120, P::changed}, {70 * 4.0 / 120, P::changed}, {0, P::ended}};
    EXPECT_EQ(side.calls, expected);
    EXPECT_EQ(row.calls.size(), 5u);
    ASSERT_TRUE(lines.has_value());
    // Three inventory lines come first, then one line for each divider.
    ASSERT_EQ(lines->size(), 5u) << ::testing::PrintToString(*lines);
    EXPECT_EQ((*lines)[0], "window content 800x600");
    EXPECT_EQ((*lines)[1], "views: ResizeHandle 2, QWidget 1");
    // Just the beginning and the screen part are checked, as the rest may differ between machines.
    EXPECT_EQ((*lines)[2].rfind("layer formats: ", 0), 0u) << (*lines)[2];
    EXPECT_NE((*lines)[2].find("; screen "), std::string::npos) << (*lines)[2];
    EXPECT_EQ((*lines)[3].rfind("side divider at 225,0: frame p50 16.7 ms", 0), 0u) << (*lines)[3];
    EXPECT_EQ((*lines)[4].rfind("row divider at 0,212: ", 0), 0u) << (*lines)[4];
}

TEST_F(ResizeSweep, EnvironmentNarrowsTheTargetsAndHidesViews) {
    DragLog log;
    log.add(ResizeHandle::Axis::horizontal, &window, {225, 0, 6, 500});
    log.add(ResizeHandle::Axis::vertical, &window, {0, 212, 200, 6});
    auto* frame = new QFrame(&window);
    auto* inner = new QLabel(frame);
    show();
    // The variables stay set until the sweep has had its frames and are cleared on return. Two
    // frames are enough for both dividers at one frame each. A sweep that didn't finish yields a
    // line that matches no expectation.
    const auto run = [this](std::initializer_list<std::pair<const char*, const char*>> values) {
        Environment environment(values);
        ResizeCheck check(1);
        drive(check);
        std::optional<Lines> lines;
        check.run(&window, [&](Lines l) { lines = std::move(l); });
        frames(check, 2);
        return lines.value_or(Lines{"<not done>"});
    };
    Lines lines = run({{"QUORL_RESIZE_ONLY", "side"}});
    // The three inventory lines and the one divider left after narrowing.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("side divider at 225,0: ", 0), 0u) << lines[3];
    EXPECT_EQ(run({{"QUORL_RESIZE_ONLY", "nowhere"}}), (Lines{"no dividers"}));
    // Set but empty is not the same as unset: nothing is hidden, yet the line about hiding still
    // appears, right after the window size.
    lines = run({{"QUORL_RESIZE_HIDE", ""}});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "hid 0 views matching []");
    // The outer view hides; the one inside it is not searched.
    lines = run({{"QUORL_RESIZE_HIDE", "QFrame,,QLabel"}, {"QUORL_RESIZE_ONLY", "row"}});
    ASSERT_GE(lines.size(), 2u);
    // The empty entry between the two commas is dropped, so the list shows two names. The count
    // stays at 1 because the label lies inside the frame that was hidden.
    EXPECT_EQ(lines[1], "hid 1 views matching [\"QFrame\", \"QLabel\"]");
    EXPECT_TRUE(frame->isHidden());
    // isHidden asks whether this widget itself was hidden, so it stays false for a child that is
    // out of sight through its parent.
    EXPECT_FALSE(inner->isHidden());
}

TEST_F(ResizeSweep, AskedSizeIsSetAndSettlesBeforeMeasuring) {
    DragLog log;
    log.add(ResizeHandle::Axis::horizontal, &window, {225, 0, 6, 500});
    show();
    ResizeCheck check(1);
    drive(check);
    check.size = LaunchSize{640, 480};
    // The wait after the resize runs on the fixture's timers, which lets the test stop just before
    // its end.
    check.timers = &timers;
    std::optional<Lines> lines;
    check.run(&window, [&](Lines l) { lines = std::move(l); });
    QCoreApplication::processEvents();
    timers.advance(599ms);
    // At 599 ms the sweep still waits and at 600 ms it runs, so measuring doesn't begin while the
    // window may still be changing.
    EXPECT_FALSE(check.sweeping());
    timers.advance(1ms);
    EXPECT_TRUE(check.sweeping());
    frames(check, 1);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->front(), "window content 640x480");

    // A size that is not a number leaves the window alone and measures at once.
    ResizeCheck other(1);
    drive(other);
    other.size = LaunchSize{std::nan(""), 480};
    other.timers = &timers;
    other.run(&window, [](Lines) {});
    // No timer was advanced since run, so the sweep began without the settling wait.
    EXPECT_TRUE(other.sweeping());
    // This is still the width the first check set; the second left it alone.
    EXPECT_EQ(window.width(), 640);
}

// The asked size is the content's: a main window's menu and status bars come on top of it.
TEST_F(ResizeSweep, AskedSizeIsTheContentsBesideTheWindowsBars) {
    QMainWindow main;
    main.menuBar()->addMenu("File");
    main.statusBar()->showMessage("Ready");
    auto* content = new QWidget;
    main.setCentralWidget(content);
    DragLog log;
    log.add(ResizeHandle::Axis::horizontal, content, {225, 0, 6, 300});
    main.resize(800, 600);
    main.show();
    QCoreApplication::sendPostedEvents();
    // Makes sure that the bars take up some height. Without that, window and content would be
    // equally high and the test couldn't tell which of them got the asked size.
    ASSERT_GT(main.height(), content->height());
    ResizeCheck check(1);
    drive(check);
    check.size = LaunchSize{640, 480};
    check.timers = &timers;
    std::optional<Lines> lines;
    check.run(&main, [&](Lines l) { lines = std::move(l); });
    // Passes the settling time, so that the one frame below reaches a running sweep and ends it.
    timers.advance(600ms);
    frames(check, 1);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->front(), "window content 640x480");
}

} // namespace
