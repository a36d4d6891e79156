// A stand-in for the plug-in host program, for the proxy's tests and benchmark: the host side of
// the protocol (start-up checks, Loaded or LoadFailed, replies, the change poll, the render loop
// on the shared block, Quit) around a scripted plug-in chosen by "--id":
//   pass   an effect that passes its input through
//   gain   an effect that scales by parameter 7 (automated per frame)
//   notes  a note effect that moves every note up an octave
//   synth  an instrument that marks each note on with +1 in the left channel at its frame and
//          each release (note off, all notes off, pedal up) with +1 in the right channel
//   side   an effect that adds its sidechain to its input and writes extra pairs 1 and 2 with
//          0.125 and 0.25
//   probe  never loads: its LoadFailed text lists its open descriptors and its PATH variables
// Every plug-in has the same parameters (7 "Gain", 9 "Mode" with 3 steps, 11 "Empty" whose
// display text is empty, hidden 100 "Poke"), presets "Init" (factory) and "Warm", and the state
// text "gain=<value>". Setting "Poke" to v makes the plug-in report a change of 7 to v, a
// gesture begin and end on 7, and a restart with both flags and latency 32.
//
// Faults, from the environment:
//   FAKE_HOST_WITHHOLD=2,5  withhold `done` for these render calls (counted from 1) until the
//                           next Reset request, which publishes it before its reply
//   FAKE_HOST_SILENT=1      never answer requests
//   FAKE_HOST_ABORT=n       abort while serving render call n
//   FAKE_HOST_LOADED=...    "malformed-count", "malformed-presets", "malformed-labels",
//                           "truncated": a Loaded that does not hold what it counts (the host
//                           then serves as if loaded); "failed": LoadFailed with a text;
//                           "failed-empty": with an empty text; "failed-short": with no payload
//   FAKE_HOST_SEND=m:hex;.. frames sent right after Loaded (message number, payload in hex)
//   FAKE_HOST_IGNORE_QUIT=1 neither Quit nor the end of the socket ends the host
//   FAKE_HOST_WINDOW_BURST=n ShowEditor also sends n Key events, key codes 0 to n - 1
//   FAKE_HOST_CHANGES_BURST=n right after Loaded, one Changes message of n records: parameter
//                           1000 + i at 0.5 with the text "t<i>"
//   FAKE_HOST_WILD_NOTES=1  note calls report 2^32 - 1 output events, some out of range
//   FAKE_HOST_NO_STATE=1    the plug-in cannot save its state
//   FAKE_HOST_STDERR=text   writes the text and a line feed to standard error at the start
//   FAKE_HOST_ECHO_STATE=1  ShowEditor also sends one Key event per musical key (ascending),
//                           pressed, with flags bit 0 the app-active and bit 1 the dark state
//   FAKE_HOST_ECHO_TRANSIENT=1 ShowEditor also sends one Key event whose code is the low 16 bits
//                           of the window the editor was asked to be transient for

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"

namespace {

using quorl::instrument::MidiEvent;
using quorl::instrument::PluginProcessor;
using quorl::instrument::PluginTransport;
using quorl::platform::ControllablePlugin;
namespace remote = quorl::platform::remote;
using remote::Message;

// An unset variable and one set to nothing both come back as an empty string, so giving a fault
// switch an empty value leaves it off.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Splits at commas and skips blank items, so "2,,5" gives the same set {2, 5} as "2,5", and
// duplicates collapse. An item that does not start with a number makes std::stoul throw, and
// nothing here catches it.
std::set<std::uint32_t> numbers(const std::string& text) {
    std::set<std::uint32_t> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.insert(static_cast<std::uint32_t>(std::stoul(item)));
    return out;
}

// Used from two threads. The render thread calls automate, process and processNotes; the main
// thread sets values, collects reports and refreshes the latency. Parameter values are atomics
// because both sides touch them, the queued automation points belong to the render thread alone,
// and the report lists are guarded by reportLock_.
class FakePlugin final : public PluginProcessor, public ControllablePlugin {
public:
    enum class Kind { Pass, Gain, Notes, Synth, Side };

    explicit FakePlugin(Kind kind) : kind_(kind) {
        // The order of these calls is the order in which Loaded and the full Changes messages list
        // the parameters. Where a value is stored depends on slotOf instead, so a new id needs an
        // entry there and a slot in values_ as well.
        auto add = [&](std::uint32_t id, const char* title, const char* units, std::int32_t steps, double value,
                       bool hidden) {
            Parameter p;
            p.id = id;
            p.title = title;
            p.units = units;
            p.stepCount = steps;
            p.defaultValue = value;
            p.hidden = hidden;
            parameters_.push_back(p);
        };
        add(7, "Gain", "dB", 0, 0.5, false);
        add(9, "Mode", "", 3, 0.0, false);
        add(11, "Empty", "", 0, 0.0, false);
        add(100, "Poke", "", 0, 0.0, true);
        values_[0] = 0.5;
    }

    Role role() const noexcept override {
        switch (kind_) {
        case Kind::Notes: return Role::NoteEffect;
        case Kind::Synth: return Role::Instrument;
        default: return Role::AudioEffect;
        }
    }
    std::uint32_t latencyFrames() const noexcept override { return latency_; }
    // The reported latency changes here and nowhere else. After "Poke", latencyFrames still gives
    // 0 until this call moves it to 32 and returns true; a second call finds no difference and
    // returns false.
    bool refreshLatency() override {
        const std::uint32_t now = pendingLatency_.load();
        const bool changed = now != latency_;
        latency_ = now;
        return changed;
    }
    bool acceptsSidechain() const noexcept override { return kind_ == Kind::Side; }
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return kind_ == Kind::Side ? 2 : 0; }

    // Queues a point for the next block. Points for ids other than 7 are dropped, as are points
    // past the array's capacity. process walks the queue once from the front, so points have to
    // arrive in ascending frame order.
    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override {
        if (id == 7 && pointCount_ < points_.size()) points_[pointCount_++] = {frameOffset, value};
    }

    // Works in place: left and right hold the input on entry and the output on return. Pass leaves
    // them as they are.
    void process(std::span<const MidiEvent> events, float* left, float* right, std::uint32_t frames) noexcept override {
        switch (kind_) {
        case Kind::Pass:
        case Kind::Notes:
            break;
        case Kind::Gain: {
            // Begins with the value the last block or setNormalized left, and each point applies
            // from its own frame on. With 0.5 stored and points (0, 1.0) and (4, 0.25), frames 0
            // to 3 are scaled by 1.0, frames from 4 on by 0.25, and 0.25 is stored.
            double gain = values_[0].load();
            std::size_t next = 0;
            for (std::uint32_t i = 0; i < frames; ++i) {
                while (next < pointCount_ && points_[next].first <= i) gain = points_[next++].second;
                left[i] = static_cast<float>(left[i] * gain);
                right[i] = static_cast<float>(right[i] * gain);
            }
            // Keeps the last point's value for the next block and for normalized(); otherwise the
            // gain would jump back once the automation stops.
            values_[0].store(gain);
            break;
        }
        case Kind::Synth:
            // The instrument ignores what the buffers held, so the output consists of nothing but
            // the marks below.
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
            for (const MidiEvent& e : events) {
                // The frame is used as an index into the buffers, so an event past the block must
                // be skipped.
                if (e.frame >= frames) continue;
                // Marks add up: two notes starting at the same frame give 2.0 there. A note on
                // with velocity 0 leaves no mark in either channel, because the release test below
                // looks at the event kind and not at the velocity.
                if (e.kind == MidiEvent::kNoteOn && e.data2 > 0) left[e.frame] += 1.0f;
                // Controller 64 is the sustain pedal in MIDI, and values below 64 mean that it is
                // up. A pedal value of 63 therefore counts as a release and 64 does not.
                const bool release = e.kind == MidiEvent::kNoteOff || e.kind == MidiEvent::kAllNotesOff ||
                                     (e.kind == MidiEvent::kControlChange && e.data1 == 64 && e.data2 < 64);
                if (release) right[e.frame] += 1.0f;
            }
            break;
        case Kind::Side: {
            // The render loop sets both pointers to null for a call without a sidechain, and then
            // the input passes through unchanged.
            const float* sl = sidechainBuffers[0][0];
            const float* sr = sidechainBuffers[0][1];
            for (std::uint32_t i = 0; i < frames; ++i) {
                if (sl != nullptr) left[i] += sl[i];
                if (sr != nullptr) right[i] += sr[i];
            }
            // The buffers are single channels, two per pair: 0 and 1 get 0.125, 2 and 3 get 0.25.
            // The level is added and not assigned, so the exact values depend on the render loop
            // clearing these buffers before the call.
            for (std::uint64_t c = 0; c < auxiliaryOutputBufferCount; ++c) {
                const float level = c < 2 ? 0.125f : 0.25f;
                if (auxiliaryOutputBuffers[c] != nullptr)
                    for (std::uint32_t i = 0; i < frames; ++i) auxiliaryOutputBuffers[c][i] += level;
            }
            break;
        }
        }
        // Points count for one block. Without this, the next block would apply them again, and
        // points lying past the end of this block would turn up in it.
        pointCount_ = 0;
    }

    // Copies as many events as fit in `out` and returns that number; the rest are dropped. Events
    // that are not notes go through unchanged.
    std::size_t processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out, std::uint32_t) noexcept override {
        const std::size_t count = std::min(in.size(), out.size());
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = in[i];
            // Note on and note off move alike, so a release still matches its note: 60 becomes 72
            // in both. Results are capped at 127, the highest MIDI note, so 120 becomes 127 and
            // not 132.
            if (out[i].kind == MidiEvent::kNoteOn || out[i].kind == MidiEvent::kNoteOff)
                out[i].data1 = static_cast<std::uint8_t>(std::min(127, out[i].data1 + 12));
        }
        // A note effect makes no use of automation, but its points are queued all the same and
        // would pile up from call to call if they were not dropped here.
        pointCount_ = 0;
        return count;
    }

    const std::vector<Parameter>& parameters() const override { return parameters_; }
    double normalized(std::uint32_t id) const override {
        const int slot = slotOf(id);
        return slot < 0 ? 0.0 : values_[slot].load();
    }
    // An unknown id is ignored, and the value is stored as given, without limiting it to 0 to 1.
    void setNormalized(std::uint32_t id, double value) override {
        const int slot = slotOf(id);
        if (slot < 0) return;
        values_[slot].store(value);
        // Fills every kind of report at once. The main loop polls right after handling a message,
        // so setting 100 to 0.8 sends, in order: Restart with latency 32, Changes with all four
        // values, Changes with 7 at 0.8, and Gestures with the begin and end on 7.
        if (id == 100) {
            std::lock_guard lock(reportLock_);
            changes_.push_back({7, value});
            values_[0].store(value);
            gestures_.push_back({7, true});
            gestures_.push_back({7, false});
            restart_ |= kRestartLatency | kRestartParameters;
            pendingLatency_.store(32);
        }
    }
    // Formats the value that is passed in, not the stored one, so a text can be had for a value
    // that was never set: id 7 at 0.5 gives "Gain 0.500".
    std::string display(std::uint32_t id, double value) const override {
        if (id == 11) return {};
        char text[64];
        std::snprintf(text, sizeof text, "%s %.3f", id == 7 ? "Gain" : id == 9 ? "Mode" : "Poke", value);
        return text;
    }
    // Only parameter 7 has a plain scale. It maps 0 to 1 linearly onto -12 to 12, so 0.5 gives 0
    // and 0.75 gives 6. For other ids it returns false and leaves `plain` untouched.
    bool toPlain(std::uint32_t id, double value, double& plain) const override {
        if (id != 7) return false;
        plain = value * 24.0 - 12.0;
        return true;
    }
    // The inverse of toPlain: 6 gives 18 / 24 = 0.75. A plain value outside -12 to 12 is not
    // limited and gives a result outside 0 to 1.
    bool fromPlain(std::uint32_t id, double plain, double& value) const override {
        if (id != 7) return false;
        value = (plain + 12.0) / 24.0;
        return true;
    }
    // Swaps in an empty list under the lock, so each change is handed out once and one added
    // meanwhile waits for the next poll. The flags and gestures below are taken in the same way.
    std::vector<Change> takeChanges() override {
        std::lock_guard lock(reportLock_);
        return std::exchange(changes_, {});
    }
    std::uint32_t takeRestartFlags() override {
        std::lock_guard lock(reportLock_);
        return std::exchange(restart_, 0u);
    }
    std::vector<Gesture> takeGestures() override {
        std::lock_guard lock(reportLock_);
        return std::exchange(gestures_, {});
    }
    // std::to_string writes six decimals, so 0.5 is saved as "gain=0.500000" and finer digits are
    // lost. The fault switch is read on each call; when it is set, `bytes` stays untouched.
    bool state(std::vector<std::uint8_t>& bytes) const override {
        if (!env("FAKE_HOST_NO_STATE").empty()) return false;
        const std::string text = "gain=" + std::to_string(values_[0].load());
        bytes.assign(text.begin(), text.end());
        return true;
    }
    // The bytes carry no terminating zero; copying them into a string supplies the one strtod
    // needs. A text without the "gain=" prefix is refused and changes nothing, while "gain=" with
    // no number after it sets 0.
    bool setState(const std::uint8_t* data, std::size_t size) override {
        const std::string text(reinterpret_cast<const char*>(data), size);
        if (!text.starts_with("gain=")) return false;
        values_[0].store(std::strtod(text.c_str() + 5, nullptr));
        return true;
    }
    std::vector<Preset> presets() const override { return {{"Init", 1}, {"Warm", 0}}; }
    // Preset 0 sets the gain to 0.25 and preset 1 to 0.5. Any other index is refused and leaves
    // the gain alone.
    bool loadPreset(std::size_t index) override {
        if (index >= 2) return false;
        values_[0].store(0.25 * static_cast<double>(index + 1));
        return true;
    }
    // Reported so that Loaded announces an editor. ShowEditor never opens one through the plug-in;
    // the Host only keeps flags for a window, which is why openEditor can refuse.
    bool hasEditor() const override { return true; }
    bool openEditor(void*, std::uint32_t&, std::uint32_t&) override { return false; }
    void closeEditor() override {}
    void setResizeHandler(ResizeHandler, void*) override {}

private:
    // Gives the index into values_, or -1 for an unknown id. Callers have to test for -1 before
    // indexing.
    static int slotOf(std::uint32_t id) {
        switch (id) {
        case 7: return 0;
        case 9: return 1;
        case 11: return 2;
        case 100: return 3;
        default: return -1;
        }
    }

    Kind kind_;
    std::vector<Parameter> parameters_;
    // Indexed by slotOf. The entries are atomic because a SetNormalized, SetState or LoadPreset on
    // the main thread can arrive while the render thread is in process.
    std::atomic<double> values_[4] = {0.5, 0.0, 0.0, 0.0};
    // Has the same capacity as the limit the render loop puts on a call's points, so with the
    // queue emptied after each call, one call's points always fit.
    std::array<std::pair<std::uint32_t, double>, remote::kMaxPoints> points_{};
    std::size_t pointCount_ = 0;
    std::uint32_t latency_ = 0;
    // The latency waiting to be picked up by refreshLatency; latency_ is the one already in force.
    std::atomic<std::uint32_t> pendingLatency_{0};
    std::mutex reportLock_;
    std::vector<Change> changes_;
    std::vector<Gesture> gestures_;
    std::uint32_t restart_ = 0;
};

// The main thread receives messages, sends replies and polls for reports, while the render thread
// serves the calls in the shared block. They meet in `stop`, in the group under heldLock and in
// the plug-in's own shared values. The fault switches are read once, when the object is built,
// before the render thread exists.
struct Host {
    remote::Block* block = nullptr;
    // Not owned. It stays null when LoadFailed was sent; then poll does nothing and handle reacts
    // to nothing but Quit.
    FakePlugin* plugin = nullptr;
    std::mutex sendLock;
    PluginTransport transport;
    std::thread render;
    std::atomic<bool> stop{false};
    // There is no real window: these flags record what its state would be. Once ShowEditor has set
    // windowExists, it stays set.
    bool windowExists = false;
    bool windowVisible = false;
    bool hiddenByDeactivation = false;
    std::set<std::uint32_t> musicalKeys;
    bool appActive = false;
    bool dark = false;

    std::set<std::uint32_t> withhold = numbers(env("FAKE_HOST_WITHHOLD"));
    // An unset variable gives 0. Render calls are counted from 1, so 0 means no abort.
    std::uint32_t abortAt = static_cast<std::uint32_t>(std::atol(env("FAKE_HOST_ABORT").c_str()));
    bool silent = !env("FAKE_HOST_SILENT").empty();
    bool ignoreQuit = !env("FAKE_HOST_IGNORE_QUIT").empty();
    bool wildNotes = !env("FAKE_HOST_WILD_NOTES").empty();
    std::uint32_t windowBurst = static_cast<std::uint32_t>(std::atol(env("FAKE_HOST_WINDOW_BURST").c_str()));
    bool echoState = !env("FAKE_HOST_ECHO_STATE").empty();
    bool echoTransient = !env("FAKE_HOST_ECHO_TRANSIENT").empty();

    // A withheld call: published by the next Reset, or at once when that Reset came first.
    std::mutex heldLock;
    std::condition_variable heldReleased;
    // The render thread has finished a call but not published it; heldValue is the number to
    // publish. Both, and releaseNext, are read and written under heldLock.
    bool held = false;
    // A Reset came before the render thread reached the outstanding call, which is then published
    // straight away instead of being held.
    bool releaseNext = false;
    std::uint32_t heldValue = 0;

    // The lock keeps frames from mixing on the socket. A frame that cannot be sent means the other
    // side is gone, so the host ends.
    void send(Message message, std::uint32_t id, const remote::Writer& w) {
        std::lock_guard lock(sendLock);
        if (!remote::sendFrame(remote::kHostSocketDescriptor, message, id, w.span())) end();
    }

    // pause() returns after every handled signal, hence the loop around it. std::_Exit runs no
    // destructors, so a render thread that is still running does no harm; destroying its
    // std::thread while joinable would terminate the program with an abort.
    [[noreturn]] void end() {
        if (ignoreQuit)
            for (;;) pause();
        std::_Exit(0);
    }

    // The value is stored before the wake, so a woken waiter finds the new number. `done` takes
    // the number of the request it answers, and the two being equal means that no call is
    // outstanding.
    void publish(std::uint32_t value) {
        remote::storeSequential(block->done, value);
        remote::wake(block->done);
    }

    // Writes the payload of Loaded: capabilities, then the parameters, then the presets. Each
    // malformed fault writes a count and returns at once, so the payload ends where the counted
    // entries should begin.
    void writeDescription(remote::Writer& w, const std::string& fault) {
        w.u32(plugin->acceptsSidechain() ? 1 : 0).u32(plugin->auxiliaryOutputPairs()).u32(plugin->latencyFrames());
        w.u32(plugin->hasEditor() ? 1 : 0);
        const auto& list = plugin->parameters();
        if (fault == "malformed-count") {
            w.u32(1000);
            return;
        }
        w.u32(static_cast<std::uint32_t>(list.size()));
        for (const auto& p : list) {
            w.u32(p.id).text(p.title).text(p.units).u32(static_cast<std::uint32_t>(p.stepCount)).f64(p.defaultValue);
            w.u32((p.writable ? 1u : 0u) | (p.hidden ? 2u : 0u) | (p.bypass ? 4u : 0u) | (p.programChange ? 8u : 0u));
            const double value = plugin->normalized(p.id);
            w.f64(value).text(plugin->display(p.id, value));
            if (fault == "malformed-labels" && p.id == 9) {
                w.u32(1000000);
                return;
            }
            // The number sent is the count of steps, and one more text than that follows. "Mode"
            // has 3 steps and gets four texts, at 0, 1/3, 2/3 and 1: "Mode 0.000", "Mode 0.333",
            // "Mode 0.667" and "Mode 1.000". Parameters with fewer than 2 or more than 64 steps
            // send 0 and no texts; the test for 0 in the loop also prevents a division by zero.
            const std::uint32_t labels = p.stepCount >= 2 && p.stepCount <= 64 ? static_cast<std::uint32_t>(p.stepCount) : 0;
            w.u32(labels);
            for (std::uint32_t i = 0; labels != 0 && i <= labels; ++i)
                w.text(plugin->display(p.id, static_cast<double>(i) / labels));
        }
        const auto presets = plugin->presets();
        if (fault == "malformed-presets") {
            w.u32(5000);
            return;
        }
        w.u32(static_cast<std::uint32_t>(presets.size()));
        for (const auto& preset : presets) w.text(preset.name).u32(preset.factory);
    }

    // Sends every parameter, hidden ones included, in the layout poll uses for single changes. It
    // follows whatever may have moved several values at once: a loaded state, a preset or a
    // parameter restart.
    void sendAllValues() {
        remote::Writer w;
        const auto& list = plugin->parameters();
        w.u32(static_cast<std::uint32_t>(list.size()));
        for (const auto& p : list) {
            const double value = plugin->normalized(p.id);
            w.u32(p.id).f64(value).text(plugin->display(p.id, value));
        }
        send(Message::Changes, 0, w);
    }

    // Runs on the main thread after each message and after each wait that times out. Restart goes
    // first, so the receiver knows of it before the values that follow. Empty lists send nothing.
    void poll() {
        if (plugin == nullptr) return;
        const std::uint32_t flags = plugin->takeRestartFlags();
        if (flags != 0) {
            // Has to come before the message is built, which would otherwise carry the old
            // latency.
            if (flags & ControllablePlugin::kRestartLatency) plugin->refreshLatency();
            send(Message::Restart, 0, remote::Writer().u32(flags).u32(plugin->latencyFrames()));
            if (flags & ControllablePlugin::kRestartParameters) sendAllValues();
        }
        const auto changes = plugin->takeChanges();
        if (!changes.empty()) {
            remote::Writer w;
            w.u32(static_cast<std::uint32_t>(changes.size()));
            for (const auto& c : changes) w.u32(c.id).f64(c.value).text(plugin->display(c.id, c.value));
            send(Message::Changes, 0, w);
        }
        const auto gestures = plugin->takeGestures();
        if (!gestures.empty()) {
            remote::Writer w;
            w.u32(static_cast<std::uint32_t>(gestures.size()));
            for (const auto& g : gestures) w.u32(g.id).u32(g.began ? 1 : 0);
            send(Message::Gestures, 0, w);
        }
    }

    // Serves one call for each change of the request word. `last` is the request number already
    // dealt with, and it comes from the caller so that no call made during start-up is missed.
    void renderLoop(std::uint32_t last) {
        std::array<float*, 2 * remote::kMaxAuxPairs> channels{};
        std::uint32_t calls = 0;
        // Each wait lasts at most 0.2 s, after which `stop` is tested again. Without this limit,
        // Quit would hang in join while no calls come in.
        const std::uint64_t period = remote::ticksForSeconds(0.2);
        while (!stop.load(std::memory_order_acquire)) {
            if (!remote::waitChange(block->request, last, remote::hostTicks() + period)) continue;
            // The acquire load comes before any read of the block, so the call's data written
            // ahead of the request number is visible below.
            last = remote::loadAcquire(block->request);
            ++calls;
            // The core size limit is set to 0 first, so that the deliberate abort leaves no core
            // file. `done` is not published, so the caller sees its call cut off midway.
            if (calls == abortAt) {
                const rlimit none{0, 0};
                setrlimit(RLIMIT_CORE, &none);
                std::abort();
            }
            remote::Block& b = *block;
            // The counts come from shared memory and are limited to the sizes of the fixed arrays
            // before they are used as lengths.
            const std::uint32_t frames = std::min(b.frames, remote::kMaxFrames);
            // The plug-in's transport pointer leads to this copy, which has to be filled before
            // the plug-in runs.
            transport = b.transport;
            const std::uint32_t points = std::min(b.pointCount, remote::kMaxPoints);
            for (std::uint32_t i = 0; i < points; ++i) plugin->automate(b.points[i].id, b.points[i].value, b.points[i].frame);
            const std::span<const MidiEvent> events(b.events, std::min(b.eventCount, remote::kMaxEvents));
            if (b.call == static_cast<std::uint32_t>(remote::Call::ProcessNotes)) {
                b.outputEventCount = static_cast<std::uint32_t>(
                    plugin->processNotes(events, std::span<MidiEvent>(b.outputEvents, remote::kMaxEvents), frames));
                // Fills every output slot, then spoils three: a frame far past the block, channel
                // 16 where MIDI channels run from 0 to 15, and a data byte of 200 where the
                // maximum is 127. The count exceeds the array as well, so a reader that believes
                // it would run off the end.
                if (wildNotes) {
                    for (std::uint32_t i = 0; i < remote::kMaxEvents; ++i) b.outputEvents[i] = MidiEvent{i, 0, 1, 60, 100, 0};
                    b.outputEvents[0].frame = 99999;
                    b.outputEvents[1].channel = 16;
                    b.outputEvents[2].data1 = 200;
                    b.outputEventCount = 0xFFFFFFFFu;
                }
            } else {
                // Set anew for each call. Keeping the last pointers would mix an old sidechain
                // into a call that has none.
                plugin->sidechainBuffers[0] = b.hasSidechain != 0 ? PluginProcessor::SidechainPair{b.sidechainLeft, b.sidechainRight}
                                                                  : PluginProcessor::SidechainPair{nullptr, nullptr};
                // Lays the pairs out as a flat channel list: pair k takes entries 2k and 2k + 1.
                // They are cleared because the plug-in adds to them, and what the last call left
                // would otherwise build up.
                const std::uint32_t pairs = std::min(b.auxPairs, remote::kMaxAuxPairs);
                for (std::uint32_t k = 0; k < pairs; ++k) {
                    for (int c = 0; c < 2; ++c) {
                        channels[2 * k + static_cast<std::uint32_t>(c)] = b.aux[k][c];
                        std::fill_n(b.aux[k][c], frames, 0.0f);
                    }
                }
                plugin->auxiliaryOutputBuffers = channels.data();
                plugin->auxiliaryOutputBufferCount = 2 * pairs;
                plugin->process(events, b.left, b.right, frames);
            }
            // The plug-in has already run and its output is in the block; only the announcement is
            // held back.
            if (withhold.contains(calls)) {
                std::lock_guard lock(heldLock);
                // Decided under the lock, so a Reset arriving at this moment either finds `held`
                // set or has already set releaseNext.
                if (!releaseNext) {
                    held = true;
                    heldValue = last;
                    continue;
                }
                // Published under the lock, so the Reset waiting for it replies only after.
                releaseNext = false;
                publish(last);
                heldReleased.notify_all();
                continue;
            }
            publish(last);
        }
    }

    // The Reset that ends a withheld call. A call is outstanding when the application's word is
    // ahead of ours; if the render thread has not reached it yet, it publishes it at once.
    // The reply to the Reset goes out only once the call is published, so the application's
    // next block never races the render thread to it. A call that completes on its own (it was
    // not one to withhold) also ends the wait; the wait is bounded in case the render thread
    // never reaches the call.
    void releaseWithheld() {
        // With no call to withhold, neither branch is taken and a Reset never waits.
        std::unique_lock lock(heldLock);
        if (held) {
            held = false;
            publish(heldValue);
        } else if (!withhold.empty() && remote::loadAcquire(block->request) != remote::loadAcquire(block->done)) {
            releaseNext = true;
            const auto settled = [&] {
                return !releaseNext || remote::loadAcquire(block->request) == remote::loadAcquire(block->done);
            };
            // Up to 5000 waits of 1 ms, about 5 s. The waits are short because a call that
            // completes normally does not signal heldReleased, so its end is noticed only by
            // testing again. Waiting gives up heldLock, which the render thread needs to publish.
            for (int i = 0; i < 5000 && !settled(); ++i)
                heldReleased.wait_for(lock, std::chrono::milliseconds(1), settled);
        }
    }

    // Runs on the main thread, one message at a time. Quit is looked at first because it must also
    // work when no plug-in has loaded.
    void handle(Message message, std::uint32_t id, const std::vector<std::uint8_t>& payload) {
        const auto number = static_cast<std::uint32_t>(message);
        if (message == Message::Quit) {
            // The render thread is stopped and joined before the process ends, which can take as
            // long as its 0.2 s wait. If the host is told to ignore Quit, the process stays alive
            // but no longer serves render calls.
            stop.store(true, std::memory_order_release);
            if (render.joinable()) render.join();
            end();
        }
        if (plugin == nullptr || number < 20 || number > 36) return;
        // The messages that are answered with a Reply. A silent host drops them entirely, so a
        // Reset then neither resets the plug-in nor releases a withheld call.
        const bool isRequest = message == Message::Display || message == Message::GetState ||
                               message == Message::SetOffline || message == Message::Reset ||
                               message == Message::Convert;
        if (isRequest && silent) return;
        remote::Reader r(payload);
        switch (message) {
        case Message::SetNormalized:
            // Four bytes of id and eight of value; a shorter payload is ignored.
            if (payload.size() >= 12) {
                // Read into a variable first because C++ does not fix the order in which arguments
                // are evaluated; two reads within one call could take the fields in the wrong
                // order.
                const std::uint32_t parameter = r.u32();
                plugin->setNormalized(parameter, r.f64());
            }
            break;
        case Message::ShowValue:
            break;
        case Message::Display: {
            std::string text;
            // A payload that is too short still gets a Reply, with an empty text, so the sender is
            // not left waiting.
            if (payload.size() >= 12) {
                const std::uint32_t parameter = r.u32();
                text = plugin->display(parameter, r.f64());
            }
            send(Message::Reply, id, remote::Writer().text(text));
            break;
        }
        case Message::GetState: {
            std::vector<std::uint8_t> bytes;
            // A state that cannot be saved is answered with an empty blob, not with silence.
            if (!plugin->state(bytes)) bytes.clear();
            send(Message::Reply, id, remote::Writer().blob(bytes));
            break;
        }
        case Message::SetState: {
            const auto bytes = r.blob();
            // An empty, cut-off or refused state changes nothing and sends nothing. The values are
            // sent back only after a state was taken over.
            if (r.good() && !bytes.empty() && plugin->setState(bytes.data(), bytes.size())) sendAllValues();
            break;
        }
        case Message::LoadPreset:
            if (payload.size() >= 4 && plugin->loadPreset(r.u32())) sendAllValues();
            break;
        case Message::SetRendering:
            plugin->setRendering(r.u32() != 0);
            break;
        case Message::SetOffline:
            plugin->setOffline(r.u32() != 0);
            send(Message::Reply, id, remote::Writer());
            break;
        case Message::Reset:
            plugin->reset();
            releaseWithheld();
            send(Message::Reply, id, remote::Writer());
            break;
        // Sends EditorShown first and then whatever Key events the environment asks for, in the
        // order burst, musical keys, transient window.
        case Message::ShowEditor:
            windowExists = true;
            windowVisible = true;
            send(Message::EditorShown, 0, remote::Writer().u32(1));
            for (std::uint32_t i = 0; i < windowBurst; ++i)
                send(Message::Key, 0, remote::Writer().u32(i).u32(1).u32(0).u32('a'));
            // The set yields the codes in ascending order, whatever order they were sent in. Keys
            // 40 and 4 with the application active and not dark arrive as 4 and then 40, both with
            // flags 1.
            if (echoState)
                for (std::uint32_t code : musicalKeys)
                    send(Message::Key, 0, remote::Writer().u32(code).u32(1).u32((appActive ? 1u : 0u) | (dark ? 2u : 0u)).u32(0));
            // A text comes before the window number in the payload and has to be read to get past
            // it. Of the number, the low 16 bits are sent: 0x12345 arrives as code 0x2345. If the
            // text cannot be read, the code is 0.
            if (echoTransient) {
                (void)r.text();
                const std::uint32_t transientFor = r.good() ? r.u32() : 0;
                send(Message::Key, 0, remote::Writer().u32(transientFor & 0xffffu).u32(1).u32(0).u32(0));
            }
            break;
        case Message::HideEditor:
            // Hiding an editor that was never shown, or is already hidden, sends nothing.
            if (windowExists && windowVisible) {
                windowVisible = false;
                send(Message::EditorShown, 0, remote::Writer().u32(0));
            }
            break;
        case Message::SetAppearance:
            dark = r.u32() != 0;
            break;
        case Message::SetAppActive:
            appActive = r.u32() != 0;
            if (!windowExists) break;
            if (!appActive) {
                // Remembers whether the window was visible, so that activation brings back only a
                // window that deactivation hid. One closed through HideEditor beforehand stays
                // closed. Neither change sends EditorShown.
                hiddenByDeactivation = windowVisible;
                windowVisible = false;
            } else if (hiddenByDeactivation) {
                hiddenByDeactivation = false;
                windowVisible = true;
            }
            break;
        case Message::SetMusicalKeys: {
            // Each message replaces the whole set. Reading stops when the payload runs out,
            // whatever the count says, and the keys read up to then are kept.
            musicalKeys.clear();
            const std::uint32_t count = r.u32();
            for (std::uint32_t i = 0; i < count && r.good(); ++i) {
                const std::uint32_t code = r.u32();
                // Tested again after the read, so that the result of a failed read does not enter
                // the set.
                if (r.good()) musicalKeys.insert(code);
            }
            break;
        }
        case Message::Convert: {
            std::uint32_t result = 0;
            double out = 0;
            // Four bytes of id, four of direction and eight of value. Direction 1 with parameter 7
            // and 0.75 replies 1 and 6.0; a parameter without a plain scale, or a short payload,
            // replies 0 and 0.0.
            if (payload.size() >= 16) {
                const std::uint32_t parameter = r.u32();
                const std::uint32_t direction = r.u32();
                const double value = r.f64();
                result = (direction != 0 ? plugin->toPlain(parameter, value, out) : plugin->fromPlain(parameter, value, out)) ? 1 : 0;
                if (result == 0) out = 0;
            }
            send(Message::Reply, id, remote::Writer().u32(result).f64(out));
            break;
        }
        default:
            break;
        }
    }

    // Called once, after Loaded and before the render thread starts and the main loop reads its
    // first message, so these frames precede every reply.
    void sendScripted() {
        if (const auto burst = static_cast<std::uint32_t>(std::atol(env("FAKE_HOST_CHANGES_BURST").c_str())); burst != 0) {
            remote::Writer w;
            w.u32(burst);
            for (std::uint32_t i = 0; i < burst; ++i) {
                std::string text = std::to_string(i);
                text.insert(text.begin(), 't');
                w.u32(1000 + i).f64(0.5).text(text);
            }
            send(Message::Changes, 0, w);
        }
        // Each item is a decimal message number, a colon and hex digits: "21:0a00ff" sends message
        // 21 with the three bytes 0a, 00 and ff. Items without a colon are skipped, and an odd
        // last digit is dropped.
        std::stringstream in(env("FAKE_HOST_SEND"));
        std::string item;
        while (std::getline(in, item, ';')) {
            const std::size_t colon = item.find(':');
            if (colon == std::string::npos) continue;
            const auto message = static_cast<Message>(std::stoul(item.substr(0, colon)));
            const std::string hex = item.substr(colon + 1);
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            // Sent without `send`, since the bytes are ready-made. The number is not checked, so
            // messages unknown to the protocol can be sent too, and a failure here does not end
            // the host.
            std::lock_guard lock(sendLock);
            remote::sendFrame(remote::kHostSocketDescriptor, message, 0, bytes);
        }
    }
};

// Gives one line such as "fds=0,1,2 paths=1 PATH=/usr/bin", which main sends as the LoadFailed
// text.
std::string probeText() {
    std::string text = "fds=";
    DIR* folder = opendir("/proc/self/fd");
    std::vector<int> open;
    for (dirent* entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        // Reading the folder takes a descriptor of its own, which has to be left out of the list.
        if (fd != dirfd(folder)) open.push_back(fd);
    }
    closedir(folder);
    // readdir promises no order; sorting makes the text comparable.
    std::sort(open.begin(), open.end());
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (i != 0) text += ',';
        text += std::to_string(open[i]);
    }
    // Walks the environment itself because getenv would show one entry even if PATH were present
    // twice. With several, the text holds the last one.
    int paths = 0;
    std::string path;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "PATH=", 5) == 0) {
            ++paths;
            path = *e + 5;
        }
    return text + " paths=" + std::to_string(paths) + " PATH=" + path;
}

} // namespace

int main(int argc, char** argv) {
    std::string format, bundle, id, name;
    // Arguments are taken in pairs. Unknown keys are passed over with their value, and a last key
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--format") format = argv[i + 1];
        else if (key == "--bundle") bundle = argv[i + 1];
        else if (key == "--id") id = argv[i + 1];
        else if (key == "--name") name = argv[i + 1];
    }
    // Writing to a socket whose other end has closed would otherwise kill the process with
    // SIGPIPE. Ignored, the write fails instead, and `send` can end the host in its own way.
    signal(SIGPIPE, SIG_IGN);
    remote::Block* block = remote::mapBlock(remote::kHostMemoryDescriptor, false);
    if (block == nullptr || bundle.empty()) {
        std::fputs("QuorlPluginHost: start it from Quorl\n", stderr);
        return 1;
    }
    // Checked before any other use of the block, whose layout means nothing if the two sides
    // disagree.
    if (!remote::blockMatches(*block)) {
        std::fputs("QuorlPluginHost: protocol mismatch\n", stderr);
        return 1;
    }

    // Static, so the render thread's lambda can use it without capturing it and it lasts until the
    // process ends.
    static Host host;
    host.block = block;
    if (const std::string noise = env("FAKE_HOST_STDERR"); !noise.empty()) {
        std::fputs((noise + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    const std::string loaded = env("FAKE_HOST_LOADED");
    std::unique_ptr<FakePlugin> plugin;
    std::string failure;
    // The format is tested before the id, so a wrong format is reported even for a known plug-in.
    if (format != "au" && format != "vst3" && format != "clap") failure = "Unknown plug-in format";
    else if (id == "pass") plugin = std::make_unique<FakePlugin>(FakePlugin::Kind::Pass);
    else if (id == "gain") plugin = std::make_unique<FakePlugin>(FakePlugin::Kind::Gain);
    else if (id == "notes") plugin = std::make_unique<FakePlugin>(FakePlugin::Kind::Notes);
    else if (id == "synth") plugin = std::make_unique<FakePlugin>(FakePlugin::Kind::Synth);
    else if (id == "side") plugin = std::make_unique<FakePlugin>(FakePlugin::Kind::Side);
    else if (id == "probe") failure = probeText();
    else failure = "No plug-in with the id " + id;

    // The scripted failures take precedence over whatever the id gave. The plug-in is dropped and
    // host.plugin stays null, but the process keeps running until Quit or the end of the socket.
    if (loaded == "failed") {
        host.send(Message::LoadFailed, 0, remote::Writer().text("The bundle holds no such plug-in"));
        plugin.reset();
    } else if (loaded == "failed-empty") {
        host.send(Message::LoadFailed, 0, remote::Writer().text(""));
        plugin.reset();
    } else if (loaded == "failed-short") {
        host.send(Message::LoadFailed, 0, remote::Writer());
        plugin.reset();
    } else if (plugin == nullptr) {
        host.send(Message::LoadFailed, 0, remote::Writer().text(failure));
    } else {
        // Set before the render thread starts, which fills the transport and then runs the
        // plug-in.
        plugin->transport = &host.transport;
        host.plugin = plugin.get();
        // Read before Loaded goes out. The application may make its first call as soon as it has
        // Loaded; if the render thread read the word only then, it could take that call's number
        // as its starting point and never serve it.
        const std::uint32_t first = remote::loadAcquire(block->request);
        remote::Writer description;
        host.writeDescription(description, loaded);
        std::vector<std::uint8_t> bytes = description.bytes();
        // Only the description is halved; it is sent as an ordinary frame, so the message arrives
        // and its content breaks off.
        if (loaded == "truncated") bytes.resize(bytes.size() / 2);
        {
            std::lock_guard lock(host.sendLock);
            if (!remote::sendFrame(remote::kHostSocketDescriptor, Message::Loaded, 0, bytes)) host.end();
        }
        host.sendScripted();
        host.render = std::thread([first] { host.renderLoop(first); });
    }

    // The main loop: one message at a time, and the change poll every 1/60 s.
    std::vector<std::uint8_t> payload;
    for (;;) {
        pollfd watch{remote::kHostSocketDescriptor, POLLIN, 0};
        // 16 ms is the whole number of milliseconds just below 1/60 s. A timeout or an interrupted
        // wait goes straight to the change poll.
        const int ready = ::poll(&watch, 1, 16);
        if (ready > 0) {
            Message message{};
            std::uint32_t requestId = 0;
            // A closed socket also makes it ready to read; receiving then fails, and that ends the
            // host when no Quit came.
            if (!remote::receiveFrame(remote::kHostSocketDescriptor, message, requestId, payload)) host.end();
            host.handle(message, requestId, payload);
        }
        // Comes after the message, so reports it caused follow its reply at once instead of
        // waiting for the next timeout.
        host.poll();
    }
}
