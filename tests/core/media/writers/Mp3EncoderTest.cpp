/*
 * Checks the MP3 export path from finding the encoder library to reading back a finished file. The
 * search and load tests call the library functions directly on temporary folders and stub
 * libraries. The encoder tests run a separate child program for each case, because the library is
 * chosen through environment variables. They then compare what the child printed, what the stub
 * logged and the bytes left on disk. A last test encodes with the real library when one is
 * installed and decodes the result.
 */
#include "core/media/writers/Mp3Encoder.h"

#include "core/media/DecodeAudioFile.h"
#include "core/media/writers/LameApi.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/media/ExportTool.h"
#include "tests/core/media/MediaTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorl::media::kLameLibraryName;
using quorl::media::LameApi;
using quorl::media::lameLibraryCandidates;
using quorl::media::loadLameLibrary;
using quorl::testing::haveTool;
using quorl::testing::readFile;
using quorl::testing::runCapturing;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

namespace {

// ---------------------------------------------------------------------------------------
// Where the library is looked for: a pure function of the program's path, the variable
// and the folders around the program.

TEST(LameSearch, InstalledProgramUsesOnlyTheSystemLibrarySearch) {
    // A "bin" folder with "share/quorl" next to it marks an installation. Both folders must exist
    // on disk before the call, since the search looks at the real file system.
    TempFolder dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "share" / "quorl");
    const auto candidates = lameLibraryCandidates(dir / "bin" / "QuorlMac", "/somewhere/libmp3lame.so.0");
    EXPECT_EQ(candidates, std::vector<fs::path>{kLameLibraryName}) << "QUORL_LAME_PATH is not consulted";
}

TEST(LameSearch, OtherProgramsLookBesideAndAboveThemselvesThenInTheSystem) {
    TempFolder dir;
    // Paths are compared element by element, so the expected list is built from the resolved
    // folder; a temporary folder reached through a symbolic link would otherwise give different
    // text for the same place.
    const fs::path root = fs::weakly_canonical(dir.path());
    fs::create_directories(root / "bin"); // "bin" without "share/quorl" is not an installation
    const fs::path program = root / "bin" / "QuorlMac";
    const auto candidates = lameLibraryCandidates(program, "/opt/lame/libmp3lame.so.0");

    // Order matters here: the variable's path comes first, then the library directly beside the
    // program.
    std::vector<fs::path> expected = {"/opt/lame/libmp3lame.so.0", root / "bin" / kLameLibraryName};
    fs::path at = root / "bin";
    // The program's own folder counts as the first of the nine, and each folder contributes "lame"
    // before "build/lame".
    for (int i = 0; i < 9; ++i) {
        expected.push_back(at / "lame" / kLameLibraryName);
        expected.push_back(at / "build" / "lame" / kLameLibraryName);
        // The root is its own parent, so the walk ends there after adding the root's two entries.
        // This makes the expected list right however deep the temporary folder lies.
        if (at.parent_path() == at) break;
        at = at.parent_path();
    }
    expected.emplace_back(kLameLibraryName);
    EXPECT_EQ(candidates, expected);

    const fs::path cwd = fs::current_path();
    for (const auto& c : candidates) {
        EXPECT_NE(c.parent_path(), cwd / "build" / "lame") << "the current folder is never searched";
    }
}

TEST(LameSearch, StopsAfterNineFoldersAndAtTheRoot) {
    TempFolder dir;
    fs::path deep = fs::weakly_canonical(dir.path());
    // Twelve extra levels ensure that the limit of nine folders ends the walk before the root can.
    for (int i = 0; i < 12; ++i) deep /= "d" + std::to_string(i);
    const auto candidates = lameLibraryCandidates(deep / "program", nullptr);
    // Own folder's library, 9 folders × 2, the system's; no variable.
    ASSERT_EQ(candidates.size(), 1u + 18u + 1u);
    // Folder k, counted from 0, has its "build/lame" entry at index 2 + 2k, so index 18 belongs to
    // k = 8, the ninth folder. That is eight parents above the program's own.
    EXPECT_EQ(candidates[18], deep.parent_path().parent_path().parent_path().parent_path().parent_path()
                                      .parent_path().parent_path().parent_path() / "build" / "lame" / kLameLibraryName);

    // A program directly in the root gives a single round of the walk: one entry beside it, two
    // for the root folder and the system name, four in all.
    const auto atRoot = lameLibraryCandidates("/program", "");
    EXPECT_EQ(atRoot, (std::vector<fs::path>{"/" + std::string(kLameLibraryName), "/lame/" + std::string(kLameLibraryName),
                                             "/build/lame/" + std::string(kLameLibraryName), kLameLibraryName}))
        << "an empty variable counts as unset";
    // Without a program path there are no candidates at all, even though the variable is set.
    EXPECT_TRUE(lameLibraryCandidates("", "/x.so").empty());
}

TEST(LameLoad, SkipsMissingFilesAndLibrariesThatLackAnEntryPoint) {
    LameApi api;
    const std::vector<fs::path> candidates = {"/nonexistent/libmp3lame.so.0", QUORL_LAME_STUB_WITHOUT_TAG,
                                              QUORL_LAME_STUB_FULL};
    // The result is the index of the candidate that loaded, counted with the skipped ones: 0 does
    // not exist, 1 lacks an entry point, 2 is complete.
    EXPECT_EQ(loadLameLibrary(candidates, api), std::optional<std::size_t>(2));
    EXPECT_NE(api.lame_init, nullptr);
    EXPECT_NE(api.lame_get_lametag_frame, nullptr);
    EXPECT_NE(api.lame_close, nullptr);

    // The table still holds the pointers of the successful load above, so this also shows that a
    // failed load clears old entries and not just those it filled itself.
    EXPECT_EQ(loadLameLibrary({QUORL_LAME_STUB_WITHOUT_TAG, "/nonexistent/x.so"}, api), std::nullopt);
    EXPECT_EQ(api.lame_init, nullptr) << "nothing is left in the table";
}

// ---------------------------------------------------------------------------------------
// The encoder against the stub library, one child process per case.

struct ChildResult {
    // Keyed by the first word of each line the child prints; if a word is printed twice, the later
    // line wins.
    std::map<std::string, std::string> lines; // "open" → "1", "error" → text …
    std::vector<std::string> calls;           // what the stub library was asked, in order
};

class StubEncoder : public ::testing::Test {
protected:
    ChildResult run(const std::string& program, double inputRate, double outputRate, int kbps, int frames,
                    std::map<std::string, std::string> environment = {}) {
        // `emplace` leaves an existing key alone, so a test can pass its own QUORL_LAME_PATH. The
        // log path below is assigned instead, because this function has to read that very file.
        environment.emplace("QUORL_LAME_PATH", QUORL_LAME_STUB_FULL);
        environment["QUORL_LAME_STUB_LOG"] = (dir / "calls.log").string();
        const auto child = runCapturing({program, output.string(), std::to_string(inputRate),
                                         std::to_string(outputRate), std::to_string(kbps), std::to_string(frames)},
                                        environment);
        // An EXPECT and not an ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(child.exited && child.status == 0) << child.out;
        ChildResult result;
        std::istringstream out(child.out);
        for (std::string line; std::getline(out, line);) {
            const auto space = line.find(' ');
            // Splits at the first space only, so an error text keeps its own spaces. A line
            // without a space becomes a key with an empty value.
            result.lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        std::istringstream log(readFile(dir / "calls.log"));
        for (std::string line; std::getline(log, line);) result.calls.push_back(line);
        return result;
    }
    ChildResult run(double inputRate, double outputRate, int kbps, int frames,
                    std::map<std::string, std::string> environment = {}) {
        return run(QUORL_MP3_CHILD, inputRate, outputRate, kbps, frames, std::move(environment));
    }

    // Must be declared before `output`, whose initialiser uses it; members are initialised in
    // declaration order.
    TempFolder dir;
    fs::path output = dir / "song.mp3";
};

TEST_F(StubEncoder, AppliesTheSettingsInOrderAndEncodesInSlicesOf8192) {
    // With equal rates the frame count is unchanged, so 20000 frames split into 8192 + 8192 +
    // 3616.
    const auto result = run(44100, 44100, 320, 20000);
    EXPECT_EQ(result.lines.at("available"), "1");
    EXPECT_EQ(result.lines.at("close"), "1") << result.lines.at("error");
    // Byte buffers are n + n/4 + 7200: 17440 for 8192 frames, 11720 for 3616.
    const std::vector<std::string> expected = {
        "lame_init", "lame_set_num_channels 2", "lame_set_in_samplerate 44100", "lame_set_out_samplerate 44100",
        "lame_set_brate 320", "lame_set_VBR 0", "lame_set_quality 2", "lame_set_mode 1", "lame_init_params",
        "encode 8192 17440", "encode 8192 17440", "encode 3616 11720", "flush 7200", "lametag 16384", "lame_close"};
    EXPECT_EQ(result.calls, expected);
    // The information frame is written over the start of the finished file.
    const std::string bytes = readFile(output);
    // The stub yields one 'e' per frame and 100 bytes at the flush. The 16-byte information frame
    // replaces bytes and adds none, so the size stays 20100 while 16 of the 'e' bytes disappear.
    EXPECT_EQ(bytes.size(), 20000u + 100u);
    EXPECT_EQ(bytes.substr(0, 16), "STUB-INFO-FRAME!");
    EXPECT_EQ(bytes.substr(16, 20000 - 16), std::string(20000 - 16, 'e'));
    EXPECT_FALSE(fs::exists(output.string() + ".partial"));
}

TEST_F(StubEncoder, ConvertsTheRateAndDrainsTheTailAtClose) {
    const auto result = run(48000, 44100, 256, 20000);
    EXPECT_EQ(result.lines.at("close"), "1") << result.lines.at("error");
    long encoded = 0;
    for (const auto& call : result.calls) {
        // Only lines that start with "encode " count. `stoi` then reads the frame count after
        // those seven characters and stops at the space before the buffer size.
        if (call.rfind("encode ", 0) != 0) continue;
        const int frames = std::stoi(call.substr(7));
        EXPECT_LE(frames, 8038) << "converted buffers hold 44100 × 8192 / 48000 + 512 frames";
        encoded += frames;
    }
    // 20000 × 44100 / 48000 = 18375 frames. Frames still held in the rate converter at close would
    // make the sum fall short by more than the tolerance of 4.
    EXPECT_NEAR(double(encoded), 20000.0 * 44100.0 / 48000.0, 4.0);
}

TEST_F(StubEncoder, EmptyInformationFrameLeavesTheStartAlone) {
    const auto result = run(48000, 48000, 128, 1000, {{"QUORL_LAME_STUB_TAG", "0"}});
    EXPECT_EQ(result.lines.at("close"), "1") << result.lines.at("error");
    // The file begins with encoded bytes and ends with the flushed ones, so nothing was written
    // over the start.
    EXPECT_EQ(readFile(output), std::string(1000, 'e') + std::string(100, 'f'));
}

// One library function the stub is told to refuse, the error expected from it, and whether `open`
// still succeeds because the refusal only comes later, while encoding.
struct RefusalCase {
    const char* entry;
    const char* message;
    bool opens;
};

// Combines the child-running fixture with a test parameter, so the cases below can use `run` and
// `GetParam` together.
class StubRefusal : public StubEncoder, public ::testing::WithParamInterface<RefusalCase> {};

// A refused `open` removes nothing: the previous export under the name stays.
TEST_P(StubRefusal, ReportsAndKeepsThePreviousExport) {
    const auto [entry, message, opens] = GetParam();
    writeFile(output, "previous export");
    const auto result = run(48000, 44100, 320, 10000, {{"QUORL_LAME_STUB_REFUSE", entry}});
    EXPECT_EQ(result.lines.at("open"), opens ? "1" : "0");
    EXPECT_EQ(result.lines.at("error"), message);
    EXPECT_EQ(readFile(output), "previous export");
    EXPECT_FALSE(fs::exists(output.string() + ".partial"));
    // When `lame_init` itself is refused there is no handle to free, so the closing call is
    // expected only for the other entries.
    if (std::string(entry) != "lame_init") {
        ASSERT_FALSE(result.calls.empty());
        EXPECT_EQ(result.calls.back(), "lame_close") << "the handle is freed";
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, StubRefusal, ::testing::Values(
    RefusalCase{"lame_init", "The MP3 encoder could not start", false},
    RefusalCase{"lame_set_brate", "The MP3 encoder rejected the settings", false},
    RefusalCase{"lame_set_mode", "The MP3 encoder rejected the settings", false},
    RefusalCase{"lame_init_params", "The MP3 encoder rejected the settings", false},
    RefusalCase{"lame_encode_buffer_ieee_float", "The MP3 encoder failed: The encoder was not set up", true}));

// The program copied beside a "lame" folder holding the full stub: a QUORL_LAME_PATH
// library that lacks an entry point is passed over for the next candidate.
TEST_F(StubEncoder, LibraryWithoutAnEntryPointIsSkippedForTheNextCandidate) {
    // This folder is not called "bin", so the program does not count as installed and the variable
    // is consulted. The order is then the variable's library, `app` itself, which holds none, and
    // `app/lame`.
    const fs::path app = dir / "app";
    fs::create_directories(app / "lame");
    fs::copy_file(QUORL_MP3_CHILD, app / "quorl_mp3_child");
    // The copy has to be executable for the child to start.
    fs::permissions(app / "quorl_mp3_child", fs::perms::owner_all);
    fs::copy_file(QUORL_LAME_STUB_FULL, app / "lame" / kLameLibraryName);
    const auto result = run((app / "quorl_mp3_child").string(), 48000, 48000, 128, 100,
                            {{"QUORL_LAME_PATH", QUORL_LAME_STUB_WITHOUT_TAG}});
    EXPECT_EQ(result.lines.at("close"), "1") << result.lines.at("error");
    ASSERT_FALSE(result.calls.empty()) << "the stub in the lame folder did the encoding";
    EXPECT_EQ(result.calls.front(), "lame_init");
}

// ---------------------------------------------------------------------------------------
// The real library, read back by ffprobe and by our decoder.

TEST(RealLame, EncodesA320kFileAt44100FromTheEngineRate) {
    if (!quorl::media::mp3EncoderAvailable()) GTEST_SKIP() << "libmp3lame is not installed";
    TempFolder dir;
    const fs::path file = dir / "real.mp3";
    std::vector<float> left(96000), right(96000);
    // Two seconds at 48 kHz, with a different tone and level in each channel.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
        right[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * double(i) / 48000.0));
    }
    quorl::media::Mp3Encoder encoder;
    ASSERT_TRUE(encoder.open(file, 48000, 44100, 320)) << encoder.error();
    // Blocks of 9000 frames are larger than the encoder's 8192-frame slice, so a write has to be
    // cut up. The last block is shorter: 96000 = 10 × 9000 + 6000.
    for (std::size_t at = 0; at < left.size(); at += 9000) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(9000, left.size() - at));
        ASSERT_TRUE(encoder.write(left.data() + at, right.data() + at, n)) << encoder.error();
    }
    ASSERT_TRUE(encoder.close()) << encoder.error();

    if (haveTool("ffprobe")) {
        auto info = quorl::testing::probe(file);
        EXPECT_EQ(info["codec_name"], "mp3");
        EXPECT_EQ(info["sample_rate"], "44100");
        EXPECT_EQ(info["channels"], "2");
        EXPECT_EQ(info["bit_rate"], "320000");
        // An MP3 stream consists of whole frames of 1152 samples, about 26 ms at 44.1 kHz, and the
        // encoder adds delay and padding. The tolerance therefore covers slightly more than two
        // frames.
        EXPECT_NEAR(std::stod(info["duration"]), 2.0, 0.06);
    }
    // The information frame sits at the start: "Info" for a constant bit rate.
    EXPECT_NE(readFile(file).substr(0, 200).find("Info"), std::string::npos);
    const auto decoded = quorl::media::decodeAudioFile(file, 44100, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    // Two seconds at 44100 Hz are 88200 samples, again within two MP3 frames.
    EXPECT_NEAR(double(decoded.wav.left.size()), 88200.0, 1152.0 * 2);
}

} // namespace
