#pragma once

#include <cstddef>
#include <span>

#include "core/instrument/MidiEvent.h"

namespace quorl::stock {

// [audio-thread] Does not allocate, lock or throw. Puts a block's events in order by `before`
// (a strict order), keeping events that neither precedes in the order they came: an insertion
// sort, which the standard's stable sort is not allowed to be without a buffer. The runs the
// note effects build are nearly sorted already, so this is close to one pass.
template <typename Before>
void stableOrder(std::span<instrument::MidiEvent> events, Before before) noexcept {
    for (std::size_t i = 1; i < events.size(); ++i) {
        const instrument::MidiEvent moving = events[i];
        std::size_t at = i;
        while (at > 0 && before(moving, events[at - 1])) {
            events[at] = events[at - 1];
            --at;
        }
        events[at] = moving;
    }
}

// [audio-thread] stableOrder by frame alone.
inline void stableOrderByFrame(std::span<instrument::MidiEvent> events) noexcept {
    stableOrder(events, [](const instrument::MidiEvent& a, const instrument::MidiEvent& b) { return a.frame < b.frame; });
}

} // namespace quorl::stock
