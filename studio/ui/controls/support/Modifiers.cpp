#include "studio/ui/controls/support/Modifiers.h"

#include <array>
#include <utility>

namespace quorl::studio {

namespace {

constexpr std::array<std::pair<Modifier, Qt::KeyboardModifier>, 4> pairs{{
    {Modifier::shift, Qt::ShiftModifier},
    {Modifier::control, Qt::MetaModifier},
    {Modifier::option, Qt::AltModifier},
    {Modifier::command, Qt::ControlModifier},
}};

} // namespace

Modifiers Modifiers::fromQt(Qt::KeyboardModifiers qt) {
    Modifiers held;
    for (auto [ours, theirs] : pairs)
        if (qt.testFlag(theirs)) held = held | ours;
    return held;
}

Qt::KeyboardModifiers Modifiers::toQt() const {
    Qt::KeyboardModifiers qt;
    for (auto [ours, theirs] : pairs)
        if (contains(ours)) qt |= theirs;
    return qt;
}

} // namespace quorl::studio
