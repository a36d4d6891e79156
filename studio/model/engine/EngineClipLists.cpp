/*
 * Turns C++ lists of clips, placements, copies and ids into the C arrays the engine reads, and
 * issues each list as one engine command. The path is the same throughout: the strings are put
 * into an array of pointers or records, and run then supplies the command key and turns the
 * engine's status into a revision or an error. The arrays live in the enclosing function or
 * callback, so the nesting of the lambdas keeps them alive during the engine call. Where every
 * item needs its own new id, the two sizes are compared before anything is built.
 */
#include <string>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

using conversions::atLeast;

namespace {

// The engine reads one new id per item, so a shorter list would be read past its end; a
// longer one is as plainly a caller's mistake. Both are refused with the engine's own
// sentence for a missing new id.
std::optional<EngineError> unmatched(std::size_t items, std::size_t newIDs, const char* sentence) {
    // Two empty lists match and go on to the engine; 3 items with 2 ids do not. An empty optional
    // means the caller may proceed.
    if (items == newIDs)
        return std::nullopt;
    return EngineError{EngineError::Kind::invalid, sentence};
}

} // namespace

// Builds the records in this frame and lends them to body, so the pointer is good only until body
// returns and must not be kept. Whatever body returns, error included, is passed back unchanged.
EngineResult<std::uint64_t> Engine::withPlacements(
    const std::vector<ClipPlacement>& placements,
    const std::function<EngineResult<std::uint64_t>(const quorl_clip_placement*)>& body) {
    std::vector<std::string> clips, tracks;
    clips.reserve(placements.size());
    tracks.reserve(placements.size());
    for (const auto& placement : placements)
        clips.push_back(placement.clipID);
    for (const auto& placement : placements)
        tracks.push_back(placement.trackID);
    // The records point into clips and tracks, so both lists must be complete by now and stay
    // untouched until body returns.
    std::vector<quorl_clip_placement> records;
    // Reserving at least one slot gives even an empty list allocated storage behind data().
    records.reserve(std::max<std::size_t>(placements.size(), 1));
    // The index ties the three lists together. A negative start is raised to 0, so -480 is sent as
    // 0 and does not wrap to a huge unsigned position.
    for (std::size_t i = 0; i < placements.size(); ++i)
        records.push_back({clips[i].c_str(), tracks[i].c_str(), atLeast(placements[i].start, 0)});
    return body(records.data());
}

EngineResult<std::uint64_t> Engine::placeClips(const std::vector<ClipPlacement>& placements,
                                               std::uint64_t base) const {
    // The callback receives a bare pointer, so the record count has to come from the captured
    // placements.
    return withPlacements(placements, [&](const quorl_clip_placement* records) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_place_clips(handle(), base, records, placements.size(), key, result);
        });
    });
}

EngineResult<std::uint64_t> Engine::duplicateClips(const std::vector<ClipPlacement>& placements,
                                                   const std::vector<std::string>& newIDs, bool linked,
                                                   std::uint64_t base) const {
    // A refusal returns here, before run, so the engine sees neither a command key nor a partial
    // list.
    if (auto refusal = unmatched(placements.size(), newIDs.size(), "Every duplicate needs a clip, track, and new ID"))
        return *refusal;
    // Records and ids are read by the same index under one count, so newIDs[i] names the duplicate
    // of placements[i].
    return withPlacements(placements, [&](const quorl_clip_placement* records) {
        return withCStrings(newIDs, [&](const char* const* ids) {
            return run([&](const char* key, quorl_result* result) {
                return quorl_project_duplicate_clips_ex(handle(), base, records, ids, placements.size(), linked, key,
                                                        result);
            });
        });
    });
}

// Unlike duplicateClips, this accepts lists of different lengths: missing ids become null pointers
// and surplus ids are left unused.
EngineResult<std::uint64_t> Engine::repeatClips(const std::vector<ClipCopy>& copies,
                                                const std::vector<std::string>& newIDs, bool linked,
                                                std::uint64_t base) const {
    std::vector<std::string> clips, tracks, fresh;
    clips.reserve(copies.size());
    tracks.reserve(copies.size());
    for (const auto& copy : copies)
        clips.push_back(copy.clipID);
    for (const auto& copy : copies)
        tracks.push_back(copy.trackID);
    // Only the copies that add a clip take a new id, in order; a resize, and every copy past
    // the end of the list, gets none.
    fresh.reserve(copies.size());
    // Parallel to copies, with one entry for each, null or not; the engine call passes a single
    // count for both arrays.
    std::vector<const char*> ids;
    ids.reserve(std::max<std::size_t>(copies.size(), 1));
    // Counts the new ids used so far, not the copies seen. With copies add, resize, add and ids A,
    // B the array becomes A, null, B; with A alone it becomes A, null, null.
    std::size_t cursor = 0;
    for (const auto& copy : copies) {
        if (copy.resize || cursor >= newIDs.size()) {
            ids.push_back(nullptr);
            continue;
        }
        // The pointer is taken while fresh is still growing. The earlier reserve for copies.size()
        // strings prevents a reallocation, which would move the strings and leave the pointers
        // already in ids dangling.
        ids.push_back(fresh.emplace_back(newIDs[cursor++]).c_str());
    }
    std::vector<quorl_clip_copy> records;
    records.reserve(std::max<std::size_t>(copies.size(), 1));
    // Start and length are both raised to 0 when negative, so a length of -1 reaches the engine as
    // 0.
    for (std::size_t i = 0; i < copies.size(); ++i)
        records.push_back({clips[i].c_str(), tracks[i].c_str(), atLeast(copies[i].start, 0),
                           atLeast(copies[i].length, 0)});
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_repeat_clips(handle(), base, records.data(), ids.data(), copies.size(), linked, key,
                                          result);
    });
}

EngineResult<std::uint64_t> Engine::makeClipsUnique(const std::vector<std::string>& clipIDs,
                                                    std::uint64_t base) const {
    return withCStrings(clipIDs, [&](const char* const* ids) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_make_clips_unique(handle(), base, ids, clipIDs.size(), key, result);
        });
    });
}

EngineResult<std::uint64_t> Engine::removeSources(const std::vector<std::string>& sourceIDs,
                                                  std::uint64_t base) const {
    return withCStrings(sourceIDs, [&](const char* const* ids) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_remove_sources(handle(), base, ids, sourceIDs.size(), key, result);
        });
    });
}

EngineResult<std::uint64_t> Engine::removeClips(const std::vector<std::string>& clipIDs, std::uint64_t base) const {
    return withCStrings(clipIDs, [&](const char* const* ids) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_remove_clips(handle(), base, ids, clipIDs.size(), key, result);
        });
    });
}

EngineResult<std::uint64_t> Engine::setClipsMuted(const std::vector<std::string>& clipIDs, bool muted,
                                                  std::uint64_t base) const {
    return withCStrings(clipIDs, [&](const char* const* ids) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_set_clips_muted(handle(), base, ids, clipIDs.size(), muted, key, result);
        });
    });
}

EngineResult<std::uint64_t> Engine::setNotesMuted(std::string_view sourceID, const std::vector<std::string>& noteIDs,
                                                  bool muted, std::uint64_t base) const {
    // A string_view need not end in a NUL, so the id is copied into a string that outlives both
    // callbacks.
    const std::string source(sourceID);
    return withCStrings(noteIDs, [&](const char* const* ids) {
        return run([&](const char* key, quorl_result* result) {
            return quorl_project_set_notes_muted(handle(), base, source.c_str(), ids, noteIDs.size(), muted, key,
                                                 result);
        });
    });
}

EngineResult<std::uint64_t> Engine::splitClips(const std::vector<std::string>& clipIDs,
                                               const std::vector<std::string>& newIDs, std::int64_t at,
                                               std::uint64_t revision) const {
    // Clips and new ids share the single count clipIDs.size() below, so a shorter newIDs has to be
    // stopped here.
    if (auto refusal = unmatched(clipIDs.size(), newIDs.size(), "Every split needs a clip and a new ID"))
        return *refusal;
    return withCStrings(clipIDs, [&](const char* const* clips) {
        return withCStrings(newIDs, [&](const char* const* ids) {
            return run([&](const char* key, quorl_result* result) {
                // One position serves every clip in the list, and a negative one is sent as 0. The
                // revision parameter fills the same place as base in the other commands.
                return quorl_project_split_clips(handle(), revision, clips, ids, clipIDs.size(), atLeast(at, 0),
                                                 key, result);
            });
        });
    });
}

} // namespace quorl::studio
