#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/foundation/IndexedSequence.h"
#include "core/foundation/SharedBox.h"
#include "core/foundation/SharedVector.h"

namespace quorl::studio {

// A sequence that reads and edits like a std::vector but keeps its elements in fixed-size
// chunks shared between copies, each element in a box of its own, and the chunks in shared
// pages: a copy costs a reference count per page, and writing one element copies its page's
// and its chunk's boxes and that element alone. So the state of a song with tens of
// thousands of clips can be copied and changed at one clip for a few dozen reference counts
// and the one clip.
//
// Every chunk but the last holds kChunk elements. Writing through a non-const accessor or
// iterator makes the element's chunk the list's own first. Inserting or erasing re-chunks
// the elements after the place, as a vector moves them.
//
// It also answers "where is the element with this id" (T has a string `id`) from an index
// built on the first such question and kept by copies; any edit that may change an id drops
// it, while replace() with an element of the same id keeps it.
//
// A short list whose elements are edited one at a time (the tracks) takes smaller chunks, so
// that an edit copies a handful of boxes rather than the whole list's.
template <typename T, std::size_t ChunkBits = 6>
class ChunkedItems : public foundation::IndexedSequence<ChunkedItems<T, ChunkBits>, T> {
public:
    static constexpr std::size_t kChunkBits = ChunkBits;
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
    // Chunks to a page of the chunk table.
    static constexpr std::size_t kPageBits = 6;
    static constexpr std::size_t kPageChunks = std::size_t{1} << kPageBits;

private:
    using Element = foundation::SharedBox<T>;
    using Chunk = std::vector<Element>;
    using Box = foundation::SharedBox<Chunk>;

    // The chunks, kPage to a shared page. A chunk's box is unique() only once its page is
    // this table's own, which mutableAt() makes it first.
    class Table {
    public:
        static constexpr std::size_t kPage = kPageChunks;

        Table() = default;
        Table(const Table&) = default;
        Table& operator=(const Table&) = default;
        Table(Table&& other) noexcept : pages_(std::move(other.pages_)), size_(std::exchange(other.size_, 0)) {}
        Table& operator=(Table&& other) noexcept {
            pages_ = std::move(other.pages_);
            size_ = std::exchange(other.size_, 0);
            return *this;
        }

        std::size_t size() const noexcept { return size_; }
        const Box& operator[](std::size_t chunk) const noexcept {
            return (*pages_[chunk >> kPageBits])[chunk & (kPage - 1)];
        }
        Box& mutableAt(std::size_t chunk) { return ownPage(chunk >> kPageBits)[chunk & (kPage - 1)]; }
        // The first chunk past the run, from `chunk` on, that this table shares page by page with
        // `other` (of the same size): `chunk` itself when its page is apart.
        std::size_t pastSharedPages(const Table& other, std::size_t chunk) const noexcept {
            while (chunk < size_ && pages_[chunk >> kPageBits].sameBox(other.pages_[chunk >> kPageBits]))
                chunk = ((chunk >> kPageBits) + 1) << kPageBits;
            return std::min(chunk, size_);
        }
        void push_back(Box box) {
            if ((size_ & (kPage - 1)) == 0) {
                Page page;
                page.reserve(kPage);
                pages_.emplace_back(std::move(page));
            }
            ownPage(pages_.size() - 1).push_back(std::move(box));
            ++size_;
        }
        void pop_back() {
            ownPage(pages_.size() - 1).pop_back();
            if ((--size_ & (kPage - 1)) == 0) pages_.pop_back();
        }
        void truncate(std::size_t count) {
            while (size_ > count) pop_back();
        }
        void clear() noexcept {
            pages_.clear();
            size_ = 0;
        }

    private:
        using Page = std::vector<Box>;
        Page& ownPage(std::size_t page) {
            foundation::SharedBox<Page>& box = pages_[page];
            if (!box.unique()) box = foundation::SharedBox<Page>(Page(*box));
            return box.mutableValue();
        }
        std::vector<foundation::SharedBox<Page>> pages_;
        std::size_t size_ = 0;
    };

public:
    using Base = foundation::IndexedSequence<ChunkedItems, T>;
    using typename Base::const_iterator;
    using typename Base::difference_type;
    using typename Base::iterator;
    using Base::begin;
    using Base::end;

    ChunkedItems() = default;
    ChunkedItems(std::initializer_list<T> items) { append(items.begin(), items.end()); }
    ChunkedItems(std::vector<T> items) { take(std::move(items)); } // NOLINT: reads like a vector
    ChunkedItems(const ChunkedItems& other) : chunks_(other.chunks_), size_(other.size_), index_(other.index_.load()) {}
    ChunkedItems(ChunkedItems&& other) noexcept
        : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)), index_(other.index_.exchange({})) {}
    ChunkedItems& operator=(const ChunkedItems& other) {
        if (this != &other) {
            chunks_ = other.chunks_;
            size_ = other.size_;
            index_.store(other.index_.load());
        }
        return *this;
    }
    ChunkedItems& operator=(ChunkedItems&& other) noexcept {
        if (this != &other) {
            chunks_ = std::move(other.chunks_);
            size_ = std::exchange(other.size_, 0);
            index_.store(other.index_.exchange({}));
        }
        return *this;
    }
    ChunkedItems& operator=(std::vector<T> items) {
        clear();
        take(std::move(items));
        return *this;
    }
    ChunkedItems& operator=(std::initializer_list<T> items) {
        clear();
        append(items.begin(), items.end());
        return *this;
    }

    std::size_t size() const noexcept { return size_; }

    const T& operator[](std::size_t at) const noexcept { return *(*chunks_[at >> kChunkBits])[at & (kChunk - 1)]; }
    T& operator[](std::size_t at) {
        dropIndex();
        Element& element = own(at >> kChunkBits)[at & (kChunk - 1)];
        if (!element.unique()) element = Element(T(*element));
        return element.mutableValue();
    }

    // Puts `value` at `at`; an element of the same id keeps the id index.
    void replace(std::size_t at, T value) {
        const std::size_t chunk = at >> kChunkBits;
        if constexpr (requires { value.id; }) {
            if ((*chunks_[chunk])[at & (kChunk - 1)]->id != value.id) dropIndex();
        }
        own(chunk)[at & (kChunk - 1)] = Element(std::move(value));
    }

    void reserve(std::size_t) noexcept {}
    void clear() noexcept {
        chunks_.clear();
        size_ = 0;
        dropIndex();
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        dropIndex();
        if ((size_ & (kChunk - 1)) == 0) {
            Chunk chunk;
            chunk.reserve(kChunk);
            chunks_.push_back(Box(std::move(chunk)));
        }
        ++size_;
        return own(chunks_.size() - 1).emplace_back(T(std::forward<Args>(args)...)).mutableValue();
    }
    void pop_back() {
        dropIndex();
        own(chunks_.size() - 1).pop_back();
        if ((--size_ & (kChunk - 1)) == 0) chunks_.pop_back();
    }
    void resize(std::size_t count) {
        if (count < size_) {
            rebuildFrom(count, [count](std::vector<T>& tail, std::size_t first) { tail.resize(count - first); });
        } else {
            while (size_ < count) emplace_back();
        }
    }

    // As std::erase_if for a vector; found by argument-dependent lookup.
    template <typename Predicate>
    friend std::size_t erase_if(ChunkedItems& items, Predicate predicate) {
        const auto kept = std::remove_if(items.begin(), items.end(), predicate);
        const std::size_t removed = static_cast<std::size_t>(items.end() - kept);
        items.erase(kept, items.end());
        return removed;
    }


    // Calls `differs(from, to)` for each run of positions whose elements this list holds
    // apart from `other`'s, which has the same length; elements outside them are the very same.
    template <typename Differs>
    void forEachChunkApart(const ChunkedItems& other, Differs&& differs) const {
        for (std::size_t chunk = chunks_.pastSharedPages(other.chunks_, 0); chunk < chunks_.size();
             chunk = chunks_.pastSharedPages(other.chunks_, chunk + 1)) {
            if (chunks_[chunk].sameBox(other.chunks_[chunk])) continue;
            const Chunk& mine = *chunks_[chunk];
            const Chunk& theirs = *other.chunks_[chunk];
            const std::size_t first = chunk << kChunkBits;
            for (std::size_t at = 0; at < mine.size();) {
                if (mine[at].sameBox(theirs[at])) {
                    ++at;
                    continue;
                }
                const std::size_t from = at;
                while (at < mine.size() && !mine[at].sameBox(theirs[at])) ++at;
                differs(first + from, first + at);
            }
        }
    }

    // The first position holding an element with this id.
    std::optional<std::size_t> indexOf(std::string_view id) const {
        const std::shared_ptr<const IdIndex> index = idIndex();
        const auto it = index->first.find(id);
        if (it == index->first.end()) return std::nullopt;
        return it->second;
    }
    const T* withId(std::string_view id) const {
        const auto at = indexOf(id);
        return at ? &(*this)[*at] : nullptr;
    }
    // True when two elements share an id.
    bool repeatsIds() const { return idIndex()->repeated; }

    bool sharesElementsWith(const ChunkedItems& other) const noexcept {
        if (size_ != other.size_) return false;
        bool shared = true;
        forEachChunkApart(other, [&shared](std::size_t, std::size_t) { shared = false; });
        return shared;
    }

    // Chunks and elements shared with the other list are equal at once; the rest compare.
    friend bool operator==(const ChunkedItems& a, const ChunkedItems& b) {
        if (a.size_ != b.size_) return false;
        for (std::size_t c = a.chunks_.pastSharedPages(b.chunks_, 0); c < a.chunks_.size();
             c = a.chunks_.pastSharedPages(b.chunks_, c + 1)) {
            if (a.chunks_[c].sameBox(b.chunks_[c])) continue;
            const Chunk& x = *a.chunks_[c];
            const Chunk& y = *b.chunks_[c];
            for (std::size_t at = 0; at < x.size(); ++at)
                if (!x[at].sameBox(y[at]) && !(*x[at] == *y[at])) return false;
        }
        return true;
    }
    friend bool operator==(const ChunkedItems& a, const std::vector<T>& b) {
        return a.size_ == b.size() && std::equal(b.begin(), b.end(), a.begin());
    }

private:
    friend class foundation::IndexedSequence<ChunkedItems, T>;

    // Keys view the ids inside `pinned`, the chunks as they were when it was built, which the
    // index keeps alive: a later same-id replace() may free the list's own copy.
    struct IdIndex {
        Table pinned;
        std::unordered_map<std::string_view, std::size_t> first;
        bool repeated = false;
    };

    std::shared_ptr<const IdIndex> idIndex() const {
        std::shared_ptr<const IdIndex> index = index_.load();
        if (index) return index;
        auto built = std::make_shared<IdIndex>();
        built->pinned = chunks_;
        built->first.reserve(size_);
        for (std::size_t at = 0; at < size_; ++at)
            if (!built->first.emplace((*this)[at].id, at).second) built->repeated = true;
        // Two readers may build at once; both indexes are the same.
        index_.store(built);
        return built;
    }
    void dropIndex() noexcept {
        if (index_.load(std::memory_order_relaxed)) index_.store({});
    }

    // The chunk's boxes owned by this list alone; the elements in them may still be shared.
    Chunk& own(std::size_t chunk) {
        Box& box = chunks_.mutableAt(chunk);
        if (!box.unique()) {
            Chunk copy;
            copy.reserve(kChunk);
            copy.insert(copy.end(), box->begin(), box->end());
            box = Box(std::move(copy));
        }
        return box.mutableValue();
    }
    template <typename Input>
    void append(Input first, Input last) {
        for (; first != last; ++first) emplace_back(*first);
    }
    void take(std::vector<T> items) {
        for (T& item : items) emplace_back(std::move(item));
    }
    // Moves the elements from `at` on out (from the start of its chunk), lets `change` edit
    // them, told the position of the first, and puts them back.
    template <typename Change>
    void rebuildFrom(std::size_t at, Change&& change) {
        dropIndex();
        const std::size_t chunk = at >> kChunkBits;
        const std::size_t first = chunk << kChunkBits;
        std::vector<T> tail;
        tail.reserve(size_ - std::min(first, size_));
        for (std::size_t c = chunk; c < chunks_.size(); ++c) {
            if (Box& box = chunks_.mutableAt(c); box.unique()) {
                // Only an element no other list can reach is moved out.
                for (Element& element : box.mutableValue())
                    tail.push_back(element.unique() ? std::move(element.mutableValue()) : T(*element));
            } else {
                for (const Element& element : *chunks_[c]) tail.push_back(*element);
            }
        }
        chunks_.truncate(std::min(chunk, chunks_.size()));
        size_ = first;
        change(tail, first);
        take(std::move(tail));
    }

    Table chunks_;
    std::size_t size_ = 0;
    mutable std::atomic<std::shared_ptr<const IdIndex>> index_;
};

// The state's clip lists: a copy-on-write list of chunked items with a version, read and
// edited as the other shared lists are, so copying a state shares the list and editing it
// copies one chunk of it.
template <typename T>
using ClipList = foundation::SharedVector<T, ChunkedItems<T>>;

} // namespace quorl::studio
