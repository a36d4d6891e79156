/*
 * Launches the studio app whole inside a private temporary folder, on a fake clock, a scripted
 * prompter and a hand-run executor, and checks what the launch does and when. A test sets its
 * preferences and environment variables first, because launch() reads the flags, builds the app
 * and runs the work due at time zero before it returns. After that, time moves when a test
 * advances the timers, while runUntilQuit() turns the event loop with the clock standing still.
 * Results come back through the delegate's event log, the recorded quit status, the image files
 * written and shared objects such as the opening, the window registry and the library index.
 * Because those shared objects and the environment outlive a test, the fixture sets them up and
 * puts back what it changed around each one.
 */
#include <gtest/gtest.h>

#include "studio/model/engine/Engine.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/app/Snapshot.h"
#include "studio/ui/app/StudioApp.h"
#include "studio/ui/app/checks/DiagnosticLaunches.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/ui/plugins/PresetBrowser.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/shell/StudioWindow.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/mixer/PluginWindowSidechain.h"

#include "core/interface/ProjectHandle.h"
#include "tests/support/ScriptedAudioDevice.h"
#include "tests/studio/model/library/PreviewFixture.h"

#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

class StudioLaunch : public ::testing::Test {
protected:
    // Runs before the test body, so a test can still override any of this ahead of launch().
    StudioLaunch() {
        preferences = std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString());
        // The API socket of each run in its own private folder.
        ::setenv("QUORL_API_SOCKET", folder.filePath("api.sock").toUtf8().constData(), 1);
        // Values inherited from the shell that runs the tests would change how a launch behaves,
        // so each test starts with these unset and sets those it needs.
        for (const char* v : {"QUORL_BEHIND", "QUORL_SNAPSHOT_PLAY", "QUORL_SNAPSHOT_DELAY", "QUORL_DUMP_VIEWS"})
            ::unsetenv(v);
        // The desktop's own settings stay out of the launches here.
        Opening::shared().systemSounds = [] { return true; };
        // Both hooks belong to a shared object. Each construction sets them anew, so a test that
        // replaces one, as the system sounds test does, doesn't affect the next.
        Opening::shared().reducedMotion = [] { return false; };
        // The library's cache and music folder lie in the run's folder too.
        keepLibraryFolders();
    }
    ~StudioLaunch() override {
        // The app goes first, while the folder, the environment it was launched under and the
        // services it was given are still in place.
        app.reset();
        ::unsetenv("QUORL_API_SOCKET");
        // A variable that was absent is unset again, not set to an empty string, which a reader
        // could tell apart from absence.
        for (const auto& [name, value] : libraryVariables) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
        // The selected theme is shared state too; the snapshot test changes it through its
        // preference.
        ThemeStore::shared().select(ThemeID::ultramarine);
        for (const char* v : {"QUORL_BEHIND", "QUORL_SNAPSHOT_PLAY", "QUORL_SNAPSHOT_DELAY"}) ::unsetenv(v);
    }

    // Must run before launch(), so that the app finds the redirected folders. Saves the previous
    // values for the destructor.
    void keepLibraryFolders() {
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because the pointer from getenv may no longer hold
            // after the setenv calls below. The names are literals, so keeping their pointers is
            // fine.
            libraryVariables.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        // An output stream creates a file but not its folder, so the folder has to exist first.
        std::filesystem::create_directories(path("config"));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any launch reads it. The ordinary launch test expects the user folder Music/Quorl below
        // the folder named here.
        std::ofstream(path("config/user-dirs.dirs")) << "XDG_MUSIC_DIR=\"" << path("Music") << "\"\n";
    }

    // Takes the flags without the program name, which is put in front here. On return the events
    // due at time zero are already in the log, which is why tests can expect at(...) to be 0
    // straight away.
    void launch(std::vector<std::string> flags) {
        flags.insert(flags.begin(), "QuorlMac");
        std::string error;
        // The same fake timers fill both timer slots, so one clock drives everything. The second
        // empty slot is the engine factory, which two tests below fill in. The quit callback
        // records the status in place of ending the process.
        app = StudioApp::make(LaunchOptions::parse(flags),
                              StudioServices{timers, timers, background, prompter, *preferences, {}, {},
                                             [this](int status) { quitStatus = status; },
                                             DiagnosticLaunches::maker()},
                              error);
        ASSERT_TRUE(app) << error;
        app->launch();
        timers.runPending();
    }
    StudioAppDelegate& delegate() const { return app->delegate(); }

    // Turns of the launch's due work and of Qt's events (the paints a snapshot waits for) until
    // the launch quits, without moving the virtual clock; a bounded number of turns.
    void runUntilQuit() {
        // Running out of turns is not reported here, so a caller has to check quitStatus itself.
        // The overlay test relies on this to show that a launch has not quit yet.
        for (int turn = 0; turn < 100 && !quitStatus; ++turn) {
            timers.runPending();
            QCoreApplication::processEvents();
        }
    }

    // When each event happened, in virtual time since the launch; -1 when it never did.
    double at(const std::string& what) const {
        // Takes the first event of that name. For one that repeats, use count() or walk the log.
        for (const auto& e : delegate().events())
            if (e.what == what) return std::chrono::duration<double>(e.at.time_since_epoch()).count() - start;
        return -1;
    }
    int count(const std::string& what) const {
        int n = 0;
        for (const auto& e : delegate().events()) n += e.what == what;
        return n;
    }
    std::string path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }

    // Declared first and so destroyed last: the preferences file, the socket and the library
    // folders lie inside it. The services likewise precede the app that is given them.
    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    ScriptedPrompter prompter;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<StudioApp> app;
    // Empty until the app asks to quit, so "has not quit" and "quit with 0" stay distinct.
    std::optional<int> quitStatus;
    // Stays 0, so at() gives seconds on the fake clock, which a launch finds at zero.
    double start = 0;
    std::vector<std::pair<const char*, std::optional<std::string>>> libraryVariables;
};

TEST_F(StudioLaunch, StudioWindowIsTheNamedMainWindowOverTheSession) {
    launch({});
    QMainWindow& window = app->window();
    EXPECT_EQ(window.objectName(), "studio");
    EXPECT_EQ(window.windowTitle(), "Quorl");
    EXPECT_EQ(window.size(), QSize(1440, 900));
    // The main window and its content share the object name "studio"; the registry has to give the
    // window.
    EXPECT_EQ(WindowRegistry::firstWithPrefix("studio"), &window);
    // The content is not the central widget itself but sits inside a theming wrapper, hence the
    // two casts.
    auto* themed = qobject_cast<Themed*>(window.centralWidget());
    ASSERT_NE(themed, nullptr);
    auto* content = qobject_cast<StudioWindow*>(themed->content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->objectName(), "studio");
    EXPECT_EQ(content->storedLibraryWidth(), 228);
    EXPECT_EQ(content->storedInspectorWidth(), 264);
    EXPECT_FALSE(content->transportAtBottom());
}

// The registered defaults fill in for a fresh account without ever reaching its file, through
// the whole start-up of the delegate and the session.
TEST_F(StudioLaunch, AFreshAccountReadsEveryDefaultWithoutWritingAPreference) {
    launch({});
    // Goes past the post-launch step at 0.8 s and the folder work at about 2.8 s, so writes from
    // those later steps would be caught too.
    timers.advance(5s);
    EXPECT_EQ(preferences->number("pref.metronomeLevel"), 0.45);
    EXPECT_EQ(preferences->text("pref.pluginFormat"), "CLAP");
    EXPECT_TRUE(preferences->boolean("pref.pluginsOutOfProcess"));
    // The app is destroyed before the sync, so that anything it stores while closing is in the
    // file when it is read. A file that doesn't exist reads as empty text and passes as well.
    app.reset();
    preferences->sync();
    std::ifstream file(path("prefs.ini"));
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("pref."), std::string::npos) << written;
    // The lifted opening's window goes now, not in a later test's launch.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StudioLaunch, OrdinaryLaunchStartsEverythingAndOffersRecoveryLater) {
    // Switches off just the sound, to show below that the opening still comes up without it.
    preferences->set("pref.openingSound", false);
    launch({});
    EXPECT_EQ(at("audio"), 0);
    EXPECT_EQ(at("activate"), 0);
    EXPECT_EQ(at("api"), 0);
    EXPECT_TRUE(delegate().api().isRunning());
    EXPECT_EQ(at("autosave"), 0);
    EXPECT_EQ(at("launchFinish"), 0);
    EXPECT_NE(delegate().keyRouter(), nullptr);
    EXPECT_NE(delegate().padCapture(), nullptr);
    EXPECT_TRUE(PluginHost::parameterEditor && PluginHost::samplerEditor && PluginHost::titleAccessory);

    // Stopping 1 ms short and then taking the last one pins the step to exactly 0.8 s.
    timers.advance(799ms);
    EXPECT_EQ(at("postLaunch"), -1);
    timers.advance(1ms);
    EXPECT_DOUBLE_EQ(at("postLaunch"), 0.8);

    // The opening follows the preference; its sound needs the sound preference too. The step
    // runs twice, but only one opening ever comes up.
    EXPECT_TRUE(delegate().openingShown());
    ASSERT_TRUE(Opening::shared().isUp());
    EXPECT_EQ(Opening::shared().studio(), &app->window());
    EXPECT_FALSE(Opening::shared().soundAsked());
    EXPECT_FALSE(Opening::shared().held());
    EXPECT_EQ(WindowRegistry::firstWithPrefix("opening"), Opening::shared().window());

    // The library's folder work waits until the opening has lifted (2.3 s) and faded (0.5 s).
    EXPECT_FALSE(delegate().session().folderWorkStarted);
    // Moves the clock from 0.8 s to 3.8 s. The expected 2.8 s counts from the launch, not from the
    // post-launch step: 2.3 + 0.5.
    timers.advance(3s);
    EXPECT_FALSE(Opening::shared().isUp());
    EXPECT_NEAR(at("folderWork"), 2.8, 0.02);
    EXPECT_TRUE(delegate().session().folderWorkStarted);
    // The library watches its folders and scans them once, on the studio's own services.
    EXPECT_NE(LibraryIndex::shared().watcher(), nullptr);
    // Nothing in this test runs the background executor, and the scan is expected to be still
    // under way.
    EXPECT_TRUE(LibraryIndex::shared().isScanning());
    EXPECT_EQ(LibraryIndex::shared().userFolders(), std::vector<std::string>{path("Music/Quorl")});
    EXPECT_FALSE(quitStatus.has_value());
}

// The library's auditions play on the session's engine, so the studio opens one output device
// for the song and the library alike.
TEST_F(StudioLaunch, AuditionsPlayOnTheSessionsOneOutputDevice) {
    // Borrowed, not owned: the project takes the device over, so the pointer is good while the
    // app's engine lives. Still null after the launch would mean the factory was not used.
    quorl::platform::ScriptedAudioDevice* device = nullptr;
    auto makeEngine = [&device](MainThreadScheduler& scheduler) -> EngineResult<Engine> {
        auto scripted = std::make_unique<quorl::platform::ScriptedAudioDevice>();
        // Has to be taken before the device is moved into the project.
        device = scripted.get();
        Engine::Loaded loaded;
        loaded.handle.reset(new quorl_project(std::move(scripted)));
        auto opened = Engine::adopt(std::move(loaded), scheduler);
        if (!opened) return opened.error();
        return std::move(opened.value().engine);
    };
    std::string error;
    const std::vector<std::string> flags{"QuorlMac"};
    // Built by hand rather than with launch(), which has no way to pass an engine factory.
    app = StudioApp::make(LaunchOptions::parse(flags),
                          StudioServices{timers, timers, background, prompter, *preferences, {}, makeEngine,
                                         [this](int status) { quitStatus = status; }},
                          error);
    ASSERT_TRUE(app) << error;
    app->launch();
    timers.runPending();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->started());

    LibraryItem sound;
    sound.path = path("hit.wav");
    writePreviewWav(sound.path, 48000, 1, 4800, previewSine(440, 48000));
    LibraryPreview& preview = LibraryPreview::shared();
    preview.play(sound);
    EXPECT_EQ(preview.playingPath(), sound.path);
    quorl_audition_reading reading{};
    // Reads the audition from the session's own engine; a number other than zero shows that the
    // preview reached it. The open count of 1 then shows that playing did not open the device
    // again.
    ASSERT_EQ(quorl_project_read_audition(delegate().session().engine().handle(), &reading), QUORL_STATUS_OK);
    EXPECT_NE(reading.number, 0u);
    EXPECT_EQ(device->openCount(), 1u);
    // The preview is shared and outlives this test, so it is stopped while the engine it plays on
    // still exists.
    preview.stop();
}

TEST_F(StudioLaunch, OpeningSoundNeedsPreferenceAndSystemSounds) {
    // Replaces the fixture's answer before the launch. The sound preference keeps its default, so
    // the system setting is what silences the opening.
    Opening::shared().systemSounds = [] { return false; };
    launch({});
    ASSERT_TRUE(Opening::shared().isUp());
    EXPECT_FALSE(Opening::shared().soundAsked());
}

TEST_F(StudioLaunch, OpeningCheckLaunchIsOrdinaryButSilent) {
    // Turned off so that the opening seen below can come from the flag alone.
    preferences->set("pref.openingAnimation", false);
    launch({"--opening-check"});
    EXPECT_EQ(at("autosave"), 0);
    EXPECT_TRUE(delegate().openingShown()); // the option shows it whatever the preference
    ASSERT_TRUE(Opening::shared().isUp());
    EXPECT_FALSE(Opening::shared().soundAsked());
}

TEST_F(StudioLaunch, DocumentLaunchSkipsAutosaveAndShowsOpeningOnlyWhenAsked) {
    launch({"--demo"});
    EXPECT_EQ(at("autosave"), -1);
    EXPECT_EQ(at("api"), 0);
    EXPECT_FALSE(delegate().openingShown());
    EXPECT_FALSE(Opening::shared().isUp());
    // Well past 0.8 s, when an ordinary launch would have logged its post-launch step.
    timers.advance(2s);
    EXPECT_EQ(at("postLaunch"), -1);
}

TEST_F(StudioLaunch, BehindLowersEveryWindowThreeTimesInTheFirstSecond) {
    ::setenv("QUORL_BEHIND", "1", 1);
    launch({});
    EXPECT_EQ(at("activate"), -1);
    timers.advance(1s);
    // Collected by hand because at() gives just the first match. Comparing the whole list checks
    // the number of lowerings and their times at once.
    std::vector<double> times;
    for (const auto& e : delegate().events())
        if (e.what == "lower") times.push_back(std::chrono::duration<double>(e.at.time_since_epoch()).count());
    EXPECT_EQ(times, (std::vector<double>{0, 0.3, 1.0}));
}

// The variable has to be exactly "1" to take effect; another value such as "yes" leaves an
// ordinary launch that activates.
TEST_F(StudioLaunch, BehindOtherThanOneActivates) {
    ::setenv("QUORL_BEHIND", "yes", 1);
    launch({});
    EXPECT_EQ(at("activate"), 0);
    timers.advance(1s);
    EXPECT_EQ(count("lower"), 0);
}

TEST_F(StudioLaunch, SnapshotLaunchIsQuietAndWritesTheWindowAndItsParts) {
    // Asks for the opening on purpose: a snapshot launch has to leave it out even so.
    preferences->set("pref.openingAnimation", true);
    preferences->set("appearance.theme", std::string("daylight"));
    launch({"--plugin", "x", "--snapshot", path("shot.png")});
    EXPECT_EQ(at("audio"), -1);
    EXPECT_FALSE(delegate().api().isRunning());
    EXPECT_EQ(at("autosave"), -1);
    EXPECT_EQ(at("folderWork"), -1); // no library or recent-project work without playback
    EXPECT_FALSE(delegate().openingShown());

    // No fixed wait: the step follows on the next turn, and the images follow the paints.
    EXPECT_EQ(at("snapshotStep"), 0);
    EXPECT_FALSE(quitStatus.has_value());
    runUntilQuit();
    ASSERT_EQ(quitStatus, 0);
    // Still 0, because runUntilQuit() doesn't move the clock: the frame waits for paints and not
    // for time.
    EXPECT_EQ(at("snapshotFrame"), 0);
    EXPECT_EQ(at("snapshotWritten"), 0);

    const QImage shot(QString::fromStdString(path("shot.png")));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1440, 900) * app->window().devicePixelRatio());
    // These sizes are fixed pixels at twice the layout size, whatever the screen's ratio: the
    // transport is 2 x 1440 = 2880 wide and the library 2 x 228 = 456, its default width. The full
    // shot above follows the window's own pixel ratio instead.
    const std::pair<const char*, QSize> parts[] = {
        {"shot-transport.png", {2880, 104}}, {"shot-headers.png", {428, 720}}, {"shot-library.png", {456, 720}}};
    for (const auto& [name, size] : parts) {
        const QImage part(QString::fromStdString(path(name)));
        // An image that failed to load has size 0 x 0, so this catches a missing file as well.
        EXPECT_EQ(part.size(), size) << name;
    }
    // Parts are dark even when the light theme is selected.
    const QImage transport(QString::fromStdString(path("shot-transport.png")));
    // Samples the middle column close to the top edge. Grey runs from 0 to 255, so below 80 is
    // clearly dark.
    EXPECT_LT(qGray(transport.pixel(transport.width() / 2, 2)), 80);
}

// Asking for playback brings back the audio and the folder work that a quiet snapshot leaves out,
// but not the API server.
TEST_F(StudioLaunch, SnapshotPlaysOnlyWhenAsked) {
    ::setenv("QUORL_SNAPSHOT_PLAY", "1", 1);
    ::setenv("QUORL_SNAPSHOT_DELAY", "0", 1);
    launch({"--snapshot", path("play.png")});
    EXPECT_EQ(at("audio"), 0);
    EXPECT_FALSE(delegate().api().isRunning());
    EXPECT_EQ(at("folderWork"), 0);
    timers.advance(0ms);
    EXPECT_EQ(at("snapshotStep"), 0);
    runUntilQuit();
    EXPECT_EQ(quitStatus, 0);
}

TEST_F(StudioLaunch, SnapshotWaitsForOverlaysToComeToRest) {
    launch({"--pads", "--snapshot", path("pads.png")});
    // The pads card slides in on frames of virtual time: however many turns pass, no picture
    // of it half-way.
    runUntilQuit();
    EXPECT_FALSE(quitStatus.has_value());
    EXPECT_EQ(at("snapshotFrame"), -1);
    // Gives the card's slide the virtual time it needs to finish; the frame is then taken at a
    // time above 0.
    timers.advance(2s);
    runUntilQuit();
    EXPECT_EQ(quitStatus, 0);
    EXPECT_GT(at("snapshotFrame"), 0);
}

TEST_F(StudioLaunch, SnapshotDelayAskedForComesBeforeTheStep) {
    ::setenv("QUORL_SNAPSHOT_DELAY", "1.5", 1);
    launch({"--snapshot", path("late.png")});
    // One millisecond short of the 1.5 s asked for, then exactly on it.
    timers.advance(1499ms);
    EXPECT_EQ(at("snapshotStep"), -1);
    timers.advance(1ms);
    EXPECT_DOUBLE_EQ(at("snapshotStep"), 1.5);
    runUntilQuit();
    EXPECT_EQ(quitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(path("late.png")));
}

TEST_F(StudioLaunch, UnwritableSnapshotEndsWithFailure) {
    ::setenv("QUORL_SNAPSHOT_DELAY", "-4", 1); // below zero counts as zero
    // The parent folder doesn't exist and is not created for the snapshot, so writing fails and
    // the launch quits with 1.
    launch({"--snapshot", path("missing-folder/shot.png")});
    runUntilQuit();
    ASSERT_EQ(quitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(path("missing-folder/shot.png")));
}

TEST_F(StudioLaunch, SnapshotWithoutVisibleWindowFails) {
    ::setenv("QUORL_SNAPSHOT_DELAY", "0", 1);
    launch({"--snapshot", path("hidden.png")});
    // Hidden after launch() has returned but before any turn of runUntilQuit(), so there is no
    // visible window left when the picture is due.
    app->window().hide();
    runUntilQuit();
    EXPECT_EQ(quitStatus, 1);
}

TEST_F(StudioLaunch, SnapshotWritesVisiblePluginWindowsBesideTheMainOne) {
    launch({});
    // All three are registered as plugin panels, but the last is never shown. It must get no file,
    // which is why there is no third plugin image.
    QWidget first, second, hidden;
    for (QWidget* w : {&first, &second, &hidden}) {
        markPluginPanel(*w);
        w->resize(200, 100);
        WindowRegistry::add(w);
    }
    first.show();
    second.show();
    EXPECT_TRUE(Snapshot::write(path("s"), LaunchOptions::parse(std::vector<std::string>{"QuorlMac", "--about"})));
    EXPECT_TRUE(std::filesystem::exists(path("s")));            // the about window is absent: the studio
    EXPECT_TRUE(std::filesystem::exists(path("s-plugin.png")));
    EXPECT_TRUE(std::filesystem::exists(path("s-plugin2.png")));
    EXPECT_FALSE(std::filesystem::exists(path("s-plugin3.png")));
    EXPECT_EQ(QImage(QString::fromStdString(path("s"))).width(), 1440 * app->window().devicePixelRatio());
}

// Needs no studio, just a bare widget tree, so it does without the fixture.
TEST(SnapshotDump, IndentsTwoSpacesPerLevelAndStopsBelowSeven) {
    QWidget root;
    QWidget* parent = &root;
    // Each new widget becomes the parent of the next, giving a chain ten deep with the root, at
    // depths 0 to 9. The root owns the rest and deletes them.
    for (int depth = 1; depth <= 9; ++depth) parent = new QWidget(parent);
    root.resize(40, 30);
    ::testing::internal::CaptureStderr();
    Snapshot::dump(root, 0);
    const std::string text = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    // Keeps only text that ends in a newline; a trailing piece without one would not count as a
    // line.
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    ASSERT_EQ(lines.size(), 8u); // depths 0 to 7
    // The root is at depth 0 and so has no indent. It was never shown, hence hidden=true, and has
    // one direct child, hence one sublayer.
    EXPECT_EQ(lines[0], "QWidget (0.0, 0.0, 40.0, 30.0) hidden=true layer=QWidget opacity=1.0 sublayers=1");
    // Depth 7 at two spaces a level gives 14 spaces. Searching backwards from position 0 matches
    // only at the start of the line.
    EXPECT_EQ(lines[7].rfind(std::string(14, ' ') + "QWidget (", 0), 0u);
}

// When the engine factory fails, make() returns null and hands the engine's message on unchanged.
TEST_F(StudioLaunch, NoFirstEngineGivesTheEnginesMessage) {
    std::string error;
    auto failed = StudioApp::make(
        LaunchOptions{},
        StudioServices{timers, timers, background, prompter, *preferences, {},
                       [](MainThreadScheduler&) -> EngineResult<Engine> {
                           return EngineError{EngineError::Kind::unavailable, "The audio device is busy."};
                       }},
        error);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(error, "The audio device is busy.");
}

TEST_F(StudioLaunch, GenericParameterEditorOnlyForKnownProcessors) {
    launch({});
    EXPECT_EQ(PluginHost::parameterEditor("no-such-processor"), nullptr);
    // The hook returns a widget that the caller owns. Being a local, it is deleted before the
    // fixture takes the app down.
    std::unique_ptr<QWidget> accessory(PluginHost::titleAccessory("p"));
    ASSERT_NE(accessory, nullptr);
    EXPECT_NE(accessory->findChild<PresetBrowser*>(), nullptr);
    EXPECT_NE(accessory->findChild<PluginWindowSidechain*>(), nullptr);
}

} // namespace
