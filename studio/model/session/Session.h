#pragma once

#include <QObject>
#include <QPointer>

#include "studio/model/document/Document.h"
#include "studio/model/automation/Automation.h"
#include "studio/model/clips/Clips.h"
#include "studio/model/devices/Devices.h"
#include "studio/model/notes/Notes.h"
#include "studio/model/tracks/Tracks.h"
#include "studio/model/transport/Transport.h"
#include "studio/model/placement/BuiltInInstrument.h"
#include "studio/model/placement/DeviceDragText.h"
#include "studio/model/project/Curves.h"
#include "studio/model/project/TrackSlice.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/theme/Themes.h"
#include "studio/model/session/RemoteGesture.h"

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

// The document controller: makes the open document and the nouns' facades that edit it, and
// holds what spans them: start-up, documents, menu and view commands, macros and the studio
// window's seams. Main thread only.
class Session final : public Document {
    Q_OBJECT
public:
    // A new empty project. With `startAudio` the output starts, MIDI input is made on the next
    // turn of the main thread and the automation echo runs; without it none of the three.
    // Ends the process when no engine can be made.
    Session(bool startAudio, SessionServices services, QObject* parent = nullptr);
    ~Session() override;

    // True in test programs: set by them, or by QUORL_RUNNING_TESTS=1 in the environment.
    static bool runningTests();
    static void setRunningTests(bool running);

    bool automationEchoRunning() const { return automationEchoTimer.active(); }

    // ---------------------------------------------------------------- the session by noun
    Tracks& tracks() noexcept { return tracks_; }
    const Tracks& tracks() const noexcept { return tracks_; }
    Clips& clips() noexcept { return clips_; }
    const Clips& clips() const noexcept { return clips_; }
    Devices& devices() noexcept { return devices_; }
    const Devices& devices() const noexcept { return devices_; }
    Automation& automation() noexcept { return automation_; }
    const Automation& automation() const noexcept { return automation_; }
    Notes& notes() noexcept { return notes_; }
    const Notes& notes() const noexcept { return notes_; }
    Transport& transport() noexcept { return transport_; }
    const Transport& transport() const noexcept { return transport_; }

    // ---------------------------------------------------------------- start-up and reports
    void bootAudio();
    void connectPluginHost();
    void applyMetronomeLevel();
    void reportInvalidAudio() override;
    void reportEngineLimits() override;
    void pluginsDidChange() override;
    void refreshRemoteAccessories() override;
    // The program's hooks into whatever engine the session holds when they run: the render
    // threads the preferences ask, the appearance and whether the application is in front.
    void setRenderThreads(std::int64_t count);
    void setDarkAppearance(bool dark);
    void setApplicationActive(bool active);


    // Whether the document differs from what was last saved or opened (a document opened from
    // a file cut short always does: it holds only what could be read).
    bool isDirty() const;
    // Whether the document was opened from a file cut short and not saved since.
    bool openedIncomplete() const { return openedIncomplete_; }
    // True unless the document was opened from a file cut short and the person, asked,
    // chose not to replace that file with what could be read.
    bool confirmReplacingIncomplete();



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



    // ---------------------------------------------------------------- derived values and small commands
    std::string displayName() const;
    void selectAllClips();
    // No colour, or one without finite components, gives the track its palette colour back.
    void setTrackColor(const std::string& trackID, const std::optional<RGBColor>& color);
    // The open document becomes a recovered copy that was never saved.
    void markRecovered(const std::string& name, const std::string& package);
    void setRemoteGesture(const std::string& key, std::optional<double> value);

    // ---------------------------------------------------------------- small helpers
    RemoteGesture& remoteGestureBox(const std::string& key);
    RGBColor trackColor(const std::string& trackID) const;
    std::size_t trackColorIndex(const std::string& trackID) const;

    // Filled by their own features; here they keep the calls' shape and do nothing.
    void clearRecovery() override;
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
    std::optional<std::string> importSource(const std::string& file) override;
    // A pooled source (whole, or a range of its frames) as a new clip, on a new audio track
    // when the target is missing or a bus.
    void placeSource(const std::string& sourceID, const std::optional<FrameRange>& range,
                     const std::optional<std::string>& onto, std::int64_t at);

    // ---------------------------------------------------------------- tap tempo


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


    // ---------------------------------------------------------------- macros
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


private:

public:


private:
    std::string processorName(const std::string& id) const;
    void setEngineHandleInSink(quorl_project* handle);

    // The facades, each with the sibling facades it asks.
    Automation automation_{*this};
    Transport transport_{*this, automation_};
    Tracks tracks_{*this, automation_, transport_, [this](const std::string& id) { devices_.commitPluginState(id); }};
    Devices devices_{*this, tracks_, automation_, transport_};
    Clips clips_{*this, transport_, devices_};
    Notes notes_{*this, clips_};
    // The refresh's questions to the nouns.
    void keepMusicalPositions(const MusicalClock& previous) override;
    std::map<std::string, std::unique_ptr<RemoteGesture>> remoteGestureValues_;
    Timer automationEchoTimer;
    QMetaObject::Connection preferencesObserver_;


    // ---------------------------------------------------------------- documents
    void finishOpening(Engine::Loaded loaded, const std::string& url, const std::function<void()>& then);
    void commitPluginStates();
    void reloadRecentProjects();
    bool startsAudio_ = false;
    struct SliceCache {
        std::uint64_t revision = 0;
        std::int64_t document = 0;
        const std::map<std::string, TrackSlice>* slices = nullptr;
    };
    mutable std::optional<SliceCache> sliceCache_;
    mutable TrackSliceCache trackSlices_;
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
