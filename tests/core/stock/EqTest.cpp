/*
 * Tests the equaliser from two sides: the curve it computes for given settings, and the level
 * change a real sine undergoes when processed. Small helpers set band fields by key, query the
 * curve at one frequency and measure a steady tone, and one test requires the two results to
 * agree. Others cover bit-exact passing when flat, section counts, stereo placement, a click-free
 * shape change, the analyser feed and the factory presets. Settings always go in before the curve
 * is queried or the audio is run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/stock/Catalog.h"
#include "core/stock/Eq.h"

namespace quorl::stock {
namespace {

void setEqKey(Device& device, const std::string& key, double plain) {
    const Parameter* row = device.parameter(key);
    ASSERT_NE(row, nullptr) << key;
    device.setPlain(row->index, plain);
}

// Bands count from 1 in the keys, so n = 3 with "freq" sets "band3.freq", but from 0 in the curve
// query, where the same band is number 2. Fields not listed keep their current values.
void band(Eq& eq, int n, std::initializer_list<std::pair<const char*, double>> fields) {
    for (const auto& [key, v] : fields) setEqKey(eq, "band" + std::to_string(n) + "." + key, v);
}

// Leaving out the last argument asks for the curve of the whole equaliser, output gain included; a
// number from 0 asks for that band alone.
double at(const Eq& eq, double frequency, int which = -1) {
    const double f[1] = {frequency};
    double m[1] = {};
    eq.response(f, m, which);
    return m[0];
}

// The level change in dB of a steady stereo sine through the equaliser, measured by RMS over
// the last second of two.
double measured(Eq& eq, double frequency) {
    std::vector<float> left(256), right(256);
    double in = 0.0, out = 0.0;
    for (int block = 0; block < 375; ++block) {
        for (int i = 0; i < 256; ++i) {
            left[i] = right[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * frequency * (block * 256 + i) / 48000.0));
            // The input energy has to be summed before processing, which overwrites the buffers.
            // Skipping 187 blocks drops the first 47872 frames, about one second, so the filters'
            // start-up does not count.
            if (block >= 187) in += static_cast<double>(left[i]) * left[i];
        }
        eq.process({}, left.data(), right.data(), 256);
        if (block >= 187)
            for (int i = 0; i < 256; ++i) out += static_cast<double>(left[i]) * left[i];
    }
    // Both sums are energies over the same frames, so the factor is 10 instead of 20 and no
    // division by the frame count is needed.
    return 10.0 * std::log10(out / in);
}

TEST(Eq, ANewEqualiserPassesAudioBitForBitAndIsFlat) {
    Eq eq;
    std::vector<float> left(1000), right(1000);
    for (int i = 0; i < 1000; ++i) {
        left[i] = static_cast<float>(std::sin(i * 0.37));
        right[i] = static_cast<float>(std::cos(i * 0.11));
    }
    // Copies are taken because the input is overwritten in place. The vectors are then compared
    // exactly, so a flat equaliser may not even round.
    const auto l = left, r = right;
    eq.process({}, left.data(), right.data(), 1000);
    EXPECT_EQ(left, l);
    EXPECT_EQ(right, r);
    setEqKey(eq, "output", 3);
    EXPECT_DOUBLE_EQ(at(eq, 1000), 3.0);
    EXPECT_DOUBLE_EQ(at(eq, 1000, 24), 0.0) << "no such band";
}

TEST(Eq, ResponseMatchesWorkedValues) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, double>> fields;
        double scale;
        double frequency;
        double db;
        double tolerance;
    };
    // A peaking section's gain at its centre is exactly the band's gain; a second-order
    // Butterworth (q 0.7071) is 3.01 dB down at its corner; a tilt of +6 dB sits at -3 dB far
    // below and +3 dB far above its frequency.
    const Case cases[] = {
        {"bell", {{"use", 1}, {"freq", 1000}, {"gain", 6}, {"q", 1}}, 100, 1000, 6.0, 1e-9},
        {"bell at half scale", {{"use", 1}, {"freq", 1000}, {"gain", 6}, {"q", 1}}, 50, 1000, 3.0, 1e-9},
        {"bell at no scale", {{"use", 1}, {"freq", 1000}, {"gain", 6}, {"q", 1}}, 0, 1000, 0.0, 1e-9},
        {"low cut 12 dB/oct", {{"use", 1}, {"shape", 3}, {"freq", 200}, {"q", 0.7071}, {"slope", 1}}, 100, 200, -3.0103, 2e-3},
        {"low cut 6 dB/oct ignores q", {{"use", 1}, {"shape", 3}, {"freq", 200}, {"q", 8}, {"slope", 0}}, 100, 200, -3.0103, 2e-3},
        {"tilt low", {{"use", 1}, {"shape", 7}, {"freq", 1000}, {"gain", 6}}, 100, 10, -3.0, 0.05},
        {"tilt high", {{"use", 1}, {"shape", 7}, {"freq", 1000}, {"gain", 6}}, 100, 23000, 3.0, 0.1},
        {"bypassed band is out of the whole", {{"use", 2}, {"freq", 1000}, {"gain", 6}}, 100, 1000, 0.0, 1e-12},
    };
    for (const Case& c : cases) {
        Eq eq;
        // The case fills band 3 and leaves the others at their defaults, so the expected value
        // holds only while those add nothing. Scale works on the decibel gain: 6 dB at 50 percent
        // gives 3 dB.
        band(eq, 3, c.fields);
        setEqKey(eq, "scale", c.scale);
        EXPECT_NEAR(at(eq, c.frequency), c.db, c.tolerance) << c.what;
    }
    Eq eq;
    band(eq, 3, {{"use", 2}, {"freq", 1000}, {"gain", 6}});
    // With use at 2 the band is missing from the sum, where the table expects 0 dB, yet its own
    // curve still shows the full 6 dB.
    EXPECT_NEAR(at(eq, 1000, 2), 6.0, 1e-9) << "one band's own curve ignores its use";
}

// A 6 dB per octave cut is first order but still takes a whole section, the same count as the
// second-order 12 dB one. The steepest slope fills eight, so the array must hold at least that
// many. A shape number without a design yields zero sections.
TEST(Eq, CutsUseOneSectionPerOrderPair) {
    Eq::Sections sections{};
    const std::uint32_t expected[8] = {1, 1, 2, 2, 3, 4, 6, 8};
    for (int slope = 0; slope < 8; ++slope)
        EXPECT_EQ(Eq::design(3, slope, 100, 0, 0.7071, sections), expected[slope]) << slope;
    EXPECT_EQ(Eq::design(9, 0, 100, 0, 1, sections), 0u);
}

TEST(Eq, ASteadySineChangesByTheResponse) {
    for (double frequency : {200.0, 1000.0, 4000.0}) {
        Eq eq;
        band(eq, 1, {{"use", 1}, {"freq", 1000}, {"gain", 9}, {"q", 1.5}});
        band(eq, 2, {{"use", 1}, {"shape", 4}, {"freq", 6000}, {"slope", 3}});
        // The curve and the audio path must give the same level to within 0.05 dB below, at and
        // above the bell's centre, so changing the filter maths on one side only fails here.
        EXPECT_NEAR(measured(eq, frequency), at(eq, frequency), 0.05) << frequency;
    }
}

// Equal channels have no difference signal, so a band on the side has nothing to act on, while one
// on the mid reaches everything and matches plain stereo placement.
TEST(Eq, PlacementOnAMonoSignal) {
    auto change = [](int place) {
        Eq eq;
        band(eq, 1, {{"use", 1}, {"freq", 1000}, {"gain", 9}, {"place", place}});
        return measured(eq, 1000);
    };
    EXPECT_NEAR(change(2), 0.0, 1e-6) << "side: a mono signal has none";
    EXPECT_NEAR(change(1), change(0), 1e-3) << "mid acts as stereo";
}

TEST(Eq, ChangingTheShapeFadesInsteadOfClicking) {
    Eq eq;
    band(eq, 1, {{"use", 1}, {"freq", 1000}, {"gain", 12}, {"q", 2}});
    std::vector<float> left(64), right(64);
    float previous = 0.0f, largestStep = 0.0f;
    std::size_t frame = 0;
    for (int block = 0; block < 400; ++block) {
        // The shape changes halfway through, while the sine is sounding. The frame counter runs on
        // across blocks, so the input has no jump of its own that could be taken for a click.
        if (block == 200) setEqKey(eq, "band1.shape", 2);
        for (int i = 0; i < 64; ++i, ++frame)
            left[i] = right[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 300.0 * frame / 48000.0));
        eq.process({}, left.data(), right.data(), 64);
        for (int i = 0; i < 64; ++i) {
            // The previous sample is carried over block edges, so a jump between two blocks counts
            // too. The early blocks are left out to let the filter settle.
            if (block > 100) largestStep = std::max(largestStep, std::fabs(left[i] - previous));
            previous = left[i];
        }
    }
    // A 300 Hz sine of at most about 0.45 moves by at most 2π·300/48000·0.45 ≈ 0.018 per frame.
    EXPECT_LT(largestStep, 0.025f);
}

TEST(Eq, AnalyzerOffPublishesNothing) {
    Eq eq;
    setEqKey(eq, "analyzer", 0);
    std::vector<float> left(128, 0.5f), right(128, 0.5f), feed(8192);
    eq.process({}, left.data(), right.data(), 128);
    EXPECT_EQ(eq.visualize(feed), 0u);
    // Setting 3 fills both halves of the feed, 4096 samples before the equaliser and 4096 after,
    // each with the oldest first. Only a few hundred frames have been processed, so the oldest
    // entry is still zero.
    setEqKey(eq, "analyzer", 3);
    eq.process({}, left.data(), right.data(), 128);
    ASSERT_EQ(eq.visualize(feed), 8192u);
    EXPECT_EQ(feed[4095], 0.5f) << "pre, newest";
    EXPECT_EQ(feed[8191], 0.5f) << "post, newest";
    EXPECT_EQ(feed[0], 0.0f) << "oldest";
}

TEST(Eq, FactoryPresetsUseFullKeys) {
    const auto eq = makeDevice("stock:effect:eq");
    ASSERT_NE(dynamic_cast<Eq*>(eq.get()), nullptr);
    ASSERT_EQ(eq->parameters().size(), 171u);
    // Each band takes seven consecutive rows, so field f of band n sits at (n - 1) * 7 + f. Band 3
    // gives row 16 and band 24 row 163; 24 * 7 = 168 leaves three of the 171 rows outside the
    // bands.
    EXPECT_EQ(eq->parameters()[2 * 7 + 2].defaultValue, 67.0);
    EXPECT_EQ(eq->parameters()[23 * 7 + 2].defaultValue, 16000.0);
    ASSERT_EQ(eq->presets().size(), 12u);
    ASSERT_TRUE(eq->loadPreset(10));
    EXPECT_EQ(eq->value(eq->parameter("band3.freq")->index), 150.0);
    EXPECT_EQ(eq->value(eq->parameter("band2.shape")->index), 5.0);
}

} // namespace
} // namespace quorl::stock
