/*
 * Feeds hand-written project texts to ProjectFile::decode and checks the message, the ok flag, the
 * revision and the state that come back. The first suite covers the framing: the header line, the
 * revision line, and which record kinds and field counts a format version knows. The second puts
 * one bad record behind a valid version 10 header and expects a refusal. Messages are compared
 * whole, so rewording one in the decoder means changing it here too. Each case decodes its own
 * text, so the cases need no order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/adapters/ProjectFile.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"

using quorl::adapters::ProjectFile;
using quorl::adapters::testing::isFreshState;

namespace {

// The refusal for anything that is not an exact header. A leading zero is judged after the size of
// the number: 010 gets this message, while 011 gets the newer-version one.
constexpr std::string_view kHeader = "Unsupported or malformed project header";
// Expected for numbers above 10 that still fit an integer. The case with 99999 has no revision
// line and still gets this message, so the version is judged before the revision is looked for. A
// number too long for any integer falls back to kHeader.
constexpr std::string_view kNewer = "This song was saved by a newer version of Quorl. Update Quorl to open it.";
// Covers three refusals that share one text: a kind word that is not known, a field count no form
// of that kind has, and a kind or form the file's version does not have. A record with an accepted
// shape but a bad value gets its kind's own message instead.
constexpr std::string_view kUnknown = "Project contains an unknown or malformed record";

struct FramingCase {
    std::string_view name;
    // Owned, not a view: v10() returns a temporary string, and a view of it would dangle by the
    // time the test runs. The name and message can be views because they point at literals.
    std::string text;
    std::string_view message;
    // Refusals leave this at 0. It needs all 64 bits: 18446744073709551615 is the largest value
    // and must decode, while one more is refused as malformed.
    std::uint64_t revision = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FramingCase. Instances are numbered, not named, and the printed name is what identifies a
// failing case once others are inserted before it.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

// The revision is 3 and not 0 so that a refusal which leaked the revision already read would show.
// No line feed is added after the records: a caller that wants one passes it.
std::string v10(std::string_view records) { return "QUORL_PROJECT\t10\nrevision\t3\n" + std::string(records); }

} // namespace

class ProjectFileFraming : public ::testing::TestWithParam<FramingCase> {};

// Every refusal returns a fresh state and revision 0, never what was read before it.
TEST_P(ProjectFileFraming, ReadsHeaderAndRevisionWithExactMessages) {
    const FramingCase& c = GetParam();
    const auto result = ProjectFile::decode(c.text);
    EXPECT_EQ(result.message, c.message);
    // Success is derived from the message, so a case cannot ask for a message and a flag that
    // disagree. The flag also tells a decoded revision 0 from the 0 of a refusal.
    EXPECT_EQ(result.ok, c.message == "Project decoded");
    EXPECT_EQ(result.revision, c.revision);
    // Holds for the accepted texts too, because none of them carries a record. An accepted case
    // with a record that changes the state would fail here.
    EXPECT_TRUE(isFreshState(result.state));
}

// Blank lines are skipped only after the revision: an empty second line is read as the revision
// and refused. The version cases pair an old header with a record that version lacks, such as an
// eight-field track under version 5.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProjectFileFraming,
    ::testing::Values(
        FramingCase{"empty", "", kHeader},
        FramingCase{"only a header", "QUORL_PROJECT\t10", "Project revision is missing"},
        FramingCase{"only a header line", "QUORL_PROJECT\t10\n", "Project revision is missing"},
        FramingCase{"header and revision", "QUORL_PROJECT\t10\nrevision\t7\n", "Project decoded", 7},
        FramingCase{"carriage returns", "QUORL_PROJECT\t10\r\nrevision\t7\r\n", "Project decoded", 7},
        FramingCase{"no final line feed", "QUORL_PROJECT\t1\nrevision\t0", "Project decoded", 0},
        FramingCase{"largest revision", "QUORL_PROJECT\t5\nrevision\t18446744073709551615\n", "Project decoded",
                    18446744073709551615u},
        FramingCase{"blank lines skipped", "QUORL_PROJECT\t10\nrevision\t2\n\n\r\n\n", "Project decoded", 2},
        FramingCase{"version 0", "QUORL_PROJECT\t0\nrevision\t1\n", kHeader},
        FramingCase{"version 010", "QUORL_PROJECT\t010\nrevision\t1\n", kHeader},
        FramingCase{"version with sign", "QUORL_PROJECT\t+9\nrevision\t1\n", kHeader},
        FramingCase{"version 11", "QUORL_PROJECT\t11\nrevision\t1\n", kNewer},
        FramingCase{"version 011", "QUORL_PROJECT\t011\nrevision\t1\n", kNewer},
        FramingCase{"version 99999", "QUORL_PROJECT\t99999\n", kNewer},
        FramingCase{"version too large for any width", "QUORL_PROJECT\t99999999999999999999999\n", kHeader},
        FramingCase{"byte order mark", "\xEF\xBB\xBFQUORL_PROJECT\t10\nrevision\t1\n", kHeader},
        FramingCase{"space for tab", "QUORL_PROJECT 10\nrevision\t1\n", kHeader},
        FramingCase{"lower-case magic", "quorl_project\t10\nrevision\t1\n", kHeader},
        FramingCase{"header trailing tab", "QUORL_PROJECT\t10\t\nrevision\t1\n", kHeader},
        FramingCase{"empty second line", "QUORL_PROJECT\t10\n\nrevision\t1\n", "Project revision is malformed"},
        FramingCase{"revision overflow", "QUORL_PROJECT\t10\nrevision\t18446744073709551616\n",
                    "Project revision is malformed"},
        FramingCase{"revision sign", "QUORL_PROJECT\t10\nrevision\t+1\n", "Project revision is malformed"},
        FramingCase{"revision trailing tab", "QUORL_PROJECT\t10\nrevision\t1\t\n", "Project revision is malformed"},
        FramingCase{"revision word", "QUORL_PROJECT\t10\nRevision\t1\n", "Project revision is malformed"},
        FramingCase{"second revision line", v10("revision\t4\n"), kUnknown},
        FramingCase{"unknown kind", v10("tracks\tt1\tA\t0\t0\t1\t0\t0\n"), kUnknown},
        FramingCase{"kind words are case-sensitive", v10("Master\t-3\n"), kUnknown},
        FramingCase{"trailing tab adds a field", v10("master\t0\t\n"), kUnknown},
        FramingCase{"seven-field track", v10("track\tt1\tA\t0\t0\t1\t0\n"), kUnknown},
        FramingCase{"six-field track before version 5", "QUORL_PROJECT\t4\nrevision\t0\ntrack\tt\tA\t0\t0\t1\n", kUnknown},
        FramingCase{"eight-field track in version 5", "QUORL_PROJECT\t5\nrevision\t0\ntrack\tt\tA\t0\t0\t1\t0\t0\n",
                    kUnknown},
        FramingCase{"clock before version 4", "QUORL_PROJECT\t3\nrevision\t0\nclock\t120\t4\t4\n", kUnknown},
        FramingCase{"asset in version 1", "QUORL_PROJECT\t1\nrevision\t0\nasset\ta\tp\t48000\t2\t10\n", kUnknown},
        FramingCase{"processor in version 2",
                    "QUORL_PROJECT\t2\nrevision\t0\nprocessor\tp\tt\t1\tTrim\t0\tq\tgain_db\t0\n", kUnknown},
        FramingCase{"midi note in version 4", "QUORL_PROJECT\t4\nrevision\t0\nmidi-note\ts\tn\t0\t60\t100\t0\t10\n",
                    kUnknown},
        FramingCase{"pitch edits in version 7", "QUORL_PROJECT\t7\nrevision\t0\nregion-pitch\tr\t\n", kUnknown},
        FramingCase{"macro in version 8", "QUORL_PROJECT\t8\nrevision\t0\nmacro\tm\tM\t0\n", kUnknown},
        FramingCase{"metadata in version 9", "QUORL_PROJECT\t9\nrevision\t0\nmetadata\ttitle\tA\n", kUnknown},
        FramingCase{"metadata key without a value", v10("metadata\ttitle\n"), kUnknown},
        FramingCase{"three-field region", v10("region\tr\tt\n"), kUnknown}));

// Both members are views, so a case must be built from literals. A line put together at run time
// would need an owned string, as in FramingCase.
struct MalformedCase {
    std::string_view line;
    std::string_view message;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.line; }

class ProjectFileMalformedRecord : public ::testing::TestWithParam<MalformedCase> {};

// Fields are parsed before any command runs, so these fail the same whatever the state.
TEST_P(ProjectFileMalformedRecord, FailsWithTheRecordKindsMessage) {
    // The lines end without a line feed, so each bad record is also the last, unterminated line of
    // its text.
    const auto result = ProjectFile::decode(v10(GetParam().line));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, GetParam().message);
    EXPECT_EQ(result.revision, 0u);
    // No other record comes before the bad one, so this checks that the failing record itself
    // leaves nothing behind.
    EXPECT_TRUE(isFreshState(result.state));
}

// A number must fill its whole field: "120,5" and "120 " are refused, not read as 120. 1e999 is
// beyond the range of a double, and 65536 is one past what 16 bits hold.
constexpr std::string_view kClock = "Musical clock record contains malformed data";
constexpr std::string_view kTempo = "Tempo change record contains malformed data";
// Flags are spelled exactly 0 or 1, so "01" and "1 " fail. A backslash must begin a known escape:
// "\x" and a lone backslash at the end of a field are both refused.
constexpr std::string_view kTrack = "Track record contains malformed data";
// Lists inside a region fail the whole record, with no message of their own. An empty entry
// between two commas, or an entry with too few or too many parts, is enough.
constexpr std::string_view kRegion = "Region record contains malformed data";
// An edit has seven parts, and six give this message. One trailing comma after a full edit is let
// through: that line gets as far as looking for its clip and fails there.
constexpr std::string_view kPitch = "Pitch edit record contains malformed data";
// The cases sit one past the MIDI limits: channel 16 where 15 is the last, key 128 and velocity
// 128 where 127 is.
constexpr std::string_view kNote = "MIDI note record contains malformed data";
constexpr std::string_view kController = "MIDI controller record contains malformed data";
constexpr std::string_view kAutomation = "Automation record contains malformed data";
// Point lists have a message apart from kAutomation, which is for the record's other fields. In
// "0:0.5,960" the first point reads well, but 960 has no value, so the list is refused.
constexpr std::string_view kPoint = "Automation point is malformed";

// The decoded project is empty, so a well-formed line that refers to something fails at the
// lookup. Sidechain value 4 is refused as malformed, while 3 parses and then finds no processor. A
// new line that parses and refers to nothing could decode, and does not belong here.
INSTANTIATE_TEST_SUITE_P(
    Records, ProjectFileMalformedRecord,
    ::testing::Values(
        MalformedCase{"clock\t120\t4\t65536", kClock}, MalformedCase{"clock\t120,5\t4\t4", kClock},
        MalformedCase{"clock\t120 \t4\t4", kClock}, MalformedCase{"clock\t1e999\t4\t4", kClock},
        MalformedCase{"tempo-change\t960\t140\tRamp", kTempo}, MalformedCase{"tempo-change\t-960\t140", kTempo},
        MalformedCase{"master\tloud", "Master record contains malformed data"},
        MalformedCase{"track\tt1\tDrums\t0\t0\t4\t0\t0", kTrack}, MalformedCase{"track\tt1\tDrums\t0\t0\t0\t0\t0", kTrack},
        MalformedCase{"track\tt1\tDrums\t0\t01\t1\t0\t0", kTrack}, MalformedCase{"track\tt1\tDrums\t0\t1 \t1\t0\t0", kTrack},
        MalformedCase{"track\tt1\tDr\\xums\t0\t0\t1\t0\t0", kTrack}, MalformedCase{"track\tt1\\\tA\t0\t0", kTrack},
        MalformedCase{"output\tt1\tb1\\", "Output record contains malformed data"},
        MalformedCase{"send\ts\tt\tb\t0\ttrue", "Send record contains malformed data"},
        MalformedCase{"input\tt1\t3\t0", "Input record contains malformed data"},
        MalformedCase{"bus-source\tb\tp\t-1", "Bus source record contains malformed data"},
        MalformedCase{"asset\ta\tp\t48000\t2\t4294967296x", "Asset record contains malformed data"},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t65", kRegion},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t0\t0:0,,48000:1920", kRegion},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t0\t0:0:1", kRegion},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t0\t48000", kRegion},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t0\t-\t0:0:0:0", kRegion},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t0\t-\t0:0:0:0:0:1", kRegion},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t0\t-\t0:0:0:0:0:3:0", kRegion},
        MalformedCase{"region\tr\tt\ta\t0\t0\t10\t0\t0\t-\t0:0:0:2:0", kRegion},
        MalformedCase{"region-pitch\tr\t0:10:60:0:0:1", kPitch},
        MalformedCase{"region-pitch\tr\t0:10:60:0:0:1:0,", "Pitch edits for a clip that isn't there"},
        MalformedCase{"midi-source\ts\t30720.0", "MIDI source record contains malformed data"},
        MalformedCase{"midi-note\ts\tn\t16\t60\t100\t0\t10", kNote},
        MalformedCase{"midi-note\ts\tn\t0\t128\t100\t0\t10", kNote},
        MalformedCase{"midi-note\ts\tn\t0\t60\t128\t0\t10", kNote},
        MalformedCase{"midi-note\ts\tn\t0\t60\t100\t0\t10\t5", kNote},
        MalformedCase{"midi-note\ts\tn\t0\t60\t100\t0\t10\t0:1:0:0", kNote},
        MalformedCase{"midi-ramp\ts\t65536\t0:1", kController}, MalformedCase{"midi-ramp\ts\t7\t0:65536", kController},
        MalformedCase{"midi-cc\ts\t7\t0:1,960", kController},
        MalformedCase{"midi-clip\tc\tt\ts\t0\t0\t10\t0\t65", "MIDI clip record contains malformed data"},
        MalformedCase{"muted-clip\tc\\", "Muted clip record contains malformed data"},
        MalformedCase{"muted-clip\tc", "Muted clip record names no clip"},
        MalformedCase{"muted-note\ts\tn\\", "Muted note record contains malformed data"},
        MalformedCase{"muted-note\ts\tn", "Muted note record names no source"},
        MalformedCase{"automation\tl\tt\tgain\t", kAutomation},
        MalformedCase{"automation\tl\tt\t1\t0:0.5,960", kPoint},
        MalformedCase{"automation\tl\tt\t1\t0:0.5,,960:1", kPoint},
        MalformedCase{"automation-of\tl\t@master\t5\t@master\t-\t0:x", kPoint},
        MalformedCase{"automation-of\tl\t@master\t5\t@mas\\xter\t-\t", kAutomation},
        MalformedCase{"plugin\tp\tt\tEQ\t2\tstock:effect:eq\t", "Plug-in record contains malformed data"},
        MalformedCase{"sampler\tp\tt\tS\t0\tsrc:a\\1", "Sampler record contains malformed data"},
        MalformedCase{"processor\tp\tt\t2\tTrim\t0\tq\tgain_db\t0", "Processor record contains malformed data"},
        MalformedCase{"sidechain\tp\tt\t4", "Sidechain record contains malformed data"},
        MalformedCase{"sidechain\tp\tt\t3", "Processor does not exist"},
        MalformedCase{"macro\tm\tM\thalf", "Macro record contains malformed data"},
        MalformedCase{"macro-target\tm\tp\t1\tx\t1", "Macro target record contains malformed data"},
        MalformedCase{"macro-target\tm\tp\t1\t0\t1", "Macro target record names no macro"},
        MalformedCase{"metadata\tartist\tA\tB\\", "Metadata record contains malformed data"},
        MalformedCase{"metadata-picture\t256\tcover.jpg\timage/jpeg\t", "Metadata picture record contains malformed data"},
        MalformedCase{"freeze\tt\ta\t-1", "Freeze record contains malformed data"},
        MalformedCase{"muted-clip\t", "EntityId must not be empty"},
        MalformedCase{"output\t\tb1", "EntityId must not be empty"}));
