/*
 * Drives the audio input with a scripted device: the tests set what the device reports, open the
 * input, push blocks through its callback and look at the state, the peak or the recorded file.
 * Format, latency and name are set before open(), which reads them. Takes are decoded again and
 * compared exactly with the samples pushed, silence for lost blocks included. Latency is stated in
 * frames at 48000, whatever the rates of the two devices.
 */
#include "core/platform/RtAudioInput.h"

#include "core/media/DecodeAudioFile.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/support/ScriptedAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorl::platform::AudioDeviceIdentity;
using quorl::platform::RtAudioInput;
using quorl::platform::DeviceLatency;
using quorl::platform::InputFormat;
using quorl::platform::ScriptedAudioDevice;
namespace device_status = quorl::platform::device_status;

namespace {

AudioDeviceIdentity microphone(std::string name = "Scripted microphone") {
    return AudioDeviceIdentity{ScriptedAudioDevice::kApi, std::move(name)};
}

// Each test builds its input on this device inside its own body, so the input is destroyed before
// the device and the folder.
class RtAudioInputTest : public ::testing::Test {
protected:
    RtAudioInputTest() { device.setDefaultInput(microphone()); }
    ScriptedAudioDevice device;
    quorl::testing::TempFolder dir;
};

// ---------------------------------------------------------------------------------------
// Opening: format, latency and name.

struct OpenCase {
    // The first fields are what the device reports; channels, latencyFrames and shownName are what
    // the input must make of it.
    InputFormat device;
    std::uint32_t inputLatency, inputSafety, inputBuffer;  // at the input's rate
    std::uint32_t outputLatency, outputBuffer;             // at 48000
    std::string name;
    std::uint32_t channels;
    std::uint64_t latencyFrames;
    std::string shownName;
};

// GoogleTest prints the parameter of a failed case with this.
std::ostream& operator<<(std::ostream& out, const OpenCase& c) {
    return out << c.device.rateHz << " Hz, " << c.device.channels << " channels, latency " << c.latencyFrames;
}

// The fixture is a plain Test, so the parameter interface is added here to make it usable with
// TEST_P.
class InputOpen : public RtAudioInputTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(InputOpen, TakesTheDevicesRateFirstTwoChannelsLatencyAndName) {
    const OpenCase& c = GetParam();
    device.setDefaultInput(microphone(c.name));
    device.setInputFormat(c.device);
    device.setInputLatency(c.inputLatency, c.inputSafety, c.inputBuffer);
    device.setLatencyFrames(c.outputLatency);
    device.setBufferFrames(c.outputBuffer);
    RtAudioInput input(device.input());
    ASSERT_EQ(input.open(), device_status::kOk);
    EXPECT_TRUE(input.isOpen());
    EXPECT_TRUE(device.inputRunning());
    EXPECT_EQ(input.sampleRate(), c.device.rateHz);
    EXPECT_EQ(input.channels(), c.channels);
    // The device itself is opened with the reduced count: of six channels two are asked for, and
    // the others are not captured.
    EXPECT_EQ(device.openInputFormat()->channels, c.channels);
    EXPECT_EQ(input.latencyFrames(), c.latencyFrames);
    EXPECT_EQ(input.deviceName(), c.shownName);
}

// The expected name has 254 bytes: when the last byte does not fit, both bytes of the final
// character go, because half of one would be invalid UTF-8.
const std::string kLongName = std::string(254, 'a') + "\xc3\xa9";  // 256 bytes, ends in "é"

// The latency adds up the shares of each device, so the first case gives 64 + 0 + 256 = 320,
// already at 48000.
INSTANTIATE_TEST_SUITE_P(Devices, InputOpen, ::testing::Values(
    OpenCase{{48000.0, 1}, 64, 0, 256, 0, 0, "Mic", 1, 320, "Mic"},
    OpenCase{{48000.0, 6}, 0, 0, 0, 0, 0, "Interface", 2, 0, "Interface"},
    // 441 frames at 44100 Hz are 480 at 48000.
    OpenCase{{44100.0, 2}, 200, 41, 200, 0, 0, "Mic", 2, 480, "Mic"},
    // Each device by its own rate: 441 at 44100 plus 480 at 48000 is 960 (scaling the output's
    // 480 by the input's rate too would say 1002 and place takes 42 frames late).
    OpenCase{{44100.0, 2}, 441, 0, 0, 224, 256, "Mic", 2, 960, "Mic"},
    OpenCase{{96000.0, 2}, 1, 0, 0, 0, 0, "Mic", 2, 1, "Mic"},  // half a frame rounds up
    OpenCase{{48000.0, 2}, 0, 0, 0, 0, 0, "", 2, 0, "Input"},   // a name that cannot be read
    OpenCase{{48000.0, 2}, 0, 0, 0, 0, 0, kLongName, 2, 0, std::string(254, 'a')}));

TEST_F(RtAudioInputTest, OpeningTwiceReturnsAtOnceAndChangesNothing) {
    device.setInputFormat({44100.0, 1});
    RtAudioInput input(device.input());
    ASSERT_EQ(input.open(), device_status::kOk);
    // A new format and a failure are both waiting on the device. If the second open() reached it,
    // the status, rate or channel count would differ.
    device.setInputFormat({96000.0, 2});
    device.failNextInputOpen(device_status::kDriverError);
    EXPECT_EQ(input.open(), device_status::kOk);
    EXPECT_EQ(input.sampleRate(), 44100.0);
    EXPECT_EQ(input.channels(), 1u);
    EXPECT_TRUE(device.inputRunning());
    input.close();
    EXPECT_FALSE(input.isOpen());
    EXPECT_FALSE(device.inputRunning());
}

TEST_F(RtAudioInputTest, OpenFailuresReportAStatusAndLeaveItClosed) {
    // One way for open() to fail: what the device offers, the status it is told to fail with (0
    // for none), and the status the caller must get.
    struct Failure {
        std::optional<AudioDeviceIdentity> defaultInput;
        InputFormat format;
        quorl::platform::DeviceStatus failOpen;
        quorl::platform::DeviceStatus status;
    };
    const Failure failures[] = {
        {std::nullopt, {48000.0, 2}, 0, device_status::kBadDevice},  // a machine without input
        {microphone(), {0.0, 2}, 0, device_status::kInvalidParameter},
        {microphone(), {std::nan(""), 2}, 0, device_status::kInvalidParameter},
        {microphone(), {48000.0, 0}, 0, device_status::kInvalidParameter},
        {microphone(), {48000.0, 2}, device_status::kDriverError, device_status::kDriverError},
    };
    for (const Failure& f : failures) {
        device.setDefaultInput(f.defaultInput);
        device.setInputFormat(f.format);
        // Set in each round, also to 0, so that no failure is carried over to the next case.
        device.failNextInputOpen(f.failOpen);
        RtAudioInput input(device.input());
        EXPECT_EQ(input.open(), f.status);
        EXPECT_FALSE(input.isOpen());
        EXPECT_FALSE(device.inputRunning());
        // A closed input reports 48000 Hz and one channel, not the values it was refused for.
        EXPECT_EQ(input.sampleRate(), 48000.0);
        EXPECT_EQ(input.channels(), 1u);
    }
}

// ---------------------------------------------------------------------------------------
// Capture.

TEST_F(RtAudioInputTest, StartingATakeWhileClosedFailsAndRecordsNothing) {
    RtAudioInput input(device.input());
    std::string error;
    EXPECT_FALSE(input.startTake(dir / "take.wav", error));
    EXPECT_EQ(error, "No input device is open");
    // The refusal comes before a file is created, and finishing without a take reports 0 frames.
    EXPECT_FALSE(fs::exists(dir / "take.wav"));
    EXPECT_EQ(input.finishTake(), 0u);
}

TEST_F(RtAudioInputTest, ThePeakGrowsUntilTakenThenStartsAgain) {
    RtAudioInput input(device.input());
    ASSERT_EQ(input.open(), device_status::kOk);
    // The loud block is negative, so the peak has to go by magnitude: -0.75 gives 0.75.
    const std::vector<float> quiet(256, 0.125f), loud(256, -0.75f);
    std::vector<float> right(256, 0.0f);
    right[100] = 0.875f;
    ASSERT_EQ(device.pumpInput(loud.data(), quiet.data(), 256), 0);
    ASSERT_EQ(device.pumpInput(quiet.data(), quiet.data(), 256), 0);
    // The quieter second block has not lowered the peak. Taking it resets it, so the next read
    // gives 0 until new audio arrives.
    EXPECT_EQ(input.takePeak(), 0.75f);
    EXPECT_EQ(input.takePeak(), 0.0f);
    ASSERT_EQ(device.pumpInput(quiet.data(), right.data(), 256), 0);  // the right channel counts
    EXPECT_EQ(input.takePeak(), 0.875f);
}

// Blocks the callback cannot capture keep their place as silence in the take, so what follows
// them stays in time: an oversized block, a block the device could not fill, and frames the
// device discarded before delivering.
TEST_F(RtAudioInputTest, LostBlocksAreCountedAndWrittenAsSilenceOfTheirLength) {
    device.setInputFormat({44100.0, 1});
    RtAudioInput input(device.input());
    ASSERT_EQ(input.open(), device_status::kOk);
    std::string error;
    ASSERT_TRUE(input.startTake(dir / "take.wav", error)) << error;

    std::vector<float> expected;
    std::vector<float> block(9000);
    float value = 0.0f;
    const auto pump = [&](std::uint32_t frames) {
        // A ramp in steps of 1/512 that wraps to 0 on reaching 0.5. These values are exact in a
        // float, so the decoded take can be compared for equality. The value runs on from block to
        // block, including through the oversized one, so samples that moved out of place would
        // show.
        for (std::uint32_t i = 0; i < frames; ++i) block[i] = value = std::fmod(value + 1.0f / 512.0f, 0.5f);
        const auto status = device.pumpInput(block.data(), nullptr, frames);
        if (frames <= RtAudioInput::kMaxFrames) {
            expected.insert(expected.end(), block.begin(), block.begin() + frames);
        } else {
            // The callback refuses a block above kMaxFrames, but its length still has to appear in
            // the take. Of the sizes used here 9000 is over the limit and 8192 is not.
            expected.insert(expected.end(), frames, 0.0f);
        }
        return status;
    };
    EXPECT_EQ(pump(512), 0);
    EXPECT_EQ(pump(9000), device_status::kInvalidParameter);
    EXPECT_EQ(pump(512), 0);
    EXPECT_EQ(device.pumpFailedInput(256), device_status::kInvalidParameter);
    expected.insert(expected.end(), 256, 0.0f);
    EXPECT_EQ(pump(512), 0);
    // Nothing is delivered at this point; the 128 missing frames belong before the next block, so
    // their silence is expected first.
    device.skipInputFrames(128);
    expected.insert(expected.end(), 128, 0.0f);
    EXPECT_EQ(pump(8192), 0);

    // 9384 frames in all, counting the three kinds of loss together. They are part of the take's
    // length, which comes to 19112 frames.
    EXPECT_EQ(input.takeWriter().droppedFrames(), 9000u + 256u + 128u);
    EXPECT_EQ(input.finishTake(), expected.size());
    // Decoded at the take's own rate, so no resampling stands between the samples pushed and those
    // compared.
    const auto decoded = quorl::media::decodeAudioFile(dir / "take.wav", 44100.0, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_EQ(decoded.wav.channels, 1u);
    EXPECT_EQ(decoded.wav.left, expected);
}

// The input goes out of scope with the take still running. Its destructor has to stop the device
// and complete the file, or the 1000 frames could not be decoded afterwards.
TEST_F(RtAudioInputTest, DestructionFinishesARecordingTake) {
    const fs::path file = dir / "take.wav";
    {
        RtAudioInput input(device.input());
        ASSERT_EQ(input.open(), device_status::kOk);
        std::string error;
        ASSERT_TRUE(input.startTake(file, error)) << error;
        const std::vector<float> left(1000, 0.25f), right(1000, -0.5f);
        ASSERT_EQ(device.pumpInput(left.data(), right.data(), 1000), 0);
    }
    EXPECT_FALSE(device.inputRunning());
    const auto decoded = quorl::media::decodeAudioFile(file, 48000.0, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_EQ(decoded.wav.left, std::vector<float>(1000, 0.25f));
    EXPECT_EQ(decoded.wav.right, std::vector<float>(1000, -0.5f));
}

TEST(RtAudioInputLatency, AShareAtABadRateCountsAsNothing) {
    // The 441 frames at 44100 count as 480, and the share with a NaN rate adds nothing. In the
    // next line the share at rate 0 drops out, leaving 100 + 0 + 28 = 128 at 48000.
    EXPECT_EQ(RtAudioInput::roundTripFrames({441, 0, 0, 44100.0}, {100, 0, 0, std::nan("")}), 480u);
    EXPECT_EQ(RtAudioInput::roundTripFrames({441, 0, 0, 0.0}, {100, 0, 28, 48000.0}), 128u);
}

} // namespace
