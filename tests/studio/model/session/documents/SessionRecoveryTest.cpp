/*
 * Checks how a session copies unsaved work into the recovery folder and how a later session finds,
 * offers, recovers or discards it. A copy is a pair with one stem: a project package and a JSON
 * descriptor holding its name, document and time. The tests call autosave directly, with false to
 * finish before it returns and true to run in the background, or let the fixture's timers fire it;
 * background runs are awaited through the autosaving flag. Leftovers of earlier runs are planted
 * by hand, and the last test gets a real one by killing a child process.
 */
#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include "studio/model/session/Session.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Recovery = quorl::studio::Session::Recovery;

class Autosave : public RecoveryFixture {
protected:
    void SetUp() override { make(); }
    // Swaps the extension on a local path, so the package's path itself stays as it is.
    fs::path descriptor() const {
        fs::path json = session->recoveryPackage();
        return json.replace_extension(".json");
    }
    // A missing file or text that is not a JSON object gives an empty object, so a test fails on
    // its values instead of crashing.
    QJsonObject readDescriptor() const {
        std::ifstream in(descriptor(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    }
    // True while either half of the pair is left, so expecting false demands that package and
    // descriptor are both gone.
    bool copyExists() const { return fs::exists(session->recoveryPackage()) || fs::exists(descriptor()); }
    // A leftover of an earlier run: a package (a saved project) and a descriptor.
    Recovery leftover(const std::string& id, const std::string& json, bool withPackage = true) {
        // The folder is made here because a session does not create it until it has something to
        // write.
        fs::create_directories(Session::recoveryFolder());
        const fs::path package = Session::recoveryFolder() / (id + ".quorl");
        // The package is a real project whose track has the id "left-" plus the given id, which
        // lets a test prove which copy was opened.
        if (withPackage) fs::copy(savedPackage(id + "-source.quorl", "left-" + id), package, fs::copy_options::recursive);
        // The text goes out unchecked, so broken descriptors can be planted too. The temporary
        // stream closes at the end of the statement, which completes the file.
        std::ofstream(Session::recoveryFolder() / (id + ".json")) << json;
        // Only the package path is meaningful here; name, document and time are not taken from the
        // descriptor.
        return Recovery{package, "", std::nullopt, 0.0};
    }
};

TEST_F(Autosave, ACleanSessionNeverWritesACopy) {
    session->startAutosave();
    EXPECT_TRUE(session->autosaveRunning());
    // Twenty seconds are enough for a firing in the timer test below, so 200 give the timer ample
    // chance to write.
    timers.advance(std::chrono::seconds(200));
    EXPECT_FALSE(session->autosaving);
    EXPECT_FALSE(fs::exists(Session::recoveryFolder()));
}

TEST_F(Autosave, AnEditIsCopiedOnceUntilTheHistoryMovesAndSavingRemovesTheCopy) {
    ASSERT_TRUE(addTrack("a"));
    session->autosave(false);
    ASSERT_TRUE(fs::exists(session->recoveryPackage()));
    const QJsonObject json = readDescriptor();
    EXPECT_EQ(json.size(), 3);
    EXPECT_EQ(json.value("name").toString().toStdString(), session->displayName());
    // A document that was never saved is written as an empty string, which pendingRecoveries reads
    // back as no document.
    EXPECT_EQ(json.value("document").toString(), "");
    EXPECT_EQ(json.value("saved").toDouble(),
              std::chrono::duration<double>(timers.wall().time_since_epoch()).count());
    // The package's name is the run's id in upper case.
    const std::string stem = session->recoveryPackage().stem().string();
    EXPECT_EQ(stem.size(), 36u);
    EXPECT_EQ(stem, QString::fromStdString(stem).toUpper().toStdString());

    // Nothing changed: nothing is written (the descriptor is not replaced).
    fs::remove(descriptor());
    // With the descriptor deleted by hand, a second write would show as the file coming back.
    session->autosave(false);
    EXPECT_FALSE(fs::exists(descriptor()));
    // An undo that leaves the document unsaved moves the head: a new copy.
    ASSERT_TRUE(addTrack("b"));
    // The document again holds just track "a", as in the copy already made. A new copy is still
    // due, since the history position is compared and not the content.
    session->undo();
    ASSERT_TRUE(session->isDirty());
    session->autosave(false);
    EXPECT_TRUE(fs::exists(descriptor()));

    ASSERT_TRUE(session->write(path("Saved.quorl")));
    EXPECT_FALSE(copyExists());
    // The marker goes with the files, because it must not claim a copy that no longer exists.
    EXPECT_FALSE(session->autosavedMarker);
}

TEST_F(Autosave, TheTimerWritesInTheBackgroundAndWaitsOutRecordingExportsAndItself) {
    session->startAutosave();
    session->startAutosave(); // one timer only
    ASSERT_TRUE(addTrack("a"));

    // The state is set by hand, so the firing meets an export in progress without one being run.
    session->exportState = quorl::studio::Engine::ExportRunning{0.1};
    timers.advance(std::chrono::seconds(20));
    EXPECT_FALSE(session->autosaving);
    session->exportState = quorl::studio::Engine::ExportIdle{};

    timers.advance(std::chrono::seconds(20));
    ASSERT_TRUE(session->autosaving) << "the firing after the export catches up";
    session->autosave(true); // a firing during a running autosave does nothing
    // Files and marker are checked only after the flag falls, since the background copy is
    // incomplete until then.
    ASSERT_TRUE(runUntil([&] { return !session->autosaving; }));
    EXPECT_TRUE(fs::exists(descriptor()));
    EXPECT_TRUE(session->autosavedMarker);
}

TEST_F(Autosave, ADocumentReplacedDuringABackgroundCopyGetsNoDescriptor) {
    ASSERT_TRUE(addTrack("a"));
    session->autosave(true);
    ASSERT_TRUE(session->autosaving);
    // The running copy holds the old document, so finishing it must neither describe it as the new
    // one nor mark the new one as copied.
    session->openNow(savedPackage("Other.quorl", "o"));
    ASSERT_TRUE(runUntil([&] { return !session->autosaving; }));
    EXPECT_FALSE(fs::exists(descriptor()));
    EXPECT_FALSE(session->autosavedMarker);
}

TEST_F(Autosave, ASaveDuringABackgroundCopyLeavesNoStaleCopy) {
    ASSERT_TRUE(addTrack("a"));
    session->autosave(true);
    ASSERT_TRUE(session->autosaving);
    // The save comes while the copy is still being made, so removing files at the moment of saving
    // is not enough: what the copy leaves behind has to go as well.
    ASSERT_TRUE(session->write(path("Saved.quorl")));
    ASSERT_TRUE(runUntil([&] { return !session->autosaving; }));
    EXPECT_FALSE(copyExists()) << "a clean document must not be offered after a crash";
}

TEST_F(Autosave, LeftoversAreListedNewestFirstAndBrokenOnesSkippedButKept) {
    leftover("OLD", R"({"name":"Old","document":"","saved":100})");
    leftover("NEW", R"({"name":"New","document":"/music/Song.quorl","saved":300})");
    // An empty object is still a valid descriptor: the name falls back to "Untitled" and the time
    // to 0, which sorts it last.
    leftover("BARE", R"({})");
    // Its time of 500 would put it first in the list, but without a package there is nothing to
    // recover.
    leftover("NOPKG", R"({"name":"Gone","saved":500})", false);
    leftover("TEXT", "not json", true);
    leftover("ARRAY", "[1,2]", true);

    // With no id given, no run's copy is left out of the list.
    const auto found = Session::pendingRecoveries(std::nullopt);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "New");
    EXPECT_EQ(found[0].document, "/music/Song.quorl");
    EXPECT_EQ(found[0].saved, 300.0);
    EXPECT_EQ(found[1].name, "Old");
    EXPECT_EQ(found[1].document, std::nullopt);
    EXPECT_EQ(found[2].name, "Untitled");
    EXPECT_EQ(found[2].saved, 0.0);
    EXPECT_TRUE(fs::exists(Session::recoveryFolder() / "NOPKG.json"));
    EXPECT_TRUE(fs::exists(Session::recoveryFolder() / "TEXT.json"));

    // Three are listed without an id; "new" leaves out the package NEW, so two remain.
    EXPECT_EQ(Session::pendingRecoveries(std::string("new")).size(), 2u) << "the id is compared in any case";
    Session::discard(found[0]);
    EXPECT_FALSE(fs::exists(found[0].package));
    EXPECT_FALSE(fs::exists(Session::recoveryFolder() / "NEW.json"));
}

TEST_F(Autosave, TheOfferDiscardsGoesOnAndLaterKeepsTheRest) {
    leftover("A", R"({"name":"First","saved":300})");
    leftover("B", R"({"name":"Second","saved":200})");
    leftover("C", R"({"name":"Third","saved":100})");
    // This run's own copy is never offered.
    ASSERT_TRUE(addTrack("own"));
    session->autosave(false);

    // The answers are button indexes used in order: 1 removes "First", 2 ends the offer at
    // "Second", and "Third" is never asked about.
    prompter.choices = {1, 2}; // Discard, then Later (Escape gives Later too)
    session->offerRecoveries();
    ASSERT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(prompter.asked[0], "Recover unsaved work on “First”?");
    EXPECT_EQ(prompter.asked[1], "Recover unsaved work on “Second”?");
    // This run's id must be passed, or its own copy of "own" would be listed as a third entry.
    const auto left = Session::pendingRecoveries(session->recoveryID);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, "Second");
}

TEST_F(Autosave, RecoverOpensTheCopyAsAnUnsavedDocumentUntilItIsSavedAsOne) {
    const Recovery earlier = leftover("EARLIER", R"({"name":"Song","document":"/music/Song.quorl","saved":100})");
    prompter.choices = {0};
    session->offerRecoveries();
    // The track id comes from the planted package, which shows that its content was loaded.
    EXPECT_EQ(session->state().tracks.notes().at(0).id, "left-EARLIER");
    EXPECT_TRUE(session->isDirty());
    // The path in the descriptor is not taken over as the document's own, although the name shown
    // is the descriptor's.
    EXPECT_EQ(session->documentURL(), std::nullopt);
    EXPECT_EQ(session->displayName(), "Song");
    EXPECT_EQ(noticeText(), "Recovered “Song”: save it to keep it");
    EXPECT_TRUE(session->recentProjects().empty());

    // Quitting now (clearing this run's data) keeps the earlier copy for the next launch.
    session->clearRecovery();
    EXPECT_TRUE(fs::exists(earlier.package));
    // Only saving the recovered work elsewhere makes the earlier pair superfluous, so this is the
    // step that removes it.
    ASSERT_TRUE(session->write(path("Song.quorl")));
    EXPECT_FALSE(fs::exists(earlier.package));
    EXPECT_FALSE(fs::exists(Session::recoveryFolder() / "EARLIER.json"));
}

TEST_F(Autosave, CancellingTheUnsavedChangesQuestionEndsTheOfferWithEverythingKept) {
    leftover("A", R"({"name":"First","saved":300})");
    ASSERT_TRUE(addTrack("mine"));
    // The session holds the unsaved track "mine", so choosing to recover raises a second question.
    // Cancelling that one must lose neither "mine" nor the leftover.
    prompter.choices = {0, 1}; // Recover, then Cancel at "Save changes…?"
    session->offerRecoveries();
    EXPECT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(session->state().tracks.notes().at(0).id, "mine");
    EXPECT_EQ(Session::pendingRecoveries(session->recoveryID).size(), 1u);
}

// ---------------------------------------------------------------- across processes

// Runs only as the child of the test below: edits, autosaves in the background, tells the
// parent through the pipe on fd 3 and waits to be killed.
TEST_F(Autosave, CrashChild) {
    // The variable is set only by the parent test, so an ordinary run of the suite skips this one
    // instead of waiting here.
    const char* data = std::getenv("QUORL_CRASH_DATA");
    if (data == nullptr) GTEST_SKIP() << "runs as a child process only";
    ::setenv("XDG_DATA_HOME", data, 1);
    ::alarm(60); // never outlives a parent that failed
    ASSERT_TRUE(addTrack("crashed-edit"));
    session->autosave(true);
    ASSERT_TRUE(runUntil([&] { return !session->autosaving; }));
    // The id is sent only after the copy is finished, so once the parent has read the newline it
    // can kill this process without cutting the copy short.
    const std::string id = session->recoveryID + "\n";
    (void)!::write(3, id.data(), id.size());
    // pause returns after a handled signal, hence the loop. The test body never ends, so no
    // teardown can clean up the copy.
    for (;;) ::pause();
}

TEST_F(Autosave, AKilledRunLeavesACopyThatTheNextRunRecovers) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child finds the pipe's write end at descriptor 3, the number CrashChild writes to.
    posix_spawn_file_actions_adddup2(&actions, channel[1], 3);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    std::vector<std::string> variables = {"QUORL_CRASH_DATA=" + path("data")};
    // GTEST_ variables configure the test framework, and sharding, for one, could keep the child
    // from running its test, so they are not passed on.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GTEST_", 0) != 0)
            variables.push_back(entry);
    }
    // The pointers are taken only once the list of strings is complete, since growing it could
    // move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // On Linux this link names the running executable, so the child is the same test program with
    // a filter for one test.
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=Autosave.CrashChild";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);

    // Reads to the newline or to the end of the pipe. The end can be seen only because the parent
    // has closed its own write end; a child that dies early then gives a short id instead of a
    // hang.
    std::string childID;
    char c = 0;
    while (::read(channel[0], &c, 1) == 1 && c != '\n') childID += c;
    ::close(channel[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGKILL cannot be caught, so this status proves that the child had no chance to tidy up
    // after itself.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
    ASSERT_EQ(childID.size(), 36u) << "the child never autosaved";

    // This run lists the child's copy and recovers it as an unsaved document.
    const auto found = Session::pendingRecoveries(session->recoveryID);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].package.stem().string(), QString::fromStdString(childID).toUpper().toStdString());
    prompter.choices = {0};
    session->offerRecoveries();
    ASSERT_EQ(session->state().tracks.notes().size(), 1u);
    EXPECT_EQ(session->state().tracks.notes()[0].id, "crashed-edit");
    EXPECT_TRUE(session->isDirty());
    EXPECT_FALSE(session->documentURL());
}

} // namespace
