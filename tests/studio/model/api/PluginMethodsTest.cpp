// The plug-in methods that read a live device or drive its window and process, through the
// real table on a built-in device of the engine and on a scripted instance.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include "studio/model/plugins/PluginStateText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// One parameter, 0…1, whose plain value runs downward from 20 to 0.
class DownwardInstance final : public PluginInstance {
public:
    // Falls from 20 at value 0 to 0 at value 1, whatever the address: 0.25 gives 15. Nothing else
    // is overridden, so the same class serves wherever a test needs a loaded instance with no
    // presets and no state.
    std::optional<double> plain(std::uint64_t, double value) const override { return 20.0 - 20.0 * value; }
};

// A plug-in of three parameters standing in for a hosted one: "Drive" 0…1 whose plain value is
// 0…24 dB, "Mode" stepped over four named values with no plain form, and "Tone" 0…1 whose plain
// value runs downward from 20 to 0. Factory presets "Warm" and "Bright", a user preset "Mine"
// and one it refuses; its state is the three values as text, in Base64.
class ThreeKnobPlugin final : public PluginInstance {
public:
    // The addresses double as keys in decimal text, so "2" names Mode.
    static constexpr std::uint64_t drive = 1, mode = 2, tone = 3;
    // Ordered by address, which gives the state text a fixed order. The starting numbers match
    // those in model().
    std::map<std::uint64_t, double> values{{drive, 0.5}, {mode, 0.0}, {tone, 0.25}};
    std::optional<std::string> preset;
    // Set by a test to make encodedState answer with nothing, as a plug-in without a live state
    // would.
    bool stateless = false;

    // Builds the parameter list the session shows for this plug-in. It is separate from the values
    // held in the instance; refresh carries those over.
    static std::unique_ptr<PluginModel> model() {
        std::vector<std::unique_ptr<LiveParameter>> list;
        list.push_back(std::make_unique<LiveParameter>(
            LiveParameter::Fields{.address = drive, .identifier = "drive", .name = "Drive", .unit = "dB", .value = 0.5}));
        // The maximum of 3.0 is the index of the last of the four names, and top() has to agree
        // with it.
        list.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{
            .address = mode, .identifier = "mode", .name = "Mode", .maximum = 3.0,
            .valueStrings = std::vector<std::string>{"Soft", "Hard", "Clip", "Fold"}}));
        list.push_back(std::make_unique<LiveParameter>(
            LiveParameter::Fields{.address = tone, .identifier = "tone", .name = "Tone", .value = 0.25}));
        return std::make_unique<PluginModel>(std::move(list));
    }
    static double top(std::uint64_t address) { return address == mode ? 3.0 : 1.0; }

    // Accepts the address in decimal, the display name or the identifier, compared exactly:
    // "Drive" and "drive" both match, "DRIVE" does not.
    std::optional<std::uint64_t> resolve(const std::string& key) const override {
        for (const auto& [address, name, identifier] :
             {std::tuple{drive, "Drive", "drive"}, std::tuple{mode, "Mode", "mode"}, std::tuple{tone, "Tone", "tone"}})
            if (key == std::to_string(address) || key == name || key == identifier) return address;
        return std::nullopt;
    }
    // An unknown key changes nothing and gives an empty optional. Otherwise the answer carries the
    // value as held, which can differ from the one asked for.
    std::optional<Applied> set(const std::string& key, double value) override {
        const auto address = resolve(key);
        if (!address) return std::nullopt;
        // Held to the range first: 7 for Drive becomes 1.0.
        double held = std::clamp(value, 0.0, top(*address));
        // Mode has no positions between its names, so 1.6 becomes 2.0, "Clip".
        if (*address == mode) held = std::round(held);
        values[*address] = held;
        return Applied{*address, held};
    }
    // Mode has no plain form and gives an empty optional, which makes the reply leave out its
    // plain members and makes a plain value sent for it count as unknown.
    std::optional<double> plain(std::uint64_t address, double value) const override {
        if (address == drive) return 24.0 * value;
        if (address == tone) return 20.0 - 20.0 * value;
        return std::nullopt;
    }
    // The inverse of plain(), and the two must change together: Drive 12 gives 12 / 24 = 0.5, and
    // Tone 5 gives (20 - 5) / 20 = 0.75.
    std::optional<double> value(std::uint64_t address, double plain) const override {
        if (address == drive) return plain / 24.0;
        if (address == tone) return (20.0 - plain) / 20.0;
        return std::nullopt;
    }
    // Copies the held values and the preset name into the model. An address the model lacks is
    // skipped.
    void refresh(PluginModel& model) override {
        for (const auto& [address, value] : values)
            if (LiveParameter* parameter = model.parameter(address)) parameter->update(value);
        model.setPresetName(preset);
    }
    // Numbers repeat between the two groups: 0 is both "Warm" and "Mine". A number therefore needs
    // the factory flag to single out a user preset.
    std::vector<PluginPreset> presets() const override {
        return {{0, "Warm", true}, {1, "Bright", true}, {0, "Mine", false}, {1, "Broken", false}};
    }
    std::optional<std::string> currentPresetName() const override { return preset; }
    // The refusal comes before anything is touched, so a failed load leaves values and name as
    // they were. A successful one moves Drive alone, to a different value for each preset, so
    // going from one preset to another changes the state.
    bool loadPreset(const PluginPreset& chosen) override {
        if (chosen.name == "Broken") return false;
        values[drive] = chosen.name == "Bright" ? 0.9 : chosen.name == "Warm" ? 0.2 : 0.6;
        preset = chosen.name;
        return true;
    }
    std::optional<std::string> encodedState() const override {
        if (stateless) return std::nullopt;
        std::string text;
        // With the starting values this gives "1=0.500000;2=0.000000;3=0.250000;", so a change in
        // a value shows in the state down to six decimals.
        for (const auto& [address, value] : values) text += std::to_string(address) + "=" + std::to_string(value) + ";";
        return encodePluginState(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
};

// Gives each test a session with an audio track holding the built-in compressor, whose id is in
// comp. Further devices come from addDevice, which writes to the project, or from fake, which also
// puts a scripted instance behind the device.
class PluginMethods : public EditMethodsFixture {
protected:
    // The base set-up has to run first, since it provides the session used from the next line on.
    void SetUp() override {
        EditMethodsFixture::SetUp();
        track = *session->tracks().addTrack(NewTrack::audio);
        // A compressor missing from the catalogue and one that could not be added both leave comp
        // empty, and the check below stops the test in either case.
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == "stock:effect:compressor") comp = session->devices().addPlugin(component, track, false).value_or("");
        ASSERT_FALSE(comp.empty());
        ASSERT_TRUE(session->plugins().instances.contains(comp));
    }
    // Adds the device straight to the project as one committed step, without going through the
    // catalogue. The id is handed over a second time as the device's name, which is why later
    // steps on "fake" are labelled "fake Setting".
    bool addDevice(const std::string& id, const std::string& identifier) {
        return session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(session->engine().handle(), revision, track.c_str(), id.c_str(),
                                                    identifier.c_str(), id.c_str(), key, result);
            });
        });
    }
    // A device of the project whose live instance is `instance`, as the host holds one.
    std::shared_ptr<ThreeKnobPlugin> fake(const std::string& id) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(addDevice(id, "clap:effect:acme." + id));
        auto instance = std::make_shared<ThreeKnobPlugin>();
        session->plugins().missing.erase(id);
        // The instance and the model sit in two maps under the same id, and both have to be
        // filled. The instance is shared with the caller, so a test can change or read it while
        // the session uses it.
        session->plugins().instances[id] = instance;
        session->plugins().models[id] = ThreeKnobPlugin::model();
        return instance;
    }
    const Processor& stored(const std::string& id) const {
        for (const Processor& processor : session->state().processors.notes())
            if (processor.id == id) return processor;
        // Static, so the reference returned for an unknown id still has an object behind it.
        static const Processor none;
        return none;
    }
    std::string track, comp;
};

TEST_F(PluginMethods, ParametersAndStateAreTheLiveDevicesOwn) {
    const json list = ok("device.parameters", {{"id", comp}});
    const auto expected = session->plugins().parameters(comp);
    ASSERT_EQ(list.size(), expected.size());
    ASSERT_FALSE(list.empty());
    // The address is a 64-bit number and travels as text, in the form that setParameters takes as
    // a key.
    EXPECT_EQ(list[0].at("address"), std::to_string(expected[0].address));
    EXPECT_FALSE(list[0].contains("plain")) << "plain values only when asked for";

    // The engine hands out raw bytes; the reply must hold the same bytes in their text encoding.
    const auto bytes = session->engine().pluginState(comp);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(ok("device.getState", {{"id", comp}}), (json{{"id", comp}, {"state", encodePluginState(*bytes)}}));

    // A range whose plain values run downward reads low to high; no history step either way.
    ASSERT_TRUE(addDevice("down", "clap:effect:down"));
    // Put in by hand, as nothing installed answers to that identifier.
    session->plugins().instances["down"] = std::make_shared<DownwardInstance>();
    std::vector<std::unique_ptr<LiveParameter>> parameters;
    parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 3, .value = 0.25}));
    session->plugins().models["down"] = std::make_unique<PluginModel>(std::move(parameters));
    // Counted after addDevice, which makes a step of its own.
    const std::size_t before = steps();
    const json plain = ok("device.parameters", {{"id", "down"}, {"plain", true}});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_DOUBLE_EQ(plain[0].at("plain").get<double>(), 15.0);
    // The ends of the range give 20 at value 0 and 0 at value 1, so the reply has to order them
    // for plainMin to be the smaller.
    EXPECT_DOUBLE_EQ(plain[0].at("plainMin").get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(plain[0].at("plainMax").get<double>(), 20.0);
    EXPECT_EQ(ok("device.getState", {{"id", "down"}}).at("state"), "") << "no live state and none stored";
    EXPECT_EQ(steps(), before);
}

TEST_F(PluginMethods, WindowsOpenAndCloseAndOnlyHostedDevicesReload) {
    EXPECT_EQ(ok("device.showEditor", {{"id", comp}, {"visible", true}}), (json{{"id", comp}, {"visible", true}}));
    // Compared as a whole list, so a second window left open would show as well.
    EXPECT_EQ(session->plugins().openWindowIDs(), std::vector<std::string>{comp});
    ok("device.showEditor", {{"id", comp}, {"visible", false}});
    EXPECT_TRUE(session->plugins().openWindowIDs().empty());

    ASSERT_TRUE(addDevice("gone", "clap:effect:never.installed")); // missing: never loads
    ASSERT_TRUE(addDevice("hosted", "clap:effect:hosted"));
    // Marks the device as running in another process, though none was started. That takes
    // device.reload past the refusal the compressor gets and on to the missing engine.
    session->plugins().remote.insert("hosted");
    struct Case {
        std::string method;
        json params;
        std::string expected;
    };
    // The rows cover a missing argument, an unknown id, a device that is in the project but not
    // loaded, and a reload of a device that can't have one.
    const std::vector<Case> cases{
        {"device.showEditor", {{"id", comp}}, "invalidParams: visible must be true or false"},
        {"device.showEditor", {{"id", "nope"}, {"visible", true}}, "notFound: Unknown device nope"},
        {"device.parameters", {{"id", "gone"}}, "conflict: gone is not loaded (missing or still loading)"},
        {"device.getState", {{"id", "nope"}}, "notFound: Unknown device nope"},
        {"device.reload", {{"id", "nope"}}, "notFound: Unknown device nope"},
        {"device.reload", {{"id", comp}}, "invalidParams: That device doesn't run in a process of its own"},
        // In the host program's set, but nothing was ever started there: no engine to ask.
        {"device.reload", {{"id", "hosted"}}, "failed: No engine"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.method, c.params), c.expected) << c.method << " " << c.params.dump();
}

TEST_F(PluginMethods, PresetsAndTheOtherFormatsOfAPlugInWithout) {
    const json listed = ok("device.presets", {{"id", comp}});
    const auto presets = session->plugins().presets(comp);
    ASSERT_EQ(listed.at("presets").size(), presets.size());
    // The compressor may have no presets, so the entry is compared only when there is one to read.
    if (!presets.empty()) {
        EXPECT_EQ(listed.at("presets")[0], (json{{"number", presets[0].number}, {"name", presets[0].name},
                                                 {"factory", presets[0].isFactory}}));
        EXPECT_FALSE(listed.contains("note"));
    }

    // A CLAP build without presets points at its VST3 build; one without another format says so.
    auto& store = PluginCatalogStore::shared();
    // The catalogue is shared by the whole process, so entries left in it would reach later tests.
    const auto before = store.components();
    // Whatever fails below, the shared catalogue and the scan count are put back.
    struct Restore {
        PluginCatalogStore& store;
        std::vector<PluginComponent> list;
        // Runs on each way out of the test, including the early return of a failed ASSERT.
        ~Restore() {
            store.setComponents(list);
            PluginHost::scanningCount = nullptr;
        }
    } restore{store, before};
    auto with = before;
    // This component and the next agree in name, maker and role and differ in format, identifier
    // and path. "Solo" has no such partner.
    const PluginComponent clap{"clap:effect:acme.verb", "Verb", "Acme", PluginFormat::clap, PluginRole::effect, "/x.clap", "acme.verb", ""};
    const PluginComponent vst3{"vst3:effect:0123456789ABCDEF0123456789ABCDEF", "Verb", "Acme", PluginFormat::vst3,
                               PluginRole::effect, "/x.vst3", "0123456789ABCDEF0123456789ABCDEF", ""};
    const PluginComponent alone{"clap:effect:acme.solo", "Solo", "Acme", PluginFormat::clap, PluginRole::effect, "/y.clap", "acme.solo", ""};
    with.insert(with.end(), {clap, vst3, alone});
    store.setComponents(with);
    PluginHost::scanningCount = [] { return 1; }; // left unloaded, so the test's instances stand in
    for (const char* id : {"verb", "solo"})
        ASSERT_TRUE(addDevice(id, std::string(id) == "verb" ? clap.identifier : alone.identifier));
    // Needed just while the two devices are added; from here on the instances are put in by hand.
    PluginHost::scanningCount = nullptr;
    for (const char* id : {"verb", "solo"}) {
        session->plugins().instances[id] = std::make_shared<DownwardInstance>();
        session->plugins().models[id] = std::make_unique<PluginModel>();
    }
    const json verb = ok("device.presets", {{"id", "verb"}});
    const json solo = ok("device.presets", {{"id", "solo"}});
    EXPECT_EQ(verb.at("current"), nullptr);
    EXPECT_EQ(verb.at("note"), "This CLAP build publishes no presets; try its other formats: VST3.");
    // Each entry gives the identifier of the other build, so a client can add that one instead.
    // The device's own format is not listed.
    EXPECT_EQ(verb.at("formats"), (json::array({{{"plugin", vst3.identifier}, {"format", "VST3"}}})));
    EXPECT_EQ(solo.at("note"), "This plug-in publishes no presets to hosts; its own window may have its own browser.");
    // An empty list, not a missing member, so a client can read it without checking first.
    EXPECT_EQ(solo.at("formats"), json::array());
}

TEST_F(PluginMethods, AWholeStateIsOneLabelledStepAndMustBeBase64) {
    // The first writable parameter that is neither a switch nor a list of names, so that a value
    // such as 0.33 isn't pulled to a step.
    const LiveParameter* knob = nullptr;
    for (const auto& parameter : session->plugins().model(comp)->parameters)
        if (parameter->writable && !parameter->isBoolean && !parameter->valueStrings && knob == nullptr)
            knob = parameter.get();
    ASSERT_NE(knob, nullptr);
    // An empty result means no key was left unknown. The step count is read further down, so
    // whatever this call records is not counted.
    ASSERT_TRUE(session->plugins().setParameters(comp, {{std::to_string(knob->address), 0.33}}, false).empty());
    // Taken after the change, so it holds the moved knob.
    const std::string live = *session->plugins().encodedState(comp);
    const std::size_t before = steps();
    // The state sent is the one the device already has, and the call still makes its one step
    // under the given label.
    const json reply = ok("device.setState", {{"id", comp}, {"state", live}, {"label", "Restore"}});
    EXPECT_EQ(reply.at("id"), comp);
    expectPositioned(reply);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Restore");
    for (const auto& processor : session->state().processors.notes())
        if (processor.id == comp) {
            EXPECT_EQ(processor.pluginState, live);
        }

    // Text outside the Base64 alphabet, a number and null all get the same message.
    for (const json& bad : {json("not base64!"), json(12), json(nullptr)})
        EXPECT_EQ(refusal("device.setState", {{"id", comp}, {"state", bad}}), "invalidParams: state must be base64")
            << bad.dump();
    // Still the one step from the restore: none of the refusals added another.
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(PluginMethods, ParametersAreSetAtOnceOrSettleIntoOneStepForTheLastLiveCaller) {
    const LiveParameter* knob = nullptr;
    for (const auto& parameter : session->plugins().model(comp)->parameters)
        if (parameter->writable && !parameter->isBoolean && !parameter->valueStrings && knob == nullptr)
            knob = parameter.get();
    ASSERT_NE(knob, nullptr);
    // The address as text, one of the key forms the method takes.
    const std::string key = std::to_string(knob->address);
    struct Case {
        json params;
        std::string expected;
    };
    // An empty map is refused like a missing one, and true is not taken for the number 1.
    const std::vector<Case> refused{
        {{{"id", comp}}, "invalidParams: values must map keys to numbers"},
        {{{"id", comp}, {"values", json::object()}}, "invalidParams: values must map keys to numbers"},
        {{{"id", comp}, {"values", {{key, true}}}}, "invalidParams: " + key + " must be a number"},
        {{{"id", comp}, {"values", {{key, 0.5}}}, {"units", "dB"}},
         "invalidParams: units must be \"value\" or \"plain\", not \"dB\""},
    };
    for (const Case& c : refused) EXPECT_EQ(refusal("device.setParameters", c.params), c.expected) << c.params.dump();

    // At once: one step, with the keys it could not set.
    std::size_t before = steps();
    // A key that isn't known does not stop the others: it is listed in the reply and the rest is
    // applied.
    const json now = ok("device.setParameters", {{"id", comp}, {"values", {{key, 0.4}, {"no such", 1}}}, {"label", "Knob"}});
    EXPECT_EQ(now.at("unknown"), json::array({"no such"}));
    EXPECT_EQ(now.at("committed"), true);
    expectPositioned(now);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Knob");
    // The timers run on the test's own clock. Two seconds is well past the 0.9 s settle, so a
    // second step would have appeared by now.
    timers.advance(std::chrono::seconds(2));
    EXPECT_EQ(steps(), before + 1) << "the settle that follows finds nothing more";

    // Live from two clients 0.5 s apart: one step 0.9 s after the second, in its name.
    auto other = inProcess(std::make_shared<apitest::CapturingLink>(), "other");
    // The second client is given control access before it changes a value.
    other->access = APIClient::Access::control;
    before = steps();
    const json first = ok("device.setParameters", {{"id", comp}, {"values", {{key, 0.6}}}, {"live", true}});
    // A live change is heard at once but not yet recorded, so the reply has no revision to give.
    EXPECT_EQ(first.at("committed"), false);
    EXPECT_FALSE(first.contains("revision"));
    timers.advance(std::chrono::milliseconds(500));
    // Called through the method table with the other client as the caller, because the fixture's
    // ok() does not take one.
    const auto second = server->methods().call(
        "device.setParameters", {{"id", comp}, {"values", {{key, 0.7}}}, {"live", true}}, *other);
    ASSERT_TRUE(std::holds_alternative<json>(second));
    timers.advance(std::chrono::milliseconds(800));
    // Now 1.3 s after the first change but 0.8 s after the second. No step yet, so the second
    // change must have started the wait again.
    EXPECT_EQ(steps(), before);
    timers.advance(std::chrono::milliseconds(200));
    // At 1.0 s after the second change the 0.9 s have passed, and both changes land in a single
    // step.
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(head().origin, other->origin());
    EXPECT_EQ(head().label, stored(comp).name + " Setting");
    // The entry naming the last live caller is dropped once its step is made, so it can't be
    // credited with a later one.
    EXPECT_FALSE(session->devices().liveOrigins.contains(comp));
}

TEST_F(PluginMethods, PresetsLoadByNameOrNumberAndMessagesReachOnlyBuiltInDevices) {
    const auto presets = session->plugins().presets(comp);
    if (presets.empty()) GTEST_SKIP() << "the compressor offers no presets";
    // With neither a name nor a number there is nothing to look for, and no preset is picked by
    // default.
    EXPECT_EQ(refusal("device.loadPreset", {{"id", comp}}), "notFound: No such preset");
    EXPECT_EQ(refusal("device.loadPreset", {{"id", comp}, {"name", "no such preset"}}), "notFound: No such preset");
    const PluginPreset& last = presets.back();
    std::string shouted = last.name;
    // The cast matters: toupper is undefined for a negative char, which a letter outside ASCII can
    // be.
    for (char& c : shouted) c = char(std::toupper(static_cast<unsigned char>(c)));
    const json byName = ok("device.loadPreset", {{"id", comp}, {"name", shouted}});
    EXPECT_EQ(byName.at("preset"), last.name);
    expectPositioned(byName);
    // The fraction is dropped, not rounded: for a preset numbered 0, 0.75 still means 0.
    const json byNumber = ok("device.loadPreset", {{"id", comp}, {"number", double(presets.front().number) + 0.75}});
    EXPECT_EQ(byNumber.at("preset"), presets.front().name);

    ASSERT_TRUE(addDevice("ext", "clap:effect:ext"));
    // With an instance in place the device counts as loaded, so the refusal comes from its kind.
    session->plugins().instances["ext"] = std::make_shared<DownwardInstance>();
    EXPECT_EQ(refusal("device.message", {{"id", "ext"}, {"request", "hello"}}),
              "invalidParams: ext isn't one of the studio's own devices");
    const std::size_t before = steps();
    // The compressor was added first, in SetUp, so the front processor is the one named in the
    // message.
    EXPECT_EQ(refusal("device.message", {{"id", comp}, {"request", "no such request"}}),
              "invalidParams: " + session->state().processors.notes().front().name + " doesn't understand \u201Cno such request\u201D");
    EXPECT_EQ(steps(), before);
}

TEST_F(PluginMethods, ValuesReachTheParameterTheirKeyNamesOnEitherScale) {
    auto plugin = fake("fake");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        json values;
        std::string units;
        json unknown;
        std::map<std::uint64_t, double> after; // the values that must have moved
    };
    // The rows run on one plug-in and build on each other. Each moves at least one value from
    // where the row before left it, so each has a change to record; a row that repeats the current
    // values would not have that. Plain 12 for Drive gives 0.5, and plain 5 for Tone gives 0.75.
    const std::vector<Case> cases{
        {{{"Drive", 0.3}}, "value", json::array(), {{ThreeKnobPlugin::drive, 0.3}}},
        {{{"drive", 7}}, "value", json::array(), {{ThreeKnobPlugin::drive, 1.0}}}, // held to the range
        {{{"2", 1.6}}, "value", json::array(), {{ThreeKnobPlugin::mode, 2.0}}},    // a stepped value
        {{{"Drive", 12}, {"Tone", 5}}, "plain", json::array(), {{ThreeKnobPlugin::drive, 0.5}, {ThreeKnobPlugin::tone, 0.75}}},
        {{{"Mode", 1}, {"Tone", 10}}, "plain", json::array({"Mode"}), {{ThreeKnobPlugin::tone, 0.5}}}, // no plain form
        {{{"Drive", nan}, {"tone", 0.1}}, "value", json::array({"Drive"}), {{ThreeKnobPlugin::tone, 0.1}}},
    };
    for (const Case& c : cases) {
        // Names the row in any failure below. The JSON writer prints NaN as null, so the last row
        // shows null for Drive.
        SCOPED_TRACE(c.values.dump() + " " + c.units);
        const std::size_t before = steps();
        const json reply = ok("device.setParameters", {{"id", "fake"}, {"values", c.values}, {"units", c.units}});
        EXPECT_EQ(reply.at("unknown"), c.unknown);
        // One value applied is enough for this, even when another key in the row was unknown.
        EXPECT_EQ(reply.at("committed"), true);
        expectPositioned(reply);
        ASSERT_EQ(steps(), before + 1);
        EXPECT_EQ(head().label, "fake Setting");
        EXPECT_EQ(head().origin, "api:ci");
        EXPECT_EQ(stored("fake").pluginState, plugin->encodedState()) << "the project holds what the plug-in has";
        for (const auto& [address, value] : c.after) EXPECT_DOUBLE_EQ(plugin->values[address], value) << address;
    }

    // Nothing applied is no error, and no step; a device still loading is refused instead.
    const std::size_t before = steps();
    // Both keys are unknown, so nothing reaches the plug-in and there is nothing to commit.
    const json none = ok("device.setParameters", {{"id", "fake"}, {"values", {{"nope", 1}, {"zzz", 2}}}});
    EXPECT_EQ(none.at("unknown"), json::array({"nope", "zzz"}));
    EXPECT_EQ(none.at("committed"), false);
    EXPECT_EQ(steps(), before);
    ASSERT_TRUE(addDevice("gone", "clap:effect:never.installed"));
    EXPECT_EQ(refusal("device.setParameters", {{"id", "gone"}, {"values", {{"Drive", 1}}}}),
              "conflict: gone is not loaded (missing or still loading)");

    // Plain values for the parameters that have them; a range running downward still reads low
    // to high.
    plugin->values = {{ThreeKnobPlugin::drive, 0.5}, {ThreeKnobPlugin::mode, 1.0}, {ThreeKnobPlugin::tone, 0.25}};
    const json list = ok("device.parameters", {{"id", "fake"}, {"plain", true}});
    ASSERT_EQ(list.size(), 3u);
    // 24 * 0.5, from the Drive value set above.
    EXPECT_EQ(list[0].at("plain"), 12.0);
    EXPECT_EQ(list[0].at("plainMin"), 0.0);
    EXPECT_EQ(list[0].at("plainMax"), 24.0);
    EXPECT_EQ(list[1].at("value"), 1.0) << "refreshed from the plug-in first";
    EXPECT_EQ(list[1].at("valueNames"), json::array({"Soft", "Hard", "Clip", "Fold"}));
    // Left out altogether, so a client can tell "no plain form" from a plain value of 0.
    for (const char* key : {"plain", "plainMin", "plainMax"}) EXPECT_FALSE(list[1].contains(key)) << key;
    // 20 - 20 * 0.25.
    EXPECT_EQ(list[2].at("plain"), 15.0);
    EXPECT_EQ(list[2].at("plainMin"), 0.0);
    EXPECT_EQ(list[2].at("plainMax"), 20.0);
}

TEST_F(PluginMethods, PresetsMatchByNameBeforeNumberWithinTheFactoryChoice) {
    auto plugin = fake("fake");
    // Compared whole: with presets to list, the reply carries neither a note nor other formats.
    EXPECT_EQ(ok("device.presets", {{"id", "fake"}}),
              json::parse(R"({"current": null, "presets": [{"number": 0, "name": "Warm", "factory": true},
                  {"number": 1, "name": "Bright", "factory": true}, {"number": 0, "name": "Mine", "factory": false},
                  {"number": 1, "name": "Broken", "factory": false}]})"));
    struct Case {
        json params;
        std::string loaded; // or the refusal
    };
    // No two loads that succeed in a row name the same preset, so each moves Drive and changes the
    // state. -0.5 becomes 0 and finds "Warm"; rounding down would give -1 and find nothing.
    const std::vector<Case> cases{
        {{{"name", "bRIGHT"}}, "Bright"},
        {{{"number", -0.5}}, "Warm"},  // a fraction is dropped toward zero
        {{{"number", 1.9}}, "Bright"}, // the first of that number
        {{{"number", 0}, {"factory", false}}, "Mine"},
        {{{"name", "bright"}, {"number", 0}}, "Bright"}, // the name wins
        {{{"name", "Warm"}, {"factory", false}}, "notFound: No such preset"},
        {{{"factory", true}}, "notFound: No such preset"},
        {{{"number", 7}}, "notFound: No such preset"},
        {{{"name", "Broken"}}, "failed: The plug-in refused the preset"},
    };
    for (const Case& c : cases) {
        json params = c.params;
        params["id"] = "fake";
        const std::size_t before = steps();
        // The refusals contain a colon and the preset names do not, so one field can hold either.
        // A new preset name with a colon would be taken for a refusal.
        if (c.loaded.find(':') != std::string::npos) {
            EXPECT_EQ(refusal("device.loadPreset", params), c.loaded) << params.dump();
            // "Broken" is found and then refused by the plug-in itself, and that makes no step
            // either.
            EXPECT_EQ(steps(), before);
            continue;
        }
        const json reply = ok("device.loadPreset", params);
        EXPECT_EQ(reply.at("preset"), c.loaded) << params.dump();
        expectPositioned(reply);
        EXPECT_EQ(steps(), before + 1) << params.dump();
        EXPECT_EQ(head().label, "fake Setting");
        // Asked of the device again, so the name comes from the plug-in and not from the reply to
        // the load.
        EXPECT_EQ(ok("device.presets", {{"id", "fake"}}).at("current"), c.loaded);
    }
    // Lower case finds "Warm" too, and a label given by the caller replaces the default one.
    ok("device.loadPreset", {{"id", "fake"}, {"name", "warm"}, {"label", "Warm It"}});
    EXPECT_EQ(head().label, "Warm It");
}

TEST_F(PluginMethods, TheStateIsTheLiveOneElseTheStoredOneElseEmpty) {
    auto plugin = fake("fake");
    EXPECT_EQ(ok("device.getState", {{"id", "fake"}}).at("state"), *plugin->encodedState());
    // The project has no state for this device yet, as addDevice passes none, so both sources are
    // now empty.
    plugin->stateless = true;
    EXPECT_EQ(ok("device.getState", {{"id", "fake"}}).at("state"), "") << "nothing live and nothing stored";
    // Four bytes that do not look like this plug-in's own text, so the answer below can't be
    // mistaken for its live state.
    const std::string text = encodePluginState({'k', 'e', 'p', 't'});
    const std::size_t before = steps();
    expectPositioned(ok("device.setState", {{"id", "fake"}, {"state", text}}));
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "fake Setting");
    EXPECT_EQ(stored("fake").pluginState, text);
    // The plug-in still gives no state, so this text can only come from the project.
    EXPECT_EQ(ok("device.getState", {{"id", "fake"}}).at("state"), text);
}

TEST_F(PluginMethods, ABuiltInDeviceAnswersItsOwnRequestsAndEachChangeIsOneStep) {
    const std::string keys = *session->tracks().addTrack(NewTrack::instrument);
    // Filled as comp is in SetUp: an empty id covers both a missing synth and a failed add.
    std::string synth;
    for (const auto& component : PluginCatalogStore::shared().components())
        if (component.identifier == "stock:instrument:mavil") synth = session->devices().addPlugin(component, keys, false).value_or("");
    ASSERT_FALSE(synth.empty());
    ASSERT_TRUE(session->plugins().instances.contains(synth));
    // Copied, so it doesn't depend on the stored processor while later steps change the project.
    const std::string name = stored(synth).name;

    std::size_t before = steps();
    const json named = ok("device.message", {{"id", synth}, {"request", "explore.name 0 Amber"}});
    EXPECT_EQ(named.at("id"), synth);
    EXPECT_EQ(named.at("reply"), "ok");
    expectPositioned(named);
    ASSERT_EQ(steps(), before + 1) << "the renamed corner is part of the stored state";
    EXPECT_EQ(head().label, name + " Setting");
    EXPECT_EQ(head().origin, "api:ci");
    // The state with the first corner renamed, kept to compare with the one after the second
    // rename.
    const std::string state = *stored(synth).pluginState;

    // A request that reads changes nothing; a label names the step of one that writes.
    before = steps();
    const json read = ok("device.message", {{"id", synth}, {"request", "explore.names"}});
    // The names come back separated by tabs; five letters and the tab make the six characters
    // compared.
    EXPECT_EQ(read.at("reply").get<std::string>().substr(0, 6), "Amber\t");
    EXPECT_EQ(steps(), before);
    // The label replaces the default one here too. This is the last step made before the undo
    // below.
    ok("device.message", {{"id", synth}, {"request", "explore.name 1 Reed"}, {"label", "Name Corners"}});
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Name Corners");

    // The device's own error text, trimmed; a request it ignores; neither makes a step.
    before = steps();
    EXPECT_EQ(refusal("device.message", {{"id", synth}, {"request", "explore.keep 9"}}),
              "invalidParams: explore.keep <0-3>");
    EXPECT_EQ(refusal("device.message", {{"id", synth}, {"request", "hum"}}),
              "invalidParams: " + name + " doesn't understand \u201Chum\u201D");
    EXPECT_EQ(refusal("device.message", {{"id", synth}}), "invalidParams: \u201Crequest\u201D must be a string");
    EXPECT_EQ(steps(), before);
    // The second rename reached the stored state, and the refused requests after it did not take
    // it back.
    EXPECT_NE(*stored(synth).pluginState, state);

    // Undone, the device gets its earlier corner names back.
    const auto names = [&] { return ok("device.message", {{"id", synth}, {"request", "explore.names"}}).at("reply").get<std::string>(); };
    // The tab in front places "Reed" after another name, in a later corner than the first.
    EXPECT_NE(names().find("\tReed"), std::string::npos);
    // Reading the names makes no step, so this takes back the second rename and leaves the first:
    // "Reed" goes, "Amber" stays.
    ok("history.undo", json::object());
    EXPECT_EQ(names().find("\tReed"), std::string::npos) << names();
    EXPECT_EQ(names().substr(0, 6), "Amber\t");
}

TEST_F(PluginMethods, ASamplersWindowNeedsNoPlugIn) {
    const std::string keys = *session->tracks().addTrack(NewTrack::instrument);
    const std::string sampler = ok("sampler.add", {{"trackId", keys}}).at("id");
    // Makes sure the sampler really has no plug-in instance behind it, or the next call would
    // prove nothing.
    ASSERT_FALSE(session->plugins().instances.contains(sampler));
    EXPECT_EQ(ok("device.showEditor", {{"id", sampler}, {"visible", true}}), (json{{"id", sampler}, {"visible", true}}));
    // The argument is checked for a sampler just as strictly: the text "yes" does not count as
    // true.
    EXPECT_EQ(refusal("device.showEditor", {{"id", sampler}, {"visible", "yes"}}),
              "invalidParams: \u201Cvisible\u201D must be true or false");
}

} // namespace
