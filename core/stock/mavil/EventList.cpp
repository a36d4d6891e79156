#include "core/stock/mavil/EventList.h"

#include <algorithm>

namespace quorl::stock::mavil {

void EventList::add(const instrument::MidiEvent& event) noexcept {
    const bool ending = endsNotes(event);
    const bool starting = event.kind == instrument::MidiEvent::kNoteOn && !ending;
    const std::size_t room = ending || starting ? kCapacity : kOpenRoom;
    if (count_ < room) {
        events_[count_++] = event;
        return;
    }
    if (!ending) {
        countDrop();
        return;
    }
    // A full room and a note-off: give it the place of the newest event it can spare.
    auto spare = [&](auto&& sparable) -> std::ptrdiff_t {
        for (std::size_t i = count_; i-- > 0;)
            if (sparable(events_[i])) return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    std::ptrdiff_t at = spare([](const instrument::MidiEvent& e) {
        return !endsNotes(e) && e.kind != instrument::MidiEvent::kNoteOn;
    });
    if (at < 0) at = spare([](const instrument::MidiEvent& e) { return !endsNotes(e); });
    countDrop();
    if (at < 0) return;  // a room of note-offs alone: more than the arpeggiator ever writes
    std::move(events_.begin() + at + 1, events_.begin() + static_cast<std::ptrdiff_t>(count_), events_.begin() + at);
    events_[count_ - 1] = event;
}

} // namespace quorl::stock::mavil
