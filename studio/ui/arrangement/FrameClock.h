#pragma once

#include <QObject>

#include <set>

class QTimer;

namespace quorl::studio {

// The studio's one display clock: a precise timer at the screen's refresh rate (60 Hz when
// it is unknown) that runs only while someone is subscribed and then emits `frame(now)` once
// per refresh, `now` in seconds on a monotonic clock. Main thread only.
class FrameClock final : public QObject {
    Q_OBJECT
public:
    static FrameClock& shared();

    // Starts the timer with the first subscriber and stops it with the last; a subscriber
    // that is destroyed unsubscribes itself.
    void subscribe(QObject* subscriber);
    void unsubscribe(QObject* subscriber);
    bool running() const;
    int subscribers() const { return static_cast<int>(subscribers_.size()); }
    // Milliseconds between frames.
    int interval() const;

    // Seconds on the clock that stamps the frames.
    static double now();

signals:
    void frame(double now);

private:
    explicit FrameClock(QObject* parent);
    QTimer* timer_;
    std::set<QObject*> subscribers_;
};

} // namespace quorl::studio
