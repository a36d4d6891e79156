#include "core/domain/ApplyCommands.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "core/domain/CommandHandlers.h"
#include "core/domain/Routing.h"

namespace quorl::domain {

namespace {

constexpr const char* kAccepted = "Commands are valid";

template <typename T, typename Pred>
void eraseWhere(std::vector<T>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// Leaves the list as it is (shared with the state it was copied from) when nothing goes.
template <typename T, typename Pred>
void eraseWhere(foundation::EntityList<T>& list, Pred pred) {
    foundation::erase_if(list, pred);
}

template <typename T>
bool contains(const std::vector<T>& list, const EntityId& id) {
    return std::any_of(list.begin(), list.end(), [&](const T& item) { return item.id == id; });
}

template <typename T>
bool contains(const foundation::EntityList<T>& list, const EntityId& id) {
    return list.contains(id);
}

// Sums each track's active trims in processor list order (the order of the additions is
// the same as summing track by track, so the result is too), in one pass over the devices.
// The sums sit at the track's position (the first track of an id, as a look-up finds it),
// so a commit checks them with one allocation whatever the number of tracks.
bool trimBudgetHolds(const ProjectState& state) {
    std::vector<std::pair<double, bool>> sumsDb;  // the sum, and whether the track has any
    for (const ProcessorInstance& p : state.processors) {
        if (p.kind != kProcessorKindTrim || p.bypassed || p.parameters.empty()) continue;
        const std::size_t at = state.tracks.indexOf(p.trackId);
        if (at == state.tracks.npos) continue;
        if (sumsDb.empty()) sumsDb.assign(state.tracks.size(), {0.0, false});
        sumsDb[at].first += p.parameters.front().value;
        sumsDb[at].second = true;
    }
    for (const auto& [sum, any] : sumsDb)
        if (any && (!std::isfinite(sum) || std::fabs(sum) > 144.0)) return false;
    return true;
}

// The entities of one track, in list order, compared pairwise.
template <typename T>
bool sameOwnedEntities(const foundation::EntityList<T>& before, const foundation::EntityList<T>& after,
                       const EntityId& trackId) {
    auto a = before.begin();
    auto b = after.begin();
    while (true) {
        a = std::find_if(a, before.end(), [&](const T& item) { return item.trackId == trackId; });
        b = std::find_if(b, after.end(), [&](const T& item) { return item.trackId == trackId; });
        if (a == before.end() || b == after.end()) return a == before.end() && b == after.end();
        if (!(*a == *b)) return false;
        ++a;
        ++b;
    }
}

bool frozenTrackUnchanged(const ProjectState& before, const ProjectState& after, const EntityId& trackId) {
    if (!sameOwnedEntities(before.regions, after.regions, trackId)) return false;
    if (!sameOwnedEntities(before.midiClips, after.midiClips, trackId)) return false;
    if (!sameOwnedEntities(before.processors, after.processors, trackId)) return false;
    for (const MidiClip& clip : after.midiClips) {
        if (!(clip.trackId == trackId)) continue;
        const MidiSource* was = detail::findSource(before, clip.sourceId);
        const MidiSource* now = detail::findSource(after, clip.sourceId);
        if (was == nullptr && now == nullptr) continue;
        if (was == nullptr || now == nullptr || !(*was == *now)) return false;
    }
    return true;
}

bool anyTrackFrozen(const ProjectState& state) {
    return std::any_of(state.tracks.begin(), state.tracks.end(), [](const Track& t) { return t.frozen.has_value(); });
}

} // namespace

std::string applyCommandHandler(ProjectState& state, const Command& command) {
    // Free unless an earlier change reshaped a list without patching its index (one
    // rebuild then), so the handlers' const checks find an index in place.
    state.ensureIndexes();
    return std::visit([&](const auto& c) { return detail::handle(state, c); }, command);
}

CommandResult applyCommandHandlers(ProjectState& state, const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        std::string message = applyCommandHandler(state, command);
        if (!message.empty()) return {false, std::move(message)};
    }
    return {true, kAccepted};
}

namespace {

// What of a checked state a command list left as it was: the inputs of each whole-state
// check, so the checks that read only these can rely on the checked state having passed.
struct UnchangedInputs {
    bool tracks = false;     // the very same elements
    bool trackIds = false;   // the same ids in the same places
    bool routing = false;    // the same ids, outputs and bus sources in the same places
    bool frozen = false;     // the same ids and frozen or not in the same places
    bool processors = false;
    bool automation = false;
    bool sends = false;
    bool macros = false;
};

UnchangedInputs unchangedInputs(const ProjectState& state, const ProjectState* checked) {
    UnchangedInputs same;
    if (checked == nullptr) return same;
    same.tracks = state.tracks.sharesElementsWith(checked->tracks);
    same.trackIds = same.tracks || (state.tracks.shapeVersion() != 0 &&
                                    state.tracks.shapeVersion() == checked->tracks.shapeVersion() &&
                                    state.tracks.size() == checked->tracks.size());
    if (same.tracks) {
        same.routing = true;
        same.frozen = true;
    } else if (same.trackIds) {
        same.routing = true;
        same.frozen = true;
        const auto compare = [&](std::size_t i) {
            const Track& now = state.tracks[i];
            const Track& was = checked->tracks[i];
            same.routing = same.routing && now.output == was.output && now.source == was.source;
            same.frozen = same.frozen && now.frozen.has_value() == was.frozen.has_value();
        };
        // Tracks changed from the checked ones at a few known places differ only there.
        if (state.tracks.changedSince() != 0 && state.tracks.changedSince() == checked->tracks.version()) {
            for (const std::size_t i : state.tracks.changedAt()) compare(i);
        } else {
            for (std::size_t i = 0; i < state.tracks.size() && (same.routing || same.frozen); ++i) compare(i);
        }
    }
    same.processors = state.processors.sharesElementsWith(checked->processors);
    same.automation = state.automation.sharesElementsWith(checked->automation);
    same.sends = state.sends == checked->sends;
    same.macros = state.macros == checked->macros;
    return same;
}

} // namespace

CommandResult checkWholeState(ProjectState& state, const ProjectState* frozenBefore, const ProjectState* checked) {
    const UnchangedInputs same = unchangedInputs(state, checked);
    // A command that reshaped the tracks may have dropped their index; the look-ups below
    // read through the const list, which would scan without one.
    state.tracks.ensureIndex();
    // The sums read the devices and where their tracks stand.
    if (!(same.processors && same.trackIds) && !trimBudgetHolds(state))
        return {false, "Active processor trim chain exceeds +/-144 dB"};

    if (!(same.automation && same.sends)) {
        eraseWhere(state.automation, [&](const AutomationLane& lane) {
            return lane.sendId.has_value() && !contains(state.sends, *lane.sendId);
        });
    }

    // Read through the const lists and written only where something changes: a
    // non-const access would copy a list this state still shares with the one before.
    // With the bus sources, the devices and which tracks are frozen as the checked state
    // has them, every source names a device and none plays a frozen track's instrument.
    const ProjectState& view = state;
    if (!(same.routing && same.frozen && same.processors)) {
        for (std::size_t i = 0; i < view.tracks.size(); ++i) {
            const Track& track = view.tracks[i];
            if (track.source && !contains(view.processors, track.source->processorId)) state.tracks[i].source.reset();
        }

        // A frozen track plays its render, not its devices, so no bus may play one of its
        // instruments. SetBusSource and FreezeTrack each refuse the pairing, but one list can
        // still build it (freeze a track, then move a bus's instrument onto it by id), and
        // the saved project would no longer read back.
        for (const Track& track : view.tracks) {
            if (!track.source) continue;
            const EntityId& deviceId = track.source->processorId;
            const auto device = std::find_if(view.processors.begin(), view.processors.end(),
                                             [&](const ProcessorInstance& p) { return p.id == deviceId; });
            if (device == view.processors.end()) continue;
            const Track* owner = view.tracks.find(device->trackId);
            if (owner != nullptr && owner->frozen)
                return {false, "A frozen track's instrument can't feed output channels"};
        }
    }

    // The graph reads the tracks' ids, outputs and bus sources, the sends and the devices.
    if (!(same.routing && same.sends && same.processors) && renderOrder(state).size() < state.tracks.size())
        return {false, "That routing would make a loop"};

    if (!(same.macros && same.processors)) {
        for (Macro& macro : state.macros) {
            eraseWhere(macro.targets,
                       [&](const MacroTarget& target) { return !contains(state.processors, target.processorId); });
        }
    }

    if (frozenBefore != nullptr) {
        for (const Track& was : frozenBefore->tracks) {
            if (!was.frozen) continue;
            const Track* now = view.tracks.find(was.id);
            if (now == nullptr || !now->frozen) continue;
            if (!frozenTrackUnchanged(*frozenBefore, state, was.id)) {
                return {false, "Unfreeze \u201C" + was.name + "\u201D to edit it"};
            }
        }
    }
    return {true, kAccepted};
}

CommandResult applyCommands(ProjectState& state, const std::vector<Command>& commands) {
    return applyCommands(state, commands, nullptr);
}

CommandResult applyCommands(ProjectState& state, const std::vector<Command>& commands, const ProjectState* checked) {
    if (commands.empty()) return {false, "Transaction contains no commands"};
    // The whole-state copy is the expensive part of a transaction; it is needed only to
    // guard frozen tracks, so projects without any skip it.
    std::optional<ProjectState> before;
    if (anyTrackFrozen(state)) before.emplace(state);
    CommandResult handled = applyCommandHandlers(state, commands);
    if (!handled.accepted) return handled;
    return checkWholeState(state, before ? &*before : nullptr, checked);
}

} // namespace quorl::domain
