/*
 * Checks how the regions of a project become the flat list of clips the engine plays. Most tests
 * commit regions through domain commands, publish the timeline and read the clips back from the
 * plan that was handed over. The joining of touching clips is also tested alone, on hand-made
 * clips and a small asset store. Positions and lengths are in frames, and the source length of
 * each asset limits what a clip can play. Sound previews sit on the engine, outside the committed
 * state, and change the plan without a new revision.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/TempoMap.h"
#include "core/domain/WarpMap.h"
#include "core/interface/CommitPath.h"
#include "core/engine/plans/TimelinePlan.h"
#include "tests/core/interface/EngineHandle.h"

namespace {

using namespace quorl::domain;
using Clip = quorl::timeline::PlaybackPlan::Clip;

// Clips go in through domain commands; their assets are decoded audio the test places in
// the store, as an import leaves them.
class TimelinePlan : public EngineHandle {
protected:
    // Tracks and assets have to be committed first, because the regions added later refer to them
    // by id. The lengths 10000 and 5000 are the source limits behind the expected clip lengths.
    void SetUp() override {
        addTrack("t");
        addTrack("frozen");
        addAsset("src", 10000);
        addAsset("render", 5000);
    }

    // An asset has to be known in three places: its samples in the store under a number, the link
    // from id to number in the imported list, and the domain entry made by the commit. A clip
    // names the id, and the plan needs the number to reach the samples.
    void addAsset(const std::string& id, std::uint64_t frames) {
        const std::uint32_t number = project->engine.nextAssetNumber++;
        quorl::timeline::AudioAsset samples;
        samples.number = number;
        samples.sampleRate = 48000.0;
        samples.left.assign(frames, 0.25f);
        ASSERT_TRUE(project->engine.assetStore.add(std::move(samples)));
        project->engine.importedRuntimes.push_back({EntityId(id), number, {}});
        apply(ImportAudioAsset{AudioAsset{EntityId(id), "/media/" + id + ".wav", 48000, 1, frames}});
    }

    // Only fills in a region on track t with asset src. Nothing is committed, so a test can still
    // change fields before passing it to add.
    AudioRegion clip(const std::string& id, std::uint64_t start, std::uint64_t offset, std::uint64_t length) {
        AudioRegion region;
        region.id = EntityId(id);
        region.trackId = EntityId("t");
        region.assetId = EntityId("src");
        region.start = start;
        region.sourceOffset = offset;
        region.length = length;
        return region;
    }

    // ASSERT_EQ returns from this helper only, so after a refused command the test itself runs on
    // with that failure recorded.
    void apply(Command command) {
        quorl_result applied{};
        ASSERT_EQ(quorl::interface::commit(*project,
                                           quorl::interface::transaction(*project, revision(),
                                                                         "k" + std::to_string(++keys), command),
                                           &applied),
                  QUORL_STATUS_OK)
            << applied.message;
    }
    void add(AudioRegion region) { apply(AddAudioRegion{std::move(region)}); }

    // Publishes the current snapshot directly and copies out the clips in use. The plan's storage
    // can be larger than its count, so the copy stops there. The revision check shows that the
    // plan belongs to the latest commit and is not an older one.
    std::vector<Clip> build() {
        EXPECT_TRUE(quorl::engine::publishTimeline(project->engine, project->service.snapshot(project->principal).snapshot));
        auto plan = takePlan();
        EXPECT_NE(plan, nullptr);
        if (!plan) return {};
        EXPECT_EQ(plan->revision, revision());
        return {plan->clips.begin(), plan->clips.begin() + plan->count};
    }

    // Dereferences the lookup without a check, so the track must already have a target.
    std::uint32_t target(const char* id) { return *project->engine.bridge->targetFor(EntityId(id)); }
    // Finds the number the plan uses for an asset id; 0 means that no import holds the id.
    std::uint32_t number(const char* id) {
        for (const auto& imported : project->engine.importedRuntimes)
            if (imported.sourceId.value() == id) return imported.assetNumber;
        return 0;
    }
    int keys = 0;
};

// The clips meet at frame 1000. The first runs on 128 frames to 1128, and the second starts 128
// earlier at 872, with its source offset moved from 500 to 372 so that its audio stays in time.
// They overlap from 872 to 1128, which is 256 frames, the length of both fades.
TEST_F(TimelinePlan, TouchingClipsOverlapBy128FramesWithLongerFades) {
    add(clip("one", 0, 0, 1000));
    add(clip("two", 1000, 500, 1000));
    const auto clips = build();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].start, 0u);
    EXPECT_EQ(clips[0].length, 1128u);
    EXPECT_EQ(clips[0].fadeOut, 256u);
    EXPECT_EQ(clips[1].start, 872u);
    EXPECT_EQ(clips[1].sourceOffset, 372u);
    EXPECT_EQ(clips[1].length, 1128u);
    EXPECT_EQ(clips[1].fadeIn, 256u);
    EXPECT_EQ(clips[0].trackKey, target("t"));
    EXPECT_EQ(clips[0].asset, number("src"));
}

// Each row changes the butt-joined pair so that one condition of the overlap fails.
struct JoinCase {
    const char* name;
    Clip a;
    Clip b;
};

class CrossfadeJoins : public ::testing::TestWithParam<JoinCase> {};

// Asset 5 is the number the tests below give the asset in their own store, so the source length
// can be looked up.
Clip entry(std::uint32_t key, std::uint64_t start, std::uint64_t offset, std::uint64_t length, std::uint8_t loop = 0) {
    Clip clip;
    clip.trackKey = key;
    clip.asset = 5;
    clip.start = start;
    clip.sourceOffset = offset;
    clip.length = length;
    clip.loop = loop;
    return clip;
}

// Compares whole clips with a copy made beforehand, so a pair that is refused must not be left
// half changed, for example with the first clip longer and the second unmoved.
TEST_P(CrossfadeJoins, PairsThatCannotOverlapStayAsTheyAre) {
    quorl::timeline::AssetStore store;
    quorl::timeline::AudioAsset asset;
    asset.number = 5;
    asset.sampleRate = 48000.0;
    asset.left.assign(10000, 0.0f);
    ASSERT_TRUE(store.add(std::move(asset)));
    std::vector<Clip> clips{GetParam().a, GetParam().b};
    const std::vector<Clip> before = clips;
    quorl::engine::crossfadeJoins(clips, store);
    EXPECT_EQ(clips, before);
}

// The refused values sit close to the limits. An offset of 100 cannot move back by 128, and a
// start at 1001 leaves a gap of one frame. A first clip that ends at source frame 8900 + 1000 =
// 9900 has only 100 of the 10000 frames left to run on into.
INSTANTIATE_TEST_SUITE_P(
    Refused, CrossfadeJoins,
    ::testing::Values(JoinCase{"SecondOffsetBelow128", entry(1, 0, 0, 1000), entry(1, 1000, 100, 1000)},
                      JoinCase{"Gap", entry(1, 0, 0, 1000), entry(1, 1001, 500, 1000)},
                      JoinCase{"OtherTrack", entry(1, 0, 0, 1000), entry(2, 1000, 500, 1000)},
                      JoinCase{"FirstLoops", entry(1, 0, 0, 1000, 1), entry(1, 1000, 500, 1000)},
                      JoinCase{"FirstShort", entry(1, 0, 0, 511), entry(1, 511, 500, 1000)},
                      JoinCase{"SecondShort", entry(1, 0, 0, 1000), entry(1, 1000, 500, 511)},
                      JoinCase{"FirstRunsOutOfSource", entry(1, 0, 8900, 1000), entry(1, 1000, 500, 1000)},
                      JoinCase{"SecondStartsBefore128", entry(1, 0, 0, 100), entry(1, 100, 500, 1000)}),
    [](const auto& info) { return std::string(info.param.name); });

// In start order the clips are entries 1, 2 and 0. The first join moves entry 2 to 872 but keeps
// its end at 2000, so it still touches entry 0 and joins again. It gains 128 frames at each end,
// 1000 + 256 = 1256, and entry 0 moves from 2000 to 1872.
TEST(CrossfadeJoinChain, TheNextPairSeesTheMovedStartButTheSameEnd) {
    quorl::timeline::AssetStore store;
    quorl::timeline::AudioAsset asset;
    asset.number = 5;
    asset.sampleRate = 48000.0;
    asset.left.assign(10000, 0.0f);
    ASSERT_TRUE(store.add(std::move(asset)));
    // Given out of order: the pairs follow start frames, the entries keep their places.
    std::vector<Clip> clips{entry(1, 2000, 2000, 1000), entry(1, 0, 0, 1000), entry(1, 1000, 1000, 1000)};
    quorl::engine::crossfadeJoins(clips, store);
    EXPECT_EQ(clips[1].length, 1128u);
    EXPECT_EQ(clips[2].start, 872u);
    EXPECT_EQ(clips[2].length, 1256u) << "grown at both ends";
    EXPECT_EQ(clips[0].start, 1872u);
}

// Three regions are left out for three different reasons, so the single clip in the plan can only
// be the freeze. It starts at frame 0 of the timeline but 1000 frames into the render, which
// leaves 5000 - 1000 = 4000 frames to play.
TEST_F(TimelinePlan, MutedTakeLaneAndFrozenClipsAreLeftOutAndTheFreezePlaysFromZero) {
    AudioRegion muted = clip("muted", 0, 0, 1000);
    muted.muted = true;
    AudioRegion take = clip("take", 2000, 0, 1000);
    take.takeLane = 2;
    AudioRegion onFrozen = clip("on-frozen", 4000, 0, 1000);
    onFrozen.trackId = EntityId("frozen");
    for (AudioRegion region : {muted, take, onFrozen}) add(region);
    apply(FreezeTrack{EntityId("frozen"), EntityId("render"), 1000});
    // Built inside the publication, which fills the frozen-track set first.
    startEngine();
    auto plan = takePlan();
    ASSERT_NE(plan, nullptr);
    ASSERT_EQ(plan->count, 1u);
    const Clip& freeze = plan->clips[0];
    EXPECT_EQ(freeze.trackKey, target("frozen"));
    EXPECT_EQ(freeze.asset, number("render"));
    EXPECT_EQ(freeze.start, 0u);
    EXPECT_EQ(freeze.sourceOffset, 1000u);
    EXPECT_EQ(freeze.length, 4000u);
    EXPECT_FLOAT_EQ(freeze.gain, 1.0f);
}

// The gain is 10^(-6/20), about 0.501. For the preview the fade-in is cut first, from 900 to the
// clip's 800 frames. That leaves no room for the fade-out, so the requested 100 becomes 0.
TEST_F(TimelinePlan, FadesAreCutToTheClipAndGainIsLinear) {
    AudioRegion region = clip("c", 0, 0, 800);
    region.fadeIn = 300;
    region.fadeOut = 100;
    region.gainDB = -6.0;
    add(region);
    auto clips = build();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].fadeIn, 300u);
    EXPECT_EQ(clips[0].fadeOut, 100u);
    EXPECT_NEAR(clips[0].gain, 0.501187f, 1e-6);
    // The model keeps stored fades inside the clip; a previewed sound is not checked.
    project->engine.clipSoundPreview = quorl::engine::ProjectEngine::ClipSoundPreview{EntityId("c"), 0.0, 900, 100};
    clips = build();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].fadeIn, 800u);
    EXPECT_EQ(clips[0].fadeOut, 0u);
}

// The clips lie 4000 frames apart, so no join touches their fades and any change must come from
// the preview. 6 dB gives a factor of about 1.995.
TEST_F(TimelinePlan, ASoundPreviewChangesOnlyItsOwnClip) {
    add(clip("a", 0, 0, 1000));
    add(clip("b", 5000, 0, 1000));
    project->engine.clipSoundPreview = quorl::engine::ProjectEngine::ClipSoundPreview{EntityId("b"), 6.0, 10, 20};
    const auto clips = build();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_FLOAT_EQ(clips[0].gain, 1.0f);
    EXPECT_EQ(clips[0].fadeIn, 0u);
    EXPECT_NEAR(clips[1].gain, 1.995262f, 1e-5);
    EXPECT_EQ(clips[1].fadeIn, 10u);
    EXPECT_EQ(clips[1].fadeOut, 20u);
}

TEST_F(TimelinePlan, AWarpedClipWithoutRenderPlaysItsAssetUnloopedFromTheWarpedStart) {
    AudioRegion region = clip("w", 48000, 24000, 9000);
    region.looped = true;
    // Source frame = 2 × tick: the clip start, half a second in at 120 BPM, is tick 960.
    region.warpMarkers = {WarpMarker{0, 0.0}, WarpMarker{4000, 2000.0}};
    add(region);
    const auto clips = build();
    ASSERT_EQ(clips.size(), 1u);
    // At 120 BPM a quarter of 960 ticks lasts 24000 frames. The clip start less its source offset
    // spans 24000 frames, so 960 ticks, which the markers map to source frame 1920. From there the
    // 10000-frame asset has 8080 frames left, fewer than the 9000 asked for.
    const TempoMap tempo(MusicalClock{}, 48000.0);
    const double ticks = tempo.ticksAt(48000.0) - tempo.ticksAt(24000.0);
    EXPECT_DOUBLE_EQ(ticks, 960.0);
    EXPECT_EQ(clips[0].sourceOffset, 1920u);
    EXPECT_EQ(clips[0].length, 8080u) << "what the source has left";
    EXPECT_EQ(clips[0].loop, 0);
    EXPECT_EQ(clips[0].asset, number("src"));
}

// All 1100 regions go in as one transaction. Each lasts 1000 frames and starts 2000 after the one
// before, so none touch. The plan holds 1024, and the remaining 76 show up in the dropped count.
TEST_F(TimelinePlan, ClipsBeyondCapacityAreCountedNotPublished) {
    std::vector<Command> commands;
    for (int i = 0; i < 1100; ++i) commands.push_back(AddAudioRegion{clip("c" + std::to_string(i), i * 2000, 0, 1000)});
    quorl_result applied{};
    ASSERT_EQ(quorl::interface::commit(*project,
                                       quorl::interface::transaction(*project, revision(), "many", std::move(commands),
                                                                     quorl::interface::kDefaultOrigin),
                                       &applied),
              QUORL_STATUS_OK)
        << applied.message;
    EXPECT_EQ(build().size(), 1024u);
    EXPECT_EQ(project->engine.publicationCaches.droppedClips, 76u);
}

} // namespace
