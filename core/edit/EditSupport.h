#pragma once

// Internal to the edit layer: checks the destructive edits share.

#include <stdexcept>

#include "core/edit/Buffer.h"

namespace quorl::edit::detail {

// Operations take their positions from `left` and apply them to `right`; a right
// channel of another length would be read past its end.
inline void checkShape(const Buffer& buffer) {
    if (!buffer.right.empty() && buffer.right.size() != buffer.left.size()) {
        throw std::invalid_argument("The two channels of an edit buffer differ in length");
    }
}

} // namespace quorl::edit::detail
