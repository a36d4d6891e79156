#pragma once

#include <QToolButton>

class QActionGroup;

namespace quorl::studio {

class Explained;
class Session;

// The snap grid: a label with the current division, a menu of every division with the current
// one checked; a choice sets the session's grid.
class GridMenu final : public QToolButton {
    Q_OBJECT
public:
    explicit GridMenu(Session& session, QWidget* parent = nullptr);
    QString label() const;
    QActionGroup* group() const { return group_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    Session& session_;
    QActionGroup* group_;
};

} // namespace quorl::studio
