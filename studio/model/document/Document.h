#pragma once

#include <QObject>
#include <QPointer>

#include "studio/model/engine/Engine.h"
#include "studio/model/project/History.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Selection.h"
#include "studio/model/project/Viewports.h"
#include "studio/model/values/AutomationParameter.h"
#include "studio/model/values/Grid.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/input/MidiInput.h"
#include "studio/model/input/MusicalKeyboard.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/seams/TimerService.h"
#include "studio/model/document/EditContext.h"
#include "studio/model/document/EngineRuntime.h"
#include "studio/model/document/ObservedField.h"
#include "studio/model/document/SessionTypes.h"
#include "studio/model/document/AutomationRecording.h"
#include "studio/model/document/RemoteLiveSink.h"
#include "studio/model/document/TransportClock.h"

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

// The open document: the engine bridge, the read-only state the views draw, the history
// mirror, the selection and the studio's switches. Every change of the project goes through
// `commit`, and `refresh` is the only code that replaces `state`. Observed fields notify
// through their own signal, and only when the new value differs (the engine by identity). The
// nouns' facades edit through it; the session that makes them answers the few questions the
// refresh asks of them. Main thread only.
class Document : public QObject {
    Q_OBJECT
public:
    // One edit: takes the base revision, gives the new revision or the engine's refusal.
    using EditOperation = std::function<EngineResult<std::uint64_t>(std::uint64_t)>;
    // Values of the engine's readings that the views hold.
    using AudioEdit = Engine::AudioEdit;
    using ExportRunning = Engine::ExportRunning;

    Document(SessionServices services, QObject* parent = nullptr);
    ~Document() override;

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
    const SessionServices& services() const { return services_; }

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
    std::int64_t documentGeneration() const { return documentGeneration_; }
    const std::optional<std::string>& editorClipID() const { return editorClipID_; }
    const std::optional<LowerPanel>& lowerPanel() const { return lowerPanel_; }
    bool showsLibrary() const { return showsLibrary_; }
    bool showsInspector() const { return showsInspector_; }
    bool showsCommandPalette() const { return showsCommandPalette_; }
    double headerWidth() const { return headerWidth_; }
    bool isFullScreen() const { return isFullScreen_; }
    bool showsExport() const { return showsExport_; }
    const std::vector<std::string>& exportFiles() const { return exportFiles_; }
    bool followPlayhead() const { return followPlayhead_; }
    const std::set<std::string>& armedTrackIDs() const { return armedTrackIDs_; }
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
    void setDocumentGeneration(std::int64_t value);
    void setEditorClipID(std::optional<std::string> value);
    void setLowerPanel(std::optional<LowerPanel> value);
    void setShowsLibrary(bool value);
    void setShowsInspector(bool value);
    void setShowsCommandPalette(bool value);
    void setHeaderWidth(double value);
    void setIsFullScreen(bool value);
    void setShowsExport(bool value);
    void setExportFiles(std::vector<std::string> value);
    void setFollowPlayhead(bool value);
    void setArmedTrackIDs(std::set<std::string> value);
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
    std::set<std::string> heldPluginControls;
    std::int64_t playStartPosition = 0;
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
        EditScope(Document& document, const EditContext* context)
            : document_(document), outer_(std::exchange(document.edit_, context)) {}
        ~EditScope() { document_.edit_ = outer_; }
        EditScope(const EditScope&) = delete;
        EditScope& operator=(const EditScope&) = delete;

    private:
        Document& document_;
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

    // ---------------------------------------------------------------- export state
    // Where the engine's export stands; only a running one holds the transport back.
    Engine::ExportState exportState = Engine::ExportIdle{};
    bool exportRunning() const { return std::holds_alternative<Engine::ExportRunning>(exportState); }

    // ---------------------------------------------------------------- deletion
    // Asks before a deletion; true at once when confirmations are turned off. Ticking
    // "Don't ask again" and going ahead turns them off.
    bool confirmDeletion(const std::string& title, const std::string& detail, const std::string& button);

    // ---------------------------------------------------------------- small helpers
    std::optional<Track> primaryTrack() const;
    std::optional<AudioClip> editorAudioClip() const;
    void pollWarps();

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

    // 120 for a whole number, else two decimals (98.50).
    static std::string tempoText(double tempo);

    // ---------------------------------------------------------------- track freezing
    // The one poll of engine export jobs; a new freeze replaces what runs there.
    Timer exportPoll;

    // ---------------------------------------------------------------- automation recording
    const std::map<std::string, AutomationPass>& automationPasses() const { return automationPasses_; }
    std::map<std::string, AutomationPass> automationPasses_{};
    void setAutomationPasses(std::map<std::string, AutomationPass> value);

    // ---------------------------------------------------------------- macros
    std::optional<Macro> macro(const std::string& macroID) const;

    // ---------------------------------------------------------------- plug-in gestures, windows and host wiring
    static constexpr std::size_t maxHeldPluginControls = 64;
    static constexpr std::size_t maxPendingParameterEvents = 512;

    // Selects one track alone as the primary track; clips and notes stay selected.
    void selectOnlyTrack(const std::string& trackID);
    // The editor on that clip, a MIDI clip framed; the selection and the panel left alone.
    void showInEditor(const std::string& clipID);

    // "Checkpoint N" with the first N from the count of checkpoints + 1 that no checkpoint
    // uses, whatever its case.
    std::string suggestedCheckpointName() const;
    // "Quorl" in $XDG_DATA_HOME (else ~/.local/share): recovery, freeze and demo files.
    static std::filesystem::path applicationSupport();

    // Ends a sound heard outside the project (an audition of the library); true when one was
    // playing. Given by what auditions; none: nothing to end.
    std::function<bool()> endAudition;

    // Makes the step (the group prepared, the edit's label and origin given with the edit) and
    // refreshes; the refusal, unreported, when the engine refused.
    std::optional<EngineError> apply(const EditContext& edit, const EditOperation& body);
    // A refusal to the edit's error sink, else a warning notice.
    void report(const EditContext& edit, const std::string& message);

    // ---------------------------------------------------------------- the refresh's questions to the nouns
    // What the session answers for the nouns it holds: the loop and the playhead kept on their
    // bar and beat through a new clock, what follows the live plug-ins, and the engine's limits.
    virtual void keepMusicalPositions(const MusicalClock& previous) = 0;
    virtual void pluginsDidChange() = 0;
    virtual void refreshRemoteAccessories() = 0;
    virtual void reportEngineLimits() = 0;
    virtual void reportInvalidAudio() = 0;
    virtual std::optional<std::string> importSource(const std::string& file) = 0;
    // Forgets this run's recovery copy: the document it saved is saved or gone.
    virtual void clearRecovery() = 0;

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
    void documentGenerationChanged();
    void editorClipIDChanged();
    void lowerPanelChanged();
    void showsLibraryChanged();
    void showsInspectorChanged();
    void showsCommandPaletteChanged();
    void headerWidthChanged();
    void isFullScreenChanged();
    void showsExportChanged();
    void exportFilesChanged();
    void exportStateChanged();
    void followPlayheadChanged();
    void armedTrackIDsChanged();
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

protected:
    // Re-reads the two entries a moved head changes; false when the mirror can't be kept.
    bool moveMirroredHead(const std::string& head);
    template <class T, class Signal> void assign(T& field, T value, Signal signal) {
        assignObserved(*this, field, std::move(value), signal);
    }
    void setState(ProjectState value);
    // The state, or none when the engine cannot give a snapshot.
    std::optional<ProjectState> readState();
    // The client edit running now (see `EditScope`); none for the studio's own.
    const EditContext* edit_ = nullptr;
    // The one open history group of an API client.
    std::optional<ExternalGroup> group_;
    bool moveHistory(quorl_status (*move)(quorl_project*, quorl_result*));
    bool checkoutEntry(const HistoryEntry& entry);

    SessionServices services_;
    // Shared so a background save keeps the engine it writes alive across a document swap.
    std::shared_ptr<Engine> engine_;
    TransportClock transportClock_;
    // The tracks the transport clock's track ids were taken from.
    TrackList trackIDsRead_;
    std::unique_ptr<PluginHost> plugins_;
    MusicalKeyboard keyboard_;
    RemoteLiveSink remoteSink_;
    std::unique_ptr<MidiInput> midiInput_;
    Timer noticeTask;
    Timer warpPollTimer;
    // Where the selected notes were found by the last refresh.
    NoteHomes selectedNoteHomes_;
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
    std::int64_t documentGeneration_{0};
    std::optional<std::string> editorClipID_{};
    std::optional<LowerPanel> lowerPanel_{LowerPanel::mixer};
    bool showsLibrary_{true};
    bool showsInspector_{true};
    bool showsCommandPalette_{false};
    double headerWidth_{214.0};
    bool isFullScreen_{false};
    bool showsExport_{false};
    std::vector<std::string> exportFiles_{};
    bool followPlayhead_{true};
    std::set<std::string> armedTrackIDs_{};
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
};

} // namespace quorl::studio
