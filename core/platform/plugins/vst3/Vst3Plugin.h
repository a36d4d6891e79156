#pragma once

// One VST3 audio processor class hosted inside the engine (and inside the plug-in host program):
// an audio effect, an instrument or a note effect, run at 48000 frames per second in stereo with
// at most 4096 frames per call.

#include <memory>
#include <string>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/platform/plugins/ControllablePlugin.h"

namespace quorl::platform {

class Vst3Plugin final : public instrument::PluginProcessor, public ControllablePlugin {
public:
    // [control-thread] Loads the class `classId` (32 hexadecimal digits) of `bundle`, set up,
    // active and processing; null with a one-sentence `error` when it cannot. Preset files are
    // looked for under `presetRoots` (each followed by the vendor's and the class name's
    // folders); the first form uses `defaultPresetRoots()`.
    static std::unique_ptr<Vst3Plugin> load(const std::string& bundle, const std::string& classId,
                                            std::string& error);
    static std::unique_ptr<Vst3Plugin> load(const std::string& bundle, const std::string& classId,
                                            std::string& error, const std::vector<std::string>& presetRoots);
    // `$HOME/.vst3/presets` (when HOME is set), `/usr/share/vst3/presets`,
    // `/usr/local/share/vst3/presets`, in that order.
    static std::vector<std::string> defaultPresetRoots();

    ~Vst3Plugin() override;

    // PluginProcessor
    Role role() const noexcept override;
    std::uint32_t latencyFrames() const noexcept override;
    bool refreshLatency() override;
    void setOffline(bool offline) override;
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw (beyond what the plug-in does).
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    bool acceptsSidechain() const noexcept override;
    // [audio-thread] Does not allocate, lock, block or throw (beyond what the plug-in does).
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    // [audio-thread] Does not allocate, lock, block or throw.
    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override;
    std::uint32_t auxiliaryOutputPairs() const noexcept override;

    // ControllablePlugin
    const std::vector<Parameter>& parameters() const override;
    double normalized(std::uint32_t id) const override;
    void setNormalized(std::uint32_t id, double value) override;
    void showValue(std::uint32_t id, double value) override;
    std::string display(std::uint32_t id, double value) const override;
    bool toPlain(std::uint32_t id, double value, double& plain) const override;
    bool fromPlain(std::uint32_t id, double plain, double& value) const override;
    std::vector<Change> takeChanges() override;
    std::uint32_t takeRestartFlags() override;
    std::vector<Gesture> takeGestures() override;
    bool state(std::vector<std::uint8_t>& bytes) const override;
    bool setState(const std::uint8_t* data, std::size_t size) override;
    std::vector<Preset> presets() const override;
    bool loadPreset(std::size_t index) override;
    bool hasEditor() const override;
    // `parent` is an X11 window id carried in the pointer.
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override;
    void closeEditor() override;
    void setResizeHandler(ResizeHandler handler, void* context) override;
    bool editorResizable() const override;
    void constrainEditorSize(std::uint32_t& width, std::uint32_t& height) override;
    void setEditorSize(std::uint32_t width, std::uint32_t height) override;

    struct Impl;

private:
    struct ImplDeleter {
        void operator()(Impl* impl) const noexcept;
    };
    explicit Vst3Plugin(std::unique_ptr<Impl, ImplDeleter> impl) noexcept;

    std::unique_ptr<Impl, ImplDeleter> impl_;
};

} // namespace quorl::platform
