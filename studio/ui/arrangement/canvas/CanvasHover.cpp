// What a press would do, shown before it: the cursor and the split, clip and curve marks
// under a pointer that moves with no button held.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/session/Session.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace quorl::studio {

using namespace canvasdrawing;

namespace {

// Has to equal the height that the press code uses for its loop band.
constexpr double loopStripHeight = 16.0;

// Re-runs the hover when a modifier goes down or up while the pointer is over the canvas:
// Control switches the split mark's snapping.
class ModifierMonitor final : public QObject {
public:
    ModifierMonitor(QObject* parent, std::function<void(Qt::KeyboardModifiers)> changed)
        : QObject(parent), changed_(std::move(changed)) {
        // Installed on the application rather than the canvas, so modifier keys are noticed even
        // while another widget has the keyboard focus.
        qApp->installEventFilter(this);
    }
    ~ModifierMonitor() override {
        if (qApp != nullptr) qApp->removeEventFilter(this);
    }
    // Watches without consuming: it returns false on every path, so the keys still reach their
    // receiver. Qt may show one key press to the filter several times on its way through window
    // and widgets, so the callback has to bear being repeated.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            // Auto-repeat is skipped because a held key changes nothing. For a key event,
            // modifiers() gives the state after the key went down or up, which is what the hover
            // needs.
            if (!key->isAutoRepeat()) changed_(key->modifiers());
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void(Qt::KeyboardModifiers)> changed_;
};

} // namespace

void ArrangementCanvas::installModifierMonitor() {
    // Called on each hover, so it does nothing once a monitor exists.
    if (modifierMonitor_ || qApp == nullptr) return;
    // The monitor is a child of the canvas and goes with it, which keeps the captured `this` from
    // being used afterwards. It re-runs the hover at the last known point, and not while a gesture
    // is in progress, since a drag has its own display.
    modifierMonitor_ = new ModifierMonitor(this, [this](Qt::KeyboardModifiers modifiers) {
        if (hoverPoint_ && std::holds_alternative<Gestures::None>(gesture)) hover(*hoverPoint_, modifiers);
    });
}

const QCursor& ArrangementCanvas::cursorFor(HoverCursor cursor) {
    // Built on the first call and kept for the whole run, so the returned references stay valid.
    static const QCursor arrow(Qt::ArrowCursor), leftRight(Qt::SizeHorCursor), openHand(Qt::OpenHandCursor),
        cross(Qt::CrossCursor), upDown(Qt::SizeVerCursor);
    switch (cursor) {
    case HoverCursor::arrow: return arrow;
    case HoverCursor::resize: return leftRight;
    case HoverCursor::loopBody: return openHand;
    case HoverCursor::loopStrip:
    case HoverCursor::automation: return cross;
    case HoverCursor::curve: return upDown;
    case HoverCursor::repeatHandle: return linkCursor();
    case HoverCursor::split: return splitCursor();
    case HoverCursor::mute: return muteCursor();
    }
    return arrow;
}

void ArrangementCanvas::updateCursor() {
    const QCursor& wanted = cursorFor(hoverCursor);
    const QCursor current = cursor();
    // Bitmap cursors all report the same shape, so they are told apart by the cache key of their
    // pixmap. This skips repeated calls as long as splitCursor() and its siblings hand back the
    // same pixmap each time.
    const bool same = wanted.shape() == Qt::BitmapCursor
                          ? current.shape() == Qt::BitmapCursor && current.pixmap().cacheKey() == wanted.pixmap().cacheKey()
                          : current.shape() == wanted.shape();
    if (same) return;
    setCursor(wanted);
    if (cursorCalls) cursorCalls(wanted);
}

// Finds the piece of curve under the pointer in three steps: the automation row, the two
// neighbouring points around the pointer's tick, and the distance to the drawn curve. The result
// names the piece by the index of its left point.
std::optional<ArrangementCanvas::CurveRef> ArrangementCanvas::automationSegment(QPointF at) const {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const std::vector<AutomationRow> rows = automationRows(layout);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const AutomationRow& r) { return r.rect.contains(at); });
    if (row == rows.end()) return std::nullopt;
    std::vector<AutomationPoint> points;
    // While an edit is previewed, its points are what the canvas shows, so they take precedence
    // over the stored lane.
    if (automationPreview && automationPreview->trackID == row->owner && automationPreview->parameter == row->parameter)
        points = automationPreview->points;
    else if (const AutomationLane* lane = laneState.automationLane(row->owner, row->parameter))
        points = lane->points;
    if (points.size() < 2) return std::nullopt;
    const MusicalClock& clock = laneState.clock;
    const std::int64_t t = ticksForSamples(clock, sampleAt(at.x()));
    // Relies on points sorted by tick. With points at 0, 960 and 1920 and t = 1000, the next point
    // has index 2 and the segment index is 1. Before the first point or from the last one on there
    // is no segment to bend.
    const auto next = std::find_if(points.begin(), points.end(), [t](const AutomationPoint& p) { return p.tick > t; });
    if (next == points.end() || next == points.begin()) return std::nullopt;
    // A temporary lane, so that the height is worked out by the same interpolation as for a stored
    // one, bends included.
    AutomationLane lane;
    lane.points = points;
    const std::optional<double> value = lane.valueAtTick(t);
    if (!value) return std::nullopt;
    const double curveY = automationY(row->rect, row->parameter, *value);
    if (std::abs(curveY - at.y()) > 7.0) return std::nullopt;
    const auto xOf = [&](const AutomationPoint& p) {
        return (static_cast<double>(samplesForTicks(clock, p.tick)) - viewport.originSample) * viewport.pixelsPerSample();
    };
    // Within 5 pixels of either end, horizontally, the pointer is taken to mean the point itself
    // and not the curve between.
    if (std::abs(xOf(*(next - 1)) - at.x()) <= 5.0 || std::abs(xOf(*next) - at.x()) <= 5.0) return std::nullopt;
    return CurveRef{row->owner, row->parameter, static_cast<int>(next - points.begin()) - 1};
}

void ArrangementCanvas::invalidateAutomation(const std::optional<std::string>& owner) {
    if (!owner) return;
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const std::vector<AutomationRow> rows = automationRows(layout);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const AutomationRow& r) { return r.owner == *owner; });
    if (row == rows.end()) return;
    if (!tilesShown()) return markCanvas();
    // Tiles are laid out in content coordinates, measured from sample zero and from the top of the
    // first lane. The row's rectangle is in widget coordinates, so the scroll offsets are added
    // and the ruler height is taken off.
    invalidateTiles(row->rect.translated(viewport.originSample * viewport.pixelsPerSample(), viewport.scrollY - rulerHeight));
}

// Works out what should be shown, compares it with what is shown and repaints just the
// differences, since it runs on every pointer move. The tests have to follow the order of press(),
// or cursor and marks would announce something else than the press does.
void ArrangementCanvas::hover(QPointF at, Qt::KeyboardModifiers modifiers) {
    // Kept so that a modifier key can re-run the hover without a pointer move.
    hoverPoint_ = at;
    installModifierMonitor();
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const bool inLanes = at.y() > rulerHeight;
    const bool inAutomation = inLanes && layout.automationLane(at).has_value();
    const std::optional<CurveRef> segment = inLanes ? automationSegment(at) : std::nullopt;
    const std::optional<ArrangementLayout::ClipHit> hit =
        inLanes && !inAutomation ? layout.hitClip(at) : std::nullopt;
    const ArrangementTool tool = session.arrangementTool();

    HoverCursor next = HoverCursor::arrow;
    if (at.y() < loopStripHeight) {
        next = HoverCursor::loopStrip;
        if (const std::optional<FrameRange>& loop = session.transport().loopRange()) {
            const double a = (static_cast<double>(loop->start) - viewport.originSample) * viewport.pixelsPerSample();
            const double b = (static_cast<double>(loop->end) - viewport.originSample) * viewport.pixelsPerSample();
            if (std::abs(at.x() - a) < 6.0 || std::abs(at.x() - b) < 6.0)
                next = HoverCursor::resize;
            else if (at.x() > a && at.x() < b)
                next = HoverCursor::loopBody;
        }
    } else if (inAutomation) {
        next = segment ? HoverCursor::curve : HoverCursor::automation;
    } else if (inLanes) {
        if (tool == ArrangementTool::split)
            next = HoverCursor::split;
        else if (tool == ArrangementTool::mute)
            next = HoverCursor::mute;
        else if (hit) {
            using Zone = ArrangementLayout::ClipHit::Zone;
            next = hit->zone == Zone::leftEdge || hit->zone == Zone::rightEdge ? HoverCursor::resize
                   : hit->zone == Zone::repeatHandle                          ? HoverCursor::repeatHandle
                                                                              : HoverCursor::arrow;
        }
    }

    std::optional<SplitHover> split;
    // Shown just where a cut would succeed: a position that snaps onto or beyond a clip edge gives
    // no mark.
    if (hit && tool == ArrangementTool::split)
        if (const auto sample = splitPoint(hit->clip, at.x(), Keys::of(modifiers).control))
            split = SplitHover{std::string(hit->clip.id()), *sample};
    if (split != splitHover) {
        splitHover = split;
        setNeedsDisplay();
    }

    if (segment != hoverCurve) {
        // The old owner is copied out before hoverCurve is overwritten, because its row has to be
        // redrawn without the highlight. If the new segment has the same owner, that one redraw
        // covers both.
        const std::optional<std::string> old = hoverCurve ? std::optional(hoverCurve->owner) : std::nullopt;
        invalidateAutomation(old);
        hoverCurve = segment;
        if (segment && (!old || *old != segment->owner)) invalidateAutomation(segment->owner);
    }

    const std::optional<std::string> clipID = hit ? std::optional(std::string(hit->clip.id())) : std::nullopt;
    if (clipID != hoveredClipID) {
        const std::optional<std::string> old = std::exchange(hoveredClipID, clipID);
        if (!tilesShown()) {
            markCanvas();
        } else {
            invalidateClip(old);
            invalidateClip(clipID);
        }
    }

    hoverCursor = next;
    updateCursor();
}

void ArrangementCanvas::hoverExit() {
    // Cleared first, so that a modifier key pressed after the pointer has left can't bring the
    // marks back.
    hoverPoint_.reset();
    if (hoverCurve) {
        // Copied because the owner's row is found by this name, and hoverCurve is reset right
        // afterwards.
        const std::string owner = hoverCurve->owner;
        invalidateAutomation(owner);
        hoverCurve.reset();
    }
    hoverCursor = HoverCursor::arrow;
    if (splitHover) {
        splitHover.reset();
        setNeedsDisplay();
    }
    if (const std::optional<std::string> old = std::exchange(hoveredClipID, std::nullopt)) {
        if (!tilesShown())
            markCanvas();
        else
            invalidateClip(old);
    }
    updateCursor();
}

void ArrangementCanvas::leaveEvent(QEvent* event) {
    hoverExit();
    QWidget::leaveEvent(event);
}

} // namespace quorl::studio
