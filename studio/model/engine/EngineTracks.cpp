/*
 * Edits to tracks, buses, routing, sends and freezing are turned into calls on the engine's C
 * interface. String views are first copied into local strings, which gives the engine
 * null-terminated pointers that outlive the call. Most methods then go through `run`, which
 * supplies the command key and the result record; lists of ids pass through `withCStrings` first,
 * with `run` nested in its callback so that the pointer array is still alive. Freezing and
 * unfreezing make their own key and call the engine directly.
 */
#include <string>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

using conversions::clampTo;
using conversions::flag;

namespace {

std::uint32_t kindCode(NewTrack kind) noexcept {
    // There is no default case, so a compiler with switch warnings enabled can point here when
    // `NewTrack` gains an enumerator.
    switch (kind) {
    case NewTrack::audio: return QUORL_TRACK_KIND_AUDIO;
    case NewTrack::instrument: return QUORL_TRACK_KIND_INSTRUMENT;
    case NewTrack::bus: return QUORL_TRACK_KIND_BUS;
    }
    // Reached only when `kind` holds a value that matches none of the cases; such a value becomes
    // an audio track.
    return QUORL_TRACK_KIND_AUDIO;
}

// The text of a fresh random UUID: the command id without its "ui-".
std::string bareUUID() { return Engine::commandID().substr(3); }

} // namespace

EngineResult<std::uint64_t> Engine::addTrack(std::string_view id, std::string_view name, NewTrack kind,
                                             std::uint64_t base) const {
    const std::string track(id), title(name);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_add_track_of_kind(handle(), base, track.c_str(), title.c_str(), kindCode(kind), key,
                                               result);
    });
}

// The whole list crosses in one call under one key, not as one edit per track. The count comes
// from `trackIDs`, so the pointer array must keep one entry per id, duplicates included.
EngineResult<std::uint64_t> Engine::removeTracks(const std::vector<std::string>& trackIDs, std::uint64_t base) const {
    return withCStrings(trackIDs, [&](const char* const* ids) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_remove_tracks(handle(), base, ids, trackIDs.size(), key, result);
        });
    });
}

// An index of -1, for example, crosses as 18446744073709551615.
EngineResult<std::uint64_t> Engine::moveTrack(std::string_view trackID, std::int64_t index, std::uint64_t base) const {
    const std::string track(trackID);
    return run([&](const char* key, quorl_result* result) {
        // A negative index reads as a very large one, which the engine refuses.
        return quorl_project_move_track(handle(), base, track.c_str(), static_cast<std::uint64_t>(index), key,
                                        result);
    });
}

EngineResult<std::uint64_t> Engine::duplicateTrack(std::string_view trackID, std::string_view newID,
                                                   std::string_view name, std::uint64_t base) const {
    const std::string track(trackID), copy(newID), title(name);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_duplicate_track(handle(), base, track.c_str(), copy.c_str(), title.c_str(), key,
                                             result);
    });
}

EngineResult<std::uint64_t> Engine::createBus(std::string_view id, std::string_view name,
                                              const std::vector<std::string>& routing, std::uint64_t base) const {
    const std::string bus(id), title(name);
    // The new bus and the tracks in `routing` travel in the same call, so a single command covers
    // both. An empty `routing` crosses with a count of 0.
    return withCStrings(routing, [&](const char* const* tracks) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_create_bus(handle(), base, bus.c_str(), title.c_str(), tracks, routing.size(), key,
                                            result);
        });
    });
}

// No ids for the new channels are passed, in contrast to `addTrack` and `createBus`, where the
// caller chooses the id.
EngineResult<std::uint64_t> Engine::createOutputChannels(std::string_view processorID, std::string_view name,
                                                         std::uint64_t base) const {
    const std::string device(processorID), title(name);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_create_output_channels(handle(), base, device.c_str(), title.c_str(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setOutput(std::string_view trackID, const std::optional<std::string>& busID,
                                              std::uint64_t base) const {
    const std::string track(trackID);
    // No bus crosses as a null pointer (the master); an empty one reaches the engine as text.
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_track_output(handle(), base, track.c_str(), busID ? busID->c_str() : nullptr, key,
                                              result);
    });
}

// Audio and note input cross together, so a caller that changes one must fill in the current value
// of the other.
EngineResult<std::uint64_t> Engine::setTrackInput(std::string_view trackID, const TrackInput& input,
                                                  std::uint64_t base) const {
    const std::string track(trackID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_track_input(handle(), base, track.c_str(), static_cast<std::uint32_t>(input.audio),
                                             flag(input.notes), key, result);
    });
}

// All fields of the send cross each time, so changing just the gain still needs the ids and the
// pre-fader flag filled in. The strings are borrowed from `send` for the length of the call.
EngineResult<std::uint64_t> Engine::setSend(const Send& send, std::uint64_t base) const {
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_send(handle(), base, send.id.c_str(), send.trackID.c_str(), send.busID.c_str(),
                                      send.gainDB, static_cast<std::uint8_t>(send.preFader ? 1 : 0), key, result);
    });
}

EngineResult<std::uint64_t> Engine::removeSend(std::string_view sendID, std::uint64_t base) const {
    const std::string send(sendID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_remove_send(handle(), base, send.c_str(), key, result);
    });
}

// The sources are split into two parallel arrays that share one count: tracks "a" on input 0 and
// "b" on input 1 cross as the ids {a, b}, the inputs {0, 1} and a count of 2. Both must keep the
// order of `sources`, or tracks would be paired with the wrong inputs.
EngineResult<std::uint64_t> Engine::setSidechains(std::string_view processorID, const std::vector<KeySource>& sources,
                                                  std::uint64_t base) const {
    const std::string device(processorID);
    std::vector<std::uint8_t> inputs;
    // At least one slot is reserved because `inputs.data()` itself is passed on, even for an empty
    // list. `tracks` needs no such floor, since its pointers come from `withCStrings`.
    inputs.reserve(std::max<std::size_t>(sources.size(), 1));
    std::vector<std::string> tracks;
    tracks.reserve(sources.size());
    for (const auto& source : sources) {
        inputs.push_back(clampTo<std::uint8_t>(source.input));
        tracks.push_back(source.track);
    }
    return withCStrings(tracks, [&](const char* const* ids) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_set_processor_sidechain_inputs(handle(), base, device.c_str(), ids, inputs.data(),
                                                                sources.size(), key, result);
        });
    });
}

namespace {

// The engine's form of a track edit's value.
std::uint32_t engineValue(bool value) noexcept { return flag(value); }
// The overload is picked by the type of the edit's value: a bool becomes an integer flag, a number
// passes through, and text becomes an owned string.
double engineValue(double value) noexcept { return value; }
std::string engineValue(std::string_view value) { return std::string(value); }
// A string value selects this overload over the template below, because a non-template function
// wins when both match equally well. The pointer stays valid since the generated method holds the
// string in a local variable until `run` has returned.
const char* engineArgument(const std::string& text) noexcept { return text.c_str(); }
template <typename Value>
Value engineArgument(Value value) noexcept {
    return value;
}

} // namespace

// Engine::setGain, Engine::setMute, Engine::setPan, Engine::setSolo and Engine::renameTrack,
// one per row of the track edits.
#define QUORL_TRACK_EDIT_METHOD(call, ctype, cname, command, method, stype, sname, ...)                       \
    EngineResult<std::uint64_t> Engine::method(std::string_view trackID, stype sname, std::uint64_t base) const { \
        const std::string track(trackID);                                                                     \
        const auto value = engineValue(sname);                                                                \
        return run([&](const char* key, quorl_result* result) {                                               \
            return call(handle(), base, track.c_str(), engineArgument(value), key, result);                   \
        });                                                                                                   \
    }
// Each row expands to one complete method that uses only the row's `call`, `method`, `stype` and
// `sname`. The trailing `...` absorbs further columns, so adding one at the end of the rows needs
// no change to the macro.
QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_METHOD)
#undef QUORL_TRACK_EDIT_METHOD

EngineResult<std::uint64_t> Engine::setMasterGain(double gainDB, std::uint64_t base) const {
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_master_gain(handle(), base, gainDB, key, result);
    });
}

EngineResult<std::uint64_t> Engine::addTrim(std::string_view trackID, std::uint64_t base) const {
    const std::string track(trackID);
    // Both ids are made before `run`, outside the lambda, so they stay the same however the
    // callback is invoked. The caller gets back only the engine's number or an error, not these
    // ids.
    const std::string device = "processor-" + bareUUID();
    const std::string parameter = "parameter-" + bareUUID();
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_add_builtin_trim(handle(), base, track.c_str(), device.c_str(), parameter.c_str(), key,
                                              result);
    });
}

// Freezing keys its transaction with a bare UUID rather than a command id, so it repeats the
// command path's steps itself.
EngineResult<std::uint64_t> Engine::freezeTrack(std::string_view trackID, const std::filesystem::path& render,
                                                std::uint64_t revision) const {
    // The same key text has to stay alive through the direct call, so it is held in a local
    // instead of being passed as a temporary expression.
    const std::string key = bareUUID();
    const std::string track(trackID), path = render.string();
    quorl_result result{};
    const quorl_status status =
        quorl_project_freeze_track(handle(), revision, track.c_str(), path.c_str(), 0, key.c_str(), &result);
    // The result record serves both outcomes: on failure it goes into the error together with the
    // status, and only after an OK status is its revision returned.
    if (status != QUORL_STATUS_OK)
        return error(status, result);
    return result.revision;
}

EngineResult<std::uint64_t> Engine::unfreezeTrack(std::string_view trackID, std::uint64_t revision) const {
    // Follows the same steps as `freezeTrack`, with a fresh key of its own and no render path.
    const std::string key = bareUUID();
    const std::string track(trackID);
    quorl_result result{};
    const quorl_status status = quorl_project_unfreeze_track(handle(), revision, track.c_str(), key.c_str(), &result);
    if (status != QUORL_STATUS_OK)
        return error(status, result);
    return result.revision;
}

} // namespace quorl::studio
