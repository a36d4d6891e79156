#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace quorl::foundation {

// A value held by reference count and shared by copies, for copy-on-write storage. The
// count is the box's own atomic: a copy adds one without ordering, a release drops one
// with acquire-release, and unique() reads it with acquire, so a writer that finds itself
// the sole owner sees every read other owners made before they let go.
template <typename V>
class SharedBox {
public:
    SharedBox() = default;
    explicit SharedBox(V value) : box_(new Box(std::move(value))) {}
    SharedBox(const SharedBox& other) noexcept : box_(other.box_) {
        if (box_) box_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedBox(SharedBox&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    SharedBox& operator=(const SharedBox& other) noexcept {
        SharedBox(other).swap(*this);
        return *this;
    }
    SharedBox& operator=(SharedBox&& other) noexcept {
        SharedBox(std::move(other)).swap(*this);
        return *this;
    }
    ~SharedBox() { release(); }

    explicit operator bool() const noexcept { return box_ != nullptr; }
    const V& operator*() const noexcept { return box_->value; }
    const V* operator->() const noexcept { return &box_->value; }
    // Only for the sole owner (unique()), or one that has just made the box.
    V& mutableValue() noexcept { return box_->value; }
    bool unique() const noexcept { return box_ && box_->refs.load(std::memory_order_acquire) == 1; }
    bool sameBox(const SharedBox& other) const noexcept { return box_ == other.box_; }
    void reset() noexcept {
        release();
        box_ = nullptr;
    }
    void swap(SharedBox& other) noexcept { std::swap(box_, other.box_); }

private:
    struct Box {
        explicit Box(V v) : value(std::move(v)) {}
        std::atomic<std::size_t> refs{1};
        V value;
    };
    void release() noexcept {
        if (box_ && box_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box_;
    }
    Box* box_ = nullptr;
};

} // namespace quorl::foundation
