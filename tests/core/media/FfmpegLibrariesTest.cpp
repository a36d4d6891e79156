#include "core/media/FfmpegLibraries.h"

#include "core/media/writers/AudioFileWriter.h"
#include "core/media/DecodeAudioFile.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using quorl::media::defaultFfmpegLibraryNames;
using quorl::media::FfmpegCalls;
using quorl::media::FfmpegLibraryNames;
using quorl::media::loadFfmpegLibraries;

constexpr const char* kAbsentCodecLibrary = "libquorl-absent-codec.so.0";

bool processMapsLibrary(const std::string& soname) {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), {});
    return text.find("/" + soname) != std::string::npos;
}

TEST(FfmpegLibraries, DefaultNamesLoadEveryEntryPoint) {
    FfmpegCalls calls;
    EXPECT_EQ(loadFfmpegLibraries(defaultFfmpegLibraryNames(), calls), "");
    EXPECT_NE(calls.av_strerror, nullptr);
    EXPECT_NE(calls.swr_set_matrix, nullptr);
    EXPECT_NE(calls.avcodec_send_packet, nullptr);
    EXPECT_NE(calls.avio_flush, nullptr);
    // The pointers are the libraries' own: a plain call through them works.
    EXPECT_EQ(calls.av_rescale_q(3, AVRational{1, 2}, AVRational{1, 4}), 6);
}

struct BrokenNamesCase {
    const char* name;
    void (*spoil)(FfmpegLibraryNames&);
    std::string problem;
};

class FfmpegBrokenNames : public ::testing::TestWithParam<BrokenNamesCase> {};

// Whichever library is absent or wrong, the load says which in one sentence and leaves no
// half-filled table behind for a caller to trip over.
TEST_P(FfmpegBrokenNames, GiveOneSentenceAndAnEmptyTable) {
    FfmpegLibraryNames names = defaultFfmpegLibraryNames();
    GetParam().spoil(names);
    FfmpegCalls calls;
    calls.av_free = [](void*) {}; // anything left from before must be cleared
    EXPECT_EQ(loadFfmpegLibraries(names, calls), GetParam().problem);
    EXPECT_EQ(calls.av_free, nullptr);
    EXPECT_EQ(calls.avformat_open_input, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, FfmpegBrokenNames,
    ::testing::Values(
        BrokenNamesCase{"AvutilAbsent", [](FfmpegLibraryNames& n) { n.avutil = kAbsentCodecLibrary; },
                        std::string("The FFmpeg library ") + kAbsentCodecLibrary + " was not found"},
        BrokenNamesCase{"AvformatAbsent", [](FfmpegLibraryNames& n) { n.avformat = kAbsentCodecLibrary; },
                        std::string("The FFmpeg library ") + kAbsentCodecLibrary + " was not found"},
        // Another library under the codec library's name: it opens but lacks the calls.
        BrokenNamesCase{"AvcodecLacksItsCalls", [](FfmpegLibraryNames& n) { n.avcodec = n.avutil; },
                        "The FFmpeg library " + defaultFfmpegLibraryNames().avutil +
                            " lacks av_get_exact_bits_per_sample"},
        // A path would let a name pick code outside the system's library folders.
        BrokenNamesCase{"PathRefused", [](FfmpegLibraryNames& n) { n.swresample = "./libswresample.so.4"; },
                        "The FFmpeg library name \"./libswresample.so.4\" is not a library name"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both run in a fresh process (the table is loaded once per process), so what they see is
// what a launch sees.
class FfmpegProcess : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FfmpegProcess, NothingIsMappedBeforeTheFirstUse) {
    EXPECT_EXIT(
        {
            const FfmpegLibraryNames names = defaultFfmpegLibraryNames();
            const bool before = processMapsLibrary(names.avutil) || processMapsLibrary(names.avcodec) ||
                                processMapsLibrary(names.avformat) || processMapsLibrary(names.swresample);
            const bool loaded = quorl::media::ffmpegAvailable();
            const bool after = processMapsLibrary(names.avcodec) && processMapsLibrary(names.avformat);
            std::fprintf(stderr, "before %d loaded %d after %d\n", before, loaded, after);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "before 0 loaded 1 after 1");
}

TEST_F(FfmpegProcess, MissingLibraryReachesDecodeAndExportAsOneSentence) {
    using quorl::media::AudioFileType;
    EXPECT_EXIT(
        {
            {
                FfmpegLibraryNames names = defaultFfmpegLibraryNames();
                names.avcodec = kAbsentCodecLibrary;
                if (!quorl::media::useFfmpegLibraryNames(names)) std::exit(3);
                quorl::testing::TempFolder folder;
                const auto notWav = folder.path() / "tone.mp3";
                std::ofstream(notWav) << "not a wave file";
                const auto decoded = quorl::media::decodeAudioFile(notWav, 48000.0, 256);
                quorl::media::AudioFileWriter aac;
                quorl::media::AudioFileWriter wav;
                const bool aacOpened =
                    aac.open(folder.path() / "out.m4a", {AudioFileType::aac, 24, 48000.0, 256}, 48000.0);
                // A rate other than the engine's needs the rate converter.
                const bool wavOpened =
                    wav.open(folder.path() / "out.wav", {AudioFileType::wav, 24, 44100.0, 256}, 48000.0);
                const bool leftNothing = !std::filesystem::exists(folder.path() / "out.m4a") &&
                                         !std::filesystem::exists(folder.path() / "out.wav");
                // Too late once loaded: the answer never changes within the process.
                const bool renamed = quorl::media::useFfmpegLibraryNames(defaultFfmpegLibraryNames());
                std::fprintf(stderr, "[%d] %s\n[%d] %s\n[%d] %s\n[%d %d]\n", decoded.ok, decoded.message.c_str(),
                             aacOpened, aac.error().c_str(), wavOpened, wav.error().c_str(), leftNothing, renamed);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[0\\] The FFmpeg library libquorl-absent-codec.so.0 was not found\n"
        "\\[0\\] Could not set up the export format: The FFmpeg library libquorl-absent-codec.so.0 was not found\n"
        "\\[0\\] Could not set up the export format: The FFmpeg library libquorl-absent-codec.so.0 was not found\n"
        "\\[1 0\\]");
}

} // namespace
