#include "studio/ui/arrangement/FrameClock.h"

#include "studio/model/seams/IdlePolls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace quorl::studio {

namespace {

int refreshInterval() {
    double rate = 0.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) rate = screen->refreshRate();
    if (!std::isfinite(rate) || rate < 20.0 || rate > 500.0) rate = 60.0;
    return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

} // namespace

FrameClock& FrameClock::shared() {
    // Owned by the application, so its timer goes before the application does.
    static QPointer<FrameClock> clock;
    if (!clock) clock = new FrameClock(QCoreApplication::instance());
    return *clock;
}

FrameClock::FrameClock(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(refreshInterval());
    connect(timer_, &QTimer::timeout, this, [this] { emit frame(now()); });
}

void FrameClock::subscribe(QObject* subscriber) {
    if (subscriber == nullptr || !subscribers_.insert(subscriber).second) return;
    connect(subscriber, &QObject::destroyed, this, [this](QObject* gone) { unsubscribe(gone); });
    if (subscribers_.size() == 1) {
        timer_->start();
        // A still window costs no frames: the clock rests with the other display polls (and
        // they start it again, a new subscriber's showing among what wakes them).
        IdlePolls::shared().add(timer_);
    }
}

bool FrameClock::resting() const { return !subscribers_.empty() && !timer_->isActive(); }

void FrameClock::unsubscribe(QObject* subscriber) {
    if (subscribers_.erase(subscriber) == 0) return;
    disconnect(subscriber, &QObject::destroyed, this, nullptr);
    if (subscribers_.empty()) {
        IdlePolls::shared().forget(timer_);
        timer_->stop();
    }
}

bool FrameClock::running() const { return timer_->isActive(); }

int FrameClock::interval() const { return timer_->interval(); }

double FrameClock::now() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

FrameLink::FrameLink(QObject* parent, std::function<void()> work) : QObject(parent), work_(std::move(work)) {}

FrameLink::~FrameLink() { stop(); }

void FrameLink::start() {
    if (active_) return;
    active_ = true;
    clock_ = &FrameClock::shared();
    connect(clock_, &FrameClock::frame, this, [this] {
        if (active_ && work_) work_();
    });
    clock_->subscribe(this);
}

void FrameLink::stop() {
    if (!active_) return;
    active_ = false;
    // The clock goes with the application, which may already be gone when a view is.
    if (clock_.isNull()) return;
    disconnect(clock_, &FrameClock::frame, this, nullptr);
    clock_->unsubscribe(this);
}

} // namespace quorl::studio
