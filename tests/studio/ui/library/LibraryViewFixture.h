/*
 * Sets up a working library index and audition player for tests, cut off from the user's own
 * files. The constructor redirects the environment and the sounds folder first, because the
 * objects made after that take their places from there; the destructor removes the objects and
 * then restores the environment. Work handed to the executor waits until settle runs it, so a test
 * decides when results arrive. The helpers sound and write create real files, whereas item only
 * describes one.
 */
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "tests/studio/model/library/PreviewFixture.h"
#include "tests/support/ScriptedAudioDevice.h"

namespace quorl::studio::testing {

// The real library index and audition player on virtual time, a hand-run executor and a
// document engine's scripted output, with their caches, preferences and sound folders in a temporary folder.
class LibraryViews {
public:
    LibraryViews() {
        // An unset variable leaves its optional empty. The destructor then unsets it again instead
        // of leaving it set to an empty text.
        keep("XDG_CACHE_HOME", cacheBefore_);
        keep("XDG_CONFIG_HOME", configBefore_);
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        // The music folder (where the default library folder is made) inside the fixture too.
        std::filesystem::create_directories(path("config"));
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the index is made.
        std::ofstream(path("config/user-dirs.dirs")) << "XDG_MUSIC_DIR=\"" << path("Music") << "\"\n";
        // Static and so shared by later tests, which is why the destructor resets it.
        LibraryIndex::soundsFolderOverride = path("no-sounds");
        preferences = std::make_unique<Preferences>(path("library-prefs.ini"));
        index = std::make_unique<LibraryIndex>(LibraryIndex::Services{preferences.get(), &timers, &background, &timers});
        engine = scriptedAuditionEngine(timers, device);
        // The output asks for the engine through this function, so it sees the member as it is at
        // the time of asking.
        output = std::make_unique<AuditionOutput>([this] { return engine; }, AuditionOutput::Feeding::byHand);
        preview = std::make_unique<LibraryPreview>(
            LibraryPreview::Services{preferences.get(), &timers, &background, output.get()});
    }
    ~LibraryViews() {
        // Users go before what they use: the preview points to the output, whose function reads
        // the engine. The timers, the executor and the preferences are members and outlast all of
        // them.
        preview.reset();
        output.reset();
        engine.reset();
        index.reset();
        LibraryIndex::soundsFolderOverride.reset();
        if (cacheBefore_) ::setenv("XDG_CACHE_HOME", cacheBefore_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        if (configBefore_) ::setenv("XDG_CONFIG_HOME", configBefore_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string path(const std::string& relative) const { return folder.filePath(QString::fromStdString(relative)).toStdString(); }
    // A short mono sine at 48 kHz, its folders made.
    std::string sound(const std::string& relative, double seconds = 0.1, int channels = 1) const {
        const std::string file = path(relative);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The length is counted in frames and cut to a whole number: 0.1 seconds give 4800.
        writePreviewWav(file, 48000, channels, static_cast<std::int64_t>(seconds * 48000), previewSine(440, 48000));
        return file;
    }
    std::string write(const std::string& relative, const std::string& bytes = "x") const {
        const std::string file = path(relative);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // Binary mode keeps the bytes as given, line ends included.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // An item as the index would list it, without a scan.
    LibraryIndex::Services indexServices() { return {preferences.get(), &timers, &background, &timers}; }
    LibraryPreview::Services previewServices() { return {preferences.get(), &timers, &background, output.get()}; }
    // The file need not exist. The path is the library folder plus the relative part, and folder
    // is the library itself and not the item's own subfolder.
    LibraryItem item(const std::string& relative, const std::string& library = "lib",
                     LibraryItem::Kind kind = LibraryItem::Kind::audio) const {
        LibraryItem made;
        made.path = path(library + "/" + relative);
        made.folder = path(library);
        made.kind = kind;
        return made;
    }
    // Background work may set timers and timers may queue more work, so the two take turns until
    // the executor has nothing to run. The timers then get one more turn, which also serves the
    // case where no work was waiting.
    void settle() {
        while (background.runAll() > 0) timers.runPending();
        timers.runPending();
    }

    // Declared first and so destroyed last: the folder is removed after the objects that keep
    // their files in it.
    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<LibraryIndex> index;
    platform::ScriptedAudioDevice* device = nullptr;
    std::shared_ptr<const Engine> engine;
    std::unique_ptr<AuditionOutput> output;
    std::unique_ptr<LibraryPreview> preview;

private:
    static void keep(const char* name, std::optional<std::string>& before) {
        if (const char* value = std::getenv(name)) before = value;
    }
    std::optional<std::string> cacheBefore_, configBefore_;
};

} // namespace quorl::studio::testing
