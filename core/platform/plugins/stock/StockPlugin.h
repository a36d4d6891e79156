#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "core/stock/Device.h"

namespace quorl::platform {

// Presents one built-in device through both processor interfaces, so that the engine treats a
// built-in effect, instrument or note effect exactly like a hosted plug-in. It adds no sound of
// its own: it forwards, converts, and keeps the parameter list and two small caches (the last
// generation seen and the latency). A parameter's id is its index in the device's table.
//
// Threads: process, processNotes and automate run on the audio thread and touch only the device
// and the device's copy of the per-block state. The control side reads and writes the device's
// values as single 64-bit words and reads its generation with acquire order. No lock.
class StockPlugin final : public instrument::PluginProcessor, public ControllablePlugin {
public:
    // [control-thread] The built-in device with that identifier, wrapped; null when the
    // catalogue knows no such device (the caller words the failure).
    static std::unique_ptr<StockPlugin> make(std::string_view identifier);

    // [control-thread] Takes the device (not null) and builds the parameter list once.
    explicit StockPlugin(std::unique_ptr<stock::Device> device);
    ~StockPlugin() override;

    // [control-thread] The wrapped device, for the calls the engine interface makes on it
    // directly (messages, display data, help texts).
    stock::Device& device() noexcept { return *device_; }
    const stock::Device& device() const noexcept { return *device_; }

    // PluginProcessor. [audio-thread] role, acceptsSidechain, sidechainInputs and
    // auxiliaryOutputPairs (also read while plans are built); [control-thread] latencyFrames,
    // refreshLatency, setOffline, reset, restFrames and sidechainInputName.
    Role role() const noexcept override;
    // The stored latency; the device is not asked.
    std::uint32_t latencyFrames() const noexcept override;
    // Stores the device's latency; true when it differs from the stored one.
    bool refreshLatency() override;
    void setOffline(bool offline) override;
    void reset() override;
    // [audio-thread] Copies the per-block state into the device first.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    std::uint32_t restFrames() const noexcept override;
    // [audio-thread] The device's own answer.
    bool holdsNotes() const noexcept override;
    bool acceptsSidechain() const noexcept override;
    std::uint32_t sidechainInputs() const noexcept override;
    const char* sidechainInputName(std::uint32_t index) const noexcept override;
    // [audio-thread] Copies only the transport pointer into the device first.
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    // [audio-thread]
    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override;
    std::uint32_t auxiliaryOutputPairs() const noexcept override;

    // ControllablePlugin. [control-thread] every operation.
    const std::vector<Parameter>& parameters() const override;
    double normalized(std::uint32_t id) const override;
    void setNormalized(std::uint32_t id, double value) override;
    std::string display(std::uint32_t id, double value) const override;
    bool toPlain(std::uint32_t id, double value, double& plain) const override;
    bool fromPlain(std::uint32_t id, double plain, double& value) const override;
    // A built-in device never changes its own parameters: always empty.
    std::vector<Change> takeChanges() override;
    // Bit 0 while the device's latency differs from the stored one (until refreshLatency);
    // bit 1 once per change of the device's generation.
    std::uint32_t takeRestartFlags() override;
    bool state(std::vector<std::uint8_t>& bytes) const override;
    bool setState(const std::uint8_t* data, std::size_t size) override;
    bool rebasedState(std::span<const std::uint8_t> into, std::span<const std::uint8_t> from,
                      std::span<const std::uint32_t> ids, std::vector<std::uint8_t>& bytes) const override;
    // The device's presets, "group / name" where a preset has a group; all factory presets.
    std::vector<Preset> presets() const override;
    bool loadPreset(std::size_t index) override;
    // The device's state keeps the name of the preset it was loaded from.
    bool loadedPreset(std::string& name) const override;
    // The application draws built-in devices' editors itself.
    bool hasEditor() const override;
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override;
    void closeEditor() override;
    void setResizeHandler(ResizeHandler handler, void* context) override;

private:
    std::unique_ptr<stock::Device> device_;
    std::vector<Parameter> parameters_;
    std::uint64_t lastGeneration_ = 0;
    std::uint32_t latency_ = 0;
};

} // namespace quorl::platform
