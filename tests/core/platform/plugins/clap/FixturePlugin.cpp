// Fixture CLAP plug-ins for the host's tests, built from the CLAP headers as `.clap` bundles.
// One source makes every bundle; a definition picks the variant of the entry:
//   QUORL_FIXTURE_BAD_INIT        the entry's init fails
//   QUORL_FIXTURE_NO_DESCRIPTORS  the factory lists two slots, neither a usable descriptor
//   QUORL_FIXTURE_NO_FACTORY      the entry offers no plug-in factory
//   QUORL_FIXTURE_NO_ENTRY        the shared object exports no entry at all
//   QUORL_FIXTURE_MANY_PARAMETERS the plug-ins with parameters list 1000: the four below, then
//                                 plain ones with ids from kManyFirst up (for list benchmarks)
// Without one, the factory offers the plug-ins named in FixtureProbe.h. Everything they see is
// recorded in the probe; what they do is set there by the test.

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/platform/plugins/clap/ClapExtensions.h"
#include "tests/core/platform/plugins/clap/FixtureProbe.h"

using namespace quorl::test::clapfixture;

namespace {

// One record for the whole loaded image, shared by every instance in it. Tests set its switches
// before they drive the host and read the results afterwards. Zero is the resting state of each
// switch: with loadLimit at 0, for instance, stateLoad reads nothing.
Probe probe{};
// Set by each successful factoryCreate and not cleared when an instance is destroyed, so requests
// belong in the lifetime of the newest instance's host.
const clap_host_t* lastHost = nullptr;

// The kind decides an instance's ports, its extensions and what its process call does. Unlisted
// belongs to an id that can be created although the factory does not list it.
enum class Kind { Instrument, MidiOnly, NoteEffect, Effect, Wide, Silent, NoOutput, RefuseActivate, RefuseInit, Unlisted };

// One instance. The CLAP struct sits inside it and its plugin_data points back to the whole, so
// both live and die together.
struct Fixture {
    clap_plugin_t plugin;
    const clap_host_t* host;
    Kind kind;
    // Indexed by the slot in kParams, not by parameter id, and starting at the same defaults as
    // that table.
    double values[4] = {1.0, 2.0, 0.0, 0.0};  // gain, mode, meter, bypass
    // Filled in by the host when the editor registers its timer, and needed again to unregister
    // it.
    clap_id timer = 0;
};

Fixture* self(const clap_plugin_t* plugin) { return static_cast<Fixture*>(plugin->plugin_data); }

// Appends to a log of names parted by spaces, such as "create set_parent show", so a test can
// compare the order of calls as one string. strncat writes its terminator beyond the given count,
// hence the minus one; a full log is cut short.
void guiCall(const char* name) {
    if (probe.guiCalls[0] != '\0') std::strncat(probe.guiCalls, " ", sizeof(probe.guiCalls) - std::strlen(probe.guiCalls) - 1);
    std::strncat(probe.guiCalls, name, sizeof(probe.guiCalls) - std::strlen(probe.guiCalls) - 1);
}

// Parameters

struct FixtureParam {
    clap_id id;
    const char* name;
    std::uint32_t flags;
    double min, max, def;
};
// The order is shared with Fixture::values: row 1 is Mode with default 2.0, and values[1] starts
// at 2.0. Moving a row means moving its value too.
const FixtureParam kParams[] = {
    {kGain, "Gain", CLAP_PARAM_IS_AUTOMATABLE, 0.0, 2.0, 1.0},
    {kMode, "Mode", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE, 0.0, 4.0, 2.0},
    {kMeter, "Meter", CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_HIDDEN, 0.0, 1.0, 0.0},
    {kBypass, "Bypass", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS, 0.0, 1.0, 0.0},
};

// Kinds outside this list may still offer the params extension, but then report a count of zero.
bool hasParams(const Fixture* f) { return f->kind == Kind::Instrument || f->kind == Kind::Effect || f->kind == Kind::MidiOnly; }

#ifdef QUORL_FIXTURE_MANY_PARAMETERS
// The count includes the four special parameters, so the plain ones number four fewer.
constexpr std::uint32_t kParamCount = kManyCount;
#else
constexpr std::uint32_t kParamCount = 4;
#endif
// One of the plain parameters past the first four (each 0 to 1 at 0.5, never moved).
bool isPlain(clap_id id) { return kParamCount > 4 && id >= kManyFirst && id < kManyFirst + (kParamCount - 4); }

// The result indexes both kParams and Fixture::values. It is -1 for an unknown id and also for the
// plain parameters, which callers test for separately.
int slotOf(clap_id id) {
    for (int i = 0; i < 4; ++i)
        if (kParams[i].id == id) return i;
    return -1;
}

std::uint32_t CLAP_ABI paramCount(const clap_plugin_t* plugin) { return hasParams(self(plugin)) ? kParamCount : 0; }
bool CLAP_ABI paramInfo(const clap_plugin_t* plugin, std::uint32_t index, clap_param_info_t* info) {
    if (!hasParams(self(plugin)) || index >= kParamCount) return false;
    // Past the table, ids and names are computed: index 4 is kManyFirst, called "Parameter 0", and
    // index 5 is kManyFirst + 1. The minimum stays at the 0 the struct was cleared to.
    if (index >= 4) {
        *info = clap_param_info_t{};
        info->id = kManyFirst + (index - 4);
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        std::snprintf(info->name, sizeof(info->name), "Parameter %u", index - 4);
        info->max_value = 1.0;
        info->default_value = 0.5;
        return true;
    }
    const FixtureParam& param = kParams[index];
    *info = clap_param_info_t{};
    info->id = param.id;
    info->flags = param.flags;
    std::snprintf(info->name, sizeof(info->name), "%s", param.name);
    info->min_value = param.min;
    info->max_value = param.max;
    info->default_value = param.def;
    return true;
}
bool CLAP_ABI paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    // Comes first because slotOf knows only the four table rows and would turn these ids away.
    if (isPlain(id)) {
        *value = 0.5;
        return true;
    }
    const int slot = slotOf(id);
    if (slot < 0) return false;
    *value = self(plugin)->values[slot];
    return true;
}
bool CLAP_ABI paramText(const clap_plugin_t*, clap_id id, double value, char* text, std::uint32_t size) {
    // Recorded before the id is checked, so a test also sees requests that are then refused. A
    // value of 1.5 becomes "1.50 units".
    probe.lastTextId = id;
    probe.lastTextValue = value;
    if (slotOf(id) < 0 && !isPlain(id)) return false;
    std::snprintf(text, size, "%.2f units", value);
    return true;
}
bool CLAP_ABI paramFromText(const clap_plugin_t*, clap_id, const char*, double*) { return false; }

// Applies values as they come, without clamping and without regard to event time. Since
// pluginProcess calls this before rendering, a gain event at frame 300 already changes frame 0,
// and the last event for a parameter wins.
void applyEvents(Fixture* f, const clap_input_events_t* in) {
    for (std::uint32_t i = 0, n = in->size(in); i < n; ++i) {
        const clap_event_header_t* header = in->get(in, i);
        // The cast below is valid only for this event type, so notes and the rest are passed over
        // first.
        if (header->type != CLAP_EVENT_PARAM_VALUE) continue;
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(header);
        if (const int slot = slotOf(value->param_id); slot >= 0) f->values[slot] = value->value;
    }
}

// Sends the events a test queued in the probe and notes for each whether the host took it. Both a
// flush and a process call come here, so whichever runs first delivers the queue.
void emitQueued(const clap_output_events_t* out) {
    for (std::uint32_t i = 0; i < probe.emitCount; ++i) {
        const OutputEvent& e = probe.emit[i];
        // The union has room for the largest event and starts with the header whichever member is
        // used, so one header pointer serves all types. The size set in each case tells the host
        // how much of it to read.
        union {
            clap_event_header_t header;
            clap_event_note_t note;
            clap_event_param_value_t value;
            clap_event_param_gesture_t gesture;
            clap_event_midi_t midi;
        } event{};
        // Time, space and type go out exactly as queued, so a test can send events that are out of
        // order or from a foreign space.
        event.header.time = e.time;
        event.header.space_id = e.space;
        event.header.type = e.type;
        switch (e.type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
            event.header.size = sizeof(clap_event_note_t);
            // In CLAP a note id of -1 means unspecified; the port index stays 0 from the zeroed
            // union.
            event.note.note_id = -1;
            event.note.channel = e.channel;
            event.note.key = e.key;
            event.note.velocity = e.value;
            break;
        case CLAP_EVENT_PARAM_VALUE:
            event.header.size = sizeof(clap_event_param_value_t);
            event.value.param_id = e.paramId;
            event.value.value = e.value;
            break;
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case CLAP_EVENT_PARAM_GESTURE_END:
            event.header.size = sizeof(clap_event_param_gesture_t);
            event.gesture.param_id = e.paramId;
            break;
        case CLAP_EVENT_MIDI:
            event.header.size = sizeof(clap_event_midi_t);
            std::memcpy(event.midi.data, e.midi, 3);
            break;
        default:
            // A type without a case here goes out as a bare header, with nothing of its own behind
            // it.
            event.header.size = sizeof(clap_event_header_t);
        }
        probe.emitResults[i] = out->try_push(out, &event.header);
    }
    // Emptying the queue makes delivery happen once; without it the next block would send the same
    // events again.
    probe.emitCount = 0;
}

// Takes values in and sends queued events out with no audio involved. Only the first incoming
// event is recorded, and an empty flush leaves the last recorded id and value in place.
void CLAP_ABI paramFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    ++probe.flushCalls;
    probe.flushEventCount = in->size(in);
    if (probe.flushEventCount > 0) {
        // Relies on a flush starting with a parameter value, as the type is not looked at here.
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(in->get(in, 0));
        probe.flushLastId = value->param_id;
        probe.flushLastValue = value->value;
    }
    applyEvents(self(plugin), in);
    emitQueued(out);
}
const clap_plugin_params_t kParamsExt{paramCount, paramInfo, paramValue, paramText, paramFromText, paramFlush};

// Audio and note ports

struct PortLayout {
    // The arrays hold eight ports a side, which the widest layout uses up for its inputs.
    std::uint32_t inputs, outputs;
    std::uint32_t inChannels[8], outChannels[8];
};
// Port counts come first, then channels per port: the instruments have no input and outputs of 2,
// 2 and 1 channels. The effect's second stereo input is its sidechain. pluginProcess indexes
// buffers by this layout, so the two must change together.
PortLayout layoutOf(Kind kind) {
    switch (kind) {
    case Kind::Instrument:
    case Kind::MidiOnly: return {0, 3, {}, {2, 2, 1}};
    case Kind::Effect: return {2, 1, {2, 2}, {2}};
    case Kind::Wide: return {8, 2, {8, 8, 8, 8, 8, 8, 8, 8}, {2, 2}};
    case Kind::NoteEffect:
    case Kind::NoOutput: return {0, 0, {}, {}};
    // The silent, refusing and unlisted kinds share one stereo input and one stereo output.
    default: return {1, 1, {2}, {2}};
    }
}
std::uint32_t CLAP_ABI audioCount(const clap_plugin_t* plugin, bool input) {
    const PortLayout layout = layoutOf(self(plugin)->kind);
    return input ? layout.inputs : layout.outputs;
}
bool CLAP_ABI audioGet(const clap_plugin_t* plugin, std::uint32_t index, bool input, clap_audio_port_info_t* info) {
    const PortLayout layout = layoutOf(self(plugin)->kind);
    // The index is checked against the side asked for before it reaches the channel arrays.
    if (index >= (input ? layout.inputs : layout.outputs)) return false;
    *info = clap_audio_port_info_t{};
    // Ids repeat the index. Name and flags stay zero from the clearing above, so no port is marked
    // as the main one.
    info->id = index;
    info->channel_count = input ? layout.inChannels[index] : layout.outChannels[index];
    // Declares that no input and output may share a buffer through a pairing.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kAudioPorts{audioCount, audioGet};

bool hasNotePorts(Kind kind) {
    return kind == Kind::Instrument || kind == Kind::MidiOnly || kind == Kind::NoteEffect || kind == Kind::NoOutput ||
           kind == Kind::Silent;
}
// The direction is ignored, so a kind with note ports has one input and one output port.
std::uint32_t CLAP_ABI noteCount(const clap_plugin_t* plugin, bool) { return hasNotePorts(self(plugin)->kind) ? 1 : 0; }
bool CLAP_ABI noteGet(const clap_plugin_t* plugin, std::uint32_t index, bool, clap_note_port_info_t* info) {
    if (index != 0 || !hasNotePorts(self(plugin)->kind)) return false;
    *info = clap_note_port_info_t{};
    // The instruments speak MIDI (one of them nothing else); the note effect CLAP notes only.
    const Kind kind = self(plugin)->kind;
    info->supported_dialects = kind == Kind::MidiOnly     ? CLAP_NOTE_DIALECT_MIDI
                               : kind == Kind::NoteEffect ? CLAP_NOTE_DIALECT_CLAP
                                                          : CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    return true;
}
const clap_plugin_note_ports_t kNotePorts{noteCount, noteGet};

// State, latency, render, presets

bool CLAP_ABI stateSave(const clap_plugin_t*, const clap_ostream_t* stream) {
    // Saving in three writes checks that the host appends rather than replaces. A stateSize of 10
    // gives pieces of 3, 3 and 4, the last taking the remainder.
    const std::uint32_t third = probe.stateSize / 3;
    const std::uint32_t pieces[3] = {third, third, probe.stateSize - 2 * third};
    std::uint32_t at = 0;
    for (std::uint32_t piece : pieces) {
        // A short write counts as a failure; the rest of the piece is not tried again.
        if (stream->write(stream, probe.state + at, piece) != piece) return false;
        at += piece;
    }
    return true;
}
// Reads in pieces of at most 4 bytes, so the host's stream has to keep its position. With a
// loadLimit of 10 the requests are for 4, 4 and 2 bytes, and a longer state is left partly unread.
bool CLAP_ABI stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    probe.loadedSize = 0;
    while (probe.loadedSize < probe.loadLimit && probe.loadedSize < sizeof(probe.loaded)) {
        const std::int64_t got = stream->read(stream, probe.loaded + probe.loadedSize,
                                              std::min<std::uint32_t>(4, probe.loadLimit - probe.loadedSize));
        // Zero marks the end of the stream and a negative result an error; both end the loop.
        if (got <= 0) break;
        probe.loadedSize += static_cast<std::uint32_t>(got);
    }
    self(plugin)->values[0] = 0.5;  // a loaded state changes a value behind the host's back
    // A refusal comes only after the bytes were read and the gain was changed.
    return !probe.refuseLoad;
}
const clap_plugin_state_t kState{stateSave, stateLoad};

// The answer follows the probe at once, but nothing here tells the host that it has changed.
std::uint32_t CLAP_ABI latencyGet(const clap_plugin_t*) { return probe.latency; }
const clap_plugin_latency_t kLatency{latencyGet};

// False means the plug-in does not insist on real time, which leaves the host free to ask for
// offline rendering.
bool CLAP_ABI renderHard(const clap_plugin_t*) { return false; }
bool CLAP_ABI renderSet(const clap_plugin_t*, clap_plugin_render_mode mode) {
    probe.renderMode = mode;
    // The count shows that a call came at all, since real-time mode is itself the value 0 of a
    // cleared probe.
    ++probe.renderCalls;
    return true;
}
const clap_plugin_render_t kRender{renderHard, renderSet};

bool CLAP_ABI presetFromLocation(const clap_plugin_t*, std::uint32_t kind, const char* location, const char* key) {
    probe.loadedKind = static_cast<int>(kind);
    // A null pointer is written out as "(null)", which keeps it apart from an empty string.
    std::snprintf(probe.loadedLocation, sizeof(probe.loadedLocation), "%s", location ? location : "(null)");
    std::snprintf(probe.loadedKey, sizeof(probe.loadedKey), "%s", key ? key : "(null)");
    return !probe.refusePreset;
}
const clap_plugin_preset_load_t kPresetLoad{presetFromLocation};

// Editor

template <typename T>
const T* hostExtension(const Fixture* f, const char* id) {
    // The result is null when the host lacks the extension, so callers test it before use.
    return static_cast<const T*>(f->host->get_extension(f->host, id));
}

// Accepts only an X11 window embedded in the host's own; a floating one is refused.
bool CLAP_ABI guiSupported(const clap_plugin_t*, const char* api, bool floating) {
    guiCall("is_api_supported");
    return std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}
bool CLAP_ABI guiPreferred(const clap_plugin_t*, const char** api, bool* floating) {
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}
bool CLAP_ABI guiCreate(const clap_plugin_t* plugin, const char* api, bool floating) {
    // Logged before the checks, so a refused creation still shows up in the call log.
    guiCall("create");
    Fixture* f = self(plugin);
    if (std::strcmp(api, CLAP_WINDOW_API_X11) != 0 || floating) return false;
    // Asks for a tick every 16 ms and keeps the id for guiDestroy. Whether the host agreed goes to
    // the probe rather than into this function's result.
    if (const auto* timers = hostExtension<clap_host_timer_support_t>(f, CLAP_EXT_TIMER_SUPPORT))
        probe.timerRegistered = timers->register_timer(f->host, 16, &f->timer);
    // Watches the read end of the pipe made in entryInit; a byte written to fdPipe[1] makes it
    // ready.
    if (const auto* fds = hostExtension<clap_host_posix_fd_support_t>(f, CLAP_EXT_POSIX_FD_SUPPORT))
        probe.fdRegistered = fds->register_fd(f->host, probe.fdPipe[0], CLAP_POSIX_FD_READ);
    return true;
}
void CLAP_ABI guiDestroy(const clap_plugin_t* plugin) {
    guiCall("destroy");
    Fixture* f = self(plugin);
    // Leaves the timer and the descriptor registered on request, so a test can see what the host
    // does with leftovers.
    if (probe.guiKeepRegistrations) return;
    if (const auto* timers = hostExtension<clap_host_timer_support_t>(f, CLAP_EXT_TIMER_SUPPORT))
        timers->unregister_timer(f->host, f->timer);
    if (const auto* fds = hostExtension<clap_host_posix_fd_support_t>(f, CLAP_EXT_POSIX_FD_SUPPORT))
        fds->unregister_fd(f->host, probe.fdPipe[0]);
}
bool CLAP_ABI guiScale(const clap_plugin_t*, double) { return false; }
bool CLAP_ABI guiGetSize(const clap_plugin_t*, std::uint32_t* width, std::uint32_t* height) {
    guiCall("get_size");
    // On refusal the caller's width and height are left untouched.
    if (!probe.guiGetSize) return false;
    *width = probe.guiWidth;
    *height = probe.guiHeight;
    return true;
}
bool CLAP_ABI guiCanResize(const clap_plugin_t*) { return probe.guiCanResize; }
bool CLAP_ABI guiHints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
// Ignores the size passed in and answers with the one in the probe, so a test chooses the adjusted
// size and can tell it from the requested one.
bool CLAP_ABI guiAdjust(const clap_plugin_t*, std::uint32_t* width, std::uint32_t* height) {
    guiCall("adjust_size");
    *width = probe.adjustWidth;
    *height = probe.adjustHeight;
    return true;
}
// Takes any size and records it, which shows a test what the host settled on after adjust_size.
bool CLAP_ABI guiSetSize(const clap_plugin_t*, std::uint32_t width, std::uint32_t height) {
    guiCall("set_size");
    probe.lastSetWidth = width;
    probe.lastSetHeight = height;
    return true;
}
bool CLAP_ABI guiSetParent(const clap_plugin_t*, const clap_window_t* window) {
    guiCall("set_parent");
    // The window handle is a union, and its x11 member means something only for this API.
    if (std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0) return false;
    // Recorded before the answer, so a test sees the handle even when the parent is refused.
    probe.parentWindow = window->x11;
    return !probe.guiRefuseParent;
}
bool CLAP_ABI guiTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void CLAP_ABI guiTitle(const clap_plugin_t*, const char*) {}
bool CLAP_ABI guiShow(const clap_plugin_t*) {
    guiCall("show");
    return true;
}
bool CLAP_ABI guiHide(const clap_plugin_t*) {
    guiCall("hide");
    return true;
}
// The entries are positional and must follow the order of clap_plugin_gui_t, as several share a
// signature and a swap would still compile.
const clap_plugin_gui_t kGui{guiSupported, guiPreferred, guiCreate, guiDestroy,  guiScale,     guiGetSize,
                             guiCanResize, guiHints,     guiAdjust, guiSetSize, guiSetParent, guiTransient,
                             guiTitle,     guiShow,      guiHide};

void CLAP_ABI onTimer(const clap_plugin_t*, clap_id) { ++probe.timerFires; }
const clap_plugin_timer_support_t kTimer{onTimer};
// Only counts. The byte is left in the pipe, so the descriptor stays readable until somebody reads
// it.
void CLAP_ABI onFd(const clap_plugin_t*, int, clap_posix_fd_flags_t) { ++probe.fdFires; }
const clap_plugin_posix_fd_support_t kFd{onFd};

// The plug-in

bool CLAP_ABI pluginInit(const clap_plugin_t* plugin) { return self(plugin)->kind != Kind::RefuseInit; }
// Frees the whole Fixture and with it the clap_plugin_t the host holds, so no call may follow.
void CLAP_ABI pluginDestroy(const clap_plugin_t* plugin) { delete self(plugin); }
bool CLAP_ABI pluginActivate(const clap_plugin_t* plugin, double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    // Matches the rate and block limits exactly: 48000 Hz with 1 to 4096 frames. If the host's
    // figures change, every activation here fails until this line follows.
    return self(plugin)->kind != Kind::RefuseActivate && rate == 48000.0 && minFrames == 1 && maxFrames == 4096;
}
void CLAP_ABI pluginDeactivate(const clap_plugin_t*) {}
bool CLAP_ABI pluginStart(const clap_plugin_t*) {
    ++probe.startCalls;
    // Counts down the refusals. With refuseStarts at 2 the first two starts fail, the third
    // succeeds and startCalls reads 3.
    if (probe.refuseStarts > 0) {
        --probe.refuseStarts;
        return false;
    }
    return true;
}
void CLAP_ABI pluginStop(const clap_plugin_t*) {}
// Only counts; the parameter values survive a reset.
void CLAP_ABI pluginReset(const clap_plugin_t*) { ++probe.resetCalls; }

// Copies what the host passed for one block into the probe. Every block overwrites the one before,
// so a test sees the last block only.
void record(const clap_process_t* process) {
    probe.lastFrames = process->frames_count;
    probe.lastSteadyTime = process->steady_time;
    probe.inputPorts = process->audio_inputs_count;
    probe.outputPorts = process->audio_outputs_count;
    // The probe keeps channel counts for eight ports; inputPorts above still holds the full
    // number.
    for (std::uint32_t i = 0; i < process->audio_inputs_count && i < 8; ++i)
        probe.inputChannels[i] = process->audio_inputs[i].channel_count;
    for (std::uint32_t i = 0; i < process->audio_outputs_count && i < 8; ++i)
        probe.outputChannels[i] = process->audio_outputs[i].channel_count;
    // Needs a transport with each block, although CLAP also lets a host pass null.
    const clap_event_transport_t* t = process->transport;
    probe.transportFlags = t->flags;
    probe.songBeats = t->song_pos_beats;
    probe.songSeconds = t->song_pos_seconds;
    probe.loopStartBeats = t->loop_start_beats;
    probe.loopEndBeats = t->loop_end_beats;
    probe.barStart = t->bar_start;
    probe.tempo = t->tempo;
    probe.barNumber = t->bar_number;
    probe.tsigNum = t->tsig_num;
    probe.tsigDenom = t->tsig_denom;
    const clap_input_events_t* in = process->in_events;
    // Caps the record at 2048 events. Later ones are missing from the probe but still reach
    // applyEvents.
    probe.eventCount = std::min<std::uint32_t>(in->size(in), 2048);
    for (std::uint32_t i = 0; i < probe.eventCount; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        RecordedEvent& r = probe.events[i];
        // Clears the slot first, since an event fills only the fields of its type and the others
        // would keep values from an earlier block.
        r = RecordedEvent{};
        r.type = h->type;
        r.time = h->time;
        switch (h->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF: {
            const auto* e = reinterpret_cast<const clap_event_note_t*>(h);
            r.noteId = e->note_id, r.port = e->port_index, r.channel = e->channel, r.key = e->key, r.value = e->velocity;
            break;
        }
        case CLAP_EVENT_NOTE_EXPRESSION: {
            const auto* e = reinterpret_cast<const clap_event_note_expression_t*>(h);
            r.expressionId = e->expression_id, r.noteId = e->note_id, r.port = e->port_index, r.channel = e->channel,
            r.key = e->key, r.value = e->value;
            break;
        }
        case CLAP_EVENT_PARAM_VALUE: {
            const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
            r.paramId = e->param_id, r.value = e->value, r.noteId = e->note_id, r.port = e->port_index,
            r.channel = e->channel, r.key = e->key;
            break;
        }
        case CLAP_EVENT_MIDI: {
            const auto* e = reinterpret_cast<const clap_event_midi_t*>(h);
            // MIDI events carry an unsigned port index while notes use a signed one; the record
            // stores both in the signed field.
            r.port = static_cast<std::int16_t>(e->port_index);
            std::memcpy(r.midi, e->data, 3);
            break;
        }
        default:
            break;
        }
    }
}

// Records the block first, then applies its values, renders, and sends the queued events last. The
// test's error switch changes only the returned status, after all of that is done.
clap_process_status CLAP_ABI pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process) {
    Fixture* f = self(plugin);
    // Leaves before anything is recorded or written, so the probe and the output buffers keep what
    // they held.
    if (f->kind == Kind::Silent) return CLAP_PROCESS_CONTINUE;
    record(process);
    applyEvents(f, process->in_events);
    const std::uint32_t n = process->frames_count;
    switch (f->kind) {
    case Kind::Instrument:
    case Kind::MidiOnly: {
        // Each port and channel has its own level, so a mix shows which ports went into it: the
        // left sides and the mono port sum to 0.25 + 0.125 + 1 = 1.375. With the gain at 0.5 the
        // first port gives 0.125 and 0.25. The levels are powers of two and add exactly in float.
        const float levels[3][2] = {{0.25f, 0.5f}, {0.125f, 0.0625f}, {1.0f, 1.0f}};
        for (std::uint32_t port = 0; port < process->audio_outputs_count; ++port)
            for (std::uint32_t c = 0; c < process->audio_outputs[port].channel_count; ++c)
                std::fill_n(process->audio_outputs[port].data32[c], n, levels[port][c] * float(f->values[0]));
        break;
    }
    case Kind::Effect: {
        // Main input plus the sidechain's matching channel.
        const clap_audio_buffer_t& main = process->audio_inputs[0];
        // Both inputs must be present with two channels each. Samples of 0.2 and 0.3 come out as
        // 0.5, and the gain parameter has no part in it.
        const clap_audio_buffer_t& key = process->audio_inputs[1];
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < n; ++i)
                process->audio_outputs[0].data32[c][i] = main.data32[c][i] + key.data32[c][i];
        break;
    }
    case Kind::NoteEffect: {
        // Echo every note an octave up, then push what the test queued.
        const clap_input_events_t* in = process->in_events;
        for (std::uint32_t i = 0, count = in->size(in); i < count; ++i) {
            const clap_event_header_t* h = in->get(in, i);
            if (h->type != CLAP_EVENT_NOTE_ON && h->type != CLAP_EVENT_NOTE_OFF) continue;
            // Works on a copy because the incoming event belongs to the host. Time, velocity and
            // note id carry over, and key 60 becomes 72; the result is not limited to 127.
            clap_event_note_t note = *reinterpret_cast<const clap_event_note_t*>(h);
            note.key = static_cast<std::int16_t>(note.key + 12);
            process->out_events->try_push(process->out_events, &note.header);
        }
        break;
    }
    // The remaining kinds write no audio, though their blocks are recorded and their queued events
    // sent.
    default:
        break;
    }
    // Runs after the switch, so the note effect's echoes come out ahead of the queued events.
    emitQueued(process->out_events);
    return probe.processError ? CLAP_PROCESS_ERROR : CLAP_PROCESS_CONTINUE;
}

const void* CLAP_ABI pluginExtension(const clap_plugin_t* plugin, const char* id) {
    const Kind kind = self(plugin)->kind;
    // This kind offers ports and nothing else, which makes it the plug-in without a params
    // extension.
    if (kind == Kind::Silent) {
        if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
        return std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0 ? &kNotePorts : nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return hasNotePorts(kind) ? &kNotePorts : nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParamsExt;
    // State, latency, render, presets and the editor belong to the full instrument alone; the
    // MIDI-only kind stops here although it shares its ports and parameters.
    if (kind != Kind::Instrument) return nullptr;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_RENDER) == 0) return &kRender;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &kPresetLoad;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimer;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kFd;
    return nullptr;
}
// Shows whether a host answered request_callback with a call on its main thread.
void CLAP_ABI pluginMainThread(const clap_plugin_t*) { ++probe.mainThreadCalls; }

// Descriptors and the factory

const char* kInstrumentFeatures[] = {"synthesizer", "instrument", "stereo", nullptr};
const char* kNoteEffectFeatures[] = {"note-effect", "utility", nullptr};
const char* kEffectFeatures[] = {"audio-effect", "compressor", nullptr};
// Just the terminator: an empty list, as opposed to a null pointer.
const char* kNoFeatures[] = {nullptr};

struct Listed {
    const char* id;
    Kind kind;
    const char* name;
    const char** features;
};
// The position here is the factory index. The silent kind has no name, so the host meets a
// descriptor with a null one; the unlisted id is left out and known only to factoryCreate.
const Listed kListed[] = {
    {kInstrument, Kind::Instrument, "Fixture Instrument", kInstrumentFeatures},
    {kMidiOnly, Kind::MidiOnly, "Fixture MIDI", kInstrumentFeatures},
    {kNoteEffect, Kind::NoteEffect, "Fixture Notes", kNoteEffectFeatures},
    {kEffect, Kind::Effect, "Fixture Effect", kEffectFeatures},
    {kWide, Kind::Wide, "Fixture Wide", kEffectFeatures},
    {kSilent, Kind::Silent, nullptr, kNoFeatures},
    {kNoOutput, Kind::NoOutput, "Fixture Analyzer", kEffectFeatures},
    {kRefuseActivate, Kind::RefuseActivate, "Fixture Refuses Activation", kEffectFeatures},
    {kRefuseInit, Kind::RefuseInit, "Fixture Refuses Init", kEffectFeatures},
};
constexpr std::uint32_t kListedCount = sizeof(kListed) / sizeof(kListed[0]);

// Filled by entryInit, so the factory has nothing useful to hand out before that. Being static,
// the entries stay valid for as long as the image is loaded.
clap_plugin_descriptor_t descriptors[kListedCount];

std::uint32_t CLAP_ABI factoryCount(const clap_plugin_factory_t*) {
#ifdef QUORL_FIXTURE_NO_DESCRIPTORS
    return 2;
#else
    return kListedCount;
#endif
}
const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*, std::uint32_t index) {
#ifdef QUORL_FIXTURE_NO_DESCRIPTORS
    static const clap_plugin_descriptor_t withoutId{CLAP_VERSION_INIT, nullptr, "No id", nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, kNoFeatures};
    // Slot 0 gives a null descriptor and slot 1 one without an id, the two cases a host has to
    // step over.
    return index == 1 ? &withoutId : nullptr;
#else
    return index < kListedCount ? &descriptors[index] : nullptr;
#endif
}
const clap_plugin_t* CLAP_ABI factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
#ifdef QUORL_FIXTURE_NO_DESCRIPTORS
    return nullptr;
#endif
    // Starts as the unlisted kind, so that id needs no row in the table; a row that matches
    // replaces it.
    Kind kind = Kind::Unlisted;
    bool found = std::strcmp(id, kUnlisted) == 0;
    for (const Listed& listed : kListed)
        if (std::strcmp(listed.id, id) == 0) kind = listed.kind, found = true;
    if (!found) return nullptr;
    // The host owns the instance from here on and gives it back through pluginDestroy. The kinds
    // that refuse are created as well and say no later, in init or activate.
    auto* f = new Fixture{};
    f->host = host;
    f->kind = kind;
    // The descriptor pointer inside the plug-in is null, so a host has to use the one it got from
    // the factory.
    f->plugin = clap_plugin_t{nullptr, f, pluginInit, pluginDestroy, pluginActivate, pluginDeactivate,
                              pluginStart, pluginStop, pluginReset, pluginProcess, pluginExtension, pluginMainThread};
    lastHost = host;
    return &f->plugin;
}
const clap_plugin_factory_t kFactory{factoryCount, factoryDescriptor, factoryCreate};

// Preset discovery: one provider over the folder named in the probe (user content, files of
// lines "plugin-id|name") and presets inside the plug-in (factory content).

const clap_preset_discovery_provider_descriptor_t kProviderDescriptor{CLAP_VERSION_INIT, "org.quorl.fixture.presets",
                                                                      "Fixture presets", "Quorl"};
// Built like Fixture: the CLAP struct lies inside and provider_data leads back to the whole, which
// providerDestroy deletes.
struct Provider {
    clap_preset_discovery_provider_t provider;
    const clap_preset_discovery_indexer_t* indexer;
};

bool CLAP_ABI providerInit(const clap_preset_discovery_provider_t* provider) {
    const auto* indexer = static_cast<Provider*>(provider->provider_data)->indexer;
    // This struct and the two locations below live on the stack, so the indexer may use them only
    // during the call.
    const clap_preset_discovery_filetype_t type{"Fixture preset", nullptr, "preset"};
    indexer->declare_filetype(indexer, &type);
    // The folder is read from the probe at this moment, so a test has to set it before the host
    // initialises the provider.
    const clap_preset_discovery_location_t user{CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "User",
                                                CLAP_PRESET_DISCOVERY_LOCATION_FILE, probe.presetFolder};
    indexer->declare_location(indexer, &user);
    // Presets inside the plug-in have no path, so the location is null and providerMetadata
    // expects null back.
    const clap_preset_discovery_location_t inside{CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory",
                                                  CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    indexer->declare_location(indexer, &inside);
    return true;
}
void CLAP_ABI providerDestroy(const clap_preset_discovery_provider_t* provider) {
    delete static_cast<Provider*>(provider->provider_data);
}
bool CLAP_ABI providerMetadata(const clap_preset_discovery_provider_t*, std::uint32_t kind, const char* location,
                               const clap_preset_discovery_metadata_receiver_t* receiver) {
    // The order is fixed: begin_preset opens an entry and add_plugin_id then attaches to the open
    // one.
    auto preset = [receiver](const char* name, const char* key, const char* plugin) {
        receiver->begin_preset(receiver, name, key);
        const clap_universal_plugin_id_t id{"clap", plugin};
        receiver->add_plugin_id(receiver, &id);
    };
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        if (location != nullptr) return false;
        // The name goes out with its leading spaces and newline, so tidying it is left to the
        // host. The next two differ only in case, which shows how the host orders or merges such
        // names.
        preset("  Lead\n", "lead", kInstrument);
        preset("a", "small-a", kInstrument);
        preset("A", "big-a", kInstrument);
        return true;
    }
    // A file that cannot be opened yields no lines and so no presets, yet the call still succeeds.
    std::ifstream file(location);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        // Splits at the first bar only: "p|Warm|Pad" gives plug-in p and the name "Warm|Pad". An
        // empty name is passed as null, and these strings last only until the receiver returns.
        const std::string plugin = line.substr(0, bar), name = line.substr(bar + 1);
        preset(name.empty() ? nullptr : name.c_str(), nullptr, plugin.c_str());
    }
    return true;
}
const void* CLAP_ABI providerExtension(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

// Index 0 is the working provider and index 1 a descriptor without an id, which the host has to
// pass over.
std::uint32_t CLAP_ABI discoveryCount(const clap_preset_discovery_factory_t*) { return 2; }
const clap_preset_discovery_provider_descriptor_t* CLAP_ABI discoveryDescriptor(const clap_preset_discovery_factory_t*,
                                                                                std::uint32_t index) {
    static const clap_preset_discovery_provider_descriptor_t withoutId{CLAP_VERSION_INIT, nullptr, "None", "Quorl"};
    return index == 0 ? &kProviderDescriptor : &withoutId;
}
const clap_preset_discovery_provider_t* CLAP_ABI discoveryCreate(const clap_preset_discovery_factory_t*,
                                                                 const clap_preset_discovery_indexer_t* indexer,
                                                                 const char* id) {
    // Only the working provider's id can be created; the host later releases the result through
    // providerDestroy.
    if (std::strcmp(id, kProviderDescriptor.id) != 0) return nullptr;
    auto* p = new Provider{};
    p->indexer = indexer;
    p->provider = clap_preset_discovery_provider_t{&kProviderDescriptor, p,           providerInit,
                                                   providerDestroy,      providerMetadata, providerExtension};
    return &p->provider;
}
const clap_preset_discovery_factory_t kDiscovery{discoveryCount, discoveryDescriptor, discoveryCreate};

// The entry

bool CLAP_ABI entryInit(const char*) {
    // Counted before anything can fail, so failed calls show too. resetProbe keeps this number, as
    // it belongs to the image and not to one test.
    ++probe.initCalls;
    for (std::uint32_t i = 0; i < kListedCount; ++i)
        descriptors[i] = clap_plugin_descriptor_t{CLAP_VERSION_INIT, kListed[i].id, kListed[i].name, "Quorl Tests",
                                                  nullptr, nullptr, nullptr, "1.0", nullptr, kListed[i].features};
    // The pipe is made once per image: a nonzero first descriptor means it exists, and a repeated
    // init keeps it. resetProbe carries both ends over for the same reason.
    if (probe.fdPipe[0] == 0 && ::pipe(probe.fdPipe) != 0) return false;
#ifdef QUORL_FIXTURE_BAD_INIT
    // Fails only after the set-up above, so the probe still tells a test that init was called.
    return false;
#else
    return true;
#endif
}
// Releases nothing, so the probe and the pipe outlive it.
void CLAP_ABI entryDeinit() {}
const void* CLAP_ABI entryFactory(const char* id) {
#ifndef QUORL_FIXTURE_NO_FACTORY
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
#endif
    // Preset discovery stays on offer even in the variant without a plug-in factory.
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0) return &kDiscovery;
    return nullptr;
}

} // namespace

extern "C" {

// entry.h already declares clap_entry with default visibility.
#ifndef QUORL_FIXTURE_NO_ENTRY
const clap_plugin_entry_t clap_entry{CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
#else
// A const at namespace scope has internal linkage in C++, even inside extern "C". This declaration
// makes the symbol external and exported, so the library has an entry under a name that no host
// looks up.
CLAP_EXPORT extern const clap_plugin_entry_t quorl_fixture_misnamed_entry;
const clap_plugin_entry_t quorl_fixture_misnamed_entry{CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
#endif

// Null until the first instance is created.
CLAP_EXPORT const clap_host_t* quorl_fixture_host() { return lastHost; }

// Tests find this by name with dlsym, which the C linkage makes possible. They then share the very
// probe the host's plug-ins write to.
CLAP_EXPORT Probe* quorl_fixture_probe() { return &probe; }

// Calls back into the host as a plug-in would, from the calling thread or a fresh one. Only a
// resize has an answer of its own; a callback or flush request counts as true, and an unknown kind
// or a missing host as false.
CLAP_EXPORT bool quorl_fixture_request(int kind, std::uint32_t width, std::uint32_t height, bool onThisThread) {
    const clap_host_t* host = lastHost;
    if (host == nullptr) return false;
    bool answer = true;
    auto request = [&] {
        switch (kind) {
        case kRequestCallback: host->request_callback(host); break;
        case kRequestFlush:
            // Needs a host that offers the params extension; the resize below needs the gui one in
            // the same way.
            static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS))->request_flush(host);
            break;
        case kRequestResize:
            answer = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI))
                         ->request_resize(host, width, height);
            break;
        default: answer = false;
        }
    };
    if (onThisThread) {
        request();
    } else {
        // The join comes before the answer is read and keeps the captured references valid. The
        // caller is blocked meanwhile, so a host that waited for this thread to serve the request
        // would hang.
        std::thread other(request);
        other.join();
    }
    probe.lastResizeAnswer = answer;
    return answer;
}

} // extern "C"
