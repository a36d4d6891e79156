// The edit calls that change the song's tempo, tempo changes and meter, and the tempo
// preview that plays a trial tempo map without committing it.

#include "core/interface/edits/TempoCalls.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/application/ProjectSnapshot.h"
#include "core/domain/ApplyCommands.h"
#include "core/domain/TempoMap.h"
#include "core/interface/CommitPath.h"
#include "core/engine/plans/MetronomeGrid.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

namespace {

// Changes tempo, tempo changes and meter, and keeps warped audio clips on their musical positions
// when the tempo map changes. The two tempo calls put their own command first and then the clip
// updates that followTempo works out from the current and the new clock, so that clock and clips
// change in one commit. The preview builds the same kind of command list but applies it to a
// snapshot and hands the result to the engine, leaving the project uncommitted.
constexpr double kRate = 48000.0;
// Frames beyond 2^62 are no place on a timeline; a mapping that lands there leaves the clip alone.
constexpr double kLastFrame = 4611686018427387904.0;

} // namespace

// Positions go from frames to ticks on the old map and back to frames on the new one. Going from a
// constant 120 to 60 BPM, a clip with start 48000, length 96000 and source offset 24000 has its
// origin at 24000 and its end at 144000; these become 96000, 288000 and 48000, which gives length
// 192000 and offset 48000.
std::vector<domain::Command> followTempo(const domain::ProjectState& state, const domain::MusicalClock& newClock) {
    std::vector<domain::Command> updates;
    std::optional<domain::TempoMap> before;
    std::optional<domain::TempoMap> after;
    for (const domain::AudioRegion& region : state.regions) {
        if (region.warpMarkers.empty()) continue;
        // The two maps are built at the first warped clip and reused for the rest, so a project
        // without warped clips builds neither.
        if (!before) {
            before.emplace(state.clock, kRate);
            after.emplace(newClock, kRate);
        }
        // Rounding comes before the integer casts below, which truncate: 95999.9999 would
        // otherwise land one frame early.
        const auto carry = [&](double frame) { return std::round(after->samplesAtTicks(before->ticksAt(frame))); };
        const double s = static_cast<double>(region.start);
        const double o = static_cast<double>(region.sourceOffset);
        const double l = static_cast<double>(region.length);
        const double start = std::max(0.0, carry(s));
        // The end is carried as a position of its own, not as a scaled length, because the tempo
        // may change inside the clip.
        const double end = carry(s + l);
        // The origin is where the first source frame would lie on the timeline. It may be
        // negative: start 1000 with offset 5000 gives -4000, which is why this is computed in
        // doubles and not in unsigned integers.
        const double origin = carry(s - o);
        // The tests are written as negations so that a NaN fails them too. Passing them bounds the
        // casts below: start minus origin is at least 0 and at most 2^63, which fits 64 unsigned
        // bits.
        if (!(end > start) || !(start >= origin) || !(end <= kLastFrame) || !(origin >= -kLastFrame)) continue;
        domain::AudioRegion moved = region;
        moved.start = static_cast<std::uint64_t>(start);
        moved.sourceOffset = static_cast<std::uint64_t>(start - origin);
        moved.length = static_cast<std::uint64_t>(end - start);
        // A clip that lands on the same three values produces no command.
        if (moved.start == region.start && moved.sourceOffset == region.sourceOffset && moved.length == region.length)
            continue;
        updates.push_back(domain::UpdateAudioRegion{std::move(moved)});
    }
    return updates;
}

} // namespace quorl::interface

using quorl::interface::fillResult;
using quorl::interface::protect;
namespace domain = quorl::domain;

namespace {

using quorl::interface::frame::given;

// Keeps the caller's order, and takes a nonzero ramp as true. changes may be null when count is 0,
// because the loop then reads nothing.
std::vector<domain::TempoChange> changesOf(const quorl_tempo_change* changes, std::uint64_t count) {
    std::vector<domain::TempoChange> list;
    list.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        list.push_back(domain::TempoChange{changes[i].tick, changes[i].tempo_bpm, changes[i].ramp != 0});
    return list;
}

// Appends the clip updates that `change` of the current clock implies; none when the
// principal may not read (the project service then judges the tempo command alone).
template <typename Change>
void appendFollowing(quorl_project& project, std::vector<domain::Command>& commands, Change&& change) {
    project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t) {
        // The change is made on a copy of the clock, since followTempo needs the old clock in
        // state and the new one side by side.
        domain::MusicalClock clock = state.clock;
        change(clock);
        std::vector<domain::Command> updates = quorl::interface::followTempo(state, clock);
        commands.insert(commands.end(), std::make_move_iterator(updates.begin()),
                        std::make_move_iterator(updates.end()));
    });
}

using quorl::interface::frame::commitAll;

} // namespace

extern "C" {

quorl_status quorl_project_set_tempo(quorl_project* project, uint64_t base_revision, double tempo_bpm,
                                     const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !std::isfinite(tempo_bpm) || !given(key))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0,
                              "Valid project, tempo, and idempotency key are required");
        std::vector<domain::Command> commands;
        // The tempo value is checked for being finite but not for range, and unlike in the preview
        // it is not clamped.
        commands.push_back(domain::SetTempo{tempo_bpm});
        appendFollowing(*project, commands, [&](domain::MusicalClock& clock) { clock.tempo = tempo_bpm; });
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

quorl_status quorl_project_set_tempo_changes(quorl_project* project, uint64_t base_revision,
                                             const quorl_tempo_change* changes, uint64_t count, const char* key,
                                             quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || (changes == nullptr && count != 0) || !given(key))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project, changes, and key are required");
        std::vector<domain::TempoChange> list = changesOf(changes, count);
        std::vector<domain::Command> commands;
        // The list is copied here because the lambda on the next line moves it away. Moving it
        // here instead would hand an empty list to the clock that the clips follow.
        commands.push_back(domain::SetTempoChanges{list});
        appendFollowing(*project, commands, [&](domain::MusicalClock& clock) { clock.tempoChanges = std::move(list); });
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

quorl_status quorl_project_set_meter(quorl_project* project, uint64_t base_revision, uint16_t numerator,
                                     uint16_t denominator, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(key))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0,
                              "Valid project, meter, and idempotency key are required");
        std::vector<domain::Command> commands;
        // The meter goes in alone, without clip updates, and its two numbers are passed on
        // unchecked.
        commands.push_back(domain::SetMeter{numerator, denominator});
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

quorl_status quorl_project_preview_tempo(quorl_project* project, const quorl_tempo_change* changes, uint64_t count,
                                         double tempo_bpm, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !std::isfinite(tempo_bpm) || (changes == nullptr && count != 0))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and tempo are required");
        // Zero or a negative tempo ends the preview: republishing the project puts its own tempo
        // back in place of the trial map.
        if (tempo_bpm <= 0.0) {
            quorl::interface::republish(*project, false);
            return fillResult(result, QUORL_STATUS_OK, 0, "Tempo preview ended");
        }
        quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        quorl::application::ProjectSnapshot& copy = access.snapshot;

        domain::MusicalClock clock = copy.state.clock;
        // Out-of-range trial tempos are pulled to the nearest limit, so 500 plays as 400 and 10 as
        // 20.
        clock.tempo = std::clamp(tempo_bpm, 20.0, 400.0);
        clock.tempoChanges = changesOf(changes, count);
        std::vector<domain::Command> commands;
        commands.push_back(domain::SetTempo{clock.tempo});
        commands.push_back(domain::SetTempoChanges{clock.tempoChanges});
        // This has to run before applyCommands, while copy.state still holds the old clock.
        // Afterwards both maps would be the same and no clip would follow the tempo.
        std::vector<domain::Command> updates = quorl::interface::followTempo(copy.state, clock);
        commands.insert(commands.end(), std::make_move_iterator(updates.begin()),
                        std::make_move_iterator(updates.end()));
        // The commands change the snapshot's state in place. A refused list ends the call before
        // anything reaches the engine.
        if (!domain::applyCommands(copy.state, commands).accepted)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "That tempo can't be played");

        // A running engine takes the grid with the rest of the plan, in the same block.
        if (project->engine.outputEngine->running()) {
            project->engine.publishRealtime(copy, false);
        } else {
            // With the engine stopped, just the metronome grid takes the trial clock; the moved
            // clips are not published.
            quorl::engine::updateMetronome(project->engine, copy.state.clock);
        }
        return fillResult(result, QUORL_STATUS_OK, 0, "Previewing tempo");
    });
}

} // extern "C"
