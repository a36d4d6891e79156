/*
 * Checks the arithmetic that maps samples, ticks and pitches to points on screen, for the
 * arrangement and the piano roll. The table tests give each case a fresh viewport, make one call
 * and compare where it ends up. The other tests carry one viewport through several calls, so their
 * steps depend on the order. Signal spies count the notices, to show that setting an equal value
 * stays silent.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Viewports.h"

using namespace quorl::studio;

namespace {

MidiNote note(int pitch) {
    MidiNote n;
    n.pitch = pitch;
    return n;
}

} // namespace

// The sample under the anchor stays put: origin + anchor / old zoom - anchor / new zoom, or 0 +
// 90000 - 45000 in the first case. The clamped zoom enters the formula, not the requested one:
// 0.02 * 4 is cut to 0.025, so the origin becomes 1000 + 10000 - 8000 = 3000. In the last case 100
// + 360000 - 720000 is negative and becomes 0.
TEST(ArrangementViewport, ZoomKeepsTheAnchoredSampleWithinTheLimits) {
    struct Case {
        const char* name;
        double startZoom, startOrigin, factor, anchor;
        double zoom, origin;
    };
    const double floorZoom = 1.0 / 60000.0;
    const Case cases[] = {
        {"in about 100", 1.0 / 900, 0, 2, 100, 1.0 / 450, 45000},
        {"clamped in", 0.02, 1000, 4, 200, 0.025, 1000 + 200 / 0.02 - 200 / 0.025},
        {"clamped out", 1.0 / 50000, 0, 0.1, 0, floorZoom, 0},
        {"origin floored", 1.0 / 900, 100, 0.5, 400, 1.0 / 1800, 0},
    };
    for (const Case& c : cases) {
        ArrangementViewport viewport;
        viewport.setPixelsPerSample(c.startZoom);
        viewport.originSample = c.startOrigin;
        viewport.zoom(c.factor, c.anchor);
        EXPECT_DOUBLE_EQ(viewport.pixelsPerSample(), c.zoom) << c.name;
        EXPECT_NEAR(viewport.originSample, c.origin, 1e-6) << c.name;
    }
}

TEST(ArrangementViewport, FitSpansAtLeastEightSecondsWithRoom) {
    ArrangementViewport viewport;
    viewport.originSample = 5000;
    viewport.zoomToFit(0);
    // An empty project still spans 384000 samples, and 4 percent of room makes that 399360 across
    // 800 points.
    EXPECT_DOUBLE_EQ(viewport.pixelsPerSample(), 800.0 / 399360.0);
    EXPECT_EQ(viewport.originSample, 0);
    viewport.zoomToFit(4'800'000);
    EXPECT_DOUBLE_EQ(viewport.pixelsPerSample(), 800.0 / (4'800'000 * 1.04));
    viewport.setLaneWidth(0);
    viewport.zoomToFit(0);
    // A lane without width would give a zoom of 0; the lower limit holds instead.
    EXPECT_DOUBLE_EQ(viewport.pixelsPerSample(), 1.0 / 60000.0);
}

// A position outside the band is put at 0.08 of the width: 684000 lies past 662400, so the origin
// becomes 626400. For 10000 the result would be negative and becomes 0.
TEST(ArrangementViewport, RevealMovesOnlyPositionsOutsideTheLeftPart) {
    struct Case {
        const char* name;
        double origin;
        std::int64_t sample;
        double expected;
    };
    // 800 points at 1/900: 720000 samples in view; 0.92 of it is 662400, 0.08 is 57600.
    const Case cases[] = {
        {"inside", 0, 360000, 0},
        {"just inside the right part", 0, 662000, 0},
        {"past 0.92", 0, 684000, 684000 - 57600},
        {"left of the view", 500000, 400000, 400000 - 57600},
        {"near the start", 500000, 10000, 0},
    };
    for (const Case& c : cases) {
        ArrangementViewport viewport;
        viewport.originSample = c.origin;
        viewport.reveal(c.sample);
        EXPECT_NEAR(viewport.originSample, c.expected, 1e-6) << c.name;
        EXPECT_DOUBLE_EQ(viewport.pixelsPerSample(), 1.0 / 900) << c.name;
    }
}

TEST(ArrangementViewport, TrackedFieldsNotifyOnlyOnRealChangesAndHeightsFollowTheDefault) {
    ArrangementViewport viewport;
    QSignalSpy zoom(&viewport, &ArrangementViewport::pixelsPerSampleChanged);
    QSignalSpy heights(&viewport, &ArrangementViewport::trackHeightsChanged);
    // This value and the empty map equal the initial ones, so neither setter may notify.
    viewport.setPixelsPerSample(1.0 / 900);
    viewport.setTrackHeights({});
    EXPECT_EQ(zoom.count(), 0);
    EXPECT_EQ(heights.count(), 0);
    viewport.zoom(1.0, 0); // same zoom: no notice
    EXPECT_EQ(zoom.count(), 0);
    viewport.zoom(2.0, 0);
    EXPECT_EQ(zoom.count(), 1);

    viewport.setTrackHeights({{"a", 120}});
    viewport.setTrackHeights({{"a", 120}});
    EXPECT_EQ(heights.count(), 1);
    EXPECT_EQ(viewport.height("a"), 120);
    viewport.setTrackHeight(90);
    // "b" has no entry in the map, so it takes the default just set.
    EXPECT_EQ(viewport.height("b"), 90);
}

// Of 800 points, 12 on either side stay free, which leaves 776; clips shorter than 3840 ticks are
// framed as 3840. The top pitch is the middle of the notes plus half the rows in view: for 60 to
// 64, 62 + 300 / 16 / 2 = 71.375. Notes 120 and 126 would give 132.375, cut to 127.
TEST(PianoRollViewport, FramingFitsTheClipAndItsNotes) {
    struct Case {
        const char* name;
        std::int64_t start, length;
        std::vector<int> pitches;
        double zoom, origin, noteHeight, topPitch;
    };
    const Case cases[] = {
        {"no notes", 0, 100, {}, 776.0 / 3840, 0, 14, 300.0 / 14 * 0.5 + 66},
        {"notes 60 to 64", 7680, 7680, {60, 64, 62}, 776.0 / 7680, 7680 - 12 / (776.0 / 7680), 16, 71.375},
        {"wide range", 0, 3840, {20, 100}, 776.0 / 3840, 0, 8, std::min(300.0 / 8 * 0.5 + 60, 127.0)},
        {"capped at the top", 0, 3840, {120, 126}, 776.0 / 3840, 0, 16, 127},
    };
    for (const Case& c : cases) {
        PianoRollViewport viewport;
        MidiClip clip;
        clip.startTicks = c.start;
        clip.lengthTicks = c.length;
        std::vector<MidiNote> notes;
        for (int p : c.pitches) notes.push_back(note(p));
        viewport.frame(clip, notes);
        EXPECT_DOUBLE_EQ(viewport.pixelsPerTick(), c.zoom) << c.name;
        EXPECT_NEAR(viewport.originTick(), c.origin, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(viewport.noteHeight(), c.noteHeight) << c.name;
        EXPECT_NEAR(viewport.topPitch(), c.topPitch, 1e-9) << c.name;
    }
}

TEST(PianoRollViewport, TickAndPitchRoundAsTheGridReads) {
    PianoRollViewport viewport; // 0.12 points per tick, top pitch 84, rows of 14
    EXPECT_EQ(viewport.tick(0.06), 1); // half a tick rounds away from zero
    EXPECT_EQ(viewport.tick(0.05), 0);
    EXPECT_EQ(viewport.tick(-0.06), -1);
    EXPECT_EQ(viewport.tick(12.0), 100);
    // With rows of 14, 1 point down is pitch 83.93 and reads 84; 15 points down is 82.93 and reads
    // 83.
    EXPECT_EQ(viewport.pitch(0), 84);
    EXPECT_EQ(viewport.pitch(1), 84);
    EXPECT_EQ(viewport.pitch(14), 83);
    EXPECT_EQ(viewport.pitch(15), 83);
    viewport.setTopPitch(84.5);
    EXPECT_EQ(viewport.pitch(0), 85);
}

TEST(PianoRollViewport, ZoomAndPitchScrollStayInBounds) {
    PianoRollViewport viewport;
    viewport.zoom(100, 50);
    EXPECT_DOUBLE_EQ(viewport.pixelsPerTick(), 2.0);
    EXPECT_DOUBLE_EQ(viewport.originTick(), 50 / 0.12 - 50 / 2.0);
    viewport.zoom(1e-6, 0);
    EXPECT_DOUBLE_EQ(viewport.pixelsPerTick(), 0.004);

    QSignalSpy top(&viewport, &PianoRollViewport::topPitchChanged);
    viewport.scrollPitch(1000);
    EXPECT_EQ(viewport.topPitch(), 127);
    // The top is already at 127, so a scroll of 0 adds no notice to the first one.
    viewport.scrollPitch(0);
    EXPECT_EQ(top.count(), 1);
    viewport.scrollPitch(-1000);
    // 300 / 14 is 21.43 rows in view, so the top pitch stops at 20.43.
    EXPECT_NEAR(viewport.topPitch(), 300.0 / 14 - 1, 1e-12);
}
