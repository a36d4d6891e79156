#pragma once

#include <QObject>

#include "studio/model/document/SessionTypes.h"
#include "studio/model/engine/EngineReadings.h"
#include "studio/model/input/MidiInput.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/values/MusicalClock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {

class Document;
class Automation;

// The session's transport: playback, the loop and the metronome, the song's tempo map and
// metre, arming and the audio input, takes, and live notes and controllers. Every edit is a
// commit of the document. It owns the loop, the metronome and record switches, whether audio
// plays out, and the running take; each observed field notifies through its own signal, and
// only when the new value differs. Main thread only.
class Transport : public QObject {
    Q_OBJECT
public:
    // Whether a stop returns to where playback started starts as the preferences remember it
    // ("pref.returnToStartOnStop", on when unset).
    Transport(Document& document, Automation& automation);
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // ---------------------------------------------------------------- observed fields
    const std::optional<FrameRange>& loopRange() const { return loopRange_; }
    bool loopEnabled() const { return loopEnabled_; }
    bool metronomeEnabled() const { return metronomeEnabled_; }
    bool returnToStartOnStop() const { return returnToStartOnStop_; }
    // Playback records a take instead of only playing.
    bool recordStandby() const { return recordStandby_; }
    // Whether the audio output could be opened.
    bool audioAvailable() const { return audioAvailable_; }
    bool isRecording() const { return isRecording_; }
    // Where the running take started, in frames.
    std::int64_t recordStart() const { return recordStart_; }
    // Notes captured in the running take, per track in capture order.
    const std::map<std::string, std::vector<RecordedNote>>& midiTake() const { return midiTake_; }
    void setLoopRange(std::optional<FrameRange> value);
    void setLoopEnabled(bool value);
    void setMetronomeEnabled(bool value);
    // Stores the switch and writes it to the preferences, changed or not.
    void setReturnToStartOnStop(bool value);
    void setRecordStandby(bool value);
    void setAudioAvailable(bool value);
    void setIsRecording(bool value);
    void setRecordStart(std::int64_t value);
    void setMidiTake(std::map<std::string, std::vector<RecordedNote>> value);

    // ---------------------------------------------------------------- plain fields
    // A tempo drag is being heard but not committed.
    bool tempoPreviewing = false;
    // The loop switch as it was before a take entered the loop.
    std::optional<bool> loopBeforeRecording;
    // The sounding live notes: pitch to the track that plays it.
    std::map<std::int64_t, std::string> liveNotes;
    // Controller moves captured in the running take: track, controller, then (position, value).
    std::map<std::string, std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>>> midiTakeControllers;
    // The tracks the running take records into, and whether it records audio.
    std::set<std::string> takeTracks;
    bool takeHasAudio = false;
    // The metronome level the engine was last given; below zero before the first.
    float appliedMetronomeLevel = -1.0f;

    // ---------------------------------------------------------------- playback, loop and metronome
    // Starts the transport (a take instead while record standby is on).
    void startPlayback();
    // Stops the running take, else the transport.
    void stopPlayback();
    void togglePlayback();
    void seek(std::int64_t position);
    // No range clears the loop; a range under the shortest loop leaves it as it was. No switch
    // keeps the loop switch; on needs a range.
    void setLoop(std::optional<FrameRange> range, std::optional<bool> enabled);
    // Shows a loop being dragged; the engine hears of it from the drag's `setLoop`.
    void previewLoop(FrameRange range, bool enabled);
    // Switches the loop, making one first from the selected clips or the four bars at the playhead.
    void toggleLoop();
    void loopBar(std::int64_t position);
    void enterLoopIfNeeded();
    std::int64_t countInFrames(std::int64_t position) const;
    void toggleMetronome();
    // The shortest loop the engine plays, in frames.
    static constexpr std::int64_t shortestLoop = 8192;
    // After a tempo or metre change: the loop and the playhead keep their bar and beat.
    void keepMusicalPositions(const MusicalClock& previous);

    // ---------------------------------------------------------------- tempo and metre
    // Each is at most one step; a command that finds nothing to change makes none.
    void setTempoChanges(const std::vector<TempoChange>& changes, const std::string& label);
    void setMeter(int numerator, int denominator);
    // The song's opening tempo, to hundredths and within 20-400.
    void setTempo(double bpm);
    // At tick 0 or before, the opening tempo; later, a change (its ramp kept when none is given).
    void addTempoChange(std::int64_t tick, double tempo, std::optional<bool> ramp = std::nullopt);
    // Sets the tempo in force at the playhead as one step.
    void setTempoAtPlayhead(double bpm);
    // While the tempo control is dragged: the engine plays the tempo in force at the playhead
    // at `bpm` at once; nothing is committed. While playing, the shown playhead follows the
    // musical position the previewed tempo reaches.
    void previewTempoAtPlayhead(double bpm);
    // Makes the change at `tick` glide into its tempo, or jump to it.
    void setTempoRamp(std::int64_t tick, bool ramp);
    // Removes every change at `tick`.
    void removeTempoChange(std::int64_t tick);
    // Asks for a tempo; `action` runs only with an accepted entry from 20 to 400.
    void promptTempo(const std::string& title, double initial, const std::string& confirm,
                     const std::function<void(double)>& action);
    // A typed tempo: spaces and tabs trimmed at both ends (line breaks are kept, and refuse),
    // a decimal number with a point, from 20 to 400.
    static std::optional<double> tempoEntry(const std::string& text);
    // The text the tempo field starts with: "128", "97.50".
    static std::string tempoFieldText(double bpm);

    // ---------------------------------------------------------------- arming and audio input
    void toggleArm(const std::string& trackID);
    bool hasArmedInterface() const;
    // Makes sure the audio input is open and answers whether it is, on the main thread.
    void requestInput(const std::function<void(bool)>& completion);
    void closeInput();

    // ---------------------------------------------------------------- takes
    // Starts a take, arming a track first when nothing is armed.
    void startRecording();
    // Ends the take and commits it; false when a recorded take was not placed on its track.
    bool stopRecording();
    // The start proper, once tracks are armed.
    void beginTake();
    // Where in the running take "now" is, for captures.
    std::int64_t takePosition();
    // The notes and controllers captured so far as one new MIDI clip per track, in track order.
    std::vector<RecordedNotes> recordedNotes(std::int64_t end) const;
    // Posts the engine's problems with the last take; false when a take was left on disk.
    bool reportTake();
    // Keeps what plays and drops the take lanes; asks first when `confirm` is set.
    void flattenTakes(const std::string& trackID, bool confirm);

    // ---------------------------------------------------------------- media locations
    // Where a new recorded take (or other new media file) goes; nothing is made on disk.
    std::filesystem::path takeURL(const std::optional<std::string>& name) const;
    // A take file of this take made on disk, exclusively: " 2", " 3" … are added before the
    // extension while the name exists or was already handed out in this take. The location
    // itself when it cannot be made (the engine then reports why).
    std::filesystem::path reserveTakeFile(const std::optional<std::string>& name);

    // ---------------------------------------------------------------- live notes and controllers
    // The track that live input without an explicit target plays.
    std::optional<Track> liveTarget() const;
    void liveNote(int pitch, int velocity, bool on, int channel = 0, const std::optional<Track>& target = std::nullopt);
    void liveController(int controller, int value, int channel = 0, int key = 0);
    // Ends the newest open captured note of this pitch on every track of the take.
    void captureNoteOff(int pitch);
    // The MIDI input's events, delivered on the main thread one by one in arrival order.
    void midiNote(const MidiInput::Note& note);
    void midiController(const MidiInput::Controller& controller);
    // A note or controller the companion remote played (no controller: a note), back-dated by
    // its time on the way.
    void captureRemote(const std::string& trackID, int pitch, int velocity, bool on, std::optional<int> controller,
                       int value, std::uint64_t ageNanos);
    // Plays or releases a note, or sends a controller, on a track's first channel at once,
    // with no hold and no step.
    void auditionKey(const std::string& trackID, int pitch, int velocity, bool on) const;
    void auditionController(const std::string& trackID, std::int64_t controller, std::int64_t value) const;

private:
    void commitRecordedMidi(const std::vector<RecordedNotes>& clips);
    // Whether the running take records notes into this track.
    bool capturesInto(const std::string& trackID) const;
    // Take captures, held to what a MIDI clip can keep: notes outside 0-127 are dropped,
    // velocities held to 1-127, controller values to their range.
    void captureNoteOn(const std::string& trackID, int pitch, int velocity, std::int64_t position);
    void captureController(const std::string& trackID, int controller, int value, std::int64_t position);

signals:
    void loopRangeChanged();
    void loopEnabledChanged();
    void metronomeEnabledChanged();
    void returnToStartOnStopChanged();
    void recordStandbyChanged();
    void audioAvailableChanged();
    void isRecordingChanged();
    void recordStartChanged();
    void midiTakeChanged();

private:

    Document& document_;
    Automation& automation_;
    std::optional<FrameRange> loopRange_{};
    bool loopEnabled_{false};
    bool metronomeEnabled_{false};
    bool returnToStartOnStop_{true};
    bool recordStandby_{false};
    bool audioAvailable_{true};
    bool isRecording_{false};
    std::int64_t recordStart_{0};
    std::map<std::string, std::vector<RecordedNote>> midiTake_{};
    std::set<std::string> takeNamesHandedOut_{};
    // Empty files made for a take that has not started yet.
    std::vector<std::filesystem::path> reservedTakeFiles_{};
};

} // namespace quorl::studio
