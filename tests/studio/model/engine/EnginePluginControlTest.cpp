// The bridge's plug-in parameters, changes and gestures: scripted answers for the cuts and
// drains, real plug-ins (a built-in device, zam-plugins CLAP and VST3, the VST3 test bundle)
// for the round trips.

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "core/platform/plugins/vst3/Vst3SdkModule.h"
#include "tests/core/platform/plugins/vst3/fixture/FixtureControl.h"
#include "tests/studio/model/engine/PluginControlFixture.h"

namespace quorl::studio::test {
namespace {

using Parameter = platform::ControllablePlugin::Parameter;
using Change = platform::ControllablePlugin::Change;

// These two bundles come from the system, so the cases using them skip when the path doesn't
// exist; the synth below is found through a path set at build time.
const std::string kZamClap = "/usr/lib/clap/ZamCompX2.clap";
const std::string kZamVst3 = "/usr/lib/vst3/ZamCompX2.vst3";
const std::string kVst3Synth = std::string(QUORL_VST3_FIXTURES) + "/QuorlSynth.vst3";
const std::string kVst3SynthClass = "51554F524C4649585455524500000001";

// Fields other than id and title keep their defaults, so a test states only what it is about.
Parameter parameter(std::uint32_t id, std::string title) {
    Parameter p;
    p.id = id;
    p.title = std::move(title);
    return p;
}

// ---------------------------------------------------------------- without a controllable plug-in

// Every member answers empty for an id with no live plug-in and for a live processor without
// the controllable side (an in-application Audio Unit); the channel queries still ask the
// processor itself.
struct Absent {
    // Becomes the test-name suffix, so it must be unique within the suite and hold only letters,
    // digits or underscores.
    const char* name;
    std::string processorID;
    // Decides whether a processor is registered under the ID first, and with it the expected
    // answers of the channel queries at the end.
    bool uncontrolledProcessor;
};
class PluginControlAbsent : public PluginControlFixture, public ::testing::WithParamInterface<Absent> {};

TEST_P(PluginControlAbsent, EveryMemberAnswersEmpty) {
    const Absent& c = GetParam();
    if (c.uncontrolledProcessor) uncontrolled(c.processorID);
    const std::string& id = c.processorID;
    EXPECT_TRUE(engine->pluginParameters(id, true).empty());
    // Calls without a result have nothing to compare; the check is that they return normally for
    // an absent plug-in.
    engine->setPluginParameter(id, 1, 0.5);
    engine->showPluginValue(id, 1, 0.5);
    EXPECT_EQ(engine->pluginParameterConvert(id, 1, 0.5, true), std::nullopt);
    EXPECT_EQ(engine->pluginParameterText(id, 1, 0.5), std::nullopt);
    EXPECT_EQ(engine->takePluginChanges(id), Engine::PluginChanges{});
    EXPECT_TRUE(engine->takePluginGestures(id).empty());
    // No state is told apart from an empty state: the answer is nullopt, not an empty byte list.
    EXPECT_EQ(engine->pluginState(id), std::nullopt);
    EXPECT_FALSE(engine->setPluginState(id, {1, 2, 3}));
    EXPECT_EQ(engine->rebasedPluginState(id, {'s'}, {'s'}, {0}), std::nullopt);
    EXPECT_TRUE(engine->pluginPresets(id).empty());
    EXPECT_FALSE(engine->loadPluginPreset(id, 0));
    EXPECT_FALSE(engine->pluginHasEditor(id));
    EXPECT_EQ(engine->openPluginEditor(id, 0x42), std::nullopt);
    engine->closePluginEditor(id);
    engine->setPluginResizeHandler(id, nullptr, nullptr);
    // From here the two kinds of absence differ. An unknown ID gives false, no names and 0 pairs;
    // the live processor gives true, two inputs and 3 pairs. Both inputs are called "Sidechain",
    // and equal names must not be merged.
    EXPECT_EQ(engine->acceptsSidechain(id), c.uncontrolledProcessor);
    const std::vector<std::string> names =
        c.uncontrolledProcessor ? std::vector<std::string>{"Sidechain", "Sidechain"} : std::vector<std::string>{};
    EXPECT_EQ(engine->sidechainInputs(id), names);
    EXPECT_EQ(engine->outputPairs(id), c.uncontrolledProcessor ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(Processors, PluginControlAbsent,
                         ::testing::Values(Absent{"EmptyID", "", false}, Absent{"Unknown", "nobody", false},
                                           Absent{"AudioUnit", "unit", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- records and texts

struct RecordCase {
    const char* name;
    std::string title, key, units;      // what the plug-in lists
    std::string wantTitle, wantKey, wantUnits;
};
class PluginParameterTexts : public PluginControlFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(PluginParameterTexts, ArriveCutAtTheirFieldsAndDecodedWithReplacement) {
    const RecordCase& c = GetParam();
    // The reference stays tied to the plug-in the engine asks, so the list can be filled in after
    // registration and is read at the next call.
    ScriptedPlugin& plugin = scripted("p");
    Parameter p = parameter(7, c.title);
    p.key = c.key;
    p.units = c.units;
    plugin.list = {p};
    const auto list = engine->pluginParameters("p", false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, c.wantTitle);
    EXPECT_EQ(list[0].key, c.wantKey);
    EXPECT_EQ(list[0].units, c.wantUnits);
}

// The limits are 127, 63 and 31 bytes, one less than the 128, 64 and 32 byte fields because of the
// closing NUL. They count bytes, not characters: 126 letters plus a two-byte character make 128,
// so the cut keeps only its first byte. In the last case FF and FE are replaced one by one, while
// the unfinished sequence E2 82 yields a single U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Texts, PluginParameterTexts,
    ::testing::Values(
        RecordCase{"Fitting", std::string(127, 't'), std::string(63, 'k'), std::string(31, 'u'), std::string(127, 't'),
                   std::string(63, 'k'), std::string(31, 'u')},
        RecordCase{"TooLong", std::string(200, 't'), std::string(80, 'k'), std::string(40, 'u'), std::string(127, 't'),
                   std::string(63, 'k'), std::string(31, 'u')},
        // A cut through a two-byte character leaves a broken sequence: it reads as U+FFFD.
        RecordCase{"CutCharacter", std::string(126, 't') + "\xC3\xA9", "", "", std::string(126, 't') + "\xEF\xBF\xBD",
                   "", ""},
        RecordCase{"InvalidUTF8", "Gain \xFF\xFE", "k\xC0", "d\xE2\x82", "Gain \xEF\xBF\xBD\xEF\xBF\xBD",
                   "k\xEF\xBF\xBD", "d\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine always ends its texts with a NUL; a record that fills a field without one is read
// whole, and its flags and signed step count keep their meaning.
TEST(PluginParameterRecord, ReadsFullFieldsWithoutANulAndWidensTheStepCountWithItsSign) {
    // Zeroed first, then each text field is filled to its last byte, so a reader that looks for a
    // NUL would run on into the next field.
    quorl_plugin_parameter record{};
    record.id = 42;
    std::memset(record.title, 'T', sizeof record.title);
    std::memset(record.key, 'K', sizeof record.key);
    std::memset(record.units, 'U', sizeof record.units);
    // Must stay -1 after widening; going through an unsigned type would turn it into a large
    // positive count.
    record.step_count = -1;
    record.default_value = 0.25;
    record.value = 0.75;
    // Any nonzero flag counts as true, hence 2 rather than 1. Next to it, hidden is 0 while
    // program_change is 1, so mixing up those two would fail the comparison.
    record.writable = 2;
    record.hidden = 0;
    record.program_change = 1;
    const Engine::PluginParameterInfo info = Engine::pluginParameterInfo(record);
    EXPECT_EQ(info, (Engine::PluginParameterInfo{42, std::string(128, 'T'), std::string(64, 'K'),
                                                 std::string(32, 'U'), -1, 0.25, 0.75, true, false, ""}));
}

TEST_F(PluginControlFixture, ReadsDescriptionsOnlyWhenAskedAndCutsThemAt511Bytes) {
    ScriptedPlugin& plugin = scripted("p");
    // The 600 bytes are well past the limit; the next parameter has no description and has to stay
    // empty even when descriptions are asked for.
    Parameter described = parameter(1, "Drive");
    described.description = std::string(600, 'd');
    Parameter plain = parameter(2, "Mix");
    Parameter readOnly = parameter(3, "Meter");
    readOnly.writable = false;
    readOnly.hidden = true;
    readOnly.stepCount = 4;
    readOnly.defaultValue = 0.5;
    plugin.list = {described, plain, readOnly};
    // Current values are kept apart from the list: parameter 3 has the default 0.5 but must report
    // 0.3.
    plugin.values = {{1, 0.1}, {2, 0.2}, {3, 0.3}};

    const auto without = engine->pluginParameters("p", false);
    ASSERT_EQ(without.size(), 3u);
    // Parameter 1 does have a description, so an empty text here shows that the flag was obeyed.
    for (const auto& info : without) EXPECT_EQ(info.description, "");
    EXPECT_EQ(without[2], (Engine::PluginParameterInfo{3, "Meter", "", "", 4, 0.5, 0.3, false, true, ""}));

    const auto with = engine->pluginParameters("p", true);
    ASSERT_EQ(with.size(), 3u);
    EXPECT_EQ(with[0].description, std::string(511, 'd'));
    EXPECT_EQ(with[1].description, "");
    // Parameters arrive in the plug-in's own order.
    EXPECT_EQ((std::vector<std::uint32_t>{with[0].id, with[1].id, with[2].id}), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(with[1].value, 0.2);
}

TEST_F(PluginControlFixture, SetsShowsConvertsAndTextsThroughThePlugin) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.values = {{5, 0.0}};
    engine->setPluginParameter("p", 5, 0.4);
    EXPECT_DOUBLE_EQ(plugin.values[5], 0.4);
    // Values that aren't finite are dropped before they reach the plug-in, so 0.4 from the
    // previous call must survive both. A finite value outside 0 to 1 does go through.
    engine->setPluginParameter("p", 5, std::numeric_limits<double>::quiet_NaN());
    engine->setPluginParameter("p", 5, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(plugin.values[5], 0.4);
    engine->setPluginParameter("p", 5, 1.5); // not range-checked here
    EXPECT_DOUBLE_EQ(plugin.values[5], 1.5);

    // Showing takes another path than setting: it lands in `shown` and leaves the parameter's
    // value alone.
    engine->showPluginValue("p", 5, 0.7);
    EXPECT_EQ(plugin.shown, (std::vector<Change>{{5, 0.7}}));
    EXPECT_DOUBLE_EQ(plugin.values[5], 1.5); // shown, not set

    // The last argument picks the direction: true turns 0.3 into the plain value 3.0, false turns
    // 3.0 back into 0.3. A parameter the plug-in can't convert gives nullopt.
    EXPECT_EQ(engine->pluginParameterConvert("p", 5, 0.3, true), 3.0);
    EXPECT_EQ(engine->pluginParameterConvert("p", 5, 3.0, false), 0.3);
    EXPECT_EQ(engine->pluginParameterConvert("p", 99, 0.3, true), std::nullopt);

    plugin.displayText = "";
    EXPECT_EQ(engine->pluginParameterText("p", 5, 0.5), std::nullopt); // none, not the empty text
    plugin.displayText = "-3.0 dB";
    EXPECT_EQ(engine->pluginParameterText("p", 5, 0.5), "-3.0 dB");
    // Display texts are cut at 127 bytes, the same limit as titles.
    plugin.displayText = std::string(200, 'x');
    EXPECT_EQ(engine->pluginParameterText("p", 5, 0.5), std::string(127, 'x'));
}

// ---------------------------------------------------------------- drains

TEST_F(PluginControlFixture, TakesAtMost256ChangesAndDropsTheRest) {
    ScriptedPlugin& plugin = scripted("p");
    // ID and value both follow the index, so the last change kept, 255 with 0.255, proves that the
    // first 256 were taken in order.
    for (std::uint32_t i = 0; i < 300; ++i) plugin.changes.push_back({i, i / 1000.0});
    const auto first = engine->takePluginChanges("p");
    ASSERT_EQ(first.changes.size(), 256u);
    EXPECT_EQ(first.changes.front(), (Engine::PluginChange{0, 0.0}));
    EXPECT_EQ(first.changes.back(), (Engine::PluginChange{255, 0.255}));
    // Dropping the other 44 doesn't set reread; that flag is left to the restart bits tested
    // below.
    EXPECT_FALSE(first.reread);
    // The 44 past the capacity are gone: the next call has only what came after.
    plugin.changes = {{7, 0.5}};
    EXPECT_EQ(engine->takePluginChanges("p"), (Engine::PluginChanges{{{7, 0.5}}, false}));
    EXPECT_EQ(engine->takePluginChanges("p"), Engine::PluginChanges{});
}

struct RestartCase {
    const char* name;
    // Bit 1 stands for latency and bit 2 for parameters, so 3 asks for both.
    std::uint32_t flags;
    bool reread;
    int latencyRefreshes;
};
class PluginRestartFlags : public PluginControlFixture, public ::testing::WithParamInterface<RestartCase> {};

// The latency bit is acted on inside the call (the processor's latency is read again); only
// the parameter bit reaches the caller, once.
TEST_P(PluginRestartFlags, HandOnlyTheParameterBitToTheCaller) {
    const RestartCase& c = GetParam();
    ScriptedPlugin& plugin = scripted("p");
    plugin.restartFlags = c.flags;
    // The first call uses the flags up, which is why the same question below must answer false
    // although nothing was reset in between.
    EXPECT_EQ(engine->takePluginChanges("p").reread, c.reread);
    EXPECT_EQ(plugin.latencyRefreshes, c.latencyRefreshes);
    EXPECT_FALSE(engine->takePluginChanges("p").reread);
}

INSTANTIATE_TEST_SUITE_P(Flags, PluginRestartFlags,
                         ::testing::Values(RestartCase{"None", 0, false, 0}, RestartCase{"Latency", 1, false, 1},
                                           RestartCase{"Parameters", 2, true, 0}, RestartCase{"Both", 3, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginControlFixture, TakesAtMost64GesturesInOrder) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.gestures = {{3, true}, {3, false}};
    EXPECT_EQ(engine->takePluginGestures("p"), (std::vector<Engine::PluginGesture>{{3, true}, {3, false}}));
    // Starts from an empty queue, as the call above took both gestures. Even indexes begin a
    // gesture and odd ones end it, so the last one kept, 63, is an end.
    for (std::uint32_t i = 0; i < 100; ++i) plugin.gestures.push_back({i, i % 2 == 0});
    const auto taken = engine->takePluginGestures("p");
    ASSERT_EQ(taken.size(), 64u);
    EXPECT_EQ(taken[63], (Engine::PluginGesture{63, false}));
    EXPECT_TRUE(engine->takePluginGestures("p").empty());
}

// Edits made in the VST3 test plug-in's controller, as its editor would make them: each is a
// begin, a value and an end.
TEST_F(PluginControlFixture, DrainsARealPluginsEditsAndGesturesWithoutDeliveringTwice) {
    // Has to come before dlopen: RTLD_NOLOAD loads nothing and only finds an image already in the
    // process. That makes `edit` act on the very copy of the plug-in that the engine is using.
    attachVst3("synth", kVst3Synth, kVst3SynthClass);
    void* image = ::dlopen(platform::vst3::Module::executablePath(kVst3Synth).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(image, nullptr);
    // The dlclose that follows gives back only the reference taken by dlopen. The attached plug-in
    // keeps the image loaded, so the function pointer stays usable.
    auto edit = reinterpret_cast<QuorlFixtureEditFn>(::dlsym(image, "quorlFixtureEdit"));
    ::dlclose(image);
    ASSERT_NE(edit, nullptr);
    // Empties both queues, so that anything reported while attaching isn't counted with the edits
    // below.
    engine->takePluginChanges("synth");
    engine->takePluginGestures("synth");

    // 300 edits make 300 changes and 600 gestures. The caps leave 256 changes and 64 gestures, the
    // begin and end pairs of the first 32 edits.
    for (std::uint32_t id = 0; id < 300; ++id) edit(id, 0.5);
    const auto changes = engine->takePluginChanges("synth");
    EXPECT_EQ(changes.changes.size(), 256u);
    const auto gestures = engine->takePluginGestures("synth");
    ASSERT_EQ(gestures.size(), 64u);
    EXPECT_EQ(gestures[0], (Engine::PluginGesture{0, true}));
    EXPECT_EQ(gestures[1], (Engine::PluginGesture{0, false}));
    EXPECT_TRUE(engine->takePluginChanges("synth").changes.empty());
    EXPECT_TRUE(engine->takePluginGestures("synth").empty());

    // After the overflow a single edit must arrive whole, with no leftovers from the dropped ones.
    edit(1, 0.25);
    EXPECT_EQ(engine->takePluginChanges("synth").changes, (std::vector<Engine::PluginChange>{{1, 0.25}}));
    EXPECT_EQ(engine->takePluginGestures("synth"), (std::vector<Engine::PluginGesture>{{1, true}, {1, false}}));
}

// ---------------------------------------------------------------- real plug-ins

// What the bridge shows of a real plug-in: a list, a value set and read back, conversions both
// ways, display texts, and the state carried into a second instance.
struct RealCase {
    const char* name;
    std::string format;  // "stock", "clap" or "vst3"
    std::string bundle;  // the device id for "stock"
    // Empty for the built-in device, which doesn't use it, and for VST3, where the test fills it
    // in from the bundle.
    std::string pluginID;
};
class PluginControlReal : public PluginControlFixture, public ::testing::WithParamInterface<RealCase> {
protected:
    // Puts the processor on a new track and starts the audio engine, so its plug-in renders.
    void play(const std::string& processorID, const std::string& classID) {
        // Edits build on a revision: the first uses the snapshot's, and the second passes on the
        // value the first returned. Reusing `base` for both would send an outdated revision.
        const std::uint64_t base = engine->snapshot().revision;
        auto track = engine->run([&](const char* key, quorl_result* result) {
            return quorl_project_add_track_of_kind(engine->handle(), base, "t", "Track", 1, key, result);
        });
        ASSERT_TRUE(track.ok()) << track.error().message;
        // Uses the ID under which the plug-in was attached, so that the project's record and the
        // live processor belong together.
        auto record = engine->run([&](const char* key, quorl_result* result) {
            return quorl_project_add_audio_unit(engine->handle(), track.value(), "t", processorID.c_str(),
                                                ("vst3:effect:" + classID).c_str(), "Zam", key, result);
        });
        ASSERT_TRUE(record.ok()) << record.error().message;
        quorl_result result{};
        ASSERT_EQ(quorl_project_engine_start(engine->handle(), &result), QUORL_STATUS_OK) << result.message;
    }
    // Polls a condition the audio thread makes true, for at most ten seconds.
    static bool waitUntil(const std::function<bool()>& done) {
        // A steady clock keeps the limit unaffected by changes to the system time. The condition
        // is tested before the deadline, so one that already holds returns true without sleeping.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Takes the first class in the bundle. A bundle that can't be described, or has no classes,
    // gives an empty string instead of failing here.
    std::string vst3ClassID() {
        auto classes = Engine::describeVst3(GetParam().bundle);
        return classes.ok() && !classes->empty() ? classes->front().classID : std::string();
    }
};

TEST_P(PluginControlReal, ListsSetsConvertsTextsAndCarriesStateToASecondInstance) {
    // A copy, because the test parameter is const and the class ID may still have to be filled in.
    RealCase c = GetParam();
    // For a built-in device `bundle` holds a device ID, not a path, so looking for it on disk
    // would skip the case wrongly.
    if (c.format != "stock" && !std::filesystem::exists(c.bundle))
        GTEST_SKIP() << "zam-plugins is not installed (no " << c.bundle << ")";
    if (c.format == "vst3") c.pluginID = vst3ClassID();
    if (c.format == "stock") attachStock("a", c.bundle);
    if (c.format == "clap") attachClap("a", c.bundle, c.pluginID);
    if (c.format == "vst3") attachVst3("a", c.bundle, c.pluginID);
    // A fatal assertion leaves only the function it stands in, so a failed attach has to be
    // noticed here before the plug-in is used.
    if (HasFatalFailure()) return;

    const auto list = engine->pluginParameters("a", true);
    ASSERT_FALSE(list.empty());
    // Picks the first parameter that is writable, visible and without steps; a stepped one could
    // snap the value to its nearest step and miss the comparison below. The pointer leads into
    // `list`, which has to outlive it.
    const Engine::PluginParameterInfo* target = nullptr;
    for (const auto& info : list)
        if (info.writable && !info.hidden && info.stepCount == 0) {
            target = &info;
            break;
        }
    ASSERT_NE(target, nullptr);
    const std::uint32_t id = target->id;
    EXPECT_FALSE(target->title.empty());
    if (c.format == "stock") {
        EXPECT_FALSE(target->key.empty());
        EXPECT_FALSE(target->description.empty());
    }

    // Away from the default, so the restored instance cannot pass by standing still.
    const double moved = std::abs(target->defaultValue - 0.8) < 0.05 ? 0.3 : 0.8;
    // With a default of 0.78, which is within 0.05 of 0.8, the value sent is 0.3; with a default
    // of 0.5 it is 0.8.
    engine->setPluginParameter("a", id, moved);
    // Lies far from both possible targets, so a parameter missing from the second list fails the
    // comparison.
    double now = -1.0;
    for (const auto& info : engine->pluginParameters("a", false))
        if (info.id == id) now = info.value;
    EXPECT_NEAR(now, moved, 1e-3);

    // Converting there and back must return the starting value, which checks both directions
    // without knowing the plug-in's own range.
    const auto plain = engine->pluginParameterConvert("a", id, moved, true);
    ASSERT_TRUE(plain.has_value());
    const auto back = engine->pluginParameterConvert("a", id, *plain, false);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, moved, 1e-6);
    const auto text = engine->pluginParameterText("a", id, moved);
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->empty());

    if (c.format == "clap") {
        // The zam-plugins CLAP builds offer no state extension: the plug-in cannot save.
        EXPECT_EQ(engine->pluginState("a"), std::nullopt);
        return;
    }
    // Read before the processor is played, since the wait below looks for a state that differs
    // from this one.
    const auto pristine = engine->pluginState("a");
    ASSERT_TRUE(pristine.has_value());
    if (c.format == "vst3") {
        // A VST3 component takes a live value in its next process call: play the processor
        // on the null device until its state holds the change.
        play("a", c.pluginID);
        if (HasFatalFailure()) return;
        // A state that could not be read would also differ from `pristine`, so the value fetched
        // next is checked again before it is used.
        ASSERT_TRUE(waitUntil([&] { return engine->pluginState("a") != pristine; }));
    }
    const auto state = engine->pluginState("a");
    ASSERT_TRUE(state.has_value());
    // The second instance starts with its own defaults. As the moved value was chosen away from
    // the default, the two can agree only if the state was really carried over.
    if (c.format == "stock") attachStock("b", c.bundle);
    if (c.format == "clap") attachClap("b", c.bundle, c.pluginID);
    if (c.format == "vst3") attachVst3("b", c.bundle, c.pluginID);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(engine->setPluginState("b", *state));
    // Both lists come from the same plug-in type, so they are compared by position; the ID check
    // in the loop confirms that each pair matches.
    const auto first = engine->pluginParameters("a", false);
    const auto second = engine->pluginParameters("b", false);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (!first[i].writable) continue; // meters move by themselves
        EXPECT_EQ(first[i].id, second[i].id);
        EXPECT_NEAR(first[i].value, second[i].value, 1e-6) << first[i].title;
    }

    // Presets are listed as the engine counts them.
    EXPECT_EQ(engine->pluginPresets("a").size(), quorl_plugin_preset_count(engine->handle(), "a"));
}

// The VST3 row has no class ID because vst3ClassID() reads it from the bundle when the test runs.
// The built-in row needs nothing installed, so it runs on any machine.
INSTANTIATE_TEST_SUITE_P(Plugins, PluginControlReal,
                         ::testing::Values(RealCase{"BuiltIn", "stock", "stock:effect:compressor", ""},
                                           RealCase{"ZamClap", "clap", kZamClap, "com.zamaudio.ZamCompX2"},
                                           RealCase{"ZamVst3", "vst3", kZamVst3, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorl::studio::test
