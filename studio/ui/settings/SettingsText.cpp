/*
 * Colours and builds the texts of the settings window. settingsLabel passes its new label to
 * tintSettingsText, which writes the role's colour into the widget's palette at once and again
 * whenever ThemeStore reports a changed palette.
 */
#include "studio/ui/settings/SettingsText.h"

#include <QLabel>
#include <QPalette>

#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Fonts.h"

namespace quorl::studio {

QString settingsText(std::string_view english) { return QString::fromStdString(localized(english)); }

void tintSettingsText(QWidget& widget, SettingsColorRole role) {
    // The widget is held by reference. That is sound because it is also the context of the
    // connection below, which Qt drops when the widget is destroyed.
    const auto apply = [&widget, role] {
        QPalette palette = widget.palette();
        const QColor color = ThemeColors::current().*role;
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::ButtonText, color);
        widget.setPalette(palette);
    };
    apply();
    QObject::connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, &widget, apply);
}

QLabel* settingsLabel(const QString& text, double points, QFont::Weight weight, SettingsColorRole role, bool wraps,
                      QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(controlFont(points, weight));
    label->setWordWrap(wraps);
    tintSettingsText(*label, role);
    return label;
}

} // namespace quorl::studio
