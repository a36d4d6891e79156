// Facts about the decoded audio of a source: waveform overview and peaks, spectrogram,
// onsets, tempo, pitch analyses, and the state of the background renders.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/media/DecodeMedia.h"
#include "core/stretch/EstimateTempo.h"
#include "core/stretch/Onsets.h"
#include "core/stretch/RealFft.h"

namespace {

using quorl::foundation::EntityId;
using quorl::timeline::AudioAsset;

// Transform length in frames. The literals 2048 and 1024 in quorl_project_spectrogram are this
// length halved and quartered, so a change here has to be carried over to them.
constexpr std::size_t kSpectrumPoints = 4096;
// With both limits at their maximum one call writes 8192 * 1024 = 8388608 floats into the caller's
// buffer.
constexpr std::uint32_t kMaxColumns = 8192;
constexpr std::uint32_t kMaxRows = 1024;
// The rate that frame positions are read at for bins, onsets and tempo. The asset is not asked for
// a rate of its own.
constexpr double kRateHz = 48000.0;

using quorl::interface::frame::given;

const quorl::engine::ProjectEngine::ImportedRuntime* imported(const quorl_project& project, const char* sourceId) {
    const EntityId id(sourceId);
    // Bound by reference because the address of the match is returned. The pointer leads into the
    // project's own list and must not be kept across a change to that list.
    for (const quorl::engine::ProjectEngine::ImportedRuntime& entry : project.engine.importedRuntimes)
        if (entry.sourceId == id) return &entry;
    return nullptr;
}

// The decoded audio of a source id, or null for an unknown one or an empty asset.
const AudioAsset* samplesOf(const quorl_project& project, const char* sourceId) {
    const AudioAsset* asset = project.engine.assetSamples(EntityId(sourceId));
    // An empty asset counts as missing, so callers can rely on at least one frame.
    return asset != nullptr && asset->frames() > 0 ? asset : nullptr;
}

// Passes the asset's own sample pointers, so the asset must outlive the analysis that uses them. A
// null second channel marks a mono source.
quorl::stretch::Source viewOf(const AudioAsset& asset) {
    return {asset.leftSamples(), asset.stereo() ? asset.rightSamples() : nullptr, asset.frames()};
}

// The mono mix of one frame: the left channel, or the mean where a right one exists.
float mono(const AudioAsset& asset, std::uint64_t frame) {
    // The frame is not checked against the length; callers keep it below frames(). Halving the sum
    // keeps a signal common to both channels at its level: 0.8 and 0.4 give 0.6.
    if (asset.stereo()) return (asset.leftSamples()[frame] + asset.rightSamples()[frame]) * 0.5f;
    return asset.leftSamples()[frame];
}

// Runs a reader body, turning any exception into `failed`.
template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) noexcept {
    // An exception must not leave through the C interface, and noexcept would end the process if
    // one did. Whatever the body wrote through out pointers before the throw stays written.
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

} // namespace

extern "C" {

uint32_t quorl_waveform_frames_per_point(void) {
    return static_cast<uint32_t>(quorl::media::kMediaFramesPerPoint);
}

// Size of the overview held for an imported source, for sizing the buffer of
// quorl_project_source_waveform_copy. 0 stands for an empty overview as well as for an unknown
// source, a bad argument or a failure.
uint64_t quorl_project_source_waveform_count(quorl_project* project, const char* source_id) {
    if (project == nullptr || !given(source_id)) return 0;
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        const quorl::engine::ProjectEngine::ImportedRuntime* entry = imported(*project, source_id);
        return entry == nullptr ? 0 : entry->waveform.size();
    });
}

quorl_status quorl_project_source_waveform_copy(quorl_project* project, const char* source_id,
                                                quorl_waveform_point* points, uint64_t capacity,
                                                uint64_t* out_count) {
    // Cleared before the arguments are checked, so every error return leaves a count of 0.
    if (out_count != nullptr) *out_count = 0;
    if (project == nullptr || !given(source_id) || (points == nullptr && capacity > 0))
        return QUORL_STATUS_INVALID_ARGUMENT;
    return guarded<quorl_status>(QUORL_STATUS_INTERNAL, [&]() -> quorl_status {
        const quorl::engine::ProjectEngine::ImportedRuntime* entry = imported(*project, source_id);
        if (entry == nullptr) return QUORL_STATUS_NOT_FOUND;
        // A short buffer is no error: with 500 points and room for 200, the first 200 are copied
        // and the count says 200, not 500. A null buffer is accepted only with capacity 0, which
        // copies nothing.
        const uint64_t copied = std::min<uint64_t>(entry->waveform.size(), capacity);
        for (uint64_t i = 0; i < copied; ++i) points[i] = {entry->waveform[i].min, entry->waveform[i].max};
        if (out_count != nullptr) *out_count = copied;
        return QUORL_STATUS_OK;
    });
}

// Measures minimum and maximum from the samples themselves, so any start and spacing will do, at a
// cost that grows with the frames covered. The stored overview is not used.
quorl_status quorl_project_source_peaks(quorl_project* project, const char* source_id, uint64_t start_frame,
                                        uint64_t frames_per_point, quorl_waveform_point* points, uint64_t count,
                                        uint64_t* out_count) {
    if (out_count != nullptr) *out_count = 0;
    if (project == nullptr || !given(source_id) || frames_per_point == 0 || (points == nullptr && count > 0))
        return QUORL_STATUS_INVALID_ARGUMENT;
    return guarded<quorl_status>(QUORL_STATUS_INTERNAL, [&]() -> quorl_status {
        const AudioAsset* asset = samplesOf(*project, source_id);
        if (asset == nullptr) return QUORL_STATUS_NOT_FOUND;
        const uint64_t frames = asset->frames();
        uint64_t written = 0;
        for (; written < count; ++written) {
            // Past the source or past what 64 bits can count: no more points.
            if (frames_per_point > 0 && written > (UINT64_MAX - start_frame) / frames_per_point) break;
            // Cannot wrap, because the check above ended the loop for any product or sum beyond 64
            // bits.
            const uint64_t first = start_frame + written * frames_per_point;
            if (first >= frames) break;
            // Capping the step by the frames left keeps the sum from overflowing for a huge
            // spacing, and makes the last point shorter. With 1000 frames and 300 per point the
            // points cover 0-299, 300-599, 600-899 and 900-999.
            const uint64_t last = std::min(frames, first + std::min(frames_per_point, frames - first));
            // The bounds start crossed over, so the first sample within -1 to 1 sets both. The
            // range holds at least one frame here, since first is below the source's end.
            float low = 1.0f;
            float high = -1.0f;
            for (uint64_t f = first; f < last; ++f) {
                const float value = mono(*asset, f);
                low = std::min(low, value);
                high = std::max(high, value);
            }
            points[written] = {low, high};
        }
        // Less than `count` when the source ends first, and 0 when the start lies at or past its
        // end.
        if (out_count != nullptr) *out_count = written;
        return QUORL_STATUS_OK;
    });
}

// Fills columns * rows floats with levels in decibels, one transform per column; the caller must
// provide that much room, as no capacity is passed. Time runs with the columns and row 0 is the
// highest band.
quorl_status quorl_project_spectrogram(quorl_project* project, const char* source_id, uint64_t start_frame,
                                       uint64_t end_frame, uint32_t columns, uint32_t rows, float* values) {
    if (project == nullptr || !given(source_id) || values == nullptr || columns == 0 || columns > kMaxColumns ||
        rows == 0 || rows > kMaxRows)
        return QUORL_STATUS_INVALID_ARGUMENT;
    return guarded<quorl_status>(QUORL_STATUS_INTERNAL, [&]() -> quorl_status {
        const AudioAsset* asset = samplesOf(*project, source_id);
        if (asset == nullptr) return QUORL_STATUS_NOT_FOUND;
        // One transform per calling thread: its tables are made once, its scratch is its own.
        thread_local std::unique_ptr<quorl::stretch::RealFft> transform;
        if (!transform) transform = std::make_unique<quorl::stretch::RealFft>(kSpectrumPoints);

        // Built by the first call and shared by all threads afterwards, which only read it. It
        // rises from 0 at the edges to 1 at index 2048, so a block cut out of running audio does
        // not start or end with a jump.
        static const std::vector<float> window = [] {
            std::vector<float> w(kSpectrumPoints);
            for (std::size_t j = 0; j < kSpectrumPoints; ++j)
                w[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(j) / kSpectrumPoints));
            return w;
        }();
        // Row r spans f(r + 1) .. f(r), logarithmic from 20 kHz down to 30 Hz.
        const double binHz = kRateHz / kSpectrumPoints;
        const double top = std::log(20000.0);
        // Rows are equal in ratio, not in hertz: with 100 rows the step is about 0.065, so each
        // band's upper edge is about 1.067 times its lower one.
        const double step = std::log(20000.0 / 30.0) / rows;
        std::vector<std::size_t> lo(rows), hi(rows);
        for (uint32_t r = 0; r < rows; ++r) {
            const double upper = std::exp(top - r * step);
            const double lower = std::exp(top - (r + 1) * step);
            // Bin 0, the constant offset, is never shown. The lowest edge, 30 Hz, falls in bin 2
            // (30 / 11.71875 = 2.56).
            lo[r] = std::clamp<std::size_t>(static_cast<std::size_t>(std::floor(lower / binHz)), 1, 2048);
            // Never below lo, so a band narrower than a bin still has one to show; neighbouring
            // low rows may then repeat the same bin. The top edge gives bin 1706.
            hi[r] = std::max(lo[r], std::min<std::size_t>(static_cast<std::size_t>(std::floor(upper / binHz)), 2048));
        }

        const uint64_t frames = asset->frames();
        // An empty or reversed range is not refused: the span becomes 0 and every column is
        // centred on start_frame.
        const uint64_t span = start_frame < end_frame ? end_frame - start_frame : 0;
        std::vector<float> block(kSpectrumPoints);
        std::vector<std::complex<float>> bins(kSpectrumPoints / 2 + 1);
        std::vector<float> magnitude(bins.size());
        for (uint32_t c = 0; c < columns; ++c) {
            // The middle of the column's share of the range. For 0 to 48000 in 4 columns the
            // centres are 6000, 18000, 30000 and 42000.
            const double centre =
                static_cast<double>(start_frame) + static_cast<double>(span) * (c + 0.5) / static_cast<double>(columns);
            // Signed, because a block centred near the start reaches before frame 0: centre 0
            // gives -2048.
            const auto first = static_cast<std::int64_t>(std::trunc(centre)) - static_cast<std::int64_t>(kSpectrumPoints / 2);
            for (std::size_t j = 0; j < kSpectrumPoints; ++j) {
                const std::int64_t frame = first + static_cast<std::int64_t>(j);
                // Frames outside the source count as silence, so columns at its edges still get a
                // full block.
                const float sample =
                    frame >= 0 && static_cast<uint64_t>(frame) < frames ? mono(*asset, static_cast<uint64_t>(frame)) : 0.0f;
                block[j] = sample * window[j];
            }
            transform->forward(block.data(), bins.data());
            for (std::size_t k = 0; k < bins.size(); ++k) magnitude[k] = std::abs(bins[k]);
            for (uint32_t r = 0; r < rows; ++r) {
                // The strongest bin stands for the band, so a single tone is not averaged away in
                // a wide row. The 1 added makes hi inclusive, as max_element stops before its end.
                const float m = *std::max_element(magnitude.begin() + static_cast<std::ptrdiff_t>(lo[r]),
                                                  magnitude.begin() + static_cast<std::ptrdiff_t>(hi[r]) + 1);
                // Each column is stored whole: with 256 rows, column 3 row 5 is at 773. A
                // magnitude of 1024 gives 0 dB, and the small term keeps the logarithm finite, so
                // silence reads -180 dB.
                values[static_cast<std::size_t>(c) * rows + r] =
                    static_cast<float>(20.0 * std::log10(m / 1024.0 + 1e-9));
            }
        }
        return QUORL_STATUS_OK;
    });
}

quorl_status quorl_project_source_onsets(quorl_project* project, const char* source_id, uint64_t start_frame,
                                         uint64_t end_frame, uint64_t* frames, uint64_t capacity,
                                         uint64_t* out_count) {
    // The count is required here, unlike in the waveform readers, where it may be null.
    if (project == nullptr || !given(source_id) || out_count == nullptr || (frames == nullptr && capacity > 0))
        return QUORL_STATUS_INVALID_ARGUMENT;
    *out_count = 0;
    return guarded<quorl_status>(QUORL_STATUS_INTERNAL, [&]() -> quorl_status {
        const AudioAsset* asset = samplesOf(*project, source_id);
        if (asset == nullptr) return QUORL_STATUS_NOT_FOUND;
        // The end is cut to the source's length, so a very large value means up to the end. The
        // start is passed on as given.
        const std::vector<std::uint64_t> onsets = quorl::stretch::detectOnsets(
            viewOf(*asset), start_frame, std::min<uint64_t>(end_frame, asset->frames()), kRateHz);
        // The count reports what was copied, so a result equal to the capacity may mean that
        // further onsets were left out.
        const uint64_t copied = std::min<uint64_t>(onsets.size(), capacity);
        std::copy_n(onsets.begin(), copied, frames);
        *out_count = copied;
        return QUORL_STATUS_OK;
    });
}

// Confidence and downbeat are optional. The outputs are written only on success, so after any
// other status they hold what the caller had in them.
quorl_status quorl_project_source_tempo(quorl_project* project, const char* source_id, uint64_t start_frame,
                                        uint64_t end_frame, double* out_tempo, double* out_confidence,
                                        uint64_t* out_downbeat, double preferred_tempo) {
    if (project == nullptr || !given(source_id) || out_tempo == nullptr) return QUORL_STATUS_INVALID_ARGUMENT;
    return guarded<quorl_status>(QUORL_STATUS_INTERNAL, [&]() -> quorl_status {
        const AudioAsset* asset = samplesOf(*project, source_id);
        if (asset == nullptr) return QUORL_STATUS_NOT_FOUND;
        // Stays at 4 if the read below does not run its callback; the result of the read is not
        // checked.
        int beatsPerBar = 4;
        project->service.read(project->principal, [&](const quorl::domain::ProjectState& state, std::uint64_t) {
            beatsPerBar = state.clock.numerator;
        });
        const quorl::stretch::TempoEstimate estimate =
            quorl::stretch::estimateTempo(viewOf(*asset), start_frame, std::min<uint64_t>(end_frame, asset->frames()),
                                          kRateHz, preferred_tempo, beatsPerBar);
        // Written as a negation so that a tempo that is not a number is refused along with zero
        // and negative ones. The status is the same as for an unknown source.
        if (!(estimate.tempo > 0.0)) return QUORL_STATUS_NOT_FOUND;
        *out_tempo = estimate.tempo;
        if (out_confidence != nullptr) *out_confidence = estimate.confidence;
        if (out_downbeat != nullptr) *out_downbeat = estimate.downbeat;
        return QUORL_STATUS_OK;
    });
}

// Returns the answer of requestAnalysis as a number. 3 is returned for a bad argument, a source
// without audio and an exception.
uint32_t quorl_project_request_pitch_analysis(quorl_project* project, const char* source_id) {
    if (project == nullptr || !given(source_id)) return 3;
    return guarded<uint32_t>(3, [&]() -> uint32_t {
        const AudioAsset* asset = samplesOf(*project, source_id);
        if (asset == nullptr) return 3;
        return static_cast<uint32_t>(project->engine.warpRenders.requestAnalysis(asset));
    });
}

// Returns the full number of frames, not the number copied, so a call with a null buffer gives the
// size to allocate. 0 also covers an analysis that is not in the cache, and then out_hop is left
// untouched.
uint64_t quorl_project_pitch_analysis_frames(quorl_project* project, const char* source_id, uint32_t* out_hop,
                                             quorl_pitch_frame* frames, uint64_t capacity) {
    if (project == nullptr || !given(source_id)) return 0;
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        const AudioAsset* asset = samplesOf(*project, source_id);
        if (asset == nullptr) return 0;
        // The cache is looked up by the asset itself, not by the source id.
        const auto analysis = project->engine.warpRenders.cache.find(asset);
        if (!analysis) return 0;
        if (out_hop != nullptr) *out_hop = analysis->hop;
        const uint64_t copied = frames == nullptr ? 0 : std::min<uint64_t>(analysis->frames.size(), capacity);
        for (uint64_t i = 0; i < copied; ++i) {
            const quorl::pitch::PitchFrame& frame = analysis->frames[i];
            quorl_pitch_frame out;
            // Any part of the struct not assigned below is handed out as zero instead of leftover
            // stack contents.
            std::memset(&out, 0, sizeof out);
            out.note = frame.note;
            out.clarity = frame.clarity;
            out.level = frame.level;
            out.voiced = frame.voiced;
            frames[i] = out;
        }
        return analysis->frames.size();
    });
}

// Works like quorl_project_pitch_analysis_frames: the total is returned even when the buffer is
// null or too small.
uint64_t quorl_project_pitch_analysis_notes(quorl_project* project, const char* source_id, quorl_pitch_note* notes,
                                            uint64_t capacity) {
    if (project == nullptr || !given(source_id)) return 0;
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        const AudioAsset* asset = samplesOf(*project, source_id);
        if (asset == nullptr) return 0;
        const auto analysis = project->engine.warpRenders.cache.find(asset);
        if (!analysis) return 0;
        const uint64_t copied = notes == nullptr ? 0 : std::min<uint64_t>(analysis->notes.size(), capacity);
        for (uint64_t i = 0; i < copied; ++i) {
            const quorl::pitch::PitchNote& note = analysis->notes[i];
            // Filled by position, so this order must follow the order of the fields in
            // quorl_pitch_note.
            notes[i] = {note.start, note.end, note.centre, note.driftCents, note.vibratoCents, note.vibratoHz};
        }
        return analysis->notes.size();
    });
}

// Takes in finished renders, lets go of replaced ones and returns how many are pending. The work
// happens in this call, so a caller has to repeat it for results to reach the project.
uint64_t quorl_project_poll_warps(quorl_project* project) {
    if (project == nullptr) return 0;
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        quorl::adapters::WarpRenders& renders = project->engine.warpRenders;
        // Renders replaced now are first missing from the next plan: they are tagged with it.
        renders.generation = project->engine.publicationCaches.timelineGeneration + 1;
        // Republished only when collect reports something, and after the generation is set, since
        // that is the tag for what is replaced here.
        if (renders.collect()) quorl::interface::republish(*project, false);
        // With the output stopped and no export running, reclaiming is not tied to a generation.
        // Otherwise the oldest generation still audible sets the limit, because playback may still
        // be reading older renders.
        if (!project->engine.outputEngine->running() && !project->exportRunning())
            renders.reclaim(0, true);
        else
            renders.reclaim(project->engine.clipRenderer.oldestAudibleGeneration(), false);
        // Read last, so renders collected in this call are already accounted for. An exception
        // also gives 0, which a caller cannot tell from nothing pending.
        return renders.pending();
    });
}

// 1 while the clip's render is under way. 0 also covers a missing argument and a failed lookup.
uint32_t quorl_project_region_warp_rendering(quorl_project* project, const char* clip_id) {
    if (project == nullptr || !given(clip_id)) return 0;
    return guarded<uint32_t>(0, [&]() -> uint32_t { return project->engine.warpRenders.rendering(clip_id) ? 1 : 0; });
}

} // extern "C"
