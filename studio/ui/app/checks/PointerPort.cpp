#include "studio/ui/app/checks/PointerPort.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "studio/ui/support/WindowRegistry.h"

namespace quorl::studio {

namespace pointer_port {

// The window a person would see at a global point: the active window when it holds the
// point, else the newest of ours that does (the plug-in panels float above the studio).
QWidget* topWindowAt(QPoint global) {
    QWidget* found = nullptr;
    for (QWidget* window : WindowRegistry::windows()) {
        if (window == nullptr || !window->isVisible() || !window->frameGeometry().contains(global)) continue;
        if (window == QApplication::activeWindow()) return window;
        found = window;
    }
    return found;
}

class SystemPointer final : public PointerPort {
public:
    bool canPost() const override { return onX11() || offscreen(); }
    void moveTo(QPoint global) override {
        if (onX11()) {
            QCursor::setPos(global);
            return;
        }
        // The offscreen platform hands a moved cursor to the first window in creation order
        // that holds the point, whatever lies above it: the studio window would take every
        // move meant for a panel over it. The move goes to the window on top instead, through
        // the event queue as the platform's own would.
        QWidget* window = topWindowAt(global);
        QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
        if (handle == nullptr) return;
        const QPointF local = handle->mapFromGlobal(global);
        QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseMove, local, local, QPointF(global),
                                                            Qt::NoButton, QGuiApplication::mouseButtons(),
                                                            QGuiApplication::keyboardModifiers()));
    }

private:
    static bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    static bool offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }
};

} // namespace pointer_port

PointerPort& PointerPort::system() {
    static pointer_port::SystemPointer pointer;
    return pointer;
}

} // namespace quorl::studio
