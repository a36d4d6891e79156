#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace quorl::studio {

class TimerService;

// Collects the parameter changes live plug-ins report, from any thread, and hands them to the
// main thread at most once per 1/60 s, holding only the last value of each parameter, so
// bursts from inside a plug-in reach views and the settle timer at display rate.
class ParameterChangeQueue {
public:
    // Processor id → address → value in the model scale. A map: no order is carried.
    using Batch = std::map<std::string, std::map<std::uint64_t, double>, std::less<>>;
    // One display frame.
    static constexpr std::chrono::nanoseconds window{16'666'667};

    // Made on the main thread; `flush` runs there with each batch, outside the lock. The
    // service must outlive the queue.
    ParameterChangeQueue(TimerService& timers, std::function<void(Batch)> flush);
    ~ParameterChangeQueue();
    ParameterChangeQueue(const ParameterChangeQueue&) = delete;
    ParameterChangeQueue& operator=(const ParameterChangeQueue&) = delete;

    // [any-thread] Keeps the value for the next batch. Holds the lock for one map update and
    // the flag; only the first post of a window sets the timer. Never fails.
    void post(std::string_view processorID, std::uint64_t address, double value);

private:
    // Hash maps inside, so a post holds the lock for as short a time as it can; the batch is
    // sorted into a `Batch` after the lock is let go.
    // A processor id with its hash worked out before the lock is taken.
    struct HashedID {
        std::string_view text;
        std::size_t hash;
    };
    struct IDHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
        std::size_t operator()(const HashedID& id) const noexcept { return id.hash; }
    };
    struct IDEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
        bool operator()(const HashedID& a, std::string_view b) const noexcept { return a.text == b; }
        bool operator()(std::string_view a, const HashedID& b) const noexcept { return a == b.text; }
    };
    using Pending = std::unordered_map<std::string, std::unordered_map<std::uint64_t, double>, IDHash, IDEqual>;
    struct Shared {
        std::mutex lock; // guards `pending` and `scheduled`
        Pending pending;
        bool scheduled = false;
        std::function<void(Batch)> flush;
    };
    static void arm(TimerService& timers, const std::weak_ptr<Shared>& shared);

    TimerService& timers_;
    std::shared_ptr<Shared> shared_;
    std::thread::id mainThread_;
};

} // namespace quorl::studio
