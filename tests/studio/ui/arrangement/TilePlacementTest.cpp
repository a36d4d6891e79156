#include <gtest/gtest.h>

#include <optional>

#include "studio/ui/arrangement/TileHostView.h"
#include "tests/studio/ui/arrangement/TestWidgets.h"

namespace quorl::studio {
namespace {

using Key = TileHostView::Key;
using testing::TiledWindow;
using testing::tileColour;

TEST(TilePlacement, TilesLandOnDevicePixelsAtScale2) {
    TiledWindow tiled;
    TileHostView& host = tiled.host;
    host.origin = [] { return QPointF(300.3, 0); };
    ASSERT_TRUE(tiled.show());
    ASSERT_EQ(host.devicePixelRatioF(), 2.0);

    const QImage image = host.grab().toImage();
    ASSERT_EQ(image.size(), QSize(1200, 600));
    // The origin snaps to 300.5 (601 device pixels / 2): tile (1, 0) spans view x -44.5 to
    // 211.5, device pixels -89 to 423; row 1 starts at device row 512.
    struct Case {
        int x, y;
        Key key;
    };
    for (const Case& c : {Case{0, 0, {1, 0}}, Case{422, 0, {1, 0}}, Case{423, 0, {2, 0}}, Case{934, 511, {2, 0}},
                          Case{935, 511, {3, 0}}, Case{0, 512, {1, 1}}, Case{1199, 599, {3, 1}}}) {
        SCOPED_TRACE(::testing::PrintToString(c.x) + ", " + ::testing::PrintToString(c.y));
        EXPECT_EQ(image.pixelColor(c.x, c.y), tileColour(c.key));
    }
    EXPECT_EQ(host.renderedScale, 2.0);
    for (const auto& call : tiled.renderer.calls) EXPECT_EQ(call.second, 2.0);
}

TEST(TilePlacement, OnlyMovesByWholePointsShiftThePictureAtScale2) {
    TiledWindow tiled;
    TileHostView& host = tiled.host;
    QPointF origin(300.3, 0); // snaps to 300.5
    host.origin = [&] { return origin; };
    ASSERT_TRUE(tiled.show());
    testing::flushPaints(tiled.window);
    struct Case {
        double x;
        std::optional<QPoint> shift;
    };
    for (const Case& c : {Case{301.0, std::nullopt}, Case{301.3, QPoint(-1, 0)}, Case{297.6, QPoint(3, 0)},
                          Case{300.6, QPoint(0, 0)}}) {
        origin.setX(c.x);
        EXPECT_EQ(host.pendingShift(), c.shift) << c.x;
    }
}

TEST(TilePlacement, TilesAreOffWhenTheVariableIsPresentEvenEmpty) { EXPECT_TRUE(TileHostView::disabled()); }

} // namespace
} // namespace quorl::studio
