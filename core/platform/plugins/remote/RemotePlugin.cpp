#include "core/platform/plugins/remote/RemotePlugin.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/platform/plugins/remote/HostErrorLog.h"
#include "core/platform/plugins/remote/RemoteDescription.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"

namespace quorl::platform {

namespace {

using instrument::MidiEvent;
using remote::Message;
using namespace std::chrono_literals;

constexpr std::int32_t kWaitingForLoaded = 0;
constexpr std::int32_t kRunning = 1;
constexpr std::int32_t kEnded = 2;

constexpr std::size_t kMaxReleases = 256;

// How long the audio thread looks at the answer word before it sleeps on it.
constexpr double kLookSeconds = 50e-6;

inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
constexpr std::uint32_t kRampFrames = 64;
// The display cache is emptied, not trimmed, once it passes this many entries.
constexpr std::size_t kDisplayCacheLimit = 8192;
constexpr auto kDisplayTimeout = 150ms;
constexpr auto kConvertTimeout = 250ms;
constexpr auto kStateTimeout = 3000ms;
constexpr auto kOfflineTimeout = 5000ms;
constexpr auto kResetTimeout = 5000ms;

constexpr const char* kStoppedText = "The plug-in stopped working";
constexpr const char* kNotRespondingText = "The plug-in stopped responding";

// A host that has served none of this many blocks in a row, the engine asking all the while for
// at least this long, is taken to be stuck for good. Both must hold: a burst of blocks asked
// back to back can all find a healthy host busy, and one long offline block is no run.
constexpr std::uint32_t kHungBlocks = 100;
constexpr double kHungSeconds = 3.0;
// A host that has held one block this long is stuck whether or not blocks are still asked for
// (its device removed, the engine stopped): longer than an offline block may take.
constexpr auto kHeldTooLong = 15s;
// How often the reader looks for a host that stopped answering while no message comes.
constexpr int kWatchMilliseconds = 100;
constexpr const char* kLoadFailedText = "The plug-in couldn't be loaded";

// Releases that must reach the plug-in even when the block that held them did not: note offs,
// all notes off, and the sustain pedal let go.
bool isRelease(const MidiEvent& e) noexcept {
    return e.kind == MidiEvent::kNoteOff || e.kind == MidiEvent::kAllNotesOff ||
           (e.kind == MidiEvent::kControlChange && e.data1 == 64 && e.data2 < 64);
}

// The bit of a signal in the pending masks of /proc/<pid>/status.
constexpr unsigned long long signalBit(int signal) { return 1ULL << (signal - 1); }
// The kernel's flag of a task inside its exit, in the flags field of /proc/<pid>/stat.
constexpr unsigned long kExitingFlag = 0x4;

// Whether an unreaped child of this process has ended or is ending: a zombie, inside its exit,
// or holding a kill it has not acted on yet. A kill lands when the child next runs, and its
// channel closes only once it has let go of its memory, which for a large host takes a while:
// meanwhile it looks alive on the channel.
bool processEnding(pid_t child) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
        return true;
    const std::string folder = "/proc/" + std::to_string(child);
    if (std::FILE* stat = std::fopen((folder + "/stat").c_str(), "r")) {
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // "pid (name) state ppid pgrp session tty tpgid flags ...": the name may hold anything.
        const char* after = read ? std::strrchr(line, ')') : nullptr;
        char state = 0;
        unsigned long flags = 0;
        if (after != nullptr && std::sscanf(after + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) == 2 &&
            (state == 'Z' || state == 'X' || (flags & kExitingFlag) != 0))
            return true;
    }
    std::FILE* status = std::fopen((folder + "/status").c_str(), "r");
    if (status == nullptr) return false;  // reaped meanwhile: the caller finds it stopped
    bool killed = false;
    char line[256];
    while (!killed && std::fgets(line, sizeof line, status) != nullptr) {
        unsigned long long mask = 0;
        if (std::sscanf(line, "SigPnd: %llx", &mask) == 1 || std::sscanf(line, "ShdPnd: %llx", &mask) == 1)
            killed = (mask & signalBit(SIGKILL)) != 0;
    }
    std::fclose(status);
    return killed;
}

bool carriesKey(const MidiEvent& e) noexcept {
    return e.kind == MidiEvent::kNoteOn || e.kind == MidiEvent::kNoteOff || e.kind == MidiEvent::kNoteTuning ||
           e.kind == MidiEvent::kPolyPressure;
}

} // namespace

struct RemotePlugin::Impl {
    explicit Impl(const LaunchOptions& s) : options(s) {}

    // Set at launch, changed only by restart and destruction.
    LaunchOptions options;
    int memory = -1;
    remote::Block* block = nullptr;
    int socket = -1;  // under the send lock once the reader runs
    std::thread reader;

    // Shared with the audio thread.
    std::atomic<std::int32_t> renderState{kWaitingForLoaded};
    std::atomic<bool> offline{false};
    std::atomic<bool> sidechain{false};
    std::atomic<std::uint32_t> auxPairs{0};
    std::atomic<std::uint32_t> latencyApplied{0};
    std::atomic<std::uint32_t> latencyReported{0};
    std::atomic<std::uint32_t> restartFlags{0};
    std::atomic<std::uint64_t> lateBlocks{0};
    // Blocks in a row the running host did not serve (late or still busy); the audio thread
    // only counts, the reader thread judges.
    std::atomic<std::uint32_t> missedBlocks{0};
    std::atomic<std::uint64_t> missingSince{0};  // host ticks of the first block of the run
    std::atomic<bool> editorVisible{false};
    std::atomic<bool> stopping{false};

    // Under the state lock.
    mutable std::mutex stateLock;
    mutable std::condition_variable replyArrived;
    pid_t pid = -1;  // above 0 only while this proxy has a host it has not reaped
    std::uint8_t status = kLoading;
    std::string statusText = "Loading";
    std::chrono::steady_clock::time_point loadingSince{};
    bool notResponding = false;  // the host was ended for not answering
    // Reader thread: the block the running host holds, and since when.
    std::optional<std::uint32_t> heldRequest;
    std::chrono::steady_clock::time_point heldSince{};
    bool statusChanged = false;
    bool hasEditor = false;
    std::map<std::uint32_t, std::vector<std::uint8_t>> replies;
    std::set<std::uint32_t> awaited;  // ids whose request still waits; other replies are dropped
    std::uint32_t nextRequest = 1;
    std::optional<std::vector<Parameter>> pendingParameters;
    std::vector<Parameter> parameters;
    std::unordered_map<std::uint32_t, double> values;
    std::map<std::uint32_t, double> changes;
    remote::DisplayCache displayCache;
    std::vector<Gesture> gestures;
    std::vector<Preset> presets;
    std::vector<WindowEvent> windowEvents;
    std::vector<std::uint8_t> lastState;
    std::uint64_t stateVersion = 0;  // raised by every setState and setRendering, under the state lock
    bool rendering = false;

    std::mutex sendLock;

    // Audio-thread scratch.
    std::array<remote::Point, remote::kMaxPoints> automation{};
    std::size_t automationCount = 0;
    std::array<float, remote::kMaxFrames> dryLeft{};
    std::array<float, remote::kMaxFrames> dryRight{};
    bool previousWet = false;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    std::array<MidiEvent, kMaxReleases> releases{};
    std::size_t releaseCount = 0;

    bool start(std::string& error);
    bool ending(pid_t child);
    void read();
    bool stuck();
    void handle(Message message, std::uint32_t requestId, const std::vector<std::uint8_t>& payload);
    void handleLoaded(const std::vector<std::uint8_t>& payload);
    void insertDisplay(std::uint32_t id, double value, std::string text);
    void pushWindowEvent(const WindowEvent& event);
    bool send(Message message, std::uint32_t requestId, std::span<const std::uint8_t> payload);
    std::optional<std::vector<std::uint8_t>> request(Message message, const remote::Writer& payload,
                                                     std::chrono::milliseconds timeout);
    bool convert(std::uint32_t id, std::uint32_t direction, double in, double& out);
    void closeChannel(bool quit);
    void reap(bool kill);
    void stop();

    // Audio thread.
    bool hostFree() const noexcept {
        return renderState.load(std::memory_order_acquire) == kRunning &&
               remote::loadAcquire(block->done) == remote::loadAcquire(block->request);
    }
    void fillCommon(const PluginProcessor& processor, remote::Call call, std::uint32_t s, std::uint32_t n,
                    std::span<const MidiEvent> events) noexcept;
    bool roundTrip(std::uint32_t frames) noexcept;
    void releasesFromBlock() noexcept;
    void countServed(bool served) noexcept;
    void renderChunk(const PluginProcessor& processor, std::span<const MidiEvent> events, float* left,
                     float* right, std::uint32_t s, std::uint32_t n) noexcept;
};

// ---- start, reader and messages ------------------------------------------------------------

bool RemotePlugin::Impl::start(std::string& error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = "Couldn't open a channel to the plug-in host";
        return false;
    }
    const std::vector<std::string> arguments = {options.path,   "--format", options.format,   "--bundle", options.bundle,
                                                "--id",      options.pluginId, "--name", options.name};
    const std::vector<std::string> environment = remote::mergeEnvironment(remote::currentEnvironment(), options.environment);
    pid_t child = -1;
    const int errors = remote::HostErrorLog::open(remote::HostErrorLog::tag(options.path, options.bundle));
    const int failure = remote::spawnHost(options.path, arguments, environment, pair[1], memory, errors, child);
    close(pair[1]);
    if (errors >= 0) close(errors);
    if (failure != 0) {
        close(pair[0]);
        error = "Couldn't start the plug-in host (" + std::system_category().message(failure) + ")";
        return false;
    }
    {
        std::lock_guard lock(sendLock);
        socket = pair[0];
    }
    stopping.store(false, std::memory_order_release);
    {
        std::lock_guard lock(stateLock);
        pid = child;
        status = kLoading;
        statusText = "Loading";
        statusChanged = true;
        loadingSince = std::chrono::steady_clock::now();
        notResponding = false;
    }
    missedBlocks.store(0, std::memory_order_relaxed);
    heldRequest.reset();
    reader = std::thread([this] { read(); });
    return true;
}

// Whether the running host `child` has ended or is ending, by its process or by its channel.
bool RemotePlugin::Impl::ending(pid_t child) {
    if (child <= 0 || processEnding(child)) return true;
    std::lock_guard lock(sendLock);
    if (socket < 0) return true;
    pollfd watched{socket, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void RemotePlugin::Impl::read() {
    Message message{};
    std::uint32_t requestId = 0;
    std::vector<std::uint8_t> payload;
    // The socket does not change while this thread runs: it is closed only after the join.
    const int channel = socket;
    for (;;) {
        // Looked at between messages too: a host whose render thread is stuck may still talk.
        // Ended, its channel closes and this loop ends as it does for a crash.
        if (stuck()) {
            std::lock_guard lock(stateLock);
            if (pid > 0) ::kill(pid, SIGKILL);
        }
        pollfd watched{channel, POLLIN, 0};
        const int ready = ::poll(&watched, 1, kWatchMilliseconds);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0 || !remote::receiveFrame(channel, message, requestId, payload)) break;
        handle(message, requestId, payload);
    }

    renderState.store(kEnded, std::memory_order_release);
    editorVisible.store(false, std::memory_order_relaxed);
    {
        std::lock_guard lock(stateLock);
        if (!stopping.load(std::memory_order_acquire) && status != kFailed) {
            status = kStopped;
            statusText = notResponding ? kNotRespondingText : kStoppedText;
            statusChanged = true;
        }
    }
    replyArrived.notify_all();
    if (!stopping.load(std::memory_order_acquire)) reap(false);
}

// Whether the host has stopped answering: still loading past the load deadline, or running and
// missing block after block, or holding one block far too long. Marks it so once; false for a
// host already marked.
bool RemotePlugin::Impl::stuck() {
    const auto now = std::chrono::steady_clock::now();
    const bool running = renderState.load(std::memory_order_acquire) == kRunning;
    const bool missing = running && missedBlocks.load(std::memory_order_acquire) >= kHungBlocks &&
                         remote::hostTicks() - missingSince.load(std::memory_order_relaxed) >=
                             remote::ticksForSeconds(kHungSeconds);
    const std::uint32_t request = remote::loadAcquire(block->request);
    if (!running || remote::loadAcquire(block->done) == request) {
        heldRequest.reset();
    } else if (heldRequest != request) {
        heldRequest = request;
        heldSince = now;
    }
    const bool held = heldRequest && now - heldSince >= kHeldTooLong;
    std::lock_guard lock(stateLock);
    if (notResponding || stopping.load(std::memory_order_acquire)) return false;
    const bool loadingTooLong = status == kLoading && now - loadingSince >= options.loadDeadline;
    if (!missing && !held && !loadingTooLong) return false;
    notResponding = true;
    return true;
}

void RemotePlugin::Impl::handle(Message message, std::uint32_t requestId, const std::vector<std::uint8_t>& payload) {
    remote::Reader r(payload);
    switch (message) {
    case Message::Loaded:
        handleLoaded(payload);
        break;
    case Message::LoadFailed: {
        std::string text = r.text();
        std::lock_guard lock(stateLock);
        status = kFailed;
        statusText = (r.good() && !text.empty()) ? std::move(text) : std::string(kLoadFailedText);
        statusChanged = true;
        break;
    }
    case Message::Reply: {
        {
            std::lock_guard lock(stateLock);
            // A reply whose request gave up is dropped, so a host cannot make the table grow.
            if (!awaited.contains(requestId)) break;
            replies[requestId] = payload;
        }
        replyArrived.notify_all();
        break;
    }
    case Message::Changes: {
        std::lock_guard lock(stateLock);
        const std::uint32_t count = r.u32();
        for (std::uint32_t i = 0; i < count && r.good(); ++i) {
            const std::uint32_t id = r.u32();
            const double value = r.f64();
            std::string text = r.text();
            if (!r.good()) break;
            values[id] = value;
            changes[id] = value;
            insertDisplay(id, value, std::move(text));
        }
        break;
    }
    case Message::Gestures: {
        std::lock_guard lock(stateLock);
        const std::uint32_t count = r.u32();
        for (std::uint32_t i = 0; i < count && r.good(); ++i) {
            const std::uint32_t id = r.u32();
            const bool began = r.u32() != 0;
            if (!r.good()) break;
            gestures.push_back({id, began});
        }
        break;
    }
    case Message::Restart: {
        if (payload.size() < 8) break;
        const std::uint32_t flags = r.u32();
        latencyReported.store(r.u32(), std::memory_order_relaxed);
        restartFlags.fetch_or(flags & (kRestartLatency | kRestartParameters), std::memory_order_acq_rel);
        break;
    }
    case Message::Presets: {
        std::vector<Preset> list;
        if (!remote::readPresets(r, list)) break;
        std::lock_guard lock(stateLock);
        presets = std::move(list);
        break;
    }
    case Message::EditorShown: {
        const bool visible = r.u32() != 0;
        // The event is queued before the flag turns, so whoever sees the flag finds the event.
        pushWindowEvent({visible ? WindowEvent::kShown : WindowEvent::kHidden, 0, 0, 0, 0});
        editorVisible.store(visible, std::memory_order_release);
        break;
    }
    case Message::WindowClicked:
        pushWindowEvent({WindowEvent::kClicked, 0, 0, 0, 0});
        break;
    case Message::Key: {
        if (payload.size() < 16) break;
        WindowEvent event{WindowEvent::kKey, 0, 0, 0, 0};
        event.a = r.u32();
        event.b = r.i32();
        event.flags = r.u32();
        event.character = r.u32();
        pushWindowEvent(event);
        break;
    }
    case Message::MenuChoice: {
        if (payload.size() < 8) break;
        WindowEvent event{WindowEvent::kMenuChoice, 0, 0, 0, 0};
        event.a = r.u32();
        event.b = r.i32();
        pushWindowEvent(event);
        break;
    }
    default:
        break;
    }
}

void RemotePlugin::Impl::handleLoaded(const std::vector<std::uint8_t>& payload) {
    // The whole description is read before anything changes: a short one is ignored entirely.
    remote::Description d;
    if (!remote::readDescription(payload, d)) return;
    sidechain.store(d.acceptsSidechain, std::memory_order_relaxed);
    auxPairs.store(d.auxPairs, std::memory_order_relaxed);
    latencyReported.store(d.latency, std::memory_order_relaxed);
    latencyApplied.store(d.latency, std::memory_order_relaxed);
    {
        std::lock_guard lock(stateLock);
        hasEditor = d.hasEditor;
        pendingParameters = std::move(d.parameters);
        values = std::move(d.values);
        displayCache = std::move(d.displayCache);
        presets = std::move(d.presets);
    }
    // The kept state and the rendering flag reach the new host before anyone can see it
    // ready, so a caller who waits for ready and then reads the state reads the one it set.
    // A state or flag set meanwhile is sent again, the flag then either way (the send lock is
    // never taken under the state lock).
    for (bool again = false;; again = true) {
        std::vector<std::uint8_t> state;
        bool renderingNow = false;
        std::uint64_t version = 0;
        {
            std::lock_guard lock(stateLock);
            state = lastState;
            renderingNow = rendering;
            version = stateVersion;
        }
        if (!state.empty()) send(Message::SetState, 0, remote::Writer().blob(state).span());
        if (renderingNow || again) send(Message::SetRendering, 0, remote::Writer().u32(renderingNow ? 1 : 0).span());
        std::lock_guard lock(stateLock);
        if (version != stateVersion) continue;
        status = kReady;
        statusText = "Ready";
        statusChanged = true;
        break;
    }
    // The words keep their values across restarts; a late call of an earlier host is forgotten.
    remote::storeSequential(block->done, remote::loadAcquire(block->request));
    missedBlocks.store(0, std::memory_order_relaxed);
    renderState.store(kRunning, std::memory_order_release);
}

void RemotePlugin::Impl::insertDisplay(std::uint32_t id, double value, std::string text) {
    std::int64_t key = 0;
    if (!remote::displayKey(value, key)) return;
    const auto found = displayCache.find({id, key});
    if (found != displayCache.end()) {
        found->second = std::move(text);
        return;
    }
    if (displayCache.size() > kDisplayCacheLimit) displayCache.clear();
    displayCache.emplace(std::make_pair(id, key), std::move(text));
}

void RemotePlugin::Impl::pushWindowEvent(const WindowEvent& event) {
    std::lock_guard lock(stateLock);
    windowEvents.push_back(event);
}

// ---- sending and requests ------------------------------------------------------------------

bool RemotePlugin::Impl::send(Message message, std::uint32_t requestId, std::span<const std::uint8_t> payload) {
    std::lock_guard lock(sendLock);
    if (socket < 0) return false;
    return remote::sendFrame(socket, message, requestId, payload);
}

std::optional<std::vector<std::uint8_t>> RemotePlugin::Impl::request(Message message, const remote::Writer& payload,
                                                                     std::chrono::milliseconds timeout) {
    if (renderState.load(std::memory_order_acquire) == kEnded) return std::nullopt;
    std::uint32_t id;
    {
        std::lock_guard lock(stateLock);
        id = nextRequest++;
        if (nextRequest == 0) nextRequest = 1;
        awaited.insert(id);
    }
    const bool sent = send(message, id, payload.span());
    std::unique_lock lock(stateLock);
    std::optional<std::vector<std::uint8_t>> answer;
    if (sent) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        replyArrived.wait_until(lock, deadline, [&] {
            return replies.contains(id) || renderState.load(std::memory_order_acquire) == kEnded;
        });
        const auto found = replies.find(id);
        if (found != replies.end()) {
            answer = std::move(found->second);
            replies.erase(found);
        }
    }
    awaited.erase(id);
    return answer;
}

bool RemotePlugin::Impl::convert(std::uint32_t id, std::uint32_t direction, double in, double& out) {
    const auto answer = request(Message::Convert, remote::Writer().u32(id).u32(direction).f64(in), kConvertTimeout);
    if (!answer || answer->size() < 12) return false;
    remote::Reader r(*answer);
    const std::uint32_t result = r.u32();
    const double value = r.f64();
    if (result == 0) return false;
    out = value;
    return true;
}

// ---- restart and destruction ---------------------------------------------------------------

void RemotePlugin::Impl::closeChannel(bool quit) {
    {
        std::lock_guard lock(sendLock);
        if (socket >= 0) {
            if (quit) remote::sendFrame(socket, Message::Quit, 0, {});
            shutdown(socket, SHUT_RDWR);
        }
    }
    if (reader.joinable()) reader.join();
    std::lock_guard lock(sendLock);
    if (socket >= 0) close(socket);
    socket = -1;
}

void RemotePlugin::Impl::reap(bool kill) {
    pid_t child;
    {
        std::lock_guard lock(stateLock);
        child = pid;
    }
    // Only a host this proxy started and has not reaped yet is ever waited for or signalled:
    // -1 would signal every process the user may signal, and a reaped id may belong to
    // another process by now.
    if (child <= 0) return;
    bool ended = false;
    for (int attempt = 0; attempt < 50 && !ended; ++attempt) {
        int status = 0;
        const pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child || (result < 0 && errno == ECHILD)) {
            ended = true;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (!ended) {
        if (!kill) return;
        ::kill(child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::lock_guard lock(stateLock);
    pid = -1;
}

void RemotePlugin::Impl::stop() {
    stopping.store(true, std::memory_order_release);
    renderState.store(kEnded, std::memory_order_release);
    closeChannel(true);
    reap(true);
    remote::unmapBlock(block);
    block = nullptr;
    if (memory >= 0) close(memory);
    memory = -1;
}

// ---- render path ---------------------------------------------------------------------------

void RemotePlugin::Impl::fillCommon(const PluginProcessor& processor, remote::Call call, std::uint32_t s,
                                    std::uint32_t n, std::span<const MidiEvent> events) noexcept {
    remote::Block& b = *block;
    b.call = static_cast<std::uint32_t>(call);
    b.frames = n;
    if (processor.transport != nullptr) b.transport = *processor.transport;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < releaseCount && count < remote::kMaxEvents; ++i) {
        b.events[count] = releases[i];
        b.events[count++].frame = 0;
    }
    for (const MidiEvent& e : events) {
        if (count == remote::kMaxEvents) break;
        if (e.frame < s || e.frame - s >= n) continue;
        b.events[count] = e;
        b.events[count++].frame = e.frame - s;
    }
    b.eventCount = count;
    std::uint32_t points = 0;
    for (std::size_t i = 0; i < automationCount; ++i) {
        const remote::Point& p = automation[i];
        if (p.frame < s || p.frame - s >= n) continue;
        b.points[points++] = {p.id, p.frame - s, p.value};
    }
    b.pointCount = points;
}

bool RemotePlugin::Impl::roundTrip(std::uint32_t frames) noexcept {
    remote::Block& b = *block;
    const std::uint32_t before = remote::loadAcquire(b.request);
    const std::uint32_t after = before + 1;
    remote::storeRelease(b.request, after);
    remote::wake(b.request);
    const double allowance = offline.load(std::memory_order_relaxed) ? 10.0 : frames * 0.8 / 48000.0;
    const std::uint64_t now = remote::hostTicks();
    const std::uint64_t deadline = now + remote::ticksForSeconds(allowance);
    // Most blocks come back within tens of microseconds. Sleeping in the kernel for them costs a
    // wake-up of a sleeping processor on the way back, which on an idle (or virtual) machine is
    // longer than the block itself, so look at the word for a short while first.
    const std::uint64_t lookUntil = std::min(deadline, now + remote::ticksForSeconds(kLookSeconds));
    while (remote::loadAcquire(b.done) == before && remote::hostTicks() < lookUntil) relax();
    if (remote::waitChange(b.done, before, deadline) && remote::loadAcquire(b.done) == after) return true;
    lateBlocks.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void RemotePlugin::Impl::countServed(bool served) noexcept {
    if (served) {
        missedBlocks.store(0, std::memory_order_relaxed);
    } else if (renderState.load(std::memory_order_relaxed) == kRunning) {
        // The time is stored before the count leaves 0, so whoever sees a run sees its start.
        if (missedBlocks.load(std::memory_order_relaxed) == 0) missingSince.store(remote::hostTicks(), std::memory_order_relaxed);
        missedBlocks.fetch_add(1, std::memory_order_release);
    }
}

void RemotePlugin::Impl::releasesFromBlock() noexcept {
    const remote::Block& b = *block;
    releaseCount = 0;
    const std::uint32_t count = std::min(b.eventCount, remote::kMaxEvents);
    for (std::uint32_t i = 0; i < count && releaseCount < kMaxReleases; ++i) {
        if (!isRelease(b.events[i])) continue;
        releases[releaseCount] = b.events[i];
        releases[releaseCount++].frame = 0;
    }
}

void RemotePlugin::Impl::renderChunk(const PluginProcessor& processor, std::span<const MidiEvent> events,
                                     float* left, float* right, std::uint32_t s, std::uint32_t n) noexcept {
    if (options.role == Role::Instrument) {
        std::fill_n(dryLeft.data(), n, 0.0f);
        std::fill_n(dryRight.data(), n, 0.0f);
    } else {
        std::copy_n(left, n, dryLeft.data());
        std::copy_n(right, n, dryRight.data());
    }
    const std::uint32_t ramp = std::min(kRampFrames, n);
    bool wet = false;
    if (hostFree()) {
        remote::Block& b = *block;
        fillCommon(processor, remote::Call::Process, s, n, events);
        std::copy_n(left, n, b.left);
        std::copy_n(right, n, b.right);
        const auto& side = processor.sidechainBuffers[0];
        if (side[0] != nullptr && side[1] != nullptr) {
            b.hasSidechain = 1;
            std::copy_n(side[0] + s, n, b.sidechainLeft);
            std::copy_n(side[1] + s, n, b.sidechainRight);
        } else {
            b.hasSidechain = 0;
        }
        const std::uint64_t buffers =
            processor.auxiliaryOutputBuffers == nullptr ? 0 : processor.auxiliaryOutputBufferCount;
        const std::uint32_t pairs =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(auxPairs.load(std::memory_order_relaxed), buffers / 2));
        b.auxPairs = pairs;
        if (roundTrip(n)) {
            releaseCount = 0;
            std::copy_n(b.left, n, left);
            std::copy_n(b.right, n, right);
            for (std::uint32_t k = 0; k < pairs; ++k) {
                for (int c = 0; c < 2; ++c) {
                    float* into = processor.auxiliaryOutputBuffers[2 * k + static_cast<std::uint32_t>(c)];
                    if (into == nullptr) continue;
                    into += s;
                    const float* from = b.aux[k][c];
                    for (std::uint32_t i = 0; i < n; ++i) into[i] += from[i];
                }
            }
            if (!previousWet) {
                for (std::uint32_t i = 0; i < ramp; ++i) {
                    const float t = static_cast<float>(i + 1) / static_cast<float>(ramp + 1);
                    left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * t;
                    right[i] = dryRight[i] + (right[i] - dryRight[i]) * t;
                }
            }
            wet = true;
        } else {
            releasesFromBlock();
        }
    } else {
        for (const MidiEvent& e : events) {
            if (releaseCount == kMaxReleases) break;
            if (e.frame < s || e.frame - s >= n || !isRelease(e)) continue;
            releases[releaseCount] = e;
            releases[releaseCount++].frame = 0;
        }
    }
    if (!wet) {
        std::copy_n(dryLeft.data(), n, left);
        std::copy_n(dryRight.data(), n, right);
        if (previousWet) {
            for (std::uint32_t i = 0; i < ramp; ++i) {
                const float t = static_cast<float>(i + 1) / static_cast<float>(ramp + 1);
                left[i] = lastLeft + (dryLeft[i] - lastLeft) * t;
                right[i] = lastRight + (dryRight[i] - lastRight) * t;
            }
        }
    }
    countServed(wet);
    previousWet = wet;
    if (n != 0) {
        lastLeft = left[n - 1];
        lastRight = right[n - 1];
    }
}

// ---- RemotePlugin --------------------------------------------------------------------------

RemotePlugin::RemotePlugin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RemotePlugin::~RemotePlugin() { impl_->stop(); }

std::unique_ptr<RemotePlugin> RemotePlugin::launch(const LaunchOptions& options, std::string& error) {
    if (options.format != "vst3" && options.format != "clap" && options.format != "au") {
        error = "Only VST3, CLAP and version 2 Audio Unit plug-ins run in a host process";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(options);
    const int memory = remote::createSharedMemory();
    if (memory < 0) {
        error = "Couldn't make memory to share with the plug-in host";
        return nullptr;
    }
    remote::Block* block = remote::mapBlock(memory, true);
    if (block == nullptr) {
        close(memory);
        error = "Couldn't map memory to share with the plug-in host";
        return nullptr;
    }
    remote::prepareBlock(*block);
    impl->memory = memory;
    impl->block = block;
    if (!impl->start(error)) {
        remote::unmapBlock(block);
        close(memory);
        return nullptr;
    }
    return std::unique_ptr<RemotePlugin>(new RemotePlugin(std::move(impl)));
}

std::uint8_t RemotePlugin::status() const {
    std::lock_guard lock(impl_->stateLock);
    return impl_->status;
}

std::string RemotePlugin::statusText() const {
    std::lock_guard lock(impl_->stateLock);
    return impl_->statusText;
}

bool RemotePlugin::takeStatusChange() {
    std::lock_guard lock(impl_->stateLock);
    if (impl_->pendingParameters) {
        impl_->parameters = std::move(*impl_->pendingParameters);
        impl_->pendingParameters.reset();
    }
    return std::exchange(impl_->statusChanged, false);
}

bool RemotePlugin::relaunch(std::string& error) {
    Impl& m = *impl_;
    pid_t child = -1;
    {
        std::lock_guard lock(m.stateLock);
        if (m.status != kFailed && m.status != kStopped) child = m.pid;
    }
    // A host on its way out still reads as loading or ready until its channel closes; it is
    // waited for and replaced like one already seen to stop, so that the restart asked for
    // happens.
    if (child != -1 && !m.ending(child)) {
        // The reader may have seen it go, and reaped it, meanwhile.
        std::lock_guard lock(m.stateLock);
        if (m.status != kFailed && m.status != kStopped) return true;
    }
    m.stopping.store(true, std::memory_order_release);
    m.closeChannel(false);
    m.reap(true);
    m.renderState.store(kWaitingForLoaded, std::memory_order_release);
    return m.start(error);
}

std::uint64_t RemotePlugin::lateBlocks() const noexcept { return impl_->lateBlocks.load(std::memory_order_relaxed); }

std::int32_t RemotePlugin::processID() const {
    std::lock_guard lock(impl_->stateLock);
    return impl_->pid;
}

void RemotePlugin::showEditor(const std::string& title, std::uint32_t transientFor) {
    impl_->send(Message::ShowEditor, 0, remote::Writer().text(title).u32(transientFor).span());
}

void RemotePlugin::hideEditor() { impl_->send(Message::HideEditor, 0, {}); }

bool RemotePlugin::editorVisible() const noexcept { return impl_->editorVisible.load(std::memory_order_acquire); }

void RemotePlugin::setAccessory(const std::vector<std::string>& presetNames, std::int32_t selectedPreset,
                                const std::vector<std::string>& sidechains, std::int32_t selectedSidechain) {
    remote::Writer w;
    w.u32(static_cast<std::uint32_t>(presetNames.size()));
    for (const std::string& name : presetNames) w.text(name);
    w.i32(selectedPreset);
    w.u32(static_cast<std::uint32_t>(sidechains.size()));
    for (const std::string& name : sidechains) w.text(name);
    w.i32(selectedSidechain);
    impl_->send(Message::SetAccessory, 0, w.span());
}

void RemotePlugin::setAppActive(bool active) {
    impl_->send(Message::SetAppActive, 0, remote::Writer().u32(active ? 1 : 0).span());
}

void RemotePlugin::setAppearance(bool dark) {
    impl_->send(Message::SetAppearance, 0, remote::Writer().u32(dark ? 1 : 0).span());
}

void RemotePlugin::setMusicalKeys(const std::vector<std::uint32_t>& keyCodes) {
    remote::Writer w;
    w.u32(static_cast<std::uint32_t>(keyCodes.size()));
    for (std::uint32_t code : keyCodes) w.u32(code);
    impl_->send(Message::SetMusicalKeys, 0, w.span());
}

std::vector<RemotePlugin::WindowEvent> RemotePlugin::takeWindowEvents() {
    std::lock_guard lock(impl_->stateLock);
    return std::exchange(impl_->windowEvents, {});
}

// PluginProcessor

instrument::PluginProcessor::Role RemotePlugin::role() const noexcept { return impl_->options.role; }

std::uint32_t RemotePlugin::latencyFrames() const noexcept {
    return impl_->latencyApplied.load(std::memory_order_relaxed);
}

bool RemotePlugin::refreshLatency() {
    const std::uint32_t reported = impl_->latencyReported.load(std::memory_order_relaxed);
    return impl_->latencyApplied.exchange(reported, std::memory_order_relaxed) != reported;
}

void RemotePlugin::setOffline(bool offline) {
    impl_->offline.store(offline, std::memory_order_relaxed);
    impl_->request(Message::SetOffline, remote::Writer().u32(offline ? 1 : 0), kOfflineTimeout);
}

void RemotePlugin::reset() { impl_->request(Message::Reset, remote::Writer(), kResetTimeout); }

void RemotePlugin::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                           std::uint32_t frames) noexcept {
    for (std::uint32_t s = 0; s < frames;) {
        const std::uint32_t n = std::min(frames - s, remote::kMaxFrames);
        impl_->renderChunk(*this, events, left + s, right + s, s, n);
        s += n;
    }
    impl_->automationCount = 0;
}

bool RemotePlugin::acceptsSidechain() const noexcept { return impl_->sidechain.load(std::memory_order_relaxed); }

std::size_t RemotePlugin::processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                                       std::uint32_t frames) noexcept {
    Impl& m = *impl_;
    if (frames <= remote::kMaxFrames && m.hostFree()) {
        m.fillCommon(*this, remote::Call::ProcessNotes, 0, frames, in);
        if (m.roundTrip(frames)) {
            m.countServed(true);
            m.releaseCount = 0;
            m.automationCount = 0;
            // The count and the records come from another process: bounded by the block, each
            // frame inside the call and channel and key inside the ranges a note table covers.
            const remote::Block& b = *m.block;
            const std::uint32_t count = std::min(b.outputEventCount, remote::kMaxEvents);
            const std::uint32_t lastFrame = frames == 0 ? 0 : frames - 1;
            std::size_t written = 0;
            for (std::uint32_t i = 0; i < count && written < out.size(); ++i) {
                MidiEvent e = b.outputEvents[i];
                if (e.channel > 15 || (carriesKey(e) && e.data1 > 127)) continue;
                e.frame = std::min(e.frame, lastFrame);
                out[written++] = e;
            }
            return written;
        }
        m.releasesFromBlock();
    }
    if (frames <= remote::kMaxFrames) m.countServed(false);
    m.automationCount = 0;
    const std::size_t count = std::min(in.size(), out.size());
    std::copy_n(in.begin(), count, out.begin());
    return count;
}

void RemotePlugin::automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept {
    Impl& m = *impl_;
    if (m.automationCount == m.automation.size()) return;
    m.automation[m.automationCount++] = {id, frameOffset, value};
}

std::uint32_t RemotePlugin::auxiliaryOutputPairs() const noexcept {
    return impl_->auxPairs.load(std::memory_order_relaxed);
}

// ControllablePlugin

void RemotePlugin::setRendering(bool rendering) {
    {
        std::lock_guard lock(impl_->stateLock);
        impl_->rendering = rendering;
        ++impl_->stateVersion;
    }
    impl_->send(Message::SetRendering, 0, remote::Writer().u32(rendering ? 1 : 0).span());
}

const std::vector<ControllablePlugin::Parameter>& RemotePlugin::parameters() const { return impl_->parameters; }

double RemotePlugin::normalized(std::uint32_t id) const {
    std::lock_guard lock(impl_->stateLock);
    const auto found = impl_->values.find(id);
    return found == impl_->values.end() ? 0.0 : found->second;
}

void RemotePlugin::setNormalized(std::uint32_t id, double value) {
    {
        std::lock_guard lock(impl_->stateLock);
        impl_->values[id] = value;
    }
    impl_->send(Message::SetNormalized, 0, remote::Writer().u32(id).f64(value).span());
}

void RemotePlugin::showValue(std::uint32_t id, double value) {
    {
        std::lock_guard lock(impl_->stateLock);
        impl_->values[id] = value;
    }
    impl_->send(Message::ShowValue, 0, remote::Writer().u32(id).f64(value).span());
}

std::string RemotePlugin::display(std::uint32_t id, double value) const {
    std::int64_t key = 0;
    const bool cacheable = remote::displayKey(value, key);
    if (cacheable) {
        std::lock_guard lock(impl_->stateLock);
        const auto found = impl_->displayCache.find({id, key});
        if (found != impl_->displayCache.end()) return found->second;
    }
    if (const auto answer = impl_->request(Message::Display, remote::Writer().u32(id).f64(value), kDisplayTimeout)) {
        remote::Reader r(*answer);
        std::string text = r.text();
        if (r.good()) {
            std::lock_guard lock(impl_->stateLock);
            impl_->insertDisplay(id, value, text);
            return text;
        }
    }
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%.2f", value);
    return formatted;
}

bool RemotePlugin::toPlain(std::uint32_t id, double value, double& plain) const {
    return impl_->convert(id, 1, value, plain);
}

bool RemotePlugin::fromPlain(std::uint32_t id, double plain, double& value) const {
    return impl_->convert(id, 0, plain, value);
}

std::vector<ControllablePlugin::Change> RemotePlugin::takeChanges() {
    std::lock_guard lock(impl_->stateLock);
    std::vector<Change> list;
    list.reserve(impl_->changes.size());
    for (const auto& [id, value] : impl_->changes) list.push_back({id, value});
    impl_->changes.clear();
    return list;
}

std::uint32_t RemotePlugin::takeRestartFlags() { return impl_->restartFlags.exchange(0, std::memory_order_acq_rel); }

std::vector<ControllablePlugin::Gesture> RemotePlugin::takeGestures() {
    std::lock_guard lock(impl_->stateLock);
    return std::exchange(impl_->gestures, {});
}

bool RemotePlugin::state(std::vector<std::uint8_t>& bytes) const {
    const auto answer = impl_->request(Message::GetState, remote::Writer(), kStateTimeout);
    std::lock_guard lock(impl_->stateLock);
    if (answer) {
        remote::Reader r(*answer);
        std::vector<std::uint8_t> block = r.blob();
        if (!r.good() || block.empty()) return false;
        impl_->lastState = block;
        bytes = std::move(block);
        return true;
    }
    if (impl_->lastState.empty()) return false;
    bytes = impl_->lastState;
    return true;
}

bool RemotePlugin::setState(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);
    {
        std::lock_guard lock(impl_->stateLock);
        impl_->lastState = copy;
        ++impl_->stateVersion;
    }
    if (impl_->send(Message::SetState, 0, remote::Writer().blob(copy).span())) return true;
    // The state is kept and reaches the host in the handling of a later `Loaded`.
    std::lock_guard lock(impl_->stateLock);
    return impl_->status != kReady;
}

std::vector<ControllablePlugin::Preset> RemotePlugin::presets() const {
    std::lock_guard lock(impl_->stateLock);
    return impl_->presets;
}

bool RemotePlugin::loadPreset(std::size_t index) {
    if (index > UINT32_MAX) return false;
    return impl_->send(Message::LoadPreset, 0, remote::Writer().u32(static_cast<std::uint32_t>(index)).span());
}

bool RemotePlugin::hasEditor() const {
    std::lock_guard lock(impl_->stateLock);
    return impl_->hasEditor;
}

bool RemotePlugin::openEditor(void*, std::uint32_t&, std::uint32_t&) { return false; }

void RemotePlugin::closeEditor() { hideEditor(); }

void RemotePlugin::setResizeHandler(ResizeHandler, void*) {}

} // namespace quorl::platform
