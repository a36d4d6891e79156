#pragma once

#include "studio/model/input/KeyCodes.h"

#include <cstdint>

class QKeyEvent;
class QWidget;

namespace quorl::studio {

// A key event in the studio's terms, made only at the Qt edge: the virtual key code, the
// modifier flags (Qt's Ctrl is Command, Alt is Option, Meta is Control), the character the key
// types ignoring modifiers, lower-cased (Shift-L and Alt-L both give "l"; 0 for none), whether
// the press is an auto-repeat and the window it was typed into (none: no window).
struct KeyEventInfo {
    std::uint16_t keyCode = KeyCodes::unknown;
    std::uint32_t flags = 0;
    char32_t character = 0;
    bool isRepeat = false;
    QWidget* window = nullptr;

    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
    // Control, Option or Command.
    bool commandLike() const { return has(KeyCodes::controlFlag | KeyCodes::optionFlag | KeyCodes::commandFlag); }

    // The key code comes from the native scan code when the event has one (X keycodes are
    // evdev + 8), so keys follow their physical place on any layout; from the Qt key otherwise.
    // Caps lock is X's lock bit of the native modifiers, off when they are not known.
    static KeyEventInfo from(const QKeyEvent& event, QWidget* window);
};

} // namespace quorl::studio
