#pragma once

#include <QObject>
#include <QPointer>

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/Curves.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/values/Grid.h"
#include "studio/model/project/History.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/model/notes/Notes.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/project/Selection.h"
#include "studio/model/theme/Themes.h"
#include "studio/model/project/TrackSlice.h"
#include "studio/model/project/Viewports.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/placement/BuiltInInstrument.h"
#include "studio/model/placement/DeviceDragText.h"
#include "studio/model/devices/Devices.h"
#include "studio/model/input/MidiInput.h"
#include "studio/model/input/MusicalKeyboard.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/automation/Automation.h"
#include "studio/model/session/transport/AutomationRecording.h"
#include "studio/model/session/EditContext.h"
#include "studio/model/session/EngineRuntime.h"
#include "studio/model/session/RemoteGesture.h"
#include "studio/model/session/transport/RemoteLiveSink.h"
#include "studio/model/session/SessionTypes.h"
#include "studio/model/seams/TimerService.h"
#include "studio/model/session/transport/TransportClock.h"
#include "studio/model/transport/Transport.h"
#include "studio/model/tracks/Tracks.h"
#include "studio/model/clips/Clips.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {

class BackgroundExecutor;
class Clocks;
class Preferences;
class Prompter;

// What the session runs on: injected so a whole session runs headless and on virtual time.
// Every service must outlive the session.
struct SessionServices {
    TimerService& timers;
    Clocks& clocks;
    BackgroundExecutor& background;
    Prompter& prompter;
    Preferences& preferences;
    EngineRuntime runtime{};
    // Makes the engine of the first document; a new empty project unless given.
    EngineFactory makeEngine{};
};

// The document controller: holds the open project's engine, the read-only state the views
// draw, the history mirror, the selection and the studio's switches. Every change of the
// project goes through `commit`, and `refresh` is the only code that replaces `state`.
// Observed fields notify through their own signal, and only when the new value differs
// (the engine by identity). Main thread only.
class Session final : public QObject {
    Q_OBJECT
public:
    // One edit: takes the base revision, gives the new revision or the engine's refusal.
    using EditOperation = std::function<EngineResult<std::uint64_t>(std::uint64_t)>;
    // Values of the engine's readings that the views hold.
    using AudioEdit = Engine::AudioEdit;
    using ExportRunning = Engine::ExportRunning;

    // A new empty project. With `startAudio` the output starts, MIDI input is made on the next
    // turn of the main thread and the automation echo runs; without it none of the three.
    // Ends the process when no engine can be made.
    Session(bool startAudio, SessionServices services, QObject* parent = nullptr);
    ~Session() override;

    // True in test programs: set by them, or by QUORL_RUNNING_TESTS=1 in the environment.
    static bool runningTests();
    static void setRunningTests(bool running);

    // ---------------------------------------------------------------- owned objects
    Engine& engine() const { return *engine_; }
    TransportClock& transportClock() { return transportClock_; }
    PluginHost& plugins() { return *plugins_; }
    MusicalKeyboard& keyboard() { return keyboard_; }
    RemoteLiveSink& remoteSink() { return remoteSink_; }
    MidiInput* midiInput() const { return midiInput_.get(); }
    // Where the user is looking in the arrangement and the piano roll; kept for the life of
    // the session, across documents.
    ArrangementViewport& arrangementViewport() { return arrangementViewport_; }
    PianoRollViewport& pianoViewport() { return pianoViewport_; }
    bool automationEchoRunning() const { return automationEchoTimer.active(); }
    // The session by noun: each facade's verbs commit through this session.
    Tracks& tracks() noexcept { return tracks_; }
    const Tracks& tracks() const noexcept { return tracks_; }
    Clips& clips() noexcept { return clips_; }
    const Clips& clips() const noexcept { return clips_; }
private:
    friend class Tracks;
    friend class Clips;
    Tracks tracks_{*this};
    Clips clips_{*this};
public:

    // ---------------------------------------------------------------- the session by noun
    friend class Devices;
    Devices& devices() noexcept { return devices_; }
    const Devices& devices() const noexcept { return devices_; }
    friend class Automation;
    Automation& automation() noexcept { return automation_; }
    const Automation& automation() const noexcept { return automation_; }
    friend class Notes;
    Notes& notes() noexcept { return notes_; }
    const Notes& notes() const noexcept { return notes_; }
    friend class Transport;
    Transport& transport() noexcept { return transport_; }
    const Transport& transport() const noexcept { return transport_; }

    // ---------------------------------------------------------------- observed fields
    const ProjectState& state() const { return state_; }
    std::int64_t pluginGeneration() const { return pluginGeneration_; }
    const std::optional<std::string>& documentURL() const { return documentURL_; }
    const std::vector<HistoryEntry>& history() const { return history_; }
    // Counts the changes of the history mirror other than steps added at its end by the
    // refresh's one-step path. While it stays the same, the entries the mirror had are
    // unchanged but for the child count and head flag of the steps the new ones were added to
    // and of the head that was.
    std::uint64_t historyRewrites() const { return historyRewrites_; }
    const std::string& historyHead() const { return historyHead_; }
    const std::optional<std::string>& redoTargetID() const { return redoTargetID_; }
    const std::vector<HistoryCheckpoint>& checkpoints() const { return checkpoints_; }
    const std::vector<std::string>& recentProjects() const { return recentProjects_; }
    const Selection& selection() const { return selection_; }
    EditingFocus focus() const { return focus_; }
    bool draggingNotes() const { return draggingNotes_; }
    GridDivision grid() const { return grid_; }
    PianoTool pianoTool() const { return pianoTool_; }
    ArrangementTool arrangementTool() const { return arrangementTool_; }
    const std::optional<std::int64_t>& editorLane() const { return editorLane_; }
    const std::set<std::string>& renderingClipIDs() const { return renderingClipIDs_; }
    const std::map<std::string, PitchAnalysis>& pitchAnalyses() const { return pitchAnalyses_; }
    const std::optional<NoiseSample>& noiseSample() const { return noiseSample_; }
    const std::optional<double>& tappedTempo() const { return tappedTempo_; }
    std::int64_t kitPadBank() const { return kitPadBank_; }
    const std::optional<FrameRange>& clipSelection() const { return clipSelection_; }
    const std::map<std::string, ClipTempo>& knownTempos() const { return knownTempos_; }
    std::int64_t documentGeneration() const { return documentGeneration_; }
    std::int64_t noteLength() const { return noteLength_; }
    std::int64_t noteVelocity() const { return noteVelocity_; }
    const std::optional<std::string>& editorClipID() const { return editorClipID_; }
    const std::optional<LowerPanel>& lowerPanel() const { return lowerPanel_; }
    bool showsLibrary() const { return showsLibrary_; }
    bool showsInspector() const { return showsInspector_; }
    bool showsCommandPalette() const { return showsCommandPalette_; }
    double headerWidth() const { return headerWidth_; }
    bool isFullScreen() const { return isFullScreen_; }
    AutomationMode automationMode() const { return automationMode_; }
    bool showsExport() const { return showsExport_; }
    const std::optional<std::string>& freezingTrackID() const { return freezingTrackID_; }
    double freezeProgress() const { return freezeProgress_; }
    const std::vector<std::string>& exportFiles() const { return exportFiles_; }
    bool loopEnabled() const { return loopEnabled_; }
    const std::optional<FrameRange>& loopRange() const { return loopRange_; }
    bool metronomeEnabled() const { return metronomeEnabled_; }
    bool followPlayhead() const { return followPlayhead_; }
    bool returnToStartOnStop() const { return returnToStartOnStop_; }
    bool recordStandby() const { return recordStandby_; }
    bool audioAvailable() const { return audioAvailable_; }
    const std::set<std::string>& armedTrackIDs() const { return armedTrackIDs_; }
    bool isRecording() const { return isRecording_; }
    std::int64_t recordStart() const { return recordStart_; }
    const std::optional<std::string>& inputName() const { return inputName_; }
    const std::vector<std::string>& midiSources() const { return midiSources_; }
    const std::optional<Notice>& notice() const { return notice_; }
    const std::optional<std::string>& recoveredName() const { return recoveredName_; }
    const std::map<std::string, std::string>& trackColors() const { return trackColors_; }
    bool resizingTrack() const { return resizingTrack_; }
    const std::optional<std::string>& macroMapping() const { return macroMapping_; }
    const std::set<std::string>& visiblePluginWindows() const { return visiblePluginWindows_; }
    const std::set<std::string>& visibleTakes() const { return visibleTakes_; }
    const std::map<std::string, AutomationParameter>& visibleAutomation() const { return visibleAutomation_; }
    const std::optional<std::string>& opening() const { return opening_; }
    bool isSaving() const { return isSaving_; }

    void setPluginGeneration(std::int64_t value);
    void setDocumentURL(std::optional<std::string> value);
    void setHistory(std::vector<HistoryEntry> value);
    void setHistoryHead(std::string value);
    void setRedoTargetID(std::optional<std::string> value);
    void setCheckpoints(std::vector<HistoryCheckpoint> value);
    void setRecentProjects(std::vector<std::string> value);
    void setSelection(Selection value);
    void setFocus(EditingFocus value);
    void setDraggingNotes(bool value);
    void setGrid(GridDivision value);
    void setPianoTool(PianoTool value);
    void setArrangementTool(ArrangementTool value);
    void setEditorLane(std::optional<std::int64_t> value);
    void setRenderingClipIDs(std::set<std::string> value);
    void setPitchAnalyses(std::map<std::string, PitchAnalysis> value);
    void setNoiseSample(std::optional<NoiseSample> value);
    void setTappedTempo(std::optional<double> value);
    void setKitPadBank(std::int64_t value);
    void setClipSelection(std::optional<FrameRange> value);
    void setKnownTempos(std::map<std::string, ClipTempo> value);
    void setDocumentGeneration(std::int64_t value);
    void setNoteLength(std::int64_t value);
    void setNoteVelocity(std::int64_t value);
    void setEditorClipID(std::optional<std::string> value);
    void setLowerPanel(std::optional<LowerPanel> value);
    void setShowsLibrary(bool value);
    void setShowsInspector(bool value);
    void setShowsCommandPalette(bool value);
    void setHeaderWidth(double value);
    void setIsFullScreen(bool value);
    void setAutomationMode(AutomationMode value);
    void setShowsExport(bool value);
    void setFreezingTrackID(std::optional<std::string> value);
    void setFreezeProgress(double value);
    void setExportFiles(std::vector<std::string> value);
    void setLoopEnabled(bool value);
    void setLoopRange(std::optional<FrameRange> value);
    void setMetronomeEnabled(bool value);
    void setFollowPlayhead(bool value);
    void setReturnToStartOnStop(bool value);
    void setRecordStandby(bool value);
    void setAudioAvailable(bool value);
    void setArmedTrackIDs(std::set<std::string> value);
    void setIsRecording(bool value);
    void setRecordStart(std::int64_t value);
    void setInputName(std::optional<std::string> value);
    void setMidiSources(std::vector<std::string> value);
    void setNotice(std::optional<Notice> value);
    void setRecoveredName(std::optional<std::string> value);
    void setTrackColors(std::map<std::string, std::string> value);
    void setResizingTrack(bool value);
    void setMacroMapping(std::optional<std::string> value);
    void setVisiblePluginWindows(std::set<std::string> value);
    void setVisibleTakes(std::set<std::string> value);
    void setVisibleAutomation(std::map<std::string, AutomationParameter> value);
    void setOpening(std::optional<std::string> value);
    void setIsSaving(bool value);

    // ---------------------------------------------------------------- plain fields
    std::vector<ParameterEvent> pendingParameterEvents; // at most 512 between API ticks
    std::set<std::string> pluginsToReopen;
    SavedMarker savedMarker;
    std::set<std::string> pitchAnalysesPending;
    std::map<std::string, std::string> sentAccessories;
    bool tempoPreviewing = false;
    std::vector<std::string> lastRepeatTailIDs;
    std::vector<double> tapTimes;
    std::set<std::string> heldPluginControls;
    std::map<std::string, double> automationEchoed;
    std::int64_t automationEchoPosition = -1;
    std::int64_t playStartPosition = 0;
    std::optional<bool> loopBeforeRecording;
    std::map<std::int64_t, std::string> liveNotes;
    std::map<std::string, std::string> liveOrigins;
    std::map<std::string, std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>>> midiTakeControllers;
    float appliedMetronomeLevel = -1.0f;
    bool folderWorkStarted = false;
    std::string recoveryID;
    std::optional<SavedMarker> autosavedMarker;
    bool autosaving = false;
    std::optional<std::string> recoveredPackage;
    std::map<std::string, double> resizeStartHeights;
    double resizeStartDefault = 78.0;
    std::optional<MusicalClock> clockBeforeRefresh;
    EngineLimits limitsReported;
    std::int64_t lastCheckpointCount = 0;
    bool clientDataEdited = false;
    std::optional<std::string> invalidAudioReported;
    std::set<std::string> takeTracks;
    bool takeHasAudio = false;
    std::vector<std::string> hiddenPluginWindows;

    // ---------------------------------------------------------------- commits and refresh

    // One undoable step against the revision of `state`, named by the edit's label and origin;
    // always refreshes. A refusal goes to the edit's error sink, or shows as one warning notice.
    bool commit(const EditContext& edit, const EditOperation& body);
    // A command's step: under the running edit context when there is one (its origin, and its
    // label when it has one, else `label`), else under `label` and `origin`.
    bool commit(const std::string& label, const std::string& origin, const EditOperation& body);
    // The context a command's step named `label` is made under (see `commit`).
    EditContext editFor(const std::string& label, const std::string& origin = "ui") const;
    // Routes a refusal found before the engine was asked exactly as a refused commit.
    void reportExternal(const std::string& message);

    // Makes every edit of its lifetime under `context`, and puts back the one before it when it
    // ends, on every way out; scopes nest. No context: the studio's own edits. The context must
    // outlive the scope.
    class EditScope {
    public:
        EditScope(Session& session, const EditContext* context)
            : session_(session), outer_(std::exchange(session.edit_, context)) {}
        ~EditScope() { session_.edit_ = outer_; }
        EditScope(const EditScope&) = delete;
        EditScope& operator=(const EditScope&) = delete;

    private:
        Session& session_;
        const EditContext* outer_;
    };
    // The context of the client edit running now; none while the studio edits for itself.
    const EditContext* clientEdit() const { return edit_; }
    // Follows the engine: a fresh state, then everything that depends on it.
    void refresh();

    // ---------------------------------------------------------------- notices
    void show(const std::string& text, Notice::Tone tone, bool undoable = false,
              std::optional<std::string> reveal = std::nullopt);

    // ---------------------------------------------------------------- history mirror
    void undo();
    void redo();
    void checkout(const HistoryEntry& entry);
    // The engine's message when it refused; none on success.
    std::optional<std::string> nameCheckpoint(const std::string& name, std::optional<std::string> commitID = std::nullopt);
    std::optional<HistoryCheckpoint> checkpoint(const std::string& commitID) const;
    void removeCheckpoint(const std::string& commitID);
    void goToCheckpoint(const HistoryCheckpoint& checkpoint);
    // Asks for a name for the step (the head when none is given) and names or renames its
    // checkpoint; a refused name asks again with the engine's reason, until the name is taken
    // or the question is cancelled. A step missing from the mirror asks nothing.
    void promptCheckpoint(const std::optional<std::string>& commitID);
    // Asks for a new name for the app or remote client that made the step; steps of the studio
    // itself and of companion plug-ins ask nothing.
    void promptClientRename(const HistoryEntry& entry);
    // The client's steps made before `at` show `name` (trimmed; an empty one changes nothing),
    // in every project. An app client connecting under its old name afterwards is a new client:
    // its remembered grant is cleared, so it is asked for permission again.
    void renameClient(const std::string& origin, const std::string& name, std::chrono::system_clock::time_point at);
    bool canUndo() const;
    std::string undoTitle() const;
    std::string redoTitle() const;
    void refreshHistory(bool force);
    // Emits savedChanged: what isDirty answers may change without any other signal.
    void markSaved(std::optional<SavedMarker> marker = std::nullopt);
    // How many history entries the last refresh read from the engine (1 on the fast path).
    std::uint64_t historyEntriesRead() const { return historyEntriesRead_; }

    // ---------------------------------------------------------------- start-up and reports
    void bootAudio();
    void connectPluginHost();
    void applyMetronomeLevel();
    void reportInvalidAudio();
    void reportEngineLimits();
    void pluginsDidChange();
    void refreshRemoteAccessories();
    // The program's hooks into whatever engine the session holds when they run: the render
    // threads the preferences ask, the appearance and whether the application is in front.
    void setRenderThreads(std::int64_t count);
    void setDarkAppearance(bool dark);
    void setApplicationActive(bool active);

    // ---------------------------------------------------------------- client groups
    // Opens a client's history group; the problem text when one is open already.
    std::optional<std::string> beginGroup(const std::string& origin, const std::string& label, std::uint64_t owner);
    // Closes the group; the ids of its history steps in history order.
    std::vector<std::string> endGroup();
    // Before an edit of `origin`: another origin closes the group's batch, the group's own
    // opens it when closed.
    void prepareGroup(const std::string& origin);
    // Records the group's pending edits as a step; the group stays open.
    void suspendGroup();
    // The one open group, if any.
    const std::optional<ExternalGroup>& openGroup() const { return group_; }
    // Whether a group is open and the edit's client owns it.
    bool ownsGroup(const EditContext& edit) const { return group_ && edit.group && group_->owner == *edit.group; }

    // ---------------------------------------------------------------- batches and documents
    // Runs `edits` as one history step under `label` (the first edit's label when empty).
    // True when a step was recorded; false inside another open batch or when nothing changed.
    bool batch(const std::string& label, const std::function<void()>& edits);
    // Whether the document differs from what was last saved or opened (a document opened from
    // a file cut short always does: it holds only what could be read).
    bool isDirty() const;
    // Whether the document was opened from a file cut short and not saved since.
    bool openedIncomplete() const { return openedIncomplete_; }
    // True unless the document was opened from a file cut short and the person, asked,
    // chose not to replace that file with what could be read.
    bool confirmReplacingIncomplete();
    // "Checkpoint N" with the first N from the count of checkpoints + 1 that no checkpoint
    // uses, whatever its case.
    std::string suggestedCheckpointName() const;

    // ---------------------------------------------------------------- export state
    // Where the engine's export stands; only a running one holds the transport back.
    Engine::ExportState exportState = Engine::ExportIdle{};
    bool exportRunning() const { return std::holds_alternative<Engine::ExportRunning>(exportState); }


    // ---------------------------------------------------------------- mixer, device, song and warp
    // Each is at most one step; a command that finds nothing to change makes none.
    void toggleBypass(const Processor& device);
    void removeMacro(const std::string& macroID);
    // True when stored, or when there was nothing to store.
    bool setMetadata(const SongMetadata& metadata);
    // One step of the demo builder: `operation` edits the engine it is given at the base revision.
    using DemoOperation = std::function<EngineResult<std::uint64_t>(const Engine&, std::uint64_t)>;
    bool demoCommit(const std::string& label, const DemoOperation& operation);
    // True while nothing is being played out (the display's polls may rest).
    bool outputQuiet() const;

    // ---------------------------------------------------------------- deletion
    // Asks before a deletion; true at once when confirmations are turned off. Ticking
    // "Don't ask again" and going ahead turns them off.
    bool confirmDeletion(const std::string& title, const std::string& detail, const std::string& button);

    // ---------------------------------------------------------------- takes
    // Notes captured in the running take, per track in capture order.
    const std::map<std::string, std::vector<RecordedNote>>& midiTake() const { return midiTake_; }
    void setMidiTake(std::map<std::string, std::vector<RecordedNote>> value);

    // ---------------------------------------------------------------- derived values and small commands
    std::string displayName() const;
    void selectAllClips();
    // No colour, or one without finite components, gives the track its palette colour back.
    void setTrackColor(const std::string& trackID, const std::optional<RGBColor>& color);
    // The open document becomes a recovered copy that was never saved.
    void markRecovered(const std::string& name, const std::string& package);
    void setRemoteGesture(const std::string& key, std::optional<double> value);

    // ---------------------------------------------------------------- small helpers
    void remember(const MidiNote& note);
    RemoteGesture& remoteGestureBox(const std::string& key);
    std::optional<Track> primaryTrack() const;
    std::optional<AudioClip> editorAudioClip() const;
    RGBColor trackColor(const std::string& trackID) const;
    std::size_t trackColorIndex(const std::string& trackID) const;

    // Filled by their own features; here they keep the calls' shape and do nothing.
    void pollWarps();
    void clearRecovery();
    void mapMovedControl(const std::string& processorID, std::uint64_t address);
    void remoteUnusedKey(std::uint16_t key, std::uint32_t flags, const std::string& character);

    // ---------------------------------------------------------------- documents
    // The one way documents change: stops the outgoing engine's takes, playback, input and
    // plug-ins, swaps the engine in, resets the document state, refreshes, marks the document
    // saved, starts audio (when the session runs audio), applies the document's view settings
    // and advances `documentGeneration`. A URL goes to the head of the recent projects.
    void replaceEngine(Engine engine, std::optional<std::string> url);
    // A new empty project from the session's engine factory in place of the open one, without
    // asking; the engine's message (perhaps empty) when none could be made, and nothing changes.
    std::optional<std::string> startNewProject();
    // Makes the first engine from `factory` (a new empty project unless given), so that its
    // failure can be told before any session exists, and turns `factory` into one that hands
    // that engine out first. The engine's message (perhaps empty) when it could not be made.
    static std::optional<std::string> makeFirstEngine(EngineFactory& factory, MainThreadScheduler& scheduler);
    // Loads the package on the background executor and swaps it in on the main thread; asks
    // about unsaved changes first unless `confirmed`. Ignored while another open runs.
    void open(const std::string& url, bool confirmed = false, std::function<void()> then = nullptr);
    // Loads and swaps in at once, without asking.
    void openNow(const std::string& url);
    void presentOpenPanel();
    // The synchronous save; true when the engine wrote the package.
    bool write(const std::string& url);
    bool save();
    bool saveAs();
    // Writes on the engine's save thread while editing goes on; the document counts as saved
    // at the history position it had when the save began.
    void saveInBackground();
    // Asks whether to save before `action` ("open another project"); true to go on.
    bool confirmDiscardingChanges(const std::string& action);
    // A new document nobody touched: no file, no tracks, nothing to save.
    bool isBlank() const;
    // The per-document view settings, written into the project before every save and read
    // back after every swap.
    void storeDocumentSettings();
    void applyDocumentSettings();
    // Per-track row data of the current revision of the current document, computed once.
    const std::map<std::string, TrackSlice>& slices() const;
    // The open document's waveforms; emptied on every swap.
    WaveformCache& waveforms() { return waveforms_; }

    // ---------------------------------------------------------------- import
    // The extensions the import panel offers, and the test dropped files go through.
    static const std::vector<std::string_view>& audioTypes();
    static bool isAudioFile(const std::string& path);
    // Keeps the files that are audio, says what it imports, decodes them in parallel on the
    // background executor and then imports them on the main thread. False when none is audio.
    bool importAudio(const std::vector<std::string>& files, const std::optional<std::string>& onto, std::int64_t at);
    // Asks for audio files and imports them at the playhead onto the target (or the primary
    // track when it takes audio).
    void presentImportPanel(const std::optional<std::string>& onto = std::nullopt);
    // The pooled source of this file, adding it to the pool first when needed.
    std::optional<std::string> importSource(const std::string& file);
    // A pooled source (whole, or a range of its frames) as a new clip, on a new audio track
    // when the target is missing or a bus.
    void placeSource(const std::string& sourceID, const std::optional<FrameRange>& range,
                     const std::optional<std::string>& onto, std::int64_t at);

    // ---------------------------------------------------------------- studio window seams
    // What the studio window's views reach through the session (SessionWindow.cpp): the timer
    // service and preferences, and the API server (held weakly: its owner clears the pointer
    // before the server goes; the elaborated name declares the class in this namespace).
    TimerService& timers() const { return services_.timers; }
    Preferences& preferences() const { return services_.preferences; }
    Prompter& prompter() const { return services_.prompter; }
    // The executor for the engine's slow reads (spectra, onsets), and the engine shared so such
    // a read keeps it alive across a document swap.
    BackgroundExecutor& background() const { return services_.background; }
    std::shared_ptr<const Engine> sharedEngine() const { return engine_; }
    class APIServer* api = nullptr;
    // The companions of the project's listening devices, made by the API server and kept in
    // line with `state` by `refresh`; none without a server.
    std::shared_ptr<class DeviceCompanions> deviceCompanions;
    // ---------------------------------------------------------------- end of the studio window seams
    // ---------------------------------------------------------------- tap tempo
    void tapTempo();
    // 120 for a whole number, else two decimals (98.50).
    static std::string tempoText(double tempo);
    // Commits the tapped tempo 2 s after the last tap.
    Timer tapCommit;

    // ---------------------------------------------------------------- pitch editing of sung audio
    // Collects finished analyses every 0.15 s while any is pending.
    Timer pitchAnalysisPoll;
    // ---------------------------------------------------------------- track freezing
    // The one poll of engine export jobs; a new freeze replaces what runs there.
    Timer exportPoll;

    // ---------------------------------------------------------------- exporting the song
    // Starts the engine's export of the mixdown and, for stems, one file per track in
    // `stemsFolder` (made with its parents), then polls the job every 0.1 s. False with a
    // warning when it cannot start, and false without one while an export runs. The mix path
    // always gets the file type's extension, an existing file is replaced only when it is an
    // audio file of one of the four types, and `confine` (a remote client) keeps both paths
    // under the music folder or the project's folder.
    bool runExport(const ExportSettings& settings, std::optional<std::filesystem::path> mixPath,
                   std::optional<std::filesystem::path> stemsFolder, std::optional<FrameRange> range,
                   bool remember, const std::map<std::string, std::vector<std::string>>& metadataOverrides = {},
                   bool confine = false);
    // The frames the choice covers now: the song's clips from 0, or a loop that is set.
    std::optional<FrameRange> exportRange(ExportSettings::Range range) const;
    // Cancels the running export; the job's poll then sees it end. Nothing without one.
    void cancelExport() const;
    // The song's metadata fields and what keeps a set of values from being stored, if anything.
    static const std::vector<MetadataField>& metadataFields();
    static std::optional<std::string> metadataProblem(const SongMetadata& metadata);
    // Whether this build can write the file type (its number in the engine's interface).
    static int exportFileTypeAvailable(std::uint32_t fileType);
    // One file per kept track, named by its position in all tracks ("4 Keys-Pad.wav").
    std::vector<Engine::ExportStem> stemURLs(const std::filesystem::path& folder, ExportSettings::FileType fileType,
                                             bool includeBuses) const;
    // Emits `exportStateChanged` only when the state differs.
    void setExportState(Engine::ExportState value);
    // A front cover from any image file: PNG and JPEG as they are, other images converted to
    // "Cover <UUID>.png" beside the takes. None after a warning notice.
    std::optional<SongMetadata::Picture> coverPicture(const std::string& from);
    // The saved or recovered document's name; empty for a new document.
    std::string metadataTitleFallback() const;
    // Where a confined export may also write: the user's music folder.
    static std::filesystem::path musicFolder();
    // The application's name and version, written into exported files; set at start-up.
    std::string exportSoftware = "Quorl dev";
    // Shows the folder of a file in the file manager; false when nothing could be asked, the
    // callback when the desktop found no program only later. Set at start-up, recorded by tests.
    std::function<bool(const std::string& path, std::function<void()> unopened)> revealInFileManager;
    // Ends a sound heard outside the project (an audition of the library); true when one was
    // playing. Given by what auditions; none: nothing to end.
    std::function<bool()> endAudition;
    // Reads the running job; the engine's own reading unless a test gives a sequence.
    std::function<Engine::ExportState(const Engine&)> readExportState;

private:
    // The end of an export: its notice, the reveal and closing the export window.
    void exportFinished(const Engine::ExportState& state);

public:

    // ---------------------------------------------------------------- autosave and crash recovery
    // A copy an earlier run left behind.
    struct Recovery {
        std::filesystem::path package;
        std::string name;
        std::optional<std::string> document; // the saved document it belonged to
        double saved = 0.0;                  // seconds since 1970
        friend bool operator==(const Recovery&, const Recovery&) = default;
    };
    // "Quorl" in $XDG_DATA_HOME (else ~/.local/share): recovery, freeze and demo files.
    static std::filesystem::path applicationSupport();
    static std::filesystem::path recoveryFolder();
    // Starts the 20 s autosave timer unless it runs.
    void startAutosave();
    bool autosaveRunning() const { return autosaveTimer.active(); }
    // Writes this run's recovery copy when the document is dirty and changed since the last one.
    void autosave(bool inBackground);
    // This run's package; its descriptor is the same path with ".json".
    std::filesystem::path recoveryPackage() const;
    // The recoveries on disk, newest first, without the one of `excluding` (a recovery id).
    static std::vector<Recovery> pendingRecoveries(const std::optional<std::string>& excluding);
    // Offers each earlier run's copy in turn: Recover, Discard or Later.
    void offerRecoveries();
    static void discard(const Recovery& recovery);
    static constexpr std::chrono::seconds autosaveInterval{20};
    Timer autosaveTimer;
    // Advanced by every `clearRecovery`: a background copy begun before one is stale.
    std::uint64_t recoveryClears = 0;

    // ---------------------------------------------------------------- demo songs
    struct DemoSong {
        std::string name; // also the package's file name without extension
        std::string about;
        // The shipped package, or none when this build has none.
        std::optional<std::filesystem::path> url() const;
    };
    static const std::vector<DemoSong>& demoSongs();
    // A fresh copy of the song's package in a new folder under the temporary folder.
    static std::optional<std::filesystem::path> demoCopy(const DemoSong& song);
    // Asks about unsaved changes, then opens a copy in the background as a clean untitled document.
    void openDemoSong(const DemoSong& song);
    // Opens a copy at once; a name that matches no song does nothing.
    void openDemoSongNow(const std::string& name);
    // The one folder searched for the songs instead of the shipped ones (tests set it).
    static inline std::optional<std::filesystem::path> demoFolderOverride;

    // ---------------------------------------------------------------- demo project
    // Asks about unsaved changes, then builds the demo into the document when it is blank,
    // else into a fresh one.
    void loadDemo();
    // Set by a launch that takes a window snapshot: the demo then posts no closing notice.
    static inline bool snapshotLaunch = false;

    // ---------------------------------------------------------------- repeat and loop fill
    // The last repeat run, which a repeat drag continues.
    std::optional<RepeatPattern> lastRepeat;

    // ---------------------------------------------------------------- bulk track and selection commands
    // The selected tracks (else the primary one) in track order.
    std::vector<std::string> selectedTrackIDs() const;
    // A control clicked on one of several selected tracks acts on all of them.
    std::vector<std::string> actionTracks(const std::string& trackID) const;
    // A click on a track: the range from the primary track when extending, the one track
    // flipped when toggling (which wins), else this track alone, made primary; in track order.
    void selectTrack(const std::string& trackID, bool extending, bool toggling);
    void selectAllTracks();
    void selectClipsOnSelectedTracks();
    // One step however many tracks it touches.
    void duplicateTracks(const std::vector<std::string>& trackIDs);
    // View settings, not steps.
    void randomizeTrackColors(const std::vector<std::string>& trackIDs);
    void setTrackColor(const std::vector<std::string>& trackIDs, const std::optional<RGBColor>& color);

    // ---------------------------------------------------------------- arrangement menu commands
    void toggleRecording();
    void moveByBars(std::int64_t bars);
    void deleteSelection();
    void duplicateSelection(bool linked);
    // Asks how many copies (1-64) and repeats the selection that often.
    void promptRepeat(bool linked);
    // A count typed in the repeat dialog: spaces and tabs trimmed, a decimal integer with an
    // optional sign, from 1 to 64.
    static std::optional<int> repeatCountEntry(const std::string& text);
    bool selectionHasLinkedClips() const;
    void splitAtPlayhead();
    void groupSelectedTracks();
    // Asks before deleting the tracks (the selected ones when none are given), saying what goes
    // with them.
    void requestTrackDeletion(const std::optional<std::vector<std::string>>& trackIDs = std::nullopt);
    // Loops the span of the selected clips; a span too short to loop changes nothing.
    void loopSelection();
    void toggleMuteSelected(bool tracksOnly);
    void nudgeSelectedNotes(int semitones, std::int64_t ticks);
    // ---------------------------------------------------------------- track deletion
    // The detail sentence of the track deletion dialog.
    static std::string trackDeletionDetail(const std::string& contents, bool oneTrack);

    // ---------------------------------------------------------------- automation recording
    const std::map<std::string, AutomationPass>& automationPasses() const { return automationPasses_; }

    // ---------------------------------------------------------------- macros
    std::optional<Macro> macro(const std::string& macroID) const;
    // Unnamed macros are called "Macro N" with the first free N from the count + 1.
    std::optional<std::string> addMacro(const std::optional<std::string>& name, const std::vector<Macro::Target>& targets,
                                        double value);
    // Stores the value and moves the targets' parameters as one step named after the macro.
    bool setMacroValue(const std::string& macroID, double value);
    // Cut to 64 bytes on a character boundary; empty or unchanged names do nothing.
    void renameMacro(const std::string& macroID, const std::string& name);
    bool setMacroTargets(const std::string& macroID, const std::vector<Macro::Target>& targets);
    void mapToMacro(const std::string& macroID, const std::string& processorID, std::uint64_t address);
    void startMapping(const std::string& macroID);
    void stopMapping();
    void removeMacroTarget(const std::string& macroID, const Macro::Target& target);
    void invertMacroTarget(const std::string& macroID, const Macro::Target& target);
    // Shows the macro's lane under the master.
    void automateMacro(const std::string& macroID);
    // Asks for a new name and renames the macro with it (spaces and tabs trimmed).
    void promptRenameMacro(const std::string& macroID);
    // Moves the live parameters of the targets to the value; no step.
    void applyMacroTargets(const std::vector<Macro::Target>& targets, double value);

    // ---------------------------------------------------------------- sampler
    // The patches pushed live while a sampler is edited, by device id.
    std::map<std::string, SamplerPatch> samplerPreviews;

    // ---------------------------------------------------------------- view commands
    // Which lanes a resize drag sizes: the handle reads it from its own event (Option held
    // means every lane).
    enum class ResizeScope { oneTrack, allTracks };
    enum class ResizePhase { began, changed, ended };
    void toggleFollowPlayhead();
    void resizeTrack(const std::string& trackID, double by, ResizePhase phase, ResizeScope scope);
    // Hides every open plug-in window, or reopens the ones it hid last.
    void togglePluginWindows();
    void toggleMasterAutomation();
    void toggleTrackpadPads();
    // Where keys a plug-in window did not use go: a key with Command or Control to the
    // matching menu item, any other to the studio's shortcuts. The studio window fills both.
    struct UnusedKeyRoutes {
        std::function<bool(Session&, std::uint16_t, std::uint32_t, const std::string&)> menuItem;
        std::function<bool(Session&, std::uint16_t, std::uint32_t, const std::string&)> shortcut;
    };
    static UnusedKeyRoutes& unusedKeyRoutes();

    // ---------------------------------------------------------------- plug-in gestures, windows and host wiring
    Timer pluginWindowWatch;
    Timer idlePassCheck;
    std::chrono::steady_clock::time_point lastPluginMove{};
    static constexpr std::size_t maxHeldPluginControls = 64;
    static constexpr std::size_t maxPendingParameterEvents = 512;

    // ---------------------------------------------------------------- drum kits and built-in instruments
    // Pads are 0-15 (labels count from 1); every pad command refuses any other number and
    // changes nothing.
    static constexpr int padCount = 16;

private:
    std::map<std::string, AutomationPass> automationPasses_{};
    void setAutomationPasses(std::map<std::string, AutomationPass> value);
    // One pending release per track and pitch of an audition note.
    std::map<std::pair<std::string, int>, Timer> auditionReleases_{};

public:

signals:
    void engineChanged();
    void stateChanged();
    // A refresh stored a fresh state, changed or not; what follows the project (the API's
    // device companions, the library's audition) catches up here.
    void stateRead();
    void pluginGenerationChanged();
    void documentURLChanged();
    void historyChanged();
    void historyHeadChanged();
    void redoTargetIDChanged();
    void checkpointsChanged();
    void recentProjectsChanged();
    void selectionChanged();
    void focusChanged();
    void draggingNotesChanged();
    void gridChanged();
    void pianoToolChanged();
    void arrangementToolChanged();
    void editorLaneChanged();
    void renderingClipIDsChanged();
    void pitchAnalysesChanged();
    void noiseSampleChanged();
    void tappedTempoChanged();
    void kitPadBankChanged();
    void clipSelectionChanged();
    void knownTemposChanged();
    void documentGenerationChanged();
    void noteLengthChanged();
    void noteVelocityChanged();
    void editorClipIDChanged();
    void lowerPanelChanged();
    void showsLibraryChanged();
    void showsInspectorChanged();
    void showsCommandPaletteChanged();
    void headerWidthChanged();
    void isFullScreenChanged();
    void automationModeChanged();
    void showsExportChanged();
    void freezingTrackIDChanged();
    void freezeProgressChanged();
    void exportFilesChanged();
    void exportStateChanged();
    void loopEnabledChanged();
    void loopRangeChanged();
    void metronomeEnabledChanged();
    void followPlayheadChanged();
    void returnToStartOnStopChanged();
    void recordStandbyChanged();
    void audioAvailableChanged();
    void armedTrackIDsChanged();
    void isRecordingChanged();
    void midiTakeChanged();
    void recordStartChanged();
    void inputNameChanged();
    void midiSourcesChanged();
    void noticeChanged();
    void recoveredNameChanged();
    void trackColorsChanged();
    void resizingTrackChanged();
    void macroMappingChanged();
    void visiblePluginWindowsChanged();
    void visibleTakesChanged();
    void visibleAutomationChanged();
    void openingChanged();
    void isSavingChanged();
    void automationPassesChanged();
    // The saved point moved (saved, opened, a demo built): isDirty may answer anew.
    void savedChanged();

private:
    template <class T, class Signal> void assign(T& field, T value, Signal signal) {
        if (field == value) {
            field = std::move(value);
            return;
        }
        field = std::move(value);
        emit(this->*signal)();
    }
    void setState(ProjectState value);
    // The state, or none when the engine cannot give a snapshot.
    std::optional<ProjectState> readState();
    // Makes the step (the group prepared, the edit's label and origin given with the edit) and
    // refreshes; the refusal, unreported, when the engine refused.
    std::optional<EngineError> apply(const EditContext& edit, const EditOperation& body);
    // A refusal to the edit's error sink, else a warning notice.
    void report(const EditContext& edit, const std::string& message);
    // The client edit running now (see `EditScope`); none for the studio's own.
    const EditContext* edit_ = nullptr;
    // The one open history group of an API client.
    std::optional<ExternalGroup> group_;
    bool moveHistory(quorl_status (*move)(quorl_project*, quorl_result*));
    bool checkoutEntry(const HistoryEntry& entry);
    std::string processorName(const std::string& id) const;
    void setEngineHandleInSink(quorl_project* handle);
    // Selects one track alone as the primary track; clips and notes stay selected.
    void selectOnlyTrack(const std::string& trackID);
    // The editor on that clip, a MIDI clip framed; the selection and the panel left alone.
    void showInEditor(const std::string& clipID);

    SessionServices services_;
    // Shared so a background save keeps the engine it writes alive across a document swap.
    std::shared_ptr<Engine> engine_;
    TransportClock transportClock_;
    std::unique_ptr<PluginHost> plugins_;
    MusicalKeyboard keyboard_;
    RemoteLiveSink remoteSink_;
    std::unique_ptr<MidiInput> midiInput_;
    Devices devices_{*this};
    Automation automation_{*this};
    Notes notes_{*this};
    Transport transport_{*this};
    std::map<std::string, std::unique_ptr<RemoteGesture>> remoteGestureValues_;
    Timer noticeTask;
    Timer automationEchoTimer;
    Timer warpPollTimer;
    QMetaObject::Connection preferencesObserver_;
    std::uint64_t historyEntriesRead_ = 0;
    std::uint64_t historyRewrites_ = 0;

    ProjectState state_{};
    std::int64_t pluginGeneration_{0};
    std::optional<std::string> documentURL_{};
    std::vector<HistoryEntry> history_{};
    std::string historyHead_{};
    std::optional<std::string> redoTargetID_{};
    std::vector<HistoryCheckpoint> checkpoints_{};
    std::vector<std::string> recentProjects_{};
    ArrangementViewport arrangementViewport_;
    PianoRollViewport pianoViewport_;
    Selection selection_{};
    EditingFocus focus_{EditingFocus::arrangement};
    bool draggingNotes_{false};
    GridDivision grid_{GridDivision::smart};
    PianoTool pianoTool_{PianoTool::pointer};
    ArrangementTool arrangementTool_{ArrangementTool::pointer};
    std::optional<std::int64_t> editorLane_{};
    std::set<std::string> renderingClipIDs_{};
    std::map<std::string, PitchAnalysis> pitchAnalyses_{};
    std::optional<NoiseSample> noiseSample_{};
    std::optional<double> tappedTempo_{};
    std::int64_t kitPadBank_{0};
    std::optional<FrameRange> clipSelection_{};
    std::map<std::string, ClipTempo> knownTempos_{};
    std::int64_t documentGeneration_{0};
    std::int64_t noteLength_{240};
    std::int64_t noteVelocity_{100};
    std::optional<std::string> editorClipID_{};
    std::optional<LowerPanel> lowerPanel_{LowerPanel::mixer};
    bool showsLibrary_{true};
    bool showsInspector_{true};
    bool showsCommandPalette_{false};
    double headerWidth_{214.0};
    bool isFullScreen_{false};
    AutomationMode automationMode_{AutomationMode::read};
    bool showsExport_{false};
    std::optional<std::string> freezingTrackID_{};
    double freezeProgress_{0.0};
    std::vector<std::string> exportFiles_{};
    bool loopEnabled_{false};
    std::optional<FrameRange> loopRange_{};
    bool metronomeEnabled_{false};
    bool followPlayhead_{true};
    bool returnToStartOnStop_{true};
    bool recordStandby_{false};
    bool audioAvailable_{true};
    std::set<std::string> armedTrackIDs_{};
    bool isRecording_{false};
    std::map<std::string, std::vector<RecordedNote>> midiTake_{};
    std::set<std::string> takeNamesHandedOut_{};
    // Empty files made for a take that has not started yet.
    std::vector<std::filesystem::path> reservedTakeFiles_{};
    std::int64_t recordStart_{0};
    std::optional<std::string> inputName_{};
    std::vector<std::string> midiSources_{};
    std::optional<Notice> notice_{};
    std::optional<std::string> recoveredName_{};
    // Opened from a file cut short and not saved since: isDirty answers yes, and a save over
    // that file asks first.
    bool openedIncomplete_{false};
    std::map<std::string, std::string> trackColors_{};
    bool resizingTrack_{false};
    std::optional<std::string> macroMapping_{};
    std::set<std::string> visiblePluginWindows_{};
    std::set<std::string> visibleTakes_{};
    std::map<std::string, AutomationParameter> visibleAutomation_{};
    std::optional<std::string> opening_{};
    bool isSaving_{false};

    // ---------------------------------------------------------------- documents
    void finishOpening(Engine::Loaded loaded, const std::string& url, const std::function<void()>& then);
    void commitPluginStates();
    void reloadRecentProjects();
    bool startsAudio_ = false;
    WaveformCache waveforms_;
    struct SliceCache {
        std::uint64_t revision = 0;
        std::int64_t document = 0;
        std::map<std::string, TrackSlice> slices;
    };
    mutable std::optional<SliceCache> sliceCache_;
    struct UnusedSourcesCache {
        std::uint64_t revision = 0;
        std::int64_t document = 0;
        std::vector<AudioSource> sources;
    };
    mutable std::optional<UnusedSourcesCache> unusedSourcesCache_;
};


// Hands `work` to the session's thread on a later turn; it is dropped when the session is gone
// by then. Safe from any thread.
template <class Work> void deliverToSession(Session* session, Work work) {
    QPointer<Session> guard(session);
    QMetaObject::invokeMethod(
        session,
        [guard, work = std::move(work)]() mutable {
            if (guard) work(*guard);
        },
        Qt::QueuedConnection);
}

} // namespace quorl::studio
