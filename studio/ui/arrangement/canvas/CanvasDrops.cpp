// Audio files and sources dropped on the canvas: where they land, what they make.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/arrangement/SourceDrag.h"

#include "studio/model/session/Session.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace quorl::studio {

namespace {

// Handles audio dragged onto the canvas in two stages. While the drag hovers, updateDrop decides
// whether the data is usable and stores a drop target with track, sample and label; on the drop,
// performDrop takes that target out and makes the clips. The drop therefore lands where the last
// label said, and without an earlier accepted updateDrop it does nothing. The data itself is read
// again at the drop, with a source of the project taking precedence over files.
std::string decimal(std::size_t n) { return std::to_string(n); }

// A source payload of a drag of ours that names a source of the project.
std::optional<SourceDrag> ownSource(const QMimeData& data, bool fromThisApplication, const ProjectState& state) {
    if (!fromThisApplication) return std::nullopt;
    std::optional<SourceDrag> drag = SourceDrag::read(data);
    // The payload may name a source the project does not hold, and there would be nothing to
    // place.
    if (drag && state.source(drag->sourceID) == nullptr) return std::nullopt;
    return drag;
}

} // namespace

std::vector<std::string> ArrangementCanvas::droppedURLs(const QMimeData& data) {
    std::vector<std::string> files;
    if (!data.hasUrls()) return files;
    for (const QUrl& url : data.urls()) {
        // Links that are not local files and files that are not audio are passed over one by one,
        // so a mixed drop still brings in its audio, in the order given.
        if (!url.isLocalFile()) continue;
        const std::string path = url.toLocalFile().toStdString();
        if (Session::isAudioFile(path)) files.push_back(path);
    }
    return files;
}

Qt::DropAction ArrangementCanvas::updateDrop(const QMimeData& data, QPointF at, bool fromThisApplication) {
    const auto refuse = [this] {
        const bool had = dropTarget.has_value();
        dropTarget.reset();
        // A redraw is needed only if a target was showing; refused moves keep arriving while such
        // a drag hovers.
        if (had) setNeedsDisplay();
        return Qt::IgnoreAction;
    };
    // Device drags are turned away first, before their data can be looked at as a source or a
    // file.
    if (DeviceDrag::current() || (data.hasText() && DeviceDrag::parse(data.text().toStdString()))) return refuse();
    const std::optional<SourceDrag> source = ownSource(data, fromThisApplication, laneState);
    const std::vector<std::string> files = source ? std::vector<std::string>{} : droppedURLs(data);
    if (!source && files.empty()) return refuse();

    // Snapping left of the beginning could give a negative position, so the sample stops at 0.
    const std::int64_t sample = std::max<std::int64_t>(snappedSample(sampleAt(at.x()), false), 0);
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, session.arrangementViewport(), QRectF(rect()), session.visibleAutomation(),
                                   takes);
    std::optional<int> index = layout.trackIndex(at.y());
    // A bus is treated like empty space: with no index, the drop asks for a new track.
    if (index && laneState.tracks.notes()[static_cast<std::size_t>(*index)].kind == TrackKind::bus) index.reset();
    const std::string position =
        laneState.clock.barsBeatsLabel(canvasdrawing::ticksForSamples(laneState.clock, sample));
    // This is 0 for a source, which therefore reads like a single file. Three files over a track
    // give "Place 3 files at" and the position, and over empty space "3 new tracks at" and the
    // position.
    const std::size_t n = files.size();
    std::string label;
    if (!index)
        label = n < 2 ? "New track at " + position : decimal(n) + " new tracks at " + position;
    else
        label = n < 2 ? "Place at " + position : "Place " + decimal(n) + " files at " + position;
    DropTarget next{index, sample, label};
    // Moves within the same snapped step and track give an equal target and cause no redraw.
    if (dropTarget != next) {
        dropTarget = std::move(next);
        setNeedsDisplay();
    }
    return Qt::CopyAction;
}

bool ArrangementCanvas::performDrop(const QMimeData& data, bool fromThisApplication) {
    // The target is taken out at once, so its highlight goes away whether or not the drop
    // succeeds.
    const std::optional<DropTarget> target = std::exchange(dropTarget, std::nullopt);
    setNeedsDisplay();
    if (!target) return false;
    // The track the target named, when the project still has it at that place.
    std::optional<std::string> trackID;
    const auto& tracks = laneState.tracks.notes();
    // The track list may have changed since the target was stored, so the index is checked again;
    // when it no longer fits, no track is passed on.
    if (target->trackIndex && *target->trackIndex >= 0 && static_cast<std::size_t>(*target->trackIndex) < tracks.size())
        trackID = tracks[static_cast<std::size_t>(*target->trackIndex)].id;
    if (const std::optional<SourceDrag> source = ownSource(data, fromThisApplication, session.state())) {
        std::optional<FrameRange> range;
        if (source->range) range = FrameRange{source->range->start, source->range->end};
        // Placing a source is judged by its effect: the drop counts as done only if the session's
        // revision changed.
        const std::uint64_t before = session.state().revision;
        session.placeSource(source->sourceID, range, trackID, target->sample);
        return session.state().revision != before;
    }
    const std::vector<std::string> files = droppedURLs(data);
    if (files.empty()) return false;
    return session.importAudio(files, trackID, target->sample);
}

void ArrangementCanvas::dragEnterEvent(QDragEnterEvent* event) {
    // Qt gives a source object only for drags that began in this application, which is what lets a
    // source payload be accepted.
    const Qt::DropAction action = updateDrop(*event->mimeData(), event->position(), event->source() != nullptr);
    if (action == Qt::IgnoreAction) return event->ignore();
    event->setDropAction(action);
    event->accept();
}

void ArrangementCanvas::dragMoveEvent(QDragMoveEvent* event) {
    const Qt::DropAction action = updateDrop(*event->mimeData(), event->position(), event->source() != nullptr);
    if (action == Qt::IgnoreAction) return event->ignore();
    event->setDropAction(action);
    event->accept();
}

void ArrangementCanvas::dragLeaveEvent(QDragLeaveEvent* event) {
    dropTarget.reset();
    setNeedsDisplay();
    event->accept();
}

void ArrangementCanvas::dropEvent(QDropEvent* event) {
    // The event is accepted only when something was made, so the side that started the drag learns
    // of a failed drop.
    if (performDrop(*event->mimeData(), event->source() != nullptr)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace quorl::studio
