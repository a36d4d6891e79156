#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/instrument/MidiEvent.h"

namespace quorl::stock::mavil {

// The block's events as the arpeggiator writes them, in a fixed room made with the device.
//
// Full-list rule: an event that ends a note (a note-off, a note-on of velocity 0, all notes
// off) is never refused, since losing one leaves a note hanging; when the room is full it
// takes the place of the newest event that starts nothing lasting (a controller, a bend), or
// failing that the newest note-on. Every other event is taken only while a quarter of the room
// is still free, which leaves that quarter to the note-offs. Each refused or displaced event
// is counted in `dropped`.
class EventList {
public:
    static constexpr std::size_t kCapacity = 1024;
    static constexpr std::size_t kOpenRoom = kCapacity - kCapacity / 4;

    // [audio-thread]
    void clear() noexcept { count_ = 0; }
    void add(const instrument::MidiEvent& event) noexcept;

    std::size_t size() const noexcept { return count_; }
    const instrument::MidiEvent* begin() const noexcept { return events_.data(); }
    const instrument::MidiEvent* end() const noexcept { return events_.data() + count_; }
    instrument::MidiEvent* data() noexcept { return events_.data(); }

    // [any-thread] Events refused or displaced since the list was made.
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

    static bool endsNotes(const instrument::MidiEvent& event) noexcept {
        return event.kind == instrument::MidiEvent::kNoteOff || event.kind == instrument::MidiEvent::kAllNotesOff ||
               (event.kind == instrument::MidiEvent::kNoteOn && event.data2 == 0);
    }

private:
    std::array<instrument::MidiEvent, kCapacity> events_{};
    std::size_t count_ = 0;
    // One writer, the render thread; relaxed, since it orders nothing else.
    std::atomic<std::uint64_t> dropped_{0};

    void countDrop() noexcept { dropped_.store(dropped_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
};

} // namespace quorl::stock::mavil
