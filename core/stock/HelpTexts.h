#pragma once

#include <span>

#include "core/stock/Description.h"

// The help-text table of each built-in device, in the order its rows are tried. Both
// synthesiser editions share one table.
namespace quorl::stock::help {

std::span<const Description> eq() noexcept;
std::span<const Description> reverb() noexcept;
std::span<const Description> delay() noexcept;
std::span<const Description> compressor() noexcept;
std::span<const Description> limiter() noexcept;
std::span<const Description> tape() noexcept;
std::span<const Description> resonator() noexcept;
std::span<const Description> cloud() noexcept;
std::span<const Description> synth() noexcept;
std::span<const Description> tovin() noexcept;
std::span<const Description> fenra() noexcept;
std::span<const Description> vocoder() noexcept;
std::span<const Description> tune() noexcept;
std::span<const Description> harmel() noexcept;
std::span<const Description> arp() noexcept;
std::span<const Description> strum() noexcept;

} // namespace quorl::stock::help
