#pragma once

// The note-value choices both parameter tables offer and both engines read: the LFO sync
// lengths and the arpeggiator rates, each a name list and its lengths in quarter notes.

#include <array>
#include <string>
#include <vector>

namespace quorl::stock::mavil {

// [any-thread] The 14 LFO sync texts, "Off" first; built once, alive until the program ends.
const std::vector<std::string>& lfoSyncNames();
// [any-thread] The 9 arpeggiator rate texts, "1/32" first; built once, alive until the end.
const std::vector<std::string>& arpRateNames();

// Quarter notes per LFO cycle for each sync choice; choice 0 is not synced. The list is in the
// order of the names, which is not the order of length ("1/8D" stands before "1/4T").
inline constexpr std::array<double, 14> lfoSyncQuarters{
    0.0, 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.5, 2.0, 4.0, 8.0, 16.0};
// Quarter notes per arpeggiator step for each rate choice.
inline constexpr std::array<double, 9> arpQuarters{0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 2.0};

// The operator frequency multiples by "op.x.ratio" step; the table's choice texts are written
// from these numbers, so what a ratio shows and how it sounds cannot part.
inline constexpr std::array<double, 25> ratioSteps{0.25, 0.5, 0.75, 1.0,  1.5,  2.0,  2.5,  3.0,  3.5,
                                                   4.0,  5.0, 6.0,  7.0,  8.0,  9.0,  10.0, 11.0, 12.0,
                                                   13.0, 14.0, 15.0, 16.0, 20.0, 24.0, 32.0};

} // namespace quorl::stock::mavil
