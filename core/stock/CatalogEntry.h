#pragma once

#include <cstdint>
#include <string>

namespace quorl::stock {

// One built-in device as the device browser lists it. `role` holds the value of
// instrument::PluginProcessor::Role: 0 audio effect, 1 instrument, 2 note effect.
struct CatalogEntry {
    std::string id;
    std::string name;
    std::string category;
    std::uint8_t role = 0;

    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

} // namespace quorl::stock
