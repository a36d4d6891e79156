/*
 * Drives a StockPlugin wrapped around a TestStockDevice and checks both ends: what the adapter
 * returns to its caller and what reached the device. The fixture gives the device to the adapter
 * but keeps a raw pointer, so a test can change the device behind the adapter's back or read what
 * it recorded. Values enter normalised (0 to 1) and are stored in the device in plain units, so
 * many checks write on one side and read on the other. Restart flags are read by polling, and the
 * order of those calls matters because some flags are cleared by being read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/plugins/stock/StockPlugin.h"
#include "tests/core/platform/plugins/stock/TestStockDevice.h"

namespace quorl::platform {
namespace {

using test::TestStockDevice;
using Role = instrument::PluginProcessor::Role;

// Takes the characters only, so the vector ends with the last letter and has no terminating zero.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class StockAdapter : public ::testing::Test {
protected:
    StockAdapter() {
        auto owned = std::make_unique<TestStockDevice>();
        // The raw pointer has to be taken before the move, which leaves owned empty. It stays
        // valid as long as plugin lives, because the adapter then owns the device.
        device = owned.get();
        plugin = std::make_unique<StockPlugin>(std::move(owned));
    }

    TestStockDevice* device = nullptr;
    std::unique_ptr<StockPlugin> plugin;
};

TEST(StockPluginMake, AnUnknownIdentifierMakesNothing) {
    EXPECT_EQ(StockPlugin::make("stock:effect:no-such-device"), nullptr);
    EXPECT_EQ(StockPlugin::make(""), nullptr);
}

// One expected row of the adapter's parameter list. id is both the parameter's identifier and its
// index in the list; defaultValue is normalised, not in plain units.
struct ListedCase {
    std::uint32_t id;
    std::string_view title;
    std::string_view units;
    std::int32_t stepCount;
    double defaultValue;
};

class StockParameterList : public StockAdapter, public ::testing::WithParamInterface<ListedCase> {};

TEST_P(StockParameterList, BuildsTitleUnitsStepsAndDefaultFromTheTable) {
    const ListedCase& expected = GetParam();
    const auto& parameters = plugin->parameters();
    ASSERT_EQ(parameters.size(), TestStockDevice::kCount);
    // Indexing by id and then comparing p.id holds the adapter to ids that equal table positions.
    const ControllablePlugin::Parameter& p = parameters[expected.id];
    EXPECT_EQ(p.id, expected.id);
    EXPECT_EQ(p.title, expected.title);
    EXPECT_EQ(p.units, expected.units);
    EXPECT_EQ(p.stepCount, expected.stepCount);
    // The default is mapped into the row's range: gain 0 dB in -24 to 24 gives (0 + 24) / 48 =
    // 0.5, and mode 1 in 0 to 3 gives 1/3. The tolerance absorbs rounding in the logarithmic row.
    EXPECT_NEAR(p.defaultValue, expected.defaultValue, 1e-12);
    EXPECT_TRUE(p.writable);
    EXPECT_FALSE(p.hidden || p.bypass || p.programChange);
    EXPECT_EQ(p.key, device->parameters()[expected.id].key);
}

// The three mix rows pin the title rule: the group goes in front of the name unless the name
// already starts with it, and the match is case-sensitive, so "dry/wet mix" still gets its prefix.
// A stepped row counts the steps between its ends (0 to 3 gives 3), and a row with named choices
// reports no units even though the table has some.
INSTANTIATE_TEST_SUITE_P(Rows, StockParameterList, ::testing::Values(
    ListedCase{TestStockDevice::kGain, "Gain", "dB", 0, 0.5},
    ListedCase{TestStockDevice::kMix, "Dry/Wet Mix", "%", 0, 1.0},
    ListedCase{TestStockDevice::kMixNamed, "Dry/Wet Mix", "%", 0, 0.5},
    ListedCase{TestStockDevice::kMixLower, "Dry/Wet dry/wet mix", "%", 0, 0.25},
    // log(1000/20)/log(20000/20) = log(50)/log(1000)
    ListedCase{TestStockDevice::kCutoff, "Filter Cutoff", "Hz", 0, std::log(50.0) / std::log(1000.0)},
    ListedCase{TestStockDevice::kMode, "Filter Mode", "x", 3, 1.0 / 3.0},
    ListedCase{TestStockDevice::kShape, "Shape", "", 2, 0.0}));

TEST_F(StockAdapter, ParameterListCarriesHelpTexts) {
    EXPECT_EQ(plugin->parameters()[TestStockDevice::kCutoff].description, "Where the filter starts to cut.");
    EXPECT_EQ(plugin->parameters()[TestStockDevice::kGain].description, "");
}

TEST_F(StockAdapter, ValuesConvertThroughTheDevice) {
    plugin->setNormalized(TestStockDevice::kGain, 0.75);
    // 0.75 of the 48 dB span above -24 is -24 + 36 = 12 dB.
    EXPECT_EQ(device->value(TestStockDevice::kGain), 12.0);
    EXPECT_DOUBLE_EQ(plugin->normalized(TestStockDevice::kGain), 0.75);
    // kCount is one past the last row, so it serves as the unknown id throughout; reading it gives
    // 0 and its display text is empty.
    EXPECT_EQ(plugin->normalized(TestStockDevice::kCount), 0.0);
    EXPECT_EQ(plugin->display(TestStockDevice::kGain, 0.75), "+12.0 dB");
    EXPECT_EQ(plugin->display(TestStockDevice::kShape, 1.0), "Square");
    EXPECT_EQ(plugin->display(TestStockDevice::kCount, 0.5), "");

    // -1 lies outside both the mode range and the normalised range, so a call that claims success
    // without writing its output would be noticed.
    double plain = -1.0;
    EXPECT_TRUE(plugin->toPlain(TestStockDevice::kMode, 0.6, plain));
    // A stepped row must yield a whole step: 0.6 of the range 0 to 3 is 1.8, and the result is 2.
    EXPECT_EQ(plain, 2.0);
    double normalised = -1.0;
    EXPECT_TRUE(plugin->fromPlain(TestStockDevice::kMix, 25.0, normalised));
    EXPECT_EQ(normalised, 0.25);

    // Both outputs are reset, since the successful calls above overwrote them.
    plain = -1.0;
    normalised = -1.0;
    EXPECT_FALSE(plugin->toPlain(TestStockDevice::kCount, 0.5, plain));
    EXPECT_FALSE(plugin->fromPlain(TestStockDevice::kCount, 0.5, normalised));
    EXPECT_EQ(plain, -1.0) << "an unknown id leaves the output alone";
    EXPECT_EQ(normalised, -1.0);
}

TEST_F(StockAdapter, LatencyFlagStaysUntilRefreshed) {
    EXPECT_EQ(plugin->latencyFrames(), 64u);
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    // Changes the latency directly in the device, as a device would on its own, without any call
    // to the adapter.
    device->latency = 128;
    EXPECT_EQ(plugin->latencyFrames(), 64u) << "the stored value, the device is not asked";
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartLatency);
    // Reading does not clear the latency flag. It stays up for as long as the stored latency
    // differs from the device's, so a caller that ignores it once is told again.
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartLatency);
    // Stores the device's latency and returns true only if it changed, which is why the second
    // call returns false and the flag is gone.
    EXPECT_TRUE(plugin->refreshLatency());
    EXPECT_EQ(plugin->latencyFrames(), 128u);
    EXPECT_FALSE(plugin->refreshLatency());
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
}

// Unlike the latency flag, the parameter flag is cleared by the read that reports it. A preset
// load or a restored state raises it again.
TEST_F(StockAdapter, ValuesFlagOncePerGeneration) {
    EXPECT_TRUE(plugin->loadPreset(0));
    device->latency = 1;
    // Both reasons arrive in one result as combined bits; the next read still has the latency bit
    // but no longer the parameter bit.
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartLatency | ControllablePlugin::kRestartParameters);
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartLatency);
    // Brings the stored latency level with the device, so that the checks below see the parameter
    // flag alone.
    plugin->refreshLatency();
    const auto saved = bytesOf(device->state());
    // Restoring the very state the device already has still raises the flag: it follows the load,
    // not a difference in values.
    EXPECT_TRUE(plugin->setState(saved.data(), saved.size()));
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    plugin->setNormalized(TestStockDevice::kGain, 0.1);
    EXPECT_EQ(plugin->takeRestartFlags(), 0u) << "a live change is the caller's own, not a restart";
}

TEST_F(StockAdapter, StateIsTheDeviceTextWithoutATerminator) {
    plugin->setNormalized(TestStockDevice::kGain, 1.0);
    // The old contents must be replaced, not appended to; leftover bytes would break the
    // comparison with the device's text.
    std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(plugin->state(bytes));
    EXPECT_EQ(textOf(bytes), device->state());
    EXPECT_NE(bytes.back(), 0);
    // Normalised 1.0 is written in plain units, here the top of the gain range, 24.
    EXPECT_TRUE(textOf(bytes).starts_with("stock 1\ngain=24\n"));

    // Loading into a second, fresh adapter proves that the bytes alone carry the value, since its
    // gain starts at the default 0.5.
    auto other = std::make_unique<StockPlugin>(std::make_unique<TestStockDevice>());
    ASSERT_TRUE(other->setState(bytes.data(), bytes.size()));
    EXPECT_EQ(other->normalized(TestStockDevice::kGain), 1.0);
}

TEST_F(StockAdapter, ForeignStateIsRefusedAndChangesNothing) {
    plugin->setNormalized(TestStockDevice::kMix, 0.3);
    // Differs from the real header by one letter and carries a mix value, so an adapter that
    // skipped the header check would set mix to 0 and fail the check on 0.3.
    const auto foreign = bytesOf("stack 1\nmix=0\n");
    EXPECT_FALSE(plugin->setState(foreign.data(), foreign.size()));
    EXPECT_FALSE(plugin->setState(nullptr, 0));
    EXPECT_DOUBLE_EQ(plugin->normalized(TestStockDevice::kMix), 0.3);
    // A refused state must not raise the parameter flag either, or the caller would reread values
    // that did not change.
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
}

TEST_F(StockAdapter, RebasedStateCarriesListedValues) {
    const auto live = bytesOf("stock 1\ngain=3\nmix=40\n");
    const auto base = bytesOf("stock 1\ngain=-6\nmix=90\n");
    // Only the listed ids are taken from base. Mix therefore becomes 90, while gain keeps the live
    // 3 and the base's -6 is ignored.
    const std::vector<std::uint32_t> ids{TestStockDevice::kMix};
    std::vector<std::uint8_t> bytes{7};
    ASSERT_TRUE(plugin->rebasedState(live, base, ids, bytes));
    EXPECT_EQ(textOf(bytes), "stock 1\ngain=3\nmix=90\n");

    // A marker value shows that a failed call leaves the output vector as it was.
    bytes = {7};
    EXPECT_FALSE(plugin->rebasedState(bytesOf("junk"), base, ids, bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
}

TEST_F(StockAdapter, PresetsAreFactoryPresetsNamedByGroup) {
    const auto presets = plugin->presets();
    ASSERT_EQ(presets.size(), 2u);
    // A preset with a group is titled "group / name"; one without a group keeps its bare name,
    // with no separator.
    EXPECT_EQ(presets[0], (ControllablePlugin::Preset{"Vintage / Warm", 1}));
    EXPECT_EQ(presets[1], (ControllablePlugin::Preset{"Plain", 1}));
    // Index 2 is one past the end and must be refused.
    EXPECT_FALSE(plugin->loadPreset(2));
    ASSERT_TRUE(plugin->loadPreset(1));
    // Loading by list index reaches the device: the second preset sets mode to 3.
    EXPECT_EQ(device->value(TestStockDevice::kMode), 3.0);
}

TEST_F(StockAdapter, HasNoEditorNorChangesOfItsOwn) {
    EXPECT_FALSE(plugin->hasEditor());
    // Arbitrary sizes that must survive the refused openEditor, which leaves its outputs alone.
    // The closing and resizing calls after it must also be harmless with no editor open.
    std::uint32_t width = 11, height = 12;
    int parent = 0;
    EXPECT_FALSE(plugin->openEditor(&parent, width, height));
    EXPECT_EQ(width, 11u);
    EXPECT_EQ(height, 12u);
    plugin->closeEditor();
    plugin->setResizeHandler(nullptr, nullptr);
    EXPECT_FALSE(plugin->editorResizable());
    plugin->setNormalized(TestStockDevice::kGain, 0.9);
    // A value set through the adapter is not echoed as a change made by the plug-in, so a caller
    // polling for changes does not get its own edits back.
    EXPECT_TRUE(plugin->takeChanges().empty());
    EXPECT_TRUE(plugin->takeGestures().empty());
}

TEST_F(StockAdapter, ForwardsTheProcessorOperations) {
    EXPECT_EQ(plugin->role(), Role::AudioEffect);
    EXPECT_EQ(plugin->restFrames(), 480u);
    EXPECT_TRUE(plugin->acceptsSidechain());
    EXPECT_EQ(plugin->sidechainInputs(), 2u);
    EXPECT_STREQ(plugin->sidechainInputName(1), "Aux");
    EXPECT_EQ(plugin->auxiliaryOutputPairs(), 3u);
    plugin->setOffline(true);
    plugin->reset();
    // The device adds 1 for true and 100 for false, so a total of 1 means exactly one call, with
    // true.
    EXPECT_EQ(device->offlineCalls, 1);
    EXPECT_EQ(device->resets, 1);
    // The automated value is in the device as soon as the call returns, with no process call in
    // between, although the point is placed at frame 17.
    plugin->automate(TestStockDevice::kGain, 1.0, 17);
    EXPECT_EQ(device->value(TestStockDevice::kGain), 24.0);

    instrument::PluginProcessor* processor = plugin.get();
    // A dynamic_cast between two bases succeeds only if the object really derives from both;
    // comparing with the direct upcast proves it lands on the same subobject.
    EXPECT_EQ(dynamic_cast<ControllablePlugin*>(processor), static_cast<ControllablePlugin*>(plugin.get()))
        << "the engine reaches the control side by a cross-cast";
}

TEST_F(StockAdapter, ProcessHandsTheWholeBlockStateToTheDevice) {
    instrument::PluginTransport transport;
    std::array<float, 4> key{}, auxLeft{}, auxRight{};
    std::array<float*, 2> auxiliary{auxLeft.data(), auxRight.data()};
    plugin->transport = &transport;
    // Only the left channel is given, which is the one pointer the device records.
    plugin->sidechainBuffers[0] = {key.data(), nullptr};
    plugin->auxiliaryOutputBuffers = auxiliary.data();
    plugin->auxiliaryOutputBufferCount = auxiliary.size();
    // This many decibels is 20 * log10(2), a factor of 2, so left goes from 1 to 2 and right from
    // 0.5 to 1.
    plugin->setNormalized(TestStockDevice::kGain, device->normalizedOf(TestStockDevice::kGain, 6.0205999132796239));

    std::array<float, 4> left{1, 1, 1, 1}, right{0.5f, 0.5f, 0.5f, 0.5f};
    const std::array<instrument::MidiEvent, 2> events{};
    plugin->process(events, left.data(), right.data(), 4);
    // Pointers are compared for identity: the device must see the caller's own buffers and
    // transport, not copies.
    EXPECT_EQ(device->seenEvents, 2u);
    EXPECT_EQ(device->seenTransport, &transport);
    EXPECT_EQ(device->seenSidechain, key.data());
    EXPECT_EQ(device->seenAuxiliary, auxiliary.data());
    EXPECT_EQ(device->seenAuxiliaryCount, 2u);
    EXPECT_NEAR(left[3], 2.0f, 1e-6);
    EXPECT_NEAR(right[0], 1.0f, 1e-6);
}

TEST_F(StockAdapter, ProcessNotesHandsOnlyTheTransport) {
    instrument::PluginTransport transport;
    std::array<float, 4> key{};
    plugin->transport = &transport;
    plugin->sidechainBuffers[0] = {key.data(), nullptr};
    const std::array<instrument::MidiEvent, 3> in{};
    std::array<instrument::MidiEvent, 2> out{};
    // Three events go in but out has room for two, so two are written and the third is dropped.
    EXPECT_EQ(plugin->processNotes(in, out, 64), 2u);
    // A default event carries note 60, and the device raises it by 12.
    EXPECT_EQ(out[1].data1, 72);
    EXPECT_EQ(device->seenTransport, &transport);
    EXPECT_EQ(device->seenSidechain, nullptr) << "the sidechain is handed over by process only";
}

} // namespace
} // namespace quorl::platform
