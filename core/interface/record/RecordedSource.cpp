/*
 * Two passes turn the captured arrays into one MIDI source. The note pass runs first because it
 * settles the final length, and the controller pass then drops points by that length; the other
 * way round, moves under a note that outlasts the requested length would be lost. A note that
 * fails its check ends the call before any lane is read, so no partial source is returned.
 */
#include "core/interface/record/RecordedSource.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorl::interface {

BuiltSource recordedSource(const foundation::EntityId& sourceId, std::uint64_t lengthTicks,
                           const quorl_midi_note_input* notes, std::uint64_t noteCount,
                           const quorl_controller_lane_input* lanes, std::uint64_t laneCount) {
    std::vector<domain::MidiNote> built;
    // A null array reserves nothing whatever the count says, matching the loop, which then never
    // runs.
    built.reserve(notes == nullptr ? 0 : noteCount);
    std::uint64_t length = lengthTicks;
    for (std::uint64_t i = 0; notes != nullptr && i < noteCount; ++i) {
        const quorl_midi_note_input& note = notes[i];
        if (note.id == nullptr || note.id[0] == '\0' || note.length_ticks == 0)
            return BuiltSource{std::nullopt, "Every note needs an ID and a length"};
        domain::MidiNote made;
        made.id = foundation::EntityId(note.id);
        made.channel = 0;
        made.pitch = note.pitch;
        made.velocity = note.velocity;
        made.start = note.start_tick;
        made.length = note.length_ticks;
        // An end past the largest tick is kept at it; the project refuses such a note.
        const std::uint64_t end = note.start_tick > UINT64_MAX - note.length_ticks ? UINT64_MAX
                                                                                   : note.start_tick + note.length_ticks;
        // The length only grows: with 960 ticks asked for, a note at 900 lasting 120 ends at 1020
        // and raises it to 1020, so a controller point at 1000 stays and one at 1020 goes.
        length = std::max(length, end);
        built.push_back(std::move(made));
    }

    domain::MidiSource source;
    source.id = sourceId;
    source.lengthTicks = length;
    if (!built.empty()) source.notes.edit().notes = std::move(built);

    for (std::uint64_t i = 0; lanes != nullptr && i < laneCount; ++i) {
        const quorl_controller_lane_input& lane = lanes[i];
        domain::ControllerLane kept{lane.controller, {}};
        for (std::uint64_t p = 0; lane.points != nullptr && p < lane.count; ++p) {
            const quorl_controller_point& point = lane.points[p];
            if (point.tick >= length) continue;
            const domain::ControllerPoint made{point.tick, point.value, point.curve};
            // A point not after the last kept one stands for it: the latest move wins.
            if (kept.points.empty() || point.tick > kept.points.back().tick)
                kept.points.push_back(made);
            else
                kept.points.back() = made;
        }
        if (!kept.points.empty()) source.controllers.push_back(std::move(kept));
    }
    // Lanes are not merged: two for the same controller both stay, and the stable sort leaves them
    // in input order.
    std::stable_sort(source.controllers.begin(), source.controllers.end(),
                     [](const domain::ControllerLane& a, const domain::ControllerLane& b) {
                         return a.controller < b.controller;
                     });
    return BuiltSource{std::move(source), {}};
}

} // namespace quorl::interface
