// The engine-hosted instance over a real engine: the model scale and value texts, clamped
// sets, key lookup, the poll's filtering, presets by the engine's own index, state text, and
// the editor controller's lifetime; then built-in devices and a zam-plugins CLAP plug-in.

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "studio/model/plugins/EngineHostedInstance.h"
#include "studio/model/plugins/PluginStateText.h"
#include "tests/studio/model/engine/PluginControlFixture.h"

namespace quorl::studio::test {
namespace {

using Parameter = platform::ControllablePlugin::Parameter;

class HostedInstance : public PluginControlFixture {
protected:
    ScriptedPlugin* plugin = nullptr;
    std::unique_ptr<EngineHostedInstance> instance;
    std::unique_ptr<PluginModel> model;

    // A scripted plug-in with these parameters, each at normalised value 0.5.
    void script(std::vector<Parameter> list) {
        plugin = &scripted("p");
        for (const auto& parameter : list) plugin->values[parameter.id] = 0.5;
        plugin->list = std::move(list);
        instance = std::make_unique<EngineHostedInstance>(*engine, "p", PluginFormat::clap);
        model = instance->makeModel();
    }
    static Parameter stepped(std::uint32_t id, std::int32_t steps) {
        Parameter parameter;
        parameter.id = id;
        parameter.title = "P" + std::to_string(id);
        parameter.stepCount = steps;
        return parameter;
    }
};

TEST_F(HostedInstance, ScalesStepsAndListsTextsOnlyForTwoToSixtyFourSteps) {
    struct Case {
        std::int32_t steps;
        double maximum;
        std::size_t texts; // 0: no list
        bool isBoolean;
        double value; // of the normalised 0.5
    };
    const std::vector<Case> cases = {{0, 1, 0, false, 0.5},   {1, 1, 0, true, 1.0},     {4, 4, 5, false, 2.0},
                                     {64, 64, 65, false, 32}, {65, 65, 0, false, 33.0}, {100, 100, 0, false, 50}};
    std::vector<Parameter> list;
    for (std::size_t i = 0; i < cases.size(); ++i) list.push_back(stepped(std::uint32_t(i + 1), cases[i].steps));
    script(list);
    ASSERT_EQ(model->parameters.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LiveParameter& parameter = *model->parameters[i];
        const Case& c = cases[i];
        EXPECT_EQ(parameter.minimum, 0.0) << c.steps;
        EXPECT_EQ(parameter.maximum, c.maximum) << c.steps;
        EXPECT_EQ(parameter.valueStrings ? parameter.valueStrings->size() : 0u, c.texts) << c.steps;
        EXPECT_EQ(parameter.isBoolean, c.isBoolean) << c.steps;
        EXPECT_EQ(parameter.value(), c.value) << c.steps;
    }
    // The plug-in gives no texts here: the step numbers stand in.
    EXPECT_EQ(*model->parameters[2]->valueStrings, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(model->parameters[2]->display(), "2");
}

TEST_F(HostedInstance, SetClampsIntoTheRangeAndAnswersTheModelValue) {
    script({stepped(1, 0), stepped(2, 4)});
    struct Case {
        std::string key;
        double value;
        double sent;
        double applied;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{"1", 1.7, 1.0, 1.0}, Case{"1", -0.2, 0.0, 0.0}, Case{"1", nan, 0.0, 0.0},
                          Case{"2", 3.0, 0.75, 3.0}, Case{"2", 2.6, 0.65, 3.0}, Case{"2", 9.0, 1.0, 4.0},
                          Case{"2", nan, 0.0, 0.0}}) {
        const auto applied = instance->set(c.key, c.value);
        ASSERT_TRUE(applied) << c.key << " " << c.value;
        EXPECT_EQ(applied->first, std::stoull(c.key));
        EXPECT_DOUBLE_EQ(applied->second, c.applied) << c.value;
        EXPECT_DOUBLE_EQ(plugin->values[std::uint32_t(applied->first)], c.sent) << c.value;
    }
    EXPECT_EQ(instance->set("nothing", 0.5), std::nullopt);
}

TEST_F(HostedInstance, RefusesReadOnlyAndHiddenParameters) {
    Parameter fixed = stepped(1, 0), hidden = stepped(2, 0);
    fixed.writable = false;
    hidden.hidden = true;
    script({fixed, hidden});
    ASSERT_EQ(model->parameters.size(), 1u);
    EXPECT_EQ(instance->set("1", 0.2), std::nullopt);
    EXPECT_EQ(instance->set("2", 0.2), std::nullopt);
    EXPECT_EQ(instance->resolve("2"), std::nullopt);
    EXPECT_EQ(instance->showAutomated(2, 0.3), std::nullopt);
    EXPECT_EQ(plugin->values[1], 0.5);
}

// A key that is the id of a visible parameter finds it before any key or title that reads
// the same; a number that is no visible id is then a key or a title like any other text.
TEST_F(HostedInstance, FindsAnIdBeforeAKeyAndAKeyBeforeATitle) {
    Parameter byID = stepped(42, 0), byKey = stepped(7, 0), byTitle = stepped(8, 0), hidden = stepped(99, 0);
    byKey.key = "42";
    byTitle.title = "42";
    byKey.title = "99";
    hidden.hidden = true;
    script({byTitle, byKey, byID, hidden});
    EXPECT_EQ(instance->resolve("42"), 42u);
    EXPECT_EQ(instance->resolve("99"), 7u); // the hidden id 99 is not looked at; a title is
    EXPECT_EQ(instance->resolve("P42"), 42u);
    EXPECT_EQ(instance->resolve(""), std::nullopt);
    // 2^32 + 42 is no 32-bit id, and no key or title.
    EXPECT_EQ(instance->resolve("4294967338"), std::nullopt);
}

TEST_F(HostedInstance, PollDropsHiddenChangesButPassesEveryGesture) {
    Parameter shown = stepped(1, 4), hidden = stepped(2, 0);
    hidden.hidden = true;
    script({shown, hidden});
    std::vector<std::pair<std::uint64_t, double>> posted;
    std::vector<std::pair<std::uint64_t, bool>> gestures;
    instance->post = [&](std::uint64_t address, double value) { posted.emplace_back(address, value); };
    instance->gesture = [&](std::uint64_t address, bool began) { gestures.emplace_back(address, began); };
    plugin->changes = {{2, 0.9}, {1, 0.75}, {5, 0.1}};
    plugin->gestures = {{2, true}, {1, true}, {2, false}};
    EXPECT_FALSE(instance->poll());
    EXPECT_EQ(posted, (std::vector<std::pair<std::uint64_t, double>>{{1, 3.0}}));
    EXPECT_EQ(gestures, (std::vector<std::pair<std::uint64_t, bool>>{{2, true}, {1, true}, {2, false}}));
    plugin->restartFlags = QUORL_PLUGIN_RESTART_PARAMETERS;
    EXPECT_TRUE(instance->poll());
    instance->detach(); // lets go of the host's action
    plugin->changes = {{1, 0.25}};
    instance->poll();
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(HostedInstance, RefreshMovesOnlyTheValuesThatChanged) {
    script({stepped(1, 0), stepped(2, 4)});
    int moved = 0;
    for (const auto& parameter : model->parameters)
        QObject::connect(parameter.get(), &LiveParameter::valueChanged, [&](double) { ++moved; });
    instance->refresh(*model);
    EXPECT_EQ(moved, 0);
    plugin->values[2] = 1.0;
    instance->refresh(*model);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(model->parameter(2)->value(), 4.0);
}

TEST_F(HostedInstance, ConvertsThroughThePluginsPlainValues) {
    script({stepped(1, 0), stepped(2, 4)});
    EXPECT_EQ(instance->plain(1, 0.3), 3.0);
    EXPECT_EQ(instance->plain(2, 2.0), 5.0);              // step 2 of 4 is 0.5
    EXPECT_EQ(instance->plain((1ull << 32) | 1, 2.0), 10.0); // low 32 bits; 2.0 clamps to 1
    EXPECT_EQ(instance->value(2, 7.0), 3.0);              // 0.7 of 4 steps
    EXPECT_EQ(instance->value(1, 20.0), 2.0);             // not clamped
    EXPECT_EQ(instance->plain(9, 0.3), std::nullopt);
    EXPECT_EQ(instance->showAutomated(2, 0.5), 2.0);
    EXPECT_EQ(instance->showAutomated(1, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(plugin->shown.back().value, 0.0);
}

// The instance numbers presets by the index the engine read them at, never by list position,
// and loads by that number.
TEST_F(HostedInstance, LoadsPresetsByTheEnginesIndex) {
    script({});
    plugin->presetList = {{"A", 1}, {"B", 1}, {"C", 0}};
    plugin->dropSecondPresetAfterCount = true;
    const auto presets = instance->presets();
    ASSERT_EQ(presets, (std::vector<PluginPreset>{{0, "A", true}, {1, "C", false}}));
    EXPECT_TRUE(instance->loadPreset(presets[1]));
    EXPECT_EQ(plugin->loaded, (std::vector<std::size_t>{1}));
    EXPECT_EQ(instance->currentPresetName(), "C");
    EXPECT_FALSE(instance->loadPreset({7, "Gone", true}));
    EXPECT_EQ(instance->currentPresetName(), "C");
}

TEST(PluginStateText, RoundTripsAndReadsOnlyStrictBase64) {
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{}, {0}, {0xFF, 0xFE}, {1, 2, 3}, std::vector<std::uint8_t>(200, 0xAB)}) {
        const std::string text = encodePluginState(bytes);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(decodePluginState(text), bytes) << text;
    }
    EXPECT_EQ(encodePluginState({'s', 't', 'o'}), "c3Rv");
    for (const std::string bad : {"c3R", "c3Rv ", " c3Rv", "c3 Rv", "c3R\nv", "c3=v", "c===", "====", "c3Rv\n",
                                  "c3R*", "YQ==YQ=="})
        EXPECT_EQ(decodePluginState(bad), std::nullopt) << bad;
}

TEST_F(HostedInstance, RestoresOnlyAReadableStateAndEncodesTheLiveOne) {
    script({});
    plugin->savedState = {1, 2, 3};
    EXPECT_EQ(instance->encodedState(), "AQID");
    for (const std::optional<std::string>& ignored : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                      std::optional<std::string>{"   "}, std::optional<std::string>{"AQI"}})
        instance->restore(ignored);
    EXPECT_EQ(plugin->restores, 0);
    instance->restore("BAU=");
    EXPECT_EQ(plugin->restored, (std::vector<std::uint8_t>{4, 5}));
    plugin->saves = false;
    EXPECT_EQ(instance->encodedState(), std::nullopt);
    EXPECT_EQ(instance->rebased("not base64!", "AQID", {1}), std::nullopt);
    EXPECT_EQ(instance->rebased("AQID", "AQID", {1}), std::nullopt); // only built-in devices merge
}

// ---------------------------------------------------------------- the editor controller

class HostedEditor : public HostedInstance {
protected:
    void SetUp() override {
        HostedInstance::SetUp();
        script({});
        plugin->editor = true;
        plugin->editorWidth = 300;
        plugin->editorHeight = 200;
    }
    PluginEditorController* request() {
        QWidget* answer = reinterpret_cast<QWidget*>(1);
        int calls = 0;
        instance->requestEditor([&](QWidget* editor) {
            answer = editor;
            ++calls;
        });
        EXPECT_EQ(calls, 1);
        return qobject_cast<PluginEditorController*>(answer);
    }
};

TEST_F(HostedEditor, OpensTheEditorInItsNativeViewAndInstallsTheResizeHandler) {
    std::unique_ptr<PluginEditorController> controller(request());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->attached());
    EXPECT_EQ(plugin->openedIn, reinterpret_cast<void*>(controller->winId()));
    EXPECT_EQ(controller->size(), QSize(300, 200));
    EXPECT_EQ(plugin->resizeContext, controller.get());
    ASSERT_NE(plugin->resize, nullptr);

    // A request from another thread is only queued there; the main thread applies it.
    std::thread([&] { plugin->resize(plugin->resizeContext, 640, 480); }).join();
    EXPECT_EQ(controller->size(), QSize(300, 200));
    QApplication::processEvents();
    EXPECT_EQ(controller->size(), QSize(640, 480));
    EXPECT_EQ(controller->preferredContentSize(), QSize(640, 480));

    instance->detach();
    EXPECT_FALSE(controller->attached());
    EXPECT_EQ(plugin->resize, nullptr);
    EXPECT_EQ(plugin->closes, 1);
    controller.reset(); // already let go: nothing more
    EXPECT_EQ(plugin->closes, 1);
}

// A controller dropped while attached must not leave the engine's handler pointing at it,
// nor the plug-in's window inside its destroyed window.
TEST_F(HostedEditor, ADroppedControllerClosesTheEditorAndRemovesTheHandler) {
    PluginEditorController* controller = request();
    ASSERT_NE(controller, nullptr);
    delete controller;
    EXPECT_EQ(plugin->resize, nullptr);
    EXPECT_EQ(plugin->closes, 1);
    EXPECT_EQ(instance->editor(), nullptr);
    instance->detach(); // the instance no longer holds it
    EXPECT_EQ(plugin->closes, 1);
}

TEST_F(HostedEditor, ASecondRequestClosesTheFirstControllerBeforeOpening) {
    std::unique_ptr<PluginEditorController> first(request());
    ASSERT_NE(first, nullptr);
    std::unique_ptr<PluginEditorController> second(request());
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->attached());
    EXPECT_TRUE(second->attached());
    EXPECT_EQ(plugin->closes, 1);
    EXPECT_EQ(plugin->resizeContext, second.get());
    EXPECT_EQ(instance->editor(), second.get());
    first.reset();
    EXPECT_EQ(plugin->resizeContext, second.get());
}

TEST_F(HostedEditor, AnswersNoneWithoutAnEditorOrWhenItDoesNotOpen) {
    plugin->editor = false;
    EXPECT_EQ(request(), nullptr);
    EXPECT_EQ(plugin->openedIn, nullptr);
    EXPECT_EQ(instance->genericEditor(), nullptr);
}

// ---------------------------------------------------------------- real devices and plug-ins

TEST_F(PluginControlFixture, ABuiltInDeviceShowsItsGroupBeforeItsTitle) {
    bool grouped = false;
    for (const auto& device : Engine::stockDevices()) {
        const std::string id = "dev-" + std::to_string(&device - Engine::stockDevices().data());
        attachStock(id, device.identity);
        EngineHostedInstance instance(*engine, id, PluginFormat::stock);
        const auto model = instance.makeModel();
        for (const auto& stock : engine->stockParameters(id)) {
            const LiveParameter* parameter = nullptr;
            for (const auto& each : model->parameters)
                if (each->identifier == stock.key) parameter = each.get();
            if (parameter == nullptr) continue;
            EXPECT_EQ(parameter->group, stock.group);
            const bool prefixed = !stock.group.empty() && stock.title.rfind(stock.group, 0) != 0;
            EXPECT_EQ(parameter->displayName, prefixed ? stock.group + " " + stock.title : stock.title)
                << device.identity << " " << stock.key;
            // Mavil 2's first filter: the title Cutoff in the group Filter 1.
            if (stock.key == "f1.cutoff") {
                EXPECT_EQ(parameter->displayName, "Filter 1 Cutoff");
                grouped = true;
            }
        }
    }
    EXPECT_TRUE(grouped) << "no built-in device has the filter cutoff";
}

// The built-in compressor merges states through the engine, which answers the live state with
// the listed parameter's value taken back from the base one.
TEST_F(PluginControlFixture, ABuiltInDeviceRebasesOnOneEditedParameter) {
    attachStock("comp", "stock:effect:compressor");
    EngineHostedInstance instance(*engine, "comp", PluginFormat::stock);
    const auto model = instance.makeModel();
    std::vector<std::string> continuous;
    for (const auto& parameter : model->parameters)
        if (!parameter->valueStrings && !parameter->isBoolean) continuous.push_back(std::to_string(parameter->address));
    ASSERT_GE(continuous.size(), 2u);
    const auto a = instance.resolve(continuous[0]), b = instance.resolve(continuous[1]);
    ASSERT_TRUE(a && b);
    instance.set(continuous[0], 0.1);
    instance.set(continuous[1], 0.2);
    const auto base = instance.encodedState();
    instance.set(continuous[0], 0.9);
    instance.set(continuous[1], 0.8);
    const auto live = instance.encodedState();
    ASSERT_TRUE(base && live);
    const auto rebased = instance.rebased(*live, *base, {*a});
    ASSERT_TRUE(rebased);
    instance.restore(rebased);
    instance.refresh(*model);
    // The engine takes the listed ids back from the base; the rest stay live.
    EXPECT_NEAR(model->parameter(*a)->value(), 0.1, 1e-3);
    EXPECT_NEAR(model->parameter(*b)->value(), 0.8, 1e-3);
}

TEST_F(PluginControlFixture, AZamClapPluginListsItsParameters) {
    const std::filesystem::path bundle = "/usr/lib/clap/ZamComp.clap";
    if (!std::filesystem::exists(bundle)) GTEST_SKIP() << "zam-plugins is not installed";
    const auto described = Engine::describeClap(bundle);
    ASSERT_TRUE(described.ok()) << described.error().message;
    attachClap("zam", bundle.string(), described->front().id);
    EngineHostedInstance instance(*engine, "zam", PluginFormat::clap);
    const auto model = instance.makeModel();
    ASSERT_FALSE(model->parameters.empty());
    const LiveParameter* writable = nullptr;
    for (const auto& parameter : model->parameters) {
        EXPECT_TRUE(parameter->group.empty()) << parameter->name; // a hosted plug-in has none
        EXPECT_EQ(parameter->displayName, parameter->name);
        EXPECT_EQ(parameter->identifier, parameter->name); // no key: the title names it
        if (parameter->writable && !parameter->valueStrings && !parameter->isBoolean && writable == nullptr)
            writable = parameter.get();
    }
    ASSERT_NE(writable, nullptr);
    EXPECT_FALSE(writable->display().empty());
    const double moved = writable->value() < 0.5 ? 0.8 : 0.2;
    const auto applied = instance.set(std::to_string(writable->address), moved);
    ASSERT_TRUE(applied);
    instance.refresh(*model);
    EXPECT_NEAR(writable->value(), moved, 1e-3);
    // The plug-in's own text for the new value.
    EXPECT_EQ(writable->display(), engine->pluginParameterText("zam", std::uint32_t(writable->address), moved));
}

// zam-plugins' CLAP builds keep no state, so the round trip runs on its VST3 compressor: a
// set value comes back from the saved text. The engine merges only built-in devices' states.
TEST_F(PluginControlFixture, AZamPluginsStateRoundTripsAsText) {
    const std::filesystem::path bundle = "/usr/lib/vst3/ZamComp.vst3";
    if (!std::filesystem::exists(bundle)) GTEST_SKIP() << "zam-plugins is not installed";
    const auto classes = Engine::describeVst3(bundle);
    ASSERT_TRUE(classes.ok()) << classes.error().message;
    attachVst3("zam", bundle.string(), classes->front().classID);
    EngineHostedInstance instance(*engine, "zam", PluginFormat::vst3);
    const auto model = instance.makeModel();
    const LiveParameter* writable = nullptr;
    for (const auto& parameter : model->parameters)
        if (parameter->writable && !parameter->isBoolean && !parameter->valueStrings && writable == nullptr)
            writable = parameter.get();
    ASSERT_NE(writable, nullptr);
    const auto before = instance.encodedState();
    ASSERT_TRUE(before);
    EXPECT_EQ(decodePluginState(*before), engine->pluginState("zam"));
    // The state lists each parameter by symbol and value ("att", "10"): an edited copy, once
    // restored, is what the plug-in saves and what its parameters read.
    auto bytes = *decodePluginState(*before);
    const std::string attack("att\0" "10", 6);
    const auto at = std::search(bytes.begin(), bytes.end(), attack.begin(), attack.end());
    ASSERT_NE(at, bytes.end());
    *(at + 4) = '2';
    const std::string edited = encodePluginState(bytes);
    const double original = writable->value();
    instance.restore(edited);
    instance.refresh(*model);
    EXPECT_EQ(instance.encodedState(), edited);
    EXPECT_NE(writable->value(), original);
    instance.restore(before);
    instance.refresh(*model);
    EXPECT_NEAR(writable->value(), original, 1e-9);
    EXPECT_EQ(instance.encodedState(), before);
    EXPECT_EQ(instance.rebased(*before, *before, {writable->address}), std::nullopt);
}

} // namespace
} // namespace quorl::studio::test
