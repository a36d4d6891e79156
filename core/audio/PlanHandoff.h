#pragma once

#include <atomic>
#include <memory>
#include "core/realtime/RenderWake.h"

namespace quorl::audio {

// Hands heap-allocated plans to the audio thread and back. The control side publishes;
// the audio thread takes at most once per block and keeps the plan it took as current
// until a newer one arrives. A plan the audio thread stops using goes to the retired slot,
// and the control side destroys it at its next publish: the audio thread never frees.
// A plan replaced before the audio thread took it is destroyed by the publish that
// replaces it. Capacity: one pending and one retired plan; publishing over a pending plan
// is the full-slot rule (the older plan is dropped, never seen by the audio thread).
template <typename T>
class PlanHandoff {
public:
    PlanHandoff() = default;
    PlanHandoff(const PlanHandoff&) = delete;
    PlanHandoff& operator=(const PlanHandoff&) = delete;

    // Destroys every plan still held. The audio thread must no longer run.
    ~PlanHandoff() {
        delete pending_.exchange(nullptr, std::memory_order_acquire);
        delete retired_.exchange(nullptr, std::memory_order_acquire);
        delete current_;
    }

    // [control-thread] Frees what the audio thread retired, then makes the plan pending,
    // freeing a pending plan the audio thread never saw. The plan may be empty (null):
    // the audio thread then stops using a plan at its next take.
    void publish(std::unique_ptr<T> plan) {
        delete retired_.exchange(nullptr, std::memory_order_acq_rel);
        delete pending_.exchange(plan.release(), std::memory_order_acq_rel);
        realtime::RenderWake::poke();  // a resting output takes the plan at once
    }

    // [control-thread] Takes back the pending plan the audio thread has not taken (null when
    // none waits), so that what it carried can go into the plan that replaces it.
    std::unique_ptr<T> reclaim() noexcept {
        return std::unique_ptr<T>(pending_.exchange(nullptr, std::memory_order_acq_rel));
    }

    // [audio-thread] Takes the pending plan unless the control side has not yet collected
    // the previous one (then the current plan stays). Returns the plan in use. Does not
    // allocate, free, lock or wait.
    const T* take() noexcept {
        return take([](const T*, const T*) noexcept {});
    }

    // [audio-thread] As take(), calling beforeRetire(previous, next) when a new plan comes
    // in, while the previous plan may still be read: once it sits in the retired slot the
    // control side may free it at any moment.
    template <typename F>
    const T* take(F&& beforeRetire) noexcept {
        if (retired_.load(std::memory_order_acquire) != nullptr) return current_;
        // A null pending slot and a published empty plan look the same here; both leave
        // the current plan alone, so an empty plan takes effect only as "nothing new".
        T* next = pending_.exchange(nullptr, std::memory_order_acq_rel);
        if (next == nullptr) return current_;
        beforeRetire(static_cast<const T*>(current_), static_cast<const T*>(next));
        retired_.store(current_, std::memory_order_release);
        current_ = next;
        return current_;
    }

    // [audio-thread] The plan in use, or null before the first take.
    const T* current() const noexcept { return current_; }

private:
    std::atomic<T*> pending_{nullptr};
    std::atomic<T*> retired_{nullptr};
    T* current_ = nullptr;  // audio thread only
};

} // namespace quorl::audio
