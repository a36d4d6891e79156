#pragma once

#include <vector>

namespace quorl::stretch {

// The owned result of an offline render: both channels hold exactly the requested number
// of frames, except that `right` stays empty for a mono source.
struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace quorl::stretch
