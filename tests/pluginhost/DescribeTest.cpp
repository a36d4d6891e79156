// The command line and describe mode: the option pairs, the JSON texts, and the program's one
// line for real bundles, read back by python3's strict JSON reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pluginhost/Arguments.h"
#include "pluginhost/Describe.h"
#include "tests/pluginhost/HostTestSupport.h"

namespace quorl::pluginhost {
namespace {

using test::runProgram;
using test::throughPython;

// Checks the command line reader and the JSON writer by direct calls, and the finished program by
// running it as a child process. Each suite is a table whose rows hold an input and its exact
// result. The program's line is first checked as raw text, for its newline and spacing, and then
// passed through python3, so the expected descriptions are compared in python's form and not in
// the program's. The final test runs the program once more to see which stream the text of a
// loading plug-in lands in.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool describe;
    Arguments read;
};

class CommandLine : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLine, ReadsPairsAndPicksTheMode) {
    const auto& c = GetParam();
    EXPECT_EQ(isDescribe(c.arguments), c.describe);
    // Both functions run on each row, so rows for describe mode also show that the pair reader
    // takes nothing from them.
    EXPECT_EQ(readArguments(c.arguments), c.read);
}

// Describe mode needs exactly three words. Otherwise words are read two at a time: `--size` is
// unknown but still uses up the following `--bundle` as its value, so the second `--bundle` is the
// one that counts. An option at the end without a value doesn't wipe out an earlier one.
INSTANTIATE_TEST_SUITE_P(Forms, CommandLine, ::testing::Values(
    ArgumentsCase{"Describe", {"--describe", "clap", "/b.clap"}, true, {}},
    ArgumentsCase{"DescribeWithoutBundle", {"--describe", "clap"}, false, {}},
    ArgumentsCase{"DescribeWithFourWords", {"--describe", "clap", "/b", "x"}, false, {}},
    ArgumentsCase{"AllFour", {"--format", "vst3", "--bundle", "/b", "--id", "X", "--name", "N"}, false, {"vst3", "/b", "X", "N"}},
    ArgumentsCase{"UnknownSkippedWithItsValue", {"--size", "--bundle", "--bundle", "/b"}, false, {"", "/b", "", ""}},
    ArgumentsCase{"LaterWins", {"--id", "a", "--id", "b"}, false, {"", "", "b", ""}},
    ArgumentsCase{"LastWithoutValueIgnored", {"--bundle", "/b", "--bundle"}, false, {"", "/b", "", ""}},
    ArgumentsCase{"CaseSensitive", {"--Bundle", "/b"}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct JsonCase {
    const char* name;
    // `bytes` need not be valid UTF-8, and `text` includes the surrounding quotes.
    std::string bytes;
    std::string text;
};

class JsonText : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonText, EscapesAndKeepsTheLineValidUtf8) {
    EXPECT_EQ(json(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Bytes, JsonText, ::testing::Values(
    JsonCase{"Plain", "Gain", "\"Gain\""},
    JsonCase{"Empty", "", "\"\""},
    JsonCase{"QuoteBackslashLineFeedTab", "a\"b\\c\nd\te", "\"a\\\"b\\\\c\\nd\\u0009e\""},
    JsonCase{"OtherControls", std::string("\x01\x1f\r", 3), "\"\\u0001\\u001f\\u000d\""},
    JsonCase{"Utf8Unchanged", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9", "\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9\""},
    JsonCase{"Latin1Byte", "Caf\xE9!", "\"Caf\\ufffd!\""},
    JsonCase{"CutSequenceEachByte", "\xE2\x82", "\"\\ufffd\\ufffd\""},
    JsonCase{"StrayContinuation", "a\x80", "\"a\\ufffd\""},
    JsonCase{"Overlong", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
    JsonCase{"Surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    JsonCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    JsonCase{"DeleteKept", "\x7f", "\"\x7f\""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the program --------------------------------------------------------------------------

struct DescribeCase {
    const char* name;
    std::string format;
    std::string bundle;
    int status;
    std::string parsed;  // what python3 reads, written back canonically
};

class DescribeProgram : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeProgram, PrintsOneLineThatParsesWithItsStatus) {
    const auto& c = GetParam();
    // Only bundles under /usr/lib come from an installed package, so only those rows may be
    // skipped. A missing file elsewhere is either the point of the row or a real failure.
    if (c.bundle.starts_with("/usr/lib/") && !std::filesystem::exists(c.bundle))
        GTEST_SKIP() << "zam-plugins is not installed (no " << c.bundle << ")";
    const auto ran = runProgram({QUORL_PLUGIN_HOST, "--describe", c.format, c.bundle});
    EXPECT_EQ(ran.status, c.status);
    ASSERT_FALSE(ran.out.empty());
    // The first newline must also be the last character, which rules out a second line and a
    // missing line end in one check.
    EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1) << "exactly one line: " << ran.out;
    // The search covers the values as well, so a new row whose names contain a colon and a space
    // would fail here.
    EXPECT_EQ(ran.out.find(": "), std::string::npos) << "no spaces outside the values";
    EXPECT_EQ(throughPython(ran.out), c.parsed);
}

INSTANTIATE_TEST_SUITE_P(Bundles, DescribeProgram, ::testing::Values(
    DescribeCase{"ZamClap", "clap", "/usr/lib/clap/ZamCompX2.clap", 0,
                 R"([{"id": "com.zamaudio.ZamCompX2", "name": "ZamCompX2", "vendor": "Damien Zammit", "version": "", )"
                 R"("role": "effect", "categories": "audio-effect compressor stereo"}])"},
    DescribeCase{"ZamVst3", "vst3", "/usr/lib/vst3/ZaMaximX2.vst3", 0,
                 R"([{"id": "2046504473616C6332584D5A00000000", "name": "ZaMaximX2", "vendor": "Damien Zammit", )"
                 R"("version": "4.1.0", "role": "effect", "categories": "Fx|Dynamics|Stereo"}])"},
    DescribeCase{"FormatInCapitals", "VST3", "/usr/lib/vst3/ZaMaximX2.vst3", 2, R"({"error": "Unknown format"})"},
    DescribeCase{"AudioUnitsAreNotDescribed", "au", "/b", 2, R"({"error": "Unknown format"})"},
    DescribeCase{"MissingBundle", "clap", "/nowhere/missing.clap", 2, R"({"error": "The bundle couldn't be loaded"})"},
    DescribeCase{"EmptyFactory", "clap", QUORL_NAME_FIXTURE_EMPTY, 2, R"({"error": "The bundle has no plug-ins"})"},
    DescribeCase{"OddNames", "clap", QUORL_NAME_FIXTURE, 0,
                 R"([{"id": "org.quorl.names.\"odd\"", "name": "Say \"hi\" \\ back\nnext\tcol", )"
                 R"("vendor": "Caf\u00e9 S\u00fc\u00df", "version": "1.0 \ufffdt\ufffd", "role": "effect", )"
                 R"("categories": "audio-effect tab\there"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// What plug-ins print while they load goes to standard error, never into the scanner's line.
TEST(DescribeProgramOutput, StandardOutputHoldsOnlyTheLine) {
    const auto ran = runProgram({QUORL_PLUGIN_HOST, "--describe", "clap", QUORL_NAME_FIXTURE});
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(ran.out.starts_with("[{\"id\":")) << ran.out;
    EXPECT_TRUE(ran.out.ends_with("}]\n")) << ran.out;
    // Proves that the fixture really printed something. Without this, a clean standard output
    // would say nothing about where such text goes.
    EXPECT_NE(ran.err.find("name fixture: loaded"), std::string::npos) << ran.err;
}

} // namespace
} // namespace quorl::pluginhost
