#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/ScaledProjects.h"
#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "tests/core/adapters/PlainLedgerId.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"

using quorl::adapters::ProjectLedger;

namespace {

// A random change of a body and the range it was given as: the lines [start, start +
// removed) replaced, often by lines equal to some of the ones they replace, and the range
// often wider than the change, as the writer's pieces give it.
struct BodyChange {
    std::size_t start;
    std::size_t removed;
    std::vector<std::string> lines;
};

BodyChange randomChange(std::mt19937_64& random, const std::vector<std::string>& body, int serial) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    BodyChange change;
    change.start = pick(body.size());
    change.removed = pick(std::min<std::size_t>(body.size() - change.start, 6));
    for (std::size_t i = 0; i < change.removed; ++i) {
        const bool keep = pick(2) != 0;  // an unchanged line inside the range
        change.lines.push_back(keep ? body[change.start + i] : "line " + std::to_string(serial) + "-" + std::to_string(i));
    }
    for (std::size_t extra = pick(3); extra > 0; --extra) change.lines.push_back("added " + std::to_string(serial));
    if (pick(4) == 0 && !change.lines.empty()) change.lines.pop_back();
    return change;
}

// The id a commit had before keyframes shared their lines. A keyframe must also hold the
// whole body.
using quorl::adapters::testing::plainId;

void expectStoredAsBefore(const ProjectLedger& ledger, const std::vector<std::string>& body, int step,
                          std::uint64_t seed) {
    const quorl::adapters::LedgerCommit& last = ledger.commits.back();
    ASSERT_EQ(last.id, plainId(last)) << "step " << step << " seed " << seed;
    if (last.keyframe) {
        ASSERT_EQ(last.lines, body) << "step " << step << " seed " << seed;
    }
}

std::vector<std::string> applied(const std::vector<std::string>& body, const BodyChange& change) {
    std::vector<std::string> next(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(change.start));
    next.insert(next.end(), change.lines.begin(), change.lines.end());
    next.insert(next.end(), body.begin() + static_cast<std::ptrdiff_t>(change.start + change.removed), body.end());
    return next;
}

} // namespace

// A commit given as a change must be the very commit the whole body gives: same hunk,
// same id, same head body, across keyframes and unchanged bodies.
TEST(LedgerChange, GivesTheCommitOfTheWholeBody) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("ledger change");
    std::mt19937_64 random(seed);
    std::vector<std::string> body;
    // Repeated lines on purpose, over several chunks of a keyframe's lines.
    for (int i = 0; i < 300; ++i) body.push_back("line " + std::to_string(i % 7));
    ProjectLedger whole(body, "Root", "test", 1);
    ProjectLedger changed(body, "Root", "test", 1);
    for (int step = 0; step < 400; ++step) {
        const BodyChange change = randomChange(random, changed.headBody.toVector(), step);
        const std::vector<std::string> next = applied(changed.headBody.toVector(), change);
        const std::string label = "Step " + std::to_string(step);
        const bool a = whole.commit(next, label, "test", 100 + step);
        const bool b = changed.commitChange(change.start, change.removed, change.lines, label, "test", 100 + step);
        ASSERT_EQ(a, b) << "step " << step << " seed " << seed;
        ASSERT_EQ(changed.head, whole.head) << "step " << step << " seed " << seed;
        ASSERT_EQ(changed.headBody, next) << "step " << step << " seed " << seed;
        ASSERT_EQ(changed.commits.back(), whole.commits.back()) << "step " << step << " seed " << seed;
        if (a) expectStoredAsBefore(changed, next, step, seed);
        // The step back a walk takes uses the lines the change replaced.
        if (a && step % 7 == 0) {
            const std::string here = changed.head;
            ASSERT_TRUE(changed.moveHead(*changed.parentOfHead()));
            ASSERT_TRUE(whole.moveHead(*whole.parentOfHead()));
            ASSERT_EQ(changed.headBody, whole.headBody) << "step " << step << " seed " << seed;
            ASSERT_TRUE(changed.moveHead(here));
            ASSERT_TRUE(whole.moveHead(here));
            ASSERT_EQ(changed.headBody, next) << "step " << step << " seed " << seed;
        }
    }
    EXPECT_EQ(changed.encode(), whole.encode());
}

namespace {

// Several random changes of one body, as runs against it: ascending, apart or touching,
// each given with the views commitRuns takes (into `lines`, which must outlive them).
struct Runs {
    std::vector<BodyChange> changes;
    std::vector<ProjectLedger::LineRun> runs;
};

Runs randomRuns(std::mt19937_64& random, const std::vector<std::string>& body, int serial) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    Runs out;
    std::size_t from = 0;
    for (std::size_t count = 1 + pick(3); count > 0 && from <= body.size(); --count) {
        const std::vector<std::string> rest(body.begin() + static_cast<std::ptrdiff_t>(from), body.end());
        BodyChange change = randomChange(random, rest, serial);
        change.start += from;
        from = change.start + change.removed + pick(2);
        out.changes.push_back(std::move(change));
    }
    for (const BodyChange& change : out.changes)
        out.runs.push_back({change.start, change.removed, {change.lines.begin(), change.lines.end()}});
    return out;
}

std::vector<std::string> appliedRuns(const std::vector<std::string>& body, const std::vector<BodyChange>& changes) {
    std::vector<std::string> next;
    std::size_t at = 0;
    for (const BodyChange& change : changes) {
        next.insert(next.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                    body.begin() + static_cast<std::ptrdiff_t>(change.start));
        next.insert(next.end(), change.lines.begin(), change.lines.end());
        at = change.start + change.removed;
    }
    next.insert(next.end(), body.begin() + static_cast<std::ptrdiff_t>(at), body.end());
    return next;
}

} // namespace

// A change given as several runs must be the very commit the whole body gives, and the
// walk must step back over it and forward again to the same bodies.
TEST(LedgerChange, RunsGiveTheCommitOfTheWholeBody) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("ledger runs");
    std::mt19937_64 random(seed);
    std::vector<std::string> body;
    for (int i = 0; i < 300; ++i) body.push_back("line " + std::to_string(i % 9));  // repeated lines on purpose
    ProjectLedger whole(body, "Root", "test", 1);
    ProjectLedger changed(body, "Root", "test", 1);
    for (int step = 0; step < 400; ++step) {
        const Runs runs = randomRuns(random, changed.headBody.toVector(), step);
        const std::vector<std::string> next = appliedRuns(changed.headBody.toVector(), runs.changes);
        const std::string label = "Step " + std::to_string(step);
        const bool a = whole.commit(next, label, "test", 100 + step);
        const bool b = changed.commitRuns(runs.runs, label, "test", 100 + step);
        ASSERT_EQ(a, b) << "step " << step << " seed " << seed;
        ASSERT_EQ(changed.head, whole.head) << "step " << step << " seed " << seed;
        ASSERT_EQ(changed.headBody, next) << "step " << step << " seed " << seed;
        ASSERT_EQ(changed.commits.back(), whole.commits.back()) << "step " << step << " seed " << seed;
        if (a) expectStoredAsBefore(changed, next, step, seed);
        if (a && step % 5 == 0) {
            const std::string here = changed.head;
            ASSERT_TRUE(changed.moveHead(*changed.parentOfHead()));
            ASSERT_TRUE(whole.moveHead(*whole.parentOfHead()));
            ASSERT_EQ(changed.headBody, whole.headBody) << "step " << step << " seed " << seed;
            ASSERT_TRUE(changed.moveHead(here));
            ASSERT_EQ(changed.headBody, next) << "step " << step << " seed " << seed;
            ASSERT_TRUE(whole.moveHead(here));
        }
    }
    EXPECT_EQ(changed.encode(), whole.encode());
}

// Runs that write some lines back as they were (a value set and set back, or pieces
// told apart only by their names) around the real change, with the gaps between them
// moved or not: still the commit the whole body gives, or none when nothing changed.
TEST(LedgerChange, RunsThatRewriteTheirLinesAsTheyWereGiveTheCommitOfTheWholeBody) {
    std::vector<std::string> body;
    for (int i = 0; i < 40; ++i) body.push_back("line " + std::to_string(i % 3));  // repeated lines on purpose
    const auto same = [&](std::size_t start, std::size_t count) {
        return BodyChange{start, count, {body.begin() + static_cast<std::ptrdiff_t>(start),
                                         body.begin() + static_cast<std::ptrdiff_t>(start + count)}};
    };
    const std::vector<std::vector<BodyChange>> cases = {
        {same(2, 1), {30, 1, {"new"}}},
        {same(0, 2), same(10, 3), same(39, 1)},
        {same(3, 1), {20, 0, {"added"}}, same(35, 2)},
        {{5, 0, {"added"}}, same(10, 1), {25, 1, {}}, same(35, 1)},
        {same(1, 1), {12, 2, {"line 0", "line 1"}}, same(30, 4)},
        {same(4, 2), {18, 1, {"x", "y"}}, {19, 0, {}}, same(38, 2)},
        {{0, 1, {"first"}}, same(20, 1), {39, 1, {"last"}}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        ProjectLedger whole(body, "Root", "test", 1);
        ProjectLedger changed(body, "Root", "test", 1);
        std::vector<ProjectLedger::LineRun> runs;
        for (const BodyChange& change : cases[c])
            runs.push_back({change.start, change.removed, {change.lines.begin(), change.lines.end()}});
        const std::vector<std::string> next = appliedRuns(body, cases[c]);
        const bool a = whole.commit(next, "Edit", "test", 2);
        ASSERT_EQ(changed.commitRuns(runs, "Edit", "test", 2), a) << "case " << c;
        ASSERT_EQ(changed.commits.back(), whole.commits.back()) << "case " << c;
        ASSERT_EQ(changed.headBody, next) << "case " << c;
        ASSERT_TRUE(changed.moveHead(changed.commits.front().id));
        ASSERT_EQ(changed.headBody, body) << "case " << c;
    }
}

TEST(LedgerChange, RunsOutOfOrderOrOutsideTheBodyAreRefused) {
    ProjectLedger ledger({"a", "b", "c"}, "Root", "test", 1);
    const std::string x = "x";
    using Run = ProjectLedger::LineRun;
    EXPECT_THROW(ledger.commitRuns({Run{2, 1, {x}}, Run{1, 0, {x}}}, "x", "test", 2), std::out_of_range);
    EXPECT_THROW(ledger.commitRuns({Run{0, 2, {x}}, Run{1, 1, {}}}, "x", "test", 2), std::out_of_range);
    EXPECT_THROW(ledger.commitRuns({Run{2, 2, {}}}, "x", "test", 2), std::out_of_range);
    EXPECT_FALSE(ledger.commitRuns({}, "x", "test", 2));
    EXPECT_EQ(ledger.commits.size(), 1u);
    EXPECT_EQ(ledger.headBody, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LedgerChange, ARangeOutsideTheBodyIsRefused) {
    ProjectLedger ledger({"a", "b"}, "Root", "test", 1);
    EXPECT_THROW(ledger.commitChange(3, 0, {"c"}, "x", "test", 2), std::out_of_range);
    EXPECT_THROW(ledger.commitChange(1, 2, {}, "x", "test", 2), std::out_of_range);
    EXPECT_EQ(ledger.commits.size(), 1u);
}

namespace {

// What marking a commit visited means: every step from it up to the root becomes the
// preferred child of its parent. Kept here as the whole walk, to hold the ledger's
// shortened one to it.
void markWholePath(const ProjectLedger& ledger, ProjectLedger::StringMap<std::string>& preferred, std::string id) {
    for (const auto* at = ledger.find(id); at && !at->parent.empty(); at = ledger.find(at->parent))
        preferred.insert_or_assign(at->parent, at->id);
}

} // namespace

// Commits, undo, redo, near and far checkouts, walks that mark nothing, copies and ledger
// texts read back (with stale preferences, as any older file may hold): after every step
// the preferences equal those of marking the whole path each time.
TEST(LedgerChange, MarkingVisitsGivesTheWholeWalksPreferences) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("ledger visits");
    std::mt19937_64 random(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    std::vector<std::string> body;
    for (int i = 0; i < 12; ++i) body.push_back("line " + std::to_string(i));
    ProjectLedger ledger(body, "Root", "test", 1);
    ProjectLedger::StringMap<std::string> expected;
    for (int step = 0; step < 1500; ++step) {
        const std::size_t action = pick(19);
        if (action < 9) {
            const BodyChange change = randomChange(random, ledger.headBody.toVector(), step);
            const std::vector<std::string> next = applied(ledger.headBody.toVector(), change);
            const bool made = action % 2 == 0
                ? ledger.commitChange(change.start, change.removed, change.lines, "Edit", "test", step)
                : ledger.commit(next, "Edit", "test", step);
            if (made) markWholePath(ledger, expected, ledger.head);
            // Keyframes made after checkouts, branches and reads keep the bytes and ids.
            if (made) expectStoredAsBefore(ledger, next, step, seed);
        } else if (action < 12) {
            if (auto parent = ledger.parentOfHead()) {
                ASSERT_TRUE(ledger.checkout(*parent));
                markWholePath(ledger, expected, ledger.head);
            }
        } else if (action < 14) {
            if (auto child = ledger.preferredChildOfHead()) {
                ASSERT_TRUE(ledger.checkout(*child));
                markWholePath(ledger, expected, ledger.head);
            }
        } else if (action < 16) {
            // A far or near checkout, or a walk that marks afterwards as the engine's checkout does.
            const std::string target = ledger.commits[pick(ledger.commits.size() - 1)].id;
            if (action == 14) {
                ASSERT_TRUE(ledger.checkout(target));
            } else {
                ASSERT_TRUE(ledger.moveHead(target));
                ledger.markVisited(ledger.head);
            }
            markWholePath(ledger, expected, ledger.head);
        } else if (action == 16) {
            // A move that marks nothing leaves the next mark to reach the root itself.
            ASSERT_TRUE(ledger.moveHead(ledger.commits[pick(ledger.commits.size() - 1)].id));
        } else if (action == 17) {
            ProjectLedger copy = ledger;
            ledger = copy;
        } else {
            // Read back, with some preferences pointing elsewhere as an older file may.
            std::vector<std::string> text = ledger.encode();
            if (pick(1) == 0 && ledger.commits.size() > 2) {
                const auto& commit = ledger.commits[1 + pick(ledger.commits.size() - 2)];
                text.push_back("prefer\t" + commit.parent + "\t" + commit.id);
                expected.insert_or_assign(commit.parent, commit.id);
            }
            std::string error;
            std::optional<ProjectLedger> read = ProjectLedger::decode(text, error);
            ASSERT_TRUE(read) << error << " seed " << seed;
            ASSERT_EQ(read->preferred, expected) << "step " << step << " seed " << seed;
            ledger = std::move(*read);
        }
        ASSERT_EQ(ledger.preferred, expected) << "step " << step << " action " << action << " seed " << seed;
    }
}

// The first keyframes after an open: a 64-track project's history is read back from its
// text and the head keyframe's chunks handed to the table worker, as an open does, so the
// keyframe 50 commits later meets chunks tabled, being tabled and untabled, whichever the
// worker reached; the next one meets every shared chunk tabled. Each keeps the whole body
// and the plain id.
TEST(LedgerChange, KeyframesRightAfterAnOpenKeepThePlainId) {
    const std::string text = quorl::adapters::ProjectFile::encode(
        {0, quorl::bench::scaledProject({"64 tracks", 64, 1})}, nullptr);
    const ProjectLedger saved(ProjectLedger::bodyOf(text), "Loaded", "system", 0);
    std::string error;
    std::optional<ProjectLedger> opened = ProjectLedger::decode(saved.encode(), error);
    ASSERT_TRUE(opened) << error;
    opened->tableHeadKeyframe();
    std::vector<std::size_t> trackLines;
    for (std::size_t i = 0; i < opened->headBody.size(); ++i)
        if (opened->headBody[i].starts_with("track\t")) trackLines.push_back(i);
    ASSERT_GE(trackLines.size(), 64u);
    for (int step = 1; step <= 100; ++step) {
        const std::size_t at = trackLines[static_cast<std::size_t>(step * 7) % trackLines.size()];
        std::string line = opened->headBody[at] + "\tB\xC3\xA4sse " + std::to_string(step);
        ASSERT_TRUE(opened->commitChange(at, 1, {line}, "Gain " + std::to_string(step), "native-ui", step));
        expectStoredAsBefore(*opened, opened->headBody.toVector(), step, 0);
        if (step == 50) {
            ASSERT_TRUE(opened->commits.back().keyframe);
            opened->commits.back().lines.tableNow();
        }
    }
    EXPECT_TRUE(opened->commits.back().keyframe);
}

// The ledger brings the head body along in shared chunks so a keyframe takes it at once. A
// keyframe made after the head moved elsewhere, or in a copy of the ledger, must hold the
// whole body and the plain id all the same, with the line counts changing on the way.
TEST(LedgerChange, KeyframesAfterABranchAWalkBackOrACopyHoldTheWholeBody) {
    enum class Turn { Straight, BranchAfterUndo, UndoThenRedo, CheckoutFarThenCommit, CopiedLedger };
    for (const Turn turn : {Turn::Straight, Turn::BranchAfterUndo, Turn::UndoThenRedo, Turn::CheckoutFarThenCommit,
                            Turn::CopiedLedger}) {
        const std::uint64_t seed = quorl::adapters::testing::testSeed("ledger kept body") + static_cast<int>(turn);
        std::mt19937_64 random(seed);
        std::vector<std::string> body;
        for (int i = 0; i < 400; ++i) body.push_back("line " + std::to_string(i));
        std::optional<ProjectLedger> ledger;
        ledger.emplace(body, "Root", "test", 1);
        const auto step = [&](int serial) {
            const BodyChange change = randomChange(random, ledger->headBody.toVector(), serial);
            const std::vector<std::string> next = applied(ledger->headBody.toVector(), change);
            if (ledger->commitChange(change.start, change.removed, change.lines, "Step " + std::to_string(serial),
                                     "test", 100 + serial))
                expectStoredAsBefore(*ledger, next, serial, seed);
        };
        int serial = 0;
        for (; serial < 70; ++serial) step(serial);
        const std::string early = ledger->commits[20].id;
        switch (turn) {
        case Turn::Straight:
            break;
        case Turn::BranchAfterUndo:
            for (int undo = 0; undo < 3; ++undo) ASSERT_TRUE(ledger->moveHead(*ledger->parentOfHead()));
            break;
        case Turn::UndoThenRedo: {
            const std::string here = ledger->head;
            ASSERT_TRUE(ledger->moveHead(*ledger->parentOfHead()));
            ASSERT_TRUE(ledger->moveHead(here));
            break;
        }
        case Turn::CheckoutFarThenCommit:
            ASSERT_TRUE(ledger->moveHead(early));
            break;
        case Turn::CopiedLedger: {
            const ProjectLedger copy = *ledger;
            ledger.reset();
            ledger.emplace(copy);
            break;
        }
        }
        const std::size_t before = ledger->commits.size();
        for (; serial < 240; ++serial) step(serial);
        std::size_t keyframes = 0;
        for (std::size_t at = before; at < ledger->commits.size(); ++at) keyframes += ledger->commits[at].keyframe;
        EXPECT_GE(keyframes, 3u) << "turn " << static_cast<int>(turn);
    }
}
