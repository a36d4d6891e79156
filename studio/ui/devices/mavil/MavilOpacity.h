#pragma once

#include <QVariant>
#include <QWidget>

namespace quorl::studio {

// A dimmed part of a page keeps taking input: rather than an opacity effect (which renders the
// part off screen and lets go of nothing else), each view paints at the product of its own and
// its ancestors' opacity, stored as a property.
inline constexpr const char* mavilOpacityProperty = "mavilOpacity";

inline double mavilOpacity(const QWidget& view) {
    double opacity = 1;
    for (const QWidget* w = &view; w != nullptr; w = w->parentWidget()) {
        const QVariant own = w->property(mavilOpacityProperty);
        if (own.isValid()) opacity *= own.toDouble();
        if (w->isWindow()) break;
    }
    return opacity;
}

// Sets a part's opacity and repaints it with everything inside it; nothing happens when it is
// unchanged.
inline void setMavilOpacity(QWidget& view, double opacity) {
    const QVariant own = view.property(mavilOpacityProperty);
    if (own.isValid() ? own.toDouble() == opacity : opacity == 1) return;
    view.setProperty(mavilOpacityProperty, opacity);
    view.update();
    for (QWidget* child : view.findChildren<QWidget*>()) child->update();
}

} // namespace quorl::studio
