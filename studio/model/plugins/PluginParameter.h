#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

// A snapshot of one parameter of a live plug-in, as the local API lists it. The first four
// fields and the range, unit, value texts and writability never change after creation.
struct PluginParameter {
    std::uint64_t address = 0;
    std::string identifier;
    std::string name;
    std::string group;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    std::string unit;
    std::optional<std::vector<std::string>> valueStrings;
    bool writable = true;
    std::string displayValue;
    bool isBoolean = false;
    double defaultValue = 0.0;
    std::string description;

    std::uint64_t id() const { return address; }
    friend bool operator==(const PluginParameter&, const PluginParameter&) = default;
};

} // namespace quorl::studio
