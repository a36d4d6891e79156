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

TEST(TilePlacement, EveryDevicePixelOfATileShowsItsOwnPixelAtScale2) {
    // Tiles drawn in a pattern of their own device pixels: a whole paint and a paint of two
    // separate parts show each pixel of each tile where it lies, none shifted or scaled.
    TiledWindow tiled;
    TileHostView& host = tiled.host;
    const auto colour = [](Key key, int x, int y) {
        return qRgb((x * 7 + key.column * 40) & 255, (y * 5 + key.row * 90) & 255, (x ^ y) & 255);
    };
    const auto patterned = [&](Key key, double scale) {
        QImage image(QSize(qRound(256 * scale), qRound(256 * scale)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, colour(key, x, y));
        return image;
    };
    host.render = patterned;
    host.origin = [] { return QPointF(300.5, 10.0); }; // device pixels 601 and 20
    ASSERT_TRUE(tiled.show());
    testing::flushPaints(tiled.window);
    const auto expected = [&](int x, int y) {
        const int cx = x + 601, cy = y + 20;
        return colour(Key{cx / 512, cy / 512}, cx % 512, cy % 512);
    };
    const auto mismatches = [&](const QImage& image, const QRegion& area) {
        int count = 0;
        for (const QRect& r : area)
            for (int y = 2 * r.top(); y < 2 * (r.bottom() + 1); y += 3)
                for (int x = 2 * r.left(); x < 2 * (r.right() + 1); x += 3)
                    count += image.pixel(x, y) != expected(x, y) ? 1 : 0;
        return count;
    };
    const QImage whole = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(mismatches(whole, QRegion(host.rect())), 0);
    const QRegion parts = QRegion(10, 5, 251, 97) + QRegion(300, 180, 170, 100);
    QImage painted(1200, 600, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::black);
    painted.setDevicePixelRatio(2.0);
    host.QWidget::render(&painted, parts.boundingRect().topLeft(), parts, QWidget::DrawChildren);
    EXPECT_EQ(mismatches(painted.convertToFormat(QImage::Format_RGB32), parts), 0);
    EXPECT_EQ(painted.pixel(2 * 5, 2 * 150), qRgb(0, 0, 0)) << "nothing outside the parts";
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
