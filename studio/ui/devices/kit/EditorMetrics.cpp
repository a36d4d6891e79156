/*
 * Stores a scale as a property on the editor's root widget and finds it again by walking up from
 * any descendant. apply() writes the property before it notifies the descendants, since they look
 * the new scale up while handling the event.
 */
#include "studio/ui/devices/kit/EditorMetrics.h"

#include "studio/ui/controls/support/Fonts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace quorl::studio {

// The small subtraction absorbs rounding noise: 100 * 1.1 comes out just above 110 and would
// otherwise round up to 111.
int EditorMetrics::pixels(double points) const { return int(std::ceil(points * scale - 1e-9)); }

QFont EditorMetrics::font(double points, QFont::Weight weight, bool monospacedDigits) const {
    return controlFont(points * scale, weight, monospacedDigits);
}

EditorMetrics EditorMetrics::of(const QWidget* widget) {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        const QVariant stored = at->property(property);
        // A missing or unusable value does not end the search; the next parent is tried.
        if (!stored.isValid()) continue;
        bool ok = false;
        const double scale = stored.toDouble(&ok);
        if (ok && std::isfinite(scale) && scale > 0) return {scale};
    }
    return {};
}

QEvent::Type EditorMetrics::changeEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void EditorMetrics::apply(QWidget& editor, double scale) {
    const QVariant before = editor.property(property);
    if (before.isValid() && before.toDouble() == scale) return;
    editor.setProperty(property, scale);
    // Kit widgets rebuild their sizes on this event; layouts measure again afterwards.
    QEvent changed(changeEvent());
    for (QWidget* child : editor.findChildren<QWidget*>()) {
        // sendEvent delivers at once, so each child has its new sizes before the layouts are
        // invalidated below.
        QCoreApplication::sendEvent(child, &changed);
        child->updateGeometry();
        child->update();
    }
    for (QLayout* layout : editor.findChildren<QLayout*>()) layout->invalidate();
    if (editor.layout() != nullptr) editor.layout()->invalidate();
    editor.updateGeometry();
}

} // namespace quorl::studio
