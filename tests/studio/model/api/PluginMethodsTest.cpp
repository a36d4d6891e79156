// The plug-in methods that read a live device or drive its window and process, through the
// real table on a built-in device of the engine and on a scripted instance.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include "studio/model/plugins/PluginStateText.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// One parameter, 0…1, whose plain value runs downward from 20 to 0.
class DownwardInstance final : public PluginInstance {
public:
    std::optional<double> plain(std::uint64_t, double value) const override { return 20.0 - 20.0 * value; }
};

class PluginMethods : public EditMethodsFixture {
protected:
    void SetUp() override {
        EditMethodsFixture::SetUp();
        track = *session->addTrack(NewTrack::audio);
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == "stock:effect:compressor") comp = session->addPlugin(component, track, false).value_or("");
        ASSERT_FALSE(comp.empty());
        ASSERT_TRUE(session->plugins().instances.contains(comp));
    }
    bool addDevice(const std::string& id, const std::string& identifier) {
        return session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(session->engine().handle(), revision, track.c_str(), id.c_str(),
                                                    identifier.c_str(), id.c_str(), key, result);
            });
        });
    }
    std::string track, comp;
};

TEST_F(PluginMethods, ParametersAndStateAreTheLiveDevicesOwn) {
    const json list = ok("device.parameters", {{"id", comp}});
    const auto expected = session->plugins().parameters(comp);
    ASSERT_EQ(list.size(), expected.size());
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].at("address"), std::to_string(expected[0].address));
    EXPECT_FALSE(list[0].contains("plain")) << "plain values only when asked for";

    const auto bytes = session->engine().pluginState(comp);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(ok("device.getState", {{"id", comp}}), (json{{"id", comp}, {"state", encodePluginState(*bytes)}}));

    // A range whose plain values run downward reads low to high; no history step either way.
    ASSERT_TRUE(addDevice("down", "clap:effect:down"));
    session->plugins().instances["down"] = std::make_shared<DownwardInstance>();
    std::vector<std::unique_ptr<LiveParameter>> parameters;
    parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 3, .value = 0.25}));
    session->plugins().models["down"] = std::make_unique<PluginModel>(std::move(parameters));
    const std::size_t before = steps();
    const json plain = ok("device.parameters", {{"id", "down"}, {"plain", true}});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_DOUBLE_EQ(plain[0].at("plain").get<double>(), 15.0);
    EXPECT_DOUBLE_EQ(plain[0].at("plainMin").get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(plain[0].at("plainMax").get<double>(), 20.0);
    EXPECT_EQ(ok("device.getState", {{"id", "down"}}).at("state"), "") << "no live state and none stored";
    EXPECT_EQ(steps(), before);
}

TEST_F(PluginMethods, WindowsOpenAndCloseAndOnlyHostedDevicesReload) {
    EXPECT_EQ(ok("device.showEditor", {{"id", comp}, {"visible", true}}), (json{{"id", comp}, {"visible", true}}));
    EXPECT_EQ(session->plugins().openWindowIDs(), std::vector<std::string>{comp});
    ok("device.showEditor", {{"id", comp}, {"visible", false}});
    EXPECT_TRUE(session->plugins().openWindowIDs().empty());

    ASSERT_TRUE(addDevice("gone", "clap:effect:never.installed")); // missing: never loads
    ASSERT_TRUE(addDevice("hosted", "clap:effect:hosted"));
    session->plugins().remote.insert("hosted");
    struct Case {
        std::string method;
        json params;
        std::string expected;
    };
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
    if (!presets.empty()) {
        EXPECT_EQ(listed.at("presets")[0], (json{{"number", presets[0].number}, {"name", presets[0].name},
                                                 {"factory", presets[0].isFactory}}));
        EXPECT_FALSE(listed.contains("note"));
    }

    // A CLAP build without presets points at its VST3 build; one without another format says so.
    auto& store = PluginCatalogStore::shared();
    const auto before = store.components();
    // Whatever fails below, the shared catalogue and the scan count are put back.
    struct Restore {
        PluginCatalogStore& store;
        std::vector<PluginComponent> list;
        ~Restore() {
            store.setComponents(list);
            PluginHost::scanningCount = nullptr;
        }
    } restore{store, before};
    auto with = before;
    const PluginComponent clap{"clap:effect:acme.verb", "Verb", "Acme", PluginFormat::clap, PluginRole::effect, "/x.clap", "acme.verb", ""};
    const PluginComponent vst3{"vst3:effect:0123456789ABCDEF0123456789ABCDEF", "Verb", "Acme", PluginFormat::vst3,
                               PluginRole::effect, "/x.vst3", "0123456789ABCDEF0123456789ABCDEF", ""};
    const PluginComponent alone{"clap:effect:acme.solo", "Solo", "Acme", PluginFormat::clap, PluginRole::effect, "/y.clap", "acme.solo", ""};
    with.insert(with.end(), {clap, vst3, alone});
    store.setComponents(with);
    PluginHost::scanningCount = [] { return 1; }; // left unloaded, so the test's instances stand in
    for (const char* id : {"verb", "solo"})
        ASSERT_TRUE(addDevice(id, std::string(id) == "verb" ? clap.identifier : alone.identifier));
    PluginHost::scanningCount = nullptr;
    for (const char* id : {"verb", "solo"}) {
        session->plugins().instances[id] = std::make_shared<DownwardInstance>();
        session->plugins().models[id] = std::make_unique<PluginModel>();
    }
    const json verb = ok("device.presets", {{"id", "verb"}});
    const json solo = ok("device.presets", {{"id", "solo"}});
    EXPECT_EQ(verb.at("current"), nullptr);
    EXPECT_EQ(verb.at("note"), "This CLAP build publishes no presets; try its other formats: VST3.");
    EXPECT_EQ(verb.at("formats"), (json::array({{{"plugin", vst3.identifier}, {"format", "VST3"}}})));
    EXPECT_EQ(solo.at("note"), "This plug-in publishes no presets to hosts; its own window may have its own browser.");
    EXPECT_EQ(solo.at("formats"), json::array());
}

TEST_F(PluginMethods, AWholeStateIsOneLabelledStepAndMustBeBase64) {
    const LiveParameter* knob = nullptr;
    for (const auto& parameter : session->plugins().model(comp)->parameters)
        if (parameter->writable && !parameter->isBoolean && !parameter->valueStrings && knob == nullptr)
            knob = parameter.get();
    ASSERT_NE(knob, nullptr);
    ASSERT_TRUE(session->plugins().setParameters(comp, {{std::to_string(knob->address), 0.33}}, false).empty());
    const std::string live = *session->plugins().encodedState(comp);
    const std::size_t before = steps();
    const json reply = ok("device.setState", {{"id", comp}, {"state", live}, {"label", "Restore"}});
    EXPECT_EQ(reply.at("id"), comp);
    expectPositioned(reply);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Restore");
    for (const auto& processor : session->state().processors.notes())
        if (processor.id == comp) {
            EXPECT_EQ(processor.pluginState, live);
        }

    for (const json& bad : {json("not base64!"), json(12), json(nullptr)})
        EXPECT_EQ(refusal("device.setState", {{"id", comp}, {"state", bad}}), "invalidParams: state must be base64")
            << bad.dump();
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(PluginMethods, ParametersAreSetAtOnceOrSettleIntoOneStepForTheLastLiveCaller) {
    const LiveParameter* knob = nullptr;
    for (const auto& parameter : session->plugins().model(comp)->parameters)
        if (parameter->writable && !parameter->isBoolean && !parameter->valueStrings && knob == nullptr)
            knob = parameter.get();
    ASSERT_NE(knob, nullptr);
    const std::string key = std::to_string(knob->address);
    struct Case {
        json params;
        std::string expected;
    };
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
    const json now = ok("device.setParameters", {{"id", comp}, {"values", {{key, 0.4}, {"no such", 1}}}, {"label", "Knob"}});
    EXPECT_EQ(now.at("unknown"), json::array({"no such"}));
    EXPECT_EQ(now.at("committed"), true);
    expectPositioned(now);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Knob");
    timers.advance(std::chrono::seconds(2));
    EXPECT_EQ(steps(), before + 1) << "the settle that follows finds nothing more";

    // Live from two clients 0.5 s apart: one step 0.9 s after the second, in its name.
    auto other = inProcess(std::make_shared<apitest::CapturingLink>(), "other");
    other->access = APIClient::Access::control;
    before = steps();
    const json first = ok("device.setParameters", {{"id", comp}, {"values", {{key, 0.6}}}, {"live", true}});
    EXPECT_EQ(first.at("committed"), false);
    EXPECT_FALSE(first.contains("revision"));
    timers.advance(std::chrono::milliseconds(500));
    const auto second = server->methods().call(
        "device.setParameters", {{"id", comp}, {"values", {{key, 0.7}}}, {"live", true}}, *other);
    ASSERT_TRUE(std::holds_alternative<json>(second));
    timers.advance(std::chrono::milliseconds(800));
    EXPECT_EQ(steps(), before);
    timers.advance(std::chrono::milliseconds(200));
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(head().origin, other->origin());
    EXPECT_FALSE(session->liveOrigins.contains(comp));
}

TEST_F(PluginMethods, PresetsLoadByNameOrNumberAndMessagesReachOnlyBuiltInDevices) {
    const auto presets = session->plugins().presets(comp);
    if (presets.empty()) GTEST_SKIP() << "the compressor offers no presets";
    EXPECT_EQ(refusal("device.loadPreset", {{"id", comp}}), "notFound: No such preset");
    EXPECT_EQ(refusal("device.loadPreset", {{"id", comp}, {"name", "no such preset"}}), "notFound: No such preset");
    const PluginPreset& last = presets.back();
    std::string shouted = last.name;
    for (char& c : shouted) c = char(std::toupper(static_cast<unsigned char>(c)));
    const json byName = ok("device.loadPreset", {{"id", comp}, {"name", shouted}});
    EXPECT_EQ(byName.at("preset"), last.name);
    expectPositioned(byName);
    const json byNumber = ok("device.loadPreset", {{"id", comp}, {"number", double(presets.front().number) + 0.75}});
    EXPECT_EQ(byNumber.at("preset"), presets.front().name);

    ASSERT_TRUE(addDevice("ext", "clap:effect:ext"));
    session->plugins().instances["ext"] = std::make_shared<DownwardInstance>();
    EXPECT_EQ(refusal("device.message", {{"id", "ext"}, {"request", "hello"}}),
              "invalidParams: ext isn't one of the studio's own devices");
    const std::size_t before = steps();
    EXPECT_EQ(refusal("device.message", {{"id", comp}, {"request", "no such request"}}),
              "invalidParams: " + session->state().processors.notes().front().name + " doesn't understand \u201Cno such request\u201D");
    EXPECT_EQ(steps(), before);
}

} // namespace
