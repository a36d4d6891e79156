// The sound library through the API: the shared index over a temporary folder (virtual time,
// a hand-run executor), the shared audition player on a scripted output, and sources
// imported into the real session.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "tests/studio/model/library/PreviewFixture.h"
#include "tests/support/ScriptedAudioDevice.h"

namespace apitest {
namespace {

namespace fs = std::filesystem;
using quorl::studio::LibraryIndex;
using quorl::studio::LibraryPreview;

// The index and the player are shared objects that outlive a single test, so this fixture lends
// them its own services in SetUp and takes them back in TearDown. Folders, preferences and
// environment all point into the test's temporary folder.
class LibraryMethods : public EditMethodsFixture {
protected:
    void SetUp() override {
        EditMethodsFixture::SetUp();
        // Only variables that are set get saved, since getenv gives null for the others and a
        // string cannot be built from null.
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "HOME"})
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        ::setenv("XDG_CACHE_HOME", at("cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", at("config").c_str(), 1);
        ::setenv("HOME", at("home").c_str(), 1);
        // An ofstream does not create folders, so the config folder has to exist before
        // user-dirs.dirs is written into it.
        fs::create_directories(at("config"));
        fs::create_directories(at("home"));
        // This is the desktop's file of user folders. Naming a music folder inside the temporary
        // folder keeps the index away from the real one of whoever runs the tests.
        std::ofstream(at("config/user-dirs.dirs")) << "XDG_MUSIC_DIR=\"" << at("Music") << "\"\n";
        LibraryIndex::soundsFolderOverride = at("Sounds");
        preferences = std::make_unique<quorl::studio::Preferences>(at("library.ini"));
        auditionEngine = quorl::studio::scriptedAuditionEngine(libraryTimers, auditionDevice);
        ASSERT_TRUE(auditionEngine);
        // The lambda reads the member each time it is called, so the fixture must outlive the
        // output. Feeding by hand means that audio advances only when a test makes it.
        output = std::make_unique<quorl::studio::AuditionOutput>([this] { return auditionEngine; },
                                                                 quorl::studio::AuditionOutput::Feeding::byHand);
        // Both calls hand over plain pointers to members of this fixture, so those members must
        // exist by now and must stay until TearDown withdraws them.
        LibraryIndex::useServices({preferences.get(), &libraryTimers, &background, &libraryTimers});
        LibraryPreview::useServices({preferences.get(), &libraryTimers, &background, output.get()});
    }
    // The services are withdrawn here and not in a destructor, because the members they point to
    // are destroyed right after TearDown. The base fixture goes last, as its set-up came first.
    void TearDown() override {
        LibraryPreview::useServices({});
        LibraryIndex::useServices({});
        // The override is static and would otherwise carry over into the next test.
        LibraryIndex::soundsFolderOverride.reset();
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        // This follows the unsetting above, so an XDG variable that was absent stays absent and
        // one that was set gets its old value back.
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        EditMethodsFixture::TearDown();
    }

    // Gives a path inside the temporary folder without creating anything there.
    std::string at(const std::string& relative) const { return (fs::path(socketFolder / "") / relative).string(); }
    // Writes a 440 Hz sine at 48000 frames a second and returns its full path. The frame count is
    // seconds times the rate, so the default 0.25 s gives 12000 frames. Parent folders are made as
    // needed.
    std::string sound(const std::string& relative, double seconds = 0.25, int channels = 1) const {
        const std::string file = at(relative);
        fs::create_directories(fs::path(file).parent_path());
        quorl::studio::writePreviewWav(file, 48000, channels, std::int64_t(seconds * 48000),
                                       quorl::studio::previewSine(440, 48000));
        return file;
    }
    // Background jobs and timer callbacks may queue one another, so both are run in turn until a
    // pass finds no job. The last runPending catches callbacks that are due when no job was
    // waiting.
    void settle() {
        while (background.runAll() > 0) libraryTimers.runPending();
        libraryTimers.runPending();
    }
    // The library folder "Lib", scanned.
    void index() {
        // The folder is added before the scan starts. The executor runs only by hand, so the scan
        // is finished when settle() returns and the tests need no waiting.
        LibraryIndex::shared().addFolder(at("Lib"));
        LibraryIndex::shared().start();
        settle();
    }

    // Members are destroyed in reverse order, so the output goes before its engine, and the timers
    // and the executor outlast everything declared below them.
    quorl::studio::FakeTimerService libraryTimers;
    quorl::studio::ManualExecutor background;
    std::unique_ptr<quorl::studio::Preferences> preferences;
    quorl::platform::ScriptedAudioDevice* auditionDevice = nullptr;
    std::shared_ptr<const quorl::studio::Engine> auditionEngine;
    std::unique_ptr<quorl::studio::AuditionOutput> output;

private:
    // Name and value of each variable that was set before the test.
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(LibraryMethods, FoldersAndSearchesReadTheSharedIndex) {
    sound("Lib/Drums/Kick 808 Hard.wav");
    sound("Lib/Drums/Snare Tight.wav", 0.5, 2);
    sound("Lib/Loops/Funk Loop 96bpm Am.wav");
    std::ofstream(at("Lib/Keys.quorlsampler")) << "{}";
    index();

    const json folders = ok("library.folders", json::object());
    // The user's own "Quorl" music folder is listed first, empty, then the folder added.
    ASSERT_EQ(folders.at("folders").size(), 2U) << folders.dump();
    EXPECT_EQ(folders.at("folders")[1], (json{{"path", at("Lib")}, {"items", 4}}));
    EXPECT_EQ(folders.at("items"), 4);
    EXPECT_EQ(folders.at("scanning"), false);
    ASSERT_TRUE(folders.at("lastScan").is_number());
    // A clock counted from the start of the program would give a far smaller number.
    EXPECT_GT(folders.at("lastScan").get<double>(), 1.7e9); // counted from 1970

    const json all = ok("library.search", json::object());
    EXPECT_EQ(all.at("total"), 4);
    ASSERT_EQ(all.at("items").size(), 4U);
    // The words match in any order and any letter case: "AM funk" finds "Funk Loop 96bpm Am".
    const json loop = ok("library.search", {{"query", "AM funk"}}).at("items");
    ASSERT_EQ(loop.size(), 1U);
    EXPECT_EQ(loop[0].at("name"), "Funk Loop 96bpm Am");
    // The location is relative to the library folder, so Lib/Loops shows as "Loops".
    EXPECT_EQ(loop[0].at("location"), "Loops");
    EXPECT_EQ(loop[0].at("kind"), "audio");
    // The file holds a plain sine with no beat, so the tempo 96 can only come from "96bpm" in its
    // name.
    EXPECT_EQ(loop[0].at("tempo"), 96);
    EXPECT_EQ(loop[0].at("key"), "Am");
    EXPECT_EQ(loop[0].at("category"), "loop");
    EXPECT_EQ(loop[0].at("favorite"), false);
    EXPECT_DOUBLE_EQ(loop[0].at("duration").get<double>(), 0.25);
    EXPECT_EQ(loop[0].at("channels"), 1);
    const json preset = ok("library.search", {{"kind", "preset"}}).at("items");
    ASSERT_EQ(preset.size(), 1U);
    // A preset has no length of its own, so the field is left out, not sent as zero.
    EXPECT_FALSE(preset[0].contains("duration"));
    EXPECT_EQ(ok("library.search", {{"category", "snare"}}).at("items")[0].at("channels"), 2);

    struct Limit {
        json limit;
        std::size_t items;
    };
    // The limit is held to at least 1 and loses its fraction: 0 and -3 give one item, 2.9 gives
    // two, and 5000 gives all four. The total counts the matches before the limit cuts them.
    for (const Limit& l : {Limit{0, 1}, Limit{-3, 1}, Limit{2.9, 2}, Limit{5000, 4}}) {
        const json found = ok("library.search", {{"limit", l.limit}});
        EXPECT_EQ(found.at("items").size(), l.items) << l.limit;
        EXPECT_EQ(found.at("total"), 4) << l.limit;
    }
    // Categories are matched exactly: "snare" is accepted above, while "Kick" with a capital is
    // unknown.
    EXPECT_EQ(refusal("library.search", {{"category", "Kick"}}), "invalidParams: Unknown category Kick");
    EXPECT_EQ(refusal("library.search", {{"kind", "midi"}}), "invalidParams: kind is audio or preset");
    // The first 14 characters are just "invalidParams:", so the wording after them is left free.
    EXPECT_EQ(refusal("library.search", {{"favorites", 1}}).substr(0, 14), "invalidParams:");
    // The call answers before the scan has run. The index goes on scanning until settle() runs the
    // queued jobs, which also leaves none behind for TearDown.
    EXPECT_EQ(ok("library.rescan", json::object()), (json{{"scanning", true}}));
    EXPECT_TRUE(LibraryIndex::shared().isScanning());
    settle();
}

TEST_F(LibraryMethods, LargeAnswersAreBuiltFromTheIndexAlone) {
    fs::create_directories(at("Lib"));
    for (int i = 0; i < 201; ++i) std::ofstream(at("Lib/tone " + std::to_string(i) + ".wav")) << "not read";
    sound("Lib/real.wav");
    index();
    const json many = ok("library.search", {{"limit", 1000}});
    EXPECT_EQ(many.at("items").size(), 202U);
    // Even real.wav lacks its duration here, though the search for it alone below includes one.
    // The omission therefore depends on the size of the answer and not on the file.
    for (const json& item : many.at("items")) EXPECT_FALSE(item.contains("duration")) << item.dump();
    const json few = ok("library.search", {{"query", "real"}});
    EXPECT_TRUE(few.at("items")[0].contains("duration"));
}

TEST_F(LibraryMethods, AnAuditionStartsStopsAndRefusesWhatIsNoSound) {
    // SetUp pointed HOME at this folder, so "~/Beat.wav" must resolve to this file, and the reply
    // gives the full path.
    const std::string file = sound("home/Beat.wav", 0.5, 2);
    const json played = ok("library.preview", {{"path", "~/Beat.wav"}});
    EXPECT_EQ(played.at("path"), file);
    EXPECT_EQ(played.at("playing"), true);
    EXPECT_DOUBLE_EQ(played.at("duration").get<double>(), 0.5);
    EXPECT_EQ(played.at("channels"), 2);
    EXPECT_DOUBLE_EQ(played.at("rate").get<double>(), 1.0);
    // Nothing has fed the output by hand, so the progress is still exactly 0.
    EXPECT_EQ(ok("library.previewStatus", json::object()), (json{{"playing", file}, {"progress", 0.0}}));
    EXPECT_EQ(ok("library.stopPreview", json::object()), (json{{"stopped", file}}));
    EXPECT_EQ(ok("library.stopPreview", json::object()), (json{{"stopped", nullptr}}));

    std::ofstream(at("home/notes.txt")) << "hello";
    // Opening a named pipe for reading blocks until something writes to it, so it has to be turned
    // away before it is opened, despite its .wav ending.
    ASSERT_EQ(::mkfifo(at("home/pipe.wav").c_str(), 0600), 0);
    std::ofstream(at("home/broken.wav")) << "RIFF but not really";
    struct Case {
        std::string path;
        std::string message;
    };
    // The rows fail at different stages: by file type, by finding no regular file at the path (a
    // pipe counts as missing), and by content that cannot be decoded.
    const Case cases[]{
        {"~/notes.txt", "invalidParams: notes.txt isn't an audio file"},
        {"~/missing.wav", "notFound: No file at " + at("home/missing.wav")},
        {"~/pipe.wav", "notFound: No file at " + at("home/pipe.wav")},
        {"~/broken.wav", "failed: That file couldn't be played"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal("library.preview", {{"path", c.path}}), c.message) << c.path;
    EXPECT_FALSE(LibraryPreview::shared().playingPath().has_value());
}

TEST_F(LibraryMethods, AFileBecomesASourceOnceWithoutAClip) {
    const std::string file = sound("home/Take.wav");
    // Unlike library.preview, this method does not expand "~", and the message repeats the path as
    // it was given.
    EXPECT_EQ(refusal("audio.importSource", {{"path", "~/Take.wav"}}), "notFound: No file at ~/Take.wav");
    ASSERT_EQ(::mkfifo(at("home/pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(refusal("audio.importSource", {{"path", at("home/pipe.wav")}}),
              "notFound: No file at " + at("home/pipe.wav"));
    std::ofstream(at("home/notes.txt")) << "hello";
    // This file exists, so the refusal is "failed" and not "notFound".
    EXPECT_EQ(refusal("audio.importSource", {{"path", at("home/notes.txt")}}), "failed: Couldn't import that file");

    const std::size_t before = steps();
    const json imported = ok("audio.importSource", {{"path", file}});
    const std::string id = imported.at("sourceId");
    EXPECT_NE(session->state().source(id), nullptr);
    EXPECT_EQ(head().label, "Import Take");
    EXPECT_EQ(steps(), before + 1);
    // Importing a source is one step in the history but places nothing on a track.
    EXPECT_TRUE(session->state().audioClips.notes().empty());
    expectPositioned(imported);
    // The same file again is the same source, with no step.
    EXPECT_EQ(ok("audio.importSource", {{"path", file}}).at("sourceId"), id);
    EXPECT_EQ(steps(), before + 1);
}

} // namespace
} // namespace apitest
