#include "studio/model/seams/IdlePolls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace quorl::studio {

namespace {

// A poll rests after this long without anything new.
constexpr int kQuietMilliseconds = 500;
// Marks the timers whose own ticks are no sign of activity.
constexpr const char* kPollProperty = "quorlIdlePoll";

// What can change what the display shows: input, window changes, posted calls (background
// results, queued signals, the engine's wake), socket traffic, repaints asked for, and the
// timers that are not resting polls.
bool isActivity(QObject* watched, const QEvent* event) {
    switch (event->type()) {
    case QEvent::Timer: return watched == nullptr || !watched->property(kPollProperty).toBool();
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationStateChange:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::UpdateRequest:
    case QEvent::LayoutRequest: return true;
    default: return false;
    }
}

} // namespace

std::atomic<bool> IdlePolls::anyResting_{false};

void IdlePolls::release(QTimer* timer) {
    if (timer != nullptr && timer->property(kPollProperty).toBool()) shared().forget(timer);
}

IdlePolls& IdlePolls::shared() {
    // Owned by the application, so it goes before the application does.
    static QPointer<IdlePolls> polls;
    if (!polls) polls = new IdlePolls;
    return *polls;
}

IdlePolls::IdlePolls() : QObject(QCoreApplication::instance()), watch_(new QTimer(this)) {
    // Its own ticks are no activity, or it would wake what it watches over.
    watch_->setProperty(kPollProperty, true);
    watch_->setInterval(kWatchMilliseconds);
    connect(watch_, &QTimer::timeout, this, [this] { watch(); });
}

void IdlePolls::add(QTimer* timer) {
    if (timer == nullptr || polls_.contains(timer)) return;
    if (!filtering_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
    timer->setProperty(kPollProperty, true);
    polls_[timer] = Poll{activity_, 0, false};
    // After the owner's work: its frame decides whether anything moved.
    connect(timer, &QTimer::timeout, this, [this, timer] { frame(timer); });
    connect(timer, &QObject::destroyed, this, [this, timer] { forgetGone(timer); });
}

void IdlePolls::forgetGone(QTimer* timer) {
    auto it = polls_.find(timer);
    if (it == polls_.end()) return;
    if (it->second.resting) --resting_;
    polls_.erase(it);
    rested();
}

void IdlePolls::forget(QTimer* timer) {
    auto it = polls_.find(timer);
    if (it == polls_.end()) return;
    if (it->second.resting) --resting_;
    polls_.erase(it);
    disconnect(timer, nullptr, this, nullptr);
    timer->setProperty(kPollProperty, false);
    rested();
}

void IdlePolls::rested() {
    if (resting_ > 0 && !watch_->isActive()) watch_->start();
    if (resting_ == 0) watch_->stop();
}

void IdlePolls::watch() {
    if (resting_ > 0 && (!outputQuiet_ || !outputQuiet_())) wake();
}


void IdlePolls::frame(QTimer* timer) {
    auto it = polls_.find(timer);
    if (it == polls_.end()) return;
    Poll& poll = it->second;
    if (poll.seen != activity_) {
        poll.seen = activity_;
        poll.quietFrames = 0;
        return;
    }
    const int frames = std::max(1, kQuietMilliseconds / std::max(1, timer->interval()));
    if (++poll.quietFrames < frames || !outputQuiet_ || !outputQuiet_()) return;
    poll.resting = true;
    ++resting_;
    anyResting_.store(true, std::memory_order_release);
    timer->stop();
    rested();
}

void IdlePolls::wake() {
    anyResting_.store(false, std::memory_order_release);
    for (auto& [timer, poll] : polls_) {
        if (!poll.resting) continue;
        poll.resting = false;
        poll.quietFrames = 0;
        poll.seen = activity_;
        timer->start();
    }
    resting_ = 0;
    rested();
}

void IdlePolls::outputWoke() noexcept {
    if (!anyResting_.exchange(false, std::memory_order_acq_rel)) return;
    // Any posted call is activity; the filter wakes the polls on the main thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr) QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
}

bool IdlePolls::eventFilter(QObject* watched, QEvent* event) {
    if (isActivity(watched, event)) {
        ++activity_;
        if (resting_ > 0) wake();
    }
    return false;
}

} // namespace quorl::studio
