#pragma once

#include <cstdint>

namespace quorl::realtime {

// The wake of a resting output. An output with nothing to play may rest instead of rendering
// silence block after block; whatever hands the audio thread something new (an edit, a
// transport command, a live note, a plan, a layout) pokes the wake, and a resting output
// renders again at once. One wake for the process: a poke wakes every resting output, which
// rest again after a block that finds nothing to play.
namespace RenderWake {

// [any-thread] Never blocks or allocates; costs an atomic add while nothing rests.
void poke() noexcept;
// [any-thread] The number of pokes so far (wraps).
std::uint32_t epoch() noexcept;
// [audio-thread] Returns once the epoch is no longer `seen`: read it before the block that
// found nothing to play, so a poke during that block ends the rest before it begins.
void waitPast(std::uint32_t seen) noexcept;

// [any-thread] Called after every poke, on the poking thread (null: none): how a display that
// rests while the output is quiet hears that the output may sound again. It must not block.
using Observer = void (*)(void* context) noexcept;
void setObserver(Observer observer, void* context) noexcept;

} // namespace RenderWake

} // namespace quorl::realtime
