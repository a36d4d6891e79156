#include "studio/model/notes/music/RepeatPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {
namespace {

Clip midi(std::string id, std::int64_t start, std::int64_t length, std::string track = "track-1") {
    MidiClip clip;
    clip.id = std::move(id);
    clip.trackID = std::move(track);
    clip.sourceID = "midi-source-1";
    clip.startTicks = start;
    clip.lengthTicks = length;
    return Clip{clip};
}

Clip audio(std::string id, std::int64_t start, std::int64_t length, std::string track = "track-2") {
    AudioClip clip;
    clip.id = std::move(id);
    clip.trackID = std::move(track);
    clip.sourceID = "audio-source-1";
    clip.start = start;
    clip.length = length;
    clip.sourceFrames = 1'000'000;
    return Clip{clip};
}

// At 120 BPM a tick is exactly 25 frames.
constexpr std::int64_t frame(std::int64_t tick) { return tick * 25; }

struct PlanCase {
    const char* name;
    std::vector<Clip> clips;
    double tempo;
    std::optional<double> filled; // an earlier run's progress
    std::vector<RepeatPattern::Cut> cut;
    std::int64_t until;
    std::vector<ClipCopy> copies;
    std::vector<RepeatPattern::Placement> placements;
    double end;
};

std::vector<ClipCopy> wholeMidiCopies(int count, std::int64_t step) {
    std::vector<ClipCopy> copies;
    for (int i = 1; i <= count; ++i) copies.push_back({"clip-1", "track-1", i * step, 0, false});
    return copies;
}
std::vector<RepeatPattern::Placement> wholePlacements(int count) {
    std::vector<RepeatPattern::Placement> placements;
    for (int i = 1; i <= count; ++i) placements.push_back({0, i, std::nullopt});
    return placements;
}

std::vector<PlanCase> planCases() {
    const std::vector<Clip> twoBars{midi("clip-1", 0, 7680)};
    const std::vector<Clip> gapAudio{audio("a", 0, 1000), audio("b", 10, 990)};
    // 97 BPM: 120000 frames are exactly 3880 ticks, and the frame of a tick is fractional.
    const std::vector<Clip> mixed{audio("a", 0, 120000), midi("m", 0, 3840)};
    return {
        {"RunEndingInsideACopyCutsIt", twoBars, 120, std::nullopt, {}, frame(23140),
         {{"clip-1", "track-1", 7680, 0, false}, {"clip-1", "track-1", 15360, 0, false},
          {"clip-1", "track-1", 23040, 100, false}},
         {{0, 1, std::nullopt}, {0, 2, std::nullopt}, {0, 3, 100.0}}, 23140},
        {"RunEndingOnABoundaryMakesWholeCopies", twoBars, 120, std::nullopt, {}, frame(23040),
         wholeMidiCopies(2, 7680), wholePlacements(2), 23040},
        // The earlier run covered up to tick 23140 and cut copy 3 at 100 ticks: going further
        // lengthens that clip instead of laying a second one over it.
        {"ExtendingARunLengthensTheCutCopy", twoBars, 120, 23140.0, {{"clip-9", 0, 3, 100}}, frame(30000),
         {{"clip-9", "track-1", 0, 6960, true}}, {}, 30000},
        {"ExtendingPastTheCutCopyAddsTheNextOnes", twoBars, 120, 23140.0, {{"clip-9", 0, 3, 100}}, frame(7680 * 5),
         {{"clip-9", "track-1", 0, 7680, true}, {"clip-1", "track-1", 30720, 0, false}}, {{0, 4, std::nullopt}},
         7680 * 5},
        {"ARunThatAlreadyReachesTheTargetPlansNothing", twoBars, 120, 23140.0, {{"clip-9", 0, 3, 100}},
         frame(23140), {}, {}, 23140},
        {"ANewPatternPlannedInsideItsBlockPlansNothing", twoBars, 120, std::nullopt, {}, frame(5000), {}, {},
         5000},
        {"AudioTargetWithinTheToleranceSnapsToTheBoundary", gapAudio, 120, std::nullopt, {}, 2020,
         {{"a", "track-2", 1000, 0, false}, {"b", "track-2", 1010, 0, false}},
         {{0, 1, std::nullopt}, {1, 1, std::nullopt}}, 2000},
        // Piece b would be 30 frames long in copy 2: below the 32-frame tolerance.
        {"AudioCutPieceBelowTheToleranceIsSkipped", gapAudio, 120, std::nullopt, {}, 2040,
         {{"a", "track-2", 1000, 0, false}, {"b", "track-2", 1010, 0, false}, {"a", "track-2", 2000, 40, false}},
         {{0, 1, std::nullopt}, {1, 1, std::nullopt}, {0, 2, 40.0}}, 2040},
        {"TheCapStopsAt64Copies", {midi("clip-1", 0, 3840)}, 120, std::nullopt, {}, frame(3840 * 500),
         wholeMidiCopies(64, 3840), wholePlacements(64), 3840.0 * 65},
        {"PiecesKeepTheirGapInsideEachStep", {midi("clip-1", 960, 960), midi("clip-2", 2880, 960, "track-3")}, 120,
         std::nullopt, {}, frame(960 + 3 * 2880),
         {{"clip-1", "track-1", 3840, 0, false}, {"clip-2", "track-3", 5760, 0, false},
          {"clip-1", "track-1", 6720, 0, false}, {"clip-2", "track-3", 8640, 0, false}},
         {{0, 1, std::nullopt}, {1, 1, std::nullopt}, {0, 2, std::nullopt}, {1, 2, std::nullopt}}, 960 + 3 * 2880},
        // Target: frame 150928, tick 4880.0053. The audio copy's length is the distance between
        // the rounded frames of its two ends (150928 − 120000); the MIDI copy's is whole ticks.
        {"MixedGroupCountsInTicksAndGivesAudioFrames", mixed, 97, std::nullopt, {}, 150928,
         {{"a", "track-2", 120000, 30928, false}, {"m", "track-1", 3880, 1000, false}},
         {{0, 1, 150928.0 * 97 / 3000 - 3880}, {1, 1, 150928.0 * 97 / 3000 - 3880}}, 150928.0 * 97 / 3000},
    };
}

class RepeatPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RepeatPlan, PlansCopiesPlacementsAndEnd) {
    const PlanCase& c = GetParam();
    const MusicalClock clock(c.tempo, 4, 4, {});
    auto pattern = RepeatPattern::make(c.clips, clock);
    ASSERT_TRUE(pattern);
    if (c.filled) pattern->filled = *c.filled;
    pattern->cut = c.cut;
    const RepeatPattern::Plan plan = pattern->plan(c.until, clock);
    EXPECT_EQ(plan.copies, c.copies);
    ASSERT_EQ(plan.placements.size(), c.placements.size());
    for (std::size_t i = 0; i < plan.placements.size(); ++i) {
        EXPECT_EQ(plan.placements[i].piece, c.placements[i].piece) << i;
        EXPECT_EQ(plan.placements[i].copy, c.placements[i].copy) << i;
        ASSERT_EQ(plan.placements[i].cutLength.has_value(), c.placements[i].cutLength.has_value()) << i;
        if (c.placements[i].cutLength) {
            EXPECT_NEAR(*plan.placements[i].cutLength, *c.placements[i].cutLength, 1e-6);
        }
    }
    EXPECT_NEAR(plan.end, c.end, 1e-6);
    EXPECT_EQ(plan.preview.size(), plan.copies.size());
}

INSTANTIATE_TEST_SUITE_P(Runs, RepeatPlan, ::testing::ValuesIn(planCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepeatPattern, MakingMeasuresTheBlock) {
    const MusicalClock& clock = MusicalClock::standard();
    auto pattern = RepeatPattern::make({midi("m", 960, 1920), audio("a", frame(480), frame(960))}, clock);
    ASSERT_TRUE(pattern);
    EXPECT_TRUE(pattern->musical);
    ASSERT_EQ(pattern->pieces.size(), 2u);
    EXPECT_EQ(pattern->pieces[1].start, 480.0);
    EXPECT_EQ(pattern->pieces[1].length, 960.0);
    EXPECT_EQ(pattern->origin, 480.0);
    EXPECT_EQ(pattern->step, 2400.0); // 480 to the MIDI clip's end at 2880
    EXPECT_EQ(pattern->filled, 2880.0);
    EXPECT_TRUE(pattern->cut.empty());

    auto frames = RepeatPattern::make({audio("a", 100, 50), audio("b", 400, 100)}, clock);
    ASSERT_TRUE(frames);
    EXPECT_FALSE(frames->musical);
    EXPECT_EQ(frames->origin, 100.0);
    EXPECT_EQ(frames->step, 400.0);
}

TEST(RepeatPattern, AudioPieceOfAMusicalPatternHonoursTempoChangesInsideIt) {
    // 120 BPM to tick 960, then 60 BPM: the clip's first 24000 frames are 960 ticks, the
    // next 24000 only 480.
    const MusicalClock clock(120, 4, 4, {{960, 60, false}});
    auto pattern = RepeatPattern::make({midi("m", 0, 10), audio("a", 0, 48000)}, clock);
    ASSERT_TRUE(pattern);
    EXPECT_NEAR(pattern->pieces[1].length, 1440.0, 1e-9);
}

TEST(RepeatPattern, NothingToRepeatGivesNoPattern) {
    const MusicalClock& clock = MusicalClock::standard();
    EXPECT_FALSE(RepeatPattern::make({}, clock));
    EXPECT_FALSE(RepeatPattern::make({midi("m", 200, 0), audio("a", frame(200), 0)}, clock));
}

TEST(RepeatPattern, PreviewShowsTheClipsAsTheyWillLook) {
    const MusicalClock& clock = MusicalClock::standard();
    auto pattern = RepeatPattern::make({midi("clip-1", 0, 7680)}, clock);
    ASSERT_TRUE(pattern);
    const auto plan = pattern->plan(frame(23140), clock);
    ASSERT_EQ(plan.preview.size(), 3u);
    EXPECT_EQ(plan.preview[0].midi()->startTicks, 7680);
    EXPECT_EQ(plan.preview[0].midi()->lengthTicks, 7680);
    EXPECT_EQ(plan.preview[2].midi()->startTicks, 23040);
    EXPECT_EQ(plan.preview[2].midi()->lengthTicks, 100);
    EXPECT_EQ(plan.preview[2].id(), "clip-1");

    // A lengthening shows the cut copy at its place with its new length.
    pattern->filled = 23140;
    pattern->cut = {{"clip-9", 0, 3, 100}};
    const auto extended = pattern->plan(frame(30000), clock);
    ASSERT_EQ(extended.preview.size(), 1u);
    EXPECT_EQ(extended.preview[0].midi()->startTicks, 23040);
    EXPECT_EQ(extended.preview[0].midi()->lengthTicks, 6960);
}

TEST(RepeatPattern, ReversedAudioCutShortKeepsItsEndInTheSource) {
    const MusicalClock& clock = MusicalClock::standard();
    Clip reversed = audio("a", 0, 1000);
    std::get<AudioClip>(reversed.value).sound.reversed = true;
    std::get<AudioClip>(reversed.value).sourceOffset = 200;
    Clip warped = audio("w", 0, 1000, "track-3");
    std::get<AudioClip>(warped.value).sound.reversed = true;
    std::get<AudioClip>(warped.value).sourceOffset = 200;
    std::get<AudioClip>(warped.value).warp = {{0, 0.0}, {1000, 40.0}};
    auto pattern = RepeatPattern::make({reversed, warped}, clock);
    ASSERT_TRUE(pattern);
    const auto plan = pattern->plan(1400, clock);
    ASSERT_EQ(plan.preview.size(), 2u);
    EXPECT_EQ(plan.preview[0].audio()->start, 1000);
    EXPECT_EQ(plan.preview[0].audio()->length, 400);
    EXPECT_EQ(plan.preview[0].audio()->sourceOffset, 800);
    // Warp markers pin the source to the timeline, so the offset stays.
    EXPECT_EQ(plan.preview[1].audio()->sourceOffset, 200);
}

TEST(RepeatPattern, ACutCopyAlreadyLongEnoughIsLeftAlone) {
    const MusicalClock& clock = MusicalClock::standard();
    auto pattern = RepeatPattern::make({midi("clip-1", 0, 7680)}, clock);
    ASSERT_TRUE(pattern);
    // The copy was cut at 5000 ticks, but the run's `filled` only records 23140 (the copy was
    // resized by hand): planning to 26000 must not shorten it.
    pattern->filled = 23140;
    pattern->cut = {{"clip-9", 0, 3, 5000}};
    EXPECT_TRUE(pattern->plan(frame(26000), clock).copies.empty());
}

} // namespace
} // namespace quorl::studio
