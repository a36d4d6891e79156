#pragma once

#include <QObject>

#include <functional>

namespace quorl::studio {

// Holds one closure for a menu item and runs it from the item's action. It owns the closure and
// is owned by whoever holds it: the menu item it is made for, which makes it its child, so the
// closure and what it captured go with the item. Main thread only.
class MenuAction final : public QObject {
    Q_OBJECT
public:
    explicit MenuAction(std::function<void()> handler, QObject* parent = nullptr)
        : QObject(parent), handler(std::move(handler)) {}

    const std::function<void()> handler;

public slots:
    // Calls the handler once per call; an empty handler does nothing.
    void run() {
        if (handler) handler();
    }
};

} // namespace quorl::studio
