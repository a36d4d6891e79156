#include "studio/ui/controls/support/ClickCounter.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

int ClickCounter::press(const Press& press, int intervalMs, int distance) {
    const bool samePlace = std::abs(press.x - last_.x) + std::abs(press.y - last_.y) <= distance;
    // Qt may hand the double-click event its place rounded to whole pixels while the press kept
    // its fraction: within a pixel on each axis it is the same place.
    if (count_ > 0 && press.button == last_.button && press.timestampMs == last_.timestampMs &&
        std::abs(press.x - last_.x) < 1.0 && std::abs(press.y - last_.y) < 1.0) {
        repeated_ = true;
        return count_;
    }
    repeated_ = false;
    const bool inTime = press.timestampMs >= last_.timestampMs &&
                        press.timestampMs - last_.timestampMs <= static_cast<std::uint64_t>(std::max(intervalMs, 0));
    count_ = (count_ > 0 && press.button == last_.button && inTime && samePlace) ? count_ + 1 : 1;
    last_ = press;
    return count_;
}

int ClickCounter::press(const QMouseEvent& event) {
    if (event.type() != QEvent::MouseButtonPress && event.type() != QEvent::MouseButtonDblClick) return 0;
    const auto* hints = QGuiApplication::styleHints();
    const QPointF at = event.globalPosition();
    return press({event.timestamp(), at.x(), at.y(), static_cast<int>(event.button())},
                 hints->mouseDoubleClickInterval(), hints->mouseDoubleClickDistance());
}

} // namespace quorl::studio
