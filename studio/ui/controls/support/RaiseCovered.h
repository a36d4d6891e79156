#pragma once

#include <QObject>
#include <QWidget>

namespace quorl::studio {

// Raises `widget` over its siblings only when a visible later sibling lies over it. Layouts
// that run on every commit keep their overlays on top with it: a raise repaints the widget,
// and what lies under it, even where the stacking stays as it was, and two overlays that each
// raise themselves unasked take turns on top at every pass.
inline void raiseIfCovered(QWidget* widget) {
    const QObject* parent = widget->parent();
    if (parent == nullptr) return;
    const QObjectList& siblings = parent->children();
    const QRect area = widget->geometry();
    bool after = false;
    for (const QObject* sibling : siblings) {
        if (sibling == widget) {
            after = true;
            continue;
        }
        if (!after || !sibling->isWidgetType()) continue;
        const auto* other = static_cast<const QWidget*>(sibling);
        if (!other->isHidden() && other->geometry().intersects(area)) {
            widget->raise();
            return;
        }
    }
}

} // namespace quorl::studio
