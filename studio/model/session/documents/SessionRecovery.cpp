// Autosave and crash recovery: while the document has unsaved changes a copy of it is kept in
// the recovery folder, and copies that earlier runs left behind are offered back at launch.
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/DurableFile.h"
#include "studio/model/seams/Prompter.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through untouched.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

// A copy is a pair with one stem: the package "X.quorl" and its descriptor "X.json" beside it.
fs::path descriptorOf(const fs::path& package) {
    fs::path descriptor = package;
    descriptor.replace_extension(".json");
    return descriptor;
}

bool writeDescriptor(const fs::path& target, const std::string& bytes) {
    // writeDurably gives a result that tests true on failure, so it is negated to make true mean
    // written.
    return !quorl::studio::writeDurably(target, bytes.data(), bytes.size());
}

// Errors are ignored, so it may be called when either half, or both, no longer exists.
void removeRecoveryFiles(const fs::path& package) {
    std::error_code ignored;
    fs::remove_all(package, ignored);
    fs::remove(descriptorOf(package), ignored);
}

} // namespace

fs::path Session::recoveryFolder() { return applicationSupport() / "Recovery"; }

// The id is upper-cased here, and pendingRecoveries upper-cases both sides when it compares, so
// the case of an id never matters.
fs::path Session::recoveryPackage() const { return recoveryFolder() / (upper(recoveryID) + ".quorl"); }

// Calling it again while the timer runs changes nothing. The timer ticks on regardless of the
// document; autosave decides at each tick whether there is work to do.
void Session::startAutosave() {
    if (autosaveTimer.active()) return;
    QPointer<Session> guard(this);
    autosaveTimer = Timer(services_.timers, services_.timers.repeating(autosaveInterval, [guard] {
        if (guard) guard->autosave(true);
    }));
}

// Writes the package first and the descriptor after it, because pendingRecoveries finds copies
// through their descriptors. When any of the states tested here holds, nothing is queued; the next
// tick simply tries again.
void Session::autosave(bool inBackground) {
    if (!isDirty() || exportRunning() || clips_.freezingTrackID() || transport_.isRecording() || autosaving) return;
    // Stands for the document's state by its place in the history. An equal marker means the
    // recovery copy already holds this state, so a document left unsaved but untouched isn't
    // written again at every tick.
    SavedMarker marker{historyHead_, std::int64_t(history_.size()), checkpoints_};
    if (autosavedMarker && *autosavedMarker == marker) return;
    std::error_code error;
    fs::create_directories(recoveryFolder(), error);
    if (error) return;

    QJsonObject descriptor;
    descriptor["name"] = QString::fromStdString(displayName());
    descriptor["document"] = QString::fromStdString(documentURL_.value_or(std::string()));
    // Seconds since the epoch as a double; offerRecoveries multiplies them by 1000 for Qt's
    // milliseconds.
    const auto now = std::chrono::duration<double>(services_.clocks.wall().time_since_epoch()).count();
    descriptor["saved"] = now;
    const std::string json = QJsonDocument(descriptor).toJson(QJsonDocument::Compact).toStdString();
    const fs::path package = recoveryPackage();

    // The caller waits for this route. The marker moves only when both package and descriptor were
    // written, so a failure is tried again by the next autosave.
    if (!inBackground) {
        if (!engine_->save(package)) return;
        if (writeDescriptor(descriptorOf(package), json)) autosavedMarker = marker;
        return;
    }
    auto job = engine_->beginSave(package);
    if (!job) return;
    // Set only once a job exists, because the posted step below is what clears it; set before a
    // failed beginSave, it would block every later autosave.
    autosaving = true;
    QPointer<Session> guard(this);
    // Keeps the engine alive until its copy is finished, and lets the end step tell whether the
    // session has moved on to another engine.
    std::shared_ptr<Engine> saver = engine_;
    // Remembered to notice a clearRecovery that happens while the copy is being written.
    const std::uint64_t clears = recoveryClears;
    saver->finishSave(std::move(job).value(), [guard, saver, package, json, marker, clears](EngineResult<void> done) {
        if (!guard) return;
        // A copy that has already ended answers at once; it counts as running until the next turn
        // of the main thread all the same, so an open or a save made right after it began is
        // always seen as made during the copy, however fast the copy's thread was.
        guard->services_.timers.post([guard, saver, package, json, marker, clears, done = std::move(done)] {
            if (!guard) return;
            Session& session = *guard;
            // Cleared ahead of the checks, so the early returns below also let the next autosave
            // run.
            session.autosaving = false;
            if (session.engine_ != saver || !done) return;
            // Saved (or cleared) while the copy was written: the copy is stale, so it goes too.
            if (session.recoveryClears != clears) {
                removeRecoveryFiles(package);
                return;
            }
            // The marker dates from the start of the copy. Edits made while it was written give a
            // different marker, so the next tick saves again.
            if (writeDescriptor(descriptorOf(package), json)) session.autosavedMarker = marker;
        });
    });
}

// Lists the copies newest first. An entry that can't be read or parsed, or whose package is gone,
// is skipped without failing the rest; an unreadable folder gives an empty list.
std::vector<Session::Recovery> Session::pendingRecoveries(const std::optional<std::string>& excluding) {
    std::vector<Recovery> found;
    std::error_code error;
    fs::directory_iterator entries(recoveryFolder(), error);
    if (error) return found;
    const std::optional<std::string> skipped = excluding ? std::optional(upper(*excluding)) : std::nullopt;
    for (const auto& entry : entries) {
        const fs::path path = entry.path();
        // The scan goes by descriptors, so a package without one is not listed.
        if (path.extension() != ".json") continue;
        if (skipped && upper(path.stem().string()) == *skipped) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QJsonParseError parsed{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parsed);
        if (parsed.error != QJsonParseError::NoError || !document.isObject()) continue;
        fs::path package = path;
        package.replace_extension(".quorl");
        if (!fs::exists(package, error)) continue;
        const QJsonObject object = document.object();
        Recovery recovery;
        recovery.package = package;
        const QJsonValue documentValue = object.value("document");
        if (documentValue.isString() && !documentValue.toString().isEmpty())
            recovery.document = documentValue.toString().toStdString();
        const QJsonValue name = object.value("name");
        recovery.name = name.isString() ? name.toString().toStdString() : localized("Untitled");
        const QJsonValue saved = object.value("saved");
        const double seconds = saved.isDouble() ? saved.toDouble() : 0.0;
        // Kept finite because the sort below compares it, and a NaN would break its ordering. A
        // descriptor without a usable time gets 0 and sorts last.
        recovery.saved = std::isfinite(seconds) ? seconds : 0.0;
        found.push_back(std::move(recovery));
    }
    std::stable_sort(found.begin(), found.end(), [](const Recovery& a, const Recovery& b) { return a.saved > b.saved; });
    return found;
}

void Session::offerRecoveries() {
    // This session's own copy is left out by its id.
    for (const Recovery& recovery : pendingRecoveries(recoveryID)) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(std::int64_t(recovery.saved * 1000.0));
        const std::string date = QLocale().toString(when, QLocale::ShortFormat).toStdString();
        Prompter::Choice choice;
        choice.title = localized("Recover unsaved work on “") + recovery.name + localized("”?");
        if (recovery.document)
            choice.message = localized("Quorl didn't quit normally. Your work as of ") + date +
                             localized(" was kept (the saved project, ") + fs::path(*recovery.document).filename().string() +
                             localized(", is untouched). It opens as an unsaved project; save it to keep it.");
        else
            choice.message = localized("Quorl didn't quit normally. Your work as of ") + date +
                             localized(" was kept. It opens as an unsaved project; save it to keep it.");
        choice.buttons = {localized("Recover"), localized("Discard"), localized("Later")};
        choice.style = Prompter::Style::informational;
        // Recover ends the round whether or not it succeeds, so one call recovers at most one
        // copy. Discard deletes the copy and asks about the next; Later leaves this copy and the
        // remaining ones for another time.
        switch (services_.prompter.choose(choice)) {
        case 0: {
            if (!confirmDiscardingChanges(localized("recover “") + recovery.name + localized("”"))) return;
            const std::string package = recovery.package.string();
            openNow(package);
            // openNow returns no result that is used here, so success is read from the document's
            // URL having become the package.
            if (documentURL_ != package) return; // the open said why
            markRecovered(recovery.name, package);
            show(localized("Recovered “") + recovery.name + localized("”: save it to keep it"), Notice::Tone::success);
            return;
        }
        case 1:
            discard(recovery);
            continue;
        default:
            return;
        }
    }
}

void Session::discard(const Recovery& recovery) { removeRecoveryFiles(recovery.package); }

void Session::clearRecovery() {
    // Raised first of all, so a background copy still being written finds a different count when
    // it ends and removes its own files.
    ++recoveryClears;
    removeRecoveryFiles(recoveryPackage());
    // Without this, a later return to the same history state would count as already copied
    // although the files are gone.
    autosavedMarker.reset();
    // The package the work was recovered from is kept for as long as the document has no URL.
    if (recoveredPackage && documentURL_) {
        removeRecoveryFiles(*recoveredPackage);
        recoveredPackage.reset();
    }
}

} // namespace quorl::studio
