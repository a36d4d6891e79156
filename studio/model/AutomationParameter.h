#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::studio {

// What an automation lane moves. Identifiers that do not belong to the kind stay absent.
struct AutomationParameter {
    enum class Kind { gain, pan, device, send, master, macro };

    Kind kind = Kind::gain;
    std::optional<std::string> processorID;
    std::optional<std::string> key;
    std::optional<std::string> sendID;
    std::optional<std::string> macroID;

    static AutomationParameter gain() { return {Kind::gain, {}, {}, {}, {}}; }
    static AutomationParameter pan() { return {Kind::pan, {}, {}, {}, {}}; }
    static AutomationParameter master() { return {Kind::master, {}, {}, {}, {}}; }
    static AutomationParameter send(std::string sendID) { return {Kind::send, {}, {}, std::move(sendID), {}}; }
    static AutomationParameter macro(std::string macroID) { return {Kind::macro, {}, {}, {}, std::move(macroID)}; }
    static AutomationParameter device(std::string processorID, std::string key) {
        return {Kind::device, std::move(processorID), std::move(key), {}, {}};
    }

    friend bool operator==(const AutomationParameter&, const AutomationParameter&) = default;
};

std::string_view kindText(AutomationParameter::Kind kind) noexcept;
std::optional<AutomationParameter::Kind> kindFromText(std::string_view text) noexcept;

} // namespace quorl::studio
