// The cached picture against what it stands for: notes found by their start, and the rows
// copied into the cache against the same rows painted anywhere else.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include <optional>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/ui/pianoroll/PianoRollFixture.h"

namespace {

class PianoRollDrawing : public PianoRollCanvasFixture {};

TEST_F(PianoRollDrawing, NotesReachingIntoTheGridFromOffScreenAreDrawn) {
    // Notes are looked up by their start: a moved copy whose original lies off screen, and a
    // long note starting well left of the grid, must still be found.
    session->pianoViewport().setOriginTick(3000);
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = canvas->view();
    const auto frame = [&] {
        canvas->markDirty();
        canvas->renderCache(1.0);
        return canvas->cache().convertToFormat(QImage::Format_ARGB32);
    };
    // D (ticks 100–340, row 70) moved 4000 ticks on lands at x 168–191, selected.
    select({"D"});
    canvas->gesture = G::Move{*find("D"), QPointF(0, 0)};
    canvas->dragStarted = true;
    canvas->moveTicks = 4000;
    EXPECT_LE(distance(frame().pixelColor(180, int(v.rowTop(70) + 7)), colors.silver), 6);
    canvas->gesture = G::None{};
    canvas->dragStarted = false;
    canvas->moveTicks = 0;

    // L spans x -242 to 458; past its end its row is bare.
    ASSERT_TRUE(session->commit("Long", "ui", [&](std::uint64_t base) {
        return session->engine().writeNotes(source, {{"L", 74, 100, 0, 7000, std::nullopt}}, {}, base);
    }));
    const QImage image = frame();
    const int row74 = int(v.rowTop(74) + 7);
    EXPECT_GT(distance(image.pixelColor(300, row74), colors.lane), 20);
    EXPECT_LE(distance(image.pixelColor(500, row74), colors.lane), 3);
}

TEST_F(PianoRollDrawing, RowsCopiedIntoTheCacheMatchRowsPaintedElsewhere) {
    // The rows, clip window and grid lines go straight into the cache's pixels; painted into
    // any other image they are stretched by the painter. Both must give the same picture,
    // also when the rows' edges fall between device pixels.
    session->pianoViewport().setTopPitch(83.6);
    for (const double scale : {1.0, 2.0}) {
        canvas->markDirty();
        canvas->renderCache(scale);
        const QImage cached = canvas->cache().convertToFormat(QImage::Format_ARGB32);
        QImage other(cached.size(), QImage::Format_ARGB32_Premultiplied);
        other.setDevicePixelRatio(scale);
        other.fill(Qt::black);
        {
            QPainter painter(&other);
            canvas->draw(painter, QRectF(canvas->rect()));
        }
        const QImage painted = other.convertToFormat(QImage::Format_ARGB32);
        const QRect grid(int(58 * scale), int(24 * scale), int((1000 - 58) * scale), int((400 - 24 - 72) * scale));
        int differing = 0;
        for (int y = grid.top(); y <= grid.bottom(); ++y)
            for (int x = grid.left(); x <= grid.right(); ++x) differing += cached.pixel(x, y) != painted.pixel(x, y);
        EXPECT_EQ(differing, 0) << "scale " << scale;
    }
}

TEST_F(PianoRollDrawing, ASidewaysScrollMovesThePictureAsAFullRenderWouldDrawIt) {
    // Labelled notes across the grid's edges, a slide, and the controller lane under them.
    std::vector<NoteWrite> more;
    for (int i = 0; i < 40; ++i)
        more.push_back({"n" + std::to_string(i), 60 + i % 20, 40 + 2 * i, 300 + 190 * i, 230 + 37 * (i % 5),
                        i % 7 == 0 ? std::optional(std::vector<PitchPoint>{{0, 0, 0}, {100, 2, 0.3}}) : std::nullopt});
    ASSERT_TRUE(session->commit("More", "ui", [&](std::uint64_t base) {
        return session->engine().writeNotes(source, more, {}, base);
    }));
    std::vector<ControllerPoint> points;
    for (int i = 0; i < 300; ++i) points.push_back({i * 29, 64 + (i * 37) % 60 - 30, (i % 5 - 2) * 0.2});
    session->notes().setEditorController(1, points, "Lane");
    session->setEditorLane(1);
    select({"B"});
    const auto wheel = [&](int dx) {
        const QPointF at(500, 150);
        QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(dx, 0), {}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas.get(), &event);
    };
    const auto difference = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
        return count;
    };
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        session->pianoViewport().setOriginTick(2000);
        canvas->markDirty();
        canvas->renderCache(scale);
        const int slides = canvas->cacheSlides();
        // Each way, by a point, by an odd number and past the clip's start (clamped at 0), and
        // once with the selection changed as well.
        for (const int dx : {-40, 40, -1, 7, -333, 150, 2000, -40}) {
            SCOPED_TRACE(dx);
            if (dx == 150) select({"A", "n3"});
            wheel(dx);
            canvas->renderCache(scale);
            const QImage slid = canvas->cache().convertToFormat(QImage::Format_ARGB32);
            canvas->markDirty();
            canvas->renderCache(scale);
            EXPECT_EQ(difference(slid, canvas->cache().convertToFormat(QImage::Format_ARGB32)), 0);
        }
        EXPECT_GE(canvas->cacheSlides() - slides, 5) << "the plain scrolls moved the picture";
    }
}

} // namespace
