#include "studio/ui/app/checks/PointerPort.h"

#include <QCursor>
#include <QGuiApplication>

namespace quorl::studio {

namespace {

class SystemPointer final : public PointerPort {
public:
    bool canPost() const override {
        const QString platform = QGuiApplication::platformName();
        return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
    }
    void moveTo(QPoint global) override { QCursor::setPos(global); }
};

} // namespace

PointerPort& PointerPort::system() {
    static SystemPointer pointer;
    return pointer;
}

} // namespace quorl::studio
