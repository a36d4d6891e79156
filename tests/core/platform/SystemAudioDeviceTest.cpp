#include <gtest/gtest.h>

#include "core/platform/NullAudioDevice.h"
#include "core/platform/RtAudioDevice.h"
#include "core/platform/SystemAudioDevice.h"

namespace {

namespace device_status = quorl::platform::device_status;

int silentCallback(void*, const quorl::platform::RenderTimeStamp&, std::uint32_t,
                   const quorl::platform::AudioBufferList&) noexcept {
    return 0;
}

// Whatever the machine has, a device nobody has answers statuses, never exceptions, and a
// stream that is not open refuses to start.
TEST(RtAudioDevice, UnknownDevicesAndClosedStreamsAnswerStatuses) {
    quorl::platform::RtAudioDevice device;
    EXPECT_EQ(device.open({"no such api", "no such device"}, 512, &silentCallback, nullptr),
              device_status::kBadDevice);
    EXPECT_EQ(device.open({"no such api", "x"}, 512, nullptr, nullptr), device_status::kInvalidParameter);
    EXPECT_EQ(device.start(), device_status::kNotOpen);
    EXPECT_EQ(device.stop(), device_status::kNotOpen);
    EXPECT_EQ(device.abort(), device_status::kNotOpen);
    EXPECT_EQ(device.close(), device_status::kOk);
    EXPECT_EQ(device.bufferFrames(), 0u);
    EXPECT_FALSE(device.alive());
    EXPECT_EQ(device.safetyOffsetFrames(), 0u);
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
