#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/foundation/IndexedSequence.h"

namespace quorl::foundation {

// A sequence that reads and edits like a std::vector but keeps its elements by value in
// chunks of up to kChunk, each chunk one allocation shared by the copies of the list. A copy
// costs a reference count per chunk; changing one element copies its chunk alone; and adding
// at the end of a chunk that copies share puts the element in the chunk's next free place,
// which none of them reads, so a long list grows one element at a time without a copy. A
// place whose every reader has let go (the list that added there was undone and dropped) is
// taken again the same way by a list that ends just before it.
//
// Every chunk but the last is full. The first chunk grows by doubling, as a vector does, so a
// short list takes no more than it holds; once a list passes one chunk, every new chunk is
// made whole. Reading a list of n elements costs about n / kChunk allocations.
//
// Writing through a non-const accessor or iterator makes the element's chunk the list's own
// first. Inserting or erasing rebuilds the elements from the place's chunk on, as a vector
// moves them.
template <typename T, std::size_t ChunkBits = 7>
class ValueChunks : public IndexedSequence<ValueChunks<T, ChunkBits>, T> {
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements are moved between chunks without a way back");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static_assert(ChunkBits < 16, "a chunk's places are counted in 16 bits");

public:
    static constexpr std::size_t kChunkBits = ChunkBits;
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;

private:
    // A chunk's header; its elements follow it in the same allocation. `state` holds two
    // counts that change together: the places made, from the front (the low 16 bits; a list
    // sharing the chunk reads only its own count of them), and above them how many references
    // read up to the last place made. When none does, no list reads that place any more.
    struct Chunk {
        std::atomic<std::size_t> refs{1};
        std::atomic<std::uint64_t> state{kOneReader};
        std::size_t capacity = 0;
    };
    static constexpr std::uint64_t kBuiltMask = 0xffff;
    static constexpr std::uint64_t kOneReader = std::uint64_t{1} << 16;
    static constexpr std::size_t builtIn(std::uint64_t state) noexcept { return state & kBuiltMask; }
    static std::size_t built(const Chunk* chunk) noexcept {
        return builtIn(chunk->state.load(std::memory_order_relaxed));
    }
    // `built` places, all of them read by the one reference there is.
    static void ownedUpTo(Chunk* chunk, std::size_t built) noexcept {
        chunk->state.store(kOneReader | built, std::memory_order_relaxed);
    }
    static constexpr std::size_t kOffset = (sizeof(Chunk) + alignof(T) - 1) / alignof(T) * alignof(T);

    static Chunk* make(std::size_t capacity) {
        void* block = ::operator new(kOffset + capacity * sizeof(T));
        Chunk* chunk = ::new (block) Chunk;
        chunk->capacity = capacity;
        return chunk;
    }
    static T* elements(Chunk* chunk) noexcept {
        return std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(chunk) + kOffset));
    }
    static const T* elements(const Chunk* chunk) noexcept {
        return std::launder(reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(chunk) + kOffset));
    }
    // Destroys the places from `first` on, in a chunk whose only reference reads up to `first`.
    static void destroyFrom(Chunk* chunk, std::size_t first) noexcept {
        const std::size_t made = built(chunk);
        T* items = elements(chunk);
        for (std::size_t at = first; at < made; ++at) items[at].~T();
        ownedUpTo(chunk, std::min(first, made));
    }

    // A reference reading the first `extent` places of a chunk.
    class Ref {
    public:
        Ref() = default;
        // Takes over a chunk just made, which counts this reference already.
        Ref(Chunk* chunk, std::size_t extent) noexcept : chunk_(chunk), extent_(extent) {}
        Ref(const Ref& other) noexcept : chunk_(other.chunk_), extent_(other.extent_) {
            if (chunk_ == nullptr) return;
            chunk_->refs.fetch_add(1, std::memory_order_relaxed);
            std::uint64_t state = chunk_->state.load(std::memory_order_relaxed);
            while (builtIn(state) == extent_ &&
                   !chunk_->state.compare_exchange_weak(state, state + kOneReader, std::memory_order_relaxed)) {
            }
        }
        Ref(Ref&& other) noexcept
            : chunk_(std::exchange(other.chunk_, nullptr)), extent_(std::exchange(other.extent_, 0)) {}
        Ref& operator=(Ref other) noexcept {
            std::swap(chunk_, other.chunk_);
            std::swap(extent_, other.extent_);
            return *this;
        }
        ~Ref() {
            if (chunk_ == nullptr) return;
            stopReadingTheLast();
            if (chunk_->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            destroyFrom(chunk_, 0);
            chunk_->~Chunk();
            ::operator delete(static_cast<void*>(chunk_));
        }

        Chunk* get() const noexcept { return chunk_; }
        Chunk* operator->() const noexcept { return chunk_; }
        bool unique() const noexcept { return chunk_->refs.load(std::memory_order_acquire) == 1; }

        // Reads the first `extent` places from now on, no more than it read.
        void shorten(std::size_t extent) noexcept {
            if (extent == extent_) return;
            if (unique()) {
                destroyFrom(chunk_, extent);
            } else {
                stopReadingTheLast();
            }
            extent_ = extent;
        }
        // The place just past this reference's extent, made as `value` for it alone, or false
        // when another list reads that place.
        bool claimNext(T& value) noexcept {
            std::uint64_t state = chunk_->state.load(std::memory_order_acquire);
            for (;;) {
                const std::size_t made = builtIn(state);
                // The place is free when this is among the readers of the last place made, or
                // when it was made once but nobody reads it any more.
                const bool fresh = made == extent_;
                const bool unread = made == extent_ + 1 && state < kOneReader;
                if (!fresh && !unread) return false;
                if (chunk_->state.compare_exchange_weak(state, kOneReader | (extent_ + 1), std::memory_order_acq_rel))
                    break;
            }
            T* place = elements(chunk_) + extent_;
            if (builtIn(state) != extent_) place->~T();
            ::new (static_cast<void*>(place)) T(std::move(value));
            ++extent_;
            return true;
        }
        // After this list's only reference made the place at its extent.
        void grew() noexcept { ownedUpTo(chunk_, ++extent_); }

    private:
        void stopReadingTheLast() noexcept {
            std::uint64_t state = chunk_->state.load(std::memory_order_relaxed);
            while (builtIn(state) == extent_ &&
                   !chunk_->state.compare_exchange_weak(state, state - kOneReader, std::memory_order_acq_rel)) {
            }
        }

        Chunk* chunk_ = nullptr;
        std::size_t extent_ = 0;
    };

    // A new chunk of `capacity` holding copies (or, from a chunk nobody else holds, the moved
    // elements) of the first `count` of `from`; `in`, when given, is moved to place `inAt`
    // instead of copying the element there.
    static Ref copied(const Ref& from, std::size_t count, std::size_t capacity, bool move, T* in = nullptr,
                      std::size_t inAt = 0) {
        Ref fresh(make(capacity), 0);
        T* source = elements(from.get());
        T* target = elements(fresh.get());
        for (std::size_t at = 0; at < count; ++at) {
            if (in != nullptr && at == inAt)
                ::new (static_cast<void*>(target + at)) T(std::move(*in));
            else if (move)
                ::new (static_cast<void*>(target + at)) T(std::move(source[at]));
            else
                ::new (static_cast<void*>(target + at)) T(std::as_const(source[at]));
            fresh.grew();
        }
        return fresh;
    }

public:
    using Base = IndexedSequence<ValueChunks, T>;
    using typename Base::const_iterator;
    using typename Base::difference_type;
    using typename Base::iterator;
    using Base::begin;
    using Base::end;

    ValueChunks() = default;
    ValueChunks(std::initializer_list<T> items) { append(items.begin(), items.end()); }
    ValueChunks(std::vector<T> items) { take(std::move(items)); } // NOLINT: reads like a vector
    ValueChunks(const ValueChunks&) = default;
    ValueChunks(ValueChunks&& other) noexcept
        : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {}
    ValueChunks& operator=(const ValueChunks&) = default;
    ValueChunks& operator=(ValueChunks&& other) noexcept {
        if (this != &other) {
            chunks_ = std::move(other.chunks_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ValueChunks& operator=(std::vector<T> items) {
        clear();
        take(std::move(items));
        return *this;
    }
    ValueChunks& operator=(std::initializer_list<T> items) {
        clear();
        append(items.begin(), items.end());
        return *this;
    }

    std::size_t size() const noexcept { return size_; }

    const T& operator[](std::size_t at) const noexcept {
        return elements(chunks_[at >> kChunkBits].get())[at & (kChunk - 1)];
    }
    T& operator[](std::size_t at) { return own(at >> kChunkBits)[at & (kChunk - 1)]; }

    // Puts `value` at `at`; a shared chunk is copied around it, not with the one it replaces.
    void replace(std::size_t at, T value) {
        const std::size_t chunk = at >> kChunkBits;
        const std::size_t slot = at & (kChunk - 1);
        Ref& ref = chunks_[chunk];
        if (ref.unique()) {
            elements(ref.get())[slot] = std::move(value);
            return;
        }
        const std::size_t count = std::min(kChunk, size_ - (chunk << kChunkBits));
        ref = copied(ref, count, ref->capacity, false, &value, slot);
    }

    // Sizes the first chunk for a list about to be filled, as a vector's reserve would.
    void reserve(std::size_t count) {
        if (count == 0) return;
        chunks_.reserve((count + kChunk - 1) >> kChunkBits);
        if (size_ == 0 && chunks_.empty()) chunks_.emplace_back(make(std::min(count, kChunk)), 0);
    }
    void clear() noexcept {
        chunks_.clear();
        size_ = 0;
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        // Made first: past this point the list changes only by moves, which cannot fail.
        T value(std::forward<Args>(args)...);
        if (size_ == chunks_.size() * kChunk) chunks_.emplace_back(make(chunks_.empty() ? 1 : kChunk), 0);
        const std::size_t last = chunks_.size() - 1;
        const std::size_t count = size_ - (last << kChunkBits);
        Ref& chunk = chunks_[last];
        if (count == chunk->capacity) {
            chunk = copied(chunk, count, std::min(std::max<std::size_t>(count * 2, 1), kChunk), chunk.unique());
        } else if (chunk.unique()) {
            destroyFrom(chunk.get(), count); // places another list made before it let go
        } else if (chunk.claimNext(value)) {
            // Shared, and the place past this list's count was free for it.
            ++size_;
            return elements(chunk.get())[count];
        } else {
            // Another list sharing the chunk reads that place.
            chunk = copied(chunk, count, chunk->capacity, false);
        }
        T* place = elements(chunk.get()) + count;
        ::new (static_cast<void*>(place)) T(std::move(value));
        chunk.grew();
        ++size_;
        return *place;
    }
    void pop_back() { resize(size_ - 1); }
    void resize(std::size_t count) {
        if (count < size_) {
            // The chunks keep what they hold for any other list that reads it.
            chunks_.resize((count + kChunk - 1) >> kChunkBits);
            if (!chunks_.empty()) chunks_.back().shorten(count - ((chunks_.size() - 1) << kChunkBits));
            size_ = count;
        } else {
            reserve(count);
            while (size_ < count) emplace_back();
        }
    }

    // As std::erase_if for a vector; found by argument-dependent lookup.
    template <typename Predicate>
    friend std::size_t erase_if(ValueChunks& items, Predicate predicate) {
        std::size_t first = 0;
        while (first < items.size_ && !predicate(std::as_const(items)[first])) ++first;
        if (first == items.size_) return 0;
        const std::size_t before = items.size_;
        items.rebuildFrom(first, [&](std::vector<T>& tail, std::size_t) { std::erase_if(tail, predicate); });
        return before - items.size_;
    }

    // True when every element is the very one `other` holds at its place.
    bool sharesElementsWith(const ValueChunks& other) const noexcept {
        if (size_ != other.size_) return false;
        for (std::size_t c = 0; c < chunksHeld(); ++c)
            if (chunks_[c].get() != other.chunks_[c].get()) return false;
        return true;
    }

    // Chunks shared with the other list are equal at once; the rest compare element by element.
    friend bool operator==(const ValueChunks& a, const ValueChunks& b) {
        if (a.size_ != b.size_) return false;
        for (std::size_t c = 0; c < a.chunksHeld(); ++c) {
            if (a.chunks_[c].get() == b.chunks_[c].get()) continue;
            const std::size_t first = c << kChunkBits;
            const std::size_t end = std::min(a.size_, first + kChunk);
            if (!std::equal(elements(a.chunks_[c].get()), elements(a.chunks_[c].get()) + (end - first),
                            elements(b.chunks_[c].get())))
                return false;
        }
        return true;
    }
    friend bool operator==(const ValueChunks& a, const std::vector<T>& b) {
        return a.size_ == b.size() && std::equal(b.begin(), b.end(), a.begin());
    }

private:
    friend class IndexedSequence<ValueChunks, T>;

    // Chunks holding at least one element (a reserved first chunk may hold none).
    std::size_t chunksHeld() const noexcept { return (size_ + kChunk - 1) >> kChunkBits; }

    // The chunk's elements, owned by this list alone.
    T* own(std::size_t chunk) {
        Ref& ref = chunks_[chunk];
        const std::size_t first = chunk << kChunkBits;
        const std::size_t count = std::min(kChunk, size_ - first);
        if (!ref.unique())
            ref = copied(ref, count, ref->capacity, false);
        else
            destroyFrom(ref.get(), count);
        return elements(ref.get());
    }
    template <typename Input>
    void append(Input first, Input last) {
        if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                        typename std::iterator_traits<Input>::iterator_category>)
            reserve(size_ + static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    void take(std::vector<T> items) {
        reserve(size_ + items.size());
        for (T& item : items) emplace_back(std::move(item));
    }
    // Takes the elements from `at`'s chunk on out, lets `change` edit them, told the position
    // of the first, and puts them back.
    template <typename Change>
    void rebuildFrom(std::size_t at, Change&& change) {
        const std::size_t chunk = at >> kChunkBits;
        const std::size_t first = chunk << kChunkBits;
        std::vector<T> tail;
        tail.reserve(size_ - std::min(first, size_));
        for (std::size_t c = chunk; c < chunksHeld(); ++c) {
            const std::size_t begin = c << kChunkBits;
            const std::size_t count = std::min(kChunk, size_ - begin);
            T* items = elements(chunks_[c].get());
            const bool mine = chunks_[c].unique();
            for (std::size_t i = 0; i < count; ++i) {
                if (mine)
                    tail.push_back(std::move(items[i]));
                else
                    tail.push_back(std::as_const(items[i]));
            }
        }
        chunks_.resize(chunk);
        size_ = first;
        change(tail, first);
        reserve(size_ + tail.size());
        for (T& item : tail) emplace_back(std::move(item));
    }

    std::vector<Ref> chunks_;
    std::size_t size_ = 0;
};

} // namespace quorl::foundation
