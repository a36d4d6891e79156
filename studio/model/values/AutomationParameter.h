#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/model/text/SameText.h"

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

    // A sampler parameter that automation knows by name, with its own range and unit.
    struct SamplerKey {
        std::string_view key;
        std::string_view title;
        double lower;
        double upper;
        bool logarithmic;
        std::string_view unit;
    };
    static const std::vector<SamplerKey>& samplerKeys();
    // The parameters every track offers: gain, then pan.
    static std::vector<AutomationParameter> allCases() { return {gain(), pan()}; }

    // "gain", "pan", "master", "send:<id>", "macro:<id>", "device:<processor id>:<key>".
    std::string rawValue() const;
    // A text that names no parameter reads as none.
    static std::optional<AutomationParameter> fromRaw(std::string_view text);

    // Any device parameter with a sampler key's name is treated as that key.
    const SamplerKey* samplerKey() const noexcept;
    bool isGainLike() const noexcept;
    std::string title() const;
    std::pair<double, double> range() const noexcept;
    double defaultValue() const noexcept;
    std::string label(double value) const;
    // Not clamped, except that a logarithmic key holds values below its range at its floor.
    double position(double value) const noexcept;
    // The position is clamped to 0-1 first; a non-finite position reads as 0.
    double valueAtPosition(double position) const noexcept;

    friend bool operator==(const AutomationParameter& a, const AutomationParameter& b) noexcept {
        return a.kind == b.kind && sameText(a.processorID, b.processorID) && sameText(a.key, b.key) &&
               sameText(a.sendID, b.sendID) && sameText(a.macroID, b.macroID);
    }
};

std::string_view kindText(AutomationParameter::Kind kind) noexcept;
std::optional<AutomationParameter::Kind> kindFromText(std::string_view text) noexcept;

} // namespace quorl::studio
