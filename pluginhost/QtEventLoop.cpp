/*
 * Serves plug-in timers and descriptor watches from the Qt event loop, keeping each under a number
 * in one of two maps. Both maps draw on one counter that starts at 1, so 0 is free to mean a
 * refused watch. A new watch is stored without notifiers, then the code that handles later flag
 * changes creates them. Callbacks run from Qt signals and may call back into these methods.
 */
#include "pluginhost/QtEventLoop.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace quorl::pluginhost {

struct QtEventLoop::Watch {
    int fd = -1;
    std::function<void(std::uint32_t)> ready;
    QSocketNotifier* notifiers[3] = {nullptr, nullptr, nullptr};  // read, write, error
};

namespace {

// Index k means the same condition here, in kWatchTypes and in Watch::notifiers, so the three
// orders must change together.
constexpr std::uint32_t kWatchFlags[3] = {platform::PluginEventLoop::Readable, platform::PluginEventLoop::Writable,
                                          platform::PluginEventLoop::Error};
constexpr QSocketNotifier::Type kWatchTypes[3] = {QSocketNotifier::Read, QSocketNotifier::Write,
                                                  QSocketNotifier::Exception};

void dropLater(QObject* object) {
    if (object == nullptr) return;
    // Deletion waits for the loop, so the connections are cut here to keep the callback from
    // running in between.
    object->disconnect();
    object->deleteLater();
}

} // namespace

QtEventLoop::QtEventLoop() = default;

QtEventLoop::~QtEventLoop() {
    for (auto& [id, timer] : timers_) delete timer;
    for (auto& [id, watch] : watches_)
        for (QSocketNotifier* notifier : watch->notifiers) delete notifier;
}

platform::PluginEventLoop::Id QtEventLoop::addTimer(std::uint32_t periodMs, std::function<void()> fire) {
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    // A period of 0 becomes 1 ms, and the upper bound of 2^30 keeps the cast to int from
    // overflowing.
    timer->setInterval(static_cast<int>(std::clamp<std::uint32_t>(periodMs, 1, 1u << 30)));
    QObject::connect(timer, &QTimer::timeout, timer, [fire = std::move(fire)] { fire(); });
    const Id id = next_++;
    timers_[id] = timer;
    timer->start();
    return id;
}

void QtEventLoop::removeTimer(Id id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    found->second->stop();
    dropLater(found->second);
    timers_.erase(found);
}

platform::PluginEventLoop::Id QtEventLoop::addFdWatch(int fd, std::uint32_t flags,
                                                      std::function<void(std::uint32_t)> ready) {
    if (fd < 0) return 0;
    auto watch = std::make_unique<Watch>();
    watch->fd = fd;
    watch->ready = std::move(ready);
    const Id id = next_++;
    watches_[id] = std::move(watch);
    modifyFdWatch(id, flags);
    return id;
}

// Only differences are acted on: going from Readable to Readable and Writable keeps the read
// notifier and adds a write one. Flags of 0 drop the notifiers but keep the watch and its id.
bool QtEventLoop::modifyFdWatch(Id id, std::uint32_t flags) {
    const auto found = watches_.find(id);
    if (found == watches_.end()) return false;
    Watch& watch = *found->second;
    for (int k = 0; k < 3; ++k) {
        const bool wanted = (flags & kWatchFlags[k]) != 0;
        QSocketNotifier*& notifier = watch.notifiers[k];
        if (wanted && notifier == nullptr) {
            notifier = new QSocketNotifier(watch.fd, kWatchTypes[k]);
            const std::uint32_t flag = kWatchFlags[k];
            // Looked up again on each activation: the callback may have removed the watch.
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, id, flag] {
                const auto still = watches_.find(id);
                if (still == watches_.end()) return;
                // A copy: the callback may remove this very watch.
                const auto ready = still->second->ready;
                ready(flag);
            });
        } else if (!wanted && notifier != nullptr) {
            // The object outlives this call, and the caller may close the descriptor before the
            // loop deletes it, so watching stops now.
            notifier->setEnabled(false);
            dropLater(notifier);
            notifier = nullptr;
        }
    }
    return true;
}

void QtEventLoop::removeFdWatch(Id id) {
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    for (QSocketNotifier* notifier : found->second->notifiers) {
        if (notifier == nullptr) continue;
        notifier->setEnabled(false);
        dropLater(notifier);
    }
    watches_.erase(found);
}

} // namespace quorl::pluginhost
