/*
 * Describes the built-in instruments through one constant table, indexed by the enum value.
 * Lookups by text walk the enum's cases and compare with the table, so both directions use the
 * same rows.
 */
#include "studio/model/placement/BuiltInInstrument.h"

#include "studio/model/text/Localized.h"

namespace quorl::studio {
namespace {

struct Entry {
    std::string_view raw;
    std::string_view title;
    std::string_view subtitle;
};

// Row order must match the enum's order, because a value is used directly as an index:
// mavilClassic is 2 and reads the third row. A swapped pair would give instruments each other's
// raw value and title.
constexpr std::array<Entry, 7> entries{{
    {"keys", "Quorl Keys", "The built-in electric piano."},
    {"mavil", "Mavil 2",
     "A synthesizer: six operators in a modulation matrix, a struck body, two filters, macros and Explore."},
    {"mavilClassic", "Mavil Classic",
     "The first Mavil: three oscillators of seven engines, a filter, an arpeggiator and effects."},
    {"tovin", "Tovin", "A west-coast synthesizer: wave folding and a low-pass gate."},
    {"fenra", "Fenra", "An additive synthesizer: 48 partials, morphing spectra."},
    {"drums", "Quorl Drums", "Sixteen pads, a sampler on each."},
    {"sampler", "Sampler", "Zones, slices, a filter and LFOs: any sound, played across the keys."},
}};

} // namespace

std::optional<BuiltInInstrument> BuiltInInstrument::fromRawValue(std::string_view text) noexcept {
    for (Value value : allCases)
        if (entries[value].raw == text) return BuiltInInstrument(value);
    return std::nullopt;
}

std::string_view BuiltInInstrument::rawValue() const noexcept { return entries[value_].raw; }
// The table holds the source text; translation happens at each call.
std::string BuiltInInstrument::title() const { return localized(entries[value_].title); }
std::string BuiltInInstrument::subtitle() const { return localized(entries[value_].subtitle); }

} // namespace quorl::studio
