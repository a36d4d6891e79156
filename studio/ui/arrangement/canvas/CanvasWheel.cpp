// The wheel, the touchpad and pinching: scrolling, zooming about the pointer and bending the
// automation segment under the pointer, committed once the scrolling rests; and the wheel over
// the track headers, which scrolls the lanes.
#include "studio/ui/arrangement/ArrangementCanvas.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace quorl::studio {

namespace {

using Phase = WheelPhases::Phase;

// How long a bend waits after the latest wheel event before it is written to the session.
constexpr auto bendRest = std::chrono::milliseconds(400);

// Sees every wheel event of the application and hands it to the canvas once.
class HeaderScrollFilter final : public QObject {
public:
    // The canvas is the parent, so the filter goes when the canvas does and the callback doesn't
    // outlive what it captured.
    HeaderScrollFilter(ArrangementCanvas& canvas, std::function<bool(QObject*, QEvent*)> forward)
        : QObject(&canvas), forward_(std::move(forward)) {
        qApp->installEventFilter(this);
    }
    ~HeaderScrollFilter() override {
        // The application object may already be gone when the program shuts down.
        if (qApp != nullptr) qApp->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        // A passed-on event travels up through the parents and comes by again: the answer
        // depends only on the event's screen position, so it is the same each time, and a
        // taken event goes no further.
        return forward_(watched, event);
    }

private:
    std::function<bool(QObject*, QEvent*)> forward_;
};

} // namespace

// The furthest the lanes may scroll down, with 120 points to spare below the last one. Lanes
// ending at 900 in a view of 600 give 420; lanes ending at 300 give a negative number, held at 0.
double ArrangementCanvas::largestScrollY() const {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const double bottom = layout.offsets.empty() ? 0.0 : layout.offsets.back();
    return std::max(bottom + (layout.showsMaster ? LaneMetrics::automationLaneHeight : 0.0) - viewport.laneHeight() +
                        120.0,
                    0.0);
}

// An event does at most one thing: a bend comes before zooming, and zooming before scrolling. A
// bend changes only the preview here; commitPendingBend writes it.
void ArrangementCanvas::scroll(QPointF at, const WheelInput& input, const WheelPhases& phases,
                               Qt::KeyboardModifiers modifiers) {
    // A NaN or infinity would otherwise end up in the stored scroll position or zoom.
    if (!std::isfinite(input.dx) || !std::isfinite(input.dy)) return;
    const Keys keys = Keys::of(modifiers);
    const bool zoomHeld = keys.command || keys.option;

    // The momentum after a bend neither scrolls nor bends.
    if (phases.momentum != Phase::none && (curveLatch || swallowMomentum)) {
        if (phases.momentum == Phase::ended) {
            swallowMomentum = false;
            curveLatch.reset();
        }
        return;
    }
    // A new gesture drops what an earlier one left behind if its end never arrived.
    if (phases.phase == Phase::began) {
        swallowMomentum = false;
        curveLatch.reset();
    }
    std::optional<CurveRef> latch = curveLatch;
    // A segment is picked at the start of a gesture or by a wheel that reports no phases, and only
    // when the movement is mainly vertical. The gesture keeps its segment even if the pointer
    // leaves it; a wheel without phases looks again at each event.
    if (!latch && (phases.phase == Phase::began || phases.phase == Phase::none) && phases.momentum == Phase::none &&
        !zoomHeld && std::abs(input.dy) >= std::abs(input.dx)) {
        latch = automationSegment(at);
        if (latch && phases.phase == Phase::began) curveLatch = latch;
    }
    // The local latch survives the reset, so this last event still bends. The momentum that
    // follows is then swallowed.
    if (phases.phase == Phase::ended && latch) {
        curveLatch.reset();
        swallowMomentum = true;
        invalidateAutomation(latch->owner);
    }

    ArrangementViewport& viewport = session.arrangementViewport();
    if (latch) {
        // A bend of another lane writes the waiting one first, so neither is lost.
        if (pendingBend_ && (pendingBend_->owner != latch->owner || pendingBend_->parameter != latch->parameter))
            commitPendingBend();
        std::vector<AutomationPoint> points;
        // Continuing from the preview lets successive events add up, since the lane doesn't have
        // the bend until it is committed.
        if (automationPreview && automationPreview->trackID == latch->owner &&
            automationPreview->parameter == latch->parameter)
            points = automationPreview->points;
        else if (const AutomationLane* lane = laneState.automationLane(latch->owner, latch->parameter))
            points = lane->points;
        const auto i = static_cast<std::size_t>(std::max(latch->index, 0));
        // A segment needs the point after it as well. If points have gone since the latch was
        // taken, or the lane has, the bend is dropped.
        if (latch->index < 0 || i + 1 >= points.size()) {
            curveLatch.reset();
            return;
        }
        const double k = input.precise ? 0.01 : 0.08;
        // The sign follows the segment's direction: a precise dy of 10 changes the curve by -0.1
        // on a rising or flat segment and by +0.1 on a falling one.
        const double sign = points[i].value <= points[i + 1].value ? -1.0 : 1.0;
        points[i].curve = std::clamp(points[i].curve + sign * input.dy * k, -1.0, 1.0);
        automationPreview = AutomationPreview{latch->owner, std::move(points), latch->parameter};
        pendingBend_ = latch;
        // The timer may fire after the canvas is gone, so it checks this pointer first.
        QPointer<ArrangementCanvas> self(this);
        TimerService& timers = session.timers();
        curveCommit = Timer(timers, timers.singleShot(bendRest, [self] {
                                if (self) self->commitPendingBend();
                            }));
        setNeedsDisplay();
    } else if (zoomHeld) {
        // Zoom is exponential, so equal steps up and down cancel out. A coarse step of 1 counts as
        // 6 and gives a factor of about 1.06.
        viewport.zoom(std::pow(1.01, input.precise ? input.dy : 6.0 * input.dy), at.x());
        setNeedsDisplay();
    } else {
        double h = input.precise ? input.dx : 8.0 * input.dx;
        double v = input.precise ? input.dy : 8.0 * input.dy;
        // Shift turns vertical movement sideways, unless the event already has a horizontal part.
        if (keys.shift && h == 0.0) std::swap(h, v);
        // Points become samples: 80 points at 0.01 points per sample move the origin by 8000. The
        // left end is held at 0, the right is open.
        viewport.originSample = std::max(viewport.originSample - h / viewport.pixelsPerSample(), 0.0);
        viewport.scrollY = std::min(std::max(viewport.scrollY - v, 0.0), largestScrollY());
        viewportMoved();
    }
}

// Reached from the timer and from a bend that moves to another segment's lane. The pending bend is
// cleared first, so a second call finds nothing to write.
void ArrangementCanvas::commitPendingBend() {
    curveCommit.cancel();
    const std::optional<CurveRef> pending = std::exchange(pendingBend_, std::nullopt);
    // The preview is written only if it still belongs to this bend and no automation gesture is
    // under way.
    if (!pending || !automationPreview || automationPreview->trackID != pending->owner ||
        automationPreview->parameter != pending->parameter || std::holds_alternative<Gestures::Automation>(gesture))
        return;
    // The preview is taken out before the session is told, so whatever reacts to the change no
    // longer finds it.
    const AutomationPreview preview = *std::exchange(automationPreview, std::nullopt);
    session.automation().setAutomation(preview.trackID, preview.parameter, preview.points, localized("Automation"));
    setNeedsDisplay();
}

void ArrangementCanvas::magnify(double magnification, QPointF at) {
    // The value is relative: 0.1 zooms by 1.1, and -1 or less would leave no positive scale and is
    // ignored.
    const double factor = magnification + 1.0;
    if (!std::isfinite(factor) || factor <= 0.0) return;
    session.arrangementViewport().zoom(factor, at.x());
    setNeedsDisplay();
}

void ArrangementCanvas::wheelEvent(QWheelEvent* event) {
    const WheelPhases phases = WheelPhases::of(event->phase(), wheelMomentum_);
    scroll(event->position(), WheelInput::of(*event), phases, event->modifiers());
    event->accept();
}

void ArrangementCanvas::installHeaderScrollForwarding() {
    if (scrollMonitor || qApp == nullptr) return;
    scrollMonitor = new HeaderScrollFilter(*this, [this](QObject* watched, QEvent* event) {
        return forwardHeaderScroll(watched, event);
    });
}

bool ArrangementCanvas::forwardHeaderScroll(QObject* watched, QEvent* event) {
    // The filter passes on wheel events only, which makes this cast valid.
    auto* wheel = static_cast<QWheelEvent*>(event);
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const QWidget* theirs = widget != nullptr ? widget->window() : nullptr;
    if (widget == nullptr || theirs != window()) return false;
    const QPointF p = mapFromGlobal(wheel->globalPosition());
    // The headers lie left of the canvas, hence the negative x: with headers 240 wide, x = -100 is
    // theirs and x = 5 is not. The ruler's strip above the lanes is left out.
    if (!(p.x() < 0.0 && p.x() >= -session.headerWidth() && p.y() >= rulerHeight && p.y() <= height())) return false;
    const double dy = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : 8.0 * wheel->angleDelta().y() / 120.0;
    ArrangementViewport& viewport = session.arrangementViewport();
    const double next = std::min(std::max(viewport.scrollY - dy, 0.0), largestScrollY());
    if (next != viewport.scrollY) {
        viewport.scrollY = next;
        viewportMoved();
    }
    // The event is taken even at the end of the range, so nothing behind the headers scrolls in
    // its place.
    return true;
}

} // namespace quorl::studio
