#include "studio/model/transport/Transport.h"

#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"

#include <algorithm>

namespace quorl::studio {

namespace {

constexpr int keyPressure = 130;
constexpr int pitchBend = 128;

} // namespace

std::optional<Track> Transport::liveTarget() const {
    if (auto primary = session_.primaryTrack(); primary && primary->input.notes) return primary;
    if (session_.editorClipID_ && session_.lowerPanel_ == LowerPanel::editor)
        if (const MidiClip* clip = session_.state_.midiClip(*session_.editorClipID_))
            if (const Track* owner = session_.state_.track(clip->trackID)) return *owner;
    for (const auto& track : session_.state_.tracks.notes())
        if (track.input.notes && session_.armedTrackIDs_.contains(track.id)) return track;
    return std::nullopt;
}

bool Transport::capturesInto(const std::string& trackID) const {
    if (!session_.isRecording_ || !session_.armedTrackIDs_.contains(trackID)) return false;
    const Track* track = session_.state_.track(trackID);
    return track != nullptr && track->input.notes;
}

void Transport::captureNoteOn(const std::string& trackID, int pitch, int velocity, std::int64_t position) {
    if (pitch < 0 || pitch > 127) return;
    auto take = session_.midiTake_;
    take[trackID].push_back(RecordedNote{pitch, std::clamp(velocity, 1, 127), position, std::nullopt});
    session_.setMidiTake(std::move(take));
}

void Transport::captureController(const std::string& trackID, int controller, int value, std::int64_t position) {
    if (controller < 0 || controller >= keyPressure) return;
    const int highest = controller == pitchBend ? 16383 : 127;
    session_.midiTakeControllers[trackID][controller].push_back({position, std::clamp(value, 0, highest)});
}

void Transport::liveNote(int pitch, int velocity, bool on, int channel, const std::optional<Track>& target) {
    if (!on) {
        const auto sounding = session_.liveNotes.find(pitch);
        if (sounding == session_.liveNotes.end()) return;
        const std::string trackID = sounding->second;
        session_.liveNotes.erase(sounding);
        session_.engine_->audition(trackID, pitch, velocity, false, channel);
        session_.keyboard_.removeSounding(pitch);
        captureNoteOff(pitch);
        return;
    }
    const auto playing = target ? target : liveTarget();
    if (!playing) {
        session_.show(localized("Select a track with an instrument to play it"), Notice::Tone::info);
        return;
    }
    if (session_.liveNotes.contains(pitch)) liveNote(pitch, 0, false, 0);
    session_.liveNotes[pitch] = playing->id;
    session_.engine_->audition(playing->id, pitch, std::max(velocity, 1), true, channel);
    session_.keyboard_.addSounding(pitch);
    if (capturesInto(playing->id)) captureNoteOn(playing->id, pitch, velocity, takePosition());
}

void Transport::captureNoteOff(int pitch) {
    if (!session_.isRecording_) return;
    const std::int64_t position = takePosition();
    auto take = session_.midiTake_;
    for (auto& [trackID, notes] : take) {
        const auto open = std::find_if(notes.rbegin(), notes.rend(),
                                       [&](const RecordedNote& note) { return note.pitch == pitch && !note.end; });
        if (open != notes.rend()) open->end = position;
    }
    session_.setMidiTake(std::move(take));
}

void Transport::liveController(int controller, int value, int channel, int key) {
    const auto target = liveTarget();
    if (!target) return;
    session_.engine_->auditionController(target->id, controller, value, channel, key);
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
    const auto ageFrames = std::int64_t(double(ageNanos) / 1'000'000'000.0 * 48000.0);
    const std::int64_t position = std::max(takePosition() - ageFrames, session_.recordStart_);
    if (controller) {
        if (*controller != keyPressure) captureController(trackID, *controller, value, position);
        return;
    }
    if (on) {
        captureNoteOn(trackID, pitch, velocity, position);
        return;
    }
    auto take = session_.midiTake_;
    auto& notes = take[trackID];
    const auto open = std::find_if(notes.rbegin(), notes.rend(),
                                   [&](const RecordedNote& note) { return note.pitch == pitch && !note.end; });
    if (open == notes.rend()) return;
    open->end = std::max(position, open->start);
    session_.setMidiTake(std::move(take));
}

void Transport::auditionKey(const std::string& trackID, int pitch, int velocity, bool on) const {
    quorl_result result{};
    (void)quorl_project_audition_note_on_channel(session_.engine_->handle(), trackID.c_str(), 0,
                                                 static_cast<std::uint8_t>(std::clamp(pitch, 0, 255)),
                                                 static_cast<std::uint8_t>(std::clamp(velocity, 0, 127)), on, &result);
}

void Transport::auditionController(const std::string& trackID, std::int64_t controller, std::int64_t value) const {
    session_.engine_->auditionController(trackID, controller, value, 0, 0);
}

} // namespace quorl::studio
