#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/stock/Device.h"

namespace quorl::stock {

// The built-in arpeggiator: takes the held keys out of the note stream and plays them one after
// another (or together, in Chord mode) on a step grid locked to the song's tempo and position,
// with swing, gate, octave range, latch and a fixed or played velocity. Seven modes: Up, Down,
// Up-Down, Down-Up, As Played, Random, Chord. The first step of a new chord sounds at once;
// a grid step less than half a step after it is skipped.
//
// Display feed after every block: the sequence length, the index of the sounding step (-1
// when none sounds), then the sequence's key numbers (length + 2 floats).
class Arp : public Device {
public:
    static constexpr std::size_t kMaxHeld = 32;
    static constexpr std::size_t kMaxSequence = 256;
    static constexpr std::size_t kMaxSounding = 128;

    Arp();

    Role role() const noexcept override { return Role::NoteEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Audio passes unchanged.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    // [audio-thread] Forgets held keys, the sequence and the sounding notes without note-offs and
    // loses the grid; the own clock and the random state stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Consumes incoming notes and writes
    // its own, with every other event passed on, in frame order; events past out's size are
    // dropped.
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

private:
    struct Key {
        std::uint8_t key = 0, velocity = 0, channel = 0;
    };

    // One block's view of time and settings.
    struct Block {
        double position = 0.0;       // beats at frame 0
        double beatsPerFrame = 0.0;
        double step = 0.5;           // q
        double swing = 0.0;          // s
        double gate = 0.01;          // g
        std::uint32_t frames = 0;
        bool playing = false;
    };

    double gridTime(std::int64_t step, const Block& block) const noexcept;
    std::int64_t firstStepFrom(double time, double tolerance, const Block& block) const noexcept;
    // The sequence follows the held keys lazily: a block may change them dozens of times, and
    // only a step or the display reads it.
    void heldChanged() noexcept { sequenceStale_ = true; }
    void buildSequence() noexcept;
    void refreshSequence() noexcept;
    void advance(std::uint32_t frame, const Block& block) noexcept;
    void playStep(std::uint32_t frame, double time, const Block& block) noexcept;
    void startNow(const Block& block) noexcept;
    void stopSounding(std::uint32_t frame) noexcept;
    void emit(std::uint32_t frame, std::uint8_t kind, const Key& key) noexcept;
    std::uint32_t frameOf(double time, const Block& block) const noexcept;
    void forgetHeld() noexcept;

    std::array<Key, kMaxHeld> held_{};
    std::size_t heldCount_ = 0;
    std::array<std::uint8_t, 128> down_{};
    std::size_t downCount_ = 0;
    bool latchRelease_ = false;
    std::array<Key, kMaxSequence> sequence_{};
    std::size_t sequenceLength_ = 0;
    std::int64_t stepIndex_ = -1;
    std::array<Key, kMaxSounding> sounding_{};
    std::size_t soundingCount_ = 0;
    double noteOffTime_ = -1.0;
    double ownClock_ = 0.0;
    double nextStepTime_ = -1.0;
    bool lastPlaying_ = false;
    std::uint32_t random_ = 0x5EED1234u;
    std::int64_t stepCounter_ = 0;
    bool sequenceStale_ = false;

    // The block being written.
    std::span<instrument::MidiEvent> out_;
    std::size_t written_ = 0;
    std::int64_t startFrame_ = -1;  // the first key's frame, until its step sounds
    std::array<float, kMaxSequence + 2> visual_{};
};

} // namespace quorl::stock
