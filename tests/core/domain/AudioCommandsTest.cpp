/*
 * Runs edit commands for audio clips and assets against small in-memory projects and compares the
 * returned text with the expected refusal, an empty string meaning the command went through. Most
 * tests build a fresh project from one shared fixture, pass a command to handle, which changes
 * that project in place, and then look at what is stored. Rules with many edge cases are tables of
 * rows fed to one parameterized test; commands that depend on existing clips or assets get tests
 * of their own. The last part leaves projects aside and checks the mapping between musical ticks
 * and source frames, in both directions.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/domain/ValidateRegion.h"
#include "core/domain/WarpMap.h"
#include "tests/core/domain/ContentFixtures.h"

using namespace quorl::domain;
using namespace quorl::domain::testing;
using quorl::domain::detail::handle;

namespace {

// Used both as an asset length and as a clip field, so that sums built on it pass 2^64 and the
// range checks meet the wrap.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Track t1, bus b1, asset a1 of 96000 frames at 48 kHz, asset a2, and an asset "huge"
// whose frame count is the largest the format can carry.
ProjectState clipFixture() {
    // The order matters: the asset removal test freezes tracks[0] and expects that to be t1, and
    // it expects a2 and huge to remain, in this order, once a1 is gone.
    ProjectState state;
    state.tracks = {makeTrack("t1"), makeTrack("b1", kTrackKindBus)};
    state.assets = {makeAsset("a1"), makeAsset("a2"), makeAsset("huge", kMax64)};
    return state;
}

// Builds an edit over the frames from start up to but not including end: the cases below accept
// {0, 1000} followed by {1000, 2000}, and refuse an edit whose start equals its end. The other
// fields keep their defaults, so a case can break one of them alone.
PitchEdit edit(std::uint64_t start, std::uint64_t end) {
    PitchEdit e;
    e.start = start;
    e.end = end;
    return e;
}

// One row of the clip table: a change that turns a valid clip into the case at hand, and the exact
// text expected back. Because each row starts from a valid clip, the message can be traced to what
// the row changed.
struct RegionCase {
    const char* name;
    // GoogleTest finds this through the argument's type and prints the case name; without it the
    // parameter would show up as raw bytes.
    friend void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }
    std::function<void(AudioRegion&)> change; // applied to a valid 48000-frame clip of a1 on t1
    std::string message;                      // empty: the clip is stored
};

class ClipCheck : public ::testing::TestWithParam<RegionCase> {};

// Sends the changed clip through AddAudioRegion, then passes the same clip to validateRegion on a
// new fixture. Both must give the same text, so the command and the direct check can't drift
// apart.
TEST_P(ClipCheck, AddsValidClipsAndRefusesTheFirstBrokenRule) {
    const RegionCase& c = GetParam();
    ProjectState state = clipFixture();
    AudioRegion region = makeRegion("r1", "t1", "a1");
    c.change(region);
    EXPECT_EQ(handle(state, AddAudioRegion{region}), c.message);
    if (c.message.empty()) {
        // An assertion that ends the test, since reading regions[0] of an empty list would be
        // undefined behaviour.
        ASSERT_EQ(state.regions.size(), 1u);
        EXPECT_EQ(state.regions[0], region);
    } else {
        // A refusal must leave the project as it was, with no half-added clip.
        EXPECT_TRUE(state.regions.empty());
    }
    // Uses a new fixture because the state above may already hold r1.
    EXPECT_EQ(validateRegion(clipFixture(), region), c.message);
}

// Gives nested braces a fixed meaning, so {{0, 0.0}} is a list of one marker. In each marker the
// source frame comes first and the tick second.
std::vector<WarpMarker> markers(std::initializer_list<WarpMarker> list) { return list; }

// Limits come mostly in pairs, the last accepted value and the first refused one, so a check that
// slips from "less than" to "at most" fails a row. Rows that break two rules at once pin down
// which message wins.
const RegionCase kRegionCases[] = {
    {"Valid", [](AudioRegion&) {}, ""},
    {"MissingTrack", [](AudioRegion& r) { r.trackId = id("nope"); }, "Region track does not exist"},
    // The track is looked at before the asset, so a bus wins over a missing asset.
    {"BusBeforeMissingAsset",
     [](AudioRegion& r) {
         r.trackId = id("b1");
         r.assetId = id("nope");
     },
     "Buses hold no clips"},
    {"MissingAsset", [](AudioRegion& r) { r.assetId = id("nope"); }, "Region asset does not exist"},
    {"LengthToAssetEnd",
     [](AudioRegion& r) {
         // 1000 + 95000 = 96000, exactly the asset's length, so the last frame read is still
         // inside it.
         r.sourceOffset = 1000;
         r.length = 95000;
     },
     ""},
    {"LengthPastAssetEnd",
     [](AudioRegion& r) {
         r.sourceOffset = 1000;
         r.length = 95001;
     },
     "Audio region range is invalid"},
    {"LoopedLengthPastAssetEnd",
     [](AudioRegion& r) {
         // A looped clip may be far longer than its source, because only its offset has to fall
         // inside the asset.
         r.sourceOffset = 1000;
         r.length = 1'000'000;
         r.looped = true;
     },
     ""},
    {"LoopedOffsetAtAssetEnd",
     [](AudioRegion& r) {
         // Offset 96000 is one past the last frame, which leaves a loop nothing to repeat.
         r.sourceOffset = 96000;
         r.looped = true;
     },
     "Audio region range is invalid"},
    {"ZeroLength", [](AudioRegion& r) { r.length = 0; }, "Audio region range is invalid"},
    {"WarpedZeroLengthBeforeMarkerCount",
     [](AudioRegion& r) {
         // Breaks two rules, zero length and too few markers, and the range message has to come
         // first.
         r.length = 0;
         r.warpMarkers = markers({{0, 0.0}});
     },
     "Audio region range is invalid"},
    {"WarpedOneMarker", [](AudioRegion& r) { r.warpMarkers = markers({{0, 0.0}}); },
     "A warped clip needs at least two warp markers"},
    {"WarpedEqualTicks", [](AudioRegion& r) { r.warpMarkers = markers({{0, 0.0}, {1000, 0.0}}); },
     "Warp markers must be in order"},
    {"WarpedEqualFrames", [](AudioRegion& r) { r.warpMarkers = markers({{1000, 0.0}, {1000, 960.0}}); },
     "Warp markers must be in order"},
    {"WarpedMarkerAtAssetEnd", [](AudioRegion& r) { r.warpMarkers = markers({{0, 0.0}, {96000, 1920.0}}); }, ""},
    {"WarpedMarkerPastAssetEnd", [](AudioRegion& r) { r.warpMarkers = markers({{0, 0.0}, {96001, 1920.0}}); },
     "A warp marker is out of range"},
    {"WarpedNaNTick", [](AudioRegion& r) { r.warpMarkers = markers({{0, 0.0}, {1000, kNaN}}); },
     "A warp marker is out of range"},
    // A marker both out of range and out of order reports the range first.
    {"WarpedRangeBeforeOrder", [](AudioRegion& r) { r.warpMarkers = markers({{0, 960.0}, {200000, 0.0}}); },
     "A warp marker is out of range"},
    {"WarpedOffsetIsFree",
     [](AudioRegion& r) {
         // With warp markers the offset and length aren't held to the asset's end: 500000 lies
         // well past its 96000 frames and still passes. The markers' own frames are checked
         // instead.
         r.sourceOffset = 500000;
         r.length = 1'000'000;
         r.warpMarkers = markers({{0, 0.0}, {96000, 1920.0}});
     },
     ""},
    {"TakeLane64", [](AudioRegion& r) { r.takeLane = 64; }, ""},
    {"TakeLane65", [](AudioRegion& r) { r.takeLane = 65; }, "A track has at most 64 take lanes"},
    {"GainLowest", [](AudioRegion& r) { r.gainDB = -96.0; }, ""},
    {"GainHighest", [](AudioRegion& r) { r.gainDB = 24.0; }, ""},
    {"GainAbove", [](AudioRegion& r) { r.gainDB = 24.001; }, "A clip's gain is -96 to +24 dB"},
    {"GainNaN", [](AudioRegion& r) { r.gainDB = kNaN; }, "A clip's gain is -96 to +24 dB"},
    {"FadesFillClip",
     [](AudioRegion& r) {
         // 40000 + 8000 = 48000, the whole clip. The fades may meet but not overlap, so one more
         // frame in the next case is refused.
         r.fadeIn = 40000;
         r.fadeOut = 8000;
     },
     ""},
    {"FadesLongerThanClip",
     [](AudioRegion& r) {
         r.fadeIn = 40000;
         r.fadeOut = 8001;
     },
     "A clip's fades are longer than it"},
    // A sum that wraps past 2^64 must not pass for a short one.
    {"FadesSumWraps",
     [](AudioRegion& r) {
         // In 64 bits this sum comes out as 1, which a plain comparison with the 48000-frame
         // length would accept.
         r.fadeIn = kMax64;
         r.fadeOut = 2;
     },
     "A clip's fades are longer than it"},
    {"StretchMode2", [](AudioRegion& r) { r.stretchMode = 2; }, ""},
    {"StretchMode3", [](AudioRegion& r) { r.stretchMode = 3; }, "Unknown stretch mode"},
    {"TransposeLowest", [](AudioRegion& r) { r.transpose = -48.0; }, ""},
    {"TransposeBeyond", [](AudioRegion& r) { r.transpose = 48.5; }, "A clip transposes at most 48 semitones"},
    {"TransposeInfinite", [](AudioRegion& r) { r.transpose = -kInf; }, "A clip transposes at most 48 semitones"},
    {"PitchEditsTouch", [](AudioRegion& r) { r.pitchEdits = {edit(0, 1000), edit(1000, 2000)}; }, ""},
    {"PitchEditsOverlap", [](AudioRegion& r) { r.pitchEdits = {edit(0, 1000), edit(999, 2000)}; },
     "Pitch edits must be in order, not overlapping"},
    {"PitchEditEmpty", [](AudioRegion& r) { r.pitchEdits = {edit(1000, 1000)}; },
     "A pitch edit's note is out of range"},
    {"PitchEditPastAssetEnd", [](AudioRegion& r) { r.pitchEdits = {edit(95000, 96001)}; },
     "A pitch edit's note is out of range"},
    {"PitchEditCentre141",
     [](AudioRegion& r) {
         r.pitchEdits = {edit(0, 1000)};
         r.pitchEdits[0].centre = 141.0;
     },
     "A pitch edit's note is out of range"},
    {"PitchEditShiftBeyond",
     [](AudioRegion& r) {
         r.pitchEdits = {edit(0, 1000)};
         r.pitchEdits[0].shift = -24.01;
     },
     "A note moves at most 24 semitones"},
    {"PitchEditStraightenBeyond",
     [](AudioRegion& r) {
         r.pitchEdits = {edit(0, 1000)};
         r.pitchEdits[0].straighten = 1.01;
     },
     "Straightening is 0 to 100%"},
    {"PitchEditVibratoNaN",
     [](AudioRegion& r) {
         r.pitchEdits = {edit(0, 1000)};
         r.pitchEdits[0].vibrato = kNaN;
     },
     "Vibrato is kept 0 to 200%"},
    // 1000 frames long at 48 kHz: the glide may be 1000 + 48000 frames.
    {"PitchEditLongestGlide",
     [](AudioRegion& r) {
         r.pitchEdits = {edit(0, 1000)};
         r.pitchEdits[0].transition = 49000;
     },
     ""},
    {"PitchEditGlideTooLong",
     [](AudioRegion& r) {
         r.pitchEdits = {edit(0, 1000)};
         r.pitchEdits[0].transition = 49001;
     },
     "A pitch edit's glide is too long"},
    // On an asset as long as the format allows, span + rate passes 2^64: every glide fits.
    {"PitchEditGlideBoundWraps",
     [](AudioRegion& r) {
         // A wrapped limit would be a small number and would refuse this glide, so the wrap has to
         // be treated as no limit.
         r.assetId = id("huge");
         r.pitchEdits = {edit(0, kMax64)};
         r.pitchEdits[0].transition = kMax64;
     },
     ""},
    {"PitchEdits4096",
     [](AudioRegion& r) {
         // Each edit covers 10 frames and touches the next, so the last ends at 40960, inside the
         // 96000-frame asset. That leaves the count as the only rule in play, here and for the
         // 4097 edits below, which end at 40970.
         for (std::uint64_t i = 0; i < 4096; ++i) r.pitchEdits.push_back(edit(i * 10, i * 10 + 10));
     },
     ""},
    {"PitchEdits4097",
     [](AudioRegion& r) {
         for (std::uint64_t i = 0; i < 4097; ++i) r.pitchEdits.push_back(edit(i * 10, i * 10 + 10));
     },
     "A clip has at most 4096 pitch edits"},
};

// The case name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores. The same goes for the other tables here.
INSTANTIATE_TEST_SUITE_P(Rules, ClipCheck, ::testing::ValuesIn(kRegionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AssetCase {
    const char* name;
    friend void PrintTo(const AssetCase& c, std::ostream* os) { *os << c.name; }
    AudioAsset asset;
};

class AssetMetadata : public ::testing::TestWithParam<AssetCase> {};

// Overwrites the row's own id with a1, which the fixture already holds. Each row is then wrong in
// two ways, and getting the metadata message proves which check runs first.
TEST_P(AssetMetadata, InvalidMetadataIsRefusedBeforeTheDuplicateId) {
    ProjectState state = clipFixture();
    AudioAsset asset = GetParam().asset;
    asset.id = id("a1"); // also a duplicate: the metadata is checked first
    EXPECT_EQ(handle(state, ImportAudioAsset{asset}), "Audio asset metadata is invalid");
    EXPECT_EQ(state.assets.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AssetMetadata,
    ::testing::Values(AssetCase{"EmptyPath", {id("x"), "", 48000, 2, 10}},
                      AssetCase{"ZeroRate", {id("x"), "/a.wav", 0, 2, 10}},
                      AssetCase{"NoChannels", {id("x"), "/a.wav", 48000, 0, 10}},
                      AssetCase{"ThreeChannels", {id("x"), "/a.wav", 48000, 3, 10}},
                      AssetCase{"NoFrames", {id("x"), "/a.wav", 48000, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the accepted path, where the new asset goes to the end of the list, and then a duplicate
// id with otherwise valid metadata.
TEST(ImportAudioAsset, AppendsAndRefusesADuplicateId) {
    ProjectState state = clipFixture();
    const AudioAsset mono{id("a3"), "/media/a3.wav", 44100, 1, 5};
    EXPECT_EQ(handle(state, ImportAudioAsset{mono}), "");
    ASSERT_EQ(state.assets.size(), 4u);
    EXPECT_EQ(state.assets.back(), mono);
    EXPECT_EQ(handle(state, ImportAudioAsset{makeAsset("a1")}), "Audio asset ID already exists");
    EXPECT_EQ(state.assets.size(), 4u);
}

TEST(AddAudioRegion, DuplicateIdIsRefusedBeforeTheClipCheck) {
    ProjectState state = clipFixture();
    ASSERT_EQ(handle(state, AddAudioRegion{makeRegion("r1", "t1", "a1")}), "");
    // The track is wrong too, so the message shows that the id is compared before the clip itself
    // is checked.
    EXPECT_EQ(handle(state, AddAudioRegion{makeRegion("r1", "nope", "a1")}), "Audio region ID already exists");
    EXPECT_EQ(state.regions.size(), 1u);
}

class ClipEdits : public ::testing::Test {
protected:
    // Fills the list directly instead of through AddAudioRegion, so these tests don't depend on
    // that command. Two clips play a1 and the third a2.
    void SetUp() override {
        state = clipFixture();
        state.regions = {makeRegion("r1", "t1", "a1"), makeRegion("r2", "t1", "a1"), makeRegion("r3", "t1", "a2")};
    }
    ProjectState state;
};

// Checks that an update keeps the clip's position in the list, then that each refusal leaves the
// earlier update standing.
TEST_F(ClipEdits, UpdateRewritesInPlaceAndKeepsTheAsset) {
    AudioRegion moved = makeRegion("r2", "t1", "a1", 1000);
    moved.start = 480000;
    moved.muted = true;
    EXPECT_EQ(handle(state, UpdateAudioRegion{moved}), "");
    ASSERT_EQ(state.regions.size(), 3u);
    EXPECT_EQ(state.regions[1], moved);

    EXPECT_EQ(handle(state, UpdateAudioRegion{makeRegion("nope", "t1", "a1")}), "Audio region does not exist");
    // Asset a2 exists, so this is refused for changing the source, not for a missing asset;
    // ReplaceRegionAsset is the command that swaps it.
    EXPECT_EQ(handle(state, UpdateAudioRegion{makeRegion("r2", "t1", "a2")}),
              "Audio region source asset cannot be replaced");
    AudioRegion tooLoud = moved;
    tooLoud.gainDB = 30.0;
    EXPECT_EQ(handle(state, UpdateAudioRegion{tooLoud}), "A clip's gain is -96 to +24 dB");
    // Still the clip from the first update: the loud copy was turned down as a whole.
    EXPECT_EQ(state.regions[1], moved);
}

// The counterpart of the update rule: here the clip must name a different asset, and the rest of
// the clip is replaced along with it, in the same slot.
TEST_F(ClipEdits, ReplaceAssetNeedsAnotherAsset) {
    EXPECT_EQ(handle(state, ReplaceRegionAsset{makeRegion("r1", "t1", "a1")}), "The clip already plays that audio");
    EXPECT_EQ(handle(state, ReplaceRegionAsset{makeRegion("nope", "t1", "a2")}), "Audio region does not exist");
    EXPECT_EQ(handle(state, ReplaceRegionAsset{makeRegion("r1", "t1", "gone")}), "Region asset does not exist");
    const AudioRegion replaced = makeRegion("r1", "t1", "a2", 2000);
    EXPECT_EQ(handle(state, ReplaceRegionAsset{replaced}), "");
    EXPECT_EQ(state.regions[0], replaced);
    EXPECT_EQ(state.regions.size(), 3u);
}

TEST_F(ClipEdits, RemoveKeepsTheOthersInOrder) {
    EXPECT_EQ(handle(state, RemoveAudioRegion{id("r2")}), "");
    ASSERT_EQ(state.regions.size(), 2u);
    EXPECT_EQ(state.regions[0].id, id("r1"));
    EXPECT_EQ(state.regions[1].id, id("r3"));
    // Removing the same clip twice is an error, not a silent success.
    EXPECT_EQ(handle(state, RemoveAudioRegion{id("r2")}), "Audio region does not exist");
}

// Sets up one kind of use at a time and clears it before the next, so each message has a single
// cause. Only when neither a clip nor a frozen track uses a1 does the removal succeed.
TEST(RemoveAudioAsset, RefusesWhileAClipOrAFrozenTrackPlaysIt) {
    ProjectState state = clipFixture();
    EXPECT_EQ(handle(state, RemoveAudioAsset{id("nope")}), "Audio asset does not exist");

    AudioRegion take = makeRegion("r1", "t1", "a1");
    take.takeLane = 7; // a silent take lane still holds the audio
    state.regions.push_back(take);
    EXPECT_EQ(handle(state, RemoveAudioAsset{id("a1")}), "Clips still play that audio");

    state.regions.clear();
    state.tracks[0].frozen = FrozenAudio{id("a1"), 0};
    EXPECT_EQ(handle(state, RemoveAudioAsset{id("a1")}), "A frozen track plays that audio");

    state.tracks[0].frozen.reset();
    EXPECT_EQ(handle(state, RemoveAudioAsset{id("a1")}), "");
    ASSERT_EQ(state.assets.size(), 2u);
    EXPECT_EQ(state.assets[0].id, id("a2"));
    EXPECT_EQ(state.assets[1].id, id("huge"));
}

// One sampler patch, the kind of device that carries it, and whether it should keep asset a1 from
// being removed.
struct PatchCase {
    const char* name;
    friend void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }
    std::uint8_t kind;
    const char* patch;
    bool refused;
};

class SamplerReference : public ::testing::TestWithParam<PatchCase> {};

// The project also holds a12, whose id begins with a1, so a plain text search for "src:a1" would
// wrongly refuse the removal. The id counts when it is followed by a bar, a semicolon or the end
// of the patch.
TEST_P(SamplerReference, CountsOnlyTheWholeAssetId) {
    const PatchCase& c = GetParam();
    ProjectState state = clipFixture();
    state.assets.push_back(makeAsset("a12"));
    ProcessorInstance device = makeSampler("s1", "t1", c.patch);
    device.kind = c.kind;
    state.processors.push_back(device);
    EXPECT_EQ(handle(state, RemoveAudioAsset{id("a1")}), c.refused ? "A sampler plays that audio" : "");
}

// "src:a12|src:a1" needs the search to go on after the first near match fails. The last row
// carries a matching text on a plugin, which must not count, since only samplers are read this
// way.
INSTANTIATE_TEST_SUITE_P(
    Patches, SamplerReference,
    ::testing::Values(PatchCase{"LongerIdThenBar", kProcessorKindSampler, "src:a12|gain:0", false},
                      PatchCase{"AtTheEnd", kProcessorKindSampler, "gain:0|src:a1", true},
                      PatchCase{"ThenBar", kProcessorKindSampler, "src:a1|gain:0", true},
                      PatchCase{"ThenSemicolon", kProcessorKindSampler, "src:a1;src:a2", true},
                      PatchCase{"AfterALongerId", kProcessorKindSampler, "src:a12|src:a1", true},
                      PatchCase{"ThenOtherText", kProcessorKindSampler, "src:a1x", false},
                      PatchCase{"NotASampler", kProcessorKindPlugin, "src:a1", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WarpCase {
    const char* name;
    friend void PrintTo(const WarpCase& c, std::ostream* os) { *os << c.name; }
    std::vector<WarpMarker> markers;
    double tick;
    double frame;
};

class WarpMapping : public ::testing::TestWithParam<WarpCase> {};

// Each row is checked both ways: the tick must give the frame, and that frame must give the tick
// back.
TEST_P(WarpMapping, MapsTicksToFramesAndBack) {
    const WarpCase& c = GetParam();
    EXPECT_DOUBLE_EQ(warpSourceAt(c.markers, c.tick), c.frame);
    EXPECT_DOUBLE_EQ(warpTickAt(c.markers, c.frame), c.tick);
}

// Three markers: 48000 frames over the first 960 ticks, then only 24000 over the next 960.
const std::vector<WarpMarker> kBent = {{0, 0.0}, {48000, 960.0}, {72000, 1920.0}};

// Worked from the markers: the first segment of kBent runs at 48000 / 960 = 50 frames per tick,
// the second at 25. Tick 1440 gives 48000 + 480 * 25 = 60000, and tick 2880, past the end, carries
// on at 25 to 72000 + 960 * 25 = 96000. Tick -480 uses the first slope and gives -24000, so
// results may be negative.
INSTANTIATE_TEST_SUITE_P(
    Markers, WarpMapping,
    ::testing::Values(WarpCase{"ExtrapolatedPastTheEnd", {{0, 0.0}, {48000, 960.0}}, 1920.0, 96000.0},
                      WarpCase{"ExtrapolatedBeforeTheStart", {{0, 0.0}, {48000, 960.0}}, -960.0, -48000.0},
                      WarpCase{"FirstSegment", kBent, 480.0, 24000.0},
                      WarpCase{"AtTheMiddleMarker", kBent, 960.0, 48000.0},
                      WarpCase{"SecondSegment", kBent, 1440.0, 60000.0},
                      WarpCase{"PastTheLastAlongTheLastSegment", kBent, 2880.0, 96000.0},
                      WarpCase{"BeforeTheFirstAlongTheFirstSegment", kBent, -480.0, -24000.0},
                      WarpCase{"FractionalOffsetMarkers", {{1000, 10.5}, {2000, 20.5}}, 15.5, 1500.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Two markers are needed for a slope. With one, every position maps to that marker, so tick 500
// gives frame 1234 although the marker sits at tick 77; with none, the result is 0.
TEST(WarpMapping, FewerThanTwoMarkersMapToTheMarkerOrZero) {
    EXPECT_EQ(warpSourceAt({}, 500.0), 0.0);
    EXPECT_EQ(warpTickAt({}, 500.0), 0.0);
    EXPECT_EQ(warpSourceAt({{1234, 77.0}}, 500.0), 1234.0);
    EXPECT_EQ(warpTickAt({{1234, 77.0}}, 500.0), 77.0);
}

} // namespace
