#include "core/adapters/ledger/ProjectLedger.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using quorl::adapters::LedgerHunk;
using quorl::adapters::ProjectLedger;
using Lines = std::vector<std::string>;

namespace {

const Lines rootBody{"clock\t120\t4\t4", "track\tt1\tDrums\t0\t0\t1\t0\t0"};
const Lines bassBody{"clock\t120\t4\t4", "track\tt1\tBass\t0\t0\t1\t0\t0"};

// A body that differs from its neighbours in one line, so every commit is a one-line hunk.
Lines bodyNumber(int n) {
    Lines body{"clock\t120\t4\t4"};
    for (int i = 0; i < 5; ++i) body.push_back("track\tt" + std::to_string(i) + "\tT\t0\t0\t1\t0\t0");
    body[1 + static_cast<std::size_t>(n % 5)] = "step\t" + std::to_string(n);
    if (n % 7 == 0) body.push_back("extra\t" + std::to_string(n));
    return body;
}

} // namespace

// Ids are part of the stored ledger text, so the hash and its byte layout are pinned:
// FNV-1a 64 over parent, label, origin, time, depth and lines (0xFF after each), the
// first 12 of 16 hex digits. The values were worked out independently of this code.
TEST(Ledger, CommitIdsAreContentHashesWithNextCandidateOnCollision) {
    ProjectLedger ledger(rootBody, "New project", "system", 1700000000);
    EXPECT_EQ(ledger.head, "287c4d0a2c5b");
    EXPECT_EQ(ledger.commits.front().id, "287c4d0a2c5b");

    ASSERT_TRUE(ledger.commit(bassBody, "Edit", "native-ui", 1700000001));
    EXPECT_EQ(ledger.head, "ec79827c309b");
    // The same change from the same parent in the same second (after an undo) hashes
    // alike; it takes the next candidate, hash - 0x61C8864680B583EB.
    ASSERT_TRUE(ledger.checkout("287c4d0a2c5b"));
    ASSERT_TRUE(ledger.commit(bassBody, "Edit", "native-ui", 1700000001));
    EXPECT_EQ(ledger.head, "8ab0fc35afe5");
    EXPECT_EQ(ledger.childCount("287c4d0a2c5b"), 2u);
}

// A root taken from its lines as a text makes the same ledger as the lines do, however the
// text spaces or ends them.
TEST(Ledger, RootOfTheBodysTextGivesTheRootsId) {
    const std::string clock = "clock\t120\t4\t4";
    const std::string track = "track\tt1\tDrums\t0\t0\t1\t0\t0";
    for (const std::string& text :
         {clock + "\n" + track + "\n", "\n\n" + clock + "\n\n" + track + "\n\n", clock + "\n" + track}) {
        const ProjectLedger ledger(ProjectLedger::textRoot(text, "New project", "system", 1700000000), "New project",
                                   "system", 1700000000);
        EXPECT_EQ(ledger.head, "287c4d0a2c5b") << text;
        EXPECT_EQ(ledger.headBody, rootBody) << text;
    }
}

// A root read from its body's text in one pass is the root the body's lines make: the same
// id, lines, chunks and ledger text, and a commit on it the same commit, whatever the text's
// spacing, ending or length against the chunk size.
TEST(Ledger, RootReadFromItsTextIsTheRootItsLinesMake) {
    const auto numbered = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "track\tt" + std::to_string(i) + "\tT\t0\t0\t1\t0\t0\n";
        return text;
    };
    const std::string clock = "clock\t120\t4\t4";
    const std::string track = "track\tt1\tDrums\t0\t0\t1\t0\t0";
    const std::string texts[] = {"", "\n\n", clock + "\n" + track + "\n", "\n\n" + clock + "\n\n" + track + "\n\n",
                                 clock + "\n" + track, numbered(63), numbered(64), numbered(65),
                                 numbered(64 * 32) + "\n" + numbered(70)};
    for (const std::string& text : texts) {
        const Lines lines = ProjectLedger::bodyOf("QUORL_PROJECT\t1\nrevision\t0\n" + text);
        ProjectLedger fromText(ProjectLedger::textRoot(text, "Opened project", "system", 1700000000), "Opened project",
                               "system", 1700000000);
        ProjectLedger fromLines(lines, "Opened project", "system", 1700000000);
        const std::string label = std::to_string(lines.size()) + " lines, " + std::to_string(text.size()) + " bytes";
        EXPECT_EQ(fromText.head, fromLines.head) << label;
        EXPECT_EQ(fromText.headBody, lines) << label;
        const auto& a = fromText.commits.front().lines;
        const auto& b = fromLines.commits.front().lines;
        ASSERT_EQ(a.chunkCount(), b.chunkCount()) << label;
        for (std::size_t c = 0; c < a.chunkCount(); ++c) {
            EXPECT_EQ(a.chunkStart(c), b.chunkStart(c)) << label;
            EXPECT_EQ(a.chunkLines(c), b.chunkLines(c)) << label;
        }
        EXPECT_EQ(fromText.encode(), fromLines.encode()) << label;
        Lines next = lines;
        next.push_back("master\t-3");
        ASSERT_TRUE(fromText.commit(next, "Edit", "ui", 1700000001)) << label;
        ASSERT_TRUE(fromLines.commit(next, "Edit", "ui", 1700000001)) << label;
        EXPECT_EQ(fromText.head, fromLines.head) << label;
    }
}

TEST(Ledger, RootHoldsTheWholeBody) {
    ProjectLedger ledger(rootBody, "New project", "system", 5);
    ASSERT_EQ(ledger.commits.size(), 1u);
    const auto& root = ledger.commits.front();
    EXPECT_TRUE(root.keyframe);
    EXPECT_TRUE(root.parent.empty());
    EXPECT_EQ(root.lines, rootBody);
    EXPECT_EQ(root.depth, 0u);
    EXPECT_EQ(root.sinceKeyframe, 0u);
    EXPECT_EQ(ledger.headBody, rootBody);
    EXPECT_FALSE(ledger.parentOfHead());
    EXPECT_FALSE(ledger.preferredChildOfHead());
}

TEST(Ledger, UnchangedBodyMakesNoCommitAndMarksNothing) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    ASSERT_TRUE(ledger.commit(bassBody, "Edit", "ui", 1));
    ASSERT_TRUE(ledger.checkout(ledger.commits[0].id));
    ledger.preferred.clear();
    EXPECT_FALSE(ledger.commit(rootBody, "Edit", "ui", 2));
    EXPECT_EQ(ledger.commits.size(), 2u);
    EXPECT_EQ(ledger.head, ledger.commits[0].id);
    EXPECT_TRUE(ledger.preferred.empty());
}

struct DiffCase {
    Lines before;
    Lines after;
    std::uint32_t start;
    std::uint32_t removed;
    Lines lines;
};

class LedgerDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(LedgerDiff, OneHunkOfTheChangedMiddleRun) {
    const DiffCase& c = GetParam();
    ProjectLedger ledger(c.before, "New project", "system", 0);
    ASSERT_TRUE(ledger.commit(c.after, "Edit", "ui", 1));
    const auto& commit = ledger.commits.back();
    ASSERT_FALSE(commit.keyframe);
    ASSERT_EQ(commit.hunks.size(), 1u);
    EXPECT_EQ(commit.hunks[0], (LedgerHunk{c.start, c.removed, c.lines}));
    EXPECT_EQ(ledger.bodyAt(commit.id), c.after);
    EXPECT_EQ(ledger.bodyAt(ledger.commits[0].id), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, LedgerDiff,
    ::testing::Values(DiffCase{{"a", "b"}, {"a", "c", "b"}, 1, 0, {"c"}},
                      // The prefix covers all of old, so the suffix may not overlap it.
                      DiffCase{{"a", "a"}, {"a", "a", "a"}, 2, 0, {"a"}},
                      DiffCase{{"a", "b", "c"}, {"a"}, 1, 2, {}},
                      DiffCase{{"a", "b", "c", "d"}, {"a", "x", "y", "d"}, 1, 2, {"x", "y"}},
                      DiffCase{{"a"}, {"b"}, 0, 1, {"b"}},
                      DiffCase{{}, {"a"}, 0, 0, {"a"}}));

TEST(Ledger, EveryFiftiethCommitIsAKeyframeAndEveryBodyRebuilds) {
    ProjectLedger ledger(bodyNumber(0), "New project", "system", 0);
    for (int n = 1; n <= 120; ++n) ASSERT_TRUE(ledger.commit(bodyNumber(n), "Edit", "ui", n));
    for (int n = 0; n <= 120; ++n) {
        const auto& c = ledger.commits[static_cast<std::size_t>(n)];
        EXPECT_EQ(c.depth, static_cast<std::uint32_t>(n));
        EXPECT_EQ(c.keyframe, n % 50 == 0) << "depth " << n;
        EXPECT_EQ(c.sinceKeyframe, static_cast<std::uint32_t>(n % 50)) << "depth " << n;
        EXPECT_EQ(ledger.bodyAt(c.id), bodyNumber(n)) << "depth " << n;
    }
    EXPECT_EQ(ledger.commits[50].lines, bodyNumber(50));
}

// A keyframe holds the whole body but shares every chunk of lines the steps since the
// last keyframe left alone, whether the commit came as a whole body or as a change.
TEST(Ledger, KeyframesShareTheLinesNoStepChanged) {
    Lines body;
    for (int i = 0; i < 1000; ++i) body.push_back("note\t" + std::to_string(i));
    ProjectLedger ledger(body, "New project", "system", 0);
    for (int n = 1; n <= 100; ++n) {
        const std::size_t at = 500 + static_cast<std::size_t>(n % 3);
        body[at] = "moved\t" + std::to_string(n);
        const bool made = n % 2 == 0 ? ledger.commit(body, "Edit", "ui", n)
                                     : ledger.commitChange(at, 1, {body[at]}, "Edit", "ui", n);
        ASSERT_TRUE(made);
    }
    std::set<const void*> chunks;
    for (std::size_t at : {0u, 50u, 100u}) {
        ASSERT_TRUE(ledger.commits[at].keyframe);
        ledger.commits[at].lines.forEachChunk([&](const void* chunk, std::size_t) { chunks.insert(chunk); });
    }
    EXPECT_EQ(ledger.commits[100].lines, body);
    // The root's chunks, and one chunk of its own for each later keyframe.
    EXPECT_LE(chunks.size(), 1000 / quorl::adapters::LedgerLines::kChunkLines + 1 + 2);
}

// A ledger text may carry any sinceKeyframe; adding one in 32 bits would wrap the
// largest value to 0 and make an endless run of deltas.
TEST(Ledger, KeyframeCountdownDoesNotWrapAtThe32BitLimit) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    ledger.commits[0].keyframe = true;
    ledger.commits[0].sinceKeyframe = std::numeric_limits<std::uint32_t>::max();
    ASSERT_TRUE(ledger.commit(bassBody, "Edit", "ui", 1));
    EXPECT_TRUE(ledger.commits.back().keyframe);
    EXPECT_EQ(ledger.commits.back().sinceKeyframe, 0u);
}

TEST(Ledger, UndoAfterBranchKeepsBothChildrenAndRedoFollowsTheLastVisit) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    const std::string a = ledger.head;
    ASSERT_TRUE(ledger.commit(bassBody, "B", "ui", 1));
    const std::string b = ledger.head;
    EXPECT_EQ(ledger.parentOfHead(), a);

    ASSERT_EQ(ledger.checkout(a), rootBody); // undo
    EXPECT_EQ(ledger.preferredChildOfHead(), b);
    Lines cBody = rootBody;
    cBody.push_back("send\tt1\tbus\t0\t0\t0");
    ASSERT_TRUE(ledger.commit(cBody, "C", "ui", 2));
    const std::string c = ledger.head;
    EXPECT_EQ(ledger.childCount(a), 2u);

    ASSERT_TRUE(ledger.checkout(a));
    EXPECT_EQ(ledger.preferredChildOfHead(), c);
    ASSERT_EQ(ledger.checkout(b), bassBody);
    ASSERT_TRUE(ledger.checkout(a));
    EXPECT_EQ(ledger.preferredChildOfHead(), b);
    EXPECT_EQ(ledger.headBody, rootBody);

    // Without a remembered visit, redo takes the child made last.
    ledger.preferred.clear();
    EXPECT_EQ(ledger.preferredChildOfHead(), c);
    EXPECT_EQ(ledger.childCount(c), 0u);
}

// A ledger read from its text marks paths as the one that wrote it would, whether or not
// the head's path was all preferred when it was saved.
TEST(Ledger, ReadLedgerMarksVisitsAsTheWriterWould) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    const std::string a = ledger.head;
    ASSERT_TRUE(ledger.commit(bassBody, "B", "ui", 1));
    const std::string b = ledger.head;
    Lines third = bassBody;
    third.push_back("x");
    ASSERT_TRUE(ledger.commit(third, "C", "ui", 2));
    const std::string c = ledger.head;
    for (const bool branchPreferred : {false, true}) {
        SCOPED_TRACE(branchPreferred ? "the head's path not preferred" : "the head's path preferred");
        ProjectLedger edited = ledger;
        // A path saved with another child preferred under the root (a hand-edited or older file).
        if (branchPreferred) edited.preferred.insert_or_assign(a, "000000000000");
        std::string error;
        std::optional<ProjectLedger> read = ProjectLedger::decode(edited.encode(), error);
        ASSERT_TRUE(read) << error;
        ASSERT_TRUE(read->moveHead(b));
        read->markVisited(b);
        EXPECT_EQ(read->preferred.size(), 2u);
        EXPECT_EQ(read->preferred.at(a), b);
        EXPECT_EQ(read->preferred.at(b), c);
    }
}

// A read ledger knows the head's whole path is marked without climbing it at each visit:
// visits along that path (far back, near the root) change no preference, while a visit of
// a branch beside it at the same depth marks the branch, and the way back along the path.
TEST(Ledger, ReadLedgerTellsTheMarkedPathFromABranchBesideIt) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    std::vector<std::string> path{ledger.head};
    for (int n = 1; n <= 120; ++n) {
        ASSERT_TRUE(ledger.commit(bodyNumber(n), "Edit", "ui", n));
        path.push_back(ledger.head);
    }
    // A branch from the second commit, as deep as the third, then back to the head.
    ASSERT_TRUE(ledger.checkout(path[1]));
    ASSERT_TRUE(ledger.commit(bodyNumber(1000), "Branch", "ui", 1000));
    const std::string branch = ledger.head;
    ASSERT_TRUE(ledger.checkout(path.back()));
    std::string error;
    std::optional<ProjectLedger> read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    const auto preferred = read->preferred;
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}, std::size_t{1}, std::size_t{64}, std::size_t{119}}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(read->moveHead(path[at]));
        read->markVisited(path[at]);
        EXPECT_EQ(read->preferred, preferred);
        EXPECT_EQ(read->preferredChildOfHead(), path[at + 1]);
    }
    ASSERT_TRUE(read->moveHead(branch));
    read->markVisited(branch);
    EXPECT_EQ(read->preferred.at(path[1]), branch);
    ASSERT_TRUE(read->moveHead(path[50]));
    read->markVisited(path[50]);
    EXPECT_EQ(read->preferred.at(path[1]), path[2]);
    EXPECT_EQ(read->preferred, preferred);
}

TEST(Ledger, UnknownIdsAndBrokenHunksLeaveTheHeadAlone) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    ASSERT_TRUE(ledger.commit(bassBody, "Edit", "ui", 1));
    Lines third = bassBody;
    third.push_back("x");
    ASSERT_TRUE(ledger.commit(third, "Edit", "ui", 2));
    const auto preferred = ledger.preferred;

    EXPECT_EQ(ledger.find("nope"), nullptr);
    EXPECT_FALSE(ledger.bodyAt("nope"));
    EXPECT_FALSE(ledger.checkout("nope"));
    EXPECT_EQ(ledger.childCount("nope"), 0u);

    // A hunk that removes more lines than follow its start cannot be applied. (The ledger
    // that made the commits remembers the way back without reading that hunk; a copy, as
    // a ledger read from its text, has to rebuild.)
    const std::string middle = ledger.commits[1].id;
    ledger.commits[1].hunks[0].removed = 9;
    EXPECT_FALSE(ledger.bodyAt(middle));
    EXPECT_FALSE(ProjectLedger(ledger).checkout(middle));
    ledger.commits[1].hunks[0].removed = 1;
    ledger.commits[1].hunks[0].start = 3;
    EXPECT_FALSE(ProjectLedger(ledger).checkout(middle));
    // A parent missing on the way to the keyframe.
    ledger.commits[2].parent = "gone";
    ledger.head = middle;
    EXPECT_FALSE(ledger.checkout(ledger.commits[2].id));
    EXPECT_EQ(ledger.head, middle);
    EXPECT_EQ(ledger.preferred, preferred);
}

// Climbs to a keyframe go by the parent positions kept at append, but a parent id edited
// since names the commit the climb must reach, in every walk that climbs.
TEST(Ledger, AParentEditedToAnotherCommitIsFollowedOnEveryClimb) {
    const Lines first{"clock\t120\t4\t4", "track\tt1\tDrums\t0\t0\t1\t0\t0", "track\tt2\tKeys\t0\t0\t1\t0\t0"};
    Lines second = first;
    second[1] = "track\tt1\tBass\t0\t0\t1\t0\t0";
    Lines third = second;
    third[2] = "track\tt2\tPiano\t0\t0\t1\t0\t0";
    Lines fourth = third;
    fourth[1] = "track\tt1\tGuitar\t0\t0\t1\t0\t0";
    ProjectLedger ledger(first, "New project", "system", 0);
    const std::string root = ledger.head;
    ASSERT_TRUE(ledger.commit(second, "Edit", "ui", 1));
    ASSERT_TRUE(ledger.commit(third, "Edit", "ui", 2));
    const std::string skipping = ledger.head;
    ASSERT_TRUE(ledger.commit(fourth, "Edit", "ui", 3));
    const std::string last = ledger.head;
    // The third commit now follows the root: its body is the root's with its own change,
    // and the last one's is that with the guitar.
    ledger.commits[2].parent = root;
    Lines skipped = first;
    skipped[2] = third[2];
    Lines guitar = skipped;
    guitar[1] = fourth[1];
    // A copy remembers no way back: each step back is traced from the lines of the commit
    // before it, found by climbing through the edited step to the root.
    ProjectLedger copy(ledger);
    copy.headBody = guitar;
    ASSERT_TRUE(copy.checkout(skipping));
    EXPECT_EQ(copy.headBody, skipped);
    ASSERT_TRUE(copy.checkout(root));
    EXPECT_EQ(copy.headBody, first);
    EXPECT_EQ(copy.bodyAt(last), std::optional<Lines>(guitar));
}

TEST(Ledger, CheckpointNamesAreNormalisedBoundedAndUniqueIgnoringCase) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    const std::string a = ledger.head;
    ASSERT_TRUE(ledger.commit(bassBody, "Edit", "ui", 1));
    const std::string b = ledger.head;
    std::string error = "untouched";

    ASSERT_TRUE(ledger.setCheckpoint(a, "  Verse\tdone \n", 100, error));
    EXPECT_EQ(error, "untouched");
    ASSERT_EQ(ledger.checkpoints.size(), 1u);
    EXPECT_EQ(ledger.checkpoints[0].name, "Verse done");

    struct Refusal {
        std::string id;
        std::string name;
        std::string message;
    };
    const Refusal refusals[] = {
        {"nope", "Fine", "No such point in history"},
        {b, "   ", "A checkpoint needs a name of 1 to 120 characters"},
        {b, std::string(121, 'n'), "A checkpoint needs a name of 1 to 120 characters"},
        {b, "VERSE DONE", "Another checkpoint is called \"Verse done\""},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(ledger.setCheckpoint(r.id, r.name, 200, error)) << r.name;
        EXPECT_EQ(error, r.message);
    }
    EXPECT_EQ(ledger.checkpoints.size(), 1u);

    ASSERT_TRUE(ledger.setCheckpoint(b, std::string(120, 'n'), 300, error));
    // Naming the same commit again renames it in place and keeps the first time; its
    // own old name does not count as taken.
    ASSERT_TRUE(ledger.setCheckpoint(a, "verse DONE", 400, error));
    ASSERT_EQ(ledger.checkpoints.size(), 2u);
    EXPECT_EQ(ledger.checkpoints[0].name, "verse DONE");
    EXPECT_EQ(ledger.checkpoints[0].time, 100);

    EXPECT_TRUE(ledger.removeCheckpoint(a));
    EXPECT_FALSE(ledger.removeCheckpoint(a));
    ASSERT_EQ(ledger.checkpoints.size(), 1u);
    EXPECT_EQ(ledger.checkpoints[0].commit, b);
}

TEST(Ledger, BodyOfDropsHeaderRevisionAndEmptyLinesAndProjectTextRestoresThem) {
    EXPECT_TRUE(ProjectLedger::bodyOf("QUORL_PROJECT\t10\nrevision\t7\n").empty());
    EXPECT_TRUE(ProjectLedger::bodyOf("QUORL_PROJECT\t10").empty());
    EXPECT_EQ(ProjectLedger::bodyOf("QUORL_PROJECT\t10\nrevision\t7\nclock\t120\t4\t4\n\n"
                                    "track\tt1\r\nlast"),
              (Lines{"clock\t120\t4\t4", "track\tt1\r", "last"}));
    EXPECT_EQ(ProjectLedger::projectText({}), "QUORL_PROJECT\t10\nrevision\t0\n");
    EXPECT_EQ(ProjectLedger::projectText({"clock\t120\t4\t4", "x"}),
              "QUORL_PROJECT\t10\nrevision\t0\nclock\t120\t4\t4\nx\n");
}

namespace {

// The ledger text of `ledger`, joined, as its save view writes it.
std::string savedText(const ProjectLedger::Saved& saved) {
    std::string text;
    for (const std::string& line : saved.encode()) text.append(line).push_back('\n');
    return text;
}
std::string ledgerText(const ProjectLedger& ledger) {
    std::string text;
    for (const std::string& line : ledger.encode()) text.append(line).push_back('\n');
    return text;
}

} // namespace

// A save view writes what the ledger itself encodes, byte for byte (the preferences in the
// map's own order too), for a made ledger, a branched and walked one, and one read back
// from its text; and it stays as it was taken while the ledger goes on committing,
// walking, clearing its preferences and having stored lines edited in place.
TEST(Ledger, SaveViewWritesTheLedgerAsTakenWhileItGoesOn) {
    ProjectLedger ledger(bodyNumber(0), "Root", "test", 1);
    for (int n = 1; n <= 300; ++n) {
        ASSERT_TRUE(ledger.commit(bodyNumber(n), "Step", "test", n));
        if (n % 37 == 0) { // a branch: back three steps, commit there, and back to the tip
            const std::string tip = ledger.head;
            for (int back = 0; back < 3; ++back) ASSERT_TRUE(ledger.moveHead(*ledger.parentOfHead()));
            ASSERT_TRUE(ledger.commit(bodyNumber(1000 + n), "Branch", "test", n));
            ASSERT_TRUE(ledger.checkout(tip));
        }
    }
    EXPECT_EQ(savedText(ledger.saved()), ledgerText(ledger));

    std::string error;
    std::optional<ProjectLedger> read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    ASSERT_TRUE(read->commit(bodyNumber(5000), "After reading", "test", 5000));
    EXPECT_EQ(savedText(read->saved()), ledgerText(*read));
    ProjectLedger copy = *read;
    ASSERT_TRUE(copy.commit(bodyNumber(5001), "On a copy", "test", 5001));
    EXPECT_EQ(savedText(copy.saved()), ledgerText(copy));

    const ProjectLedger::Saved taken = ledger.saved();
    const std::string before = ledgerText(ledger);
    for (int n = 301; n <= 400; ++n) ASSERT_TRUE(ledger.commit(bodyNumber(n), "Later", "test", n));
    ASSERT_TRUE(ledger.checkout(ledger.commits[10].id));
    ledger.commits[3].label = "Edited in place";
    ledger.commits.back().hunks.clear(); // the partly filled chunk the view shares
    ledger.preferred.clear();
    EXPECT_EQ(savedText(taken), before);
    EXPECT_NE(ledgerText(ledger), before);
}

// Copies of the shared list are independent values: either may append to or edit what
// they shared (the partly filled last chunk too) without the other seeing it.
TEST(Ledger, SharedCommitListsCopyAsValues) {
    using List = quorl::adapters::SharedChunks<int, 4>;
    List a;
    for (int n = 0; n < 10; ++n) a.push_back(n);
    List b = a;
    const List::View view = a.view();
    a.push_back(10);
    b.push_back(-10);
    a[1] = 100;
    b[9] = -9;
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 100, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(std::vector<int>(b.begin(), b.end()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, -9, -10}));
    ASSERT_EQ(view.size(), 10u);
    for (std::size_t at = 0; at < view.size(); ++at) EXPECT_EQ(view[at], static_cast<int>(at));
    EXPECT_EQ(*a.rbegin(), 10);
    EXPECT_THROW(static_cast<void>(b.at(11)), std::out_of_range);
}

// A ledger read with a keyframe at its head (every 50th step) steps back from it to the
// body its parent had, and on to the parent's parent, as the ledger that wrote it does.
TEST(Ledger, ReadLedgerStepsBackFromAKeyframeHead) {
    ProjectLedger ledger(rootBody, "New project", "system", 0);
    Lines body = rootBody;
    for (int n = 1; n <= 50; ++n) {
        body.push_back("line " + std::to_string(n));
        if (n % 3 == 0) body.erase(body.begin());
        ASSERT_TRUE(ledger.commit(body, "Edit", "ui", n));
    }
    ASSERT_TRUE(ledger.find(ledger.head)->keyframe);
    std::string error;
    std::optional<ProjectLedger> read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    for (int back = 0; back < 2; ++back) {
        const std::optional<std::string> parent = read->parentOfHead();
        ASSERT_TRUE(parent);
        ASSERT_TRUE(read->moveHead(*parent));
        EXPECT_EQ(read->headBody, *ledger.bodyAt(*parent)) << "step " << back;
    }
}
