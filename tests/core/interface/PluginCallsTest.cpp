/*
 * Calls the C plug-in functions of a project by processor id and compares their answers with the
 * processor behind that id. Built-in devices are attached through the C interface and inspected
 * through StockPlugin, while a scripted HostedFake in the live plug-in map plays a hosted plug-in.
 * The tests go through parameters, restart flags, change and gesture queues, state, presets and
 * editors. The last one runs a table of calls against ids with no suitable plug-in behind them,
 * then checks that the project revision has not moved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/interface/Publish.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "core/platform/plugins/stock/StockPlugin.h"
#include "tests/core/interface/PlanFixture.h"

namespace {

using quorl::platform::ControllablePlugin;
using quorl::platform::StockPlugin;

// A hosted plug-in as the interface sees one: fixed answers, and lists the test fills.
class HostedFake : public quorl::instrument::PluginProcessor, public ControllablePlugin {
public:
    HostedFake() {
        Parameter cutoff;
        cutoff.id = 40;
        cutoff.title = "Cutoff";
        cutoff.description = "Where the filter starts.";
        list.push_back(cutoff);
    }
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return latency; }
    // Takes over nextLatency and reports whether that moved the latency; the interface publishes
    // again on that answer. The counter shows that the plug-in was asked even when nothing
    // changed.
    bool refreshLatency() override {
        ++refreshes;
        const bool changed = nextLatency != latency;
        latency = nextLatency;
        return changed;
    }
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}

    const std::vector<Parameter>& parameters() const override { return list; }
    double normalized(std::uint32_t) const override { return value; }
    void setNormalized(std::uint32_t, double v) override { value = v; }
    void showValue(std::uint32_t id, double v) override { shown.push_back({id, v}); }
    std::string display(std::uint32_t, double) const override { return "text"; }
    bool toPlain(std::uint32_t, double, double&) const override { return false; }
    bool fromPlain(std::uint32_t, double, double&) const override { return false; }
    // Hands out the list and leaves an empty one, so whatever the caller does not copy is gone.
    // The flags and gestures below drain in the same way.
    std::vector<Change> takeChanges() override { return std::exchange(changes, {}); }
    std::uint32_t takeRestartFlags() override { return std::exchange(flags, 0u); }
    std::vector<Gesture> takeGestures() override { return std::exchange(gestures, {}); }
    bool state(std::vector<std::uint8_t>& bytes) const override {
        bytes = {1, 2, 3};
        return true;
    }
    bool setState(const std::uint8_t*, std::size_t) override { return true; }
    std::vector<Preset> presets() const override { return {{"Init", 0}}; }
    bool loadPreset(std::size_t index) override { return index == 0; }
    bool hasEditor() const override { return true; }
    // Remembers the parent window so that a test can tell it arrived unchanged, and writes a size
    // unlike the 1 by 1 the test starts from.
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override {
        openedIn = parent;
        width = 640;
        height = 480;
        return true;
    }
    void closeEditor() override { ++closes; }
    void setResizeHandler(ResizeHandler handler, void* context) override {
        resize = handler;
        resizeContext = context;
    }

    std::vector<Parameter> list;
    double value = 0.25;
    std::uint32_t latency = 0;
    std::uint32_t nextLatency = 0;
    int refreshes = 0;
    std::vector<Change> shown;
    std::vector<Change> changes;
    std::uint32_t flags = 0;
    std::vector<Gesture> gestures;
    void* openedIn = nullptr;
    int closes = 0;
    ResizeHandler resize = nullptr;
    void* resizeContext = nullptr;
};

// Kept at file scope because the publish hook is a plain function with no context. A test zeroes
// the count before installing the hook and removes the hook afterwards, or later tests would go on
// counting.
int publications = 0;
void countPublication() { ++publications; }

class PluginCalls : public quorl::testing::PlanFixture {
protected:
    void attach(const char* processor, const char* device) {
        ASSERT_EQ(quorl_project_attach_stock(project.get(), processor, device, &result), QUORL_STATUS_OK)
            << result.message;
    }
    HostedFake* hosted(const std::string& id) {
        auto fake = std::make_unique<HostedFake>();
        HostedFake* raw = fake.get();
        project->engine.livePlugins[id] = std::move(fake);
        return raw;
    }
    // Throws on an id that is not in the map and gives null for a processor that is not a built-in
    // device, so it is meant for use after a successful attach.
    StockPlugin* stock(const std::string& id) { return dynamic_cast<StockPlugin*>(project->engine.livePlugins.at(id).get()); }
    // Turns a device key into its row index, which the C calls take as the parameter id of a
    // built-in device. The lookup result is dereferenced unchecked, so the key must exist.
    std::uint32_t row(const std::string& processor, const char* key) {
        return stock(processor)->device().parameter(key)->index;
    }
    std::string text(const char* processor, std::uint32_t id, double value, std::size_t capacity = 64) {
        // Filled with x rather than zeros, so the terminator found below has to be the one the
        // call wrote.
        std::vector<char> buffer(capacity, 'x');
        const std::size_t length =
            quorl_plugin_parameter_text(project.get(), processor, id, buffer.data(), capacity, value);
        // The call returns the full length even when the text is cut. "469 Hz" into 3 bytes leaves
        // "46", and 6 = 2 + (6 - 3 + 1). When the text fits, the length is simply strlen.
        EXPECT_EQ(length, std::strlen(buffer.data()) + (length >= capacity ? length - capacity + 1 : 0));
        return buffer.data();
    }
    std::vector<std::uint8_t> state(const char* processor) {
        std::vector<std::uint8_t> bytes(quorl_plugin_get_state(project.get(), processor, nullptr, 0));
        EXPECT_EQ(quorl_plugin_get_state(project.get(), processor, bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }
    static std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
    std::uint32_t takeFlags(const char* processor) {
        // Starts from a value no test expects, so a call that left the flags alone would be
        // noticed. Passing a null array also drains the plug-in's pending changes.
        std::uint32_t flags = 0xFFu;
        quorl_plugin_take_changes(project.get(), processor, nullptr, 0, &flags);
        return flags;
    }
};

TEST_F(PluginCalls, ParameterRowsOfABuiltInDevice) {
    attach("eq", "stock:effect:eq");
    ASSERT_EQ(quorl_plugin_parameter_count(project.get(), "eq"), 171u);
    // Row 2 runs logarithmically from 10 to 22000 Hz, a ratio of 2200. So 1000 Hz is log(100) /
    // log(2200), about 0.598, and the default checked below, log(4) / log(2200) or about 0.180,
    // stands for 40 Hz.
    stock("eq")->device().setPlain(2, 1000.0);
    quorl_plugin_parameter p{};
    ASSERT_EQ(quorl_plugin_parameter_at(project.get(), "eq", 2, &p), QUORL_STATUS_OK);
    EXPECT_EQ(p.id, 2u);
    EXPECT_STREQ(p.title, "Band 1 Frequency");
    EXPECT_STREQ(p.key, "band1.freq");
    EXPECT_STREQ(p.units, "Hz");
    EXPECT_EQ(p.step_count, 0);
    EXPECT_NEAR(p.default_value, std::log(4.0) / std::log(2200.0), 1e-12);
    EXPECT_NEAR(p.value, std::log(100.0) / std::log(2200.0), 1e-12);
    EXPECT_EQ(p.writable, 1u);
    EXPECT_EQ(p.hidden, 0u);
    EXPECT_EQ(p.program_change, 0u);
    ASSERT_EQ(quorl_plugin_parameter_at(project.get(), "eq", 0, &p), QUORL_STATUS_OK);
    EXPECT_STREQ(p.units, "");  // a choice row shows its choices instead
    EXPECT_EQ(p.step_count, 2);

    std::memset(&p, 0x5a, sizeof p);
    EXPECT_EQ(quorl_plugin_parameter_at(project.get(), "eq", 171, &p), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(p.id, 0x5a5a5a5au);
    EXPECT_EQ(quorl_plugin_parameter_at(project.get(), "eq", 0, nullptr), QUORL_STATUS_NOT_FOUND);

    char help[16];
    const std::string full = stock("eq")->device().parameters()[2].description;
    // The return value is the whole length, while the 16-byte buffer gets 15 characters and a
    // terminator. A caller can thus tell that the text was cut.
    EXPECT_EQ(quorl_plugin_parameter_description(project.get(), "eq", 2, help, sizeof help), full.size());
    EXPECT_EQ(std::string(help), full.substr(0, 15));
    EXPECT_EQ(quorl_plugin_parameter_description(project.get(), "eq", 9999, help, sizeof help), 0u);
}

TEST_F(PluginCalls, SetConvertAndShowValues) {
    attach("eq", "stock:effect:eq");
    // The return codes run in opposite senses: setting gives 0 for success and 1 for refusal,
    // converting gives 1 for success and 0 for refusal.
    ASSERT_EQ(quorl_plugin_set_parameter(project.get(), "eq", 2, 0.5), 0);
    // Halfway along the logarithmic range lies 10 * sqrt(2200), about 469 Hz, not the arithmetic
    // middle near 11000 Hz.
    EXPECT_NEAR(stock("eq")->device().value(2), 10.0 * std::sqrt(2200.0), 1e-9);
    // Non-finite input is refused in each call's own way: the setter keeps the old value, the
    // conversion leaves out at -1 and the text has length 0.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(quorl_plugin_set_parameter(project.get(), "eq", 2, bad), 1);
        double out = -1.0;
        EXPECT_EQ(quorl_plugin_parameter_convert(project.get(), "eq", 2, 1, &out, bad), 0);
        EXPECT_EQ(out, -1.0);
        EXPECT_EQ(quorl_plugin_parameter_text(project.get(), "eq", 2, nullptr, 0, bad), 0u);
    }
    EXPECT_NEAR(stock("eq")->device().value(2), 10.0 * std::sqrt(2200.0), 1e-9);

    double plain = 0.0;
    // The fourth argument picks the direction: 1 goes from normalised to plain, 0 from plain to
    // normalised. 100 Hz is ten times the lower end, so it maps to log(10) / log(2200), about
    // 0.299.
    ASSERT_EQ(quorl_plugin_parameter_convert(project.get(), "eq", 2, 1, &plain, 0.5), 1);
    EXPECT_NEAR(plain, 10.0 * std::sqrt(2200.0), 1e-9);
    double normalised = 0.0;
    ASSERT_EQ(quorl_plugin_parameter_convert(project.get(), "eq", 2, 0, &normalised, 100.0), 1);
    EXPECT_NEAR(normalised, std::log(10.0) / std::log(2200.0), 1e-12);
    EXPECT_EQ(quorl_plugin_parameter_convert(project.get(), "eq", 9999, 1, &plain, 0.5), 0);
    EXPECT_EQ(quorl_plugin_parameter_convert(project.get(), "eq", 2, 1, nullptr, 0.5), 0);

    EXPECT_EQ(text("eq", 2, 0.5), "469 Hz");
    EXPECT_EQ(text("eq", 1, 3.0 / 7.0), "Low Cut");
    EXPECT_EQ(text("eq", 3, 0.75), "+15.0 dB");
    EXPECT_EQ(text("eq", 2, 0.5, 3), "46");

    // Shown values reach a hosted plug-in and change nothing of a built-in device.
    HostedFake* fake = hosted("fx");
    quorl_plugin_show_value(project.get(), "fx", 40, 0.75);
    quorl_plugin_show_value(project.get(), "fx", 40, std::nan(""));
    // One entry for two calls: the NaN was dropped before it reached the plug-in.
    EXPECT_EQ(fake->shown, (std::vector<ControllablePlugin::Change>{{40, 0.75}}));
    const double before = stock("eq")->device().value(2);
    quorl_plugin_show_value(project.get(), "eq", 2, 0.1);
    EXPECT_EQ(stock("eq")->device().value(2), before);
}

TEST_F(PluginCalls, RestartFlagsAfterAStateLoadAndALatencyChange) {
    attach("comp", "stock:effect:compressor");
    EXPECT_EQ(takeFlags("comp"), 0u);
    const std::vector<std::uint8_t> saved = state("comp");
    // Loading a state, even the device's own, raises the parameters flag. Taking the flags clears
    // them, so the next take gives 0.
    ASSERT_EQ(quorl_plugin_set_state(project.get(), "comp", saved.data(), saved.size()), 0);
    EXPECT_EQ(takeFlags("comp"), QUORL_PLUGIN_RESTART_PARAMETERS);
    EXPECT_EQ(takeFlags("comp"), 0u);

    // The look-ahead adds latency: the flag hands it over once, and the processor reports it.
    ASSERT_EQ(quorl_plugin_set_parameter(project.get(), "comp", row("comp", "lookahead"), 1.0), 0);
    // The look-ahead is already set, but the reported latency stays 0 until the flags are taken.
    // That take moves it to 144 frames and publishes once.
    EXPECT_EQ(stock("comp")->latencyFrames(), 0u);
    publications = 0;
    quorl::interface::detail::setPublishHook(&countPublication);
    const std::uint32_t flags = takeFlags("comp");
    quorl::interface::detail::setPublishHook(nullptr);
    EXPECT_EQ(flags, QUORL_PLUGIN_RESTART_LATENCY);
    EXPECT_EQ(stock("comp")->latencyFrames(), 144u);
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(takeFlags("comp"), 0u);
}

TEST_F(PluginCalls, LatencyFlagRepublishesOnlyForARealChange) {
    HostedFake* fake = hosted("fx");
    publications = 0;
    quorl::interface::detail::setPublishHook(&countPublication);
    // Both latency and nextLatency are 0 here, so the refresh reports no change: the flag is still
    // handed over, but nothing is published.
    fake->flags = QUORL_PLUGIN_RESTART_LATENCY;
    EXPECT_EQ(takeFlags("fx"), QUORL_PLUGIN_RESTART_LATENCY);
    const int unchanged = publications;
    fake->flags = QUORL_PLUGIN_RESTART_LATENCY | QUORL_PLUGIN_RESTART_PARAMETERS;
    fake->nextLatency = 64;
    // Both flags together give 3. The latency moves from 0 to 64, so this take adds the one
    // publication, and refreshes reaches 2 because the plug-in was asked both times.
    EXPECT_EQ(takeFlags("fx"), 3u);
    quorl::interface::detail::setPublishHook(nullptr);
    EXPECT_EQ(fake->refreshes, 2);
    EXPECT_EQ(unchanged, 0);
    EXPECT_EQ(publications, 1);
}

TEST_F(PluginCalls, ChangesAndGesturesAreTakenWhole) {
    HostedFake* fake = hosted("fx");
    // Ten changes meet an array of four: entries 0 to 3 are delivered, the other six are
    // discarded, and the second take finds nothing. A caller that needs them all must offer enough
    // room the first time.
    for (std::uint32_t i = 0; i < 10; ++i) fake->changes.push_back({i, i / 10.0});
    quorl_plugin_change changes[4];
    std::memset(changes, 0x5a, sizeof changes);
    ASSERT_EQ(quorl_plugin_take_changes(project.get(), "fx", changes, 4, nullptr), 4u);
    EXPECT_EQ(changes[3].id, 3u);
    // An exact comparison holds, because 3 / 10.0 rounds to the same double as the literal 0.3.
    EXPECT_EQ(changes[3].value, 0.3);
    EXPECT_EQ(changes[3].reserved, 0u);
    EXPECT_EQ(quorl_plugin_take_changes(project.get(), "fx", changes, 4, nullptr), 0u);
    // A null array drains too.
    fake->changes.push_back({1, 0.5});
    // The result counts entries copied out, so it is 0 although one change was removed from the
    // queue.
    EXPECT_EQ(quorl_plugin_take_changes(project.get(), "fx", nullptr, 4, nullptr), 0u);
    EXPECT_TRUE(fake->changes.empty());

    // Three gestures meet two slots, so the start on id 8 is lost, and the second take is empty.
    fake->gestures = {{7, true}, {7, false}, {8, true}};
    quorl_plugin_gesture gestures[2];
    ASSERT_EQ(quorl_plugin_take_gestures(project.get(), "fx", gestures, 2), 2u);
    EXPECT_EQ(gestures[0].id, 7u);
    EXPECT_EQ(gestures[0].began, 1u);
    EXPECT_EQ(gestures[1].began, 0u);
    EXPECT_EQ(quorl_plugin_take_gestures(project.get(), "fx", gestures, 2), 0u);
}

TEST_F(PluginCalls, StateIntoSmallAndLargeBuffersSetAndRebased) {
    attach("arp", "stock:note-effect:arp");
    const std::uint32_t gate = row("arp", "gate");
    const std::uint32_t mode = row("arp", "mode");
    stock("arp")->device().setPlain(gate, 100.0);
    const std::size_t size = quorl_plugin_get_state(project.get(), "arp", nullptr, 0);
    ASSERT_GT(size, 8u);
    // One byte short: the call still returns the size needed but writes nothing at all, unlike the
    // text calls, which cut to fit.
    std::vector<char> small(size - 1, 'x');
    EXPECT_EQ(quorl_plugin_get_state(project.get(), "arp", small.data(), small.size()), size);
    EXPECT_EQ(small, std::vector<char>(size - 1, 'x'));
    std::vector<char> large(size + 10, 'x');
    EXPECT_EQ(quorl_plugin_get_state(project.get(), "arp", large.data(), large.size()), size);
    const std::string live(large.data(), size);
    EXPECT_EQ(live.rfind("stock 1\n", 0), 0u);
    EXPECT_NE(live.find("gate=100\n"), std::string::npos);
    // No terminator follows the state, so the byte after it keeps its x and the length has to
    // travel with the buffer.
    EXPECT_EQ(large[size], 'x');

    // The base: another gate and mode. Rebasing the gate takes only the gate from it.
    stock("arp")->device().setPlain(gate, 60.0);
    stock("arp")->device().setPlain(mode, 2.0);
    const std::string base = asText(state("arp"));
    const std::uint32_t ids[] = {gate};
    const std::size_t rebasedSize = quorl_plugin_rebase_state(project.get(), "arp", live.data(), live.size(),
                                                              base.data(), base.size(), ids, 1, nullptr, 0);
    std::vector<char> rebased(rebasedSize);
    ASSERT_EQ(quorl_plugin_rebase_state(project.get(), "arp", live.data(), live.size(), base.data(), base.size(), ids,
                                        1, rebased.data(), rebased.size()),
              rebasedSize);
    ASSERT_EQ(quorl_plugin_set_state(project.get(), "arp", rebased.data(), rebased.size()), 0);
    EXPECT_EQ(stock("arp")->device().value(gate), 60.0);
    EXPECT_EQ(stock("arp")->device().value(mode), 0.0);

    ASSERT_EQ(quorl_plugin_set_state(project.get(), "arp", live.data(), live.size()), 0);
    EXPECT_EQ(stock("arp")->device().value(gate), 100.0);
    // A refused state leaves the device as it was, which the gate still at 100 shows.
    EXPECT_EQ(quorl_plugin_set_state(project.get(), "arp", "garbage", 7), 1);
    EXPECT_EQ(quorl_plugin_set_state(project.get(), "arp", nullptr, 0), 1);
    EXPECT_EQ(stock("arp")->device().value(gate), 100.0);

    // A null id list with a count of 3 is refused with size 0. So are an absent live state and,
    // further down, a hosted plug-in.
    EXPECT_EQ(quorl_plugin_rebase_state(project.get(), "arp", live.data(), live.size(), base.data(), base.size(),
                                        nullptr, 3, nullptr, 0),
              0u);
    EXPECT_EQ(quorl_plugin_rebase_state(project.get(), "arp", nullptr, 0, base.data(), base.size(), nullptr, 0,
                                        nullptr, 0),
              0u);
    hosted("fx");
    EXPECT_EQ(quorl_plugin_rebase_state(project.get(), "fx", live.data(), live.size(), base.data(), base.size(), ids, 1,
                                        nullptr, 0),
              0u);
    EXPECT_EQ(quorl_plugin_get_state(project.get(), "fx", nullptr, 0), 3u);
}

TEST_F(PluginCalls, PresetsWithTheirCategories) {
    attach("arp", "stock:note-effect:arp");
    const auto& list = stock("arp")->device().presets();
    ASSERT_EQ(quorl_plugin_preset_count(project.get(), "arp"), list.size());
    char name[64];
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(quorl_plugin_preset_at(project.get(), "arp", i, name, sizeof name), 1u);
        const std::string expected = list[i].category.empty() ? list[i].name : list[i].category + " / " + list[i].name;
        EXPECT_EQ(std::string(name), expected);
    }
    ASSERT_EQ(quorl_plugin_preset_at(project.get(), "arp", 1, name, sizeof name), 1u);
    EXPECT_STREQ(name, "Basics / Bounce");
    // The result is not a success flag: 255 marks an index past the end, while 1 here and 0 for
    // the hosted plug-in below both come with a name.
    EXPECT_EQ(quorl_plugin_preset_at(project.get(), "arp", list.size(), name, sizeof name), 255u);

    ASSERT_EQ(quorl_plugin_loaded_preset(project.get(), "arp", name, sizeof name), 1);
    EXPECT_STREQ(name, "") << "a device keeps no name before a preset is loaded";
    ASSERT_EQ(quorl_plugin_load_preset(project.get(), "arp", 1), QUORL_STATUS_OK);
    EXPECT_EQ(stock("arp")->device().value(row("arp", "octaves")), 2.0);
    EXPECT_EQ(quorl_plugin_load_preset(project.get(), "arp", list.size()), QUORL_STATUS_UNAVAILABLE);
    ASSERT_EQ(quorl_plugin_loaded_preset(project.get(), "arp", name, sizeof name), 1);
    EXPECT_STREQ(name, "Basics / Bounce") << "the name as listed, kept through a refused load";

    // The name goes with the state into another device.
    const auto saved = state("arp");
    attach("arp2", "stock:note-effect:arp");
    ASSERT_EQ(quorl_plugin_set_state(project.get(), "arp2", saved.data(), saved.size()), 0);
    ASSERT_EQ(quorl_plugin_loaded_preset(project.get(), "arp2", name, sizeof name), 1);
    EXPECT_STREQ(name, "Basics / Bounce");

    hosted("fx");
    EXPECT_EQ(quorl_plugin_preset_at(project.get(), "fx", 0, name, sizeof name), 0u);
    EXPECT_STREQ(name, "Init");
    std::strcpy(name, "untouched");
    // A result of 0 separates a plug-in whose state keeps no preset name from a built-in device
    // with none loaded, which gives 1 and an empty string. With 0 the buffer is left alone.
    EXPECT_EQ(quorl_plugin_loaded_preset(project.get(), "fx", name, sizeof name), 0) << "its state keeps no name";
    EXPECT_STREQ(name, "untouched");
}

TEST_F(PluginCalls, EditorsOfHostedPluginsOnly) {
    attach("eq", "stock:effect:eq");
    HostedFake* fake = hosted("fx");
    int window = 0;
    // Start values unlike the fake's 640 by 480, so a refused open can be seen to leave both
    // alone.
    std::uint32_t width = 1, height = 1;
    EXPECT_FALSE(quorl_plugin_has_editor(project.get(), "eq"));
    EXPECT_EQ(quorl_plugin_open_editor(project.get(), "eq", &window, &width, &height), 0);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);

    EXPECT_TRUE(quorl_plugin_has_editor(project.get(), "fx"));
    EXPECT_EQ(quorl_plugin_open_editor(project.get(), "fx", nullptr, &width, &height), 0);
    ASSERT_EQ(quorl_plugin_open_editor(project.get(), "fx", &window, &width, &height), 1);
    EXPECT_EQ(fake->openedIn, &window);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // Both sizes may be null for a caller that does not need them, though the plug-in's own
    // openEditor takes references.
    EXPECT_EQ(quorl_plugin_open_editor(project.get(), "fx", &window, nullptr, nullptr), 1);
    auto handler = [](void*, std::uint32_t, std::uint32_t) {};
    quorl_plugin_set_resize_handler(project.get(), "fx", handler, &window);
    EXPECT_EQ(fake->resizeContext, &window);
    EXPECT_NE(fake->resize, nullptr);
    quorl_plugin_close_editor(project.get(), "fx");
    EXPECT_EQ(fake->closes, 1);
}

TEST_F(PluginCalls, EveryCallAnswersNothingWithoutASuitablePlugin) {
    attach("eq", "stock:effect:eq");
    hosted("hosted");
    live("bare", Role::AudioEffect);  // a processor without a controllable side
    char text[8];
    float floats[4];
    double plain = -1.0;
    // The take_changes row sets this back to 7 before each call, so reading 0 afterwards proves
    // that the call cleared it even without a plug-in. The variable plain works the other way
    // round: it must stay at -1.
    std::uint32_t flags = 7;
    quorl_plugin_parameter parameter{};
    quorl_stock_parameter_info info{};
    quorl_plugin_change change{};
    quorl_plugin_gesture gesture{};
    const float frequencies[4] = {100, 200, 300, 400};
    // This is the header a built-in device's state starts with; the rows pass its 8 characters
    // without the terminator.
    const char state[] = "stock 1\n";
    // Each row returns true when the call gave its own form of nothing, such as 0 for a count or
    // length, 1 for a refused set or 255 for a preset index. The lambdas hold references to the
    // locals above, so the table must not outlive this scope.
    struct Call {
        const char* name;
        bool hostedToo;  // also nothing for a hosted plug-in: built-in device calls, default answers
        std::function<bool(quorl_project*, const char*)> nothing;
    } calls[] = {
        {"parameter_count", false, [&](quorl_project* p, const char* id) { return quorl_plugin_parameter_count(p, id) == 0; }},
        {"parameter_at", false, [&](quorl_project* p, const char* id) { return quorl_plugin_parameter_at(p, id, 0, &parameter) == 6; }},
        {"parameter_description", false, [&](quorl_project* p, const char* id) { return quorl_plugin_parameter_description(p, id, 0, text, 8) == 0; }},
        {"set_parameter", false, [&](quorl_project* p, const char* id) { return quorl_plugin_set_parameter(p, id, 0, 0.5) == 1; }},
        {"parameter_convert", false, [&](quorl_project* p, const char* id) { return quorl_plugin_parameter_convert(p, id, 0, 1, &plain, 0.5) == 0 && plain == -1.0; }},
        {"parameter_text", false, [&](quorl_project* p, const char* id) { return quorl_plugin_parameter_text(p, id, 0, text, 8, 0.5) == 0; }},
        {"take_changes", false, [&](quorl_project* p, const char* id) { flags = 7; return quorl_plugin_take_changes(p, id, &change, 1, &flags) == 0 && flags == 0; }},
        {"take_gestures", false, [&](quorl_project* p, const char* id) { return quorl_plugin_take_gestures(p, id, &gesture, 1) == 0; }},
        {"get_state", false, [&](quorl_project* p, const char* id) { return quorl_plugin_get_state(p, id, nullptr, 0) == 0; }},
        {"set_state", false, [&](quorl_project* p, const char* id) { return quorl_plugin_set_state(p, id, state, 8) == 1; }},
        {"rebase_state", false, [&](quorl_project* p, const char* id) { return quorl_plugin_rebase_state(p, id, state, 8, state, 8, nullptr, 0, nullptr, 0) == 0; }},
        {"preset_count", false, [&](quorl_project* p, const char* id) { return quorl_plugin_preset_count(p, id) == 0; }},
        {"preset_at", false, [&](quorl_project* p, const char* id) { return quorl_plugin_preset_at(p, id, 0, text, 8) == 255; }},
        {"load_preset", false, [&](quorl_project* p, const char* id) { return quorl_plugin_load_preset(p, id, 0) == 6; }},
        {"loaded_preset", true, [&](quorl_project* p, const char* id) { return quorl_plugin_loaded_preset(p, id, text, 8) == 0; }},
        {"has_editor", false, [&](quorl_project* p, const char* id) { return !quorl_plugin_has_editor(p, id); }},
        {"open_editor", false, [&](quorl_project* p, const char* id) { return quorl_plugin_open_editor(p, id, text, nullptr, nullptr) == 0; }},
        {"stock_parameter_count", true, [&](quorl_project* p, const char* id) { return quorl_stock_parameter_count(p, id) == 0; }},
        {"stock_parameter", true, [&](quorl_project* p, const char* id) { return quorl_stock_parameter(p, id, 0, &info) == 0; }},
        {"stock_parameter_description", true, [&](quorl_project* p, const char* id) { return quorl_stock_parameter_description(p, id, 0, text, 8) == 0; }},
        {"visualize", true, [&](quorl_project* p, const char* id) { return quorl_plugin_visualize(p, id, floats, 4) == 0; }},
        {"eq_response", true, [&](quorl_project* p, const char* id) { return quorl_stock_eq_response(p, id, frequencies, floats, 4, -1) == 0; }},
        {"stock_message", true, [&](quorl_project* p, const char* id) { return quorl_stock_message(p, id, "sources", text, 8) == 0; }},
        {"accepts_sidechain", true, [&](quorl_project* p, const char* id) { return !quorl_plugin_accepts_sidechain(p, id); }},
        {"sidechain_inputs", true, [&](quorl_project* p, const char* id) { return quorl_plugin_sidechain_inputs(p, id) == 0; }},
        {"sidechain_input_name", true, [&](quorl_project* p, const char* id) { return quorl_plugin_sidechain_input_name(p, id, 0, text, 8) == 0; }},
        {"output_pairs", true, [&](quorl_project* p, const char* id) { return quorl_plugin_output_pairs(p, id) == 0; }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        // The id names a real device here, so the null project is the reason there is no answer.
        EXPECT_TRUE(call.nothing(nullptr, "eq"));
        EXPECT_TRUE(call.nothing(project.get(), nullptr));
        EXPECT_TRUE(call.nothing(project.get(), ""));
        EXPECT_TRUE(call.nothing(project.get(), "missing"));
        EXPECT_TRUE(call.nothing(project.get(), "bare"));
        // Rows with hostedToo false are not tried on the hosted fake, which has real answers for
        // such calls: one parameter, one preset, a state and an editor.
        if (call.hostedToo) {
            EXPECT_TRUE(call.nothing(project.get(), "hosted"));
        }
    }
    // Nothing the calls did reached the project.
    EXPECT_EQ(revision(), 0u);
}

} // namespace
