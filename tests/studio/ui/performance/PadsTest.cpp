/*
 * Checks the trackpad pads' model: how their settings pass through preferences, how switching on
 * and off drives a capture hook and the lit pads, and how positions and times become pads and
 * velocities. The tests on `Pads` reach the pads through the fixture's session, so settings,
 * active state and lit pads carry over between the steps of a test. The grid and press tests call
 * static functions and need no session.
 */
#include "tests/studio/ui/performance/PerformanceFixture.h"

#include <cmath>
#include <limits>

using namespace quorl::studio;

namespace {

class Pads : public PerformanceFixture {
protected:
    TrackpadPads& pads() { return TrackpadPads::of(*session); }
};

// The three settings read back by their rule whatever the file holds, and are written in the
// designed forms.
TEST_F(Pads, SettingsReadByTheirRulesAndWriteTheirStoredForms) {
    struct Stored {
        std::optional<Preferences::Value> value;
        int count;
    };
    // Of these rows only the integer 6 reads as six pads. A missing value, a text or another
    // number falls back to 4, so 5 is not rounded up.
    for (const Stored& s : {Stored{std::nullopt, 4}, Stored{std::int64_t(4), 4}, Stored{std::int64_t(6), 6},
                            Stored{std::int64_t(5), 4}, Stored{std::int64_t(8), 4}, Stored{std::int64_t(-6), 4},
                            Stored{std::string("six"), 4}}) {
        if (s.value) preferences->set("pref.trackpadPadCount", *s.value);
        else preferences->remove("pref.trackpadPadCount");
        EXPECT_EQ(pads().count(), s.count);
    }
    for (auto [given, stored] : {std::pair{5, 4}, std::pair{6, 6}, std::pair{0, 4}}) {
        pads().setCount(given);
        EXPECT_EQ(preferences->optionalInteger("pref.trackpadPadCount"), stored);
    }

    using Strike = TrackpadPads::Strike;
    using Velocity = TrackpadPads::Velocity;
    // The same text goes into both keys, so a row also shows that a word valid for one setting
    // means nothing to the other: "press" leaves the velocity at position. Matching is
    // case-sensitive.
    for (auto [text, strike, velocity] :
         {std::tuple{"press", Strike::press, Velocity::position}, std::tuple{"Press", Strike::tap, Velocity::position},
          std::tuple{"fixed", Strike::tap, Velocity::fixed}, std::tuple{"Fixed", Strike::tap, Velocity::position},
          std::tuple{"", Strike::tap, Velocity::position}}) {
        preferences->set("pref.trackpadPadStrike", std::string(text));
        preferences->set("pref.trackpadPadVelocity", std::string(text));
        EXPECT_EQ(pads().strike(), strike) << text;
        EXPECT_EQ(pads().velocity(), velocity) << text;
    }
    preferences->remove("pref.trackpadPadStrike");
    EXPECT_EQ(pads().strike(), Strike::tap);
    QSignalSpy settings(&pads(), &TrackpadPads::settingsChanged);
    pads().setStrike(Strike::press);
    pads().setVelocity(Velocity::fixed);
    EXPECT_EQ(preferences->text("pref.trackpadPadStrike"), "press");
    EXPECT_EQ(preferences->text("pref.trackpadPadVelocity"), "fixed");
    EXPECT_EQ(settings.count(), 2);
}

// Turning on or off twice does nothing the second time; off always tells the hook, on only
// with capture; every change darkens the pads.
TEST_F(Pads, SetActiveCallsTheHookOncePerChange) {
    std::vector<bool> hook;
    pads().onCapture = [&](bool on) { hook.push_back(on); };
    pads().setActive(true, true);
    // The lit pad is the witness for the repeated call below: had that counted as a change, pad 1
    // would have gone dark.
    pads().light(1);
    pads().setActive(true, true);
    EXPECT_EQ(hook, (std::vector<bool>{true}));
    EXPECT_EQ(pads().lit().count(1), 1u);
    pads().setActive(false, false);
    EXPECT_FALSE(pads().isActive());
    EXPECT_TRUE(pads().lit().empty());
    EXPECT_EQ(hook, (std::vector<bool>{true, false}));
    pads().setActive(true, false);
    pads().setActive(false, true);
    EXPECT_EQ(hook, (std::vector<bool>{true, false, false}));
}

// A tap's velocity by its height within the pad; the x coordinate plays no part.
TEST_F(Pads, TapVelocityFollowsTheHeightWithinThePad) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int pad, velocity;
    };
    // Velocity runs from 35 at a pad's low y edge to 127 at its high one. With pads 0.5 high, y
    // 0.25 is halfway through pad 0: 35 + 0.5 * 92 = 81. Heights outside the pad clamp, and NaN
    // gives 35.
    for (const Case& c : {Case{0.1, 0.25, 0, 81}, Case{0.9, 0.75, 2, 81}, Case{0.2, 0.5, 2, 35},
                          Case{0.3, 0.4999, 0, 127}, Case{0.3, 0, 0, 35}, Case{0.3, 0.9, 0, 127},
                          Case{0.3, -0.2, 0, 35}, Case{nan, nan, 1, 35}})
        EXPECT_EQ(pads().velocity(TrackpadPads::Point{c.x, c.y}, c.pad), c.velocity) << c.y << " on pad " << c.pad;
    pads().setVelocity(TrackpadPads::Velocity::fixed);
    EXPECT_EQ(pads().velocity(TrackpadPads::Point{0.1, 0.0}, 0), 100);
}

TEST(TrackpadPadGrid, PadsSplitTheSurfaceInTwoRows) {
    const auto four = TrackpadPads::area(3, 4);
    EXPECT_EQ((std::array{four.x, four.y, four.width, four.height}), (std::array{0.5, 0.5, 0.5, 0.5}));
    const auto six = TrackpadPads::area(4, 6);
    EXPECT_DOUBLE_EQ(six.x, 1.0 / 3);
    EXPECT_DOUBLE_EQ(six.x + six.width, 2.0 / 3);
    EXPECT_EQ(six.y, 0.5);
    struct Case {
        double x, y;
        int count, pad;
    };
    // Points off the surface clamp to an edge pad: x 7, y -1 with six pads lands in the last
    // column of the first row, pad 2. A y of exactly 0.5 belongs to the second row.
    for (const Case& c : {Case{1.0, 0.5, 4, 3}, Case{0.0, 0.4999, 4, 0}, Case{-0.5, 0.7, 6, 3}, Case{7, -1, 6, 2},
                          Case{0.5, 0.5, 6, 4}})
        EXPECT_EQ(TrackpadPads::padAt({c.x, c.y}, c.count), c.pad) << c.x << ", " << c.y;
}

TEST(TrackpadPadPress, AClickSoonerAfterLandingPlaysLouder) {
    // The values fit a straight fall from 127 at 0.02 s to 40 at 0.16 s: 0.09 s is halfway, 127 -
    // 43.5 = 83.5, rounded to 84. Times outside that span clamp, and NaN plays 127.
    for (auto [seconds, velocity] : {std::pair{0.0, 127}, std::pair{0.02, 127}, std::pair{0.09, 84},
                                     std::pair{0.1, 77}, std::pair{0.16, 40}, std::pair{3.0, 40},
                                     std::pair{-1.0, 127}, std::pair{std::nan(""), 127}})
        EXPECT_EQ(TrackpadPads::pressVelocity(seconds), velocity) << seconds;
}

} // namespace
