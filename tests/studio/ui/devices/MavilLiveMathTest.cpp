/*
 * Checks the arithmetic behind the live views with plain numbers, so no widget, session or engine
 * is created. The graph tests build a VardelGeometry from a size and a zoom and hand it a
 * VardelPatch on each call, so one geometry can answer for different patches. The remaining tests
 * feed small tables to functions for the pad, the envelope, the texts, the spectrum and the
 * readouts. Inputs such as nan, zero sizes and counts out of range stand beside ordinary ones,
 * because the expected results fix how those are clamped as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "studio/ui/devices/mavil/live/MavilLiveMath.h"

using namespace quorl::studio::mavil;

// ---------------------------------------------------------------- graph

TEST(VardelGeometry, NodeCentresOutputBoxAndRadiusFollowSizeAndZoom) {
    // The margins follow the radius: the area starts at r + 10 · z across and r + 14 · z down, so
    // 22 + 10 = 32 and 22 + 14 = 36 in the first case. In the third, 26.4 + 28 = 54.4 on both
    // sides of a height of 100 leaves 100 − 108.8 = −8.8. The expected centres keep that negative
    // span, which puts F (y 47.18) slightly above A (y 52.2). The output box is 52 · z by 68 · z,
    // centred vertically and 12 · z from the stage's right edge.
    struct Case {
        QSizeF size;
        double z;
        double radius;
        QPointF a;  // centre of A at (0.62, 0.25)
        QPointF f;  // centre of F at (0.12, 0.82)
        QRectF out;
    };
    // 560 × 300 at z 1: s = 1, r = 22, stage the whole width, area (32, 36, 496 × 228);
    // A: 32 + 0.62 · (496 − 70), 36 + 0.25 · 228.
    // 1200 × 300 at z 1: the stage is 2.6 · 300 = 780 wide, centred (x from 210).
    // 200 × 100 at z 2: s clamps to 0.6, r = 26.4; the stage is the whole width (420 · 2 > 200).
    const Case cases[] = {
        {{560, 300}, 1, 22, {32 + 0.62 * 426, 93}, {32 + 0.12 * 426, 36 + 0.82 * 228}, {496, 116, 52, 68}},
        {{1200, 300}, 1, 22, {242 + 0.62 * 646, 93}, {242 + 0.12 * 646, 36 + 0.82 * 228}, {926, 116, 52, 68}},
        {{200, 100}, 2, 26.4, {46.4 + 0.62 * (107.2 - 140), 54.4 + 0.25 * -8.8},
         {46.4 + 0.12 * (107.2 - 140), 54.4 + 0.82 * -8.8}, {72, -18, 104, 136}},
    };
    // The patch is left at its defaults, so the fractions for A and F in the table are the default
    // node positions. Changing the default layout changes the expected centres here.
    const VardelPatch patch;
    for (const Case& c : cases) {
        const VardelGeometry g(c.size, c.z);
        EXPECT_NEAR(g.radius(), c.radius, 1e-9) << c.size.width();
        EXPECT_NEAR(g.center(patch, 0).x(), c.a.x(), 1e-9) << c.size.width();
        EXPECT_NEAR(g.center(patch, 0).y(), c.a.y(), 1e-9) << c.size.width();
        EXPECT_NEAR(g.center(patch, 5).x(), c.f.x(), 1e-9) << c.size.width();
        EXPECT_NEAR(g.center(patch, 5).y(), c.f.y(), 1e-9) << c.size.width();
        EXPECT_EQ(g.outRect(), c.out) << c.size.width();
    }
}

// Uses three index conventions that are easy to mix up. The matrix is pm[target][source], a Cable
// is (row, column) of that matrix with column 6 for the output, and edge() takes the source first.
// The cable from B to A is therefore pm[0][1], edge(patch, 1, 0) and Cable(0, 1), while A to the
// output is edge(patch, 0, 6) and Cable(0, 6).
TEST(VardelGeometry, HitsNodesTheOutputAndOnlyLiveCables) {
    const VardelGeometry g({560, 300}, 1);
    VardelPatch patch;
    patch.on = {true, true, false, false, false, false};
    patch.pm[0][1] = 0.5;  // B modulates A
    patch.out[0] = 0.8;    // A to the output
    patch.pm[2][0] = 0.9;  // C is off: its cable is neither drawn nor hit
    patch.pm[0][0] = 0.7;  // feedback loops are never hit

    // The radius is 22 at this size and zoom, so 26 to the right of the centre is the last
    // distance that counts and 26.01 already misses.
    const QPointF a = g.center(patch, 0);
    EXPECT_EQ(g.nodeAt(patch, a + QPointF(26, 0)), 0) << "r + 4 counts, inclusive";
    EXPECT_EQ(g.nodeAt(patch, a + QPointF(26.01, 0)), std::nullopt);
    EXPECT_EQ(g.nodeAt(patch, g.center(patch, 3)), 3) << "an off node still answers";
    // The box counts six points beyond its edge at any zoom.
    const QRectF box = g.outRect();
    // The box starts at x = 496, so x = 490 is a hit and x = 489.5 is not. The margin is tested at
    // zoom 2 as well because, unlike the box itself, it must not grow with the zoom.
    EXPECT_TRUE(g.outHit(box.topLeft() - QPointF(6, 6)));
    EXPECT_FALSE(g.outHit(box.topLeft() - QPointF(6.5, 0)));
    EXPECT_TRUE(VardelGeometry({560, 300}, 2).outHit(VardelGeometry({560, 300}, 2).outRect().topLeft() - QPointF(6, 0)));

    const auto [bs, be] = g.edge(patch, 1, 0);
    EXPECT_EQ(g.cableAt(patch, cablePoint(bs, be, 0.5)), Cable(0, 1));
    const auto [os, oe] = g.edge(patch, 0, 6);
    EXPECT_EQ(oe, g.inlet()) << "a cable into the output ends exactly at the inlet";
    // Cables are hit near the curve and not just on it: a point 6.9 below the midpoint still finds
    // the cable, one 40 below finds none.
    EXPECT_EQ(g.cableAt(patch, cablePoint(os, oe, 0.5) + QPointF(0, 6.9)), Cable(0, 6));
    EXPECT_EQ(g.cableAt(patch, cablePoint(os, oe, 0.5) + QPointF(0, 40)), std::nullopt);
    // The amount 0.9 in pm[2][0] would make this a strong cable from A to C, yet the switched-off
    // end alone is enough to take it out of hit testing.
    const auto [cs, ce] = g.edge(patch, 0, 2);
    EXPECT_EQ(g.cableAt(patch, cablePoint(cs, ce, 0.5)), std::nullopt) << "C is off";

    // A drop far outside the area clamps; a drop inside reads back as its fractions.
    EXPECT_EQ(g.fractions({-500, 900}), QPointF(0, 1));
    // fractions() must be the inverse of center(), otherwise a node dropped where it already
    // stands would creep. Node 4 goes from its default fractions to a point and back.
    const QPointF back = g.fractions(g.center(patch, 4));
    EXPECT_NEAR(back.x(), 0.36, 1e-12);
    EXPECT_NEAR(back.y(), 0.82, 1e-12);
}

// A GraphDrag holds the node's index, the pointer and whether the node is being moved. The pointer
// replaces the centre when the index matches and the flag is set; a drag of node 1 leaves node 2
// where the patch puts it.
TEST(VardelGeometry, DraggedNodeFollowsThePointerOnlyWhileMoving) {
    const VardelGeometry g({560, 300}, 1);
    const VardelPatch patch;
    const QPointF home = g.center(patch, 1);
    EXPECT_EQ(g.center(patch, 1, GraphDrag{1, {700, -40}, true}), QPointF(700, -40)) << "unclamped while dragged";
    EXPECT_EQ(g.center(patch, 1, GraphDrag{1, {700, -40}, false}), home) << "aiming at a target keeps the node";
    EXPECT_EQ(g.center(patch, 2, GraphDrag{1, {700, -40}, true}), g.center(patch, 2));
}

// The sentence runs target by target: the modulators of A, then A's own output, then the same for
// the next operator. Within a target the sources run in order, so "B modulates C" comes before "C
// feeds back". Connections of an operator that is off are left out, which is why F's full output
// is missing from the last case.
TEST(VardelDescribe, ReadsTheConnectionsWithWholePercentages) {
    struct Case {
        const char* name;
        VardelPatch patch;
        const char* spoken;
    };
    VardelPatch fresh;
    fresh.on[0] = true;
    fresh.out[0] = 1;
    VardelPatch two = fresh;
    two.on[1] = true;
    two.pm[0][1] = 0.5;
    two.out[0] = 0.8;
    VardelPatch none;
    // All operators are on but no amount is set, so the text for an empty patch depends on the
    // connections and not on the switches.
    none.on = {true, true, true, true, true, true};
    none.selected = 3;
    // Amounts are stored as value / 100: 29 %, 57 % and 58 % come back as 0.28999…, and a real
    // fraction (33.7 %) is still cut towards zero.
    VardelPatch stored = fresh;
    stored.on[1] = stored.on[2] = true;
    stored.pm[0][1] = 29 / 100.0;
    stored.pm[2][2] = 57 / 100.0;
    stored.pm[2][1] = 0.337;
    stored.out[0] = 58 / 100.0;
    stored.out[5] = 1; // F is off
    const Case cases[] = {
        {"fresh", fresh, "Vardel: operator A selected. A to the output 100%"},
        {"two", two, "Vardel: operator A selected. B modulates A 50%, A to the output 80%"},
        {"none", none, "Vardel: operator D selected. Nothing patched."},
        {"stored", stored,
         "Vardel: operator A selected. B modulates A 29%, A to the output 58%, B modulates C 33%, C feeds back 57%"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.patch).toStdString(), c.spoken) << c.name;
}

// A precise delta moves the amount by 0.004 per unit and a wheel notch by 0.04, so 10 units and
// one notch both turn 0.5 into 0.54. The lower bound is 0.01 and not 0: scrolling 0.02 down by 5 ·
// 0.004 would reach 0, but the result stays at 0.01, so the wheel cannot remove a cable.
TEST(VardelWheel, PreciseAndNotchDeltasStayWithinTheCable) {
    struct Case {
        double current, delta;
        bool precise;
        double expected;
    };
    const Case cases[] = {
        {0.5, 10, true, 0.54}, {0.5, 1, false, 0.54}, {1, 3, false, 1}, {0.02, -5, true, 0.01}, {0.02, -1, false, 0.01},
    };
    for (const Case& c : cases) EXPECT_NEAR(wheelAmount(c.current, c.delta, c.precise), c.expected, 1e-12);
}

// ---------------------------------------------------------------- pad

TEST(ExplorePlace, ClampsToThePadAndReadsNotANumberAsZero) {
    // A point is divided by the size and held to 0…1 on each axis. In the last case a division
    // would turn 0.4 over a width of 0.5 into 0.8; the expected 0.4 shows that one missing
    // dimension is enough to skip the division for both axes.
    struct Case {
        QPointF point;
        QSizeF size;
        QPointF expected;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{50, 150}, {200, 200}, {0.25, 0.75}},
        {{-30, 260}, {200, 200}, {0, 1}},
        {{nan, 100}, {200, 200}, {0, 0.5}},
        {{0.4, 3}, {0.5, 0}, {0.4, 1}}, // no size: the point itself, clamped
    };
    for (const Case& c : cases) EXPECT_EQ(place(c.point, c.size), c.expected);
    EXPECT_EQ(padLabel({0.5, 0.5}, {"Glass", "Bell", "Felt", "Wood"}).toStdString(),
              "Explore pad: 50% across, 50% down, between Glass, Bell, Felt, Wood");
    // Percentages are cut and not rounded, so 0.999 reads 99%. A bare cut would also turn 0.29
    // into 28, since 0.29 · 100 lies just below 29 in binary, so the conversion has to absorb that
    // error first.
    EXPECT_EQ(padLabel({0.29, 0.999}, {"a", "b", "c", "d"}).toStdString(),
              "Explore pad: 29% across, 99% down, between a, b, c, d");
}

// ---------------------------------------------------------------- envelope

TEST(EnvelopeLayout, SquareRootTimesHoldAndRelease) {
    // The sustain index counts stages from 1 and 0 means none, while points[0] is the start
    // corner. Sustain 2 therefore refers to points[2], at level 0.5 and y = 16 + 0.5 · 168 = 100.
    EnvelopeShapeValues shape;
    shape.count = 3;
    shape.times = {100, 0.2, 400, 100, 100, 100};
    shape.levels = {1, 0.5, 0.25, 0, 0, 0};
    shape.sustain = 2;
    shape.release = 0;
    const EnvelopeLayout l = envelopeLayout(shape, {300, 200}, 1);
    // Plot (14, 16, 272 × 168). Weights: 10, √0.5 (0.2 ms lays out as 0.5), 20, hold √300,
    // release √1 (0 ms lays out as 1).
    const double total = 10 + std::sqrt(0.5) + 20 + std::sqrt(300.0) + 1;
    // Three stages give four points because the corner comes first. The hold is drawn after the
    // last stage, so the release starts √300 · scale to the right of points[3] even though the
    // sustain stage is an earlier one.
    ASSERT_EQ(l.points.size(), 4u);
    EXPECT_NEAR(l.scale, 272 / total, 1e-12);
    EXPECT_EQ(l.points[0], QPointF(14, 184));
    EXPECT_NEAR(l.points[1].x(), 14 + 10 * l.scale, 1e-9);
    EXPECT_NEAR(l.points[1].y(), 16, 1e-9);
    EXPECT_NEAR(l.points[3].x(), 14 + (30 + std::sqrt(0.5)) * l.scale, 1e-9);
    EXPECT_NEAR(l.releaseStart.x(), l.points[3].x() + std::sqrt(300.0) * l.scale, 1e-9);
    EXPECT_NEAR(l.releaseStart.y(), l.points[2].y(), 1e-9) << "back to the sustain stage's level";
    EXPECT_EQ(l.releaseEnd, QPointF(286, 184));

    // No stages: the start corner, then the release; out-of-range counts are held to 0…6.
    shape.count = 0;
    // Without a sustain there is no hold, so the release starts at the corner itself and takes the
    // whole width.
    shape.sustain = 0;
    const EnvelopeLayout empty = envelopeLayout(shape, {300, 200}, 1);
    EXPECT_EQ(empty.points.size(), 1u);
    EXPECT_EQ(empty.releaseStart, QPointF(14, 184));
    shape.count = 40;
    shape.sustain = -3;
    EXPECT_EQ(envelopeLayout(shape, {300, 200}, 1).points.size(), 7u);
    EXPECT_EQ(heldShape(shape).sustain, 0);
}

TEST(EnvelopeTexts, TimesStagesAndDrags) {
    struct TimeCase {
        double ms;
        const char* text;
    };
    // The unit is chosen from the unrounded time: 999.6 is below 1000 and stays in milliseconds
    // although it prints as 1000. A time of 0.5 prints as 0.
    const TimeCase times[] = {{999.6, "1000 ms"}, {1000, "1.00 s"}, {450, "450 ms"}, {0.5, "0 ms"}, {20000, "20.00 s"}};
    for (const TimeCase& c : times) EXPECT_EQ(envelopeTime(c.ms), c.text);

    // The stage arrives as a float and is cut to an index, with −1 let through as a value of its
    // own. Nan and values beyond the range have to be refused before the conversion, because
    // turning such a float into an int is undefined in C++.
    EXPECT_EQ(liveStage(2.7f), 2);
    EXPECT_EQ(liveStage(99.0f), 99);
    EXPECT_EQ(liveStage(-1.0f), -1);
    EXPECT_EQ(liveStage(std::nanf("")), std::nullopt);
    EXPECT_EQ(liveStage(1e30f), std::nullopt) << "never an index past the frame";
    EXPECT_EQ(liveStage(-7.0f), std::nullopt);

    // 60 · z to the left doubles the release; to the right halves it; bounds hold.
    EXPECT_NEAR(releaseDragTime(300, -60 * 1.5, 1.5), 600, 1e-9);
    // Release and stage drags run in opposite directions: moving right shortens a release and
    // lengthens a stage. Their floors differ too, 1 ms for the release and 0.5 ms for a stage.
    EXPECT_NEAR(releaseDragTime(300, 60, 1), 150, 1e-9);
    EXPECT_EQ(releaseDragTime(300, 6000, 1), 1);
    EXPECT_EQ(stageDragTime(10000, 600, 1), 20000);
    EXPECT_EQ(stageDragTime(1, -600, 1), 0.5);
    // Upwards is negative, as in widget coordinates. A level moves by travel over plot height, so
    // −50 of 100 adds 0.5, and a curve gains 0.5 over the same 50 points at zoom 1.
    EXPECT_NEAR(stageDragLevel(0.5, -50, 100), 1, 1e-12);
    EXPECT_NEAR(stageDragCurve(0, -50, 1), 0.5, 1e-12);
    EXPECT_EQ(stageDragCurve(0, std::nan(""), 1), 0);
}

// ---------------------------------------------------------------- texts

TEST(MavilCoordinates, ShortestRoundTripWithAPointAndExponentsBelowATenThousandth) {
    struct Case {
        double value;
        const char* text;
    };
    // The text must read back as the same double, so 0.1 + 0.2 needs all 17 digits while 0.5 needs
    // one. Whole numbers keep their ".0", and nan becomes "0.0".
    const Case cases[] = {{0.5, "0.5"},   {0.25, "0.25"},       {1.0, "1.0"},  {0.0, "0.0"},
                          {1e-05, "1e-05"}, {0.0001, "0.0001"}, {0.1 + 0.2, "0.30000000000000004"},
                          {std::nan(""), "0.0"}};
    for (const Case& c : cases) EXPECT_EQ(coordinate(c.value), c.text) << c.value;
}

// The operator index picks the letter and the stage count is rounded, so 3.6 reads as 4 stages.
// The texts of the other views show neither value.
TEST(MavilDisplayHint, EachViewHasItsLine) {
    EXPECT_EQ(displayHint("Envelope", 5, 3.6).toStdString(), "Op F \u00B7 4 stages \u00B7 drag a point, Alt for its curve");
    EXPECT_EQ(displayHint("Envelope", 0, 4).toStdString(), "Op A \u00B7 4 stages \u00B7 drag a point, Alt for its curve");
    EXPECT_EQ(displayHint("Spectrum", 0, 2).toStdString(), "harmonics over time \u00B7 newest in front");
    EXPECT_EQ(displayHint("Scope", 0, 2).toStdString(), "the output, two cycles");
    EXPECT_EQ(displayHint("Graph", 0, 2).toStdString(),
              "drag a node onto another to patch \u00B7 scroll a cable \u00B7 Alt-click to cut");
}

// ---------------------------------------------------------------- spectrum and readouts

TEST(MavilSpectrum, AFullScaleSineOnABinReadsZeroDecibelsAndItsNeighbourHalf) {
    // 937.5 Hz is bin 40 of 2048 at 48 kHz; band 49 holds bin 40, band 50 bin 41, where the
    // Hann window leaves half the amplitude: (84 − 6.02) / 84 = 0.928.
    std::vector<float> sine(SpectrumBands::points);
    // 937.5 Hz completes exactly 40 cycles in 2048 samples, so the tone sits on one bin and the
    // window is the sole cause of energy in its neighbours.
    for (std::size_t n = 0; n < sine.size(); ++n)
        sine[n] = float(std::sin(2 * std::numbers::pi * 937.5 * double(n) / 48000.0));
    SpectrumBands spectrum;
    // The bands start at −1, a value outside the result's range, so a band that bands() leaves
    // unwritten is caught by the comparisons with 0 below.
    std::vector<float> bands(SpectrumBands::count, -1);
    spectrum.bands(sine.data(), bands.data());
    EXPECT_NEAR(bands[49], 1.0, 0.005);
    EXPECT_NEAR(bands[50], 0.928, 0.005);
    EXPECT_LT(bands[20], 0.3);

    std::vector<float> silence(SpectrumBands::points, 0.0f);
    silence[7] = std::nanf("");
    spectrum.bands(silence.data(), bands.data());
    for (float b : bands) EXPECT_EQ(b, 0.0f) << "the floor is 0, never negative; nan counts as silence";
}

TEST(MavilReadouts, HoldFallsFromFullScaleToTheFloor) {
    float held = holdPeak(0, 1.0f);
    EXPECT_EQ(readouts(3, 0.123f, held).out.toStdString(), "0.0 dB");
    EXPECT_EQ(readouts(3, 0.123f, held).cpu.toStdString(), "12%");
    EXPECT_EQ(readouts(3, 0.123f, held).spoken.toStdString(), "Voices 3, CPU 12 percent");
    EXPECT_EQ(holdPeak(0.5f, std::nanf("")), 0.46f) << "a peak that is no number only lets the hold fall";
    int refreshes = 0;
    while (readouts(0, 0, held).level > -60) {
        held = holdPeak(held, 0);
        ++refreshes;
    }
    EXPECT_NEAR(refreshes, 83, 1);
    while (readouts(0, 0, held).out != QStringLiteral("\u2212\u221E")) {
        held = holdPeak(held, 0);
        ++refreshes;
    }
    EXPECT_NEAR(refreshes, 138, 1);
    // Voices and CPU are each held to three digits, so a load of 50 (5000 percent) and 1500 voices
    // both read 999. A voice count of nan reads 0.
    const ReadoutTexts odd = readouts(std::nanf(""), 50, 0);
    EXPECT_EQ(odd.voices.toStdString(), "0");
    EXPECT_EQ(odd.cpu.toStdString(), "999%");
    EXPECT_EQ(readouts(1500, -1, 0).voices.toStdString(), "999");
}
