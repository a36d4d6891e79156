#pragma once

#include <cstddef>
#include <cstdint>

namespace quorl::instrument {

// One event handed to a processor within a block. Runs of events are sorted by `frame`. The
// plug-in host protocol copies this record byte for byte into its shared block, so its size and
// field offsets are fixed (checked below); append nothing and reorder nothing. A default-made
// event is a note on of middle C at velocity 100 at the block's first frame.
struct MidiEvent {
    // What `kind` holds.
    static constexpr std::uint8_t kNoteOn = 0;           // data1 key, data2 velocity (0: a note off)
    static constexpr std::uint8_t kNoteOff = 1;          // data1 key, data2 release velocity
    static constexpr std::uint8_t kAllNotesOff = 2;      // no data
    static constexpr std::uint8_t kControlChange = 3;    // data1 controller number, data2 value
    static constexpr std::uint8_t kPitchBend = 4;        // data1 low 7 bits, data2 high 7 bits
    static constexpr std::uint8_t kChannelPressure = 5;  // data2 pressure
    static constexpr std::uint8_t kNoteTuning = 6;       // data1 key, value offset in semitones
    static constexpr std::uint8_t kPolyPressure = 7;     // data1 key, data2 pressure

    std::uint32_t frame = 0;    // offset within the block
    std::uint8_t kind = kNoteOn;
    std::uint8_t channel = 0;   // low 4 bits used
    std::uint8_t data1 = 60;
    std::uint8_t data2 = 100;
    float value = 0.0f;         // note tuning only: semitones, fractional and negative allowed

    friend bool operator==(const MidiEvent&, const MidiEvent&) = default;
};

static_assert(sizeof(MidiEvent) == 12);
static_assert(offsetof(MidiEvent, frame) == 0);
static_assert(offsetof(MidiEvent, kind) == 4);
static_assert(offsetof(MidiEvent, channel) == 5);
static_assert(offsetof(MidiEvent, data1) == 6);
static_assert(offsetof(MidiEvent, data2) == 7);
static_assert(offsetof(MidiEvent, value) == 8);

} // namespace quorl::instrument
