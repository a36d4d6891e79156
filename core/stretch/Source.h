#pragma once

#include <cstdint>

namespace quorl::stretch {

// A read-only view of decoded audio handed to every offline render and analysis. The view
// owns nothing: the samples belong to the caller and must stay unchanged for the length of
// the call that reads them. `right` is null for mono; when set it holds `frames` samples
// like `left`.
struct Source {
    const float* left = nullptr;
    const float* right = nullptr;
    std::uint64_t frames = 0;
};

} // namespace quorl::stretch
