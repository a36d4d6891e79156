/*
 * Plays live input through the engine and, while a take runs, captures it for the clips made at
 * the stop. Device events go through liveNote and liveController, which pick a target track, sound
 * it and then capture; captureRemote only captures, at a back-dated position. liveNotes remembers
 * which track sounds each pitch, so a release finds its note again. The audition methods bypass
 * both that map and the take.
 */
#include "studio/model/transport/Transport.h"

#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"

#include <algorithm>

namespace quorl::studio {

namespace {

// Also the first number captureController refuses, so key pressure is heard but kept out of the
// take.
constexpr int keyPressure = 130;
constexpr int pitchBend = 128;

} // namespace

// The choice goes from the most to the least explicit: the primary track if it takes notes, then
// the track of the clip open in the visible editor, then the first armed track that takes notes.
std::optional<Track> Transport::liveTarget() const {
    if (auto primary = document_.primaryTrack(); primary && primary->input.notes) return primary;
    if (document_.editorClipID() && document_.lowerPanel() == LowerPanel::editor)
        if (const MidiClip* clip = document_.state().midiClip(*document_.editorClipID()))
            if (const Track* owner = document_.state().track(clip->trackID)) return *owner;
    for (const auto& track : document_.state().tracks.notes())
        if (track.input.notes && document_.armedTrackIDs().contains(track.id)) return track;
    return std::nullopt;
}

bool Transport::capturesInto(const std::string& trackID) const {
    if (!isRecording() || !document_.armedTrackIDs().contains(trackID)) return false;
    const Track* track = document_.state().track(trackID);
    return track != nullptr && track->input.notes;
}

void Transport::captureNoteOn(const std::string& trackID, int pitch, int velocity, std::int64_t position) {
    if (pitch < 0 || pitch > 127) return;
    auto take = midiTake();
    take[trackID].push_back(RecordedNote{pitch, std::clamp(velocity, 1, 127), position, std::nullopt});
    setMidiTake(std::move(take));
}

// Writes straight into the plain map, so unlike a captured note it raises no signal. Pitch bend is
// a 14-bit value and may reach 16383; other controllers stop at 127.
void Transport::captureController(const std::string& trackID, int controller, int value, std::int64_t position) {
    if (controller < 0 || controller >= keyPressure) return;
    const int highest = controller == pitchBend ? 16383 : 127;
    midiTakeControllers[trackID][controller].push_back({position, std::clamp(value, 0, highest)});
}

void Transport::liveNote(int pitch, int velocity, bool on, int channel, const std::optional<Track>& target) {
    if (!on) {
        // A release goes to the track that started the note, not to the present target, so
        // changing the selection while a key is held leaves no note hanging. A pitch that is not
        // sounding is ignored.
        const auto sounding = liveNotes.find(pitch);
        if (sounding == liveNotes.end()) return;
        // Copied because the erase on the next step destroys the string in the map.
        const std::string trackID = sounding->second;
        liveNotes.erase(sounding);
        document_.engine().audition(trackID, pitch, velocity, false, channel);
        document_.keyboard().removeSounding(pitch);
        captureNoteOff(pitch);
        return;
    }
    const auto playing = target ? target : liveTarget();
    if (!playing) {
        document_.show(localized("Select a track with an instrument to play it"), Notice::Tone::info);
        return;
    }
    // The map holds one track per pitch, so a repeated note-on first ends the earlier note, in
    // sound and in the take.
    if (liveNotes.contains(pitch)) liveNote(pitch, 0, false, 0);
    liveNotes[pitch] = playing->id;
    document_.engine().audition(playing->id, pitch, std::max(velocity, 1), true, channel);
    document_.keyboard().addSounding(pitch);
    if (capturesInto(playing->id)) captureNoteOn(playing->id, pitch, velocity, takePosition());
}

void Transport::captureNoteOff(int pitch) {
    if (!isRecording()) return;
    const std::int64_t position = takePosition();
    auto take = midiTake();
    for (auto& [trackID, notes] : take) {
        // Searching from the back finds the newest note of this pitch that has no end yet; older,
        // finished ones stay untouched.
        const auto open = std::find_if(notes.rbegin(), notes.rend(),
                                       [&](const RecordedNote& note) { return note.pitch == pitch && !note.end; });
        if (open != notes.rend()) open->end = position;
    }
    setMidiTake(std::move(take));
}

void Transport::liveController(int controller, int value, int channel, int key) {
    const auto target = liveTarget();
    if (!target) return;
    document_.engine().auditionController(target->id, controller, value, channel, key);
    if (capturesInto(target->id) && controller != keyPressure)
        captureController(target->id, controller, value, takePosition());
}

void Transport::midiNote(const MidiInput::Note& note) { liveNote(note.pitch, note.velocity, note.on, note.channel); }

void Transport::midiController(const MidiInput::Controller& controller) {
    liveController(controller.number, controller.value, controller.channel, controller.key);
}

void Transport::captureRemote(const std::string& trackID, int pitch, int velocity, bool on,
                            std::optional<int> controller, int value, std::uint64_t ageNanos) {
    if (!capturesInto(trackID)) return;
    // Time on the way becomes frames at 48000 a second: 20,000,000 ns are 960 frames. The position
    // is then held at the take's start, since the event may have been played before it.
    const auto ageFrames = std::int64_t(double(ageNanos) / 1'000'000'000.0 * 48000.0);
    const std::int64_t position = std::max(takePosition() - ageFrames, recordStart());
    if (controller) {
        if (*controller != keyPressure) captureController(trackID, *controller, value, position);
        return;
    }
    if (on) {
        captureNoteOn(trackID, pitch, velocity, position);
        return;
    }
    auto take = midiTake();
    auto& notes = take[trackID];
    const auto open = std::find_if(notes.rbegin(), notes.rend(),
                                   [&](const RecordedNote& note) { return note.pitch == pitch && !note.end; });
    if (open == notes.rend()) return;
    // Ages differ between messages, so a late release can land before its own note-on; the note
    // then gets zero length here instead of a negative one.
    open->end = std::max(position, open->start);
    setMidiTake(std::move(take));
}

void Transport::auditionKey(const std::string& trackID, int pitch, int velocity, bool on) const {
    // Sent on channel 0, with both numbers clamped so that they fit the engine's bytes.
    quorl_result result{};
    (void)quorl_project_audition_note_on_channel(document_.engine().handle(), trackID.c_str(), 0,
                                                 static_cast<std::uint8_t>(std::clamp(pitch, 0, 255)),
                                                 static_cast<std::uint8_t>(std::clamp(velocity, 0, 127)), on, &result);
}

void Transport::auditionController(const std::string& trackID, std::int64_t controller, std::int64_t value) const {
    document_.engine().auditionController(trackID, controller, value, 0, 0);
}

} // namespace quorl::studio
