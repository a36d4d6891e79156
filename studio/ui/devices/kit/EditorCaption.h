#pragma once

#include <QColor>
#include <QLabel>

namespace quorl::studio {

struct ThemeColors;

// A plain-text caption in a built-in device's editor: its size in points (and, when given, its
// width) follows the editor's metrics, its colour the theme's `ink` role.
class EditorCaption final : public QLabel {
public:
    EditorCaption(double points, QColor ThemeColors::*ink, Qt::Alignment alignment, double width = 0);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rescale();

    double points_;
    QColor ThemeColors::*ink_;
    double width_;
};

} // namespace quorl::studio
