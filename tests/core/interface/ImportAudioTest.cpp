// Importing audio files that sox wrote: ids, asset numbers, the four modes and their refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/interface/history/HistoryLabels.h"
#include "core/interface/Publish.h"
#include "tests/core/interface/InterfaceFixture.h"
#include "tests/core/interface/MediaFixture.h"

namespace {

using quorl::domain::EntityId;
using quorl::testing::failPublication;

// Shares one handle per test through the media fixture, so the ids and asset numbers a test
// expects depend on how many imports ran before it in the same body.
class ImportAudio : public MediaFixture {};

// A source the pool holds, read back as the project and the asset store keep it.
void expectSource(const quorl::domain::ProjectState& s, const std::string& id, std::uint32_t channels,
                  double frames, const std::filesystem::path& file) {
    const quorl::domain::AudioAsset* asset = s.assets.find(EntityId(id));
    // A fatal assertion in a void helper returns from the helper alone: the null pointer is not
    // read below, but the calling test goes on with its next line.
    ASSERT_NE(asset, nullptr) << id;
    EXPECT_EQ(asset->channels, channels);
    EXPECT_EQ(asset->sampleRate, 48000u);
    // Frames are counted at 48000 Hz, whatever the file's own rate: one second written at 44100 Hz
    // is expected as about 48000 frames. The margin of 16 leaves room for rate conversion, which
    // need not land on the exact count.
    EXPECT_NEAR(double(asset->frameCount), frames, 16.0);
    EXPECT_EQ(asset->path, std::filesystem::absolute(file).string());
}

TEST_F(ImportAudio, PoolAndTrackImportsNumberTheirSourcesClipsAndStoreEntries) {
    const auto mono = tone("mono-44k.wav", 44100, 1, 1.0);
    const auto stereo = tone("stereo-96k.wav", 96000, 2, 0.5);
    std::string sourceId;
    // With no track, no new-track name and no freeze track the import goes to the pool alone, and
    // the new source's id comes back through the last argument.
    ASSERT_EQ(import(mono, nullptr, nullptr, 0, nullptr, 0, &sourceId), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(sourceId, "audio-asset-1");
    ASSERT_EQ(import(stereo, "t", nullptr, 96000), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(result.revision, revision());

    const auto s = state();
    expectSource(s, "audio-asset-1", 1, 48000.0, mono);
    expectSource(s, "audio-asset-2", 2, 24000.0, stereo);
    // The pool import places no clip but still used up the clip id numbered 1.
    ASSERT_EQ(s.regions.size(), 1u);
    const quorl::domain::AudioRegion& clip = s.regions[0];
    EXPECT_EQ(clip.id.value(), "audio-region-2");
    EXPECT_EQ(clip.trackId.value(), "t");
    EXPECT_EQ(clip.start, 96000u);
    EXPECT_EQ(clip.sourceOffset, 0u);
    // The clip spans the whole converted source: half a second at 96000 Hz becomes about 24000
    // frames, not the 48000 frames of the file.
    EXPECT_EQ(clip.length, s.assets.find(EntityId("audio-asset-2"))->frameCount);

    // Records follow import order, and their asset numbers, which start at 10000, are counted
    // apart from the sequence behind the audio-asset and audio-region ids.
    ASSERT_EQ(project->engine.importedRuntimes.size(), 2u);
    EXPECT_EQ(project->engine.importedRuntimes[0].assetNumber, 10000u);
    EXPECT_EQ(project->engine.importedRuntimes[1].assetNumber, 10001u);
    const quorl::timeline::AudioAsset* stored = project->engine.assetStore.find(10001);
    ASSERT_NE(stored, nullptr);
    // Held in memory: the tests run with the media cache off, which would stream it instead.
    ASSERT_FALSE(stored->left.empty());
    EXPECT_EQ(stored->right.size(), stored->left.size());
    EXPECT_NEAR(*std::max_element(stored->left.begin(), stored->left.end()), 0.5f, 0.01f);
    // Decoded media is looked up by absolute path, so the path is made absolute here exactly as
    // for the asset's own path.
    EXPECT_EQ(project->engine.decodedMediaPaths.count(std::filesystem::absolute(stereo).string()), 1u);
}

TEST_F(ImportAudio, NewTrackAndFreezeModesCommitTheirCommandsInOneStep) {
    const auto file = tone("take.wav", 48000, 2, 0.25);
    // A name given along with the track id selects the new-track mode; the same call without a
    // name expects the track to exist.
    ASSERT_EQ(import(file, "new", "Vocals", 4800), QUORL_STATUS_OK) << result.message;
    auto s = state();
    const quorl::domain::Track* track = s.tracks.find(EntityId("new"));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->name, "Vocals");
    EXPECT_EQ(track->kind, quorl::domain::kTrackKindTrack);
    EXPECT_EQ(track->audioInput, 1);
    EXPECT_FALSE(track->notesInput);
    // The new track must also have a runtime target on the engine side, not just an entry in the
    // project state.
    EXPECT_TRUE(project->engine.bridge->targetFor(EntityId("new")).has_value());
    EXPECT_EQ(s.regions.find(EntityId("audio-region-1"))->trackId.value(), "new");
    EXPECT_EQ(project->ledger->commits.back().origin, "native-ui.import-new-track");

    ASSERT_EQ(import(file, nullptr, nullptr, 0, "t", 1200), QUORL_STATUS_OK) << result.message;
    // The state held in s is a copy from before the freeze and must be read again. Assigning to it
    // ends the use of the track pointer above, which points into the old contents.
    s = state();
    const quorl::domain::Track* frozen = s.tracks.find(EntityId("t"));
    ASSERT_TRUE(frozen->frozen.has_value());
    EXPECT_EQ(frozen->frozen->assetId.value(), "audio-asset-2");
    // The offset lies inside the audio: a quarter second at 48000 Hz is 12000 frames, of which
    // 10800 remain after 1200.
    EXPECT_EQ(frozen->frozen->offset, 1200u);
    // Freezing places no clip, so no region carries the number 2 that the source took.
    EXPECT_EQ(s.regions.find(EntityId("audio-region-2")), nullptr);
    EXPECT_EQ(project->ledger->commits.back().origin, "native-ui.import");
}

// Ids in use are skipped, whether a clip of the state or a source whose audio the handle
// still holds from another history state has them.
TEST_F(ImportAudio, NumbersInUseAreSkipped) {
    const auto file = tone("a.wav", 48000, 1, 0.1);
    ASSERT_EQ(import(file, "t"), QUORL_STATUS_OK) << result.message;
    quorl::domain::AudioRegion taken = *state().regions.find(EntityId("audio-region-1"));
    // The first import used number 1, so 2 would be next. Only a region takes it here, yet the
    // following import must pass over 2 for its source as well and use 3 for both.
    taken.id = EntityId("audio-region-2");
    commit(quorl::domain::AddAudioRegion{taken});
    ASSERT_EQ(import(file, "t"), QUORL_STATUS_OK) << result.message;
    EXPECT_NE(state().regions.find(EntityId("audio-region-3")), nullptr);

    // Undone, the source numbered 3 leaves the state but its audio stays with the handle.
    quorl_result undone{};
    ASSERT_EQ(quorl_project_undo(project.get(), &undone), QUORL_STATUS_OK) << undone.message;
    // Setting the counter back to 3 makes the next import try the undone source's number again.
    // The state no longer shows it in use, so only the audio the handle holds can push the import
    // on to 4.
    project->identifierSequence = 3;
    std::string sourceId;
    ASSERT_EQ(import(file, nullptr, nullptr, 0, nullptr, 0, &sourceId), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(sourceId, "audio-asset-4");
}

// One refused call with its expected outcome. A null message means that only the status is
// compared.
struct Refusal {
    const char* name;
    // Stored as a function so that the call runs inside the loop, after the counters to compare
    // with have been read.
    std::function<quorl_status()> run;
    quorl_status status;
    const char* message;
};

TEST_F(ImportAudio, RefusalsCommitNothingAndUndoTheirRecords) {
    // A tenth of a second at 48000 Hz gives 4800 frames, the length that the freeze case below
    // uses as its offset to leave nothing to play.
    const auto file = tone("r.wav", 48000, 1, 0.1);
    // The name ends in .wav while the content is plain text, so the extension alone cannot decide
    // the refusal.
    const auto text = dir / "notes.wav";
    quorl::testing::writeFile(text, "this is not audio, only text\n");
    addTrack("bus", 3);
    const std::uint32_t busTarget = *project->engine.bridge->targetFor(EntityId("bus"));

    const Refusal refusals[] = {
        {"not audio", [&] { return import(text, "t"); }, QUORL_STATUS_INVALID_ARGUMENT, nullptr},
        {"missing track", [&] { return import(file, "nowhere"); }, QUORL_STATUS_INVALID_ARGUMENT,
         "Region track does not exist"},
        {"onto a bus", [&] { return import(file, "bus"); }, QUORL_STATUS_INVALID_ARGUMENT,
         "Buses hold no clips"},
        {"existing new track", [&] { return import(file, "bus", "Again"); },
         QUORL_STATUS_INVALID_ARGUMENT, "Track ID already exists"},
        {"freeze past the end", [&] { return import(file, nullptr, nullptr, 0, "t", 4800); },
         QUORL_STATUS_INVALID_ARGUMENT, "The frozen audio is too short"},
        {"stale base",
         [&] {
             // Called directly so that the base revision can be chosen: five past the current one
             // can never match.
             return quorl::interface::importAudio(*project, revision() + 5, nullptr, nullptr,
                                                  file.string().c_str(), 0, "stale", &result, nullptr, nullptr, 0);
         },
         QUORL_STATUS_CONFLICT, nullptr},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const std::uint64_t before = revision();
        const std::size_t records = project->engine.importedRuntimes.size();
        // Read afresh for each case, so a target left behind is reported under the case that
        // caused it.
        const std::uint32_t targets = project->engine.nextRuntimeTarget;
        EXPECT_EQ(refusal.run(), refusal.status);
        if (refusal.message != nullptr) {
            EXPECT_STREQ(result.message, refusal.message);
        }
        EXPECT_EQ(revision(), before);
        EXPECT_EQ(project->engine.importedRuntimes.size(), records);
        EXPECT_EQ(project->engine.nextRuntimeTarget, targets);
    }
    // The existing track keeps its runtime target after the refused new-track import.
    EXPECT_EQ(project->engine.bridge->targetFor(EntityId("bus")), busTarget);
    // Only the file that did not decode left the counters alone: five imports used numbers.
    EXPECT_EQ(project->identifierSequence, 6u);
    // Starting at 10000, the five imports that got past decoding took 10000 to 10004. Numbers of
    // refused imports are not given back.
    EXPECT_EQ(project->engine.nextAssetNumber, 10005u);
    // The refused imports' samples are let go.
    EXPECT_TRUE(project->engine.assetStore.find(10000)->left.empty());
}

TEST_F(ImportAudio, TheTwoThousandFortyNinthStoreEntryIsRefused) {
    const auto file = tone("full.wav", 48000, 1, 0.1);
    // The loop runs on the store's own count, so entries already present are allowed for. The
    // assertion inside also ends the loop should an add be refused, which would otherwise repeat
    // forever.
    for (std::uint32_t number = 1; project->engine.assetStore.baseCount() < quorl::timeline::AssetStore::kMaxBaseAssets;
         ++number) {
        quorl::timeline::AudioAsset filler;
        filler.number = number;
        filler.sampleRate = 48000.0;
        // One silent sample per entry keeps the filling cheap, since the limit being tested counts
        // entries and not frames.
        filler.left = {0.0f};
        ASSERT_TRUE(project->engine.assetStore.add(std::move(filler)));
    }
    const std::uint64_t before = revision();
    EXPECT_EQ(import(file, "fresh", "Fresh"), QUORL_STATUS_INTERNAL);
    EXPECT_STREQ(result.message, "The session's media store is full");
    EXPECT_EQ(result.revision, before);
    EXPECT_EQ(revision(), before);
    // The import asked for a new track, so its runtime target and its import record must both be
    // gone after the refusal.
    EXPECT_FALSE(project->engine.bridge->targetFor(EntityId("fresh")).has_value());
    EXPECT_TRUE(project->engine.importedRuntimes.empty());
}

// The import stands in the history: the answer carries its revision, never status 8.
TEST_F(ImportAudio, AFailedRepublishAfterTheCommitAnswersStatusFiveWithTheNewRevision) {
    const auto file = tone("p.wav", 48000, 1, 0.1);
    const std::uint64_t before = revision();
    // The hook is set for the one call and cleared before the expectations, so a failing check
    // cannot leave it behind for later tests in the same process.
    quorl::interface::detail::setPublishHook(&failPublication);
    const quorl_status status = import(file, "t");
    quorl::interface::detail::setPublishHook(nullptr);
    EXPECT_EQ(status, QUORL_STATUS_REALTIME);
    EXPECT_STREQ(result.message, "Imported, but the audio engine could not be updated");
    EXPECT_EQ(result.revision, before + 1);
    // Exactly one step was added: the failure comes after the commit, and neither the history nor
    // the import record is rolled back.
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(project->engine.importedRuntimes.size(), 1u);
}

} // namespace
