#include "studio/model/AutomationParameter.h"

#include <array>

namespace quorl::studio {

namespace {
constexpr std::array<std::string_view, 6> kindTexts{"gain", "pan", "device", "send", "master", "macro"};
}

std::string_view kindText(AutomationParameter::Kind kind) noexcept { return kindTexts[static_cast<std::size_t>(kind)]; }

std::optional<AutomationParameter::Kind> kindFromText(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kindTexts[i] == text) return static_cast<AutomationParameter::Kind>(i);
    return std::nullopt;
}

} // namespace quorl::studio
