/*
 * Copies a source's analysis results out of the engine's C interface into C++ values that the
 * caller owns: waveform peaks, onsets, tempo, spectrogram and pitch. IDs arrive as string_view,
 * which need not end in a null, so every method first makes a std::string to get a c_str(). Lists
 * are read into a local buffer, and the count the engine reports is capped to that buffer's size
 * before use. Failure reaches the caller as an empty vector, nullopt or the unavailable state, not
 * as a status code.
 */
#include <algorithm>
#include <limits>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

namespace {

WavePeak peak(const quorl_waveform_point& point) noexcept {
    return {point.minimum, point.maximum};
}

// Both the size of the buffer that onsets allocates up front and the largest number of onsets it
// can return.
constexpr std::uint64_t onsetCapacity = 4096;

} // namespace

std::vector<WavePeak> Engine::waveform(std::string_view sourceID) const {
    const std::string id(sourceID);
    const std::uint64_t count = quorl_project_source_waveform_count(handle(), id.c_str());
    if (count < 1)
        return {};
    std::vector<quorl_waveform_point> points(count);
    // Starts at 0 because the status of the copy is dropped: if the call leaves it untouched, the
    // loop below runs zero times and the result is empty.
    std::uint64_t copied = 0;
    (void)quorl_project_source_waveform_copy(handle(), id.c_str(), points.data(), count, &copied);
    std::vector<WavePeak> out;
    // The smaller count keeps reads inside points. With count 100 and copied 120, only 100 entries
    // are read; with copied 80, the 20 unfilled ones are left out.
    out.reserve(std::min(copied, count));
    for (std::uint64_t i = 0; i < std::min(copied, count); ++i)
        out.push_back(peak(points[i]));
    return out;
}

std::vector<WavePeak> Engine::peaks(std::string_view sourceID, std::int64_t start, std::int64_t framesPerPoint,
                                    std::int64_t count) const {
    // Must come before the cast to size_t below, where a count of -1 would turn into an enormous
    // allocation.
    if (count <= 0 || framesPerPoint <= 0)
        return {};
    const std::string id(sourceID);
    std::vector<quorl_waveform_point> points(static_cast<std::size_t>(count));
    std::uint64_t copied = 0;
    if (quorl_project_source_peaks(handle(), id.c_str(), conversions::atLeast(start, 0),
                                   conversions::clampTo<std::uint32_t>(framesPerPoint), points.data(),
                                   points.size(), &copied) != QUORL_STATUS_OK)
        return {};
    std::vector<WavePeak> out;
    out.reserve(std::min<std::uint64_t>(copied, points.size()));
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(copied, points.size()); ++i)
        out.push_back(peak(points[i]));
    return out;
}

std::vector<std::int64_t> Engine::onsets(std::string_view sourceID, FrameRange range) const {
    const std::string id(sourceID);
    std::vector<std::uint64_t> frames(onsetCapacity);
    std::uint64_t count = 0;
    if (quorl_project_source_onsets(handle(), id.c_str(), conversions::atLeast(range.start, 0),
                                    conversions::atLeast(range.end, 0), frames.data(), onsetCapacity,
                                    &count) != QUORL_STATUS_OK)
        return {};
    // Drops the unused tail, or caps a larger report: a count of 12 leaves 12 frames, a count of
    // 5000 leaves 4096. The iterator pair in the return then converts each unsigned frame to the
    // signed type.
    frames.resize(std::min(count, onsetCapacity));
    return {frames.begin(), frames.end()};
}

std::optional<Engine::TempoEstimate> Engine::detectTempo(std::string_view sourceID, FrameRange range,
                                                         double preferring) const {
    const std::string id(sourceID);
    double bpm = 0.0, confidence = 0.0;
    std::uint64_t downbeat = 0;
    if (quorl_project_source_tempo(handle(), id.c_str(), conversions::atLeast(range.start, 0),
                                   conversions::atLeast(range.end, 0), &bpm, &confidence, &downbeat,
                                   preferring) != QUORL_STATUS_OK)
        return std::nullopt;
    return TempoEstimate{bpm, confidence, static_cast<std::int64_t>(downbeat)};
}

std::optional<std::vector<float>> Engine::spectrogram(std::string_view sourceID, FrameRange range,
                                                      std::int64_t columns, std::int64_t rows) const {
    if (columns < 1 || rows < 1 || range.start == range.end)
        return std::nullopt;
    // The engine refuses larger pictures anyway; refusing them before the buffer is made keeps
    // a wild request from allocating without bound.
    if (columns > spectrogramColumnLimit || rows > spectrogramRowLimit)
        return std::nullopt;
    const std::string id(sourceID);
    // The product is formed only after both factors have passed their limits. Any cell the engine
    // leaves unwritten reads as -120.
    std::vector<float> values(static_cast<std::size_t>(columns * rows), -120.0f);
    if (quorl_project_spectrogram(handle(), id.c_str(), conversions::atLeast(range.start, 0),
                                  conversions::atLeast(range.end, 0),
                                  static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows),
                                  values.data()) != QUORL_STATUS_OK)
        return std::nullopt;
    return values;
}

Engine::PitchAnalysisState Engine::requestPitchAnalysis(std::string_view sourceID) const {
    const std::string id(sourceID);
    const std::uint32_t code = quorl_project_request_pitch_analysis(handle(), id.c_str());
    // Codes 0 to 3 become the enumerator of the same value, so the enum's numbering has to match
    // the engine's. A code of 4 or more becomes unavailable instead of a value the enum does not
    // name.
    return code <= 3 ? static_cast<PitchAnalysisState>(code) : PitchAnalysisState::unavailable;
}

std::optional<PitchAnalysis> Engine::pitchAnalysis(std::string_view sourceID) const {
    const std::string id(sourceID);
    std::uint32_t hop = 0;
    // A null buffer with capacity 0 asks only for the count and the hop; the call below repeats
    // the request with storage of that size.
    const std::uint64_t count = quorl_project_pitch_analysis_frames(handle(), id.c_str(), &hop, nullptr, 0);
    if (count == 0 || hop == 0)
        return std::nullopt;
    std::vector<quorl_pitch_frame> frames(count);
    const std::uint64_t copied = quorl_project_pitch_analysis_frames(handle(), id.c_str(), &hop, frames.data(), count);
    frames.resize(std::min(copied, count));
    std::vector<quorl_pitch_note> notes;
    // Notes follow the same two steps, but having none is not a failure: the analysis is still
    // returned, with found empty.
    if (const std::uint64_t noteCount = quorl_project_pitch_analysis_notes(handle(), id.c_str(), nullptr, 0);
        noteCount > 0) {
        notes.resize(noteCount);
        notes.resize(std::min(noteCount, quorl_project_pitch_analysis_notes(handle(), id.c_str(), notes.data(), noteCount)));
    }
    PitchAnalysis analysis;
    analysis.hop = hop;
    analysis.notes.reserve(frames.size());
    analysis.levels.reserve(frames.size());
    for (const auto& one : frames) {
        // An unvoiced frame is stored as -1 rather than skipped, so notes and levels keep equal
        // lengths and one index means the same frame in both.
        analysis.notes.push_back(one.voiced != 0 ? one.note : -1.0f);
        analysis.levels.push_back(one.level);
    }
    analysis.found.reserve(notes.size());
    for (const auto& note : notes)
        analysis.found.push_back({static_cast<std::int64_t>(note.start), static_cast<std::int64_t>(note.end),
                                  note.centre, note.drift_cents, note.vibrato_cents, note.vibrato_hz});
    return analysis;
}

} // namespace quorl::studio
