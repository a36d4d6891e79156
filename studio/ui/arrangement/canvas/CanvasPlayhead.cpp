// The per-frame work of the canvas: the recording take, following playback, the playhead;
// and the wheel over the track headers, which scrolls the lanes.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/session/Session.h"
#include "studio/model/session/seams/IdlePolls.h"
#include "studio/ui/arrangement/PlayheadView.h"

#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// Sees every wheel event of the application and hands it to the canvas once.
class HeaderScrollFilter final : public QObject {
public:
    HeaderScrollFilter(ArrangementCanvas& canvas, std::function<bool(QObject*, QEvent*)> forward)
        : QObject(&canvas), forward_(std::move(forward)) {
        qApp->installEventFilter(this);
    }
    ~HeaderScrollFilter() override {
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

void ArrangementCanvas::installHeaderScrollForwarding() {
    if (scrollMonitor || qApp == nullptr) return;
    scrollMonitor = new HeaderScrollFilter(*this, [this](QObject* watched, QEvent* event) {
        return forwardHeaderScroll(watched, event);
    });
}

bool ArrangementCanvas::forwardHeaderScroll(QObject* watched, QEvent* event) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const QWidget* theirs = widget != nullptr ? widget->window() : nullptr;
    if (widget == nullptr || theirs != window()) return false;
    const QPointF p = mapFromGlobal(wheel->globalPosition());
    if (!(p.x() < 0.0 && p.x() >= -session.headerWidth() && p.y() >= rulerHeight && p.y() <= height())) return false;
    const double dy = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : 8.0 * wheel->angleDelta().y() / 120.0;
    ArrangementViewport& viewport = session.arrangementViewport();
    const double next = std::min(std::max(viewport.scrollY - dy, 0.0), largestScrollY());
    if (next != viewport.scrollY) {
        viewport.scrollY = next;
        viewportMoved();
    }
    return true;
}

void ArrangementCanvas::frameTick() {
    TransportClock& transport = session.transport();
    const std::int64_t playhead = transport.livePosition;
    if (session.isRecording() && playhead != lastRecordedPosition) {
        lastRecordedPosition = playhead;
        markCanvas();
    }
    if (transport.isPlaying() && session.followPlayhead() && std::holds_alternative<Gestures::None>(gesture))
        session.arrangementViewport().reveal(playhead);
    viewportMoved();
    // The ring around the view is off screen: render it between frames without asking for a
    // paint, so a still window with tiles left to prefetch repaints nothing.
    if (tilesShown() && tileHost->prefetchPending) {
        tileHost->updateTiles();
        IdlePolls::shared().noteActivity();  // the display clock keeps going until the ring is done
    }
    movePlayhead();
}

void ArrangementCanvas::movePlayhead() {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const double x = static_cast<double>(canvasdrawing::rounded(
        (static_cast<double>(session.transport().livePosition) - viewport.originSample) * viewport.pixelsPerSample()));
    playheadView->moveTo(x, x >= -8.0 && x <= width() + 8.0);
}

} // namespace quorl::studio
