/*
 * Tests that writeDurably() replaces a file as a whole, looking at contents, permission bits,
 * error text and leftover files. Each test works in a TempFolder of its own. The last one hooks
 * into the save and reads the target at each step, to show when the new contents become visible.
 */
#include "core/adapters/DurableWrite.h"
#include "core/adapters/SaveFaultHook.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quorl::adapters::writeDurably;
using quorl::adapters::detail::SavePoint;
using quorl::testing::readFile;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

namespace {

unsigned modeOf(const fs::path& path) {
    // Zeroed, so a failed stat() is reported and then gives mode 0 rather than garbage. The mask
    // below drops the file type: 0100644 becomes 0644.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    // Directory order is unspecified; sorting makes the lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

class UmaskScope {
public:
    // umask() sets the new mask and returns the old one, which the destructor puts back. The mask
    // belongs to the whole process, not just this thread.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

} // namespace

TEST(DurableWrite, CreatesAndReplacesWholeLeavingNoTemporaryFile) {
    TempFolder dir;
    // Fixes the expected mode whatever the caller's umask: 0666 without 022 is 0644.
    UmaskScope mask(022);
    const fs::path target = dir / "project.state";
    std::string error = "old text";

    // The length 11 keeps the zero byte and what follows; without it the string would end after
    // "first".
    ASSERT_TRUE(writeDurably(target, std::string("first\0bytes", 11), error));
    EXPECT_EQ(readFile(target), std::string("first\0bytes", 11));
    EXPECT_EQ(modeOf(target), 0644u);
    ASSERT_TRUE(writeDurably(target, "second", error));
    EXPECT_EQ(readFile(target), "second");
    ASSERT_TRUE(writeDurably(target, "", error));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(error, "old text") << "success leaves the error text alone";
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"project.state"});
}

TEST(DurableWrite, MissingFolderFailsWithTheSystemTextAndLeavesNothing) {
    TempFolder dir;
    std::string error = "old text";
    EXPECT_FALSE(writeDurably(dir / "absent" / "project.state", "x", error));
    EXPECT_EQ(error, "Unable to create the file: The folder doesn't exist");
    EXPECT_TRUE(names(dir.path()).empty());
}

TEST(DurableWrite, TargetWithoutFolderPartGoesToTheCurrentFolder) {
    TempFolder dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    std::string error;
    const bool written = writeDurably("plain.txt", "here", error);
    // Restored before the assertion, which leaves the test on failure, and before the folder that
    // is current gets removed.
    fs::current_path(previous);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(readFile(dir / "plain.txt"), "here");
}

// A file the user made private (or shared with a group) must keep those bits when a
// save replaces it, whatever the umask of the saving process.
class DurableWriteModes : public ::testing::TestWithParam<unsigned> {};

TEST_P(DurableWriteModes, ReplacementKeepsThePermissionBitsOfTheReplacedFile) {
    TempFolder dir;
    UmaskScope mask(022);
    const fs::path target = dir / "project.state";
    writeFile(target, "old");
    // chmod() isn't subject to the umask, so 0664 really is set here, though mask 022 would take
    // the group's write bit from a newly created file.
    ASSERT_EQ(::chmod(target.c_str(), GetParam()), 0);
    std::string error;
    ASSERT_TRUE(writeDurably(target, "new", error)) << error;
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), GetParam());
}

// 0444 shows that a read-only target can be replaced: a rename needs write access to the folder,
// not to the file.
INSTANTIATE_TEST_SUITE_P(Modes, DurableWriteModes, ::testing::Values(0600u, 0640u, 0664u, 0444u));

namespace {
// The hook captures nothing, so it finds its target and its record here; the test must set both
// before installing it.
fs::path watchedTarget;
std::vector<std::pair<SavePoint, std::string>> seen;
void recordTarget(SavePoint point) { seen.emplace_back(point, readFile(watchedTarget)); }
} // namespace

TEST(DurableWrite, ReadersSeeTheOldContentsUntilTheRenameAndTheNewAfter) {
    TempFolder dir;
    watchedTarget = dir / "project.state";
    writeFile(watchedTarget, "old contents");
    seen.clear();
    quorl::adapters::detail::setSavePointHook(recordTarget);
    std::string error;
    const bool written = writeDurably(watchedTarget, "new contents", error);
    // Removed before any assertion can end the test, or later saves would still call it.
    quorl::adapters::detail::setSavePointHook(nullptr);
    ASSERT_TRUE(written) << error;
    const std::vector<std::pair<SavePoint, std::string>> expected{
        {SavePoint::TempCreated, "old contents"},
        {SavePoint::TempWritten, "old contents"},
        {SavePoint::TempFlushed, "old contents"},
        {SavePoint::Renamed, "new contents"}};
    EXPECT_EQ(seen, expected);
}
