#pragma once

#include <QAbstractButton>

#include <functional>

namespace quorl::studio {

// A small symbol button for a pane row's trailing content: 20 points square, the symbol at
// 10.5 points medium in `accent` while `active`, else `muted`. Its help is its tooltip, its
// info-strip text and its accessible name; a click runs `action` and nothing else.
// Main thread only.
class PaneRowButton final : public QAbstractButton {
    Q_OBJECT
public:
    PaneRowButton(QString symbol, QString help, bool active, std::function<void()> action, QWidget* parent = nullptr);

    const QString symbol;
    const QString help;
    bool active;
    const std::function<void()> action;
    bool hovering = false;

    void setActive(bool active);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace quorl::studio
