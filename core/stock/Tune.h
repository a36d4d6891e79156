#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/TuneScales.h"

namespace quorl::stock {

// The built-in pitch correction. Once every 256 input frames it reads the voice's pitch, picks
// the note the voice should be on (the nearest note of the key and scale that the note
// switches leave on, or the nearest held MIDI note), and turns the distance into a correction
// curve in semitones: shaped around the singer (Natural) or held flat per note (Snap), plus
// transpose, fine tune and added vibrato. It resynthesises the voice at the corrected pitch by
// pitch-synchronous overlap-add of grains taken around pitch marks in the input, with a formant
// shift by resampling inside each grain, at a fixed latency of 2048 frames (Studio) or 1024
// (Live).
//
// Display feed, 1026 floats every block: the detected pitch trail (512, oldest first), the
// output pitch trail (512, oldest first; −1 where unvoiced), the target note (−1 none) and the
// latest detected pitch (−1 unvoiced), all as MIDI note numbers.
//
// Pitches are fractional MIDI note numbers (69 = 440 Hz), times seconds, frames at 48000 per
// second.
class Tune : public Device {
public:
    enum Index : std::uint32_t {
        kKey, kScale, kTarget, kAmount, kSpeed, kHumanize, kFlex, kTranspose, kFine, kFormant,
        kVibratoRate, kVibratoDepth, kVibratoDelay, kLowest, kHighest, kMix, kNote0,
        kLeeway = kNote0 + 12, kLatency, kStyle, kParameterCount
    };

    static constexpr std::uint32_t kStudioLatency = 2048;
    static constexpr std::uint32_t kLiveLatency = 1024;
    static constexpr std::size_t kVisualSize = 1026;
    // The key of the leeway amount, which its editor binds by this same constant.
    static constexpr const char* kLeewayKey = "leeway";
    // Input frames between two tracker readings.
    static constexpr std::uint32_t kReadingFrames = 256;

    // What Tune reads of a pitch tracker after each detection.
    struct Reading {
        bool voiced = false;
        double period = 200.0;   // input frames
        double pitch = 0.0;      // MIDI note number
        std::int64_t frame = 0;  // the input frame the reading describes
    };

    // The pitch tracker as Tune drives it: the range once per block, one mono sample per
    // frame, and the readings whenever push reports that a detection ran. The default is the
    // engine's PitchTracker; tests hand in trackers whose readings they script.
    class Tracker {
    public:
        virtual ~Tracker() = default;
        // [audio-thread] In Hz.
        virtual void setRange(double lowest, double highest) noexcept = 0;
        // [audio-thread] True when this sample completed a detection, so reading() is new.
        virtual bool push(float sample) noexcept = 0;
        // [audio-thread] Forgets the signal; the range stays.
        virtual void reset() noexcept = 0;
        // [audio-thread] The latest detection's readings.
        virtual Reading reading() const noexcept = 0;
    };

    // One step of the correction curve: the total shift in semitones from this input frame.
    struct ShiftEntry {
        std::int64_t frame = 0;
        double semitones = 0.0;
    };

    // An analysis epoch in the input: one per period where voiced, one per 240 frames where not.
    struct PitchMark {
        std::int64_t frame = 0;
        bool voiced = false;
    };

    Tune();
    // The same device on another tracker (never null).
    explicit Tune(std::unique_ptr<Tracker> tracker);
    ~Tune() override;

    Role role() const noexcept override { return Role::AudioEffect; }
    // [any-thread] The latency the "latency" parameter asks for, at once, even while the
    // audio still fades over to it.
    std::uint32_t latencyFrames() const noexcept override;
    // [audio-thread] Clears the audio memory, the marks, the tracker and the note analysis;
    // keeps the held notes, the mix, the vibrato phase, the active latency and the trails.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Output is the input delayed by
    // the active latency, corrected.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

    // The pitch classes that `scale` (clamped to 0..12) on `key` contains.
    static TuneScales::Mask scaleNotes(int key, int scale) noexcept;

    // [audio-thread] The note a pitch should be corrected to: the nearest held note in MIDI
    // Notes mode while any is held, else the nearest allowed note (the current target kept
    // within a margin when `hold`); the pitch itself when no note is allowed. Ties go down.
    double targetFor(double pitch, bool hold) const noexcept;
    // [audio-thread] Whether the targets are a key proper: Scale mode with at least one pitch
    // class left out.
    bool inAKey() const noexcept;
    // [audio-thread] Takes one tracker reading into the analysis and appends a shift entry.
    void reading() noexcept;
    // [audio-thread] The Snap style's part of reading(); true when voiced and in a key.
    bool snapReading(double hop, bool continuing) noexcept;

    // Read-outs of the render thread's state, for tests on the same thread.
    double target() const noexcept { return target_; }
    double correction() const noexcept { return correction_; }
    double rawPitch() const noexcept { return rawPitch_; }
    double keyOffset() const noexcept { return keyOffset_; }
    int heldCount() const noexcept { return heldCount_; }
    std::uint64_t shiftCount() const noexcept { return shiftCount_; }
    // Entry `index` counted from the first since reset; only the newest 128 are kept.
    ShiftEntry shiftEntry(std::uint64_t index) const noexcept { return shiftEntries_[index % kShiftRing]; }
    std::uint64_t marksCount() const noexcept { return marksCount_; }
    PitchMark mark(std::uint64_t index) const noexcept { return marks_[index % kMarkRing]; }
    std::int64_t activeLatency() const noexcept { return activeLatency_; }
    float outputGain() const noexcept { return outputGain_; }
    const Tracker& tracker() const noexcept { return *tracker_; }

private:
    static constexpr std::size_t kRing = 16384;
    static constexpr std::int64_t kRingMask = 16383;
    static constexpr std::size_t kShiftRing = 128;
    static constexpr std::size_t kMarkRing = 256;
    static constexpr std::size_t kTrail = 512;
    static constexpr std::size_t kHistory = 64;
    // The longest period a mark search takes, and the scratch its widest search reads:
    // the reference period, the next one and the search radius of two fifths of a period.
    static constexpr std::int64_t kLongestPeriod = 1024;
    static constexpr std::size_t kSearchScratch = 4096;

    void noteEvents(std::span<const instrument::MidiEvent> events) noexcept;
    void markAhead() noexcept;
    void placeGrains(std::int64_t now, double formantRatio) noexcept;
    double shiftAt(double t) const noexcept;
    void reseat(double pitch) noexcept;
    void completeSwitch(std::int64_t wanted) noexcept;
    void publishDisplay() noexcept;
    std::uint64_t oldestMark() const noexcept { return marksCount_ > kMarkRing ? marksCount_ - 255 : 0; }

    std::unique_ptr<Tracker> tracker_;

    // Resynthesis: rings by input frame (mono, channels, mono low-passed at 900 Hz) and the
    // overlap-add accumulators by output frame, all indexed by frame & kRingMask because frame
    // numbers run negative at start-up.
    std::unique_ptr<float[]> monoRing_, leftRing_, rightRing_, lowRing_;
    std::unique_ptr<float[]> leftSum_, rightSum_, weightSum_;
    // The stretch of mono input a mark search reads, copied out of the ring in double precision
    // so its sums run over plain memory.
    std::unique_ptr<double[]> searchScratch_;
    float low_ = 0.0f;
    std::int64_t inputCount_ = 0;
    std::int64_t activeLatency_ = kStudioLatency;
    float outputGain_ = 1.0f;
    bool switchPending_ = false;
    std::array<PitchMark, kMarkRing> marks_{};
    std::uint64_t marksCount_ = 0;
    std::uint64_t currentMark_ = 0;
    double nextGrainTime_ = 0.0;
    // The next grain's start frame as last worked out, valid while its time, the marks and the
    // shift entries it was worked out from stay the same: the frames before it skip the work.
    struct PendingGrain {
        bool valid = false;
        double time = 0.0;
        std::uint64_t marks = 0, shifts = 0;
        std::int64_t dueFrame = 0;
    } pending_;
    double mixTarget_ = 1.0, mixNow_ = 1.0;

    // Note analysis.
    bool voiced_ = false;
    double rawPitch_ = 0.0;
    double centerPitch_ = 0.0, noteTime_ = 0.0, spread_ = 0.0, departTime_ = 0.0;
    bool departing_ = false;
    std::array<double, 6> recentPitches_{};
    std::uint64_t recentCount_ = 0;
    double target_ = -1.0, correction_ = 0.0, targetTime_ = 0.0, vibratoPhase_ = 0.0, voicedTime_ = 0.0;
    std::array<ShiftEntry, kShiftRing> shiftEntries_{};
    std::uint64_t shiftCount_ = 0;
    bool snapActive_ = false;

    // Snap.
    double glide_ = 0.0, glideFrom_ = 0.0, glideTime_ = 0.0;
    double lastPitch_ = 0.0, octaveTime_ = 0.0;
    std::array<double, 3> median3_{};
    std::uint64_t median3Count_ = 0;
    std::array<double, kHistory> history_{};
    std::uint64_t historyCount_ = 0;
    double keyOffset_ = 0.0;
    double previousTarget_ = -1.0;
    std::int32_t awayCount_ = 0, outsideCount_ = 0;
    double anchor_ = 0.0, anchorTolerance_ = 0.0;

    std::array<bool, 128> heldNotes_{};
    std::int32_t heldCount_ = 0;

    std::array<float, kTrail> detectedTrail_{}, outputTrail_{};
    std::uint32_t trailIndex_ = 0;
    std::array<float, kVisualSize> visual_{};
};

} // namespace quorl::stock
