#pragma once

#include <cstdint>
#include <string_view>

namespace quorl::application {

// The rights a principal can be granted. Values are stored and compared as numbers, so a
// value outside the table is possible: it is named "unknown" and matches only grants of
// that same value.
enum class Capability : std::uint32_t {
    ProjectRead = 0,            // taking a snapshot
    StateSubscribe = 1,         // subscribing to state deltas
    ProjectStructureWrite = 2,  // the structural commands
    TrackParametersWrite = 3,   // track-level commands; the only capability a grant may scope to a track
    HistoryWrite = 4,           // replacing the whole state from the history
};

// [any-thread] "project.read", "state.subscribe", "project.structure.write",
// "track.parameters.write", "history.write", or "unknown" for any other value.
std::string_view capabilityName(Capability capability) noexcept;

} // namespace quorl::application
