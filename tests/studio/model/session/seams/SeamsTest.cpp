/*
 * Checks the small services that sit between the session and its surroundings: timers, executors,
 * stored preferences, client name aliases, protected folders and idle polling. The virtual timers
 * and the manual executor do nothing until told to, so order and counts can be compared exactly.
 * The Qt timers need a running application object and turns of its event loop, so those tests turn
 * it themselves. Preference tests work on one file in a temporary folder, and opening a second
 * object on the same path stands for the next run. IdlePolls is one object shared by the whole
 * process, so a test that sets it up must also clear it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/document/ClientNames.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/IdlePolls.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/ProtectedFolders.h"
#include "studio/model/seams/QtTimerService.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <fstream>
#include <limits>
#include <thread>

using namespace quorl::studio;
using namespace std::chrono_literals;

TEST(FakeTimers, FireInTimeOrderRepeatAndStopWhenCancelled) {
    FakeTimerService timers;
    std::vector<std::string> fired;
    timers.singleShot(30ms, [&] { fired.push_back("late"); });
    timers.singleShot(10ms, [&] { fired.push_back("early"); });
    // The callback records the clock as it sees it. Getting "tick@20" from an advance that ends at
    // 45 ms shows that the clock stops at each due time on the way, not only at the end.
    const auto tick = timers.repeating(20ms, [&] { fired.push_back("tick@" + std::to_string(timers.now() / 1ms)); });
    timers.post([&] { fired.push_back("posted"); });

    // Posted work needs no due time: it runs in the first advance, ahead of the 10 ms timer that
    // is still one millisecond away.
    timers.advance(9ms);
    EXPECT_EQ(fired, std::vector<std::string>{"posted"});
    timers.advance(36ms); // to 45 ms
    EXPECT_EQ(fired, (std::vector<std::string>{"posted", "early", "tick@20", "late", "tick@40"}));
    // Both single shots have fired by now, so cancelling the repeating timer leaves none pending.
    timers.cancel(tick);
    timers.advance(1s);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(timers.pendingTimers(), 0u);
    // 9 + 36 + 1000 ms: the clock goes on even with no timer left to fire.
    EXPECT_EQ(timers.monotonic().time_since_epoch(), 1045ms);
}

TEST(FakeTimers, TimerHandleCancelsWhenDestroyedOrReplaced) {
    FakeTimerService timers;
    int first = 0, second = 0;
    {
        Timer timer(timers, timers.singleShot(1s, [&] { ++first; }));
        timer = Timer(timers, timers.singleShot(1s, [&] { ++second; }));
        EXPECT_EQ(timers.pendingTimers(), 1u); // replacing cancelled the first
    }
    // Leaving the block destroyed the handle and with it the second timer. Two seconds go past
    // both due times, so a timer still alive would count.
    timers.advance(2s);
    EXPECT_EQ(first + second, 0);
}

TEST(ManualExecutorTest, RunsQueuedWorkAndWhatItQueues) {
    ManualExecutor executor;
    int ran = 0;
    executor.run([&] {
        ++ran;
        // Work queued by running work joins the same queue, so one runAll() also runs it and
        // counts it in its result.
        executor.run([&] { ++ran; });
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(executor.runAll(), 2u);
    EXPECT_EQ(ran, 2);
}

// Gives each test its own preferences file in a fresh folder.
class PreferencesFile : public ::testing::Test {
protected:
    std::string path() const { return folder.filePath("prefs.ini").toStdString(); }
    // The folder is deleted with the fixture. Preferences objects are locals of the test bodies,
    // so they are gone before it is.
    QTemporaryDir folder;
};

TEST_F(PreferencesFile, ValuesKeepTheirTypesAcrossRuns) {
    {
        Preferences preferences(path());
        preferences.set("pref.countInOnPlay", true);
        preferences.set("pref.countInBars", std::int64_t{2});
        preferences.set("pref.metronomeLevel", 0.7);
        preferences.set("automationMode", std::string("latch"));
        preferences.set("looksLikeTrue", std::string("yes"));
        // Writes the values out, so that the second object finds them in the file.
        preferences.sync();
    }
    // Nothing is handed over in memory; the types have to be recovered from what the file holds.
    Preferences again(path());
    EXPECT_EQ(again.optionalBoolean("pref.countInOnPlay"), true);
    EXPECT_EQ(again.optionalInteger("pref.countInBars"), 2);
    EXPECT_EQ(again.number("pref.metronomeLevel"), 0.7);
    EXPECT_EQ(again.text("automationMode"), "latch");
    // A text that is not "true" or "false" does not read as a Boolean.
    EXPECT_EQ(again.optionalBoolean("looksLikeTrue"), std::nullopt);
    // A text that is no number reads as absent, not as 0.
    EXPECT_EQ(again.optionalInteger("automationMode"), std::nullopt);
}

TEST_F(PreferencesFile, RegisteredDefaultsFillInWithoutBeingWritten) {
    Preferences preferences(path());
    preferences.registerDefaults();
    EXPECT_EQ(preferences.number("pref.metronomeLevel"), 0.45);
    EXPECT_TRUE(preferences.boolean("pref.followPlayhead"));
    EXPECT_TRUE(preferences.boolean("pref.confirmDeletions"));
    EXPECT_EQ(preferences.recordButton(), Preferences::RecordButton::immediate);
    // Defaults answer reads only. contains() still reports whether a value was stored, so the two
    // cases can be told apart.
    EXPECT_FALSE(preferences.contains("pref.metronomeLevel"));
    preferences.sync();
    // Looks at the raw file, since reading through Preferences would show the defaults either way.
    // A file that was never created reads as an empty string and passes too.
    std::ifstream file(path());
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("pref."), std::string::npos) << written;
    preferences.set("pref.recordButton", std::string("Standby"));
    EXPECT_EQ(preferences.recordButton(), Preferences::RecordButton::immediate); // exact comparison
    preferences.set("pref.recordButton", std::string("standby"));
    EXPECT_EQ(preferences.recordButton(), Preferences::RecordButton::standby);
}

TEST_F(PreferencesFile, NumbersThatAreNotFiniteReadAsAbsent) {
    Preferences preferences(path());
    preferences.registerDefaults();
    // None of these texts is a usable number, so the registered default answers. "0.5x" is refused
    // as a whole; its leading 0.5 is not taken.
    for (const char* stored : {"nan", "inf", "-inf", "0.5x", ""}) {
        preferences.set("pref.metronomeLevel", std::string(stored));
        EXPECT_EQ(preferences.number("pref.metronomeLevel"), 0.45) << stored;
    }
}

TEST_F(PreferencesFile, ChangedFiresOnlyWhenTheStoredValueDiffers) {
    Preferences preferences(path());
    QSignalSpy changed(&preferences, &Preferences::changed);
    preferences.set("drums.bank", std::int64_t{1});
    preferences.set("drums.bank", std::int64_t{1});
    preferences.set("drums.bank", std::int64_t{2});
    preferences.remove("drums.bank");
    preferences.remove("drums.bank");
    // Storing 1, changing it to 2 and removing it count; storing 1 again and removing an absent
    // key do not.
    EXPECT_EQ(changed.count(), 3);
}

// One step of the history and the alias name it should show.
struct AliasCase {
    const char* what;
    const char* origin;
    std::int64_t entrySeconds; // since 2001
    const char* expected;      // "" for none
};
class ClientAlias : public ::testing::TestWithParam<AliasCase> {};

// Until-dates are seconds since 2001 (978307200 s after 1970), rounded down to whole seconds
// since 1970: for a date before 2001 that is the earlier second, not the one nearer 2001.
TEST_P(ClientAlias, PicksTheEarliestAliasStillAfterTheStep) {
    const auto aliases = ClientNames::parse(R"([
        {"origin":"api:Tool","name":"Old","until":100.9},
        {"origin":"api:Tool","name":"Middle","until":200},
        {"origin":"api:Tool","name":"MiddleToo","until":200.5},
        {"origin":"api:Other","name":"Elsewhere","until":99999},
        {"origin":"remote:Pad","name":"Vintage","until":-0.5}])");
    // Parsing keeps all five, whatever their origin and including the one dated before 2001;
    // choosing among them is left to name().
    ASSERT_EQ(aliases.size(), 5u);
    HistoryEntry entry;
    entry.origin = GetParam().origin;
    // Moves the count from 2001 to 1970, the base of sys_seconds.
    entry.date = std::chrono::sys_seconds(std::chrono::seconds(978307200 + GetParam().entrySeconds));
    // Of the aliases with the entry's origin, those whose rounded until-date is later than the
    // entry qualify, and the earliest of them wins. At second 150, Middle (200) and MiddleToo
    // (200.5, cut to 200) tie, and the one listed first is taken.
    const auto name = ClientNames::name(entry, aliases);
    EXPECT_EQ(name.value_or(""), GetParam().expected) << GetParam().what;
}
// The comparison is strict: at second 200 an until-date of 200 is no longer after the step, so
// there is no name. Likewise -0.5 becomes -1, which covers a step at -2 but not one at -1.
INSTANTIATE_TEST_SUITE_P(Dates, ClientAlias,
                         ::testing::Values(AliasCase{"before every alias", "api:Tool", 50, "Old"},
                                           AliasCase{"fraction cut: 100.9 counts as 100", "api:Tool", 100, "Middle"},
                                           AliasCase{"equal until-dates: the first", "api:Tool", 150, "Middle"},
                                           AliasCase{"after every alias", "api:Tool", 200, ""},
                                           AliasCase{"another origin's alias does not count", "api:Nobody", 0, ""},
                                           AliasCase{"-0.5 rounds down to -1", "remote:Pad", -1, ""},
                                           AliasCase{"before 2001", "remote:Pad", -2, "Vintage"}));

TEST(ClientNamesTest, AnythingButAListOfCompleteAliasesReadsAsNone) {
    // One bad element voids the whole list, even when a complete alias comes before it. Types are
    // not converted either: an until-date written as the text "300" is as bad as a missing one.
    for (const char* json : {"", "{}", "[1,2]", "not json", "[{\"origin\":1,\"name\":\"x\",\"until\":3}]",
                             R"([{"origin":"api:A","name":"A","until":1},{"origin":"api:B","name":"B"}])",
                             R"([{"origin":"api:A","name":"A","until":"300"}])",
                             R"([{"origin":"api:A","name":"A","until":1},7])"})
        EXPECT_TRUE(ClientNames::parse(json).empty()) << json;
    // An empty list is valid and gives the same result as unreadable text, so callers cannot tell
    // the two apart.
    EXPECT_TRUE(ClientNames::parse("[]").empty());
}

TEST_F(PreferencesFile, AliasesAreStoredCompactAndReadBackWhenTheBytesChange) {
    Preferences preferences(path());
    // With no stored key there are simply no aliases.
    EXPECT_TRUE(ClientNames::all(preferences).empty());
    const std::vector<ClientNames::Alias> aliases{{"api:Bot", "Mixer Bot", 819'886'020.5}, {"remote:iPad", "Pad", 1}};
    ClientNames::setAll(preferences, aliases);
    // The exact text is compared: no spaces, keys in alphabetical order, the large date written
    // without an exponent and the whole number 1 without decimals.
    EXPECT_EQ(preferences.text("historyClientNames"),
              R"([{"name":"Mixer Bot","origin":"api:Bot","until":819886020.5},{"name":"Pad","origin":"remote:iPad","until":1}])");
    EXPECT_EQ(ClientNames::all(preferences), aliases);
    preferences.sync();

    // Another store on the same file, with other bytes: the kept list is not handed out.
    Preferences other(path());
    EXPECT_EQ(ClientNames::all(other), aliases);
    // Writes the bytes directly, without going through setAll(). The list read a moment ago must
    // not be returned again, so all() has to notice that the stored bytes changed.
    other.setData("historyClientNames", R"([{"origin":"api:Bot","name":"Night Bot","until":2}])");
    ASSERT_EQ(ClientNames::all(other).size(), 1u);
    EXPECT_EQ(ClientNames::all(other)[0].name, "Night Bot");
    // Removing the key counts as a change too; the list kept from the last read must not survive
    // it.
    other.remove("historyClientNames");
    EXPECT_TRUE(ClientNames::all(other).empty());

    // An until-date JSON cannot hold removes the key rather than storing a list read as none.
    ClientNames::setAll(preferences, {{"api:Bot", "Mixer Bot", std::numeric_limits<double>::infinity()}});
    EXPECT_FALSE(preferences.contains("historyClientNames"));
}

TEST_F(PreferencesFile, AHandWrittenFileReadsAsTypedValues) {
    {
        // The inner block closes the stream, so the text is on disk before Preferences opens the
        // file.
        std::ofstream file(path());
        file << "[General]\npref.followPlayhead=false\npref.countInBars=5\npref.metronomeLevel=1.5\n"
                "pref.pluginFormat=Quorl\n";
    }
    Preferences preferences(path());
    preferences.registerDefaults();
    // A stored false wins over the registered default, which is true.
    EXPECT_EQ(preferences.optionalBoolean("pref.followPlayhead"), false);
    EXPECT_EQ(preferences.optionalInteger("pref.countInBars"), 5);
    // The stored 1.5 is beyond the range of the level and is limited to 1.
    EXPECT_EQ(preferences.metronomeLevel(), 1.0);
    EXPECT_EQ(preferences.pluginFormat(), PluginFormat::stock);
}

TEST_F(PreferencesFile, TextChoicesAndTheMetronomeLevelReadWithinTheirCases) {
    Preferences preferences(path());
    preferences.registerDefaults();
    EXPECT_EQ(preferences.pluginFormat(), PluginFormat::clap);
    struct FormatCase {
        const char* stored;
        PluginFormat format;
    };
    // Names must match exactly. "VST" is none of the four and falls back to CLAP, the same format
    // as with nothing stored.
    for (const auto& [stored, format] : std::vector<FormatCase>{{"Quorl", PluginFormat::stock},
                                                                {"VST3", PluginFormat::vst3},
                                                                {"CLAP", PluginFormat::clap},
                                                                {"Audio Unit", PluginFormat::audioUnit},
                                                                {"VST", PluginFormat::clap},
                                                                {"clap", PluginFormat::clap}}) {
        preferences.set("pref.pluginFormat", std::string(stored));
        EXPECT_EQ(preferences.pluginFormat(), format) << stored;
    }
    // A different case, a trailing space or an empty text all mean immediate; the value is not
    // trimmed before it is compared.
    for (const char* stored : {"Standby", "standby ", "", "immediate"}) {
        preferences.set("pref.recordButton", std::string(stored));
        EXPECT_EQ(preferences.recordButton(), Preferences::RecordButton::immediate) << '"' << stored << '"';
    }
    // The order is part of the check, since the vectors are compared element by element.
    EXPECT_EQ(Preferences::allRecordButtons(),
              (std::vector{Preferences::RecordButton::immediate, Preferences::RecordButton::standby}));
    EXPECT_EQ(Preferences::title(Preferences::RecordButton::immediate), "Starts recording right away");
    EXPECT_EQ(Preferences::title(Preferences::RecordButton::standby), "Arms recording; Play starts it");

    // The stored value may be a floating-point number, an integer or a text, and each kind has to
    // end up as a level from 0 to 1.
    struct LevelCase {
        Preferences::Value stored;
        double level;
    };
    // Read before anything is stored, so this is the registered default.
    EXPECT_EQ(preferences.metronomeLevel(), 0.45);
    // Finite values are limited to the range: 1.5 and the integer 2 give 1, -0.25 gives 0. "1e400"
    // is too large for a double and is treated like "nan": it gives the default 0.45, not the
    // upper limit.
    for (const auto& [stored, level] : std::vector<LevelCase>{{1.5, 1.0},
                                                              {-0.25, 0.0},
                                                              {0.3, 0.3},
                                                              {std::int64_t{2}, 1.0},
                                                              {std::string("nan"), 0.45},
                                                              {std::string("1e400"), 0.45}}) {
        preferences.set("pref.metronomeLevel", stored);
        EXPECT_EQ(preferences.metronomeLevel(), level) << level;
    }
}

// A path and whether it lies in one of the protected places.
struct ProtectedCase {
    const char* path;
    bool inside;
};
class ProtectedPlaces : public ::testing::TestWithParam<ProtectedCase> {};

TEST_P(ProtectedPlaces, AreTheUsersFoldersAndMountedVolumes) {
    // The home folder is passed in, so the result does not depend on the account that runs the
    // test.
    EXPECT_EQ(ProtectedFolders::contains(GetParam().path, std::string("/home/vesk")), GetParam().inside)
        << GetParam().path;
}
// Whole path components are compared, so Documents2 does not match Documents, while a trailing
// slash makes no difference. ".." is resolved first, which takes Music/../Documents to Documents.
// Documents itself counts as inside, but /Volumes does not: only what lies below it does.
INSTANTIATE_TEST_SUITE_P(Paths, ProtectedPlaces,
                         ::testing::Values(ProtectedCase{"/home/vesk/Documents", true},
                                           ProtectedCase{"/home/vesk/Documents/", true},
                                           ProtectedCase{"/home/vesk/Downloads/song.quorl", true},
                                           ProtectedCase{"/home/vesk/Desktop/a/b.quorl", true},
                                           ProtectedCase{"/home/vesk/Library/Mobile Documents/x.quorl", true},
                                           ProtectedCase{"/home/vesk/Music/../Documents/x.quorl", true},
                                           ProtectedCase{"/Volumes/x", true},
                                           ProtectedCase{"/home/vesk/Documents2", false},
                                           ProtectedCase{"/home/vesk/Documents2/x.quorl", false},
                                           ProtectedCase{"/home/vesk/Music/x.quorl", false},
                                           ProtectedCase{"/home/other/Documents/x.quorl", false},
                                           ProtectedCase{"/Volumes", false}));

TEST(QtTimers, PostRunsOnTheNextTurnAndACancelledTimerNever) {
    QtTimerService timers;
    int posted = 0, cancelled = 0;
    timers.post([&] { ++posted; });
    const auto id = timers.singleShot(std::chrono::nanoseconds(0), [&] { ++cancelled; });
    // Even a timer with no delay waits for the event loop, so there is still time to cancel it
    // here.
    timers.cancel(id);
    // post() must not call its work directly; the caller finishes first.
    EXPECT_EQ(posted, 0);
    // Delivers the posted call; the processEvents() after it gives a timer left running its chance
    // to fire.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(cancelled, 0);
}

// Turns of the event loop until `done`, bounded by a generous limit.
template <typename Done>
bool turnUntil(Done done) {
    // The deadline uses the steady clock, so a change of the system time cannot shorten or stretch
    // it.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met in the very last turn still counts as success.
    return done();
}

TEST(QtTimers, APollRestsWhileNothingHappensAndTheOutputIsQuietThenWakesAtTheNextEvent) {
    QtTimerService timers;
    IdlePolls& polls = IdlePolls::shared();
    std::atomic<bool> quiet{false};
    polls.setOutputQuiet([&] { return quiet.load(); });
    int frames = 0;
    const auto id = timers.poll(std::chrono::milliseconds(1), [&] { ++frames; });
    // Sound keeps it going well past the half second of quiet frames.
    ASSERT_TRUE(turnUntil([&] { return frames >= 1000; }));
    // A thousand frames at one per millisecond take about a second, twice the quiet time after
    // which a poll may rest.
    EXPECT_EQ(polls.resting(), 0);

    quiet = true;
    // Both conditions now hold, no events and no sound, yet the poll rests only after its half
    // second of quiet frames, hence the wait.
    ASSERT_TRUE(turnUntil([&] { return polls.resting() == 1; }));
    // Any posted call is a sign of activity.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(polls.resting(), 0);
    // A resting count of 0 alone does not prove that the callback runs again; the frame count has
    // to grow as well.
    const int before = frames;
    ASSERT_TRUE(turnUntil([&] { return frames > before; }));

    // The engine's wake, from another thread, brings it back too.
    ASSERT_TRUE(turnUntil([&] { return polls.resting() == 1; }));
    // The thread is joined first, so the wake has been sent for certain. It may still need turns
    // of this thread's event loop to take effect, so the check waits for it.
    std::thread([] { IdlePolls::outputWoke(); }).join();
    EXPECT_TRUE(turnUntil([&] { return polls.resting() == 0; }));

    // Cancelled while resting, it is no poll any more: no wake starts it again.
    ASSERT_TRUE(turnUntil([&] { return polls.resting() == 1; }));
    timers.cancel(id);
    // A cancelled poll must also leave the count of resting ones, not just stop firing.
    EXPECT_EQ(polls.resting(), 0);
    // The callback refers to the local flag above, while the shared object lives on after the
    // test, so it is taken out before the flag goes away.
    polls.setOutputQuiet({});
}

TEST(ThreadPoolExecutorTest, RunsEveryTaskOffTheCallingThread) {
    ThreadPoolExecutor executor(2);
    // Two workers may count at the same moment, so both counters are atomic.
    std::atomic<int> ran{0};
    std::atomic<int> onCaller{0};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 16; ++i)
        executor.run([&] {
            if (std::this_thread::get_id() == caller) ++onCaller;
            ++ran;
        });
    // Has to come before the counters are read, and before they go out of scope, since the tasks
    // hold references to them.
    executor.waitForDone();
    EXPECT_EQ(ran.load(), 16);
    EXPECT_EQ(onCaller.load(), 0);
}
