/*
 * Checks the tempo rules of the clip editor as plain functions: reading a typed tempo, scaling it,
 * moving warp markers to another tempo and wording the detection hint. Parsing and range are
 * separate steps, so a text can be a number and still be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/audioclip/ClipTempoRules.h"

using namespace quorl::studio;

namespace {

TEST(ClipTempoRules, OnlyWholeFiniteNumbersInTwentyToFourHundredAreTempos) {
    struct Case { const char* text; std::optional<double> number; bool accepted; };
    const Case cases[] = {
        {"120", 120, true},        {"20", 20, true},          {"400", 400, true},
        {"19.99", 19.99, false},   {"15", 15, false},         {"401", 401, false},
        {"fast", std::nullopt, false},
        // They parse, but a NaN would pass a range test written with < and >, and both would
        // be committed as ticks or as the project's tempo.
        {"nan", std::nullopt, false}, {"inf", std::nullopt, false}, {"-inf", std::nullopt, false},
        {" 120", std::nullopt, false}, {"120 ", std::nullopt, false}, {"", std::nullopt, false},
        {"+100", 100, true},       {"+-100", std::nullopt, false}, {"1e2", 100, true},
        {"-5", -5, false},         {"12O", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // number() only parses and accepted() adds the range: "15" gives 15 but is refused, while
        // "12O", with a letter at the end, is no number at all.
        EXPECT_EQ(cliptempo::number(c.text), c.number) << c.text;
        EXPECT_EQ(cliptempo::accepted(c.text).has_value(), c.accepted) << c.text;
    }
    EXPECT_FALSE(cliptempo::inRange(std::nan("")));
}

TEST(ClipTempoRules, ScalingHoldsTheRangeAndRoundsTheText) {
    // 300 × 2 = 600 is held to 400, and 30 × 0.5 = 15 is raised to 20.
    EXPECT_EQ(cliptempo::scaledText(300, 2.0), "400");
    EXPECT_EQ(cliptempo::scaledText(119.5, 0.5), "59.75");
    EXPECT_EQ(cliptempo::scaledText(30, 0.5), "20");
    EXPECT_DOUBLE_EQ(cliptempo::scaled(119.5, 0.5), 59.75);
    EXPECT_EQ(cliptempo::scaledText(100.005, 1.0), "100.01"); // halves away from zero
}

TEST(ClipTempoRules, RescaledMarkersKeepTheirFramesAndTheClipStart) {
    const std::vector<WarpMarker> markers{{0, 240}, {48000, 2160}, {96000, 4080}};
    // Distances from the clip start at tick 240 shrink by 100 / 120: 2160 becomes 240 + 1920 × 100
    // / 120 = 1840.
    const auto out = cliptempo::rescaled(markers, 240, 100, 120);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].sourceFrame, markers[i].sourceFrame);
        EXPECT_DOUBLE_EQ(out[i].tick, 240 + (markers[i].tick - 240) * 100 / 120);
    }
    EXPECT_DOUBLE_EQ(out[0].tick, 240);
}

TEST(ClipTempoRules, DetectHelpNamesHowSureTheFindIs) {
    // 0.5 still reads as likely and 0.51 as clear. Whole tempos are shown without decimals, others
    // with two.
    EXPECT_EQ(cliptempo::detectHelp(std::nullopt), "Detect the tempo and downbeat in the audio");
    EXPECT_EQ(cliptempo::detectHelp(ClipTempo{120, 0.5, std::nullopt}),
              "Found 120 BPM (a likely pulse). Click to look again.");
    EXPECT_EQ(cliptempo::detectHelp(ClipTempo{98.5, 0.51, std::nullopt}),
              "Found 98.50 BPM (a clear pulse). Click to look again.");
    EXPECT_EQ(cliptempo::detectHelp(ClipTempo{90, 0.25, std::nullopt}), "Found 90 BPM (a guess). Click to look again.");
}

} // namespace
