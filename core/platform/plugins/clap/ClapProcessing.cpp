// The running side of a hosted CLAP plug-in: blocks on the audio thread, note effects,
// automation, and parameter traffic between the control and the audio thread.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/platform/plugins/clap/ClapPluginImpl.h"

namespace quorl::platform {
namespace clap {

// Binary search, so `sorted` must be in ascending id order, which readParameters sets up before
// publishing. lower_bound stops at the first id not below the key, hence the equality test: with
// ids 2, 5 and 9, a search for 6 lands on 9 and gives null. The pointer refers into the vector and
// lives no longer than this set.
const ParamRange* ParamRanges::find(std::uint32_t id) const noexcept {
    auto found = std::lower_bound(sorted.begin(), sorted.end(), id,
                                  [](const ParamRange& range, std::uint32_t key) { return range.id < key; });
    return found != sorted.end() && found->id == id ? &*found : nullptr;
}

// Out-of-range input is clamped first, then mapped linearly, and a stepped parameter is rounded
// last: on a stepped range 0 to 4, 0.6 gives 2.4 and then 2.
double toPlainValue(const ParamRange& range, double normalised) noexcept {
    const double plain = range.min + std::clamp(normalised, 0.0, 1.0) * (range.max - range.min);
    return range.stepped ? std::round(plain) : plain;
}

double toNormalisedValue(double min, double max, double plain) noexcept {
    // Written as a negated comparison so that an empty range, a reversed one and a NaN bound all
    // end here, before the division. A valid range of -12 to 12 maps plain 6 to 18 / 24 = 0.75.
    if (!(max > min)) return 0.0;
    return std::clamp((plain - min) / (max - min), 0.0, 1.0);
}

} // namespace clap

namespace {

using Impl = ClapPlugin::Impl;
using instrument::MidiEvent;

// Valid only for the lists built by wireEvents, whose context is the Impl itself; a SingleEvent
// list carries a different context.
Impl* implOf(const void* ctx) noexcept { return static_cast<Impl*>(const_cast<void*>(ctx)); }

// `size` is the size of the whole event, not of this header, as the receiver uses it to tell how
// much it may read.
clap_event_header_t header(std::uint32_t size, std::uint32_t time, std::uint16_t type) noexcept {
    return clap_event_header_t{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

void fillValue(clap_event_param_value_t& event, std::uint32_t time, std::uint32_t id, double plain) noexcept {
    event.header = header(sizeof(event), time, CLAP_EVENT_PARAM_VALUE);
    event.param_id = id;
    event.cookie = nullptr;
    // In CLAP, -1 is a wildcard: with note, port, channel and key all open, the value applies to
    // the parameter as a whole and not to one voice.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = plain;
}

// The next slot of the input event list, made into an empty event of that type in place (no
// copy through the stack), or null when the list is full.
template <typename Event>
Event* nextSlot(Impl& impl) noexcept {
    if (impl.eventCount >= clap::kMaxEvents) return nullptr;
    // Each new slot is entered in arrival order; run later sorts these indexes and leaves the
    // events where they are.
    impl.order[impl.eventCount] = static_cast<std::uint16_t>(impl.eventCount);
    // Slots are reused every block, so the value initialisation also clears what the previous
    // event left in fields the caller doesn't set.
    return ::new (static_cast<void*>(impl.slots[impl.eventCount++].bytes)) Event{};
}

// A full list drops the value silently.
void pushValue(Impl& impl, std::uint32_t time, std::uint32_t id, double plain) noexcept {
    if (auto* event = nextSlot<clap_event_param_value_t>(impl)) fillValue(*event, time, id, plain);
}

std::uint32_t CLAP_ABI listSize(const clap_input_events_t* list) { return implOf(list->ctx)->eventCount; }

const clap_event_header_t* CLAP_ABI listGet(const clap_input_events_t* list, std::uint32_t index) {
    Impl* impl = implOf(list->ctx);
    if (index >= impl->eventCount) return nullptr;
    // Goes through `order`, so the plug-in sees events by time although the slots hold them by
    // arrival.
    return reinterpret_cast<const clap_event_header_t*>(impl->slots[impl->order[index]].bytes);
}

// The empty pair serves the flush in takeChanges, where the host has nothing to send and only
// wants what the plug-in writes to the output list.
std::uint32_t CLAP_ABI emptySize(const clap_input_events_t*) { return 0; }
const clap_event_header_t* CLAP_ABI emptyGet(const clap_input_events_t*, std::uint32_t) { return nullptr; }

// One parameter value event, for a flush made on the control thread.
struct SingleEvent {
    clap_event_param_value_t event;
    // Its context points back at this same object, so the struct must stay in place while the list
    // is in use. setNormalized keeps it on its stack for the length of one flush call.
    clap_input_events_t list;
};
std::uint32_t CLAP_ABI singleSize(const clap_input_events_t*) { return 1; }
const clap_event_header_t* CLAP_ABI singleGet(const clap_input_events_t* list, std::uint32_t index) {
    return index == 0 ? &static_cast<const SingleEvent*>(list->ctx)->event.header : nullptr;
}

// The limits must lie within 0 to 255 for the cast to keep the value.
std::uint8_t clampToByte(long value, long low, long high) noexcept {
    return static_cast<std::uint8_t>(std::clamp(value, low, high));
}

// Receives what the plug-in emits, from process on the audio thread or from a flush on the control
// thread. Events that are of no use here are dropped but still reported as accepted; false is left
// for a null event, a foreign event space, or a ring that refuses the entry.
bool CLAP_ABI tryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    Impl* impl = implOf(list->ctx);
    // `noteOut` is set only while processNotes runs a note effect, so notes emitted during
    // ClapPlugin::process or a flush find no room and are dropped.
    const bool roomForNote = impl->noteOut != nullptr && impl->noteCount < impl->noteRoom;
    switch (event->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF: {
        // The size test comes before the cast, as a shorter event would be read past its end.
        if (!roomForNote || event->size < sizeof(clap_event_note_t)) return true;
        const auto* note = reinterpret_cast<const clap_event_note_t*>(event);
        const double velocity = std::isfinite(note->velocity) ? note->velocity * 127.0 : 1.0;
        MidiEvent out{};
        out.frame = event->time;
        out.kind = event->type == CLAP_EVENT_NOTE_ON ? MidiEvent::kNoteOn : MidiEvent::kNoteOff;
        out.channel = note->channel < 0 ? 0 : static_cast<std::uint8_t>(note->channel & 0x0F);
        out.data1 = clampToByte(note->key, 0, 127);
        // The floor of 1 keeps a very soft note-on a note-on, since convertEvents reads a velocity
        // of 0 as a release. The fraction is cut off: 0.5 becomes 63.5 and then 63.
        out.data2 = static_cast<std::uint8_t>(std::clamp(velocity, 1.0, 127.0));
        out.value = 0.0f;
        impl->noteOut[impl->noteCount++] = out;
        return true;
    }
    case CLAP_EVENT_PARAM_VALUE: {
        if (event->size < sizeof(clap_event_param_value_t)) return true;
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
        // A value that is not a number would poison the host's copy of the parameter.
        if (!std::isfinite(value->value)) return true;
        // Kept in plain units; takeChanges converts to the normalised scale on the control thread,
        // where the parameter infos live.
        return impl->changes.push(clap::ValueEntry{value->param_id, value->value});
    }
    case CLAP_EVENT_PARAM_GESTURE_BEGIN:
    case CLAP_EVENT_PARAM_GESTURE_END: {
        if (event->size < sizeof(clap_event_param_gesture_t)) return true;
        const auto* gesture = reinterpret_cast<const clap_event_param_gesture_t*>(event);
        return impl->gestures.push(
            clap::GestureEntry{gesture->param_id, std::uint8_t(event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN)});
    }
    case CLAP_EVENT_MIDI: {
        if (!roomForNote || event->size < sizeof(clap_event_midi_t)) return true;
        const auto* midi = reinterpret_cast<const clap_event_midi_t*>(event);
        // The high four bits are the message type and the low four the channel: 0x93 is a note-on
        // on channel index 3. Other MIDI messages are dropped.
        const std::uint8_t status = midi->data[0] & 0xF0;
        if (status != 0x80 && status != 0x90) return true;
        MidiEvent out{};
        out.frame = event->time;
        // MIDI lets a note-on with velocity 0 stand for a note-off, so it is turned into one here.
        out.kind = (status == 0x80 || midi->data[2] == 0) ? MidiEvent::kNoteOff : MidiEvent::kNoteOn;
        out.channel = midi->data[0] & 0x0F;
        out.data1 = midi->data[1] & 0x7F;
        out.data2 = midi->data[2] & 0x7F;
        out.value = 0.0f;
        impl->noteOut[impl->noteCount++] = out;
        return true;
    }
    default:
        return true;
    }
}

// A position in CLAP's fixed point (2^31 per unit), 0 for a value that is not finite, saturated
// at the ends of the 64-bit range.
std::int64_t fixedPoint(double value) noexcept {
    const double scaled = value * static_cast<double>(CLAP_BEATTIME_FACTOR);
    // Tested after the multiplication, so a finite value that overflows in scaling also gives 0. A
    // position of 1.5 becomes 3221225472.
    if (!std::isfinite(scaled)) return 0;
    // Slightly below 2^63 (about 9.223e18), so llround never gets a value it can't represent.
    constexpr double kLimit = 9.2e18;
    return std::llround(std::clamp(scaled, -kLimit, kLimit));
}

void fillTransport(clap_event_transport_t& out, const instrument::PluginTransport* transport) noexcept {
    // The target is kept from block to block, so it is cleared first. With no host transport the
    // event then carries a valid header and no flags, which tells the plug-in that no position or
    // tempo is known.
    out = clap_event_transport_t{};
    out.header = header(sizeof(out), 0, CLAP_EVENT_TRANSPORT);
    if (transport == nullptr) return;
    out.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
                CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    if (transport->playing != 0) out.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (transport->looping != 0) out.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    out.song_pos_beats = fixedPoint(transport->position);
    const double rate = transport->sampleRate;
    // Seconds come from the sample position, not from beats and tempo: sample 96000 at 48000 Hz is
    // 2 seconds. A rate that is zero, negative or not finite gives 0 instead of a bad division.
    out.song_pos_seconds =
        rate > 0.0 && std::isfinite(rate) ? fixedPoint(static_cast<double>(transport->samplePosition) / rate) : 0;
    out.tempo = std::isfinite(transport->tempo) ? transport->tempo : 0.0;
    out.tempo_inc = 0.0;
    out.loop_start_beats = fixedPoint(transport->loopStart);
    out.loop_end_beats = fixedPoint(transport->loopEnd);
    out.loop_start_seconds = 0;
    out.loop_end_seconds = 0;
    out.bar_start = fixedPoint(transport->barStart);
    // Length of a bar in quarter notes: 6/8 gives 6 * 4 / 8 = 3. A denominator of 0 counts as 1.
    const double beatsPerBar =
        static_cast<double>(transport->numerator) * 4.0 / std::max<double>(transport->denominator, 1.0);
    // Rounds to the nearest bar, so a bar start of 8.9999 in 6/8 still gives bar 3 and not 2. The
    // small floor on the divisor covers a numerator of 0.
    const double bar = std::floor(transport->barStart / std::max(beatsPerBar, 1e-9) + 0.5);
    constexpr double kMaxBar = std::numeric_limits<std::int32_t>::max();
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined.
    out.bar_number = std::isfinite(bar) ? static_cast<std::int32_t>(std::clamp(bar, -kMaxBar, kMaxBar)) : 0;
    out.tsig_num = static_cast<std::uint16_t>(transport->numerator);
    out.tsig_denom = static_cast<std::uint16_t>(transport->denominator);
}

} // namespace

// The lists keep `this` as their context, so the Impl must not move afterwards, and this must run
// before the first block or flush.
void ClapPlugin::Impl::wireEvents() noexcept {
    inEvents = clap_input_events_t{this, listSize, listGet};
    emptyEvents = clap_input_events_t{this, emptySize, emptyGet};
    outEvents = clap_output_events_t{this, tryPush};
}

// Appends the block's events to the input list, behind any still waiting from a block that could
// not start, and tracks which keys are down so that an all-notes-off can be spelled out as single
// releases.
void ClapPlugin::Impl::convertEvents(std::span<const MidiEvent> events, std::uint32_t frames) noexcept {
    // Only this function touches the key table; reset merely raises the flag, and the table is
    // cleared here before the new notes are entered.
    if (clearHeld.exchange(0, std::memory_order_acq_rel) != 0) held = {};
    auto note = [this](bool on, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity, std::uint32_t time) {
        // Two 64-bit words per channel cover 128 keys: key 60 is bit 60 of word 0, key 64 is bit 0
        // of word 1. Callers must pass a channel below 16 and a key below 128. They also check for
        // a free slot first, so the table and the event list stay in step.
        std::uint64_t& word = held[channel][key >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (key & 63);
        word = on ? (word | bit) : (word & ~bit);
        // A plug-in that takes only MIDI gets raw bytes; the others get CLAP note events with
        // velocity scaled to 0 to 1.
        if (midiOnly) {
            auto* midi = nextSlot<clap_event_midi_t>(*this);
            if (midi == nullptr) return;
            midi->header = header(sizeof(*midi), time, CLAP_EVENT_MIDI);
            midi->port_index = 0;
            midi->data[0] = static_cast<std::uint8_t>((on ? 0x90 : 0x80) | channel);
            midi->data[1] = key;
            midi->data[2] = velocity & 0x7F;
            return;
        }
        auto* clapNote = nextSlot<clap_event_note_t>(*this);
        if (clapNote == nullptr) return;
        clapNote->header = header(sizeof(*clapNote), time, on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF);
        // No note id is assigned, so note-on and note-off are matched by port, channel and key.
        clapNote->note_id = -1;
        clapNote->port_index = 0;
        clapNote->channel = channel;
        clapNote->key = key;
        clapNote->velocity = velocity / 127.0;
    };
    // Sends the bytes as given; the callers below mask the data bytes to seven bits.
    auto midi3 = [this](std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        auto* midi = nextSlot<clap_event_midi_t>(*this);
        if (midi == nullptr) return;
        midi->header = header(sizeof(*midi), time, CLAP_EVENT_MIDI);
        midi->port_index = 0;
        midi->data[0] = status;
        midi->data[1] = data1;
        midi->data[2] = data2;
    };
    auto expression = [this](std::uint32_t time, std::int32_t kind, std::uint8_t channel, std::uint8_t key,
                             double value) {
        auto* ex = nextSlot<clap_event_note_expression_t>(*this);
        if (ex == nullptr) return;
        ex->header = header(sizeof(*ex), time, CLAP_EVENT_NOTE_EXPRESSION);
        ex->expression_id = kind;
        // With no note id, channel and key select the sounding note the expression applies to.
        ex->note_id = -1;
        ex->port_index = 0;
        ex->channel = channel;
        ex->key = key;
        ex->value = value;
    };

    for (const MidiEvent& event : events) {
        // Once the list is full, the rest of the block's events are dropped.
        if (eventCount >= clap::kMaxEvents) break;
        // A late event moves to the last frame: in a block of 64, frame 70 becomes 63. The zero
        // test stops `frames - 1` from wrapping around.
        const std::uint32_t time = frames == 0 ? 0 : std::min(event.frame, frames - 1);
        // Events come from note effects, other plug-ins and other processes: the channel is its
        // low four bits, and a key past 127 names no note (it would index past the table).
        const std::uint8_t channel = event.channel & 0x0F;
        switch (event.kind) {
        case MidiEvent::kNoteOn:
            // A velocity of 0 is passed on as a release.
            if (event.data1 <= 127) note(event.data2 > 0, channel, event.data1, event.data2, time);
            break;
        case MidiEvent::kNoteOff:
            if (event.data1 <= 127) note(false, channel, event.data1, event.data2, time);
            break;
        case MidiEvent::kAllNotesOff:
            // Sends a release for each held key only. If the list fills midway, the remaining keys
            // keep their bits, so a later all-notes-off can still release them.
            for (std::uint8_t c = 0; c < 16; ++c)
                for (std::uint8_t key = 0; key < 128; ++key)
                    if (eventCount < clap::kMaxEvents && ((held[c][key >> 6] >> (key & 63)) & 1u) != 0)
                        note(false, c, key, 0, time);
            break;
        case MidiEvent::kControlChange:
            // Controllers, pitch bend and channel pressure travel only as raw MIDI, so a plug-in
            // whose port doesn't speak it never gets them.
            if (speaksMidi) midi3(time, 0xB0 | channel, event.data1 & 0x7F, event.data2 & 0x7F);
            break;
        case MidiEvent::kPitchBend:
            if (speaksMidi) midi3(time, 0xE0 | channel, event.data1 & 0x7F, event.data2 & 0x7F);
            break;
        case MidiEvent::kChannelPressure:
            // The amount is taken from data2, and the last byte is 0 because a channel pressure
            // message has only one data byte.
            if (speaksMidi) midi3(time, 0xD0 | channel, event.data2 & 0x7F, 0);
            break;
        case MidiEvent::kNoteTuning:
            // The value goes through unscaled; CLAP reads this expression in semitones.
            expression(time, CLAP_NOTE_EXPRESSION_TUNING, channel, event.data1, event.value);
            break;
        case MidiEvent::kPolyPressure:
            expression(time, CLAP_NOTE_EXPRESSION_PRESSURE, channel, event.data1, event.data2 / 127.0);
            break;
        default:
            break;
        }
    }
}

// Runs one block: starts the plug-in if needed, gathers host values and automation behind the
// notes already listed, orders everything by time and calls process. `frames` must be from 1 to
// kMaxFrames, which both callers check. False means the plug-in did not start or reported an
// error.
bool ClapPlugin::Impl::run(std::uint32_t frames, const instrument::PluginTransport* pluginTransport) noexcept {
    // CLAP requires start_processing before the first process call. The flag stays false after a
    // refusal, so the next block tries again.
    if (!processing) {
        if (!plugin->start_processing(plugin)) return false;  // events and points wait for the next block
        processing = true;
    }
    // Values set on the control thread have no position within the block and take effect at its
    // first frame.
    clap::ValueEntry value;
    while (values.pop(value)) pushValue(*this, 0, value.id, value.plain);
    for (std::uint32_t i = 0; i < automationCount; ++i) {
        const clap::AutomationPoint& point = automation[i];
        // Bounded here because automate stores the frame as given, and because a point may have
        // waited from a longer block.
        pushValue(*this, std::min(point.frame, frames - 1), point.id, point.plain);
    }
    // Also makes the next automate call the first point of a new block, which is when it takes
    // fresh ranges.
    automationCount = 0;

    // Stable sort by time, so arrival order (notes, host values, automation) holds at equal
    // times: a counting sort of slot indexes over the block's frames, through scratch made at
    // load, so no count of events makes the audio thread allocate. Usually the list is sorted.
    auto timeOf = [this](std::uint16_t slot) -> std::uint32_t& {
        // Every CLAP event begins with its header, so the time can be reached whatever the event's
        // type. It is returned by reference for the loop below to correct in place.
        return reinterpret_cast<clap_event_header_t*>(slots[slot].bytes)->time;
    };
    const std::uint32_t n = eventCount;
    bool sorted = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Events kept from a block that could not run may lie past this shorter one.
        std::uint32_t& time = timeOf(order[i]);
        if (time >= frames) time = frames - 1;  // rare: store only then
        // The previous time has already been bounded, so both sides of the comparison are final
        // values.
        if (i > 0 && timeOf(order[i - 1]) > time) sorted = false;
    }
    if (!sorted) {
        // Every time is now below `frames` (at most 4096).
        std::fill_n(timeCounts.begin(), frames, std::uint16_t{0});
        // Count per time, then turn counts into start positions, then place. For slots 0 to 3 with
        // times 5, 0, 5, 2, the counts are 1 at 0, 1 at 2 and 2 at 5; the starts become 0, 1 and
        // 2; the resulting order is 1, 3, 0, 2.
        for (std::uint32_t i = 0; i < n; ++i) ++timeCounts[timeOf(order[i])];
        std::uint16_t start = 0;  // each time's first position: the count of earlier times
        for (std::uint32_t t = 0; t < frames; ++t) {
            const std::uint16_t count = timeCounts[t];
            timeCounts[t] = start;
            start = static_cast<std::uint16_t>(start + count);
        }
        // Each placement advances its time's position, so events at the same time land side by
        // side in arrival order.
        for (std::uint32_t i = 0; i < n; ++i) scratch[timeCounts[timeOf(order[i])]++] = order[i];
        std::copy_n(scratch.begin(), n, order.begin());
    }

    fillTransport(transport, pluginTransport);
    // The plug-in may have marked channels as constant in the last block; a leftover mark would
    // misdescribe this block's output.
    for (std::uint32_t port = 0; port < outputCount; ++port) outputs[port].constant_mask = 0;
    clap_process_t block{};
    block.steady_time = steadyTime;
    block.frames_count = frames;
    block.transport = &transport;
    block.audio_inputs = inputs.data();
    block.audio_outputs = outputs.data();
    block.audio_inputs_count = inputCount;
    block.audio_outputs_count = outputCount;
    block.in_events = &inEvents;
    block.out_events = &outEvents;
    const clap_process_status status = plugin->process(plugin, &block);
    // Moves on even when the plug-in reports an error, but not when it failed to start, as that
    // returned earlier.
    steadyTime += frames;
    // Events are handed over once; an error doesn't bring them back in the next block.
    eventCount = 0;
    // CLAP's other statuses, such as sleep or tail, count as a block that ran.
    return status != CLAP_PROCESS_ERROR;
}

// PluginProcessor

ClapPlugin::Role ClapPlugin::role() const noexcept { return impl_->role; }

// Returns the stored figure without calling the plug-in; refreshLatency is what updates it.
std::uint32_t ClapPlugin::latencyFrames() const noexcept { return impl_->latency; }

// Tells whether the figure changed, so the caller knows when to act on it. Without the latency
// extension the stored value stands.
bool ClapPlugin::refreshLatency() {
    if (impl_->latencyExt == nullptr) return false;
    const std::uint32_t latency = impl_->latencyExt->get(impl_->plugin);
    const bool changed = latency != impl_->latency;
    impl_->latency = latency;
    return changed;
}

void ClapPlugin::setOffline(bool offline) {
    if (impl_->render != nullptr && impl_->render->set != nullptr)
        impl_->render->set(impl_->plugin, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
}

void ClapPlugin::reset() {
    impl_->plugin->reset(impl_->plugin);
    // The key table belongs to convertEvents, so it is not cleared here but flagged for clearing
    // at the start of the next conversion.
    impl_->clearHeld.store(1, std::memory_order_release);
}

bool ClapPlugin::acceptsSidechain() const noexcept {
    // The side-chain is the second input port, and it needs at least one channel to receive
    // anything.
    return impl_->role == Role::AudioEffect && impl_->inputCount >= 2 && impl_->inputs[1].channel_count >= 1;
}

std::uint32_t ClapPlugin::auxiliaryOutputPairs() const noexcept {
    if (impl_->role != Role::Instrument || impl_->outputCount == 0) return 0;
    // Port 0 is the main output and each further port counts as one pair, even a mono one: three
    // ports give two pairs.
    return impl_->outputCount - 1;
}

// Works in place: `left` and `right` carry the input in and the main output back. When the plug-in
// can't run, an effect leaves them untouched, so the dry signal passes, while an instrument writes
// silence.
void ClapPlugin::process(std::span<const MidiEvent> events, float* left, float* right,
                         std::uint32_t frames) noexcept {
    Impl& s = *impl_;
    const bool instrument = s.role == Role::Instrument;
    if (frames == 0 || frames > kMaxFrames) {
        if (instrument) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
        return;
    }
    if (s.hasNoteInput) s.convertEvents(events, frames);

    if (s.inputCount >= 1 && s.inputs[0].channel_count >= 1) {
        std::copy_n(left, frames, s.inputChannels[0][0]);
        // A mono input port receives the left channel only.
        if (s.inputs[0].channel_count >= 2) std::copy_n(right, frames, s.inputChannels[0][1]);
    }
    if (s.inputCount >= 2 && s.inputs[1].channel_count >= 1) {
        const SidechainPair& key = sidechainBuffers[0];
        for (std::uint32_t c = 0; c < s.inputs[1].channel_count; ++c) {
            // The first channel takes the first key buffer and any further ones the second. A
            // missing buffer is replaced by silence, or the plug-in would hear the samples of an
            // earlier block.
            const float* source = c == 0 ? key[0] : key[1];
            if (source != nullptr)
                std::copy_n(source, frames, s.inputChannels[1][c]);
            else
                std::fill_n(s.inputChannels[1][c], frames, 0.0f);
        }
    }

    s.noteOut = nullptr;
    s.noteRoom = s.noteCount = 0;
    const bool ran = s.run(frames, transport);
    if (ran && s.outputCount >= 1 && s.outputs[0].channel_count >= 1) {
        std::copy_n(s.outputChannels[0][0], frames, left);
        // A mono main output is copied to both sides.
        std::copy_n(s.outputChannels[0][s.outputs[0].channel_count >= 2 ? 1 : 0], frames, right);
        for (std::uint32_t k = 1; k < s.outputCount; ++k) {
            const std::uint32_t channels = s.outputs[k].channel_count;
            if (channels == 0) continue;
            // Port k uses buffers 2(k - 1) and 2(k - 1) + 1, so port 2 goes to buffers 2 and 3.
            // The 64-bit arithmetic can't wrap before the bounds check.
            const std::uint64_t pair[2] = {2 * std::uint64_t{k - 1}, 2 * std::uint64_t{k - 1} + 1};
            for (int side = 0; side < 2; ++side) {
                if (pair[side] >= auxiliaryOutputBufferCount || auxiliaryOutputBuffers == nullptr) continue;
                float* into = auxiliaryOutputBuffers[pair[side]];
                if (into == nullptr) continue;
                // A mono port feeds its one channel to both sides of the pair.
                const float* from = s.outputChannels[k][side == 1 && channels >= 2 ? 1 : 0];
                // Adds to what the buffer holds, unlike the main output, which is overwritten.
                for (std::uint32_t i = 0; i < frames; ++i) into[i] += from[i];
            }
        }
        return;
    }
    if (instrument) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
}

std::size_t ClapPlugin::processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out,
                                     std::uint32_t frames) noexcept {
    Impl& s = *impl_;
    // Roles other than a note effect keep the base class behaviour.
    if (s.role != Role::NoteEffect) return PluginProcessor::processNotes(in, out, frames);
    if (frames == 0 || frames > kMaxFrames) return 0;
    s.convertEvents(in, frames);
    // A note effect may still declare audio inputs; they are given silence so that it doesn't read
    // leftover samples.
    for (std::uint32_t port = 0; port < s.inputCount; ++port)
        for (std::uint32_t c = 0; c < s.inputs[port].channel_count; ++c)
            std::fill_n(s.inputChannels[port][c], frames, 0.0f);
    // Opens the caller's span to tryPush for the length of this run. Notes beyond its size are
    // dropped.
    s.noteOut = out.data();
    s.noteRoom = out.size();
    s.noteCount = 0;
    // The result isn't needed: if the plug-in didn't start, the count is still 0, and notes
    // written before an error are returned.
    s.run(frames, transport);
    const std::size_t written = s.noteCount;
    // Closed again after the count is saved, so no later event can be written into a span that may
    // be gone.
    s.noteOut = nullptr;
    s.noteRoom = s.noteCount = 0;
    // Stable insertion sort by frame: plug-ins mostly write in order, and it needs no memory.
    for (std::size_t i = 1; i < written; ++i) {
        // Only strictly later frames are shifted, so notes at the same frame keep the order they
        // were written in: frames 3, 1, 1 become 1, 1, 3 with the two at frame 1 unswapped.
        const MidiEvent moving = out[i];
        std::size_t j = i;
        while (j > 0 && out[j - 1].frame > moving.frame) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = moving;
    }
    return written;
}

// Stores a point for the next run, converted from the normalised to the plain scale. Points past
// the limit and values that are not finite are dropped.
void ClapPlugin::automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept {
    Impl& s = *impl_;
    if (s.automationCount >= clap::kMaxAutomationPoints || !std::isfinite(value)) return;
    // The ranges are taken once per block, at its first point.
    const clap::ParamRanges* ranges = s.automationCount == 0 ? s.ranges.take() : s.ranges.current();
    // With no published set, or an id that isn't in it, the value is kept as it came.
    const clap::ParamRange* range = ranges != nullptr ? ranges->find(id) : nullptr;
    s.automation[s.automationCount++] =
        clap::AutomationPoint{id, range != nullptr ? clap::toPlainValue(*range, value) : value, frameOffset};
}

// Parameters (control thread)

void ClapPlugin::Impl::readParameters() {
    parameterList.clear();
    infoIndex.clear();
    infos.clear();
    // Built on the side and published at the end, so automate never sees a half-filled set.
    auto next = std::make_unique<clap::ParamRanges>();
    if (params != nullptr) {
        const std::uint32_t count = params->count(plugin);
        for (std::uint32_t index = 0; index < count; ++index) {
            clap_param_info_t info{};
            // A skipped parameter leaves no gap, so a position in `infos` can differ from the
            // plug-in's own index; look parameters up by id.
            if (!params->get_info(plugin, index, &info)) continue;
            // Ranges from the plug-in must be finite before anything compares or scales them.
            if (!std::isfinite(info.min_value) || !std::isfinite(info.max_value)) info.min_value = info.max_value = 0.0;
            // Comes after the range check, so the minimum used as a fallback is itself finite.
            if (!std::isfinite(info.default_value)) info.default_value = info.min_value;
            // Must come before the push_back, while the size still equals the new entry's index.
            // If an id occurs twice, the later entry wins.
            infoIndex[info.id] = infos.size();
            infos.push_back(info);

            Parameter parameter;
            parameter.id = info.id;
            // The length is bounded because the name may fill its array without a terminator.
            parameter.title.assign(info.name, strnlen(info.name, sizeof(info.name)));
            const bool stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
            // The number of steps between values, not of values: a stepped range 0 to 4 gives 4.
            // It is bounded before the cast to stay within the integer's range.
            const double span = std::round(info.max_value - info.min_value);
            parameter.stepCount = stepped ? static_cast<std::int32_t>(std::clamp(span, 0.0, 2147483647.0)) : 0;
            parameter.defaultValue = clap::toNormalisedValue(info.min_value, info.max_value, info.default_value);
            parameter.writable = (info.flags & CLAP_PARAM_IS_READONLY) == 0;
            parameter.hidden = (info.flags & CLAP_PARAM_IS_HIDDEN) != 0;
            parameter.bypass = (info.flags & CLAP_PARAM_IS_BYPASS) != 0;
            parameter.programChange = false;
            parameterList.push_back(std::move(parameter));

            double value = 0.0;
            if (params->get_value(plugin, info.id, &value) && std::isfinite(value)) known[info.id] = value;
        }
    }
    // Walks the index and not `infos`, so each id enters the set once and a lookup has one answer.
    for (const auto& [id, index] : infoIndex) {
        const clap_param_info_t& info = infos[index];
        next->sorted.push_back(
            clap::ParamRange{id, info.min_value, info.max_value, (info.flags & CLAP_PARAM_IS_STEPPED) != 0});
    }
    std::sort(next->sorted.begin(), next->sorted.end(),
              [](const clap::ParamRange& a, const clap::ParamRange& b) { return a.id < b.id; });
    ranges.publish(std::move(next));
}

// Null for an unknown id. The pointer holds until the next readParameters.
const clap_param_info_t* ClapPlugin::Impl::info(std::uint32_t id) const {
    auto found = infoIndex.find(id);
    return found != infoIndex.end() ? &infos[found->second] : nullptr;
}

// The control thread's counterpart to the conversion in automate; both use toPlainValue, so the
// same input gives the same plain value on either thread. An unknown id passes the value through.
double ClapPlugin::Impl::plainOf(std::uint32_t id, double normalised) const {
    const clap_param_info_t* found = info(id);
    if (found == nullptr) return normalised;
    return clap::toPlainValue(
        clap::ParamRange{id, found->min_value, found->max_value, (found->flags & CLAP_PARAM_IS_STEPPED) != 0},
        normalised);
}

double ClapPlugin::Impl::normalisedOf(std::uint32_t id, double plain) const {
    const clap_param_info_t* found = info(id);
    return found != nullptr ? clap::toNormalisedValue(found->min_value, found->max_value, plain) : plain;
}

// Decides which way parameter values travel: by a direct flush while it is 0, through the rings
// and the next block while it is 1.
void ClapPlugin::setRendering(bool rendering) { impl_->rendering.store(rendering ? 1 : 0, std::memory_order_release); }

const std::vector<ClapPlugin::Parameter>& ClapPlugin::parameters() const { return impl_->parameterList; }

double ClapPlugin::normalized(std::uint32_t id) const {
    const Impl& s = *impl_;
    // The known value comes before the plug-in's own, because a value just set may still be
    // waiting in the ring and the plug-in would report the old one.
    if (auto found = s.known.find(id); found != s.known.end()) return s.normalisedOf(id, found->second);
    double plain = 0.0;
    if (s.params == nullptr || !s.params->get_value(s.plugin, id, &plain) || !std::isfinite(plain)) return 0.0;
    return s.normalisedOf(id, plain);
}

void ClapPlugin::setNormalized(std::uint32_t id, double value) {
    Impl& s = *impl_;
    if (!std::isfinite(value)) return;
    const double plain = s.plainOf(id, value);
    // Stored before delivery, so normalized() returns the new value at once. For a stepped
    // parameter it is already rounded.
    s.known[id] = plain;
    if (s.rendering.load(std::memory_order_acquire) == 0 && s.params != nullptr) {
        SingleEvent single{};
        fillValue(single.event, 0, id, plain);
        single.list = clap_input_events_t{&single, singleSize, singleGet};
        // The event lives on this stack, which is enough because flush reads it before returning.
        // Anything the plug-in answers passes through tryPush and surfaces in the next
        // takeChanges.
        s.params->flush(s.plugin, &single.list, &s.outEvents);
        return;
    }
    s.values.push(clap::ValueEntry{id, plain});  // dropped when the ring is full
}

std::string ClapPlugin::display(std::uint32_t id, double value) const {
    const Impl& s = *impl_;
    if (s.params == nullptr || s.params->value_to_text == nullptr) return {};
    char text[128] = {};
    if (!s.params->value_to_text(s.plugin, id, s.plainOf(id, value), text, sizeof(text))) return {};
    // An empty string means the plug-in has no text for this value; the length is bounded in case
    // it left no terminator.
    return std::string(text, strnlen(text, sizeof(text)));
}

// On false, `plain` is left untouched.
bool ClapPlugin::toPlain(std::uint32_t id, double value, double& plain) const {
    if (impl_->info(id) == nullptr || !std::isfinite(value)) return false;
    plain = impl_->plainOf(id, value);
    return true;
}

// Fails for an unknown id, unlike normalisedOf, which passes the value through.
bool ClapPlugin::fromPlain(std::uint32_t id, double plain, double& value) const {
    const clap_param_info_t* found = impl_->info(id);
    if (found == nullptr || !std::isfinite(plain)) return false;
    value = clap::toNormalisedValue(found->min_value, found->max_value, plain);
    return true;
}

// Does the plug-in's pending control-thread work first and drains the ring last, so changes caused
// by the callback or the flush are returned by this same call.
std::vector<ClapPlugin::Change> ClapPlugin::takeChanges() {
    Impl& s = *impl_;
    // Exchanged before the call, so a request made during the callback stays raised for the next
    // round.
    if (s.callbackRequest.exchange(0, std::memory_order_acq_rel) != 0 && s.plugin->on_main_thread != nullptr)
        s.plugin->on_main_thread(s.plugin);
    // The request is cleared even while rendering, as the process call then carries parameter
    // events both ways.
    if (s.flushRequest.exchange(0, std::memory_order_acq_rel) != 0 &&
        s.rendering.load(std::memory_order_acquire) == 0 && s.params != nullptr)
        s.params->flush(s.plugin, &s.emptyEvents, &s.outEvents);
    const std::uint64_t resize = s.pendingResize.exchange(0, std::memory_order_acq_rel);
    // Both sizes share one word so they are taken together. The top bit marks a request, the next
    // 31 bits hold the first size and the low 32 the second; the mask strips the mark.
    if ((resize >> 63) != 0)
        s.deliverResize(static_cast<std::uint32_t>(resize >> 32) & 0x7FFFFFFFu, static_cast<std::uint32_t>(resize));

    clap::ValueEntry entry;
    while (s.changes.pop(entry)) {
        s.known[entry.id] = entry.plain;
        // Keyed by id, so several changes to one parameter merge into the last: 0.2 and then 0.7
        // return a single change with 0.7.
        s.pending[entry.id] = entry.plain;
    }
    std::vector<Change> out;
    out.reserve(s.pending.size());
    for (const auto& [id, plain] : s.pending) out.push_back(Change{id, s.normalisedOf(id, plain)});
    s.pending.clear();
    return out;
}

// Unlike changes, gestures are not merged: each begin and end is returned in the order it was
// taken from the ring.
std::vector<ClapPlugin::Gesture> ClapPlugin::takeGestures() {
    std::vector<Gesture> out;
    clap::GestureEntry entry;
    while (impl_->gestures.pop(entry)) out.push_back(Gesture{entry.id, entry.began != 0});
    return out;
}

std::uint32_t ClapPlugin::takeRestartFlags() {
    const std::uint32_t flags = impl_->restartFlags.exchange(0, std::memory_order_acq_rel);
    // Reread before the flags are returned, so a caller acting on them already finds the new list
    // in parameters().
    if ((flags & kRestartParameters) != 0) impl_->readParameters();
    return flags;
}

} // namespace quorl::platform
