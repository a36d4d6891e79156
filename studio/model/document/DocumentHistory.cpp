/*
 * Keeps a mirror of the engine's history (entries, head, redo target, checkpoints) and runs undo,
 * redo, checkout, checkpoint naming and client renaming on top of it. History moves go to the
 * engine first; refreshHistory then brings the mirror up to date, reading as few entries as it
 * can, and the titles and guards answer from the mirror alone. Undo, redo and checkout end with
 * the full refresh, while naming steps force a history-only refresh because they move neither head
 * nor count. Pointers and references into history_ last only until such a refresh.
 */
#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/ClientNames.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/PreferenceEntries.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/Prompter.h"

#include <QDateTime>
#include <QLocale>

#include <array>

namespace quorl::studio {
namespace {

// Searches from the newest entry, so a head near the end is found quickly, and gives null when the
// mirror doesn't hold that id, as with an empty history. The pointer goes stale once history_ is
// replaced or grows.
const HistoryEntry* headEntry(const std::vector<HistoryEntry>& history, const std::string& head) {
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->id == head) return &*it;
    return nullptr;
}

} // namespace

bool Document::canUndo() const {
    const HistoryEntry* head = headEntry(history_, historyHead_);
    return head != nullptr && !head->parentID.empty();
}

std::string Document::undoTitle() const {
    if (!canUndo()) return localized("Undo");
    return localized("Undo ") + headEntry(history_, historyHead_)->label;
}

std::string Document::redoTitle() const {
    if (redoTargetID_)
        for (const auto& entry : history_)
            if (entry.id == *redoTargetID_) return localized("Redo ") + entry.label;
    return localized("Redo");
}

// Runs undo or redo, passed in as the engine's own function. The refresh happens after a refusal
// too, so the mirror is reread whatever the outcome; the return value tells only whether the move
// succeeded.
bool Document::moveHistory(quorl_status (*move)(quorl_project*, quorl_result*)) {
    quorl_result result{};
    const quorl_status status = move(engine_->handle(), &result);
    if (status != QUORL_STATUS_OK) show(Engine::error(status, result).message, Notice::Tone::warning);
    refresh();
    return status == QUORL_STATUS_OK;
}

void Document::undo() {
    suspendGroup();
    // Tested after suspendGroup, so the answer reflects the mirror as that call leaves it.
    if (!canUndo()) return;
    moveHistory(&quorl_project_undo);
}

void Document::redo() {
    suspendGroup();
    if (!redoTargetID_) return;
    moveHistory(&quorl_project_redo);
}

void Document::checkout(const HistoryEntry& entry) { checkoutEntry(entry); }

// True unless the engine refused; being at the entry already counts as arriving there.
bool Document::checkoutEntry(const HistoryEntry& entry) {
    suspendGroup();
    if (entry.id == historyHead_) return true;
    const auto moved = engine_->checkout(entry.id);
    if (!moved) show(moved.error().message, Notice::Tone::warning);
    // entry may point into history_, which this refresh can replace, so it isn't read afterwards.
    refresh();
    return moved.ok();
}

std::optional<HistoryCheckpoint> Document::checkpoint(const std::string& commitID) const {
    for (const auto& checkpoint : checkpoints_)
        if (checkpoint.commitID == commitID) return checkpoint;
    return std::nullopt;
}

// Returns the engine's message when it refuses and nullopt on success, so promptCheckpoint can
// show the reason and ask again. Without a commitID the current head is named.
std::optional<std::string> Document::nameCheckpoint(const std::string& name, std::optional<std::string> commitID) {
    const std::string commit = commitID.value_or(historyHead_);
    // Asked before the engine is told: afterwards the commit has a checkpoint either way, and a
    // first naming would be announced as a rename.
    const bool hadCheckpoint = checkpoint(commit).has_value();
    const auto named = engine_->setCheckpoint(commit, std::string_view(name));
    if (!named) return named.error().message;
    // Forced because naming changes neither head nor count, and refreshHistory would otherwise
    // return before reading the checkpoints.
    refreshHistory(true);
    const auto now = checkpoint(commit);
    const std::string shown = now ? now->name : name;
    if (hadCheckpoint)
        show(localized("Renamed checkpoint to “") + shown + localized("”"), Notice::Tone::info);
    else
        show(localized("Checkpoint “") + shown + localized("” marks this point"), Notice::Tone::info);
    return std::nullopt;
}

void Document::removeCheckpoint(const std::string& commitID) {
    const auto removed = checkpoint(commitID);
    if (!removed) return;
    (void)engine_->setCheckpoint(commitID, std::nullopt);
    refreshHistory(true);
    show(localized("Removed checkpoint “") + removed->name + localized("” (the step stays in history)"),
         Notice::Tone::info);
}

void Document::goToCheckpoint(const HistoryCheckpoint& checkpoint) {
    const HistoryEntry* found = nullptr;
    for (const auto& entry : history_)
        if (entry.id == checkpoint.commitID) {
            found = &entry;
            break;
        }
    if (found == nullptr) return;
    const HistoryEntry entry = *found; // the checkout's refresh replaces the mirror
    // A refused checkout keeps its warning: saying "At checkpoint" then would be untrue.
    if (checkoutEntry(entry))
        show(localized("At checkpoint “") + checkpoint.name + localized("”"), Notice::Tone::info);
}

void Document::promptCheckpoint(const std::optional<std::string>& commitID) {
    // Fixed before the dialog opens, so the name goes to the step the user was shown even if the
    // head moves meanwhile.
    const std::string commit = commitID.value_or(historyHead_);
    const HistoryEntry* step = nullptr;
    for (const auto& entry : history_)
        if (entry.id == commit) {
            step = &entry;
            break;
        }
    if (step == nullptr) return;
    const bool renaming = checkpoint(commit).has_value();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(step->date.time_since_epoch().count());
    const std::string about =
        "“" + step->label + "”, " + QLocale::system().toString(when, QLocale::ShortFormat).toStdString() +
        ". A checkpoint is a name you can come back to (“Vesk’s Mix”, “Latest arrangement”); it isn’t a step and "
        "changes nothing.";
    Prompter::TextRequest request{localized(renaming ? "Rename checkpoint" : "Name this point in history"),
                                  renaming ? checkpoint(commit)->name : suggestedCheckpointName(),
                                  {renaming ? "Rename" : "Name Checkpoint", localized("Cancel")},
                                  about,
                                  localized("Checkpoint name")};
    QPointer<Document> guard(this);
    // A refused name reopens the question with the typed text and the engine's reason, until one
    // is accepted or the user cancels.
    while (true) {
        const auto name = services_.prompter.askText(request);
        // The question is modal: the session may have gone while it was open.
        if (!name || !guard) return;
        const auto refused = nameCheckpoint(*name, commit);
        if (!refused) return;
        request.text = *name;
        request.message = *refused;
    }
}

namespace {

bool isRenamableOrigin(std::string_view origin) { return origin.starts_with("api:") || origin.starts_with("remote:"); }

std::string withLabel(std::string text, const std::string& label) {
    // Resumes behind the inserted label, so a label that itself holds “%@” isn't expanded again.
    // With “A%@” put into “Rename %@”, the match is at 7 and the next search starts at 10, the end
    // of the text.
    for (auto at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + label.size()))
        text.replace(at, 2, label);
    return text;
}

} // namespace

void Document::promptClientRename(const HistoryEntry& entry) {
    if (!isRenamableOrigin(entry.origin)) return;
    const auto label = entry.originLabel();
    if (!label) return;
    const Prompter::TextRequest request{
        withLabel(localized("Rename “%@” in History"), *label),
        *label,
        {localized("Rename"), localized("Cancel")},
        withLabel(localized("Its changes so far show under the new name, in every project. Anything that connects as "
                            "“%@” from now on is a new client: it's asked for permission again and keeps its own name."),
                  *label),
        localized("New name")};
    QPointer<Document> guard(this);
    const auto name = services_.prompter.askText(request);
    // An unchanged name stops here, since renameClient would store an alias and drop a remembered
    // API permission for nothing.
    if (!name || !guard || *name == *label) return;
    renameClient(entry.origin, *name, services_.clocks.wall());
}

void Document::renameClient(const std::string& origin, const std::string& name, std::chrono::system_clock::time_point at) {
    const QString trimmed = QString::fromStdString(name).trimmed();
    if (!isRenamableOrigin(origin) || trimmed.isEmpty()) return;
    // Stored as seconds since 1 January 2001, as the list has always held them.
    constexpr double referenceDateOffset = 978'307'200.0;
    // A wall time of 1,000,000,000 Unix seconds gives 21,692,800.
    const double until =
        std::chrono::duration<double>(at.time_since_epoch()).count() - referenceDateOffset;
    auto aliases = ClientNames::all(services_.preferences);
    aliases.push_back({origin, trimmed.toStdString(), until});
    ClientNames::setAll(services_.preferences, aliases);
    // Asked for permission again: its remembered answer goes.
    if (origin.starts_with("api:"))
        PreferenceEntries::store(services_.preferences, PreferenceEntries::apiGrantsKey, origin.substr(4), std::nullopt);
    refreshHistory(true);
}

// Tries the cheapest update first: nothing when head and count match, one entry for a plain
// append, two for a moved head, and otherwise the whole list. With force the whole list is read
// regardless. historyEntriesRead_ records how many entries were taken over.
void Document::refreshHistory(bool force) {
    quorl_project* handle = engine_->handle();
    std::string head = Engine::decode(quorl_project_history_head(handle));
    const std::uint64_t count = quorl_project_history_count(handle);
    historyEntriesRead_ = 0;
    if (!force && head == historyHead_ && count == history_.size()) return;

    auto checkpoints = engine_->checkpoints();
    // Compared before setCheckpoints, after which the two would be equal and a changed checkpoint
    // could slip past the moved-head path below.
    const bool checkpointsKept = checkpoints == checkpoints_;
    if (!checkpointsKept) setCheckpoints(checkpoints);
    // Held by reference: nothing below reads the list again before the names are applied.
    const auto& aliases = ClientNames::all(services_.preferences);

    const auto readRedoTarget = [&] {
        std::string target = Engine::decode(quorl_project_history_redo_target(handle));
        setRedoTargetID(target.empty() ? std::nullopt : std::optional(std::move(target)));
    };

    // With 10 entries mirrored and 11 in the engine, the new one is at index 10. The checkpoint
    // count must match the last full read, because this path doesn't reread the checkpoint marks
    // of older entries.
    if (!force && count == history_.size() + 1 && std::int64_t(checkpoints.size()) == lastCheckpointCount) {
        // One new commit on the mirrored head: read just that entry.
        auto entry = engine_->historyEntry(count - 1, {});
        if (entry && entry->isHead && entry->id == head) {
            for (auto parent = history_.rbegin(); parent != history_.rend(); ++parent) {
                if (parent->id != entry->parentID) continue;
                // The parent wasn't the mirrored head, so this is no plain append; leaving the
                // loop falls through to the full read.
                if (!parent->isHead) break;
                // Brings the parent in line with the append: one more child, and no longer the
                // head.
                parent->childCount += 1;
                parent->isHead = false;
                if (!aliases.empty())
                    if (auto name = ClientNames::name(*entry, aliases)) entry->clientName = std::move(name);
                history_.push_back(std::move(*entry));
                historyEntriesRead_ = 1;
                // Edited in place: copying a long history to compare it would cost more than
                // the step it mirrors, and an appended entry always changes the list.
                emit historyChanged();
                setHistoryHead(std::move(head));
                readRedoTarget();
                return;
            }
        }
    }

    // A false return leaves the mirrored entries untouched, so the full read below can take over.
    if (!force && checkpointsKept && count == history_.size() && head != historyHead_ && moveMirroredHead(head)) {
        setHistoryHead(std::move(head));
        readRedoTarget();
        return;
    }

    // Updated only with a full read, which rereads the older entries as well.
    lastCheckpointCount = std::int64_t(checkpoints.size());
    auto entries = engine_->history();
    if (!aliases.empty())
        for (auto& entry : entries)
            if (auto name = ClientNames::name(entry, aliases)) entry.clientName = std::move(name);
    historyEntriesRead_ = entries.size();
    setHistory(std::move(entries));
    setHistoryHead(std::move(head));
    readRedoTarget();
}

bool Document::moveMirroredHead(const std::string& head) {
    // An undo, a redo or a checkout only moves the head: of the entries the mirror holds, just
    // the one left and the one reached change (their head mark), so only those two are read.
    // The commits are only ever appended to, so the mirror's positions are the engine's.
    const auto positionOf = [&](const std::string& id) -> std::optional<std::size_t> {
        for (std::size_t at = history_.size(); at-- > 0;)
            if (history_[at].id == id) return at;
        return std::nullopt;
    };
    const auto left = positionOf(historyHead_);
    const auto reached = positionOf(head);
    // An empty mirror also ends here, so history_.size() - 1 below can't wrap around.
    if (!left || !reached || *left == *reached) return false;
    // A ledger put in place whole (a reload) may hold as many commits: its last one tells.
    quorl_history_entry last{};
    if (quorl_project_history_at(engine_->handle(), history_.size() - 1, &last) != QUORL_STATUS_OK ||
        Engine::decode(last.id) != history_.back().id)
        return false;
    const auto& aliases = ClientNames::all(services_.preferences);
    // Both entries are gathered here first: a failed read or a mismatched id on the second must
    // not leave the first already replaced.
    std::array<HistoryEntry, 2> read;
    const std::array<std::size_t, 2> positions{*left, *reached};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const HistoryEntry& mirrored = history_[positions[i]];
        auto entry = engine_->historyEntry(positions[i], {});
        if (!entry || entry->id != mirrored.id) return false;
        // The checkpoints are the mirrored ones, so is each entry's name.
        entry->checkpoint = mirrored.checkpoint;
        if (!aliases.empty())
            if (auto name = ClientNames::name(*entry, aliases)) entry->clientName = std::move(name);
        read[i] = std::move(*entry);
    }
    if (read[0].isHead || !read[1].isHead) return false;
    for (std::size_t i = 0; i < positions.size(); ++i) history_[positions[i]] = std::move(read[i]);
    historyEntriesRead_ = positions.size();
    // Earlier entries changed in place: the views' indexes of them are stale.
    ++historyRewrites_;
    emit historyChanged();
    return true;
}

// Records what counts as saved: the given marker, or else the mirror's current head, length and
// checkpoints. The recovered name is dropped only if the document has a URL, and savedChanged goes
// out last, when the other fields are settled.
void Document::markSaved(std::optional<SavedMarker> marker) {
    savedMarker = marker ? std::move(*marker)
                         : SavedMarker{historyHead_, std::int64_t(history_.size()), checkpoints_};
    clientDataEdited = false;
    openedIncomplete_ = false;
    if (documentURL_) setRecoveredName(std::nullopt);
    clearRecovery();
    emit savedChanged();
}

} // namespace quorl::studio
