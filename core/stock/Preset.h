#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorl::stock {

// One factory preset of a built-in device. Parameters it does not list take their defaults.
struct Preset {
    std::string name;
    std::string category;  // the group it is listed under; may be empty
    std::vector<std::pair<std::string, double>> values;  // parameter key, plain value
    std::string extra;     // extra-state text; empty for devices without extra state

    // The name as the device lists it: "category / name", or the name alone without a category.
    std::string listedName() const { return category.empty() ? name : category + " / " + name; }

    friend bool operator==(const Preset&, const Preset&) = default;
};

} // namespace quorl::stock
