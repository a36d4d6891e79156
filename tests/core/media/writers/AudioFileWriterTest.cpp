/*
 * Exports known test signals through AudioFileWriter, then checks the result by reading the bytes,
 * asking ffprobe or decoding the file again. Signal makes the input, writeAll feeds it in uneven
 * pieces, and exportFile runs the whole open, write, close sequence. Output goes to a ".partial"
 * file beside the target and takes the target's name at close, so many tests put "previous export"
 * there first and check that it survives refusals, discards and failed writes. The cases that need
 * a size limit or a full disk run in a forked child, which sends its result back as text through a
 * pipe.
 */
#include "core/media/writers/AudioFileWriter.h"

#include "core/edit/WavWriter.h"
#include "core/media/DecodeAudioFile.h"
#include "core/media/writers/Mp3Encoder.h"
#include "core/media/writers/TpdfDither.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/media/ExportTool.h"
#include "tests/core/media/MediaTool.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorl::media::AudioFileFormat;
using quorl::media::AudioFileType;
using quorl::media::AudioFileWriter;
using quorl::media::isSupported;
using quorl::media::mp3EncoderAvailable;
using quorl::testing::haveTool;
using quorl::testing::probe;
using quorl::testing::readFile;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

namespace {

// Passed to open as the rate of the incoming samples. A file at this same rate needs no
// conversion, which is why tests that compare samples or exact lengths use 48000 for the file too.
constexpr double kEngineRate = 48000.0;

// The bit rate stays 0 here because PCM is described by its depth; coded() below does the reverse
// and leaves the depth at 0.
AudioFileFormat pcm(AudioFileType type, std::uint32_t depth, double rate) {
    return AudioFileFormat{type, depth, rate, 0};
}
AudioFileFormat coded(AudioFileType type, double rate, std::uint32_t kbps) {
    return AudioFileFormat{type, 0, rate, kbps};
}

// The text doubles as the file extension, so AAC gives "m4a" after its container. The switch has
// no default, which lets a compiler warn when an enumerator is added; a value matching no case
// falls through to "?".
const char* typeName(AudioFileType type) {
    switch (type) {
    case AudioFileType::wav: return "wav";
    case AudioFileType::aiff: return "aiff";
    case AudioFileType::aac: return "m4a";
    case AudioFileType::mp3: return "mp3";
    }
    return "?";
}

// Two channels of test signal: a 1000 Hz sine at 0.5 left, a 500 Hz sine at 0.25 right,
// with a little deterministic noise so that lossy encoders have something to spend bits on.
struct Signal {
    std::vector<float> left, right;
    // Noise runs from -noise/2 up to just under +noise/2: seed >> 8 leaves 24 bits, which a float
    // holds exactly, and dividing by 2^24 gives [0, 1). With noise 0.5 the left channel peaks near
    // 0.75, so nothing clips. The noise is added on the left and subtracted on the right, and the
    // fixed seed makes each run produce the same samples.
    Signal(std::size_t frames, double rate, float noise = 0.0f) : left(frames), right(frames) {
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float n = noise * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
            left[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / rate)) + n;
            right[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * double(i) / rate)) - n;
        }
    }
};

// Writes the signal in pieces of uneven sizes (so history across calls matters).
bool writeAll(AudioFileWriter& writer, const Signal& signal) {
    // A signal of 4800 frames goes out as 1000 and then 3800, the second piece cut from 4096 to
    // what is left. The five sizes repeat for longer signals, and the single-frame piece makes a
    // call carry almost nothing. The first refused write ends the loop, so the writer's error
    // still belongs to that write.
    std::size_t at = 0;
    const std::uint32_t pieces[] = {1000, 4096, 1, 7777, 512};
    for (std::size_t k = 0; at < signal.left.size(); ++k) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(pieces[k % 5], signal.left.size() - at));
        if (!writer.write(signal.left.data() + at, signal.right.data() + at, n)) return false;
        at += n;
    }
    return true;
}

bool exportFile(const fs::path& file, const AudioFileFormat& format, const Signal& signal, std::string* error = nullptr) {
    AudioFileWriter writer;
    // The && chain stops at the first step that fails, so close is not called after a failed
    // write. No discard is needed on that path, because the writer is destroyed on return and its
    // destructor cleans up.
    const bool ok = writer.open(file, format, kEngineRate) && writeAll(writer, signal) && writer.close();
    // Copied out while the writer still exists, on success as well as on failure.
    if (error) *error = writer.error();
    return ok;
}

// Appends to the full name, so mix.wav gives mix.wav.partial. It has to match the writer's own
// naming, or checks that no partial file exists would prove nothing;
// FailuresAndDiscardsKeepThePreviousExport also checks that the file does exist in the middle of a
// write.
fs::path partialOf(const fs::path& file) { return file.string() + ".partial"; }

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder.
class ExportFolder : public ::testing::Test {
protected:
    TempFolder dir;
};

// ---------------------------------------------------------------------------------------
// The supported-format rule, through `isSupported` and `open` alike.

struct FormatCase {
    AudioFileFormat format;
    bool supported; // before the LAME library's presence is taken into account
};

// GoogleTest prints a parameter through this operator, so a failing row shows its format instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << typeName(c.format.type) << " " << c.format.bitDepth << " bits " << c.format.sampleRate << " Hz "
               << c.format.bitRate << " kbit/s";
}

class FormatRule : public ::testing::TestWithParam<FormatCase> {};

// Asks the same question twice, once through isSupported and once through open, so that the two
// can't drift apart. The old file must come through both outcomes: a refused open, and an accepted
// one that is then discarded.
TEST_P(FormatRule, IsSupportedAndOpenAgree) {
    const auto [format, supportedWithLame] = GetParam();
    // An MP3 row marked true counts as supported only where the LAME library can be loaded;
    // elsewhere the same row checks the refusal.
    const bool supported = supportedWithLame && (format.type != AudioFileType::mp3 || mp3EncoderAvailable());
    EXPECT_EQ(isSupported(format), supported);

    TempFolder dir;
    const fs::path file = dir / (std::string("out.") + typeName(format.type));
    writeFile(file, "previous export");
    AudioFileWriter writer;
    EXPECT_EQ(writer.open(file, format, kEngineRate), supported) << writer.error();
    if (supported) {
        EXPECT_EQ(writer.path(), file);
        writer.discard();
    } else {
        EXPECT_EQ(writer.error(), "Unsupported export format");
        EXPECT_TRUE(writer.path().empty()) << "a refused format stores no path";
    }
    EXPECT_EQ(readFile(file), "previous export");
    EXPECT_FALSE(fs::exists(partialOf(file)));
}

// NaN makes every ordered comparison false, so a check written as "too low or too high" would let
// it through. It serves as a file rate in the table below and as a source rate in later tests.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Limits are tested from both sides: AAC accepts 64 and 320 kbit/s but not 63 or 321, and MP3
// accepts 128 and 320 but not 127 or 321. The rate 48000.5 would pass if it were cut to a whole
// number before the comparison. The last row casts a number to the enum to stand for a type
// outside the list.
INSTANTIATE_TEST_SUITE_P(Table, FormatRule, ::testing::Values(
    FormatCase{pcm(AudioFileType::wav, 16, 44100), true},
    FormatCase{pcm(AudioFileType::wav, 24, 48000), true},
    FormatCase{pcm(AudioFileType::wav, 32, 88200), true},
    FormatCase{pcm(AudioFileType::aiff, 32, 96000), true},
    FormatCase{pcm(AudioFileType::aiff, 16, 44100), true},
    FormatCase{pcm(AudioFileType::wav, 20, 48000), false},
    FormatCase{pcm(AudioFileType::wav, 8, 48000), false},
    FormatCase{pcm(AudioFileType::aiff, 64, 48000), false},
    FormatCase{pcm(AudioFileType::wav, 24, 22050), false},
    FormatCase{pcm(AudioFileType::wav, 24, 48000.5), false},
    FormatCase{pcm(AudioFileType::aiff, 24, 192000), false},
    FormatCase{pcm(AudioFileType::wav, 24, kNaN), false},
    FormatCase{coded(AudioFileType::aac, 44100, 64), true},
    FormatCase{coded(AudioFileType::aac, 48000, 320), true},
    FormatCase{coded(AudioFileType::aac, 44100, 63), false},
    FormatCase{coded(AudioFileType::aac, 44100, 321), false},
    FormatCase{coded(AudioFileType::aac, 88200, 128), false},
    FormatCase{coded(AudioFileType::mp3, 44100, 320), true},
    FormatCase{coded(AudioFileType::mp3, 48000, 128), true},
    FormatCase{coded(AudioFileType::mp3, 44100, 127), false},
    FormatCase{coded(AudioFileType::mp3, 48000, 321), false},
    FormatCase{coded(AudioFileType::mp3, 96000, 320), false},
    FormatCase{AudioFileFormat{static_cast<AudioFileType>(4), 24, 48000, 256}, false}));

// ---------------------------------------------------------------------------------------
// Read back by ffprobe: codec (which names sample format and byte order), rate, channels,
// length, and the M4A's brand.

struct ProbeCase {
    AudioFileFormat format;
    const char* codec;
    // This is the format FFmpeg's decoder delivers, not the width stored in the file. FFmpeg has
    // no 24-bit sample format, so 24-bit files report s32, while the lossy decoders report planar
    // float, fltp.
    const char* sampleFormat;
};

std::ostream& operator<<(std::ostream& out, const ProbeCase& c) { return out << c.codec << " " << c.format.sampleRate; }

class ProbedFile : public ::testing::TestWithParam<ProbeCase> {
protected:
    // A skip raised in SetUp keeps the test body from running, so the body can count on ffprobe
    // and, for MP3 rows, on LAME.
    void SetUp() override {
        if (!haveTool("ffprobe")) GTEST_SKIP() << "the ffprobe tool is not installed";
        if (GetParam().format.type == AudioFileType::mp3 && !mp3EncoderAvailable()) {
            GTEST_SKIP() << "libmp3lame is not installed";
        }
    }
    TempFolder dir;
};

TEST_P(ProbedFile, ReadsBackAsWritten) {
    const auto [format, codec, sampleFormat] = GetParam();
    const fs::path file = dir / (std::string("export.") + typeName(format.type));
    const Signal signal(24000, kEngineRate, 0.05f); // half a second
    std::string error;
    ASSERT_TRUE(exportFile(file, format, signal, &error)) << error;
    EXPECT_FALSE(fs::exists(partialOf(file)));

    auto info = probe(file);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info["codec_name"], codec);
    EXPECT_EQ(info["sample_fmt"], sampleFormat);
    EXPECT_EQ(info["sample_rate"], std::to_string(static_cast<int>(format.sampleRate)));
    EXPECT_EQ(info["channels"], "2");
    EXPECT_EQ(info.count("TAG:encoder"), 0u) << "nothing names the writing library";
    // 24000 frames at 48000 Hz, converted to the file's rate.
    const double expectedFrames = 24000.0 * format.sampleRate / kEngineRate;
    if (format.type == AudioFileType::wav || format.type == AudioFileType::aiff) {
        // At 44100 Hz the 24000 frames become 22050, and a resampler may end a few frames off,
        // hence the slack of 4. At the engine rate nothing is converted and the count must match
        // exactly.
        EXPECT_NEAR(std::stod(info["duration_ts"]), expectedFrames, format.sampleRate == kEngineRate ? 0.0 : 4.0);
    } else {
        // Lossy files carry encoder delay and whole packets: a packet or two more.
        EXPECT_NEAR(std::stod(info["duration"]), 0.5, 0.06);
    }
    if (format.type == AudioFileType::aac) {
        EXPECT_EQ(info["TAG:major_brand"], "M4A ");
        const std::string bytes = readFile(file);
        std::size_t mdats = 0;
        // Each search resumes four bytes on, just past the match. A fragmented file would hold one
        // such box per fragment and raise the count above 1.
        for (std::size_t at = bytes.find("mdat"); at != std::string::npos; at = bytes.find("mdat", at + 4)) ++mdats;
        EXPECT_EQ(mdats, 1u) << "one unfragmented media data box";
        // Lavf and Lavc are the prefixes FFmpeg's container and codec libraries use when they
        // write their own name into a file. The raw bytes are searched because such a mark can sit
        // where ffprobe doesn't show it as a tag.
        EXPECT_EQ(bytes.find("Lavf"), std::string::npos);
        EXPECT_EQ(bytes.find("Lavc"), std::string::npos);
    }
}

// The codec name carries the byte order: WAV rows end in le and AIFF rows in be. Depth 32 means
// float samples, f32, and not 32-bit integers.
INSTANTIATE_TEST_SUITE_P(EveryFormat, ProbedFile, ::testing::Values(
    ProbeCase{pcm(AudioFileType::wav, 16, 48000), "pcm_s16le", "s16"},
    ProbeCase{pcm(AudioFileType::wav, 24, 44100), "pcm_s24le", "s32"},
    ProbeCase{pcm(AudioFileType::wav, 32, 96000), "pcm_f32le", "flt"},
    ProbeCase{pcm(AudioFileType::wav, 24, 88200), "pcm_s24le", "s32"},
    ProbeCase{pcm(AudioFileType::aiff, 16, 44100), "pcm_s16be", "s16"},
    ProbeCase{pcm(AudioFileType::aiff, 24, 48000), "pcm_s24be", "s32"},
    ProbeCase{pcm(AudioFileType::aiff, 32, 88200), "pcm_f32be", "flt"},
    ProbeCase{pcm(AudioFileType::aiff, 32, 96000), "pcm_f32be", "flt"},
    ProbeCase{coded(AudioFileType::aac, 44100, 128), "aac", "fltp"},
    ProbeCase{coded(AudioFileType::aac, 48000, 320), "aac", "fltp"},
    ProbeCase{coded(AudioFileType::mp3, 44100, 320), "mp3", "fltp"},
    ProbeCase{coded(AudioFileType::mp3, 48000, 128), "mp3", "fltp"}));

// ---------------------------------------------------------------------------------------
// Samples: float stored unchanged, integers within the dither, resampled lengths.

struct RoundTripCase {
    AudioFileFormat format;
    double tolerance; // largest difference after reading back, full scale 1
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) {
    return out << typeName(c.format.type) << " " << c.format.bitDepth;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// File, engine and decoder all use 48000 Hz, so no resampler touches the samples and any
// difference comes from storing them. The signal peaks near 0.55, which keeps clipping out of the
// comparison too.
TEST_P(RoundTrip, OurDecoderReadsTheSamplesBack) {
    const auto [format, tolerance] = GetParam();
    TempFolder dir;
    const fs::path file = dir / (std::string("round.") + typeName(format.type));
    const Signal signal(9000, kEngineRate, 0.1f);
    std::string error;
    ASSERT_TRUE(exportFile(file, format, signal, &error)) << error;
    const auto decoded = quorl::media::decodeAudioFile(file, kEngineRate, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    // Must be an ASSERT: the loop below indexes the decoded channels by the length of the
    // original.
    ASSERT_EQ(decoded.wav.left.size(), signal.left.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < signal.left.size(); ++i) {
        worst = std::max({worst, std::fabs(double(decoded.wav.left[i]) - signal.left[i]),
                          std::fabs(double(decoded.wav.right[i]) - signal.right[i])});
    }
    EXPECT_LE(worst, tolerance);
}

// Integers: ±1 LSB of dither plus half an LSB of rounding.
INSTANTIATE_TEST_SUITE_P(Depths, RoundTrip, ::testing::Values(
    RoundTripCase{pcm(AudioFileType::wav, 32, 48000), 0.0},
    RoundTripCase{pcm(AudioFileType::aiff, 32, 48000), 0.0},
    RoundTripCase{pcm(AudioFileType::wav, 16, 48000), 1.5 / 32768.0},
    RoundTripCase{pcm(AudioFileType::aiff, 24, 48000), 1.5 / 8388608.0}));

// The integer samples of a 16 or 24-bit WAV written by us (header of 44 bytes).
std::vector<std::int32_t> wavIntegers(const fs::path& file, int bits) {
    // Returns left and right interleaved, so frame i sits at 2 * i and 2 * i + 1. Everything after
    // the header is taken as samples, and an incomplete sample at the end is dropped. bits must be
    // below 32, since the masks below shift by it.
    const std::string bytes = readFile(file);
    std::vector<std::int32_t> values;
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    for (std::size_t at = 44; at + width <= bytes.size(); at += width) {
        std::uint32_t v = 0;
        for (std::size_t b = 0; b < width; ++b) v |= std::uint32_t(std::uint8_t(bytes[at + b])) << (8 * b);
        // Extends the sign by hand. At 24 bits the bytes FF FF FF assemble to 0x00FFFFFF; bit 23
        // is set, so the upper eight bits are filled in and the result is 0xFFFFFFFF, which is -1.
        if (v & (1u << (bits - 1))) v |= ~((1u << bits) - 1u);
        values.push_back(static_cast<std::int32_t>(v));
    }
    return values;
}

class Dither : public ::testing::TestWithParam<int> {};

// With silence going in, every value in the file is dither after rounding, so the file shows the
// noise by itself. 20000 frames in two channels give the 40000 values expected below.
TEST_P(Dither, SilenceBecomesNoiseOfOneLsbAtMost) {
    const int bits = GetParam();
    TempFolder dir;
    std::vector<float> zeros(20000, 0.0f);
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open(dir / "silence.wav", pcm(AudioFileType::wav, std::uint32_t(bits), 48000), kEngineRate));
    ASSERT_TRUE(writer.write(zeros.data(), zeros.data(), 20000));
    ASSERT_TRUE(writer.close()) << writer.error();
    const auto values = wavIntegers(dir / "silence.wav", bits);
    ASSERT_EQ(values.size(), 40000u);
    std::size_t nonZero = 0;
    double sum = 0.0;
    for (std::int32_t v : values) {
        EXPECT_LE(std::abs(v), 1);
        nonZero += v != 0;
        sum += v;
    }
    // Rounding triangular noise on (-1, 1) gives ±1 with probability 1/4 in all.
    EXPECT_NEAR(double(nonZero) / double(values.size()), 0.25, 0.02) << "the dither is used";
    // A mean away from zero would show that the dither or the rounding adds a constant offset to
    // quiet passages.
    EXPECT_NEAR(sum / double(values.size()), 0.0, 0.01);
}

TEST_P(Dither, RampStaysWithinTheDitherAndIsRepeatable) {
    const int bits = GetParam();
    TempFolder dir;
    // One LSB at full scale 1 is 1 / scale, so multiplying a sample by scale, 32768 or 8388608,
    // expresses it in LSB.
    const double scale = std::ldexp(1.0, bits - 1);
    // A slow ramp over a few hundred LSB: plain rounding would err by a ramp-shaped
    // pattern of at most half an LSB (RMS 0.29); dither spreads it to RMS 0.5.
    std::vector<float> ramp(20000);
    // Runs from -170 to about +176 LSB and takes roughly 58 frames to climb one step, so the input
    // passes through many positions between two integers on both sides of zero.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>((double(i) * 0.0173 - 170.0) / scale);
    for (const char* name : {"a.wav", "b.wav"}) {
        AudioFileWriter writer;
        ASSERT_TRUE(writer.open(dir / name, pcm(AudioFileType::wav, std::uint32_t(bits), 48000), kEngineRate));
        ASSERT_TRUE(writer.write(ramp.data(), ramp.data(), std::uint32_t(ramp.size())));
        ASSERT_TRUE(writer.close());
    }
    EXPECT_EQ(readFile(dir / "a.wav"), readFile(dir / "b.wav")) << "every writer starts from the same seed";
    const auto values = wavIntegers(dir / "a.wav", bits);
    ASSERT_EQ(values.size(), 2 * ramp.size());
    double squares = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // Compares the left channel with the ramp after its conversion to float, so the rounding
        // of that conversion doesn't count as the writer's error.
        const double error = double(values[2 * i]) - double(ramp[i]) * scale;
        worst = std::max(worst, std::fabs(error));
        squares += error * error;
    }
    EXPECT_LT(worst, 1.5);
    // Triangular dither adds a variance of 1/6 LSB² to the 1/12 of plain rounding. Together that
    // is 1/4, whose root is the 0.5 expected here.
    EXPECT_NEAR(std::sqrt(squares / double(ramp.size())), 0.5, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Depths, Dither, ::testing::Values(16, 24));

// Repeated 1000 times because each call may draw different noise. An input of 2.0 scales to 65536
// at 16 bits, so far past 32767 that dither of one LSB can't bring it back into range. NaN may
// give -1, 0 or 1, the same as a silent sample.
TEST(TpdfDitherTest, QuantizeClipsAndTurnsNanIntoSilence) {
    quorl::media::TpdfDither dither;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(dither.quantize(2.0f, 16), 32767);
        EXPECT_EQ(dither.quantize(-2.0f, 16), -32768);
        EXPECT_EQ(dither.quantize(std::numeric_limits<float>::infinity(), 24), 8388607);
        EXPECT_LE(std::abs(dither.quantize(std::numeric_limits<float>::quiet_NaN(), 16)), 1);
    }
}

// The rounding in the dither is the library's round-half-to-even, without its call: ties,
// both signs, the clip edges and values far beyond them.
TEST(TpdfDitherTest, RoundsHalfToEvenAsTheLibraryDoes) {
    // 0.49999999999999994 is the largest double below 0.5: adding 0.5 and taking the floor would
    // wrongly give 1. The ties show the even rule, with 0.5 going to 0 and both 1.5 and 2.5 going
    // to 2.
    const double cases[] = {0.0,  0.5,     1.5,      2.5,       -0.5,       -1.5,      -2.5,       0.49999999999999994,
                            -0.7, 8388607.5, -8388608.5, 32767.5, -32768.5, 8388609.0, 1e300, -1e300, 123456.25};
    for (const double x : cases) {
        if (std::abs(x) >= 4503599627370496.0 / 2) continue;  // the quantiser holds values below this first
        EXPECT_EQ(quorl::media::TpdfDither::roundToEven(x), std::nearbyint(x)) << x;
    }
    // The whole quantiser against its plain form with the library's rounding, over a sweep
    // past full scale at both depths, dither included.
    for (const int bits : {16, 24}) {
        // Two separate objects that must start in the same state and draw the same amount of noise
        // per sample. If quantize skipped its draw for a clipped sample, the two sequences would
        // part and later comparisons would fail.
        quorl::media::TpdfDither fast;
        quorl::media::TpdfDither plain;
        const double scale = static_cast<double>(std::int64_t{1} << (bits - 1));
        for (int i = -300000; i <= 300000; ++i) {
            // The sweep covers -1.2 to 1.2 in 600001 steps, so both clip limits are crossed.
            const float sample = static_cast<float>(i) / 250000.0f;
            double value = static_cast<double>(sample) * scale;
            value = std::nearbyint(value + plain.next());
            // Clamping comes after dither and rounding, so noise can't push a sample near full
            // scale past the integer range. At 16 bits the result stays within -32768 to 32767.
            value = std::clamp(value, -scale, scale - 1.0);
            ASSERT_EQ(fast.quantize(sample, bits), static_cast<std::int32_t>(value)) << bits << " " << sample;
        }
    }
}

struct RateCase {
    AudioFileType type;
    double fileRate;
};

class Resampled : public ::testing::TestWithParam<RateCase> {};

// Uses 32-bit float files, so no dither disturbs the crossings counted below.
TEST_P(Resampled, KeepsLengthAndPitch) {
    const auto [type, fileRate] = GetParam();
    TempFolder dir;
    const fs::path file = dir / (std::string("resampled.") + typeName(type));
    const Signal signal(48000, kEngineRate);
    std::string error;
    ASSERT_TRUE(exportFile(file, pcm(type, 32, fileRate), signal, &error)) << error;
    // Read back at the file's own rate, so the decoder converts nothing.
    const auto decoded = quorl::media::decodeAudioFile(file, fileRate, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_NEAR(double(decoded.wav.left.size()), fileRate, 4.0) << "one second at the file's rate";
    // The 1000 Hz sine is still 1000 Hz: count upward zero crossings over the middle.
    const auto& left = decoded.wav.left;
    std::size_t first = 0, last = 0, crossings = 0;
    // Stays in the middle half of the file, away from the edges where a resampling filter starts
    // and ends. The extra 1 keeps left[i - 1] inside that half.
    for (std::size_t i = left.size() / 4 + 1; i < left.size() * 3 / 4; ++i) {
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
            // The post-increment makes this true at the first crossing alone, while last moves on
            // at each one.
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    // Also guards the next line, where crossings - 1 would wrap at zero and last - first could be
    // a zero divisor.
    ASSERT_GT(crossings, 100u);
    // N crossings enclose N - 1 periods. At 44100 Hz about 500 crossings span some 22000 frames,
    // so being one frame off at either end shifts the result by only about 0.05 Hz, well inside
    // the tolerance of 1.
    EXPECT_NEAR(double(crossings - 1) * fileRate / double(last - first), 1000.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, Resampled, ::testing::Values(RateCase{AudioFileType::wav, 44100},
                                                             RateCase{AudioFileType::aiff, 96000},
                                                             RateCase{AudioFileType::wav, 88200}));

// FFmpeg's AAC encoder reaches the asked-for rate up to 192 kbit/s; above about 256 kbit/s
// at 44.1 kHz it falls short of it, so higher rates are not held to the figure.
class AacBitRate : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(AacBitRate, AchievedRateWithinOnePercent) {
    if (!haveTool("ffprobe")) GTEST_SKIP() << "the ffprobe tool is not installed";
    const std::uint32_t kbps = GetParam();
    TempFolder dir;
    const fs::path file = dir / "rate.m4a";
    const Signal signal(480000, kEngineRate, 0.5f); // ten seconds, noisy enough to use the budget
    std::string error;
    ASSERT_TRUE(exportFile(file, coded(AudioFileType::aac, 44100, kbps), signal, &error)) << error;
    auto info = probe(file);
    ASSERT_FALSE(info["bit_rate"].empty());
    // ffprobe reports bits per second, so kbps * 10 is one percent: 128 kbit/s must land within
    // 1280 of 128000.
    EXPECT_NEAR(std::stod(info["bit_rate"]), kbps * 1000.0, kbps * 10.0);
}

INSTANTIATE_TEST_SUITE_P(UpTo192, AacBitRate, ::testing::Values(64u, 128u, 192u));

// ---------------------------------------------------------------------------------------
// Calling order, failures, and the file at the target.

TEST_F(ExportFolder, IdleWriterRefusesWriteAndCloseLeavingTheErrorAlone) {
    AudioFileWriter writer;
    const float sample = 0.0f;
    // One sample's address serves as both channels, which is enough for a count of 1.
    EXPECT_FALSE(writer.write(&sample, &sample, 1));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(writer.error(), "");
    // After a refusal the old text stays.
    EXPECT_FALSE(writer.open(dir / "x.wav", pcm(AudioFileType::wav, 20, 48000), kEngineRate));
    EXPECT_FALSE(writer.write(&sample, &sample, 1));
    EXPECT_EQ(writer.error(), "Unsupported export format");
}

TEST_F(ExportFolder, ZeroFramesWriteNothing) {
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open(dir / "empty.wav", pcm(AudioFileType::wav, 16, 48000), kEngineRate));
    // Null channel pointers are allowed with a count of zero. The call succeeds, and close then
    // leaves a file of just the 44-byte header.
    EXPECT_TRUE(writer.write(nullptr, nullptr, 0));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(fs::file_size(dir / "empty.wav"), 44u);
    // decltype names the type probe returns without running it. Where ffprobe isn't installed,
    // info is an empty value of that type and the size check above stands alone.
    auto info = haveTool("ffprobe") ? probe(dir / "empty.wav") : decltype(probe(dir / "empty.wav")){};
    if (!info.empty()) {
        EXPECT_EQ(info["codec_name"], "pcm_s16le") << "an empty file is still a readable WAV";
    }
}

TEST_F(ExportFolder, InvalidPathsAreRefused) {
    // The four cases are no path at all, a folder without a file name, an embedded zero byte, and
    // a name that means the parent folder. The explicit length 7 keeps the zero byte in the
    // string; without it the text would end after "a".
    for (const fs::path& bad : {fs::path(), fs::path("folder/"), fs::path(std::string("a\0b.wav", 7)),
                                fs::path("..")}) {
        AudioFileWriter writer;
        EXPECT_FALSE(writer.open(bad, pcm(AudioFileType::wav, 24, 48000), kEngineRate)) << bad;
        EXPECT_EQ(writer.error(), "Export path is invalid") << bad;
        EXPECT_FALSE(writer.isOpen());
    }
}

TEST_F(ExportFolder, MissingFolderGivesCouldNotCreateWithTheCause) {
    // WAV and AAC stand for the two ways a file gets created, and both must produce the same
    // wording.
    for (AudioFileType type : {AudioFileType::wav, AudioFileType::aac}) {
        AudioFileWriter writer;
        const fs::path file = dir / "missing" / (std::string("song.") + typeName(type));
        const AudioFileFormat format =
            type == AudioFileType::wav ? pcm(type, 24, 48000) : coded(type, 48000, 256);
        EXPECT_FALSE(writer.open(file, format, kEngineRate));
        // errno for our own files and FFmpeg's negative codes for AAC read the same.
        EXPECT_EQ(writer.error(), std::string("Could not create song.") + typeName(type) + ": The folder doesn't exist");
        EXPECT_FALSE(writer.isOpen());
    }
}

TEST_F(ExportFolder, BadSourceRateFailsTheSetupAndCreatesNothing) {
    for (double rate : {0.0, -48000.0, kNaN, 44100.5}) {
        AudioFileWriter writer;
        EXPECT_FALSE(writer.open(dir / "song.wav", pcm(AudioFileType::wav, 24, 48000), rate)) << rate;
        EXPECT_EQ(writer.error(), "Could not set up the export format: Invalid argument") << rate;
        // The folder must be empty, so neither song.wav nor song.wav.partial may remain after the
        // refusal.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// A refused `open` followed by `discard` (the calling order on failure) must not delete the
// previous export under that name; a writer that goes away, or is discarded, after writing
// leaves the previous file as it was and no partial file.
TEST_F(ExportFolder, FailuresAndDiscardsKeepThePreviousExport) {
    const fs::path file = dir / "mix.wav";
    writeFile(file, "previous export");
    const Signal signal(4800, kEngineRate);
    {
        AudioFileWriter writer;
        EXPECT_FALSE(writer.open(file, pcm(AudioFileType::wav, 24, 48000), kNaN));
        writer.discard();
    }
    EXPECT_EQ(readFile(file), "previous export");
    {
        AudioFileWriter writer;
        ASSERT_TRUE(writer.open(file, pcm(AudioFileType::wav, 24, 48000), kEngineRate));
        ASSERT_TRUE(writeAll(writer, signal));
        EXPECT_TRUE(fs::exists(partialOf(file)));
        EXPECT_EQ(readFile(file), "previous export") << "the target is the old file until close";
        writer.discard();
        EXPECT_FALSE(fs::exists(partialOf(file)));
        writer.discard(); // twice is harmless
    }
    EXPECT_EQ(readFile(file), "previous export");
    // The target is still called mix.wav for the AAC round, since the format and not the extension
    // decides what is written. The 44100 Hz rate also puts sample rate conversion into the
    // abandoned writers.
    for (AudioFileType type : {AudioFileType::wav, AudioFileType::aac}) {
        AudioFileWriter writer;
        const AudioFileFormat format = type == AudioFileType::wav ? pcm(type, 16, 44100) : coded(type, 44100, 128);
        ASSERT_TRUE(writer.open(file, format, kEngineRate));
        ASSERT_TRUE(writeAll(writer, signal));
    } // destroyed before close
    EXPECT_EQ(readFile(file), "previous export");
    EXPECT_FALSE(fs::exists(partialOf(file)));

    std::string error;
    ASSERT_TRUE(exportFile(file, pcm(AudioFileType::wav, 24, 48000), signal, &error)) << error;
    // Each frame takes 6 bytes, two channels of 3 bytes, so the finished file has 44 + 28800 =
    // 28844 bytes.
    EXPECT_EQ(fs::file_size(file), 44u + 4800u * 6u) << "a finished file replaces the old one";
    EXPECT_FALSE(fs::exists(partialOf(file)));
}

// The 32-bit size fields: a file may grow to exactly what they hold and not a byte more.
TEST(RiffSizes, GrowthStopsWhereTheSizeFieldsEnd) {
    constexpr std::uint64_t kMax = 0xFFFFFFFFull;
    // The RIFF size field counts everything after the first 8 bytes. With a 44-byte header that is
    // 36 plus the data, so kMax - 36 bytes of data fill the field exactly and one more would
    // overflow it. A 92-byte header leaves 84 in the same way.
    EXPECT_TRUE(quorl::edit::riffSizeFits(44, kMax - 36));
    EXPECT_FALSE(quorl::edit::riffSizeFits(44, kMax - 35));
    EXPECT_TRUE(quorl::edit::riffSizeFits(92, kMax - 84));
    EXPECT_FALSE(quorl::edit::riffSizeFits(92, kMax - 83));
    // The low 32 bits of 2^40 are all zero, so a check that cut the size to 32 bits first would
    // take it for an empty file.
    EXPECT_FALSE(quorl::edit::riffSizeFits(44, std::uint64_t{1} << 40));
}

// A write that fails half way (here: the process may not make files past 64 KiB, so the
// system refuses with EFBIG) leaves the previous export untouched and no partial file once
// the writer is discarded. Runs in a child process, which alone gets the limit.
struct LimitCase {
    AudioFileFormat format;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.message; }

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, FailedWriteKeepsThePreviousExport) {
    const auto [format, message] = GetParam();
    if (format.type == AudioFileType::mp3 && !mp3EncoderAvailable()) GTEST_SKIP() << "libmp3lame is not installed";
    TempFolder dir;
    const fs::path file = dir / (std::string("song.") + typeName(format.type));
    writeFile(file, "previous export");
    // Even the smallest of these exports, AAC at 256 kbit/s, needs about 320000 bytes for ten
    // seconds, against a limit of 65536.
    const Signal signal(480000, kEngineRate, 0.5f); // ten seconds: far past the limit in any format

    // A failed assertion in the child would not reach the parent's test result, so the child sends
    // its outcome as text and the parent does the checking.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // By default SIGXFSZ kills the process when a write goes past the limit. Once ignored, the
        // write call fails with EFBIG instead, and that is the error the writer has to report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string text;
        {
            // The inner scope destroys the writer before the text is sent. This matters because
            // _exit runs no destructors.
            AudioFileWriter writer;
            if (!writer.open(file, format, kEngineRate)) {
                // The prefix keeps a failure in open from passing for the expected failure during
                // writing.
                text = "open failed: " + writer.error();
            } else if (writeAll(writer, signal) && writer.close()) {
                text = "no failure";
            } else {
                text = writer.error();
                writer.discard();
            }
        }
        // The result is kept in an unused variable because the child has no way left to report a
        // failed send. The child then leaves through _exit, which skips exit handlers and the
        // flushing of output buffers inherited from the parent.
        [[maybe_unused]] const ssize_t sent = ::write(pipeEnds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    // read returns 0 once every write end is closed, which is why the parent closes its own copy
    // before this loop; otherwise it would wait forever. Reading before waitpid also means the
    // child can't get stuck on a full pipe.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal killed the child, as SIGXFSZ would if it were not ignored.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(text, message);
    EXPECT_EQ(readFile(file), "previous export");
    EXPECT_FALSE(fs::exists(partialOf(file)));
}

INSTANTIATE_TEST_SUITE_P(Formats, FileSizeLimit, ::testing::Values(
    LimitCase{pcm(AudioFileType::wav, 24, 48000), "Writing song.wav failed: The file is too large for its format"},
    LimitCase{pcm(AudioFileType::aiff, 16, 44100), "Writing song.aiff failed: The file is too large for its format"},
    LimitCase{coded(AudioFileType::aac, 48000, 256), "Writing song.m4a failed: The file is too large for its format"},
    LimitCase{coded(AudioFileType::mp3, 44100, 320), "Writing song.mp3 failed: The file is too large for its format"}));

// A disk that fills up while a file is written: each format names the file and says why,
// and neither the file nor its partial copy is left on the disk. The disk is a small
// tmpfs mounted in a mount namespace of a child process, so nothing outside it sees it.
class FullDisk : public ::testing::TestWithParam<AudioFileType> {};

TEST_P(FullDisk, SaysSoAndLeavesNoFile) {
    const AudioFileType type = GetParam();
    if (type == AudioFileType::mp3 && !mp3EncoderAvailable()) GTEST_SKIP() << "libmp3lame is not installed";
    const AudioFileFormat format = type == AudioFileType::wav    ? pcm(type, 24, 48000)
                                   : type == AudioFileType::aiff ? pcm(type, 16, 44100)
                                                                 : coded(type, 48000, 320);
    TempFolder dir;
    const fs::path disk = dir / "disk";
    // Created before the fork so that the child has a folder to mount on. The parent goes on
    // seeing this plain folder, not the tmpfs.
    fs::create_directory(disk);
    const fs::path file = disk / (std::string("song.") + typeName(type));
    // Twenty seconds at 320 kbit/s come to about 800000 bytes, against a disk of 64 KiB.
    const Signal signal(48000 * 20, kEngineRate, 0.5f); // twenty seconds: far past the disk in any format

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string text;
        // The order matters: unshare gives the child its own mount table, and marking every mount
        // private stops later mounts from spreading back to the parent's. Only then is the tmpfs
        // mounted. These calls need privileges, and if one is refused the parent skips the test.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            text = "no tmpfs";
        } else {
            {
                AudioFileWriter writer;
                if (!writer.open(file, format, kEngineRate)) {
                    text = "open failed: " + writer.error();
                } else if (writeAll(writer, signal) && writer.close()) {
                    text = "no failure";
                } else {
                    text = writer.error();
                    writer.discard();
                }
            }
            std::error_code ec;
            // Leftovers have to be listed here, since the parent can't see this disk. Each name is
            // appended after a "|", so a single remaining file spoils the exact match in the
            // parent. The error code keeps a folder that can't be opened from throwing in the
            // child.
            for (const auto& entry : fs::directory_iterator(disk, ec)) text += "|" + entry.path().filename().string();
        }
        [[maybe_unused]] const ssize_t sent = ::write(pipeEnds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (text == "no tmpfs") GTEST_SKIP() << "no tmpfs can be mounted here (needs a private mount namespace)";
    const std::string name = file.filename().string();
    const std::string cause = " failed: No space left on the disk";
    // Buffered data may reach the disk during a write or not until close, so the shortage can show
    // at either stage and both wordings are accepted.
    EXPECT_TRUE(text == "Writing " + name + cause || text == "Finishing " + name + cause) << text;
}

// GoogleTest requires parameter names to be unique and made of letters, digits or underscores, and
// typeName's four extensions meet that.
INSTANTIATE_TEST_SUITE_P(Formats, FullDisk,
                         ::testing::Values(AudioFileType::wav, AudioFileType::aiff, AudioFileType::aac,
                                           AudioFileType::mp3),
                         [](const auto& info) { return std::string(typeName(info.param)); });

} // namespace
