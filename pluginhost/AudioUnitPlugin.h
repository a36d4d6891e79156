#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/platform/audio/AudioUnitInserts.h"
#include "core/platform/audio/AudioUnitV2.h"
#include "core/platform/plugins/ControllablePlugin.h"

namespace quorl::platform {

// [any-thread] Four bytes packed into a code, the first byte most significant.
std::uint32_t fourCC(std::string_view code) noexcept;

// [any-thread] An Audio Unit identity "type:subtype:maker", each part exactly four bytes; false
// for any other text.
bool readAudioUnitIdentity(std::string_view identity, au::ComponentDescription& description) noexcept;

// One version-2 Audio Unit run inside the plug-in host program, through both plug-in
// interfaces: the embedded AudioUnitProcessor renders it, this class adds finding and creating
// the unit, its parameter list and value mapping, listening for changes, gestures and restarts,
// state, presets and the unit's own view.
//
// Threads: process, processNotes and automate run on the render thread and go straight to the
// processor. Everything else, and the unit's listener callbacks, run on the main thread; the
// pending changes, gestures and restart flags are guarded by a lock all the same.
class AudioUnitPlugin final : public instrument::PluginProcessor, public ControllablePlugin {
public:
    // A parameter's plain range.
    struct Range {
        double minimum = 0.0;
        double maximum = 0.0;
    };

    // [main-thread] Finds, creates and sets up the unit the identity names; null with one
    // sentence in `error` when it cannot.
    static std::unique_ptr<AudioUnitPlugin> load(const std::string& identity, std::string& error);

    ~AudioUnitPlugin() override;

    // PluginProcessor
    Role role() const noexcept override;
    std::uint32_t latencyFrames() const noexcept override;
    bool refreshLatency() override;
    void setOffline(bool offline) override;
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    bool acceptsSidechain() const noexcept override;
    // [audio-thread] Does not allocate, lock, block or throw.
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    // [audio-thread] Does not allocate, lock, block or throw.
    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override;
    std::uint32_t auxiliaryOutputPairs() const noexcept override;

    // ControllablePlugin
    const std::vector<Parameter>& parameters() const override;
    double normalized(std::uint32_t id) const override;
    void setNormalized(std::uint32_t id, double value) override;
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
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override;
    void closeEditor() override;
    void setResizeHandler(ResizeHandler handler, void* context) override;
    bool editorResizable() const override;
    void constrainEditorSize(std::uint32_t& width, std::uint32_t& height) override;
    void setEditorSize(std::uint32_t width, std::uint32_t height) override;

    // [main-thread] Where a size report of the editor is queued; by default the Qt main queue
    // (nothing is reported without a Qt application object).
    void setMainQueue(std::function<void(std::function<void()>)> post) { post_ = std::move(post); }

private:
    explicit AudioUnitPlugin(std::unique_ptr<au::AudioUnitInstance> unit);

    void readParameters();
    void listen();
    const Range* range(std::uint32_t id) const noexcept;
    double toNormalized(std::uint32_t id, double plain) const noexcept;
    double toPlainValue(std::uint32_t id, double normalized) const noexcept;
    void notifyAllChanged();
    void frameChanged();
    void reportSize();

    static void parameterEvent(void* userData, void* object, const au::Event& event, float value);
    static void propertyChanged(void* context, au::AudioUnitInstance* unit, au::Property property, au::Scope scope,
                                std::uint32_t element);

    std::unique_ptr<au::AudioUnitInstance> unit_;
    AudioUnitProcessor processor_;
    std::vector<Parameter> parameters_;
    std::vector<std::pair<std::uint32_t, Range>> ranges_;  // sorted by id
    std::unique_ptr<au::EventListener> listener_;
    bool listeningToProperties_ = false;
    std::mutex lock_;
    std::vector<Change> changes_;  // at most one per id
    std::vector<Gesture> gestures_;
    std::uint32_t restartFlags_ = 0;
    std::unique_ptr<au::View> view_;
    bool observing_ = false;
    ResizeHandler resizeHandler_ = nullptr;
    void* resizeContext_ = nullptr;
    std::uint32_t lastWidth_ = 0;
    std::uint32_t lastHeight_ = 0;
    bool resizePending_ = false;
    std::function<void(std::function<void()>)> post_;
    // Queued size reports hold this weakly, so one that runs after destruction does nothing.
    std::shared_ptr<AudioUnitPlugin*> self_;
};

} // namespace quorl::platform
