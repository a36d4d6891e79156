#include "studio/model/plugins/ParameterChangeQueue.h"

#include <utility>

#include "studio/model/seams/TimerService.h"

namespace quorl::studio {

ParameterChangeQueue::ParameterChangeQueue(TimerService& timers, std::function<void(Batch)> flush)
    : timers_(timers), shared_(std::make_shared<Shared>()), mainThread_(std::this_thread::get_id()) {
    shared_->flush = std::move(flush);
}

// A flush still on its way finds the queue gone and does nothing.
ParameterChangeQueue::~ParameterChangeQueue() = default;

void ParameterChangeQueue::post(std::string_view processorID, std::uint64_t address, double value) {
    bool wasScheduled = false;
    const HashedID id{processorID, std::hash<std::string_view>{}(processorID)};
    {
        std::lock_guard guard(shared_->lock);
        auto processor = shared_->pending.find(id);
        if (processor == shared_->pending.end())
            processor = shared_->pending.try_emplace(std::string(processorID)).first;
        processor->second.insert_or_assign(address, value);
        wasScheduled = std::exchange(shared_->scheduled, true);
    }
    if (wasScheduled) return; // the flush on its way carries the value
    std::weak_ptr<Shared> weak = shared_;
    // Timers are made on the main thread only: a post from elsewhere hops there first, which
    // only makes its window start a little later.
    if (std::this_thread::get_id() == mainThread_) {
        arm(timers_, weak);
    } else {
        TimerService& timers = timers_;
        timers_.post([&timers, weak] {
            if (!weak.expired()) arm(timers, weak);
        });
    }
}

void ParameterChangeQueue::arm(TimerService& timers, const std::weak_ptr<Shared>& weak) {
    timers.singleShot(window, [weak] {
        const auto shared = weak.lock();
        if (!shared) return;
        Pending taken;
        {
            std::lock_guard guard(shared->lock);
            taken.swap(shared->pending);
            shared->scheduled = false;
        }
        Batch batch;
        for (auto& [processor, values] : taken) batch[processor].insert(values.begin(), values.end());
        if (shared->flush) shared->flush(std::move(batch));
    });
}

} // namespace quorl::studio
