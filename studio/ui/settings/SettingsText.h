#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

#include "studio/ui/theme/ThemeColors.h"

class QLabel;
class QWidget;

namespace quorl::studio {

// A text of the settings window, looked up under its English text.
QString settingsText(std::string_view english);

// The colour role a settings text is drawn in, read again at every theme switch.
using SettingsColorRole = QColor ThemeColors::*;

// A plain-text label (a name from a plug-in or a client is never markup) in the system font at
// `points`, coloured by `role` and following theme switches. `wraps`: onto as many lines as it
// needs.
QLabel* settingsLabel(const QString& text, double points, QFont::Weight weight, SettingsColorRole role, bool wraps,
                      QWidget* parent = nullptr);
// Gives an existing widget's text the role's colour, now and after every theme switch.
void tintSettingsText(QWidget& widget, SettingsColorRole role);

} // namespace quorl::studio
