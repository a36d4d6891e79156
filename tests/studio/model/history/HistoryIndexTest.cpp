#include <gtest/gtest.h>

#include "studio/model/history/HistoryIndex.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quorl::studio;

struct Step {
    std::string id;
    std::string parent;
    std::string label = "Edit";
    std::optional<std::string> checkpoint = std::nullopt;
    std::string origin = "ui";
    std::optional<std::string> clientName = std::nullopt;
};

// The mirror as the session delivers it: child counts from the parent links, the head marked.
std::vector<HistoryEntry> mirror(const std::vector<Step>& steps, const std::string& head) {
    std::map<std::string, int> children;
    for (const auto& step : steps) ++children[step.parent];
    std::vector<HistoryEntry> entries;
    for (const auto& step : steps) {
        HistoryEntry entry;
        entry.id = step.id;
        entry.parentID = step.parent;
        entry.label = step.label;
        entry.origin = step.origin;
        entry.childCount = children.count(step.id) ? children[step.id] : 0;
        entry.isHead = step.id == head;
        entry.checkpoint = step.checkpoint;
        entry.clientName = step.clientName;
        entries.push_back(entry);
    }
    return entries;
}

constexpr int none = -1;

struct LayoutCase {
    const char* what;
    std::vector<Step> steps;
    std::string head;
    bool collapse;
    std::vector<std::string> labels; // per row
    std::vector<int> lanes;
    std::vector<int> parents; // `none` for no parent row
    std::string path;          // '1' per row on the current path
    int laneCount;
    int branchCount;
    int headRow; // `none` for absent
    std::map<std::string, int> commitRows; // a selection of ids and their rows
};

class HistoryLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HistoryLayout, RowsLanesLinksPathAndCommits) {
    const LayoutCase& c = GetParam();
    const HistoryIndex index(mirror(c.steps, c.head), c.head, c.collapse);
    std::vector<std::string> labels;
    std::vector<int> lanes, parents;
    std::string path;
    for (std::size_t r = 0; r < index.rows().size(); ++r) {
        const auto& row = index.rows()[r];
        EXPECT_EQ(row.index, int(r));
        labels.push_back(row.label());
        lanes.push_back(row.lane);
        parents.push_back(row.parentRow.value_or(none));
        path += row.onCurrentPath ? '1' : '0';
    }
    EXPECT_EQ(labels, c.labels) << c.what;
    EXPECT_EQ(lanes, c.lanes) << c.what;
    EXPECT_EQ(parents, c.parents) << c.what;
    EXPECT_EQ(path, c.path) << c.what;
    EXPECT_EQ(index.laneCount(), c.laneCount) << c.what;
    EXPECT_EQ(index.branchCount(), c.branchCount) << c.what;
    EXPECT_EQ(index.headRow().value_or(none), c.headRow) << c.what;
    for (const auto& [id, row] : c.commitRows) EXPECT_EQ(index.rowOfCommit(id).value_or(none), row) << c.what << " " << id;
    if (c.headRow != none && std::size_t(c.headRow) < index.rows().size()) {
        EXPECT_TRUE(index.rows()[std::size_t(c.headRow)].isHead()) << c.what;
    }
}

std::vector<Step> line(int n, const std::string& label = "Edit") {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i)
        steps.push_back({"s" + std::to_string(i), i == 0 ? "" : "s" + std::to_string(i - 1), label});
    return steps;
}

std::vector<Step> masterVolumeRun() {
    std::vector<Step> steps{{"r", "", "New Project"}};
    for (int i = 1; i <= 6; ++i) steps.push_back({"m" + std::to_string(i), i == 1 ? "r" : "m" + std::to_string(i - 1), "Master Volume"});
    return steps;
}

// Sixteen children of the root: the first continues the trunk, each other one forks at row 0,
// where no lane has ended yet, so each takes a lane of its own.
std::vector<Step> sixteenChildren() {
    std::vector<Step> steps{{"r", ""}};
    for (int i = 1; i <= 16; ++i) steps.push_back({"c" + std::to_string(i), "r"});
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HistoryLayout,
    ::testing::Values(
        LayoutCase{"no entries", {}, "", true, {}, {}, {}, "", 1, 1, none, {}},
        LayoutCase{"a straight line to the head",
                   line(4), "s3", false,
                   {"Edit", "Edit", "Edit", "Edit"}, {0, 0, 0, 0}, {none, 0, 1, 2}, "1111", 1, 1, 3,
                   {{"s0", 0}, {"s3", 3}}},
        LayoutCase{"two undos back: the redo line stays in lane 0, off the path",
                   line(4), "s1", false,
                   {"Edit", "Edit", "Edit", "Edit"}, {0, 0, 0, 0}, {none, 0, 1, 2}, "1100", 1, 1, 1, {}},
        LayoutCase{"six only-child steps of one label collapse into one row",
                   masterVolumeRun(), "m6", true,
                   {"New Project", "Master Volume \u00d76"}, {0, 0}, {none, 0}, "11", 1, 1, 1,
                   {{"m1", 1}, {"m2", 1}, {"m3", 1}, {"m4", 1}, {"m5", 1}, {"m6", 1}}},
        LayoutCase{"collapsing off: one row per step",
                   masterVolumeRun(), "m6", false,
                   {"New Project", "Master Volume", "Master Volume", "Master Volume", "Master Volume", "Master Volume",
                    "Master Volume"},
                   {0, 0, 0, 0, 0, 0, 0}, {none, 0, 1, 2, 3, 4, 5}, "1111111", 1, 1, 6, {}},
        LayoutCase{"a checkpoint stands alone; a step with two children ends its run",
                   {{"r", "", "Start"}, {"a", "r", "Vol"}, {"b", "a", "Vol", "Mark"}, {"c", "b", "Vol"},
                    {"d", "c", "Vol"}, {"e", "d", "Vol"}, {"f", "d", "Vol"}},
                   "e", true,
                   {"Start", "Vol", "Vol", "Vol \u00d72", "Vol", "Vol"}, {0, 0, 0, 0, 0, 1}, {none, 0, 1, 2, 3, 3},
                   "111110", 2, 2, 4, {{"c", 3}, {"d", 3}, {"e", 4}, {"f", 5}}},
        LayoutCase{"the head ends a would-be run; its child opens a row off the path",
                   {{"r", "", "Start"}, {"a", "r", "Vol"}, {"b", "a", "Vol"}, {"c", "b", "Vol"}, {"d", "c", "Vol"}},
                   "b", true,
                   {"Start", "Vol \u00d72", "Vol \u00d72"}, {0, 0, 0}, {none, 0, 1}, "110", 1, 1, 1,
                   {{"a", 1}, {"b", 1}, {"c", 2}, {"d", 2}}},
        LayoutCase{"a fork made by undo: the child on the path continues lane 0",
                   {{"r", ""}, {"a", "r"}, {"b", "a"}, {"c", "a"}}, "c", false,
                   {"Edit", "Edit", "Edit", "Edit"}, {0, 0, 1, 0}, {none, 0, 1, 1}, "1101", 2, 2, 3, {}},
        LayoutCase{"a lane is reused once its branch has ended before the fork, not while it runs",
                   // x ends lane 1 at row 2; y forks at row 3 and reuses it; z forks at row 3
                   // too, while lane 1 now runs to row 5, so it takes lane 2; w forks at row 6,
                   // after both ended, and takes lane 1 again.
                   {{"r", ""}, {"a", "r"}, {"x", "a"}, {"b", "a"}, {"y", "b"}, {"y2", "y"}, {"c", "b"}, {"z", "b"},
                    {"w", "c"}, {"d", "c"}},
                   "d", false,
                   std::vector<std::string>(10, "Edit"), {0, 0, 1, 0, 1, 1, 0, 2, 1, 0},
                   {none, 0, 1, 1, 3, 4, 3, 3, 6, 6}, "1101001001", 3, 5, 9, {}},
        LayoutCase{"a child listed before its parent is not linked",
                   {{"r", ""}, {"c", "p"}, {"p", "r"}}, "p", false,
                   {"Edit", "Edit", "Edit"}, {0, 0, 0}, {none, none, 0}, "101", 1, 1, 2, {}},
        LayoutCase{"a repeated id: the first entry walks the path, the later row holds the id",
                   {{"r", ""}, {"a", "r", "First"}, {"a", "gone", "Second"}, {"b", "a"}}, "b", false,
                   {"Edit", "First", "Second", "Edit"}, {0, 0, 0, 0}, {none, 0, none, 2}, "1111", 1, 1, 3,
                   {{"a", 2}, {"r", 0}}},
        LayoutCase{"sixteen lanes", sixteenChildren(), "r", false,
                   std::vector<std::string>(17, "Edit"), {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                   {none, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "10000000000000000", 16, 16, 0, {}},
        LayoutCase{"a cycle of three ends the path walk",
                   {{"a", "c"}, {"b", "a"}, {"c", "b"}}, "c", true,
                   {"Edit \u00d73"}, {0}, {none}, "1", 1, 1, 0, {{"a", 0}, {"c", 0}}},
        LayoutCase{"a head missing from the entries: nothing on the path",
                   line(2), "elsewhere", false, {"Edit", "Edit"}, {0, 0}, {none, 0}, "00", 1, 1, none, {}}));

TEST(HistoryIndexValue, CopiesShareTheStepsAndOutliveTheOriginal) {
    auto original = std::make_unique<HistoryIndex>(mirror(masterVolumeRun(), "m6"), "m6", true);
    const HistoryIndex copy = *original;
    const auto* entries = copy.entries().data();
    original.reset();
    ASSERT_EQ(copy.rows().size(), 2u);
    EXPECT_EQ(copy.rows()[1].entries().data(), entries + 1);
    EXPECT_EQ(copy.rows()[1].id(), "m6");
    EXPECT_EQ(copy.rows()[1].entries().size(), 6u);
    EXPECT_EQ(copy.commitRows().size(), 7u);
}

class HistorySearch : public ::testing::Test {
protected:
    HistorySearch()
        : index(mirror({{"r", "", "New Project"},
                        {"m1", "r", "Master Volume"},
                        {"m2", "m1", "Master Volume"},
                        {"m3", "m2", "Master Volume"},
                        {"t", "m3", "Add Track", "Verse"},
                        {"p1", "t", "Pan", std::nullopt, "api:Bot", "Mixer Bot"},
                        {"p2", "p1", "Tempo", std::nullopt, "remote:iPad"},
                        {"v", "p2", "Master Volume", std::nullopt, "device:proc-1:Helper"}},
                       "v"),
                "v", true) {}
    HistoryIndex index;
};

TEST_F(HistorySearch, MatchesTrimmedCaseFreeSubstringsOncePerRow) {
    ASSERT_EQ(index.rows().size(), 6u); // r, the run m1…m3, t, p1, p2, v
    struct Query {
        const char* text;
        std::vector<int> rows;
    };
    for (const Query& q : std::vector<Query>{
             {"", {}},
             {"  \t ", {}},
             {"MASTER", {1, 5}},
             {"\tvol ", {1, 5}},
             {"ter vol", {1, 5}},      // inner spaces belong to the query
             {"volume\n", {}},          // only spaces and tabs are trimmed
             {"verse", {2}},            // a checkpoint
             {"mixer bot", {3}},        // the client's alias
             {"api:b", {3}},            // the origin itself
             {"ipad", {4}},             // a remote's name
             {"helper", {5}},           // a companion plug-in's client
             {"nothing like it", {}}}) {
        EXPECT_EQ(index.matches(q.text), q.rows) << '"' << q.text << '"';
    }
}

TEST_F(HistorySearch, AMatchInsideARunCountsOnceAndCopiesSearchAlike) {
    // Only the run's middle step carries the text (runs go by label, not by origin): the
    // run's row is listed once.
    auto entries = index.entries();
    entries[2].origin = "api:Finetuner";
    const HistoryIndex altered(entries, "v", true);
    ASSERT_EQ(altered.rows().size(), 6u);
    EXPECT_EQ(altered.matches("finetuner"), (std::vector<int>{1}));

    // A copy made after the first search shares its lower-cased texts and finds the same.
    EXPECT_EQ(index.matches("pan"), (std::vector<int>{3}));
    const HistoryIndex copy = index;
    EXPECT_EQ(copy.matches("PAN"), (std::vector<int>{3}));
}


// ---------------------------------------------------------------- extending

// Everything a layout shows, compared row by row with the steps each row holds.
void expectSameLayout(const HistoryIndex& got, const HistoryIndex& want, const std::vector<std::string>& queries) {
    ASSERT_EQ(got.rows().size(), want.rows().size());
    EXPECT_EQ(got.laneCount(), want.laneCount());
    EXPECT_EQ(got.branchCount(), want.branchCount());
    EXPECT_EQ(got.headRow(), want.headRow());
    for (std::size_t r = 0; r < want.rows().size(); ++r) {
        const auto& a = got.rows()[r];
        const auto& b = want.rows()[r];
        ASSERT_EQ(a.index, b.index);
        EXPECT_EQ(a.lane, b.lane) << "row " << r;
        EXPECT_EQ(a.parentRow, b.parentRow) << "row " << r;
        EXPECT_EQ(a.onCurrentPath, b.onCurrentPath) << "row " << r;
        EXPECT_EQ(a.isHead(), b.isHead()) << "row " << r;
        EXPECT_EQ(a.label(), b.label()) << "row " << r;
        ASSERT_EQ(a.entries().size(), b.entries().size()) << "row " << r;
        for (std::size_t e = 0; e < a.entries().size(); ++e) EXPECT_EQ(a.entries()[e], b.entries()[e]);
    }
    ASSERT_EQ(got.links().size(), want.rows().size());
    for (std::size_t r = 0; r < want.rows().size(); ++r) {
        const auto& link = got.links()[r];
        const auto& row = want.rows()[r];
        EXPECT_EQ(link.parentRow, row.parentRow.value_or(-1)) << "row " << r;
        EXPECT_EQ(link.lane, row.lane) << "row " << r;
        EXPECT_EQ(link.onCurrentPath, row.onCurrentPath) << "row " << r;
    }
    EXPECT_EQ(got.entries(), want.entries());
    EXPECT_EQ(got.commitRows().size(), want.commitRows().size());
    for (const auto& [id, row] : want.commitRows()) EXPECT_EQ(got.rowOfCommit(id), row) << id;
    for (const auto& query : queries) EXPECT_EQ(got.matches(query), want.matches(query)) << query;
}

// A session's mirror under a seeded mix of new steps (runs of like labels, some by a client,
// now and then a checkpoint), undos, checkouts of any step and checkpoints named afterwards.
// After each change, or pair of changes, the index carried forward is compared with one built
// from scratch.
struct ExtendCase {
    std::uint32_t seed;
    bool collapse;
};

class HistoryExtend : public ::testing::TestWithParam<ExtendCase> {};

TEST_P(HistoryExtend, MatchesAFullBuildAfterEveryChange) {
    const auto [seed, collapse] = GetParam();
    std::mt19937 random(seed);
    const std::vector<std::string> labels{"Master Volume", "Pan", "Add Track", "Tempo"};
    const std::vector<std::string> queries{"master", "PAN", "bot", "verse", "  tempo\t"};
    std::vector<HistoryEntry> entries;
    std::string head;
    HistoryIndex index(entries, head, collapse);
    int extensions = 0, rebuilds = 0;
    // Whether anything but new steps changed since the index was last brought up to date, as
    // the session counts it; while nothing did, half the updates take its word for it.
    bool rewritten = false;
    const auto at = [&](const std::string& id) -> HistoryEntry& {
        return *std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == id; });
    };
    const auto moveHead = [&](const std::string& id) {
        if (!head.empty()) at(head).isHead = false;
        head = id;
        if (!head.empty()) at(head).isHead = true;
    };
    for (int change = 0; change < 240; ++change) {
        const unsigned kind = random() % 20;
        if (entries.empty() || kind < 14) { // a new step on the head, like the session's refresh
            HistoryEntry entry;
            entry.id = "c" + std::to_string(entries.size());
            entry.parentID = head;
            entry.label = random() % 3 ? (entries.empty() ? labels[0] : entries.back().label) : labels[random() % 4];
            if (random() % 5 == 0) {
                entry.origin = "api:Bot";
                entry.clientName = "Mixer Bot";
            }
            if (random() % 25 == 0) entry.checkpoint = "Verse " + std::to_string(change);
            entry.date = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000 + change));
            if (!head.empty()) at(head).childCount += 1;
            entries.push_back(entry);
            moveHead(entry.id);
        } else if (kind < 17) { // undo
            if (const std::string parent = at(head).parentID; !parent.empty()) moveHead(parent);
            rewritten = true;
        } else if (kind < 19) { // checkout of any step
            moveHead(entries[random() % entries.size()].id);
            rewritten = true;
        } else { // a checkpoint named on an earlier step
            entries[random() % entries.size()].checkpoint = "Verse named " + std::to_string(change);
            rewritten = true;
        }
        // The window catches up once for changes that come together, so some arrive in pairs.
        if (random() % 3 == 0) continue;
        if (random() % 4 == 0) (void)index.matches("pan"); // sometimes the lower-cased texts exist already
        index = HistoryIndex::extended(std::move(index), entries, head, collapse, !rewritten && random() % 2 == 0);
        rewritten = false;
        (index.wasExtended() ? extensions : rebuilds) += 1;
        SCOPED_TRACE("change " + std::to_string(change));
        expectSameLayout(index, HistoryIndex(entries, head, collapse), queries);
        if (HasFatalFailure()) return;
    }
    // Most new steps extend; forks, undos, checkouts and checkpoints rebuild.
    EXPECT_GT(extensions, 40);
    EXPECT_GT(rebuilds, 20);
}

INSTANTIATE_TEST_SUITE_P(Seeded, HistoryExtend,
                         ::testing::Values(ExtendCase{1, true}, ExtendCase{2, true}, ExtendCase{3, true},
                                           ExtendCase{4, false}, ExtendCase{5, false}, ExtendCase{77, true}));

TEST(HistoryExtendEdges, RebuildsWhenExtendingCannotMatchAFullBuild) {
    // Each case starts from the index of `before` and ends at `after`; none may be extended.
    struct Case {
        const char* what;
        std::vector<Step> before, after;
        std::string headBefore, headAfter;
    };
    const std::vector<Step> base{{"r", ""}, {"a", "r"}, {"b", "a"}};
    for (const Case& c : std::vector<Case>{
             {"an earlier label changed", base, {{"r", ""}, {"a", "r", "Other"}, {"b", "a"}, {"c", "b"}}, "b", "c"},
             {"a repeated id arrives", base, {{"r", ""}, {"a", "r"}, {"b", "a"}, {"a", "b"}}, "b", "b"},
             {"the new head does not reach the old one", base, {{"r", ""}, {"a", "r"}, {"b", "a"}, {"c", "a"}}, "b", "c"},
             {"nothing new", base, base, "b", "a"},
         }) {
        SCOPED_TRACE(c.what);
        HistoryIndex before(mirror(c.before, c.headBefore), c.headBefore, true);
        const auto after = mirror(c.after, c.headAfter);
        const HistoryIndex index = HistoryIndex::extended(std::move(before), after, c.headAfter, true);
        EXPECT_FALSE(index.wasExtended());
        expectSameLayout(index, HistoryIndex(after, c.headAfter, true), {"edit", "other"});
    }
}

TEST(HistoryExtendEdges, ACopyStillAliveIsLeftAsItWas) {
    const auto before = mirror(line(3, "Pan"), "s2");
    HistoryIndex index(before, "s2", true);
    const HistoryIndex kept = index;
    auto after = before;
    after.back().isHead = false;
    after.back().childCount = 1;
    after.push_back(mirror({{"s3", "s2", "Pan"}}, "s3").front());
    index = HistoryIndex::extended(std::move(index), after, "s3", true);
    EXPECT_FALSE(index.wasExtended()); // `kept` shares the storage
    expectSameLayout(kept, HistoryIndex(before, "s2", true), {"pan"});
    // Once alone, the same step extends the run in place (an index made through `extended`
    // has room for more steps).
    HistoryIndex alone = HistoryIndex::extended(HistoryIndex(), before, "s2", true);
    alone = HistoryIndex::extended(std::move(alone), after, "s3", true);
    EXPECT_TRUE(alone.wasExtended());
    ASSERT_EQ(alone.rows().size(), 1u);
    EXPECT_EQ(alone.rows()[0].label(), "Pan \u00d74");
}

} // namespace
