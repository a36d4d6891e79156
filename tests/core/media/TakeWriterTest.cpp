#include "core/media/TakeWriter.h"

#include "core/media/DecodeAudioFile.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/media/ExportTool.h"
#include "tests/core/media/MediaTool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorl::media::TakeWriter;
using quorl::testing::haveTool;
using quorl::testing::TempFolder;

namespace {

constexpr std::chrono::milliseconds kWait{10000};

// Values a 24-bit file holds exactly, distinct per frame and channel.
float sampleAt(std::uint64_t frame, int channel) {
    return static_cast<float>(static_cast<std::int64_t>((frame * 37 + 11) % 2001) - 1000) / 1024.0f *
           (channel == 0 ? 0.5f : -0.25f);
}

struct Take {
    std::vector<float> left, right;
};

// Appends one block to what the file should hold and pushes it.
void pushBlock(TakeWriter& writer, Take& expected, std::uint32_t frames, bool stereo, bool nullRight = false) {
    std::vector<float> left(frames), right(frames);
    const std::uint64_t at = expected.left.size();
    for (std::uint32_t i = 0; i < frames; ++i) {
        left[i] = sampleAt(at + i, 0);
        right[i] = sampleAt(at + i, 1);
    }
    writer.push(left.data(), nullRight ? nullptr : right.data(), frames);
    expected.left.insert(expected.left.end(), left.begin(), left.end());
    if (stereo) {
        const std::vector<float>& second = nullRight ? left : right;
        expected.right.insert(expected.right.end(), second.begin(), second.end());
    }
}

void expectSilence(Take& expected, std::uint64_t frames, bool stereo) {
    expected.left.insert(expected.left.end(), frames, 0.0f);
    if (stereo) expected.right.insert(expected.right.end(), frames, 0.0f);
}

// The file through our decoder at its own rate, so the samples come back as written.
void expectFileHolds(const fs::path& file, double rate, const Take& expected) {
    const auto decoded = quorl::media::decodeAudioFile(file, rate, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_EQ(decoded.wav.channels, expected.right.empty() ? 1u : 2u);
    ASSERT_EQ(decoded.wav.left.size(), expected.left.size());
    EXPECT_EQ(decoded.wav.left, expected.left);
    EXPECT_EQ(decoded.wav.right, expected.right);
}

std::string headBytes(const fs::path& file, std::size_t offset, std::size_t count) {
    return quorl::testing::readFile(file).substr(offset, count);
}

std::uint64_t le64At(const std::string& bytes, std::size_t offset) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
    return v;
}

// ---------------------------------------------------------------------------------------
// Channel counts and the null right pointer.

struct ChannelCase {
    std::uint32_t requested;
    bool nullRight;
    bool stereo;
};

std::ostream& operator<<(std::ostream& out, const ChannelCase& c) {
    return out << c.requested << (c.nullRight ? " channels, no right" : " channels");
}

class TakeChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(TakeChannels, RecordsEveryPushedSampleAtTheTakesChannelCount) {
    const auto [requested, nullRight, stereo] = GetParam();
    TempFolder dir;
    const fs::path file = dir / "takes/take.wav";  // the folder is made by start
    TakeWriter writer;
    std::string error;
    ASSERT_TRUE(writer.start(file, 44100.0, requested, error)) << error;
    EXPECT_TRUE(writer.recording());
    Take expected;
    for (std::uint32_t frames : {512u, 1u, 4096u, 300u}) pushBlock(writer, expected, frames, stereo, nullRight);
    EXPECT_EQ(writer.finish(), expected.left.size());
    EXPECT_FALSE(writer.recording());
    EXPECT_EQ(writer.droppedFrames(), 0u);
    EXPECT_FALSE(writer.writeFailed());
    expectFileHolds(file, 44100.0, expected);
    // Plain RIFF below the limit, with the room for 64-bit sizes kept as a chunk readers skip.
    EXPECT_EQ(headBytes(file, 0, 4), "RIFF");
    EXPECT_EQ(headBytes(file, 12, 4), "JUNK");
}

INSTANTIATE_TEST_SUITE_P(Counts, TakeChannels, ::testing::Values(
    ChannelCase{0, false, false},  // no channel count records mono
    ChannelCase{1, false, false},
    ChannelCase{2, false, true},
    ChannelCase{2, true, true},    // left on both channels
    ChannelCase{6, false, true}));  // limited to stereo

// ---------------------------------------------------------------------------------------
// The ring, the gaps and their queue.

class TakeWriterFixture : public ::testing::Test {
protected:
    void startStereo() {
        std::string error;
        ASSERT_TRUE(writer.start(file, 48000.0, 2, error)) << error;
    }
    TempFolder dir;
    fs::path file = dir / "take.wav";
    TakeWriter writer;
    Take expected;
};

using TakeWriterRing = TakeWriterFixture;

// While the writer is held, exactly 2^21 samples fit: 2048 stereo blocks of 512. The next
// block is dropped whole and comes back as 512 zero frames before the block after it.
TEST_F(TakeWriterRing, FullRingDropsWholeBlocksWrittenAsSilenceInTheirPlace) {
    startStereo();
    {
        auto paused = writer.pauseWriter();
        for (int i = 0; i < 2048; ++i) pushBlock(writer, expected, 512, true);
        std::vector<float> lost(512, 0.75f);
        writer.push(lost.data(), lost.data(), 512);
        EXPECT_EQ(writer.droppedFrames(), 512u);
    }
    ASSERT_TRUE(writer.waitForFileFrames(2048 * 512, kWait));
    expectSilence(expected, 512, true);
    pushBlock(writer, expected, 512, true);
    EXPECT_EQ(writer.finish(), 2050u * 512u);  // written + dropped
    EXPECT_EQ(writer.droppedFrames(), 512u);
    expectFileHolds(file, 48000.0, expected);
}

// 64 gaps wait at most; a later one stays pending (and grows) until the queue has room.
TEST_F(TakeWriterRing, GapsPastTheQueueWaitAndLandBeforeALaterBlock) {
    startStereo();
    {
        auto paused = writer.pauseWriter();
        for (int i = 0; i < 70; ++i) {
            writer.pushLost(1);
            if (i < 64) expectSilence(expected, 1, true);
            pushBlock(writer, expected, 4, true);
        }
    }
    ASSERT_TRUE(writer.waitForFileFrames(64 + 70 * 4, kWait));
    expectSilence(expected, 6, true);
    pushBlock(writer, expected, 4, true);
    EXPECT_EQ(writer.finish(), 70u + 71u * 4u);
    EXPECT_EQ(writer.droppedFrames(), 70u);
    expectFileHolds(file, 48000.0, expected);
}

TEST_F(TakeWriterRing, LostFramesBeforeFinishBecomeTrailingSilence) {
    startStereo();
    pushBlock(writer, expected, 1000, true);
    writer.pushLost(256);
    writer.pushLost(44);
    expectSilence(expected, 300, true);
    EXPECT_EQ(writer.finish(), 1300u);
    EXPECT_EQ(writer.droppedFrames(), 300u);
    expectFileHolds(file, 48000.0, expected);
}

// ---------------------------------------------------------------------------------------
// Starting, finishing, reuse.

TEST(TakeWriter, StartFailuresNameTheCauseAndLeaveNothingRecording) {
    TempFolder dir;
    TakeWriter writer;
    std::string error;
    EXPECT_EQ(writer.finish(), 0u);  // idle: touches nothing

    quorl::testing::writeFile(dir / "plain", "x");
    EXPECT_FALSE(writer.start(dir / "plain/take.wav", 48000.0, 2, error));
    EXPECT_EQ(error, "Couldn't create the recording file (status 20)");  // ENOTDIR
    EXPECT_FALSE(writer.recording());
    for (double rate : {std::nan(""), 0.0, -48000.0, 1.0e12}) {
        EXPECT_FALSE(writer.start(dir / "take.wav", rate, 2, error));
        EXPECT_EQ(error, "Couldn't create the recording file (status 22)");
    }

    ASSERT_TRUE(writer.start(dir / "take.wav", 48000.0, 2, error));
    EXPECT_FALSE(writer.start(dir / "other.wav", 48000.0, 2, error));
    EXPECT_EQ(error, "Already recording");
    EXPECT_FALSE(fs::exists(dir / "other.wav"));
    writer.finish();
}

TEST(TakeWriter, ASecondTakeResetsTheCountersAndLeavesTheFirstFileAlone) {
    TempFolder dir;
    TakeWriter writer;
    std::string error;
    Take first;
    ASSERT_TRUE(writer.start(dir / "one.wav", 48000.0, 1, error));
    pushBlock(writer, first, 800, false);
    writer.pushLost(200);
    expectSilence(first, 200, false);
    EXPECT_EQ(writer.finish(), 1000u);
    const std::string firstBytes = quorl::testing::readFile(dir / "one.wav");

    Take second;
    ASSERT_TRUE(writer.start(dir / "two.wav", 96000.0, 2, error));
    EXPECT_EQ(writer.droppedFrames(), 0u);
    pushBlock(writer, second, 333, true);
    EXPECT_EQ(writer.finish(), 333u);
    EXPECT_EQ(quorl::testing::readFile(dir / "one.wav"), firstBytes);
    expectFileHolds(dir / "one.wav", 48000.0, first);
    expectFileHolds(dir / "two.wav", 96000.0, second);
}

// The file may not grow past 64 KiB (a full disk, as far as the writer can tell): the take
// goes on in memory, finish still reports its length, and the flag is set. Runs in a child,
// whose file size limit is its own.
TEST(TakeWriterFailure, AFailedWriteSetsTheFlagAndFinishStillReportsTheLength) {
    TempFolder dir;
    const fs::path file = dir / "take.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 0;
        {
            TakeWriter writer;
            std::string error;
            if (!writer.start(file, 48000.0, 2, error)) ::_exit(10);
            Take expected;
            // The first block reaches the file alone, so the header states it before the
            // disk fills: 100 blocks are 300 KiB of samples.
            pushBlock(writer, expected, 512, true);
            if (!writer.waitForFileFrames(512, kWait)) ::_exit(11);
            for (int i = 1; i < 100; ++i) pushBlock(writer, expected, 512, true);
            writer.pushLost(100);
            if (writer.finish() != 100u * 512u + 100u) code |= 1;
            if (!writer.writeFailed()) code |= 2;
            if (writer.droppedFrames() != 100u) code |= 4;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // What reached the file before the failure is still a readable take.
    const auto decoded = quorl::media::decodeAudioFile(file, 48000.0, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_GT(decoded.wav.left.size(), 0u);
    EXPECT_LE(decoded.wav.left.size(), 64u * 1024u / 6u);
}

// ---------------------------------------------------------------------------------------
// Outside readers, and past the 32-bit sizes.

struct Reading {
    std::string format;
    std::string channels;
    std::string rate;
    std::string frames;
};

Reading byFfprobe(const fs::path& file) {
    auto info = quorl::testing::probe(file);
    return {info["codec_name"], info["channels"], info["sample_rate"], info["duration_ts"]};
}

// soxi names 24-bit signed integer PCM by its encoding and sample size.
Reading bySoxi(const fs::path& file) {
    const auto line = [&](const char* option) {
        std::string out = quorl::testing::runCapturing({"soxi", option, file.string()}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    };
    const std::string encoding = line("-e");
    const std::string bits = line("-b");
    return {encoding == "Signed Integer PCM" && bits == "24" ? "pcm_s24le" : encoding + " " + bits, line("-c"),
            line("-r"), line("-s")};
}

void expectReaders(const fs::path& file, const Reading& wanted) {
    const Reading probe = byFfprobe(file);
    EXPECT_EQ(probe.format, wanted.format);
    EXPECT_EQ(probe.channels, wanted.channels);
    EXPECT_EQ(probe.rate, wanted.rate);
    EXPECT_EQ(probe.frames, wanted.frames);
    const Reading soxi = bySoxi(file);
    EXPECT_EQ(soxi.format, wanted.format);
    EXPECT_EQ(soxi.channels, wanted.channels);
    EXPECT_EQ(soxi.rate, wanted.rate);
    EXPECT_EQ(soxi.frames, wanted.frames);
}

class TakeFileReaders : public TakeWriterFixture {
protected:
    void SetUp() override {
        if (!haveTool("ffprobe") || !haveTool("soxi")) GTEST_SKIP() << "ffprobe or soxi is not installed";
    }
};

// A copy taken while the take records is a whole file up to the last chunk written.
TEST_F(TakeFileReaders, ReadTheTakeAndACopyTakenWhileItRecords) {
    std::string error;
    ASSERT_TRUE(writer.start(file, 44100.0, 2, error)) << error;
    for (int i = 0; i < 10; ++i) pushBlock(writer, expected, 441, true);
    ASSERT_TRUE(writer.waitForFileFrames(4410, kWait));
    const fs::path copy = dir / "copy.wav";
    fs::copy_file(file, copy);
    for (int i = 0; i < 10; ++i) pushBlock(writer, expected, 441, true);
    writer.pushLost(180);
    ASSERT_EQ(writer.finish(), 9000u);

    expectReaders(copy, {"pcm_s24le", "2", "44100", "4410"});
    expectReaders(file, {"pcm_s24le", "2", "44100", "9000"});
}

// With the limit lowered to 4 KiB the take turns RF64 after its first chunk: the outside
// readers, our decoder and its check for cut files all read the 64-bit sizes.
TEST(TakeRf64, PastTheLimitTheTakeIsRf64AndReadsBackWhole) {
    TempFolder dir;
    const fs::path file = dir / "long.wav";
    TakeWriter writer(quorl::edit::Rf64Room{4096});
    std::string error;
    ASSERT_TRUE(writer.start(file, 48000.0, 1, error)) << error;
    Take expected;
    for (int i = 0; i < 40; ++i) pushBlock(writer, expected, 1000, false);  // 120000 bytes
    EXPECT_EQ(writer.finish(), 40000u);

    const std::string bytes = quorl::testing::readFile(file);
    ASSERT_EQ(bytes.size(), 80u + 120000u);
    EXPECT_EQ(bytes.substr(0, 4), "RF64");
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\xff'));
    EXPECT_EQ(bytes.substr(12, 4), "ds64");
    EXPECT_EQ(le64At(bytes, 20), 72u + 120000u);  // RIFF size
    EXPECT_EQ(le64At(bytes, 28), 120000u);        // data size
    EXPECT_EQ(le64At(bytes, 36), 40000u);         // frames
    EXPECT_EQ(bytes.substr(72, 4), "data");
    EXPECT_EQ(bytes.substr(76, 4), std::string(4, '\xff'));
    expectFileHolds(file, 48000.0, expected);
    if (haveTool("ffprobe") && haveTool("soxi")) expectReaders(file, {"pcm_s24le", "1", "48000", "40000"});

    // Cut to half, the file says more than it holds: the decoder tells.
    const fs::path cut = dir / "cut.wav";
    quorl::testing::writeFile(cut, bytes.substr(0, 80 + 60000));
    EXPECT_FALSE(quorl::media::decodeAudioFile(cut, 48000.0, 256).ok);
}

} // namespace
