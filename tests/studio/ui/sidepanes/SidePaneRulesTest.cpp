/*
 * Checks the rules behind the side panes as plain functions, without building a widget or a
 * session. Small helpers make a history or a project state in memory, a static function of
 * HistoryList, InspectorPanel or ProjectPane works on it, and the result is reduced to ids,
 * numbers or texts that can be compared with literals. The history, width and sort rules run as
 * tables of named cases, so a new case is one more row in a table. The stored width is read
 * through a real Preferences object on a temporary file, and the last test checks the sort keys
 * for names on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "studio/model/seams/Preferences.h"
#include "studio/model/text/NaturalOrder.h"
#include "studio/ui/history/HistoryList.h"
#include "studio/ui/inspector/InspectorPanel.h"
#include "studio/ui/library/ProjectPane.h"

#include <QTemporaryDir>

namespace {

using quorl::studio::AudioSource;
using quorl::studio::HistoryEntry;
using quorl::studio::HistoryList;
using quorl::studio::InspectorPanel;
using quorl::studio::ProjectPane;

// ---------------------------------------------------------------- history walks

// A mirror from (id, parent) pairs in mirror order; child counts follow the parents.
std::vector<HistoryEntry> mirror(const std::vector<std::pair<std::string, std::string>>& steps, const std::string& head) {
    std::vector<HistoryEntry> history;
    for (const auto& [id, parent] : steps) {
        HistoryEntry entry;
        entry.id = id;
        entry.parentID = parent;
        entry.label = "Step " + id;
        entry.isHead = id == head;
        history.push_back(entry);
    }
    // Children are counted in a second pass because a parent may stand later in the mirror than
    // its child, as b does for a in the looping case. A root's empty parentID equals no id, so it
    // adds to no count. An entry left at 0 is a leaf; in the loop a and b each count one child, so
    // neither is.
    for (auto& entry : history)
        for (const auto& other : history)
            if (other.parentID == entry.id) ++entry.childCount;
    return history;
}

// c1 … cN, each the child of the one before.
std::vector<std::pair<std::string, std::string>> chain(int n, int from = 1) {
    std::vector<std::pair<std::string, std::string>> steps;
    // Only c1 is a root. A chain that starts later hangs on the step before it: chain(2, 3) gives
    // c3 under c2 and c4 under c3, and c2 itself has to come from elsewhere.
    for (int i = from; i < from + n; ++i) steps.emplace_back("c" + std::to_string(i), i == 1 ? "" : "c" + std::to_string(i - 1));
    return steps;
}

std::vector<std::string> ids(const std::vector<const HistoryEntry*>& entries) {
    std::vector<std::string> out;
    for (const auto* entry : entries) out.push_back(entry->id);
    return out;
}

struct WalkCase {
    std::string name;
    // A function rather than the list itself, so the steps are built when the test runs and not
    // while the cases are registered.
    std::function<std::vector<std::pair<std::string, std::string>>()> steps;
    std::string head;
    std::optional<std::string> redoTarget;
    std::size_t pathSize;
    // Path steps the list leaves out at its old end; pathSize counts only those shown, so the two
    // add up to the whole walk from the head to its root.
    std::size_t earlierHidden;
    std::string firstShown; // empty: no path
    std::vector<std::string> redo;
    std::vector<std::string> branches;
};

class HistoryWalks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(HistoryWalks, ShowPathRedoAndOtherBranches) {
    const WalkCase& c = GetParam();
    // The rows hold pointers to entries, so the history and the lookup stay in locals that live
    // until the last check.
    const auto history = mirror(c.steps(), c.head);
    const HistoryList::Lookup lookup(history);
    const auto rows = HistoryList::rows(lookup, c.head, c.redoTarget);
    // Counts the whole mirror, whatever is shown: with thirteen tips on c1 it is 14, though the
    // path has one row and the branches twelve.
    EXPECT_EQ(rows.steps, history.size());
    EXPECT_EQ(rows.path.size(), c.pathSize);
    EXPECT_EQ(rows.earlierHidden, c.earlierHidden);
    if (c.firstShown.empty()) {
        EXPECT_TRUE(rows.path.empty());
    } else {
        // Stops the case here when the path is empty, because front() and back() on an empty
        // vector are undefined.
        ASSERT_FALSE(rows.path.empty());
        EXPECT_EQ(rows.path.front()->id, c.firstShown);
        EXPECT_EQ(rows.path.back()->id, c.head) << "the path ends at the head";
    }
    EXPECT_EQ(ids(rows.redo), c.redo);
    EXPECT_EQ(ids(rows.branches), c.branches);
}

// Both ends are included: range(8, 10) is c8, c9 and c10. The redo case cut at ten expects
// range(2, 11), which is ten ids; c12 to c15 are left over, so the tip c15 appears as a branch
// instead.
std::vector<std::string> range(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("c" + std::to_string(i));
    return out;
}

// The path is walked back from the head, shows at most 40 steps and is listed oldest first. With
// 41 steps c41 back to c2 fit, and c1 is the one hidden. In the parent loop the walk from a
// reaches b and stops on meeting a again, which gives b, a.
INSTANTIATE_TEST_SUITE_P(
    Mirrors, HistoryWalks,
    ::testing::Values(
        WalkCase{"OneCommit", [] { return chain(1); }, "c1", std::nullopt, 1, 0, "c1", {}, {}},
        WalkCase{"FortyOneSteps", [] { return chain(41); }, "c41", std::nullopt, 40, 1, "c2", {}, {}},
        // Three undos: the undone steps come back in order; the old tip, a redo row, is no
        // branch besides.
        WalkCase{"ThreeUndos", [] { return chain(10); }, "c7", "c8", 7, 0, "c1", range(8, 10), {}},
        // A fork at c2: redo follows the child that comes last in the mirror.
        WalkCase{"ForkFollowsLatestChild",
                 [] {
                     // c2 now has two children, c3 and d3. Redo runs d3, d4, and the other side is
                     // represented by its leaf c4 alone; c3 has a child and so gets no row.
                     auto steps = chain(4);
                     steps.emplace_back("d3", "c2");
                     steps.emplace_back("d4", "d3");
                     return steps;
                 },
                 "c2", "d3", 2, 0, "c1", {"d3", "d4"}, {"c4"}},
        WalkCase{"RedoCutAtTen", [] { return chain(15); }, "c1", "c2", 1, 0, "c1", range(2, 11), {"c15"}},
        WalkCase{"ThirteenTipsShowTheLastTwelve",
                 [] {
                     // Thirteen leaves on the head, one more than the list takes. The cut drops
                     // the first in mirror order, t1, and the rest keep that order.
                     auto steps = chain(1);
                     for (int i = 1; i <= 13; ++i) steps.emplace_back("t" + std::to_string(i), "c1");
                     return steps;
                 },
                 "c1", std::nullopt, 1, 0, "c1", {},
                 {"t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12", "t13"}},
        // A head the mirror lacks: no path, and every leaf is another branch.
        WalkCase{"HeadMissing", [] { return chain(3); }, "gone", std::nullopt, 0, 0, "", {}, {"c3"}},
        WalkCase{"RedoTargetMissing", [] { return chain(3); }, "c3", "gone", 3, 0, "c1", {}, {}},
        // A corrupt mirror whose parents loop must still end.
        WalkCase{"ParentLoopEnds", [] { return std::vector<std::pair<std::string, std::string>>{{"a", "b"}, {"b", "a"}}; },
                 "a", std::nullopt, 2, 0, "b", {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(HistoryTexts, CountsInDecimalWithTheirOwnWording) {
    EXPECT_EQ(HistoryList::stepsText(41), QStringLiteral("41 steps"));
    // The plural stays even for a count of 1.
    EXPECT_EQ(HistoryList::earlierText(1), QStringLiteral("1 earlier steps on this branch"));
}

// ---------------------------------------------------------------- inspector width

struct DragCase {
    const char* name;
    // Travel to the right is positive and narrows the panel, so the width is start minus travel,
    // kept within 230 to 480.
    double start, travel, width;
};
class InspectorWidth : public ::testing::TestWithParam<DragCase> {};

TEST_P(InspectorWidth, AfterDragIsClampedAndReadsBadStartsAsTheDefault) {
    const DragCase& c = GetParam();
    EXPECT_EQ(InspectorPanel::widthAfterDrag(c.start, c.travel), c.width);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Worked through: 264 - (-40) = 304, while 264 - 100 = 164 is raised to 230. A start that is NaN,
// infinite or negative is replaced by 264 before the travel counts, so infinity with -10 gives
// 274. A NaN travel counts as none and leaves 300.
INSTANTIATE_TEST_SUITE_P(Drags, InspectorWidth,
                         ::testing::Values(DragCase{"LeftWidens", 264, -40, 304}, DragCase{"RightStopsAtMinimum", 264, 100, 230},
                                           DragCase{"NoTravelClampsWideStart", 900, 0, 480},
                                           DragCase{"NoTravelClampsNarrowStart", 100, 0, 230},
                                           DragCase{"NanStart", nan, 0, 264}, DragCase{"NegativeStart", -20, 0, 264},
                                           DragCase{"InfiniteStart", inf, -10, 274}, DragCase{"NanTravel", 300, nan, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InspectorWidth, StoredWidthFallsBackOnlyForNoUsableNumber) {
    // Declared before the preferences so that it is destroyed after them; the folder is deleted
    // with this object, and the preferences file lies in it.
    QTemporaryDir folder;
    quorl::studio::Preferences preferences(folder.filePath("prefs.ini").toStdString());
    EXPECT_EQ(InspectorPanel::storedWidthOf(preferences), 264);
    // A width out of range but above 0 is shown as stored (capped only by the window).
    for (const auto& [stored, read] : std::vector<std::pair<double, double>>{{900, 900}, {100, 100}, {-5, 264}, {0, 264}}) {
        // 900 and 100 lie outside the 230 to 480 of a drag and still come back unchanged: reading
        // does not clamp, only a drag does. -5 and 0 are no usable width and give the default.
        preferences.set("inspectorWidth", stored);
        EXPECT_EQ(InspectorPanel::storedWidthOf(preferences), read) << stored;
    }
    // Stored as text, not as a number, so the fallback also has to cover a value that names no
    // finite number.
    preferences.set("inspectorWidth", std::string("nan"));
    EXPECT_EQ(InspectorPanel::storedWidthOf(preferences), 264);
}

TEST(InspectorWidth, ShownIsTheLiveOrStoredWidthCapped) {
    // The arguments are the stored width, the live width of a running drag and the cap. A live
    // width replaces the stored one and the cap is applied last: 900 becomes 366 under the cap, a
    // live 300 is already below it, and without a cap the live 400 stands.
    EXPECT_EQ(InspectorPanel::shownWidth(900, std::nullopt, 366), 366);
    EXPECT_EQ(InspectorPanel::shownWidth(900, 300, 366), 300);
    EXPECT_EQ(InspectorPanel::shownWidth(264, 400, std::nullopt), 400);
}

// ---------------------------------------------------------------- project pane rules

quorl::studio::Processor device(const std::string& id, const std::string& name) {
    quorl::studio::Processor p;
    p.id = id;
    p.name = name;
    return p;
}

// A track "Drums" with a compressor and a reverb, a track "Bass" with none, the master with a
// limiter when asked.
quorl::studio::ProjectState drumsProject(bool masterDevice) {
    quorl::studio::ProjectState state;
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"t1", "Drums"}, {"t2", "Bass"}}) {
        quorl::studio::Track track;
        track.id = id;
        track.name = name;
        state.tracks.edit().notes.push_back(track);
    }
    // A reference to the list, not to an element: adding devices may move the elements, so they
    // are reached again by index or back() once they are in.
    auto& devices = state.processors.edit().notes;
    devices.push_back(device("d1", "Compressor"));
    devices.push_back(device("d2", "Reverb"));
    devices[0].trackID = devices[1].trackID = "t1";
    if (masterDevice) {
        devices.push_back(device("m1", "Limiter"));
        // The master is no entry in tracks; its devices are recognised by this track id, which is
        // also the id its row carries in the expected results.
        devices.back().trackID = "@master";
    }
    return state;
}

// The rows for a search: each track's id and the ids of the devices it lists.
std::vector<std::pair<std::string, std::vector<std::string>>> shownRows(const quorl::studio::ProjectState& state,
                                                                         const QString& search) {
    // Each match points to its group, so the groups are kept in a local for the whole loop instead
    // of being passed on as a temporary.
    const auto groups = ProjectPane::trackGroups(state);
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& match : ProjectPane::matchingTracks(groups, search)) {
        std::vector<std::string> devices;
        // shown holds positions in the group's device list, not ids, and keeps their order.
        for (const auto index : match.shown) devices.push_back(match.group->devices[index].id);
        out.emplace_back(match.group->track.id, devices);
    }
    return out;
}

using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST(ProjectPaneMatching, TracksByNameOrDeviceAndTheMasterByItsWord) {
    const auto state = drumsProject(true);
    // An empty search lists everything, including a track that has no devices, with the master
    // last.
    EXPECT_EQ(shownRows(state, QString()), (Rows{{"t1", {"d1", "d2"}}, {"t2", {}}, {"@master", {"m1"}}}));
    // Found by name: every device; found by a device: only the matching ones.
    EXPECT_EQ(shownRows(state, QStringLiteral("drU")), (Rows{{"t1", {"d1", "d2"}}}));
    EXPECT_EQ(shownRows(state, QStringLiteral("COMP")), (Rows{{"t1", {"d1"}}}));
    EXPECT_EQ(shownRows(state, QStringLiteral("Mas")), (Rows{{"@master", {"m1"}}}));
    EXPECT_EQ(shownRows(state, QStringLiteral("limit")), (Rows{{"@master", {"m1"}}}));
    EXPECT_EQ(shownRows(state, QStringLiteral("zzz")), Rows{});
    // No master row without a master device, whatever the search.
    EXPECT_EQ(shownRows(drumsProject(false), QStringLiteral("Master")), Rows{});
    // Two rows, the two tracks: the master is left out of the unfiltered list too.
    EXPECT_EQ(shownRows(drumsProject(false), QString()).size(), 2u);
}

TEST(ProjectPaneMatching, NoteTracksWithoutAnInstrumentPlayTheBuiltInKeys) {
    quorl::studio::Track keys;
    keys.id = "t1";
    keys.input.notes = true;
    // Having a device is not enough to silence the built-in keys; the delay is an effect and plays
    // no notes.
    EXPECT_TRUE(ProjectPane::playsDefaultKeys(keys, {device("e", "Delay")}));
    auto sampler = device("s", "Sampler");
    // The patch makes this device an instrument, not its name.
    sampler.samplerPatch = "v=1";
    EXPECT_FALSE(ProjectPane::playsDefaultKeys(keys, {device("e", "Delay"), sampler}));
    keys.input.notes = false;
    // An empty device list alone does not call for the keys: the track must take notes as well.
    EXPECT_FALSE(ProjectPane::playsDefaultKeys(keys, {}));
}

TEST(ProjectPaneTexts, ManualPagesDetailsAndCounts) {
    // The maker's name in front is dropped, letters become lower case and each run of other
    // characters turns into one dash, with none left at the end: "EQ  (3-Band)" becomes eq-3-band.
    EXPECT_EQ(ProjectPane::manualPage("Quorl Big Room Reverb"), "device-big-room-reverb");
    EXPECT_EQ(ProjectPane::manualPage("EQ  (3-Band)"), "device-eq-3-band");
    // Lengths are shown at 48000 frames a second: 216000 / 48000 = 4.5, so 0:04.500. For an unused
    // source the word takes the place of the count.
    EXPECT_EQ(ProjectPane::sourceDetail(false, 3, 216000), QStringLiteral("3×  0:04.500"));
    EXPECT_EQ(ProjectPane::sourceDetail(true, 0, 96000), QStringLiteral("unused  0:02.000"));
    EXPECT_EQ(ProjectPane::sourceExplanation(false, 0),
              QStringLiteral("0 clips use it. Drag it onto the arrangement or a sampler."));
    EXPECT_EQ(ProjectPane::sourceExplanation(false, 1), QStringLiteral("1 clip uses it. Drag it onto the arrangement or a sampler."));
    EXPECT_EQ(ProjectPane::footerText(1), QStringLiteral("1 unused · Remove…"));
    EXPECT_EQ(ProjectPane::removeAllTitle(0), QStringLiteral("Remove 0 Unused Sounds…"));
    // Only the last extension is cut, so ".final" stays. A leading dot begins a name and not an
    // extension, which keeps ".hidden" whole.
    EXPECT_EQ(ProjectPane::sourceName("/audio/Take 2.final.wav"), QStringLiteral("Take 2.final"));
    EXPECT_EQ(ProjectPane::sourceName("/audio/.hidden"), QStringLiteral(".hidden"));
    EXPECT_EQ(ProjectPane::revealFolder("/audio/songs/run.desktop"), QStringLiteral("/audio/songs"));
}

// A pool of named sources of the given lengths, and clips playing them.
quorl::studio::ProjectState pool(const std::vector<std::tuple<std::string, std::string, std::int64_t>>& sources,
                                 const std::vector<std::string>& clipSources) {
    quorl::studio::ProjectState state;
    for (const auto& [id, name, frames] : sources)
        state.sources.edit().notes.push_back(AudioSource{id, "/audio/" + name + ".wav", 2, frames});
    // Each entry of clipSources makes a clip of its own with its own id, so naming a source twice
    // gives it two uses.
    int n = 0;
    for (const auto& source : clipSources) {
        quorl::studio::AudioClip clip;
        clip.id = "clip-" + std::to_string(n++);
        clip.sourceID = source;
        state.audioClips.edit().notes.push_back(clip);
    }
    return state;
}

std::vector<std::string> sourceIDs(const std::vector<AudioSource>& sources) {
    std::vector<std::string> out;
    for (const auto& source : sources) out.push_back(source.id);
    return out;
}

struct SortCase {
    const char* name;
    std::string sort;
    QString search;
    bool unusedOnly;
    std::vector<std::string> order;
};
class SourceOrder : public ::testing::TestWithParam<SortCase> {};

TEST_P(SourceOrder, FiltersThenSortsStably) {
    // Names that compare the same ("take 2" and "Take 2") keep the order they were added in.
    const auto state = pool({{"a", "Take 10", 48000},
                             {"b", "Take 2", 96000},
                             {"c", "kick", 96000},
                             {"d", "take 2", 10},
                             {"e", "Snare", 500}},
                            {"c", "a", "c", "e", "a"});
    // Sources b and d, the two that no clip plays. The set is handed to the sort as an argument,
    // so it has to agree with the clips above.
    const std::vector<AudioSource> unused{state.sources.notes()[1], state.sources.notes()[3]};
    const SortCase& c = GetParam();
    EXPECT_EQ(sourceIDs(ProjectPane::sortedSources(state, unused, c.search, c.sort, c.unusedOnly)), c.order);
}

// The uses are a 2, c 2, e 1, b 0 and d 0, so "use" gives a, c, e, b, d. By length b and c tie at
// 96000 and stay in the order added, before a, e and d. By name "kick" and "Snare" come before the
// takes, and 2 comes before 10.
INSTANTIATE_TEST_SUITE_P(
    Sorts, SourceOrder,
    ::testing::Values(SortCase{"Added", "added", {}, false, {"a", "b", "c", "d", "e"}},
                      SortCase{"UnknownKeepsProjectOrder", "newest", {}, false, {"a", "b", "c", "d", "e"}},
                      SortCase{"NameDigitsByValueCaseIgnored", "name", {}, false, {"c", "e", "b", "d", "a"}},
                      SortCase{"LengthLongestFirstTiesAdded", "length", {}, false, {"b", "c", "a", "e", "d"}},
                      SortCase{"UseMostFirstTiesAdded", "use", {}, false, {"a", "c", "e", "b", "d"}},
                      SortCase{"SearchIgnoresCase", "added", QStringLiteral("TAKE"), false, {"a", "b", "d"}},
                      SortCase{"UnusedOnly", "name", {}, true, {"b", "d"}},
                      SortCase{"UnusedOnlyAndSearch", "added", QStringLiteral("kick"), true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pool's name order compares sort keys alone: digit runs by value, case ignored, and names
// equal that way keep the order they were added in.
TEST(NaturalOrder, SourceNamesCompareByDigitValueIgnoringCase) {
    // Only the sign of the result matters; the number itself has no meaning.
    const auto compare = [](const char* a, const char* b) {
        return quorl::studio::naturalSortKey(a).compare(quorl::studio::naturalSortKey(b));
    };
    EXPECT_LT(compare("Take 2", "Take 10"), 0);
    EXPECT_GT(compare("take 10", "Take 9"), 0);
    EXPECT_EQ(compare("KICK", "kick"), 0);
    // Leading zeros do not count, so two different names can have equal keys, and a stable sort
    // must then keep them in place.
    EXPECT_EQ(compare("Take 02", "Take 2"), 0);
    EXPECT_LT(compare("Take", "Take 1"), 0);
    // The numbers decide before the letters after them are reached: 9 is below 10, though z is
    // above a.
    EXPECT_LT(compare("a9z", "a10a"), 0);
    EXPECT_LT(compare("Äpfel 2", "äpfel 3"), 0) << "case folding beyond ASCII";
}

} // namespace
