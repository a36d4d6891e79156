#pragma once

#include <functional>
#include <optional>
#include <string>

#include "studio/ui/devices/mavil/live/MavilLive.h"

namespace quorl::studio {

// One operator's multi-stage envelope, shaped with handles: a corner's drag sets its stage's time
// (sideways) and level (up and down), with Alt its curve; the last handle sets the release. Every
// value reported is absolute, computed from the values at mouse down. Stage 6 is the release.
class EnvelopeEditorView final : public MavilLiveView {
    Q_OBJECT
public:
    using MavilLiveView::MavilLiveView;

    void setShape(const mavil::EnvelopeShapeValues& shape);
    const mavil::EnvelopeShapeValues& shape() const { return shape_; }
    // Drawing and hit testing share it.
    mavil::EnvelopeLayout layout() const;
    static std::string time(double ms) { return mavil::envelopeTime(ms); }
    std::optional<int> dragging() const { return dragging_; }
    QString label() const;

    std::function<void(int, double)> onTime;
    std::function<void(int, double)> onLevel;
    std::function<void(int, double)> onCurve;

protected:
    void paintBackdrop(QPainter& painter, QSizeF size) const override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    mavil::EnvelopeShapeValues shape_;
    std::optional<int> dragging_;
    QPointF dragStart_;
    double startTime_ = 0;
    double startLevel_ = 0;
    double startCurve_ = 0;
};

} // namespace quorl::studio
