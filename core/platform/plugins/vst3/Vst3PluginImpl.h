#pragma once

// The inside of Vst3Plugin, shared by its .cpp files (loading and parameters, processing,
// state and presets, the editor). Plug-in objects are held as counted interface pointers; the
// ABI's structs are known to the .cpp files only.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "core/platform/plugins/vst3/Vst3Sdk.h"
#include "core/platform/plugins/vst3/Vst3SdkModule.h"
#include "core/platform/plugins/vst3/Vst3SdkUnknown.h"

struct v3_view_rect;

namespace quorl::platform {

// A bounded single-producer single-consumer ring of (parameter id, normalised value) records:
// `Slots` slots hold at most Slots - 1 records; a push into a full ring drops the record. Each
// index is published with sequentially consistent order after its slot was written or read, and
// read with acquire order by the other side.
template <std::size_t Slots>
class ValueRing {
public:
    struct Entry {
        std::uint32_t id = 0;
        double value = 0.0;
    };

    // [producer] False (the record dropped) when full.
    bool push(std::uint32_t id, double value) noexcept {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        const std::size_t next = write + 1 == Slots ? 0 : write + 1;
        if (next == read_.load(std::memory_order_acquire)) return false;
        slots_[write] = Entry{id, value};
        write_.store(next, std::memory_order_seq_cst);
        return true;
    }
    // [consumer]
    bool pop(Entry& entry) noexcept {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) return false;
        entry = slots_[read];
        read_.store(read + 1 == Slots ? 0 : read + 1, std::memory_order_seq_cst);
        return true;
    }
    static constexpr std::size_t capacity() noexcept { return Slots - 1; }

private:
    std::array<Entry, Slots> slots_{};
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

// What the plug-in's controller calls back: edits and gestures from its editor, restarts.
// Points at the plug-in's state until the plug-in detaches it on destruction (the controller may
// keep a reference longer). [control-thread] The plug-in calls it on its user-interface thread.
class ComponentHandler final : public vst3::FUnknownImpl {
public:
    explicit ComponentHandler(Vst3Plugin::Impl* impl);
    void detach() noexcept { impl_ = nullptr; }
    void* interface() noexcept { return &face_; }

    std::int32_t beginEdit(std::uint32_t id);
    std::int32_t endEdit(std::uint32_t id);
    std::int32_t performEdit(std::uint32_t id, double value);
    std::int32_t restartComponent(std::int32_t flags);

private:
    Face face_;
    Vst3Plugin::Impl* impl_;
};

// The frame around an open editor view: resize requests, and on Linux the host's run loop
// (timers and fd watches through the process's PluginEventLoop). [control-thread]
class PlugFrame final : public vst3::FUnknownImpl {
public:
    explicit PlugFrame(Vst3Plugin::Impl* impl);
    // Removes every timer and watch the view left registered, and stops calling the plug-in.
    void detach() noexcept;
    void* interface() noexcept { return &frame_; }

    std::int32_t resizeView(void* view, v3_view_rect* rectangle);
    std::int32_t registerEventHandler(void* handler, int fd);
    std::int32_t unregisterEventHandler(void* handler);
    std::int32_t registerTimer(void* handler, std::uint64_t milliseconds);
    std::int32_t unregisterTimer(void* handler);

private:
    struct Registration {
        void* handler;
        PluginEventLoop* loop;
        PluginEventLoop::Id id;
        bool timer;
    };
    std::int32_t unregister(void* handler, bool timer);

    Face frame_;
    Face runLoop_;
    Vst3Plugin::Impl* impl_;
    std::vector<Registration> registrations_;
};

struct alignas(64) Vst3Plugin::Impl {
    static constexpr std::uint32_t kMaxFrames = 4096;
    static constexpr double kSampleRate = 48000.0;
    static constexpr std::size_t kEvents = 1024;
    static constexpr std::size_t kChangedParameters = 512;
    // Automation arrives at most every 32nd frame of a 4096-frame block (128 points), and an edit
    // at offset 0 replaces the point there.
    static constexpr std::size_t kPointsPerParameter = 128;
    static constexpr std::size_t kOutputPoints = 16;
    static constexpr std::size_t kMaxGestures = 256;
    static constexpr std::size_t kControllers = 130;  // 0-127, 128 channel pressure, 129 pitch bend

    struct PresetEntry {
        std::string name;
        std::int32_t index = -1;  // program position, -1 for a file
        std::string path;         // empty for a program
    };

    Impl();
    ~Impl();

    // Control side: the plug-in's answers.
    void readParameters();
    void readPresets(const std::vector<std::string>& roots);
    bool loadPresetFile(const std::string& path);
    void releaseAll() noexcept;  // the destruction order, also after a failed load

    std::shared_ptr<vst3::Module> module;
    vst3::PluginRef component;   // IComponent
    vst3::PluginRef processor;   // IAudioProcessor
    vst3::PluginRef controller;  // IEditController
    bool separateController = false;
    bool componentInitialized = false;
    bool controllerInitialized = false;
    bool active = false;
    bool processing = false;
    vst3::PluginRef componentConnection;
    vst3::PluginRef controllerConnection;
    bool connected = false;
    vst3::Own<ComponentHandler> handler;
    vst3::PluginRef view;
    vst3::Own<PlugFrame> frame;

    Role role = Role::AudioEffect;
    std::vector<Parameter> parameterList;
    std::string classId;
    std::string className;
    std::string vendor;

    std::vector<PresetEntry> presetEntries;
    std::int64_t programParameter = -1;
    std::int32_t programSteps = 0;

    vst3::HostProcessData processData;
    vst3::Own<vst3::EventList> inputEvents;
    vst3::Own<vst3::EventList> outputEvents;
    vst3::Own<vst3::ParameterChanges> inputChanges;
    vst3::Own<vst3::ParameterChanges> outputChanges;
    std::vector<float> silentLeft;
    std::vector<float> silentRight;
    std::int64_t projectSamples = 0;     // advanced per call when no transport is given
    std::int64_t continuousSamples = 0;  // advanced per call always

    std::array<std::array<std::uint64_t, 2>, 16> held{};  // 16 channels x 128 keys

    bool mainInputUsed = false;
    std::int32_t sidechainBus = -1;
    std::uint32_t extraOutputPairs = 0;
    bool eventInput = false;
    bool eventOutputUsed = false;
    std::array<std::int64_t, kControllers> midiMap{};

    ValueRing<1025> editRing;
    ValueRing<4097> outputRing;

    std::map<std::uint32_t, double> values;
    std::vector<Gesture> gestures;
    std::atomic<std::uint32_t> restartFlags{0};
    std::uint32_t latency = 0;
    bool offline = false;
    ResizeHandler resizeHandler = nullptr;
    void* resizeContext = nullptr;
    // A size the view asked for off the main thread, delivered by the next takeChanges: bit 63
    // set when one waits, the width in bits 32 to 62, the height in bits 0 to 31.
    std::atomic<std::uint64_t> pendingResize{0};
};

} // namespace quorl::platform
