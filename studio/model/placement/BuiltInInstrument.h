#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::studio {

// The instruments that come with the studio. The raw value is the text drag payloads carry
// and the instrument's identity.
class BuiltInInstrument {
public:
    enum Value : unsigned char { keys, mavil, mavilClassic, tovin, fenra, drums, sampler };

    constexpr BuiltInInstrument(Value value) noexcept : value_(value) {}
    constexpr Value value() const noexcept { return value_; }

    // Declaration order, which every list of instruments follows.
    static constexpr std::array<Value, 7> allCases{keys, mavil, mavilClassic, tovin, fenra, drums, sampler};

    // Exact, case-sensitive.
    static std::optional<BuiltInInstrument> fromRawValue(std::string_view text) noexcept;
    std::string_view rawValue() const noexcept;
    std::string_view id() const noexcept { return rawValue(); }
    std::string title() const;
    std::string subtitle() const;

    friend constexpr bool operator==(BuiltInInstrument, BuiltInInstrument) noexcept = default;

private:
    Value value_;
};

} // namespace quorl::studio

template <>
struct std::hash<quorl::studio::BuiltInInstrument> {
    std::size_t operator()(quorl::studio::BuiltInInstrument instrument) const noexcept {
        return static_cast<std::size_t>(instrument.value());
    }
};
