/*
 * Gives tests processors under ids of their choice: devices and plug-in bundles attached through
 * the engine's calls, or test doubles written directly into `livePlugins`. The scripted double is
 * driven by its public fields: a test sets the answers before the engine asks, then reads what the
 * calls recorded. The test does both through the reference `scripted` returns, which stays usable
 * only while that plug-in is in the table. `SetUp` opens the project first, since every helper
 * goes through `engine->handle()`.
 */
#pragma once

// An empty project behind an `Engine`, with helpers that give processor ids live plug-ins the
// way plug-in management does (through the engine's attach calls), and a scripted plug-in
// placed straight into the handle's plug-in table where a case needs answers no real
// plug-in gives on demand (a state that grows between two calls, a name of 300 bytes).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/interface/ProjectHandle.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "tests/studio/model/engine/EngineFixture.h"

namespace quorl::studio::test {

// A processor with the controllable side whose every answer the test sets.
class ScriptedPlugin final : public instrument::PluginProcessor, public platform::ControllablePlugin {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return latency; }
    // The count shows that the engine asked; the answer is false even when the test has changed
    // `latency`.
    bool refreshLatency() override {
        ++latencyRefreshes;
        return false;
    }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    bool acceptsSidechain() const noexcept override { return keyInputs > 0; }
    std::uint32_t sidechainInputs() const noexcept override { return keyInputs; }
    // Counts and names are set separately, so an input without a name falls back: with `keyInputs`
    // 2 and one name, index 1 reads "Sidechain". A returned name points into `keyNames` and lasts
    // only until that list changes.
    const char* sidechainInputName(std::uint32_t index) const noexcept override {
        return index < keyNames.size() ? keyNames[index].c_str() : "Sidechain";
    }
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return outputPairs; }

    const std::vector<Parameter>& parameters() const override { return list; }
    // An unknown id reads as 0.0 and is not added to `values`, which would make it known to the
    // conversions below.
    double normalized(std::uint32_t id) const override {
        const auto found = values.find(id);
        return found == values.end() ? 0.0 : found->second;
    }
    // Stores the value unclamped, and makes a new id known to `toPlain` and `fromPlain` from then
    // on.
    void setNormalized(std::uint32_t id, double value) override { values[id] = value; }
    // Only records the call; `values` keeps its number, so a test can tell a shown value from a
    // set one.
    void showValue(std::uint32_t id, double value) override { shown.push_back({id, value}); }
    std::string display(std::uint32_t, double) const override { return displayText; }
    // Known ids convert as plain = 10 × normalised.
    bool toPlain(std::uint32_t id, double value, double& plain) const override {
        // Known means present in `values`, not listed in `list`. A known id turns 0.25 into 2.5;
        // an unknown one leaves `plain` untouched.
        if (values.count(id) == 0) return false;
        plain = value * 10.0;
        return true;
    }
    bool fromPlain(std::uint32_t id, double plain, double& value) const override {
        if (values.count(id) == 0) return false;
        value = plain / 10.0;
        return true;
    }
    // Taking empties the queue, so a second call returns nothing until the test fills it again.
    // Restart flags and gestures work alike.
    std::vector<Change> takeChanges() override { return std::exchange(changes, {}); }
    std::uint32_t takeRestartFlags() override { return std::exchange(restartFlags, 0u); }
    std::vector<Gesture> takeGestures() override { return std::exchange(gestures, {}); }
    // Each call's state is `growBy` bytes longer than the one before.
    bool state(std::vector<std::uint8_t>& bytes) const override {
        // The copy comes before the growth, so the first call gives exactly the bytes the test
        // set: 4 bytes with `growBy` 3 read as 4, then 7, then 10. The growth happens even when
        // `saves` is false.
        bytes = savedState;
        savedState.resize(savedState.size() + growBy, 0x55);
        return saves;
    }
    bool setState(const std::uint8_t* data, std::size_t size) override {
        // The bytes and the count are recorded before the answer, so a refused state can be
        // inspected too.
        restored.assign(data, data + size);
        ++restores;
        return acceptState;
    }
    // After the first list of each pair of reads, the second preset is gone.
    std::vector<Preset> presets() const override {
        std::vector<Preset> now = presetList;
        // Reads are counted only while the flag is set. From A, B, C the first read gives all
        // three and later ones A, C; `presetList` itself stays whole.
        if (dropSecondPresetAfterCount && presetReads++ > 0 && now.size() > 1) now.erase(now.begin() + 1);
        return now;
    }
    bool loadPreset(std::size_t index) override {
        // Out-of-range indices are recorded too, and the range is that of the full `presetList`,
        // even after `presets` has dropped an entry.
        loaded.push_back(index);
        return index < presetList.size();
    }
    bool hasEditor() const override { return editor; }
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override {
        // Without an editor the sizes and `openedIn` keep their earlier values.
        if (!editor) return false;
        openedIn = parent;
        width = editorWidth;
        height = editorHeight;
        return true;
    }
    void closeEditor() override { ++closes; }
    void setResizeHandler(ResizeHandler handler, void* context) override {
        resize = handler;
        resizeContext = context;
    }

    std::vector<Parameter> list;
    std::map<std::uint32_t, double> values;
    std::vector<Change> shown;
    std::string displayText;
    std::vector<Change> changes;
    std::vector<Gesture> gestures;
    std::uint32_t restartFlags = 0;
    std::uint32_t latency = 0;
    int latencyRefreshes = 0;
    // Mutable because the const `state` lengthens it on each call.
    mutable std::vector<std::uint8_t> savedState;
    std::size_t growBy = 0;
    bool saves = true;
    std::vector<std::uint8_t> restored;
    int restores = 0;
    bool acceptState = true;
    std::vector<Preset> presetList;
    bool dropSecondPresetAfterCount = false;
    mutable int presetReads = 0;
    std::vector<std::size_t> loaded;
    bool editor = false;
    std::uint32_t editorWidth = 0, editorHeight = 0;
    void* openedIn = nullptr;
    int closes = 0;
    ResizeHandler resize = nullptr;
    void* resizeContext = nullptr;
    std::uint32_t keyInputs = 0;
    std::vector<std::string> keyNames;
    std::uint32_t outputPairs = 0;
};

// A live processor without the controllable side, as an in-application Audio Unit's is.
class UncontrolledProcessor final : public instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    bool acceptsSidechain() const noexcept override { return true; }
    std::uint32_t sidechainInputs() const noexcept override { return 2; }
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return 3; }
};

class PluginControlFixture : public EngineFixture {
protected:
    void SetUp() override { openEmpty(); }

    // A built-in device ("stock:effect:compressor", ...).
    void attachStock(const std::string& processorID, const std::string& device) {
        // A failed ASSERT leaves only this helper, not the calling test, which runs on without the
        // device unless it checks for a fatal failure. The other attach helpers behave the same.
        quorl_result result{};
        ASSERT_EQ(quorl_project_attach_stock(engine->handle(), processorID.c_str(), device.c_str(), &result),
                  QUORL_STATUS_OK)
            << result.message;
    }
    void attachClap(const std::string& processorID, const std::string& bundle, const std::string& pluginID) {
        quorl_result result{};
        ASSERT_EQ(quorl_project_attach_clap(engine->handle(), processorID.c_str(), bundle.c_str(), pluginID.c_str(),
                                            &result),
                  QUORL_STATUS_OK)
            << result.message;
    }
    void attachVst3(const std::string& processorID, const std::string& bundle, const std::string& classID) {
        quorl_result result{};
        ASSERT_EQ(quorl_project_attach_vst3(engine->handle(), processorID.c_str(), bundle.c_str(), classID.c_str(),
                                            &result),
                  QUORL_STATUS_OK)
            << result.message;
    }
    ScriptedPlugin& scripted(const std::string& processorID) {
        auto plugin = std::make_unique<ScriptedPlugin>();
        // Taken before the move empties `plugin`; the object itself stays where it is. Don't use
        // the reference once another plug-in has been put under the same id.
        ScriptedPlugin& raw = *plugin;
        engine->handle()->engine.livePlugins[processorID] = std::move(plugin);
        return raw;
    }
    void uncontrolled(const std::string& processorID) {
        engine->handle()->engine.livePlugins[processorID] = std::make_unique<UncontrolledProcessor>();
    }
};

} // namespace quorl::studio::test
