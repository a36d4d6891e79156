/*
 * Opens, saves and swaps the session's project. Each load ends in replaceEngine(), which winds
 * down the old project, resets what belongs to one document and then applies the view settings
 * stored in the new one. open() loads on a background thread and comes back to the main thread
 * through finishOpening(), while openNow() loads before it returns. Both ways of saving first put
 * the view settings and plugin states into the engine, because the engine is what gets written.
 * The document URL decides whether a save can go straight to disk or has to ask for a place.
 */
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/session/documents/DocumentSettings.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/documents/ProjectPackage.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/documents/RecentProjects.h"
#include "studio/model/document/SessionSupport.h"

#include <filesystem>

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

// The message of a load with nothing to report; any other message is shown as a warning.
constexpr std::string_view cleanLoad = "Project loaded";

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// A missing or unreadable path is no folder, which sends save() to the save panel.
bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

// ---------------------------------------------------------------- swapping documents

void Session::replaceEngine(Engine engine, std::optional<std::string> url) {
    // A client's group belongs to the outgoing history; nothing of it is ended there.
    group_.reset();
    clientDataEdited = false;
    // Recording, input and playback are ended while engine_ is still the outgoing project, so
    // these calls reach the engine that is running them.
    if (transport_.isRecording()) (void)transport().stopRecording();
    if (!armedTrackIDs_.empty()) {
        setArmedTrackIDs({});
        transport().closeInput();
    }
    if (transportClock_.isPlaying()) transport().stopPlayback();
    transportClock_.stop();
    // A pass still open (the engine stopped by itself) belongs to the outgoing project.
    setAutomationPasses({});
    // The result is ignored: the swap goes ahead whether or not a preview was playing.
    quorl_result result{};
    (void)quorl_project_audio_preview_stop(engine_->handle(), &result);
    plugins_->closeAll();

    auto incoming = std::make_shared<Engine>(std::move(engine));
    // The remote stream plays into the new project before the old one can close.
    setEngineHandleInSink(incoming->handle());
    // A background save may still hold the outgoing engine; it is released with its last owner.
    std::shared_ptr<Engine> outgoing = std::exchange(engine_, std::move(incoming));
    emit engineChanged();

    // A new host has no connections yet, so connectPluginHost() has to follow each replacement.
    plugins_ = std::make_unique<PluginHost>();
    connectPluginHost();
    // A plain pointer, so it must be moved to the new engine before the outgoing one is released
    // at the end.
    transportClock_.engine = engine_.get();
    clips_.waveforms().clear();
    setDocumentURL(url);

    // History, selection, editor clip, lanes, takes and heights refer to things in the outgoing
    // project. They are emptied before refresh() reads the new one, so no old identifier is looked
    // up there.
    setHistory({});
    setHistoryHead(std::string());
    setSelection(Selection{});
    setEditorClipID(std::nullopt);
    setVisibleAutomation({});
    setVisibleTakes({});
    setTrackColors({});
    arrangementViewport_.setTrackHeights({});
    transport_.setLoopEnabled(false);
    transport_.setLoopRange(std::nullopt);
    clockBeforeRefresh.reset();
    setRecoveredName(std::nullopt);

    refresh();
    // After refresh(), so that the state just loaded is what counts as saved.
    markSaved();
    // A file cut short opened with what could be read: the document is not what was saved.
    if (quorl_project_opened_incomplete(engine_->handle()) == 1) {
        openedIncomplete_ = true;
        emit savedChanged();
    }
    transportClock_.seek(0);
    // The defaults come first; applyDocumentSettings() below then puts a stored zoom over them.
    arrangementViewport_.setPixelsPerSample(ArrangementViewport::defaultPixelsPerSample);
    arrangementViewport_.originSample = 0;
    arrangementViewport_.scrollY = 0;
    // A session made without audio (tests, tools) keeps running without it.
    if (startsAudio_) bootAudio();
    // Has to follow the resets above. Run earlier, the loop, lanes, takes, colours and row heights
    // it restores would be wiped again.
    applyDocumentSettings();
    setDocumentGeneration(documentGeneration_ + 1);
    // A new project has no URL and leaves the recent list alone.
    if (url) {
        RecentProjects::add(services_.preferences, *url);
        reloadRecentProjects();
    }
    // The session lets go last, when its own pointers name the new engine. A background save that
    // still holds the outgoing one keeps it alive until it ends.
    outgoing.reset();
}

const std::map<std::string, TrackSlice>& Session::slices() const {
    // The revision alone is not enough: two projects may both stand at revision 7, and the
    // document generation tells them apart. While both match, the stored pointer is returned
    // without asking trackSlices_ again.
    if (!sliceCache_ || sliceCache_->revision != state_.revision || sliceCache_->document != documentGeneration_)
        sliceCache_ = SliceCache{state_.revision, documentGeneration_, &trackSlices_.slices(state_)};
    return *sliceCache_->slices;
}

// Call after each change to the stored list; the session's own copy does not follow by itself.
void Session::reloadRecentProjects() { setRecentProjects(RecentProjects::load(services_.preferences, true)); }

// ---------------------------------------------------------------- opening

void Session::open(const std::string& url, bool confirmed, std::function<void()> then) {
    // One load at a time: a second request is dropped and its callback does not run.
    // finishOpening() clears the mark.
    if (opening_) return;
    if (!confirmed && !confirmDiscardingChanges(localized("open another project"))) return;
    setOpening(url);
    show(localized("Opening “") + support::stem(url) + localized("”…"), Notice::Tone::info);

    QPointer<Session> guard(this);
    MainThreadScheduler& mainThread = services_.timers;
    // The job uses the URL and the scheduler, not the session, which may be destroyed meanwhile;
    // the guard is tested only back on the main thread. The scheduler is held by reference and
    // must outlive the job.
    services_.background.run([guard, url, then, &mainThread] {
        // Owned by the posted work: a load nobody adopts closes its project when dropped.
        auto loaded = std::make_shared<Engine::Loaded>(Engine::loadInBackground(url));
        mainThread.post([guard, loaded, url, then] {
            if (guard) guard->finishOpening(std::move(*loaded), url, then);
        });
    });
}

void Session::finishOpening(Engine::Loaded loaded, const std::string& url, const std::function<void()>& then) {
    // Cleared before the outcome is known, so a failed load does not block the next one.
    setOpening(std::nullopt);
    auto opened = Engine::adopt(std::move(loaded), services_.timers);
    // On failure replaceEngine() is not reached: the current project stays open, and the path that
    // failed leaves the recent list.
    if (!opened) {
        show(localized("Couldn't open “") + fileName(url) + localized("”: ") + opened.error().message,
             Notice::Tone::warning);
        RecentProjects::remove(services_.preferences, url);
        reloadRecentProjects();
        return;
    }
    const std::string note = opened.value().message;
    replaceEngine(std::move(opened.value().engine), url);
    if (note != cleanLoad) show(note, Notice::Tone::warning);
    // Runs on success only and after the swap, so the callback can change what replaceEngine() has
    // just set, as openDemoSong() does.
    if (then) then();
}

// Blocks until the project is loaded. It does not ask about unsaved changes, so a caller that
// needs the question asks it first.
void Session::openNow(const std::string& url) {
    auto opened = Engine::load(url, services_.timers);
    if (!opened) {
        show(localized("Couldn't open “") + fileName(url) + localized("”: ") + opened.error().message,
             Notice::Tone::warning);
        RecentProjects::remove(services_.preferences, url);
        reloadRecentProjects();
        return;
    }
    const std::string note = opened.value().message;
    replaceEngine(std::move(opened.value().engine), url);
    if (note != cleanLoad) show(note, Notice::Tone::warning);
}

void Session::presentOpenPanel() {
    // Asked before the panel appears, hence the "confirmed" passed to open() below. Cancelling the
    // panel afterwards leaves the project open as it was.
    if (!confirmDiscardingChanges(localized("open another project"))) return;
    Prompter::FilePanel panel;
    panel.title = localized("Open");
    panel.extensions = {ProjectPackage::extension};
    const auto chosen = services_.prompter.open(panel);
    if (chosen.empty()) return;
    open(ProjectPackage::chosen(chosen.front()).string(), true);
}

// True means the caller may go on and replace the document.
bool Session::confirmDiscardingChanges(const std::string& action) {
    // Stopped before the dirty test, so that what the recording leaves in the project is counted
    // as a change.
    if (transport_.isRecording()) (void)transport().stopRecording();
    if (!isDirty()) return true;
    Prompter::Choice choice;
    choice.title = localized("Save changes to “") + displayName() + localized("” before you ") + action + "?";
    choice.message = localized("Your changes will be lost if you don't save them.");
    choice.buttons = {localized("Save"), localized("Cancel"), localized("Don't Save")};
    // The numbers are positions in the button list: 0 saves, 1 cancels, 2 discards. Any other
    // answer counts as cancel.
    switch (services_.prompter.choose(choice)) {
    case 0:
        // A save that fails, or a save panel that is cancelled, returns false and so stops the
        // caller too; the changes are not lost.
        return save();
    case 2:
        return true;
    default:
        return false;
    }
}

bool Session::isBlank() const { return !documentURL_ && state_.tracks.notes().empty() && !isDirty(); }

// ---------------------------------------------------------------- saving

void Session::commitPluginStates() {
    // Copied: each commit refreshes the state it is read from.
    const auto processors = state_.processors.notes();
    for (const auto& processor : processors)
        if (processor.plugin) devices().commitPluginState(processor.id);
}

// Saves before returning. On failure the URL, the saved mark and the recent list stay as they
// were, so the document is still dirty and can be saved again.
bool Session::write(const std::string& url) {
    suspendGroup();
    // This and the plugin states must reach the engine before save(), or the package would hold
    // older ones.
    storeDocumentSettings();
    commitPluginStates();
    const auto saved = engine_->save(url);
    if (!saved) {
        show(localized("Couldn't save: ") + saved.error().message, Notice::Tone::warning);
        return false;
    }
    setDocumentURL(url);
    markSaved();
    RecentProjects::add(services_.preferences, url);
    reloadRecentProjects();
    show(localized("Saved “") + support::stem(url) + localized("”"), Notice::Tone::success);
    return true;
}

bool Session::confirmReplacingIncomplete() {
    if (!openedIncomplete_) return true;
    Prompter::Choice choice;
    choice.title = localized("Replace “") + displayName() + localized("” with what could be read?");
    choice.message = localized("The project file was incomplete when it opened. Saving over it keeps only what "
                               "could be read; the rest is lost for good.");
    choice.buttons = {localized("Cancel"), localized("Save")};
    // Cancel comes first here, unlike in confirmDiscardingChanges(), so position 1 is Save and
    // every other answer keeps the file.
    return services_.prompter.choose(choice) == 1;
}

bool Session::save() {
    // New projects and opened demo songs have no URL and need a place first.
    if (!documentURL_) return saveAs();
    if (isFolder(*documentURL_)) return confirmReplacingIncomplete() && write(*documentURL_);
    // An older single-file project, or a package that is gone: never overwritten in place.
    show(localized("Projects now save as packages that keep their audio with them"), Notice::Tone::info);
    return saveAs();
}

bool Session::saveAs() {
    Prompter::FilePanel panel;
    panel.title = localized("Save");
    panel.suggestedName = displayName() + "." + ProjectPackage::extension;
    panel.extensions = {ProjectPackage::extension};
    const auto chosen = services_.prompter.save(panel);
    // False for a cancelled panel, which confirmDiscardingChanges() takes as a reason to stop.
    if (!chosen || chosen->empty()) return false;
    // An answer of "Song" is written as "Song.quorl".
    return write(ProjectPackage::named(*chosen).string());
}

void Session::saveInBackground() {
    // Requests made while a save is running are dropped, not queued.
    if (isSaving_) return;
    // A document opened from a file cut short asks before its file is replaced.
    if (!documentURL_ || !isFolder(*documentURL_) || openedIncomplete_) {
        (void)save();
        return;
    }
    const std::string url = *documentURL_;
    suspendGroup();
    storeDocumentSettings();
    commitPluginStates();
    // Edits made while the job runs come after this marker, so they keep the document dirty.
    SavedMarker marker{historyHead_, std::int64_t(history_.size()), checkpoints_};
    // A job that cannot start returns before the saving mark is set, so the next request is not
    // turned away.
    auto job = engine_->beginSave(url);
    if (!job) {
        show(localized("Couldn't save: ") + job.error().message, Notice::Tone::warning);
        return;
    }
    setIsSaving(true);
    QPointer<Session> guard(this);
    // Keeps the engine alive until the save has ended, even if replaceEngine() swaps it out, and
    // lets the completion tell whether the same project is still open.
    std::shared_ptr<Engine> saver = engine_;
    saver->finishSave(std::move(job).value(), [guard, saver, url, marker](EngineResult<void> outcome) {
        if (!guard) return;
        // A job that has already ended answers at once; the document stays "saving" until the
        // next turn of the main thread all the same, so whoever just asked sees the save run.
        guard->services_.timers.post([guard, saver, url, marker, outcome = std::move(outcome)] {
            if (!guard) return;
            Session& session = *guard;
            // Cleared before the test below; otherwise a project opened during the save would stay
            // marked as saving and refuse its own background saves.
            session.setIsSaving(false);
            if (session.engine_ != saver) return; // another document is open now
            if (!outcome) {
                session.show(localized("Couldn't save: ") + outcome.error().message, Notice::Tone::warning);
                return;
            }
            // The marker taken at the start, not the present state. If the history had 12 entries
            // then and has 13 now, the thirteenth is still unsaved.
            session.markSaved(marker);
            RecentProjects::add(session.services_.preferences, url);
            session.reloadRecentProjects();
            session.show(localized("Saved “") + support::stem(url) + localized("”"), Notice::Tone::success);
        });
    });
}

// ---------------------------------------------------------------- view settings

void Session::storeDocumentSettings() {
    namespace keys = DocumentSettings;
    const Engine& engine = *engine_;
    // Without a range the key is removed, so a range from an earlier save does not come back on
    // the next load.
    if (transport_.loopRange())
        engine.setSetting(keys::loopRangeKey, DocumentSettings::loopRangeText(*transport_.loopRange()));
    else
        engine.setSetting(keys::loopRangeKey, std::nullopt);
    engine.setSetting(keys::loopEnabledKey, transport_.loopEnabled() ? "1" : "0");
    engine.setSetting(keys::metronomeKey, transport_.metronomeEnabled() ? "1" : "0");
    engine.setSetting(keys::gridKey, rawValue(grid_));
    engine.setSetting(keys::zoomKey, DocumentSettings::numberText(arrangementViewport_.pixelsPerSample()));
    engine.setSetting(keys::trackHeightKey, DocumentSettings::numberText(arrangementViewport_.trackHeight()));
    std::map<std::string, std::string> heights;
    for (const auto& [trackID, height] : arrangementViewport_.trackHeights())
        heights[trackID] = DocumentSettings::numberText(height);
    engine.setSetting(keys::trackHeightsKey, DocumentSettings::entries(heights));
    engine.setSetting(keys::openPluginsKey, DocumentSettings::list(plugins_->openWindowIDs()));
    engine.setSetting(keys::colorsKey, DocumentSettings::entries(trackColors_));
    // Each track is stored with the raw text of its shown parameter, which applyDocumentSettings()
    // turns back with fromRaw().
    std::map<std::string, std::string> lanes;
    for (const auto& [trackID, parameter] : visibleAutomation_) lanes[trackID] = parameter.rawValue();
    engine.setSetting(keys::automationKey, DocumentSettings::entries(lanes));
    engine.setSetting(keys::takesKey,
                      DocumentSettings::list(std::vector<std::string>(visibleTakes_.begin(), visibleTakes_.end())));
}

// Reads back what storeDocumentSettings() wrote. It relies on replaceEngine() having reset the
// loop and the zoom: where such a setting is missing or unreadable, that reset value remains.
void Session::applyDocumentSettings() {
    namespace keys = DocumentSettings;
    const Engine& engine = *engine_;
    const auto read = [&](std::string_view key) { return engine.setting(key); };

    if (const auto text = read(keys::loopRangeKey))
        if (const auto range = DocumentSettings::readLoopRange(*text)) {
            // Frames start at 0, and a range that ends before it starts means nothing: both
            // are skipped like any other unreadable value (their length could not even be
            // taken without overflowing).
            if (range->start >= 0 && range->end > range->start)
                transport().setLoop(*range, read(keys::loopEnabledKey) == "1");
        }

    // A missing setting compares unequal to "1" and means off.
    const bool metronome = read(keys::metronomeKey) == "1";
    // Toggling would flip a metronome that is already right, yet the new engine has not been told
    // its state. So when both agree, state and level are sent to the engine directly; otherwise
    // the toggle makes the change.
    if (metronome == transport_.metronomeEnabled()) {
        transport_.appliedMetronomeLevel = float(services_.preferences.metronomeLevel());
        quorl_result result{};
        (void)quorl_project_set_metronome(engine.handle(), metronome ? 1 : 0, transport_.appliedMetronomeLevel, &result);
    } else {
        transport().toggleMetronome();
    }

    if (const auto text = read(keys::gridKey))
        if (const auto division = gridDivisionFromRaw(*text)) setGrid(*division);

    if (const auto text = read(keys::zoomKey))
        if (const auto zoom = DocumentSettings::readZoom(*text)) arrangementViewport_.setPixelsPerSample(*zoom);
    if (const auto text = read(keys::trackHeightKey))
        if (const auto height = DocumentSettings::readDefaultHeight(*text)) arrangementViewport_.setTrackHeight(*height);
    // Replaces the whole map, so a project without this setting ends with no heights of its own.
    arrangementViewport_.setTrackHeights(DocumentSettings::readHeights(read(keys::trackHeightsKey).value_or("")));

    pluginsToReopen = DocumentSettings::readSet(read(keys::openPluginsKey).value_or(""));
    pluginsDidChange();

    setTrackColors(DocumentSettings::readEntries(read(keys::colorsKey).value_or("")));

    std::map<std::string, AutomationParameter> lanes;
    for (const auto& [trackID, text] : DocumentSettings::readEntries(read(keys::automationKey).value_or("")))
        if (auto parameter = AutomationParameter::fromRaw(text)) lanes.emplace(trackID, std::move(*parameter));
    setVisibleAutomation(std::move(lanes));

    setVisibleTakes(DocumentSettings::readSet(read(keys::takesKey).value_or("")));
}

// Returns the error message, or none on success. The engine is made before anything is replaced,
// so a failure leaves the current project open.
std::optional<std::string> Session::startNewProject() {
    auto made = services_.makeEngine ? services_.makeEngine(services_.timers) : Engine::init(services_.timers);
    if (!made) return made.error().message;
    replaceEngine(std::move(made).value(), std::nullopt);
    return std::nullopt;
}

// Makes the first engine ahead of its use, so a failure comes back here as a message and leaves
// the factory unchanged. On success the factory is replaced by one that hands out this engine on
// its first call.
std::optional<std::string> Session::makeFirstEngine(EngineFactory& factory, MainThreadScheduler& scheduler) {
    auto made = factory ? factory(scheduler) : Engine::init(scheduler);
    if (!made) return made.error().message;
    // std::function needs a callable that can be copied, while the engine is handed over by move.
    // The shared slot allows both, and copies of the factory share it, so the engine goes out
    // once.
    auto engine = std::make_shared<std::optional<Engine>>(std::move(made).value());
    // Later engines (a new project after closing) come from the same factory.
    factory = [engine, given = factory](MainThreadScheduler& next) -> EngineResult<Engine> {
        if (*engine) {
            Engine first = std::move(**engine);
            // Moving out leaves the optional engaged; the reset empties it, so the second call
            // goes on to the given factory or Engine::init().
            engine->reset();
            return first;
        }
        return given ? given(next) : Engine::init(next);
    };
    return std::nullopt;
}

} // namespace quorl::studio
