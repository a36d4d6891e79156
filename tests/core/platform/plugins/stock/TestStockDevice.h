/*
 * Fakes a stock device whose parameter table drives everything else: the base class is built from
 * it, the enum indexes it, and the presets name its rows by key. Both processing calls first
 * record the block inputs the adapter set on the device and then do simple arithmetic whose result
 * a test can predict. The recorded pointers are borrowed and meant for comparing, so they say
 * nothing about the buffers once the caller has released them.
 */
#pragma once

// A small built-in device for the adapter's tests and benchmark: a gain effect (or instrument,
// or note effect) with a grouped and an ungrouped entry, stepped and logarithmic entries,
// presets with and without a group, and a latency the test can change. It notes what the
// adapter handed it and never allocates while it processes.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/stock/Device.h"

namespace quorl::test {

// Fills a row by position so that the table reads as one line per entry; a row is linear and has
// no named choices unless it says otherwise.
inline stock::Parameter stockRow(std::string key, std::string name, std::string group, std::string unit,
                                 double minimum, double maximum, double defaultValue,
                                 stock::Parameter::Scale scale = stock::Parameter::Scale::Linear,
                                 std::vector<std::string> choices = {}) {
    stock::Parameter row;
    row.key = std::move(key);
    row.name = std::move(name);
    row.group = std::move(group);
    row.unit = std::move(unit);
    row.minimum = minimum;
    row.maximum = maximum;
    row.defaultValue = defaultValue;
    row.scale = scale;
    row.choices = std::move(choices);
    return row;
}

class TestStockDevice : public stock::Device {
public:
    // Table indexes.
    enum : std::uint32_t { kGain, kMix, kMixNamed, kMixLower, kCutoff, kMode, kShape, kCount };

    // table() is static, so it can run here, before any part of this object exists.
    explicit TestStockDevice(Role role = Role::AudioEffect) : Device(table()), role_(role) {}

    static std::vector<stock::Parameter> table() {
        using Scale = stock::Parameter::Scale;
        // The order must match the enum above, since value(kGain) and the tests use those
        // constants as indexes. A row added in one place only would shift the ones after it.
        std::vector<stock::Parameter> rows{
            stockRow("gain", "Gain", "", "dB", -24, 24, 0),
            stockRow("mix", "Mix", "Dry/Wet", "%", 0, 100, 100),
            stockRow("mix2", "Dry/Wet Mix", "Dry/Wet", "%", 0, 100, 50),
            stockRow("mix3", "dry/wet mix", "Dry/Wet", "%", 0, 100, 25),
            stockRow("cutoff", "Cutoff", "Filter", "Hz", 20, 20000, 1000, Scale::Logarithmic),
            stockRow("mode", "Mode", "Filter", "x", 0, 3, 1, Scale::Steps),
            stockRow("shape", "Shape", "", "ignored", 0, 2, 0, Scale::Steps, {"Sine", "Saw", "Square"}),
        };
        // The only row with a help text; the others keep the default, so both cases can be tested.
        rows[kCutoff].description = "Where the filter starts to cut.";
        return rows;
    }

    Role role() const noexcept override { return role_; }
    // Relaxed order is enough because the number stands alone: no other data is published along
    // with it.
    std::uint32_t latencyFrames() const noexcept override { return latency.load(std::memory_order_relaxed); }

    // Scales by the gain row; keeps what the adapter set for this block.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override {
        seenEvents = events.size();
        seenTransport = transport;
        // Only the first channel of the first sidechain input is noted, although the device
        // reports two inputs.
        seenSidechain = sidechainBuffers[0][0];
        seenAuxiliary = auxiliaryOutputBuffers;
        seenAuxiliaryCount = auxiliaryOutputBufferCount;
        // Decibels to a linear factor, worked out once per block: 0 dB gives 1, 20 dB gives 10,
        // -20 dB gives 0.1.
        const float g = static_cast<float>(std::pow(10.0, value(kGain) / 20.0));
        for (std::uint32_t i = 0; i < frames; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
    }

    // Transposes notes up an octave.
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t) noexcept override {
        seenTransport = transport;
        seenSidechain = sidechainBuffers[0][0];
        // The shorter span sets the limit; input events that do not fit in out are dropped, and
        // the count returned tells how many were written.
        const std::size_t count = std::min(in.size(), out.size());
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = in[i];
            // The sum is an int, so it cannot wrap before the clamp: note 120 would become 132 and
            // is held at 127. The shift applies to every event, whatever its kind.
            out[i].data1 = static_cast<std::uint8_t>(std::min(127, in[i].data1 + 12));
        }
        return count;
    }

    bool acceptsSidechain() const noexcept override { return true; }
    std::uint32_t sidechainInputs() const noexcept override { return 2; }
    // Every index other than 0 gives "Aux", with no range check.
    const char* sidechainInputName(std::uint32_t index) const noexcept override { return index == 0 ? "Key" : "Aux"; }
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return 3; }
    std::uint32_t restFrames() const noexcept override { return 480; }
    // Weights tell the two arguments apart in one counter: true twice and false once would make
    // 102.
    void setOffline(bool offline) override { offlineCalls += offline ? 1 : 100; }
    void reset() override { ++resets; }

    const std::vector<stock::Preset>& presets() const override {
        // Built on the first call and shared by every instance, so the returned reference stays
        // valid after the device is gone. Values are in plain units and name rows by key.
        static const std::vector<stock::Preset> list{
            stock::Preset{"Warm", "Vintage", {{"gain", 6}, {"cutoff", 800}}, ""},
            stock::Preset{"Plain", "", {{"mode", 3}}, ""},
        };
        return list;
    }

    // Atomic so that a test can change it while another thread asks for the latency.
    std::atomic<std::uint32_t> latency{64};
    std::size_t seenEvents = 0;
    const instrument::PluginTransport* seenTransport = nullptr;
    const float* seenSidechain = nullptr;
    float* const* seenAuxiliary = nullptr;
    std::uint64_t seenAuxiliaryCount = 0;
    int offlineCalls = 0;
    int resets = 0;

private:
    Role role_;
};

} // namespace quorl::test
