#pragma once

#include <cstdint>
#include <vector>

namespace quorl::edit {

// A decoded recording held in memory for destructive edits: planar 32-bit float
// samples. `right` is empty for a mono buffer and otherwise exactly as long as `left`;
// the frame count is the length of `left`. The buffer belongs to the caller and is
// changed by one thread at a time.
struct Buffer {
    std::vector<float> left;
    std::vector<float> right;

    std::uint64_t frames() const noexcept { return left.size(); }
    bool stereo() const noexcept { return !right.empty(); }
    friend bool operator==(const Buffer&, const Buffer&) = default;
};

} // namespace quorl::edit
