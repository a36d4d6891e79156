/*
 * Pins down how an AutomationParameter is read from text and written back, and how it maps its
 * range to a position from 0 to 1 and to a label. fromRaw() picks the kind, then the identifier
 * and key where the kind needs them, and rawValue() gives the text again. A device parameter whose
 * key is a sampler name takes that key's range, scale and label whatever the device; other keys
 * read as a plain percentage.
 */
#include "studio/model/values/AutomationParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "studio/model/values/FaderLaw.h"
#include "studio/model/values/PanLaw.h"

namespace quorl::studio {
namespace {

using P = AutomationParameter;

class TextForms : public ::testing::TestWithParam<const char*> {};

TEST_P(TextForms, ParseAndWriteBack) {
    const auto parsed = P::fromRaw(GetParam());
    ASSERT_TRUE(parsed) << GetParam();
    EXPECT_EQ(parsed->rawValue(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(RoundTrip, TextForms,
                         ::testing::Values("gain", "pan", "master", "send:send-1", "macro:macro-2",
                                           "device:plugin-1:Filter Cutoff", "device:p:a:b:c"));

class NoParameter : public ::testing::TestWithParam<const char*> {};
TEST_P(NoParameter, ReadsAsNone) { EXPECT_FALSE(P::fromRaw(GetParam())) << GetParam(); }
INSTANTIATE_TEST_SUITE_P(Refused, NoParameter,
                         ::testing::Values("", "send:", "send", "send:a:b", "macro:m:x", "macro:", "device:p",
                                           "device::key", "device:p:", "volume", "Gain", " gain"));

TEST(AutomationParameter, ParsingPicksKindAndIdentifiers) {
    EXPECT_EQ(P::fromRaw("gain:whatever"), P::gain());
    // The text after the device's identifier is the key, further colons included. A send has no
    // key, so "send:a:b" is refused above, while "gain:whatever" drops its tail and therefore
    // can't be among the round trips.
    EXPECT_EQ(P::fromRaw("device:p:a:b"), P::device("p", "a:b"));
    EXPECT_EQ(P::fromRaw("send:s"), P::send("s"));
    EXPECT_EQ(P::allCases(), (std::vector<P>{P::gain(), P::pan()}));
    EXPECT_EQ(kindFromText("macro"), P::Kind::macro);
    EXPECT_FALSE(kindFromText("MACRO"));
}

TEST(AutomationParameter, SamplerKeysApplyToAnyDeviceParameterOfThatName) {
    const P cutoff = P::device("plugin-9", "cutoff");
    EXPECT_EQ(cutoff.title(), "Cutoff");
    EXPECT_EQ(cutoff.range(), (std::pair{20.0, 20000.0}));
    EXPECT_EQ(cutoff.defaultValue(), 20000.0);
    // The cutoff scale is logarithmic: halfway is the square root of 20 * 20000, about 632.46,
    // rounded to whole hertz. The way back therefore needs a tolerance.
    EXPECT_EQ(cutoff.valueAtPosition(0.5), 632.0);
    EXPECT_NEAR(cutoff.position(632), 0.5, 0.001);
    EXPECT_EQ(cutoff.position(10), 0.0);
    EXPECT_EQ(cutoff.label(1500), "1.5 kHz");
    EXPECT_EQ(cutoff.label(999), "999 Hz");
    EXPECT_EQ(P::device("s", "glide").label(0.5), "0.50 s");
    EXPECT_EQ(P::device("s", "filterEnvelopeAmount").defaultValue(), -8.0);
    EXPECT_TRUE(P::device("s", "gain").isGainLike());
    EXPECT_EQ(P::device("s", "gain").valueAtPosition(0.5), -18.0); // linear over −48…12
    EXPECT_EQ(P::device("s", "gain").label(-6), "\u22126.0");
    EXPECT_EQ(P::device("s", "resonance").label(0.25), "25%");
}

TEST(AutomationParameter, TitlesRangesDefaultsAndTexts) {
    EXPECT_EQ(P::device("p", "").title(), "Parameter ");
    EXPECT_EQ((P{P::Kind::device, "p", std::nullopt, {}, {}}.title()), "Parameter ");
    EXPECT_EQ(P::send("s").title(), "Send Level");
    EXPECT_EQ(P::macro("m").defaultValue(), 0.5);
    EXPECT_EQ(P::master().range(), (std::pair{-144.0, 6.0}));
    EXPECT_EQ(P::device("p", "x").label(0.354), "35%");
    EXPECT_EQ(P::pan().valueAtPosition(1.2), 1.0);
    EXPECT_EQ(P::pan().valueAtPosition(0.25), -0.5);
    EXPECT_EQ(P::pan().label(-0.5), "L50");
    EXPECT_EQ(P::pan().label(0.004), "C");
    EXPECT_EQ(P::gain().label(-70), "\u2212∞");
    EXPECT_EQ(P::gain().label(0.04), "0.0");
    // 3.25 is exact in binary, so this is a true tie, and it has to round away from zero. printf's
    // usual rounding to even would give +3.2.
    EXPECT_EQ(P::gain().label(3.25), "+3.3");
    EXPECT_EQ(P::gain().valueAtPosition(P::gain().position(-12.0)), -12.0);
}

// Comparisons with NaN are false, so std::clamp would let it through; it has to be caught before
// the range is applied. Infinity still has a direction and ends at position 1, while NaN falls to
// 0.
TEST(AutomationParameter, NonFiniteValuesAreRefusedBeforeTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const P& p : {P::gain(), P::pan(), P::device("s", "cutoff"), P::macro("m")}) {
        EXPECT_TRUE(std::isfinite(p.valueAtPosition(nan))) << p.rawValue();
        EXPECT_EQ(p.position(nan), 0.0) << p.rawValue();
        EXPECT_EQ(p.position(inf), 1.0) << p.rawValue();
        EXPECT_FALSE(p.label(nan).empty());
    }
    EXPECT_EQ(P::gain().label(nan), "\u2212∞");
    EXPECT_EQ(P::macro("m").label(nan), "0%");
    EXPECT_EQ(panLabel(nan), "C");
}

} // namespace
} // namespace quorl::studio
