#pragma once

#include <QPoint>

#include <memory>

namespace quorl::studio {

// The platform side of holding the pointer during a drag: hiding it, and putting it back where
// the drag began after every move so the drag can run on past the screen's edge. Tests put a
// recording lock in its place.
class PointerLock {
public:
    virtual ~PointerLock() = default;
    // Whether the platform lets a program move the pointer (X11 does; Wayland and the
    // offscreen platform do not, and a drag there runs unlocked).
    virtual bool canWarp() const = 0;
    virtual void hide() = 0;
    virtual void warp(QPoint global) = 0;
    virtual void show() = 0;

    // The lock of this platform: a blank override cursor and `QCursor::setPos`.
    static std::shared_ptr<PointerLock> platform();
};

} // namespace quorl::studio
