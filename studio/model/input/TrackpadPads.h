#pragma once

#include <QObject>

#include <functional>

namespace quorl::studio {

class Session;

// The trackpad drum pads: whether they capture the trackpad. The pads themselves (their
// strikes, lights and notes) are not built yet; one object per session, found as its child.
class TrackpadPads final : public QObject {
    Q_OBJECT
public:
    static TrackpadPads& of(Session& session);

    bool isActive() const { return active_; }
    // Turns the pads on or off; turning off, or `capture`, tells the capture hook whether
    // capturing goes on.
    void setActive(bool active, bool capture) {
        const bool changed = active != active_;
        active_ = active;
        if ((!active || capture) && captureHook) captureHook(active);
        if (changed) emit isActiveChanged();
    }
    std::function<void(bool)> captureHook;

signals:
    void isActiveChanged();

private:
    explicit TrackpadPads(QObject* parent) : QObject(parent) {}
    bool active_ = false;
};

} // namespace quorl::studio
