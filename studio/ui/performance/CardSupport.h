#pragma once

#include "studio/model/text/Localized.h"

#include <QString>

namespace quorl::studio::cards {

// A floating card's words, in the interface's language.
inline QString text(const char* source) { return QString::fromStdString(localized(source)); }

} // namespace quorl::studio::cards
