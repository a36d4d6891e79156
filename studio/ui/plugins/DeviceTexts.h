#pragma once

#include <QString>

#include <string>

#include "studio/model/text/Localized.h"

namespace quorl::studio {

// A text a plug-in or device supplies (value strings, display texts, descriptions), looked up
// in the "Devices" table with itself as key and fallback. Shown as plain text, never markup.
inline QString deviceText(const std::string& text) { return QString::fromStdString(localized(text)); }

} // namespace quorl::studio
