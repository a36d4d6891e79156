#pragma once

#include <QObject>

#include "studio/model/engine/EngineReadings.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/seams/TimerService.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorl::studio {

class Document;
class Clips;

// The session's notes: MIDI clips and the notes of the clip open in the editor, their
// controller lanes and slides, and the pitch edits of sung audio. It owns the length and
// velocity new notes get and the pitch analyses of sung audio; each observed field notifies
// through its own signal, and only when the new value differs. Main thread only.
class Notes : public QObject {
    Q_OBJECT
public:
    Notes(Document& document, Clips& clips) noexcept : document_(document), clips_(clips) {}
    Notes(const Notes&) = delete;
    Notes& operator=(const Notes&) = delete;

    // ---------------------------------------------------------------- observed fields
    // What a drawn note gets: the last length and velocity drawn or chosen.
    std::int64_t noteLength() const { return noteLength_; }
    std::int64_t noteVelocity() const { return noteVelocity_; }
    // The pitch analyses of sung audio that have arrived, by source id.
    const std::map<std::string, PitchAnalysis>& pitchAnalyses() const { return pitchAnalyses_; }
    void setNoteLength(std::int64_t value);
    void setNoteVelocity(std::int64_t value);
    void setPitchAnalyses(std::map<std::string, PitchAnalysis> value);
    // Keeps the note's length and velocity for the next drawn note.
    void remember(const MidiNote& note);

    // ---------------------------------------------------------------- MIDI clips and notes
    // An empty clip (two bars when no length is given); none for a bus or a missing track.
    std::optional<std::string> createMidiClip(const std::string& trackID, std::int64_t startTicks,
                                              std::optional<std::int64_t> lengthTicks, bool openInEditor);
    // In the clip `clipID`, else the one open in the editor.
    void setNotesMuted(const std::vector<std::string>& noteIDs, bool muted,
                       const std::optional<std::string>& clipID = std::nullopt);
    // Mutes them when any is not muted, else unmutes them.
    void toggleNotesMuted(const std::vector<std::string>& noteIDs);
    // Quantises notes (every note when no set is given) to a grid that starts at the song's
    // tick 0; with `ends` their ends too. Whether a step was made.
    bool quantizeNotes(const std::string& clipID, const std::optional<std::set<std::string>>& noteIDs,
                       std::int64_t step, double strength, bool ends, const std::string& label);
    // The selected notes of the edited clip (all of them when none is) to the grid.
    void quantizeSelectedNotes();
    // Opens an audio or MIDI clip in the editor panel; an id that names no clip does nothing.
    void openEditor(const std::string& clipID);
    // The MIDI clip open in the editor.
    std::optional<MidiClip> editorClip() const;
    // One step writing `upserts` and removing `removals` in a MIDI source; true when committed.
    bool writeNotes(const std::string& sourceID, const std::vector<NoteWrite>& upserts,
                    const std::vector<std::string>& removals, const std::string& label);
    // The selected notes of the clip open in the editor, in the clip's order.
    std::vector<MidiNote> selectedNotes() const;
    void selectAllNotes();

    // ---------------------------------------------------------------- note editing
    // Every command acts on the notes of the clip open in the editor and does nothing without one.
    // One note at a source tick (its length and velocity the drawing defaults when not given);
    // it becomes the only selected note. The new note's id, none when nothing was added.
    std::optional<std::string> addNote(int pitch, std::int64_t atSourceTick, std::optional<std::int64_t> length = std::nullopt,
                 std::optional<int> velocity = std::nullopt);
    // Copies the selected notes one grid step (or whole steps) past their span; the copies
    // become the selection.
    void duplicateSelectedNotes();
    void deleteSelectedNotes();
    // Rewrites every selected note through `transform` as one step; pitch, velocity, start and
    // length are then held to what a note can be.
    void transformSelectedNotes(const std::string& label, const std::function<void(NoteWrite&)>& transform);
    // Plays or releases a note on the edited clip's track. A note-on ends by itself 0.26 s
    // later unless struck again (which restarts the wait) or released first.
    void auditionNote(int pitch, int velocity, bool on);
    // The notes of the edited clip's source in its order, and its controller numbers ascending.
    std::vector<MidiNote> editorNotes() const;
    std::vector<int> editorControllers() const;
    // How long an audition note sounds when its caller never releases it.
    static constexpr std::chrono::milliseconds auditionHold{260};

    // ---------------------------------------------------------------- controller lanes
    // The edited clip's controller lane; empty without a clip, a source or such a lane.
    std::vector<ControllerPoint> editorControllerPoints(int controller) const;
    // Writes the lane sorted by tick (an empty list clears it); whether the step was made.
    bool setEditorController(int controller, std::vector<ControllerPoint> points, const std::string& label);

    // ---------------------------------------------------------------- note slides
    // Each selected note glides into the next note within a beat of its end, which it absorbs.
    void slideSelectionIntoNextNotes();
    bool setSlide(const std::string& noteID, const std::vector<PitchPoint>& points, const std::string& label);
    void removeSlidesFromSelection();

    // ---------------------------------------------------------------- pitch editing of sung audio
    // One note as the pitch editor shows it; its identity is `start`.
    struct PitchNote {
        std::int64_t start = 0;
        std::int64_t end = 0;
        double centre = 0.0;
        std::optional<PitchEdit> edit;
        double driftCents = 0.0;
        double vibratoCents = 0.0;
        friend bool operator==(const PitchNote&, const PitchNote&) = default;
    };
    void requestPitchAnalysis(const std::string& sourceID);
    // The sources whose analysis is asked for and not yet collected, and the poll that
    // collects them every 0.15 s while any is pending.
    std::set<std::string> pitchAnalysesPending;
    Timer pitchAnalysisPoll;
    // One tick of the poll: stores the analyses that are ready.
    void collectPitchAnalyses();
    // Sorted by start; empty until the source's analysis has arrived.
    std::vector<PitchNote> pitchNotes(const AudioClip& clip) const;
    // Normalises the list and commits it unless it equals the clip's; whether a step was made.
    bool setPitchEdits(const std::string& clipID, const std::vector<PitchEdit>& edits, const std::string& label);
    void snapPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes, const std::vector<bool>& allowed,
                        double amount);
    void movePitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes, double semitones);
    void straightenPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes, double amount);
    void setPitchVibrato(const std::string& clipID, const std::vector<PitchNote>& notes, double amount);
    // A glide time that is not finite is refused; one longer than a note is held to its length.
    void setPitchGlide(const std::string& clipID, const std::vector<PitchNote>& notes, double milliseconds);
    void resetPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes);
    void splitPitchNote(const std::string& clipID, const PitchNote& note, std::int64_t at);
    void joinPitchNotes(const std::string& clipID, const std::vector<PitchNote>& notes);
    // The upper median of the voiced pitches over [from, to).
    static std::optional<double> sungPitch(const PitchAnalysis& analysis, std::int64_t from, std::int64_t to);
    // Semitones toward the nearest allowed pitch class (12 entries, C first), times `amount`.
    static double correction(double pitch, const std::vector<bool>& allowed, double amount);

signals:
    void noteLengthChanged();
    void noteVelocityChanged();
    void pitchAnalysesChanged();

private:
    Document& document_;
    Clips& clips_;
    std::int64_t noteLength_{240};
    std::int64_t noteVelocity_{100};
    std::map<std::string, PitchAnalysis> pitchAnalyses_{};
    // One pending release per track and pitch of an audition note.
    std::map<std::pair<std::string, int>, Timer> auditionReleases_{};
};

} // namespace quorl::studio
