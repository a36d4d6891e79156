/*
 * Supplies the one process-wide pointer lock, built on Qt's override cursor and able to warp only
 * under the xcb platform plugin.
 */
#include "studio/ui/controls/drag/PointerLock.h"

#include <QCursor>
#include <QGuiApplication>

namespace quorl::studio {

namespace {

class OverrideCursorLock final : public PointerLock {
public:
    bool canWarp() const override { return QGuiApplication::platformName() == QStringLiteral("xcb"); }
    // Override cursors form a stack, so each hide needs exactly one show.
    void hide() override { QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor)); }
    void warp(QPoint global) override { QCursor::setPos(global); }
    void show() override { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

std::shared_ptr<PointerLock> PointerLock::platform() {
    static const auto lock = std::make_shared<OverrideCursorLock>();
    return lock;
}

} // namespace quorl::studio
