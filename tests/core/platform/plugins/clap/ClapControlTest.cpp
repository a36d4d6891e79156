// The control side of a hosted CLAP plug-in: parameters in both directions, the main-thread
// service, restart flags, state, presets and the editor, on the fixture plug-ins.

#include <gtest/gtest.h>

#include <clap/events.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/thread-check.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/clap/ClapExtensions.h"
#include "tests/core/platform/plugins/clap/ClapTestSupport.h"

namespace quorl::platform {
namespace {

using namespace test::clapfixture;
using Change = ControllablePlugin::Change;
using Gesture = ControllablePlugin::Gesture;
using Preset = ControllablePlugin::Preset;

// Asks the fixture library for the host pointer through a function looked up by name; the result
// is null when the lookup finds nothing.
const clap_host_t* host() {
    auto* find = fixtureFunction<const clap_host_t* (*)()>("quorl_fixture_host");
    return find != nullptr ? find() : nullptr;
}
// Needs a plug-in to be loaded, because host() is dereferenced directly. The cast is unchecked, so
// T has to be the struct that belongs to the id.
template <typename T>
const T* hostExtension(const char* id) {
    return static_cast<const T*>(host()->get_extension(host(), id));
}

// Processes 64 silent frames. The control tests use it to hand queued values to the plug-in and to
// collect the events the fixture emits during the block.
void block(ClapPlugin& plugin) {
    std::vector<float> left(64), right(64);
    plugin.process({}, left.data(), right.data(), 64);
}

TEST_F(ClapFixture, PublishesParametersWithNormalisedDefaultsStepsAndFlags) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    const auto& list = plugin->parameters();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, kGain);
    EXPECT_EQ(list[0].title, "Gain");
    EXPECT_EQ(list[0].stepCount, 0);
    // Gain runs from 0 to 2 in plain values, so a normalised 0.5 stands for a plain default of 1.
    EXPECT_DOUBLE_EQ(list[0].defaultValue, 0.5);
    EXPECT_TRUE(list[0].writable);
    // A step count is one less than the number of positions: mode has the five values 0 to 4, the
    // bypass below has two, and 0 marks a continuous parameter.
    EXPECT_EQ(list[1].stepCount, 4);
    EXPECT_FALSE(list[2].writable);
    EXPECT_TRUE(list[2].hidden);
    EXPECT_TRUE(list[3].bypass);
    EXPECT_EQ(list[3].stepCount, 1);
    // CLAP's parameter description has no fields for these three texts, so they stay empty.
    EXPECT_TRUE(list[0].units.empty() && list[0].key.empty() && list[0].description.empty());
    EXPECT_DOUBLE_EQ(plugin->normalized(kGain), 0.5);
    EXPECT_DOUBLE_EQ(plugin->normalized(kMode), 0.5);
    EXPECT_EQ(plugin->normalized(999), 0.0);
}

// One conversion from normalised to plain. When known is false the call must refuse, and plain
// then holds the untouched starting value.
struct PlainCase {
    std::uint32_t id;
    double normalised;
    bool known;
    double plain;
};
class ClapPlain : public ClapFixture, public ::testing::WithParamInterface<PlainCase> {};
TEST_P(ClapPlain, ConvertsThroughTheParameterRange) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    const auto [id, normalised, known, expected] = GetParam();
    // A value outside both parameter ranges, so a refused conversion that still wrote its output
    // would be noticed.
    double plain = -7.0;
    EXPECT_EQ(plugin->toPlain(id, normalised, plain), known);
    EXPECT_DOUBLE_EQ(plain, expected);
    // Clamped inputs are left out of the way back: 1.5 becomes plain 2, which returns as 1 and not
    // as 1.5.
    if (known && std::isfinite(normalised) && normalised >= 0.0 && normalised <= 1.0) {
        double back = -1.0;
        EXPECT_TRUE(plugin->fromPlain(id, plain, back));
        // Mode 0.375 becomes step 2 and returns as 0.5, which is 0.125 away and just inside the
        // tolerance.
        EXPECT_NEAR(back, normalised, 0.13);  // stepped values come back on their step
    }
}
// Mode multiplies by 4 and rounds: 0.375 gives 1.5 and so 2, while 0.3 gives 1.2 and so 1. Gain
// clamps first, so 1.5 gives 2 and -1 gives 0. NaN is refused although the id is known.
INSTANTIATE_TEST_SUITE_P(Values, ClapPlain, ::testing::Values(
    PlainCase{kGain, 0.25, true, 0.5}, PlainCase{kGain, 1.5, true, 2.0}, PlainCase{kGain, -1.0, true, 0.0},
    PlainCase{kMode, 0.375, true, 2.0}, PlainCase{kMode, 0.3, true, 1.0}, PlainCase{999, 0.5, false, -7.0},
    PlainCase{kGain, std::nan(""), false, -7.0}));

TEST_F(ClapFixture, FromPlainClampsAndRefusesUnknownIds) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    double value = -1.0;
    // Plain 5 lies above gain's maximum of 2 and is clamped to it, which is 1 when normalised.
    EXPECT_TRUE(plugin->fromPlain(kGain, 5.0, value));
    EXPECT_EQ(value, 1.0);
    EXPECT_FALSE(plugin->fromPlain(999, 1.0, value));
    // Infinity is refused and not clamped like the 5 above, and the output keeps its earlier 1.
    EXPECT_FALSE(plugin->fromPlain(kGain, INFINITY, value));
    EXPECT_EQ(value, 1.0);
}

TEST_F(ClapFixture, DisplayAsksThePluginWithPlainValuesAndRawValuesForUnknownIds) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // The plug-in receives plain values: normalised 0.5 is 1.0 on gain's range of 0 to 2.
    EXPECT_EQ(plugin->display(kGain, 0.5), "1.00 units");
    EXPECT_EQ(plugin->display(999, 0.25), "");
    // With no known range to convert through, the plug-in is still asked and gets 0.25 as it
    // stands. The empty text is its answer to an id it doesn't have.
    EXPECT_EQ(probe->lastTextId, 999u);
    EXPECT_EQ(probe->lastTextValue, 0.25);
    auto silent = load(kSilent);  // no parameters extension
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->display(0, 0.5), "");
    EXPECT_TRUE(silent->parameters().empty());
    EXPECT_EQ(silent->normalized(0), 0.0);
}

TEST_F(ClapFixture, SetNormalizedFlushesAtOnceWhileNotRenderingAndQueuesWhileRendering) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // Nothing is rendering, so no block would carry the value over soon; a flush delivers it
    // within the call. Normalised 0.25 arrives as plain 0.5.
    plugin->setNormalized(kGain, 0.25);
    EXPECT_EQ(probe->flushCalls, 1);
    EXPECT_EQ(probe->flushEventCount, 1u);
    EXPECT_EQ(probe->flushLastId, kGain);
    EXPECT_EQ(probe->flushLastValue, 0.5);
    EXPECT_DOUBLE_EQ(plugin->normalized(kGain), 0.25);

    // CLAP forbids a parameter flush concurrent with processing, so from here a value waits in a
    // queue for the next block.
    plugin->setRendering(true);
    plugin->setNormalized(kGain, 1.0);
    EXPECT_EQ(probe->flushCalls, 1);
    EXPECT_DOUBLE_EQ(plugin->normalized(kGain), 1.0);  // the host knows it before the plug-in does
    block(*plugin);
    ASSERT_EQ(probe->eventCount, 1u);
    // Normalised 1 is converted before it reaches the plug-in, as 2 on gain's range.
    EXPECT_EQ(probe->events[0].value, 2.0);
    block(*plugin);
    EXPECT_EQ(probe->eventCount, 0u);  // handed over once

    // The value ring holds 1024 entries; what does not fit is dropped.
    for (int i = 0; i < 1100; ++i) plugin->setNormalized(kMode, 0.5);
    block(*plugin);
    // Of the 1100 values set, 76 found the ring full. The other 1024 all arrive in one block, with
    // no merging of repeated values for the same parameter.
    EXPECT_EQ(probe->eventCount, 1024u);
}

TEST_F(ClapFixture, HandsOutOneChangePerParameterInIdOrderAndGesturesOldestFirst) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // Mode is sent twice and before gain, so the checks below can tell id order from arrival order
    // and the last value from the first.
    probe->emitCount = 5;
    probe->emit[0] = OutputEvent{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0, kMode, 0, 0, 0, {}, 0};
    probe->emit[1] = OutputEvent{CLAP_EVENT_PARAM_VALUE, 0, kMode, 1.0, 0, 0, {}, 0};
    probe->emit[2] = OutputEvent{CLAP_EVENT_PARAM_VALUE, 0, kGain, 2.0, 0, 0, {}, 0};
    probe->emit[3] = OutputEvent{CLAP_EVENT_PARAM_VALUE, 1, kMode, 3.0, 0, 0, {}, 0};
    probe->emit[4] = OutputEvent{CLAP_EVENT_PARAM_GESTURE_END, 2, kMode, 0, 0, 0, {}, 0};
    block(*plugin);
    // Mode's later value replaces its earlier one: 3 of 4 is 0.75, and the 1.0 is lost. Gain's 2
    // of 2 is 1, listed first for its lower id.
    EXPECT_EQ(plugin->takeChanges(), (std::vector<Change>{{kGain, 1.0}, {kMode, 0.75}}));
    EXPECT_TRUE(plugin->takeChanges().empty());
    EXPECT_DOUBLE_EQ(plugin->normalized(kMode), 0.75);
    // Gestures travel apart from the values and aren't merged, so the begin and the end both
    // survive; true marks the begin.
    EXPECT_EQ(plugin->takeGestures(), (std::vector<Gesture>{{kMode, true}, {kMode, false}}));
    EXPECT_TRUE(plugin->takeGestures().empty());

    // The change ring holds 4096 entries: once full the plug-in's pushes are refused.
    auto pushRound = [&] {
        probe->emitCount = 64;
        for (int i = 0; i < 64; ++i) probe->emit[i] = OutputEvent{CLAP_EVENT_PARAM_VALUE, 0, kGain, 1.0, 0, 0, {}, 0};
        block(*plugin);
    };
    // 64 rounds of 64 events fill the ring exactly, provided nothing takes changes in between.
    for (int round = 0; round < 64; ++round) pushRound();
    EXPECT_TRUE(probe->emitResults[63]);  // the 4096th push
    pushRound();
    // This is push 4097, the first one with no room left.
    EXPECT_FALSE(probe->emitResults[0]);
    // Every entry was for gain, so the full ring still comes out as a single change.
    EXPECT_EQ(plugin->takeChanges().size(), 1u);
}

// Requests that the plug-in makes from threads of its own.
class ClapThreads : public ClapFixture {};

TEST_F(ClapThreads, ServesRequestsFromOtherThreadsAtTheNextMainThreadService) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // The second argument says whether the request is made on the main thread. From another thread
    // the host may only note it, because CLAP requires on_main_thread to run on the main thread.
    ASSERT_TRUE(request(kRequestCallback, false));
    EXPECT_EQ(probe->mainThreadCalls, 0);
    // takeChanges doubles as the main-thread service: it answers pending requests and clears them,
    // so the second call below finds nothing to do.
    plugin->takeChanges();
    EXPECT_EQ(probe->mainThreadCalls, 1);
    plugin->takeChanges();
    EXPECT_EQ(probe->mainThreadCalls, 1);

    // A flush asked for while not rendering runs on the control thread and its values come out.
    probe->emitCount = 1;
    probe->emit[0] = OutputEvent{CLAP_EVENT_PARAM_VALUE, 0, kGain, 0.5, 0, 0, {}, 0};
    request(kRequestFlush, false);
    // The flush has to run before the changes are gathered, or its value would come out one call
    // later. Plain 0.5 on gain's range is 0.25.
    EXPECT_EQ(plugin->takeChanges(), (std::vector<Change>{{kGain, 0.25}}));
    EXPECT_EQ(probe->flushCalls, 1);
    // No value had been set from the control side, so the flush passes an empty input list and
    // just collects output.
    EXPECT_EQ(probe->flushEventCount, 0u);
    // While rendering the request is consumed without a flush.
    plugin->setRendering(true);
    request(kRequestFlush, false);
    plugin->takeChanges();
    // Shows that the request was dropped and not postponed: a service after rendering has ended
    // still leaves the count at 1.
    plugin->setRendering(false);
    plugin->takeChanges();
    EXPECT_EQ(probe->flushCalls, 1);
}

// Records the sizes a plug-in asks for. The handler is static so that it fits a plain function
// pointer, and it finds its log through the context, which must be alive whenever the handler
// runs.
struct ResizeLog {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    static void handler(void* context, std::uint32_t width, std::uint32_t height) {
        static_cast<ResizeLog*>(context)->sizes.emplace_back(width, height);
    }
};

// The application's resize handler runs on the main thread only: a request from another thread
// waits, newest size first, for the next main-thread service.
TEST_F(ClapThreads, DeliversResizeRequestsOnTheMainThreadOnly) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(request(kRequestResize, true, 300, 200));  // no handler yet
    ResizeLog log;
    plugin->setResizeHandler(ResizeLog::handler, &log);
    // True here means accepted, not delivered; the log stays empty until the service below.
    EXPECT_TRUE(request(kRequestResize, false, 300, 200));
    EXPECT_TRUE(request(kRequestResize, false, 640, 400));
    EXPECT_TRUE(log.sizes.empty());
    plugin->takeChanges();
    // The pending size is a single slot: 640 by 400 overwrote 300 by 200, which the handler never
    // sees.
    EXPECT_EQ(log.sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{640, 400}}));
    plugin->takeChanges();
    EXPECT_EQ(log.sizes.size(), 1u);

    // On the main thread it is delivered at once, and an open editor is told its new size.
    std::uint32_t width = 0, height = 0;
    // The number stands for a window id and is not an address to read from.
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(0x42), width, height));
    EXPECT_TRUE(request(kRequestResize, true, 800, 500));
    EXPECT_EQ(log.sizes.back(), (std::pair<std::uint32_t, std::uint32_t>{800, 500}));
    // The plug-in's own editor learns the size as well as the application, with no further call
    // from the test.
    EXPECT_EQ(probe->lastSetWidth, 800u);
    EXPECT_EQ(probe->lastSetHeight, 500u);
}

TEST_F(ClapFixture, RaisesRestartFlagsFromHostCallbacksAndHandsThemOutOnce) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    // Changing the plug-in's latency alone tells the host nothing; the changed callback on the
    // next line does.
    probe->latency = 64;
    hostExtension<clap_host_latency_t>(CLAP_EXT_LATENCY)->changed(host());
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartLatency);
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    // The flag and the stored latency are separate: the new value is read here, and true means it
    // differed from the old one. Asking again finds 64 unchanged and returns false.
    EXPECT_TRUE(plugin->refreshLatency());
    EXPECT_EQ(plugin->latencyFrames(), 64u);
    EXPECT_FALSE(plugin->refreshLatency());
    // A general restart request is reported through the latency flag too, so a caller can't tell
    // the two apart.
    host()->request_restart(host());
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartLatency);

    const auto* params = hostExtension<clap_host_params_t>(CLAP_EXT_PARAMS);
    // A rescan of texts changes no value, so it raises no flag, unlike the rescan of values that
    // follows.
    params->rescan(host(), CLAP_PARAM_RESCAN_TEXT);
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    params->rescan(host(), CLAP_PARAM_RESCAN_VALUES);
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    // A preset that the plug-in reports as loaded can move any parameter, so it is treated like a
    // rescan of values.
    hostExtension<clap_host_preset_load_t>(CLAP_EXT_PRESET_LOAD)->loaded(host(), 0, nullptr, nullptr);
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartParameters);
}

TEST_F(ClapFixture, OffersItsExtensionsByExactNameAndAnswersThreadChecks) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(host()->clap_version.major, 1u);
    EXPECT_EQ(host()->clap_version.minor, 2u);
    EXPECT_EQ(host()->clap_version.revision, 9u);
    EXPECT_STREQ(host()->name, "Quorl");
    EXPECT_STREQ(host()->version, "0.1");
    for (const char* id : {"clap.log", "clap.thread-check", "clap.params", "clap.latency", "clap.state", "clap.gui",
                           "clap.note-ports", "clap.preset-load/2", "clap.preset-load.draft/2", "clap.timer-support",
                           "clap.posix-fd-support"})
        EXPECT_NE(host()->get_extension(host(), id), nullptr) << id;
    // Names match in full and by case: an added version suffix, a capital letter or an empty name
    // finds nothing.
    for (const char* id : {"clap.audio-ports", "clap.params/2", "clap.Log", ""})
        EXPECT_EQ(host()->get_extension(host(), id), nullptr) << id;
    // The draft name and the final one lead to the same struct, so plug-ins built for either work
    // alike.
    EXPECT_EQ(host()->get_extension(host(), "clap.preset-load/2"),
              host()->get_extension(host(), "clap.preset-load.draft/2"));
    const auto* threads = hostExtension<clap_host_thread_check_t>("clap.thread-check");
    // The thread running the test counts as the main thread, since it loaded the plug-in.
    EXPECT_TRUE(threads->is_main_thread(host()));
    EXPECT_FALSE(threads->is_audio_thread(host()));
    // 3 sets bits 0 and 1, the CLAP and MIDI note dialects.
    EXPECT_EQ(hostExtension<clap_host_note_ports_t>("clap.note-ports")->supported_dialects(host()), 3u);
}

TEST_F(ClapFixture, SetOfflineSwitchesTheRenderMode) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    plugin->setOffline(true);
    EXPECT_EQ(probe->renderMode, CLAP_RENDER_OFFLINE);
    plugin->setOffline(false);
    EXPECT_EQ(probe->renderMode, CLAP_RENDER_REALTIME);
    EXPECT_EQ(probe->renderCalls, 2);
    // The count below belongs to the shared probe and must stay at 2 after this call.
    load(kEffect)->setOffline(true);  // no render extension: nothing to call
    EXPECT_EQ(probe->renderCalls, 2);
}

TEST_F(ClapFixture, StateIsEveryPieceWrittenAndLoadingReadsOnlyWhatThePluginAsks) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    std::memcpy(probe->state, "abcdefghijk", 11);
    probe->stateSize = 11;
    // Starts filled, so the comparison below also shows that state replaces the contents and
    // doesn't append to them.
    std::vector<std::uint8_t> bytes{9, 9};
    ASSERT_TRUE(plugin->state(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefghijk");

    // Clears whatever flags are pending, so the check after loading sees just those that setState
    // raises.
    plugin->takeRestartFlags();
    // The plug-in stops after 6 of the 11 bytes. Leaving data unread is not a failure.
    probe->loadLimit = 6;
    ASSERT_TRUE(plugin->setState(bytes.data(), bytes.size()));
    EXPECT_EQ(std::string(probe->loaded, probe->loadedSize), "abcdef");
    // The values held by the host are stale once a state is loaded, so they must be fetched again
    // before anyone asks for them.
    EXPECT_DOUBLE_EQ(plugin->normalized(kGain), 0.25);  // read again from the plug-in
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartParameters);

    probe->loadLimit = 64;
    // The plug-in would take up to 64 bytes but is offered 3. It has to see an end of data there,
    // not read on into the rest of the vector.
    ASSERT_TRUE(plugin->setState(bytes.data(), 3));
    EXPECT_EQ(probe->loadedSize, 3u);  // the end of the data reads as 0 bytes
    probe->refuseLoad = true;
    EXPECT_FALSE(plugin->setState(bytes.data(), bytes.size()));
    EXPECT_FALSE(plugin->setState(nullptr, 0));

    auto effect = load(kEffect);  // no state extension
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->state(bytes));
    EXPECT_FALSE(effect->setState(bytes.data(), bytes.size()));
    std::vector<std::uint8_t> rebased;
    // The hosted plug-in doesn't support rebasing and refuses, as the base class does.
    EXPECT_FALSE(plugin->rebasedState(bytes, bytes, {}, rebased));
}

// Lays out a folder of preset files for the fixture's preset provider to search, one of them in a
// subfolder and one with a suffix that is passed over.
class ClapPresets : public ClapFixture {
protected:
    void SetUp() override {
        // Has to come first, because the probe is needed further down to tell the fixture where
        // the folder is.
        ClapFixture::SetUp();
        folder = std::filesystem::temp_directory_path() / ("quorl-clap-presets-" + std::to_string(::getpid()));
        // Process ids are reused, so a folder left by an earlier run could otherwise add presets
        // to the list.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "sub");
        write("B.preset", std::string(kInstrument) + "|B\n");
        // An unnamed preset takes the file's name; the second preset is another plug-in's.
        write("Bright Pad.preset", std::string(kInstrument) + "|\norg.quorl.other|Other\n");
        write("ignored.txt", std::string(kInstrument) + "|Ignored\n");
        write("sub/Deep.preset", std::string(kInstrument) + "|Deep\n");
        // The path is copied into the probe's own buffer, and the size argument keeps it within
        // bounds.
        std::snprintf(probe->presetFolder, sizeof(probe->presetFolder), "%s", folder.c_str());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }
    std::filesystem::path folder;
};

TEST_F(ClapPresets, ListsFactoryPresetsFirstThenByNameFromTheProvidersLocations) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // Lead stands first because factory presets precede the rest whatever their names. After it, a
    // comes before B, so letter case doesn't decide the order there. The text file and the other
    // plug-in's preset are absent.
    const std::vector<Preset> expected{{"Lead", 1}, {"A", 1}, {"a", 1}, {"B", 0}, {"Bright Pad", 0}, {"Deep", 0}};
    EXPECT_EQ(plugin->presets(), expected);
    // Discovered once per instance.
    write("C.preset", std::string(kInstrument) + "|C\n");
    EXPECT_EQ(plugin->presets(), expected);
    // A new instance searches again and finds C as the seventh preset, while the first keeps its
    // list of six.
    EXPECT_EQ(load(kInstrument)->presets().size(), 7u);

    plugin->takeRestartFlags();
    // The index counts in the sorted list above, so 4 is Bright Pad, which comes from a file.
    ASSERT_TRUE(plugin->loadPreset(4));
    EXPECT_EQ(probe->loadedKind, 0);
    EXPECT_EQ(std::string(probe->loadedLocation), (folder / "Bright Pad.preset").string());
    // The fixture writes this text for a null pointer. A preset from a file is found by its path
    // alone, and one held in the plug-in by its key alone.
    EXPECT_EQ(std::string(probe->loadedKey), "(null)");
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    ASSERT_TRUE(plugin->loadPreset(1));
    EXPECT_EQ(probe->loadedKind, 1);
    EXPECT_EQ(std::string(probe->loadedLocation), "(null)");
    EXPECT_EQ(std::string(probe->loadedKey), "big-a");
    // The list has six entries, so 6 is one past the end.
    EXPECT_FALSE(plugin->loadPreset(6));
    probe->refusePreset = true;
    EXPECT_FALSE(plugin->loadPreset(0));

    auto effect = load(kEffect);  // no preset-load extension
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->presets().empty());
    EXPECT_FALSE(effect->loadPreset(0));
}

TEST_F(ClapFixture, EditorFollowsTheEmbeddedX11Contract) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->hasEditor());
    EXPECT_FALSE(load(kEffect)->hasEditor());
    std::uint32_t width = 1, height = 1;
    // A null parent window is refused, so the editor isn't embedded.
    EXPECT_FALSE(plugin->openEditor(nullptr, width, height));

    // The fixture appends each editor call to this text. Emptying it first leaves just the calls
    // of the step being tested.
    probe->guiCalls[0] = '\0';
    // An X11 window id is a number, passed through the pointer parameter without being an address.
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(std::uintptr_t{0x3a00007}), width, height));
    // The order matters: the editor must be created before it can be given a parent, and it is
    // shown last, once it is embedded and its size is known.
    EXPECT_STREQ(probe->guiCalls, "is_api_supported create set_parent get_size show");
    EXPECT_EQ(probe->parentWindow, 0x3a00007u);
    // Without a size from the plug-in the host falls back to 480 by 320, replacing the 1 by 1
    // passed in.
    EXPECT_EQ(width, 480u);  // get_size said nothing
    EXPECT_EQ(height, 320u);
    EXPECT_FALSE(plugin->editorResizable());

    // Opening again closes the open editor first.
    probe->guiCalls[0] = '\0';
    probe->guiGetSize = true;
    probe->guiWidth = 700;
    probe->guiHeight = 450;
    probe->guiCanResize = true;
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(std::uintptr_t{7}), width, height));
    EXPECT_STREQ(probe->guiCalls, "is_api_supported hide destroy create set_parent get_size show");
    EXPECT_EQ(width, 700u);
    EXPECT_EQ(height, 450u);
    EXPECT_TRUE(plugin->editorResizable());
    probe->adjustWidth = 0;
    probe->adjustHeight = 0;
    std::uint32_t w = 900, h = 600;
    // The plug-in is asked to adjust 900 by 600 and answers 0 by 0. The host raises both to 1,
    // because an X11 window can't have a zero side.
    plugin->constrainEditorSize(w, h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    plugin->setEditorSize(900, 600);
    EXPECT_EQ(probe->lastSetWidth, 900u);

    probe->guiCalls[0] = '\0';
    plugin->closeEditor();
    // The second close finds no open editor and makes no calls, which the text below confirms.
    plugin->closeEditor();
    EXPECT_STREQ(probe->guiCalls, "hide destroy");
    EXPECT_FALSE(plugin->editorResizable());
    w = 900;
    // With no editor open there is nobody to ask, so the width stays at 900 as the base class
    // would leave it.
    plugin->constrainEditorSize(w, h);
    EXPECT_EQ(w, 900u);

    // A refused parent destroys the new editor.
    probe->guiCalls[0] = '\0';
    probe->guiRefuseParent = true;
    EXPECT_FALSE(plugin->openEditor(reinterpret_cast<void*>(std::uintptr_t{7}), width, height));
    // There is no hide in this sequence, since the editor was never shown.
    EXPECT_STREQ(probe->guiCalls, "is_api_supported create set_parent destroy");

    // Destruction closes an open editor.
    probe->guiRefuseParent = false;
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(std::uintptr_t{7}), width, height));
    probe->guiCalls[0] = '\0';
    plugin.reset();
    EXPECT_STREQ(probe->guiCalls, "hide destroy");
}

TEST_F(ClapFixture, ServesEditorTimersAndDescriptorsThroughThePluginEventLoop) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    std::uint32_t width = 0, height = 0;
    // Without an installed loop the plug-in cannot register anything.
    setPluginEventLoop(nullptr);
    // Opening still succeeds without a loop; the editor just has no timer or descriptor served.
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(std::uintptr_t{7}), width, height));
    EXPECT_FALSE(probe->timerRegistered);
    EXPECT_FALSE(probe->fdRegistered);
    plugin->closeEditor();

    ManualEventLoop loop;
    // The loop must be installed before the editor opens, because the fixture registers its timer
    // and descriptor while opening.
    setPluginEventLoop(&loop);
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(std::uintptr_t{7}), width, height));
    EXPECT_TRUE(probe->timerRegistered);
    EXPECT_TRUE(probe->fdRegistered);
    // Moves the loop's own clock, so three timer calls happen without any real waiting.
    loop.advance(50);
    EXPECT_EQ(probe->timerFires, 3);
    EXPECT_EQ(loop.signalFd(probe->fdPipe[0], PluginEventLoop::Readable), 1);
    EXPECT_EQ(probe->fdFires, 1);
    plugin->closeEditor();  // the fixture unregisters both
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.fdWatchCount(), 0u);

    // What a plug-in leaves registered goes with it, so the loop never calls a destroyed one.
    probe->guiKeepRegistrations = true;
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(std::uintptr_t{7}), width, height));
    plugin->closeEditor();
    // Closing the editor doesn't clear what the plug-in left registered. The timer belongs to the
    // instance and goes when that is destroyed.
    EXPECT_EQ(loop.timerCount(), 1u);
    plugin.reset();
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.fdWatchCount(), 0u);
    // The loop is a local of this test, so the installed pointer has to be cleared before it goes
    // out of scope, or later tests would use a dead object.
    setPluginEventLoop(nullptr);
}

} // namespace
} // namespace quorl::platform
