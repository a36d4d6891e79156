// A save that fails before its state is written leaves no package it created behind, and
// says what the system refused.

#include "core/adapters/ProjectFile.h"
#include "core/adapters/SaveFaultHook.h"
#include "core/adapters/package/ProjectPackage.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>

namespace failed_save_test {

namespace fs = std::filesystem;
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

namespace {

// An empty `media` leaves the asset list empty, so a save of that snapshot has no media file to
// copy.
ProjectSnapshot snapshotOf(const std::string& media) {
    ProjectSnapshot snapshot;
    snapshot.revision = 3;
    if (!media.empty()) snapshot.state.assets.push_back(AudioAsset{EntityId("asset-1"), media, 48000, 2, 1000});
    return snapshot;
}

// The ledger's single commit holds the lines of the encoded snapshot, so its head body describes
// the same state that is passed to the save beside it.
ProjectLedger ledgerOf(const ProjectSnapshot& snapshot) {
    return ProjectLedger(ProjectLedger::bodyOf(ProjectFile::encode(snapshot, nullptr)), "New project", "system", 1000);
}

// Kept at namespace scope because the hook receives only a SavePoint. It must be set before the
// hook is installed.
fs::path blockedTarget;
void blockRename(SavePoint point) {
    // Renaming a file onto a directory fails, and the child folder keeps that directory from being
    // empty. The call also makes any missing parents.
    if (point == SavePoint::MediaCopied) fs::create_directories(blockedTarget / "inside");
}

// A save of a project naming `media` into `package` whose copy of it cannot be renamed into
// place: a folder stands where it would go.
quorl::adapters::PackageSaveResult saveBlocked(const fs::path& package, const fs::path& media) {
    const ProjectSnapshot snapshot = snapshotOf(media.string());
    blockedTarget = package / "media" / media.filename();
    quorl::adapters::detail::setSavePointHook(blockRename);
    auto failed = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    // Cleared before returning, so a later save of the same package in the same test runs
    // unblocked.
    quorl::adapters::detail::setSavePointHook(nullptr);
    return failed;
}

// The directory check comes first because `fs::is_empty` throws on a missing path; here a missing
// folder simply gives false.
bool isEmptyFolder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

} // namespace

// Neither "Songs" nor "New" exists beforehand, so the save has to make both as well as the
// package. Checking the topmost one covers all three, along with the folder the hook planted
// inside.
TEST(PackageFailedSave, AFirstSaveThatFailsRemovesWhatItCreated) {
    TempFolder dir;
    const fs::path media = dir / "Vigil Drums.wav";
    writeFile(media, "drums");
    const fs::path package = dir / "Songs" / "New" / "Copy.quorl";
    const auto failed = saveBlocked(package, media);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Unable to copy Vigil Drums.wav into the project");
    EXPECT_EQ(failed.cause, "That is a folder, not a file");
    EXPECT_FALSE(fs::exists(dir / "Songs")) << "the package and the folders made for it are gone";

    // The same save again is not in the way of itself.
    const ProjectSnapshot snapshot = snapshotOf(media.string());
    const auto saved = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(readFile(package / "media" / "Vigil Drums.wav"), "drums");
    EXPECT_TRUE(ProjectPackage::load(package).ok);
}

// Here the package folder and a file in it were there first, so cleanup has to stop at what the
// save added: "media" goes, though the hook put a non-empty folder in it, and the notes stay.
TEST(PackageFailedSave, AFailedSaveIntoAnExistingFolderLeavesTheFolder) {
    TempFolder dir;
    const fs::path media = dir / "Kick.wav";
    writeFile(media, "kick");
    const fs::path package = dir / "Chosen.quorl";
    fs::create_directories(package);
    writeFile(package / "notes.txt", "mine");
    EXPECT_FALSE(saveBlocked(package, media).ok);
    EXPECT_EQ(readFile(package / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(package / "media")) << "the media folder it made is gone";
    EXPECT_FALSE(fs::exists(package / "project.state"));
}

// A real full disk: a tmpfs of 256 KiB, which only root may mount (CI runs as root).
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(stick);
        if (::mount("tmpfs", stick.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
            // Copied at once, since building the skip message may make calls that change `errno`.
            const int error = errno;
            GTEST_SKIP() << "a small tmpfs could not be mounted (" << std::strerror(error)
                         << "); mounting one needs root";
        }
        mounted = true;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped, hence the flag. The unmount comes
        // before `dir` is destroyed, and MNT_DETACH detaches the mount even if something still
        // holds it open.
        if (mounted) ::umount2(stick.c_str(), MNT_DETACH);
    }

    // Declared before `stick`, whose initializer reads it.
    TempFolder dir;
    fs::path stick = dir / "stick";
    bool mounted = false;
};

TEST_F(FullDisk, ASaveThatRunsOutOfRoomNamesItAndLeavesTheDiskAsItWas) {
    const fs::path media = dir / "Vigil Drums.wav";
    // 1 MiB is four times the 256 KiB mount. The source lies in `dir`, outside the mount, so
    // writing it succeeds and only the copy into the package runs out of room.
    writeFile(media, std::string(std::size_t{1} << 20, 'x'));
    const fs::path package = stick / "copy.quorl";
    const ProjectSnapshot snapshot = snapshotOf(media.string());

    const auto failed = ProjectPackage::save(package, snapshot, ledgerOf(snapshot), {});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Unable to copy Vigil Drums.wav into the project");
    EXPECT_EQ(failed.cause, "No space left on the disk");
    EXPECT_TRUE(isEmptyFolder(stick)) << "nothing of the package is left on the disk";

    // With room for what it holds, the same path takes a save.
    const ProjectSnapshot small = snapshotOf("");
    const auto saved = ProjectPackage::save(package, small, ledgerOf(small), {});
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_TRUE(ProjectPackage::load(package).ok);
}

} // namespace failed_save_test
