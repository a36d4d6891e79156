// Trimming a clip's edge within its source, dragging a clip's source out of the canvas, and
// the edge scroller that moves the arrangement while a drag nears an edge.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/controls/text/BoundedText.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/SourceDrag.h"

#include "studio/model/project/Curves.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

using namespace canvasdrawing;

namespace {

// Handles three drags that go beyond moving a clip. For a trim, updateTrimPreview limits the edge
// to what the source can supply and stores a start and length without touching the session;
// commitTrim takes such a pair and works out the matching source offset. A source drag drops the
// current gesture first, then runs a system drag with a payload naming the source and frame range.
// The edge scroller, made on first use, shifts the viewport and feeds the pointer position back
// into drag().
constexpr double dragImageWidth = 140.0;
constexpr double dragImageHeight = 28.0;

// The shortest clip a trim leaves: 120 ticks at the opening tempo, the fraction cut off.
std::int64_t minimumLength(const MusicalClock& clock) {
    // At 22.96875 samples per tick, 2756.25 becomes 2756.
    return static_cast<std::int64_t>(std::trunc(samplesPerTick(clock) * 120.0));
}

// Where source frame `frame` of a warped clip lies on the timeline.
std::int64_t warpedSample(const AudioClip& clip, const MusicalClock& clock, double frame) {
    // The map is anchored where source frame 0 would lie if the clip had no warp: its start less
    // its source offset. Ticks from the map count from that anchor, so it is added back before
    // converting to samples.
    const WarpMap map{clip.warp, clock, clock.ticksAtSample(static_cast<double>(clip.start - clip.sourceOffset))};
    return rounded(clock.samplesAtTicks(map.anchorTick + map.tickAtSourceFrame(frame)));
}

// A single marker places nothing: such a clip trims as an unwarped one.
bool warped(const AudioClip& clip) { return clip.warp.size() >= 2; }

} // namespace

// Works from the clip's stored edges and not from the last preview, so pointer moves do not add up
// and dragging back restores the old edge.
void ArrangementCanvas::updateTrimPreview(const Clip& clip, bool left, std::int64_t sample, bool bypass) {
    const MusicalClock& clock = laneState.clock;
    const std::int64_t e = snappedSample(sample, bypass);
    const std::int64_t m = minimumLength(clock);
    std::int64_t start = 0, length = 0;
    if (const MidiClip* midi = clip.midi()) {
        const std::int64_t s = samplesForTicks(clock, midi->startTicks);
        const std::int64_t end = samplesForTicks(clock, midi->startTicks + midi->lengthTicks);
        if (left) {
            // Where the clip's content begins. The left edge can uncover the hidden offset up to
            // here but no more; the right edge of a MIDI clip has no such limit.
            const std::int64_t zero = samplesForTicks(clock, midi->startTicks - midi->offsetTicks);
            // The minimum length is applied last and so beats the other limits: with end 48000, m
            // 3000 and e 47000, the start is held at 45000.
            start = std::min(end - m, std::max({e, zero, std::int64_t{0}}));
            length = end - start;
        } else {
            start = s;
            length = std::max(e - s, m);
        }
    } else {
        const AudioClip& audio = *clip.audio();
        const std::int64_t end = audio.start + audio.length;
        const std::int64_t u = audio.start - audio.sourceOffset;
        // A reversed clip shows later source frames at its left edge and earlier ones at its
        // right, which swaps the room available on either side. Warped clips take the warp limits
        // instead.
        const bool reversed = audio.sound.reversed && !warped(audio);
        if (left) {
            // Take a start of 50000, a length of 30000, an offset of 20000 and 100000 source
            // frames. Played forward, the left edge can reach 30000; reversed, 50000 unused frames
            // lie to its left, so it can reach 0.
            const std::int64_t earliest = warped(audio) ? std::max(u, warpedSample(audio, clock, 0.0))
                                          : reversed    ? end - (audio.sourceFrames - audio.sourceOffset)
                                                        : u;
            start = std::min(end - m, std::max({e, earliest, std::int64_t{0}}));
            length = end - start;
        } else {
            // With the same clip the right edge can reach 130000 forward, but 100000 reversed, as
            // just the 20000 frames of the offset remain there.
            const std::int64_t latest = warped(audio)
                                            ? warpedSample(audio, clock, static_cast<double>(audio.sourceFrames))
                                        : reversed ? end + audio.sourceOffset
                                                   : u + audio.sourceFrames;
            start = audio.start;
            // The minimum length wins here too, even where it passes the end of the source.
            length = std::max(start + m, std::min(latest, e)) - start;
        }
    }
    trimPreview = TrimPreview{clip.id(), start, length};
}

void ArrangementCanvas::commitTrim(const Clip& clip, std::int64_t start, std::int64_t length) {
    const std::string id = clip.id(); // outlives the refresh the commit makes
    if (clip.midi() != nullptr) {
        const MusicalClock& clock = laneState.clock;
        const std::int64_t s = ticksForSamples(clock, start);
        const std::int64_t e = ticksForSamples(clock, start + length);
        // The offset is worked out from the session's present clip, and if that has gone the trim
        // is dropped.
        const MidiClip* current = session.state().midiClip(id);
        if (current == nullptr) return;
        // Two different samples can round to the same tick, so at least one tick is kept.
        const std::int64_t ticks = std::max<std::int64_t>(e - s, 1);
        // The offset moves with the start, which keeps the notes in place: a start pulled from
        // tick 1920 to 1440 turns an offset of 480 into 0.
        const std::int64_t offset = std::max<std::int64_t>(current->offsetTicks + (s - current->startTicks), 0);
        session.clips().resizeMidiClip(id, s, offset, ticks);
        return;
    }
    const AudioClip* current = session.state().audioClip(id);
    if (current == nullptr) return;
    const std::int64_t oldEnd = current->start + current->length;
    // The offset follows the edge where the lowest used source frame sits. Forward that is the
    // left edge; reversed it is the right one, so an end pulled in from 80000 to 75000 raises an
    // offset of 20000 to 25000, while a left trim leaves it alone.
    const std::int64_t offset = std::max<std::int64_t>(
        current->sound.reversed && !warped(*current) ? current->sourceOffset + (oldEnd - (start + length))
                                                         : current->sourceOffset + (start - current->start),
        0);
    session.clips().trimAudioClip(id, start, offset, length);
}

QDrag* ArrangementCanvas::makeSourceDrag(const AudioClip& clip, QPointF at) {
    // The range counts source frames and stops just before offset plus length.
    const SourceDrag payload{clip.sourceID, SourceDrag::Range{clip.sourceOffset, clip.sourceOffset + clip.length}};
    auto* data = new QMimeData;
    data->setData(QString::fromUtf8(SourceDrag::mimeType.data(), static_cast<int>(SourceDrag::mimeType.size())),
                  QByteArray::fromStdString(payload.encoded()));

    const double scale = devicePixelRatioF();
    // The pixmap is sized in device pixels, 280 by 56 at a scale of 2. Setting the ratio below
    // lets the painting go on in 140 by 28 units.
    QPixmap image(QSize(static_cast<int>(std::lround(dragImageWidth * scale)),
                        static_cast<int>(std::lround(dragImageHeight * scale))));
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The braces end the painter before the pixmap is handed to the drag.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const RGBColor rgb = session.trackColor(clip.trackID);
        QColor color = QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                                        static_cast<float>(rgb.blue));
        color.setAlphaF(0.85f);
        QPainterPath shape;
        const QRectF whole(0.0, 0.0, dragImageWidth, dragImageHeight);
        shape.addRoundedRect(whole, 3.0, 3.0);
        painter.fillPath(shape, color);
        painter.setFont(controlFont(11.0, QFont::DemiBold));
        painter.setPen(ThemeColors::current().onAccent);
        painter.drawText(whole.adjusted(8.0, 7.0, -8.0, -7.0), Qt::AlignLeft | Qt::AlignVCenter,
                         boundedText(clipName(Clip{clip})));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    // The pointer sits 12 points in from the image's left end, halfway down.
    drag->setHotSpot(QPoint(12, 14));
    (void)at;
    return drag;
}

void ArrangementCanvas::beginSourceDrag(const AudioClip& clip, QPointF at) {
    // The move ends first, so the release that follows the drag commits nothing.
    gesture = Gestures::None{};
    dragStarted = false;
    if (dragCursor != DragCursor::none) {
        dragCursor = DragCursor::none;
        unsetCursor();
    }
    setNeedsDisplay();
    QDrag* drag = makeSourceDrag(clip, at);
    // The one nested loop a mouse handler may start: the system drag owns the pointer.
    if (execDrag)
        execDrag(*drag);
    else
        drag->exec(Qt::CopyAction);
    drag->deleteLater();
}

// The scroller is built once and kept, so its callbacks look up the viewport and layout when they
// run instead of capturing them.
EdgeScroller& ArrangementCanvas::scroller() {
    if (edgeScroller) return *edgeScroller;
    QPointer<ArrangementCanvas> self(this);
    auto scroll = [self](double dx, double dy) {
        if (!self) return false;
        ArrangementViewport& viewport = self->session.arrangementViewport();
        const ShownTakeLanes takes = self->shownTakeLanes();
        const ArrangementLayout layout(self->laneState, viewport, QRectF(self->rect()),
                                       self->session.visibleAutomation(), takes);
        const double last = layout.offsets.empty() ? 0.0 : layout.offsets.back();
        // Scrolling may go 120 pixels past the last lane. With lanes ending at 600, no master and
        // a view 400 high, the limit is 320; content that fits gives 0.
        const double limit =
            std::max(0.0, last + (layout.showsMaster ? LaneMetrics::automationLaneHeight : 0.0) + 120.0 -
                              viewport.laneHeight());
        // The horizontal step is in pixels and is turned into samples at the current zoom. It
        // stops at 0 on the left and has no limit on the right.
        const double origin = std::max(0.0, viewport.originSample + dx / viewport.pixelsPerSample());
        const double y = std::min(std::max(0.0, viewport.scrollY + dy), limit);
        // False reports that nothing moved, as when both directions are already at their limits.
        if (origin == viewport.originSample && y == viewport.scrollY) return false;
        viewport.originSample = origin;
        viewport.scrollY = y;
        // Called after both fields are written, so it sees the finished position.
        self->viewportMoved();
        return true;
    };
    auto redrag = [self](QPointF point, Qt::KeyboardModifiers modifiers) {
        // Runs the drag again at the given point, because the same pixel stands for another sample
        // once the viewport has moved.
        if (self) self->drag(point, modifiers, nullptr);
    };
    edgeScroller = std::make_shared<EdgeScroller>(this, std::move(scroll), std::move(redrag));
    return *edgeScroller;
}

} // namespace quorl::studio
