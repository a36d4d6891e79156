#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace quorl::studio {

// One setting: its label on the left, wrapping as needed, and its control on the right, at
// least 8 points apart. Main thread only.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    SettingRow(const QString& label, QWidget* control, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QWidget* control() const { return control_; }

private:
    QLabel* label_;
    QWidget* control_;
};

} // namespace quorl::studio
