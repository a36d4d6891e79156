#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

// One node of an Audio Unit's parameter tree as the studio reads it from the unit: what a
// `LiveParameter` is made from. `unitCode` is the unit's parameter unit kind (2 Boolean,
// 8 hertz, ...); `flags` its parameter flags (bit 31 writable, bit 21 values have strings).
struct AudioUnitParameter {
    static constexpr std::uint32_t flagWritable = 1u << 31;
    static constexpr std::uint32_t flagValuesHaveStrings = 1u << 21;
    static constexpr std::uint32_t unitBoolean = 2;

    std::uint64_t address = 0;
    std::string identifier;
    std::string displayName;
    std::string keyPath; // dot-separated, the identifier last
    double minimum = 0.0;
    double maximum = 1.0;
    std::uint32_t unitCode = 0;
    std::string unitName; // the unit's own label, empty when it has none
    std::optional<std::vector<std::string>> valueStrings;
    std::uint32_t flags = 0;
    double value = 0.0;
    // The unit's text for a value (single precision, as the unit takes it); empty for none.
    std::function<std::string(float)> stringFromValue;
};

} // namespace quorl::studio
