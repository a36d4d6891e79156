/*
 * Checks what a controllable plug-in gets from its base class when it overrides nothing optional,
 * and how preset names are trimmed. BarePlugin supplies the required methods with empty or
 * refusing answers, so what the default tests observe comes from the base bodies. The preset tests
 * call a static function and need no plug-in.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/platform/plugins/ControllablePlugin.h"

namespace quorl::platform {
namespace {

// Implements only what every controllable plug-in must.
class BarePlugin : public ControllablePlugin {
public:
    const std::vector<Parameter>& parameters() const override { return parameters_; }
    double normalized(std::uint32_t) const override { return 0.0; }
    void setNormalized(std::uint32_t, double) override {}
    std::string display(std::uint32_t, double) const override { return {}; }
    bool toPlain(std::uint32_t, double, double&) const override { return false; }
    bool fromPlain(std::uint32_t, double, double&) const override { return false; }
    std::vector<Change> takeChanges() override { return {}; }
    std::uint32_t takeRestartFlags() override { return 0; }
    bool state(std::vector<std::uint8_t>&) const override { return false; }
    bool setState(const std::uint8_t*, std::size_t) override { return false; }
    std::vector<Preset> presets() const override { return {}; }
    bool loadPreset(std::size_t) override { return false; }
    bool hasEditor() const override { return false; }
    bool openEditor(void*, std::uint32_t&, std::uint32_t&) override { return false; }
    void closeEditor() override {}
    void setResizeHandler(ResizeHandler, void*) override {}

private:
    std::vector<Parameter> parameters_;
};

TEST(ControllableDefaults, APluginThatOverridesNothingOptionalAnswersTheBaseBodies) {
    BarePlugin plugin;
    plugin.setRendering(true);
    plugin.showValue(3, 0.25);
    EXPECT_TRUE(plugin.takeGestures().empty());
    EXPECT_FALSE(plugin.editorResizable());
    std::uint32_t width = 640, height = 480;
    // Both sizes go in by reference, so values other than 640 and 480 afterwards would show that
    // the base body had altered them.
    plugin.constrainEditorSize(width, height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    plugin.setEditorSize(800, 600);
}

TEST(ControllableDefaults, RebasedStateRefusesAndLeavesTheOutputAlone) {
    BarePlugin plugin;
    const std::vector<std::uint8_t> into{1, 2}, from{3, 4};
    const std::vector<std::uint32_t> ids{0};
    // Three nines differ in length and content from both inputs, so clearing, appending or copying
    // before the refusal would show.
    std::vector<std::uint8_t> bytes{9, 9, 9};
    EXPECT_FALSE(plugin.rebasedState(into, from, ids, bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{9, 9, 9}));
}

struct NameCase {
    std::string_view text;
    std::string_view name;
};

class PresetName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PresetName, TrimsTabsLineBreaksAndSpacesAtBothEnds) {
    EXPECT_EQ(ControllablePlugin::presetName(GetParam().text), GetParam().name);
}

// The second text loses its mixed whitespace at both ends but keeps the two spaces inside.
// Vertical tab and form feed aren't in the trimmed set, so the last text comes back whole.
INSTANTIATE_TEST_SUITE_P(Texts, PresetName, ::testing::Values(
    NameCase{"Warm Pad", "Warm Pad"},
    NameCase{" \t\r\nWarm  Pad\n\r\t ", "Warm  Pad"},
    NameCase{" \t\r\n", ""},
    NameCase{"", ""},
    NameCase{"\vLead\f", "\vLead\f"}));

} // namespace
} // namespace quorl::platform
