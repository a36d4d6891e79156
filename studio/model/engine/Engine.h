#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorl/quorl.h"
#include "studio/model/engine/EngineReadings.h"
#include "studio/model/project/History.h"
#include "studio/model/seams/MainThreadScheduler.h"
#include "studio/model/components/PluginFormat.h"
#include "studio/model/components/PluginRole.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/SongMetadata.h"
#include "studio/model/components/ScannedPlugin.h"

// devices and attachment: the Audio Unit instances the bridge lends to the engine.
namespace quorl::platform::au {
class AudioUnitInstance;
}

namespace quorl::studio {

// The error of every failing bridge operation: what kind of refusal, and one sentence for
// the user, as the engine worded it.
struct EngineError {
    // The order follows the engine's statuses 3 to 8, with `invalid` for every other one.
    enum class Kind { invalid, conflict, unauthorized, realtime, notFound, unavailable, internalError };

    Kind kind = Kind::invalid;
    std::string message;

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

// A `T` or the `EngineError` that kept the operation from giving one. Every fallible member
// of `Engine` answers with it; nothing in the bridge throws.
template <typename T>
class EngineResult {
public:
    EngineResult(T value) : value_(std::in_place_index<0>, std::move(value)) {}
    EngineResult(EngineError error) : value_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return value_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Only on success.
    T& value() & { return std::get<0>(value_); }
    const T& value() const& { return std::get<0>(value_); }
    T&& value() && { return std::get<0>(std::move(value_)); }
    T* operator->() { return &std::get<0>(value_); }
    const T* operator->() const { return &std::get<0>(value_); }

    // Only on failure.
    const EngineError& error() const& { return std::get<1>(value_); }

    friend bool operator==(const EngineResult&, const EngineResult&) = default;

private:
    std::variant<T, EngineError> value_;
};

// Success without a value, or the error.
template <>
class EngineResult<void> {
public:
    EngineResult() = default;
    EngineResult(EngineError error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    const EngineError& error() const& { return *error_; }

    friend bool operator==(const EngineResult&, const EngineResult&) = default;

private:
    std::optional<EngineError> error_;
};

// The studio's one gateway to the engine for the open document: it owns the document's
// project handle from creation to destruction, runs every edit as one command against a
// base revision, and rebuilds `ProjectState` from engine snapshots.
//
// Every member runs on the main thread, except `loadInBackground` and `predecode`. An
// `Engine` is move-only; a moved-from one holds no handle. When the last owner releases it
// on another thread, the handle's destruction is posted to the main thread through the
// scheduler it was made with, which must outlive it.
// A run of a source's notes read before, where a re-read may find them unchanged.
struct HeldNotes {
    const foundation::ValueChunks<MidiNote>* list = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t size() const noexcept { return count; }
    const MidiNote& operator[](std::size_t at) const { return (*list)[first + at]; }
};

class Engine final {
public:
    struct ProjectDeleter {
        void operator()(quorl_project* project) const noexcept { quorl_project_destroy(project); }
    };
    using ProjectPointer = std::unique_ptr<quorl_project, ProjectDeleter>;

    // An opened project on its way from a background thread to the main thread. It owns its
    // handle: one dropped without `adopt` destroys it.
    struct Loaded {
        ProjectPointer handle;            // absent when the load failed
        std::optional<EngineError> error; // present when the load failed
        std::string message;              // the engine's load message; empty on failure

        Loaded() = default;
        Loaded(Loaded&&) noexcept = default;
        Loaded& operator=(Loaded&&) noexcept = default;
        Loaded(const Loaded&) = delete;
        Loaded& operator=(const Loaded&) = delete;
    };

    struct Opened;

    // A save running on the engine's save thread. The caller owns it from `beginSave` until
    // it hands it to `finishSave`; one dropped unfinished is finished (waited for) by its
    // destructor, so its thread and memory never stay behind.
    class SaveJob {
    public:
        SaveJob() = default;
        explicit SaveJob(quorl_save_job* job) noexcept : job(job) {}
        SaveJob(SaveJob&& other) noexcept : job(std::exchange(other.job, nullptr)) {}
        SaveJob& operator=(SaveJob&& other) noexcept;
        SaveJob(const SaveJob&) = delete;
        SaveJob& operator=(const SaveJob&) = delete;
        ~SaveJob();

        // Gives up ownership of the engine's job.
        quorl_save_job* release() noexcept { return std::exchange(job, nullptr); }

        quorl_save_job* job = nullptr;
    };

    Engine(Engine&& other) noexcept;
    Engine& operator=(Engine&& other) noexcept;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // ---------------------------------------------------------------- creation

    // A new engine on a new empty project.
    static EngineResult<Engine> init(MainThreadScheduler& scheduler);
    // Opens a package (or a project text file) on the main thread.
    static EngineResult<Opened> load(const std::filesystem::path& package, MainThreadScheduler& scheduler);
    // [any-thread] Opens a package; touches no `Engine`. The handle in the result is used by
    // nobody until `adopt` takes it on the main thread.
    static Loaded loadInBackground(const std::string& path);
    // Takes a background load's handle into a new engine.
    static EngineResult<Opened> adopt(Loaded loaded, MainThreadScheduler& scheduler);

    // The document's handle, for the few calls other studio code makes directly (ending a
    // batch, undo and redo, transport…). Valid while this engine lives; null once moved from.
    quorl_project* handle() const noexcept { return handle_.get(); }

    // ---------------------------------------------------------------- command path

    // A fresh command id: "ui-" and an upper-case random UUID, 39 characters.
    static std::string commandID();

    // Runs one committing interface call: a fresh command id and a zero-filled result go to
    // `body`, which makes exactly one call and returns its status. Status 0 gives the result's
    // revision, any other the engine's error. No checks, retries or refreshes of its own.
    using CommandBody = std::function<quorl_status(const char* commandID, quorl_result* result)>;
    EngineResult<std::uint64_t> run(const CommandBody& body) const;

    // The error of a failed call: the kind from the status, the message from the result
    // ("The engine rejected the change" when it is empty).
    static EngineError error(quorl_status status, const quorl_result& result);

    // The result's message field up to its first NUL (all of it when there is none),
    // decoded as UTF-8 with replacement.
    static std::string resultMessage(const quorl_result& result);
    // Bytes decoded as UTF-8, every invalid sequence replaced by U+FFFD.
    static std::string decodeUTF8(std::string_view bytes);
    // A text view decoded as UTF-8 with replacement; no pointer gives the empty text.
    static std::string decode(quorl_string_view view);

    // ---------------------------------------------------------------- history labels and batches

    // Makes `edit` as one named step: the commit it records bears `label` and `origin`.
    EngineResult<std::uint64_t> commitAs(std::string_view label, std::string_view origin,
                                         const std::function<EngineResult<std::uint64_t>()>& edit) const;
    // Opens a batch, or one more nesting level; the user ends each with `quorl_project_end_batch`.
    void beginBatch(std::string_view label) const;
    void setBatchOwner(std::string_view owner) const;

    // ---------------------------------------------------------------- settings

    // None when the key has no value; a key set to the empty text reads as the empty text.
    std::optional<std::string> setting(std::string_view key) const;
    // A missing value erases the key. Reports nothing.
    void setSetting(std::string_view key, std::optional<std::string_view> value) const;

    // ---------------------------------------------------------------- texts

    // Hands `body` NUL-terminated copies of `texts` (a valid pointer even for none), frees
    // them when it returns, and returns its result.
    template <typename Body>
    static auto withCStrings(const std::vector<std::string>& texts, Body&& body) {
        std::vector<std::string> copies(texts.begin(), texts.end());
        std::vector<const char*> pointers;
        pointers.reserve(copies.size() + 1);
        for (const auto& copy : copies)
            pointers.push_back(copy.c_str());
        pointers.push_back(nullptr); // keeps data() valid for an empty list
        return std::forward<Body>(body)(static_cast<const char* const*>(pointers.data()));
    }

    // Copies a text the engine writes into a buffer of `capacity` bytes; `body` calls the copy
    // function and returns the text's full length. A longer text arrives cut at capacity - 1.
    static std::string text(std::size_t capacity, const std::function<std::int64_t(char*, std::size_t)>& body);

    // ---------------------------------------------------------------- snapshots

    // The state of the project, read from one engine snapshot; the empty state when none can
    // be taken. Unchanged MIDI sources keep the notes read before (the notes cache); a list
    // the engine reports at a version a recent read holds keeps that read's storage, one that
    // changed at a few places since such a read is read at those places alone, and every list
    // read whole with the same contents as in the previous snapshot keeps that snapshot's
    // storage, so two reads of an unchanged project compare at once.
    ProjectState snapshot();

    // What an automation lane record moves; unknown kind codes read as gain.
    static AutomationParameter automationParameter(const quorl_automation_lane_view& lane);
    // True when the sampler patch text holds "kit=1" as a whole token.
    static bool isKit(std::string_view patch);
    // A clip's name: the last component of its source path without the extension.
    static std::string clipName(std::string_view sourcePath);

    // The notes cache: per MIDI source id of the last snapshot, the note list version and the
    // notes read for it.
    struct CachedNotes {
        std::uint64_t version = 0;
        NoteList notes;
    };
    std::map<std::string, CachedNotes> builtNotes() const;

    // The entities the snapshots have read one by one since the bridge was made, per kind. A
    // list whose version a recent read already holds is taken whole from that read, and a
    // list that changed at a few places since one is read at those places alone, so a
    // commit reads what it changed.
    struct EntityReads {
        std::uint64_t tracks = 0, sources = 0, clips = 0, midiClips = 0, midiSources = 0, processors = 0, lanes = 0;
        friend bool operator==(const EntityReads&, const EntityReads&) = default;
    };
    const EntityReads& entityReads() const noexcept { return entityReads_; }
    // The notes the snapshots have made from the engine's records since the bridge was made;
    // a note the studio already holds as the engine does is kept, not made again.
    std::uint64_t notesMade() const noexcept { return notesMade_; }
    // The note records the snapshots have read from the engine since the bridge was made: a
    // note edit that the engine describes as one splice reads the notes inside it alone.
    std::uint64_t notesRead() const noexcept { return notesRead_; }

    // ---------------------------------------------------------------- history and saving

    // Every commit, in ledger order, each with its checkpoint name.
    std::vector<HistoryEntry> history() const;
    // The named commits in the engine's order.
    std::vector<HistoryCheckpoint> checkpoints() const;
    std::optional<HistoryEntry> historyEntry(std::uint64_t index,
                                             const std::map<std::string, std::string>& named) const;
    // Moves the history head; the new revision.
    EngineResult<std::uint64_t> checkout(std::string_view commitID) const;
    // Names a commit, or removes its name when `name` is none; the current revision.
    EngineResult<std::uint64_t> setCheckpoint(std::string_view commitID, std::optional<std::string_view> name) const;
    // Writes the whole package before returning.
    EngineResult<void> save(const std::filesystem::path& package) const;
    // Starts writing the package on the engine's save thread and returns at once.
    EngineResult<SaveJob> beginSave(const std::filesystem::path& package) const;
    // Waits for the job without blocking the main thread: asks whether it is done now and
    // then every 10 ms through the scheduler, then always finishes it and hands the outcome
    // to `done` on the main thread. A job already done is finished, and `done` called,
    // before this returns.
    void finishSave(SaveJob job, std::function<void(EngineResult<void>)> done) const;

    // ---------------------------------------------------------------- predecoding

    // Decodes audio files ahead of their import on at most as many background workers as
    // there are online cores, taking the files in list order, and posts `done` to the main
    // thread once every file has decoded or failed. Needs no project.
    static void predecode(std::vector<std::filesystem::path> files, MainThreadScheduler& scheduler,
                          std::function<void()> done);


    // ---------------------------------------------------------------- tracks, routing and mixer
    //
    // Every edit below is one command against the base revision `base` (or `revision`): one
    // engine call and one history step, the new revision or the engine's refusal. Values that
    // do not fit an engine field are clamped to it on the way, silently; positions and
    // lengths below 0 cross as 0 unless a method says otherwise.

    // The caller chooses the new track's id.
    EngineResult<std::uint64_t> addTrack(std::string_view id, std::string_view name, NewTrack kind,
                                         std::uint64_t base) const;
    // All the tracks go in one step.
    EngineResult<std::uint64_t> removeTracks(const std::vector<std::string>& trackIDs, std::uint64_t base) const;
    // The index crosses as it is; the engine refuses one outside the track list.
    EngineResult<std::uint64_t> moveTrack(std::string_view trackID, std::int64_t index, std::uint64_t base) const;
    EngineResult<std::uint64_t> duplicateTrack(std::string_view trackID, std::string_view newID,
                                               std::string_view name, std::uint64_t base) const;
    // A new bus with the listed tracks routed into it, in one step.
    EngineResult<std::uint64_t> createBus(std::string_view id, std::string_view name,
                                          const std::vector<std::string>& routing, std::uint64_t base) const;
    // A bus for every extra output pair of the instrument that has none yet.
    EngineResult<std::uint64_t> createOutputChannels(std::string_view processorID, std::string_view name,
                                                     std::uint64_t base) const;
    // No bus routes the track to the master.
    EngineResult<std::uint64_t> setOutput(std::string_view trackID, const std::optional<std::string>& busID,
                                          std::uint64_t base) const;
    EngineResult<std::uint64_t> setTrackInput(std::string_view trackID, const TrackInput& input,
                                              std::uint64_t base) const;
    // Creates the send, or updates the one with its id.
    EngineResult<std::uint64_t> setSend(const Send& send, std::uint64_t base) const;
    EngineResult<std::uint64_t> removeSend(std::string_view sendID, std::uint64_t base) const;
    // Replaces all of the device's sidechain sources; input numbers are clamped to 0-255.
    EngineResult<std::uint64_t> setSidechains(std::string_view processorID, const std::vector<KeySource>& sources,
                                              std::uint64_t base) const;
    EngineResult<std::uint64_t> setMasterGain(double gainDB, std::uint64_t base) const;
    // One method per track edit: setGain, setMute, setPan, setSolo and renameTrack, each
    // (trackID, value, base).
#define QUORL_TRACK_EDIT_METHOD(call, ctype, cname, command, method, stype, sname, ...) \
    EngineResult<std::uint64_t> method(std::string_view trackID, stype sname, std::uint64_t base) const;
    QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_METHOD)
#undef QUORL_TRACK_EDIT_METHOD
    // A "Trim" device under fresh device and parameter ids; the next snapshot shows it.
    EngineResult<std::uint64_t> addTrim(std::string_view trackID, std::uint64_t base) const;
    EngineResult<std::uint64_t> setTrim(std::string_view processorID, std::string_view parameterID, double value,
                                        std::uint64_t base) const;
    EngineResult<std::uint64_t> setBypass(std::string_view processorID, bool bypassed, std::uint64_t base) const;

    // ---------------------------------------------------------------- tempo, metadata, macros, automation

    EngineResult<std::uint64_t> setTempo(double bpm, std::uint64_t base) const;
    // Ticks below 1 cross as 1 (the starting tempo is `setTempo`'s); an empty list clears them.
    EngineResult<std::uint64_t> setTempoChanges(const std::vector<TempoChange>& changes, std::uint64_t base) const;
    // Each value clamped to 0-65535.
    EngineResult<std::uint64_t> setMeter(std::int64_t numerator, std::int64_t denominator, std::uint64_t base) const;
    // The engine's table of known fields, read once per process, in the engine's order.
    static const std::vector<MetadataField>& metadataFields();
    // What the engine finds wrong with the metadata; none when it could be stored.
    static std::optional<std::string> metadataProblem(const SongMetadata& metadata);
    // Replaces all of the song's metadata.
    EngineResult<std::uint64_t> setMetadata(const SongMetadata& metadata, std::uint64_t base) const;
    // Adds the macro or changes the one with its id.
    EngineResult<std::uint64_t> setMacro(const Macro& macro, std::uint64_t base) const;
    EngineResult<std::uint64_t> removeMacro(std::string_view macroID, std::uint64_t base) const;
    // Writes the lane, or clears it when there are no points (success with the base revision
    // when there was no such lane). Ticks below 0 cross as 0.
    EngineResult<std::uint64_t> setAutomation(std::string_view laneID, std::string_view trackID,
                                              const AutomationParameter& parameter,
                                              const std::vector<AutomationPoint>& points, std::uint64_t base) const;
    // Pauses a lane's playback while the user holds its control (no command); reports nothing.
    void suspendAutomation(std::string_view laneID, bool suspended) const;

    // ---------------------------------------------------------------- freezing

    // Records the render as the track's frozen audio; the engine decodes it during the call.
    EngineResult<std::uint64_t> freezeTrack(std::string_view trackID, const std::filesystem::path& render,
                                            std::uint64_t revision) const;
    EngineResult<std::uint64_t> unfreezeTrack(std::string_view trackID, std::uint64_t revision) const;

    // ---------------------------------------------------------------- audio clips
    //
    // Frames at 48000 a second. In `importAudio` and `placeSource`, `at` is the clip's start
    // on the timeline and `revision` the base revision.

    // A destructive edit of a range of a clip's audio; the case's position is the engine's code.
    struct AudioEdit {
        struct Silence {};
        struct Delete {}; // removes the range and closes the gap
        struct InsertSilence { std::int64_t frames = 0; };
        struct FadeIn { int curve = 0; };
        struct FadeOut { int curve = 0; };
        struct Gain { double dB = 0.0; };
        struct Normalize { double peakDBFS = 0.0; };
        struct Reverse {};
        struct RemoveDCOffset {};
        struct ReduceNoise {
            double dB = 0.0;
            std::int64_t noiseStart = 0; // the noise sample, in source frames
            std::int64_t noiseEnd = 0;
        };
        std::variant<Silence, Delete, InsertSilence, FadeIn, FadeOut, Gain, Normalize, Reverse, RemoveDCOffset,
                     ReduceNoise>
            value;
    };

    // Without a name the file goes onto the track `trackID`; with one, onto a new track of
    // that id and name. The engine names the new source and clip.
    EngineResult<std::uint64_t> importAudio(const std::filesystem::path& file, std::string_view trackID,
                                            const std::optional<std::string>& newTrackName, std::int64_t at,
                                            std::uint64_t revision) const;
    // Adds the file to the pool only; on success `sourceID` becomes the engine's new id (at most
    // 255 bytes), on failure it is left as it was.
    EngineResult<std::uint64_t> importSource(const std::filesystem::path& file, std::optional<std::string>& sourceID,
                                             std::uint64_t base) const;
    // The whole source as a new clip.
    EngineResult<std::uint64_t> placeSource(std::string_view sourceID, std::string_view trackID,
                                            std::string_view clipID, std::int64_t at, std::uint64_t revision) const;
    // Part of the source: offset max(range start, 0), length max(range length, 1).
    EngineResult<std::uint64_t> placeSource(std::string_view sourceID, FrameRange range, std::string_view trackID,
                                            std::string_view clipID, std::int64_t at, std::uint64_t revision) const;
    EngineResult<std::uint64_t> trimAudioClip(std::string_view clipID, std::int64_t start, std::int64_t sourceOffset,
                                              std::int64_t length, std::uint64_t base) const;
    // Replaces the clip's markers (none unwarps it).
    EngineResult<std::uint64_t> setWarp(std::string_view clipID, const std::vector<WarpMarker>& markers,
                                        std::uint64_t base) const;
    // Stretches the clip, read as played at `tempo`, to the project's tempo map; a downbeat
    // (a source frame) is moved onto a bar line.
    EngineResult<std::uint64_t> warp(std::string_view clipID, double tempo, std::optional<std::int64_t> downbeat,
                                     std::uint64_t base) const;
    EngineResult<std::uint64_t> setPitchEdits(std::string_view clipID, const std::vector<PitchEdit>& edits,
                                              std::uint64_t base) const;
    // Gain, fades, reverse and transposition; the stretch mode belongs to `setClipStretch`.
    EngineResult<std::uint64_t> setClipSound(std::string_view clipID, const ClipSound& sound, std::uint64_t base) const;
    EngineResult<std::uint64_t> setClipStretch(std::string_view clipID, StretchMode mode, bool keepFormants,
                                               std::uint64_t base) const;
    // Makes the main lane play take lane `lane` over [start, end).
    EngineResult<std::uint64_t> compTake(std::string_view trackID, std::int64_t lane, std::int64_t start,
                                         std::int64_t end, std::uint64_t base) const;
    EngineResult<std::uint64_t> flattenTakes(std::string_view trackID, std::uint64_t base) const;
    // Renders the edited audio of `range` (source frames) to a WAV file at `writingTo` and
    // makes it the clip's new source.
    EngineResult<std::uint64_t> editClipAudio(std::string_view clipID, const AudioEdit& edit, FrameRange range,
                                              const std::filesystem::path& writingTo, std::uint64_t base) const;

    // ---------------------------------------------------------------- MIDI clips and notes
    //
    // Ticks at 960 a quarter note. Pitch and velocity are clamped to 0-255, controller numbers
    // and values to 0-65535, note lengths to 1 and above.

    // An empty clip with a new empty source.
    EngineResult<std::uint64_t> createMidiClip(std::string_view trackID, std::string_view clipID,
                                               std::string_view sourceID, std::int64_t startTicks,
                                               std::int64_t lengthTicks, std::uint64_t base) const;
    // A clip whose new source holds these notes (their bends are not sent) and controller lanes.
    EngineResult<std::uint64_t> createMidiClip(std::string_view trackID, std::string_view clipID,
                                               std::string_view sourceID, std::int64_t startTicks,
                                               std::int64_t lengthTicks, const std::vector<NoteWrite>& notes,
                                               const std::map<int, std::vector<ControllerPoint>>& controllers,
                                               std::uint64_t base) const;
    EngineResult<std::uint64_t> updateMidiClip(std::string_view clipID, std::string_view trackID,
                                               std::int64_t startTicks, std::int64_t offsetTicks,
                                               std::int64_t lengthTicks, std::uint64_t base) const;
    // Replaces one controller lane of the source.
    EngineResult<std::uint64_t> setMidiController(std::string_view sourceID, int controller,
                                                  const std::vector<ControllerPoint>& points,
                                                  std::uint64_t base) const;
    // One piano-roll edit: inserts or changes `upserts` (with their slides) and removes `removals`.
    EngineResult<std::uint64_t> writeNotes(std::string_view sourceID, const std::vector<NoteWrite>& upserts,
                                           const std::vector<std::string>& removals, std::uint64_t base) const;

    // ---------------------------------------------------------------- clip lists
    //
    // However many items, one command and one history step; the engine applies a list whole
    // or not at all.

    EngineResult<std::uint64_t> placeClips(const std::vector<ClipPlacement>& placements, std::uint64_t base) const;
    // Copy i goes where placement i says under newIDs[i]; linked MIDI copies share the source.
    // Refused before the engine is asked when the two lists differ in length.
    EngineResult<std::uint64_t> duplicateClips(const std::vector<ClipPlacement>& placements,
                                               const std::vector<std::string>& newIDs, bool linked,
                                               std::uint64_t base) const;
    // The new ids go, in order, to the copies that add a clip; a resize takes none.
    EngineResult<std::uint64_t> repeatClips(const std::vector<ClipCopy>& copies, const std::vector<std::string>& newIDs,
                                            bool linked, std::uint64_t base) const;
    EngineResult<std::uint64_t> makeClipsUnique(const std::vector<std::string>& clipIDs, std::uint64_t base) const;
    EngineResult<std::uint64_t> removeSources(const std::vector<std::string>& sourceIDs, std::uint64_t base) const;
    EngineResult<std::uint64_t> removeClips(const std::vector<std::string>& clipIDs, std::uint64_t base) const;
    EngineResult<std::uint64_t> setClipsMuted(const std::vector<std::string>& clipIDs, bool muted,
                                              std::uint64_t base) const;
    EngineResult<std::uint64_t> setNotesMuted(std::string_view sourceID, const std::vector<std::string>& noteIDs,
                                              bool muted, std::uint64_t base) const;
    // Splits every clip at timeline frame `at`; newIDs[i] names the right-hand part of clip i.
    // Refused before the engine is asked when the two lists differ in length.
    EngineResult<std::uint64_t> splitClips(const std::vector<std::string>& clipIDs,
                                           const std::vector<std::string>& newIDs, std::int64_t at,
                                           std::uint64_t revision) const;

    // ---------------------------------------------------------------- live readings
    //
    // Readings, analyses and previews never fail: what the engine cannot give now reads as
    // none or empty, and a refused preview is dropped.

    // The audio engine's load figures, as the transport clock reads them from the handle.
    struct DSPLoad {
        double average = 0.0; // share of each block's time that rendering took
        double peak = 0.0;
        std::uint64_t overloads = 0;
        int latencyFrames = 0;
        int chainsAtRest = 0;
        std::uint64_t invalidBlocks = 0;
        static DSPLoad from(const quorl_dsp_load& load) noexcept;
        friend bool operator==(const DSPLoad&, const DSPLoad&) = default;
    };

    // What the last take lost: silent seconds from a disk that could not keep up, a take
    // file the disk stopped taking, and the take file left unplaced on disk.
    struct TakeReport {
        double lostSeconds = 0.0;
        bool writeFailed = false;
        std::optional<std::string> unplaced;
        friend bool operator==(const TakeReport&, const TakeReport&) = default;
    };

    // One track whose routed signal a pass records into its own take file.
    struct RoutedTake {
        std::string trackID;
        std::filesystem::path url;
    };

    // Each read consumes what the audio thread published since the previous one.
    std::optional<TransportReading> readTransport() const;
    std::optional<MeterReading> readMeters(std::int64_t trackCount) const;
    // The track's share of the last block's time; none for an unknown track.
    std::optional<double> trackDSPLoad(std::string_view trackID) const;
    TakeReport takeReport() const;
    // The same into `into`, reusing its storage (the transport clock polls without allocating);
    // false when nothing was queued since the last call.
    bool readMeters(std::size_t trackCount, MeterReading& into) const;
    // None when the engine could not be asked.
    std::optional<DSPLoad> dspLoad() const;
    // Whether the output is silent and still with nothing handed to it since: its readings
    // stay as they are until something is.
    bool outputQuiet() const { return quorl_project_output_quiet(handle()) == 1; }
    // What the last plans held beyond the engine's capacity (all 0 when everything fits).
    quorl_engine_limits limits() const;
    // The id of the processor whose plug-in last made output that was not a number.
    std::optional<std::string> invalidProcessor() const { return invalidProcessorOf(handle()); }
    static std::optional<std::string> invalidProcessorOf(quorl_project* project);
    std::uint32_t renderThreads() const;
    // 0 chooses automatically; answers the count in force.
    std::uint32_t setRenderThreads(std::uint32_t count) const;

    // ---------------------------------------------------------------- recording

    // Starts a pass (no command): the interface take into `interface` when given, the routed
    // takes, from `at` after `countIn` frames of count-in.
    EngineResult<void> beginRecording(const std::optional<std::filesystem::path>& interface,
                                      const std::vector<RoutedTake>& routed, std::int64_t at,
                                      std::int64_t countIn) const;
    // Ends the pass and places the interface take on `onto`, the routed takes on their
    // tracks and `notes` as new MIDI clips, as one command; the new revision.
    EngineResult<std::uint64_t> stopRecording(const std::vector<std::string>& onto,
                                              const std::vector<RecordedNotes>& notes,
                                              std::uint64_t base) const;

    // ---------------------------------------------------------------- live previews

    void previewGain(std::string_view trackID, double gainDB) const;
    void previewPan(std::string_view trackID, double pan) const;
    void previewSend(std::string_view sendID, double gainDB) const;
    // Plays or releases one note on the track's instrument from the next block; no command.
    // Channel, pitch and velocity are clamped into 0-255; refusals are dropped.
    void audition(std::string_view trackID, int pitch, int velocity, bool on, int channel) const;
    void previewTrim(std::string_view processorID, std::string_view parameterID, double value) const;
    // None ends the tempo preview.
    void previewTempo(const std::optional<MusicalClock>& clock) const;
    // Plays one clip with this gain and these fades; no clip ends the preview.
    void previewClipSound(const std::optional<std::string>& clipID, const ClipSound& sound) const;
    // Plays a controller into the track's instrument now: 0-127 a control change, 128 pitch
    // bend, 129 channel pressure, 130 polyphonic pressure on `key`. Values that do not fit the
    // engine's fields are clamped to them; the engine drops what it does not take.
    void auditionController(std::string_view trackID, std::int64_t controller, std::int64_t value,
                            std::int64_t channel, std::int64_t key) const;

    // ---------------------------------------------------------------- library auditions

    // A sound heard through the document's output beside the song, in no export: the caller
    // writes it at 48000 Hz in stereo as it plays. The number of a new audition that replaces
    // any other; none while the engine does not run or exports.
    std::optional<std::uint64_t> startSoundAudition() const;
    void stopSoundAudition() const;
    // [any-thread] A level that is no number or outside 0 to 1 is dropped.
    void setSoundAuditionLevel(float level) const;
    // [any-thread] From one thread at a time: queues up to `frames` interleaved stereo frames
    // of audition `number` and returns how many the engine took (see quorl_project_audition_write).
    std::uint32_t writeSoundAudition(std::uint64_t number, const float* stereo, std::uint32_t frames,
                                     double filePlayed, bool last) const;
    // [any-thread]
    SoundAuditionReading readSoundAudition() const;

    // ---------------------------------------------------------------- source analyses

    struct TempoEstimate {
        double bpm = 0.0;
        double confidence = 0.0;
        std::int64_t downbeat = 0;
        friend bool operator==(const TempoEstimate&, const TempoEstimate&) = default;
    };

    // The engine's code is the position in this order.
    enum class PitchAnalysisState { started, pending, ready, unavailable };

    // The most columns and rows a spectrogram can have.
    static constexpr std::int64_t spectrogramColumnLimit = 8192;
    static constexpr std::int64_t spectrogramRowLimit = 1024;

    // The stored overview, one point per 256 frames.
    std::vector<WavePeak> waveform(std::string_view sourceID) const;
    std::vector<WavePeak> peaks(std::string_view sourceID, std::int64_t start, std::int64_t framesPerPoint,
                                std::int64_t count) const;
    // At most 4096 onset frames.
    std::vector<std::int64_t> onsets(std::string_view sourceID, FrameRange range) const;
    std::optional<TempoEstimate> detectTempo(std::string_view sourceID, FrameRange range, double preferring) const;
    // columns × rows values in dB, column c, row r at c × rows + r, row 0 the highest band.
    std::optional<std::vector<float>> spectrogram(std::string_view sourceID, FrameRange range, std::int64_t columns,
                                                  std::int64_t rows) const;
    PitchAnalysisState requestPitchAnalysis(std::string_view sourceID) const;
    std::optional<PitchAnalysis> pitchAnalysis(std::string_view sourceID) const;

    // ---------------------------------------------------------------- export jobs

    struct ExportStem {
        std::string trackID;
        std::filesystem::path url;
    };

    struct ExportJob {
        FrameRange range;
        ExportSettings::FileType fileType = ExportSettings::FileType::wav;
        int bitDepth = 24;
        std::int64_t sampleRate = 48000;
        bool untilSilent = false;
        double tailSeconds = 0.0;
        std::optional<std::filesystem::path> mixURL;
        std::vector<ExportStem> stems;
        bool stemsPreFader = false;
        ExportSettings::Normalize normalize = ExportSettings::Normalize::off;
        double targetLufs = -14.0;
        double ceilingDb = -1.0;
        std::int64_t bitRate = 256;
        bool embedMetadata = false;
        std::string songName;
        std::string software;
        std::map<std::string, std::vector<std::string>> metadataOverrides;
    };

    struct Loudness {
        double lufs = 0.0;
        double truePeakDb = 0.0;
        double gainDb = 0.0;
        friend bool operator==(const Loudness&, const Loudness&) = default;
    };

    struct ExportRunning {
        double progress = 0.0;
        friend bool operator==(const ExportRunning&, const ExportRunning&) = default;
    };
    struct ExportFinished {
        std::int64_t frames = 0;
        std::optional<Loudness> loudness;
        std::optional<std::string> note; // the engine's remark other than "Exported"
        friend bool operator==(const ExportFinished&, const ExportFinished&) = default;
    };
    struct ExportFailed {
        std::string message;
        friend bool operator==(const ExportFailed&, const ExportFailed&) = default;
    };
    struct ExportIdle {
        friend bool operator==(const ExportIdle&, const ExportIdle&) = default;
    };
    struct ExportCancelled {
        friend bool operator==(const ExportCancelled&, const ExportCancelled&) = default;
    };
    using ExportState = std::variant<ExportRunning, ExportFinished, ExportFailed, ExportIdle, ExportCancelled>;

    // Starts the job on the engine's export thread (no command, no history entry). Cancelling
    // is `quorl_project_export_cancel` on the handle.
    EngineResult<void> startExport(const ExportJob& job) const;
    // Idle when no export ran or the engine could not be asked.
    ExportState exportState() const;

    // The export options the job crosses as, with the texts they point at; valid while it lives.
    struct ExportOptions {
        quorl_export_options options{};
        std::string mixPath, songName, software;
        std::vector<std::string> trackIDs, paths;
        std::vector<const char*> trackPointers, pathPointers;
        std::vector<std::uint8_t> preFader;
    };
    // Everything but the metadata entries, which `startExport` lends for the one call.
    static std::unique_ptr<ExportOptions> exportOptions(const ExportJob& job);

    // ---------------------------------------------------------------- plug-in control
    //
    // The parameters, changes, gestures, state, presets and editor of a processor's live
    // plug-in (a VST3 or CLAP plug-in in the engine, a built-in device, a plug-in in the
    // plug-in host program), its sound channels, and describing plug-in bundles. Nothing here
    // is a history step and nothing fails: a processor without a controllable plug-in
    // (unknown or empty id, none attached, an in-application Audio Unit) answers none, empty,
    // false or 0. Parameter ids are the plug-in's own; values are normalised (0 to 1).

    // One parameter as the plug-in lists it.
    struct PluginParameterInfo {
        std::uint32_t id = 0;
        std::string title;
        std::string key; // built-in devices; empty for hosted plug-ins
        std::string units;
        std::int64_t stepCount = 0; // 0 for a continuous parameter
        double defaultValue = 0.0;
        double value = 0.0; // as the plug-in reported it at the time of the call
        bool writable = true;
        bool hidden = false;     // not for a generic parameter panel
        std::string description; // empty unless asked for (and there is one)
        friend bool operator==(const PluginParameterInfo&, const PluginParameterInfo&) = default;
    };

    // A value the plug-in set by itself.
    struct PluginChange {
        std::uint32_t id = 0;
        double normalized = 0.0;
        friend bool operator==(const PluginChange&, const PluginChange&) = default;
    };

    // The start (`began`) or end of a user's drag in the plug-in's editor.
    struct PluginGesture {
        std::uint32_t id = 0;
        bool began = false;
        friend bool operator==(const PluginGesture&, const PluginGesture&) = default;
    };

    // What one poll drained: the changes, and whether the values or the list itself changed
    // behind the host's back (read `pluginParameters` again).
    struct PluginChanges {
        std::vector<PluginChange> changes;
        bool reread = false;
        friend bool operator==(const PluginChanges&, const PluginChanges&) = default;
    };

    struct PluginPreset {
        std::string name;
        bool factory = false; // comes with the plug-in, rather than found as a file
        // The engine's own index, what `loadPluginPreset` takes: a preset left out of the list
        // shifts the positions after it, never the indexes.
        std::int64_t index = 0;
        friend bool operator==(const PluginPreset&, const PluginPreset&) = default;
    };

    // An editor's size in points, as the plug-in reports it.
    struct PluginEditorSize {
        double width = 0.0;
        double height = 0.0;
        friend bool operator==(const PluginEditorSize&, const PluginEditorSize&) = default;
    };

    // Called on the main thread with the context given to `setPluginResizeHandler` and the
    // size the plug-in asks its editor to have.
    using PluginResizeHandler = void (*)(void* context, std::uint32_t width, std::uint32_t height);

    // The fixed buffers of the copies out of the engine, made afresh for each call; what does
    // not fit is cut (texts at the capacity less one byte) or dropped (drained records).
    static constexpr std::size_t pluginDescriptionCapacity = 512;
    static constexpr std::size_t pluginValueTextCapacity = 128;
    static constexpr std::size_t pluginChangeCapacity = 256;
    static constexpr std::size_t pluginGestureCapacity = 64;
    static constexpr std::size_t pluginPresetNameCapacity = 256;
    static constexpr std::size_t sidechainNameCapacity = 64;

    // The list in the plug-in's order; an index the engine cannot read is left out. Help
    // texts only when `descriptions` is true (one more engine call per parameter).
    std::vector<PluginParameterInfo> pluginParameters(std::string_view processorID, bool descriptions) const;
    // A live change, not an automation point; not range-checked here. The engine drops a value
    // that is not finite.
    void setPluginParameter(std::string_view processorID, std::uint32_t id, double normalized) const;
    // Shows an automated value in the plug-in's editor without making it an edit.
    void showPluginValue(std::string_view processorID, std::uint32_t id, double normalized) const;
    // Normalised to the plug-in's units (`toPlain`) or back; none when the plug-in cannot.
    std::optional<double> pluginParameterConvert(std::string_view processorID, std::uint32_t id, double value,
                                                 bool toPlain) const;
    // The plug-in's text for a value, cut to 127 bytes; none for an empty text.
    std::optional<std::string> pluginParameterText(std::string_view processorID, std::uint32_t id,
                                                   double normalized) const;
    // The oldest 256 changes since the last call (the rest are dropped) and the re-read flag.
    // The engine acts on a latency change itself during the call.
    PluginChanges takePluginChanges(std::string_view processorID) const;
    // The oldest 64 gestures since the last call, in order; the rest are dropped.
    std::vector<PluginGesture> takePluginGestures(std::string_view processorID) const;
    // One engine record as a parameter (no description).
    static PluginParameterInfo pluginParameterInfo(const quorl_plugin_parameter& record);

    // The plug-in's state, asked for by size and then copied exactly; none for an empty state
    // or when the second answer has another length (nothing is retried).
    std::optional<std::vector<std::uint8_t>> pluginState(std::string_view processorID) const;
    // True when the plug-in took the state; an empty state is handed over with a count of 0.
    bool setPluginState(std::string_view processorID, const std::vector<std::uint8_t>& state) const;
    // `live` with the values of the parameters `ids` taken back from `base`; only built-in
    // devices can, every other plug-in answers none.
    std::optional<std::vector<std::uint8_t>> rebasedPluginState(std::string_view processorID,
                                                                const std::vector<std::uint8_t>& live,
                                                                const std::vector<std::uint8_t>& base,
                                                                const std::vector<std::uint32_t>& ids) const;
    // The presets in the plug-in's order (names cut to 255 bytes); one the engine no longer
    // finds is left out.
    std::vector<PluginPreset> pluginPresets(std::string_view processorID) const;
    // `index` counts as the engine does; a negative one crosses as a huge index and fails.
    bool loadPluginPreset(std::string_view processorID, std::int64_t index) const;
    // For a plug-in whose state keeps the name of the preset it was loaded from (a built-in
    // device): that name as `pluginPresets` lists it, empty when none was loaded. None for
    // any other plug-in.
    std::optional<std::string> loadedPluginPreset(std::string_view processorID) const;

    bool pluginHasEditor(std::string_view processorID) const;
    // Puts the plug-in's editor into the native window `parent` (an X11 window id) and
    // answers its size; none when it could not (always for built-in devices and plug-ins in
    // the plug-in host program).
    std::optional<PluginEditorSize> openPluginEditor(std::string_view processorID, std::uintptr_t parent) const;
    // Harmless when no editor is open.
    void closePluginEditor(std::string_view processorID) const;
    // Replaces the handler (none clears it); the context is not retained, so clear the handler
    // before the context goes away and before closing the editor. A request the plug-in makes
    // on another thread reaches the handler on the main thread, at the next poll of its changes.
    void setPluginResizeHandler(std::string_view processorID, PluginResizeHandler handler, void* context) const;
    // The channel queries answer for every live processor, in-application Audio Units too.
    bool acceptsSidechain(std::string_view processorID) const;
    // At most 4 names, each cut to 63 bytes; an input the engine gives no name has the empty one.
    std::vector<std::string> sidechainInputs(std::string_view processorID) const;
    // The stereo output pairs beyond the main one.
    std::int64_t outputPairs(std::string_view processorID) const;

    // One audio processor class of a VST3 bundle, as the scanner keeps it.
    struct Vst3Class {
        std::string classID; // 32 hexadecimal digits
        std::string name;
        std::string vendor;
        std::string version;
        std::string subCategories; // as the plug-in declares them, e.g. "Fx|Dynamics"
        bool instrument = false;
        std::string role; // "instrument", "note-effect" or "effect"

        // One JSON object with the keys "classID", "name", "vendor", "version",
        // "subCategories", "instrument" (a boolean) and "role", in that order.
        std::string encoded() const;
        // None unless every key is there with its type; keys it does not know are ignored.
        static std::optional<Vst3Class> decoded(std::string_view text);

        friend bool operator==(const Vst3Class&, const Vst3Class&) = default;
    };

    // [any-thread] Loads the bundle in this process (twice: a count, then the records) and
    // lists its classes or plug-ins in the engine's order; the engine's refusal when it has
    // none. Touches no project. A bundle that crashes while loading takes the process with it.
    static EngineResult<std::vector<Vst3Class>> describeVst3(const std::filesystem::path& bundle);
    static EngineResult<std::vector<ScannedPlugin>> describeClap(const std::filesystem::path& bundle);
    // [any-thread] The engine's records as the scanner's values.
    static Vst3Class vst3Class(const quorl_vst3_class& record);
    static ScannedPlugin scannedClap(const quorl_clap_plugin& record);
    // [any-thread] An engine role byte as text: 1 "instrument", 2 "note-effect", any other "effect".
    static std::string roleText(std::uint8_t role);

    // [any-thread] A fixed text field of an engine record: its bytes before the first NUL (all
    // of them when there is none), decoded as UTF-8 with replacement.
    template <std::size_t N>
    static std::string field(const char (&bytes)[N]) {
        return fieldText(bytes, N);
    }
    static std::string fieldText(const char* bytes, std::size_t size);

    // ---------------------------------------------------------------- end of plug-in control
    // ================================================================ devices and attachment
    //
    // Built-in devices, samplers and processor edits, plug-ins attached inside the engine and
    // in the plug-in host program, and where that program lies.

    // ---------------------------------------------------------------- built-in devices

    // One entry of the engine's built-in device table.
    struct StockDevice {
        std::string identity; // "stock:<role word>:<name>"
        std::string name;
        std::string category;
        PluginRole role = PluginRole::effect;
        friend bool operator==(const StockDevice&, const StockDevice&) = default;
    };

    // One parameter of a built-in device with its current value.
    struct StockParameter {
        enum class Scale : std::uint8_t { linear, logarithmic, steps };
        // None for a raw value past `steps`.
        static std::optional<Scale> scaleFrom(std::uint8_t raw) noexcept;

        std::uint32_t id = 0; // the row in the device's table
        std::string key;
        std::string title;
        std::string units;
        std::string group;
        double minimum = 0.0;
        double maximum = 0.0;
        double initial = 0.0;
        Scale scale = Scale::linear;
        double value = 0.0;
        std::string description;

        // The plain value's place in the range, 0 to 1 (0 for an empty range).
        double normalized(double plain) const noexcept;
        friend bool operator==(const StockParameter&, const StockParameter&) = default;
    };

    // [any-thread] The engine's catalogue in its order, asked once per process.
    static const std::vector<StockDevice>& stockDevices();
    // Gives the slot its live device; no command. Attaching twice changes nothing.
    EngineResult<void> attachStock(std::string_view processorID, std::string_view identity) const;
    // Empty for a processor without a built-in device.
    std::vector<StockParameter> stockParameters(std::string_view processorID) const;
    // The device's reply; the message is sent once however long the reply.
    std::string stockMessage(std::string_view processorID, std::string_view message) const;
    // Copies the newest display data into `into` (its size is the capacity, nothing is
    // allocated); the number of values written, the rest left as they were.
    std::size_t visualize(std::string_view processorID, std::vector<float>& into) const;
    // dB per frequency, the whole equaliser for a negative band; zeros for no equaliser.
    std::vector<float> eqResponse(std::string_view processorID, const std::vector<float>& frequencies,
                                  std::int32_t band) const;

    // ---------------------------------------------------------------- samplers and processor edits

    // One sounding voice of a sampler.
    struct SamplerPlayhead {
        int zone = 0;
        double position = 0.0; // through the zone's sample, 0 to 1
        double level = 0.0;
        friend bool operator==(const SamplerPlayhead&, const SamplerPlayhead&) = default;
    };

    // A sampler patch crosses as its one-line text.
    EngineResult<std::uint64_t> addSampler(std::string_view trackID, std::string_view processorID,
                                           std::string_view name, std::string_view patch, std::uint64_t base) const;
    EngineResult<std::uint64_t> replaceWithSampler(std::string_view replacedID, std::string_view trackID,
                                                   std::string_view processorID, std::string_view name,
                                                   std::string_view patch, std::uint64_t base) const;
    EngineResult<std::uint64_t> setProcessorState(std::string_view processorID, std::string_view state,
                                                  std::uint64_t base) const;
    // No `before` puts the device behind the last one of its track.
    EngineResult<std::uint64_t> moveProcessor(std::string_view processorID, const std::optional<std::string>& before,
                                              std::uint64_t base) const;
    EngineResult<std::uint64_t> removeProcessor(std::string_view processorID, std::uint64_t base) const;
    // Plays `patch` in place of the sampler's own until a call without one; no command, and
    // a patch that does not parse keeps the earlier preview.
    void previewSampler(std::string_view processorID, const std::optional<std::string>& patch) const;
    // At most 16 voices, in voice order; none for a track without a sampler.
    std::vector<SamplerPlayhead> samplerPlayheads(std::string_view trackID) const;

    // ---------------------------------------------------------------- plug-ins inside the engine

    // An Audio Unit instance the application made (the stand-in component layer here).
    using AudioUnit = platform::au::AudioUnitInstance*;

    // Load the plug-in in this process and attach it to the processor; no command. A
    // processor that already has a live plug-in keeps it and the call succeeds.
    EngineResult<void> attachVst3(std::string_view processorID, std::string_view bundlePath,
                                  std::string_view classID) const;
    EngineResult<void> attachClap(std::string_view processorID, std::string_view bundlePath,
                                  std::string_view pluginID) const;
    // Commits an Audio Unit's processor record; the unit itself is bound by `attachAudioUnit`.
    EngineResult<std::uint64_t> addAudioUnit(std::string_view trackID, std::string_view processorID,
                                             std::string_view plugin, std::string_view name, std::uint64_t base) const;
    EngineResult<std::uint64_t> replaceWithAudioUnit(std::string_view replacedID, std::string_view trackID,
                                                     std::string_view processorID, std::string_view plugin,
                                                     std::string_view name, std::uint64_t base) const;
    // The engine borrows the unit: the caller keeps it (and after a rebind the old one too)
    // alive until the document closes.
    EngineResult<void> attachAudioUnit(std::string_view processorID, AudioUnit unit) const;
    EngineResult<void> rebindAudioUnit(std::string_view processorID, AudioUnit unit) const;
    // True when the processor's Audio Unit failed 8 or more renders in a row.
    bool pluginFailing(std::string_view processorID) const;

    // ---------------------------------------------------------------- the plug-in host program

    // The program's file name.
    static constexpr const char* pluginHostName = "QuorlPluginHost";
    // [any-thread] The places to look, in order: the running program's folder (when known),
    // then the folder around it.
    static std::vector<std::filesystem::path> pluginHostCandidates(
        const std::optional<std::filesystem::path>& programFolder, const std::optional<std::filesystem::path>& outerFolder);
    // [any-thread] The first candidate that is a regular file this user may execute.
    static std::optional<std::filesystem::path> firstExecutable(const std::vector<std::filesystem::path>& candidates);
    // [any-thread] Looks again at every read.
    static std::optional<std::filesystem::path> pluginHostPath();
    // [any-thread] Decided at the first read in the process, which hands the found path to
    // the engine; later reads neither look nor hand over again.
    static bool pluginHostAvailable();
    // The same decision with another lookup in place of `pluginHostPath`, for a process that
    // must not depend on where it was built. Only the first read of either form looks.
    static bool pluginHostAvailable(const std::function<std::optional<std::filesystem::path>()>& lookup);

    // ---------------------------------------------------------------- plug-ins in the host program

    // The engine's codes 0 to 4; every code past them reads as `none`.
    enum class RemoteStatus { none, loading, ready, failed, stopped };
    struct RemoteState {
        RemoteStatus status = RemoteStatus::none;
        std::string text;
        friend bool operator==(const RemoteState&, const RemoteState&) = default;
    };

    // What a host program's editor window reports.
    struct WindowKey {
        std::uint16_t code = 0;
        bool down = false;
        std::uint32_t flags = 0;
        friend bool operator==(const WindowKey&, const WindowKey&) = default;
    };
    struct WindowUnusedKey {
        std::uint16_t code = 0;
        std::uint32_t flags = 0;
        std::string character; // one character, or empty for a value that is none
        friend bool operator==(const WindowUnusedKey&, const WindowUnusedKey&) = default;
    };
    struct WindowPresetChosen {
        std::int64_t index = 0;
        friend bool operator==(const WindowPresetChosen&, const WindowPresetChosen&) = default;
    };
    struct WindowSidechainChosen {
        std::int64_t index = 0;
        friend bool operator==(const WindowSidechainChosen&, const WindowSidechainChosen&) = default;
    };
    struct WindowShown {
        friend bool operator==(const WindowShown&, const WindowShown&) = default;
    };
    struct WindowHidden {
        friend bool operator==(const WindowHidden&, const WindowHidden&) = default;
    };
    struct WindowClicked {
        friend bool operator==(const WindowClicked&, const WindowClicked&) = default;
    };
    using PluginWindowEvent = std::variant<WindowKey, WindowUnusedKey, WindowPresetChosen, WindowSidechainChosen,
                                           WindowShown, WindowHidden, WindowClicked>;

    // "au", "vst3", "clap" or "stock".
    static const char* formatText(PluginFormat format) noexcept;
    // The role's place: effect 0, instrument 1, note effect 2.
    static std::uint8_t roleNumber(PluginRole role) noexcept;
    // One "key=value" line per variable in key order, joined by line feeds. A pair that could
    // make a line of its own or end the text early is left out: an empty key, a key holding
    // "=", and a line feed or NUL in key or value.
    static std::string environmentText(const std::map<std::string, std::string>& environment);
    static RemoteStatus remoteStatus(int code) noexcept;
    // None for a record of no known kind (or a key code past 16 bits).
    static std::optional<PluginWindowEvent> windowEvent(const quorl_plugin_window_event& record);

    // Starts the plug-in in a host program for the processor; success once it is starting
    // (or the processor already has a live plug-in). The environment may carry secrets: it
    // is never logged.
    EngineResult<void> attachRemote(std::string_view processorID, PluginFormat format, std::string_view bundlePath,
                                    std::string_view pluginID, std::string_view name, PluginRole role,
                                    const std::map<std::string, std::string>& environment) const;
    // (`none`, "") for a processor without a plug-in in a host program; texts cut at 255 bytes.
    RemoteState remoteStatus(std::string_view processorID) const;
    // Starts a failed or stopped plug-in's host again; leaves a loading or ready one alone.
    EngineResult<void> relaunchPlugin(std::string_view processorID) const;
    // `transientFor`: the X window the editor stacks with (the studio's), 0 for none.
    void showRemoteEditor(std::string_view processorID, std::string_view title, std::uint32_t transientFor = 0) const;
    void hideRemoteEditor(std::string_view processorID) const;
    // What the host last reported.
    bool remoteEditorVisible(std::string_view processorID) const;
    // The preset and sidechain pop-ups above the editor; no selection passes -1.
    void setRemoteAccessory(std::string_view processorID, const std::vector<std::string>& presets,
                            std::optional<std::int32_t> preset, const std::vector<std::string>& sidechains,
                            std::optional<std::int32_t> sidechain) const;
    // The window's queue, oldest first, at most 64 a call (the rest of a burst is lost).
    std::vector<PluginWindowEvent> takePluginWindowEvents(std::string_view processorID) const;
    // 0 without such a plug-in; -1 while no host process runs.
    std::int32_t pluginHostPID(std::string_view processorID) const;
    // Blocks that played dry because the host answered late.
    std::uint64_t pluginLateBlocks(std::string_view processorID) const;

    // ================================================================ end of devices and attachment

private:
    // Song metadata fields as the engine's entries (keys in ascending order, each with its
    // values in order), valid for the one call of `body`.
    static quorl_status withEntries(const std::map<std::string, std::vector<std::string>>& fields,
                                    const std::function<quorl_status(const quorl_metadata_entry*, std::uint64_t)>& body);

    // Song metadata as the engine's entries (as `withEntries` makes them) and pictures (types
    // clamped to 0-255), valid for the one call of `body`.
    static quorl_status withMetadata(const SongMetadata& metadata,
                                     const std::function<quorl_status(const quorl_metadata_entry*, std::uint64_t,
                                                                      const quorl_metadata_picture*, std::uint64_t)>& body);
    // The placements as the engine's records, valid for the one call of `body`.
    static EngineResult<std::uint64_t> withPlacements(
        const std::vector<ClipPlacement>& placements,
        const std::function<EngineResult<std::uint64_t>(const quorl_clip_placement*)>& body);

    Engine(ProjectPointer handle, MainThreadScheduler& scheduler) noexcept;
    void release() noexcept;

    ProjectPointer handle_;
    // The lists of the last snapshot read, whose storage an equal list of the next one takes.
    std::unique_ptr<ProjectState> lastRead_;
    // The last few reads with the versions of the engine's lists they were read from, newest
    // last; an undo often comes back to lists one of them holds.
    struct ReadGeneration;
    std::vector<std::shared_ptr<const ReadGeneration>> generations_;
    // The versioned lists of one snapshot into `state`, and what `next` keeps of them.
    void readEntityLists(const quorl_snapshot* snapshot, ProjectState& state, ReadGeneration& next);
    void readMidiSources(const quorl_snapshot* snapshot, ProjectState& state, ReadGeneration& next);
    // The notes `first` .. `first + count` of one MIDI source of a snapshot. Given notes read
    // for that stretch before, each note the engine still holds as it was is taken from them
    // (the order kept, a note added or removed between them passed over) and only the others
    // are made anew, counted in `made`.
    std::vector<MidiNote> notes(const quorl_snapshot* snapshot, std::uint64_t source, std::uint64_t first,
                                std::uint64_t count, HeldNotes earlier = {}, std::uint64_t* made = nullptr);
    // The source's notes rebuilt from those read for an earlier version of its list: as they
    // were outside the splice the engine names since that version, read inside it. Nothing
    // when the engine names none or it does not fit the notes held.
    std::optional<NoteList> splicedNotes(const quorl_snapshot* snapshot, std::uint64_t source,
                                                     const CachedNotes& cached, std::uint64_t count);
    EntityReads entityReads_;
    std::uint64_t notesMade_ = 0;
    std::uint64_t notesRead_ = 0;
    MainThreadScheduler* scheduler_ = nullptr;
};

// An opened project: the engine and the engine's load message ("Project loaded" when it
// had no remarks).
struct Engine::Opened {
    Engine engine;
    std::string message;
};

} // namespace quorl::studio
