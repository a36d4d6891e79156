// A state file tells a reader when it was cut short: it announces a count of its lines right
// after the state's revision line and ends with it, and a file announcing one that does not
// end with it opens with what could be read and a sentence saying how much.

#include "core/adapters/ProjectFile.h"
#include "core/adapters/package/ProjectPackage.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace line_count_test {

namespace fs = std::filesystem;
using quorl::adapters::PackageLoadResult;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;
using quorl::adapters::ProjectPackage;
using quorl::application::ProjectSnapshot;
using quorl::testing::readFile;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

namespace {

// A project of `tracks` audio tracks, each with its input, and a MIDI source.
std::string projectText(int tracks) {
    std::string text = "QUORL_PROJECT\t10\nrevision\t" + std::to_string(tracks) + "\nclock\t120\t4\t4\n";
    for (int n = 1; n <= tracks; ++n)
        text += "track\tt" + std::to_string(n) + "\tTrack " + std::to_string(n) + "\t0\t0\t1\t0\t0\n";
    text += "midi-source\ts1\t30720\n";
    for (int n = 1; n <= tracks; ++n) text += "input\tt" + std::to_string(n) + "\t1\t0\n";
    return text;
}

ProjectSnapshot snapshotOf(int tracks) {
    auto decoded = ProjectFile::decode(projectText(tracks));
    EXPECT_TRUE(decoded.ok) << decoded.message;
    return ProjectSnapshot{decoded.revision, decoded.state};
}

class LineCount : public ::testing::Test {
protected:
    // Saves a project of six tracks whose history added them one by one, and answers the
    // state file's text.
    std::string saveSixTracks() {
        ProjectLedger ledger(ProjectLedger::bodyOf(projectText(1)), "New project", "system", 1000);
        for (int n = 2; n <= 6; ++n)
            ledger.commit(ProjectLedger::bodyOf(projectText(n)), "Add track", "user", 1000 + n);
        const auto saved = ProjectPackage::save(package, snapshotOf(6), ledger, {{"loop.range", "0 10"}});
        EXPECT_TRUE(saved.ok) << saved.message;
        return readFile(package / "project.state");
    }

    PackageLoadResult loadWritten(const std::string& text) {
        writeFile(package / "project.state", text);
        return ProjectPackage::load(package);
    }

    TempFolder dir;
    fs::path package = dir / "Demo.quorl";
};

// The text without its announcement and its count: a file as saved before either existed.
std::string withoutMark(const std::string& text) {
    std::string old = text;
    const std::size_t revision = old.find("\nrevision\t");
    old.erase(old.find('\n', revision + 1) + 1, 1);
    old.erase(old.rfind("[settings]\n"));
    return old;
}

} // namespace

TEST_F(LineCount, AWholeFileOpensCleanAndKeepsNoMarkAmongItsSettings) {
    const std::string text = saveSixTracks();
    EXPECT_TRUE(text.starts_with(
        "QUORL_PACKAGE\t1\n[state]\nQUORL_PROJECT\t10\nrevision\t6\n\nclock\t120\t4\t4\n")) << text;
    const std::size_t mark = text.rfind("[settings]\n");
    const auto lines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(mark), '\n');
    EXPECT_EQ(text.substr(mark), "[settings]\nsetting\tfile.lines\t" + std::to_string(lines) + "\n");

    const PackageLoadResult loaded = ProjectPackage::load(package);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_FALSE(loaded.incomplete);
    EXPECT_EQ(loaded.message, "Project loaded");
    EXPECT_EQ(loaded.contents.state.tracks.size(), 6u);
    ASSERT_TRUE(loaded.contents.ledger);
    EXPECT_EQ(loaded.contents.ledger->commits.size(), 6u);
    EXPECT_EQ(loaded.contents.settings, (std::map<std::string, std::string>{{"loop.range", "0 10"}}));
    // The state handed on is the project text without the announcement.
    EXPECT_EQ(loaded.contents.text, projectText(6));
}

// Every cut at a line end past the announcement, and a few inside lines, opens with a
// warning that counts what was read, or is refused; none opens as though whole.
TEST_F(LineCount, EveryCutOfASavedPackageSaysItIsIncompleteOrIsRefused) {
    const std::string text = saveSixTracks();
    const std::size_t announced = text.find("\n\nclock") + 2;
    std::vector<std::size_t> cuts;
    for (std::size_t at = announced; at < text.size(); ++at)
        if (text[at - 1] == '\n' || at % 7 == 0) cuts.push_back(at);
    ASSERT_GT(cuts.size(), 40u);
    std::size_t opened = 0;
    for (const std::size_t cut : cuts) {
        const PackageLoadResult loaded = loadWritten(text.substr(0, cut));
        if (!loaded.ok) continue;
        ++opened;
        EXPECT_TRUE(loaded.incomplete) << "cut at " << cut;
        EXPECT_TRUE(loaded.message.starts_with("The project file is incomplete: ")) << loaded.message;
        EXPECT_FALSE(loaded.contents.settings.contains("file.lines"));
    }
    EXPECT_GT(opened, cuts.size() / 2);
}

TEST_F(LineCount, TheWarningCountsTheTracksAndHistoryRead) {
    const std::string text = saveSixTracks();
    const std::size_t firstTrack = text.find("\ntrack\tt1\t");
    const std::size_t ledger = text.find("\n[ledger]\n") + 10;
    const std::size_t secondCommit = text.find("\ncommit\t", text.find("\ncommit\t", ledger) + 1) + 1;
    struct Cut {
        std::size_t at;
        std::string message;
    };
    const std::vector<Cut> table{
        // Before the announcement: a state that ends with its revision line was never written whole.
        {text.find("\n\nclock\t") + 1, "The project file is incomplete: none of its tracks and no history could be read"},
        {text.find("\nclock\t") + 1, "The project file is incomplete: none of its tracks and no history could be read"},
        {text.find('\n', firstTrack + 1) + 1,
         "The project file is incomplete: 1 track of its tracks and no history could be read"},
        {text.find("\nmidi-source\t") + 1,
         "The project file is incomplete: 6 tracks of its tracks and no history could be read"},
        // A history cut inside its steps does not read: the state opens without it.
        {secondCommit, "The project file is incomplete: 6 tracks of its tracks and no history could be read"},
        // All of it but the count.
        {text.rfind("[settings]\n"), "The project file is incomplete: 6 tracks of its tracks and 6 history steps could be read"},
    };
    for (const Cut& cut : table) {
        const PackageLoadResult loaded = loadWritten(text.substr(0, cut.at));
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_TRUE(loaded.incomplete);
        EXPECT_EQ(loaded.message, cut.message);
    }
}

TEST_F(LineCount, ACountThatIsNotTheFilesOwnIsIncompleteAndALineEditedInPlaceIsNot) {
    const std::string text = saveSixTracks();
    std::string lineGone = text;
    const std::size_t source = lineGone.find("\nmidi-source\t") + 1;
    lineGone.erase(source, lineGone.find('\n', source) + 1 - source);
    std::string wrongNumber = text;
    wrongNumber.insert(wrongNumber.size() - 1, "0");
    std::string lineAfter = text + "[settings]\n";
    for (const std::string& changed : {lineGone, wrongNumber, lineAfter}) {
        const PackageLoadResult loaded = loadWritten(changed);
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_TRUE(loaded.incomplete);
    }
    // A track renamed in place has all its lines: the count holds.
    std::string renamed = text;
    renamed.replace(renamed.find("\tTrack 2\t"), 9, "\tSnare drums\t");
    const PackageLoadResult loaded = loadWritten(renamed);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_FALSE(loaded.incomplete);
    EXPECT_EQ(loaded.message, "Project loaded");
}

// A file saved before the count existed opens as it always did, cut or not.
TEST_F(LineCount, AFileWithoutTheAnnouncementOpensAsBefore) {
    const std::string old = withoutMark(saveSixTracks());
    ASSERT_TRUE(old.ends_with("\n")) << old;
    PackageLoadResult loaded = loadWritten(old);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_FALSE(loaded.incomplete);
    EXPECT_EQ(loaded.message, "Project loaded");
    EXPECT_EQ(loaded.contents.state.tracks.size(), 6u);

    loaded = loadWritten(old.substr(0, old.find("\ntrack\tt2\t") + 1));
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_FALSE(loaded.incomplete);
    EXPECT_EQ(loaded.message, "Project loaded");
    EXPECT_EQ(loaded.contents.state.tracks.size(), 1u);

    // Only one that stops at its revision line, which no writer ever left, says it is cut.
    loaded = loadWritten(old.substr(0, old.find("\nclock\t") + 1));
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_TRUE(loaded.incomplete);

    // An older version that opened a file with a count keeps it as a setting and writes it
    // back among the others, where it counts nothing: it is dropped, and the file is whole.
    std::string resaved = old;
    resaved.insert(resaved.find("[settings]\n") + 11, "setting\tfile.lines\t3\n");
    loaded = loadWritten(resaved);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_FALSE(loaded.incomplete);
    EXPECT_EQ(loaded.contents.settings, (std::map<std::string, std::string>{{"loop.range", "0 10"}}));
}

// What older readers meet: the announcement is an empty line of the state, which the project
// text skips, and the count a settings section of one setting line.
TEST_F(LineCount, TheMarkIsMadeOfLinesOlderReadersAccept) {
    const std::string text = saveSixTracks();
    const std::size_t state = text.find("[state]\n") + 8;
    const std::string stateText = text.substr(state, text.find("[settings]\n") - state);
    const auto decoded = ProjectFile::decode(stateText);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_EQ(decoded.state.tracks.size(), 6u);
    const std::size_t mark = text.rfind("[settings]\n");
    EXPECT_TRUE(text.substr(mark).starts_with("[settings]\nsetting\tfile.lines\t"));
    EXPECT_EQ(std::count(text.begin() + mark, text.end(), '\t'), 2);
}

} // namespace line_count_test
