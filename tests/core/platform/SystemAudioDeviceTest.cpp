/*
 * Pins down what the audio device classes answer when there is nothing real to talk to, so most
 * checks do not depend on sound hardware. The first two tests pass an api and device name that no
 * machine lists and expect status codes back from open, start, stop and close. The last one checks
 * that the system device falls back to the null device, and skips itself where a real output
 * exists. The silent callbacks only fill a required argument; no test expects them to run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/NullAudioDevice.h"
#include "core/platform/RtAudioDevice.h"
#include "core/platform/RtAudioInputDevice.h"
#include "core/platform/SystemAudioDevice.h"

namespace {

namespace device_status = quorl::platform::device_status;

int silentCallback(void*, const quorl::realtime::RenderTimeStamp&, std::uint32_t,
                   const quorl::platform::AudioBufferList&) noexcept {
    return 0;
}

// Whatever the machine has, a device nobody has answers statuses, never exceptions, and a
// stream that is not open refuses to start.
TEST(RtAudioDevice, UnknownDevicesAndClosedStreamsAnswerStatuses) {
    quorl::platform::RtAudioDevice device;
    EXPECT_EQ(device.open({"no such api", "no such device"}, 512, &silentCallback, nullptr),
              device_status::kBadDevice);
    // The device is just as unknown here, yet the answer is kInvalidParameter: a null callback is
    // reported ahead of a failed device lookup.
    EXPECT_EQ(device.open({"no such api", "x"}, 512, nullptr, nullptr), device_status::kInvalidParameter);
    EXPECT_EQ(device.start(), device_status::kNotOpen);
    EXPECT_EQ(device.stop(), device_status::kNotOpen);
    EXPECT_EQ(device.abort(), device_status::kNotOpen);
    // Closing is the exception among the calls on a closed stream: it succeeds, so cleanup code
    // may call it without tracking whether open worked.
    EXPECT_EQ(device.close(), device_status::kOk);
    EXPECT_EQ(device.bufferFrames(), 0u);
    EXPECT_FALSE(device.alive());
    EXPECT_EQ(device.safetyOffsetFrames(), 0u);
}

int silentInput(void*, const quorl::realtime::RenderTimeStamp&, std::uint32_t,
                const quorl::platform::AudioBufferList&) noexcept {
    return 0;
}

// The input stream likewise: statuses for devices nobody has and for arguments it cannot use,
// no latency while closed, and the output share 0 while no output stream is open.
TEST(RtAudioDevice, TheInputSideAnswersStatusesToo) {
    quorl::platform::RtAudioInputDevice device;
    EXPECT_FALSE(device.inputFormat({"no such api", "no such device"}).has_value());
    EXPECT_EQ(device.open({"no such api", "no such device"}, 48000.0, 2, 8192, &silentInput, nullptr),
              device_status::kBadDevice);
    EXPECT_EQ(device.open({"no such api", "x"}, 48000.0, 2, 8192, nullptr, nullptr), device_status::kInvalidParameter);
    // NaN compares false against every bound, so a check such as rate <= 0 alone would let it
    // through.
    EXPECT_EQ(device.open({"no such api", "x"}, std::nan(""), 2, 8192, &silentInput, nullptr),
              device_status::kInvalidParameter);
    EXPECT_EQ(device.open({"no such api", "x"}, 48000.0, 0, 8192, &silentInput, nullptr),
              device_status::kInvalidParameter);
    EXPECT_EQ(device.start(), device_status::kNotOpen);
    EXPECT_EQ(device.close(), device_status::kOk);
    EXPECT_EQ(device.inputLatency().frames(), 0u);
    EXPECT_EQ(device.outputLatency().frames(), 0u);
}

TEST(SystemAudioDevice, FallsBackToTheNullDeviceOnlyWhenNoOutputIsListed) {
    quorl::platform::RtAudioDevice probe;
    if (probe.hasOutputDevices()) GTEST_SKIP() << "this machine lists a sound device";
    quorl::platform::SystemAudioDevice device;
    EXPECT_EQ(device.defaultOutput(), quorl::platform::NullAudioDevice::identity());
    EXPECT_FALSE(device.poll().any()) << "the default stays the null device";
    EXPECT_EQ(device.open({"no such api", "no such device"}, 256, &silentCallback, nullptr),
              device_status::kBadDevice);
}

} // namespace
