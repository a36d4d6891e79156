#pragma once

#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "studio/model/seams/TimerService.h"

namespace quorl::studio {

// Watches one window: runs `action` when it closes and `resized` with the new size when it is
// resized; `minimum` bounds resizing. Qt tells no end of a live resize, so with a timer
// service `resized` runs once the window has kept its size for `resizeSettle`; without one it
// runs at every resize. Owned by the window it watches.
class WindowCloseObserver final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds resizeSettle{300};

    static WindowCloseObserver* install(QWidget& window, std::function<void()> action,
                                        std::function<void(QSize)> resized = nullptr,
                                        std::optional<QSize> minimum = std::nullopt, TimerService* timers = nullptr) {
        auto* observer = new WindowCloseObserver(window);
        observer->action = std::move(action);
        observer->resized = std::move(resized);
        observer->minimum = minimum;
        observer->timers_ = timers;
        if (minimum) window.setMinimumSize(*minimum);
        window.installEventFilter(observer);
        return observer;
    }
    std::function<void()> action;
    std::function<void(QSize)> resized;
    std::optional<QSize> minimum;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent()) return false;
        if (event->type() == QEvent::Close && action) action();
        else if (event->type() == QEvent::Resize && resized) {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            if (timers_ == nullptr) {
                resized(size);
                return false;
            }
            settle_ = Timer(*timers_, timers_->singleShot(resizeSettle, [this] {
                if (resized) resized(static_cast<QWidget*>(parent())->size());
            }));
        }
        return false;
    }

private:
    explicit WindowCloseObserver(QWidget& window) : QObject(&window) {}
    TimerService* timers_ = nullptr;
    Timer settle_;
};

} // namespace quorl::studio
