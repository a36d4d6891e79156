/*
 * Checks writeWav by writing small buffers into a fresh temporary folder and comparing the file's
 * raw bytes, at fixed offsets, with numbers worked out by hand. The fixture supplies that folder
 * and little readers for the header fields and samples. wavDataBytes is tested apart, by
 * parametrised cases around the largest size a WAV can state, without touching the disk. Last,
 * ffprobe reads two written files as an independent opinion, and that test is skipped where the
 * tool is not installed.
 */
#include "core/edit/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace quorl::edit;
namespace fs = std::filesystem;

namespace {

class WavFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorl-wav-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the writable string; root takes the
        // name only once the folder exists.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // A file that cannot be opened gives an empty vector, so tests must assert the size before
    // they index into the result.
    static std::vector<unsigned char> bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
        // Little-endian: bytes 80 BB 00 00 (hex) give 128 + 187 * 256 = 48000. The top byte is
        // cast first because it would otherwise be promoted to a signed int, where a value of 128
        // or more shifted by 24 does not fit.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    }
    static std::uint16_t u16(const std::vector<unsigned char>& b, std::size_t at) {
        return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
    }
    static float f32(const std::vector<unsigned char>& b, std::size_t at) {
        float v;
        // Copying the bytes reinterprets them as a float without an aliasing or alignment problem;
        // they are taken in the host's byte order.
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }

    fs::path root;
};

} // namespace

TEST_F(WavFolder, MonoOfThreeFramesIsFiftySixBytesWithSamplesAsHeld) {
    const fs::path path = root / "new" / "folder" / "take.wav";
    std::string message = "untouched";
    // Only root exists so far, so writeWav has to create both parent folders. An empty right
    // channel means mono.
    ASSERT_TRUE(writeWav(path, Buffer{{0.25f, 1.5f, -2.0f}, {}}, 48000.0, message));
    EXPECT_EQ(message, "untouched") << "success leaves the message alone";
    EXPECT_FALSE(fs::exists(path.string() + ".partial"));

    const auto b = bytes(path);
    // A 44-byte header plus 3 frames * 1 channel * 4 bytes = 56. The RIFF size leaves out its own
    // first 8 bytes, hence 48, and the data size is the remaining 12.
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32(b, 4), 48u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    // Format tag 3 is IEEE float; tag 1 would make readers take the same bits for integers.
    EXPECT_EQ(u16(b, 20), 3u);
    EXPECT_EQ(u16(b, 22), 1u);
    EXPECT_EQ(u32(b, 24), 48000u);
    EXPECT_EQ(u32(b, 28), 192000u);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u16(b, 34), 32u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(u32(b, 40), 12u);
    EXPECT_EQ(f32(b, 44), 0.25f);
    EXPECT_EQ(f32(b, 48), 1.5f) << "no clipping";
    EXPECT_EQ(f32(b, 52), -2.0f);
}

TEST_F(WavFolder, StereoIsInterleavedLeftFirstAndReplacesAnOlderFile) {
    const fs::path path = root / "edit.wav";
    std::ofstream(path) << "an older file that is much longer than the new one will be............";
    std::string message;
    ASSERT_TRUE(writeWav(path, Buffer{{1, 2}, {-1, -2}}, 44100.9, message));
    const auto b = bytes(path);
    // The older text is longer than these 60 bytes, so overwriting it without dropping its end
    // would show up here as a wrong size.
    ASSERT_EQ(b.size(), 44u + 16u);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(u32(b, 24), 44100u) << "the rate is truncated";
    EXPECT_EQ(u32(b, 28), 44100u * 8u);
    EXPECT_EQ(u16(b, 32), 8u);
    // Frame 0 is (1, -1) at offsets 44 and 48, frame 1 is (2, -2) at 52 and 56. Writing the
    // channels one after the other would put 2 at offset 48.
    EXPECT_EQ(f32(b, 44), 1.0f);
    EXPECT_EQ(f32(b, 48), -1.0f);
    EXPECT_EQ(f32(b, 52), 2.0f);
    EXPECT_EQ(f32(b, 56), -2.0f);
}

TEST_F(WavFolder, FailuresReportThePathAndLeaveNoFile) {
    // A regular file where the first case needs a folder, so its parent cannot be created.
    std::ofstream(root / "file") << "x";
    struct Case { fs::path path; Buffer buffer; double rate; };
    // The 1e9 rate fits in 32 bits by itself, but 1e9 * 8 bytes per stereo frame overflows the
    // header's byte rate. The ragged case has two left frames against one right.
    const std::vector<Case> cases{
        {root / "file" / "under-a-file.wav", Buffer{{0.0f}, {}}, 48000.0},
        {root / "nan-rate.wav", Buffer{{0.0f}, {}}, std::nan("")},
        {root / "zero-rate.wav", Buffer{{0.0f}, {}}, 0.0},
        {root / "huge-rate.wav", Buffer{{0.0f}, {0.0f}}, 1e9},
        {root / "ragged.wav", Buffer{{0.0f, 1.0f}, {0.0f}}, 48000.0},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_FALSE(writeWav(c.path, c.buffer, c.rate, message)) << c.path;
        // The sentence is the same for each cause, so a caller learns which file failed but not
        // why.
        EXPECT_EQ(message, "Couldn't write " + c.path.string());
        EXPECT_FALSE(fs::exists(c.path)) << c.path;
        EXPECT_FALSE(fs::exists(c.path.string() + ".partial")) << c.path;
    }
}

struct SizeCase {
    std::uint64_t frames;
    std::uint32_t channels;
    std::optional<std::uint32_t> bytes;
    // GoogleTest finds this by argument lookup and prints it for a failing case, in place of a
    // dump of the struct's bytes.
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.frames << " frames x " << c.channels; }
};
class WavSizes : public ::testing::TestWithParam<SizeCase> {};

// The RIFF size 36 + D must fit in 32 bits; past that the sizes would wrap and the
// file would claim a fraction of its data.
TEST_P(WavSizes, DataMustFitTheThirtyTwoBitSizes) {
    const auto& c = GetParam();
    EXPECT_EQ(wavDataBytes(c.frames, c.channels), c.bytes);
}

// The largest 32-bit value less 36 is 4294967259, and the last multiple of 4 below it is
// 4294967256 = 1073741814 * 4. One more mono frame makes 4294967260, which is too much. The 2^62
// stereo case guards the check itself: 2^62 * 8 wraps to 0 in 64 bits and would pass for an empty
// file if multiplied first.
INSTANTIATE_TEST_SUITE_P(Limits, WavSizes, ::testing::Values(
    SizeCase{0, 1, 0u}, SizeCase{3, 1, 12u}, SizeCase{3, 2, 24u},
    SizeCase{1073741814, 1, 4294967256u}, SizeCase{1073741815, 1, std::nullopt},
    SizeCase{536870907, 2, 4294967256u}, SizeCase{536870908, 2, std::nullopt},
    SizeCase{std::uint64_t{1} << 62, 2, std::nullopt}, SizeCase{std::numeric_limits<std::uint64_t>::max(), 1, std::nullopt}),
    [](const auto& info) {
        // GoogleTest does not accept spaces or punctuation in test names, and they must be unique
        // within the suite: 3 frames in stereo become "3x2".
        return std::to_string(info.param.frames) + "x" + std::to_string(info.param.channels);
    });

namespace {

// Returns what the command printed to standard output. The exit status is dropped, and a pipe that
// fails to open gives the same empty string as a command that printed nothing.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) out += line;
        ::pclose(pipe);
    }
    return out;
}

} // namespace

TEST_F(WavFolder, AnOutsideReaderAgreesOnFormatChannelsRateAndLength) {
    if (run("command -v ffprobe").empty()) GTEST_SKIP() << "ffprobe is not installed";
    struct Case { const char* name; std::size_t frames; bool stereo; double rate; const char* expected; };
    // duration_ts is expected to equal the frame count, so a wrong data size or block size would
    // show even when the rate and channels are right.
    for (const Case& c : {Case{"mono.wav", 4800, false, 48000.0,
                               "codec_name=pcm_f32le\nsample_rate=48000\nchannels=1\nduration_ts=4800\n"},
                          Case{"stereo.wav", 12345, true, 44100.0,
                               "codec_name=pcm_f32le\nsample_rate=44100\nchannels=2\nduration_ts=12345\n"}}) {
        Buffer buffer;
        buffer.left.assign(c.frames, 0.125f);
        if (c.stereo) buffer.right.assign(c.frames, -0.125f);
        const fs::path path = root / c.name;
        std::string message;
        ASSERT_TRUE(writeWav(path, buffer, c.rate, message)) << message;
        // The folder comes from mkdtemp and the names are fixed: nothing to quote away.
        const std::string out = run("ffprobe -v error -select_streams a:0 -show_entries "
                                    "stream=codec_name,sample_rate,channels,duration_ts "
                                    "-of default=noprint_wrappers=1 '" + path.string() + "'");
        EXPECT_EQ(out, c.expected) << c.name;
    }
}
