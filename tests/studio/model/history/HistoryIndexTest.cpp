#include <gtest/gtest.h>

#include "studio/model/history/HistoryIndex.h"

#include <map>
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

} // namespace
