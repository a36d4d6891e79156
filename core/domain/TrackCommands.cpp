#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>

#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

namespace {

constexpr const char* kNoSuchTrack = "Track does not exist";
constexpr const char* kEmptyName = "Track name must not be empty";
constexpr const char* kTempoRange = "Tempo must be finite and between 20 and 400 BPM";
constexpr std::size_t kMaxTempoChanges = 1024;

bool isValidGainDb(double gainDB) { return std::isfinite(gainDB) && gainDB >= -144.0 && gainDB <= 24.0; }

bool isValidTempo(double tempo) { return std::isfinite(tempo) && tempo >= 20.0 && tempo <= 400.0; }

template <typename T, typename Pred>
void eraseWhere(std::vector<T>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

template <typename T, typename Pred>
void eraseWhere(foundation::EntityList<T>& list, Pred pred) {
    foundation::erase_if(list, pred);
}

} // namespace

std::string handle(ProjectState& state, const AddTrack& command) {
    if (command.name.empty()) return kEmptyName;
    // The master owns "@master" wherever an entity names an owning track, so a track
    // taking that id would make the master's devices and lanes look like its own.
    if (findTrack(state, command.trackId) != nullptr || command.trackId.value() == kMasterTrackId) {
        return "Track ID already exists";
    }
    if (command.kind != kTrackKindTrack && command.kind != kTrackKindBus) return "Track kind is unsupported";
    if (command.audioInput >= 3) return "Audio input is unsupported";
    if (command.kind == kTrackKindBus && (command.audioInput != 0 || command.notesInput)) {
        return "Buses record nothing";
    }
    Track track;
    track.id = command.trackId;
    track.name = command.name;
    track.kind = command.kind;
    track.audioInput = command.audioInput;
    track.notesInput = command.notesInput;
    state.tracks.push_back(std::move(track));
    return {};
}

std::string handle(ProjectState& state, const RemoveTrack& command) {
    const std::size_t at = state.tracks.indexOf(command.trackId);
    if (at == state.tracks.npos) return kNoSuchTrack;
    // The id is kept apart: the command may name the track by the very id object erased.
    const EntityId id = command.trackId;
    state.tracks.erase(state.tracks.cbegin() + static_cast<std::ptrdiff_t>(at));

    eraseWhere(state.regions, [&](const AudioRegion& r) { return r.trackId == id; });
    eraseWhere(state.midiClips, [&](const MidiClip& c) { return c.trackId == id; });
    eraseWhere(state.processors, [&](const ProcessorInstance& p) { return p.trackId == id; });
    eraseWhere(state.automation, [&](const AutomationLane& l) { return l.trackId == id; });
    // Only what names the track is written, so every other element stays shared.
    const auto& tracks = std::as_const(state.tracks);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].output && *tracks[i].output == id) state.tracks[i].output.reset();
    eraseWhere(state.sends, [&](const Send& s) { return s.trackId == id || s.busId == id; });
    const auto keysOnTrack = [&](const SidechainSource& s) { return s.trackId == id; };
    const auto& processors = std::as_const(state.processors);
    for (std::size_t i = 0; i < processors.size(); ++i)
        if (std::any_of(processors[i].sidechains.begin(), processors[i].sidechains.end(), keysOnTrack))
            eraseWhere(state.processors[i].sidechains, keysOnTrack);
    return {};
}

std::string handle(ProjectState& state, const SetMasterGain& command) {
    if (!isValidGainDb(command.gainDB)) return "Master gain must be finite and between -144 and +24 dB";
    state.masterGainDB = command.gainDB;
    return {};
}

namespace {

// The rule a value of a track edit must keep, checked before the track is looked up; an edit
// not named here takes any value its type holds.
template <typename Edit>
std::string valueProblem(const Edit&) {
    return {};
}
std::string valueProblem(const SetTrackGain& edit) {
    return isValidGainDb(edit.gainDB) ? "" : "Track gain must be finite and between -144 and +24 dB";
}
std::string valueProblem(const SetTrackPan& edit) {
    return std::isfinite(edit.pan) && std::fabs(edit.pan) <= 1.0 ? "" : "Track pan must be finite and between -1 and +1";
}
std::string valueProblem(const RenameTrack& edit) { return edit.name.empty() ? kEmptyName : ""; }

} // namespace

// The edits that set one value of one track, one row each: the value's rule, then the value.
#define QUORL_TRACK_EDIT_HANDLER(call, ctype, cname, command, method, stype, sname, ...)   \
    std::string handle(ProjectState& state, const command& edit) {                       \
        if (std::string problem = valueProblem(edit); !problem.empty()) return problem;   \
        Track* track = findTrack(state, edit.trackId);                                    \
        if (track == nullptr) return kNoSuchTrack;                                        \
        track->sname = edit.sname;                                                        \
        return {};                                                                        \
    }
QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_HANDLER)
#undef QUORL_TRACK_EDIT_HANDLER

std::string handle(ProjectState& state, const MoveTrack& command) {
    const std::size_t from = state.tracks.indexOf(command.trackId);
    if (from == state.tracks.npos) return kNoSuchTrack;
    if (command.index >= state.tracks.size()) return "Track index is outside the track list";
    const auto to = static_cast<std::size_t>(command.index);
    // The track goes to `to` and the ones between shift by one place, which is exactly
    // "take out, insert at `to` of the resulting list". Reordering drops the index, which is
    // rebuilt on the next look-up.
    state.tracks.move(from, to);
    return {};
}

std::string handle(ProjectState& state, const SetTempo& command) {
    if (!isValidTempo(command.tempo)) return kTempoRange;
    state.clock.tempo = command.tempo;
    return {};
}

std::string handle(ProjectState& state, const SetTempoChanges& command) {
    const auto& changes = command.tempoChanges;
    if (changes.size() > kMaxTempoChanges) return "A song holds at most 1024 tempo changes";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].tick == 0) return "The starting tempo is set separately";
        if (i > 0 && changes[i].tick <= changes[i - 1].tick) {
            return "Tempo changes must be in strictly increasing time order";
        }
        if (!isValidTempo(changes[i].tempo)) return kTempoRange;
    }
    state.clock.tempoChanges = changes;
    return {};
}

std::string handle(ProjectState& state, const SetMeter& command) {
    const std::uint16_t d = command.denominator;
    const bool powerOfTwo = d != 0 && (d & (d - 1)) == 0;
    if (command.numerator == 0 || command.numerator > 32 || d > 32 || !powerOfTwo) {
        return "Meter must use 1-32 beats and a power-of-two denominator";
    }
    state.clock.numerator = command.numerator;
    state.clock.denominator = command.denominator;
    return {};
}

} // namespace quorl::domain::detail
