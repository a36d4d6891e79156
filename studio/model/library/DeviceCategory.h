#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "studio/model/components/PluginRole.h"

namespace quorl::studio {

// The musical group the device browser lists a plug-in under, guessed from its role, the
// category text its vendor declares and its display name.
class DeviceCategory {
public:
    enum Value {
        synth, keys, drums, sampler, otherInstrument, eq, dynamics, reverb, delay, modulation, distortion,
        filter, pitch, spatial, creative, utility, otherEffect, noteEffect
    };
    static constexpr std::size_t count = 18;

    constexpr DeviceCategory(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    // Every case in group order.
    static const std::array<DeviceCategory, count>& allCases();
    // The groups of the browser's Instruments and Effects sections, in the order shown.
    static constexpr std::array<Value, 5> instruments{synth, keys, drums, sampler, otherInstrument};
    static constexpr std::array<Value, 12> effects{eq,         dynamics, reverb, delay,    modulation, distortion,
                                                   filter,     pitch,    spatial, creative, utility,    otherEffect};

    std::string_view id() const;
    std::string_view rawValue() const { return id(); }
    static std::optional<DeviceCategory> fromRawValue(std::string_view text);
    std::string title() const; // localized
    std::string_view symbol() const;

    // A note effect is a note effect; otherwise the vendor's text is tried before the name's
    // words against the role's keyword table, and the first keyword found decides.
    static DeviceCategory of(PluginRole role, std::string_view said, std::string_view name);
    // A name of joined capitalised words with spaces between them: "TapeEcho" → "Tape Echo".
    static std::string words(std::string_view name);

    friend constexpr bool operator==(DeviceCategory, DeviceCategory) = default;
    friend constexpr auto operator<=>(DeviceCategory a, DeviceCategory b) { return a.value_ <=> b.value_; }

private:
    Value value_;
};

} // namespace quorl::studio

template <>
struct std::hash<quorl::studio::DeviceCategory> {
    std::size_t operator()(quorl::studio::DeviceCategory c) const noexcept { return std::size_t(c.value()); }
};
