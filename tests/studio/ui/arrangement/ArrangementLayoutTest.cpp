/*
 * Checks the geometry of the arrangement: where lanes, clips, take rows, automation lanes and grid
 * lines lie, and what a point hits. Each test builds a project state and a viewport, makes a
 * layout from both and compares its answers with numbers worked out by hand. Content starts under
 * a ruler 44 points high, so a y in the view is 44 plus the lane's offset minus the scroll. A
 * layout answers for the state it was made from; an edited state gets a new layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/arrangement/ArrangementLayout.h"
#include "tests/studio/ui/arrangement/ProjectBuilder.h"

namespace quorl::studio {
namespace {

using testing::ProjectBuilder;
using Zone = ArrangementLayout::ClipHit::Zone;
using Weight = ArrangementLayout::GridLine::Weight;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

ProjectState threeTracks() { return ProjectBuilder().track("a").track("b").track("c").state; }

TEST(ArrangementLayout, OffsetsStackLanesTakesAndAutomationWithCheckedHeights) {
    struct Case {
        const char* name;
        int tracks;
        double trackHeight;
        std::map<std::string, double, std::less<>> heights;
        ShownTakeLanes takes;
        VisibleAutomation automation;
        // One entry more than there are tracks: the top of each track's block, then the end of the
        // last one, which is the height of them all. An empty project therefore still has the
        // single entry 0.
        std::vector<double> offsets;
    };
    // A block is the track's height plus 44 for each take row and 60 for an automation lane. In
    // the third case t0 takes 78 + 2 × 44 + 60 = 226, t1 adds its own 100 for 326 and t2 the
    // default 78 for 404. In the clamped case 10 becomes 44, 1000 becomes 260 and -5 becomes 44,
    // which stack up to 44, 304 and 348.
    const std::vector<Case> cases{
        {"empty project", 0, 78, {}, {}, {}, {0}},
        {"defaults", 3, 78, {}, {}, {}, {0, 78, 156, 234}},
        {"own height, two takes and automation", 3, 78, {{"t1", 100}}, {{"t0", {2, 1}}}, {{"t0", AutomationParameter::gain()}},
         {0, 226, 326, 404}},
        {"entries of unknown tracks are ignored", 2, 80, {{"zz", 200}}, {{"zz", {1}}}, {{"zz", AutomationParameter::pan()}},
         {0, 80, 160}},
        // A damaged document: no lane may stack at NaN, vanish or grow without bound.
        {"heights not finite count as the default", 3, 90, {{"t0", nan}, {"t1", inf}}, {}, {}, {0, 90, 180, 270}},
        {"heights clamped to 44...260", 3, 78, {{"t0", 10}, {"t1", 1000}, {"t2", -5}}, {}, {}, {0, 44, 304, 348}},
        {"a default not finite is 78", 2, nan, {}, {}, {}, {0, 78, 156}},
        {"a default of 0 is 44", 2, 0, {}, {}, {}, {0, 44, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectBuilder builder;
        for (int i = 0; i < c.tracks; ++i) builder.track("t" + std::to_string(i));
        ArrangementViewport viewport;
        viewport.setTrackHeight(c.trackHeight);
        viewport.setTrackHeights(c.heights);
        const ArrangementLayout layout(builder.state, viewport, QRectF(0, 0, 800, 400), c.automation, c.takes);
        EXPECT_EQ(layout.offsets, c.offsets);
        EXPECT_EQ(layout.tracksHeight, c.offsets.back());
        // The free function must give the same offsets as the layout, or code that uses one would
        // place lanes differently from code that uses the other.
        EXPECT_EQ(laneBlockOffsets(builder.state.tracks.notes(), viewport, c.automation, c.takes), c.offsets);
    }
}

TEST(ArrangementLayout, VisibleTrackRangeFollowsTheScroll) {
    ProjectBuilder builder;
    for (const char* id : {"a", "b", "c", "d", "e"}) builder.track(id); // offsets 0 78 156 234 312 390
    ArrangementViewport viewport;
    struct Case {
        double scrollY;
        ArrangementLayout::TrackRange range;
    };
    // The range ends one past its last track: {0, 4} holds tracks 0 to 3. At scroll 389 one point
    // of track 4 (312 to 390) is left, so the range is {4, 5}. Scrolled past the end it is empty,
    // {5, 5}, and a scroll above the start still begins at track 0.
    for (const Case& c : {Case{0, {0, 4}}, Case{78, {1, 5}}, Case{100, {1, 5}}, Case{-50, {0, 3}}, Case{389, {4, 5}},
                          Case{1000, {5, 5}}}) {
        SCOPED_TRACE(c.scrollY);
        viewport.scrollY = c.scrollY; // read live: one layout serves every scroll
        const ArrangementLayout layout(builder.state, viewport, QRectF(0, 0, 800, 244));
        EXPECT_EQ(layout.visibleTrackRange(), c.range);
    }
    const ProjectState empty;
    EXPECT_EQ(ArrangementLayout(empty, viewport, QRectF(0, 0, 800, 244)).visibleTrackRange(),
              (ArrangementLayout::TrackRange{0, 0}));
}

TEST(ArrangementLayout, ClipRectsOfAudioAndMidiAcrossATempoChange) {
    // 120 BPM (25 samples a tick) until tick 3840, then 60 BPM (50 samples a tick).
    const ProjectState state = ProjectBuilder()
                                   .clock(120, 4, 4, {{3840, 60, false}})
                                   .track("a")
                                   .track("b")
                                   .audio("audio", "a", 48000, 24000)
                                   .midi("midi", "b", 1920, 3840)
                                   .audio("tiny", "a", 5000, 10)
                                   .state;
    ArrangementViewport viewport;
    viewport.setPixelsPerSample(0.01);
    viewport.originSample = 1000;
    viewport.scrollY = 10;
    const ArrangementLayout layout(state, viewport, QRectF(0, 0, 800, 400));
    // The list holds the audio clips first and the MIDI clips after them, whatever the order they
    // were added in: "audio" is 0, "tiny" is 1 and "midi" is 2.
    const auto clips = state.allClips();
    struct Case {
        const char* name;
        std::size_t clip;
        int track;
        QRectF rect;
    };
    // The first rectangle: x is (48000 - 1000) × 0.01 = 470, the width 24000 × 0.01 = 240. Its y
    // is 44 - 10 for ruler and scroll plus a margin of 2, which is 36, and the same margin above
    // and below leaves 74 of the 78 points. An index before the first track counts as the top of
    // the lanes; one past the last lands at their end, 156 further down.
    const std::vector<Case> cases{
        {"audio", 0, 0, {470, 36, 240, 74}},
        // Ticks 1920...5760 are samples 48000...192000 across the change.
        {"midi", 2, 1, {470, 114, 1440, 74}},
        {"under 3 points stays 3 wide", 1, 0, {40, 36, 3, 74}},
        {"index before the first track", 0, -1, {470, 36, 240, 74}},
        {"index past the last track", 0, 5, {470, 192, 240, 74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.clipRect(clips[c.clip], c.track), c.rect);
    }
    EXPECT_EQ(layout.laneRect(1), QRectF(0, 112, 800, 78));
    // There is no track 7, so the lane lies right after the last one with the default height: 44 -
    // 10 + 2 × 78 = 190.
    EXPECT_EQ(layout.laneRect(7), QRectF(0, 190, 800, 78));
}

class ClipHits : public ::testing::Test {
protected:
    // Track "wide": 64 high, so its clips are 60 high; track "small": 44 high (clips 40).
    ClipHits() {
        // At 0.01 points a sample 100 samples make one point, so the x ranges noted below are the
        // sample positions divided by 100.
        viewport.setPixelsPerSample(0.01);
        viewport.setTrackHeights({{"wide", 64}, {"small", 44}});
    }
    ProjectState state = ProjectBuilder()
                             .track("wide")
                             .track("small")
                             .audio("a100", "wide", 0, 10000)       // x 0...100, y 46...106
                             .audio("b", "wide", 20000, 10000)      // x 200...300
                             .audio("over", "wide", 25000, 10000)   // x 250...350, later in the list
                             .midi("m", "wide", 4000, 960)          // x 1000...1240: 960 ticks = 24000 samples
                             .audio("onMidi", "wide", 100000, 5000) // x 1000...1050, but MIDI comes later
                             .audio("s20", "small", 0, 2000)        // x 0...20, y 110...150
                             .audio("s3", "small", 10000, 100)      // x 100...103 (1 point, widened)
                             .state;
    ArrangementViewport viewport;
};

TEST_F(ClipHits, ZonesOfAWideASmallAndA3PointClip) {
    const ArrangementLayout layout(state, viewport, QRectF(0, 0, 2000, 400));
    struct Case {
        QPointF point;
        std::optional<std::string> clip;
        Zone zone;
    };
    // An edge zone is a quarter of the clip's width and at most 8 points: 8 for the 100-point
    // clip, 0.75 for the one drawn 3 wide. That leaves a body in the middle of even the narrowest
    // clip. Where zones overlap the handle is asked before the edges, and where clips overlap the
    // one later in the list wins.
    const std::vector<Case> cases{
        {{50, 60}, "a100", Zone::body},
        {{4, 60}, "a100", Zone::leftEdge},
        {{95, 60}, "a100", Zone::rightEdge},
        // The handle: side 14 at (85, 91), grown by 2: 83...101 across, 89...107 down.
        {{95, 100}, "a100", Zone::repeatHandle}, // also in the right edge zone: the handle wins
        {{84, 100}, "a100", Zone::repeatHandle},
        {{82, 100}, "a100", Zone::body},
        {{10, 130}, "s20", Zone::body},
        {{4, 130}, "s20", Zone::leftEdge},  // edges min(20 × 0.25, 8) = 5
        {{16, 140}, "s20", Zone::rightEdge}, // under 30 wide: no handle
        {{100.5, 130}, "s3", Zone::leftEdge}, // edges 0.75
        {{101.5, 130}, "s3", Zone::body},
        {{102.5, 130}, "s3", Zone::rightEdge},
        {{260, 60}, "over", Zone::body},    // overlaps "b": the later clip wins
        {{1020, 60}, "m", Zone::body},      // the track's MIDI clips come after its audio
        {{150, 60}, std::nullopt, Zone::body},
        {{50, 45}, std::nullopt, Zone::body},  // in the lane's 2-point margin
        {{50, 30}, std::nullopt, Zone::body},  // the ruler
        {{50, 200}, std::nullopt, Zone::body}, // below the tracks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.point.x()) + ", " + ::testing::PrintToString(c.point.y()));
        const auto hit = layout.hitClip(c.point);
        ASSERT_EQ(hit.has_value(), c.clip.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->clip.id(), *c.clip);
        EXPECT_EQ(hit->zone, c.zone);
        // The hit carries the very rectangle the clip is drawn in, so a gesture can start from it
        // without working it out again.
        EXPECT_EQ(hit->rect, layout.clipRect(hit->clip, hit->trackIndex));
        EXPECT_EQ(hit->trackIndex, *c.clip == "s20" || *c.clip == "s3" ? 1 : 0);
    }
}

TEST_F(ClipHits, ClipsBetweenFindEveryClipReachingARangeInListOrder) {
    viewport.originSample = 5000; // x = sample / 100 - 50
    const ArrangementLayout layout(state, viewport, QRectF(0, 0, 2000, 400));
    const auto ids = [&](int track, double from, double to) {
        std::vector<std::string> found;
        for (const Clip& clip : layout.clipsBetween(track, from, to)) {
            // The search may hand out clips beyond the range, as long as none inside it is
            // missing. The test therefore drops the ones whose drawn rectangle does not reach the
            // range and compares the rest, which also checks that list order is kept.
            const QRectF r = layout.clipRect(clip, track);
            if (r.right() >= from && r.left() <= to) found.push_back(clip.id()); // beyond: allowed, not required
        }
        return found;
    };
    struct Case {
        int track;
        double from, to;
        std::vector<std::string> ids;
    };
    // The origin shifts the first clip to x -50 to 50, so a range at 40 must find it although it
    // starts far to the left. The range 60 to 140 falls in the gap before "b" at 150. "s3" is 1
    // point long and would end at 51, but it is drawn up to 53, so a range from 52.5 still has to
    // find it.
    const std::vector<Case> cases{
        {0, -50, 2000, {"a100", "b", "over", "onMidi", "m"}}, // audio in list order, then MIDI
        {0, 40, 45, {"a100"}},                                // reached from a start before the range
        {0, 240, 245, {"b", "over"}},
        {0, 960, 960, {"onMidi", "m"}},
        {0, 60, 140, {}},
        {1, 52.5, 60, {"s3"}}, // 1 point long, drawn 3 wide: x 50...53
        {2, -1e9, 1e9, {}},  // no such track
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.track, c.from, c.to), c.ids) << c.track << " " << c.from;
    EXPECT_EQ(layout.clipsBetween(0, -std::numeric_limits<double>::infinity(), 0.0).size(), 5u)
        << "a range without a finite end finds them all";
}

TEST_F(ClipHits, TakeRowsAndAutomationLanesNeverHitClips) {
    const VisibleAutomation automation{{"wide", AutomationParameter::gain()}};
    const ShownTakeLanes takes{{"wide", {1}}};
    const ArrangementLayout layout(state, viewport, QRectF(0, 0, 2000, 400), automation, takes);
    // wide: lane 44...108, take row 108...152, automation 152...212; a100 spans x 0...100 on all.
    EXPECT_TRUE(layout.hitClip({50, 60}));
    EXPECT_FALSE(layout.hitClip({50, 120}));
    EXPECT_FALSE(layout.hitClip({50, 180}));
    // The hit names the track's index, the take's number and the full row. The row starts at 44 +
    // 64 = 108, right under the main lane, and the automation lane follows 44 points later.
    EXPECT_EQ(layout.takeLane({50, 120}), (ArrangementLayout::TakeHit{0, 1, QRectF(0, 108, 2000, 44)}));
    EXPECT_EQ(layout.automationLane({50, 180}), (ArrangementLayout::AutomationHit{"wide", QRectF(0, 152, 2000, 60)}));
}

TEST_F(ClipHits, AChangedStateIsHitAsItIsNow) {
    // The clip lists are indexed once per content; an edited copy must not be served the old index.
    const ArrangementLayout before(state, viewport, QRectF(0, 0, 2000, 400));
    ASSERT_EQ(before.hitClip({50, 60})->clip.id(), "a100");
    ProjectState moved = state;
    // Only the copy is changed; the first layout keeps reading the state it was made from, as the
    // last line of the test confirms.
    moved.audioClips.edit().notes[0].start = 50000; // x 500...600
    const ArrangementLayout after(moved, viewport, QRectF(0, 0, 2000, 400));
    EXPECT_FALSE(after.hitClip({50, 60}));
    EXPECT_EQ(after.hitClip({550, 60})->clip.id(), "a100");
    ProjectState slower = state;
    slower.clock.setTempo(60); // the MIDI clip moves and doubles: x 2000...2480
    const ArrangementLayout slowed(slower, viewport, QRectF(0, 0, 3000, 400));
    EXPECT_EQ(slowed.hitClip({2400, 60})->clip.id(), "m");
    // With the MIDI clip moved on to x 2000, the audio clip it used to cover is free to be hit.
    EXPECT_EQ(slowed.hitClip({1020, 60})->clip.id(), "onMidi");
    EXPECT_EQ(before.hitClip({50, 60})->clip.id(), "a100");
}

TEST(ArrangementLayout, TakeRowsAndAutomationLanes) {
    const ProjectState state = threeTracks();
    ArrangementViewport viewport;
    viewport.scrollY = 20;
    const VisibleAutomation automation{{"a", AutomationParameter::gain()}, {"@master", AutomationParameter::master()}};
    const ShownTakeLanes takes{{"a", {2, 1}}};
    const ArrangementLayout layout(state, viewport, QRectF(0, 0, 800, 600), automation, takes);
    // a: lane 24...102, takes 102...146 and 146...190, automation 190...250; b 250, c 328, end 406.
    EXPECT_EQ(layout.offsets, (std::vector<double>{0, 226, 304, 382}));
    // The rows follow the order in which the takes were given, 2 before 1, and not their numbers.
    // The offsets above count from the top of the content, while these rectangles have the ruler
    // added and the scroll of 20 taken off.
    EXPECT_EQ(layout.takeRows(0), (std::vector<ArrangementLayout::TakeRow>{{2, QRectF(0, 102, 800, 44)},
                                                                          {1, QRectF(0, 146, 800, 44)}}));
    EXPECT_TRUE(layout.takeRows(1).empty());
    EXPECT_EQ(layout.takesHeight(0), 88);
    EXPECT_EQ(layout.automationRect(0), QRectF(0, 190, 800, 60));
    EXPECT_EQ(layout.automationRect("a"), QRectF(0, 190, 800, 60));
    EXPECT_FALSE(layout.automationRect(1));
    EXPECT_FALSE(layout.automationRect("nobody"));
    EXPECT_TRUE(layout.showsMaster);
    // The master lane belongs to no track and comes after the last one: 44 - 20 + 382 = 406. It is
    // not part of the offsets, whose last entry stays 382.
    EXPECT_EQ(layout.automationRect("@master"), QRectF(0, 406, 800, 60));
    EXPECT_EQ(layout.automationLane({10, 420})->owner, "@master");
    EXPECT_EQ(layout.automationLane({10, 200})->owner, "a");
    EXPECT_FALSE(layout.automationLane({10, 60}));
    EXPECT_EQ(layout.takeLane({10, 150}), (ArrangementLayout::TakeHit{0, 1, QRectF(0, 146, 800, 44)}));
    EXPECT_FALSE(layout.takeLane({10, 60}));

    const ProjectState empty;
    const VisibleAutomation master{{"@master", AutomationParameter::master()}};
    const ShownTakeLanes noTakes;
    const ArrangementLayout none(empty, viewport, QRectF(0, 0, 800, 600), master, noTakes);
    EXPECT_EQ(none.automationRect("@master"), QRectF(0, 24, 800, 60)); // right under the ruler
    EXPECT_FALSE(none.trackIndex(50));
}

TEST(ArrangementLayout, TrackIndicesInsideAndBeyondTheTracks) {
    const ProjectState state = threeTracks();
    ArrangementViewport viewport;
    viewport.setTrackHeight(80); // tracks at 44, 124, 204; end 284
    struct Case {
        double trackHeight;
        double y;
        std::optional<int> index;
        int raw;
    };
    // The plain index exists only on a track; the raw one goes on counting beyond both ends in
    // steps of the default height. At y 454 the point is 170 below the end, 170 / 80 = 2.125, so
    // the raw index is 3 + 2 = 5. Above the tracks it rounds down: y -40 is 84 above the first,
    // which gives -2. With a default that is not a number, -100 / 78 gives -2; with 0 the height
    // is 44 and -100 / 44 gives -3.
    const std::vector<Case> cases{
        {80, 43.9, std::nullopt, -1}, {80, 44, 0, 0},    {80, 123.9, 0, 0},           {80, 124, 1, 1},
        {80, 283.9, 2, 2},            {80, 14, std::nullopt, -1}, {80, -40, std::nullopt, -2},
        {80, 284, std::nullopt, 3},   {80, 454, std::nullopt, 5}, // 170 below the last track
        // A damaged default height never divides by zero or NaN: 78 and 44 instead.
        {nan, -56, std::nullopt, -2}, {0, -56, std::nullopt, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.trackHeight) + " at " + ::testing::PrintToString(c.y));
        viewport.setTrackHeight(c.trackHeight);
        const ArrangementLayout layout(state, viewport, QRectF(0, 0, 800, 600));
        EXPECT_EQ(layout.trackIndex(c.y), c.index);
        EXPECT_EQ(layout.rawTrackIndex(c.y), c.raw);
    }
}

TEST(ArrangementLayout, GridLinesSwitchBarStrideBeatsAndSixteenths) {
    struct Line {
        double x;
        Weight weight;
        std::optional<std::int64_t> bar;
    };
    struct Case {
        const char* name;
        int numerator, denominator;
        double pixelsPerSample; // 25 samples a tick at 120 BPM
        double originSample;
        double width;
        std::size_t count;
        std::vector<Line> first;
    };
    // The step is chosen by how wide it is drawn: sixteenths if they are wide enough, else beats,
    // else every second, fourth, eighth bar and so on. Only lines of bar weight carry a bar
    // number, counted from 1, so a stride of 8 shows 1, 9 and 17. The counts include the line at
    // the left edge: 800 / 80 = 10 steps make 11 lines. An origin of -2000 samples at 0.0005
    // points a sample puts tick 0 at x 1.
    const std::vector<Case> cases{
        // A bar 10 points wide: stride 8 (80 >= 56, 40 < 56), no beats or divisions.
        {"4/4, bars of 10 points", 4, 4, 10.0 / (3840 * 25), 0, 800, 11,
         {{0, Weight::bar, 1}, {80, Weight::bar, 9}, {160, Weight::bar, 17}}},
        // A beat 12 points, a bar 48: stride 2; even bars are drawn as beats.
        {"4/4, beats of 12 points", 4, 4, 12.0 / (960 * 25), 0, 200, 17,
         {{0, Weight::bar, 1}, {12, Weight::beat, {}}, {24, Weight::beat, {}}, {36, Weight::beat, {}},
          {48, Weight::beat, {}}, {60, Weight::beat, {}}, {72, Weight::beat, {}}, {84, Weight::beat, {}},
          {96, Weight::bar, 3}}},
        // A sixteenth 12 points.
        {"4/4, sixteenths of 12 points", 4, 4, 12.0 / (240 * 25), 0, 100, 9,
         {{0, Weight::bar, 1}, {12, Weight::division, {}}, {24, Weight::division, {}}, {36, Weight::division, {}},
          {48, Weight::beat, {}}}},
        // 6/8: beats of 480 ticks, bars of 2880.
        {"6/8, sixteenths of 12 points", 6, 8, 12.0 / (240 * 25), 0, 300, 26,
         {{0, Weight::bar, 1}, {12, Weight::division, {}}, {24, Weight::beat, {}}, {36, Weight::division, {}}}},
        {"6/8 bar line", 6, 8, 12.0 / (240 * 25), 2880 * 25, 30, 3, {{0, Weight::bar, 2}, {12, Weight::division, {}}}},
        // Scrolled before the start: the grid begins at tick 0.
        {"negative origin", 4, 4, 12.0 / (960 * 25), -2000, 30, 3, {{1, Weight::bar, 1}, {13, Weight::beat, {}}}},
        {"no zoom", 4, 4, 0, 0, 800, 0, {}},
        {"zoom not a number", 4, 4, nan, 0, 800, 0, {}},
        {"origin not finite", 4, 4, 0.01, inf, 800, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProjectState state = ProjectBuilder().clock(120, c.numerator, c.denominator).state;
        ArrangementViewport viewport;
        viewport.setPixelsPerSample(c.pixelsPerSample);
        viewport.originSample = c.originSample;
        const auto lines = ArrangementLayout(state, viewport, QRectF(0, 0, c.width, 400)).gridLines();
        EXPECT_EQ(lines.size(), c.count);
        // Only the opening lines are compared one by one; the count above covers the rest. The
        // second bound keeps a list that is too short from being read past its end.
        for (std::size_t i = 0; i < c.first.size() && i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(lines[i].x, c.first[i].x, 1e-9);
            EXPECT_EQ(lines[i].weight, c.first[i].weight);
            EXPECT_EQ(lines[i].bar, c.first[i].bar);
        }
    }
}

TEST(ArrangementLayout, GridLinesFollowTempoChangesAtTheOpeningThresholds) {
    // Beats of 12 points at 120 BPM; from bar 2 at 240 BPM they close up to 6 points, but the
    // step stays a beat, decided by the opening tempo.
    const ProjectState state = ProjectBuilder().clock(120, 4, 4, {{3840, 240, false}}).state;
    ArrangementViewport viewport;
    viewport.setPixelsPerSample(12.0 / (960 * 25));
    const auto lines = ArrangementLayout(state, viewport, QRectF(0, 0, 72, 400)).gridLines();
    std::vector<double> xs;
    for (const auto& line : lines) xs.push_back(line.x);
    // Bar 2 starts at x 48. From there a beat is 12000 samples instead of 24000, so the lines
    // stand 6 apart. The line at 72 lies exactly on the right edge and still counts.
    EXPECT_EQ(xs, (std::vector<double>{0, 12, 24, 36, 48, 54, 60, 66, 72}));
}

} // namespace
} // namespace quorl::studio
