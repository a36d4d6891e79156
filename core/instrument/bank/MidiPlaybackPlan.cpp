/*
 * Puts a plan's notes, controllers and tunings into frame order and derives the lists that depend
 * on that order. The controller sort has to come before the chasing tables, which copy the
 * controllers in list order and so get ascending frames without sorting again. Those tables take
 * two passes over the controllers: one counts the values of each pair, the other writes them, so
 * that a pair's values lie side by side in two shared arrays.
 */
#include "core/instrument/bank/MidiPlaybackPlan.h"

#include <algorithm>

namespace quorl::instrument {

std::uint16_t MidiPlaybackPlan::chaseDefault(std::uint16_t controller) noexcept {
    switch (controller) {
    case 7: return 100;    // volume
    case 10: return 64;    // pan
    case 11: return 127;   // expression
    case 128: return 8192; // pitch bend centre
    default: return 0;
    }
}

void MidiPlaybackPlan::finish() {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ScheduledNote& a, const ScheduledNote& b) { return a.startFrame < b.startFrame; });
    ends.clear();
    ends.reserve(notes.size());
    longestNoteFrames = 0;
    for (const ScheduledNote& note : notes) {
        ends.push_back({note.endFrame, note.slot, note.channel, note.pitch});
        // Frames are unsigned, so the subtraction would wrap to a huge length if a note ended
        // before it started. Such a note still gets its end, but does not count towards the
        // longest.
        if (note.endFrame > note.startFrame)
            longestNoteFrames = std::max(longestNoteFrames, note.endFrame - note.startFrame);
    }
    std::stable_sort(ends.begin(), ends.end(),
                     [](const ScheduledEnd& a, const ScheduledEnd& b) { return a.frame < b.frame; });
    std::stable_sort(controllers.begin(), controllers.end(),
                     [](const ScheduledController& a, const ScheduledController& b) { return a.frame < b.frame; });
    std::stable_sort(tunings.begin(), tunings.end(),
                     [](const ScheduledTuning& a, const ScheduledTuning& b) { return a.frame < b.frame; });
    buildChaseTables();
}

void MidiPlaybackPlan::buildChaseTables() {
    // The chasing tables: the distinct (slot, controller) pairs in the order the sorted list
    // first names them (at most 256; later pairs are not chased), each with its values in
    // frame order, so that a jump finds every pair's value by one binary search.
    constexpr std::size_t kPerSlot = kMaxController + 1;
    const std::uint32_t usable = std::min<std::uint32_t>(slotCount, kSlots);
    // One entry for each possible pair, 64 * 131 = 8384 in all; -1 marks a pair that has no row in
    // the table.
    std::vector<std::int16_t> pairOf(kSlots * kPerSlot, -1);
    chasedPairs.clear();
    auto pairIndex = [&](const ScheduledController& c) -> int {
        if (c.slot >= usable || c.controller > kMaxController) return -1;
        return pairOf[c.slot * kPerSlot + c.controller];
    };
    for (const ScheduledController& c : controllers) {
        if (c.slot >= usable || c.controller > kMaxController) continue;
        std::int16_t& index = pairOf[c.slot * kPerSlot + c.controller];
        if (index < 0) {
            // The entry stays -1, so the filling pass skips this pair too. Pairs that already have
            // a row go on counting.
            if (chasedPairs.size() >= kMaxChasedPairs) continue;
            index = static_cast<std::int16_t>(chasedPairs.size());
            chasedPairs.push_back({c.slot, c.controller, chaseDefault(c.controller), 0, 0});
        }
        ++chasedPairs[static_cast<std::size_t>(index)].count;
    }
    // A running sum gives each pair its range: counts of 3, 1 and 2 give firsts of 0, 3 and 4 and
    // a total of 6. The count returns to 0 because the next pass uses it as its write position and
    // thereby restores it.
    std::uint32_t first = 0;
    for (ChasedPair& pair : chasedPairs) {
        pair.first = first;
        first += pair.count;
        pair.count = 0;
    }
    chaseFrames.assign(first, 0);
    chaseValues.assign(first, 0);
    for (const ScheduledController& c : controllers) {
        const int index = pairIndex(c);
        if (index < 0) continue;
        ChasedPair& pair = chasedPairs[static_cast<std::size_t>(index)];
        chaseFrames[pair.first + pair.count] = c.frame;
        chaseValues[pair.first + pair.count] = c.value;
        ++pair.count;
    }
}

} // namespace quorl::instrument
