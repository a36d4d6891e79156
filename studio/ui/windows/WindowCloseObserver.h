#pragma once

#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorl::studio {

// Watches one window: runs `action` when it closes and `resized` with the new size when it is
// resized; `minimum` bounds resizing. Owned by the window it watches.
class WindowCloseObserver final : public QObject {
    Q_OBJECT
public:
    static WindowCloseObserver* install(QWidget& window, std::function<void()> action,
                                        std::function<void(QSize)> resized = nullptr,
                                        std::optional<QSize> minimum = std::nullopt) {
        auto* observer = new WindowCloseObserver(window);
        observer->action = std::move(action);
        observer->resized = std::move(resized);
        observer->minimum = minimum;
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
        else if (event->type() == QEvent::Resize && resized) resized(static_cast<QResizeEvent*>(event)->size());
        return false;
    }

private:
    explicit WindowCloseObserver(QWidget& window) : QObject(&window) {}
};

} // namespace quorl::studio
