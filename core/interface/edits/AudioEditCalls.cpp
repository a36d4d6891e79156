// The destructive edit of a clip's recording: the edited copy becomes a new source of the
// project, written as a WAV file and switched in for the clip in one history step.

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/RenderCache.h"
#include "core/edit/AudioEdits.h"
#include "core/edit/Buffer.h"
#include "core/edit/NoiseReduction.h"
#include "core/edit/WavWriter.h"
#include "core/interface/Publish.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/media/DecodeMedia.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
namespace domain = quorl::domain;
namespace edit = quorl::edit;

namespace {

// Renders one edit into a copy of a recording and moves a single clip onto the result, leaving the
// old source as it was. applyOperation checks the request, changes the buffer and fills a
// PositionMove; a refusal there comes before any file exists. The buffer is then written to the
// given path and decoded again, and for a cut or an insertion moveWithAudio shifts the clip by
// that PositionMove. The decoded samples are registered with the engine before the commit, so each
// failing commit path has to withdraw that registration again.
constexpr double kEditRateHz = 48000.0;
// Kept as a double because the requested amount is compared with it before being cast to an
// integer.
constexpr double kMaxInsertFrames = 28800000.0;  // ten minutes
constexpr const char* kOrigin = "native-ui.audio-edit";

// Callers send these numbers in the edit's operation field. The entry call refuses anything above
// kReduceNoise, so an operation added after it stays unreachable until that check moves too.
enum Operation : std::uint8_t {
    kSilence = 0,
    kDelete = 1,
    kInsertSilence = 2,
    kFadeIn = 3,
    kFadeOut = 4,
    kGain = 5,
    kNormalize = 6,
    kReverse = 7,
    kRemoveDc = 8,
    kReduceNoise = 9,
};

using quorl::interface::frame::given;

// How a cut or an insertion moves a source position. A start is the first frame of
// something, an end the frame after its last: an end at the insertion point moves with the
// inserted audio, a start there stays.
struct PositionMove {
    // With these defaults the move changes nothing: no position lies below 0, so p - (0 - 0) gives
    // p back.
    std::uint8_t operation = kSilence;
    std::uint64_t s = 0;
    std::uint64_t e = 0;
    // Only an insertion reads n, and only a cut reads e.
    std::uint64_t n = 0;

    std::uint64_t operator()(std::uint64_t p, bool isEnd) const {
        // Inserting 50 frames at 100 leaves a start at 100 where it is, but sends an end at 100 to
        // 150. A position of 101 becomes 151 either way.
        if (operation == kInsertSilence) return p > s || (p == s && isEnd) ? p + n : p;
        if (p < s) return p;
        // Cutting 100 to 200 puts 150 on 100, the seam. Position 200 also lands on 100, through
        // the subtraction below, and 300 becomes 200.
        if (p < e) return s;
        return p - (e - s);
    }
};

// The clip's window, fades and pitch edits after the cut or insertion.
void moveWithAudio(domain::AudioRegion& clip, const PositionMove& move) {
    const std::uint64_t offset = move(clip.sourceOffset, false);
    // Both ends are computed from the old offset and length, so this has to come before
    // sourceOffset is overwritten.
    const std::uint64_t end = move(clip.sourceOffset + clip.length, true);
    clip.sourceOffset = offset;
    // A clip lying wholly inside the cut has both ends land on the seam. It keeps one frame, so
    // its length never becomes zero.
    clip.length = end > offset ? end - offset : 1;
    clip.fadeIn = std::min(clip.fadeIn, clip.length);
    // The fade-in is limited first and the fade-out gets what is left, so the two never overlap.
    // With a new length of 100, fades of 80 and 50 become 80 and 20.
    clip.fadeOut = std::min(clip.fadeOut, clip.length - clip.fadeIn);
    std::vector<domain::PitchEdit> kept;
    kept.reserve(clip.pitchEdits.size());
    for (domain::PitchEdit pitchEdit : clip.pitchEdits) {
        pitchEdit.start = move(pitchEdit.start, false);
        pitchEdit.end = move(pitchEdit.end, true);
        // A pitch edit wholly inside the cut collapses to an empty span and is dropped. One that
        // straddles an edge of the cut survives, shortened.
        if (pitchEdit.start < pitchEdit.end) kept.push_back(pitchEdit);
    }
    clip.pitchEdits = std::move(kept);
}

// An edit refused before anything was written: a status and its sentence.
struct Refusal {
    quorl_status status;
    const char* message;
};

// Applies the operation to the buffer; a refusal leaves the call with nothing written.
std::optional<Refusal> applyOperation(edit::Buffer& buffer, const quorl_audio_edit& change, PositionMove& move) {
    const std::uint64_t frames = buffer.frames();
    // Positions past the end are pulled back to the frame count, so an insertion requested beyond
    // the end appends.
    const std::uint64_t s = std::min(change.start, frames);
    const std::uint64_t e = std::min(change.end, frames);
    // Filled in for each operation, although the caller uses it only after a cut or an insertion.
    move = PositionMove{change.operation, s, e, 0};
    if (change.operation == kInsertSilence) {
        // Rounded half away from zero; a value that is not finite fails the range as well.
        const double n = std::round(change.amount);
        // An amount of 0.4 rounds to 0 and is refused, while 0.5 rounds to 1 and passes. Checking
        // while the value is still a double keeps the cast below within range.
        if (!(std::isfinite(n) && n >= 1.0 && n <= kMaxInsertFrames))
            return Refusal{QUORL_STATUS_INVALID_ARGUMENT, "Silence from a sample to ten minutes"};
        move.n = static_cast<std::uint64_t>(n);
        edit::insertSilence(buffer, s, move.n, kEditRateHz);
        return std::nullopt;
    }
    // Works on the whole recording and ignores start and end, so it has to return before the
    // empty-range check.
    if (change.operation == kRemoveDc) {
        edit::removeDC(buffer, kEditRateHz);
        return std::nullopt;
    }
    // Compares the unclamped start with the clamped end, which refuses a reversed range as well as
    // one starting past the recording. From here on s equals the requested start and s < e <=
    // frames holds.
    if (change.start >= e) return Refusal{QUORL_STATUS_INVALID_ARGUMENT, "The range is empty"};
    switch (change.operation) {
    case kSilence:
        edit::silence(buffer, s, e, kEditRateHz);
        break;
    case kDelete:
        // The range is clamped, so this is true only when it covers the entire recording. At least
        // one frame is left after a cut.
        if (e - s >= frames) return Refusal{QUORL_STATUS_INVALID_ARGUMENT, "That would delete all of it"};
        edit::erase(buffer, s, e, kEditRateHz);
        break;
    case kFadeIn:
    case kFadeOut: {
        // The curve is a raw byte from the caller; values above 3 are treated as 3 so that the
        // cast gets nothing larger.
        const auto curve = static_cast<edit::Curve>(std::min<std::uint8_t>(change.curve, 3));
        if (change.operation == kFadeIn)
            edit::fadeIn(buffer, s, e, curve);
        else
            edit::fadeOut(buffer, s, e, curve);
        break;
    }
    case kGain:
        if (!(std::isfinite(change.amount) && std::abs(change.amount) <= 48.0))
            return Refusal{QUORL_STATUS_INVALID_ARGUMENT, "Gain is -48 to +48 dB"};
        edit::gain(buffer, s, e, change.amount, kEditRateHz);
        break;
    case kNormalize:
        // The target is a peak at or below full scale, so positive values are refused, and so is
        // NaN through the finite test.
        if (!(std::isfinite(change.amount) && change.amount >= -48.0 && change.amount <= 0.0))
            return Refusal{QUORL_STATUS_INVALID_ARGUMENT, "Normalize to -48 to 0 dBFS"};
        if (!edit::normalize(buffer, s, e, change.amount, kEditRateHz))
            return Refusal{QUORL_STATUS_CONFLICT, "That part is silent"};
        break;
    case kReverse:
        edit::reverse(buffer, s, e, kEditRateHz);
        break;
    case kReduceNoise: {
        // The profile is learned from the still unedited buffer, over a noise range separate from
        // the range to be cleaned. It must be taken before reduceNoise changes the samples.
        const edit::NoiseProfile profile =
            edit::learnNoise(buffer, std::min(change.noise_start, frames), std::min(change.noise_end, frames));
        if (profile.magnitudes.empty())
            return Refusal{QUORL_STATUS_INVALID_ARGUMENT, "The noise sample is too short (at least 43 ms)"};
        if (!(std::isfinite(change.amount) && change.amount > 0.0 && change.amount <= 48.0))
            return Refusal{QUORL_STATUS_INVALID_ARGUMENT, "Reduce the noise by up to 48 dB"};
        edit::reduceNoise(buffer, s, e, profile, change.amount, kEditRateHz);
        break;
    }
    // Not reached from the entry call: insertion and DC removal have returned above, and higher
    // numbers are refused there.
    default:
        break;
    }
    return std::nullopt;
}

// "audio-asset-N" from the identifier counter, skipping ids the state holds and ids the
// handle has decoded audio for (another history state's source keeps its audio under its
// id, so reusing one would play that audio).
EntityId newSourceId(quorl_project& project, const domain::ProjectState& state) {
    // If the counter is 7, the state holds number 7 and a decoded source has number 8, the result
    // is audio-asset-9 and the counter becomes 10. A commit that fails later leaves a gap in the
    // numbering.
    std::uint64_t n = project.identifierSequence;
    for (;; ++n) {
        const EntityId id("audio-asset-" + std::to_string(n));
        if (state.assets.find(id) != nullptr) continue;
        bool decoded = false;
        for (const quorl::engine::ProjectEngine::ImportedRuntime& entry : project.engine.importedRuntimes)
            decoded = decoded || entry.sourceId == id;
        if (!decoded) {
            project.identifierSequence = n + 1;
            return id;
        }
    }
}

} // namespace

extern "C" {

quorl_status quorl_project_edit_region_audio(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                             const quorl_audio_edit* edit, const char* path, const char* key,
                                             quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The null test on edit comes before its operation is read, and the short-circuit makes
        // that order matter.
        if (project == nullptr || !given(clip_id) || !given(key) || !given(path) || edit == nullptr ||
            edit->operation > kReduceNoise)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0,
                              "Project, clip, an edit, a path and key are required");
        const quorl_audio_edit change = *edit;
        quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        const domain::ProjectState& state = access.snapshot.state;
        // A denied snapshot gives the same answer as an unknown clip. The pointer refers into
        // access, which therefore has to outlive its use.
        const domain::AudioRegion* found = access.allowed ? state.regions.find(EntityId(clip_id)) : nullptr;
        if (found == nullptr) return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "No such clip");
        domain::AudioRegion clip = *found;

        const quorl::timeline::AudioAsset* source = project->engine.assetSamples(clip.assetId);
        if (source == nullptr || source->frames() == 0)
            return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "The clip's audio is missing");
        if ((change.operation == kDelete || change.operation == kInsertSilence) && !clip.warpMarkers.empty())
            return fillResult(result, QUORL_STATUS_CONFLICT, base_revision,
                              "Unwarp the clip first to cut or insert (its markers pin the recording's moments)");
        // Copies the whole recording, not just the clip's window, so start and end count frames of
        // the source. An empty right channel stands for mono.
        edit::Buffer buffer{std::vector<float>(source->leftSamples(), source->leftSamples() + source->frames()),
                            source->stereo() ? std::vector<float>(source->rightSamples(),
                                                                  source->rightSamples() + source->frames())
                                             : std::vector<float>()};

        PositionMove move;
        if (const std::optional<Refusal> refused = applyOperation(buffer, change, move))
            return fillResult(result, refused->status, base_revision, refused->message);

        const std::filesystem::path file(path);
        std::string message;
        if (!edit::writeWav(file, buffer, kEditRateHz, message))
            return fillResult(result, QUORL_STATUS_INTERNAL, base_revision, message);
        // Releases the edited samples before decoding creates another full copy of them.
        buffer = {};
        // The engine plays what the file holds, not the buffer it was written from, so this
        // session hears the same samples as a later load of the file.
        std::optional<quorl::media::DecodedWav> decoded = quorl::media::decodeMedia(file, message);
        if (!decoded) return fillResult(result, QUORL_STATUS_INTERNAL, base_revision, message);

        // The other operations must not get here: PositionMove treats whatever is not an insertion
        // as a cut, so silencing 100 to 200 would shift the clip by 100 frames.
        if (change.operation == kDelete || change.operation == kInsertSilence) moveWithAudio(clip, move);
        const EntityId sourceId = newSourceId(*project, state);
        clip.assetId = sourceId;

        const std::uint32_t number = project->engine.nextAssetNumber++;
        // The frame and channel counts have to be read before the sample vectors are moved out of
        // decoded.
        const std::uint64_t frames = decoded->left.size();
        const std::uint32_t channels = decoded->right.empty() ? 1 : 2;
        quorl::timeline::AudioAsset samples;
        samples.number = number;
        samples.sampleRate = kEditRateHz;
        samples.left = std::move(decoded->left);
        samples.right = std::move(decoded->right);
        samples.sampleBound = decoded->sampleBound;
        // The decoder made it while the frames arrived; reading the samples again would repeat it.
        const std::uint64_t fingerprint =
            decoded->fingerprint ? *decoded->fingerprint : quorl::adapters::sourceFingerprint(samples);
        // Takes the samples by move, which is why the fingerprint is computed first.
        if (!project->engine.assetStore.add(std::move(samples)))
            return fillResult(result, QUORL_STATUS_INTERNAL, base_revision, "The session's media store is full");
        // The failure paths below withdraw this entry with pop_back, so nothing may append to the
        // list between here and the end of the commit.
        project->engine.importedRuntimes.push_back({sourceId, number, std::move(decoded->points), fingerprint});

        const std::string stored = std::filesystem::absolute(file).string();
        std::vector<domain::Command> commands;
        // The import comes first because the clip replacement refers to the new source. Sharing
        // one transaction makes a single undo step of both.
        commands.push_back(domain::ImportAudioAsset{domain::AudioAsset{sourceId, stored, 48000, channels, frames}});
        commands.push_back(domain::ReplaceRegionAsset{std::move(clip)});
        quorl::application::ApplyResult applied;
        try {
            applied = quorl::interface::applyAndRecord(
                *project, quorl::interface::transaction(*project, base_revision, key, std::move(commands), kOrigin));
        } catch (...) {
            // Recording can throw after the service applied the change: the record stays
            // with a source the state holds and goes with one it does not.
            bool held = false;
            // Asks the service for its present state, since the snapshot taken at the start cannot
            // show whether the change went in.
            project->service.read(project->principal, [&](const domain::ProjectState& now, std::uint64_t) {
                held = now.assets.find(sourceId) != nullptr;
            });
            if (!held) project->engine.importedRuntimes.pop_back();
            throw;
        }
        if (applied.status != 0) {
            project->engine.importedRuntimes.pop_back();
            return quorl::interface::mapApply(applied, result);
        }
        project->engine.decodedMediaPaths.insert(stored);
        // A replayed request applied nothing new, so there is nothing to publish.
        if (!applied.replayed) {
            // The edit is already in the history here; a failed publication is reported but does
            // not undo it.
            if (auto failed = quorl::interface::publishAfterCommit(
                    *project, applied.revision, "Edited, but the audio engine could not be updated", result))
                return *failed;
        }
        return quorl::interface::mapApply(applied, result);
    });
}

} // extern "C"
