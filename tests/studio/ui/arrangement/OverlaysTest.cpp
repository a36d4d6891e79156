#include <gtest/gtest.h>

// Presses go through the window, as a user's would, so the widget under the point is chosen.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/arrangement/MarqueeView.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/arrangement/TileHostView.h"
#include "tests/studio/ui/arrangement/TestWidgets.h"

namespace quorl::studio {
namespace {

using testing::flushPaints;
using testing::PaintRecorder;

// Stands for the canvas: opaque, counts the presses it receives.
class Canvas final : public QWidget {
public:
    Canvas() {
        resize(400, 300);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        // A red highlight over white makes the marquee's blending readable from the green channel
        // alone: the stronger the red, the lower the green.
        p.setColor(QPalette::Highlight, QColor(255, 0, 0));
        setPalette(p);
        setAutoFillBackground(true);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

// Counts the mouse events that reach a widget.
class MouseCounter final : public QObject {
public:
    // The filter sees events before the widget handles them, so an overlay that received a press
    // would be counted even if it then ignored it.
    explicit MouseCounter(QWidget& widget) { widget.installEventFilter(this); }
    int events = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) ++events;
        // False lets the event carry on to the widget, so counting does not change where a press
        // ends up.
        return false;
    }
};

TEST(MarqueeView, RepaintsOnlyTheOldAndNewRectanglesGrownBy2) {
    Canvas canvas;
    MarqueeView marquee(&canvas);
    marquee.resize(400, 300);
    PaintRecorder recorder(marquee);
    canvas.show();
    // The first exposure paints everything. It has to be over and flushed before the recorder is
    // reset, or the full paint would be mixed into the small regions expected below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    flushPaints(canvas);

    recorder.reset();
    marquee.setMarqueeRect(QRectF(10, 10, 50, 40));
    flushPaints(canvas);
    // 10 - 2 = 8 for the origin, 50 + 4 = 54 and 40 + 4 = 44 for the size.
    EXPECT_EQ(recorder.region, QRegion(8, 8, 54, 44));

    recorder.reset();
    // Setting an equal rectangle must cost no paint at all.
    marquee.setMarqueeRect(QRectF(10, 10, 50, 40));
    flushPaints(canvas);
    EXPECT_EQ(recorder.paints, 0);

    recorder.reset();
    marquee.setMarqueeRect(QRectF(100, 100, 20, 20));
    flushPaints(canvas);
    // The old area is needed to erase the previous marquee and the new one to draw the next; the
    // space between them stays out of the region.
    EXPECT_EQ(recorder.region, QRegion(8, 8, 54, 44) + QRegion(98, 98, 24, 24));

    recorder.reset();
    marquee.setMarqueeRect(std::nullopt);
    flushPaints(canvas);
    EXPECT_EQ(recorder.region, QRegion(98, 98, 24, 24));
    EXPECT_EQ(canvas.grab().toImage().pixelColor(110, 110), QColor(Qt::white)); // nothing left
}

TEST(MarqueeView, IsClippedToTheViewWithItsOutlineOnTheClippedEdge) {
    Canvas canvas;
    MarqueeView marquee(&canvas);
    marquee.resize(400, 300);
    marquee.setMarqueeRect(QRectF(-20, 10, 100, 50)); // shown: 0...80 across
    const QImage image = canvas.grab().toImage();
    const QColor edge = image.pixelColor(0, 30), inside = image.pixelColor(5, 30), outside = image.pixelColor(90, 30);
    EXPECT_EQ(outside, QColor(Qt::white));
    // Over white, 70 % red leaves green near 255 × 0.3 = 77, and 10 % leaves it near 230, so the
    // limits 150 and 200 tell outline from fill with room for rounding. Column 0 is outline
    // although the rectangle itself starts at -20.
    EXPECT_LT(edge.green(), 150);   // the 70 % red outline
    EXPECT_GT(inside.green(), 200); // the 10 % red fill
    EXPECT_LT(inside.green(), 255);
    EXPECT_LT(image.pixelColor(79, 30).green(), 150); // the right edge is the rectangle's own
}

TEST(PlayheadView, AMoveRepaintsOnlyTheStripsItLeftAndEntered) {
    Canvas canvas;
    // The recorder watches the canvas, not the playhead, because moving a child makes its parent
    // repaint what the child uncovered.
    PaintRecorder recorder(canvas);
    PlayheadView playhead(14, true, &canvas);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    playhead.moveTo(100, true);
    flushPaints(canvas);
    // The widget starts 6 left of the position and is 12 wide, enough for the head, which spans
    // -5.5 to 6 around it.
    EXPECT_EQ(playhead.geometry(), QRect(94, 0, 12, 300));
    EXPECT_EQ(playhead.pathBuilds(), 1);

    recorder.reset();
    playhead.moveTo(150, true);
    flushPaints(canvas);
    EXPECT_FALSE(recorder.region.isEmpty());
    // Subtracting both strips must leave nothing, so a paint outside them fails. The check before
    // it keeps an empty recording from passing here.
    EXPECT_TRUE(recorder.region.subtracted(QRegion(94, 0, 12, 300) + QRegion(144, 0, 12, 300)).isEmpty());
    EXPECT_EQ(playhead.pathBuilds(), 1);

    recorder.reset();
    playhead.moveTo(150, true);
    flushPaints(canvas);
    EXPECT_EQ(recorder.paints, 0);

    playhead.moveTo(150, false);
    EXPECT_FALSE(playhead.isVisible());
}

TEST(PlayheadView, BuildsItsPathOncePerHeight) {
    QWidget parent;
    parent.resize(300, 200);
    PlayheadView playhead(14, true, &parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    playhead.moveTo(50, true);
    EXPECT_EQ(playhead.pathBuilds(), 1);
    EXPECT_EQ(playhead.drawnHeight, 200);
    // The line from y 14 down, 1.5 wide from x -0.5; the head from -5.5 to 6, 12 tall.
    EXPECT_EQ(playhead.path().boundingRect(), QRectF(-5.5, 14, 11.5, 186));
    playhead.refresh();
    EXPECT_EQ(playhead.pathBuilds(), 1);
    // Only a new height makes the path stale; the refreshes before and after reuse the one already
    // built.
    playhead.resize(playhead.width(), 250);
    EXPECT_EQ(playhead.pathBuilds(), 2);
    playhead.refresh();
    EXPECT_EQ(playhead.pathBuilds(), 2);

    // A top below the bottom: no line, but the head is still there.
    PlayheadView low(300, true, &parent);
    EXPECT_EQ(low.path().boundingRect(), QRectF(-5.5, 300, 11.5, 12));
    PlayheadView plain(16, false, &parent);
    EXPECT_EQ(plain.path().boundingRect(), QRectF(-0.5, 16, 1.5, 184));
}

TEST(Overlays, APressOnAnOverlayReachesTheCanvasBelow) {
    Canvas canvas;
    TileHostView tiles(&canvas);
    tiles.resize(400, 300);
    DrawnStripView ruler(&canvas);
    ruler.resize(400, 44);
    MarqueeView marquee(&canvas);
    marquee.setGeometry(0, 44, 400, 256);
    marquee.setMarqueeRect(QRectF(0, 0, 200, 100));
    PlayheadView playhead(14, true, &canvas);
    // The overlays overlap on purpose, so each click lands where several are stacked and every one
    // of them must let it through.
    MouseCounter onTiles(tiles), onRuler(ruler), onMarquee(marquee), onPlayhead(playhead);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    playhead.moveTo(100, true);

    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(100, 20)); // ruler, tiles and playhead
    // The marquee's rectangle covers y 44 to 144 in canvas coordinates, so this point is on its
    // drawn part.
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(50, 80));  // marquee and tiles
    EXPECT_EQ(canvas.presses, 2);
    EXPECT_EQ(onTiles.events + onRuler.events + onMarquee.events + onPlayhead.events, 0);
}

TEST(BandedFill, MatchesAPlainFillOfTheSameRect) {
    struct Case {
        QSize size;
        double scale;
        QRectF rect;
        bool antialiased;
    };
    // The cases mix scales and fractional edges. At scale 2, a top of 3.25 falls on device row
    // 6.5, so the edge row is only partly covered and must blend as in the plain fill.
    for (const Case& c : {Case{{1, 512}, 1.0, {0, 0, 1, 512}, false}, Case{{8, 600}, 2.0, {0, 3.25, 4, 290}, true},
                          Case{{8, 300}, 1.0, {1, 10.5, 6, 200.7}, true}, Case{{4, 40}, 1.0, {0, 0, 4, 40}, false}}) {
        SCOPED_TRACE(c.rect.height());
        const QColor colour(30, 160, 220, 90);
        QImage plain(c.size, QImage::Format_ARGB32_Premultiplied), banded(c.size, QImage::Format_ARGB32_Premultiplied);
        for (QImage* image : {&plain, &banded}) {
            image->setDevicePixelRatio(c.scale);
            image->fill(QColor(200, 40, 10));
        }
        {
            QPainter painter(&plain);
            painter.setRenderHint(QPainter::Antialiasing, c.antialiased);
            painter.fillRect(c.rect, colour);
        }
        {
            QPainter painter(&banded);
            painter.setRenderHint(QPainter::Antialiasing, c.antialiased);
            fillBanded(painter, c.rect, colour);
        }
        int worst = 0;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                const QRgb a = plain.pixel(x, y), b = banded.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // One step per colour channel is allowed for rounding in the blend; a row painted twice or
        // missed at a band's seam would differ by far more.
        EXPECT_LE(worst, 1);
    }
}

TEST(BandedFill, ABandedBlitMatchesAPlainOne) {
    // Every row its own colour, so a band taking the wrong source rows shows.
    QImage source(QSize(6, 700), QImage::Format_ARGB32_Premultiplied);
    // Red repeats after 256 rows, so green tells the repeats apart: rows 44 and 300 both have red
    // 44, but green 0 and 80.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, qRgb(y % 256, (y / 256) * 80, x * 40));
    source.setDevicePixelRatio(2.0);
    struct Case {
        QRectF target;
        QRectF part; // in source pixels
    };
    // Each target matches its part one to one in device pixels, as 2 × 200 points at scale 2 are 4
    // × 400 pixels. No resampling is involved, so the images can be compared exactly.
    for (const Case& c : {Case{{0, 0, 3, 350}, {0, 0, 6, 700}}, Case{{1, 10.5, 2, 200}, {2, 37, 4, 400}},
                          Case{{0, 0, 3, 20}, {0, 600, 6, 40}}}) {
        SCOPED_TRACE(c.part.top());
        QImage plain(QSize(8, 800), QImage::Format_ARGB32_Premultiplied), banded(plain.size(), plain.format());
        for (QImage* image : {&plain, &banded}) {
            image->setDevicePixelRatio(2.0);
            // Filling both images first gives the pixels outside the target a known value, so a
            // band that spills over shows up too.
            image->fill(Qt::black);
        }
        {
            QPainter painter(&plain);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(c.target, source, c.part);
        }
        {
            QPainter painter(&banded);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            drawImageBanded(painter, c.target, source, c.part);
        }
        EXPECT_EQ(plain, banded);
    }
}

} // namespace
} // namespace quorl::studio
