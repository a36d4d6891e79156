#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument/PointerExchange.h"
#include "core/stock/Device.h"
#include "core/stock/notes/Harmony.h"

namespace quorl::stock {

// The built-in harmony note effect: each played key is bent to the song's key or to the chord
// sounding at that moment (or becomes a strummed chord), and while the transport plays it can
// play roots, voice-led pads or an arpeggio of its own. The harmony arrives as note text from
// the application's harmony companion through `message`; the analysis runs on the control
// thread and reaches the render thread through a lock-free pointer exchange.
//
// Display feed after every block: the block's song position in beats, 1 or 0 for playing, the
// reading counter, the last input key and its first output pitch.
class Harmel : public Device {
public:
    static constexpr std::size_t kMaxVoices = 6;
    static constexpr std::size_t kMaxPending = 96;
    static constexpr std::size_t kMaxGenerated = 32;
    static constexpr std::size_t kMaxEvents = 1024;
    // The most notes one "generate" reply carries.
    static constexpr std::size_t kMaxGenerateNotes = 65536;

    // One analysis as the render thread uses it: the map, then the three parts generated over
    // the whole chord span, each in order of start.
    struct Reading : harmony::Map {
        std::vector<harmony::Note> roots;
        std::vector<harmony::Note> pads;
        std::vector<harmony::Note> arpeggio;
    };

    Harmel();

    Role role() const noexcept override { return Role::NoteEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Audio passes unchanged.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    // [audio-thread] Forgets sounding keys, pending voices and part notes without note-offs;
    // readings, the sources text and the frame count stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Takes a new reading when one is
    // waiting, then conforms the block's keys and plays the part, in frame order; at most
    // kMaxEvents events a block, and at most out's size written.
    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override;
    // [audio-thread] True while strummed voices are still due or its own part follows the song
    // or still sounds; keys held down write nothing more until they are released, which comes
    // as input.
    bool holdsNotes() const noexcept override;
    const std::vector<Preset>& presets() const override;

    // [control-thread] Analyses the notes at the chord rate of "follow" and publishes the
    // reading to the render thread.
    void read(std::vector<harmony::Note> notes, double barLength);
    // [control-thread] "notes", "chords", "conform", "sources" and "generate"; see Harmel.cpp.
    std::string message(std::string_view text) override;
    // [control-thread] "sources=" and the sources text, or empty.
    std::string extraState() const override;
    // [control-thread] Takes "sources=…" (trimmed); anything else clears the sources text.
    bool setExtraState(std::string_view text) override;

    // [any-thread] Raised by one after every published analysis.
    std::uint32_t readings() const noexcept { return counter_.load(std::memory_order_acquire); }

private:
    struct KeyRecord {
        std::array<std::uint8_t, kMaxVoices> pitches{};
        std::uint8_t count = 0;
        std::uint8_t started = 0;  // bit i: voice i counts as sounding
        std::uint8_t channel = 0;
    };
    struct PendingVoice {
        std::uint64_t due = 0;  // on the running frame count
        std::uint8_t key = 0, voice = 0, pitch = 0, velocity = 0, channel = 0;
    };
    struct GeneratedNote {
        double end = 0.0;
        std::uint8_t pitch = 0;
    };

    harmony::Map publishReading(std::vector<harmony::Note> notes, double barLength);
    harmony::Map latestMap() const;
    void emit(std::uint32_t frame, std::uint8_t kind, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept;
    void voiceOn(std::uint32_t frame, std::uint8_t pitch, std::uint8_t velocity, std::uint8_t channel) noexcept;
    void voiceOff(std::uint32_t frame, std::uint8_t pitch, std::uint8_t channel) noexcept;
    void release(std::uint8_t key, std::uint32_t frame) noexcept;
    void releaseGenerated() noexcept;
    void playPart(const Reading* reading, bool playing, double begin, double beatsPerFrame,
                  std::uint32_t frames) noexcept;

    instrument::PointerExchange<Reading> exchange_;
    mutable std::mutex mutex_;
    harmony::Map latest_;    // guarded by mutex_
    std::string sources_;    // guarded by mutex_
    std::atomic<std::uint32_t> counter_{0};

    // Render thread only.
    std::array<KeyRecord, 128> keys_{};
    std::array<std::int16_t, 128> pitchCounts_{};
    std::array<PendingVoice, kMaxPending> pending_{};
    std::size_t pendingCount_ = 0;
    std::uint64_t runningFrames_ = 0;
    std::array<instrument::MidiEvent, kMaxEvents> events_{};
    std::size_t eventCount_ = 0;
    int lastKey_ = -1;
    int lastPitch_ = -1;
    std::array<GeneratedNote, kMaxGenerated> generated_{};
    std::size_t generatedCount_ = 0;
    double lastEndBeat_ = -1.0;
    int lastPart_ = 0;
    int octave_ = 0;
};

} // namespace quorl::stock
