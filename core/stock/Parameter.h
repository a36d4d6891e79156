#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorl::stock {

// One row of a built-in device's parameter table. Values are plain, in the row's unit.
struct Parameter {
    // How a normalised value 0..1 maps onto the range.
    enum class Scale : std::uint8_t { Linear = 0, Logarithmic = 1, Steps = 2 };

    std::uint32_t index = 0;   // position in the table; the Device constructor sets it
    std::string key;           // stable and unique within the device: state text, presets, editors
    std::string name;          // display name
    std::string unit;          // selects the display format; empty for unitless and choice rows
    std::string group;         // the editor section
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    Scale scale = Scale::Linear;
    std::vector<std::string> choices;  // stepped rows: the text of each step from `minimum` up
    std::string description;           // help text; empty until described

    friend bool operator==(const Parameter&, const Parameter&) = default;
};

} // namespace quorl::stock
