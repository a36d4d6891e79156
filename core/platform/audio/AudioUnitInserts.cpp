/*
 * Runs an Audio Unit as a processor in the engine. `configure` and `rebind` negotiate formats,
 * callbacks and parameter ranges through `prepare`, then publish the unit in the atomic
 * `instance_`, which each block loads once. `render` sends the block's events, then asks the unit
 * for output; during that call the unit pulls its audio through `inputProc` and `sidechainProc`,
 * and a note effect delivers its notes through `midiOutput`. When the unit is absent or fails,
 * `playDry` puts out the saved input, with short fades wherever the sound changes between the two.
 */
#include "core/platform/audio/AudioUnitInserts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorl::platform {
namespace {

using instrument::MidiEvent;

constexpr double kSampleRate = 48000.0;

// The byte sizes describe one channel: non-interleaved stereo is two buffers of 4-byte floats, not
// one with 8-byte frames.
au::StreamFormat stereoFloat() {
    au::StreamFormat format;
    format.sampleRate = kSampleRate;
    format.formatId = au::kFormatLinearPcm;
    format.formatFlags = au::kFormatFlagIsFloat | au::kFormatFlagIsPacked | au::kFormatFlagIsNonInterleaved;
    format.bytesPerPacket = 4;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 4;
    format.channelsPerFrame = 2;
    format.bitsPerChannel = 32;
    return format;
}

template <typename T>
au::OSStatus setValue(au::AudioUnitInstance& unit, au::Property property, au::Scope scope, std::uint32_t element,
                      const T& value) {
    return unit.setProperty(property, scope, element, &value, sizeof value);
}

template <typename T>
au::OSStatus getValue(au::AudioUnitInstance& unit, au::Property property, au::Scope scope, std::uint32_t element,
                      T& value) {
    std::uint32_t size = sizeof value;
    const au::OSStatus status = unit.getProperty(property, scope, element, &value, size);
    // A value of another size would leave `value` partly filled or misread, so it counts as an
    // error although the unit reported success.
    if (status == au::kNoError && size != sizeof value) return au::kErrInvalidPropertyValue;
    return status;
}

// Fills an input buffer list that the unit hands over: copied where a buffer has memory, else
// pointed at our samples. Buffer 0 takes the left channel, every further one the right.
void fill(au::BufferList& data, const float* left, const float* right, std::uint32_t frames) {
    // The count comes from the unit, so it is held to the buffers the list really has.
    const std::uint32_t count = std::min(data.count, au::BufferList::kMaxBuffers);
    for (std::uint32_t i = 0; i < count; ++i) {
        au::Buffer& buffer = data.buffers[i];
        const float* source = i == 0 ? left : right;
        if (buffer.data != nullptr) std::memcpy(buffer.data, source, frames * sizeof(float));
        else buffer.data = const_cast<float*>(source);
        buffer.byteSize = frames * static_cast<std::uint32_t>(sizeof(float));
    }
}

// Sample i of n moves from `from` to `to`: from + (to - from) * (i + 1) / (n + 1).
void fadeFrom(const float* from, float* to, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        to[i] = from[i] + (to[i] - from[i]) * static_cast<float>(i + 1) / static_cast<float>(n + 1);
}

void fadeFrom(float from, float* to, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        to[i] = from + (to[i] - from) * static_cast<float>(i + 1) / static_cast<float>(n + 1);
}

} // namespace

AudioUnitProcessor::~AudioUnitProcessor() = default;

// `role` is left untouched when the type is not one we host.
bool AudioUnitProcessor::roleFor(au::FourCharCode type, Role& role) noexcept {
    if (type == au::kTypeEffect || type == au::kTypeMusicEffect) role = Role::AudioEffect;
    else if (type == au::kTypeMidiProcessor) role = Role::NoteEffect;
    else if (type == au::kTypeInstrument) role = Role::Instrument;
    else return false;
    return true;
}

// Everything learnt about the unit goes into `setup` and not into the members, so `rebind` can
// compare it with the running configuration and still refuse. The order matters: formats, block
// size and callbacks are set between `uninitialize` and `initialize`.
au::OSStatus AudioUnitProcessor::prepare(au::AudioUnitInstance& unit, Setup& setup) {
    au::ComponentDescription description;
    if (unit.componentDescription(description) != au::kNoError || !roleFor(description.type, setup.role))
        return au::kErrInvalidElement;
    // A music effect has the AudioEffect role and yet takes MIDI; only the plain effect type gets
    // none.
    setup.sendMidi = description.type != au::kTypeEffect;
    // A unit refuses changes of stream format and block size while it is initialised, and this one
    // may already have been in use.
    unit.uninitialize();

    const au::StreamFormat format = stereoFloat();
    au::OSStatus status = setValue(unit, au::Property::StreamFormat, au::Scope::Output, 0, format);
    if (setup.role == Role::NoteEffect) {
        const au::MidiOutputCallback callback{&AudioUnitProcessor::midiOutput, this};
        // This replaces the status of the output format: a note effect may refuse the format,
        // since its audio is not used, but it must accept the callback that carries its notes.
        status = setValue(unit, au::Property::MidiOutputCallback, au::Scope::Global, 0, callback);
    }
    if (status != au::kNoError) return status;

    if (setup.role == Role::AudioEffect) {
        status = setValue(unit, au::Property::StreamFormat, au::Scope::Input, 0, format);
        if (status != au::kNoError) return status;
    } else if (setup.role == Role::Instrument) {
        std::uint32_t outputs = 0;
        if (getValue(unit, au::Property::ElementCount, au::Scope::Output, 0, outputs) != au::kNoError) outputs = 0;
        const std::uint32_t last = std::min(outputs, kMaxOutputElements);
        // Stops at the first refusal, so the accepted pairs run from 1 to extraPairs without a
        // hole, as `render` expects. With 4 outputs and element 3 refused, extraPairs is 2.
        for (std::uint32_t element = 1; element < last; ++element) {
            if (setValue(unit, au::Property::StreamFormat, au::Scope::Output, element, format) != au::kNoError) break;
            setup.extraPairs = element;
        }
    }

    // The same limit `render` checks, so the unit is never asked for a longer slice than it was
    // told of.
    status = setValue(unit, au::Property::MaximumFramesPerSlice, au::Scope::Global, 0, kMaxBlockFrames);
    if (status != au::kNoError) return status;

    bool initialise = true;
    if (setup.role == Role::AudioEffect) {
        const au::RenderCallback input{&AudioUnitProcessor::inputProc, this};
        status = setValue(unit, au::Property::SetRenderCallback, au::Scope::Input, 0, input);
        if (status != au::kNoError) {
            // Without this callback the effect could not fetch its input, so it stays
            // uninitialised and the error is returned below.
            initialise = false;
        } else {
            std::uint32_t inputs = 0;
            // The side-chain is optional: a refusal at any of these steps leaves `setup.sidechain`
            // false and does not touch `status`.
            if (getValue(unit, au::Property::ElementCount, au::Scope::Input, 0, inputs) == au::kNoError && inputs > 1 &&
                setValue(unit, au::Property::StreamFormat, au::Scope::Input, 1, format) == au::kNoError) {
                const au::RenderCallback key{&AudioUnitProcessor::sidechainProc, this};
                setup.sidechain = setValue(unit, au::Property::SetRenderCallback, au::Scope::Input, 1, key) == au::kNoError;
            }
        }
    }
    if (initialise) {
        au::HostCallbacks host;
        host.context = this;
        host.beatAndTempo = &AudioUnitProcessor::beatAndTempo;
        host.musicalTimeLocation = &AudioUnitProcessor::musicalTimeLocation;
        host.transportState2 = &AudioUnitProcessor::transportState;
        // The result is ignored on purpose of the flow below: a unit that does not take host
        // callbacks is initialised all the same.
        setValue(unit, au::Property::HostCallbacks, au::Scope::Global, 0, host);
        status = unit.initialize();
    }

    setup.ranges.clear();
    if (status != au::kNoError) return status;

    std::uint32_t size = 0;
    // With a null buffer the call only asks for the size of the list. From here on a failure still
    // returns kNoError: the unit can play, and without ranges `automate` simply finds nothing to
    // set.
    if (unit.getProperty(au::Property::ParameterList, au::Scope::Global, 0, nullptr, size) != au::kNoError ||
        size < sizeof(std::uint32_t))
        return au::kNoError;
    std::vector<std::uint32_t> ids(size / sizeof(std::uint32_t));
    size = static_cast<std::uint32_t>(ids.size() * sizeof(std::uint32_t));
    if (unit.getProperty(au::Property::ParameterList, au::Scope::Global, 0, ids.data(), size) != au::kNoError)
        return au::kNoError;
    // The second call may report fewer bytes than the first announced; ids it did not write are
    // dropped.
    ids.resize(std::min<std::size_t>(ids.size(), size / sizeof(std::uint32_t)));
    for (const std::uint32_t id : ids) {
        au::ParameterInfo info;
        // For this property the element is the parameter's id. A parameter that gives no info is
        // left out and the rest are still read.
        if (getValue(unit, au::Property::ParameterInfo, au::Scope::Global, id, info) != au::kNoError) continue;
        if ((info.flags & au::kParameterFlagReadable) != 0)
            setup.ranges.push_back({id, static_cast<double>(info.minValue), static_cast<double>(info.maxValue)});
        // The unit passed ownership of the name with this flag, so it is released whether or not
        // the range was kept.
        if ((info.flags & au::kParameterFlagNameMustBeReleased) != 0 && info.nameString != nullptr)
            unit.releaseString(info.nameString);
    }
    // `automate` finds a range by binary search, which needs this order.
    std::sort(setup.ranges.begin(), setup.ranges.end(), [](const Range& a, const Range& b) { return a.id < b.id; });
    return au::kNoError;
}

// `read` tells an answer from a failure, where the latency known so far is returned. An answer of
// 0.25 s gives 12000 frames; fractions of a frame are cut off.
std::uint32_t AudioUnitProcessor::readLatency(au::AudioUnitInstance& unit, bool& read) const {
    double seconds = 0.0;
    read = getValue(unit, au::Property::Latency, au::Scope::Global, 0, seconds) == au::kNoError;
    if (!read) return latency_;
    // A unit's answer is outside input: not-a-number reads as none, and a huge one saturates.
    const double frames = seconds * kSampleRate;
    if (!(frames > 0.0)) return 0;
    // Converting a double beyond the integer's range is undefined, so the limit is tested before
    // the cast.
    if (frames >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(frames);
}

au::OSStatus AudioUnitProcessor::configure(au::AudioUnitInstance* unit) {
    if (unit == nullptr) return au::kErrInvalidElement;
    Setup setup;
    const au::OSStatus status = prepare(*unit, setup);
    role_ = setup.role;
    sendMidi_ = setup.sendMidi;
    extraPairs_ = setup.extraPairs;
    sidechain_ = setup.sidechain;
    ranges_ = std::move(setup.ranges);
    // Stored after the fields above: a thread that loads the pointer with acquire also sees the
    // role, pair count and ranges that belong to it. The store happens whatever the status, while
    // the latency is read only after success.
    instance_.store(unit, std::memory_order_release);
    if (status == au::kNoError) {
        bool read = false;
        latency_ = readLatency(*unit, read);
    }
    return status;
}

// Swaps in another unit without touching the role, MIDI flag, pair count or side-chain flag that
// `render` reads. That is why a unit that differs in one of them is refused; after a refusal the
// previous unit stays in place.
au::OSStatus AudioUnitProcessor::rebind(au::AudioUnitInstance* unit) {
    if (unit == nullptr) return au::kErrInvalidElement;
    Setup setup;
    const au::OSStatus status = prepare(*unit, setup);
    if (status != au::kNoError) return status;
    if (setup.role != role_ || setup.sendMidi != sendMidi_ || setup.extraPairs != extraPairs_ ||
        setup.sidechain != sidechain_)
        return au::kErrInvalidElement;
    instance_.store(unit, std::memory_order_release);
    // The count belonged to the previous unit.
    failures_.store(0, std::memory_order_relaxed);
    bool read = false;
    latency_ = readLatency(*unit, read);
    return au::kNoError;
}

// True only when the unit answered and the value differs, so a failed read is not reported as a
// change.
bool AudioUnitProcessor::refreshLatency() {
    au::AudioUnitInstance* unit = instance_.load(std::memory_order_acquire);
    if (unit == nullptr) return false;
    bool read = false;
    const std::uint32_t frames = readLatency(*unit, read);
    if (!read || frames == latency_) return false;
    latency_ = frames;
    return true;
}

void AudioUnitProcessor::setOffline(bool offline) {
    // The property takes a 32-bit 0 or 1, hence the conversion from bool.
    if (au::AudioUnitInstance* unit = instance_.load(std::memory_order_acquire))
        setValue(unit[0], au::Property::OfflineRender, au::Scope::Global, 0, std::uint32_t{offline ? 1u : 0u});
}

void AudioUnitProcessor::reset() {
    if (au::AudioUnitInstance* unit = instance_.load(std::memory_order_acquire)) unit->reset(au::Scope::Global, 0);
}

// `value` is a position within the parameter's range, not a plain value: 0.75 in a range of -20 to
// 20 sets 10. Ids without a stored range are ignored.
void AudioUnitProcessor::automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept {
    au::AudioUnitInstance* unit = instance_.load(std::memory_order_acquire);
    // Not-a-number has to be caught here, because std::clamp would let it through to the unit.
    if (unit == nullptr || std::isnan(value)) return;
    const auto found = std::lower_bound(ranges_.begin(), ranges_.end(), id,
                                        [](const Range& range, std::uint32_t key) { return range.id < key; });
    if (found == ranges_.end() || found->id != id) return;
    const double plain = found->minimum + std::clamp(value, 0.0, 1.0) * (found->maximum - found->minimum);
    unit->setParameter(id, au::Scope::Global, 0, static_cast<float>(plain), frameOffset);
}

// `frames` must be at least 1, or `frames - 1` would wrap; `render` has checked that before it
// calls.
void AudioUnitProcessor::sendEvents(au::AudioUnitInstance& unit, std::span<const MidiEvent> events,
                                    std::uint32_t frames) noexcept {
    for (const MidiEvent& event : events) {
        const std::uint32_t channel = event.channel & 0x0Fu;
        // An event past the block is moved to its last frame: 600 in a block of 512 becomes 511.
        const std::uint32_t at = std::min(event.frame, frames - 1);
        const std::uint32_t data1 = event.data1 & 0x7Fu;
        const std::uint32_t data2 = event.data2 & 0x7Fu;
        switch (event.kind) {
        case MidiEvent::kNoteOn:
            // By MIDI convention a note-on with velocity 0 ends the note, so it is sent as a real
            // note-off and leaves the bend alone.
            if (event.data2 == 0) {
                unit.midiEvent(0x80u | channel, data1, 0, at);
                break;
            }
            // A bend left by an earlier kNoteTuning would detune this note. Bytes 0 and 64 are the
            // centre, 64 * 128 = 8192. A tuning meant for a note must therefore come after its
            // note-on, or it is undone here.
            if (bendActive_[channel] != 0) {
                unit.midiEvent(0xE0u | channel, 0, 64, at);
                bendActive_[channel] = 0;
            }
            unit.midiEvent(0x90u | channel, data1, data2, at);
            break;
        case MidiEvent::kNoteOff:
            unit.midiEvent(0x80u | channel, data1, data2, at);
            break;
        case MidiEvent::kAllNotesOff:
            // Controller 123 is "all notes off"; it acts on one channel, so each of the 16 gets
            // it, whatever channel the event names.
            for (std::uint32_t c = 0; c < 16; ++c) unit.midiEvent(0xB0u | c, 123, 0, at);
            break;
        case MidiEvent::kControlChange:
            unit.midiEvent(0xB0u | channel, data1, data2, at);
            break;
        case MidiEvent::kPitchBend:
            // Does not set `bendActive_`, so a bend from the player is not by itself a reason to
            // recentre at the next note-on.
            unit.midiEvent(0xE0u | channel, data1, data2, at);
            break;
        case MidiEvent::kChannelPressure:
            // The message has a single data byte, and the event carries the pressure in data2.
            unit.midiEvent(0xD0u | channel, data2, 0, at);
            break;
        case MidiEvent::kNoteTuning: {
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << channel);
            // The bend range is sent once per channel, before its first tuning; the bit remembers
            // that.
            if ((tuningChannels_ & bit) == 0) {
                // Registered parameter 0 (the bend range) to 48 semitones, then closed again.
                static constexpr std::uint32_t kSetup[6][2] = {{101, 0}, {100, 0}, {6, 48}, {38, 0}, {101, 127}, {100, 127}};
                for (const auto& controller : kSetup) unit.midiEvent(0xB0u | channel, controller[0], controller[1], at);
                tuningChannels_ = static_cast<std::uint16_t>(tuningChannels_ | bit);
            }
            const double semitones = std::isfinite(event.value) ? static_cast<double>(event.value) : 0.0;
            // No offset gives 8192, sent as bytes 0 and 64. An offset of the full range upwards
            // would give 16384, one more than 14 bits hold, so it is clamped to 16383.
            const double bend = std::clamp(8192.0 + semitones / kTuningBendRange * 8192.0, 0.0, 16383.0);
            const auto value = static_cast<std::uint32_t>(std::round(bend));
            unit.midiEvent(0xE0u | channel, value & 0x7Fu, (value >> 7) & 0x7Fu, at);
            bendActive_[channel] = value != 8192 ? 1 : 0;
            break;
        }
        case MidiEvent::kPolyPressure:
            unit.midiEvent(0xA0u | channel, data1, data2, at);
            break;
        default:
            break;
        }
    }
}

void AudioUnitProcessor::process(std::span<const MidiEvent> events, float* left, float* right,
                                 std::uint32_t frames) noexcept {
    // Loaded once for the whole block, so a `rebind` in the meantime takes effect from the next
    // block and not in the middle of this one.
    render(instance_.load(std::memory_order_acquire), events, left, right, frames);
}

void AudioUnitProcessor::render(au::AudioUnitInstance* unit, std::span<const MidiEvent> events, float* left,
                                float* right, std::uint32_t frames) noexcept {
    // A block this processor cannot run (none, or larger than its buffers): an instrument is
    // silent and an effect passes its input.
    if (frames == 0 || frames > kMaxBlockFrames) {
        if (role_ == Role::Instrument) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
        return;
    }
    // Taken before the unit runs: `inputProc` may hand it `left` and `right` themselves, and a
    // unit that works in place would overwrite the only copy of the input.
    if (role_ == Role::Instrument) {
        std::fill_n(dryLeft_.data(), frames, 0.0f);
        std::fill_n(dryRight_.data(), frames, 0.0f);
    } else {
        std::memmove(dryLeft_.data(), left, frames * sizeof(float));
        std::memmove(dryRight_.data(), right, frames * sizeof(float));
    }
    if (unit == nullptr) {
        playDry(left, right, frames);
        return;
    }
    // Sent ahead of the render call so that the unit has the events, with their frame offsets,
    // when it computes this block.
    if (sendMidi_ && !events.empty()) sendEvents(*unit, events, frames);

    // `inputProc` reads these when the unit pulls its input from inside the render call below.
    inputLeft_ = left;
    inputRight_ = right;
    const std::uint32_t bytes = frames * static_cast<std::uint32_t>(sizeof(float));
    au::BufferList list;
    list.count = 2;
    list.buffers[0] = {1, bytes, renderLeft_.data()};
    list.buffers[1] = {1, bytes, renderRight_.data()};
    au::TimeStamp time;
    time.sampleTime = static_cast<double>(sampleCounter_);
    time.flags = au::kTimeStampSampleTimeValid;
    // Advances before the outcome is known, so the unit's time moves on by the block even when the
    // render fails.
    sampleCounter_ += frames;

    std::uint32_t actionFlags = 0;
    const au::OSStatus status = unit->render(actionFlags, time, 0, frames, list);
    // Read back from the list and not from our buffers, because a unit may replace the pointers
    // with memory of its own. A list cut down to one buffer plays on both sides.
    const float* wetLeft = static_cast<const float*>(list.buffers[0].data);
    const float* wetRight = list.count > 1 ? static_cast<const float*>(list.buffers[1].data) : wetLeft;
    if (status != au::kNoError || wetLeft == nullptr || wetRight == nullptr) {
        // Counts failures in a row: the next block that succeeds sets it back to 0.
        failures_.fetch_add(1, std::memory_order_relaxed);
        playDry(left, right, frames);
        return;
    }
    failures_.store(0, std::memory_order_relaxed);
    // memmove, since the unit may return the very pointers it was given as input, which are `left`
    // and `right`.
    std::memmove(left, wetLeft, bytes);
    std::memmove(right, wetRight, bytes);
    // The previous block was dry, or there was none: the first samples move from the dry signal to
    // the unit's, so that the switch does not click.
    if (!wet_) {
        const std::uint32_t n = std::min(frames, kFadeFrames);
        fadeFrom(dryLeft_.data(), left, n);
        fadeFrom(dryRight_.data(), right, n);
    }
    wet_ = true;
    // The last sample put out is where `playDry` starts its fade if the next block fails.
    lastLeft_ = left[frames - 1];
    lastRight_ = right[frames - 1];

    for (std::uint32_t pair = 1; pair <= extraPairs_; ++pair) {
        // Pair p goes to buffers 2(p - 1) and the one after: pair 1 to 0 and 1, pair 2 to 2 and 3.
        // A pair with no destination is not rendered.
        const std::uint64_t first = 2ull * (pair - 1);
        float* auxLeft = first < auxiliaryOutputBufferCount && auxiliaryOutputBuffers ? auxiliaryOutputBuffers[first] : nullptr;
        float* auxRight =
            first + 1 < auxiliaryOutputBufferCount && auxiliaryOutputBuffers ? auxiliaryOutputBuffers[first + 1] : nullptr;
        if (auxLeft == nullptr && auxRight == nullptr) continue;
        // The list is set up afresh because the previous render may have changed its count, sizes
        // or pointers. Our buffers are free again: the main output has been copied out and earlier
        // pairs have been mixed.
        list.count = 2;
        list.buffers[0] = {1, bytes, renderLeft_.data()};
        list.buffers[1] = {1, bytes, renderRight_.data()};
        actionFlags = 0;
        // Uses the same time stamp as the main output, which marks this as another output of the
        // same slice and not a new one. A failure here skips the pair and is not counted in
        // `failures_`.
        if (unit->render(actionFlags, time, pair, frames, list) != au::kNoError) continue;
        const float* pairLeft = static_cast<const float*>(list.buffers[0].data);
        const float* pairRight = list.count > 1 ? static_cast<const float*>(list.buffers[1].data) : pairLeft;
        // Added to what the buffer holds, not written over it.
        if (auxLeft != nullptr && pairLeft != nullptr)
            for (std::uint32_t i = 0; i < frames; ++i) auxLeft[i] += pairLeft[i];
        if (auxRight != nullptr && pairRight != nullptr)
            for (std::uint32_t i = 0; i < frames; ++i) auxRight[i] += pairRight[i];
    }
}

void AudioUnitProcessor::playDry(float* left, float* right, std::uint32_t frames) noexcept {
    // The dry copy holds the block's input (silence for an instrument) whatever the unit did.
    std::memmove(left, dryLeft_.data(), frames * sizeof(float));
    std::memmove(right, dryRight_.data(), frames * sizeof(float));
    // Fades only in the first dry block after a wet one, from the last sample heard. An instrument
    // thus glides to silence instead of stopping short.
    if (wet_) {
        const std::uint32_t n = std::min(frames, kFadeFrames);
        fadeFrom(lastLeft_, left, n);
        fadeFrom(lastRight_, right, n);
    }
    wet_ = false;
    // Needs at least one frame, which `render` has ensured for both of its calls.
    lastLeft_ = left[frames - 1];
    lastRight_ = right[frames - 1];
}

// Only a note effect is handled here. Without a unit, or with a block of unusable length, the
// result is no notes at all: the incoming ones are not passed on.
std::size_t AudioUnitProcessor::processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out,
                                             std::uint32_t frames) noexcept {
    if (role_ != Role::NoteEffect) return PluginProcessor::processNotes(in, out, frames);
    au::AudioUnitInstance* unit = instance_.load(std::memory_order_acquire);
    if (frames == 0 || frames > kMaxBlockFrames || unit == nullptr) return 0;
    // Opens the window in which `midiOutput` may write to `out`. It is closed again right after
    // the render, so a late callback finds a null pointer and leaves the caller's memory alone.
    noteRun_ = out.data();
    noteRoom_ = out.size();
    noteCount_ = 0;
    noteFrames_ = frames;
    // The audio is not wanted, so the render buffers serve as both input and output.
    render(unit, in, renderLeft_.data(), renderRight_.data(), frames);
    const std::size_t count = noteCount_;
    noteRun_ = nullptr;
    noteRoom_ = 0;
    noteCount_ = 0;
    // Stable insertion sort: a unit's events of one frame keep their order.
    for (std::size_t i = 1; i < count; ++i) {
        const MidiEvent event = out[i];
        std::size_t j = i;
        // Strictly greater, so equal frames never pass each other: frames 10, 0, 10 become 0, 10,
        // 10 with the two tens in their first order.
        while (j > 0 && out[j - 1].frame > event.frame) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = event;
    }
    return count;
}

au::OSStatus AudioUnitProcessor::inputProc(void* context, std::uint32_t*, const au::TimeStamp*, std::uint32_t,
                                           std::uint32_t frames, au::BufferList* data) {
    auto& self = *static_cast<AudioUnitProcessor*>(context);
    if (data == nullptr || data->count == 0) return au::kNoError;
    // No input pointer means no block has been rendered yet, so there is nothing to hand over.
    if (frames > kMaxBlockFrames || self.inputLeft_ == nullptr) return au::kErrTooManyFramesToProcess;
    if (data->count > 1 && self.inputRight_ == nullptr) return au::kErrTooManyFramesToProcess;
    fill(*data, self.inputLeft_, self.inputRight_, frames);
    return au::kNoError;
}

au::OSStatus AudioUnitProcessor::sidechainProc(void* context, std::uint32_t*, const au::TimeStamp*, std::uint32_t,
                                               std::uint32_t frames, au::BufferList* data) {
    auto& self = *static_cast<AudioUnitProcessor*>(context);
    if (frames > kMaxBlockFrames) return au::kErrTooManyFramesToProcess;
    if (data == nullptr) return au::kNoError;
    const auto& pair = self.sidechainBuffers[0];
    // Each side falls back to silence on its own, so an unconnected side-chain reads as quiet and
    // not as an error.
    fill(*data, pair[0] != nullptr ? pair[0] : self.silence_.data(), pair[1] != nullptr ? pair[1] : self.silence_.data(),
         frames);
    return au::kNoError;
}

au::OSStatus AudioUnitProcessor::beatAndTempo(void* context, double* currentBeat, double* currentTempo) {
    const instrument::PluginTransport* transport = static_cast<AudioUnitProcessor*>(context)->transport;
    // The error tells the unit that there is no musical time, which differs from a beat of 0.
    // Outputs may be null: a unit passes pointers only for what it wants.
    if (transport == nullptr) return au::kErrCannotDoInCurrentContext;
    if (currentBeat != nullptr) *currentBeat = transport->position;
    if (currentTempo != nullptr) *currentTempo = transport->tempo;
    return au::kNoError;
}

au::OSStatus AudioUnitProcessor::musicalTimeLocation(void* context, std::uint32_t* framesToNextBeat, float* numerator,
                                                     std::uint32_t* denominator, double* currentMeasureDownbeat) {
    const instrument::PluginTransport* transport = static_cast<AudioUnitProcessor*>(context)->transport;
    if (transport == nullptr) return au::kErrCannotDoInCurrentContext;
    if (framesToNextBeat != nullptr) {
        const double beat = transport->position;
        // At 48000 Hz, tempo 120 and position 2.25, the next beat is 0.75 beats or 0.375 s away:
        // 18000 frames. Exactly on a beat the distance is 0.
        const double frames = transport->sampleRate * (std::ceil(beat) - beat) * 60.0 / transport->tempo;
        // A stopped clock (tempo 0) or a torn record gives no distance rather than a wild one.
        *framesToNextBeat = frames >= 0.0 && frames < 4294967296.0 ? static_cast<std::uint32_t>(frames) : 0u;
    }
    if (numerator != nullptr) *numerator = static_cast<float>(transport->numerator);
    if (denominator != nullptr) *denominator = transport->denominator;
    if (currentMeasureDownbeat != nullptr) *currentMeasureDownbeat = transport->barStart;
    return au::kNoError;
}

au::OSStatus AudioUnitProcessor::transportState(void* context, bool* playing, bool* recording, bool* transportChanged,
                                                double* sampleInTimeline, bool* cycling, double* cycleStart,
                                                double* cycleEnd) {
    auto& self = *static_cast<AudioUnitProcessor*>(context);
    const instrument::PluginTransport* transport = self.transport;
    if (transport == nullptr) return au::kErrCannotDoInCurrentContext;
    // Compared with the previous query, not the previous block: a start or stop is reported once,
    // to the first call that sees it.
    const bool changed = transport->playing != self.lastPlaying_;
    self.lastPlaying_ = transport->playing;
    if (playing != nullptr) *playing = transport->playing != 0;
    if (recording != nullptr) *recording = false;
    if (transportChanged != nullptr) *transportChanged = changed;
    if (sampleInTimeline != nullptr) *sampleInTimeline = static_cast<double>(transport->samplePosition);
    if (cycling != nullptr) *cycling = transport->looping != 0;
    if (cycleStart != nullptr) *cycleStart = transport->loopStart;
    if (cycleEnd != nullptr) *cycleEnd = transport->loopEnd;
    return au::kNoError;
}

au::OSStatus AudioUnitProcessor::midiOutput(void* context, const au::TimeStamp*, std::uint32_t,
                                            const au::MidiPacketList* packets) {
    auto& self = *static_cast<AudioUnitProcessor*>(context);
    if (self.noteRun_ == nullptr || packets == nullptr) return au::kNoError;
    const unsigned char* packet = packets->firstPacket();
    for (std::uint32_t p = 0; p < packets->packetCount; ++p, packet = au::nextMidiPacket(packet)) {
        const std::uint64_t time = au::midiPacketTime(packet);
        // The packet's time is taken as a frame offset in the block and held to the last frame.
        const std::uint32_t frame =
            self.noteFrames_ == 0 ? 0u : static_cast<std::uint32_t>(std::min<std::uint64_t>(time, self.noteFrames_ - 1));
        const unsigned char* bytes = au::midiPacketData(packet);
        const std::size_t length = au::midiPacketLength(packet);
        std::size_t at = 0;
        while (at < length) {
            const unsigned char status = bytes[at];
            // A data byte without a status byte before it is skipped. Running status is not
            // followed, and the contents of a system-exclusive message pass by here one byte at a
            // time.
            if (status < 0x80) {
                ++at;
                continue;
            }
            // Program change and channel pressure (0xC0 to 0xDF) have 2 bytes, other channel
            // messages 3; system messages count as 1.
            const std::size_t size = (status & 0xE0) == 0xC0 ? 2 : status < 0xF0 ? 3 : 1;
            // A message cut off by the end of the packet is dropped, which also keeps the reads
            // below within the data.
            if (at + size > length) break;
            // Only note-on and note-off become events. Other messages are stepped over, and so are
            // notes once `out` is full.
            if (status >= 0x80 && status <= 0x9F && self.noteCount_ < self.noteRoom_) {
                const bool noteOn = (status & 0xF0) == 0x90;
                const unsigned char velocity = bytes[at + 2];
                MidiEvent& event = self.noteRun_[self.noteCount_++];
                event.frame = frame;
                // Velocity 0 ends the note here too, as in `sendEvents`. A real note-off loses its
                // release velocity: data2 is 0.
                event.kind = !noteOn || velocity == 0 ? MidiEvent::kNoteOff : MidiEvent::kNoteOn;
                event.channel = status & 0x0F;
                event.data1 = bytes[at + 1] & 0x7F;
                event.data2 = noteOn ? velocity : 0;
                event.value = 0.0f;
            }
            at += size;
        }
    }
    return au::kNoError;
}

} // namespace quorl::platform
