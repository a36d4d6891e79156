#pragma once

// Conversions the bridge's sources share when they fill the engine's records. Not for use
// outside the bridge.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "quorl/quorl.h"
#include "studio/model/engine/EngineReadings.h"

namespace quorl::studio::conversions {

// Values that do not fit an engine field are clamped to it, never wrapped.
template <typename Field>
Field clampTo(std::int64_t value) noexcept {
    return static_cast<Field>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<Field>::max()));
}

// A signed position or length as the engine's unsigned field, raised to `floor` first.
inline std::uint64_t atLeast(std::int64_t value, std::int64_t floor) noexcept {
    return static_cast<std::uint64_t>(std::max(value, floor));
}

inline std::uint32_t flag(bool value) noexcept { return value ? 1u : 0u; }

// A note as the engine takes it, under the identifier copy `id`.
inline quorl_midi_note_input noteInput(const NoteWrite& note, const char* id) noexcept {
    quorl_midi_note_input input{};
    input.id = id;
    input.pitch = clampTo<std::uint8_t>(note.pitch);
    input.velocity = clampTo<std::uint8_t>(note.velocity);
    input.start_tick = atLeast(note.start, 0);
    input.length_ticks = atLeast(note.length, 1);
    return input;
}

inline quorl_controller_point controllerPoint(const ControllerPoint& point) noexcept {
    return {atLeast(point.tick, 0), clampTo<std::uint16_t>(point.value), point.curve};
}

} // namespace quorl::studio::conversions
