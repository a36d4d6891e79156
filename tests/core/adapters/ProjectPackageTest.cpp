/*
 * Exercises saving and loading a project package, a folder with a state file and a media folder,
 * against real files in a temporary folder. Helpers build a snapshot from media paths and a ledger
 * from that snapshot's encoded text; the tests save, then compare the raw state text, the loaded
 * paths or the bytes on disk. Failures come from real obstacles such as pipes, links, blocking
 * folders, a tiny tmpfs and child processes that die in mid-save. The save point hook and the
 * variables it works on are shared by the whole process, so a test that installs the hook in its
 * own process removes it right after the save.
 */
#include "core/adapters/ProjectFile.h"
#include "core/adapters/package/ProjectPackage.h"
#include "core/adapters/SaveFaultHook.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quorl::adapters::PackageLoadResult;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;
using quorl::adapters::ProjectPackage;
using quorl::adapters::detail::SavePoint;
using quorl::application::ProjectSnapshot;
using quorl::domain::AudioAsset;
using quorl::foundation::EntityId;
using quorl::testing::readFile;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;
using Settings = std::map<std::string, std::string>;

namespace {

// Ids follow the order of the paths, counting from 1, so {"a", "b"} gives asset-1 and asset-2, and
// a path named twice gives two assets. The default revision 4 is the one the first test looks for
// in the saved text.
ProjectSnapshot snapshotOf(const std::vector<std::string>& paths, std::uint64_t revision = 4) {
    ProjectSnapshot snapshot;
    snapshot.revision = revision;
    int n = 0;
    for (const std::string& path : paths) {
        snapshot.state.assets.push_back(
            AudioAsset{EntityId("asset-" + std::to_string(++n)), path, 48000, 2, 1000});
    }
    return snapshot;
}

// Goes through the real encoder, so a ledger's lines have the same form as the state a save
// writes.
std::vector<std::string> bodyOf(const ProjectSnapshot& snapshot) {
    return ProjectLedger::bodyOf(ProjectFile::encode(snapshot, nullptr));
}

// The ledger's first step is the snapshot itself, with the media paths as they were before any
// save. The other arguments are fixed, so two calls for one snapshot start from the same input.
ProjectLedger ledgerOf(const ProjectSnapshot& snapshot) {
    return ProjectLedger(bodyOf(snapshot), "New project", "system", 1000);
}

// Keeps order and duplicates, so an expected list can show two assets sharing one copy.
std::vector<std::string> assetPaths(const quorl::domain::ProjectState& state) {
    std::vector<std::string> paths;
    for (const AudioAsset& asset : state.assets) paths.push_back(asset.path);
    return paths;
}

// Names come from this one level and are sorted, because a directory iterator gives no fixed
// order. The iterator throws when the folder is missing, so an empty result also proves that the
// folder exists.
std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

class PackageFixture : public ::testing::Test {
protected:
    // A file outside any package, in a folder of its own.
    std::string external(const std::string& relative, const std::string& bytes) {
        // With all sources below one "outside" folder, the link tests can compare that whole tree
        // before and after a save.
        const fs::path path = dir / "outside" / relative;
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
        return path.string();
    }

    // Must stay declared before the package path, whose initializer uses it.
    TempFolder dir;
    // Neither "Songs" nor the package exists when a test starts, so a first save has to make both.
    // The test of a failed first save depends on that when it expects "Songs" to be gone.
    fs::path package = dir / "Songs" / "Demo.quorl";
};

} // namespace

TEST_F(PackageFixture, FirstSaveCollectsMediaAndWritesEverySection) {
    const std::string kick = external("Kick.wav", "kick bytes");
    ProjectSnapshot snapshot = snapshotOf({kick});
    // A picture is a second kind of media reference and is collected like an asset: its "art"
    // folder is dropped and it lands as media/Cover.png.
    snapshot.state.metadata.pictures.push_back({external("art/Cover.png", "png"), "image/png", 3, ""});

    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.message, "Project saved");
    EXPECT_EQ(readFile(package / "media" / "Kick.wav"), "kick bytes");

    const std::string text = readFile(package / "project.state");
    // The state section is ordinary project text with its own header line, placed below the header
    // of the package.
    EXPECT_TRUE(text.starts_with("QUORL_PACKAGE\t1\n[state]\nQUORL_PROJECT\t10\nrevision\t4\n")) << text;
    EXPECT_NE(text.find("\nasset\tasset-1\tmedia/Kick.wav\t48000\t2\t1000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmetadata-picture\t3\tmedia/Cover.png\timage/png\t\n"), std::string::npos) << text;
    EXPECT_EQ(readFile(package / "media" / "Cover.png"), "png");
    // Empty settings still write their section header, directly followed by the ledger's.
    EXPECT_NE(text.find("\n[settings]\n[ledger]\nhead\t"), std::string::npos) << text;
    // The ledger was built from text holding the absolute path, so this passes only if the save
    // rewrites the paths in the ledger's steps as well as in the state.
    EXPECT_EQ(text.find(kick), std::string::npos) << "no absolute path survives, not even in history";
    EXPECT_EQ(folderNames(package), (std::vector<std::string>{"media", "project.state"}));
}

TEST_F(PackageFixture, SaveAndLoadKeepStateSettingsAndHistoryWithMediaInside) {
    const std::string old = external("old/Loop.wav", "loop");
    const std::string kick = external("Kick.wav", "kick");
    const ProjectSnapshot first = snapshotOf({old});
    const ProjectSnapshot second = snapshotOf({kick}, 9);
    ProjectLedger ledger = ledgerOf(first);
    // Loop.wav now belongs to the older step alone, while the state being saved names just
    // Kick.wav.
    ASSERT_TRUE(ledger.commit(bodyOf(second), "Edit", "native-ui", 1001));
    std::string error;
    ASSERT_TRUE(ledger.setCheckpoint(ledger.head, "Take two", 1002, error));
    // Tab, backslash, line feed and carriage return are the characters that would break a format
    // of lines and tabs, so they are put in a key and in a value to prove that both are escaped.
    const Settings settings{{"view\tzoom", "a\\b\nc\rd"}, {"grid", "1/16"}};

    ASSERT_TRUE(ProjectPackage::save(package, second, ledger, settings).ok);
    const PackageLoadResult loaded = ProjectPackage::load(package);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.message, "Project loaded");
    EXPECT_EQ(loaded.contents.revision, 9u);
    EXPECT_EQ(loaded.contents.settings, settings);
    const fs::path media = fs::absolute(package) / "media";
    // The file stores media/Kick.wav, but a load hands out the absolute path, so the expected
    // folder is made absolute too.
    EXPECT_EQ(assetPaths(loaded.contents.state), std::vector<std::string>{media / "Kick.wav"});

    // The older step's media was collected too, so checking it out finds it inside.
    ASSERT_TRUE(loaded.contents.ledger);
    ProjectLedger history = *loaded.contents.ledger;
    // Step ids stay as they were although the save rewrote the media paths inside the steps, so
    // the checkpoint still points at its step.
    EXPECT_EQ(history.head, ledger.head);
    EXPECT_EQ(history.checkpoints, ledger.checkpoints);
    const auto older = history.checkout(ledger.commits[0].id);
    ASSERT_TRUE(older);
    // A checkout yields body lines, which must be turned back into full project text before the
    // decoder takes them.
    const auto rebuilt = ProjectFile::decode(ProjectLedger::projectText(*older));
    ASSERT_TRUE(rebuilt.ok) << rebuilt.message;
    EXPECT_EQ(assetPaths(rebuilt.state), std::vector<std::string>{media / "Loop.wav"});
    EXPECT_EQ(readFile(media / "Loop.wav"), "loop");

    // Loading the state file itself is the same as loading its folder.
    const PackageLoadResult direct = ProjectPackage::load(package / "project.state");
    ASSERT_TRUE(direct.ok);
    EXPECT_EQ(assetPaths(direct.contents.state), assetPaths(loaded.contents.state));
}

TEST_F(PackageFixture, NamesAreDeduplicatedAndIdenticalCopiesReused) {
    // Candidates are chosen in the byte order of the full source paths.
    const std::string a = external("a/Kick.wav", "first kick");
    const std::string b = external("b/Kick.wav", "other kick");
    // Kick.wav is taken by the first source with other bytes, so the second becomes Kick-2.wav.
    // This third one differs from Kick.wav but equals Kick-2.wav, and so shares that copy.
    const std::string c = external("c/Kick.wav", "other kick");
    const std::string sameSize = external("d/Snare.wav", "snare A");
    // Without an extension the number goes at the end of the name, and three differing files carry
    // the count on to Noise-3.
    const std::string n1 = external("a/Noise", "n1");
    const std::string n2 = external("b/Noise", "n2");
    const std::string n3 = external("c/Noise", "n3");
    fs::create_directories(package / "media");
    // A comparison by size alone would take this for the same sound and lose "snare A".
    writeFile(package / "media" / "Snare.wav", "snare B"); // same size, other bytes

    const ProjectSnapshot snapshot = snapshotOf({a, b, c, sameSize, n1, n2, n3});
    ASSERT_TRUE(ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {}).ok);
    const PackageLoadResult loaded = ProjectPackage::load(package);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    const fs::path media = fs::absolute(package) / "media";
    EXPECT_EQ(assetPaths(loaded.contents.state),
              (std::vector<std::string>{media / "Kick.wav", media / "Kick-2.wav", media / "Kick-2.wav",
                                        media / "Snare-2.wav", media / "Noise", media / "Noise-2",
                                        media / "Noise-3"}));
    EXPECT_EQ(readFile(media / "Snare.wav"), "snare B") << "a save never changes existing media";
    EXPECT_EQ(readFile(media / "Snare-2.wav"), "snare A");

    // A second save finds every copy identical and copies nothing.
    const auto before = folderNames(media);
    // The inode number tells a file left alone from one replaced by an identical copy, which names
    // and bytes could not.
    struct stat kickBefore {};
    ASSERT_EQ(::stat((media / "Kick.wav").c_str(), &kickBefore), 0);
    // The snapshot still names the outside sources, so this save has to match them against the
    // copies again.
    ASSERT_TRUE(ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {}).ok);
    EXPECT_EQ(folderNames(media), before);
    struct stat kickAfter {};
    ASSERT_EQ(::stat((media / "Kick.wav").c_str(), &kickAfter), 0);
    EXPECT_EQ(kickAfter.st_ino, kickBefore.st_ino);
}

TEST_F(PackageFixture, PathsIntoMediaAreStoredRelativeAndMissingFilesCounted) {
    const std::string inside = (fs::absolute(package) / "media" / "Take 1.wav").string(); // never made
    const std::vector<std::string> gone{(dir / "gone" / "1.wav").string(), (dir / "gone" / "2.wav").string(),
                                        (dir / "gone" / "3.wav").string()};
    // None of the five files exists, yet the message counts 3: the absolute path into the media
    // folder and the relative "media/Rel.wav" already belong to the package, and just the three in
    // "gone" lie outside it.
    const ProjectSnapshot snapshot = snapshotOf({inside, gone[0], gone[1], gone[2], "media/Rel.wav"});

    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.message, "Project saved; 3 missing media file(s) could not be collected");
    const std::string text = readFile(package / "project.state");
    EXPECT_NE(text.find("\tmedia/Take 1.wav\t"), std::string::npos);
    // A file that could not be collected keeps its original path in the state, so the project
    // still says where it was.
    for (const std::string& path : gone) EXPECT_NE(text.find("\t" + path + "\t"), std::string::npos);
    // The media folder is made even when nothing goes into it.
    EXPECT_TRUE(folderNames(package / "media").empty());
}

// A received project may name a link to a private file, a pipe or a device; a save
// must neither copy what a link points to nor block on opening a pipe.
TEST_F(PackageFixture, OnlyRegularFilesAreCollected) {
    const std::string secret = external("private/key", "secret");
    const fs::path link = dir / "outside" / "Kick.wav";
    // The target is a readable regular file, so a check that followed the link would accept it and
    // copy the secret under the name Kick.wav.
    fs::create_symlink(secret, link);
    const fs::path fifo = dir / "outside" / "Pipe.wav";
    // Opening a pipe for reading waits for a writer, and there is none here, so a save that opened
    // it before checking its type would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "outside" / "Folder.wav";
    fs::create_directory(folder);
    // Reading /dev/zero never reaches an end, so a copy of it could not finish. The link, the
    // pipe, the folder and the device make up the 4 in the message.
    const ProjectSnapshot snapshot =
        snapshotOf({link.string(), fifo.string(), folder.string(), "/dev/zero"});

    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.message, "Project saved; 4 missing media file(s) could not be collected");
    EXPECT_TRUE(folderNames(package / "media").empty());
}

TEST_F(PackageFixture, PlainFileAtThePackagePathIsRefused) {
    fs::create_directories(package.parent_path());
    writeFile(package, "not a folder");
    const ProjectSnapshot snapshot = snapshotOf({});
    // The refusal comes back as a failed result, and the file at that path keeps its bytes.
    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, "A file already exists where the project package would go");
    EXPECT_EQ(readFile(package), "not a folder");
}

namespace {
// The id of a process that has ended and been reaped, so no process runs under it.
long endedProcess() {
    const pid_t child = ::fork();
    // The child leaves through _exit so that it neither runs the test program's exit handlers nor
    // flushes buffers it shares with the parent.
    if (child == 0) ::_exit(0);
    // Until it is waited for, an ended child stays a zombie and its id still counts as in use.
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<long>(child);
}
} // namespace

TEST_F(PackageFixture, LeftoverStateFilesGoAfterASuccessAndStayAfterAFailure) {
    const ProjectSnapshot snapshot = snapshotOf({});
    fs::create_directories(package / "media");
    // The name carries the id of an ended process, so the file cannot belong to a save that is
    // still running.
    const std::string leftover = "project.state." + std::to_string(endedProcess()) + "-3.tmp";
    writeFile(package / leftover, "half");
    // Begins with "project.state" too but is no temporary file, so a sweep that matched the prefix
    // alone would delete it.
    writeFile(package / "project.statement.txt", "kept");

    // A folder in place of the state file makes the final rename fail.
    fs::create_directories(package / "project.state" / "blocker");
    const auto failed = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.message.starts_with("Unable to replace the file: ")) << failed.message;
    EXPECT_TRUE(fs::exists(package / leftover));

    // With the obstacle gone the same save succeeds, and now the leftover is swept while the
    // unrelated text file stays.
    fs::remove_all(package / "project.state");
    ASSERT_TRUE(ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {}).ok);
    EXPECT_EQ(folderNames(package),
              (std::vector<std::string>{"media", "project.state", "project.statement.txt"}));
}

namespace {
// A hook is handed nothing but the save point, so what it acts on or records has to pass through
// these variables.
fs::path blockedTarget;
std::vector<SavePoint> reached;
void recordPoint(SavePoint point) { reached.push_back(point); }
// At MediaCopied the copy is written but not yet under its final name. A folder put there at that
// moment comes too late to affect the choice of the name, and a file cannot be renamed over a
// folder.
void blockRename(SavePoint point) {
    if (point == SavePoint::MediaCopied) fs::create_directories(blockedTarget / "inside");
}

// A save into `package` of a project naming `media`, whose copy cannot be renamed into place:
// a folder stands where it would go.
quorl::adapters::PackageSaveResult saveBlocked(const fs::path& package, const std::string& media) {
    const ProjectSnapshot snapshot = snapshotOf({media});
    // Predicts the final name from the source name, which holds as long as the media folder has no
    // other file of that name.
    blockedTarget = package / "media" / fs::path(media).filename();
    quorl::adapters::detail::setSavePointHook(blockRename);
    auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    // Removed before returning, so that a caller can repeat the same save without the obstacle.
    quorl::adapters::detail::setSavePointHook(nullptr);
    return saved;
}
} // namespace

TEST_F(PackageFixture, AFailedMediaRenameFailsTheSaveAndLeavesNoPartialCopy) {
    const std::string kick = external("Kick.wav", "kick");
    const ProjectSnapshot before = snapshotOf({});
    // A successful save first, so that there is an earlier state to compare with after the
    // failure.
    ASSERT_TRUE(ProjectPackage::save(package, before, ledgerOf(before), {}).ok);
    const std::string oldState = readFile(package / "project.state");

    blockedTarget = package / "media" / "Kick.wav";
    quorl::adapters::detail::setSavePointHook(blockRename);
    const ProjectSnapshot snapshot = snapshotOf({kick});
    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    quorl::adapters::detail::setSavePointHook(nullptr);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, "Unable to copy Kick.wav into the project");
    EXPECT_FALSE(fs::exists(package / "media" / "Kick.wav.partial"));
    // Media is put in place before the state file is touched, so a failed copy leaves the old
    // state byte for byte.
    EXPECT_EQ(readFile(package / "project.state"), oldState);
}

// A first save that fails removes the package and the folders it made for it, says what the
// system refused, and is then not in the way of the same save again.
TEST_F(PackageFixture, AFailedFirstSaveRemovesWhatItCreatedAndNamesTheCause) {
    const std::string drums = external("Vigil Drums.wav", "drums");
    const auto failed = saveBlocked(package, drums);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Unable to copy Vigil Drums.wav into the project");
    // The message names the file and the step that failed, while the cause, a separate field, says
    // why.
    EXPECT_EQ(failed.cause, "That is a folder, not a file");
    // The folder that the hook put inside the media folder goes as well.
    EXPECT_FALSE(fs::exists(dir / "Songs")) << "the package and the folder made for it are gone";

    const ProjectSnapshot snapshot = snapshotOf({drums});
    // The same save without the hook, to show that the failed one left nothing that blocks it.
    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(readFile(package / "media" / "Vigil Drums.wav"), "drums");
    EXPECT_TRUE(ProjectPackage::load(package).ok);
}

// A folder that was there before the save keeps what it held; only the media folder the save
// made goes.
TEST_F(PackageFixture, AFailedSaveIntoAnExistingFolderRemovesOnlyWhatItMade) {
    fs::create_directories(package);
    writeFile(package / "notes.txt", "mine");
    EXPECT_FALSE(saveBlocked(package, external("Kick.wav", "kick")).ok);
    EXPECT_EQ(folderNames(package), std::vector<std::string>{"notes.txt"});
}

// A real full disk: a tmpfs of 256 KiB, which only root may mount (CI runs as root).
class FullDisk : public PackageFixture {
protected:
    // A skip in SetUp keeps the test body from running, but TearDown still runs, which is why the
    // mount is tracked in a flag.
    void SetUp() override {
        fs::create_directories(stick);
        if (::mount("tmpfs", stick.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
            // Kept at once, since building the message may make calls that change errno.
            const int error = errno;
            GTEST_SKIP() << "a small tmpfs could not be mounted (" << std::strerror(error)
                         << "); mounting one needs root";
        }
        mounted = true;
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the mount is detached before the
        // temporary folder goes. A lazy unmount works even if something still holds the disk open.
        if (mounted) ::umount2(stick.c_str(), MNT_DETACH);
    }

    fs::path stick = dir / "stick";
    bool mounted = false;
};

TEST_F(FullDisk, ASaveThatRunsOutOfRoomNamesItAndLeavesTheDiskAsItWas) {
    const fs::path copy = stick / "copy.quorl";
    // The source is 1 MiB, 1048576 bytes, against a disk of 262144. It lies in the "outside"
    // folder and not on the small disk, so it is the copy that runs out of room.
    const ProjectSnapshot snapshot = snapshotOf({external("Vigil Drums.wav", std::string(std::size_t{1} << 20, 'x'))});
    const auto failed = ProjectPackage::save(copy, snapshot, ledgerOf(snapshot), {});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Unable to copy Vigil Drums.wav into the project");
    EXPECT_EQ(failed.cause, "No space left on the disk");
    // The package folder was made by this save, so it has to go along with the partial copy.
    EXPECT_TRUE(fs::is_empty(stick)) << "nothing of the package is left on the disk";

    // With room for what it holds, the same path takes a save.
    const ProjectSnapshot small = snapshotOf({});
    const auto saved = ProjectPackage::save(copy, small, ledgerOf(small), {});
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_TRUE(ProjectPackage::load(copy).ok);
}

// The state file may only name media that is already on the device.
TEST_F(PackageFixture, MediaIsFlushedAndPlacedBeforeTheStateFileIsWritten) {
    const ProjectSnapshot snapshot = snapshotOf({external("Kick.wav", "k"), external("Hat.wav", "h")});
    // The hook appends, so whatever an earlier run recorded must go first.
    reached.clear();
    quorl::adapters::detail::setSavePointHook(recordPoint);
    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    quorl::adapters::detail::setSavePointHook(nullptr);
    ASSERT_TRUE(saved.ok);
    // Two files give two pairs of copied and placed, then one sync for both. The temporary state
    // file is not created until that sync is done.
    EXPECT_EQ(reached, (std::vector<SavePoint>{SavePoint::MediaCopied, SavePoint::MediaPlaced,
                                               SavePoint::MediaCopied, SavePoint::MediaPlaced,
                                               SavePoint::MediaSynced, SavePoint::TempCreated,
                                               SavePoint::TempWritten, SavePoint::TempFlushed,
                                               SavePoint::Renamed}));
}

TEST_F(PackageFixture, ASavedPrivateStateFileStaysPrivate) {
    const ProjectSnapshot snapshot = snapshotOf({});
    ASSERT_TRUE(ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {}).ok);
    // The second save renames a new file over this one, so the mode survives only if the save
    // carries it over.
    ASSERT_EQ(::chmod((package / "project.state").c_str(), 0600), 0);
    ASSERT_TRUE(ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {}).ok);
    struct stat st {};
    ASSERT_EQ(::stat((package / "project.state").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Saves of one package hold its lock for the whole save, media copies included, so
// racing saves neither clash on a ".partial" copy nor make a second "-2" copy.
TEST_F(PackageFixture, ConcurrentSavesOfOnePackageAreSerialised) {
    std::vector<std::string> files;
    for (char i = 0; i < 6; ++i) {
        // The char is promoted to int for to_string, so i = 0 gives "Take-0.wav", filled with
        // 100000 times 'a'.
        files.push_back(external("Take-" + std::to_string(i) + ".wav", std::string(100000, static_cast<char>('a' + i))));
    }
    const ProjectSnapshot snapshot = snapshotOf(files);
    const ProjectLedger ledger = ledgerOf(snapshot);
    constexpr int savers = 4;
    // Holds the threads back until all four have arrived, so that their saves really overlap.
    std::latch start(savers);
    std::vector<quorl::adapters::PackageSaveResult> results(savers);
    std::vector<std::thread> threads;
    for (int i = 0; i < savers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes its own element of a vector that is already full size, so the
            // results need no lock. The index is captured by value because the loop goes on
            // changing it.
            results[static_cast<std::size_t>(i)] = ProjectPackage::save(package, snapshot, ledger, {});
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result.message, "Project saved");
    EXPECT_EQ(folderNames(package / "media"),
              (std::vector<std::string>{"Take-0.wav", "Take-1.wav", "Take-2.wav", "Take-3.wav",
                                        "Take-4.wav", "Take-5.wav"}));
    EXPECT_TRUE(ProjectPackage::load(package).ok);
}

namespace {
// Set in the child process alone; the parent's copy is not touched.
SavePoint crashAt;
// _exit runs no destructors and no exit handlers, so the save gets no chance to clean up, much as
// if it had been killed. Status 0 tells the parent that the chosen point was reached.
[[noreturn]] void crash() { ::_exit(0); }
void crashHere(SavePoint point) {
    if (point == crashAt) crash();
}
} // namespace

class PackageCrash : public PackageFixture, public ::testing::WithParamInterface<SavePoint> {};

// A save killed at any moment leaves a package that opens whole: the previous state
// before the rename, the new one after it, and every media file it names complete.
TEST_P(PackageCrash, ThePreviousPackageStillOpensWhole) {
    const std::string oldFile = external("Old.wav", "old media");
    const std::string newFile = external("New.wav", std::string(200000, 'n'));
    const ProjectSnapshot before = snapshotOf({oldFile}, 1);
    const ProjectSnapshot after = snapshotOf({oldFile, newFile}, 2);
    // The setting "k" marks which of the two states a later load has opened.
    ASSERT_TRUE(ProjectPackage::save(package, before, ledgerOf(before), {{"k", "old"}}).ok);

    // The hook is installed in the child's copy of the process, so the parent's own saves run
    // without it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        crashAt = GetParam();
        quorl::adapters::detail::setSavePointHook(crashHere);
        ProjectPackage::save(package, after, ledgerOf(after), {{"k", "new"}});
        ::_exit(3); // the crash point was never reached
    }
    int status = 0;
    // Also reaps the child, so its id no longer names a process when the last save sweeps up after
    // it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the save did not reach its crash point";

    const PackageLoadResult loaded = ProjectPackage::load(package);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    // The rename is what makes the new state visible: a crash at any of the other six points must
    // give revision 1 and "old", a crash after it revision 2 and "new".
    const bool renamed = GetParam() == SavePoint::Renamed;
    EXPECT_EQ(loaded.contents.revision, renamed ? 2u : 1u);
    EXPECT_EQ(loaded.contents.settings.at("k"), renamed ? "new" : "old");
    // Once the new state is visible, this list includes New.wav, which must then hold all of its
    // 200000 bytes.
    for (const std::string& path : assetPaths(loaded.contents.state)) {
        const std::string expected = path.ends_with("Old.wav") ? "old media" : std::string(200000, 'n');
        EXPECT_EQ(readFile(path), expected) << path;
    }

    // The next save completes and sweeps away the interrupted temporary file.
    ASSERT_TRUE(ProjectPackage::save(package, after, ledgerOf(after), {}).ok);
    EXPECT_EQ(folderNames(package), (std::vector<std::string>{"media", "project.state"}));
}

// These are the seven points that the ordering test sees. A new save point has to be added here
// too, or no crash is tried at it.
INSTANTIATE_TEST_SUITE_P(Points, PackageCrash,
                         ::testing::Values(SavePoint::MediaCopied, SavePoint::MediaPlaced,
                                           SavePoint::MediaSynced, SavePoint::TempCreated,
                                           SavePoint::TempWritten, SavePoint::TempFlushed,
                                           SavePoint::Renamed));

namespace {

// Every entry under a folder with what it holds (a link's target, a file's bytes), links
// not followed: what a refused save or load must leave as it was.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    // Keys are full paths, so an entry that was added, removed or changed makes two trees unequal.
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        // Asks about the entry itself; a plain status call would follow the link and never report
        // one.
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status)) {
            tree[path.string()] = "-> " + fs::read_symlink(path).string();
        } else if (fs::is_regular_file(status)) {
            tree[path.string()] = readFile(path);
        } else {
            tree[path.string()] = "folder";
        }
    }
    return tree;
}

// The part of the package that a link stands in for: the media folder, the state file or the whole
// package folder.
enum class LinkAt { Media, State, Package };

struct LinkCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    LinkAt at;
    const char* target; // relative to the test folder; "package/..." is inside the package
    // The expected outcome: true when the link leads out of the package and has to be refused.
    bool leaves;
};

class PackageLinks : public PackageFixture, public ::testing::WithParamInterface<LinkCase> {};

} // namespace

// A package is one folder: a link that leads out of it is refused by save and load alike,
// leaving the link's target as it was; a link that stays inside is followed.
TEST_P(PackageLinks, OnlyLinksThatLeaveThePackageAreRefused) {
    const LinkCase& c = GetParam();
    const std::string kick = external("Kick.wav", "kick");
    const ProjectSnapshot snapshot = snapshotOf({kick});
    const ProjectLedger ledger = ledgerOf(snapshot);
    // Somewhere else: another whole package, a folder with a leftover partial copy of
    // an ended save (which a load would otherwise clear) and a plain file.
    const fs::path elsewhere = dir / "outside" / "Other.quorl";
    ASSERT_TRUE(ProjectPackage::save(elsewhere, snapshot, ledger, {}).ok);
    writeFile(dir / "outside" / "store" / ("Old.wav." + std::to_string(endedProcess()) + "-1.partial"), "old");
    writeFile(dir / "outside" / "notes.txt", "notes");

    const fs::path linkPackage = dir / "Songs" / "Linked.quorl";
    const std::string target = c.target;
    // "package/" is 8 characters long, so "package/store" becomes "store" inside the linked
    // package, while "outside/store" is taken from the test folder.
    const fs::path resolved = target.starts_with("package/") ? linkPackage / target.substr(8) : dir / target;
    fs::create_directories(linkPackage.parent_path());
    switch (c.at) {
    case LinkAt::Media:
        // A complete package is saved first, so that the link is the one thing that can make the
        // load fail.
        ASSERT_TRUE(ProjectPackage::save(linkPackage, snapshot, ledger, {}).ok);
        fs::remove_all(linkPackage / "media");
        // Just the inside target is created; "outside/none" must stay missing for the dangling
        // case.
        if (target.starts_with("package/")) fs::create_directories(resolved);
        fs::create_symlink(resolved, linkPackage / "media");
        break;
    case LinkAt::State:
        ASSERT_TRUE(ProjectPackage::save(linkPackage, snapshot, ledger, {}).ok);
        // Moving the state file leaves the link with a valid state to lead to. In the outside case
        // the target is the other package's state, also valid, so a refusal is due to the link and
        // not to the content.
        if (target.starts_with("package/")) fs::rename(linkPackage / "project.state", resolved);
        else fs::remove(linkPackage / "project.state");
        fs::create_symlink(resolved, linkPackage / "project.state");
        break;
    case LinkAt::Package:
        // Nothing is saved here first, as the package path itself is the link, leading to a
        // package that is whole.
        fs::create_directory_symlink(resolved, linkPackage);
        break;
    }
    // Taken before the loads as well as the save, since a load may clear partial copies and so
    // could change the outside too.
    const auto before = treeOf(dir / "outside");

    const PackageLoadResult loaded = ProjectPackage::load(linkPackage);
    const PackageLoadResult direct = ProjectPackage::load(linkPackage / "project.state");
    const auto saved = ProjectPackage::save(linkPackage, snapshotOf({external("Snare.wav", "snare")}), ledger, {});
    if (c.leaves) {
        for (const PackageLoadResult* result : {&loaded, &direct}) {
            EXPECT_FALSE(result->ok);
            // Lets a caller recognise this failure without comparing message texts.
            EXPECT_TRUE(result->linkLeaves);
            EXPECT_EQ(result->message, "The project package contains a link that leaves it");
        }
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.message, "The project package contains a link that leaves it");
        auto after = treeOf(dir / "outside");
        // The test itself wrote this source after the first tree was taken, so it is left out of
        // the comparison.
        after.erase((dir / "outside" / "Snare.wav").string());
        EXPECT_EQ(after, before);
    } else {
        EXPECT_TRUE(loaded.ok) << loaded.message;
        EXPECT_TRUE(direct.ok) << direct.message;
        EXPECT_TRUE(saved.ok) << saved.message;
        // In the media case the new file has gone through the link into "store". In the state case
        // there is no "store", and the check relies on readFile giving an empty string for a
        // missing file.
        EXPECT_EQ(readFile(resolved.parent_path() / "store" / "Snare.wav"), c.at == LinkAt::Media ? "snare" : "");
        EXPECT_EQ(treeOf(dir / "outside").size(), before.size() + 1) << "only the new source was added";
    }
}

// MediaDangling is refused although nothing exists at its target, so it is where a link points
// that counts and not what is found there.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageLinks,
    ::testing::Values(LinkCase{"MediaToAFolderOutside", LinkAt::Media, "outside/store", true},
                      LinkCase{"MediaToAFileOutside", LinkAt::Media, "outside/notes.txt", true},
                      LinkCase{"MediaDangling", LinkAt::Media, "outside/none", true},
                      LinkCase{"StateToAFileOutside", LinkAt::State, "outside/Other.quorl/project.state", true},
                      LinkCase{"PackageToAFolderOutside", LinkAt::Package, "outside/Other.quorl", true},
                      LinkCase{"MediaToAFolderInside", LinkAt::Media, "package/store", false},
                      LinkCase{"StateToAFileInside", LinkAt::State, "package/saved.state", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });
