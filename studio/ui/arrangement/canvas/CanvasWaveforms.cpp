// What a clip shows inside: the waveform of its audio or the bars of its notes.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStaticText>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace canvasdrawing {

// The warp map is built only from two markers up. A clip with none or one keeps an empty optional,
// and waveformColumn then reads its source straight by offset. The anchor is the tick of the
// timeline sample where the source's frame 0 would fall, so a clip starting at 48000 with an
// offset of 12000 is anchored at sample 36000.
WaveformSource WaveformSource::of(const AudioClip& clip, const MusicalClock& clock, double pixelsPerSample) {
    WaveformSource source{clip, clock, std::nullopt, pixelsPerSample};
    if (clip.warp.size() >= 2)
        source.warp = WarpMap{clip.warp, clock, clock.ticksAtSample(static_cast<double>(clip.start - clip.sourceOffset))};
    return source;
}

// Here p is the column's distance from the clip's start in timeline samples. The column is turned
// into a range of source frames, lo to hi, the pyramid gives that range's peak, and gain and fades
// are applied last. An empty result means a gap, not silence.
std::optional<WaveLevel> waveformColumn(const WaveformSource& source, WaveformPyramid& pyramid, double p) {
    const AudioClip& clip = source.clip;
    const double pps = source.pixelsPerSample;
    // Written as a negated test so that NaN is refused too; 1.0 / pps below needs a finite,
    // positive scale.
    if (!(pps > 0.0) || !std::isfinite(pps)) return std::nullopt;
    double lo = 0.0, hi = 0.0;
    if (source.warp) {
        const auto frameAt = [&](double sample) {
            return source.warp->sourceFrameAtTick(source.clock.ticksAtSample(sample) - source.warp->anchorTick);
        };
        const double start = static_cast<double>(clip.start);
        lo = frameAt(start + p);
        // The small minimum keeps the range from being empty or reversed where the map hardly
        // advances between two columns.
        hi = std::max(lo + 0.001, frameAt(start + p + 1.0 / pps));
        // A warped clip can reach past either end of its source; columns wholly outside it stay
        // blank.
        if (hi <= 0.0 || lo >= static_cast<double>(clip.sourceFrames)) return std::nullopt;
    } else if (clip.sound.reversed) {
        // Reversed audio is read back from the end of the clip's range. With an offset of 1000, a
        // length of 500 and 0.1 points per sample, p = 0 covers frames 1490 to 1500 and p = 100
        // covers 1390 to 1400.
        hi = static_cast<double>(clip.sourceOffset + clip.length) - p;
        lo = std::max(static_cast<double>(clip.sourceOffset), hi - 1.0 / pps);
    } else {
        lo = static_cast<double>(clip.sourceOffset) + p;
        hi = lo + 1.0 / pps;
    }
    double f = hi - lo;
    // The range can begin before the source's first frame. The part before it is cut off and the
    // width f shrinks to match.
    if (lo < 0.0) {
        f = hi;
        lo = 0.0;
    }
    double low = 0.0, high = 0.0;
    // Zoomed in past one frame per column, the value is interpolated between two neighbouring
    // frames, so the line slopes instead of stepping. With lo = 10.25 and peaks 0.2 and 0.6 at
    // frames 10 and 11, the level is 0.3.
    if (f < 1.0) {
        const double e = std::floor(lo);
        const auto frame = static_cast<std::int64_t>(e);
        const std::optional<WavePeak> first = pyramid.peak(frame, frame + 1, 1.0);
        if (!first) return std::nullopt;
        const std::optional<WavePeak> second = pyramid.peak(frame + 1, frame + 2, 1.0);
        // The last frame has no neighbour to lean towards, so its own value is held.
        const double a = first->high, b = second ? second->high : first->high;
        low = high = a + (b - a) * (lo - e);
    } else {
        // Rounding outwards counts frames that are only partly covered: 10.4 to 13.2 asks for
        // frames 10 up to, but not including, 14. The unrounded width f goes along as the third
        // argument.
        const auto from = static_cast<std::int64_t>(std::floor(lo));
        const auto to = std::max(static_cast<std::int64_t>(std::ceil(hi)), from + 1);
        const std::optional<WavePeak> peak = pyramid.peak(from, to, f);
        if (!peak) return std::nullopt;
        low = peak->low;
        high = peak->high;
    }
    // Decibels become a factor: 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
    double q = std::pow(10.0, clip.sound.gainDB / 20.0);
    const double n = std::trunc(p);
    const double fadeIn = static_cast<double>(clip.sound.fadeIn), fadeOut = static_cast<double>(clip.sound.fadeOut);
    const double length = static_cast<double>(clip.length);
    // A raised cosine: with a fade of 1000 samples the factor is 0 at n = 0, 0.5 at 500 and close
    // to 1 at 999. The fade-out mirrors it, counting from the clip's end, and where both overlap
    // the factors multiply.
    if (fadeIn > 0.0 && n < fadeIn) q *= 0.5 - 0.5 * std::cos(M_PI * n / fadeIn);
    if (fadeOut > 0.0 && n > length - fadeOut) q *= 0.5 - 0.5 * std::cos(M_PI * (length - n) / fadeOut);
    return WaveLevel{std::max(q * low, -1.0), std::min(q * high, 1.0)};
}

double miniNoteRowHeight(double height, int span) noexcept {
    // Six points are kept free and the rest is shared by at least 12 rows, so a narrow range
    // doesn't give fat bars. A height of 60 with a span of 12 gives 54 / 15 = 3.6; a height of 20
    // with a span of 40 would give 0.33 and is raised to 1.5.
    return std::clamp((height - 6.0) / std::max(span + 3.0, 12.0), 1.5, 5.0);
}

} // namespace canvasdrawing

using namespace canvasdrawing;

// A pyramidFor callback, when set, replaces the session's lookup altogether.
std::shared_ptr<WaveformPyramid> ArrangementCanvas::pyramidOf(const std::string& sourceID) {
    if (pyramidFor) return pyramidFor(sourceID);
    return session.clips().overviewPyramid(sourceID);
}

void ArrangementCanvas::drawWaveform(QPainter& painter, const AudioClip& clip, const QRectF& rect,
                                     const QColor& color) {
    if (rect.height() <= 6.0) return;
    const ThemeColors& colors = ThemeColors::current();
    const std::shared_ptr<WaveformPyramid> pyramid = pyramidOf(clip.sourceID);
    // No pyramid, no levels and an empty first level are all reported the same way. Past this test
    // the code may rely on a first level with content.
    if (!pyramid || pyramid->levels().empty() || pyramid->levels().front().empty()) {
        // Laid out once: every clip of a missing file says the same.
        static const QFont font = controlFont(10.0, QFont::Medium);
        static const QStaticText missing = [] {
            QStaticText text(QStringLiteral("Media missing"));
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), font);
            return text;
        }();
        // The text is clipped to this box so it can't run out of a narrow clip, and intersecting
        // keeps whatever clip the caller had set.
        const QRectF box(rect.left() + 6.0, rect.center().y() - 7.0, std::max(rect.width() - 6.0, 0.0), 14.0);
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.setFont(font);
        painter.setPen(colors.muted);
        painter.drawStaticText(box.topLeft(), missing);
        painter.restore();
        return;
    }
    // Only the part being painted is worked out, so the cost follows the visible width and not the
    // clip's length.
    const QRectF visible = rect.intersected(paintBounds());
    if (visible.isEmpty()) return;
    // A full-scale peak stops 4% of the height short of each edge: 46 points either side of the
    // middle in a rectangle 100 tall.
    const double mid = rect.center().y(), half = rect.height() * 0.46;
    const double pps = paintViewport().pixelsPerSample();
    const WaveformSource source = WaveformSource::of(clip, laneState.clock, pps);
    // One bar per column, at least a point tall. Runs of columns without a gap become one
    // outline each (along the tops, back along the bottoms), and all of them one fill: the
    // columns never overlap, so the picture is that of a bar per column, at a fraction of the
    // cost of drawing the bars one by one.
    QPainterPath path;
    std::vector<QPointF> tops, bottoms;
    tops.reserve(static_cast<std::size_t>(std::max(2.0 * visible.width() + 2.0, 0.0)));
    bottoms.reserve(tops.capacity());
    const auto closeRun = [&] {
        if (tops.empty()) return;
        QPolygonF outline;
        outline.reserve(static_cast<qsizetype>(tops.size() + bottoms.size()));
        for (const QPointF& point : tops) outline.append(point);
        for (auto point = bottoms.rbegin(); point != bottoms.rend(); ++point) outline.append(*point);
        path.addPolygon(outline);
        path.closeSubpath();
        tops.clear();
        bottoms.clear();
    };
    // Columns start on whole points, so a partial repaint lands on the same columns as a full one.
    for (double x = std::floor(visible.left()); x < visible.right(); x += 1.0) {
        const double p = (x - rect.left()) / pps;
        const std::optional<WaveLevel> level = waveformColumn(source, *pyramid, p);
        if (!level) {
            // Ending the run here keeps the outline from bridging the gap.
            closeRun();
            continue;
        }
        double top = mid - half * level->high, bottom = mid - half * level->low;
        // Silence has no height, and neither has an interpolated level; both are widened about
        // their centre to stay visible as a line.
        if (bottom - top < 1.0) {
            const double centre = (top + bottom) / 2.0;
            top = centre - 0.5;
            bottom = centre + 0.5;
        }
        tops.emplace_back(x, top);
        tops.emplace_back(x + 1.0, top);
        bottoms.emplace_back(x, bottom);
        bottoms.emplace_back(x + 1.0, bottom);
    }
    closeRun();
    if (path.isEmpty()) return;
    QColor fill = blended(color, 0.35, colors.silver);
    fill.setAlphaF(fill.alphaF() * 0.85f);
    // The alpha moves from the colour to the painter's opacity, because fillTranslucentPath wants
    // an opaque colour for its picture. An alpha of 0.85 under an opacity of 0.5 blends at 0.425.
    const double alpha = fill.alphaF();
    fill.setAlphaF(1.0f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setOpacity(painter.opacity() * alpha);
    fillTranslucentPath(painter, path, fill);
    painter.restore();
}

void ArrangementCanvas::fillTranslucentPath(QPainter& painter, const QPainterPath& path, const QColor& color) {
    // Blending a rasterised path hands its spans to Qt's thread pool, which costs far more
    // than the blend. Copying spans and blending images do not: the path goes opaque into a
    // picture on the target's own pixel grid, and the picture is blended at the painter's
    // opacity, which is the same blend.
    const QTransform device = painter.deviceTransform();
    // Only shifting and an equal, positive scale on both axes let the picture's pixels match the
    // target's one to one. Anything else takes the plain fill below.
    const bool aligned = device.type() <= QTransform::TxScale && device.m11() == device.m22() && device.m11() > 0.0;
    const QRectF area = aligned ? device.mapRect(path.boundingRect()) : QRectF();
    const int x0 = static_cast<int>(std::floor(area.left())), y0 = static_cast<int>(std::floor(area.top()));
    const int w = static_cast<int>(std::ceil(area.right())) - x0, h = static_cast<int>(std::ceil(area.bottom())) - y0;
    // Empty areas, sides over 8192 pixels and other composition modes are also filled directly;
    // the limit bounds the memory the scratch image can hold on to.
    if (!aligned || !(w > 0 && h > 0 && w <= 8192 && h <= 8192) || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        painter.fillPath(path, color);
        return;
    }
    // The scratch image only grows, each side on its own, so repeated paints soon stop allocating.
    // It therefore holds old pixels, and the part about to be used must be cleared first.
    if (pathScratch_.width() < w || pathScratch_.height() < h)
        pathScratch_ = QImage(std::max(w, pathScratch_.width()), std::max(h, pathScratch_.height()),
                              QImage::Format_ARGB32_Premultiplied);
    {
        QPainter scratch(&pathScratch_);
        // With the default mode a transparent fill would change nothing; Source overwrites the old
        // pixels.
        scratch.setCompositionMode(QPainter::CompositionMode_Source);
        scratch.fillRect(QRect(0, 0, w, h), Qt::transparent);
        // Edge coverage copied onto transparent pixels, then blended, is the antialiased blend.
        scratch.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::Antialiasing));
        // The extra shift puts the area's top left device pixel at the scratch image's origin.
        scratch.setTransform(device * QTransform::fromTranslate(-x0, -y0));
        scratch.fillPath(path, color);
    }
    // This wraps the scratch pixels without copying them, so it must use the scratch image's own
    // line length and be drawn before that image is replaced. The painter above has ended by now,
    // as its block is closed.
    QImage picture(pathScratch_.constBits(), w, h, pathScratch_.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    // The ratio turns w pixels back into w / m11 units, so drawing at the mapped-back origin
    // neither scales nor shifts the picture.
    picture.setDevicePixelRatio(device.m11());
    painter.drawImage(device.inverted().map(QPointF(x0, y0)), picture);
}

void ArrangementCanvas::drawMiniNotes(QPainter& painter, const MidiClip& clip, const QRectF& rect,
                                      const QColor& color) {
    const MidiSource* source = laneState.midiSource(clip.sourceID);
    if (source == nullptr || rect.height() <= 6.0) return;
    std::vector<const MidiNote*> notes;
    // Starting from the opposite extremes lets the first note set both bounds.
    int lowest = 127, highest = 0;
    for (const MidiNote& note : source->notes.notes()) {
        // A note belongs to the clip by its start: one on the first tick counts, one on the end
        // tick doesn't.
        if (note.start < clip.offsetTicks || note.start >= clip.offsetTicks + clip.lengthTicks) continue;
        notes.push_back(&note);
        lowest = std::min(lowest, note.pitch);
        highest = std::max(highest, note.pitch);
    }
    if (notes.empty()) return;
    const int span = highest - lowest;
    const double r = miniNoteRowHeight(rect.height(), span);
    const double ppt = paintViewport().pixelsPerSample() * samplesPerTick(laneState.clock);
    const QColor fill = blended(color, 0.45, ThemeColors::current().silver);
    QColor mutedFill = fill;
    mutedFill.setAlphaF(fill.alphaF() * 0.3f);
    for (const MidiNote* note : notes) {
        const double rel = static_cast<double>(note->start - clip.offsetTicks);
        const double x = rect.left() + ppt * rel;
        const double reach = std::min(static_cast<double>(clip.lengthTicks), rel + static_cast<double>(note->length));
        // One point is left free before the next note, short notes keep 1.5 points, and the bar
        // ends at the clip's right edge. At 0.1 points per tick, 240 ticks are drawn 23 wide.
        const double w = std::min(std::max(ppt * (reach - rel) - 1.0, 1.5), rect.right() - x);
        // The rows are centred as a block. With a span of 12 and rows of 3.6, the 13 rows take
        // 46.8 points: the highest note starts 23.4 above the centre, the lowest 19.8 below it.
        const double y = rect.center().y() + r * (span + 1) / 2.0 - r * (note->pitch - lowest + 1);
        painter.fillRect(QRectF(x, y, w, std::max(r - 0.5, 1.5)), note->muted ? mutedFill : fill);
    }
}

} // namespace quorl::studio
