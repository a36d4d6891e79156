// Take rows under a track, the comp preview, and the take being recorded.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorl::studio {

using namespace canvasdrawing;

// Paints what has been recorded in passes and what is being recorded now. For the visible tracks
// with open take lanes, drawTakes lays down a row, the takes in it, the parts of them that play,
// and last the comp preview, so that later layers cover earlier ones. While the transport records,
// drawRecordingTake puts a box on the armed tracks that reaches from the record start to the live
// position, and passes any MIDI notes captured so far to drawTakeNotes. Nothing is kept between
// paints: sizes and pitch range are worked out anew from the session.
void ArrangementCanvas::drawTakes(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    if (layout.takeLanes.empty()) return;
    const ThemeColors& colors = ThemeColors::current();
    const ArrangementViewport& boxes = layout.viewport;
    // Whole takes are placed with the layout's viewport, but playing parts and the comp preview
    // with paintViewport(), so a new element must pick the one that matches what it has to line up
    // with.
    const ArrangementViewport& parts = paintViewport();
    const auto xIn = [](const ArrangementViewport& v, double sample) {
        return (sample - v.originSample) * v.pixelsPerSample();
    };
    const MusicalClock& clock = layout.state.clock;
    const auto& tracks = layout.state.tracks.notes();
    const auto range = layout.visibleTrackRange();
    // The range is half open: upper is one past the last visible track.
    for (int i = range.lower; i < range.upper; ++i) {
        const Track& track = tracks[static_cast<std::size_t>(i)];
        if (layout.takeLanes.count(track.id) == 0) continue;
        const RGBColor c = session.trackColor(track.id);
        const QColor color = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                              static_cast<float>(c.blue), static_cast<float>(c.alpha));
        for (const ArrangementLayout::TakeRow& row : layout.takeRows(i)) {
            if (!row.rect.intersects(dirty)) continue;
            painter.fillRect(row.rect, colors.well);
            painter.fillRect(QRectF(row.rect.left(), row.rect.bottom() - 1.0, row.rect.width(), 1.0), colors.hairline);
            for (const Clip& take : layout.state.takesOn(track.id, row.lane)) {
                std::int64_t start = 0, length = 0;
                if (const AudioClip* audio = take.audio()) {
                    start = audio->start;
                    length = audio->length;
                } else {
                    // A take without audio must hold MIDI, since the pointer is read without a
                    // test.
                    const MidiClip& midi = *take.midi();
                    start = samplesForTicks(clock, midi.startTicks);
                    // Both ends are converted and subtracted, because a length in ticks has no
                    // fixed length in samples once the tempo changes inside the take.
                    length = samplesForTicks(clock, midi.startTicks + midi.lengthTicks) - start;
                }
                const double x = xIn(boxes, static_cast<double>(start));
                // A very short take still gets 3 pixels of width, so it can be seen when zoomed
                // far out.
                const QRectF box(x, row.rect.top() + 2.0,
                                 std::max(xIn(boxes, static_cast<double>(start + length)) - x, 3.0),
                                 row.rect.height() - 4.0);
                if (!box.intersects(dirty)) continue;
                drawClip(painter, take, box, color, false, true, 0.5);
                for (const FrameRange& part : layout.state.playingParts(take)) {
                    const double x0 = xIn(parts, static_cast<double>(part.start));
                    const double x1 = xIn(parts, static_cast<double>(part.end));
                    painter.save();
                    // The take is drawn again in its full box and cut down by the clip, so the
                    // picture inside a playing part lines up with the fainter one beneath it.
                    // Intersecting keeps whatever clip the painter already had.
                    painter.setClipRect(QRectF(x0, box.top(), x1 - x0, box.height()), Qt::IntersectClip);
                    drawClip(painter, take, box, color, false, false, 1.0);
                    painter.restore();
                }
            }
            if (compPreview && compPreview->trackID == track.id && compPreview->lane == row.lane) {
                const double x = xIn(parts, static_cast<double>(compPreview->range.start));
                // An empty or tiny range still shows as a band one pixel wide.
                const double w = std::max(xIn(parts, static_cast<double>(compPreview->range.end)) - x, 1.0);
                const QRectF band(x, row.rect.top() + 1.0, w, row.rect.height() - 2.0);
                painter.fillRect(band, withAlpha(colors.accent, 0.22));
                painter.save();
                painter.setPen(QPen(withAlpha(colors.accent, 0.8), 1.0));
                painter.setBrush(Qt::NoBrush);
                // Half a pixel of inset keeps the one pixel stroke inside the band: for a band
                // from 100 to 150 the line runs at 100.5 and 149.5, and its ink covers 100 to 150.
                painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
                painter.restore();
            }
        }
    }
}

void ArrangementCanvas::drawRecordingTake(QPainter& painter, const ArrangementLayout& layout) {
    if (!session.transport().isRecording()) return;
    const ThemeColors& colors = ThemeColors::current();
    const ArrangementViewport& viewport = session.arrangementViewport();
    const auto xOf = [&](double s) { return (s - viewport.originSample) * viewport.pixelsPerSample(); };
    const std::int64_t start = session.transport().recordStart();
    const std::int64_t playhead = session.transportClock().livePosition;
    const double x = xOf(static_cast<double>(start));
    // A playhead still before the record start counts as the start itself, so the width cannot
    // turn negative; the box then shows at its least width of 2.
    const double w = std::max(xOf(static_cast<double>(std::max(start, playhead))) - x, 2.0);
    const auto& armed = session.armedTrackIDs();
    const auto& tracks = layout.state.tracks.notes();
    const auto range = layout.visibleTrackRange();
    const QFont font = controlFont(10.5, QFont::DemiBold);
    for (int i = range.lower; i < range.upper; ++i) {
        const std::string& id = tracks[static_cast<std::size_t>(i)].id;
        if (armed.count(id) == 0) continue;
        const QRectF lane = layout.laneRect(i);
        const QRectF box(x, lane.top() + 2.0, w, lane.height() - 4.0);
        QPainterPath shape;
        shape.addRoundedRect(box, 2.0, 2.0);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The inner save confines the lowered opacity to the fill, so the outline is drawn at the
        // opacity the painter came with. Multiplying respects that opacity: 0.5 on entry gives a
        // fill at 0.11.
        painter.save();
        painter.setOpacity(painter.opacity() * 0.22);
        fillTranslucentPath(painter, shape, colors.clip);
        painter.restore();
        painter.setPen(QPen(colors.clip, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        painter.restore();
        if (box.width() > 70.0) {
            painter.setFont(font);
            painter.setPen(colors.silver);
            // When the start has scrolled off to the left, the label stays 7 pixels inside the
            // view instead of leaving with it.
            painter.drawText(QPointF(std::max(box.left(), 0.0) + 7.0, box.top() + 3.0 + QFontMetricsF(font).ascent()),
                             QStringLiteral("● Recording"));
        }
        // An armed track with no entry in the MIDI take gets just the box.
        const auto notes = session.transport().midiTake().find(id);
        if (notes != session.transport().midiTake().end()) drawTakeNotes(painter, notes->second, box);
    }
}

void ArrangementCanvas::drawTakeNotes(QPainter& painter, const std::vector<RecordedNote>& notes, const QRectF& box) {
    if (notes.empty()) return;
    // The pitch range comes from the notes so far, so the rows rescale when a new note falls
    // outside it. Reading front() relies on the empty test above.
    int lowest = notes.front().pitch, highest = notes.front().pitch;
    for (const RecordedNote& note : notes) {
        lowest = std::min(lowest, note.pitch);
        highest = std::max(highest, note.pitch);
    }
    // After the shift the notes keep 22 pixels from the top of the box, where the label sits, and
    // 10 from the bottom: a box 60 high leaves 28.
    const QRectF area = box.adjusted(2.0, 16.0, -2.0, -16.0).translated(0.0, 6.0);
    // Row height per pitch, counting both end pitches: 60 to 71 is 12 rows, so 28 / 12 gives about
    // 2.33. A single pitch divides by 1 and stops at the upper limit of 6.
    const double r = std::clamp(area.height() / (highest - lowest + 1), 2.0, 6.0);
    const ArrangementViewport& viewport = session.arrangementViewport();
    const auto xOf = [&](double s) { return (s - viewport.originSample) * viewport.pixelsPerSample(); };
    const std::int64_t playhead = session.transportClock().livePosition;
    const QColor fill = withAlpha(ThemeColors::current().silver, 0.85);
    for (const RecordedNote& note : notes) {
        const double x = xOf(static_cast<double>(note.start));
        // A note still held has no end yet and grows with the playhead.
        const double end = xOf(static_cast<double>(note.end.value_or(playhead)));
        // Rows count up from the bottom, the lowest pitch resting on it. Taking 1 from the height
        // leaves a gap between neighbouring pitches while rows are tall enough; at 2.33 the
        // minimum of 1.5 applies.
        painter.fillRect(QRectF(x, area.bottom() - r * (note.pitch - lowest + 1), std::max(end - x, 2.0),
                                std::max(r - 1.0, 1.5)),
                         fill);
    }
}

} // namespace quorl::studio
