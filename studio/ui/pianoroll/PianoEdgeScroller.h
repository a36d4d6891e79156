#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

#include "studio/ui/controls/support/Modifiers.h"

class QTimer;

namespace quorl::studio {

// Auto-scroll while a drag nears the edge of an area: every frame while the pointer lies within
// `margin` of an edge on a watched axis, `scroll` gets velocity × frame time (points) and, when
// it reports movement, `redrag` gets the stored point and modifiers again. The speed per axis is
// depth ÷ margin × baseSpeed + max(depth − margin, 0) × 36 points per second, at most 3600,
// negative toward the low edge. The frame is a 16 ms precise timer, running only while the
// velocity is not zero; `fire` takes its time so tests drive frames without waiting.
// Main thread only.
class PianoEdgeScroller final {
public:
    enum Axes { horizontal = 1, vertical = 2, both = 3 };

    PianoEdgeScroller(QWidget* view, std::function<bool(double dx, double dy)> scroll,
                      std::function<void(Modifiers flags, QPointF point)> redrag);
    ~PianoEdgeScroller();
    PianoEdgeScroller(const PianoEdgeScroller&) = delete;
    PianoEdgeScroller& operator=(const PianoEdgeScroller&) = delete;

    double margin = 20.0;
    double baseSpeed = 240.0;

    // Stores the pointer and starts the frames when it lies in a margin.
    void update(QPointF point, Modifiers flags, const QRectF& area, int axes);
    QPointF velocity() const;
    // One frame at `now` (seconds).
    void fire(double now);
    void stop();
    bool running() const;

private:
    QPointer<QWidget> view_;
    std::function<bool(double, double)> scroll_;
    std::function<void(Modifiers, QPointF)> redrag_;
    QPointF point_;
    Modifiers flags_;
    QRectF area_;
    int axes_ = 0;
    QTimer* link_ = nullptr;
    std::optional<double> lastFrame_;
};

} // namespace quorl::studio
