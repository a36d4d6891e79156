#pragma once

#include <QWidget>

class QPainter;

namespace quorl::studio {

// A part of a floating card that changes often (the key map, the pad grid). While the card
// rests it paints its own ground, so a change in it repaints the part alone and never the card
// or the window behind; while the card comes or goes it is drawn at the card's opacity and lets
// the card show through.
class CardPart : public QWidget {
    Q_OBJECT
public:
    explicit CardPart(QWidget* parent = nullptr);

    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

protected:
    // Starts a paint of `dirty`: the ground while at rest, then the opacity.
    void beginPaint(QPainter& painter, const QRect& dirty) const;

private:
    double opacity_ = 1;
};

} // namespace quorl::studio
