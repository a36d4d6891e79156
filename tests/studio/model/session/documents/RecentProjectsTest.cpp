/*
 * Checks the stored list of recent projects: its order, its limit of eight, how paths compare, and
 * what happens to missing folders and unreadable values. Tests change the list through static
 * RecentProjects calls on the fixture's preferences, then read it back raw with stored or filtered
 * with load. Persistence is checked by syncing to the INI file and reading it through a second
 * Preferences object.
 */
#include "tests/studio/model/session/documents/DocumentFixture.h"

#include "studio/model/session/documents/RecentProjects.h"

namespace {

using quorl::studio::Preferences;
using quorl::studio::RecentProjects;

class Recent : public DocumentFixture {
protected:
    // Creates a real but empty folder, which is enough for load to count the package as present.
    std::string made(const std::string& name) {
        const std::string package = path(name);
        std::filesystem::create_directories(package);
        return package;
    }
    // A new process: a fresh preferences object reading the same file.
    std::unique_ptr<Preferences> reopened() {
        // The sync has to come first, because the new object reads the file and not this object's
        // memory.
        preferences->sync();
        return std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString());
    }
};

TEST_F(Recent, AddsToTheFrontWithoutDuplicatesAndKeepsEight) {
    std::vector<std::string> packages;
    // P0 to P8 are nine packages for eight places: after P8 goes in at the front, P0 falls off the
    // end and P1 is last.
    for (int i = 0; i < 9; ++i) packages.push_back(made("P" + std::to_string(i) + ".quorl"));
    for (const auto& package : packages) RecentProjects::add(*preferences, package);
    auto stored = RecentProjects::stored(*preferences);
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored.front(), packages[8]);
    EXPECT_EQ(stored.back(), packages[1]); // the oldest dropped out

    // P4 is already in the middle of the list, so adding it again must move it to the front and
    // leave the size at eight.
    RecentProjects::add(*preferences, packages[4]);
    stored = RecentProjects::stored(*preferences);
    EXPECT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored.front(), packages[4]);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), packages[4]), 1);

    const auto before = stored;
    RecentProjects::remove(*preferences, path("Never.quorl"));
    EXPECT_EQ(RecentProjects::stored(*preferences), before);
    RecentProjects::remove(*preferences, packages[4]);
    EXPECT_EQ(RecentProjects::stored(*preferences).size(), 7u);
}

TEST_F(Recent, PathsCompareExactly) {
    const std::string package = made("Song.quorl");
    RecentProjects::add(*preferences, package);
    // Neither a trailing slash nor a change of case is normalised, so three spellings give three
    // entries.
    RecentProjects::add(*preferences, package + "/");
    RecentProjects::add(*preferences, path("song.quorl"));
    EXPECT_EQ(RecentProjects::stored(*preferences).size(), 3u);
}

TEST_F(Recent, MissingPackagesAreHiddenButKept) {
    const std::string kept = made("Kept.quorl");
    const std::string gone = made("Gone.quorl");
    RecentProjects::add(*preferences, gone);
    RecentProjects::add(*preferences, kept);
    std::filesystem::remove_all(gone);
    // Both values of the flag must hide the deleted folder. The entry itself stays stored, so it
    // shows again once the folder is back.
    for (bool checking : {false, true})
        EXPECT_EQ(RecentProjects::load(*preferences, checking), std::vector<std::string>{kept});
    EXPECT_EQ(RecentProjects::stored(*preferences).size(), 2u);
    std::filesystem::create_directories(gone);
    EXPECT_EQ(RecentProjects::load(*preferences, true), (std::vector<std::string>{kept, gone}));
}

TEST_F(Recent, TheListSurvivesANewProcessWithOneEntryAndWithEight) {
    for (int count : {1, 8}) {
        // Clears what the previous round stored, so that the list holds only this round's entries.
        preferences->remove(RecentProjects::key);
        std::vector<std::string> packages;
        // Inserting at the front keeps packages newest first (N7 to N0 for eight). Adding them in
        // reverse, N0 first, must then give a list equal to packages.
        for (int i = 0; i < count; ++i) packages.insert(packages.begin(), made("N" + std::to_string(i) + ".quorl"));
        for (auto it = packages.rbegin(); it != packages.rend(); ++it) RecentProjects::add(*preferences, *it);
        const auto fresh = reopened();
        EXPECT_EQ(RecentProjects::load(*fresh, true), packages) << count;
    }
    // A path with the INI file's own separators and quotes comes back whole.
    preferences->remove(RecentProjects::key);
    const std::string odd = made("a, \"b\"; c=d.quorl");
    RecentProjects::add(*preferences, odd);
    EXPECT_EQ(RecentProjects::load(*reopened(), true), std::vector<std::string>{odd});
}

TEST_F(Recent, AValueThatIsNoListOfTextsIsTheEmptyList) {
    // One wrong element spoils the whole list: with "ok" beside 3, not even "ok" is kept.
    for (const char* value : {"[1,2]", "{\"a\":1}", "not json", "[\"ok\", 3]"}) {
        preferences->set(RecentProjects::key, std::string(value));
        EXPECT_TRUE(RecentProjects::stored(*preferences).empty()) << value;
    }
    RecentProjects::add(*preferences, made("After.quorl"));
    EXPECT_EQ(RecentProjects::stored(*preferences).size(), 1u);
}

TEST_F(Recent, ARecoveredProjectLeavesTheList) {
    const std::string recovered = made("Recovered.quorl");
    const std::string other = made("Other.quorl");
    RecentProjects::add(*preferences, other);
    RecentProjects::add(*preferences, recovered);
    make();
    // The entries are added before make() because the session takes its list when it is created.
    EXPECT_EQ(session->recentProjects(), (std::vector<std::string>{recovered, other})); // read at start
    session->markRecovered("Song", recovered);
    EXPECT_EQ(RecentProjects::stored(*preferences), std::vector<std::string>{other});
    EXPECT_EQ(session->recentProjects(), std::vector<std::string>{other});
}

} // namespace
