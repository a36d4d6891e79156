#pragma once

// Everything the project's MIDI clips play, in absolute timeline frames at 48000 frames per
// second: built and finished on the control side from one snapshot, then handed to the
// instrument bank whole and only read there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorl::instrument {

// One note: end frame is always at least start frame + 1.
struct ScheduledNote {
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    std::uint16_t slot = 0;
    std::uint8_t channel = 0;
    std::uint8_t pitch = 60;
    std::uint8_t velocity = 100;
};

// The note off of one note, made by `MidiPlaybackPlan::finish`.
struct ScheduledEnd {
    std::uint64_t frame = 0;
    std::uint16_t slot = 0;
    std::uint8_t channel = 0;
    std::uint8_t pitch = 60;
};

// A controller change: 0-127 MIDI controllers (7-bit values), 128 pitch bend (14-bit, centre
// 8192), 129 channel pressure, 130 polyphonic pressure.
struct ScheduledController {
    std::uint64_t frame = 0;
    std::uint16_t slot = 0;
    std::uint16_t controller = 0;
    std::uint16_t value = 0;
};

// A pitch offset for the voices of one pitch.
struct ScheduledTuning {
    std::uint64_t frame = 0;
    std::uint16_t slot = 0;
    std::uint8_t channel = 0;
    std::uint8_t pitch = 60;
    float semitones = 0.0f;
};

struct MidiPlaybackPlan {
    static constexpr std::size_t kSlots = 64;
    static constexpr std::uint16_t kMaxController = 130;
    static constexpr std::size_t kMaxChasedPairs = 256;

    // A (slot, controller) pair that chasing sets after a jump, in the order the controller
    // list first names it, with every value the list gives it in frame order. Derived by
    // `finish`, so that a jump looks each pair up by binary search instead of walking the
    // whole list on the audio thread.
    struct ChasedPair {
        std::uint16_t slot = 0;
        std::uint16_t controller = 0;
        std::uint16_t defaultValue = 0;
        std::uint32_t first = 0;  // into chaseFrames / chaseValues
        std::uint32_t count = 0;
    };

    std::uint64_t revision = 0;
    std::uint32_t slotCount = 0;  // 1 + the highest slot in use, at most 64
    std::array<std::uint32_t, kSlots> slotKeys{};  // runtime target of each slot's track; 0 unused
    std::vector<ScheduledNote> notes;
    std::vector<ScheduledEnd> ends;
    std::vector<ScheduledController> controllers;
    std::vector<ScheduledTuning> tunings;

    // Filled by `finish`.
    std::vector<ChasedPair> chasedPairs;        // at most 256
    std::vector<std::uint64_t> chaseFrames;     // per pair, ascending
    std::vector<std::uint16_t> chaseValues;
    std::uint64_t longestNoteFrames = 0;        // the largest end - start of any note

    // [control-thread] Sorts the notes by start frame and the controllers and tunings by
    // frame, all stably (equal frames keep their insertion order), and builds the ends, one
    // per note in the sorted order, sorted by frame. Then derives the chasing tables from
    // the controllers whose slot is below `slotCount`: set `slotCount` first. Allocates.
    void finish();

    // [control-thread] The chasing tables alone, from controllers already in frame order, for
    // the slots below `slotCount`: `finish` ends with it, and a plan merged from lists that are
    // already in order calls it in place of `finish`. Allocates.
    void buildChaseTables();

    // The value a controller starts from after a jump when nothing earlier sets it: volume
    // 100, pan 64, expression 127, pitch bend centred, everything else 0.
    static std::uint16_t chaseDefault(std::uint16_t controller) noexcept;
};

} // namespace quorl::instrument
