#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include "studio/model/session/Session.h"

namespace {

namespace fs = std::filesystem;
using quorl::studio::Session;

class DemoSongs : public RecoveryFixture {
protected:
    void SetUp() override {
        make();
        fs::create_directories(path("shipped"));
        for (const auto& song : Session::demoSongs())
            fs::rename(savedPackage(song.name + "-made.quorl", "song-" + song.name), path("shipped/" + song.name + ".quorl"));
        Session::demoFolderOverride = path("shipped");
    }
    // The override is static, so left in place it would send later tests to a deleted folder.
    void TearDown() override { Session::demoFolderOverride.reset(); }
    // Throws on a project without tracks.
    std::string firstTrack() const { return session->state().tracks.notes().at(0).id; }
};

TEST_F(DemoSongs, EachOpensFromAFreshCopyAsACleanUntitledDocumentOutsideTheRecentList) {
    ASSERT_EQ(Session::demoSongs().size(), 3u);
    std::set<std::string> opened;
    for (const auto& song : Session::demoSongs()) {
        session->openDemoSong(song);
        finishBackgroundWork();
        EXPECT_EQ(firstTrack(), "song-" + song.name);
        // Without a URL, a later save has to ask for a place and can't write into the temporary
        // copy.
        EXPECT_EQ(session->documentURL(), std::nullopt);
        EXPECT_EQ(session->displayName(), song.name);
        EXPECT_FALSE(session->isDirty());
        EXPECT_TRUE(session->recentProjects().empty());
        EXPECT_FALSE(song.about.empty());
    }
    // Copies live in their own "Quorl Demo <UUID>" folders in the temporary folder.
    for (const auto& entry : fs::directory_iterator(path("tmp"))) opened.insert(entry.path().filename().string());
    EXPECT_EQ(opened.size(), 3u);
    for (const auto& name : opened) {
        EXPECT_EQ(name.rfind("Quorl Demo ", 0), 0u) << name;
        // 36 is the length of a UUID with its hyphens and without braces.
        EXPECT_EQ(name.size(), std::string("Quorl Demo ").size() + 36) << name;
    }
}

TEST_F(DemoSongs, EditingAndSavingTheOpenSongLeavesTheShippedPackageAlone) {
    const auto shipped = *Session::demoSongs()[0].url();
    const auto before = fs::last_write_time(shipped / "project.state");
    session->openDemoSongNow("vIGIL"); // any letter case
    ASSERT_EQ(firstTrack(), "song-Vigil");
    ASSERT_TRUE(addTrack("mine"));
    prompter.saves = {path("Mine.quorl")};
    ASSERT_TRUE(session->save()) << "an untitled document asks where to go";
    EXPECT_EQ(fs::last_write_time(shipped / "project.state"), before);
    // Two copies of one song get separate folders, so opening it twice can't overwrite the first
    // copy.
    const auto a = Session::demoCopy(Session::demoSongs()[0]), b = Session::demoCopy(Session::demoSongs()[0]);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->parent_path(), b->parent_path());
}

TEST_F(DemoSongs, AMissingSongWarnsWhenAskedForAndIsQuietAtLaunch) {
    fs::remove_all(path("shipped/Night Bus.quorl"));
    ASSERT_TRUE(addTrack("kept"));
    prompter.choices = {2}; // Don't Save
    session->openDemoSong(Session::demoSongs()[2]);
    EXPECT_EQ(noticeText(), "“Night Bus” is missing from this build");
    // The open document survives although the user agreed to discard it, because the missing song
    // is never opened.
    EXPECT_EQ(firstTrack(), "kept");

    // A marker notice: if it is still showing afterwards, neither call below said anything.
    session->show("<quiet>", Tone::info);
    session->openDemoSongNow("Night Bus");
    session->openDemoSongNow("No Such Song");
    EXPECT_EQ(noticeText(), "<quiet>");
    EXPECT_EQ(firstTrack(), "kept");
}

TEST_F(DemoSongs, TheSongsShipWithTheSourceAndOpen) {
    Session::demoFolderOverride.reset();
    for (const auto& song : Session::demoSongs()) {
        ASSERT_TRUE(song.url()) << song.name << " is not in assets/Demos";
        session->openDemoSongNow(song.name);
        EXPECT_EQ(session->displayName(), song.name);
        EXPECT_FALSE(session->state().tracks.notes().empty()) << song.name;
        EXPECT_FALSE(session->isDirty());
    }
}

} // namespace
