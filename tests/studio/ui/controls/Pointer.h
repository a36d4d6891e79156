#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <optional>

// Hand-made mouse events for one widget, with their modifiers and timestamps under the test's
// control (QTest's moves carry no modifiers and its clock is real).
class Pointer {
public:
    explicit Pointer(QWidget* target, QPointF screenOffset = {500, 300}) : target_(target), offset_(screenOffset) {}

    bool press(QPointF at, std::uint64_t ms, Qt::KeyboardModifiers m = {}) {
        return send(QEvent::MouseButtonPress, at, ms, Qt::LeftButton, Qt::LeftButton, m);
    }
    // The second press of a double click as Qt hands it over: a press, then the same press
    // again as a double-click event.
    void doublePress(QPointF at, std::uint64_t ms) {
        press(at, ms);
        send(QEvent::MouseButtonDblClick, at, ms, Qt::LeftButton, Qt::LeftButton, {});
    }
    bool move(QPointF at, Qt::KeyboardModifiers m = {}, std::optional<QPointF> global = std::nullopt) {
        return send(QEvent::MouseMove, at, ++clock_, Qt::NoButton, Qt::LeftButton, m, global);
    }
    bool release(QPointF at, Qt::KeyboardModifiers m = {}) {
        return send(QEvent::MouseButtonRelease, at, ++clock_, Qt::LeftButton, Qt::NoButton, m);
    }
    // A press and release at one place.
    void click(QPointF at, std::uint64_t ms) {
        press(at, ms);
        release(at);
    }
    QPointF globalOf(QPointF local) const { return scene(local) + offset_; }

private:
    QPointF scene(QPointF local) const { return QPointF(target_->mapTo(target_->window(), QPoint(0, 0))) + local; }
    bool send(QEvent::Type type, QPointF at, std::uint64_t ms, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers m, std::optional<QPointF> global = std::nullopt) {
        clock_ = std::max(clock_, ms);
        QMouseEvent event(type, at, scene(at), global.value_or(globalOf(at)), button, buttons, m);
        event.setTimestamp(ms);
        QApplication::sendEvent(target_, &event);
        return event.isAccepted();
    }

    QWidget* target_;
    QPointF offset_;
    std::uint64_t clock_ = 0;
};
