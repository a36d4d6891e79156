#pragma once

// The accessible interface of a control that reads as one value and moves by steps through
// the increase and decrease actions (the gain fader, the pan knob). Included only by the
// controls' sources: it brings in Qt Widgets' accessibility headers.

#include <QAccessibleWidget>

namespace quorl::studio {

template <typename Control>
class SteppedAccessible final : public QAccessibleWidget {
public:
    using ValueText = QString (*)(const Control&);

    SteppedAccessible(Control* control, QAccessible::Role role, const QString& name, ValueText value)
        : QAccessibleWidget(control, role, name), name_(name), value_(value) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return name_;
        if (t == QAccessible::Value) return value_(*control());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override {
        if (action == increaseAction()) control()->adjust(1);
        if (action == decreaseAction()) control()->adjust(-1);
    }

private:
    Control* control() const { return static_cast<Control*>(widget()); }

    QString name_;
    ValueText value_;
};

} // namespace quorl::studio
