#pragma once

#include <utility>

namespace quorl::studio {

// Stores `value` in an observed field of `owner` and emits the field's signal only when the
// value differs from the stored one; an equal value is stored silently.
template <class Owner, class T, class Signal> void assignObserved(Owner& owner, T& field, T value, Signal signal) {
    const bool changed = !(field == value);
    field = std::move(value);
    if (changed) (owner.*signal)();
}

} // namespace quorl::studio
