#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/platform/plugins/ControllablePlugin.h"

namespace quorl::platform {

// A VST3, CLAP or version-2 Audio Unit plug-in that runs in its own plug-in host process. It
// starts the host program, keeps one socket reader thread, answers parameter, state, preset and
// editor calls from its caches or by messages, and renders every engine block through the shared
// block. When the host is late the block plays dry and is counted; when the host ends the proxy
// reports the plug-in as stopped and `relaunch` starts a new host that receives the last state.
// A host that stops answering (still loading past its load deadline, serving no block for a
// long run of them, or holding one block far longer than any may take, as when its device was
// removed while it hung) is ended by the reader thread and reported stopped the same way, with
// the text "The plug-in stopped responding".
//
// Threads: `process`, `processNotes` and `automate` run on the audio thread and take no lock:
// they use atomics, the shared block and scratch of their own. The reader thread handles the
// host's messages. Everything else runs on a control thread. Lock order: the send lock is never
// taken while the state lock is held, and no wait happens while the send lock is held.
class RemotePlugin final : public instrument::PluginProcessor, public ControllablePlugin {
public:
    // The launch request, kept for restarts.
    struct LaunchOptions {
        std::string path;      // the host program, used as is (no PATH search)
        std::string format;    // "au", "vst3" or "clap"
        std::string bundle;    // the plug-in bundle
        std::string pluginId;  // handed to the host as "--id"
        std::string name;      // handed to the host as "--name"
        Role role = Role::AudioEffect;
        // "name=value" texts added to the host's environment, replacing any of the same name.
        std::vector<std::string> environment;
        // How long a start may stay loading before the host counts as not responding.
        std::chrono::milliseconds loadDeadline{30'000};
    };

    // Status values.
    static constexpr std::uint8_t kLoading = 1;
    static constexpr std::uint8_t kReady = 2;
    static constexpr std::uint8_t kFailed = 3;
    static constexpr std::uint8_t kStopped = 4;

    // One event of the host's editor window (the layout of the interface's window event).
    struct WindowEvent {
        static constexpr std::uint8_t kShown = 1;
        static constexpr std::uint8_t kHidden = 2;
        static constexpr std::uint8_t kClicked = 3;
        static constexpr std::uint8_t kKey = 4;
        static constexpr std::uint8_t kMenuChoice = 5;

        std::uint8_t kind = 0;
        std::uint32_t a = 0;          // key: key code; menu choice: 0 preset, 1 sidechain
        std::int32_t b = 0;           // key: 1 down, 0 up, 2 unhandled; menu choice: the index
        std::uint32_t flags = 0;      // key: modifier flags
        std::uint32_t character = 0;  // key: Unicode scalar value, 0 when none

        friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
    };

    // [control-thread] Starts the host; null with a one-sentence `error` when the format is not
    // one that runs in a host or the memory, the channel or the process cannot be made. Nothing
    // is left running on failure.
    static std::unique_ptr<RemotePlugin> launch(const LaunchOptions& options, std::string& error);

    // [control-thread] Asks the host to quit, kills it when it has not ended after about half a
    // second, and releases the block.
    ~RemotePlugin() override;

    // [control-thread] Status and its text under the state lock.
    std::uint8_t status() const;
    std::string statusText() const;
    // [control-thread] Installs the parameter list of the last `Loaded` (if any), then returns
    // and clears the status-changed flag.
    bool takeStatusChange();
    // [control-thread] Starts a new host for a failed or stopped plug-in with the kept request
    // and state; true and nothing done for one that is loading or ready. A host that reads as
    // loading or ready but has ended or is ending (killed, its channel closed) is waited for
    // and replaced as a stopped one is.
    bool relaunch(std::string& error);
    // [any-thread] Render calls the host did not finish in time.
    std::uint64_t lateBlocks() const noexcept;
    // [any-thread] The host's process id; -1 once it has ended and been reaped.
    std::int32_t processID() const;

    // [control-thread] The host's own editor window, made transient for the studio window
    // whose X window id is `transientFor` (0: none).
    void showEditor(const std::string& title, std::uint32_t transientFor = 0);
    void hideEditor();
    bool editorVisible() const noexcept;
    // [control-thread] The preset and sidechain pop-ups of the host's window; -1 selects none.
    void setAccessory(const std::vector<std::string>& presets, std::int32_t selectedPreset,
                      const std::vector<std::string>& sidechains, std::int32_t selectedSidechain);
    void setAppActive(bool active);
    void setAppearance(bool dark);
    void setMusicalKeys(const std::vector<std::uint32_t>& keyCodes);
    // [control-thread] Takes the window events in arrival order.
    std::vector<WindowEvent> takeWindowEvents();

    // PluginProcessor. [audio-thread] process, processNotes, automate, role, acceptsSidechain,
    // auxiliaryOutputPairs and latencyFrames read only atomics and the block.
    Role role() const noexcept override;
    std::uint32_t latencyFrames() const noexcept override;
    // [control-thread] Applies the latency the host reported last; true when it changed.
    bool refreshLatency() override;
    // [control-thread] Waits up to 5 s for the host.
    void setOffline(bool offline) override;
    // [control-thread] Waits up to 5 s for the host.
    void reset() override;
    // Blocks longer than 4096 frames go to the host in chunks, each with its events and points.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    bool acceptsSidechain() const noexcept override;
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    // Points past the 512th of a block are dropped.
    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override;
    std::uint32_t auxiliaryOutputPairs() const noexcept override;

    // ControllablePlugin. [control-thread] every operation.
    void setRendering(bool rendering) override;
    const std::vector<Parameter>& parameters() const override;
    double normalized(std::uint32_t id) const override;
    void setNormalized(std::uint32_t id, double value) override;
    void showValue(std::uint32_t id, double value) override;
    // From the display cache, else asked of the host (150 ms), else the value with two decimals.
    std::string display(std::uint32_t id, double value) const override;
    bool toPlain(std::uint32_t id, double value, double& plain) const override;
    bool fromPlain(std::uint32_t id, double plain, double& value) const override;
    std::vector<Change> takeChanges() override;
    std::uint32_t takeRestartFlags() override;
    std::vector<Gesture> takeGestures() override;
    // Asked of the host (3 s); without an answer, the last state set or read.
    bool state(std::vector<std::uint8_t>& bytes) const override;
    // Kept for later starts; true unless the host is ready and the state could not be sent.
    bool setState(const std::uint8_t* data, std::size_t size) override;
    std::vector<Preset> presets() const override;
    bool loadPreset(std::size_t index) override;
    bool hasEditor() const override;
    // The editor always opens in the host's own window: false.
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override;
    void closeEditor() override;
    void setResizeHandler(ResizeHandler handler, void* context) override;

    struct Impl;

private:
    explicit RemotePlugin(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

static_assert(sizeof(RemotePlugin::WindowEvent) == 20);
static_assert(offsetof(RemotePlugin::WindowEvent, a) == 4 && offsetof(RemotePlugin::WindowEvent, b) == 8 &&
              offsetof(RemotePlugin::WindowEvent, flags) == 12 && offsetof(RemotePlugin::WindowEvent, character) == 16);

} // namespace quorl::platform
