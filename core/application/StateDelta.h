#pragma once

// What one change of the authoritative state did, entity by entity. The entity deltas,
// the clock and gain changes and the header are one value, so they share this header.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"

namespace quorl::application {

enum class StateEventKind : std::uint32_t {
    TransactionCommitted = 0,  // by ProjectService::apply
    HistoryRestored = 3,       // by ProjectService::restore
};

enum class EntityChange : std::uint32_t { Added = 0, Removed = 1, Updated = 2 };

// One entity that was added (`after` only), removed (`before` only) or updated (both).
template <class Entity>
struct EntityDelta {
    EntityChange change = EntityChange::Updated;
    foundation::EntityId id;
    std::optional<Entity> before;
    std::optional<Entity> after;
    friend bool operator==(const EntityDelta&, const EntityDelta&) = default;
};

using TrackDelta = EntityDelta<domain::Track>;
using RegionDelta = EntityDelta<domain::AudioRegion>;
using MidiSourceDelta = EntityDelta<domain::MidiSource>;
using MidiClipDelta = EntityDelta<domain::MidiClip>;
using ProcessorDelta = EntityDelta<domain::ProcessorInstance>;

struct MusicalClockDelta {
    domain::MusicalClock before;
    domain::MusicalClock after;
    friend bool operator==(const MusicalClockDelta&, const MusicalClockDelta&) = default;
};

struct MasterGainDelta {
    double before = 0.0;  // dB
    double after = 0.0;   // dB
    friend bool operator==(const MasterGainDelta&, const MasterGainDelta&) = default;
};

// Assets, automation, sends, macros and metadata are not compared: a change that touches
// only them yields the header alone. Within each entity list the updates and removals
// come first in the old state's order, then the additions in the new state's order.
struct StateDelta {
    StateEventKind kind = StateEventKind::TransactionCommitted;
    std::uint64_t fromRevision = 0;
    std::uint64_t toRevision = 0;  // always fromRevision + 1
    std::string principal;
    std::string origin;                 // "history.restore" for a restore
    std::vector<std::string> grantIds;  // distinct, in order of first use
    std::vector<TrackDelta> tracks;
    std::vector<RegionDelta> regions;
    std::vector<MidiSourceDelta> midiSources;
    std::vector<MidiClipDelta> midiClips;
    std::vector<ProcessorDelta> processors;
    std::optional<MusicalClockDelta> clock;      // present when the clock changed
    std::optional<MasterGainDelta> masterGain;   // present when masterGainDB changed
    friend bool operator==(const StateDelta&, const StateDelta&) = default;
};

} // namespace quorl::application
