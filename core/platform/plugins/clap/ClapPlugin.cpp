// Loading a CLAP plug-in: the host object it sees, the host's extension tables and callbacks,
// the audio ports over the shared buffer pool, activation and destruction.

#include <algorithm>
#include <cstring>

#include "core/platform/plugins/clap/ClapPluginImpl.h"

namespace quorl::platform {
namespace {

using Impl = ClapPlugin::Impl;

// load sets host_data before it creates the plug-in, so this also works for callbacks made from
// inside create_plugin or init.
Impl* implOf(const clap_host_t* host) noexcept { return static_cast<Impl*>(host->host_data); }

// Adds bits without losing those that another thread raised before the control thread collected
// them, which a plain store would do.
void raise(const clap_host_t* host, std::uint32_t bits) noexcept {
    implOf(host)->restartFlags.fetch_or(bits, std::memory_order_acq_rel);
}

// log
void CLAP_ABI logMessage(const clap_host_t*, clap_log_severity, const char*) {}
// Messages are dropped, but the table is still offered so that a plug-in which looks it up gets a
// callable function.
const clap_host_log_t kLog{logMessage};

// thread-check
bool CLAP_ABI isMain(const clap_host_t*) { return clap::isMainThread(); }
// Every thread but the main one counts as audio here, a plug-in's own worker thread included.
bool CLAP_ABI isAudio(const clap_host_t*) { return !clap::isMainThread(); }
const clap_host_thread_check_t kThreadCheck{isMain, isAudio};

// params
void CLAP_ABI paramsRescan(const clap_host_t* host, clap_param_rescan_flags flags) {
    // The bits are 1, 4 and 8. A rescan of the value texts alone is 2, and 2 & 0xD is 0, so it
    // raises nothing.
    constexpr clap_param_rescan_flags kReadAgain =
        CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_ALL;  // 0xD
    if ((flags & kReadAgain) != 0) raise(host, ControllablePlugin::kRestartParameters);
}
void CLAP_ABI paramsClear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
// Only notes the wish, since the call may come from any thread; takeChanges does the flush on the
// main thread.
void CLAP_ABI paramsRequestFlush(const clap_host_t* host) {
    implOf(host)->flushRequest.store(1, std::memory_order_release);
}
const clap_host_params_t kParams{paramsRescan, paramsClear, paramsRequestFlush};

// latency
void CLAP_ABI latencyChanged(const clap_host_t* host) { raise(host, ControllablePlugin::kRestartLatency); }
const clap_host_latency_t kLatency{latencyChanged};

// state
void CLAP_ABI markDirty(const clap_host_t*) {}
const clap_host_state_t kState{markDirty};

// gui
void CLAP_ABI resizeHintsChanged(const clap_host_t*) {}
// True means accepted, not yet done: off the main thread the size waits in `pendingResize`, and a
// later request overwrites it. Without a handler nobody could resize the window, so the request is
// refused.
bool CLAP_ABI requestResize(const clap_host_t* host, std::uint32_t width, std::uint32_t height) {
    Impl* impl = implOf(host);
    if (impl->resizeHandler.load(std::memory_order_acquire) == nullptr) return false;
    if (!clap::isMainThread()) {
        // The application's handler runs on the main thread only: keep the newest size for the
        // next main-thread service.
        impl->pendingResize.store((std::uint64_t{1} << 63) | (std::uint64_t{width} << 32) | height,
                                  std::memory_order_release);
        return true;
    }
    impl->deliverResize(width, height);
    return true;
}
bool CLAP_ABI requestShowOrHide(const clap_host_t*) { return false; }
// Clearing the flag keeps deliverResize and the deleter from treating the editor as still open.
void CLAP_ABI guiClosed(const clap_host_t* host, bool) { implOf(host)->editorOpen = false; }
const clap_host_gui_t kGui{resizeHintsChanged, requestResize, requestShowOrHide, requestShowOrHide, guiClosed};

// note-ports
std::uint32_t CLAP_ABI supportedDialects(const clap_host_t*) {
    return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
}
void CLAP_ABI notePortsRescan(const clap_host_t*, std::uint32_t) {}
const clap_host_note_ports_t kNotePorts{supportedDialects, notePortsRescan};

// preset-load
void CLAP_ABI presetError(const clap_host_t*, std::uint32_t, const char*, const char*, std::int32_t, const char*) {}
// A loaded preset can change any value, so the parameters have to be read again just as after a
// rescan.
void CLAP_ABI presetLoaded(const clap_host_t* host, std::uint32_t, const char*, const char*) {
    raise(host, ControllablePlugin::kRestartParameters);
}
const clap_host_preset_load_t kPresetLoad{presetError, presetLoaded};

// timer-support and posix-fd-support, served through the application's plug-in event loop.
// Both are main-thread calls; a loop other than the one holding this instance's registrations is
// refused, so every registration can be removed from the loop it was made with.
PluginEventLoop* loopFor(Impl* impl) noexcept {
    if (!clap::isMainThread()) return nullptr;
    PluginEventLoop* loop = pluginEventLoop();
    if (loop == nullptr) return nullptr;
    // Handles mean something only to the loop that issued them. With one timer left in loop A, a
    // request made under loop B is refused; once both maps are empty, B is adopted.
    if (impl->loop != nullptr && impl->loop != loop && !(impl->timers.empty() && impl->fdWatches.empty()))
        return nullptr;
    impl->loop = loop;
    return loop;
}

bool CLAP_ABI registerTimer(const clap_host_t* host, std::uint32_t periodMs, clap_id* timerId) {
    Impl* impl = implOf(host);
    PluginEventLoop* loop = loopFor(impl);
    if (loop == nullptr || timerId == nullptr) return false;
    // Ids start at 1 and are used up even when the loop refuses the timer: if the first attempt
    // fails, the next timer gets 2.
    const clap_id id = impl->nextTimer++;
    // The callback holds a raw pointer to the instance, so the timer must leave the loop before
    // the instance is deleted. It reads `impl->plugin` when it fires, because a timer registered
    // during init exists before load has stored that pointer.
    const PluginEventLoop::Id handle = loop->addTimer(periodMs, [impl, id] {
        if (impl->timerExt == nullptr)
            impl->timerExt = static_cast<const clap_plugin_timer_support_t*>(
                impl->plugin->get_extension(impl->plugin, CLAP_EXT_TIMER_SUPPORT));
        if (impl->timerExt != nullptr && impl->timerExt->on_timer != nullptr)
            impl->timerExt->on_timer(impl->plugin, id);
    });
    // The loop reports failure as handle 0. Nothing is stored then and `*timerId` stays untouched.
    if (handle == 0) return false;
    impl->timers.emplace(id, handle);
    *timerId = id;
    return true;
}
bool CLAP_ABI unregisterTimer(const clap_host_t* host, clap_id timerId) {
    Impl* impl = implOf(host);
    if (!clap::isMainThread()) return false;
    auto found = impl->timers.find(timerId);
    if (found == impl->timers.end()) return false;
    // A found entry implies a loop, since registration stores the loop before it adds an entry.
    // The handle is used before the erase that invalidates `found`.
    impl->loop->removeTimer(found->second);
    impl->timers.erase(found);
    return true;
}
const clap_host_timer_support_t kTimers{registerTimer, unregisterTimer};

constexpr std::uint32_t kFdFlags = CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE | CLAP_POSIX_FD_ERROR;
// Lets flags pass to the loop and readiness back to the plug-in without translation; differing
// values stop the build.
static_assert(std::uint32_t{CLAP_POSIX_FD_READ} == PluginEventLoop::Readable &&
              std::uint32_t{CLAP_POSIX_FD_WRITE} == PluginEventLoop::Writable &&
              std::uint32_t{CLAP_POSIX_FD_ERROR} == PluginEventLoop::Error);

bool CLAP_ABI registerFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
    Impl* impl = implOf(host);
    PluginEventLoop* loop = loopFor(impl);
    // One watch per descriptor, because the map is keyed by it. A second registration is refused,
    // and changing the flags goes through modifyFd.
    if (loop == nullptr || fd < 0 || impl->fdWatches.count(fd) != 0) return false;
    // The mask drops bits the loop doesn't know: 0xB & 7 is 3.
    const PluginEventLoop::Id handle = loop->addFdWatch(fd, flags & kFdFlags, [impl, fd](std::uint32_t ready) {
        if (impl->fdExt == nullptr)
            impl->fdExt = static_cast<const clap_plugin_posix_fd_support_t*>(
                impl->plugin->get_extension(impl->plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        if (impl->fdExt != nullptr && impl->fdExt->on_fd != nullptr) impl->fdExt->on_fd(impl->plugin, fd, ready);
    });
    if (handle == 0) return false;
    impl->fdWatches.emplace(fd, handle);
    return true;
}
bool CLAP_ABI modifyFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
    Impl* impl = implOf(host);
    if (!clap::isMainThread()) return false;
    auto found = impl->fdWatches.find(fd);
    return found != impl->fdWatches.end() && impl->loop->modifyFdWatch(found->second, flags & kFdFlags);
}
bool CLAP_ABI unregisterFd(const clap_host_t* host, int fd) {
    Impl* impl = implOf(host);
    if (!clap::isMainThread()) return false;
    auto found = impl->fdWatches.find(fd);
    if (found == impl->fdWatches.end()) return false;
    impl->loop->removeFdWatch(found->second);
    impl->fdWatches.erase(found);
    return true;
}
const clap_host_posix_fd_support_t kFds{registerFd, modifyFd, unregisterFd};

// The tables have static storage and hold no instance state, so all plug-ins share them and the
// pointers stay valid. Each callback finds its instance through the host argument.
const void* CLAP_ABI hostExtension(const clap_host_t*, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &kLog;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &kThreadCheck;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &kNotePorts;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &kPresetLoad;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimers;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kFds;
    return nullptr;
}
// Raises the same flag as a latency change, so whoever collects the flags can't tell the two
// apart.
void CLAP_ABI requestRestart(const clap_host_t* host) { raise(host, ControllablePlugin::kRestartLatency); }
void CLAP_ABI requestProcess(const clap_host_t*) {}
void CLAP_ABI requestCallback(const clap_host_t* host) {
    implOf(host)->callbackRequest.store(1, std::memory_order_release);
}

// The cast is unchecked: `Extension` must be the struct that belongs to `id`. Null covers both a
// plug-in without get_extension and one that lacks this extension.
template <typename Extension>
const Extension* extension(const clap_plugin_t* plugin, const char* id) {
    return plugin->get_extension != nullptr ? static_cast<const Extension*>(plugin->get_extension(plugin, id))
                                            : nullptr;
}

} // namespace

// Main thread only. The handler is loaded again because a stored request may be delivered after
// the handler was removed.
void ClapPlugin::Impl::deliverResize(std::uint32_t width, std::uint32_t height) {
    ResizeHandler handler = resizeHandler.load(std::memory_order_acquire);
    if (handler == nullptr) return;
    handler(resizeContext.load(std::memory_order_acquire), width, height);
    // Checked after the handler has run, since the handler may have closed the editor. The plug-in
    // is told the size only once the application has dealt with it.
    if (editorOpen && gui != nullptr && gui->set_size != nullptr) gui->set_size(plugin, width, height);
}

// Clearing the maps makes a second call harmless and leaves no handle that could be removed twice.
void ClapPlugin::Impl::dropLoopRegistrations() {
    if (loop == nullptr) return;
    for (const auto& [id, handle] : timers) loop->removeTimer(handle);
    for (const auto& [fd, handle] : fdWatches) loop->removeFdWatch(handle);
    timers.clear();
    fdWatches.clear();
}

// Undoes load and later use in reverse order, each step only if its flag says it was reached. When
// activation fails, for example, `activated` is still false and only destroy runs.
void ClapPlugin::ImplDelete::operator()(Impl* impl) const noexcept {
    if (impl->plugin != nullptr) {
        if (impl->editorOpen) impl->closeEditorNow();
        if (impl->processing) impl->plugin->stop_processing(impl->plugin);
        if (impl->activated) impl->plugin->deactivate(impl->plugin);
        impl->plugin->destroy(impl->plugin);
        impl->plugin = nullptr;
    }
    // What the plug-in left registered would otherwise call into freed memory.
    impl->dropLoopRegistrations();
    delete impl;
}

ClapPlugin::ClapPlugin(std::unique_ptr<Impl, ImplDelete> impl) noexcept : impl_(std::move(impl)) {}

ClapPlugin::~ClapPlugin() = default;

// Every early return hands the half-built instance to ImplDelete, so the position of each step
// decides what is undone. The order is host table, creation, init, extension tables, ports,
// activation, then latency and parameters.
std::unique_ptr<ClapPlugin> ClapPlugin::load(const std::string& bundlePath, const std::string& pluginId,
                                             std::string& error) {
    const clap_plugin_entry_t* entry = clap::entry(bundlePath, error);
    if (entry == nullptr) return nullptr;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) {
        error = "The bundle has no plug-in factory";
        return nullptr;
    }

    // The plug-in keeps the address of `s.host`, so the instance lives on the heap and only its
    // owning pointer moves.
    std::unique_ptr<Impl, ImplDelete> impl(new Impl);
    Impl& s = *impl;
    s.host.clap_version = clap::kHostVersion;
    s.host.host_data = &s;
    s.host.name = clap::kHostName;
    s.host.vendor = clap::kHostVendor;
    s.host.url = clap::kHostUrl;
    s.host.version = clap::kHostVersionText;
    s.host.get_extension = hostExtension;
    s.host.request_restart = requestRestart;
    s.host.request_process = requestProcess;
    s.host.request_callback = requestCallback;
    // The host table and event lists are complete before the plug-in exists, since it may call
    // back during its own creation.
    s.wireEvents();

    const std::uint32_t count = factory->get_plugin_count ? factory->get_plugin_count(factory) : 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        const clap_plugin_descriptor_t* d =
            factory->get_plugin_descriptor ? factory->get_plugin_descriptor(factory, index) : nullptr;
        // Without a match the role stays AudioEffect. The loop doesn't stop at a match, so with
        // duplicate ids the last one sets the role.
        if (d == nullptr || d->id == nullptr || pluginId != d->id) continue;
        std::string ignored;
        s.role = roleFor(d->features, ignored);
    }

    const clap_plugin_t* plugin =
        factory->create_plugin ? factory->create_plugin(factory, &s.host, pluginId.c_str()) : nullptr;
    if (plugin == nullptr) {
        error = "The plug-in couldn't be created";
        return nullptr;
    }
    // `s.plugin` is still null here, so on this return the deleter makes no plug-in call but still
    // removes timers and descriptors that init registered.
    if (!plugin->init(plugin)) {
        // Not through the deleter's full path: an uninitialised plug-in is only destroyed.
        plugin->destroy(plugin);
        error = "The plug-in couldn't be created";
        return nullptr;
    }
    // From here on the deleter owns the plug-in, and the later failures need no destroy of their
    // own.
    s.plugin = plugin;

    s.params = extension<clap_plugin_params_t>(plugin, CLAP_EXT_PARAMS);
    s.stateExt = extension<clap_plugin_state_t>(plugin, CLAP_EXT_STATE);
    s.gui = extension<clap_plugin_gui_t>(plugin, CLAP_EXT_GUI);
    s.latencyExt = extension<clap_plugin_latency_t>(plugin, CLAP_EXT_LATENCY);
    s.render = extension<clap_plugin_render_t>(plugin, CLAP_EXT_RENDER);
    s.presetLoad = extension<clap_plugin_preset_load_t>(plugin, CLAP_EXT_PRESET_LOAD);
    if (s.presetLoad == nullptr) s.presetLoad = extension<clap_plugin_preset_load_t>(plugin, CLAP_EXT_PRESET_LOAD_COMPAT);
    s.bundlePath = bundlePath;
    s.pluginId = pluginId;

    if (const auto* ports = extension<clap_plugin_audio_ports_t>(plugin, CLAP_EXT_AUDIO_PORTS)) {
        std::uint32_t nextBuffer = 0;
        // Runs for inputs, then outputs, over one shared `nextBuffer`. With two stereo inputs and
        // a stereo output, the inputs take buffers 0 to 3 and the output 4 and 5.
        auto setUp = [&](bool input, auto& records, auto& channels, std::uint32_t& portCount) {
            portCount = std::min(ports->count(plugin, input), clap::kMaxPorts);
            for (std::uint32_t port = 0; port < portCount; ++port) {
                // Filled in before the port is queried, so a port whose query fails keeps its
                // place in the list with 0 channels.
                records[port] = clap_audio_buffer_t{channels[port].data(), nullptr, 0, 0, 0};
                clap_audio_port_info_t info{};
                if (!ports->get(plugin, port, input, &info)) continue;
                // A port never reports more channels than the pool gave it buffers for.
                const std::uint32_t wanted = std::min(info.channel_count, clap::kMaxPortChannels);
                std::uint32_t given = 0;
                // Once the pool is used up, a port gets fewer channels, down to 0: eight inputs of
                // eight channels take all 64 buffers.
                while (given < wanted && nextBuffer < clap::kPoolBuffers)
                    channels[port][given++] = s.pool[nextBuffer++].data();
                records[port].channel_count = given;
            }
        };
        setUp(true, s.inputs, s.inputChannels, s.inputCount);
        setUp(false, s.outputs, s.outputChannels, s.outputCount);
    }
    // Also catches a plug-in without the audio-ports extension, whose counts stay 0. A note effect
    // may do without audio.
    if (s.outputCount == 0 && s.role != Role::NoteEffect) {
        error = "The plug-in has no audio output";
        return nullptr;
    }

    if (const auto* notes = extension<clap_plugin_note_ports_t>(plugin, CLAP_EXT_NOTE_PORTS)) {
        clap_note_port_info_t info{};
        if (notes->count(plugin, true) >= 1 && notes->get(plugin, 0, true, &info)) {
            s.hasNoteInput = true;
            // Of the two low bits, CLAP is 1 and MIDI is 2. A port with 2 is MIDI only; one with 3
            // speaks MIDI but also takes CLAP events, so `midiOnly` is false.
            s.midiOnly = (info.supported_dialects & 3u) == CLAP_NOTE_DIALECT_MIDI;
            s.speaksMidi = (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) != 0;
        }
    }

    // The upper limit equals the length of a pool buffer, so the longest block fits.
    if (!plugin->activate(plugin, clap::kSampleRate, 1, kMaxFrames)) {
        error = "The plug-in couldn't be activated";
        return nullptr;
    }
    s.activated = true;
    // Read after activation because the latency may depend on the sample rate.
    if (s.latencyExt != nullptr) s.latency = s.latencyExt->get(plugin);
    s.readParameters();

    return std::unique_ptr<ClapPlugin>(new ClapPlugin(std::move(impl)));
}

} // namespace quorl::platform
