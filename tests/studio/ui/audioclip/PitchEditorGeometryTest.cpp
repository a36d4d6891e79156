/*
 * Pins the arithmetic of the pitch view with plain numbers, without a window. A fitted or hand-set
 * view turns samples and pitches into points, a bar is laid out in that view and then hit-tested,
 * and a drag becomes a shift in semitones. The last test fixes the help and value texts.
 */
#include <gtest/gtest.h>

#include "studio/ui/audioclip/pitch/PitchEditorGeometry.h"

using namespace quorl::studio::pitchcanvas;

namespace {

TEST(PitchGeometry, FitShowsTheClipAndItsNotesWithClampedRows) {
    // Notes at 60: 64 down to 56; 240 points of rows would be 30 each, clamped to 26.
    const auto v = fit(0, 96000, {60, 60}, 1000, 262);
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->rowHeight, 26);
    // The notes sit in the middle: 240 / 26 is 9.23 rows, and half of them above 60 gives 64.6154.
    EXPECT_NEAR(v->topNote, 64.6154, 1e-4);
    EXPECT_NEAR(v->x(0), 40 + 0.03 * 96000 * v->pixelsPerSample, 1e-9);
    // A clip of 1000 frames is fitted as 4800: about a fifth of the width right of the keys.
    const auto shortClip = fit(0, 1000, {}, 1000, 262);
    EXPECT_NEAR((shortClip->x(1000) - shortClip->x(0)) / 960, 1000.0 / (4800 * 1.06), 1e-9);
    EXPECT_DOUBLE_EQ(shortClip->rowHeight, 12); // 51 ... 71 over 240 points
    // The width must exceed 80 and the height 62; 81 by 63 already gives a view.
    EXPECT_FALSE(fit(0, 1000, {}, 80, 262));
    EXPECT_FALSE(fit(0, 1000, {}, 1000, 62));
    EXPECT_TRUE(fit(0, 1000, {}, 81, 63));
}

TEST(PitchGeometry, BarsHitsAndTheQuantisedDrag) {
    View v;
    v.rowHeight = 20;
    v.topNote = 70;
    const Bar b = bar(v, 100, 101, 60);
    EXPECT_DOUBLE_EQ(b.width, 3); // short notes stay visible
    // 22 points of ruler, ten rows from 70 down to 60, less 0.38 of a row: 214.4.
    EXPECT_DOUBLE_EQ(b.y, 22 + 10 * 20 - 0.38 * 20);
    EXPECT_TRUE(hits(b, 99, b.y - 2));
    EXPECT_FALSE(hits(b, 98.9, b.y));
    EXPECT_FALSE(hits(b, 100, b.y + b.height + 2.1));

    EXPECT_NEAR(dragShift(60.4, 0.3, false), 0.6, 1e-12); // lands on 61
    EXPECT_NEAR(dragShift(60.4, 0.3, true), 0.3, 1e-12);
    EXPECT_NEAR(dragShift(60.0, -0.6, false), -1.0, 1e-12);
    // 60.45 rounds to 60, so a slight upward drag moves this note down by 0.4.
    EXPECT_NEAR(dragShift(60.4, 0.05, false), -0.4, 1e-12);
}

TEST(PitchGeometry, PanelTextsBySelectionSize) {
    EXPECT_EQ(correctHelp(0), "Each of all notes onto the nearest note of the scale");
    EXPECT_EQ(resetHelp(0), "All notes back as sung");
    EXPECT_EQ(glideHelp(1), "How long the note take to glide in from the note before");
    EXPECT_EQ(resetHelp(1), "The note back as sung");
    EXPECT_EQ(straightenHelp(2), "How much of the pitch's slow drift within the selected notes is flattened");
    EXPECT_EQ(vibratoHelp(3), "How much of the singer's vibrato the selected notes keep: 0% none, 100% as sung, 200% "
                              "twice as deep");
    EXPECT_EQ(resetHelp(5), "The selected notes back as sung");
    EXPECT_EQ(percentText(40), "40%");
    EXPECT_EQ(millisecondsText(35), "35 ms");
    // 48 frames make a millisecond.
    EXPECT_DOUBLE_EQ(glideMilliseconds(2400), 50);
}

} // namespace
