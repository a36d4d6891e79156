#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/platform/plugins/ControllablePlugin.h"

namespace quorl::platform {

// One plug-in that a CLAP bundle offers, as the scanner lists it.
struct ClapDescriptor {
    std::string id;
    std::string name;      // the id when the plug-in gives none
    std::string vendor;    // empty when none
    std::string version;   // empty when none
    std::string features;  // the feature words joined by single spaces, in their order
    instrument::PluginProcessor::Role role = instrument::PluginProcessor::Role::AudioEffect;

    friend bool operator==(const ClapDescriptor&, const ClapDescriptor&) = default;
};

// [control-thread] The plug-ins of the bundle (the `.clap` shared object) at `bundlePath`, in
// factory order, skipping descriptors that are missing or have no id. On failure an empty list
// and one sentence in `error`. The bundle stays loaded for the life of the process.
std::vector<ClapDescriptor> describeClapBundle(const std::string& bundlePath, std::string& error);

// [any-thread] The role of a null-terminated feature list: instrument when any word is exactly
// "instrument", else note effect when any is "note-effect", else audio effect. Appends the words
// to `text`, a single space before each but the first. A null list is empty.
instrument::PluginProcessor::Role roleFor(const char* const* features, std::string& text);

// A CLAP plug-in hosted in the engine's process: loaded and activated at 48000 frames per
// second with blocks of 1 to 4096 frames, driven through both processor interfaces.
//
// Threads: process, processNotes and automate run on the audio thread and touch only the
// instance state allocated at load (event list, rings, queues, port buffers); they never
// allocate or lock. Every other operation runs on the control (main) thread. Values cross
// through bounded single-producer single-consumer rings and atomic flags; the plug-in's host
// callbacks may come on any thread and only set atomics (resize requests off the main thread
// are kept and delivered by takeChanges).
class ClapPlugin final : public instrument::PluginProcessor, public ControllablePlugin {
public:
    struct Impl;

    // [control-thread] Loads plug-in `pluginId` of the bundle at `bundlePath` and activates it;
    // null with one sentence in `error` when it cannot.
    static std::unique_ptr<ClapPlugin> load(const std::string& bundlePath, const std::string& pluginId,
                                            std::string& error);

    // [control-thread] Closes an open editor, stops processing, deactivates and destroys the
    // plug-in. The bundle stays loaded.
    ~ClapPlugin() override;

    // PluginProcessor
    Role role() const noexcept override;
    std::uint32_t latencyFrames() const noexcept override;
    bool refreshLatency() override;
    void setOffline(bool offline) override;
    void reset() override;
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    bool acceptsSidechain() const noexcept override;
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override;
    std::uint32_t auxiliaryOutputPairs() const noexcept override;

    // ControllablePlugin
    void setRendering(bool rendering) override;
    const std::vector<Parameter>& parameters() const override;
    double normalized(std::uint32_t id) const override;
    void setNormalized(std::uint32_t id, double value) override;
    std::string display(std::uint32_t id, double value) const override;
    bool toPlain(std::uint32_t id, double value, double& plain) const override;
    bool fromPlain(std::uint32_t id, double plain, double& value) const override;
    // Also the host's main-thread service (poll it every 1/30 s): runs the plug-in's main-thread
    // callback and flush when it asked for them and delivers a resize it asked for off the main
    // thread, then hands out one change per parameter, in ascending id order.
    std::vector<Change> takeChanges() override;
    std::uint32_t takeRestartFlags() override;
    std::vector<Gesture> takeGestures() override;
    bool state(std::vector<std::uint8_t>& bytes) const override;
    bool setState(const std::uint8_t* data, std::size_t size) override;
    std::vector<Preset> presets() const override;
    bool loadPreset(std::size_t index) override;
    bool hasEditor() const override;
    // `parent` carries the X11 window id the editor embeds into.
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override;
    void closeEditor() override;
    void setResizeHandler(ResizeHandler handler, void* context) override;
    bool editorResizable() const override;
    void constrainEditorSize(std::uint32_t& width, std::uint32_t& height) override;
    void setEditorSize(std::uint32_t width, std::uint32_t height) override;

private:
    struct ImplDelete {
        void operator()(Impl* impl) const noexcept;
    };
    explicit ClapPlugin(std::unique_ptr<Impl, ImplDelete> impl) noexcept;

    std::unique_ptr<Impl, ImplDelete> impl_;
};

} // namespace quorl::platform
