/*
 * Keeps one API client's history group lined up with the engine's batches, runs command batches,
 * and answers small questions about tracks, clips, macros and names. An open group outlives its
 * engine batch: an edit of another origin ends the batch through suspendGroup, and the next edit
 * of the group's own origin begins a new one, so one group may yield several steps. Whatever ends
 * a batch then calls refresh, which brings the mirrored state and history up to date. A repeating
 * timer follows background renders until none is pending.
 */
#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace quorl::studio {

// The transport clock is built from services_, not from the moved-from parameter, which relies on
// services_ being declared before it. engine_ starts empty, and the batch and poll methods
// dereference it unchecked, so it must be set before they run.
Document::Document(SessionServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), transportClock_(services_.timers, services_.clocks),
      plugins_(std::make_unique<PluginHost>()) {}

Document::~Document() = default;

// ---------------------------------------------------------------- client groups

void Document::prepareGroup(const std::string& origin) {
    if (!group_) return;
    if (group_->origin != origin) {
        suspendGroup();
        return;
    }
    if (group_->engineOpen) return;
    engine_->beginBatch(group_->label);
    engine_->setBatchOwner(group_->origin);
    group_->engineOpen = true;
}

void Document::suspendGroup() {
    if (!group_ || !group_->engineOpen) return;
    // Cleared before the refresh, so a call that came back here meanwhile would return at the
    // guard instead of ending a second batch.
    group_->engineOpen = false;
    quorl_result result{};
    (void)quorl_project_end_batch(engine_->handle(), &result);
    refresh();
}

std::optional<std::string> Document::beginGroup(const std::string& origin, const std::string& label,
                                               std::uint64_t owner) {
    if (group_) {
        if (group_->owner == owner)
            return localized("This client's group “") + group_->label + localized("” is still open");
        return localized("Another client's group (“") + group_->label +
               localized("”) is open; try again when it ends");
    }
    // The history size marks where the group's steps can begin. No engine batch opens yet;
    // prepareGroup does that at the first edit.
    group_ = ExternalGroup{origin, label, owner, std::int64_t(history_.size()), false};
    return std::nullopt;
}

std::vector<std::string> Document::endGroup() {
    if (!group_) return {};
    // Ending the batch first records the last edits and refreshes history_, so their step is among
    // the ids gathered below.
    suspendGroup();
    const ExternalGroup ended = std::move(*group_);
    group_.reset();
    std::vector<std::string> ids;
    const auto first = std::size_t(std::max<std::int64_t>(ended.firstIndex, 0));
    // Steps of other origins may lie between the group's own: with 5 entries at the start and new
    // ones from the client, the studio and the client, entries 5 and 7 are returned.
    for (std::size_t i = first; i < history_.size(); ++i)
        if (history_[i].origin == ended.origin) ids.push_back(history_[i].id);
    return ids;
}

bool Document::batch(const std::string& label, const std::function<void()>& edits) {
    prepareGroup(editFor(label).origin);
    const std::string headBefore = Engine::decode(quorl_project_history_head(engine_->handle()));
    const std::uint64_t countBefore = quorl_project_history_count(engine_->handle());
    engine_->beginBatch(label);
    if (edits) edits();
    quorl_result result{};
    const quorl_status status = quorl_project_end_batch(engine_->handle(), &result);
    // Runs even when the engine refused, so the mirror follows whatever the edits left behind.
    refresh();
    if (status != QUORL_STATUS_OK) return false;
    if (Engine::decode(quorl_project_history_head(engine_->handle())) != headBefore) return true;
    return quorl_project_history_count(engine_->handle()) != countBefore;
}

std::optional<Track> Document::primaryTrack() const {
    if (!selection_.primaryTrackID) return std::nullopt;
    if (const Track* track = state_.track(*selection_.primaryTrackID)) return *track;
    return std::nullopt;
}

std::optional<AudioClip> Document::editorAudioClip() const {
    if (!editorClipID_) return std::nullopt;
    if (const AudioClip* clip = state_.audioClip(*editorClipID_)) return *clip;
    return std::nullopt;
}

void Document::showInEditor(const std::string& clipID) {
    setEditorClipID(clipID);
    if (const MidiClip* midi = state_.midiClip(clipID)) {
        const MidiSource* source = state_.midiSource(midi->sourceID);
        // A clip whose source is not in the state is framed as one without notes.
        static const NoteItems none;
        pianoViewport_.frame(*midi, source != nullptr ? source->notes.notes() : none);
    }
}

void Document::selectOnlyTrack(const std::string& trackID) {
    Selection next = selection_;
    next.trackIDs = {trackID};
    next.primaryTrackID = trackID;
    setSelection(std::move(next));
}

std::optional<Macro> Document::macro(const std::string& macroID) const {
    for (const auto& macro : state_.macros.notes())
        if (macro.id == macroID) return macro;
    return std::nullopt;
}

// ---------------------------------------------------------------- text

std::string Document::suggestedCheckpointName() const {
    std::set<std::string> taken;
    for (const auto& checkpoint : checkpoints_) taken.insert(QString::fromStdString(checkpoint.name).toLower().toStdString());
    // Ends because finitely many names are taken. With two checkpoints, one called "checkpoint 3",
    // it starts at 3, finds that taken and gives "Checkpoint 4".
    for (std::size_t n = checkpoints_.size() + 1;; ++n) {
        // Built from plain digits so no locale's grouping or numerals reach the name.
        std::string name = localized("Checkpoint ") + std::to_string(n);
        if (taken.count(QString::fromStdString(name).toLower().toStdString()) == 0) return name;
    }
}

std::string Document::tempoText(double tempo) {
    // The bound keeps the cast within long long; NaN and infinity fail the first test. 119.999 is
    // not whole, so it reads "120.00".
    if (std::isfinite(tempo) && tempo == std::floor(tempo) && std::fabs(tempo) < 1e15)
        return std::to_string(static_cast<long long>(tempo));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", tempo);
    return text;
}

// ---------------------------------------------------------------- background renders

void Document::pollWarps() {
    const std::uint64_t pending = quorl_project_poll_warps(engine_->handle());
    std::set<std::string> rendering;
    if (pending != 0) {
        for (const AudioClip& clip : state_.audioClips.notes()) {
            // Only clips altered in one of these ways are worth asking the engine about.
            const bool canRender = !clip.warp.empty() || clip.sound.reversed || clip.sound.transpose != 0.0 ||
                                   !clip.pitchEdits.empty();
            if (canRender && quorl_project_region_warp_rendering(engine_->handle(), clip.id.c_str()) != 0)
                rendering.insert(clip.id);
        }
    }
    // With nothing pending the set is empty, so the last marks are cleared before the timer stops.
    setRenderingClipIDs(std::move(rendering));
    if (pending == 0) {
        warpPollTimer.cancel();
        return;
    }
    // Each tick runs this method again, so a running timer is kept rather than replaced from
    // inside its own callback.
    if (warpPollTimer) return;
    QPointer<Document> guard(this);
    warpPollTimer = Timer(services_.timers, services_.timers.repeating(std::chrono::milliseconds(50), [guard] {
        if (guard) guard->pollWarps();
    }));
}

} // namespace quorl::studio
