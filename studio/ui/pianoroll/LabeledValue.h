#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace quorl::studio {

class Eyebrow;

// A small upper-case title over a value: the section label, then the value at 12 points medium
// in a monospaced face, in `silver`, left-aligned two points below it.
class LabeledValue final : public QWidget {
    Q_OBJECT
public:
    LabeledValue(const QString& title, const QString& value, QWidget* parent = nullptr);

    const QString title;
    QString value() const;
    void setValue(const QString& value);

    Eyebrow* titleLabel() const { return title_; }
    QLabel* valueLabel() const { return value_; }

private:
    void applyColor();
    Eyebrow* title_;
    QLabel* value_;
};

} // namespace quorl::studio
