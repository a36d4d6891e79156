#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"

#include <algorithm>

namespace quorl::studio {

bool Document::commit(const EditContext& edit, const EditOperation& body) {
    const auto refused = apply(edit, body);
    if (!refused) return true;
    report(edit, refused->message);
    return false;
}

bool Document::commit(const std::string& label, const std::string& origin, const EditOperation& body) {
    return commit(editFor(label, origin), body);
}

EditContext Document::editFor(const std::string& label, const std::string& origin) const {
    if (edit_ == nullptr) return EditContext{origin, label, std::nullopt, nullptr};
    EditContext edit = *edit_;
    if (!edit.label) edit.label = label;
    return edit;
}

std::optional<EngineError> Document::apply(const EditContext& edit, const EditOperation& body) {
    prepareGroup(edit.origin);
    // History labels are stored with the project: never with the lookup's marks.
    const std::string label = withoutMarks(edit.label.value_or(std::string()));
    // Read after the group preparation, whose refresh may have moved the revision.
    const auto outcome = engine_->commitAs(label, edit.origin, [&] { return body(state_.revision); });
    refresh();
    if (outcome.ok()) return std::nullopt;
    return outcome.error();
}

void Document::report(const EditContext& edit, const std::string& message) {
    // The first refusal of an API call is the one its client hears about.
    if (edit.errors != nullptr) {
        edit.errors->report(message);
        return;
    }
    show(message, Notice::Tone::warning);
}

void Document::reportExternal(const std::string& message) { report(editFor(std::string()), message); }

std::optional<ProjectState> Document::readState() {
    if (services_.runtime.refuseSnapshot && services_.runtime.refuseSnapshot(engine_->handle())) return std::nullopt;
    ProjectState state = engine_->snapshot();
    // The bridge answers a failed read with the empty state, which is also what a new project
    // reads as before its first edit; only then ask the engine once more whether it can read.
    if (state.revision == 0 && state == ProjectState{}) {
        quorl_snapshot* probe = nullptr;
        quorl_result result{};
        const bool readable =
            quorl_project_snapshot_create(engine_->handle(), &probe, &result) == QUORL_STATUS_OK && probe != nullptr;
        quorl_snapshot_destroy(probe);
        if (!readable) return std::nullopt;
    }
    return state;
}

void Document::refresh() {
    auto fresh = readState();
    if (!fresh) {
        // Carrying on with an empty state would drop every live plug-in with its unsaved
        // edits, empty the selection and the armed set, and send the next edit at revision 0.
        show(localized("The project couldn't be read from the engine, so the studio still shows it as it was."),
             Notice::Tone::warning);
        return;
    }
    const auto previousClock = clockBeforeRefresh;
    setState(std::move(*fresh));
    emit stateRead();

    clockBeforeRefresh = state_.clock;
    if (previousClock && !(*previousClock == state_.clock)) keepMusicalPositions(*previousClock);

    // Most edits leave the tracks and their order as they were: the ids are compared where
    // they stand and copied only when they moved. Tracks still shared with the list the ids
    // were taken from hold those ids, so only the tracks read anew are compared.
    const auto& tracks = state_.tracks.notes();
    const auto& ids = transportClock_.trackIDs;
    bool sameTrackIDs = tracks.size() == ids.size() && trackIDsRead_.notes().size() == ids.size();
    if (sameTrackIDs)
        tracks.forEachChunkApart(trackIDsRead_.notes(), [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; sameTrackIDs && at < to; ++at) sameTrackIDs = tracks[at].id == ids[at];
        });
    if (sameTrackIDs) trackIDsRead_ = state_.tracks;

    if (!armedTrackIDs_.empty()) {
        std::set<std::string> kept;
        for (const auto& id : armedTrackIDs_)
            if (state_.track(id) != nullptr) kept.insert(id);
        if (kept.size() != armedTrackIDs_.size()) setArmedTrackIDs(std::move(kept));
    }

    refreshHistory(false);

    Selection reconciled = selection_;
    reconciled.reconcile(state_, selectedNoteHomes_);
    if (!(reconciled == selection_)) setSelection(std::move(reconciled));

    if (!sameTrackIDs) {
        // Read again: the signals above may have refreshed the state.
        std::vector<std::string> trackIDs;
        trackIDs.reserve(state_.tracks.notes().size());
        for (const auto& track : state_.tracks.notes()) trackIDs.push_back(track.id);
        transportClock_.trackIDs = std::move(trackIDs);
        trackIDsRead_ = state_.tracks;
    }

    if (editorClipID_ && state_.audioClip(*editorClipID_) == nullptr && state_.midiClip(*editorClipID_) == nullptr)
        setEditorClipID(std::nullopt);

    QPointer<Document> guard(this);
    plugins_->sync(state_, *engine_, [guard] {
        if (guard) guard->pluginsDidChange();
    });
    pollWarps();
    refreshRemoteAccessories();
    reportEngineLimits();
}

void Document::show(const std::string& text, Notice::Tone tone, bool undoable, std::optional<std::string> reveal) {
    Notice posted = Notice::make(text, tone, undoable ? std::optional(state_.revision) : std::nullopt, reveal);
    setNotice(posted);
    noticeTask.cancel();
    if (reveal) return; // stays until replaced or dismissed
    const auto delay = tone == Notice::Tone::warning || undoable ? std::chrono::milliseconds(5000)
                                                                  : std::chrono::milliseconds(2600);
    QPointer<Document> guard(this);
    noticeTask = Timer(services_.timers, services_.timers.singleShot(delay, [guard, posted] {
        if (guard && guard->notice_ == posted) guard->setNotice(std::nullopt);
    }));
}

} // namespace quorl::studio
