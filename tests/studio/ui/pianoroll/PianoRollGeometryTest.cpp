/*
 * Checks the piano roll's geometry and gesture arithmetic as plain calculations, with no window or
 * session. The first tests build a View by hand and compare its rectangles, rows, grid lines and
 * hit tests with tables of expected numbers. The later ones feed pointer distances and ticks to
 * the gesture functions and states. A MoveState lives through all the steps of its case, so the
 * order of those steps is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/ui/pianoroll/PianoRollGeometry.h"
#include "studio/ui/pianoroll/PianoRollGestures.h"

using namespace quorl::studio;
using namespace quorl::studio::pianoroll;

namespace {

// Fields not set here keep their defaults, and tests lean on them: rowTop(60) comes out as 24 + 24
// × 14 only with a top pitch of 84 and rows of 14 points.
View sized(double w, double h, double lane = 72.0) {
    View v;
    v.width = w;
    v.height = h;
    v.laneHeight = lane;
    return v;
}

MidiNote noteOf(std::string id, int pitch, std::int64_t start, std::int64_t length) {
    MidiNote n;
    n.id = std::move(id);
    n.pitch = pitch;
    n.start = start;
    n.length = length;
    return n;
}

} // namespace

TEST(PianoRollGeometry, GridAndLaneRectanglesForCanvasSizesAndLaneHeights) {
    struct Case {
        double w, h, lane;
        QRectF grid, velocity;
    };
    // The lane is first cut to what leaves the grid 60 points (height − 84), then raised to 40, so
    // the lower limit wins. At height 300 a wanted 500 becomes 216; at height 100 the cut gives
    // 16, which is raised to 40 and leaves the grid 36. Sizes that would turn negative become 0.
    const std::vector<Case> cases{
        {800, 400, 72, {58, 24, 742, 304}, {58, 328, 742, 72}},
        {800, 100, 72, {58, 24, 742, 36}, {58, 60, 742, 40}},     // the lane keeps 40 points
        {50, 50, 72, {58, 24, 0, 0}, {58, 10, 0, 40}},            // lower than 24 + 40: no grid
        {1000, 300, 500, {58, 24, 942, 60}, {58, 84, 942, 216}},  // the grid keeps 60
        {1000, 600, 10, {58, 24, 942, 536}, {58, 560, 942, 40}},  // never lower than 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " lane " << c.lane);
        const View v = sized(c.w, c.h, c.lane);
        EXPECT_EQ(v.gridRect(), c.grid);
        EXPECT_EQ(v.velocityRect(), c.velocity);
        // The lane hangs from the bottom edge by its limited height, not by the wanted laneHeight.
        EXPECT_EQ(v.velocityRect().top(), v.height - v.shownLaneHeight());
    }
}

TEST(PianoRollGeometry, VisiblePitchesRowsAndNoteRectangles) {
    struct Case {
        double topPitch, height;
        PitchRange range;
    };
    // The top pitch is rounded up and held at 127 before the rows are counted down from it. 304 /
    // 14 rounds up to 22 rows, plus one, so the low end lies 23 below the high end: 84 gives 61,
    // 84.5 counts from 85 and gives 62, and 130 gives 104.
    const std::vector<Case> cases{
        {84, 400, {61, 84}},  // 304 points: 22 rows, one more below
        {130, 400, {104, 127}}, // above 127 the rows start at 127
        {84.5, 400, {62, 85}},
        {20, 2000, {0, 20}},  // a tall grid stops at pitch 0
    };
    for (const Case& c : cases) {
        View v = sized(800, c.height);
        v.topPitch = c.topPitch;
        EXPECT_EQ(visiblePitches(v), c.range) << c.topPitch << " " << c.height;
    }

    View v = sized(800, 400);
    v.pixelsPerTick = 0.1;
    MidiClip clip;
    clip.startTicks = 960;
    clip.offsetTicks = 240;
    clip.lengthTicks = 3840;
    EXPECT_EQ(v.rowTop(60), 24 + 24 * 14);
    EXPECT_EQ(v.pitch(v.rowTop(60)), 60);
    EXPECT_EQ(v.pitch(v.rowTop(60) + 13.9), 60);
    // The left edge is 58 + (960 + 480 − 240) × 0.1 = 178: clip start plus note start, less the
    // clip's offset into its source. The note is inset in its row, from 360 to 361 at the top and
    // from 14 to 12 points in height, and its 24 points of length are drawn as 23.
    EXPECT_EQ(v.noteRect(clip, noteOf("a", 60, 480, 240)), QRectF(178, 361, 23, 12));
    // Length 0 is drawn one tick wide and at least 3 points.
    EXPECT_EQ(v.noteRect(clip, noteOf("b", 60, 480, 0)).width(), 3.0);
    // The result is a timeline tick, (178 − 58) / 0.1, not a tick in the clip's source, where the
    // same note starts at 480.
    EXPECT_EQ(v.tick(178), 1200);
    // The window is counted in source ticks and is half open: 240 is inside, 240 + 3840 = 4080 is
    // already outside.
    EXPECT_TRUE(inClipWindow(clip, 240));
    EXPECT_FALSE(inClipWindow(clip, 239));
    EXPECT_FALSE(inClipWindow(clip, 240 + 3840));
}

TEST(PianoRollGeometry, GridLinesForMetresAndZooms) {
    struct Case {
        const char* name;
        int numerator, denominator;
        double pixelsPerTick, originTick;
        std::int64_t step;
        std::vector<int> firstWeights; // of the first lines
        double firstX;
    };
    const std::vector<Case> cases{
        {"4/4 sixteenths", 4, 4, 0.05, 0, 240, {2, 0, 0, 0, 1, 0}, 58},
        {"4/4 beats", 4, 4, 0.02, 0, 960, {2, 1, 1, 1, 2}, 58},
        {"4/4 bars", 4, 4, 0.005, 0, 3840, {2, 2, 2}, 58},
        {"6/8 sixteenths", 6, 8, 0.05, 0, 240, {2, 0, 1, 0, 1, 0, 1}, 58},
        {"6/8 bars", 6, 8, 0.015, 0, 2880, {2, 2}, 58},
        {"7/8 eighths", 7, 8, 0.025, 0, 480, {2, 1, 1, 1, 1, 1, 1, 2}, 58},
        {"4/4 scrolled", 4, 4, 0.05, 1000, 240, {1, 0, 0, 0, 1}, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v = sized(1600, 800);
        v.numerator = c.numerator;
        v.denominator = c.denominator;
        v.pixelsPerTick = c.pixelsPerTick;
        v.originTick = c.originTick;
        const QRectF grid = v.gridRect();
        const auto lines = gridTicks(v, grid);
        // Asserted because the loop below indexes as many lines as firstWeights holds.
        ASSERT_GE(lines.size(), c.firstWeights.size());
        EXPECT_DOUBLE_EQ(lines.front().x, c.firstX);
        for (std::size_t i = 0; i < c.firstWeights.size(); ++i) EXPECT_EQ(lines[i].weight, c.firstWeights[i]) << i;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].x - lines[i - 1].x, static_cast<double>(c.step) * c.pixelsPerTick, 1e-9);
            EXPECT_GE(lines[i].x - lines[i - 1].x, 10.0); // never crowded
        }
        // The last line lies at or just past the right edge.
        EXPECT_GE(lines.back().x + static_cast<double>(c.step) * c.pixelsPerTick, grid.right());
        // Drawing may overshoot the right edge, but by one step at most.
        EXPECT_LE(lines.back().x, grid.right() + static_cast<double>(c.step) * c.pixelsPerTick);
    }
}

TEST(PianoRollGeometry, HitTestPrefersTheNoteDrawnLastAndReportsEdges) {
    View v = sized(800, 400);
    v.pixelsPerTick = 0.1;
    MidiClip clip;
    clip.lengthTicks = 7680;
    const std::vector<MidiNote> notes{noteOf("a", 60, 0, 960), noteOf("b", 60, 480, 960), noteOf("c", 62, 0, 960)};
    const double row = v.rowTop(60);
    struct Case {
        QPointF at;
        std::optional<std::size_t> index;
    };
    // At 0.1 points per tick, 60 points in is tick 600, which lies in both a (0–960) and b
    // (480–1440). The hit test goes by the whole row, not the drawn rectangle: 0.5 below the row's
    // top is still above the rectangle, which starts 1 point down.
    const std::vector<Case> cases{
        {{58 + 20, row + 6}, 0},          // a alone
        {{58 + 60, row + 6}, 1},          // the overlap: b was drawn last
        {{58 + 120, row + 6}, 1},         // b alone
        {{58 + 20, row + 0.5}, 0},        // the row's top point belongs to the note
        {{58 + 20, v.rowTop(62) + 6}, 2}, // another row
        {{58 + 20, v.rowTop(61) + 6}, {}},
        {{58 + 200, row + 6}, {}},        // past every end
    };
    for (const Case& c : cases) {
        const auto hit = noteAt(v, clip, notes, c.at);
        // Asserted so that c.index is known to hold a value wherever hit does.
        ASSERT_EQ(hit.has_value(), c.index.has_value()) << c.at.x() << "," << c.at.y();
        if (hit) {
            EXPECT_EQ(hit->index, *c.index);
            EXPECT_EQ(hit->rect, v.noteRect(clip, notes[*c.index]));
        }
    }
    const QRectF wide(100, 0, 100, 12), narrow(100, 0, 10, 12);
    // On the wide note 194 is 6 points from the right end and still an edge, 193 is not. On the
    // 10-point note the edges shrink, so that 105, 5 points from both ends, stays body and the
    // note can still be moved.
    EXPECT_EQ(zone(wide, 194), NoteZone::rightEdge);
    EXPECT_EQ(zone(wide, 193), NoteZone::body);
    EXPECT_EQ(zone(wide, 104), NoteZone::leftEdge);
    EXPECT_EQ(zone(wide, 150), NoteZone::body);
    EXPECT_EQ(zone(narrow, 107.5), NoteZone::rightEdge);
    EXPECT_EQ(zone(narrow, 101), NoteZone::leftEdge);
    EXPECT_EQ(zone(narrow, 105), NoteZone::body);

    // The band selects what it meets and keeps the base.
    const auto band = marqueeSelection(v, clip, notes, QRectF(58 + 110, row + 2, 10, 4), {"z"});
    // The band covers ticks 1100–1200, after a has ended at 960. The base id z is kept although no
    // note has it.
    EXPECT_EQ(band, (std::set<std::string>{"b", "z"}));
}

TEST(PianoRollGestureStates, MoveSnapsLatchesLocksAxesAndFineTunes) {
    using M = Modifier;
    struct Step {
        double dx, dy;
        Modifiers flags;
        bool moved;
        std::int64_t ticks;
        int semitones;
        double fine;
    };
    struct Case {
        const char* name;
        std::optional<std::int64_t> snap;
        std::int64_t earliest, anchor;
        std::vector<Step> steps;
        bool latched = false;
    };
    // Distances count from the press, not from the step before. Relative snap rounds the distance:
    // 130 points are 1300 ticks, so 1200. Once a move is stopped at the source start it latches
    // and snaps the anchor's position instead: 100 + 500 = 600 rounds to 720, a move of 620. Shift
    // keeps the axis that led when it took hold, even if the other later grows larger. With
    // Command 20 / 14 = 1.43 splits into 1 semitone and 0.43; without it the fraction is dropped.
    const std::vector<Case> cases{
        {"below the threshold", 240, 0, 0, {{2, 2, {}, false, 0, 0, 0}, {3, 0, {}, true, 0, 0, 0}, {0, 0, {}, true, 0, 0, 0}}},
        {"relative snap", 240, 100, 100, {{130, 0, {}, true, 1200, 0, 0}, {-11, 0, {}, true, 0, 0, 0}}},
        {"latched at the source start", 240, 100, 100,
         {{-20, 0, {}, true, -100, 0, 0}, {50, 0, {}, true, 620, 0, 0}}, true},
        {"control bypasses the grid", 240, 0, 0, {{130, 0, M::control, true, 1300, 0, 0}}},
        {"no grid, bounded", std::nullopt, 50, 50, {{-100, 0, {}, true, -50, 0, 0}}},
        {"shift locks time", 240, 0, 0,
         {{50, -30, M::shift, true, 480, 0, 0}, {10, -100, M::shift, true, 0, 0, 0}, {10, -100, {}, true, 0, 7, 0}}},
        {"shift locks pitch", 240, 0, 0, {{10, -30, M::shift, true, 0, 2, 0}, {200, -30, M::shift, true, 0, 2, 0}}},
        {"command fine-tunes", std::nullopt, 0, 0, {{0, -20, M::command, true, 0, 1, 0.43}, {0, -20, {}, true, 0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state serves all steps of a case, since the passed threshold, the latch and the
        // locked axis must survive from one update to the next.
        MoveState state;
        for (const Step& s : c.steps) {
            MoveState::Input in;
            in.dx = s.dx;
            in.dy = s.dy;
            in.flags = s.flags;
            in.snap = c.snap;
            in.pixelsPerTick = 0.1;
            in.noteHeight = 14;
            in.earliest = c.earliest;
            in.anchorTimeline = c.anchor;
            EXPECT_EQ(state.update(in).moved, s.moved) << s.dx;
            EXPECT_EQ(state.moveTicks, s.ticks) << s.dx;
            EXPECT_EQ(state.moveSemitones, s.semitones) << s.dy;
            EXPECT_NEAR(state.moveFine, s.fine, 1e-9) << s.dy;
        }
        EXPECT_EQ(state.moveLatched, c.latched);
    }
    MoveState option;
    MoveState::Input in;
    in.dx = 40;
    in.flags = Modifier::option;
    option.update(in);
    EXPECT_TRUE(option.duplicating);
    in.flags = {};
    option.update(in);
    EXPECT_FALSE(option.duplicating); // Option let go before the release moves instead
}

TEST(PianoRollGestureStates, ResizeDrawPencilAndMutePaint) {
    // Without bypass the moved edge snaps first and is then limited so that some length remains:
    // 1600 snaps to 1680, a change of 720, but is held at 360 to leave 120 of the 480. With no
    // grid 30 ticks remain, on a grid of 1 a single tick.
    struct ResizeCase {
        std::int64_t pointer;
        bool left;
        std::optional<std::int64_t> snap;
        bool bypass;
        std::int64_t ticks;
    };
    // The anchor starts at 960 and is 480 long.
    const std::vector<ResizeCase> resizes{
        {1000, true, 240, false, 0},     {1300, true, 240, false, 240}, {1600, true, 240, false, 360},
        {1300, true, 240, true, 340},    {2000, true, {}, false, 450},  {2000, true, 1, false, 479},
        {1500, false, 240, false, 0},    {1000, false, 240, false, -360}, {100, true, 240, false, -960},
    };
    for (const auto& r : resizes)
        EXPECT_EQ(resizeTicks(r.pointer, 960, 480, r.left, r.snap, r.bypass), r.ticks) << r.pointer << " " << r.left;

    // A left edge pushed past the source start keeps each note's end (start 100, end 580).
    struct SpanCase {
        NoteSpan note;
        std::int64_t ticks;
        bool left;
        NoteSpan out;
    };
    // A length never falls below 1. With the left edge moved by 600 the start still goes to 700,
    // beyond the old end at 580, and the length becomes 1.
    const std::vector<SpanCase> spans{
        {{100, 480}, -300, true, {0, 580}},
        {{100, 480}, 200, true, {300, 280}},
        {{100, 480}, 600, true, {700, 1}},
        {{100, 480}, -600, false, {100, 1}},
        {{100, 480}, 120, false, {100, 600}},
    };
    for (const auto& s : spans) EXPECT_EQ(resized(s.note, s.ticks, s.left), s.out) << s.ticks << " " << s.left;

    // On a grid a drawn note has at least one step, without one at least 1 tick. 540 ticks past
    // the start give two steps of 240.
    EXPECT_EQ(drawnLength(960, 1000, 240), 240);
    EXPECT_EQ(drawnLength(960, 1500, 240), 480);
    EXPECT_EQ(drawnLength(960, 960, std::nullopt), 1);
    EXPECT_EQ(drawnLength(960, 1100, std::nullopt), 140);

    // The result is a source tick, pointer − 480 + offset: 1000 gives 520, which becomes 480 on
    // the grid. Pointer 300 falls at −180 without an offset, but at 300 with an offset of 480.
    EXPECT_EQ(pencilTick(1000, 480, 0, 240), 480);
    EXPECT_EQ(pencilTick(1001, 480, 0, std::nullopt), 521);
    EXPECT_EQ(pencilTick(300, 480, 0, 240), std::nullopt); // left of the source start
    EXPECT_EQ(pencilTick(300, 480, 480, 240), 240);

    MutePaintState paint;
    EXPECT_TRUE(paint.paint("a", false));
    EXPECT_TRUE(paint.muted);
    // The result tells whether this stroke meets the note for the first time, not whether its mute
    // changes: a is refused the second time, while b counts although it is already muted.
    EXPECT_FALSE(paint.paint("a", false));
    EXPECT_TRUE(paint.paint("b", true)); // the first note decided the direction
    EXPECT_TRUE(paint.muted);
}
