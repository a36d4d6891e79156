#include "core/domain/ApplyCommands.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/domain/CommandHandlers.h"
#include "core/domain/Routing.h"

namespace quorl::domain {

namespace {

constexpr const char* kAccepted = "Commands are valid";

template <typename T, typename Pred>
void eraseWhere(std::vector<T>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

template <typename T>
bool contains(const std::vector<T>& list, const EntityId& id) {
    return std::any_of(list.begin(), list.end(), [&](const T& item) { return item.id == id; });
}

bool trimBudgetHolds(const ProjectState& state) {
    for (const Track& track : state.tracks) {
        double sumDb = 0.0;
        for (const ProcessorInstance& p : state.processors) {
            if (!(p.trackId == track.id) || p.kind != kProcessorKindTrim || p.bypassed) continue;
            if (!p.parameters.empty()) sumDb += p.parameters.front().value;
        }
        if (!std::isfinite(sumDb) || std::fabs(sumDb) > 144.0) return false;
    }
    return true;
}

// The entities of one track, in list order, compared pairwise.
template <typename T>
bool sameOwnedEntities(const std::vector<T>& before, const std::vector<T>& after, const EntityId& trackId) {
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

const MidiSource* findSource(const ProjectState& state, const EntityId& id) {
    for (const MidiSource& source : state.midiSources) {
        if (source.id == id) return &source;
    }
    return nullptr;
}

bool frozenTrackUnchanged(const ProjectState& before, const ProjectState& after, const EntityId& trackId) {
    if (!sameOwnedEntities(before.regions, after.regions, trackId)) return false;
    if (!sameOwnedEntities(before.midiClips, after.midiClips, trackId)) return false;
    if (!sameOwnedEntities(before.processors, after.processors, trackId)) return false;
    for (const MidiClip& clip : after.midiClips) {
        if (!(clip.trackId == trackId)) continue;
        const MidiSource* was = findSource(before, clip.sourceId);
        const MidiSource* now = findSource(after, clip.sourceId);
        if (was == nullptr && now == nullptr) continue;
        if (was == nullptr || now == nullptr || !(*was == *now)) return false;
    }
    return true;
}

bool anyTrackFrozen(const ProjectState& state) {
    return std::any_of(state.tracks.begin(), state.tracks.end(), [](const Track& t) { return t.frozen.has_value(); });
}

} // namespace

CommandResult applyCommandHandlers(ProjectState& state, const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        std::string message = std::visit([&](const auto& c) { return detail::handle(state, c); }, command);
        if (!message.empty()) return {false, std::move(message)};
    }
    return {true, kAccepted};
}

CommandResult checkWholeState(ProjectState& state, const ProjectState* frozenBefore) {
    if (!trimBudgetHolds(state)) return {false, "Active processor trim chain exceeds +/-144 dB"};

    eraseWhere(state.automation, [&](const AutomationLane& lane) {
        return lane.sendId.has_value() && !contains(state.sends, *lane.sendId);
    });

    for (Track& track : state.tracks) {
        if (track.source && !contains(state.processors, track.source->processorId)) track.source.reset();
    }

    if (renderOrder(state).size() < state.tracks.size()) return {false, "That routing would make a loop"};

    for (Macro& macro : state.macros) {
        eraseWhere(macro.targets,
                   [&](const MacroTarget& target) { return !contains(state.processors, target.processorId); });
    }

    if (frozenBefore != nullptr) {
        for (const Track& was : frozenBefore->tracks) {
            if (!was.frozen) continue;
            auto now = std::find_if(state.tracks.begin(), state.tracks.end(),
                                    [&](const Track& t) { return t.id == was.id; });
            if (now == state.tracks.end() || !now->frozen) continue;
            if (!frozenTrackUnchanged(*frozenBefore, state, was.id)) {
                return {false, "Unfreeze \u201C" + was.name + "\u201D to edit it"};
            }
        }
    }
    return {true, kAccepted};
}

CommandResult applyCommands(ProjectState& state, const std::vector<Command>& commands) {
    if (commands.empty()) return {false, "Transaction contains no commands"};
    // The whole-state copy is the expensive part of a transaction; it is needed only to
    // guard frozen tracks, so projects without any skip it.
    std::optional<ProjectState> before;
    if (anyTrackFrozen(state)) before.emplace(state);
    CommandResult handled = applyCommandHandlers(state, commands);
    if (!handled.accepted) return handled;
    return checkWholeState(state, before ? &*before : nullptr);
}

} // namespace quorl::domain
