#pragma once

#include <QToolButton>

#include <utility>
#include <vector>

class QActionGroup;
class QMenu;

namespace quorl::studio {

class Explained;
class Session;

// The time signature: its label is the song's meter ("4/4"); the menu lists the options it was
// given, one item each, none marked. A choice other than the current meter makes one step
// "Time Signature".
class MeterMenu final : public QToolButton {
    Q_OBJECT
public:
    MeterMenu(Session& session, std::vector<std::pair<int, int>> options, QWidget* parent = nullptr);
    const std::vector<std::pair<int, int>> options;
    QString label() const;
    void choose(int numerator, int denominator);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
};

// The automation mode: the label shows the mode's title (muted in Read, accent otherwise,
// clip while a control is being recorded); the menu's items are checkable, one checked.
class AutomationModeMenu final : public QToolButton {
    Q_OBJECT
public:
    enum class Look { plain, armed, recording };
    explicit AutomationModeMenu(Session& session, QWidget* parent = nullptr);
    Look look() const;
    QString label() const;
    QString explanation() const;
    QActionGroup* group() const { return group_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    Session& session_;
    QActionGroup* group_;
    Explained* explained_;
};

} // namespace quorl::studio
