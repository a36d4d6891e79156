/*
 * Pins down what a session holds right after construction and how its hooks into process-wide
 * objects behave over its life. Stored preferences and runtime hooks are put in place before the
 * fixture's make() builds the session, because start-up is where they are read. Time and deferred
 * work move only when a test advances the virtual timers or delivers posted Qt events, so a check
 * placed before that step shows that the work was postponed. Tests that replace static hooks put
 * them back through a local guard.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include <QCoreApplication>

#include <cstdlib>

#include "core/interface/ProjectHandle.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/document/EngineRuntime.h"
#include "tests/studio/model/input/FakeMidiSystem.h"

using namespace quorl::studio;
using namespace std::chrono_literals;

TEST_F(SessionFixture, FreshSessionStartsOnAnEmptySavedProject) {
    ::setenv("QUORL_RENDER_CACHE", "/somewhere", 1);
    // The variable already holds a path at this point, so the empty value checked next can only
    // come from building the session.
    make();
    EXPECT_STREQ(std::getenv("QUORL_RENDER_CACHE"), ""); // test runs keep no render cache
    EXPECT_EQ(session->lowerPanel(), LowerPanel::mixer);
    EXPECT_TRUE(session->showsLibrary());
    EXPECT_TRUE(session->showsInspector());
    EXPECT_EQ(session->grid(), GridDivision::smart);
    EXPECT_EQ(session->pianoTool(), PianoTool::pointer);
    EXPECT_EQ(session->arrangementTool(), ArrangementTool::pointer);
    EXPECT_EQ(session->notes().noteLength(), 240);
    EXPECT_EQ(session->notes().noteVelocity(), 100);
    EXPECT_TRUE(session->transport().audioAvailable());
    EXPECT_FALSE(session->notice());

    // The first refresh mirrored the engine's one-entry history and counted it as saved.
    ASSERT_EQ(session->history().size(), 1u);
    // The only entry is also the head, so there is no earlier step to return to and both titles
    // stay without a label.
    EXPECT_EQ(session->historyHead(), session->history()[0].id);
    EXPECT_FALSE(session->canUndo());
    EXPECT_EQ(session->undoTitle(), "Undo");
    EXPECT_EQ(session->redoTitle(), "Redo");
    EXPECT_EQ(session->savedMarker, (SavedMarker{session->historyHead(), 1, {}}));

    // Without audio: no output start, no MIDI input, no echo timer.
    timers.advance(1s);
    // A second has passed on the virtual clock, so a MIDI input that was merely deferred would
    // exist by now.
    EXPECT_EQ(session->midiInput(), nullptr);
    EXPECT_FALSE(session->automationEchoRunning());
    EXPECT_FALSE(session->transportClock().started());
    EXPECT_EQ(session->transportClock().engine, &session->engine());
    // The sink's handle is read under the sink's own lock, which stays held until the test ends.
    std::lock_guard lock(session->remoteSink().lock);
    EXPECT_EQ(session->remoteSink().handle, handle());
}

// Whether an output opens depends on the machine, so the test accepts both outcomes and checks
// what each one promises. The echo timer and the MIDI input are expected either way.
TEST_F(SessionFixture, StartingAudioEitherRunsOrSaysWhyNot) {
    // The MIDI input is made over a scripted system, never the machine's sequencer.
    auto midi = std::make_shared<quorl::studio::testing::FakeMidiState>();
    midi->sources = {{7, "Piano"}};
    // The current factory is saved when the guard is built, so it must be declared before the
    // replacement below. The destructor also runs when an ASSERT leaves the test early, which
    // keeps the fake out of later tests.
    struct Restore {
        MidiInput::SystemFactory saved = MidiInput::systemFactory();
        ~Restore() { MidiInput::systemFactory() = saved; }
    } restore;
    // The lambda shares ownership of the state, so the test and the system handed to the session
    // look at the same object. That is how the client name can be read back below.
    MidiInput::systemFactory() = [midi] { return std::make_unique<quorl::studio::testing::FakeMidiSystem>(midi); };
    make(true);
    if (session->transport().audioAvailable()) {
        EXPECT_FALSE(session->notice());
        EXPECT_TRUE(session->transportClock().started());
    } else {
        ASSERT_TRUE(session->notice());
        // A result of 0 from rfind with start position 0 means the text begins with this prefix;
        // the reason after it may vary.
        EXPECT_EQ(session->notice()->text.rfind("Audio output is unavailable: ", 0), 0u) << noticeText();
        EXPECT_EQ(session->notice()->tone, Tone::warning);
    }
    EXPECT_TRUE(session->automationEchoRunning());
    EXPECT_EQ(session->midiInput(), nullptr); // made on the next turn of the main thread
    timers.runPending();
    ASSERT_NE(session->midiInput(), nullptr);
    EXPECT_EQ(midi->clientName, "Quorl");
    // Running the timers creates the input, but its source list arrives as a posted event and
    // needs this separate delivery.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(session->midiSources(), std::vector<std::string>{"Piano"}); // reported at creation

    // A source-list change from the MIDI thread reaches the session on its own thread.
    QSignalSpy sources(session.get(), &Session::midiSourcesChanged);
    session->midiInput()->deliverSources({"Keys"});
    // Even a call made on the session's own thread is queued, so nothing has been emitted until
    // the events are delivered.
    EXPECT_EQ(sources.count(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(session->midiSources(), std::vector<std::string>{"Keys"});
}

struct WidthCase {
    const char* stored; // nullptr: absent
    double width;
};
// Each case gets a new fixture, so a width stored for one never reaches the next.
class HeaderWidth : public SessionFixture, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(HeaderWidth, ReadsANumberOrFallsBackTo214) {
    // For nullptr the key is left unset, which tests absence and not an empty text.
    if (GetParam().stored != nullptr) preferences->set("trackHeaderWidth", std::string(GetParam().stored));
    make();
    EXPECT_EQ(session->headerWidth(), GetParam().width);
}
// "nan" is the subtle case: it can be parsed as a floating-point number, yet it must fall back
// just as "wide" does. 214 and 300.5 are exact in binary, so comparing with EXPECT_EQ is sound.
INSTANTIATE_TEST_SUITE_P(Stored, HeaderWidth,
                         ::testing::Values(WidthCase{nullptr, 214.0}, WidthCase{"300.5", 300.5},
                                           WidthCase{"wide", 214.0}, WidthCase{"nan", 214.0}));

TEST_F(SessionFixture, StoredDefaultsAreReadAtStartAndWrittenOnEveryAssignment) {
    // "sideways" matches no mode, so the session starts in read mode in spite of the stored text.
    preferences->set("automationMode", std::string("sideways"));
    preferences->set("drums.bank", std::int64_t{2});
    preferences->set("pref.followPlayhead", false);
    make();
    EXPECT_EQ(session->automation().automationMode(), AutomationMode::read);
    EXPECT_EQ(session->devices().kitPadBank(), 2);
    EXPECT_FALSE(session->followPlayhead());
    EXPECT_TRUE(session->transport().returnToStartOnStop());

    session->automation().setAutomationMode(AutomationMode::read); // same value: still rewrites the text
    EXPECT_EQ(preferences->text("automationMode"), "read");
    // With the key removed, assigning the current value 2 separates the two effects: no signal is
    // emitted, but the preference is written again.
    preferences->remove("drums.bank");
    QSignalSpy bank(&session->devices(), &Devices::kitPadBankChanged);
    session->devices().setKitPadBank(2);
    EXPECT_EQ(bank.count(), 0);
    EXPECT_EQ(preferences->optionalInteger("drums.bank"), 2);
    session->transport().setReturnToStartOnStop(false);
    EXPECT_EQ(preferences->optionalBoolean("pref.returnToStartOnStop"), false);
}

TEST_F(SessionFixture, AnEqualAssignmentNotifiesNobody) {
    make();
    QSignalSpy library(session.get(), &Session::showsLibraryChanged);
    QSignalSpy selection(session.get(), &Session::selectionChanged);
    QSignalSpy colors(session.get(), &Session::trackColorsChanged);
    // These three values equal the ones a new session starts with.
    session->setShowsLibrary(true);
    session->setSelection(Selection{});
    session->setTrackColors({});
    // Counts can't be negative, so a sum of 0 means that none of the three signals fired.
    EXPECT_EQ(library.count() + selection.count() + colors.count(), 0);

    session->setShowsLibrary(false);
    Selection one;
    one.trackIDs = {"a"};
    session->setSelection(one);
    session->setSelection(one);
    EXPECT_EQ(library.count(), 1);
    EXPECT_EQ(selection.count(), 1);
}

TEST_F(SessionFixture, SmallHelpers) {
    make();
    MidiNote drawn;
    drawn.length = 240;
    drawn.velocity = 100;
    QSignalSpy length(&session->notes(), &Notes::noteLengthChanged);
    // The note carries the starting length 240 and velocity 100, so remembering it changes nothing
    // and emits nothing.
    session->notes().remember(drawn);
    EXPECT_EQ(length.count(), 0);
    drawn.length = 480;
    drawn.velocity = 64;
    session->notes().remember(drawn);
    EXPECT_EQ(session->notes().noteLength(), 480);
    EXPECT_EQ(session->notes().noteVelocity(), 64);

    // Addresses are compared, not contents: asking twice for one key must give the same box, and
    // another key must give a different one.
    EXPECT_EQ(&session->remoteGestureBox("gain:a"), &session->remoteGestureBox("gain:a"));
    EXPECT_NE(&session->remoteGestureBox("gain:a"), &session->remoteGestureBox("pan:a"));

    ASSERT_TRUE(addTrack("a"));
    // Adding a track doesn't make it primary; that takes a selection naming its id.
    EXPECT_FALSE(session->primaryTrack());
    Selection selection;
    selection.primaryTrackID = "a";
    session->setSelection(selection);
    ASSERT_TRUE(session->primaryTrack());
    EXPECT_EQ(session->primaryTrack()->name, "Track a");
}

struct ColorCase {
    const char* stored;
    bool custom;
};
class TrackColor : public SessionFixture, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(TrackColor, CustomHexOrThePaletteColour) {
    make();
    session->setTrackColors({{"t", GetParam().stored}});
    // The expected palette colour is found through the session's own index for the track, so this
    // test stays independent of the hash checked further down.
    const RGBColor palette = trackColorOf(paletteOf(chosenTheme()), session->trackColorIndex("t"));
    // Hex 80 is 128, hence the green part of 128/255.
    const RGBColor orange{1.0, 128.0 / 255.0, 0.0, 1.0};
    EXPECT_EQ(session->trackColor("t"), GetParam().custom ? orange : palette) << GetParam().stored;
}
// The hash sign is optional and case doesn't matter. With eight digits the first pair is dropped:
// "#12FF8000" still gives the opaque orange. One bad digit, as in "#FF80G0", rejects the whole
// text.
INSTANTIATE_TEST_SUITE_P(Texts, TrackColor,
                         ::testing::Values(ColorCase{"#FF8000", true}, ColorCase{"ff8000", true},
                                           ColorCase{"#12FF8000", true}, ColorCase{"#", false},
                                           ColorCase{"", false}, ColorCase{"#FF80G0", false}));

// The index depends on the id alone, so a different hash or modulus would recolour the tracks that
// have no custom colour.
TEST_F(SessionFixture, TrackColourIndexIsTheFnvHashOfTheId) {
    make();
    // FNV-1a of "a" is 0xE40C292C.
    EXPECT_EQ(session->trackColorIndex("a"), 0xE40C292Cu % trackColorCount);
}

TEST_F(SessionFixture, PluginHostHooksAndTheirLimits) {
    make();
    auto& host = session->plugins();
    // Nothing drains the queue during the loop. It keeps the first 512 events, addresses 0 to 511,
    // and drops the 88 that follow, so the last one held is 511.
    for (int i = 0; i < 600; ++i) host.onParameterChange("fx", std::uint64_t(i), 0.5);
    ASSERT_EQ(session->pendingParameterEvents.size(), 512u);
    EXPECT_EQ(session->pendingParameterEvents.back().address, 511u);

    QSignalSpy generation(session.get(), &Session::pluginGenerationChanged);
    // No device has the id "gone", so the notice falls back to "A plug-in" as the name.
    host.onRemoteCrash("gone");
    EXPECT_EQ(generation.count(), 1);
    EXPECT_EQ(noticeText(), "“A plug-in” stopped working. Everything else plays on; reload it from its device.");
    host.onRemoteFailure("gone", "No such bundle");
    EXPECT_EQ(noticeText(), "“A plug-in” couldn't be loaded: No such bundle");

    // A settled device whose state a client changed commits under that client's origin.
    session->devices().liveOrigins["fx"] = "api:Tool";
    host.onSettled("fx");
    // The origin is used up and the client edit is closed again by the time the hook returns, so
    // later steps aren't credited to that client.
    EXPECT_TRUE(session->devices().liveOrigins.empty());
    EXPECT_FALSE(session->clientEdit());
}

// With the studio's runtime the engine learns the theme's darkness at start and at each
// switch, and passes it to every plug-in host program.
TEST_F(SessionFixture, TheStudioRuntimeTellsTheEngineTheAppearance) {
    runtime = studioRuntime();
    make();
    EXPECT_EQ(handle()->darkAppearance, 1) << "the first theme is dark";
    EXPECT_EQ(handle()->appActive, 1);
    // The session starts dark, so beginning with false makes both rounds a real switch.
    for (const bool dark : {false, true}) {
        session->setDarkAppearance(dark);
        EXPECT_EQ(handle()->darkAppearance, dark ? 1 : 0);
    }
}

TEST_F(SessionFixture, PluginsReopenOnlyOnceTheirInstanceIsLive) {
    make();
    session->pluginsToReopen = {"fx", "synth"};
    // Only "fx" gets an instance, so it leaves the reopen set while "synth" keeps waiting for a
    // later change.
    session->plugins().instances["fx"] = std::make_shared<PluginInstance>();
    session->pluginsDidChange();
    EXPECT_EQ(session->pluginsToReopen, std::set<std::string>{"synth"});
    EXPECT_EQ(session->pluginGeneration(), 1);
}

TEST_F(SessionFixture, ManySessionsLeaveNoHookOnADeadOne) {
    std::function<void()> oldScanned;
    for (int i = 0; i < 4; ++i) {
        make();
        session->show("pending hide", Tone::info);
        // The store is shared by the whole process and outlives each session. The hooks are copied
        // before the reset so that they can still be called once their session is gone.
        oldScanned = PluginCatalogStore::shared().onScanned;
        ASSERT_TRUE(oldScanned);
        auto onChange = session->plugins().onRemoteChange;
        session.reset();
        oldScanned(); // a copy kept from a dead session does nothing
        onChange();
    }
    EXPECT_FALSE(PluginCatalogStore::shared().onScanned);
    EXPECT_FALSE(PluginPanel::hostPIDs());
    // The notice shown in each round may leave a hide timer behind; after ten virtual seconds none
    // may remain or have been armed again.
    timers.advance(10s);
    EXPECT_EQ(timers.pendingTimers(), 0u);

    // A later session takes the hooks, and a scan refreshes it.
    make();
    ASSERT_TRUE(PluginCatalogStore::shared().onScanned);
    ASSERT_TRUE(addTrack("a"));
    // Clearing the pointer makes the refresh visible: it is filled in again only if the scan hook
    // reaches this session.
    session->plugins().engine = nullptr; // set again by the next sync
    PluginCatalogStore::shared().onScanned();
    EXPECT_EQ(session->plugins().engine, &session->engine());
    // The first pair of parentheses fetches the installed function and the second calls it; no
    // host program is running here, so the list is empty.
    EXPECT_TRUE(PluginPanel::hostPIDs()().empty());
}

TEST_F(SessionFixture, MetronomeLevelIsSentWhenThePreferenceChanges) {
    make();
    EXPECT_EQ(session->transport().appliedMetronomeLevel, -1.0f); // start-up does not send it
    preferences->set("pref.metronomeLevel", 0.7);
    EXPECT_EQ(session->transport().appliedMetronomeLevel, 0.7f);
    preferences->set("pref.metronomeLevel", std::string("nan"));
    EXPECT_EQ(session->transport().appliedMetronomeLevel, 0.45f); // not a number: the registered level
}

TEST_F(SessionFixture, EngineLimitsAreReportedOncePerIncrease) {
    EngineLimits limits;
    // The hook reads the local variable by reference, so changing limits between refreshes changes
    // what the engine appears to report.
    runtime.limits = [&](quorl_project*) { return limits; };
    make();
    EXPECT_FALSE(session->notice());
    limits.clips = 3;
    session->refresh();
    EXPECT_EQ(noticeText(), "This song has more clips than Quorl can play at once: 3 stay silent.");
    // A repeated notice would have the same text, so its id is what shows whether it was posted
    // again.
    const auto first = session->notice()->id;
    session->refresh();
    EXPECT_EQ(session->notice()->id, first);
    // This refresh brings the reported count down from 3 to 0, so the 2 clips that follow count as
    // a new increase.
    limits.clips = 0;
    session->refresh();
    limits.clips = 2;
    limits.sends = 1200;
    session->refresh();
    // Both grew: the last one posted stays; numbers never take the locale's grouping.
    EXPECT_EQ(noticeText(), "This song has more sends than Quorl can run: 1200 are left out.");
    EXPECT_EQ(session->limitsReported, limits);
}

TEST_F(SessionFixture, InvalidAudioIsReportedOncePerDevice) {
    std::optional<std::string> invalid = "fx-1";
    // Captured by reference as well, so the reset further down turns the same hook into one that
    // names no device.
    runtime.invalidProcessorID = [&](quorl_project*) { return invalid; };
    make();
    session->reportInvalidAudio();
    EXPECT_EQ(noticeText(), "An instrument made invalid audio, so it's being silenced.");
    const auto first = session->notice()->id;
    session->reportInvalidAudio();
    EXPECT_EQ(session->notice()->id, first);
    invalid.reset();
    session->reportInvalidAudio();
    const auto generic = session->notice()->id;
    session->reportInvalidAudio();
    EXPECT_NE(session->notice()->id, generic); // no device: reported every time
}

// Plug-ins that must run inside the studio because the host program is missing are announced
// once per process, and only when that is why.
TEST_F(SessionFixture, MissingHostProgramIsToldOnceAndOnlyWhenItMatters) {
    // These members are static and would carry over into other tests, so the guard clears them
    // however the body ends.
    struct Restore {
        ~Restore() {
            PluginHost::hostProgramAvailable = nullptr;
            PluginHost::listsInstalledPlugins = nullptr;
            PluginHost::missingHostTold = false;
        }
    } restore;
    struct Case {
        const char* name;
        bool listed, outOfProcess, hostPresent, told;
    };
    // The notice is due only when plug-ins are listed, are to run out of process and the host
    // program is absent. Each of the last three rows breaks exactly one of these conditions.
    const Case cases[] = {
        {"missing", true, true, false, true},
        {"host beside the studio", true, true, true, false},
        {"plug-ins chosen to run inside", true, false, false, false},
        {"no installed plug-ins listed", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag lasts for the whole process, so without this reset the first case would silence
        // the later ones.
        PluginHost::missingHostTold = false;
        // Both lambdas refer to the current case and are replaced in each round. The session
        // outlives the test body, so the guard removes them before the cases could be read after
        // their end.
        PluginHost::listsInstalledPlugins = [&] { return c.listed; };
        PluginHost::hostProgramAvailable = [&] { return c.hostPresent; };
        preferences->set("pref.pluginsOutOfProcess", c.outOfProcess);
        make();
        EXPECT_FALSE(session->notice()); // on the first turn, not during construction
        timers.runPending();
        if (c.told) {
            ASSERT_TRUE(session->notice());
            EXPECT_EQ(noticeText(), PluginHost::missingHostText);
            EXPECT_EQ(session->notice()->tone, Tone::warning);
            // A second session in the same process says nothing again.
            make();
            // The flag is still set from the first session, since only the top of the loop clears
            // it.
            timers.runPending();
            EXPECT_FALSE(session->notice());
        } else {
            EXPECT_FALSE(session->notice()) << noticeText();
        }
    }
}
