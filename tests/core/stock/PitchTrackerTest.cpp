#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/stock/dsp/PitchTracker.h"

namespace quorl::stock::dsp {
namespace {

// Pushes `frames` samples of a sine and returns how many detections ran.
int feedSine(PitchTracker& tracker, double frequency, double amplitude, int frames, std::int64_t& t) {
    int detections = 0;
    for (int i = 0; i < frames; ++i, ++t)
        detections += tracker.push(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * t / 48000.0)));
    return detections;
}

TEST(PitchTracker, LocksOnASteadySineAfterTwoAgreeingDetections) {
    PitchTracker tracker;
    std::int64_t t = 0;
    int detections = 0;
    while (!tracker.voiced && t < 48000) {
        detections += feedSine(tracker, 220.0, 0.5, 256, t);
        if (t == 1792) {
            EXPECT_FALSE(tracker.voiced) << "the first reading is only a candidate";
        }
    }
    ASSERT_TRUE(tracker.voiced);
    EXPECT_EQ(t, 2048);
    EXPECT_NEAR(tracker.pitch, 57.0, 0.03);
    EXPECT_NEAR(tracker.period, 48000.0 / 220.0, 0.2);
    EXPECT_EQ(detections, 8);
}

TEST(PitchTracker, FollowsSinesAcrossItsRange) {
    for (double frequency : {75.0, 110.0, 261.63, 440.0, 880.0, 1046.5}) {
        PitchTracker tracker;
        std::int64_t t = 0;
        feedSine(tracker, frequency, 0.3, 12000, t);
        ASSERT_TRUE(tracker.voiced) << frequency;
        EXPECT_NEAR(tracker.pitch, 69.0 + 12.0 * std::log2(frequency / 440.0), 0.1) << frequency;
    }
}

TEST(PitchTracker, SilenceAndTooLittleSignalStayUnvoiced) {
    PitchTracker tracker;
    for (int i = 0; i < 1719; ++i) tracker.push(0.4f * static_cast<float>(std::sin(i * 0.03)));
    EXPECT_FALSE(tracker.voiced);
    for (int i = 0; i < 4096; ++i) tracker.push(0.001f);
    EXPECT_FALSE(tracker.voiced);
    EXPECT_EQ(tracker.position, 1719 + 4096 - 512 - ((1719 + 4096) % 256));
}

// A failed detection while locked keeps the pitch and points the position at count - 512; an
// accepted one points it at the middle of its analysis window instead. Noise has no period, so
// once it fills the window every detection fails: the track survives two and drops on the third.
TEST(PitchTracker, HoldsThroughTwoFailedDetectionsAndDropsOnTheThird) {
    PitchTracker tracker;
    std::int64_t t = 0;
    feedSine(tracker, 220.0, 0.5, 8192, t);
    ASSERT_TRUE(tracker.voiced);
    std::uint32_t noise = 12345;
    int misses = 0;
    double held = tracker.pitch;
    bool dropped = false;
    for (int i = 0; i < 48000 && !dropped; ++i, ++t) {
        noise = noise * 1664525u + 1013904223u;
        if (!tracker.push(0.5f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f))) continue;
        if (!tracker.voiced) {
            dropped = true;
        } else if (tracker.position == t + 1 - 512) {
            ++misses;
            EXPECT_EQ(tracker.pitch, held) << "a miss keeps the locked pitch";
        } else {
            misses = 0;
            held = tracker.pitch;
        }
    }
    ASSERT_TRUE(dropped);
    EXPECT_EQ(misses, 2) << "two misses in a row before the drop";
}

TEST(PitchTracker, RangeIsClampedAndDetectionsComeEvery256Samples) {
    PitchTracker tracker;
    tracker.setRange(40, 50);
    EXPECT_EQ(tracker.low(), 55.0);
    EXPECT_EQ(tracker.high(), 82.5);
    tracker.setRange(100, 5000);
    EXPECT_EQ(tracker.high(), 2000.0);
    int since = 0;
    for (int i = 1; i <= 2000; ++i) {
        ++since;
        if (tracker.push(0.0f)) {
            EXPECT_EQ(since, 256) << i;
            since = 0;
        }
    }
}

} // namespace
} // namespace quorl::stock::dsp
