#pragma once

#include <QRectF>
#include <QWidget>

#include <optional>

namespace quorl::studio {

// The selection rectangle of a marquee drag over the lanes, in the view's own coordinates:
// a translucent accent fill with a 1-point outline, clipped to the view. Changing it repaints
// only the old and the new rectangle, each grown by 2 points. Takes no mouse events.
class MarqueeView final : public QWidget {
    Q_OBJECT
public:
    explicit MarqueeView(QWidget* parent = nullptr);

    // (QWidget::rect() is the view's own bounds, hence the longer name.)
    const std::optional<QRectF>& marqueeRect() const { return rect_; }
    void setMarqueeRect(std::optional<QRectF> rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QRectF> rect_;
};

} // namespace quorl::studio
