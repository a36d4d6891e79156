#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace quorl::bench {

// Threads that keep cores busy with work of their own, as other programs do: each spins on
// arithmetic (no memory traffic), on whichever core the system gives it, until stopped.
class BusyCores {
public:
    explicit BusyCores(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            threads_.emplace_back([this, i] {
                std::uint64_t x = 0x9e3779b97f4a7c15ull + i;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 4096; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~BusyCores() {
        stop_.store(true, std::memory_order_relaxed);
        for (std::thread& t : threads_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    std::uint32_t count() const { return static_cast<std::uint32_t>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// The machine's load average over the last minute, -1 where the system does not tell it.
inline double oneMinuteLoad() {
    double average[1] = {0.0};
    return ::getloadavg(average, 1) == 1 ? average[0] : -1.0;
}

} // namespace quorl::bench
