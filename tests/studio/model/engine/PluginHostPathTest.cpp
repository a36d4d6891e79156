// Finding the plug-in host program among its candidate places, on temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "studio/model/engine/Engine.h"

namespace {

namespace fs = std::filesystem;
using quorl::studio::Engine;

// Each test gets a root folder of its own with a bin folder inside, which stand for the outer
// folder and the program's folder.
class PluginHostPath : public ::testing::Test {
protected:
    PluginHostPath() {
        // The process id and the test's name keep tests that run side by side apart. Leftovers
        // under the same name are cleared before the folders are made.
        root = fs::temp_directory_path() / ("quorl-host-path-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        program = root / "bin";
        fs::remove_all(root);
        fs::create_directories(program);
    }
    ~PluginHostPath() override { fs::remove_all(root); }

    // The temporary stream closes at the end of its statement, so the text is written before the
    // permissions change.
    fs::path place(const fs::path& folder, fs::perms perms) {
        const fs::path path = folder / Engine::pluginHostName;
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, perms);
        return path;
    }
    // A missing result becomes the path "none", so that every expectation can compare plain paths.
    fs::path find() { return Engine::firstExecutable(Engine::pluginHostCandidates(program, root)).value_or("none"); }

    fs::path root;
    fs::path program;
};

TEST_F(PluginHostPath, CandidatesAreTheProgramsFolderThenTheOuterOne) {
    EXPECT_EQ(Engine::pluginHostCandidates(program, root),
              (std::vector<fs::path>{program / "QuorlPluginHost", root / "QuorlPluginHost"}));
    EXPECT_EQ(Engine::pluginHostCandidates(std::nullopt, root), std::vector<fs::path>{root / "QuorlPluginHost"});
    EXPECT_TRUE(Engine::pluginHostCandidates(std::nullopt, std::nullopt).empty());
}

TEST_F(PluginHostPath, TheFirstExecutableRegularFileIsChosen) {
    const auto executable = fs::perms::owner_all;
    const auto readable = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(find(), "none");

    const fs::path outer = place(root, executable);
    EXPECT_EQ(find(), outer) << "only beside the outer folder";

    // The inner folder is the first candidate, yet without the execute bit it is passed over
    // instead of ending the search.
    const fs::path inner = place(program, readable);
    EXPECT_EQ(find(), outer) << "a file this user may not execute counts as missing";
    fs::permissions(inner, executable);
    EXPECT_EQ(find(), inner) << "beside the program wins";

    fs::remove(inner);
    // A folder normally carries the search bit, which is the same bit as execute, so a permission
    // check alone would accept it.
    fs::create_directory(inner); // a folder of that name is no program, even a searchable one
    EXPECT_EQ(find(), outer);
    fs::remove(outer);
    EXPECT_EQ(find(), "none");
}

TEST_F(PluginHostPath, TheRunningProgramsFolderIsLookedAtOnEveryRead) {
    // This test program's own folder holds no host program; the lookup says so without caching.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The expected value is worked out afresh from the running program's own link, with its folder
    // and the one above as candidates.
    EXPECT_EQ(Engine::pluginHostPath(),
              Engine::firstExecutable(Engine::pluginHostCandidates(self.parent_path(), self.parent_path().parent_path())));
}

} // namespace
