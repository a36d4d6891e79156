/*
 * Plays the plug-in side of the host's contract and records what the host does with it. A shape
 * fixes what the unit reports and refuses, public switches change its behaviour between blocks,
 * and public counters and logs hold what arrived. The host first installs its callbacks through
 * setProperty; render then calls back into them for input, sidechain and emitted MIDI before it
 * fills the output. The direct query methods use the same installed callbacks, so they need a
 * successful set-up first.
 */
#pragma once

// Version-2 Audio Unit components for the tests and benchmarks: one configurable unit that can be
// an effect (with a sidechain element), a music effect, an instrument with extra output
// elements, a MIDI processor that emits notes and controllers, a unit whose render fails on
// demand, or one whose description cannot be read. Render-time bookkeeping lives in fixed
// arrays, so the unit itself never allocates on the audio thread.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/platform/audio/AudioUnitV2.h"

namespace quorl::test {

namespace au = quorl::platform::au;

// readable and releaseName become flags in the parameter info; an unreadable parameter still
// appears in the id list, so the host has to filter it.
struct TestParameter {
    std::uint32_t id = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool readable = true;
    bool releaseName = false;
};

// The defaults describe a plain effect that accepts everything, so a test sets only the field it
// is about. The unit keeps its own copy, of which only the latency can be changed later.
struct TestUnitShape {
    au::FourCharCode type = au::kTypeEffect;
    bool descriptionFails = false;
    std::uint32_t inputElements = 1;            // 2 gives the effect a sidechain element
    std::uint32_t outputElements = 1;           // an instrument's elements, main one included
    std::uint32_t formatOutputElements = 16;    // output elements from this one on refuse the format
    bool refuseInputFormat = false;
    bool refuseMidiCallback = false;
    au::OSStatus initializeStatus = au::kNoError;
    double latencySeconds = 0.0;
    std::vector<TestParameter> parameters;
};

// One message in the form the unit received it: status holds the kind and the channel together,
// and frame is the offset within the block. The equality lets tests compare whole logs.
struct SentMidi {
    std::uint32_t status = 0;
    std::uint32_t data1 = 0;
    std::uint32_t data2 = 0;
    std::uint32_t frame = 0;

    friend bool operator==(const SentMidi&, const SentMidi&) = default;
};

struct SetParameter {
    std::uint32_t id = 0;
    float value = 0.0f;
    std::uint32_t offset = 0;
};

// The sample buffers alone take 4 * 4096 floats, 64 KiB, inside the object. The installed
// callbacks keep the context pointers they came with, so whatever those point at must still exist
// when the unit renders or queries.
class TestAudioUnit : public au::AudioUnitInstance {
public:
    static constexpr std::size_t kLog = 512;
    static constexpr std::uint32_t kMaxFrames = 4096;

    explicit TestAudioUnit(TestUnitShape shape = {}) : shape_(std::move(shape)) {}

    // Behaviour, set by the test between blocks.
    bool failRender = false;      // every render answers -1
    float gain = 1.0f;            // effect: output = input * gain + sidechain * sidechainMix
    float sidechainMix = 0.0f;
    float level = 0.25f;          // instrument: element e renders level * (e + 1)
    bool pullIntoOwnBuffers = false;  // effect: hand the input callback buffers with memory
    bool replaceOutputPointers = false;  // point the output buffers at the unit's own memory
    bool askHost = false;          // ask the three host callbacks during each render
    // The list is borrowed, not copied, so it must stay alive for every render while this is set.
    const au::MidiPacketList* emit = nullptr;  // MIDI processor: sent through the MIDI output

    // What the unit saw.
    std::array<SentMidi, kLog> midi{};
    std::size_t midiCount = 0;
    std::array<SetParameter, kLog> parameterSets{};
    std::size_t parameterSetCount = 0;
    std::uint64_t renders = 0;
    std::array<std::uint32_t, 16> elementRenders{};
    double lastSampleTime = -1.0;
    std::uint32_t resets = 0;
    // The starting values are ones a correct host would not leave behind. An offline value of 99
    // shows that nothing was set, since the tests expect 0 or 1, and the statuses begin at 1 so
    // that a 0 proves that a callback ran.
    std::uint32_t offline = 99;
    std::uint32_t releasedNames = 0;
    std::uint32_t initializations = 0;
    std::uint32_t maximumFrames = 0;
    au::OSStatus inputStatus = 1;
    au::OSStatus hostStatus = 1;
    // The -1 values, like recording starting as true, differ from what the tests expect, so a
    // callback that skips an output is noticed.
    double beat = -1.0, tempo = -1.0, downbeat = -1.0, sampleInTimeline = -1.0, cycleStart = -1.0, cycleEnd = -1.0;
    std::uint32_t framesToNextBeat = 0, denominator = 0;
    float numerator = 0.0f;
    bool playing = false, recording = true, transportChanged = false, cycling = false;

    bool hasSidechainCallback() const { return sidechain_.proc != nullptr; }
    bool hasHostCallbacks() const { return host_.beatAndTempo != nullptr && host_.transportState == nullptr; }
    void setLatencySeconds(double seconds) { shape_.latencySeconds = seconds; }

    au::OSStatus componentDescription(au::ComponentDescription& description) const override {
        if (shape_.descriptionFails) return -50;
        description = {};
        description.type = shape_.type;
        description.subType = au::fourCharCode("test");
        description.manufacturer = au::fourCharCode("Qorl");
        return au::kNoError;
    }

    au::OSStatus initialize() override {
        // Counted before the status is returned, so a refused initialization shows as well.
        ++initializations;
        return shape_.initializeStatus;
    }
    au::OSStatus uninitialize() override { return au::kNoError; }

    // Takes the host's settings and refuses the ones the shape rules out. Structures are copied
    // byte by byte into members, so the host's originals may go away after the call; only pointers
    // inside them have to stay valid.
    au::OSStatus setProperty(au::Property property, au::Scope scope, std::uint32_t element, const void* data,
                             std::uint32_t size) override {
        switch (property) {
        case au::Property::StreamFormat: {
            if (size != sizeof(au::StreamFormat)) return au::kErrInvalidPropertyValue;
            au::StreamFormat format;
            std::memcpy(&format, data, sizeof format);
            if (format.sampleRate != 48000.0 || format.formatFlags != 0x29 || format.channelsPerFrame != 2)
                return au::kErrInvalidPropertyValue;
            // Both limits apply. With 5 elements and formatOutputElements of 3, elements 0 to 2
            // accept the format while 3 and 4 refuse it although they were counted.
            if (scope == au::Scope::Output)
                return element < shape_.outputElements && element < shape_.formatOutputElements ? au::kNoError
                                                                                                 : au::kErrInvalidElement;
            // An instrument refuses any input format, whatever its inputElements says.
            if (shape_.refuseInputFormat || shape_.type == au::kTypeInstrument) return au::kErrInvalidElement;
            return element < shape_.inputElements ? au::kNoError : au::kErrInvalidElement;
        }
        case au::Property::MaximumFramesPerSlice:
            std::memcpy(&maximumFrames, data, sizeof maximumFrames);
            return au::kNoError;
        case au::Property::SetRenderCallback: {
            if (size != sizeof(au::RenderCallback) || scope != au::Scope::Input || element >= shape_.inputElements)
                return au::kErrInvalidElement;
            // Element 0 is the main input; with two input elements the only other index that gets
            // this far is 1, the sidechain.
            std::memcpy(element == 0 ? &input_ : &sidechain_, data, sizeof(au::RenderCallback));
            return au::kNoError;
        }
        case au::Property::HostCallbacks:
            if (size != sizeof(au::HostCallbacks)) return au::kErrInvalidPropertyValue;
            std::memcpy(&host_, data, sizeof host_);
            return au::kNoError;
        case au::Property::MidiOutputCallback:
            if (shape_.refuseMidiCallback || shape_.type != au::kTypeMidiProcessor) return au::kErrInvalidProperty;
            std::memcpy(&midiOut_, data, sizeof midiOut_);
            return au::kNoError;
        case au::Property::OfflineRender:
            std::memcpy(&offline, data, sizeof offline);
            return au::kNoError;
        default:
            return au::kErrInvalidProperty;
        }
    }

    // Answers from the shape, with the size passed both ways as copyOut describes. For
    // ParameterInfo the element argument carries the parameter's id, not its position in the list.
    au::OSStatus getProperty(au::Property property, au::Scope scope, std::uint32_t element, void* data,
                             std::uint32_t& size) override {
        switch (property) {
        case au::Property::ElementCount: {
            const std::uint32_t count = scope == au::Scope::Input ? shape_.inputElements : shape_.outputElements;
            return copyOut(&count, sizeof count, data, size);
        }
        case au::Property::Latency:
            return copyOut(&shape_.latencySeconds, sizeof(double), data, size);
        case au::Property::ParameterList: {
            // Ids go out in the shape's order, unsorted. The vector allocates, which is acceptable
            // because render does not come through here.
            std::vector<std::uint32_t> ids;
            for (const TestParameter& p : shape_.parameters) ids.push_back(p.id);
            if (ids.empty()) return au::kErrInvalidProperty;
            return copyOut(ids.data(), static_cast<std::uint32_t>(ids.size() * 4), data, size);
        }
        case au::Property::ParameterInfo: {
            for (const TestParameter& p : shape_.parameters) {
                if (p.id != element) continue;
                au::ParameterInfo info;
                info.minValue = p.minimum;
                info.maxValue = p.maximum;
                info.flags = (p.readable ? au::kParameterFlagReadable : 0u) |
                             (p.releaseName ? au::kParameterFlagNameMustBeReleased : 0u);
                // The address of a member serves as the name handle. It is never read as a string;
                // releaseString just recognises it, and a release of any other pointer is not
                // counted.
                info.nameString = p.releaseName ? &nameToken_ : nullptr;
                return copyOut(&info, sizeof info, data, size);
            }
            return au::kErrInvalidElement;
        }
        default:
            return au::kErrInvalidProperty;
        }
    }

    void releaseString(void* string) override {
        if (string == &nameToken_) ++releasedNames;
    }

    // Counters and the time stamp are updated before anything can fail, so a refused render is
    // still visible to the test. Host queries also come ahead of the failure switch.
    au::OSStatus render(std::uint32_t& actionFlags, const au::TimeStamp& time, std::uint32_t element,
                        std::uint32_t frames, au::BufferList& data) override {
        ++renders;
        if (element < elementRenders.size()) ++elementRenders[element];
        lastSampleTime = time.sampleTime;
        if (askHost) queryHost();
        if (failRender) return -1;
        if (frames > kMaxFrames || data.count != 2) return au::kErrTooManyFramesToProcess;
        float* out[2] = {static_cast<float*>(data.buffers[0].data), static_cast<float*>(data.buffers[1].data)};
        // Publishing the unit's own memory in the list, before writing, is how a unit may hand
        // back its own buffers. A host that reads only the memory it supplied would miss the
        // result.
        if (replaceOutputPointers) {
            for (int c = 0; c < 2; ++c) {
                out[c] = own_[c].data();
                data.buffers[c].data = out[c];
            }
        }
        if (shape_.type == au::kTypeInstrument) {
            for (int c = 0; c < 2; ++c) std::fill_n(out[c], frames, level * static_cast<float>(element + 1));
        } else if (shape_.type == au::kTypeMidiProcessor) {
            for (int c = 0; c < 2; ++c) std::fill_n(out[c], frames, 0.0f);
            // The notes are emitted from inside the render call, so a host has to be ready to
            // collect them before it starts rendering.
            if (emit != nullptr && midiOut_.proc != nullptr) midiOut_.proc(midiOut_.context, &time, 0, emit);
        } else {
            au::BufferList in;
            in.count = 2;
            // Null data asks the callback to supply pointers; real memory asks it to copy into it.
            // The status is kept so a test can tell a refused pull from a failed render.
            for (int c = 0; c < 2; ++c) in.buffers[c] = {1, frames * 4, pullIntoOwnBuffers ? pulled_[c].data() : nullptr};
            std::uint32_t flags = 0;
            inputStatus = input_.proc ? input_.proc(input_.context, &flags, &time, 0, frames, &in) : -1;
            if (inputStatus != au::kNoError) return inputStatus;
            const float* key[2] = {nullptr, nullptr};
            au::BufferList side;
            // A missing or failing sidechain leaves key null and simply adds nothing, whereas a
            // failed main input ends the render with its status.
            if (sidechain_.proc != nullptr) {
                side.count = 2;
                for (int c = 0; c < 2; ++c) side.buffers[c] = {1, frames * 4, nullptr};
                if (sidechain_.proc(sidechain_.context, &flags, &time, 1, frames, &side) == au::kNoError)
                    for (int c = 0; c < 2; ++c) key[c] = static_cast<const float*>(side.buffers[c].data);
            }
            for (int c = 0; c < 2; ++c) {
                // The pointer is taken from the list after the callback, which may have replaced
                // it. Each output sample depends on the same index alone, so the output may share
                // memory with the input.
                const float* source = static_cast<const float*>(in.buffers[c].data);
                for (std::uint32_t i = 0; i < frames; ++i)
                    out[c][i] = source[i] * gain + (key[c] != nullptr ? key[c][i] * sidechainMix : 0.0f);
            }
        }
        actionFlags = 0;
        return au::kNoError;
    }

    au::OSStatus reset(au::Scope, std::uint32_t) override {
        ++resets;
        return au::kNoError;
    }

    au::OSStatus setParameter(std::uint32_t id, au::Scope, std::uint32_t, float value, std::uint32_t offset) override {
        // Sets beyond the 512 entries of the log are dropped but still answered as successful, so
        // the count stops there. The MIDI log works the same way.
        if (parameterSetCount < kLog) parameterSets[parameterSetCount++] = {id, value, offset};
        return au::kNoError;
    }

    au::OSStatus midiEvent(std::uint32_t status, std::uint32_t data1, std::uint32_t data2, std::uint32_t frame) override {
        if (midiCount < kLog) midi[midiCount++] = {status, data1, data2, frame};
        return au::kNoError;
    }

    // Returns only the filled part of the log. It allocates, so call it between blocks.
    std::vector<SentMidi> sentMidi() const { return {midi.begin(), midi.begin() + static_cast<std::ptrdiff_t>(midiCount)}; }
    // Old entries stay in the array but lie past the count, so sentMidi no longer shows them.
    void clearMidi() { midiCount = 0; }

    // Calls the input callback the way a unit would, for the tests of its refusals.
    au::OSStatus pullInput(std::uint32_t frames, au::BufferList& data) {
        // The callback is called without a check, so an effect must have been configured first.
        std::uint32_t flags = 0;
        au::TimeStamp time;
        return input_.proc(input_.context, &flags, &time, 0, frames, &data);
    }
    au::OSStatus pullSidechain(std::uint32_t frames, au::BufferList& data) {
        std::uint32_t flags = 0;
        au::TimeStamp time;
        return sidechain_.proc(sidechain_.context, &flags, &time, 1, frames, &data);
    }
    void queryHost() {
        // Only the status of the first callback is kept; the other two are judged by the values
        // they write.
        hostStatus = host_.beatAndTempo(host_.context, &beat, &tempo);
        host_.musicalTimeLocation(host_.context, &framesToNextBeat, &numerator, &denominator, &downbeat);
        host_.transportState2(host_.context, &playing, &recording, &transportChanged, &sampleInTimeline, &cycling,
                              &cycleStart, &cycleEnd);
    }
    au::OSStatus askTransportChangedOnly(bool& changed) {
        return host_.transportState2(host_.context, nullptr, nullptr, &changed, nullptr, nullptr, nullptr, nullptr);
    }

private:
    // Follows the two-call pattern for properties. Null data only asks for the size: four
    // parameter ids answer 16. A buffer that is too small is refused and left untouched, and a
    // larger one gets the bytes along with their true count.
    static au::OSStatus copyOut(const void* value, std::uint32_t bytes, void* data, std::uint32_t& size) {
        if (data == nullptr) {
            size = bytes;
            return au::kNoError;
        }
        if (size < bytes) return au::kErrInvalidPropertyValue;
        std::memcpy(data, value, bytes);
        size = bytes;
        return au::kNoError;
    }

    TestUnitShape shape_;
    au::RenderCallback input_{};
    au::RenderCallback sidechain_{};
    au::HostCallbacks host_{};
    au::MidiOutputCallback midiOut_{};
    int nameToken_ = 0;
    // Memory for replaceOutputPointers, apart from pulled_, which receives the input when
    // pullIntoOwnBuffers is set, so both switches can be on together.
    std::array<std::array<float, kMaxFrames>, 2> own_{};
    std::array<std::array<float, kMaxFrames>, 2> pulled_{};
};

} // namespace quorl::test
