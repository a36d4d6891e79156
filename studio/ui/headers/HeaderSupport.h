#pragma once

#include "studio/ui/theme/ThemeStore.h"

#include <QColor>
#include <QString>

#include <string>

namespace quorl::studio::trackheaders {

// A name or message from the model as the header rows show it.
inline QString plain(const std::string& text) { return QString::fromStdString(text); }
// A track colour, opaque.
inline QColor fromRGB(const RGBColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

} // namespace quorl::studio::trackheaders
