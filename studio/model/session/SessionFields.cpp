/*
 * Writes the session's observed fields and raises the matching Qt signals. Most setters hand their
 * field, the new value and the signal to assign; setHistory does the comparison itself and also
 * counts the rewrites. Four setters go on to save a user setting through services_.preferences
 * once the field is stored. A setter covers a single observed field, so an update that spans
 * several of them raises several signals, and a slot run directly by the first still reads old
 * values in the fields not yet set.
 */
#include "studio/model/session/Session.h"

#include "studio/model/seams/Preferences.h"

// The observed fields: each setter stores, and signals only when the value changed.

namespace quorl::studio {

// Replaces the whole project state and leaves selection_ as it is, so selected ids may name items
// the new state lacks. The menu commands that look ids up in state_ have to allow for that.
void Session::setState(ProjectState value) { assign(state_, std::move(value), &Session::stateChanged); }
// A repeated number is silent here, so a caller that wants observers to react must pass a
// different one. For plain numbers and flags std::move is just a copy.
void Session::setPluginGeneration(std::int64_t value) { assign(pluginGeneration_, std::move(value), &Session::pluginGenerationChanged); }
void Session::setDocumentURL(std::optional<std::string> value) { assign(documentURL_, std::move(value), &Session::documentURLChanged); }
// Takes the full list, not a single entry to append. Signal and counter move together: three calls
// of which one brings a different list give one historyChanged and one step of historyRewrites_.
void Session::setHistory(std::vector<HistoryEntry> value) {
    if (value == history_) {
        // Stores even an equal list, without a signal. The old elements are destroyed in the move,
        // so references or iterators into history_ must not be kept across a call, whether or not
        // historyChanged follows.
        history_ = std::move(value);
        return;
    }
    // Counted before the store and the signal, so a slot on historyChanged already reads the new
    // count.
    ++historyRewrites_;
    history_ = std::move(value);
    emit historyChanged();
}
// Separate from setHistory: when both the list and the head change, a slot on the first signal
// sees a pair that may not match yet.
void Session::setHistoryHead(std::string value) { assign(historyHead_, std::move(value), &Session::historyHeadChanged); }
void Session::setRedoTargetID(std::optional<std::string> value) { assign(redoTargetID_, std::move(value), &Session::redoTargetIDChanged); }
void Session::setCheckpoints(std::vector<HistoryCheckpoint> value) { assign(checkpoints_, std::move(value), &Session::checkpointsChanged); }
void Session::setRecentProjects(std::vector<std::string> value) { assign(recentProjects_, std::move(value), &Session::recentProjectsChanged); }
// Callers copy selection_, edit the copy and pass it back, as deleteSelection and splitAtPlayhead
// do. That way a change to several id sets reaches observers as one signal.
void Session::setSelection(Selection value) { assign(selection_, std::move(value), &Session::selectionChanged); }
// The focus decides what the menu commands act on: selected notes come first only in the piano
// roll, and in the mixer toggleMuteSelected passes over selected clips.
void Session::setFocus(EditingFocus value) { assign(focus_, std::move(value), &Session::focusChanged); }
void Session::setDraggingNotes(bool value) { assign(draggingNotes_, std::move(value), &Session::draggingNotesChanged); }
void Session::setGrid(GridDivision value) { assign(grid_, std::move(value), &Session::gridChanged); }
void Session::setPianoTool(PianoTool value) { assign(pianoTool_, std::move(value), &Session::pianoToolChanged); }
void Session::setArrangementTool(ArrangementTool value) { assign(arrangementTool_, std::move(value), &Session::arrangementToolChanged); }
void Session::setEditorLane(std::optional<std::int64_t> value) { assign(editorLane_, std::move(value), &Session::editorLaneChanged); }
void Session::setRenderingClipIDs(std::set<std::string> value) { assign(renderingClipIDs_, std::move(value), &Session::renderingClipIDsChanged); }
// The map is replaced whole. To add one analysis, a caller must pass the existing entries along
// with it, or they are lost.
void Session::setPitchAnalyses(std::map<std::string, PitchAnalysis> value) { assign(pitchAnalyses_, std::move(value), &Session::pitchAnalysesChanged); }
void Session::setNoiseSample(std::optional<NoiseSample> value) { assign(noiseSample_, std::move(value), &Session::noiseSampleChanged); }
void Session::setTappedTempo(std::optional<double> value) { assign(tappedTempo_, std::move(value), &Session::tappedTempoChanged); }
void Session::setKitPadBank(std::int64_t value) {
    // Passes value without std::move because it is needed again for the preference below.
    assign(kitPadBank_, value, &Session::kitPadBankChanged);
    // Runs on each call, even when the bank did not change. It comes after assign, so a slot run
    // directly by kitPadBankChanged finds the new field but not yet the new preference.
    services_.preferences.set("drums.bank", value);
}
void Session::setClipSelection(std::optional<FrameRange> value) { assign(clipSelection_, std::move(value), &Session::clipSelectionChanged); }
void Session::setKnownTempos(std::map<std::string, ClipTempo> value) { assign(knownTempos_, std::move(value), &Session::knownTemposChanged); }
void Session::setDocumentGeneration(std::int64_t value) { assign(documentGeneration_, std::move(value), &Session::documentGenerationChanged); }
void Session::setNoteLength(std::int64_t value) { assign(noteLength_, std::move(value), &Session::noteLengthChanged); }
void Session::setNoteVelocity(std::int64_t value) { assign(noteVelocity_, std::move(value), &Session::noteVelocityChanged); }
void Session::setEditorClipID(std::optional<std::string> value) { assign(editorClipID_, std::move(value), &Session::editorClipIDChanged); }
void Session::setLowerPanel(std::optional<LowerPanel> value) { assign(lowerPanel_, std::move(value), &Session::lowerPanelChanged); }
void Session::setShowsLibrary(bool value) { assign(showsLibrary_, std::move(value), &Session::showsLibraryChanged); }
void Session::setShowsInspector(bool value) { assign(showsInspector_, std::move(value), &Session::showsInspectorChanged); }
void Session::setShowsCommandPalette(bool value) { assign(showsCommandPalette_, std::move(value), &Session::showsCommandPaletteChanged); }
void Session::setHeaderWidth(double value) { assign(headerWidth_, std::move(value), &Session::headerWidthChanged); }
void Session::setIsFullScreen(bool value) { assign(isFullScreen_, std::move(value), &Session::isFullScreenChanged); }
void Session::setAutomationMode(AutomationMode value) {
    assign(automationMode_, value, &Session::automationModeChanged);
    // Saved as the text from rawValue, not as a number. Reordering the modes therefore leaves
    // saved settings readable, while changing those texts does not.
    services_.preferences.set("automationMode", std::string(rawValue(value)));
}
void Session::setShowsExport(bool value) { assign(showsExport_, std::move(value), &Session::showsExportChanged); }
void Session::setFreezingTrackID(std::optional<std::string> value) { assign(freezingTrackID_, std::move(value), &Session::freezingTrackIDChanged); }
// No clamping here or in setHeaderWidth: the caller is responsible for the range of the number.
void Session::setFreezeProgress(double value) { assign(freezeProgress_, std::move(value), &Session::freezeProgressChanged); }
void Session::setExportFiles(std::vector<std::string> value) { assign(exportFiles_, std::move(value), &Session::exportFilesChanged); }
void Session::setLoopEnabled(bool value) { assign(loopEnabled_, std::move(value), &Session::loopEnabledChanged); }
// Range and on/off flag are separate fields with separate signals. An empty range does not clear
// loopEnabled_ here.
void Session::setLoopRange(std::optional<FrameRange> value) { assign(loopRange_, std::move(value), &Session::loopRangeChanged); }
void Session::setMetronomeEnabled(bool value) { assign(metronomeEnabled_, std::move(value), &Session::metronomeEnabledChanged); }
void Session::setFollowPlayhead(bool value) {
    assign(followPlayhead_, value, &Session::followPlayheadChanged);
    // The key is the only link to the saved setting; under another name, the value users already
    // have would no longer be found.
    services_.preferences.set("pref.followPlayhead", value);
}
void Session::setReturnToStartOnStop(bool value) {
    assign(returnToStartOnStop_, value, &Session::returnToStartOnStopChanged);
    services_.preferences.set("pref.returnToStartOnStop", value);
}
void Session::setRecordStandby(bool value) { assign(recordStandby_, std::move(value), &Session::recordStandbyChanged); }
void Session::setAudioAvailable(bool value) { assign(audioAvailable_, std::move(value), &Session::audioAvailableChanged); }
// An empty set is what makes toggleRecording show its hint about arming a track when standby is
// switched on.
void Session::setArmedTrackIDs(std::set<std::string> value) { assign(armedTrackIDs_, std::move(value), &Session::armedTrackIDsChanged); }
void Session::setIsRecording(bool value) { assign(isRecording_, std::move(value), &Session::isRecordingChanged); }
// Holds the notes of the take per string key and is passed whole. A caller that keeps its own map
// pays for a copy; one that moves it in does not.
void Session::setMidiTake(std::map<std::string, std::vector<RecordedNote>> value) { assign(midiTake_, std::move(value), &Session::midiTakeChanged); }
void Session::setRecordStart(std::int64_t value) { assign(recordStart_, std::move(value), &Session::recordStartChanged); }
void Session::setInputName(std::optional<std::string> value) { assign(inputName_, std::move(value), &Session::inputNameChanged); }
void Session::setMidiSources(std::vector<std::string> value) { assign(midiSources_, std::move(value), &Session::midiSourcesChanged); }
// std::nullopt takes the notice away. A notice equal to the current one raises no signal.
void Session::setNotice(std::optional<Notice> value) { assign(notice_, std::move(value), &Session::noticeChanged); }
void Session::setRecoveredName(std::optional<std::string> value) { assign(recoveredName_, std::move(value), &Session::recoveredNameChanged); }
void Session::setTrackColors(std::map<std::string, std::string> value) { assign(trackColors_, std::move(value), &Session::trackColorsChanged); }
void Session::setResizingTrack(bool value) { assign(resizingTrack_, std::move(value), &Session::resizingTrackChanged); }
void Session::setMacroMapping(std::optional<std::string> value) { assign(macroMapping_, std::move(value), &Session::macroMappingChanged); }
void Session::setVisiblePluginWindows(std::set<std::string> value) { assign(visiblePluginWindows_, std::move(value), &Session::visiblePluginWindowsChanged); }
void Session::setVisibleTakes(std::set<std::string> value) { assign(visibleTakes_, std::move(value), &Session::visibleTakesChanged); }
void Session::setVisibleAutomation(std::map<std::string, AutomationParameter> value) { assign(visibleAutomation_, std::move(value), &Session::visibleAutomationChanged); }
void Session::setOpening(std::optional<std::string> value) { assign(opening_, std::move(value), &Session::openingChanged); }
void Session::setIsSaving(bool value) { assign(isSaving_, std::move(value), &Session::isSavingChanged); }
void Session::setAutomationPasses(std::map<std::string, AutomationPass> value) { assign(automationPasses_, std::move(value), &Session::automationPassesChanged); }

} // namespace quorl::studio
