/*
 * Checks the line-based text of a commit history in both directions: what encode writes, what
 * decode rebuilds, and which message a malformed text gives. Ledgers are built through commit,
 * checkout and setCheckpoint, or their records are written by hand where a particular form is
 * wanted. A commit of kind k carries its whole body as L records; one of kind d carries H records,
 * each giving a start, a number of lines removed and a number of L lines that follow. A failed
 * decode yields no ledger and sets the error text, so the failure tests look at both.
 */
#include "core/adapters/ProjectLedger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quorl::adapters::ProjectLedger;
using Lines = std::vector<std::string>;

namespace {

void expectSameLedger(const ProjectLedger& read, const ProjectLedger& written) {
    EXPECT_EQ(read.commits, written.commits);
    EXPECT_EQ(read.preferred, written.preferred);
    EXPECT_EQ(read.checkpoints, written.checkpoints);
    EXPECT_EQ(read.head, written.head);
    EXPECT_EQ(read.headBody, written.headBody);
    // The index is checked against the commits themselves: equal sizes and a lookup of each id
    // show that it maps every commit to its position and holds nothing else.
    ASSERT_EQ(read.index.size(), written.commits.size());
    for (std::size_t i = 0; i < written.commits.size(); ++i) {
        EXPECT_EQ(read.index.at(written.commits[i].id), i);
    }
}

std::optional<ProjectLedger> decode(const Lines& lines, std::string& error) {
    return ProjectLedger::decode(lines, error);
}

} // namespace

TEST(LedgerText, FreshLedgerIsHeadCommitAndBodyLines) {
    ProjectLedger ledger({"clock\t120\t4\t4", "a\\b"}, "New project", "system", 12);
    const std::string id = ledger.head;
    // A root has "-" as its parent. Tabs inside a body line are written as a backslash and a t,
    // and backslashes are doubled, so the raw tab after L stays the only field separator.
    EXPECT_EQ(ledger.encode(), (Lines{"head\t" + id,
                                      "commit\t" + id + "\t-\t12\tNew project\tsystem\tk\t0\t0",
                                      "L\tclock\\t120\\t4\\t4", "L\ta\\\\b"}));
}

TEST(LedgerText, BranchesCheckpointsAndAwkwardBytesRoundTrip) {
    const std::string awkward = "tab\there\nline\rreturn\\slash";
    ProjectLedger ledger({"clock\t120\t4\t4", awkward}, "New\tproject", "sys\\tem", -5);
    // The root is commits[0], so commit n lands at index n. Every third body ends in an extra
    // empty line that the next one lacks, so neighbouring bodies differ in length as well as in
    // text.
    for (int n = 1; n <= 60; ++n) {
        Lines body{"clock\t120\t4\t4", awkward, "step\t" + std::to_string(n)};
        if (n % 3 == 0) body.push_back("");
        ASSERT_TRUE(ledger.commit(body, "Edit " + awkward, "ui", n));
    }
    // Committing from commits[20] puts the new commit at index 61 as a sibling of commits[21]. The
    // head then moves to commits[55], which already has a child, so the redo target is compared
    // away from the tip.
    ASSERT_TRUE(ledger.checkout(ledger.commits[20].id));
    ASSERT_TRUE(ledger.commit({"branch"}, "Branch", "ui", 99));
    ASSERT_TRUE(ledger.checkout(ledger.commits[55].id));
    std::string error;
    ASSERT_TRUE(ledger.setCheckpoint(ledger.commits[3].id, "Mix\\ \"one\"", 7, error));
    ASSERT_TRUE(ledger.setCheckpoint(ledger.commits[61].id, "Branch point", 8, error));

    auto read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    expectSameLedger(*read, ledger);
    // This commit is not the head, so its body has to come from the stored records and not from
    // headBody.
    EXPECT_EQ(read->bodyAt(read->commits[61].id), (Lines{"branch"}));
    EXPECT_EQ(read->preferredChildOfHead(), ledger.preferredChildOfHead());
}

// Stored lines are read in blocks up to each backslash or tab: an escape on either side of
// a block's edge, two in a row, or one cut off or unknown past the first block, and a raw
// tab (a second field), must read as a byte at a time would.
TEST(LedgerText, EscapesAtEveryPlaceOfALongLineReadBack) {
    Lines body;
    // The escape starts at each offset from 0 to 39, and at least one y follows it, so these lines
    // never end in an escape.
    for (std::size_t at = 0; at < 40; ++at) {
        for (const char* escaped : {"\t", "\\", "\n\r", "\t\t\\"}) {
            body.push_back(std::string(at, 'x') + escaped + std::string(40 - at, 'y'));
        }
    }
    const ProjectLedger ledger(body, "Long lines", "system", 1);
    std::string error;
    const auto read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->headBody, body);

    const Lines start = {"head\tr", "commit\tr\t-\t0\tRoot\tsys\tk\t0\t0"};
    // In order: a lone backslash as the 32nd byte, an unknown escape at offset 17, a valid escape
    // at offset 16 followed by a cut one at offset 33, and a raw tab at offset 20. The third shows
    // that a good escape does not end the checking of the line.
    for (const std::string& bad : {std::string(31, 'a') + "\\", std::string(17, 'a') + "\\q" + std::string(20, 'b'),
                                   std::string(16, 'a') + "\\t" + std::string(15, 'b') + "\\",
                                   std::string(20, 'a') + "\t" + std::string(20, 'b')}) {
        Lines lines = start;
        lines.push_back("L\t" + bad);
        EXPECT_FALSE(ProjectLedger::decode(lines, error)) << bad;
        EXPECT_EQ(error, "History line is malformed") << bad;
    }
}

TEST(LedgerText, OddButValidFormsAreAccepted) {
    std::string error;
    // Records out of order, a negative time, leading zeros, an empty body line, a hunk
    // of no lines, an empty parent field for a root, and a redo entry naming nothing.
    auto read = decode({"prefer\tghost\tnobody", "commit\tr\t\t-3\tRoot\tsys\tk\t000\t0", "L\t",
                        "L\tx", "commit\td\tr\t4\tEdit\tui\td\t1\t1", "H\t0\t1\t0", "head\td"},
                       error);
    // The root's body is an empty line and "x". The hunk starts at 0, removes one line and adds
    // none, which leaves "x" as the head's body.
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->commits[0].time, -3);
    EXPECT_EQ(read->headBody, (Lines{"x"}));
    EXPECT_EQ(read->preferred.at("ghost"), "nobody");

    // The redo target may name no commit; checking it out then fails.
    auto dangling = decode({"commit\tr\t-\t0\tRoot\tsys\tk\t0\t0", "head\tr", "prefer\tr\tnobody"},
                           error);
    ASSERT_TRUE(dangling) << error;
    EXPECT_EQ(dangling->preferredChildOfHead(), "nobody");
    EXPECT_FALSE(dangling->checkout("nobody"));
}

struct BadText {
    const char* what;
    Lines lines;
    const char* message;
};

class LedgerTextErrors : public ::testing::TestWithParam<BadText> {};

TEST_P(LedgerTextErrors, ReportTheFirstFault) {
    // Starting from a stale text shows that decode replaces it; a failure that left the error
    // alone would compare "old" with the expected message.
    std::string error = "old";
    EXPECT_FALSE(ProjectLedger::decode(GetParam().lines, error));
    EXPECT_EQ(error, GetParam().message);
}

// The two records most cases build on: a root stored whole, and its child at depth 1 stored as a
// delta, whose L lines are accepted only inside a hunk.
const std::string root = "commit\tr\t-\t0\tRoot\tsys\tk\t0\t0";
const std::string delta = "commit\td\tr\t1\tEdit\tui\td\t1\t1";

// Many texts lack a head record yet expect a more specific message, because a bad record is
// reported before the missing head is. A hunk promising two lines but holding one is "truncated"
// when another record interrupts it and "incomplete" when the text ends there. The oversized
// numbers are one past their limits, 2^32 and 2^64. In the last case each record is well formed,
// but the hunk removes two lines from a body of one, so the fault appears in rebuilding the head.
INSTANTIATE_TEST_SUITE_P(
    Texts, LedgerTextErrors,
    ::testing::Values(
        BadText{"empty", {}, "History is incomplete"},
        BadText{"no commit", {"head\tr", "prefer\tr\ts"}, "History is incomplete"},
        BadText{"head names nothing", {root, "head\tq"}, "History is incomplete"},
        BadText{"no head", {root}, "History is incomplete"},
        BadText{"record inside a hunk", {root, delta, "H\t0\t0\t2", "L\ta", "head\td"},
                "History hunk is truncated"},
        BadText{"hunk cut at the end", {root, "head\td", delta, "H\t0\t0\t2", "L\ta"},
                "History is incomplete"},
        BadText{"line before any commit", {"L\tx"}, "History line is malformed"},
        BadText{"L alone", {root, "L"}, "History line is malformed"},
        BadText{"bad escape", {root, "L\ta\\x"}, "History line is malformed"},
        BadText{"escape cut at the end", {root, "L\tab\\"}, "History line is malformed"},
        BadText{"L with two fields", {root, "L\ta\tb"}, "History line is malformed"},
        BadText{"bad escape after good ones", {root, "L\ta\\tb\\\\c\\q"}, "History line is malformed"},
        BadText{"L after a delta", {root, delta, "L\tx"}, "History line is outside a hunk"},
        BadText{"H after a keyframe", {root, "H\t0\t0\t0"}, "History contains an unknown record"},
        BadText{"head with trailing tab", {root, "head\tr\t"}, "History contains an unknown record"},
        BadText{"unknown kind", {root, "tag\tr"}, "History contains an unknown record"},
        BadText{"root delta", {"commit\tr\t-\t0\tRoot\tsys\td\t0\t0"}, "History commit is malformed"},
        BadText{"duplicate id", {root, "commit\tr\tr\t0\tx\ty\td\t1\t1"},
                "History commit is malformed"},
        BadText{"parent read later", {"commit\td\tr\t1\tEdit\tui\td\t1\t1", root},
                "History commit is malformed"},
        BadText{"time with plus", {"commit\tr\t-\t+1\tRoot\tsys\tk\t0\t0"},
                "History commit is malformed"},
        BadText{"depth above 32 bits", {"commit\tr\t-\t0\tRoot\tsys\tk\t4294967296\t0"},
                "History commit is malformed"},
        BadText{"long kind", {"commit\tr\t-\t0\tRoot\tsys\tkk\t0\t0"}, "History commit is malformed"},
        BadText{"bad label escape", {"commit\tr\t-\t0\tRo\\ot\tsys\tk\t0\t0"},
                "History commit is malformed"},
        BadText{"hunk start signed", {root, delta, "H\t-1\t0\t0"}, "History hunk is malformed"},
        BadText{"hunk count above 64 bits", {root, delta, "H\t0\t0\t18446744073709551616"},
                "History hunk is malformed"},
        BadText{"checkpoint before its commit", {"checkpoint\tr\t0\tMix", root, "head\tr"},
                "History checkpoint is malformed"},
        BadText{"checkpoint names clash by case",
                {root, delta, "head\td", "checkpoint\tr\t0\tMix", "checkpoint\td\t0\tmIX"},
                "History checkpoint is malformed"},
        BadText{"checkpoint time", {root, "checkpoint\tr\tsoon\tMix"},
                "History checkpoint is malformed"},
        BadText{"hunk does not fit", {root, "L\ta", delta, "H\t0\t2\t0", "head\td"},
                "History cannot rebuild its current state"}),
    [](const ::testing::TestParamInfo<BadText>& info) {
        std::string name;
        // GoogleTest allows only letters, digits and underscores here, so "L alone" becomes
        // L_alone; two cases whose names turn out equal after this would clash. The cast is needed
        // because isalnum is undefined for negative char values.
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });
