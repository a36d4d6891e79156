/*
 * Checks that decodePcmWav either gives the same result as decodeWithMediaDecoder, bit for bit, or
 * returns nothing and so leaves the file to that decoder. A WavRecipe describes a file, wavBytes
 * turns it into bytes with samplePattern supplying the samples when the recipe brings none, and
 * the test writes the bytes to a temporary folder and decodes them. The PcmWavFormats suite and
 * several single tests hold the two results against each other through expectSameResult. The
 * PcmWavDetours suite bends one aspect of a plain file per case and expects no direct result. The
 * last test goes through decodeAudioFile to pin the error that a caller sees for a cut file.
 */
#include "core/media/DecodePcmWav.h"

#include "core/adapters/RenderCache.h"
#include "core/media/DecodeAudioFile.h"

#include "tests/core/adapters/TempFolder.h"
#include "tests/core/media/MediaTool.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using quorl::media::WavDecodeResult;
using quorl::media::decodeAudioFile;
using quorl::media::decodePcmWav;
using quorl::media::decodeWithMediaDecoder;
using quorl::testing::haveTool;
using quorl::testing::kRate;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;
using quorl::testing::writeTone;

namespace {

// With the recipe's default of 3001 frames this makes 30 full points and leaves one frame over, so
// the last, partial point is tested too.
constexpr std::size_t kFramesPerPoint = 100;

struct Encoding {
    std::string_view name;
    std::uint16_t tag;  // 1 integer PCM, 3 IEEE float
    std::uint16_t bits;
    // GoogleTest finds this by argument-dependent lookup and prints the name for a failing
    // parameter instead of the raw bytes of the struct.
    friend void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }
};

// A RIFF WAVE file built field by field, so each test can bend one field of it.
struct WavRecipe {
    // The defaults describe a file the short way accepts: 16-bit stereo, 4 bytes a frame, 12004
    // bytes of samples. A detour case relies on this, since the field it changes must be the only
    // cause of the refusal.
    Encoding encoding{"s16", 1, 16};
    std::uint16_t channels = 2;
    std::uint32_t rateHz = 48000;
    std::uint32_t frames = 3001;  // not a whole number of overview points
    bool extensible = false;
    std::optional<std::uint16_t> validBits;     // extensible only; else the container's bits
    std::optional<std::uint32_t> channelMask;   // extensible only; else the low `channels` bits
    std::uint32_t subFormat = 0;                // extensible only; 0 means the format tag
    std::string chunksBeforeData;               // whole chunks, written between "fmt " and "data"
    std::optional<std::uint32_t> dataSize;      // as declared; else the real size
    std::size_t cutBytes = 0;                   // removed from the end of the file
    bool formatAfterData = false;
    std::string chunksAfterData;
    std::string data;                           // the samples; made from a fixed pattern when empty
};

// Writes the low 16 bits with the low byte first, as RIFF stores numbers: 0x1234 becomes 34 12.
// Higher bits of v are dropped.
void put16(std::string& s, std::uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8 & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
// The size field counts the body alone, without the 8 bytes of id and size. No pad byte is added
// after an odd body, so a caller that passes one must append the zero itself, as the
// OddSizedChunkAhead case does.
std::string chunk(std::string_view id, const std::string& body) {
    std::string s(id);
    put32(s, std::uint32_t(body.size()));
    s += body;
    return s;
}

// Every bit pattern of the integer encodings over the run of the file (the extremes first),
// and for float ones values that convert with care: signed zeros, subnormals, out of the
// float range, halfway between two floats.
std::string samplePattern(const WavRecipe& recipe) {
    // Whole bytes only: 12-bit samples come out as one byte each, the same division that wavBytes
    // uses for the frame size.
    const std::size_t bytes = recipe.encoding.bits / 8;
    const std::size_t count = std::size_t{recipe.frames} * recipe.channels;
    std::string out;
    out.reserve(count * bytes);
    // The fixed seed makes the same recipe give the same bytes on every run, so a failure can be
    // repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^64, which this generator relies on. The shift then
        // keeps the upper 53 bits, as many as a double holds exactly.
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 11;
    };
    // The last and the third from last are ties: 1 + 2^-24 lies midway between 1 and the next
    // float, and 0.5 + 2^-25 midway between 0.5 and its next. In a 64-bit file they arrive
    // unrounded, so both decoders must round them alike.
    const std::vector<double> edgeValues = {0.0, -0.0, 1.0, -1.0, 1.5, -2.0, 1e-40, -1e-45, 1e-310, 1e300,
                                          -1e300, 1.0 + 0x1p-24, 3.4028235677973366e38, 0.5 + 0x1p-25};
    for (std::size_t i = 0; i < count; ++i) {
        if (recipe.encoding.tag == 3) {
            // After the 14 edge values come pseudo-random ones: a 53-bit number times 2^-52 lies
            // in [0, 2), and taking 1 away moves it to [-1, 1).
            const double v = i < edgeValues.size() ? edgeValues[i] : double(next()) * 0x1p-52 - 1.0;
            if (bytes == 4) {
                // Converting a double beyond the float range is undefined behaviour, so such
                // values become 0 before the cast. 32-bit files therefore hold no infinities from
                // this pattern; 64-bit files keep 1e300 as it is.
                const float f = static_cast<float>(std::fabs(v) > 3.4e38 ? 0.0 : v);
                out.append(reinterpret_cast<const char*>(&f), 4);
            } else {
                out.append(reinterpret_cast<const char*>(&v), 8);
            }
            continue;
        }
        std::uint64_t raw = next();
        // The most negative value first, then the most positive.
        if (i == 0) raw = 0x8000'0000'0000'0000u >> (64 - 8 * bytes);
        // For 16 bits the shift above gives 0x8000 and this line gives 0x7FFF. The width must be 1
        // to 8 bytes, or the shift counts leave the range of a 64-bit value.
        if (i == 1) raw = (std::uint64_t{1} << (8 * bytes - 1)) - 1;
        // The low byte goes first, and only as many bytes as the sample holds are taken, so the
        // higher bits of raw never reach the file.
        for (std::size_t b = 0; b < bytes; ++b) out.push_back(char(raw >> (8 * b) & 0xFF));
    }
    return out;
}

// Builds the "fmt " and "data" chunks, joins them with the recipe's extra chunks in the wanted
// order, and wraps all of it in the RIFF header. The cut comes last, so the sizes in the headers
// still describe the whole file.
std::string wavBytes(const WavRecipe& recipe) {
    // Bytes in one frame across all channels, for example 2 * (16 / 8) = 4 for the default recipe,
    // which gives a byte rate of 192000 at 48000 Hz.
    const std::uint32_t blockAlign = recipe.channels * (recipe.encoding.bits / 8);
    std::string format;
    put16(format, recipe.extensible ? 0xFFFE : recipe.encoding.tag);
    put16(format, recipe.channels);
    put32(format, recipe.rateHz);
    put32(format, recipe.rateHz * blockAlign);
    put16(format, blockAlign);
    put16(format, recipe.encoding.bits);
    if (recipe.extensible) {
        // The extension is 22 bytes long: 2 for the valid bits, 4 for the channel mask and 16 for
        // the sub-format, whose first 4 bytes carry the format code.
        put16(format, 22);
        put16(format, recipe.validBits.value_or(recipe.encoding.bits));
        // One bit for each channel, from the lowest up: 2 channels give 0x3 and 6 give 0x3F.
        put32(format, recipe.channelMask.value_or((1u << recipe.channels) - 1));
        put32(format, recipe.subFormat ? recipe.subFormat : recipe.encoding.tag);
        // The explicit length is needed because the bytes include zeros, at which a plain C string
        // would end.
        format += std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    }
    const std::string samples = recipe.data.empty() ? samplePattern(recipe) : recipe.data;
    std::string data = "data";
    // A declared size from the recipe changes this field alone. The samples, the pad byte and the
    // RIFF size follow the real data.
    put32(data, recipe.dataSize.value_or(std::uint32_t(samples.size())));
    data += samples;
    // RIFF chunks start on even offsets, so odd data gets a zero after it that its size does not
    // count. 3001 frames of 8-bit mono need it.
    if (samples.size() % 2) data.push_back('\0');

    std::string body = "WAVE";
    if (!recipe.formatAfterData) body += chunk("fmt ", format);
    body += recipe.chunksBeforeData + data + recipe.chunksAfterData;
    if (recipe.formatAfterData) body += chunk("fmt ", format);
    std::string file = "RIFF";
    put32(file, std::uint32_t(body.size()));
    file += body;
    // The cut must not exceed the file's size, since the unsigned subtraction would wrap to a huge
    // length.
    file.resize(file.size() - recipe.cutBytes);
    return file;
}

// Everything a caller can see of the result, the samples bit for bit.
void expectSameResult(const WavDecodeResult& got, const WavDecodeResult& want) {
    // The sample bound is not compared here; the format test checks it against the samples
    // instead.
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.message, want.message);
    EXPECT_EQ(got.wav.sampleRate, want.wav.sampleRate);
    EXPECT_EQ(got.wav.channels, want.wav.channels);
    // The sizes must match before the loops index both sides. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(got.wav.left.size(), want.wav.left.size());
    ASSERT_EQ(got.wav.right.size(), want.wav.right.size());
    for (std::size_t i = 0; i < got.wav.left.size(); ++i) {
        // Comparing bits tells -0 from +0 and lets equal NaN patterns match, neither of which ==
        // on floats would do.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.wav.left[i]), std::bit_cast<std::uint32_t>(want.wav.left[i]))
            << "left frame " << i;
    }
    for (std::size_t i = 0; i < got.wav.right.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.wav.right[i]), std::bit_cast<std::uint32_t>(want.wav.right[i]))
            << "right frame " << i;
    }
    EXPECT_EQ(got.wav.points, want.wav.points);
    EXPECT_EQ(got.wav.fingerprint, want.wav.fingerprint);
}

const Encoding kIntegerEncodings[] = {{"u8", 1, 8}, {"s16", 1, 16}, {"s24", 1, 24}, {"s32", 1, 32}};
const Encoding kFloatEncodings[] = {{"f32", 3, 32}, {"f64", 3, 64}};

// The parameter is encoding, channel count and whether the header is extensible. The order must
// match both the Combine calls and the structured binding in the test.
class PcmWavFormats
    : public ::testing::TestWithParam<std::tuple<Encoding, std::uint16_t, bool>> {
protected:
    TempFolder dir;
};

} // namespace

TEST_P(PcmWavFormats, ReadDirectlyAsTheGeneralDecoderReadsThem) {
    const auto [encoding, channels, extensible] = GetParam();
    WavRecipe recipe;
    recipe.encoding = encoding;
    recipe.channels = channels;
    recipe.extensible = extensible;
    // The 16 bytes are an even size, so no pad is needed. The reader has to step over this chunk
    // to reach the samples.
    recipe.chunksBeforeData = chunk("LIST", std::string("INFOISFT\x04\x00\x00\x00test", 16));
    const fs::path file = dir.path() / "file.wav";
    writeFile(file, wavBytes(recipe));

    const std::optional<WavDecodeResult> direct = decodePcmWav(file, kRate, kFramesPerPoint);
    ASSERT_TRUE(direct) << "the plain file went the general way";
    const WavDecodeResult general = decodeWithMediaDecoder(file, kRate, kFramesPerPoint);
    ASSERT_TRUE(general.ok) << general.message;
    EXPECT_EQ(direct->wav.left.size(), recipe.frames);
    expectSameResult(*direct, general);
    // The public entry point must give the same result, whichever way it takes inside.
    expectSameResult(decodeAudioFile(file, kRate, kFramesPerPoint), general);
    // Whatever bound the decode claims holds for every sample (integers always within ±1).
    const float bound = direct->wav.sampleBound;
    if (encoding.tag == 1) {
        EXPECT_EQ(bound, 1.0f);
    }
    // NaN stands for an unknown bound. Comparisons with NaN are false, so without this test the
    // loop would fail on the first sample.
    if (!std::isnan(bound)) {
        for (const std::vector<float>* channel : {&direct->wav.left, &direct->wav.right}) {
            for (const float x : *channel) ASSERT_TRUE(std::fabs(x) <= bound) << x << " beyond " << bound;
        }
    }
}

// A floating-point file's bound is known only when every sample is finite: one that is not
// (in either channel, anywhere in the file) leaves it unknown, so the engine tests the samples.
TEST(PcmWav, FloatSamplesAreBoundOnlyWhenEveryOneIsFinite) {
    TempFolder dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::size_t at;  // the sample (of left, right, left, ...) given `odd`
        float odd;
        bool known;
    };
    // The samples are interleaved, so even positions are left and odd ones right: 4000 is left
    // frame 2000, and 9001 is right frame 4500 of 6000.
    const Case cases[] = {{"all finite", 0, 0.75f, true},
                          {"loud but finite", 7, -1.9f, true},
                          {"NaN on the left", 4000, nan, false},
                          {"infinity on the right", 9001, -inf, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavRecipe recipe;
        recipe.encoding = {"f32", 3, 32};
        recipe.frames = 6000;  // more than one read's slices
        std::vector<float> samples(std::size_t{recipe.frames} * 2);
        // The sine stays within ±0.5, so in the finite cases the odd sample is the loudest and the
        // bound must reach it.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        samples[c.at] = c.odd;
        recipe.data.assign(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
        const fs::path file = dir.path() / "file.wav";
        writeFile(file, wavBytes(recipe));
        const std::optional<WavDecodeResult> direct = decodePcmWav(file, kRate, kFramesPerPoint);
        ASSERT_TRUE(direct);
        const float bound = direct->wav.sampleBound;
        EXPECT_EQ(!std::isnan(bound), c.known) << bound;
        if (c.known) {
            EXPECT_GE(bound, std::fabs(c.odd));
        }
    }
}

// Four encodings, four channel counts and two header kinds make 32 tests. The float suite below
// stops at stereo, because wider float files belong to the general decoder.
INSTANTIATE_TEST_SUITE_P(Integers, PcmWavFormats,
                         ::testing::Combine(::testing::ValuesIn(kIntegerEncodings),
                                            ::testing::Values<std::uint16_t>(1, 2, 3, 6), ::testing::Bool()));
INSTANTIATE_TEST_SUITE_P(Floats, PcmWavFormats,
                         ::testing::Combine(::testing::ValuesIn(kFloatEncodings),
                                            ::testing::Values<std::uint16_t>(1, 2), ::testing::Bool()));

TEST(PcmWav, WantedRateIsTruncatedAsTheGeneralDecoderTruncatesIt) {
    TempFolder dir;
    const fs::path file = dir.path() / "file.wav";
    writeFile(file, wavBytes(WavRecipe{}));
    // Cut to a whole number, 48000.75 equals the file's 48000 and the short way applies. Rounded
    // to 48001 it would ask for a rate conversion.
    const std::optional<WavDecodeResult> direct = decodePcmWav(file, 48000.75, 0);
    ASSERT_TRUE(direct);
    expectSameResult(*direct, decodeWithMediaDecoder(file, 48000.75, 0));
}

// Longer than one read of the short way, with overview points and fingerprint runs that
// straddle the reads: both decoders hash as the frames arrive, and must still give the
// fingerprint of the finished channels.
TEST(PcmWav, FileOfManyReadsKeepsItsOverviewAndFingerprintWhole) {
    for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}}) {
        TempFolder dir;
        const fs::path file = dir.path() / "file.wav";
        WavRecipe recipe;
        recipe.encoding = {"s24", 1, 24};
        recipe.channels = channels;
        // In mono this makes 3,000,003 bytes of samples, an odd count, so a pad byte ends the
        // file. The short way must still accept it.
        recipe.frames = 1'000'001;
        writeFile(file, wavBytes(recipe));
        const std::optional<WavDecodeResult> direct = decodePcmWav(file, kRate, 1000);
        ASSERT_TRUE(direct);
        // 1,000,001 frames at 1000 a point give 1000 full points and one more for the last frame.
        EXPECT_EQ(direct->wav.points.size(), 1001u);
        ASSERT_TRUE(direct->wav.fingerprint);
        EXPECT_EQ(*direct->wav.fingerprint, quorl::adapters::sourceFingerprint(direct->wav.left, direct->wav.right))
            << channels << " channels";
        expectSameResult(*direct, decodeWithMediaDecoder(file, kRate, 1000));
    }
}

TEST(PcmWav, ChunksAfterTheSamplesAreNotReadAsAudio) {
    TempFolder dir;
    const fs::path file = dir.path() / "file.wav";
    WavRecipe recipe;
    recipe.encoding = {"s24", 1, 24};
    recipe.chunksAfterData = chunk("LIST", std::string("INFOICMT\x06\x00\x00\x00notes!", 18)) + chunk("id3 ", "ID3x");
    writeFile(file, wavBytes(recipe));
    const std::optional<WavDecodeResult> direct = decodePcmWav(file, kRate, kFramesPerPoint);
    ASSERT_TRUE(direct);
    // The trailing chunks take 38 bytes, headers included. Read as 24-bit stereo they would add
    // six frames to the count.
    EXPECT_EQ(direct->wav.left.size(), recipe.frames);
    expectSameResult(*direct, decodeWithMediaDecoder(file, kRate, kFramesPerPoint));
}

TEST(PcmWav, FilesTheEncoderToolWritesAreReadDirectly) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    TempFolder dir;
    const struct {
        const char* codec;
        int channels;
    } cases[] = {{"pcm_s16le", 2}, {"pcm_s24le", 6}, {"pcm_f32le", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const fs::path file = dir.path() / (std::string(c.codec) + ".wav");
        ASSERT_TRUE(writeTone(file, c.channels, 48000, 0.5, {"-c:a", c.codec}));
        const std::optional<WavDecodeResult> direct = decodePcmWav(file, kRate, 256);
        ASSERT_TRUE(direct);
        expectSameResult(*direct, decodeWithMediaDecoder(file, kRate, 256));
    }
}

namespace {

struct DetourCase {
    // This becomes part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    std::string_view name;
    WavRecipe recipe;
    double wantedRateHz = kRate;
    friend void PrintTo(const DetourCase& c, std::ostream* os) { *os << c.name; }
};

// Applies the change to a default recipe and returns it, so that a case in the list below shows
// only what sets it apart.
WavRecipe with(auto change) {
    WavRecipe recipe;
    change(recipe);
    return recipe;
}

std::string burstData() {
    // 3001 frames of 4 bytes, matching the default recipe, so the declared size is regular and
    // only the content can turn the file away.
    std::string data(4 * 3001, '\0');
    const char sync[] = {'\x72', '\xF8', '\x1F', '\x4E', '\x01', '\x00', '\x00', '\x10'};
    // Offset 4000 is the start of frame 1000, well inside the data, so looking at the first
    // samples alone would not find the marker.
    std::memcpy(data.data() + 4000, sync, sizeof sync);
    return data;
}

class PcmWavDetours : public ::testing::TestWithParam<DetourCase> {};

} // namespace

// Each file the short way must not guess at: it leaves the file to the general decoder, so
// the result, or the error, is the general decoder's own.
TEST_P(PcmWavDetours, LeaveTheFileToTheGeneralDecoder) {
    const DetourCase& c = GetParam();
    TempFolder dir;
    const fs::path file = dir.path() / "file.wav";
    writeFile(file, wavBytes(c.recipe));
    // Only the refusal is checked. The general decoder is not run here, so these cases say nothing
    // about what it makes of the file.
    EXPECT_FALSE(decodePcmWav(file, c.wantedRateHz, kFramesPerPoint));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PcmWavDetours,
    ::testing::Values(
        DetourCase{"RateToConvert", with([](WavRecipe& s) { s.rateHz = 44100; })},
        DetourCase{"WantedRateNotANumber", WavRecipe{}, std::numeric_limits<double>::quiet_NaN()},
        DetourCase{"WantedRateOutOfRange", WavRecipe{}, 1e9},
        DetourCase{"FileRateBelowTheLowest", with([](WavRecipe& s) { s.rateHz = 4000; }), 4000.0},
        DetourCase{"CutShort", with([](WavRecipe& s) { s.cutBytes = 5000; })},
        DetourCase{"CutWithinAFrame", with([](WavRecipe& s) { s.cutBytes = 2; })},
        DetourCase{"DataSizeZero", with([](WavRecipe& s) { s.dataSize = 0; })},
        DetourCase{"DataSizeUnknown", with([](WavRecipe& s) { s.dataSize = 0xFFFFFFFFu; })},
        DetourCase{"DataEndsInsideAFrame", with([](WavRecipe& s) { s.dataSize = 4 * 3000 + 2; })},
        DetourCase{"NoFrames", with([](WavRecipe& s) { s.frames = 0; })},
        DetourCase{"OddSizedChunkAhead", with([](WavRecipe& s) { s.chunksBeforeData = chunk("JUNK", "abc") + '\0'; })},
        DetourCase{"ChunkRunningPastTheEnd",
                   with([](WavRecipe& s) { s.chunksAfterData = std::string("LIST\xFF\xFF\x00\x00", 8); })},
        DetourCase{"SecondDataChunk",
                   with([](WavRecipe& s) { s.chunksAfterData = chunk("data", std::string(8, '\1')); })},
        DetourCase{"FormatAfterData", with([](WavRecipe& s) { s.formatAfterData = true; })},
        DetourCase{"TwelveBitSamples", with([](WavRecipe& s) { s.encoding = {"s12", 1, 12}; })},
        DetourCase{"SixtyFourBitIntegers", with([](WavRecipe& s) { s.encoding = {"s64", 1, 64}; })},
        DetourCase{"SixteenBitFloat", with([](WavRecipe& s) { s.encoding = {"f16", 3, 16}; })},
        DetourCase{"CompressedFormatTag", with([](WavRecipe& s) { s.encoding = {"adpcm", 2, 16}; })},
        DetourCase{"FewerValidBits", with([](WavRecipe& s) {
                       s.encoding = {"s24", 1, 24};
                       s.extensible = true;
                       // 20 valid bits in a 24-bit container: the sample size is one the short way
                       // knows, but the two widths differ.
                       s.validBits = 20;
                   })},
        DetourCase{"OtherSubFormat", with([](WavRecipe& s) {
                       s.extensible = true;
                       s.subFormat = 0x0002;
                   })},
        DetourCase{"MaskCountingOtherChannels", with([](WavRecipe& s) {
                       s.extensible = true;
                       // The mask names three channels while the header declares two.
                       s.channelMask = 0x7;
                   })},
        // The general decoder's mix of a wider float file turns -0 into +0.
        DetourCase{"FloatWiderThanStereo", with([](WavRecipe& s) {
                       s.encoding = {"f32", 3, 32};
                       s.channels = 3;
                   })},
        DetourCase{"OddSizedSamplesBeforeAChunk", with([](WavRecipe& s) {
                       s.encoding = {"u8", 1, 8};
                       s.channels = 1;
                       // 3001 one-byte samples are odd, so a pad byte stands between them and this
                       // chunk. An odd size with nothing but the pad behind it is read directly,
                       // as the 8-bit mono format tests show.
                       s.chunksAfterData = chunk("LIST", std::string(8, 'x'));
                   })},
        DetourCase{"BurstSyncInTheData", with([](WavRecipe& s) { s.data = burstData(); })}),
    [](const ::testing::TestParamInfo<DetourCase>& info) { return std::string(info.param.name); });

TEST(PcmWav, CutFileIsTheGeneralDecodersDamagedFile) {
    TempFolder dir;
    const fs::path file = dir.path() / "file.wav";
    WavRecipe recipe;
    recipe.frames = 48000;
    // Removes 20000 whole frames of 4 bytes and leaves 28000. The cut falls between frames, so
    // only the declared size shows that samples are gone.
    recipe.cutBytes = 4 * 20000;
    writeFile(file, wavBytes(recipe));
    const WavDecodeResult result = decodeAudioFile(file, kRate, kFramesPerPoint);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "The audio file ended unexpectedly or is damaged");
}
