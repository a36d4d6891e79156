#pragma once

// The immutable snapshot behind the opaque `quorl_snapshot`: one revision and a full copy
// of the project state. Every text a view hands out points into this copy; MIDI note
// lists are shared with the live project (copy on write), never changed in place.

#include <cstdint>

#include "core/domain/ProjectState.h"
#include "core/interface/include/quorl/quorl.h"

struct quorl_snapshot {
    std::uint64_t revision = 0;
    quorl::domain::ProjectState state;
};
