#pragma once

#include <QEvent>
#include <QFont>

class QWidget;

namespace quorl::studio {

// The one scale of a hosted editor: Qt cannot transform a widget tree (and a proxy widget hides
// controls from accessibility), so every size, spacing, padding and font of the kit goes
// through here, and custom painting applies `scale` to its painter and maps the pointer back
// by 1/scale. The host stores its scale on the editor it hosts; every widget below finds it.
struct EditorMetrics {
    double scale = 1.0;

    double operator()(double points) const { return points * scale; }
    // A length in whole device-independent pixels, rounded up so nothing is cut.
    int pixels(double points) const;
    // The system font at a design size, scaled.
    QFont font(double points, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false) const;

    // The scale stored on the nearest widget at or above `widget`; 1 when none is.
    static EditorMetrics of(const QWidget* widget);
    // Stores the scale on `editor` and tells every widget below it to measure and paint again.
    static void apply(QWidget& editor, double scale);

    // The event every widget below an editor gets when its scale changed.
    static QEvent::Type changeEvent();

    // The dynamic property that carries the scale.
    static constexpr const char* property = "quorlEditorScale";
};

} // namespace quorl::studio
