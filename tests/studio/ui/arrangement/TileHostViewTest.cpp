/*
 * Tests a view that shows scrolling content as cached 256-point tiles, and a small strip view that
 * draws through a function. An update pass renders the visible tiles, then fills a surrounding
 * ring for as long as its clock allows, and drops what lies beyond. Each tile remembers the
 * generation it was drawn in, and a tile whose number differs from the view's is stale and gets
 * rendered again. Some tests call the pass directly on an unshown view with a controlled clock;
 * others show a window and check which regions are painted.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "studio/ui/arrangement/TileHostView.h"
#include "tests/studio/ui/arrangement/TestWidgets.h"

namespace quorl::studio {
namespace {

using Key = TileHostView::Key;
using testing::CountingRenderer;
using testing::flushPaints;
using testing::PaintRecorder;
using testing::TiledWindow;
using testing::tileColour;

// Puts keys into row order, then column order, so that sets of keys compare equal whatever order
// their container yields.
std::vector<Key> sorted(std::vector<Key> keys) {
    std::sort(keys.begin(), keys.end(), [](Key a, Key b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    return keys;
}

// A key is stale when its recorded generation is not the view's present one. That includes keys
// marked before any tile exists for them.
std::vector<Key> staleKeys(const TileHostView& host) {
    std::vector<Key> keys;
    for (const auto& [key, drawn] : host.drawnGeneration)
        if (drawn != host.generation) keys.push_back(key);
    return sorted(keys);
}

std::vector<Key> tileKeys(const TileHostView& host) {
    std::vector<Key> keys;
    for (const auto& entry : host.tiles) keys.push_back(entry.first);
    return sorted(keys);
}

// Both ends are included, and the keys come row by row, the order in which the view lists and
// renders them.
std::vector<Key> grid(int firstColumn, int lastColumn, int firstRow, int lastRow) {
    std::vector<Key> keys;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) keys.push_back({column, row});
    return keys;
}

// A 600 × 300 host at origin 0: visible tiles columns 0...2, rows 0...1; its ring columns
// -1...3, rows 0...2 (15 tiles).
struct Host {
    Host() {
        view.resize(600, 300);
        view.render = std::ref(renderer);
        // A reading returns the time before it is moved on, so the first one gives 0. The function
        // refers to this object, which must therefore stay where it is.
        view.clock = [this] {
            const double now = time;
            time += tick;
            return now;
        };
    }
    TileHostView view;
    CountingRenderer renderer;
    double time = 0.0;
    double tick = 0.0; // seconds each reading of the clock moves it on
};

TEST(TileHostView, KeysCoveringARect) {
    struct Case {
        QRectF rect;
        std::vector<Key> keys;
    };
    // A tile's far edge belongs to the next tile: a width of 256 stays in column 0, while 256.5
    // reaches column 1. The rect from 300 to 600 covers columns 1 to 2, since 600 / 256 is about
    // 2.3. An infinite width gives no keys, as there would be no last column to stop at.
    const std::vector<Case> cases{
        {{0, 0, 256, 10}, {{0, 0}}},
        {{0, 0, 256.5, 10}, {{0, 0}, {1, 0}}},
        {{-10, 0, 20, 10}, {{-1, 0}, {0, 0}}},
        {{0, -50, 10, 10}, {{0, 0}}},            // above y 0: row 0 only
        {{0, -50, 10, 350}, {{0, 0}, {0, 1}}},   // rows from 0
        {{300, 300, 300, 300}, grid(1, 2, 1, 2)}, // row by row
        {{256, 0, 0.0005, 10}, {}},              // thinner than 0.001 on a boundary
        {{0, 0, std::numeric_limits<double>::infinity(), 10}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rect.x()) + " " + ::testing::PrintToString(c.rect.width()));
        const auto keys = TileHostView::keysCovering(c.rect);
        ASSERT_EQ(keys.size(), c.keys.size());
        EXPECT_TRUE(keys == c.keys);
    }
}

TEST(TileHostView, VisibleTilesAlwaysRenderAndTheRingStopsAtItsBudget) {
    Host host;
    // The pass starts at 0 and reads 0.0006, 0.0012 and 0.0018 before its first three ring tiles;
    // the next reading, 0.0024, ends it. The six visible tiles are rendered whatever the clock
    // says.
    host.tick = 0.0006; // the fourth reading after the start is past 2 ms
    host.view.updateTiles();
    // No window: scale 2. The visible tiles first, then three of the ring in order.
    std::vector<Key> expected = grid(0, 2, 0, 1);
    for (Key key : {Key{-1, 0}, Key{3, 0}, Key{-1, 1}}) expected.push_back(key);
    EXPECT_TRUE(host.renderer.keys() == expected);
    for (const auto& call : host.renderer.calls) EXPECT_EQ(call.second, 2.0);
    EXPECT_TRUE(host.view.prefetchPending);

    host.renderer.calls.clear();
    // Each pass measures its budget from its own start, so the nine ring tiles take three passes
    // of three. A pass goes on where the last one stopped, because tiles that are still fresh are
    // skipped.
    host.view.updateTiles();
    EXPECT_TRUE((host.renderer.keys() == std::vector<Key>{{3, 1}, {-1, 2}, {0, 2}}));
    EXPECT_TRUE(host.view.prefetchPending);

    host.renderer.calls.clear();
    host.view.updateTiles();
    EXPECT_TRUE((host.renderer.keys() == std::vector<Key>{{1, 2}, {2, 2}, {3, 2}}));
    // The last ring tile is done, so no further pass is wanted; a pending flag left set would keep
    // asking for passes with nothing to do.
    EXPECT_FALSE(host.view.prefetchPending);
    EXPECT_TRUE(tileKeys(host.view) == grid(-1, 3, 0, 2));

    host.renderer.calls.clear();
    host.view.updateTiles();
    EXPECT_TRUE(host.renderer.calls.empty());
}

TEST(TileHostView, TilesPastTheRingAreDropped) {
    Host host;
    host.view.updateTiles();
    // This leaves a generation entry for column 19, row 7, which has no tile. Dropping must remove
    // such entries too, or marks made far away would pile up; the equal sizes below check that.
    host.view.invalidate(QRectF(5000, 2000, 10, 10)); // a mark far outside
    host.view.origin = [] { return QPointF(1000, 0); }; // visible columns 3...6, ring 2...7
    host.view.updateTiles();
    EXPECT_TRUE(tileKeys(host.view) == grid(2, 7, 0, 2));
    EXPECT_EQ(host.view.drawnGeneration.size(), host.view.tiles.size());
    EXPECT_EQ(*host.view.placedOrigin, QPointF(1000, 0));
}

TEST(TileHostView, EachInvalidateMarksItsKeys) {
    struct Case {
        const char* name;
        std::function<void(TileHostView&)> invalidate;
        std::vector<Key> stale;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A band covers the rows it touches across all cached columns: 0 to 256 stays in row 0, while
    // 255 to 257 crosses the edge into row 1. The rect 2e12 wide would span billions of columns,
    // so marking is held to the keys in the cache. Empty input and NaN mark nothing.
    const std::vector<Case> cases{
        {"one tile", [](TileHostView& v) { v.invalidate(QRectF(0, 0, 256, 256)); }, {{0, 0}}},
        {"a point-sized rect", [](TileHostView& v) { v.invalidate(QRectF(300, 10, 1, 1)); }, {{1, 0}}},
        {"a tile not drawn yet", [](TileHostView& v) { v.invalidate(QRectF(5000, 0, 10, 10)); }, {{19, 0}}},
        {"across column 0", [](TileHostView& v) { v.invalidate(QRectF(-10, 260, 20, 5)); }, {{-1, 1}, {0, 1}}},
        {"an empty rect", [](TileHostView& v) { v.invalidate(QRectF(10, 10, 0, 5)); }, {}},
        {"a far longer rect than the cache", [](TileHostView& v) { v.invalidate(QRectF(-1e12, 0, 2e12, 10)); },
         grid(-1, 3, 0, 0)},
        {"an empty band", [](TileHostView& v) { v.invalidate(100.0, 100.0); }, {}},
        {"band 0...256", [](TileHostView& v) { v.invalidate(0.0, 256.0); }, grid(-1, 3, 0, 0)},
        {"band 255...257", [](TileHostView& v) { v.invalidate(255.0, 257.0); }, grid(-1, 3, 0, 1)},
        {"below -50", [](TileHostView& v) { v.invalidateBelow(-50); }, grid(-1, 3, 0, 2)},
        {"below 300", [](TileHostView& v) { v.invalidateBelow(300); }, grid(-1, 3, 1, 2)},
        {"below NaN", [nan](TileHostView& v) { v.invalidateBelow(nan); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.view.updateTiles();
        ASSERT_EQ(host.view.tiles.size(), 15u);
        c.invalidate(host.view);
        EXPECT_TRUE(staleKeys(host.view) == sorted(c.stale));
        for (Key key : c.stale) {
            // A key without a tile has already been checked as stale above, so just the cached
            // ones go on to the check of the mark itself.
            if (host.view.tiles.count(key) == 0) continue;
            // The mark is -1, which differs from the generations the view counts up through, so a
            // marked tile cannot pass for fresh.
            EXPECT_EQ(host.view.drawnGeneration[key], -1);
        }
    }
}

TEST(TileHostView, AnInvalidateRepaintsOnlyTheStaleTiles) {
    TiledWindow tiled;
    TileHostView& host = tiled.host;
    CountingRenderer& renderer = tiled.renderer;
    QWidget& window = tiled.window;
    PaintRecorder recorder(host);
    ASSERT_TRUE(tiled.show());
    flushPaints(window);
    ASSERT_EQ(host.tiles.size(), 15u);

    recorder.reset();
    renderer.calls.clear();
    // The small rect lies inside tile (1, 0), which spans x 256 to 512. This host has no part
    // renderer, so the whole tile is rendered and its whole square repainted.
    host.invalidate(QRectF(300, 10, 5, 5));
    flushPaints(window);
    EXPECT_EQ(recorder.region, QRegion(256, 0, 256, 256));
    EXPECT_TRUE((renderer.keys() == std::vector<Key>{{1, 0}}));
    EXPECT_EQ(renderer.calls.front().second, 1.0); // in a window: the window's scale

    recorder.reset();
    // Empty rects must not even schedule a paint, so the paint count is checked and not just the
    // region.
    host.invalidate(QRectF());
    host.invalidate(QRectF(10, 10, 0, 0));
    flushPaints(window);
    EXPECT_EQ(recorder.paints, 0);
}

TEST(TileHostView, ClearKeepsTheGenerationAndRebuildsFromScratch) {
    Host host;
    // A value other than the starting one shows that clearing leaves the generation alone; tiles
    // rendered afterwards carry 5.
    host.view.generation = 5;
    host.view.updateTiles();
    host.view.shiftDrawnAt = QPointF(0, 100);
    host.view.clear();
    EXPECT_TRUE(host.view.tiles.empty());
    EXPECT_TRUE(host.view.drawnGeneration.empty());
    EXPECT_FALSE(host.view.placedOrigin);
    EXPECT_FALSE(host.view.shiftDrawnAt);
    EXPECT_EQ(host.view.generation, 5);
    host.renderer.calls.clear();
    host.view.updateTiles();
    EXPECT_EQ(host.renderer.calls.size(), 15u);
    for (const auto& entry : host.view.drawnGeneration) EXPECT_EQ(entry.second, 5);
}

TEST(TileHostView, RaisingTheGenerationOrTheScaleRendersAgain) {
    Host host;
    host.view.updateTiles(); // no window: scale 2
    host.renderer.calls.clear();
    // Raising the generation makes all tiles stale at once, with no marks on single keys.
    host.view.generation += 1;
    host.view.updateTiles();
    EXPECT_EQ(host.renderer.calls.size(), 15u);

    host.renderer.calls.clear();
    host.view.show(); // now its own window, at scale 1 (it may paint at once)
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.view));
    host.view.updateTiles();
    // The generation has not moved since the raise above, so the second set of 15 renders comes
    // from the change of scale alone. They count the same whether a paint or the direct call made
    // them.
    EXPECT_EQ(host.view.generation, 2);
    EXPECT_EQ(host.renderer.calls.size(), 15u);
    for (const auto& call : host.renderer.calls) EXPECT_EQ(call.second, 1.0);
}

TEST(TileHostView, WithoutARendererTilesAreEmptyButFresh) {
    TileHostView host;
    host.resize(300, 200);
    host.clock = [] { return 0.0; };
    host.updateTiles();
    // A view of 300 by 200 shows columns 0 to 1 of row 0. One more tile on each side, but no row
    // above 0, makes four columns by two rows.
    EXPECT_EQ(host.tiles.size(), 8u); // ring columns -1...2, rows 0...1
    // An empty image still counts as drawn in this generation, so the view does not take these
    // tiles for stale on each pass.
    EXPECT_TRUE(staleKeys(host).empty());
    EXPECT_TRUE(std::all_of(host.tiles.begin(), host.tiles.end(), [](const auto& e) { return e.second.isNull(); }));
}

TEST(TileHostView, LabelsRepaintOnlyWhenTheyChange) {
    QWidget window;
    window.resize(600, 300);
    TileHostView host(&window);
    host.resize(600, 300);
    host.clock = [] { return 0.0; };
    QFont font;
    font.setPixelSize(11);
    std::vector<TileHostView::Label> labels{{"a", "Bass", QRectF(10, 50, 80, 14), Qt::white, font},
                                            {"b", "Drums", QRectF(200, 50, 80, 14), Qt::white, font}};
    host.labels = [&] { return labels; };
    PaintRecorder recorder(host);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    flushPaints(window);
    flushPaints(window);
    EXPECT_EQ(host.labelLayers.size(), 2u);

    // From here on the recorder sees just the effect of the next passes; an unchanged list of
    // labels must cause no paint.
    recorder.reset();
    host.updateTiles();
    flushPaints(window);
    EXPECT_EQ(recorder.paints, 0);

    // A new text repaints the label's own frame. A moved label repaints its old and new places:
    // 200 to 280 joined with 220 to 300 gives 200 to 300, 100 wide.
    labels[0].text = "Bass 2";
    labels[1].frame = QRectF(220, 50, 80, 14);
    host.updateTiles();
    flushPaints(window);
    EXPECT_EQ(recorder.region, QRegion(10, 50, 80, 14) + QRegion(200, 50, 100, 14));

    recorder.reset();
    // A removed label repaints the place where it last stood, x 220, and its layer goes with it.
    labels.pop_back();
    host.updateTiles();
    flushPaints(window);
    EXPECT_EQ(recorder.region, QRegion(220, 50, 80, 14));
    EXPECT_EQ(host.labelLayers.count("b"), 0u);
}

// A picture of content coordinates in 8-point squares, with a version that stands for the
// content changing; renders whole tiles and any part alike, and records what it was asked.
struct ContentRenderer {
    int version = 0;
    std::vector<QRectF> parts;
    int tiles = 0;
    static QColor at(QPointF content, int version) {
        // Rounds down instead of towards zero, because the ring reaches into negative x. A plain
        // cast would give the squares on both sides of 0 the same number.
        const int cx = static_cast<int>(std::floor(content.x() / 8.0)), cy = static_cast<int>(std::floor(content.y() / 8.0));
        // The blue part carries the version, 0 or 100 in these tests, so a pixel tells both where
        // it belongs and when it was drawn.
        return QColor::fromRgb((cx * 37) & 255, (cy * 59) & 255, version * 100);
    }
    QImage picture(const QRectF& area, double scale) const {
        QImage image(QSize(qRound(area.width() * scale), qRound(area.height() * scale)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // Each pixel takes its colour at its centre: at scale 2 the first pixel samples 0.25
        // points in. Tiles and parts that cover the same points therefore agree exactly.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, at(area.topLeft() + QPointF((x + 0.5) / scale, (y + 0.5) / scale), version));
        return image;
    }
    // Replaces the view's tile renderer and also gives it one for parts, which lets it redraw less
    // than a whole tile. Both functions refer to this object, so it must stay in place while the
    // view renders.
    void attach(TileHostView& view) {
        view.render = [this](Key key, double scale) {
            ++tiles;
            return picture(QRectF(256.0 * key.column, 256.0 * key.row, 256.0, 256.0), scale);
        };
        view.renderPart = [this](const QRectF& area, double scale) {
            parts.push_back(area);
            return picture(area, scale);
        };
    }
};

// The colour a tile shows at a content point.
QColor tilePixel(const TileHostView& view, QPointF content, double scale) {
    // Finds the tile, then the pixel within it: content x 301 lies in column 1, 45 points in,
    // which is pixel 90 at scale 2. A tile that is not cached throws and fails the test.
    const Key key{static_cast<int>(std::floor(content.x() / 256.0)), static_cast<int>(std::floor(content.y() / 256.0))};
    const QImage& image = view.tiles.at(key);
    return image.pixelColor(static_cast<int>((content.x() - 256.0 * key.column) * scale),
                            static_cast<int>((content.y() - 256.0 * key.row) * scale));
}

TEST(TileHostView, AStalePartIsRenderedAloneAndOnceAcrossTiles) {
    Host host;
    ContentRenderer content;
    content.attach(host.view);
    host.view.updateTiles(); // no window: scale 2
    ASSERT_EQ(content.tiles, 15);

    // A patch across two visible tiles and a band across the whole ring, drawn anew.
    content.version = 1;
    content.tiles = 0;
    // The rect runs from 300.2 to 319.7 and is widened to whole points, 300 to 320. It spans rows
    // 0 and 1, yet the part is rendered once and copied into both tiles.
    host.view.invalidate(QRectF(300.2, 100, 19.5, 300));
    host.view.updateTiles();
    EXPECT_EQ(content.tiles, 0);
    EXPECT_EQ(content.parts, (std::vector<QRectF>{QRectF(300, 100, 20, 300)})) << "whole points, one picture";
    struct Probe {
        QPointF at;
        int version;
    };
    // The first two probes sit just inside opposite corners of the patch and must show the new
    // version. The others lie just outside each of its sides and must still show the old one,
    // which proves that the rest of the tiles was left alone.
    for (const Probe& probe : {Probe{{301, 101}, 1}, Probe{{319, 399}, 1}, Probe{{299, 101}, 0}, Probe{{321, 300}, 0},
                               Probe{{301, 99}, 0}, Probe{{301, 401}, 0}}) {
        SCOPED_TRACE(::testing::PrintToString(probe.at.x()) + ", " + ::testing::PrintToString(probe.at.y()));
        EXPECT_EQ(tilePixel(host.view, probe.at, 2.0), ContentRenderer::at(probe.at, probe.version));
    }

    content.parts.clear();
    host.view.invalidate(100.0, 130.0);
    host.view.updateTiles();
    EXPECT_EQ(content.tiles, 0);
    // The band runs across the five cached columns, -1 to 3, so one picture starts at -256 and is
    // 1280 points wide.
    EXPECT_EQ(content.parts, (std::vector<QRectF>{QRectF(-256, 100, 5 * 256, 30)}));
    EXPECT_TRUE(staleKeys(host.view).empty());

    // Stale all over since: whole tiles again.
    content.parts.clear();
    host.view.invalidate(QRectF(10, 10, 5, 5));
    // The raise comes after the small mark and outweighs it: the tiles are stale as a whole, so
    // patching the marked part would leave old content around it.
    ++host.view.generation;
    host.view.updateTiles();
    EXPECT_TRUE(content.parts.empty());
    EXPECT_EQ(content.tiles, 15);
    EXPECT_EQ(tilePixel(host.view, {12, 12}, 2.0), ContentRenderer::at({12, 12}, 1));
}

TEST(TileHostView, AScrollMovesThePictureOnScreenAndPaintsOnlyTheStripItUncovers) {
    TiledWindow tiled;
    TileHostView& host = tiled.host;
    QWidget& window = tiled.window;
    // Declares that the view paints its whole area, which Qt needs in order to scroll by moving
    // pixels instead of repainting everything.
    host.setAttribute(Qt::WA_OpaquePaintEvent);
    QPointF origin(0, 0);
    host.origin = [&] { return origin; };
    PaintRecorder recorder(host);
    ASSERT_TRUE(tiled.show());
    flushPaints(window);
    // Reads the pixels really on the screen, since the painted region alone cannot show that the
    // moved part of the picture landed in the right place.
    const auto onScreen = [&](int x, int y) {
        return window.screen()->grabWindow(window.winId()).toImage().pixelColor(x, y);
    };

    recorder.reset();
    // Content moves against the origin, by -3 and -20. That uncovers 3 columns at the right, from
    // x 597, and 20 rows at the bottom, from y 280, and just these are painted.
    origin = QPointF(3, 20);
    ASSERT_EQ(host.pendingShift(), QPoint(-3, -20));
    host.showOrigin();
    flushPaints(window);
    EXPECT_EQ(recorder.region, QRegion(597, 0, 3, 300) + QRegion(0, 280, 600, 20));
    EXPECT_EQ(*host.placedOrigin, origin);
    // Content x 255 | 256 now lies at view x 252 | 253; content y 255 | 256 at view y 235 | 236.
    EXPECT_EQ(onScreen(252, 10), tileColour({0, 0}));
    EXPECT_EQ(onScreen(253, 10), tileColour({1, 0}));
    EXPECT_EQ(onScreen(10, 236), tileColour({0, 1}));
    // This corner lies in both uncovered strips and shows content (602, 319), which belongs to
    // tile (2, 1).
    EXPECT_EQ(onScreen(599, 299), tileColour({2, 1}));

    // No shift while parts wait for a paint, after a part was painted at another origin (the
    // picture mixes two), or by the whole view.
    host.invalidate(QRectF(10, 30, 5, 5));
    origin = QPointF(4, 20);
    // The marked part still waits for its paint; moving the picture now would carry its old pixels
    // along.
    EXPECT_FALSE(host.pendingShift());
    flushPaints(window);
    // The part was painted at origin x 4 while the rest still shows x 3, so no single shift is
    // right for the whole picture.
    EXPECT_FALSE(host.pendingShift());
    // A full repaint puts the whole picture at x 4 again, so the next step to 5 can be a shift of
    // -1.
    host.update();
    flushPaints(window);
    origin = QPointF(5, 20);
    EXPECT_EQ(host.pendingShift(), QPoint(-1, 0));
    // The step from 4 to 605 is 601, more than the width of 600, so no part of the old picture
    // stays in view and everything is painted.
    origin = QPointF(605, 20);
    EXPECT_FALSE(host.pendingShift());
    recorder.reset();
    host.showOrigin();
    flushPaints(window);
    EXPECT_EQ(recorder.region, QRegion(0, 0, 600, 300));
}

// Reads the environment of the test process, so this fails if the tests are run with the variable
// set.
TEST(TileHostView, TilesAreOnUnlessTheVariableIsPresent) { EXPECT_FALSE(TileHostView::disabled()); }

TEST(DrawnStripView, DrawsThroughItsFunctionWithTheDirtyRect) {
    QWidget window;
    window.resize(300, 44);
    DrawnStripView strip(&window);
    strip.resize(300, 44);
    std::vector<QRectF> dirty;
    strip.drawing = [&](QPainter&, const QRectF& rect) { dirty.push_back(rect); };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    flushPaints(window);
    // Forgets the paints from showing the window, so that what remains is the single update below,
    // handed on with its own rect.
    dirty.clear();
    strip.update(QRect(20, 0, 30, 44));
    flushPaints(window);
    EXPECT_EQ(dirty, (std::vector<QRectF>{QRectF(20, 0, 30, 44)}));
    // Mouse events pass through the strip to the widget beneath it.
    EXPECT_TRUE(strip.testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
} // namespace quorl::studio
