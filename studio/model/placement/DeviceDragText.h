#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "studio/model/placement/BuiltInInstrument.h"
#include "studio/model/placement/PluginComponent.h"

namespace quorl::studio {

// The one line of plain text a device or built-in instrument drag carries. The drag itself
// lives with the views; the session reads the same text when a device is dropped.
struct DeviceDragText {
    using Payload = std::variant<PluginComponent, BuiltInInstrument>;

    static constexpr std::string_view devicePrefix = "quorl-add-device:";
    static constexpr std::string_view instrumentPrefix = "quorl-add-instrument:";

    // "quorl-add-device:" and an offered device's identifier, or "quorl-add-instrument:" and
    // an instrument's raw value; exact, nothing trimmed; anything else gives none.
    static std::optional<Payload> parse(std::string_view text);
    static std::string text(const Payload& payload);
};

} // namespace quorl::studio
