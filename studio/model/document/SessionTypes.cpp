/*
 * Converts automation modes to and from text, with one switch holding the words for both
 * directions.
 */
#include "studio/model/document/SessionTypes.h"

namespace quorl::studio {

std::string_view rawValue(AutomationMode mode) noexcept {
    switch (mode) {
    case AutomationMode::read: return "read";
    case AutomationMode::touch: return "touch";
    case AutomationMode::latch: return "latch";
    case AutomationMode::write: return "write";
    }
    return "read";
}

// Matches the whole word in exact case, so "touch" is found and "Touch" gives nullopt.
std::optional<AutomationMode> automationModeFromRaw(std::string_view text) noexcept {
    for (auto mode : {AutomationMode::read, AutomationMode::touch, AutomationMode::latch, AutomationMode::write})
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

} // namespace quorl::studio
