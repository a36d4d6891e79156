#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace quorl::studio {

// The icon button of toolbars and headers. Lit (raised ground, bright symbol) while `active`
// or hovered; outlined only while `active`. Its help text is its tooltip, its info-strip text
// and its accessible name. `size` points wide and four points less high. Colours come from the
// theme at every paint. Main thread only.
class ToolButton final : public QAbstractButton {
    Q_OBJECT
public:
    ToolButton(QString symbol, QString help, bool active, double size, std::function<void()> action,
               QWidget* parent = nullptr);

    const QString symbol;
    const QString help;
    bool active;
    const double size;
    const std::function<void()> action;
    bool hovering = false;

    void setActive(bool active);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace quorl::studio
