/*
 * Writes real audio files with command-line tools, decodes them and measures the samples that come
 * back. The test tone has a different frequency and level in each channel, so one decode shows
 * whether the rate, the level and the channel order survived. Failures are held to an exact
 * message and a result without any audio. Damaged files are made by cutting good ones short. Other
 * cases check that a file which merely lists other files, or a path which looks like a URL, is
 * treated as an ordinary local file.
 */
#include "core/media/DecodeAudioFile.h"

#include "tests/core/adapters/TempFolder.h"
#include "tests/core/media/MediaTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using quorl::media::WavDecodeResult;
using quorl::media::decodeAudioFile;
using quorl::testing::CurrentFolder;
using quorl::testing::haveTool;
using quorl::testing::kRate;
using quorl::testing::readFile;
using quorl::testing::runTool;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;
using quorl::testing::writeTone;

namespace {

// Root mean square of the middle half, away from codec start-up and end effects.
double middleRms(std::span<const float> samples) {
    // For 48000 samples this measures 12000 up to 36000. At least two samples are needed: with
    // fewer the range is empty and the division gives NaN, which fails the comparison in the
    // caller.
    const std::size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// Frequency from upward zero crossings of the middle half: checks that the samples come
// out at the rate the result claims.
double middleFrequencyHz(std::span<const float> samples, double rateHz) {
    const std::size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        // The strict test on one side and the inclusive one on the other count each upward
        // crossing once, even when a sample is exactly zero.
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // One crossing gives no distance to measure, and first would equal last, so the division below
    // would be by zero.
    if (crossings < 2) return 0.0;
    // A number of crossings encloses one period fewer. At 48000 Hz a 1000 Hz tone crosses every 48
    // samples, so 500 crossings span 499 × 48 samples and give 1000 Hz again.
    return double(crossings - 1) * rateHz / double(last - first);
}

// A failure must leave nothing behind that could pass for audio: no rate, no channels, no samples
// and no waveform points, even when decoding stopped halfway through a file.
void expectFailure(const WavDecodeResult& result, std::string_view message) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, message);
    EXPECT_EQ(result.wav.sampleRate, 0u);
    EXPECT_EQ(result.wav.channels, 0u);
    EXPECT_TRUE(result.wav.left.empty());
    EXPECT_TRUE(result.wav.right.empty());
    EXPECT_TRUE(result.wav.points.empty());
}

class MediaFiles : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, and the fixtures derived from this one
    // inherit it, so a machine without the tool reports skipped tests and not failures.
    void SetUp() override {
        if (!haveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    // One second of the test tone as 16-bit stereo WAV at 44100 Hz.
    fs::path tone(const std::string& name, const std::vector<std::string>& codec = {"-c:a", "pcm_s16le"},
                  int channels = 2, int rateHz = 44100) {
        const fs::path file = dir / name;
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. A
        // failed write is recorded and the path is still returned.
        EXPECT_TRUE(writeTone(file, channels, rateHz, 1.0, codec)) << name;
        return file;
    }
    TempFolder dir;
};

// The lossy flag picks the tolerances for length and level. The rate is that of the written file;
// the decoded result is at 48000 whatever the input had.
struct FormatCase {
    std::string_view name;
    std::string_view extension;
    std::vector<std::string> codec;
    int channels;
    int rateHz;
    bool lossy;
    // GoogleTest finds this by argument lookup and prints the case name in its messages, where it
    // would otherwise dump the bytes of the struct.
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeFormats : public MediaFiles, public ::testing::WithParamInterface<FormatCase> {};

} // namespace

TEST_P(DecodeFormats, GivesPlanarFloatAt48000WithEachChannelInPlace) {
    const auto& c = GetParam();
    // The extension is part of the name because it tells ffmpeg which container to write, while
    // the codec arguments choose what goes inside.
    const fs::path file = tone(std::string(c.name) + std::string(c.extension), c.codec, c.channels, c.rateHz);
    const WavDecodeResult result = decodeAudioFile(file, kRate, 256);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Audio decoded");
    const auto& wav = result.wav;
    EXPECT_EQ(wav.sampleRate, 48000u);
    EXPECT_EQ(wav.channels, c.channels == 1 ? 1u : 2u);
    // Mono leaves the right channel empty and does not copy the left one into it. With two
    // channels both must have the same length.
    EXPECT_EQ(wav.right.size(), c.channels == 1 ? 0u : wav.left.size());

    // One second at 48000: lossless formats to within the resampler's edge, lossy ones
    // within their encoder delay and padding (about two MP3 frames, 2508 frames at 48000,
    // where the container keeps no gapless information).
    EXPECT_NEAR(double(wav.left.size()), 48000.0, c.lossy ? 2600.0 : 16.0);
    // The division rounds up, so a last group of fewer than 256 frames still gets a point: 48000
    // frames give 187 full groups and a half one, so 188 points.
    EXPECT_EQ(wav.points.size(), (wav.left.size() + 255) / 256);

    const double tolerance = c.lossy ? 0.03 : 0.005;
    // A sine's RMS is its peak divided by √2, so the left peak of 0.5 gives about 0.354 and the
    // right peak of 0.25 about 0.177. Swapped or mixed channels would miss both the level and the
    // frequency.
    EXPECT_NEAR(middleRms(wav.left), 0.5 / std::sqrt(2.0), tolerance);
    EXPECT_NEAR(middleFrequencyHz(wav.left, wav.sampleRate), 1000.0, 5.0);
    if (c.channels > 1) {
        EXPECT_NEAR(middleRms(wav.right), 0.25 / std::sqrt(2.0), tolerance);
        EXPECT_NEAR(middleFrequencyHz(wav.right, wav.sampleRate), 500.0, 2.5);
    }
}

// The 44100 Hz files have to be converted up and the 96000 Hz ones down, while the two at 48000 Hz
// already have the target rate. The names become part of the test names, where GoogleTest does not
// accept spaces or punctuation such as dashes.
INSTANTIATE_TEST_SUITE_P(
    Containers, DecodeFormats,
    ::testing::Values(
        FormatCase{"Wav16Stereo44k", ".wav", {"-c:a", "pcm_s16le"}, 2, 44100, false},
        FormatCase{"Wav24Mono96k", ".wav", {"-c:a", "pcm_s24le"}, 1, 96000, false},
        FormatCase{"Wav32IntStereo96k", ".wav", {"-c:a", "pcm_s32le"}, 2, 96000, false},
        FormatCase{"Wav32FloatMono44k", ".wav", {"-c:a", "pcm_f32le"}, 1, 44100, false},
        FormatCase{"Wav16Stereo48k", ".wav", {"-c:a", "pcm_s16le"}, 2, 48000, false},
        // Compressed audio in a WAV file: its data size counts bytes, not frames.
        FormatCase{"Mp3InWavStereo44k", ".wav", {"-c:a", "libmp3lame", "-b:a", "128k"}, 2, 44100, true},
        FormatCase{"ImaAdpcmInWavMono44k", ".wav", {"-c:a", "adpcm_ima_wav"}, 1, 44100, true},
        FormatCase{"Aiff16Stereo44k", ".aiff", {"-c:a", "pcm_s16be"}, 2, 44100, false},
        FormatCase{"Aiff24Mono96k", ".aiff", {"-c:a", "pcm_s24be"}, 1, 96000, false},
        FormatCase{"FlacStereo96k", ".flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 2, 96000, false},
        FormatCase{"FlacMono44k", ".flac", {"-c:a", "flac"}, 1, 44100, false},
        FormatCase{"Mp3Stereo44k", ".mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 2, 44100, true},
        FormatCase{"Mp3Mono48k", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 1, 48000, true},
        FormatCase{"M4aStereo44k", ".m4a", {"-c:a", "aac", "-b:a", "192k"}, 2, 44100, true},
        FormatCase{"M4aMono96k", ".m4a", {"-c:a", "aac", "-b:a", "128k"}, 1, 96000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The result has two channels for six in the file. The right one must still have its own frequency
// and level, which would not hold if the other channels were mixed into it.
TEST_F(MediaFiles, SixChannelFileKeepsItsFirstTwoChannels) {
    const fs::path file = tone("six.wav", {"-c:a", "pcm_s16le"}, 6, 48000);
    const auto result = decodeAudioFile(file, kRate, 256);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.wav.channels, 2u);
    EXPECT_NEAR(middleFrequencyHz(result.wav.left, kRate), 1000.0, 5.0);
    EXPECT_NEAR(middleFrequencyHz(result.wav.right, kRate), 500.0, 2.5);
    EXPECT_NEAR(middleRms(result.wav.right), 0.25 / std::sqrt(2.0), 0.005);
}

TEST_F(MediaFiles, FileWrittenBySoxDecodes) {
    // This test needs a second tool besides the one SetUp asks for, so it has its own skip.
    if (!haveTool("sox")) GTEST_SKIP() << "the sox tool is not installed";
    const fs::path file = dir / "sox.aiff";
    ASSERT_TRUE(runTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "24", file.string(), "synth", "1", "sine",
                         "1000", "sine", "500", "vol", "0.5"}));
    const auto result = decodeAudioFile(file, kRate, 256);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.wav.channels, 2u);
    EXPECT_NEAR(double(result.wav.left.size()), 48000.0, 16.0);
    EXPECT_NEAR(middleFrequencyHz(result.wav.left, kRate), 1000.0, 5.0);
    EXPECT_NEAR(middleFrequencyHz(result.wav.right, kRate), 500.0, 2.5);
}

// The rate loses its fraction, from 22050.75 to 22050, and the audio must really be at that rate:
// one second gives about 22050 frames, and the tone still measures 1000 Hz.
TEST_F(MediaFiles, RequestedRateIsTruncatedAndHonoured) {
    const fs::path file = tone("tone.wav");
    const auto result = decodeAudioFile(file, 22050.75, 0);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.wav.sampleRate, 22050u);
    EXPECT_NEAR(double(result.wav.left.size()), 22050.0, 16.0);
    EXPECT_NEAR(middleFrequencyHz(result.wav.left, 22050.0), 1000.0, 5.0);
    // framesPerPoint 0 counts as 1: a point per frame.
    EXPECT_EQ(result.wav.points.size(), result.wav.left.size());
}

TEST_F(MediaFiles, RateThatIsNotUsableIsRefused) {
    // The file itself is good, so each refusal below comes from the rate alone. Truncated like the
    // rate in the test above, 0.5 would become 0.
    const fs::path file = tone("tone.wav");
    for (double rate : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                        0.5, -48000.0, 1e12}) {
        // The checks sit in a shared helper, so without the trace a failure would not tell which
        // rate caused it.
        SCOPED_TRACE(rate);
        expectFailure(decodeAudioFile(file, rate, 256), "Unable to convert this audio file");
    }
}

namespace {

// Keeps the first `keep` bytes of a file (keep ≤ 1 means: that fraction of its size).
void cut(const fs::path& file, double keep) {
    // The whole file is read before it is written again, since the shortened copy replaces the
    // original under the same name.
    const std::string bytes = readFile(file);
    // 0.5 keeps half of the file, while 30 keeps 30 bytes. Exactly 1 counts as a fraction and
    // keeps everything.
    const std::size_t size = keep <= 1.0 ? std::size_t(double(bytes.size()) * keep) : std::size_t(keep);
    writeFile(file, bytes.substr(0, size));
}

// The name does two jobs: it selects the fixture in make and becomes the end of the test name, so
// both places must spell it alike.
struct BadFileCase {
    std::string_view name;
    std::string_view message;
    friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
};

class BadFiles : public MediaFiles, public ::testing::WithParamInterface<BadFileCase> {
protected:
    fs::path make(std::string_view name) {
        // Made for every case, even where it is not used: the WAV cases cut it, and the two lists
        // name it, so it has to exist in the same folder for their refusal to mean anything.
        const fs::path other = tone("other.wav");
        if (name == "EmptyPath") return {};
        if (name == "Missing") return dir / "missing.wav";
        if (name == "Folder") return dir.path();
        if (name == "TextFile") {
            writeFile(dir / "notes.wav", "These are my notes, not audio.\n");
            return dir / "notes.wav";
        }
        // A plain PCM WAV needs 36 bytes to reach the end of its format chunk, so 30 bytes keep
        // the RIFF start but not the full description of the audio.
        if (name == "WavCutInsideHeader") {
            cut(other, 30);
            return other;
        }
        // The header survives and still announces the full length, so the file opens normally and
        // the damage shows only when the samples run out.
        if (name == "WavCutInHalf") {
            cut(other, 0.5);
            return other;
        }
        if (name == "AiffCutInHalf") {
            const fs::path f = tone("tone.aiff", {"-c:a", "pcm_s16be"});
            cut(f, 0.5);
            return f;
        }
        if (name == "FlacCutInHalf") {
            const fs::path f = tone("tone.flac", {"-c:a", "flac"});
            cut(f, 0.5);
            return f;
        }
        if (name == "Mp3CutInHalf") {
            const fs::path f = tone("tone.mp3", {"-c:a", "libmp3lame"});
            cut(f, 0.5);
            return f;
        }
        if (name == "NoFrames") {
            const fs::path f = dir / "empty.wav";
            // Zero audio frames are requested, so the tool writes a proper header with no samples
            // after it. That makes the file readable but empty, which has its own message.
            EXPECT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "anullsrc=r=44100:cl=mono", "-frames:a", "0", "-c:a", "pcm_s16le", f.string()}));
            return f;
        }
        // Lists that name another local file: the decoder must not open what they list.
        if (name == "ConcatListNamedWav") {
            writeFile(dir / "list.wav", "ffconcat version 1.0\nfile other.wav\n");
            return dir / "list.wav";
        }
        if (name == "HlsPlaylistNamedWav") {
            writeFile(dir / "list.wav",
                      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\nother.wav\n#EXT-X-ENDLIST\n");
            return dir / "list.wav";
        }
        // A name that matches no branch would otherwise return an empty path and be tested as if
        // it were the EmptyPath case.
        ADD_FAILURE() << "no fixture " << name;
        return {};
    }
};

} // namespace

TEST_P(BadFiles, FailWithOneSentenceAndNoSamples) {
    const fs::path file = make(GetParam().name);
    expectFailure(decodeAudioFile(file, kRate, 256), GetParam().message);
}

// The message depends on how far decoding gets. A path that is missing, a folder or not recognised
// as audio gets the format message, a file that opens but breaks off gets the damage message, and
// one that opens with no frames gets its own. Only the empty path is reported as an invalid path.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(BadFileCase{"EmptyPath", "Audio file path is invalid"},
                      BadFileCase{"Missing", "This file isn't an audio format Quorl can read"},
                      BadFileCase{"Folder", "This file isn't an audio format Quorl can read"},
                      BadFileCase{"TextFile", "This file isn't an audio format Quorl can read"},
                      BadFileCase{"WavCutInsideHeader", "This file isn't an audio format Quorl can read"},
                      BadFileCase{"WavCutInHalf", "The audio file ended unexpectedly or is damaged"},
                      BadFileCase{"AiffCutInHalf", "The audio file ended unexpectedly or is damaged"},
                      BadFileCase{"FlacCutInHalf", "The audio file ended unexpectedly or is damaged"},
                      BadFileCase{"Mp3CutInHalf", "The audio file ended unexpectedly or is damaged"},
                      BadFileCase{"NoFrames", "The audio file contains no audio"},
                      BadFileCase{"ConcatListNamedWav", "This file isn't an audio format Quorl can read"},
                      BadFileCase{"HlsPlaylistNamedWav", "This file isn't an audio format Quorl can read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaFiles, PlaylistsTargetIsReadableOnItsOwn) {
    // The file the lists above name is good audio, so their failure is the refusal to
    // follow the list and not a bad target.
    const fs::path other = tone("other.wav");
    EXPECT_TRUE(decodeAudioFile(other, kRate, 256).ok);
}

TEST_F(MediaFiles, PathThatLooksLikeAUrlIsAFileName) {
    // A relative name that starts like a URL names a file in the current folder.
    fs::create_directories(dir / "http:" / "example.org");
    // The tone is written under folders named like the parts of a URL, so the relative path used
    // below really exists on disk.
    tone("http:/example.org/tone.wav");
    // The decoded path is relative, so the temporary folder has to be the current one during the
    // call. A decoder that took the name for a web address would not find this file and the test
    // would fail.
    CurrentFolder here(dir.path());
    const auto result = decodeAudioFile("http:/example.org/tone.wav", kRate, 256);
    EXPECT_TRUE(result.ok) << result.message;
}
