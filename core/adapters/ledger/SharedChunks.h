#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorl::adapters {

// Makes the object in `slot` its holder's alone before a write: while another holder
// shares it, the slot gets `copy` of it; else `reuse` runs on it, after a fence that pairs
// with the release of the last other owner, so that owner's reads come first. The thread
// checker does not follow fences: under it the object is always copied, which is as
// correct and only slower.
template <typename T, typename Copy, typename Reuse>
T& ownShared(std::shared_ptr<T>& slot, Copy copy, Reuse reuse) {
#if defined(__SANITIZE_THREAD__)
    (void)reuse;
    slot = copy(*slot);
#else
    if (slot.use_count() > 1) {
        slot = copy(*slot);
    } else {
        std::atomic_thread_fence(std::memory_order_acquire);
        reuse(*slot);
    }
#endif
    return *slot;
}

// An append-only list kept in fixed-size chunks that copies share. Copying the list copies
// the chunk pointers and the partly filled last chunk only; an element written through a
// shared chunk first gets the chunk its own copy. `view()` hands out a read-only picture
// of the elements there now, sharing every chunk (the last one too): the list goes on
// appending into its last chunk in place, beyond what the view reads, and never moves an
// element a view may read. So a view costs a pointer per chunk, whatever the length.
//
// [any-thread] A list is used by one thread at a time; a view may be read on another
// thread while its list goes on changing.
template <typename T, std::size_t ChunkSize = 64>
class SharedChunks {
    struct Chunk {
        Chunk() { items.reserve(ChunkSize); }
        Chunk(const Chunk& other) {
            items.reserve(ChunkSize);
            items.assign(other.items.begin(), other.items.end());
        }
        Chunk& operator=(const Chunk&) = delete;
        std::vector<T> items; // capacity ChunkSize from the start: it never reallocates
    };

    template <bool Const>
    class Iterator {
        using Owner = std::conditional_t<Const, const SharedChunks, SharedChunks>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
        operator Iterator<true>() const { return {owner_, at_}; }

        reference operator*() const { return (*owner_)[at_]; }
        pointer operator->() const { return &(*owner_)[at_]; }
        reference operator[](difference_type n) const { return (*owner_)[at_ + n]; }
        Iterator& operator++() { ++at_; return *this; }
        Iterator operator++(int) { Iterator was = *this; ++at_; return was; }
        Iterator& operator--() { --at_; return *this; }
        Iterator operator--(int) { Iterator was = *this; --at_; return was; }
        Iterator& operator+=(difference_type n) { at_ += n; return *this; }
        Iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        Iterator operator+(difference_type n) const { return {owner_, at_ + n}; }
        friend Iterator operator+(difference_type n, const Iterator& it) { return it + n; }
        Iterator operator-(difference_type n) const { return {owner_, at_ - n}; }
        difference_type operator-(const Iterator& other) const {
            return static_cast<difference_type>(at_) - static_cast<difference_type>(other.at_);
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        auto operator<=>(const Iterator& other) const { return at_ <=> other.at_; }

    private:
        Owner* owner_ = nullptr;
        std::size_t at_ = 0;
    };

public:
    using value_type = T;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // The elements a list held when the view was taken; they never change under it.
    class View {
    public:
        View() = default;
        std::size_t size() const noexcept { return count_; }
        bool empty() const noexcept { return count_ == 0; }
        const T& operator[](std::size_t at) const { return spine_[at / ChunkSize]->items[at % ChunkSize]; }

        template <typename Visit>
        void forEach(Visit visit) const {
            for (std::size_t at = 0; at < count_; ++at) visit((*this)[at]);
        }

    private:
        friend class SharedChunks;
        std::vector<std::shared_ptr<const Chunk>> spine_;
        std::size_t count_ = 0;
    };

    SharedChunks() = default;
    SharedChunks(const SharedChunks& other) : spine_(other.spine_), count_(other.count_) { ownLastChunk(); }
    SharedChunks(SharedChunks&& other) noexcept
        : spine_(std::move(other.spine_)), count_(std::exchange(other.count_, 0)) {
        other.spine_.clear();
    }
    SharedChunks& operator=(const SharedChunks& other) {
        if (this != &other) {
            SharedChunks copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    SharedChunks& operator=(SharedChunks&& other) noexcept {
        spine_ = std::move(other.spine_);
        other.spine_.clear();
        count_ = std::exchange(other.count_, 0);
        return *this;
    }

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    void clear() noexcept {
        spine_.clear();
        count_ = 0;
    }

    const T& operator[](std::size_t at) const { return spine_[at / ChunkSize]->items[at % ChunkSize]; }
    T& operator[](std::size_t at) { return own(at / ChunkSize).items[at % ChunkSize]; }
    const T& at(std::size_t at) const {
        if (at >= count_) throw std::out_of_range("SharedChunks::at");
        return (*this)[at];
    }
    T& at(std::size_t at) {
        if (at >= count_) throw std::out_of_range("SharedChunks::at");
        return (*this)[at];
    }
    const T& front() const { return (*this)[0]; }
    T& front() { return (*this)[0]; }
    const T& back() const { return (*this)[count_ - 1]; }
    T& back() { return (*this)[count_ - 1]; }

    void push_back(T value) {
        if (count_ % ChunkSize == 0) spine_.push_back(std::make_shared<Chunk>());
        // The last chunk is never shared with another list (a copy takes its own), and a
        // view never reads past its own count, so appending in place is safe.
        spine_.back()->items.push_back(std::move(value));
        ++count_;
    }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, count_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    View view() const {
        View view;
        view.spine_.assign(spine_.begin(), spine_.end());
        view.count_ = count_;
        return view;
    }

    friend bool operator==(const SharedChunks& a, const SharedChunks& b) {
        if (a.count_ != b.count_) return false;
        for (std::size_t at = 0; at < a.count_; ++at)
            if (!(a[at] == b[at])) return false;
        return true;
    }

private:
    // The chunk, made this list's own before it is written.
    Chunk& own(std::size_t chunk) {
        return ownShared(
            spine_[chunk], [](const Chunk& shared) { return std::make_shared<Chunk>(shared); }, [](Chunk&) {});
    }
    void ownLastChunk() {
        if (count_ % ChunkSize != 0) spine_.back() = std::make_shared<Chunk>(*spine_.back());
    }

    std::vector<std::shared_ptr<Chunk>> spine_;
    std::size_t count_ = 0;
};

} // namespace quorl::adapters
