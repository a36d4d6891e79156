/*
 * Checks the clip editor's arithmetic without a canvas or session: fitting and zooming the view,
 * grid and bar labels, spectrum pixels, marker and fade limits, and the mapping between timeline
 * and source. Most cases sit on either side of a threshold, so a changed constant or comparison
 * shows up at once. The clock gives 960 ticks a beat and 3840 a bar, which the expected values
 * build on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "studio/ui/audioclip/ClipEditorGeometry.h"

using namespace quorl::studio;
using namespace quorl::studio::clipcanvas;

namespace {

// 120 BPM in 4/4: 25 samples a tick, 96000 a bar.
const MusicalClock clock120{};

TEST(ClipCanvasFit, ShortClipIsFittedAsFourThousandEightHundredSamples) {
    // The view spans 1.1 times the clip, with a twentieth of it as left margin. For the minimum of
    // 4800 that is 5280 samples: the start lies at 240 / 5280 = 0.04545 and 2400 samples cover
    // 2400 / 5280 = 0.4545.
    const double width = 1000;
    const auto zoom = fit(0, 2400, width);
    ASSERT_TRUE(zoom);
    EXPECT_NEAR(zoom->x(0) / width, 0.04545, 1e-4);
    EXPECT_NEAR((zoom->x(2400) - zoom->x(0)) / width, 0.4545, 1e-4);
    // A long clip fills 1/1.1 of the width after a twentieth of its span.
    const auto longer = fit(48000, 96000, width);
    EXPECT_NEAR(longer->x(48000), 1000 * 0.05 / 1.1, 1e-9);
    EXPECT_NEAR(longer->x(48000 + 96000), 1000 * 1.05 / 1.1, 1e-9);
    // At a width of 40 there is no fit at all, so callers must handle an empty result; anything
    // above 40 has one.
    EXPECT_FALSE(fit(0, 2400, 40));
    EXPECT_TRUE(fit(0, 2400, 40.5));
}

TEST(ClipCanvasGrid, StepsBySixteenthsThenBeatsThenBars) {
    struct Case { double pixelsPerSample; std::int64_t step; };
    // 240 ticks are 6000 samples; a beat 24000.
    const Case cases[] = {{8.0 / 6000 + 1e-9, 240}, {8.0 / 6000 - 1e-9, 960}, {8.0 / 24000 + 1e-9, 960},
                          {8.0 / 24000 - 1e-9, 3840}, {0.00001, 3840}, {1.0, 240}};
    // A step is used while it is at least about 8 points wide, and the 1e-9 puts each case just
    // above or below that. Bars are the last resort: at 0.00001 one is under a point wide and is
    // still returned.
    for (const Case& c : cases) EXPECT_EQ(gridStep(clock120, c.pixelsPerSample), c.step) << c.pixelsPerSample;
}

TEST(ClipCanvasGrid, LinesCoverTheViewWithBarAndBeatWeights) {
    const Zoom zoom{8.0 / 24000, 0}; // a beat is 8 points
    const auto lines = gridLines(clock120, zoom, 100);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().tick, 0);
    // Bars are drawn at 0.13 and beats at 0.06, so the line at tick 0 counts as a bar although it
    // is a beat too.
    EXPECT_DOUBLE_EQ(lines.front().opacity, 0.13);
    EXPECT_DOUBLE_EQ(lines[1].opacity, 0.06);
    EXPECT_DOUBLE_EQ(lines[1].x, 8);
    EXPECT_GE(lines.back().x, 100 - 8); // up to the end tick + 1
}

TEST(ClipCanvasRuler, BarsAreLabelledOnlyMoreThanThirtyFourPointsApart) {
    struct Case { double barPoints; std::vector<std::int64_t> numbers; };
    const Case cases[] = {
        {35, {1, 2, 3}},  // every bar
        {33, {1, 3}},     // the second bar is too close to the first
        {17.1, {1, 3, 5}}, // two bars just clear 34
        {16.9, {1, 4}},    // two bars fall short of 34
    };
    for (const Case& c : cases) {
        const Zoom zoom{c.barPoints / 96000.0, 0};
        std::vector<std::int64_t> numbers;
        // The width is 77 points. With bars of 16.9 points the second one is at 33.8, too close,
        // so the next label is bar 4 at 50.7; bar 7 at 101.4 is out of view.
        for (const BarLabel& label : barLabels(clock120, zoom, 2.2 * 35)) numbers.push_back(label.number);
        EXPECT_EQ(numbers, c.numbers) << c.barPoints;
    }
    // The bar holding the left edge is always labelled, even though it starts off screen.
    const auto labels = barLabels(clock120, Zoom{35.0 / 96000, 96000 * 1.5}, 100);
    ASSERT_FALSE(labels.empty());
    // The origin, sample 144000, is halfway through bar 2, which began at 96000. Its label
    // therefore lies at −48000 × 35 / 96000 = −17.5.
    EXPECT_EQ(labels.front().number, 2);
    EXPECT_LT(labels.front().x, 0);
}

TEST(ClipCanvasSpectrum, ColumnsRowsAndRamp) {
    // 1.5 columns a point, rounded up to a power of two: 100 points need 150 and get 256. The
    // count stops at 4096 however wide the clip is.
    EXPECT_EQ(spectrumColumns(1.0, 100), 256);
    EXPECT_EQ(spectrumColumns(1.0, 2000), 4096); // 2^ceil(log2 3000)
    EXPECT_EQ(spectrumColumns(1.0, 400), 1024);  // 600 → 1024
    EXPECT_EQ(spectrumColumns(1.0, 100000), 4096);
    // Half the height, held between 32 and 256: 40 gives 20 and is raised, 1000 gives 500 and is
    // lowered.
    EXPECT_EQ(spectrumRows(40), 32);
    EXPECT_EQ(spectrumRows(300), 150);
    EXPECT_EQ(spectrumRows(1000), 256);
    EXPECT_NEAR(spectrumRamp(-60), 0.28322, 1e-5);
    EXPECT_DOUBLE_EQ(spectrumRamp(-180), 0);
    EXPECT_DOUBLE_EQ(spectrumRamp(0), 1);
    // A NaN level has to end up as silence, because comparisons with NaN are false and a plain
    // range check could let it through into a colour.
    EXPECT_DOUBLE_EQ(spectrumRamp(std::nan("")), 0);
}

TEST(ClipCanvasSpectrum, PixelsAreLaidOutRowByRowFromTheColumnMajorValues) {
    // Two columns of two rows: column 0 = {loud, silent}, column 1 = {silent, loud}.
    const std::vector<float> values{0.0f, -180.0f, -180.0f, 0.0f};
    std::vector<std::uint8_t> pixels(2 * 2 * 4, 0);
    const RGB lane{0, 0, 0}, track{1, 0, 0}, silver{1, 1, 1};
    // The input runs down each column and the image along each row, so the value for a column and
    // row is at column × rows + row. The diagonal pattern has equal corners, so the loud level
    // must come out silver and the silent one the lane colour, with alpha 255.
    fillSpectrum(values, 2, 2, lane, track, silver, pixels);
    const std::vector<std::uint8_t> expected{255, 255, 255, 255, 0, 0, 0, 255, // row 0: column 0 loud
                                             0,   0,   0,   255, 255, 255, 255, 255};
    EXPECT_EQ(pixels, expected);
    // Halfway up the ramp is the track colour itself.
    EXPECT_EQ(spectrumColour(0.6, lane, track, silver), track);
    // The scale runs from 20 kHz at the top, y 22, down to 30 Hz at the bottom, 22 + 100 = 122.
    EXPECT_NEAR(frequencyY(20000, 22, 100), 22, 1e-9);
    EXPECT_NEAR(frequencyY(30, 22, 100), 122, 1e-9);
    EXPECT_EQ(frequencyLabel(100), "100 Hz");
    EXPECT_EQ(frequencyLabel(10000), "10 kHz");
}

TEST(ClipCanvasMarkers, DrawnSixPointsPastEitherEdgeAndHitWithinFive) {
    EXPECT_TRUE(markerDrawn(-6, 500));
    EXPECT_TRUE(markerDrawn(506, 500));
    EXPECT_FALSE(markerDrawn(-7, 500));
    EXPECT_FALSE(markerDrawn(507, 500));

    const std::vector<double> xs{100, 110, 200};
    EXPECT_EQ(markerNear(xs, 95), 0u);
    EXPECT_EQ(markerNear(xs, 205), 2u);
    EXPECT_FALSE(markerNear(xs, 206));
    EXPECT_FALSE(markerNear(xs, 94));
    EXPECT_EQ(markerNear(xs, 105), 0u); // equal distance: the earlier
    EXPECT_EQ(markerNear(xs, 106), 1u); // the nearer
    EXPECT_FALSE(markerNear({}, 0));
    EXPECT_EQ(rateText(48000, 48000), "×1.00");
    // The text is the first count over the second: 24000 / 48000 = 0.50.
    EXPECT_EQ(rateText(24000, 48000), "×0.50");
}

TEST(ClipCanvasMarkers, DraggedTickKeepsTenTicksFromItsNeighbours) {
    const std::vector<WarpMarker> markers{{0, 0}, {48000, 1920}, {96000, 3840}};
    struct Case { std::size_t index; double t; double expected; };
    // Marker 1 may lie from 0 + 10 to 3840 − 10. The outer markers have a neighbour on one side
    // only, so marker 0 is held to 1920 − 10 = 1910 on the right and is free on the left. A NaN
    // leaves the marker where it was.
    const Case cases[] = {
        {1, 5000, 3830}, {1, -50, 10}, {1, 2500, 2500},
        {0, -900, -900}, // the first moves freely to the left
        {2, 9000, 9000}, // the last to the right
        {0, 3000, 1910},
        {1, std::nan(""), 1920},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(draggedMarkerTick(markers, c.index, c.t), c.expected) << c.t;

    // Neighbours 15 ticks apart leave no room: the marker stays where it is, and the ticks
    // still increase.
    const std::vector<WarpMarker> narrow{{0, 0}, {100, 8}, {200, 15}};
    // The lowest allowed tick would be 10 and the highest 5, so the limits cross and no clamp can
    // satisfy both.
    for (double t : {-100.0, 7.0, 12.0, 400.0}) {
        const double moved = draggedMarkerTick(narrow, 1, t);
        EXPECT_DOUBLE_EQ(moved, 8) << t;
        EXPECT_TRUE(narrow[0].tick < moved && moved < narrow[2].tick);
    }
}

TEST(ClipCanvasFades, HandlesStopWhereTheFadesMeetAndAtTheClipStart) {
    struct Case { bool isIn; std::int64_t u; Fades before; Fades after; };
    const Case cases[] = {
        {true, 3000, {0, 2000}, {3000, 2000}},
        {true, 9000, {0, 2000}, {8000, 2000}}, // past the fade-out: length − fade-out
        {true, -500, {1000, 2000}, {0, 2000}},
        {false, 7000, {1000, 0}, {1000, 3000}},
        {false, 500, {1000, 0}, {1000, 9000}},
        {false, 12000, {1000, 500}, {1000, 0}},
    };
    // For a fade-in the position is the fade's length; for a fade-out it is what remains, 10000 −
    // 7000 = 3000. The dragged fade gives way, never the other: at 500 the fade-out would be 9500
    // but stops at 10000 − 1000 = 9000.
    for (const Case& c : cases) EXPECT_EQ(draggedFade(c.isIn, c.u, 10000, c.before), c.after) << c.u;
    EXPECT_DOUBLE_EQ(shownGain(0, 0, 10000, {2000, 0}), 0);
    EXPECT_NEAR(shownGain(0, 1000, 10000, {2000, 0}), 0.5, 1e-12);
    // −6.0206 dB is a factor of about one half, and sample 5000 is outside both fades, so the gain
    // alone counts.
    EXPECT_NEAR(shownGain(-6.0206, 5000, 10000, {2000, 2000}), 0.5, 1e-4);
    EXPECT_DOUBLE_EQ(fadeCurve(true, 0), 0);
    EXPECT_DOUBLE_EQ(fadeCurve(true, 32), 1);
    EXPECT_DOUBLE_EQ(fadeCurve(false, 0), 1);
}

TEST(ClipCanvasSelection, EitherDirectionGivesTheSameRangeHeldToTheClip) {
    EXPECT_EQ(selection(1000, 5000, 0, 10000), selection(5000, 1000, 0, 10000));
    EXPECT_EQ(selection(1000, 5000, 0, 10000), (FrameRange{1000, 5000}));
    EXPECT_EQ(selection(-300, 20000, 0, 10000), (FrameRange{0, 10000}));
    EXPECT_FALSE(selection(3000, 3000, 0, 10000));
    // Both ends lie before the clip and are held to the same edge, which leaves an empty range and
    // so no selection.
    EXPECT_FALSE(selection(-500, -100, 0, 10000));
}

TEST(ClipCanvasZoom, KeepsThePointedSampleAndStopsAtTheLimits) {
    const Zoom zoom{0.01, 1000};
    const double x = 300;
    const double pointed = zoom.sample(x);
    // The sample at x 300 is 1000 + 300 / 0.01 = 31000. At 0.04 the same 300 points cover 7500
    // samples, so the origin has to move to 23500.
    const Zoom in = zoomedAbout(zoom, x, 4);
    EXPECT_DOUBLE_EQ(in.pixelsPerSample, 0.04);
    EXPECT_NEAR(in.sample(x), pointed, 1e-6);
    EXPECT_DOUBLE_EQ(zoomedAbout(zoom, x, 1e9).pixelsPerSample, 1.0);
    EXPECT_DOUBLE_EQ(zoomedAbout(zoom, x, 1e-9).pixelsPerSample, 0.00001);
    EXPECT_NEAR(zoomedAbout(zoom, x, 1e-9).sample(x), pointed, 1e-6);
    // NaN and negative factors leave the view untouched, while the overflowed and underflowed ones
    // below still mean a direction and go to the limit.
    EXPECT_EQ(zoomedAbout(zoom, x, std::nan("")), zoom);
    EXPECT_DOUBLE_EQ(zoomedAbout(zoom, x, std::pow(1.01, 1e6)).pixelsPerSample, 1.0);  // overflows to inf
    EXPECT_DOUBLE_EQ(zoomedAbout(zoom, x, std::pow(1.01, -1e6)).pixelsPerSample, 0.00001); // underflows to 0
    EXPECT_EQ(zoomedAbout(zoom, x, -2), zoom);
}

TEST(ClipCanvasMapping, UnwarpedReversedAndWarpedClips) {
    AudioClip clip;
    clip.start = 48000;
    clip.sourceOffset = 1000;
    clip.length = 10000;
    ClipMapping plain = ClipMapping::of(clip, clock120, clip.warp);
    // Without markers there is no warp map, and a timeline sample differs from its source frame by
    // a constant: 48500 is 500 into the clip and plays 1000 + 500.
    EXPECT_FALSE(plain.map);
    EXPECT_DOUBLE_EQ(plain.timelineSample(1000), 48000);
    EXPECT_DOUBLE_EQ(plain.sourceFrame(48500), 1500);

    clip.sound.reversed = true;
    const ClipMapping reversed = ClipMapping::of(clip, clock120, clip.warp);
    // The sample 500 into the clip plays source frame offset + length − 500.
    EXPECT_DOUBLE_EQ(reversed.sourceFrame(48500), 10500);
    // An onset sits under the mirrored audio it belongs to.
    EXPECT_DOUBLE_EQ(reversed.onsetSample(10500), 48500);

    clip.warp = {{0, 0}, {48000, 960}}; // the source at half speed
    const ClipMapping warped = ClipMapping::of(clip, clock120, clip.warp);
    ASSERT_TRUE(warped.map);
    // 960 ticks at 25 samples are 24000, the timeline span taken by the 48000 frames between the
    // two markers.
    EXPECT_NEAR(warped.timelineSample(48000) - warped.timelineSample(0), 24000, 1e-6);
    EXPECT_NEAR(warped.sourceFrame(warped.timelineSample(12345)), 12345, 1e-6);
    // The clip still has its reversed flag set from above, so this shows that a warp map takes
    // precedence over mirroring.
    EXPECT_DOUBLE_EQ(warped.onsetSample(48000), warped.timelineSample(48000)); // warped: no mirror
}

TEST(ClipCanvasOnsets, FingerprintNamesContentAndEmptyAnswersAreNotKept) {
    const std::vector<WavePeak> a{{-0.5f, 0.5f}, {-0.2f, 0.3f}}, b{{-0.5f, 0.5f}, {-0.2f, 0.31f}};
    EXPECT_EQ(contentFingerprint(a, 512, 1), contentFingerprint(a, 512, 1));
    // One peak differs by 0.01, which is enough to count as other audio.
    EXPECT_NE(contentFingerprint(a, 512, 1), contentFingerprint(b, 512, 1));
    EXPECT_NE(contentFingerprint(a, 512, 1), contentFingerprint(a, 513, 1));
    EXPECT_NE(contentFingerprint(a, 512, 1), contentFingerprint(a, 512, 2));
    // Without peaks there is nothing to tell sources apart, so no fingerprint is given; a shared
    // one would mix up their onsets.
    EXPECT_FALSE(contentFingerprint({}, 512, 1));

    OnsetCache cache;
    cache.store(7, {});
    // An empty list is refused by store(), so find() reports it as unknown and the caller can ask
    // again.
    EXPECT_FALSE(cache.find(7));
    cache.store(7, {100, 200});
    EXPECT_EQ(cache.find(7), (std::vector<std::int64_t>{100, 200}));
    EXPECT_FALSE(cache.find(8));
}

} // namespace
