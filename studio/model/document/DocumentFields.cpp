/*
 * Gives the rest of Document one way to write its observable state. Most setters hand the new
 * value, the member and its signal to assign, which takes the value over and tells listeners. Two
 * do more: the history list also counts its rewrites, and the follow-playhead flag is also written
 * to the preferences. One signal covers one field, so a caller that changes several related fields
 * decides by its call order what a listener sees in between.
 */
#include "studio/model/document/Document.h"

#include "studio/model/seams/Preferences.h"

// The observed fields: each setter stores, and signals only when the value changed.

namespace quorl::studio {

// refresh passes a fully read state here and then emits stateRead itself, so a listener that must
// hear of a completed read even when it brought an equal state needs that signal, not
// stateChanged.
void Document::setState(ProjectState value) { assign(state_, std::move(value), &Document::stateChanged); }
void Document::setPluginGeneration(std::int64_t value) { assign(pluginGeneration_, std::move(value), &Document::pluginGenerationChanged); }
void Document::setDocumentURL(std::optional<std::string> value) { assign(documentURL_, std::move(value), &Document::documentURLChanged); }
// Compares before storing because the two cases differ: an equal list is still taken over, yet
// leaves historyRewrites_ and the signal alone. An append by refreshHistory bypasses this setter
// and leaves the counter as it was.
void Document::setHistory(std::vector<HistoryEntry> value) {
    if (value == history_) {
        history_ = std::move(value);
        return;
    }
    // Raised before the signal, so that a listener comparing the counter with one it kept already
    // sees the new number.
    ++historyRewrites_;
    history_ = std::move(value);
    emit historyChanged();
}
// refreshHistory calls this after the list has changed, so while historyChanged is being handled
// historyHead_ may still name the previous head, and canUndo answers for that one.
void Document::setHistoryHead(std::string value) { assign(historyHead_, std::move(value), &Document::historyHeadChanged); }
// nullopt means there is nothing to redo; redo() returns on it without asking the engine.
void Document::setRedoTargetID(std::optional<std::string> value) { assign(redoTargetID_, std::move(value), &Document::redoTargetIDChanged); }
void Document::setCheckpoints(std::vector<HistoryCheckpoint> value) { assign(checkpoints_, std::move(value), &Document::checkpointsChanged); }
void Document::setRecentProjects(std::vector<std::string> value) { assign(recentProjects_, std::move(value), &Document::recentProjectsChanged); }
void Document::setSelection(Selection value) { assign(selection_, std::move(value), &Document::selectionChanged); }
void Document::setFocus(EditingFocus value) { assign(focus_, std::move(value), &Document::focusChanged); }
void Document::setDraggingNotes(bool value) { assign(draggingNotes_, std::move(value), &Document::draggingNotesChanged); }
void Document::setGrid(GridDivision value) { assign(grid_, std::move(value), &Document::gridChanged); }
void Document::setPianoTool(PianoTool value) { assign(pianoTool_, std::move(value), &Document::pianoToolChanged); }
void Document::setArrangementTool(ArrangementTool value) { assign(arrangementTool_, std::move(value), &Document::arrangementToolChanged); }
void Document::setEditorLane(std::optional<std::int64_t> value) { assign(editorLane_, std::move(value), &Document::editorLaneChanged); }
void Document::setRenderingClipIDs(std::set<std::string> value) { assign(renderingClipIDs_, std::move(value), &Document::renderingClipIDsChanged); }
void Document::setDocumentGeneration(std::int64_t value) { assign(documentGeneration_, std::move(value), &Document::documentGenerationChanged); }
void Document::setEditorClipID(std::optional<std::string> value) { assign(editorClipID_, std::move(value), &Document::editorClipIDChanged); }
void Document::setLowerPanel(std::optional<LowerPanel> value) { assign(lowerPanel_, std::move(value), &Document::lowerPanelChanged); }
void Document::setShowsLibrary(bool value) { assign(showsLibrary_, std::move(value), &Document::showsLibraryChanged); }
void Document::setShowsInspector(bool value) { assign(showsInspector_, std::move(value), &Document::showsInspectorChanged); }
void Document::setShowsCommandPalette(bool value) { assign(showsCommandPalette_, std::move(value), &Document::showsCommandPaletteChanged); }
void Document::setHeaderWidth(double value) { assign(headerWidth_, std::move(value), &Document::headerWidthChanged); }
void Document::setIsFullScreen(bool value) { assign(isFullScreen_, std::move(value), &Document::isFullScreenChanged); }
void Document::setShowsExport(bool value) { assign(showsExport_, std::move(value), &Document::showsExportChanged); }
void Document::setExportFiles(std::vector<std::string> value) { assign(exportFiles_, std::move(value), &Document::exportFilesChanged); }
// The preference is written on each call, also when the flag already had that value, and after the
// change signal has gone out.
void Document::setFollowPlayhead(bool value) {
    assign(followPlayhead_, value, &Document::followPlayheadChanged);
    services_.preferences.set("pref.followPlayhead", value);
}
void Document::setArmedTrackIDs(std::set<std::string> value) { assign(armedTrackIDs_, std::move(value), &Document::armedTrackIDsChanged); }
void Document::setInputName(std::optional<std::string> value) { assign(inputName_, std::move(value), &Document::inputNameChanged); }
void Document::setMidiSources(std::vector<std::string> value) { assign(midiSources_, std::move(value), &Document::midiSourcesChanged); }
// show relies on the stored value: its timer clears the notice only if notice_ still equals the
// one it posted, so a different, newer notice is not cut short.
void Document::setNotice(std::optional<Notice> value) { assign(notice_, std::move(value), &Document::noticeChanged); }
void Document::setRecoveredName(std::optional<std::string> value) { assign(recoveredName_, std::move(value), &Document::recoveredNameChanged); }
void Document::setTrackColors(std::map<std::string, std::string> value) { assign(trackColors_, std::move(value), &Document::trackColorsChanged); }
void Document::setResizingTrack(bool value) { assign(resizingTrack_, std::move(value), &Document::resizingTrackChanged); }
void Document::setMacroMapping(std::optional<std::string> value) { assign(macroMapping_, std::move(value), &Document::macroMappingChanged); }
void Document::setVisiblePluginWindows(std::set<std::string> value) { assign(visiblePluginWindows_, std::move(value), &Document::visiblePluginWindowsChanged); }
void Document::setVisibleTakes(std::set<std::string> value) { assign(visibleTakes_, std::move(value), &Document::visibleTakesChanged); }
void Document::setVisibleAutomation(std::map<std::string, AutomationParameter> value) { assign(visibleAutomation_, std::move(value), &Document::visibleAutomationChanged); }
void Document::setOpening(std::optional<std::string> value) { assign(opening_, std::move(value), &Document::openingChanged); }
void Document::setIsSaving(bool value) { assign(isSaving_, std::move(value), &Document::isSavingChanged); }
void Document::setAutomationPasses(std::map<std::string, AutomationPass> value) { assign(automationPasses_, std::move(value), &Document::automationPassesChanged); }

} // namespace quorl::studio
