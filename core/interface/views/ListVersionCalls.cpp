// The versions of a snapshot's entity lists and the positions changed since their base, for
// readers that keep an earlier read and re-read only what changed.

#include <cstring>

#include "core/interface/SnapshotHandle.h"
#include "core/interface/include/quorl/quorl.h"

namespace {

using quorl::domain::ProjectState;

// Calls `use` with the list a code names; false for a code naming none.
template <typename Use>
bool withList(const ProjectState& state, uint32_t list, Use&& use) {
    // The lists hold different element types, so `use` must be callable with each of them; both
    // callers pass a generic lambda.
    switch (list) {
    case QUORL_SNAPSHOT_LIST_TRACKS: use(state.tracks); return true;
    case QUORL_SNAPSHOT_LIST_SOURCES: use(state.assets); return true;
    case QUORL_SNAPSHOT_LIST_REGIONS: use(state.regions); return true;
    case QUORL_SNAPSHOT_LIST_MIDI_SOURCES: use(state.midiSources); return true;
    case QUORL_SNAPSHOT_LIST_MIDI_CLIPS: use(state.midiClips); return true;
    case QUORL_SNAPSHOT_LIST_PROCESSORS: use(state.processors); return true;
    case QUORL_SNAPSHOT_LIST_AUTOMATION: use(state.automation); return true;
    // `use` has not run here, so whatever the caller's lambda would have written is still as it
    // was.
    default: return false;
    }
}

} // namespace

extern "C" {

// The answer is built in a local and copied out only once the list code is known, so a failed call
// leaves `out` untouched.
quorl_status quorl_snapshot_list_version(const quorl_snapshot* snapshot, uint32_t list, quorl_list_version* out) {
    if (snapshot == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    quorl_list_version filled;
    std::memset(&filled, 0, sizeof filled);
    filled.size = sizeof filled;
    const bool named = withList(snapshot->state, list, [&](const auto& items) {
        filled.count = items.size();
        filled.version = items.version();
        filled.shape_version = items.shapeVersion();
        filled.changed_since = items.changedSince();
        // Only the number of changed positions goes in here; quorl_snapshot_list_changed_at hands
        // out the positions themselves.
        filled.changed_count = items.changedAt().size();
    });
    if (!named) return QUORL_STATUS_NOT_FOUND;
    *out = filled;
    return QUORL_STATUS_OK;
}

// A caller can ask for the total with null `positions_out`, then call again with a buffer of that
// size. With 5 changed positions and a capacity of 3, the first 3 are written and the total still
// reads 5, which shows the buffer was too short.
quorl_status quorl_snapshot_list_changed_at(const quorl_snapshot* snapshot, uint32_t list, uint64_t* positions_out,
                                            uint64_t capacity, uint64_t* total_out) {
    if (snapshot == nullptr) return QUORL_STATUS_NOT_FOUND;
    const bool named = withList(snapshot->state, list, [&](const auto& items) {
        const auto changed = items.changedAt();
        // Set before the null check below, so a call that only wants the total gets it; with an
        // unknown list code it is not written.
        if (total_out != nullptr) *total_out = changed.size();
        if (positions_out == nullptr) return;
        for (std::size_t i = 0; i < changed.size() && i < capacity; ++i) positions_out[i] = changed[i];
    });
    return named ? QUORL_STATUS_OK : QUORL_STATUS_NOT_FOUND;
}

} // extern "C"
