#pragma once

// The reference project that the speed and memory benchmarks measure against: a large
// but realistic arrangement of 64 tracks (8 of them buses), 64 assets, 512 audio clips,
// 64 MIDI sources of 200 notes each with their clips, one trim per track and 128
// automation lanes of 32 points. Built deterministically, so runs compare.

#include "bench/ScaledProjects.h"

namespace quorl::bench {

// The 64-track size of the scaled projects, which share its shapes.
inline domain::ProjectState referenceProject() { return scaledProject({"64 tracks", 64, 1}); }

} // namespace quorl::bench
