#pragma once

#include <cstdint>

namespace quorl::engine::detail {

// [audio-thread] Adds `count` rows into `out` over frames [from, to), frame by frame in row
// order: out[k] becomes (((out[k] + rows[0][k]) + rows[1][k]) + ...), the same sums in the
// same order, so the same bits, as adding the rows one after another, but with each frame of
// `out` read and written once rather than once a row. Rows may not overlap `out`.
void addRowsInto(float* out, const float* const* rows, std::uint32_t count, std::uint32_t from,
                 std::uint32_t to) noexcept;

} // namespace quorl::engine::detail
