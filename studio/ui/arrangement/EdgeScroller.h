#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorl::studio {

// Scrolls an editing area while a drag holds the pointer near or beyond one of its edges,
// faster the deeper the pointer sits, and re-applies the drag after every frame that moved
// the content, so the gesture follows what scrolled under a still pointer. It knows nothing
// of what scrolls: its owner's `scroll` moves the content and tells whether anything moved,
// `redrag` re-runs the drag. Frames come from the studio's frame clock while it runs, and
// only then. Main thread only.
class EdgeScroller {
public:
    enum class Axes { horizontal = 1, vertical = 2, both = 3 };

    using Scroll = std::function<bool(double dx, double dy)>;
    using Redrag = std::function<void(QPointF point, Qt::KeyboardModifiers modifiers)>;

    EdgeScroller(QWidget* view, Scroll scroll, Redrag redrag);
    ~EdgeScroller();
    EdgeScroller(const EdgeScroller&) = delete;
    EdgeScroller& operator=(const EdgeScroller&) = delete;

    double margin = 20.0;      // points inside each edge where scrolling starts
    double baseSpeed = 240.0;  // points per second with the pointer exactly on the edge

    // On every drag event: stores the values and starts the frames when they are not running,
    // the velocity is not zero and the view still exists. It never stops running frames.
    void update(QPointF point, Qt::KeyboardModifiers modifiers, QRectF area, Axes axes);
    // Points per second along x and y.
    QPointF velocity() const;
    // One frame at time `now` (seconds): scrolls by the velocity times the time since the last
    // frame (1/60 s on the first, at most 1/30 s, nothing when time went backwards) and
    // re-drags when the content moved; stops when the velocity is zero.
    void fire(double now);
    // Stops the frames and forgets the last frame's time.
    void stop();
    bool running() const { return proxy_ != nullptr; }

    QPointF point;
    Qt::KeyboardModifiers modifiers;
    QRectF area;
    Axes axes = Axes::both;

private:
    double speed(double depth) const;

    QPointer<QWidget> view_;
    Scroll scroll_;
    Redrag redrag_;
    std::optional<double> lastFrame_;
    std::unique_ptr<QObject> proxy_; // subscribed to the frame clock while running
};

} // namespace quorl::studio
