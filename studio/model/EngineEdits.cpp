/*
 * Sends project edits from C++ to the engine's C interface. Each method turns its arguments into
 * plain C values and makes one `quorl_project_` call inside a lambda handed to `run`, which
 * supplies the key and the result slot. `base` goes through unchanged, and the caller gets back
 * either a number or an `EngineError`. The lambdas capture by reference, so every converted string
 * or array is a local declared before `run` and alive until it returns.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "studio/model/Engine.h"

namespace quorl::studio {

namespace {

// A fresh lower-case id under `prefix`, from the command id's random UUID.
std::string freshID(std::string_view prefix) {
    // Takes everything after the first three characters of the command id; an id shorter than
    // three would make `substr` throw `std::out_of_range`.
    std::string uuid = Engine::commandID().substr(3);
    // The `unsigned char` parameter matters: `std::tolower` is undefined for negative values other
    // than EOF, which a plain `char` above 127 could become.
    std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::string(prefix) + uuid;
}

// Clamps while the value is still 64 bits wide, because narrowing first would wrap: 65536 would
// turn into 0 and -1 into 65535. Here they become 65535 and 0.
std::uint16_t meterValue(std::int64_t value) { return std::uint16_t(std::clamp<std::int64_t>(value, 0, 65535)); }

} // namespace

EngineResult<std::uint64_t> Engine::setGain(std::string_view trackID, double gainDB, std::uint64_t base) const {
    // A `string_view` need not end in a null character, so the id is copied into a `std::string`
    // before `c_str()` is passed to C. The other methods that take ids do the same.
    const std::string id(trackID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_track_gain(handle(), base, id.c_str(), gainDB, key, result);
    });
}

EngineResult<std::uint64_t> Engine::setMasterGain(double gainDB, std::uint64_t base) const {
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_master_gain(handle(), base, gainDB, key, result);
    });
}

EngineResult<std::uint64_t> Engine::setMute(std::string_view trackID, bool muted, std::uint64_t base) const {
    const std::string id(trackID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_track_mute(handle(), base, id.c_str(), muted ? 1u : 0u, key, result);
    });
}

EngineResult<std::uint64_t> Engine::setSolo(std::string_view trackID, bool soloed, std::uint64_t base) const {
    const std::string id(trackID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_track_solo(handle(), base, id.c_str(), soloed ? 1u : 0u, key, result);
    });
}

EngineResult<std::uint64_t> Engine::addTrim(std::string_view trackID, std::uint64_t base) const {
    const std::string id(trackID);
    // Both ids are made before `run`, so the lambda uses the same pair however often it is called.
    // Each comes from its own `freshID` call, and neither is part of the return value.
    const std::string processor = freshID("trim-");
    const std::string parameter = freshID("param-");
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_add_builtin_trim(handle(), base, id.c_str(), processor.c_str(), parameter.c_str(), key,
                                              result);
    });
}

EngineResult<std::uint64_t> Engine::setTrim(std::string_view processorID, std::string_view parameterID, double value,
                                            std::uint64_t base) const {
    const std::string processor(processorID), parameter(parameterID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_processor_parameter(handle(), base, processor.c_str(), parameter.c_str(), value, key,
                                                     result);
    });
}

EngineResult<std::uint64_t> Engine::setBypass(std::string_view processorID, bool bypassed, std::uint64_t base) const {
    const std::string processor(processorID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_processor_bypass(handle(), base, processor.c_str(), bypassed ? 1u : 0u, key, result);
    });
}

EngineResult<std::uint64_t> Engine::setTempo(double bpm, std::uint64_t base) const {
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_tempo(handle(), base, bpm, key, result);
    });
}

EngineResult<std::uint64_t> Engine::setTempoChanges(const std::vector<TempoChange>& changes,
                                                    std::uint64_t base) const {
    // The C structs are built in the order of `changes`; nothing here sorts them or merges two
    // changes that land on the same tick.
    std::vector<quorl_tempo_change> crossing;
    crossing.reserve(changes.size());
    for (const auto& change : changes) {
        // The braces zero the struct, so a field not set below crosses as 0 rather than as
        // leftover memory.
        quorl_tempo_change c{};
        // The lowest tick sent is 1, so ticks -5 and 0 both become 1. The maximum is taken while
        // the value is signed, since -5 converted first would be a huge unsigned number.
        c.tick = std::uint64_t(std::max<std::int64_t>(change.tick, 1));
        c.tempo_bpm = change.tempo;
        c.ramp = change.ramp ? 1 : 0;
        crossing.push_back(c);
    }
    return run([&](const char* key, quorl_result* result) {
        // `data()` of an empty vector may or may not be null, so an empty list is sent explicitly
        // as a null pointer with count 0.
        return quorl_project_set_tempo_changes(handle(), base, crossing.empty() ? nullptr : crossing.data(),
                                               crossing.size(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setMeter(std::int64_t numerator, std::int64_t denominator,
                                             std::uint64_t base) const {
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_meter(handle(), base, meterValue(numerator), meterValue(denominator), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setMetadata(const SongMetadata& metadata, std::uint64_t base) const {
    // These structs hold pointers into `metadata` and copy no text, so `metadata` must stay
    // unchanged until the call is over. The picture type is clamped to a byte, 300 becoming 255,
    // and an empty description is sent as null.
    std::vector<quorl_metadata_picture> pictures;
    pictures.reserve(metadata.pictures.size());
    for (const auto& picture : metadata.pictures)
        pictures.push_back({picture.path.c_str(), picture.mimeType.c_str(),
                            std::uint8_t(std::clamp(picture.type, 0, 255)),
                            picture.description.empty() ? nullptr : picture.description.c_str()});
    // `withEntries` lends the field array only to its callback, and the callback returns a status,
    // not a revision. The outcome of the edit is therefore carried out through these two captured
    // locals.
    std::uint64_t revision = 0;
    std::optional<EngineError> failure;
    (void)withEntries(metadata.fields, [&](const quorl_metadata_entry* entries, std::uint64_t count) {
        auto outcome = run([&](const char* key, quorl_result* result) {
            return quorl_project_set_metadata(handle(), base, count == 0 ? nullptr : entries, count,
                                              pictures.empty() ? nullptr : pictures.data(), pictures.size(), key,
                                              result);
        });
        if (outcome) revision = outcome.value();
        else failure = outcome.error();
        // The callback reports OK even when the edit failed; the error travels in `failure` and is
        // checked before `revision` is returned.
        return QUORL_STATUS_OK;
    });
    if (failure) return *failure;
    return revision;
}

EngineResult<std::uint64_t> Engine::removeMacro(std::string_view macroID, std::uint64_t base) const {
    const std::string id(macroID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_remove_macro(handle(), base, id.c_str(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setWarp(std::string_view clipID, const std::vector<WarpMarker>& markers,
                                            std::uint64_t base) const {
    const std::string id(clipID);
    // Negative source frames are raised to 0 before the unsigned conversion, so -10 becomes 0.
    // Ticks are passed as they are, and the order of the markers is kept.
    std::vector<quorl_warp_marker> crossing;
    crossing.reserve(markers.size());
    for (const auto& marker : markers)
        crossing.push_back({std::uint64_t(std::max<std::int64_t>(marker.sourceFrame, 0)), marker.tick});
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_region_warp(handle(), base, id.c_str(), crossing.empty() ? nullptr : crossing.data(),
                                             crossing.size(), key, result);
    });
}

} // namespace quorl::studio
