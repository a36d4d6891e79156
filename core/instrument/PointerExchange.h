#pragma once

// The three-slot pointer hand-over the note effects and plug-in hosts use to pass plans to
// the audio thread. It is the render plan hand-over itself under the name the instrument side
// uses: one protocol (pending, retired, current; the control side publishes and frees, the
// audio thread takes at most once per block and never frees), one implementation.

#include "core/audio/PlanHandoff.h"

namespace quorl::instrument {

template <typename T>
using PointerExchange = audio::PlanHandoff<T>;

} // namespace quorl::instrument
