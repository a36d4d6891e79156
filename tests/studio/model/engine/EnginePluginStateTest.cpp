// The bridge's plug-in state, rebasing and presets: size-then-copy on scripted states, the
// built-in device's text rebase and factory presets, and the refusals of hosted plug-ins.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tests/studio/model/engine/PluginControlFixture.h"

namespace quorl::studio::test {
namespace {

using Preset = platform::ControllablePlugin::Preset;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(PluginControlFixture, CopiesAStateOfExactlyTheReportedSize) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.savedState = {1, 2, 3, 0, 5};
    EXPECT_EQ(engine->pluginState("p"), (Bytes{1, 2, 3, 0, 5}));
    plugin.savedState.clear(); // an empty state is none, not an empty run
    EXPECT_EQ(engine->pluginState("p"), std::nullopt);
    plugin.savedState = {9};
    plugin.saves = false;
    EXPECT_EQ(engine->pluginState("p"), std::nullopt);
}

// A state that grew between the size request and the copy gives none for that call, and the
// bridge does not ask a third time.
TEST_F(PluginControlFixture, GivesNoStateWhenItChangedLengthBetweenTheTwoCalls) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.savedState = {1, 2, 3};
    plugin.growBy = 1;
    EXPECT_EQ(engine->pluginState("p"), std::nullopt);
    EXPECT_EQ(plugin.savedState.size(), 5u); // asked exactly twice
}

TEST_F(PluginControlFixture, RestoresStatesAndHandsAnEmptyOneOverWithACountOfZero) {
    ScriptedPlugin& plugin = scripted("p");
    EXPECT_TRUE(engine->setPluginState("p", {4, 5}));
    EXPECT_EQ(plugin.restored, (Bytes{4, 5}));
    EXPECT_TRUE(engine->setPluginState("p", {}));
    EXPECT_EQ(plugin.restores, 2);
    EXPECT_TRUE(plugin.restored.empty());
    plugin.acceptState = false;
    EXPECT_FALSE(engine->setPluginState("p", {}));
    EXPECT_EQ(plugin.restores, 3);
}

// The built-in device rebase: the live text, line for line, with the chosen parameters' values
// taken back from the base text.
TEST_F(PluginControlFixture, RebasesABuiltInDevicesStateOnTheChosenParameters) {
    attachStock("comp", "stock:effect:compressor");
    // Two continuous parameters, so the values set come back as they were.
    std::vector<std::uint32_t> continuous;
    for (const auto& info : engine->pluginParameters("comp", false))
        if (info.stepCount == 0) continuous.push_back(info.id);
    ASSERT_GE(continuous.size(), 2u);
    const std::uint32_t a = continuous[0], b = continuous[1];
    engine->setPluginParameter("comp", a, 0.1);
    engine->setPluginParameter("comp", b, 0.2);
    const auto base = engine->pluginState("comp");
    ASSERT_TRUE(base.has_value());
    ASSERT_EQ(text(*base).rfind("stock 1", 0), 0u);
    engine->setPluginParameter("comp", a, 0.9);
    engine->setPluginParameter("comp", b, 0.8);
    const auto live = engine->pluginState("comp");
    ASSERT_TRUE(live.has_value());

    const auto rebased = engine->rebasedPluginState("comp", *live, *base, {a});
    ASSERT_TRUE(rebased.has_value());
    // Restored, the rebased state holds a's base value and b's live one.
    ASSERT_TRUE(engine->setPluginState("comp", *rebased));
    std::map<std::uint32_t, double> after;
    for (const auto& info : engine->pluginParameters("comp", false)) after[info.id] = info.value;
    EXPECT_NEAR(after[a], 0.1, 1e-3);
    EXPECT_NEAR(after[b], 0.8, 1e-3);
    EXPECT_EQ(text(*rebased).back(), '\n');

    // No chosen parameters, or a parameter the base lacks: the live text unchanged.
    EXPECT_EQ(engine->rebasedPluginState("comp", *live, *base, {}), live);
    EXPECT_EQ(engine->rebasedPluginState("comp", *live, bytes("stock 1\n"), {a}), live);
    // Texts that are not device states give none.
    EXPECT_EQ(engine->rebasedPluginState("comp", bytes("other 1\ngain=1\n"), *base, {a}), std::nullopt);
    EXPECT_EQ(engine->rebasedPluginState("comp", bytes("stock "), *base, {a}), std::nullopt);
    EXPECT_EQ(engine->rebasedPluginState("comp", {}, {}, {a}), std::nullopt);
}

// Only the built-in device adapter can rebase.
TEST_F(PluginControlFixture, GivesNoRebasedStateForHostedPlugins) {
    scripted("p");
    EXPECT_EQ(engine->rebasedPluginState("p", bytes("stock 1\ngain=1\n"), bytes("stock 1\ngain=2\n"), {0}),
              std::nullopt);
    const std::string zam = "/usr/lib/vst3/ZamCompX2.vst3";
    if (!std::filesystem::exists(zam)) GTEST_SKIP() << "zam-plugins is not installed (no " << zam << ")";
    const auto classes = Engine::describeVst3(zam);
    ASSERT_TRUE(classes.ok()) << classes.error().message;
    attachVst3("zam", zam, classes->front().classID);
    const auto state = engine->pluginState("zam");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(engine->rebasedPluginState("zam", *state, *state, {0}), std::nullopt);
}

TEST_F(PluginControlFixture, ListsPresetsWithTheirKindAndCutNames) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.presetList = {{"Init", 1}, {std::string(300, 'n'), 0}, {"Caf\xC3", 1}};
    EXPECT_EQ(engine->pluginPresets("p"),
              (std::vector<Engine::PluginPreset>{
                  {"Init", true, 0}, {std::string(255, 'n'), false, 1}, {"Caf\xEF\xBF\xBD", true, 2}}));
}

// The engine builds the list afresh for every read: an entry gone between the count and the
// read is left out, the rest keep their order.
TEST_F(PluginControlFixture, LeavesOutAPresetThatVanishedBetweenTheCountAndTheRead) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.presetList = {{"A", 1}, {"B", 1}, {"C", 0}};
    plugin.dropSecondPresetAfterCount = true;
    // Each entry carries the index the engine read it at (C now sits at 1), which is what
    // loading it takes.
    EXPECT_EQ(engine->pluginPresets("p"), (std::vector<Engine::PluginPreset>{{"A", true, 0}, {"C", false, 1}}));
}

TEST_F(PluginControlFixture, LoadsPresetsByIndexAndRefusesIndexesOutsideTheList) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.presetList = {{"A", 1}, {"B", 1}};
    EXPECT_TRUE(engine->loadPluginPreset("p", 1));
    EXPECT_FALSE(engine->loadPluginPreset("p", 2));
    EXPECT_FALSE(engine->loadPluginPreset("p", -1));
    // The plug-in judges the index; a negative one reaches it as a huge one.
    EXPECT_EQ(plugin.loaded, (std::vector<std::size_t>{1, 2, SIZE_MAX}));
}

// A factory preset of a built-in device changes its values by itself: the next poll says to
// read the list again, once.
TEST_F(PluginControlFixture, FlagsARereadOnceAfterABuiltInFactoryPresetLoads) {
    attachStock("comp", "stock:effect:compressor");
    const auto presets = engine->pluginPresets("comp");
    ASSERT_GE(presets.size(), 2u);
    for (const auto& preset : presets) EXPECT_TRUE(preset.factory) << preset.name;
    engine->takePluginChanges("comp");
    const auto before = engine->pluginParameters("comp", false);
    ASSERT_TRUE(engine->loadPluginPreset("comp", 1));
    EXPECT_TRUE(engine->takePluginChanges("comp").reread);
    EXPECT_FALSE(engine->takePluginChanges("comp").reread);
    EXPECT_NE(engine->pluginParameters("comp", false), before);
    EXPECT_FALSE(engine->loadPluginPreset("comp", static_cast<std::int64_t>(presets.size())));
}

} // namespace
} // namespace quorl::studio::test
