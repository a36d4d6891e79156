/*
 * Turns edits of audio clips, sources and takes into calls on the engine's C interface, each made
 * through run, which supplies the key and the result pointer. IDs and paths are first copied into
 * strings, and lists into plain records. The lambdas capture these locals by reference, so the
 * locals must stay alive until run returns. The revision or base argument is handed over
 * unchanged, and the outcome comes back as an EngineResult.
 */
#include <limits>
#include <string>
#include <type_traits>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

using conversions::atLeast;
using conversions::clampTo;

namespace {

// How the engine reads a missing downbeat: every bit set.
constexpr std::int64_t noDownbeat = -1;

} // namespace

// Whether newTrackName is set picks the engine call, not whether its text is empty: an empty name
// still takes the new-track path. trackID is passed in both cases.
EngineResult<std::uint64_t> Engine::importAudio(const std::filesystem::path& file, std::string_view trackID,
                                                const std::optional<std::string>& newTrackName, std::int64_t at,
                                                std::uint64_t revision) const {
    const std::string path = file.string(), track(trackID);
    return run([&](const char* key, quorl_result* result) {
        if (newTrackName)
            return quorl_project_import_audio_new_track(handle(), revision, track.c_str(), newTrackName->c_str(),
                                                        path.c_str(), atLeast(at, 0), key, result);
        return quorl_project_import_audio(handle(), revision, track.c_str(), path.c_str(), atLeast(at, 0), key,
                                          result);
    });
}

EngineResult<std::uint64_t> Engine::importSource(const std::filesystem::path& file,
                                                 std::optional<std::string>& sourceID, std::uint64_t base) const {
    const std::string path = file.string();
    // The engine writes the source's ID here and is told the capacity through sizeof. Zero filling
    // makes an unwritten buffer read as an empty string.
    char id[256] = {};
    auto done = run([&](const char* key, quorl_result* result) {
        return quorl_project_import_source(handle(), base, path.c_str(), key, id, sizeof id, result);
    });
    if (done.ok()) {
        // Building the string_view scans for a null, so the last byte is forced to one in case all
        // 256 were filled; at most 255 bytes of ID survive. When the import fails, this block is
        // skipped and the caller's sourceID keeps its old value.
        id[sizeof id - 1] = '\0';
        sourceID = decodeUTF8(std::string_view(id));
    }
    return done;
}

EngineResult<std::uint64_t> Engine::placeSource(std::string_view sourceID, std::string_view trackID,
                                                std::string_view clipID, std::int64_t at,
                                                std::uint64_t revision) const {
    const std::string source(sourceID), track(trackID), clip(clipID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_add_region_from_source(handle(), revision, source.c_str(), track.c_str(), clip.c_str(),
                                                    atLeast(at, 0), key, result);
    });
}

EngineResult<std::uint64_t> Engine::placeSource(std::string_view sourceID, FrameRange range,
                                                std::string_view trackID, std::string_view clipID, std::int64_t at,
                                                std::uint64_t revision) const {
    const std::string source(sourceID), track(trackID), clip(clipID);
    // The length counts from the range's own start, even where the offset is raised to 0.
    const std::int64_t span = range.end > range.start ? range.end - range.start : 0;
    return run([&](const char* key, quorl_result* result) {
        // A range from -100 to 400 has a span of 500, so the engine gets offset 0 and length 500,
        // not 400. An empty or reversed range gives a span of 0, which is sent as length 1.
        return quorl_project_add_region_from_source_range(handle(), revision, source.c_str(), track.c_str(),
                                                          clip.c_str(), atLeast(at, 0), atLeast(range.start, 0),
                                                          atLeast(span, 1), key, result);
    });
}

EngineResult<std::uint64_t> Engine::trimAudioClip(std::string_view clipID, std::int64_t start,
                                                  std::int64_t sourceOffset, std::int64_t length,
                                                  std::uint64_t base) const {
    const std::string clip(clipID);
    // Negative values are raised to 0 like every other frame position; a length of 0 is the
    // engine's to refuse.
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_trim_region(handle(), base, clip.c_str(), atLeast(start, 0), atLeast(sourceOffset, 0),
                                         atLeast(length, 0), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setWarp(std::string_view clipID, const std::vector<WarpMarker>& markers,
                                            std::uint64_t base) const {
    const std::string clip(clipID);
    std::vector<quorl_warp_marker> records;
    // An empty vector without storage may return null from data(). Reserving at least one slot
    // gives it storage even for an empty list, while the size sent stays 0.
    records.reserve(std::max<std::size_t>(markers.size(), 1));
    // Only the source frame is raised to 0; the tick is passed on as it stands.
    for (const auto& marker : markers)
        records.push_back({atLeast(marker.sourceFrame, 0), marker.tick});
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_region_warp(handle(), base, clip.c_str(), records.data(), records.size(), key,
                                             result);
    });
}

EngineResult<std::uint64_t> Engine::warp(std::string_view clipID, double tempo, std::optional<std::int64_t> downbeat,
                                         std::uint64_t base) const {
    const std::string clip(clipID);
    // Raising a given downbeat to at least 0 keeps it apart from the marker for a missing one: a
    // caller's -1 becomes frame 0, and only an empty optional is sent as -1.
    const std::int64_t frame = downbeat ? std::max<std::int64_t>(*downbeat, 0) : noDownbeat;
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_warp_region_to_tempo(handle(), base, clip.c_str(), tempo, frame, key, result);
    });
}

EngineResult<std::uint64_t> Engine::setPitchEdits(std::string_view clipID, const std::vector<PitchEdit>& edits,
                                                  std::uint64_t base) const {
    const std::string clip(clipID);
    std::vector<quorl_pitch_edit> records;
    // Reserves at least one slot for the same reason as in setWarp: an empty list of edits still
    // goes to the engine, with a count of 0 and a pointer to real storage.
    records.reserve(std::max<std::size_t>(edits.size(), 1));
    // The records are filled by position, so this order must follow the member order of
    // quorl_pitch_edit. Start, end and transition are raised to 0, while the other four values
    // pass unchanged.
    for (const auto& edit : edits)
        records.push_back({atLeast(edit.start, 0), atLeast(edit.end, 0), edit.centre, edit.shift, edit.straighten,
                           edit.vibrato, atLeast(edit.transition, 0)});
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_region_pitch_edits(handle(), base, clip.c_str(), records.data(), records.size(), key,
                                                    result);
    });
}

EngineResult<std::uint64_t> Engine::setClipSound(std::string_view clipID, const ClipSound& sound,
                                                 std::uint64_t base) const {
    const std::string clip(clipID);
    return run([&](const char* key, quorl_result* result) {
        // Gain and transpose come after key and result in this call, unlike the value arguments of
        // the other calls here, so take care when adding or moving an argument.
        return quorl_project_set_region_sound(handle(), base, clip.c_str(), atLeast(sound.fadeIn, 0),
                                              atLeast(sound.fadeOut, 0), sound.reversed, key, result, sound.gainDB,
                                              sound.transpose);
    });
}

EngineResult<std::uint64_t> Engine::setClipStretch(std::string_view clipID, StretchMode mode, bool keepFormants,
                                                   std::uint64_t base) const {
    const std::string clip(clipID);
    return run([&](const char* key, quorl_result* result) {
        // The mode crosses as a bare number, so the values of StretchMode must equal the engine's
        // codes and fit in one byte.
        return quorl_project_set_region_stretch(handle(), base, clip.c_str(), static_cast<std::uint8_t>(mode),
                                                keepFormants, key, result);
    });
}

EngineResult<std::uint64_t> Engine::compTake(std::string_view trackID, std::int64_t lane, std::int64_t start,
                                             std::int64_t end, std::uint64_t base) const {
    const std::string track(trackID);
    return run([&](const char* key, quorl_result* result) {
        // The lane goes from 64 signed bits to 32 unsigned ones through clampTo, because a plain
        // cast would turn lane -1 into 4294967295.
        return quorl_project_comp_take(handle(), base, track.c_str(), clampTo<std::uint32_t>(lane), atLeast(start, 0),
                                       atLeast(end, 0), key, result);
    });
}

EngineResult<std::uint64_t> Engine::flattenTakes(std::string_view trackID, std::uint64_t base) const {
    const std::string track(trackID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_flatten_takes(handle(), base, track.c_str(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::editClipAudio(std::string_view clipID, const AudioEdit& edit, FrameRange range,
                                                  const std::filesystem::path& writingTo, std::uint64_t base) const {
    // Zero initialization matters because the visitor below sets only the fields its case uses;
    // for a case without a branch, the amount, curve and noise range all stay 0.
    quorl_audio_edit record{};
    // The case's position in the variant is the engine's edit code.
    record.operation = static_cast<std::uint8_t>(edit.value.index());
    record.start = atLeast(range.start, 0);
    record.end = atLeast(range.end, 0);
    // Copies the parameters of whichever case is held. The amount field is shared: it carries a
    // frame count for InsertSilence, but a level for Gain, Normalize and ReduceNoise.
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, AudioEdit::InsertSilence>)
                record.amount = static_cast<double>(value.frames);
            else if constexpr (std::is_same_v<Case, AudioEdit::FadeIn> || std::is_same_v<Case, AudioEdit::FadeOut>)
                record.curve = clampTo<std::uint8_t>(value.curve);
            else if constexpr (std::is_same_v<Case, AudioEdit::Gain>)
                record.amount = value.dB;
            else if constexpr (std::is_same_v<Case, AudioEdit::Normalize>)
                record.amount = value.peakDBFS;
            else if constexpr (std::is_same_v<Case, AudioEdit::ReduceNoise>) {
                // Noise reduction needs a second range besides the one being edited, and its ends
                // are raised to 0 in the same way.
                record.amount = value.dB;
                record.noise_start = atLeast(value.noiseStart, 0);
                record.noise_end = atLeast(value.noiseEnd, 0);
            }
        },
        edit.value);
    const std::string clip(clipID), path = writingTo.string();
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_edit_region_audio(handle(), base, clip.c_str(), &record, path.c_str(), key, result);
    });
}

} // namespace quorl::studio
