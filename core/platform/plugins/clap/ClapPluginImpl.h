#pragma once

// The instance state of a hosted CLAP plug-in and the helpers its parts share. Private to the
// CLAP host: included only by the .cpp files of this folder (it pulls in the CLAP headers).

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/instrument/PointerExchange.h"
#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/clap/ClapExtensions.h"
#include "core/platform/plugins/clap/ClapPlugin.h"

namespace quorl::platform::clap {

// The CLAP version the host and the preset indexer present.
inline constexpr clap_version_t kHostVersion{1, 2, 9};
inline constexpr const char* kHostName = "Quorl";
inline constexpr const char* kHostVendor = "Quorl";
inline constexpr const char* kHostUrl = "https://quorl.org";
inline constexpr const char* kHostVersionText = "0.1";

inline constexpr double kSampleRate = 48000.0;
inline constexpr std::uint32_t kMaxPorts = 8;
inline constexpr std::uint32_t kMaxPortChannels = 8;
inline constexpr std::uint32_t kPoolBuffers = 64;
inline constexpr std::uint32_t kMaxEvents = 2048;
inline constexpr std::size_t kEventSlotBytes = 56;
inline constexpr std::uint32_t kMaxAutomationPoints = 256;
inline constexpr std::size_t kMaxPresets = 4000;
inline constexpr std::size_t kMaxWalkEntries = 20000;

// [any-thread] The process's main thread is the one whose thread id is the process id.
bool isMainThread() noexcept;

// [control-thread] The entry of the bundle at `path` through the process-wide cache, opened and
// initialised on first use and kept for the life of the process; null with one sentence in
// `error` when it cannot be opened.
const clap_plugin_entry_t* entry(const std::string& path, std::string& error);

// A bounded single-producer single-consumer ring of `Slots` slots (room for Slots - 1 items).
// The producer writes the slot, then publishes its index with release order; the consumer reads
// the other index with acquire order. A full ring refuses the newest item.
template <typename T, std::uint32_t Slots>
class SpscRing {
public:
    // [producer] False when full.
    bool push(const T& item) noexcept {
        const std::uint32_t write = write_.load(std::memory_order_relaxed);
        const std::uint32_t next = (write + 1) % Slots;
        if (next == read_.load(std::memory_order_acquire)) return false;
        slots_[write] = item;
        write_.store(next, std::memory_order_release);
        return true;
    }
    // [consumer] False when empty.
    bool pop(T& item) noexcept {
        const std::uint32_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) return false;
        item = slots_[read];
        read_.store((read + 1) % Slots, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Slots> slots_{};
    std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint32_t> write_{0};
};

struct ValueEntry {
    std::uint32_t id = 0;
    double plain = 0.0;
};
struct GestureEntry {
    std::uint32_t id = 0;
    std::uint8_t began = 0;
};

// The ranges the audio thread converts automation with: an immutable copy of the parameter
// infos, sorted by id, published whenever the control thread reads the parameters again (the
// control side's own maps are rebuilt then, so the audio thread never reads them).
struct ParamRange {
    std::uint32_t id = 0;
    double min = 0.0;
    double max = 0.0;
    bool stepped = false;
};
struct ParamRanges {
    std::vector<ParamRange> sorted;
    const ParamRange* find(std::uint32_t id) const noexcept;
};

// Normalised to plain and back, as every path of the host converts.
double toPlainValue(const ParamRange& range, double normalised) noexcept;
double toNormalisedValue(double min, double max, double plain) noexcept;

struct DiscoveredPreset {
    std::string name;
    std::uint32_t locationKind = 0;  // CLAP_PRESET_DISCOVERY_LOCATION_...
    std::string location;            // empty inside the plug-in
    std::string loadKey;
    std::uint8_t factory = 1;        // 0 for the user's content
};

struct alignas(8) EventSlot {
    unsigned char bytes[kEventSlotBytes];
};
static_assert(sizeof(clap_event_param_value_t) <= kEventSlotBytes);
static_assert(sizeof(clap_event_note_t) <= kEventSlotBytes);
static_assert(sizeof(clap_event_note_expression_t) <= kEventSlotBytes);
static_assert(sizeof(clap_event_midi_t) <= kEventSlotBytes);

struct AutomationPoint {
    std::uint32_t id = 0;
    double plain = 0.0;
    std::uint32_t frame = 0;
};

} // namespace quorl::platform::clap

namespace quorl::platform {

// Everything of one hosted plug-in, in one block on a 64-byte boundary made at load: what the
// audio thread touches (ports, pool, event list, rings, queues) lives inline, so a block never
// allocates.
struct alignas(64) ClapPlugin::Impl {
    using Role = instrument::PluginProcessor::Role;

    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* stateExt = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_latency_t* latencyExt = nullptr;
    const clap_plugin_render_t* render = nullptr;
    const clap_plugin_preset_load_t* presetLoad = nullptr;
    const clap_plugin_timer_support_t* timerExt = nullptr;
    const clap_plugin_posix_fd_support_t* fdExt = nullptr;

    std::string bundlePath;
    std::string pluginId;
    Role role = Role::AudioEffect;
    bool hasNoteInput = false;
    bool midiOnly = false;
    bool speaksMidi = false;
    bool activated = false;

    // Audio ports over one shared pool of channel buffers, handed out in port order.
    std::array<clap_audio_buffer_t, clap::kMaxPorts> inputs{};
    std::array<clap_audio_buffer_t, clap::kMaxPorts> outputs{};
    std::array<std::array<float*, clap::kMaxPortChannels>, clap::kMaxPorts> inputChannels{};
    std::array<std::array<float*, clap::kMaxPortChannels>, clap::kMaxPorts> outputChannels{};
    std::uint32_t inputCount = 0;
    std::uint32_t outputCount = 0;
    alignas(64) std::array<std::array<float, instrument::PluginProcessor::kMaxFrames>, clap::kPoolBuffers> pool{};

    std::uint32_t latency = 0;

    // Processing (audio thread).
    bool processing = false;
    std::int64_t steadyTime = 0;
    std::array<clap::EventSlot, clap::kMaxEvents> slots{};
    std::array<std::uint16_t, clap::kMaxEvents> order{};    // the list as the plug-in sees it
    std::array<std::uint16_t, clap::kMaxEvents> scratch{};  // the stable sort's output
    std::array<std::uint16_t, instrument::PluginProcessor::kMaxFrames> timeCounts{};
    std::uint32_t eventCount = 0;
    clap_input_events_t inEvents{};
    clap_input_events_t emptyEvents{};
    clap_output_events_t outEvents{};
    std::array<std::array<std::uint64_t, 2>, 16> held{};  // one bit per channel and key
    std::array<clap::AutomationPoint, clap::kMaxAutomationPoints> automation{};
    std::uint32_t automationCount = 0;
    instrument::MidiEvent* noteOut = nullptr;
    std::size_t noteRoom = 0;
    std::size_t noteCount = 0;
    clap_event_transport_t transport{};

    // Rings between the threads.
    clap::SpscRing<clap::ValueEntry, 1025> values;      // control -> audio
    clap::SpscRing<clap::ValueEntry, 4097> changes;     // audio -> control
    clap::SpscRing<clap::GestureEntry, 257> gestures;   // audio -> control
    instrument::PointerExchange<clap::ParamRanges> ranges;

    // Parameters (control thread).
    std::vector<Parameter> parameterList;
    std::vector<clap_param_info_t> infos;
    std::unordered_map<std::uint32_t, std::size_t> infoIndex;
    std::unordered_map<std::uint32_t, double> known;
    std::map<std::uint32_t, double> pending;

    std::atomic<std::uint32_t> restartFlags{0};
    std::atomic<std::uint8_t> callbackRequest{0};
    std::atomic<std::uint8_t> flushRequest{0};
    std::atomic<std::uint8_t> rendering{0};

    // Presets (control thread).
    std::vector<clap::DiscoveredPreset> discovered;
    bool discoveredFlag = false;

    // Editor. The handler is read by resize requests on any thread, so it is atomic; a request
    // made off the main thread waits here (bit 63 set, width and height below) for takeChanges.
    bool editorOpen = false;
    std::atomic<ResizeHandler> resizeHandler{nullptr};
    std::atomic<void*> resizeContext{nullptr};
    std::atomic<std::uint64_t> pendingResize{0};

    // Timers and descriptors the plug-in registered, removed at destruction at the latest.
    PluginEventLoop* loop = nullptr;
    std::map<clap_id, PluginEventLoop::Id> timers;
    clap_id nextTimer = 1;
    std::map<int, PluginEventLoop::Id> fdWatches;

    // Set by reset on the control thread; the audio thread clears its held-note table at the
    // start of its next block, since the table is the audio thread's alone.
    std::atomic<std::uint8_t> clearHeld{0};

    // Helpers, defined beside the operations that use them.
    void wireEvents() noexcept;
    void readParameters();
    const clap_param_info_t* info(std::uint32_t id) const;
    double plainOf(std::uint32_t id, double normalised) const;
    double normalisedOf(std::uint32_t id, double plain) const;
    void convertEvents(std::span<const instrument::MidiEvent> events, std::uint32_t frames) noexcept;
    bool run(std::uint32_t frames, const instrument::PluginTransport* transport) noexcept;
    void closeEditorNow();
    void deliverResize(std::uint32_t width, std::uint32_t height);
    void discoverPresets();
    void dropLoopRegistrations();
};

} // namespace quorl::platform
