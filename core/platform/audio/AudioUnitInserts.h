#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/platform/audio/AudioUnitV2.h"

namespace quorl::platform {

// Plays a version-2 Audio Unit that the application instantiated in its own process. The
// processor borrows the instance (the application keeps it alive, and a replaced one too, until
// the document closes): it configures it for 48000 Hz stereo, renders it inside the engine's
// block, feeds it audio, sidechain, MIDI and the musical position, and collects the notes a MIDI
// processor unit emits. A failed render plays the dry signal (silence for an instrument) with a
// short cross-fade both ways and is counted. Parameters, state, presets and the editor stay with
// the application, so this is a processor only.
//
// Threads: process, processNotes, automate and every callback run on the audio thread;
// configure, rebind, refreshLatency, setOffline and reset on the control thread. The instance
// pointer is the one value both sides change: stored with release, loaded with acquire once per
// call, so a block renders entirely with one instance. The ranges are written only by configure,
// before the processor is published to the audio thread.
class AudioUnitProcessor final : public instrument::PluginProcessor {
public:
    // A readable parameter of the unit, for automation.
    struct Range {
        std::uint32_t id = 0;
        double minimum = 0.0;
        double maximum = 0.0;
    };

    // Blocks the processor can run; the buffers below hold this many frames.
    static constexpr std::uint32_t kMaxBlockFrames = 4096;
    // Frames of the dry/wet cross-fade after the render starts or stops failing.
    static constexpr std::uint32_t kFadeFrames = 64;
    // Output elements an instrument may offer beyond the main one.
    static constexpr std::uint32_t kMaxOutputElements = 16;
    // The bend range set up on a channel before its first tuning event, in semitones.
    static constexpr double kTuningBendRange = 48.0;

    // [any-thread] The role of a component type: effect and music effect 0, instrument 1, MIDI
    // processor 2. False for any other type, `role` untouched.
    static bool roleFor(au::FourCharCode type, Role& role) noexcept;

    AudioUnitProcessor() = default;
    ~AudioUnitProcessor() override;

    // [control-thread] Prepares the instance and takes over its shape (role, MIDI, extra
    // outputs, sidechain, parameter ranges). The instance is stored even when preparation
    // fails; the caller discards the processor on a non-zero status.
    au::OSStatus configure(au::AudioUnitInstance* instance);
    // [control-thread] Swaps in a fresh instance of the same shape; -10877 for another shape, and
    // a failed preparation returns its status, both keeping the old instance. The ranges stay.
    au::OSStatus rebind(au::AudioUnitInstance* instance);

    // [any-thread] Renders in a row that failed; 0 after a good one.
    std::uint32_t failureCount() const noexcept { return failures_.load(std::memory_order_relaxed); }
    const std::vector<Range>& ranges() const noexcept { return ranges_; }

    Role role() const noexcept override { return role_; }
    std::uint32_t latencyFrames() const noexcept override { return latency_; }
    bool refreshLatency() override;
    void setOffline(bool offline) override;
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    bool acceptsSidechain() const noexcept override { return sidechain_; }
    // [audio-thread] Does not allocate, lock, block or throw. A MIDI processor's emitted notes,
    // sorted by frame (equal frames in the unit's order); other roles copy their input.
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    // [audio-thread] Sets a listed parameter to its range at the normalised value (clamped to
    // 0..1); ids the unit did not list are ignored.
    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override;
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return extraPairs_; }

private:
    struct Setup {
        Role role = Role::AudioEffect;
        bool sendMidi = false;
        std::uint32_t extraPairs = 0;
        bool sidechain = false;
        std::vector<Range> ranges;
    };

    au::OSStatus prepare(au::AudioUnitInstance& instance, Setup& setup);
    std::uint32_t readLatency(au::AudioUnitInstance& instance, bool& read) const;
    void render(au::AudioUnitInstance* instance, std::span<const instrument::MidiEvent> events, float* left,
                float* right, std::uint32_t frames) noexcept;
    void sendEvents(au::AudioUnitInstance& instance, std::span<const instrument::MidiEvent> events,
                    std::uint32_t frames) noexcept;
    void playDry(float* left, float* right, std::uint32_t frames) noexcept;

    static au::OSStatus inputProc(void* context, std::uint32_t* actionFlags, const au::TimeStamp* time,
                                  std::uint32_t element, std::uint32_t frames, au::BufferList* data);
    static au::OSStatus sidechainProc(void* context, std::uint32_t* actionFlags, const au::TimeStamp* time,
                                      std::uint32_t element, std::uint32_t frames, au::BufferList* data);
    static au::OSStatus beatAndTempo(void* context, double* currentBeat, double* currentTempo);
    static au::OSStatus musicalTimeLocation(void* context, std::uint32_t* framesToNextBeat, float* numerator,
                                            std::uint32_t* denominator, double* currentMeasureDownbeat);
    static au::OSStatus transportState(void* context, bool* playing, bool* recording, bool* transportChanged,
                                       double* sampleInTimeline, bool* cycling, double* cycleStart,
                                       double* cycleEnd);
    static au::OSStatus midiOutput(void* context, const au::TimeStamp* time, std::uint32_t midiOutputIndex,
                                   const au::MidiPacketList* packets);

    bool sidechain_ = false;
    std::vector<Range> ranges_;
    std::uint32_t extraPairs_ = 0;
    std::array<float, kMaxBlockFrames> silence_{};
    std::uint8_t lastPlaying_ = 0;
    // The MIDI output run of the current processNotes call; null while none is attached.
    instrument::MidiEvent* noteRun_ = nullptr;
    std::size_t noteRoom_ = 0;
    std::size_t noteCount_ = 0;
    std::uint32_t noteFrames_ = 0;
    std::uint16_t tuningChannels_ = 0;  // channels that had the bend range set up
    std::array<std::uint8_t, 16> bendActive_{};
    std::atomic<au::AudioUnitInstance*> instance_{nullptr};
    std::atomic<std::uint32_t> failures_{0};
    bool wet_ = false;
    float lastLeft_ = 0.0f;
    float lastRight_ = 0.0f;
    std::array<float, kMaxBlockFrames> dryLeft_{};
    std::array<float, kMaxBlockFrames> dryRight_{};
    Role role_ = Role::AudioEffect;
    bool sendMidi_ = false;
    const float* inputLeft_ = nullptr;
    const float* inputRight_ = nullptr;
    std::array<float, kMaxBlockFrames> renderLeft_{};
    std::array<float, kMaxBlockFrames> renderRight_{};
    std::uint32_t latency_ = 0;
    std::uint64_t sampleCounter_ = 0;
};

} // namespace quorl::platform
