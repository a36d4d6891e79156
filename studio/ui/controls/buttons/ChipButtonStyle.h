#pragma once

#include <QProxyStyle>

class QAbstractButton;

namespace quorl::studio {

// The rounded chip that panels use for their text buttons: the label at 11 points medium with
// 10 points of padding on each side, exactly 24 points high; `accent` ground and `onAccent`
// label when `prominent`, else `raisedHigh` ground, `silver` label and a 0.5-point strong
// hairline. While the button is held only the ground dims (to 0.75). It reads nothing but
// `prominent` and the pressed state, and takes its colours from the theme at every paint.
// Main thread only.
class ChipButtonStyle final : public QProxyStyle {
    Q_OBJECT
public:
    explicit ChipButtonStyle(bool prominent = false);

    // Styles the button as a chip (its own style object, owned by the button) and sets its font;
    // a button that is already a chip only changes its `prominent` look.
    static ChipButtonStyle* apply(QAbstractButton* button, bool prominent);

    bool prominent() const { return prominent_; }
    void setProminent(bool prominent) { prominent_ = prominent; }

    static constexpr int height = 24;
    static constexpr int padding = 10;
    static constexpr double cornerRadius = 4;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    bool prominent_;
};

} // namespace quorl::studio
