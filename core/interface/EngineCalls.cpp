// Engine start and stop, the transport, loop and metronome, and the transport reading.

#include <charconv>
#include <cmath>
#include <string>

#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/media/DecodeMedia.h"
#include "core/stock/mavil/Tables.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

namespace {

constexpr const char* kValidProject = "Valid project is required";

bool exporting(const quorl_project& project) {
    return project.exportRunning();
}

// std::to_chars writes no terminating zero, so the digits are taken by range. The longest value,
// -2147483648, has 11 characters and fits the 16. A status of -50 after "Audio stop failed with
// status " gives "Audio stop failed with status -50".
std::string withStatus(const char* text, std::int32_t status) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
    return std::string(text) + std::string(digits, end);
}

// The transport commands share one shape: refused while exporting, 7 when the command
// ring is full (the command is lost), the same text either way.
template <typename Queue>
quorl_status queueCommand(quorl_project* project, quorl_result* result, const char* text, Queue&& queue) {
    // The callable runs only after the null and export checks, so it can use the transport it is
    // handed without checks of its own.
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, kValidProject);
        if (exporting(*project)) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Exporting");
        return fillResult(result, queue(project->engine.transport) ? QUORL_STATUS_OK : QUORL_STATUS_UNAVAILABLE, 0, text);
    });
}

// Undoes a start that got as far as a running device. The status of this stop is dropped, because
// the failed start is what the caller hears about.
void stopEngine(quorl_project& project) {
    project.engine.outputEngine->stop();
    project.engine.bridge->setPublishingEnabled(false);
}

} // namespace

extern "C" {

// Works without a project handle. A null or empty path answers false before the decoder is asked.
bool quorl_audio_predecode(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    return quorl::media::predecodeAudio(path);
}

// The limit goes to the shared store and not to a project, so no handle is needed.
void quorl_audio_predecode_set_byte_limit(uint64_t bytes) {
    quorl::media::PredecodedMediaStore::shared().setBudgetBytes(bytes);
}

// The order matters: instrument bank, publishing on, device start, then a forced republish. Once
// the device runs, a republish that fails or throws stops it again before the error goes out.
quorl_status quorl_project_engine_start(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, kValidProject);
        if (exporting(*project)) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Exporting");
        // The synthesiser's wavetables are built in the background now, not when the first one
        // is inserted on a track.
        quorl::stock::mavil::warmTables();
        auto& engine = *project->engine.outputEngine;
        // A second start is answered with OK and revision 0, and publishes nothing again.
        if (engine.running()) return fillResult(result, QUORL_STATUS_OK, 0, "Audio engine running");
        // The blocks play MIDI through the bank from the first one on: it is made before.
        (void)project->engine.instrumentBank();
        // On before the device starts, so the republish below finds publishing enabled. A device
        // that refuses to start switches it off again.
        project->engine.bridge->setPublishingEnabled(true);
        const quorl::platform::DeviceStatus status = engine.start();
        if (status != 0) {
            project->engine.bridge->setPublishingEnabled(false);
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0,
                              withStatus("The audio device could not start (audio status ", status) + ")");
        }
        bool published = false;
        // Exceptions are caught here only to stop the device; the rethrow leaves the answer to
        // protect.
        try {
            published = quorl::interface::republish(*project, true);
        } catch (...) {
            stopEngine(*project);
            throw;
        }
        // republish can also answer false without throwing. QUORL_STATUS_REALTIME tells this case
        // apart from a device that did not start.
        if (!published) {
            stopEngine(*project);
            return fillResult(result, QUORL_STATUS_REALTIME, 0, "Audio started but the project could not be published");
        }
        // The revision is read after the republish, so it is the one the audio runtime reports as
        // active by then.
        return fillResult(result, QUORL_STATUS_OK, project->engine.audioRuntime.activeProjectRevision(), "Audio engine running");
    });
}

quorl_status quorl_project_audio_preview_stop(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, kValidProject);
        // The export thread is the transport ring's only producer and has the plug-ins
        // rendering offline: a stop now would race it.
        if (exporting(*project)) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Exporting");
        (void)project->engine.transport.tryStop();
        // The transport stop before this is best effort: a full ring is ignored, since the device
        // is stopped here in any case.
        const quorl::platform::DeviceStatus status = project->engine.outputEngine->stop();
        // Publishing goes off even when the device reports a failed stop; the failure is answered
        // only afterwards.
        project->engine.bridge->setPublishingEnabled(false);
        const std::uint64_t revision = project->engine.audioRuntime.activeProjectRevision();
        if (status != 0)
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, revision,
                              withStatus("Audio stop failed with status ", status));
        return fillResult(result, QUORL_STATUS_OK, revision, "Audio engine stopped");
    });
}

// Any nonzero enabled sets the range. Zero turns the loop off by storing or queuing 0 to 0,
// whatever frames were passed.
quorl_status quorl_project_set_loop(quorl_project* project, int enabled, uint64_t start_frame, uint64_t end_frame,
                                    quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        constexpr const char* refused = "Loop range is too short or reversed";
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, kValidProject);
        // The range is checked here because restoreLive sets the saved loop later and drops the
        // answer. start_frame < end_frame has to come first: the subtraction is unsigned, so a
        // start of 500 and an end of 100 would wrap to a huge length and pass the minimum.
        if (exporting(*project)) {
            // Kept for the export's end, when the transport is the engine's again.
            if (enabled == 0) {
                project->exportJob->savedLoop.emplace(0, 0);
            } else if (start_frame < end_frame &&
                       end_frame - start_frame >= quorl::transport::TransportRuntime::kMinLoopFrames) {
                project->exportJob->savedLoop.emplace(start_frame, end_frame);
            } else {
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, refused);
            }
            return fillResult(result, QUORL_STATUS_OK, 0, "Loop updated");
        }
        // With a media cache folder set, the media at the loop start is read ahead, as playback
        // jumps back there from the loop end. Turning the loop off needs no reading.
        if (enabled != 0 && !project->engine.mediaCacheFolder.empty()) project->engine.mediaStreamer.anticipate(start_frame);
        const bool queued = enabled != 0 ? project->engine.transport.trySetLoop(start_frame, end_frame)
                                         : project->engine.transport.trySetLoop(0, 0);
        return queued ? fillResult(result, QUORL_STATUS_OK, 0, "Loop updated")
                      : fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, refused);
    });
}

quorl_status quorl_project_set_metronome(quorl_project* project, int enabled, float level, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // NaN is neither below 0 nor above 1, so isfinite is what refuses it.
        if (project == nullptr || !std::isfinite(level) || level < 0.0f || level > 1.0f)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project and a 0-1 level are required");
        // The level is set at once even during an export, which saves and restores only the
        // enabled flag.
        project->engine.metronome.setLevel(level);
        // An export has switched the metronome off. The new choice is kept in the job, and
        // restoreLive applies it at the end.
        if (exporting(*project))
            project->exportJob->savedMetronomeEnabled = enabled != 0;
        else
            project->engine.metronome.setEnabled(enabled != 0);
        return fillResult(result, QUORL_STATUS_OK, 0, "Metronome updated");
    });
}

quorl_status quorl_project_transport_play(quorl_project* project, quorl_result* result) {
    return queueCommand(project, result, "Transport play queued",
                        [](quorl::transport::TransportRuntime& transport) { return transport.tryPlay(); });
}

// Stops only the transport; the device and publishing stay as they are, unlike in
// quorl_project_audio_preview_stop.
quorl_status quorl_project_transport_stop(quorl_project* project, quorl_result* result) {
    return queueCommand(project, result, "Transport stop queued",
                        [](quorl::transport::TransportRuntime& transport) { return transport.tryStop(); });
}

quorl_status quorl_project_transport_seek(quorl_project* project, uint64_t position_frame, quorl_result* result) {
    if (project != nullptr && !project->engine.mediaCacheFolder.empty()) {
        // The media at the new position is made resident before the jump is queued.
        try {
            project->engine.mediaStreamer.anticipate(position_frame);
        } catch (const std::exception&) {
            // no memory to read ahead with: the streaming thread catches up after the jump
        }
    }
    return queueCommand(project, result, "Transport seek queued", [&](quorl::transport::TransportRuntime& transport) {
        return transport.trySeek(position_frame);
    });
}

quorl_status quorl_project_transport_play_with_count_in(quorl_project* project, uint64_t count_in_frames,
                                                        quorl_result* result) {
    return queueCommand(project, result, "Transport play queued", [&](quorl::transport::TransportRuntime& transport) {
        // A count-in of 0 frames is queued as a plain play.
        return count_in_frames == 0 ? transport.tryPlay() : transport.tryPlayWithCountIn(count_in_frames);
    });
}

// Answers by status alone, without a result record. On any status but OK, out is left untouched.
// out->size is written here and not read, so the caller must supply a full
// quorl_transport_reading.
quorl_status quorl_project_read_latest_transport(quorl_project* project, quorl_transport_reading* out) {
    if (project == nullptr || out == nullptr) return QUORL_STATUS_INVALID_ARGUMENT;
    quorl::transport::Snapshot snapshot;
    if (!project->engine.transport.tryReadLatest(snapshot)) return QUORL_STATUS_NOT_FOUND;
    // A reading taken during an export belongs to the bounce and not to live playback, so it is
    // neither passed on nor cached.
    if (exporting(*project)) return QUORL_STATUS_NOT_FOUND;
    // Export start falls back on this copy when tryReadLatest has nothing to give, to save the
    // loop and the playhead.
    project->engine.publicationCaches.latestTransport = snapshot;
    out->size = sizeof(quorl_transport_reading);
    out->discontinuities = snapshot.discontinuities;
    out->position_frames = snapshot.position;
    out->sample_rate = snapshot.sampleRate;
    out->frames = snapshot.frames;
    out->overruns = snapshot.deviceGaps;
    out->playing = snapshot.playing != 0 ? 1 : 0;
    out->count_in_remaining = snapshot.countInRemaining;
    out->loop_start = snapshot.loopStart;
    out->loop_end = snapshot.loopEnd;
    return QUORL_STATUS_OK;
}

} // extern "C"
