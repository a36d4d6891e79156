/*
 * Decodes a media file, puts its samples in the engine's store and commits one transaction that
 * brings the new source into the project. The engine's side (runtime target, stored samples,
 * source record) is prepared before the commit, so that it is in place when the new state is
 * published. Each exit after that preparation must therefore undo what the committed state does
 * not hold, and it asks the service for its state instead of assuming the outcome. Only a fresh
 * commit, neither refused nor replayed, goes on to publishing.
 */
#include "core/interface/edits/ImportAudio.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "core/adapters/RenderCache.h"
#include "core/interface/CommitPath.h"
#include "core/interface/CurrentState.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/Publish.h"
#include "core/interface/edits/CallFrame.h"
#include "core/media/DecodeMedia.h"

namespace quorl::interface {

namespace {

using quorl::interface::frame::given;

// Searches the handle's records, not the project state, so it also finds a source that the state
// at hand no longer holds.
bool decodedFor(const quorl_project& project, const foundation::EntityId& id) {
    for (const quorl::engine::ProjectEngine::ImportedRuntime& entry : project.engine.importedRuntimes)
        if (entry.sourceId == id) return true;
    return false;
}

// Takes back the handle's record of a source the committed state does not hold.
void dropRecordUnlessHeld(quorl_project& project, const foundation::EntityId& sourceId, std::uint32_t number) {
    // The question goes to the service's state as it is now: a copy taken before the commit could
    // not show whether the change went in.
    bool held = false;
    project.service.read(project.principal, [&](const domain::ProjectState& now, std::uint64_t) {
        held = now.assets.find(sourceId) != nullptr;
    });
    if (held) return;
    auto& records = project.engine.importedRuntimes;
    // Both id and number must match, so a record of the same source under another number stays.
    // Erasing invalidates the iterator, which is why the loop ends right there.
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->sourceId == sourceId && it->assetNumber == number) {
            records.erase(it);
            break;
        }
    // No plan was built from a state holding it, so nothing plays these samples.
    project.engine.assetStore.discard(number);
}

} // namespace

std::uint64_t takeIdentifierNumber(quorl_project& project, const domain::ProjectState& state) {
    // Source and clip share one number, so both ids must be free. With the counter at 5 and
    // "audio-region-5" in the state, 5 is skipped even if "audio-asset-5" is free; if 6 is free, 6
    // is returned and the counter becomes 7.
    for (std::uint64_t n = project.identifierSequence;; ++n) {
        const std::string number = std::to_string(n);
        const foundation::EntityId source("audio-asset-" + number);
        const foundation::EntityId clip("audio-region-" + number);
        // A source of another history state keeps its decoded audio under its id: reusing
        // the id would play that audio for the new file.
        if (state.assets.find(source) != nullptr || state.regions.find(clip) != nullptr || decodedFor(project, source))
            continue;
        project.identifierSequence = n + 1;
        return n;
    }
}

std::optional<quorl::engine::ProjectEngine::ImportedRuntime> storeDecoded(quorl_project& project, media::DecodedWav&& decoded,
                                                           const foundation::EntityId& sourceId) {
    const std::uint32_t number = project.engine.nextAssetNumber++;
    timeline::AudioAsset samples;
    samples.number = number;
    samples.sampleRate = media::kMediaRateHz;
    samples.left = std::move(decoded.left);
    samples.right = std::move(decoded.right);
    samples.sampleBound = decoded.sampleBound;
    samples.streamed = std::move(decoded.streamed);
    // A streamed source has the streamer started before the store receives it. The result of the
    // start is dropped, so it does not decide whether the import goes on.
    if (samples.streamed) (void)project.engine.mediaStreamer.start();
    // Made once per decode: renders of this source are cached under what names its content.
    const std::uint64_t fingerprint = decoded.fingerprint ? *decoded.fingerprint : adapters::sourceFingerprint(samples);
    // The samples move away here, so the fingerprint has to be computed before this line.
    if (!project.engine.assetStore.add(std::move(samples))) return std::nullopt;
    return quorl::engine::ProjectEngine::ImportedRuntime{sourceId, number, std::move(decoded.points), fingerprint};
}

quorl_status importAudio(quorl_project& project, std::uint64_t baseRevision, const char* trackId,
                         const char* newTrackName, const char* path, std::uint64_t position, const char* key,
                         quorl_result* result, std::string* sourceId, const char* freezeTrackId,
                         std::uint64_t freezeOffset) {
    // A given track wins over a freeze: with both `trackId` and `freezeTrackId` set, a clip is
    // placed and nothing is frozen. A new track name without `trackId` has no effect.
    const bool ontoTrack = given(trackId);
    const bool newTrack = ontoTrack && given(newTrackName);
    const bool freeze = !ontoTrack && given(freezeTrackId);

    std::string message;
    // Decoding comes first because it can fail without leaving anything to undo.
    std::optional<media::DecodedWav> decoded = media::decodeMedia(path == nullptr ? "" : path, message, project.engine.mediaCacheFolder);
    if (!decoded) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, baseRevision, message);

    auto& bridge = *project.engine.bridge;
    bool registered = false;
    const foundation::EntityId track = ontoTrack ? foundation::EntityId(trackId) : foundation::EntityId();
    // A track that already has a target keeps it, and `registered` stays false so that the cleanup
    // below leaves that older binding alone.
    if (newTrack && !bridge.targetFor(track)) {
        // The counter moves on every attempt, so a refused number is never offered again.
        const std::uint32_t target = project.engine.nextRuntimeTarget++;
        if (!bridge.registerTarget(track, target))
            return fillResult(result, QUORL_STATUS_INTERNAL, baseRevision, "Runtime target registration failed");
        registered = true;
    }
    // A target registered here goes again unless the committed state holds its track.
    auto unregisterUnlessHeld = [&] {
        if (!registered) return;
        bool held = false;
        project.service.read(project.principal, [&](const domain::ProjectState& now, std::uint64_t) {
            held = now.tracks.find(track) != nullptr;
        });
        if (!held) bridge.unregisterTarget(track);
    };

    const domain::ProjectState state = currentState(project);
    const std::string number = std::to_string(takeIdentifierNumber(project, state));
    const foundation::EntityId newSource("audio-asset-" + number);
    const foundation::EntityId newClip("audio-region-" + number);

    // Channels and frames are read now because storeDecoded moves the audio out of `decoded`.
    // Without a stream, an empty right side means mono: 96000 samples on the left and none on the
    // right give 1 channel and 96000 frames.
    const std::uint32_t channels = decoded->streamed ? (decoded->streamed->stereo() ? 2 : 1)
                                                     : (decoded->right.empty() ? 1 : 2);
    const std::uint64_t frames = decoded->streamed ? decoded->streamed->frames() : decoded->left.size();
    std::optional<quorl::engine::ProjectEngine::ImportedRuntime> record = storeDecoded(project, std::move(*decoded), newSource);
    decoded.reset();
    // The source record is not yet in the handle's list here, so only the target needs undoing.
    if (!record) {
        unregisterUnlessHeld();
        return fillResult(result, QUORL_STATUS_INTERNAL, baseRevision, "The session's media store is full");
    }
    // Kept apart because `record` is moved into the handle's list before the cleanup paths need
    // the number.
    const std::uint32_t assetNumber = record->assetNumber;

    const std::string stored = std::filesystem::absolute(path).string();
    std::vector<domain::Command> commands;
    // Each command comes after what it names: the track, then the source, then the clip or freeze
    // that uses them.
    if (newTrack) commands.push_back(domain::AddTrack{track, newTrackName, domain::kTrackKindTrack, 1, false});
    commands.push_back(domain::ImportAudioAsset{domain::AudioAsset{newSource, stored, 48000, channels, frames}});
    if (ontoTrack) {
        domain::AudioRegion clip;
        clip.id = newClip;
        clip.trackId = track;
        clip.assetId = newSource;
        clip.start = position;
        clip.sourceOffset = 0;
        clip.length = frames;
        commands.push_back(domain::AddAudioRegion{std::move(clip)});
    } else if (freeze) {
        commands.push_back(domain::FreezeTrack{foundation::EntityId(freezeTrackId), newSource, freezeOffset});
    }
    // Written before the commit, so the caller's string holds this id even when the transaction is
    // then refused.
    if (sourceId != nullptr) *sourceId = newSource.value();
    project.engine.importedRuntimes.push_back(std::move(*record));

    application::ApplyResult applied;
    try {
        applied = applyAndRecord(project, transaction(project, baseRevision, key, std::move(commands),
                                                      newTrack ? "native-ui.import-new-track" : "native-ui.import"));
    } catch (...) {
        // Recording can throw after the service applied the change: the records stay with
        // what the state holds and go with what it does not.
        dropRecordUnlessHeld(project, newSource, assetNumber);
        unregisterUnlessHeld();
        throw;
    }
    if (applied.status != 0) {
        dropRecordUnlessHeld(project, newSource, assetNumber);
        unregisterUnlessHeld();
        return mapApply(applied, result);
    }
    // A replay also has status 0, so it needs its own test after the refusal check. Nothing new
    // was committed, hence no publishing.
    if (applied.replayed) {
        // An answer from an earlier commit: this call's source is not in the state.
        dropRecordUnlessHeld(project, newSource, assetNumber);
        unregisterUnlessHeld();
        return mapApply(applied, result);
    }
    project.engine.decodedMediaPaths.insert(stored);
    // A publishing failure returns without any cleanup: the commit stands, so its records and
    // target must stay too.
    if (auto failed = publishAfterCommit(project, applied.revision,
                                         "Imported, but the audio engine could not be updated", result))
        return *failed;
    return mapApply(applied, result);
}

} // namespace quorl::interface
