#pragma once

#include <QPoint>

namespace quorl::studio {

// How a self-check moves the real pointer, as a person's hand would: the window system then
// tells the windows under it that the pointer entered, moved and left. Main thread only.
class PointerPort {
public:
    virtual ~PointerPort() = default;
    // Whether this window system lets a program move the pointer at all.
    virtual bool canPost() const = 0;
    // Moves the pointer to a point in global coordinates (top-left origin). What the windows
    // make of it arrives later, through the event queue.
    virtual void moveTo(QPoint global) = 0;

    // The system's pointer: on X11 moved with `QCursor::setPos` (the server warps it); on the
    // offscreen platform a move posted to the window on top at the point; Wayland and other
    // platforms let no program move the pointer.
    static PointerPort& system();
};

} // namespace quorl::studio
