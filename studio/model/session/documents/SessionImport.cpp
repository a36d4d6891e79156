/*
 * Brings audio files into the session, either straight onto tracks or first as sources to be
 * placed later. The direct way decodes the files on the background executor and then hands the
 * whole list over in one step on the main thread; the file panel ends in this same way once a
 * target track is worked out. The other way commits a file as a source without a clip, and a later
 * placing puts that source, or a part of it, on a track and selects the new clip.
 */
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/documents/AudioImport.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/document/SessionSupport.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

// Makes two spellings of one path compare equal by resolving links and relative parts on disk. If
// the disk can't answer, the path is only tidied as text, so "a/../b" becomes "b".
fs::path standardised(const std::string& path) {
    std::error_code error;
    auto made = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::path(path).lexically_normal() : made;
}

// One import's decoding: every file is one job on the background executor, and the job that
// finishes last hands the import back to the main thread.
struct DecodeRun {
    std::vector<std::string> files;
    // Counts the jobs still to finish; the job that takes it to zero posts the import.
    std::atomic<std::size_t> left{0};
};

} // namespace

const std::vector<std::string_view>& Session::audioTypes() { return AudioImport::extensions(); }

bool Session::isAudioFile(const std::string& path) { return AudioImport::isAudioFile(path); }

bool Session::importAudio(const std::vector<std::string>& files, const std::optional<std::string>& onto,
                          std::int64_t at) {
    // Files of other types are dropped without a word as long as one audio file remains: three
    // files of which two are audio announce "2 files".
    std::vector<std::string> kept;
    for (const auto& file : files)
        if (isAudioFile(file)) kept.push_back(file);
    if (kept.empty()) {
        show(localized("Those files aren't audio Quorl can read"), Notice::Tone::warning);
        return false;
    }
    // A single file is announced only when its size can be read and exceeds noticeBytes; several
    // files are always announced.
    if (kept.size() == 1) {
        std::error_code error;
        const auto size = fs::file_size(kept.front(), error);
        if (!error && size > AudioImport::noticeBytes)
            show(localized("Importing ") + support::stem(kept.front()) + localized("…"), Notice::Tone::info);
    } else {
        show(localized("Importing ") + std::to_string(kept.size()) + localized(" files…"), Notice::Tone::info);
    }

    auto run = std::make_shared<DecodeRun>();
    run->files = kept;
    // Set before the first job is queued, because a job may finish while the loop is still queuing
    // the rest.
    run->left = kept.size();
    // The guard turns null when the session is destroyed, so a late decode then imports nothing.
    // The scheduler is held by reference and has to outlive the jobs.
    QPointer<Session> guard(this);
    MainThreadScheduler& mainThread = services_.timers;
    for (const auto& file : kept)
        services_.background.run([run, file, guard, onto, at, &mainThread] {
            // A file that fails to decode leaves its failure for the import step to report.
            (void)quorl_audio_predecode(file.c_str());
            // fetch_sub returns the count before subtracting: three jobs see 3, 2 and 1, and only
            // the one that sees 1 goes on.
            if (run->left.fetch_sub(1) != 1) return;
            mainThread.post([run, guard, onto, at] {
                if (guard) (void)guard->clips().importDecoded({run->files.begin(), run->files.end()}, onto, at);
            });
        });
    // True means the decoding was queued, not that any clip exists yet.
    return true;
}

void Session::presentImportPanel(const std::optional<std::string>& onto) {
    Prompter::FilePanel panel;
    panel.title = localized("Choose audio to add at the playhead");
    for (auto extension : audioTypes()) panel.extensions.emplace_back(extension);
    panel.multiple = true;
    const auto chosen = services_.prompter.open(panel);
    if (chosen.empty()) return;
    std::optional<std::string> target = onto;
    // Without a given track the primary one is used, unless it is a bus or takes notes but no
    // audio; then the import gets no target.
    if (!target)
        if (const auto primary = primaryTrack()) {
            const bool notesOnly = primary->input.audio == AudioInput::none && primary->input.notes;
            if (primary->kind != TrackKind::bus && !notesOnly) target = primary->id;
        }
    (void)importAudio(chosen, target, transportClock_.position());
}

std::optional<std::string> Session::importSource(const std::string& file) {
    // Sources already in the session are compared first, so importing a known file returns its
    // existing id without a commit.
    const fs::path wanted = standardised(file);
    for (const auto& source : state_.sources.notes())
        if (standardised(source.path) == wanted) return source.id;
    if (!isAudioFile(file)) {
        show(localized("That file isn't audio Quorl can read"), Notice::Tone::warning);
        return std::nullopt;
    }
    std::optional<std::string> sourceID;
    const bool added = commit(localized("Import ") + support::stem(file), "ui", [&](std::uint64_t revision) {
        return engine_->importSource(file, sourceID, revision);
    });
    if (!added) return std::nullopt;
    return sourceID;
}

void Session::placeSource(const std::string& sourceID, const std::optional<FrameRange>& range,
                          const std::optional<std::string>& onto, std::int64_t at) {
    const AudioSource* source = state_.source(sourceID);
    if (source == nullptr) return;
    // A range read from a drag may reach past the source; only its frames can be placed.
    std::optional<FrameRange> part = range;
    if (part) {
        // The end is clamped from the new start, so the range can't turn negative. With 1000
        // frames, -200 to 1500 becomes 0 to 1000, while 1200 to 1500 becomes 1000 to 1000 and is
        // refused as empty.
        part->start = std::clamp<std::int64_t>(part->start, 0, source->frameCount);
        part->end = std::clamp<std::int64_t>(part->end, part->start, source->frameCount);
        if (part->end <= part->start) {
            show(localized("That part of the source holds no audio."), Notice::Tone::warning);
            return;
        }
    }
    // Copied out before any commit, which may replace the state that source points into.
    const std::string name = support::stem(source->path);
    std::optional<std::string> trackID;
    if (onto)
        if (const Track* track = state_.track(*onto); track != nullptr && track->kind != TrackKind::bus) trackID = onto;
    if (!trackID) trackID = tracks().addTrack(NewTrack::audio, name);
    if (!trackID) return;
    // Made here rather than by the engine, so the clip can be selected by its id after the commit.
    const std::string clipID = newIdentifier("clip");
    const bool placed = commit(localized("Place ") + name, "ui", [&](std::uint64_t revision) {
        if (part) return engine_->placeSource(sourceID, *part, *trackID, clipID, at, revision);
        return engine_->placeSource(sourceID, *trackID, clipID, at, revision);
    });
    if (!placed) return;
    Selection selection = selection_;
    selection.clipIDs = {clipID};
    selection.trackIDs = {*trackID};
    selection.primaryTrackID = *trackID;
    setSelection(std::move(selection));
}

} // namespace quorl::studio
