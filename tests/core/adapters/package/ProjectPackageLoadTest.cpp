#include "core/adapters/package/ProjectPackage.h"

#include "core/adapters/ledger/ProjectLedger.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using quorl::adapters::PackageLoadResult;
using quorl::adapters::ProjectPackage;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

namespace {

const std::string project = "QUORL_PROJECT\t10\nrevision\t3\nclock\t120\t4\t4\n";
const std::string kickAsset = "asset\ta1\tmedia/Kick.wav\t48000\t2\t100\n";

class PackageLoad : public ::testing::Test {
protected:
    PackageLoadResult loadText(const std::string& text) {
        fs::create_directories(package);
        writeFile(package / "project.state", text);
        return ProjectPackage::load(package);
    }

    TempFolder dir;
    fs::path package = dir / "Songs" / "Demo";
};

} // namespace

TEST_F(PackageLoad, SectionsMayComeInAnyOrderAndRepeat) {
    const PackageLoadResult loaded = loadText(
        "QUORL_PACKAGE\t1\r\n[ledger]\n\n[settings]\r\nsetting\tgrid\t1/8\n\nsetting\tgrid\t1/16\n"
        "setting\ttab\\tkey\tline\\nvalue\\\\\n[state]\n" + project + "\n[settings]\nsetting\tz\t\n"
        "[state]\r\n" + kickAsset +
        "asset\ta2\t../Shared/Loop.wav\t48000\t2\t100\nasset\ta3\t/Library/Hat.wav\t48000\t1\t9\n");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.message, "Project loaded");
    EXPECT_EQ(loaded.contents.revision, 3u);
    EXPECT_FALSE(loaded.contents.ledger) << "an empty ledger section holds no history";
    const std::map<std::string, std::string> settings{{"grid", "1/16"}, {"tab\tkey", "line\nvalue\\"}, {"z", ""}};
    EXPECT_EQ(loaded.contents.settings, settings);
    const auto& assets = loaded.contents.state.assets;
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets[0].path, (package / "media" / "Kick.wav").string());
    EXPECT_EQ(assets[1].path, (dir / "Songs" / "Shared" / "Loop.wav").string());
    EXPECT_EQ(assets[2].path, "/Library/Hat.wav");
}

TEST_F(PackageLoad, PlainProjectTextLoadsWithoutSettingsOrHistoryAndKeepsRelativePaths) {
    fs::create_directories(package);
    writeFile(package / "Song.txt", project + kickAsset);
    const PackageLoadResult loaded = ProjectPackage::load(package / "Song.txt");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.message, "Project loaded");
    EXPECT_TRUE(loaded.contents.settings.empty());
    EXPECT_FALSE(loaded.contents.ledger);
    ASSERT_EQ(loaded.contents.state.assets.size(), 1u);
    EXPECT_EQ(loaded.contents.state.assets[0].path, "media/Kick.wav");
}

TEST_F(PackageLoad, HistoryIsDecodedAndItsMediaPathsResolved) {
    const std::string ledger =
        "[ledger]\nhead\tr\ncommit\tr\t-\t0\tOpened\tsystem\tk\t0\t0\nL\tclock\\t120\\t4\\t4\n"
        "L\tasset\\ta1\\tmedia/Old.wav\\t48000\\t2\\t100\n";
    const PackageLoadResult loaded = loadText("QUORL_PACKAGE\t1\n[state]\n" + project + ledger);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_TRUE(loaded.contents.ledger);
    const std::string resolved = "asset\ta1\t" + (package / "media" / "Old.wav").string() + "\t48000\t2\t100";
    EXPECT_EQ(loaded.contents.ledger->headBody.at(1), resolved);
    EXPECT_EQ(loaded.contents.ledger->commits.at(0).lines.at(1), resolved);
}

// Every stored line is resolved before the history builds anything from it: the head body
// rebuilt through a hunk, and the lines an undo puts back, which the read works out at once
// when the head is a keyframe, name the package's media as the keyframes do.
TEST_F(PackageLoad, HistoryStepsBuiltAtReadNameResolvedMedia) {
    const auto asset = [](const char* file) { return std::string("L\tasset\\ta1\\tmedia/") + file + "\\t48000\\t2\\t100\n"; };
    const std::string ledger = "[ledger]\nhead\tk\ncommit\tr\t-\t0\tOpened\tsystem\tk\t0\t0\nL\tclock\\t120\\t4\\t4\n" +
                               asset("Old.wav") + "commit\tk\tr\t1\tEdit\tui\tk\t1\t0\nL\tclock\\t120\\t4\\t4\n" +
                               asset("New.wav") + "commit\td\tk\t2\tEdit\tui\td\t2\t1\nH\t1\t1\t1\n" + asset("Delta.wav");
    const auto resolved = [&](const char* file) {
        return "asset\ta1\t" + (package / "media" / file).string() + "\t48000\t2\t100";
    };
    PackageLoadResult loaded = loadText("QUORL_PACKAGE\t1\n[state]\n" + project + ledger);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_TRUE(loaded.contents.ledger);
    auto& history = *loaded.contents.ledger;
    EXPECT_EQ(history.headBody.at(1), resolved("New.wav"));
    ASSERT_TRUE(history.moveHead("r"));
    EXPECT_EQ(history.headBody.at(1), resolved("Old.wav"));
    ASSERT_TRUE(history.moveHead("d"));
    EXPECT_EQ(history.headBody.at(1), resolved("Delta.wav"));
    EXPECT_EQ(history.commits.at(2).hunks.at(0).lines.at(0), resolved("Delta.wav"));
}

// The history is read on a thread of its own while the state is decoded: a file the
// history alone names in the package's media folder still counts as the package's own,
// beside the state's, and a refused history is still told once the state has decoded.
TEST_F(PackageLoad, StateAndHistoryAreReadTogether) {
    const std::string ledger = "[ledger]\nhead\tr\ncommit\tr\t-\t0\tOpened\tsystem\tk\t0\t0\nL\tclock\\t120\\t4\\t4\n"
                               "L\tasset\\ta1\\tmedia/Old.wav\\t48000\\t2\\t100\n";
    const PackageLoadResult loaded = loadText("QUORL_PACKAGE\t1\n[state]\n" + project + kickAsset + ledger);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_TRUE(loaded.contents.ledger);
    const std::set<std::string> own{(package / "media" / "Kick.wav").string(), (package / "media" / "Old.wav").string()};
    EXPECT_EQ(loaded.contents.ownMedia, own);

    const PackageLoadResult refused = loadText("QUORL_PACKAGE\t1\n[ledger]\nhead\tx\n[state]\n" + project + kickAsset);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "History is incomplete");
}

// A keyframe mostly repeats the records of the keyframe before it, and those runs are
// taken whole: a history of edits, insertions and removals over a body of many chunks reads
// back from a package as it does from its lines one by one, with the same chunks shared
// between keyframes, and so does the same file with carriage returns, where no run is taken.
TEST_F(PackageLoad, KeyframesRepeatingEarlierRecordsReadAsTheirLines) {
    std::vector<std::string> body{"clock\t120\t4\t4"};
    for (int i = 0; i < 1000; ++i) body.push_back("marker\t" + std::to_string(i) + "\tverse \\ chorus");
    quorl::adapters::ProjectLedger made(body, "Opened", "system", 0);
    // Keyframes come every 50 steps. Up to the first, lines change in place near the front;
    // up to the second, lines are also added and taken out there, moving every line after
    // them; up to the third, lines change near the back only.
    for (int n = 1; n <= 160; ++n) {
        const bool back = n > 110;
        const std::size_t at = back ? 900 + (static_cast<std::size_t>(n) * 7) % 100 : 1 + (static_cast<std::size_t>(n) * 37) % 150;
        if (n > 60 && !back && n % 10 == 0)
            body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), "marker\tnew " + std::to_string(n));
        else if (n > 60 && !back && n % 15 == 0)
            body.erase(body.begin() + static_cast<std::ptrdiff_t>(at));
        else
            body[at] = "marker\t" + std::to_string(at) + "\tedit " + std::to_string(n);
        ASSERT_TRUE(made.commit(body, "Edit", "ui", n));
    }
    std::string ledgerText;
    for (const std::string& record : made.encode()) ledgerText += record + "\n";
    const auto sharedChunks = [](const quorl::adapters::ProjectLedger& history) {
        std::vector<std::size_t> counts;
        const quorl::adapters::LedgerLines* previous = nullptr;
        for (std::size_t c = 0; c < history.commits.size(); ++c) {
            const auto& commit = std::as_const(history.commits)[c];
            if (!commit.keyframe) continue;
            if (previous != nullptr) {
                std::set<const void*> before;
                for (std::size_t k = 0; k < previous->chunkCount(); ++k) before.insert(previous->chunkId(k));
                std::size_t shared = 0;
                for (std::size_t k = 0; k < commit.lines.chunkCount(); ++k) shared += before.count(commit.lines.chunkId(k));
                counts.push_back(shared);
            }
            previous = &commit.lines;
        }
        return counts;
    };
    // The preferred children are kept in no particular order.
    const auto inOrder = [](std::vector<std::string> records) {
        const auto prefers = std::stable_partition(records.begin(), records.end(),
                                                   [](const std::string& r) { return !r.starts_with("prefer\t"); });
        std::sort(prefers, records.end());
        return records;
    };
    std::string error;
    const std::optional<quorl::adapters::ProjectLedger> lineByLine = quorl::adapters::ProjectLedger::decode(made.encode(), error);
    ASSERT_TRUE(lineByLine) << error;

    std::string withReturns = ledgerText;
    for (std::size_t at = withReturns.find('\n'); at != std::string::npos; at = withReturns.find('\n', at + 2))
        withReturns.replace(at, 1, "\r\n");
    for (const std::string& text : {ledgerText, withReturns}) {
        const PackageLoadResult loaded = loadText("QUORL_PACKAGE\t1\n[state]\n" + project + "[ledger]\n" + text);
        ASSERT_TRUE(loaded.ok) << loaded.message;
        ASSERT_TRUE(loaded.contents.ledger);
        const quorl::adapters::ProjectLedger& read = *loaded.contents.ledger;
        EXPECT_EQ(inOrder(read.encode()), inOrder(made.encode()));
        EXPECT_EQ(read.headBody, made.headBody);
        for (std::size_t c = 0; c < made.commits.size(); ++c) {
            const std::string& id = std::as_const(made.commits)[c].id;
            EXPECT_EQ(read.bodyAt(id), made.bodyAt(id)) << "commit " << c;
        }
        const std::vector<std::size_t> shared = sharedChunks(read);
        ASSERT_EQ(shared.size(), 3u);
        EXPECT_EQ(shared, sharedChunks(*lineByLine));
        for (std::size_t k = 0; k < shared.size(); ++k)
            EXPECT_GT(shared[k], 10u) << "keyframe " << k + 1 << " shares the chunks the steps before it left alone";
    }
}

// The history's records are picked out of the whole file: one split over two "[ledger]"
// sections, with other sections between them and carriage returns, reads as the whole.
TEST_F(PackageLoad, HistorySplitOverSectionsReadsAsOne) {
    const std::string first = "head\tr\ncommit\tr\t-\t0\tOpened\tsystem\tk\t0\t0\n";
    const std::string second = "L\tclock\\t120\\t4\\t4\r\n\nL\tasset\\ta1\\tmedia/Old.wav\\t48000\\t2\\t100\n";
    const PackageLoadResult whole = loadText("QUORL_PACKAGE\t1\n[state]\n" + project + "[ledger]\n" + first + second);
    const PackageLoadResult split = loadText("QUORL_PACKAGE\t1\n[ledger]\n" + first + "[settings]\nsetting\tk\tv\n[state]\n" +
                                             project + "[ledger]\r\n" + second);
    // The last part ends the file, followed by an empty section whose header has no line feed.
    const PackageLoadResult last =
        loadText("QUORL_PACKAGE\t1\n[ledger]\n" + first + "[state]\n" + project + "[ledger]\n" + second + "[ledger]");
    ASSERT_TRUE(whole.ok) << whole.message;
    ASSERT_TRUE(split.ok) << split.message;
    ASSERT_TRUE(last.ok) << last.message;
    ASSERT_TRUE(whole.contents.ledger && split.contents.ledger && last.contents.ledger);
    EXPECT_EQ(split.contents.ledger->encode(), whole.contents.ledger->encode());
    EXPECT_EQ(last.contents.ledger->encode(), whole.contents.ledger->encode());
    EXPECT_EQ(split.contents.ledger->headBody, whole.contents.ledger->headBody);
    EXPECT_EQ(split.contents.ledger->headBody.size(), 2u);
}

// Only a line that starts with '[' may name a section: brackets inside history lines do
// not end the history's section, and a settings section after it is still read.
TEST_F(PackageLoad, BracketsInsideHistoryLinesEndNoSection) {
    const PackageLoadResult loaded = loadText("QUORL_PACKAGE\t1\n[state]\n" + project +
                                              "[ledger]\nhead\tr\ncommit\tr\t-\t0\t[take 2]\tsystem\tk\t0\t0\n"
                                              "L\tclock\\t120\\t4\\t4\nL\tname[settings]\nL\tnext\n[settings]\nsetting\tgrid\t[1/8]\n");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_TRUE(loaded.contents.ledger);
    EXPECT_EQ(loaded.contents.ledger->commits[0].label, "[take 2]");
    EXPECT_EQ(loaded.contents.ledger->headBody, (std::vector<std::string>{"clock\t120\t4\t4", "name[settings]", "next"}));
    EXPECT_EQ(loaded.contents.settings, (std::map<std::string, std::string>{{"grid", "[1/8]"}}));
}

// The state text handed on with a history (the open primes its commit memo from it) is
// the state's lines as decoded, each ended by one line feed, however the file laid them out.
TEST_F(PackageLoad, StateTextHandedOnIsTheStateLinesWhateverTheLayout) {
    const std::string ledger = "[ledger]\nhead\tr\ncommit\tr\t-\t0\tOpened\tsystem\tk\t0\t0\nL\tclock\\t120\\t4\\t4\n";
    const std::string track = "track\tt1\tBass\t0\t0\t1\t0\t0\n";
    const std::string other = "track\tt2\tKeys\t0\t0\t1\t0\t0\n";
    const std::string resolvedKick = "asset\ta1\t" + (package / "media" / "Kick.wav").string() + "\t48000\t2\t100\n";
    const std::string hat = "asset\ta3\t/Library/Hat.wav\t48000\t1\t9\n";
    const std::string expected = project + track + "\n" + resolvedKick + other;
    struct Layout {
        const char* name;
        std::string state;
        std::string text; // empty: `expected`
    };
    const Layout layouts[] = {
        {"one section", "[state]\n" + project + track + "\n" + kickAsset + other, ""},
        {"carriage returns", "[state]\r\nQUORL_PROJECT\t10\r\nrevision\t3\nclock\t120\t4\t4\r\n" + track + "\r\n" +
                                 kickAsset + other, ""},
        {"split around the history", "[state]\n" + project + track + ledger + "[state]\n\n" + kickAsset + other, ""},
        {"no final line feed", "[state]\n" + project + track + "\n" + kickAsset + other.substr(0, other.size() - 1), ""},
        // Without media the state is one run of the file, handed on without a copy.
        {"one run after the history", "[state]\n" + project + track + other, project + track + other},
        // And so it is with media named by paths that stand as they are.
        {"absolute media in one run", "[state]\n" + project + track + hat + other, project + track + hat + other},
        {"one run before the history", "[state]\n" + project + track + "\n" + other + ledger,
         project + track + "\n" + other},
    };
    for (const Layout& layout : layouts) {
        const bool last = layout.state.find("[ledger]") == std::string::npos;
        const PackageLoadResult loaded =
            loadText("QUORL_PACKAGE\t1\n" + (last ? ledger + layout.state : layout.state));
        ASSERT_TRUE(loaded.ok) << layout.name << ": " << loaded.message;
        EXPECT_EQ(loaded.contents.text, layout.text.empty() ? expected : layout.text) << layout.name;
        const bool absolute = layout.state.find(hat) != std::string::npos;
        ASSERT_EQ(loaded.contents.state.assets.size(), layout.text.empty() || absolute ? 1u : 0u) << layout.name;
        if (absolute) {
            EXPECT_EQ(loaded.contents.state.assets[0].path, "/Library/Hat.wav");
        }
        EXPECT_EQ(loaded.contents.state.tracks.size(), 2u) << layout.name;
    }
}

// A state section whose lines end in line feeds alone has the lines between its media
// records taken in runs at once; with carriage returns every line is read one by one. The
// two must read alike: where a section ends (a header with a carriage return, a repeated
// "[state]", a last header without a line feed), media records first and last in a section,
// and "asset" as a field of another record, which names no media.
TEST_F(PackageLoad, StateLinesTakenInRunsReadAsLinesOneByOne) {
    const std::string ledger = "[ledger]\nhead\tr\ncommit\tr\t-\t0\tOpened\tsystem\tk\t0\t0\nL\tclock\\t120\\t4\\t4\n";
    const std::string track = "track\tt1\tasset\t0\t0\t1\t0\t0\n";
    const std::string other = "track\tt2\tKeys\t0\t0\t1\t0\t0\n";
    const std::string snare = "asset\ta2\tmedia/Snare.wav\t48000\t2\t100\n";
    const std::string picture = "metadata-picture\t3\tmedia/Cover.png\timage/png\t\n";
    const std::string hat = "asset\ta3\t/Library/Hat.wav\t48000\t1\t9\n";
    const std::string ride = "asset\ta4\t/Library/Ride.wav\t48000\t1\t9\n";
    const std::string crash = "asset\ta5\t/Library/Crash.wav\t48000\t1\t9\n";
    // Each layout's parts: the state's lines (`true`) and the rest.
    using Parts = std::vector<std::pair<bool, std::string>>;
    const std::pair<const char*, Parts> layouts[] = {
        {"media last, then a header with a carriage return",
         {{false, "[state]\n"}, {true, project + track + other + picture + kickAsset}, {false, "[settings]\r\nsetting\tk\tv\n" + ledger}}},
        {"media first in a repeated section, the history's header last",
         {{false, ledger + "[state]\n"}, {true, project + kickAsset + track}, {false, "[state]\n"},
          {true, snare + picture + other}, {false, "[ledger]"}}},
        {"no media", {{false, "[state]\n"}, {true, project + track + "\n" + other}, {false, ledger}}},
        {"media by absolute paths among others, first and last",
         {{false, "[state]\n"}, {true, project + hat + track + kickAsset + ride + other + picture + crash}, {false, ledger}}},
        {"media by absolute paths alone", {{false, "[state]\n"}, {true, project + hat + track + ride + other}, {false, ledger}}},
    };
    for (const auto& [name, parts] : layouts) {
        std::string runs = "QUORL_PACKAGE\t1\n";
        std::string oneByOne = runs;
        for (const auto& [stateLines, part] : parts) {
            runs += part;
            std::string withReturns;
            for (const char c : part) {
                if (c == '\n' && stateLines) withReturns += '\r';
                withReturns += c;
            }
            oneByOne += withReturns;
        }
        const PackageLoadResult inRuns = loadText(runs);
        const PackageLoadResult byLines = loadText(oneByOne);
        ASSERT_TRUE(inRuns.ok) << name << ": " << inRuns.message;
        ASSERT_TRUE(byLines.ok) << name << ": " << byLines.message;
        EXPECT_EQ(inRuns.contents.text, byLines.contents.text) << name;
        EXPECT_NE(inRuns.contents.text.find("track\tt1\tasset\t"), std::string::npos) << name;
        EXPECT_EQ(inRuns.contents.state.tracks.size(), 2u) << name;
        EXPECT_EQ(inRuns.contents.state.assets.size(), byLines.contents.state.assets.size()) << name;
        for (std::size_t i = 0; i < std::min(inRuns.contents.state.assets.size(), byLines.contents.state.assets.size()); ++i)
            EXPECT_EQ(inRuns.contents.state.assets[i].path, byLines.contents.state.assets[i].path) << name;
        EXPECT_EQ(inRuns.contents.ownMedia, byLines.contents.ownMedia) << name;
        EXPECT_EQ(inRuns.contents.settings, byLines.contents.settings) << name;
        ASSERT_TRUE(inRuns.contents.ledger && byLines.contents.ledger) << name;
        EXPECT_EQ(inRuns.contents.ledger->headBody, byLines.contents.ledger->headBody) << name;
    }
}

TEST_F(PackageLoad, StateFileNamedWithoutAFolderStillResolvesMediaIntoThePackage) {
    fs::create_directories(package);
    writeFile(package / "project.state", "QUORL_PACKAGE\t1\n[state]\n" + project + kickAsset);
    // The bare name "project.state" has no parent folder: the package is the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(package);
    const PackageLoadResult loaded = ProjectPackage::load("project.state");
    fs::current_path(before);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_EQ(loaded.contents.state.assets.size(), 1u);
    EXPECT_EQ(loaded.contents.state.assets[0].path, (fs::canonical(package) / "media" / "Kick.wav").string());
}

TEST_F(PackageLoad, MissingOrUnreadableStateFilesCannotBeOpened) {
    fs::create_directories(package);
    EXPECT_EQ(ProjectPackage::load(package).message, "Unable to open the project");
    EXPECT_EQ(ProjectPackage::load(dir / "nothing-here").message, "Unable to open the project");
    // A pipe in place of the state file must not block the load.
    ASSERT_EQ(::mkfifo((package / "project.state").c_str(), 0600), 0);
    const PackageLoadResult loaded = ProjectPackage::load(package);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.message, "Unable to open the project");
}

struct BadPackage {
    const char* what;
    std::string text;
    std::string message;
};

class PackageLoadErrors : public PackageLoad, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(PackageLoadErrors, FailWithOneSentenceAndDefaults) {
    const PackageLoadResult loaded = loadText(GetParam().text);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.message, GetParam().message);
    EXPECT_EQ(loaded.contents.revision, 0u);
    EXPECT_TRUE(loaded.contents.state.assets.empty());
    EXPECT_TRUE(loaded.contents.settings.empty());
    EXPECT_FALSE(loaded.contents.ledger);
}

const std::string newer = "This song was saved by a newer version of Quorl. Update Quorl to open it.";
const std::string header = "QUORL_PACKAGE\t1\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, PackageLoadErrors,
    ::testing::Values(
        // Only version 1 is read; a longer version number is a newer format, not 1.
        BadPackage{"version_2", "QUORL_PACKAGE\t2\n[state]\n" + project, newer},
        BadPackage{"version_10", "QUORL_PACKAGE\t10\n[state]\n" + project, newer},
        BadPackage{"version_12", "QUORL_PACKAGE\t12\n[state]\n" + project, newer},
        BadPackage{"version_1_and_more", "QUORL_PACKAGE\t1.5\n[state]\n" + project, newer},
        BadPackage{"only_first_line", header, "Unsupported or malformed project header"},
        BadPackage{"line_before_section", header + "stray\n[state]\n" + project,
                   "Project package is malformed"},
        BadPackage{"empty_line_before_section", header + "\n[state]\n" + project,
                   "Project package is malformed"},
        BadPackage{"setting_without_value", header + "[state]\n" + project + "[settings]\nsetting\tkey\n",
                   "Project settings are malformed"},
        BadPackage{"setting_lone_backslash",
                   header + "[state]\n" + project + "[settings]\nsetting\tkey\tvalue\\\n",
                   "Project settings are malformed"},
        BadPackage{"not_a_setting", header + "[settings]\nset\tkey\tvalue\n[state]\n" + project,
                   "Project settings are malformed"},
        BadPackage{"bad_state", header + "[state]\nQUORL_PROJECT\t10\n", "Project revision is missing"},
        BadPackage{"bad_ledger", header + "[state]\n" + project + "[ledger]\nhead\tx\n",
                   "History is incomplete"},
        BadPackage{"bracket_line_in_ledger",
                   header + "[state]\n" + project + "[ledger]\nhead\tr\ncommit\tr\t-\t0\tOpened\tsystem\tk\t0\t0\n[take]\n",
                   "History contains an unknown record"},
        // Both bad: the state's refusal is the one given, wherever the history stands.
        BadPackage{"bad_ledger_before_bad_state", header + "[ledger]\nhead\tx\n[state]\nQUORL_PROJECT\t10\n",
                   "Project revision is missing"}),
    [](const ::testing::TestParamInfo<BadPackage>& info) { return std::string(info.param.what); });
