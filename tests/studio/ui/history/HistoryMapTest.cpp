/*
 * Checks the history map from its arithmetic up to the whole window. The first tests call the pure
 * functions in historymap with plain numbers; the next paint a graph or a minimap from made-up
 * histories and compare single pixels with palette colours; the last drive a HistoryMapView on a
 * real session through keys, clicks and search. Made-up histories go from Step lists through
 * mirror() into a HistoryIndex, whose rows the graph draws 28 points apart. The theme store is
 * shared by the process, so the fixtures set it before a test looks at a colour.
 */
#include <gtest/gtest.h>
#include "tests/studio/model/session/ClientEdit.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/history/CheckpointViews.h"
#include "studio/ui/history/HistoryGraph.h"
#include "studio/ui/history/HistoryMapGeometry.h"
#include "studio/ui/history/HistoryMapView.h"
#include "tests/studio/model/session/SessionFixture.h"

namespace {

using namespace quorl::studio;
namespace hm = quorl::studio::historymap;

// ---------------------------------------------------------------- fixtures

struct Step {
    std::string id;
    // Empty for the root. Other steps name their parent by its id, which is how forks arise.
    std::string parent;
    // Labels matter in a collapsing index, where neighbours that share one can merge into a run,
    // as the two "Vol" steps do further down.
    std::string label = "Edit";
    std::optional<std::string> checkpoint = std::nullopt;
    // "ui" is the app itself; the prefixes "api:", "remote:" and "device:" mark client steps for
    // the API-only filter.
    std::string origin = "ui";
};

// Turns steps into entries for a HistoryIndex, in the order listed. Children are counted in a
// first pass, because an entry needs its childCount before the steps below it are reached: with a
// and b under r, r gets 2 and the others 0. Dates are left as HistoryEntry makes them.
std::vector<HistoryEntry> mirror(const std::vector<Step>& steps, const std::string& head) {
    std::map<std::string, int> children;
    for (const auto& step : steps) ++children[step.parent];
    std::vector<HistoryEntry> entries;
    for (const auto& step : steps) {
        HistoryEntry entry;
        entry.id = step.id;
        entry.parentID = step.parent;
        entry.label = step.label;
        entry.origin = step.origin;
        entry.childCount = children.count(step.id) ? children[step.id] : 0;
        entry.isHead = step.id == head;
        entry.checkpoint = step.checkpoint;
        entries.push_back(entry);
    }
    return entries;
}

// A chain without forks: line(3) is s0, s1 under s0 and s2 under s1, with s0 as the root.
std::vector<Step> line(int n) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) steps.push_back({"s" + std::to_string(i), i ? "s" + std::to_string(i - 1) : "", "Step " + std::to_string(i)});
    return steps;
}

const Palette& colors() { return ThemeStore::shared().palette(); }

// What a fill of `rgb` at `alpha` over `ground` gives with the same painter.
QRgb over(std::uint32_t ground, std::uint32_t rgb, double alpha) {
    // Blending with QPainter rounds as the widget under test does, so pixels can be compared for
    // equality without a tolerance.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pixel);
    painter.fillRect(0, 0, 1, 1, paletteColor(ground));
    painter.fillRect(0, 0, 1, 1, paletteColor(rgb, alpha));
    painter.end();
    return pixel.pixel(0, 0);
}

// Draws a widget into an image of its full size, so image and widget coordinates are the same. A
// region limits what is painted, and its top left as the target offset keeps it in its own place.
// Without DrawWindowBackground Qt fills in no background, so a pixel the widget leaves out stays
// black.
QImage paint(QWidget& widget, QRect region = {}) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::black);
    widget.render(&image, region.isNull() ? QPoint() : region.topLeft(),
                  region.isNull() ? QRegion(widget.rect()) : QRegion(region), QWidget::DrawChildren);
    return image;
}

class Themed : public ::testing::Test {
protected:
    // Selected anew for each test, since one may leave another theme behind in the shared store,
    // as the test that switches to daylight does.
    Themed() { ThemeStore::shared().select(ThemeID::ultramarine); }
};

// ---------------------------------------------------------------- pure arithmetic

TEST(HistoryMapGeometry, ColumnsRowsAndScrollTargets) {
    // Lanes are 14 apart from 12 on, so lane 11 sits at 12 + 11 · 14 = 166, which is also the cap.
    EXPECT_EQ(hm::nodeX(0), 12);
    EXPECT_EQ(hm::nodeX(1), 26);
    EXPECT_EQ(hm::nodeX(11), 166);
    EXPECT_EQ(hm::nodeX(15), 166) << "lanes from 11 on share lane 11's column";
    // Text starts 16 right of the last lane's node: two lanes end at 26, which gives 42, and 30
    // lanes are capped at 166 + 16 = 182.
    EXPECT_EQ(hm::textColumn(2), 42);
    EXPECT_EQ(hm::textColumn(30), 182);

    // Rows are 28 high, and the range takes a spare row at either end as far as the list allows.
    // For 280 to 560 that is 10 − 1 and 20 + 1; for 0 to 100 the lower end stays at 0 and the
    // upper is 3 + 1.
    EXPECT_EQ(hm::visibleRows(0, 100, 0), std::nullopt);
    EXPECT_EQ(hm::visibleRows(0, 100, 50), (hm::RowRange{0, 4}));
    EXPECT_EQ(hm::visibleRows(280, 560, 50), (hm::RowRange{9, 21}));
    EXPECT_EQ(hm::visibleRows(2800, 3000, 50), std::nullopt) << "below the last row";
    // An edge counts when the span between child and parent meets the range: rows 0 to 300 run
    // across 9 to 21, though neither end lies inside.
    EXPECT_TRUE(hm::edgeReaches(300, 0, {9, 21})) << "a parent inside, the child far below";
    EXPECT_FALSE(hm::edgeReaches(5, 4, {9, 21}));
    EXPECT_FALSE(hm::edgeReaches(40, 30, {9, 21}));
    EXPECT_EQ(hm::rowAt(27.9, 3), 0);
    // A row's lower edge belongs to the next row, so three rows end just before 3 · 28 = 84.
    EXPECT_EQ(hm::rowAt(84, 3), std::nullopt) << "below the last row";
    EXPECT_EQ(hm::rowAt(-1, 3), std::nullopt);

    struct Scroll {
        int row;
        double viewport, document, target;
    };
    // The target puts the row's top in the middle of the viewport, then is held between 0 and
    // document − viewport. Row 99 asks for 2772 − 150 = 2622 and gets 2500; row 9 of a 280
    // document asks for 102 and gets 0, as nothing can scroll.
    for (const Scroll& s : std::vector<Scroll>{{0, 300, 2800, 0},
                                               {50, 300, 2800, 1250},     // 28·50 − 150
                                               {99, 300, 2800, 2500},     // capped at 2800 − 300
                                               {3, 300, 300, 0},          // a short document stays at 0
                                               {9, 300, 280, 0}}) {
        EXPECT_EQ(hm::rowScrollTarget(s.row, s.viewport, s.document), s.target) << s.row;
    }
    // A fraction of the document is centred the same way: 0.5 · 2800 − 150 = 1250, while 1 asks
    // for 2650 and is capped at 2500.
    EXPECT_EQ(hm::jumpScrollTarget(1, 300, 2800), 2500);
    EXPECT_EQ(hm::jumpScrollTarget(0.5, 300, 2800), 1250);
    EXPECT_EQ(hm::graphHeight(660, 3), 660);
    EXPECT_EQ(hm::graphHeight(660, 100), 2800);
}

TEST(HistoryMapGeometry, MinimapBarsBandAndPointer) {
    // A thousand rows in 400 points leave 0.4 each, less than a bar's height of 1, so rows are
    // skipped. Row 4 still lies at its own place, 4 · 0.4 = 1.6.
    const auto dense = hm::minimapBars(400, 1000);
    EXPECT_DOUBLE_EQ(dense.pitch, 0.4);
    EXPECT_EQ(dense.stride, 2) << "rows 0, 2, 4, …";
    EXPECT_EQ(dense.barHeight, 1);
    EXPECT_EQ(hm::minimapBar(dense, 4, 0, 1), QRectF(2, 1.6, 2, 1));
    const auto sparse = hm::minimapBars(400, 8);
    EXPECT_EQ(sparse.stride, 1);
    // Eight lanes share four columns, 3 apart from x = 2, so lane 7 lands at 2 + 3 · 3 = 11. Two
    // lanes use two columns, and a lane number past them falls back to the second.
    EXPECT_EQ(hm::minimapBar(sparse, 3, 7, 8).x(), 11) << "lane 7 of 8: the fourth column";
    EXPECT_EQ(hm::minimapBar(sparse, 3, 1, 2).x(), 5) << "lane 1 of 2: the second column";
    EXPECT_EQ(hm::minimapBar(sparse, 3, 2, 2).x(), 5) << "never beyond the columns in use";
    // The range is 0.0001 of 400, or 0.04 points, hence the floor; the top edge stays at 0.5 · 400
    // = 200.
    EXPECT_EQ(hm::minimapBand(0.5, 0.5001, 14, 400), QRectF(0, 200, 14, 6)) << "never under 6 points";
    EXPECT_EQ(hm::minimapBand(0, 0.5, 14, 400), QRectF(0, 0, 14, 200));

    EXPECT_EQ(hm::visibleFraction(0, 660, 660), (hm::VisibleFraction{0, 1}));
    EXPECT_EQ(hm::visibleFraction(700, 1360, 1400), (hm::VisibleFraction{0.5, 1360.0 / 1400}));
    EXPECT_EQ(hm::visibleFraction(-50, 610, 1400).lower, 0) << "overscroll above";
    EXPECT_EQ(hm::visibleFraction(1500, 2160, 1400), (hm::VisibleFraction{1, 1})) << "overscroll below";
    EXPECT_EQ(hm::pointerFraction(-30, 400), 0);
    EXPECT_EQ(hm::pointerFraction(500, 400), 1);
    EXPECT_EQ(hm::pointerFraction(100, 400), 0.25);
    // Dividing by the height of 0.5 would give 1; the divisor here is 1 instead.
    EXPECT_EQ(hm::pointerFraction(0.5, 0.5), 0.5) << "a strip under a point high: y itself";
}

TEST(HistoryMapTexts, CounterStepsSummaryAndDetail) {
    // Matches are row numbers and the cursor is a position among them, so a jump gives both: one
    // on from cursor 0 is cursor 1, row 9.
    const std::vector<int> three{4, 9, 12};
    EXPECT_EQ(hm::matchCounter(0, 3), "1 of 3");
    auto step = hm::jump(three, 0, +1);
    ASSERT_TRUE(step);
    EXPECT_EQ(*step, (hm::MatchStep{1, 9}));
    EXPECT_EQ(hm::matchCounter(step->cursor, 3), "2 of 3");
    step = hm::jump(three, 2, +1);
    EXPECT_EQ(*step, (hm::MatchStep{0, 4})) << "wraps to the first";
    EXPECT_EQ(*hm::jump(three, 0, -1), (hm::MatchStep{2, 12})) << "and back to the last";
    // A cursor left at 4 by a longer list: shown clamped, then stepped from where it was.
    EXPECT_EQ(hm::matchCounter(4, 2), "2 of 2");
    // 4 + 1 = 5, and 5 mod 2 = 1, so row 8. Clamping the cursor to 1 before stepping would wrap to
    // cursor 0 and row 3.
    EXPECT_EQ(*hm::jump({3, 8}, 4, +1), (hm::MatchStep{1, 8}));
    EXPECT_EQ(hm::jump({}, 2, +1), std::nullopt);
    EXPECT_EQ(hm::matchCounter(0, 0), "No matches");

    EXPECT_EQ(hm::summaryLine(4, 2), "4 steps · 2 branches · click a step to inspect it, double-click to go there");
    EXPECT_EQ(hm::summaryLine(1, 1), "1 steps · 1 branch · click a step to inspect it, double-click to go there");

    HistoryEntry entry;
    entry.id = "c0ffee";
    entry.origin = "api:Bot";
    entry.clientName = "Mixer Bot";
    // The client's name wins over the "Bot" in the origin.
    EXPECT_TRUE(hm::detailLine(entry).startsWith("by Mixer Bot · "));
    EXPECT_TRUE(hm::detailLine(entry).endsWith(" · c0ffee"));
    entry.origin = "ui";
    entry.clientName.reset();
    EXPECT_FALSE(hm::detailLine(entry).startsWith("by "));
}

TEST(HistoryMapTexts, ApiOnlyKeepsTheAncestryOfClientSteps) {
    // r → a → b(api) and a → c(app) → d(remote); e(app) forks from r and has no client below.
    const auto history = mirror({{"r", ""},
                                 {"a", "r"},
                                 {"b", "a", "Pan", std::nullopt, "api:Bot"},
                                 {"c", "a"},
                                 {"d", "c", "Tempo", std::nullopt, "remote:iPad"},
                                 {"e", "r"},
                                 {"f", "e", "Gain", std::nullopt, "device:proc-1:Helper"},
                                 {"g", "b"}},
                                "g");
    // The app step g is dropped although it is the head, because no client step lies at or below
    // it. c is an app step too but stays as the parent of d, and e stays as the parent of f, whose
    // device origin counts as a client.
    std::vector<std::string> kept;
    for (const auto& entry : hm::apiOnlyEntries(history)) kept.push_back(entry.id);
    EXPECT_EQ(kept, (std::vector<std::string>{"r", "a", "b", "c", "d", "e", "f"}));
    // Without a client step there is no ancestry to keep, so not even the root is left.
    EXPECT_TRUE(hm::apiOnlyEntries(mirror(line(3), "s2")).empty());
}

// ---------------------------------------------------------------- the graph, painted

class GraphPaint : public Themed {
protected:
    // The index is set first, since collapsing may leave fewer rows than entries and the height
    // follows from the rows: 28 for each, with 56 as the least.
    void show(std::vector<HistoryEntry> entries, const std::string& head, bool collapse, int width = 720) {
        graph.index = HistoryIndex(std::move(entries), head, collapse);
        graph.resize(width, std::max(28 * int(graph.index.rows().size()), 56));
    }
    QRgb ground() const { return paletteColor(colors().graphite).rgb(); }
    HistoryGraphView graph;
};

TEST_F(GraphPaint, NodesSitInTheirLanesWithTheirSizes) {
    // Sixteen children of the root: lanes 0 to 15. The head is the root, off every child's path.
    std::vector<Step> steps{{"r", ""}};
    for (int i = 1; i <= 16; ++i) steps.push_back({"c" + std::to_string(i), "r"});
    show(mirror(steps, "r"), "r", false);
    const QImage image = paint(graph);
    const QRgb dim = paletteColor(colors().dim).rgb();
    const QRgb accent = paletteColor(colors().accent).rgb();
    // Each of these probes is a node's centre, half way down its row. Child i is row i in lane i −
    // 1, so c16 is read at x = 166, y = 28 · 16 + 14 = 462.
    EXPECT_EQ(image.pixel(12, 14), accent) << "the head in lane 0";
    EXPECT_EQ(image.pixel(12, 28 * 1 + 14), dim) << "lane 0";
    EXPECT_EQ(image.pixel(26, 28 * 2 + 14), dim) << "lane 1";
    EXPECT_EQ(image.pixel(166, 28 * 16 + 14), dim) << "lane 15 in lane 11's column";
    // x = 180 is where lane 12 would stand without the cap.
    EXPECT_EQ(image.pixel(166 + 14, 28 * 16 + 14), ground());

    // Sizes: a single step 7, a run 9, the head 11 with its ring 4 beyond.
    show(mirror({{"r", "", "Start"}, {"a", "r", "Vol"}, {"b", "a", "Vol"}, {"c", "b", "Pan"}, {"d", "c", "Mix"}}, "d"), "d",
         true);
    ASSERT_EQ(graph.index.rows().size(), 4u); // Start, Vol ×2, Pan, Mix
    const QImage sized = paint(graph);
    // Offsets run from the node's centre at x = 12. Half of 7 is 3.5, so +2 is inside and +4
    // outside; half of 9 is 4.5, so +3 is inside and +5 outside. The whole chain is on the head's
    // path, hence accent.
    EXPECT_EQ(sized.pixel(12 + 2, 14), accent);
    EXPECT_EQ(sized.pixel(12 + 4, 14), ground()) << "a single step is 7 across";
    EXPECT_EQ(sized.pixel(12 + 3, 28 + 14), accent) << "a run is a square 9 across";
    EXPECT_EQ(sized.pixel(12 + 5, 28 + 14), ground());
    // The head's node ends 5.5 from its centre and the ring lies around 9.5, so +7 is in the gap
    // and +12 beyond the ring. The ground here is raisedHigh, since the head's row has its own.
    const int head = 28 * 3 + 14;
    EXPECT_EQ(sized.pixel(12 + 4, head), accent) << "the head is 11 across";
    const QRgb raised = paletteColor(colors().raisedHigh).rgb();
    EXPECT_EQ(sized.pixel(12 + 7, head), raised) << "between the node and its ring";
    EXPECT_NE(sized.pixel(12 + 9, head), raised) << "the ring, 4 beyond the node";
    EXPECT_EQ(sized.pixel(12 + 12, head), raised);
    EXPECT_EQ(hm::textColumn(graph.index.laneCount()), 28);
}

TEST_F(GraphPaint, BadgesAndChipsStayWithinTheirCaps) {
    const std::string longName(80, 'W');
    auto entries = mirror({{"r", "", "Start", longName}, {"a", "r", "", std::nullopt, "api:" + longName}}, "a");
    show(entries, "a", false, 1200);
    const QImage image = paint(graph);
    const int column = int(hm::textColumn(1)); // 28
    // The badge runs from 28 to 228, so +190 is inside and +203 just past it. y = 7 is clear of
    // the letters, which leaves the plain blend to compare.
    const QRgb badge = over(colors().graphite, colors().muteAmber, 0.16);
    EXPECT_EQ(image.pixel(column + 190, 7), badge);
    EXPECT_EQ(image.pixel(column + 203, 7), ground()) << "the badge stops at 200";
    // An empty label: the chip starts 8 after the text column and stops at 140.
    const int chipTop = 28 + 7;
    // This row is the head, so the chip lies over raisedHigh. It runs from 36 to 176: 166 is
    // inside and 179 outside.
    const QRgb chip = over(colors().raisedHigh, colors().accent, 0.15);
    EXPECT_EQ(image.pixel(column + 8 + 130, chipTop), chip);
    EXPECT_EQ(image.pixel(column + 8 + 143, chipTop), paletteColor(colors().raisedHigh).rgb());
}

TEST_F(GraphPaint, EdgesAreBuiltOnlyWhenTheyReachTheRowsPainted) {
    // A line of 300 steps with one more child of the root at the end, in lane 1.
    auto steps = line(300);
    // Its parent is row 0 and it is row 300 itself, so its edge passes every band in between,
    // however far both ends are from the rows painted.
    steps.push_back({"late", "s0", "Late"});
    show(mirror(steps, "s299"), "s299", false);
    ASSERT_EQ(graph.index.rows()[300].lane, 1);
    const QRect top(0, 0, graph.width(), 28 * 10);
    const QImage image = paint(graph, top);
    // Rows 0…11 (one past the band's rows 0…10) and their parents: rows 1…12 link up, and the
    // late child from row 0 runs straight down through the band.
    EXPECT_EQ(graph.edgesDrawn(), 13);
    EXPECT_NE(image.pixel(26, 28 * 6 + 14), ground()) << "the late child's edge crosses the band";
    // y 2800 to 3080 covers rows 100 to 110, widened to 99 to 111. The edges touching those belong
    // to children 99 to 112, which is 14, and the late child makes 15.
    paint(graph, QRect(0, 28 * 100, graph.width(), 28 * 10));
    EXPECT_EQ(graph.edgesDrawn(), 14 + 1) << "rows 99…112, and the late child's edge from row 0";
    // The view is 301 rows high by now and has to grow before there is anything below the rows to
    // paint.
    graph.resize(graph.width(), 28 * 400);
    paint(graph, QRect(0, 28 * 350, graph.width(), 28 * 2));
    EXPECT_EQ(graph.edgesDrawn(), 0) << "below every row";
}

TEST_F(GraphPaint, SelectedHeadAndMatchRowsHaveTheirGrounds) {
    show(mirror(line(4), "s1"), "s1", false);
    // Row 3 is selected and a match, row 1 is the head and a match, and row 2 is just a match, so
    // one pixel in each shows which ground wins.
    graph.selectedRow = 3;
    graph.matches = {1, 2, 3};
    const QImage image = paint(graph);
    const int x = graph.width() - 3; // right of the time
    EXPECT_EQ(image.pixel(x, 14), ground());
    EXPECT_EQ(image.pixel(x, 28 + 14), paletteColor(colors().raisedHigh).rgb()) << "the head before a match";
    EXPECT_EQ(image.pixel(x, 56 + 14), over(colors().graphite, colors().accent, 0.08));
    EXPECT_EQ(image.pixel(x, 84 + 14), over(colors().graphite, colors().accent, 0.2)) << "the selection first";
}

TEST_F(GraphPaint, AGraphThatPaintedBeforeDrawsWhatAFreshOneDraws) {
    // Every row the same label and time, every other one the same client and one a checkpoint:
    // their parts' pictures are kept and shared, yet each must come out on its own row's ground,
    // in the theme and at the pixel ratio of the paint at hand.
    std::vector<Step> steps;
    for (int i = 0; i < 6; ++i)
        steps.push_back({"s" + std::to_string(i), i ? "s" + std::to_string(i - 1) : "", "Same",
                         i == 4 ? std::optional<std::string>("Mark") : std::nullopt, i % 2 ? "api:Bot" : "ui"});
    // Two lanes: an edge crosses every row painted, over each row's ground.
    steps.push_back({"fork", "s0", "Fork"});
    show(mirror(steps, "s5"), "s5", false);
    // The image has ratio times as many pixels each way, and with the ratio set on it the view
    // still paints in its own coordinates.
    const auto painted = [](HistoryGraphView& view, double ratio) {
        QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        view.render(&image, QPoint(), QRegion(view.rect()), QWidget::DrawChildren);
        return image;
    };
    // This paint fills what the graph keeps. Without it the first case would compare two fresh
    // graphs.
    painted(graph, 1);
    struct Case {
        const char* name;
        std::function<void()> set;
        double ratio;
    };
    // The cases add up: each set() works on the same graph and nothing is put back, so the theme
    // case still has row 2 selected and four matches, and the last one still has the daylight
    // theme.
    const std::vector<Case> cases{
        {"a row selected", [&] { graph.selectedRow = 2; }, 1},
        {"rows matching", [&] { graph.matches = {0, 1, 3, 4}; }, 1},
        {"the head moved", [&] { graph.index = HistoryIndex(mirror(steps, "s3"), "s3", false); }, 1},
        {"another theme", [] { ThemeStore::shared().select(ThemeID::daylight); }, 1},
        {"twice the pixels", [] {}, 2},
    };
    for (const Case& c : cases) {
        c.set();
        // Made after set(), so it has never painted in an earlier state.
        HistoryGraphView fresh;
        fresh.index = graph.index;
        fresh.matches = graph.matches;
        fresh.selectedRow = graph.selectedRow;
        fresh.resize(graph.size());
        EXPECT_EQ(painted(graph, c.ratio), painted(fresh, c.ratio)) << c.name;
    }
}

TEST_F(GraphPaint, TimesEitherSideOfAClockChangeShowTheirOwnOffset) {
    // Berlin's clocks went from 02:00 to 03:00 at 01:00 UTC on 29 March 2026. A graph that has
    // just shown a time before the change must not carry its offset over to one after it: the
    // later step's time is drawn as in a graph that only ever met times after the change.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    const std::int64_t change = 1'774'746'000;
    // Paints the given time in row 0 and a fixed one, 30 seconds after the change, in row 1. Only
    // the right-hand 90 points of row 1 are returned, where its time is drawn, because row 0
    // differs between the two images.
    const auto timeOfSecondRow = [&](std::int64_t first) {
        auto entries = mirror(line(2), "s1");
        entries[0].date = std::chrono::sys_seconds(std::chrono::seconds(first));
        entries[1].date = std::chrono::sys_seconds(std::chrono::seconds(change + 30));
        HistoryGraphView view;
        view.index = HistoryIndex(std::move(entries), "s1", false);
        view.resize(720, 56);
        return paint(view).copy(720 - 90, 28, 90, 28);
    };
    // Row 0 shows 01:59:30 in one image and 03:00:10 in the other; row 1 is 03:00:30 in both. With
    // the old offset carried over, the first image would show it an hour early.
    const QImage across = timeOfSecondRow(change - 30), after = timeOfSecondRow(change + 10);
    if (zone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", zone);
    EXPECT_EQ(across, after);
}

// ---------------------------------------------------------------- the minimap

TEST_F(Themed, MinimapDrawsLaneColumnsAndABandOfAtLeastSixPoints) {
    HistoryMinimap minimap;
    minimap.resize(14, 400);
    // r with eight children: lanes 0…7, each child in its own lane, the head at r.
    std::vector<Step> steps{{"r", ""}};
    for (int i = 1; i <= 8; ++i) steps.push_back({"c" + std::to_string(i), "r"});
    minimap.index = HistoryIndex(mirror(steps, "r"), "r", false);
    ASSERT_EQ(minimap.index.laneCount(), 8);
    minimap.setVisibleRange(0.5, 0.5001);
    const QImage image = paint(minimap);
    // Nine rows share 400 points, about 44.4 each, so row 8 starts near 355.6 and y = 375 falls
    // inside its bar.
    const double h = 400.0 / 9;
    const QRgb surface = paletteColor(colors().surface).rgb();
    const QRgb dim = over(colors().surface, colors().dim, 0.6);
    EXPECT_EQ(image.pixel(2, 5), paletteColor(colors().accent).rgb()) << "the root, on the path";
    EXPECT_EQ(image.pixel(11, int(h * 8 + 20)), dim) << "lane 7 in the fourth column";
    EXPECT_EQ(image.pixel(8, int(h * 8 + 20)), surface);
    // The band runs from y = 200 to 206, and x = 7 lies between the second and third columns, so
    // no bar is mixed into the colour.
    EXPECT_EQ(image.pixel(7, 203), over(colors().surface, colors().silver, 0.12)) << "the band, 6 points high";
    EXPECT_EQ(image.pixel(7, 208), surface);
    // Ends given in reverse must still leave lower() no greater than upper().
    minimap.setVisibleRange(0.8, 0.2);
    EXPECT_LE(minimap.lower(), minimap.upper());
}

TEST_F(Themed, DraggingPastTheMinimapsEndsJumpsToThem) {
    HistoryMinimap minimap;
    minimap.resize(14, 400);
    std::vector<double> jumps;
    minimap.onJump = [&](double f) { jumps.push_back(f); };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(7, 100), QPointF(7, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&minimap, &press);
    for (double y : {-40.0, 520.0}) {
        // During a drag Qt reports the held button in buttons() and NoButton as the one that
        // changed.
        QMouseEvent move(QEvent::MouseMove, QPointF(7, y), QPointF(7, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&minimap, &move);
    }
    // The press itself jumps, to 100 / 400 = 0.25; the moves to −40 and 520 are held at 0 and 1.
    EXPECT_EQ(jumps, (std::vector<double>{0.25, 0.0, 1.0}));
}

// ---------------------------------------------------------------- the window on a real session

class HistoryWindow : public SessionFixture {
protected:
    HistoryWindow() {
        ThemeStore::shared().load(*preferences);
        make();
    }
    // Runs posted events, then the deferred deletes, which processEvents() does not deliver.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens the window on the session as it stands, so a test builds its history first. It has to
    // be shown, since isVisible() is false for the children of a hidden window.
    void open() {
        view = std::make_unique<HistoryMapView>(*session);
        view->resize(720, 760);
        view->show();
        settle();
    }
    HistoryGraphView* graph() const { return view->scroller()->graph(); }
    // Sends the key straight to the graph, whatever has the focus, and settles before the state is
    // read.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(graph(), Qt::Key(key), modifiers);
        settle();
    }
    // Destroyed before the base class, so the view goes while the session it was built on still
    // exists.
    std::unique_ptr<HistoryMapView> view;
};

TEST_F(HistoryWindow, KeysSelectRowsAndPassOnWhatTheyDoNotUse) {
    ASSERT_TRUE(addTrack("a", "One"));
    ASSERT_TRUE(addTrack("b", "Two"));
    ASSERT_TRUE(addTrack("c", "Three"));
    // Two undos out of four steps put the head in row 1, with rows on both sides to move to.
    session->undo();
    session->undo();
    open();
    const int rows = int(view->index().rows().size());
    ASSERT_EQ(rows, 4);
    ASSERT_EQ(view->index().headRow(), 1);
    EXPECT_FALSE(view->state().selectedRow) << "opening selects nothing";

    // With nothing selected, the head's row is the starting point: 1 + 1 = 2.
    key(Qt::Key_Down);
    EXPECT_EQ(view->state().selectedRow, 2) << "the row after the head";
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(view->state().selectedRow, 3) << "the last row stays";
    key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(view->state().selectedRow, 0);
    key(Qt::Key_Up);
    EXPECT_EQ(view->state().selectedRow, 0);
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view->state().selectedRow, 3);
    key(Qt::Key_H);
    EXPECT_EQ(view->state().selectedRow, 1);

    // With the head filtered out "h" travels on, unhandled.
    view->apiBox()->setChecked(true);
    settle();
    // No step here came from a client, so the filter leaves no rows and "h" has no head to go to.
    EXPECT_TRUE(view->index().rows().empty());
    // Built by hand, because key() gives no access to the event and whether it was accepted.
    QKeyEvent h(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
    QCoreApplication::sendEvent(graph(), &h);
    EXPECT_FALSE(h.isAccepted());
    EXPECT_EQ(view->summary()->text(), hm::summaryLine(4, 1)) << "the whole history's steps, an empty index's branch";
}

TEST_F(HistoryWindow, ClicksSelectAndADoubleClickOnARunGoesToItsNewestStep) {
    ASSERT_TRUE(addTrack("a", "One"));
    // Three commits under one label, with gains −1, −2 and −3, form a single run. The undos below
    // put the head back on "One", so going to the run is a real move.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(session->commit("Master Volume", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_master_gain(handle(), revision, -1.0 - i, key, result);
            });
        })) << noticeText();
    const std::string newest = session->historyHead();
    session->undo();
    session->undo();
    session->undo();
    open();
    ASSERT_EQ(view->index().rows().size(), 3u); // New project, One, Master Volume ×3
    EXPECT_EQ(view->index().rows()[2].label(), "Master Volume \u00d73");

    QTest::mouseClick(graph(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 28 + 14));
    settle();
    EXPECT_EQ(view->state().selectedRow, 1);
    EXPECT_TRUE(view->titleLine()->isVisible());
    // Three rows end at 84, so y = 98 is past them.
    QTest::mouseClick(graph(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 28 * 3 + 14));
    settle();
    EXPECT_EQ(view->state().selectedRow, 1) << "below the last row: nothing";

    // As the platform delivers one: a press, and the second press as a double-click event.
    const QPointF at(200, 28 * 2 + 14);
    for (const auto& [type, ms] : std::vector<std::pair<QEvent::Type, std::uint64_t>>{
             {QEvent::MouseButtonPress, 100'000}, {QEvent::MouseButtonRelease, 100'050},
             {QEvent::MouseButtonDblClick, 100'150}, {QEvent::MouseButtonRelease, 100'200}}) {
        const bool release = type == QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, graph()->mapToGlobal(at), Qt::LeftButton, release ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        // The times put the second press 150 ms after the first, as in a quick double click.
        event.setTimestamp(ms);
        QCoreApplication::sendEvent(graph(), &event);
    }
    settle();
    // Of the run's three steps it is the last, the head from before the undos, that becomes the
    // head again.
    EXPECT_EQ(session->historyHead(), newest);
    EXPECT_EQ(view->state().selectedRow, 2) << "the first click of the double click selected it";
}

TEST_F(HistoryWindow, TheFooterDescribesTheSelectedRowAndTheSearchStepsThroughMatches) {
    ASSERT_TRUE(addTrack("a", "Add Bass"));
    ASSERT_TRUE(addTrack("b", "Add Drums"));
    ASSERT_TRUE(addTrack("c", "Add Keys"));
    open();
    EXPECT_TRUE(view->summary()->isVisible());
    EXPECT_FALSE(view->counter()->isVisible()) << "no query: no counter";

    view->select(int(view->index().rows().size()) - 1);
    EXPECT_EQ(view->goHereButton()->text(), "You are here");
    EXPECT_FALSE(view->goHereButton()->isEnabled());
    EXPECT_FALSE(view->goToFirstButton()->isVisible()) << "a row of one step";
    EXPECT_EQ(view->checkpointButton()->text(), "Name Checkpoint…");
    EXPECT_FALSE(view->removeButton()->isVisible());
    EXPECT_TRUE(view->detailLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
    view->select(1);
    EXPECT_EQ(view->goHereButton()->text(), "Go Here");
    EXPECT_TRUE(view->goHereButton()->isEnabled());

    QTest::keyClicks(view->searchField(), "add");
    settle();
    // Row 0 is the project's first step, whose label has no "add" in it. The search ignores case.
    EXPECT_EQ(view->matches(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(view->counter()->text(), "1 of 3");
    EXPECT_EQ(view->state().selectedRow, 1) << "typing selects nothing";
    // Typing left the cursor on the first match without selecting it, so the first Return already
    // goes on to the second, row 2.
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_EQ(view->counter()->text(), "2 of 3");
    EXPECT_EQ(view->state().selectedRow, 2);
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_EQ(view->counter()->text(), "1 of 3") << "wrapped";
    // The wrap left the cursor at 0, so one back wraps the other way, to cursor 2 and row 3.
    view->jump(-1);
    EXPECT_EQ(view->state().selectedRow, 3) << "back to the last";
    // Three spaces find nothing, although the labels contain single ones.
    view->searchField()->setText("   ");
    EXPECT_EQ(view->counter()->text(), "No matches");

    view->goToCurrent();
    EXPECT_EQ(view->state().selectedRow, view->index().headRow());
}

TEST_F(HistoryWindow, ANewStepExtendsTheIndexAndAnythingElseRebuildsItAlike) {
    ASSERT_TRUE(addTrack("a", "One"));
    open();
    // Compares the shown index with one built from scratch out of the same session. The flag tells
    // which way the view must have taken, extending its old index or rebuilding it; either way the
    // rows, lanes, parents and path have to come out alike.
    const auto expectFresh = [&](bool extended, const char* what) {
        SCOPED_TRACE(what);
        const HistoryIndex fresh(session->history(), session->historyHead(), true);
        const HistoryIndex& shown = view->index();
        EXPECT_EQ(shown.wasExtended(), extended);
        // Asserted before the loop, which reads both lists with the same r.
        ASSERT_EQ(shown.rows().size(), fresh.rows().size());
        for (std::size_t r = 0; r < fresh.rows().size(); ++r) {
            EXPECT_EQ(shown.rows()[r].label(), fresh.rows()[r].label());
            EXPECT_EQ(shown.rows()[r].lane, fresh.rows()[r].lane);
            EXPECT_EQ(shown.rows()[r].parentRow, fresh.rows()[r].parentRow);
            EXPECT_EQ(shown.rows()[r].onCurrentPath, fresh.rows()[r].onCurrentPath);
            EXPECT_EQ(shown.rows()[r].isHead(), fresh.rows()[r].isHead());
        }
        EXPECT_EQ(shown.entries(), fresh.entries());
        EXPECT_EQ(shown.headRow(), fresh.headRow());
        EXPECT_EQ(view->scroller()->graph()->index.rows().size(), fresh.rows().size());
    };
    ASSERT_TRUE(addTrack("b", "Two"));
    settle();
    expectFresh(true, "a step on the head");
    // An empty result means the name was accepted.
    ASSERT_FALSE(session->nameCheckpoint("Verse", session->historyHead()));
    settle();
    expectFresh(false, "a checkpoint named");
    session->undo();
    settle();
    expectFresh(false, "an undo");
    // The undo made "One" the head, so "Three" becomes its second child beside "Two". Rows already
    // shown change lane or path, which adding a row at the end could not express.
    ASSERT_TRUE(addTrack("c", "Three"));
    settle();
    expectFresh(false, "a fork off the step undone to, which takes over the trunk");
    ASSERT_TRUE(addTrack("d", "Four"));
    settle();
    expectFresh(true, "the next step on it");
}

TEST_F(HistoryWindow, AStepMenuNamesItsClientAsPlainText) {
    std::optional<ClientEdit> client(std::in_place, *session, "api:R&D");
    ASSERT_TRUE(addTrack("a", "Add Bass"));
    // The client's edit ends before the menu is built, so the name in it must come from the step
    // and not from a client still at work.
    client.reset();
    QMenu menu;
    CheckpointActions::menu(menu, *session, session->historyHead());
    std::vector<QString> titles;
    for (QAction* action : menu.actions()) titles.push_back(action->isSeparator() ? QStringLiteral("---") : action->text());
    // In an action's text "&" marks the mnemonic, so it is doubled to appear as itself.
    EXPECT_EQ(titles, (std::vector<QString>{"Name Checkpoint Here…", "---", "Rename “R&&D” in History…"}));
}

TEST_F(HistoryWindow, NamingACheckpointAsksAgainWithTheEnginesReasonUntilAccepted) {
    ASSERT_TRUE(addTrack("a", "Add Bass"));
    const std::string first = session->historyHead();
    ASSERT_TRUE(session->nameCheckpoint("Taken", first) == std::nullopt);
    ASSERT_TRUE(addTrack("b", "Add Drums"));
    // Replies to three prompts in turn. The empty name and the one the first step already has are
    // refused, and each refusal brings up the prompt again with the refused text in it; the third
    // is accepted and ends the asking.
    prompter.texts = {"", "Taken", "Verse"};
    session->promptCheckpoint(std::nullopt);
    ASSERT_EQ(prompter.textRequests.size(), 3u);
    for (const auto& request : prompter.textRequests) EXPECT_EQ(request.title, "Name this point in history");
    EXPECT_NE(prompter.textRequests[0].message.find("A checkpoint is a name"), std::string::npos);
    EXPECT_EQ(prompter.textRequests[1].text, "");
    EXPECT_EQ(prompter.textRequests[2].text, "Taken");
    EXPECT_FALSE(prompter.textRequests[1].message.empty());
    EXPECT_EQ(prompter.textRequests[1].message.find("A checkpoint is a name"), std::string::npos)
        << "the engine's reason alone";
    // An empty name and a name in use are refused for different reasons.
    EXPECT_NE(prompter.textRequests[2].message, prompter.textRequests[1].message);
    // Given no step, the prompt names the head, here the step added last.
    EXPECT_EQ(session->checkpoint(session->historyHead())->name, "Verse");
}

} // namespace
