// What a clip shows inside: the waveform of its audio or the bars of its notes.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/CanvasDrawing.h"

#include "studio/model/Engine.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace canvasdrawing {

// A warp map needs at least two markers; with fewer the clip plays straight. Its anchor is the
// tick where source frame zero would fall: a clip starting at sample 48000 with an offset of 12000
// is anchored at sample 36000.
WaveformSource WaveformSource::of(const AudioClip& clip, const MusicalClock& clock, double pixelsPerSample) {
    WaveformSource source{clip, clock, std::nullopt, pixelsPerSample};
    if (clip.warp.size() >= 2)
        source.warp = WarpMap{clip.warp, clock, clock.ticksAtSample(static_cast<double>(clip.start - clip.sourceOffset))};
    return source;
}

// Turns one pixel column into a level: p, in samples from the clip's left edge, is mapped to the
// source frames lo to hi, their peak is read from the pyramid, and gain and fades are applied. No
// value means a gap in the drawing.
std::optional<WaveLevel> waveformColumn(const WaveformSource& source, WaveformPyramid& pyramid, double p) {
    const AudioClip& clip = source.clip;
    const double pps = source.pixelsPerSample;
    // Written so that NaN fails too; the code below divides by this scale.
    if (!(pps > 0.0) || !std::isfinite(pps)) return std::nullopt;
    double lo = 0.0, hi = 0.0;
    if (source.warp) {
        const auto frameAt = [&](double sample) {
            return source.warp->sourceFrameAtTick(source.clock.ticksAtSample(sample) - source.warp->anchorTick);
        };
        const double start = static_cast<double>(clip.start);
        lo = frameAt(start + p);
        // The small minimum keeps the range positive where the map yields no advance between the
        // two edges.
        hi = std::max(lo + 0.001, frameAt(start + p + 1.0 / pps));
        if (hi <= 0.0 || lo >= static_cast<double>(clip.sourceFrames)) return std::nullopt;
    } else if (clip.sound.reversed) {
        // Reversed clips are read back from their end. With offset 100, length 1000, p 10 and 10
        // samples per column, the range is 1080 to 1090. The lower limit keeps the column from
        // reading frames before the clip's offset.
        hi = static_cast<double>(clip.sourceOffset + clip.length) - p;
        lo = std::max(static_cast<double>(clip.sourceOffset), hi - 1.0 / pps);
    } else {
        lo = static_cast<double>(clip.sourceOffset) + p;
        hi = lo + 1.0 / pps;
    }
    double f = hi - lo;
    // A column straddling the start of the source counts only its part from frame zero: -4 to 6
    // becomes 0 to 6, with f 6.
    if (lo < 0.0) {
        f = hi;
        lo = 0.0;
    }
    double low = 0.0, high = 0.0;
    // With less than one frame per column, the value is interpolated between two neighbouring
    // frames, so close zooms show a line instead of steps. At lo 10.25 it lies a quarter of the
    // way from frame 10 to 11; with no next frame the first value is held.
    if (f < 1.0) {
        const double e = std::floor(lo);
        const auto frame = static_cast<std::int64_t>(e);
        const std::optional<WavePeak> first = pyramid.peak(frame, frame + 1, 1.0);
        if (!first) return std::nullopt;
        const std::optional<WavePeak> second = pyramid.peak(frame + 1, frame + 2, 1.0);
        const double a = first->high, b = second ? second->high : first->high;
        low = high = a + (b - a) * (lo - e);
    } else {
        // The frame range is rounded outwards and holds at least one frame, while f stays exact:
        // 10.5 to 14.2 reads frames 10 up to 15 with f 3.7.
        const auto from = static_cast<std::int64_t>(std::floor(lo));
        const auto to = std::max(static_cast<std::int64_t>(std::ceil(hi)), from + 1);
        const std::optional<WavePeak> peak = pyramid.peak(from, to, f);
        if (!peak) return std::nullopt;
        low = peak->low;
        high = peak->high;
    }
    double q = std::pow(10.0, clip.sound.gainDB / 20.0);
    const double n = std::trunc(p);
    const double fadeIn = static_cast<double>(clip.sound.fadeIn), fadeOut = static_cast<double>(clip.sound.fadeOut);
    const double length = static_cast<double>(clip.length);
    // Both fades follow a raised cosine. With a fade of 1000 samples the factor is 0 at n 0 and
    // 0.5 at n 500; where the fades overlap, both factors apply.
    if (fadeIn > 0.0 && n < fadeIn) q *= 0.5 - 0.5 * std::cos(M_PI * n / fadeIn);
    if (fadeOut > 0.0 && n > length - fadeOut) q *= 0.5 - 0.5 * std::cos(M_PI * (length - n) / fadeOut);
    return WaveLevel{std::max(q * low, -1.0), std::min(q * high, 1.0)};
}

// Shares the height, less 6 points, among at least 12 rows, so a narrow pitch range doesn't grow
// into thick bars. A height of 66 with span 21 gives 60 / 24 = 2.5 points.
double miniNoteRowHeight(double height, int span) noexcept {
    return std::clamp((height - 6.0) / std::max(span + 3.0, 12.0), 1.5, 5.0);
}

} // namespace canvasdrawing

using namespace canvasdrawing;

// A set pyramidFor replaces the session's store. Otherwise the loader holds a bare pointer to the
// session's engine and must not be called after that engine is gone.
std::shared_ptr<WaveformPyramid> ArrangementCanvas::pyramidOf(const std::string& sourceID) {
    if (pyramidFor) return pyramidFor(sourceID);
    WaveformEngine engine;
    engine.document = static_cast<std::uint64_t>(session.documentGeneration());
    Engine* bridge = &session.engine();
    engine.waveform = [bridge](const std::string& id) { return bridge->waveform(id); };
    return session.waveforms().pyramid(sourceID, engine);
}

void ArrangementCanvas::drawWaveform(QPainter& painter, const AudioClip& clip, const QRectF& rect,
                                     const QColor& color) {
    if (rect.height() <= 6.0) return;
    const ThemeColors& colors = ThemeColors::current();
    const std::shared_ptr<WaveformPyramid> pyramid = pyramidOf(clip.sourceID);
    if (!pyramid || pyramid->levels().empty() || pyramid->levels().front().empty()) {
        painter.setFont(controlFont(10.0, QFont::Medium));
        painter.setPen(colors.muted);
        painter.drawText(QRectF(rect.left() + 6.0, rect.center().y() - 7.0, std::max(rect.width() - 6.0, 0.0), 14.0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("Media missing"));
        return;
    }
    // Only columns inside the area being painted are computed, so a long clip costs no more than
    // its exposed part.
    const QRectF visible = rect.intersected(paintBounds());
    if (visible.isEmpty()) return;
    const double mid = rect.center().y(), half = rect.height() * 0.46;
    const double pps = paintViewport().pixelsPerSample();
    const WaveformSource source = WaveformSource::of(clip, laneState.clock, pps);
    // One vertical stroke per column, at least a point tall, all in one call; gaps are
    // columns left out.
    std::vector<QLineF> lines;
    lines.reserve(static_cast<std::size_t>(std::max(visible.width() + 1.0, 0.0)));
    for (double x = std::floor(visible.left()); x < visible.right(); x += 1.0) {
        // Measured from the clip's own edge, not the painted area's, so a partial repaint gives a
        // column the same level as a full one.
        const double p = (x - rect.left()) / pps;
        const std::optional<WaveLevel> level = waveformColumn(source, *pyramid, p);
        if (!level) continue;
        double top = mid - half * level->high, bottom = mid - half * level->low;
        if (bottom - top < 1.0) {
            const double centre = (top + bottom) / 2.0;
            top = centre - 0.5;
            bottom = centre + 0.5;
        }
        lines.emplace_back(x + 0.5, top, x + 0.5, bottom);
    }
    QColor fill = blended(color, 0.35, colors.silver);
    fill.setAlphaF(fill.alphaF() * 0.85f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(fill, 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    painter.restore();
}

void ArrangementCanvas::drawMiniNotes(QPainter& painter, const MidiClip& clip, const QRectF& rect,
                                      const QColor& color) {
    const MidiSource* source = laneState.midiSource(clip.sourceID);
    if (source == nullptr || rect.height() <= 6.0) return;
    std::vector<const MidiNote*> notes;
    int lowest = 127, highest = 0;
    for (const MidiNote& note : source->notes.notes()) {
        // The window is half open and judged by the note's start: a note that begins before the
        // offset is left out even if it reaches into the clip.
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
        // Cuts the note at the clip's end: in a clip of 960 ticks, a note at 900 lasting 240
        // reaches only 960.
        const double reach = std::min(static_cast<double>(clip.lengthTicks), rel + static_cast<double>(note->length));
        // One point is taken off to part adjoining notes, with a minimum of 1.5; the limit at the
        // clip's right edge is applied last and wins.
        const double w = std::min(std::max(ppt * (reach - rel) - 1.0, 1.5), rect.right() - x);
        // Centres the block of span + 1 rows in the clip, lowest pitch at the bottom. With centre
        // 50, r 5 and span 2, the lowest note's top is 52.5 and the highest note's 42.5.
        const double y = rect.center().y() + r * (span + 1) / 2.0 - r * (note->pitch - lowest + 1);
        painter.fillRect(QRectF(x, y, w, std::max(r - 0.5, 1.5)), note->muted ? mutedFill : fill);
    }
}

} // namespace quorl::studio
