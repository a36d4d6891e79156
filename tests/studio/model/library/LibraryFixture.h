#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "studio/model/library/LibraryIndex.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

// A library index on virtual time and a hand-run executor, with its cache, music and
// preferences in a temporary folder that also holds the sound folders the tests build. The
// shipped sounds folder is "Sounds" in that folder, counted only once a test makes it.
class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture() {
        keep("XDG_CACHE_HOME", cacheBefore_);
        keep("XDG_CONFIG_HOME", configBefore_);
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        std::filesystem::create_directories(path("config"));
        // The music folder as the desktop names it.
        std::ofstream(path("config/user-dirs.dirs")) << "XDG_MUSIC_DIR=\"" << path("Music") << "\"\n";
        LibraryIndex::soundsFolderOverride = path("Sounds");
        preferences = std::make_unique<Preferences>(path("prefs.ini"));
    }
    ~LibraryFixture() override {
        index.reset();
        LibraryIndex::soundsFolderOverride.reset();
        restore("XDG_CACHE_HOME", cacheBefore_);
        restore("XDG_CONFIG_HOME", configBefore_);
        // By bytes: the folder's own removal goes by Qt's names, which cannot name a file whose
        // name is not UTF-8, and would leave it and the folder behind.
        std::error_code ignored;
        std::filesystem::remove_all(folder.path().toStdString(), ignored);
    }

    std::string path(const std::string& relative) const { return folder.filePath(QString::fromStdString(relative)).toStdString(); }
    // Writes a file, making its folders.
    std::string write(const std::string& relative, const std::string& bytes = "x") const {
        const std::string file = path(relative);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    LibraryIndex::Services services() { return {preferences.get(), &timers, &background, &timers}; }
    // A new index over the preferences and cache as they are now: the next launch.
    LibraryIndex& launch() {
        index.reset();
        preferences->sync();
        preferences = std::make_unique<Preferences>(path("prefs.ini"));
        index = std::make_unique<LibraryIndex>(services());
        return *index;
    }
    // Runs what the background holds (scans, cache writes) and hands the results back.
    void settle() {
        while (background.runAll() > 0) timers.runPending();
        timers.runPending();
    }
    std::string cacheText() const {
        std::ifstream in(path("cache/Quorl/library-index.json"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<LibraryIndex> index;

private:
    static void keep(const char* name, std::optional<std::string>& before) {
        if (const char* value = std::getenv(name)) before = value;
    }
    static void restore(const char* name, const std::optional<std::string>& before) {
        if (before) ::setenv(name, before->c_str(), 1);
        else ::unsetenv(name);
    }
    std::optional<std::string> cacheBefore_, configBefore_;
};

} // namespace quorl::studio
