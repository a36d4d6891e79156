#pragma once

#include <QToolButton>

class QActionGroup;

namespace quorl::studio {

class Explained;
class Session;

// The snap grid: a label with the current division, a menu of every division with the current
// one checked; choosing another division sets the session's grid, choosing the current one
// changes nothing. The piano toolbar lists the divisions in their groups, the transport bar in
// one run.
class GridMenu final : public QToolButton {
    Q_OBJECT
public:
    // How the menu lists the divisions: in one run, or with a separator after "Smart", "1/32"
    // and "1/16 T" (Smart | Bar to 1/32 | the two triplets | Off).
    enum class Grouping { none, separated };

    explicit GridMenu(Session& session, QWidget* parent = nullptr, Grouping grouping = Grouping::none);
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
