/*
 * Song-wide edits such as tempo, meter, metadata, macros and automation are turned into calls on
 * the engine's C functions. The setters flatten their arguments into plain records and make the
 * call inside `run`, which supplies the command key and the result record; `base` is passed on
 * unchanged. The records borrow character pointers from the caller's objects or from local
 * strings, so these must stay alive until the engine call returns. Checking metadata and
 * suspending automation bypass `run` and take no `base`.
 */
#include <string>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

using conversions::atLeast;
using conversions::clampTo;

// The tempo crosses exactly as given. Unlike the meter, which is clamped to 16 bits, it meets no
// range check before the engine.
EngineResult<std::uint64_t> Engine::setTempo(double bpm, std::uint64_t base) const {
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_tempo(handle(), base, bpm, key, result);
    });
}

EngineResult<std::uint64_t> Engine::setTempoChanges(const std::vector<TempoChange>& changes,
                                                    std::uint64_t base) const {
    // Neither sorted nor thinned: the engine judges the order and the count.
    std::vector<quorl_tempo_change> records;
    // Room for at least one record is reserved so that, in the usual library implementations,
    // `data()` isn't null for an empty list. The count still crosses as 0.
    records.reserve(std::max<std::size_t>(changes.size(), 1));
    for (const auto& change : changes)
        records.push_back({atLeast(change.tick, 1), change.tempo, static_cast<std::uint8_t>(change.ramp ? 1 : 0)});
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_tempo_changes(handle(), base, records.data(), records.size(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setMeter(std::int64_t numerator, std::int64_t denominator,
                                             std::uint64_t base) const {
    // The clamp keeps a 64-bit value from wrapping when it narrows to 16 bits: a plain cast would
    // turn 65540 into 4, a believable meter nobody asked for.
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_meter(handle(), base, clampTo<std::uint16_t>(numerator),
                                       clampTo<std::uint16_t>(denominator), key, result);
    });
}

// The table is built on the first call, and the language makes that initialisation happen once
// even with several threads. The returned reference stays valid afterwards, so callers may keep
// it.
const std::vector<MetadataField>& Engine::metadataFields() {
    // The engine's table is fixed for the life of the process.
    static const std::vector<MetadataField> fields = [] {
        std::vector<MetadataField> table;
        const std::uint64_t count = quorl_metadata_field_count();
        table.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t index = 0; index < count; ++index) {
            quorl_metadata_field record{};
            // A field the engine won't describe is left out, so the table can be shorter than
            // `count` and a position in it need not equal the engine's index.
            if (quorl_metadata_field_at(index, &record) != QUORL_STATUS_OK)
                continue;
            // The cast below is only meaningful for kinds the enum names. This test takes
            // `timedLyrics` as the highest of them, so a kind added after it must be reflected
            // here or its fields are dropped.
            if (record.kind > static_cast<std::uint8_t>(MetadataField::Kind::timedLyrics))
                continue;
            MetadataField field;
            field.key = decode(record.key);
            field.kind = static_cast<MetadataField::Kind>(record.kind);
            field.section = decode(record.section);
            field.id3 = decode(record.id3);
            field.mp4 = decode(record.mp4);
            field.riff = decode(record.riff);
            field.aiff = decode(record.aiff);
            field.bwf = decode(record.bwf);
            table.push_back(std::move(field));
        }
        return table;
    }();
    return fields;
}

// Hands `body` C views of the metadata. The picture array lives on this stack frame and its
// strings belong to `metadata`, so `body` must finish with the pointers before it returns and must
// not store them.
quorl_status Engine::withMetadata(const SongMetadata& metadata,
                                  const std::function<quorl_status(const quorl_metadata_entry*, std::uint64_t,
                                                                   const quorl_metadata_picture*, std::uint64_t)>& body) {
    std::vector<quorl_metadata_picture> pictures;
    pictures.reserve(std::max<std::size_t>(metadata.pictures.size(), 1));
    for (const auto& picture : metadata.pictures)
        pictures.push_back({picture.path.c_str(), picture.mimeType.c_str(), clampTo<std::uint8_t>(picture.type),
                            picture.description.c_str()});
    return withEntries(metadata.fields, [&](const quorl_metadata_entry* entries, std::uint64_t count) {
        return body(entries, count, pictures.data(), pictures.size());
    });
}

std::optional<std::string> Engine::metadataProblem(const SongMetadata& metadata) {
    // Declared outside the callback because the message is read from it after `withMetadata` has
    // returned.
    quorl_result result{};
    const quorl_status status =
        withMetadata(metadata, [&](const quorl_metadata_entry* entries, std::uint64_t entryCount,
                                   const quorl_metadata_picture* pictures, std::uint64_t pictureCount) {
            return quorl_metadata_validate(entries, entryCount, pictures, pictureCount, &result);
        });
    if (status == QUORL_STATUS_OK)
        return std::nullopt;
    return resultMessage(result);
}

EngineResult<std::uint64_t> Engine::setMetadata(const SongMetadata& metadata, std::uint64_t base) const {
    // The engine makes the same check as `metadataProblem` and refuses with its text.
    std::optional<EngineResult<std::uint64_t>> done;
    // `withMetadata` can only carry a status, so the full outcome of `run` leaves through `done`.
    // The OK returned from the callback says nothing about whether the edit succeeded.
    withMetadata(metadata, [&](const quorl_metadata_entry* entries, std::uint64_t entryCount,
                               const quorl_metadata_picture* pictures, std::uint64_t pictureCount) {
        done = run([&](const char* key, quorl_result* result) {
            return quorl_project_set_metadata(handle(), base, entries, entryCount, pictures, pictureCount, key,
                                              result);
        });
        return QUORL_STATUS_OK;
    });
    // Relies on `withMetadata` having called the body, which is what fills `done`.
    return std::move(*done);
}

EngineResult<std::uint64_t> Engine::setMacro(const Macro& macro, std::uint64_t base) const {
    std::vector<quorl_macro_target> targets;
    // The target records point into `macro`, which the caller keeps alive throughout, so no
    // strings are copied.
    targets.reserve(std::max<std::size_t>(macro.targets.size(), 1));
    for (const auto& target : macro.targets)
        targets.push_back({target.processorID.c_str(), target.key.c_str(), target.minimum, target.maximum});
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_macro(handle(), base, macro.id.c_str(), macro.name.c_str(), macro.value,
                                       targets.data(), targets.size(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::removeMacro(std::string_view macroID, std::uint64_t base) const {
    // A string view need not end in a null character, so the id is copied into a string before its
    // pointer crosses.
    const std::string macro(macroID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_remove_macro(handle(), base, macro.c_str(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setAutomation(std::string_view laneID, std::string_view trackID,
                                                  const AutomationParameter& parameter,
                                                  const std::vector<AutomationPoint>& points,
                                                  std::uint64_t base) const {
    const std::string lane(laneID), track(trackID);
    // The parameter crosses as its kind code, one target id and its key.
    const std::uint32_t kind = static_cast<std::uint32_t>(parameter.kind) + 1;
    // The first id present wins, in the order processor, send, macro: with a send and a macro both
    // set, the send is used. With none set, `target` is empty and crosses as a null pointer. All
    // branches are members of `parameter`, so the reference binds to one of them rather than to a
    // temporary.
    const std::optional<std::string>& target =
        parameter.processorID ? parameter.processorID : parameter.sendID ? parameter.sendID : parameter.macroID;
    std::vector<quorl_automation_point> records;
    records.reserve(std::max<std::size_t>(points.size(), 1));
    for (const auto& point : points)
        records.push_back({atLeast(point.tick, 0), point.value, point.curve});
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_automation_ex(handle(), base, lane.c_str(), track.c_str(), kind,
                                               target ? target->c_str() : nullptr,
                                               parameter.key ? parameter.key->c_str() : nullptr, records.data(),
                                               records.size(), key, result);
    });
}

void Engine::suspendAutomation(std::string_view laneID, bool suspended) const {
    const std::string lane(laneID);
    // The call needs a place to write its result, but neither that nor the status is read, so the
    // caller isn't told of a refusal.
    quorl_result result{};
    (void)quorl_project_suspend_automation(handle(), lane.c_str(), suspended ? 1 : 0, &result);
}

} // namespace quorl::studio
