/*
 * A label that sets its font and fixed width again when the editor's scale event arrives, and
 * checks its text colour against the theme just before each paint.
 */
#include "studio/ui/devices/kit/EditorCaption.h"

#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QEvent>

namespace quorl::studio {

EditorCaption::EditorCaption(double points, QColor ThemeColors::*ink, Qt::Alignment alignment, double width)
    : points_(points), ink_(ink), width_(width) {
    setTextFormat(Qt::PlainText);
    setAlignment(alignment);
    rescale();
}

bool EditorCaption::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        rescale();
        return true;
    }
    return QLabel::event(event);
}

void EditorCaption::paintEvent(QPaintEvent* event) {
    const QColor ink = themeColorsFor(*this).*ink_;
    // Setting a palette makes the widget repaint, so doing it on every paint would keep the label
    // repainting endlessly.
    if (palette().color(QPalette::WindowText) != ink) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, ink);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}

void EditorCaption::rescale() {
    const auto m = EditorMetrics::of(this);
    setFont(m.font(points_));
    // A width of 0 leaves the label to its layout.
    if (width_ > 0) setFixedWidth(m.pixels(width_));
}

} // namespace quorl::studio
