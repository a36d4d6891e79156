#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/stock/Device.h"

namespace quorl::stock {

// The built-in strummer: notes that arrive together (within the gather window) form a chord,
// played one string after the other, downwards (lowest first) or upwards (highest first) by a
// direction rule that can follow the song's eighths or sixteenths. Spread, a timing curve,
// humanising, a per-string velocity taper, a softer upstroke and a limit on the strings an
// upstroke catches shape it; each note-off moves by its note-on's delay so every note keeps
// its length.
//
// Display feed after every strum: the number of struck strings, 1 for an upstroke (0 down),
// then for each string in the order struck (at most 32) its key and its delay in ms.
class Strum : public Device {
public:
    static constexpr std::size_t kMaxGathered = 32;
    static constexpr std::size_t kMaxPending = 2048;
    static constexpr std::size_t kMaxOverflow = 64;

    // One note waiting for its strum. Times are absolute frames.
    struct Gathered {
        std::int64_t onTime = 0;
        std::int64_t offTime = -1;  // -1 while held
        std::uint8_t key = 0;
        std::uint8_t velocity = 0;
        std::uint8_t channel = 0;
    };

    Strum();

    Role role() const noexcept override { return Role::NoteEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Audio passes unchanged.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    // [audio-thread] Empties the gathered, pending and overflow lists, passes every later note-off
    // through and makes the next alternate stroke a downstroke. The block clock and the random
    // state stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Events past out's size are dropped,
    // except that due scheduled events wait for the next block.
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

    // [audio-thread] Plays the gathered notes as one stroke from absolute frame `time`.
    void strum(std::int64_t time) noexcept;
    // [audio-thread] The direction of a stroke starting at `time`, remembered as the last one.
    bool downstroke(std::int64_t time) noexcept;

private:
    struct Scheduled {
        std::int64_t time = 0;
        instrument::MidiEvent event;
    };

    void schedule(std::int64_t time, const instrument::MidiEvent& event) noexcept;
    void clearNotes() noexcept;
    std::uint32_t nextRandom() noexcept;

    std::array<Gathered, kMaxGathered> gathered_{};
    std::size_t gatheredCount_ = 0;
    std::array<Scheduled, kMaxPending> pending_{};
    std::size_t pendingCount_ = 0;
    std::array<instrument::MidiEvent, kMaxOverflow> overflow_{};
    std::size_t overflowCount_ = 0;
    // Per channel and key: -1 pass the note-off through, -2 drop it, else the delay in frames
    // its note-on received.
    std::array<std::array<std::int32_t, 128>, 16> noteTable_{};
    bool playing_ = false;
    double position_ = 0.0;
    double beatsPerFrame_ = 0.0;
    double sampleRate_ = 48000.0;
    std::int64_t blockStart_ = 0;
    bool lastDown_ = false;
    std::uint32_t random_ = 0x57A0D0E5u;
    std::array<float, 2 + 2 * kMaxGathered> visual_{};
};

} // namespace quorl::stock
