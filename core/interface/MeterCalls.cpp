// What the audio side measures and counts, read back through the C interface: meters, load,
// what did not fit, the processor that made invalid audio, render threads, sampler playheads,
// and plug-in latency changes.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

#include "core/audio/MeterSnapshot.h"
#include "core/instrument/bank/Playhead.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/engine/plans/InsertPlanBuild.h"
#include "core/realtime/RenderWake.h"

namespace {

using quorl::interface::frame::given;

bool exporting(const quorl_project& project) { return project.exportJob != nullptr; }

// Calls `body`, turning an exception (memory exhaustion) into `failed`: no exception leaves a
// C function.
template <typename T, typename Body>
T guarded(T failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

} // namespace

extern "C" {

// Empties the meter queue into one reading, so a caller that polls slowly still sees a short peak.
// Peaks are the highest of the readings taken; RMS, revision, sequence and clipped count are the
// newest reading's. Master left peaks of 0.9, 0.2 and 0.4 give 0.9. The readings are consumed, so
// the next call finds only later ones.
quorl_status quorl_project_read_latest_meter(quorl_project* project, quorl_meter_reading* out) {
    if (project == nullptr || out == nullptr) return QUORL_STATUS_INVALID_ARGUMENT;
    quorl::audio::MeterSnapshot merged;
    if (!project->engine.audioRuntime.tryPopMeter(merged)) return QUORL_STATUS_NOT_FOUND;
    quorl::audio::MeterSnapshot next;
    while (project->engine.audioRuntime.tryPopMeter(next)) {
        next.masterPeakLeft = std::max(next.masterPeakLeft, merged.masterPeakLeft);
        next.masterPeakRight = std::max(next.masterPeakRight, merged.masterPeakRight);
        // Counts above 64 are cut to 64 to bound the indexing below.
        const std::uint32_t older = std::min<std::uint32_t>(merged.trackCount, 64);
        const std::uint32_t newer = std::min<std::uint32_t>(next.trackCount, 64);
        for (std::uint32_t i = 0; i < newer; ++i)
            for (std::uint32_t j = 0; j < older; ++j)
                if (merged.tracks[j].target == next.tracks[i].target) {
                    // Tracks are matched by target, not by position, so a changed order doesn't
                    // mix their peaks. One that is absent from the newest reading isn't carried
                    // over.
                    next.tracks[i].peak = std::max(next.tracks[i].peak, merged.tracks[j].peak);
                    break;
                }
        // The newer reading, now holding the earlier peaks, becomes the base for the next round.
        merged = next;
    }
    std::memset(out, 0, sizeof *out);
    out->size = sizeof(quorl_meter_reading);
    out->revision = merged.revision;
    out->block_sequence = merged.blockSequence;
    out->track_count = std::min<std::uint32_t>(merged.trackCount, 64);
    for (std::uint32_t i = 0; i < out->track_count; ++i)
        out->tracks[i] = {merged.tracks[i].target, merged.tracks[i].peak, merged.tracks[i].rms};
    out->master_peak_left = merged.masterPeakLeft;
    out->master_peak_right = merged.masterPeakRight;
    out->clipped_samples = merged.clippedSamples;
    return QUORL_STATUS_OK;
}

quorl_status quorl_project_dsp_load(quorl_project* project, quorl_dsp_load* out) {
    if (project == nullptr || out == nullptr) return QUORL_STATUS_INVALID_ARGUMENT;
    const quorl::engine::OutputEngine& engine = *project->engine.outputEngine;
    std::memset(out, 0, sizeof *out);
    out->average = engine.totalLoad();
    out->peak = engine.peakLoad();
    out->overloads = engine.overloads();
    out->latency_frames = engine.publishedLatency();
    out->chains_at_rest = engine.chainsRested();
    out->invalid_blocks = engine.nonFiniteEvents();
    return QUORL_STATUS_OK;
}

void quorl_project_engine_limits(quorl_project* project, quorl_engine_limits* out) {
    if (project == nullptr || out == nullptr) return;
    const auto& routing = project->engine.routingPublication;
    out->clips = project->engine.publicationCaches.droppedClips;
    out->devices = routing.excessInserts;
    out->sends = routing.excessSends;
    out->keys = routing.excessSidechains;
}

// Returns the full length of the id, also when the buffer is too small or null, so a caller can
// ask for the length first. 0 means that no processor was recorded, or that the recorded one is
// not among the live plug-ins.
uint64_t quorl_project_invalid_processor(quorl_project* project, char* buffer, uint64_t capacity) {
    if (project == nullptr) return 0;
    const quorl::instrument::PluginProcessor* invalid = project->engine.outputEngine->lastNonFiniteProcessor();
    if (invalid == nullptr) return 0;
    for (const auto& [id, live] : project->engine.livePlugins) {
        // The recorded pointer is only compared here, never followed, so a processor that is gone
        // from the live plug-ins simply isn't found.
        if (live.get() != invalid) continue;
        if (buffer != nullptr && capacity > 0) {
            // One byte is held back for the terminator: a 36-character id with capacity 16 copies
            // 15 characters, ends at index 15 and still returns 36.
            const std::size_t copied = static_cast<std::size_t>(std::min<std::uint64_t>(id.size(), capacity - 1));
            std::memcpy(buffer, id.data(), copied);
            buffer[copied] = '\0';
        }
        return id.size();
    }
    return 0;
}

// Returns the count the engine reports afterwards, which may differ from the one asked for: during
// an export the request is ignored. 0 stands for a missing project or an exception.
uint32_t quorl_project_set_render_threads(quorl_project* project, uint32_t count) {
    if (project == nullptr) return 0;
    return guarded<uint32_t>(0, [&]() -> uint32_t {
        quorl::engine::OutputEngine& engine = *project->engine.outputEngine;
        if (exporting(*project)) return engine.renderThreads();
        // A stopped engine takes the new count and stays stopped.
        if (!engine.running()) {
            engine.setRenderThreads(count);
            return engine.renderThreads();
        }
        // A running engine is stopped for the change and started again, so its output is
        // interrupted.
        engine.stop();
        engine.setRenderThreads(count);
        if (engine.start() != 0 || !engine.running()) {
            // As engine stop leaves it: nothing would drain the commit queue of a stopped
            // engine, and every later edit would be refused once it filled.
            engine.stop();
            project->engine.bridge->setPublishingEnabled(false);
        }
        return engine.renderThreads();
    });
}

// 0 covers a missing project and a failed query as well as output that isn't quiet.
int quorl_project_output_quiet(quorl_project* project) {
    if (project == nullptr) return 0;
    return guarded<int>(0, [&] { return project->engine.outputEngine->outputQuiet() ? 1 : 0; });
}

namespace {
// The one observer of the render wake, with the caller's context.
std::atomic<void (*)(void*)> outputWake{nullptr};
void tellOutputWake(void* context) noexcept {
    // Null when no function is set, in which case the wake is ignored.
    if (auto* wake = outputWake.load(std::memory_order_acquire)) wake(context);
}
} // namespace

void quorl_set_output_wake(void (*wake)(void* context), void* context) {
    // The observer is detached before the function is swapped and attached again afterwards, so
    // the new context is registered only once the new function is stored. A null `wake` leaves it
    // detached.
    quorl::realtime::RenderWake::setObserver(nullptr, nullptr);
    outputWake.store(wake, std::memory_order_release);
    if (wake != nullptr) quorl::realtime::RenderWake::setObserver(&tellOutputWake, context);
}

uint32_t quorl_project_render_threads(quorl_project* project) {
    if (project == nullptr) return 0;
    return guarded<uint32_t>(0, [&] { return project->engine.outputEngine->renderThreads(); });
}

// -1 means the load can't be told: no project, no usable id, no target for the track, or an
// exception. 0 is also returned for a track that has a target but no entry among the engine's
// loads.
float quorl_project_track_dsp_load(quorl_project* project, const char* track_id) {
    if (project == nullptr || !given(track_id)) return -1.0f;
    return guarded(-1.0f, [&]() -> float {
        const std::optional<std::uint32_t> target = project->engine.bridge->targetFor(quorl::foundation::EntityId(track_id));
        if (!target) return -1.0f;
        std::array<quorl::engine::OutputEngine::TrackLoad, quorl::engine::OutputEngine::kMaxSlots> loads{};
        const std::size_t count = project->engine.outputEngine->trackLoads(loads);
        for (std::size_t i = 0; i < count; ++i)
            if (loads[i].key == *target) return loads[i].load;
        return 0.0f;
    });
}

// Returns 1 when any plug-in reported a changed latency, even if nothing was published because the
// engine is stopped or the snapshot was refused.
int quorl_project_refresh_plugin_latency(quorl_project* project) {
    if (project == nullptr) return 0;
    return guarded(0, [&]() -> int {
        bool changed = false;
        // Every plug-in is asked, also after one reported a change.
        for (auto& [id, live] : project->engine.livePlugins)
            if (live != nullptr && live->refreshLatency()) changed = true;
        if (!changed) return 0;
        // Inserts are published again only for a running engine, from a snapshot the service
        // allows this principal to read.
        if (project->engine.outputEngine->running()) {
            const quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
            if (access.allowed) quorl::engine::publishInserts(project->engine, access.snapshot);
        }
        return 1;
    });
}

// Returns the number written, not the number sounding: room is given for 16 playheads, and the
// count is then cut to `capacity`, so 6 found with room for 4 returns 4.
uint64_t quorl_project_sampler_playheads(quorl_project* project, const char* track_id, quorl_sampler_playhead* out,
                                         uint64_t capacity) {
    if (project == nullptr || !given(track_id) || out == nullptr) return 0;
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        // The slot comes from the published instruments, so a track without an entry there gives
        // 0.
        const auto& slots = project->engine.instrumentPublication.slotOfTrack;
        const auto found = slots.find(track_id);
        if (found == slots.end()) return 0;
        std::array<quorl::instrument::Playhead, 16> playheads{};
        const std::size_t count = project->engine.instrumentBank().playheads(found->second, playheads.data(), playheads.size());
        const std::size_t copied = static_cast<std::size_t>(std::min<std::uint64_t>(count, capacity));
        for (std::size_t i = 0; i < copied; ++i) {
            out[i] = {};
            out[i].zone = playheads[i].zone;
            out[i].position = playheads[i].position;
            out[i].level = playheads[i].level;
        }
        return copied;
    });
}

} // extern "C"
