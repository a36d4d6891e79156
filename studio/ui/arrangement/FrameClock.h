#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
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
    // Subscribed but still: the timer rests until the program does something.
    bool resting() const;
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

// One view's share of the display clock. While started it runs `work` on every frame of the
// shared clock, so every view that follows the display (the canvases, the header rows) ticks
// in the same wake-up of the event loop instead of each waking the process on a timer of its
// own: an idle window costs one wake-up a frame, not one per view.
class FrameLink final : public QObject {
public:
    FrameLink(QObject* parent, std::function<void()> work);
    ~FrameLink() override;

    void start();
    void stop();
    bool isActive() const { return active_; }
    // Milliseconds between frames.
    int interval() const { return FrameClock::shared().interval(); }

private:
    std::function<void()> work_;
    QPointer<FrameClock> clock_; // the clock it follows while started
    bool active_ = false;
};

} // namespace quorl::studio
