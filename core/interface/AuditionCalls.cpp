// The library's auditions: a sound heard through the project's output, outside the song.

#include <cmath>

#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/engine/OutputEngine.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

extern "C" {

// Checks the arguments of C callers and hands auditions to the bus of the project's output engine.
// Starting one yields the number that the write call passes along with its frames; stopping and
// setting the level take no number. The number is zeroed before any check, so a refused start
// leaves 0 there. Only starting is refused during an export or while the engine is not running.
quorl_status quorl_project_audition_start(quorl_project* project, uint64_t* number, quorl_result* result) {
    if (number != nullptr) *number = 0;
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || number == nullptr)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project and number are required");
        if (project->exportRunning()) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Exporting");
        if (!project->engine.outputEngine->running())
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Audio engine is not running");
        *number = project->engine.outputEngine->audition().start();
        return fillResult(result, QUORL_STATUS_OK, 0, "Audition started");
    });
}

// There is no result record here, so a refused argument shows only as a return of 0; otherwise the
// bus's own count comes back.
uint32_t quorl_project_audition_write(quorl_project* project, uint64_t number, const float* frames, uint32_t count,
                                      double file_frames, int last) {
    // Null frames are accepted with a count of 0, so a call can carry the last flag without any
    // sound.
    if (project == nullptr || (frames == nullptr && count > 0)) return 0;
    // The finite test is needed beside the sign test: NaN is not less than 0 and would pass that
    // one alone.
    if (!std::isfinite(file_frames) || file_frames < 0) return 0;
    return project->engine.outputEngine->audition().write(number, frames, count, file_frames, last != 0);
}

// Needs no running engine, so it can still be called after the output has stopped.
quorl_status quorl_project_audition_stop(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project is required");
        project->engine.outputEngine->audition().stop();
        return fillResult(result, QUORL_STATUS_OK, 0, "Audition stopped");
    });
}

quorl_status quorl_project_set_audition_level(quorl_project* project, float level, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // Both ends of the range are accepted. NaN fails both comparisons, so the finite test is
        // what refuses it.
        if (project == nullptr || !std::isfinite(level) || level < 0.0f || level > 1.0f)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project and a 0-1 level are required");
        project->engine.outputEngine->audition().setLevel(level);
        return fillResult(result, QUORL_STATUS_OK, 0, "Audition level set");
    });
}

// On a null argument the record is left untouched. Otherwise the bus is read once and the fields
// copied from that one reading, while the running flag is asked of the engine separately.
quorl_status quorl_project_read_audition(quorl_project* project, quorl_audition_reading* out) {
    if (project == nullptr || out == nullptr) return QUORL_STATUS_INVALID_ARGUMENT;
    const auto& engine = *project->engine.outputEngine;
    const quorl::engine::AuditionBus::Reading reading = engine.audition().read();
    out->size = sizeof(quorl_audition_reading);
    out->number = reading.number;
    out->file_frames = reading.filePlayed;
    out->played_back = reading.playedBack;
    out->rendered = reading.rendered;
    out->queued = reading.queued;
    out->running = engine.running() ? 1 : 0;
    return QUORL_STATUS_OK;
}

} // extern "C"
