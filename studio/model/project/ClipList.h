#pragma once

#include "core/foundation/ChunkedItems.h"
#include "core/foundation/SharedVector.h"

namespace quorl::studio {

using foundation::ChunkedItems;

// The state's clip lists: a copy-on-write list of chunked items with a version, read and
// edited as the other shared lists are, so copying a state shares the list and editing it
// copies one chunk of it.
template <typename T>
using ClipList = foundation::SharedVector<T, ChunkedItems<T>>;

} // namespace quorl::studio
