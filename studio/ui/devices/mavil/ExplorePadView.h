#pragma once

#include <functional>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/live/MavilLive.h"

namespace quorl::studio {

// A point moved between four corner sounds: every press, drag and release reports the new
// position, the release (or a lost grab, hide or focus loss mid-gesture) with `ended` true, so
// the editor always gets the gesture's end to commit. A fading trail and a breathing halo.
class ExplorePadView final : public MavilLiveView {
    Q_OBJECT
public:
    using MavilLiveView::MavilLiveView;
    static constexpr std::size_t trailLength = 28;

    void setPosition(QPointF position);
    QPointF position() const { return position_; }
    void setNames(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<QPointF>& trail() const { return trail_; }
    bool pressed() const { return pressed_; }
    // Places the point at a point in the view and reports it.
    void place(QPointF point, bool ended);
    QString label() const { return mavil::padLabel(position_, names_); }

    std::function<void(QPointF, bool)> onMove;

protected:
    void frameArrived() override;
    void paintBackdrop(QPainter& painter, QSizeF size) const override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void hideEvent(QHideEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent*) override;

private:
    // Ends a gesture the pointer did not finish, at the last place it reached.
    void abandon();
    QPointF position_{0.5, 0.5};
    std::vector<std::string> names_{"Glass", "Bell", "Felt", "Wood"};
    std::vector<QPointF> trail_;
    QPointF last_;
    double breath_ = 0;
    bool pressed_ = false;
};

} // namespace quorl::studio
