#pragma once

#include <optional>
#include <string_view>

namespace quorl::studio {

// The tempo a file name states ("Loop 128bpm.wav", "kick_95_a.wav"), when it is plausible.
struct TempoHint {
    static std::optional<int> named(std::string_view fileName);
};

} // namespace quorl::studio
