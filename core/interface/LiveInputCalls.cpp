// Notes and controllers played live into a track's instrument: one record into a lock-free
// queue that the audio thread takes at the start of its next block. Nothing is committed.

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/instrument/bank/LiveNote.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::instrument::LiveNote;
using quorl::interface::fillResult;
using quorl::interface::protect;

namespace {

// In the remote call's `controller` argument this value means the event is a note. It is above
// kLastController, so no accepted controller number can be mistaken for it.
constexpr std::uint16_t kNoteMarker = 65535;
constexpr std::uint16_t kPitchBend = 128;
constexpr std::uint16_t kLastController = 130;

using quorl::interface::frame::given;

// Controller 128 takes 14-bit values, so 8192 passes; the others stop at 127, so controller 7 with
// value 128 is refused. The controller number itself is checked by the callers.
bool controllerValueFits(std::uint16_t controller, std::uint16_t value) noexcept {
    return value <= (controller == kPitchBend ? 16383 : 127);
}

// A note-on of pitch 60 at velocity 0 goes out with velocity 100, while a note-off keeps whatever
// velocity it came with, 0 included. The callers have checked the ranges, so nothing is clamped
// here.
LiveNote noteRecord(std::uint32_t target, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity, bool on) {
    LiveNote note;
    note.trackKey = target;
    note.pitch = pitch;
    // A note-on at velocity 0 would be heard as an off.
    note.velocity = on && velocity == 0 ? 100 : velocity;
    note.on = on ? 1 : 0;
    note.controller = -1;  // the note marker, 65535 as unsigned
    note.value = 0;
    note.channel = channel;
    note.key = 0;
    return note;
}

// The note fields are zeroed, and `controller` tells the two kinds of record apart: here it is 0
// to 130 after the callers' check, which the signed 16-bit cast keeps, so it can't become the -1
// of a note.
LiveNote controllerRecord(std::uint32_t target, std::uint8_t channel, std::uint16_t controller, std::uint8_t key,
                          std::uint16_t value) {
    LiveNote note;
    note.trackKey = target;
    note.pitch = 0;
    note.velocity = 0;
    note.on = 0;
    note.controller = static_cast<std::int16_t>(controller);
    note.value = value;
    note.channel = channel;
    note.key = key;
    return note;
}

// Steps 2 and 3 of every live call, after its argument check: the export, then the target.
// Status 0 with the target in `target`, or the refusal written into the result.
template <typename Exporting>
quorl_status checkTarget(quorl_project& project, const char* trackId, Exporting exporting, std::uint32_t& target,
                         quorl_result* result) {
    // The export is tested first, so during one even an unknown track gets the unavailable status.
    // The test is passed in because callers on different threads read the export's state
    // differently.
    if (exporting()) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Exporting");
    const std::optional<std::uint32_t> found = project.engine.bridge->targetFor(quorl::foundation::EntityId(trackId));
    if (!found) return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "Track has no instrument");
    // Written only on success; a refusal leaves the caller's target as it was.
    target = *found;
    return QUORL_STATUS_OK;
}

} // namespace

extern "C" {

quorl_status quorl_project_audition_note_on_channel(quorl_project* project, const char* track_id, uint8_t channel,
                                                    uint8_t pitch, uint8_t velocity, bool note_on,
                                                    quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The null test comes first because later steps dereference the project. Channel is 0 to
        // 15, pitch and velocity 0 to 127; a velocity of 0 is accepted even with `note_on`, as
        // noteRecord replaces it.
        if (project == nullptr || !given(track_id) || channel > 15 || pitch > 127 || velocity > 127)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Track, pitch, and velocity are required");
        std::uint32_t target = 0;
        const auto exporting = [&] { return project->exportRunning(); };
        // A nonzero status means checkTarget has already filled the result, so it is returned
        // unchanged.
        if (const quorl_status refused = checkTarget(*project, track_id, exporting, target, result)) return refused;
        // A refused push drops this event: there is no wait or retry here, and the caller learns
        // of it from the realtime status.
        if (!project->engine.instrumentBank().pushAudition(noteRecord(target, channel, pitch, velocity, note_on)))
            return fillResult(result, QUORL_STATUS_REALTIME, 0, "Live note queue is full");
        return fillResult(result, QUORL_STATUS_OK, 0, "Note queued");
    });
}

quorl_status quorl_project_audition_controller_on_channel(quorl_project* project, const char* track_id,
                                                          uint8_t channel, uint16_t controller, uint8_t key,
                                                          uint16_t value, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The controller number is tested before its value, whose limit depends on it.
        if (project == nullptr || !given(track_id) || controller > kLastController || key > 127 || channel > 15 ||
            !controllerValueFits(controller, value))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Track, controller and value are required");
        std::uint32_t target = 0;
        const auto exporting = [&] { return project->exportRunning(); };
        if (const quorl_status refused = checkTarget(*project, track_id, exporting, target, result)) return refused;
        if (!project->engine.instrumentBank().pushAudition(controllerRecord(target, channel, controller, key, value)))
            return fillResult(result, QUORL_STATUS_REALTIME, 0, "Live queue is full");
        return fillResult(result, QUORL_STATUS_OK, 0, "Controller queued");
    });
}

quorl_status quorl_project_remote_live_event(quorl_project* project, const char* track_id, uint8_t channel,
                                             uint8_t pitch, uint8_t velocity, bool note_on, uint16_t controller,
                                             uint16_t value, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        const bool note = controller == kNoteMarker;
        // Pitch, velocity and channel are checked for both kinds of event, though a controller
        // record doesn't use the velocity. The controller tests are skipped for a note, whose
        // marker 65535 would fail them.
        if (project == nullptr || !given(track_id) || (!note && controller > kLastController) || pitch > 127 ||
            velocity > 127 || channel > 15 || (!note && !controllerValueFits(controller, value)))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0,
                              "Track and a valid note or controller are required");
        std::uint32_t target = 0;
        // Off the main thread: the export job is not this thread's to read, its flag is.
        const auto exporting = [&] { return project->exporting.load(std::memory_order_acquire); };
        if (const quorl_status refused = checkTarget(*project, track_id, exporting, target, result)) return refused;
        // For a controller event `pitch` is passed on as the record's key, so controller 129 with
        // pitch 60 gives key 60 and pitch 0.
        const LiveNote record = note ? noteRecord(target, channel, pitch, velocity, note_on)
                                     : controllerRecord(target, channel, controller, pitch, value);
        if (!project->engine.instrumentBank().pushRemote(record)) return fillResult(result, QUORL_STATUS_REALTIME, 0, "Live queue is full");
        return fillResult(result, QUORL_STATUS_OK, 0, "Queued");
    });
}

} // extern "C"
