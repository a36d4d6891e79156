#pragma once

#include <QToolButton>

class QMenu;

namespace quorl::studio {

class Session;

namespace pianoroll {

// The snap grid's pull-down: a borderless button showing the grid symbol and the current
// division's title, over a menu of every division in order (Smart | Bar to 1/32 | the two
// triplets | Off) with the current one checked. Choosing another division sets the session's
// grid; choosing the current one changes nothing. Follows the session's grid.
class GridMenu final : public QToolButton {
    Q_OBJECT
public:
    explicit GridMenu(Session& session, QWidget* parent = nullptr);

    Session& session;
    QMenu* gridMenu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    QMenu* menu_;
};

} // namespace pianoroll

} // namespace quorl::studio
