#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/foundation/EntityId.h"

namespace quorl::foundation {

// Draws a fresh list version: unique within the process, never 0. Cheap (a thread's own
// block of numbers), since every sealed list draws one.
std::uint64_t nextEntityListVersion() noexcept;

// A list of entities (anything with an `EntityId id` member) in their stored order, with
// an index from id to position so finding one is a hash look-up, not a scan.
//
// The index is built on the first look-up through a non-const list, patched in place by
// push_back/emplace_back while this list alone holds it, and dropped by every other
// change of the list's shape (erase, insert, clear, assignment, edit()). Copies share
// the index, so copying a state for a transaction copies one pointer of it; a shared
// index is never changed, only dropped and rebuilt by the copy that changes shape.
//
// The contract of every non-const element access (iterators, operator[], front, back,
// find): the caller may change an element's fields but never its id, and never moves
// elements around through it. Code that reorders elements or renames one calls edit(),
// which drops the index.
//
// A const list never builds an index (several threads may read one state at once): its
// look-ups use the index it already has, else scan. The domain commands work on their
// own copy and call ensureIndex() first, so their const checks find an index in place.
//
// Versions tell two lists' contents apart without comparing them. Every non-const access
// leaves the list unsealed, and an unsealed list reports version 0 ("unknown"); seal()
// gives an unsealed list a fresh version, which copies keep until they are accessed for a
// change themselves. So two lists with the same non-zero version hold the same elements.
// `shapeVersion` is the same for the sequence of ids alone: changing an element's fields
// leaves it, changing the shape does not. The owner of a list seals it when the list is
// to be read as it is (the project service seals every state it stores); a reference
// taken from a list before its seal must not be written through afterwards.
template <typename T>
class EntityList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reference = T&;
    using const_reference = const T&;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    EntityList() = default;
    EntityList(std::initializer_list<T> items) : items_(items) {}
    // Implicit, so a plain vector can be stored where a list is expected.
    EntityList(std::vector<T> items) : items_(std::move(items)) {}
    EntityList(const EntityList&) = default;
    EntityList& operator=(const EntityList&) = default;
    EntityList(EntityList&& other) noexcept
        : items_(std::move(other.items_)), index_(std::move(other.index_)), version_(other.version_),
          shapeVersion_(other.shapeVersion_), sealed_(other.sealed_), shapeSealed_(other.shapeSealed_) {
        other.items_.clear();
        other.reshaped();
    }
    EntityList& operator=(EntityList&& other) noexcept {
        items_ = std::move(other.items_);
        index_ = std::move(other.index_);
        version_ = other.version_;
        shapeVersion_ = other.shapeVersion_;
        sealed_ = other.sealed_;
        shapeSealed_ = other.shapeSealed_;
        other.items_.clear();
        other.index_.reset();
        other.reshaped();
        return *this;
    }
    EntityList& operator=(std::initializer_list<T> items) {
        items_ = items;
        index_.reset();
        reshaped();
        return *this;
    }
    EntityList& operator=(std::vector<T> items) {
        items_ = std::move(items);
        index_.reset();
        reshaped();
        return *this;
    }

    // --- versions (see above)
    std::uint64_t version() const noexcept { return sealed_ ? version_ : 0; }
    std::uint64_t shapeVersion() const noexcept { return shapeSealed_ ? shapeVersion_ : 0; }
    void seal() noexcept {
        if (!shapeSealed_) {
            shapeVersion_ = nextEntityListVersion();
            shapeSealed_ = true;
        }
        if (!sealed_) {
            version_ = nextEntityListVersion();
            sealed_ = true;
        }
    }

    // --- reading
    const std::vector<T>& items() const noexcept { return items_; }
    operator const std::vector<T>&() const noexcept { return items_; }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    const_iterator cbegin() const noexcept { return items_.cbegin(); }
    const_iterator cend() const noexcept { return items_.cend(); }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    const T& at(std::size_t i) const { return items_.at(i); }
    const T& front() const noexcept { return items_.front(); }
    const T& back() const noexcept { return items_.back(); }
    const T* data() const noexcept { return items_.data(); }

    // The position of the first element with that id, or npos.
    std::size_t indexOf(const EntityId& id) const {
        if (index_) {
            const auto found = index_->find(id);
            return found == index_->end() ? npos : found->second;
        }
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].id == id) return i;
        return npos;
    }
    std::size_t indexOf(const EntityId& id) {
        ensureIndex();
        return std::as_const(*this).indexOf(id);
    }
    const T* find(const EntityId& id) const {
        const std::size_t i = indexOf(id);
        return i == npos ? nullptr : &items_[i];
    }
    // Keeps the index: the caller must not change the element's id.
    T* find(const EntityId& id) {
        const std::size_t i = indexOf(id);
        if (i != npos) touched();
        return i == npos ? nullptr : &items_[i];
    }
    bool contains(const EntityId& id) const { return indexOf(id) != npos; }
    bool contains(const EntityId& id) { return indexOf(id) != npos; }

    // Builds the index when the list has none (linear); free when it has one.
    void ensureIndex() {
        if (index_) return;
        auto index = std::make_shared<Index>();
        index->reserve(items_.size());
        // The first of two equal ids wins, as a scan from the front finds it.
        for (std::size_t i = 0; i < items_.size(); ++i) index->try_emplace(items_[i].id, i);
        index_ = std::move(index);
    }
    bool hasIndex() const noexcept { return index_ != nullptr; }
    bool sharesIndexWith(const EntityList& other) const noexcept { return index_ && index_ == other.index_; }

    // --- changing elements in place (see the contract above)
    iterator begin() noexcept {
        touched();
        return items_.begin();
    }
    iterator end() noexcept {
        touched();
        return items_.end();
    }
    T& operator[](std::size_t i) noexcept {
        touched();
        return items_[i];
    }
    T& at(std::size_t i) {
        touched();
        return items_.at(i);
    }
    T& front() noexcept {
        touched();
        return items_.front();
    }
    T& back() noexcept {
        touched();
        return items_.back();
    }

    // --- changing the shape
    void push_back(const T& item) {
        items_.push_back(item);
        noteAppended();
    }
    void push_back(T&& item) {
        items_.push_back(std::move(item));
        noteAppended();
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        items_.emplace_back(std::forward<Args>(args)...);
        noteAppended();
        return items_.back();
    }
    void reserve(std::size_t n) { items_.reserve(n); }
    iterator erase(const_iterator at) {
        index_.reset();
        reshaped();
        return items_.erase(at);
    }
    iterator erase(const_iterator first, const_iterator last) {
        index_.reset();
        reshaped();
        return items_.erase(first, last);
    }
    iterator insert(const_iterator at, const T& item) {
        index_.reset();
        reshaped();
        return items_.insert(at, item);
    }
    iterator insert(const_iterator at, T&& item) {
        index_.reset();
        reshaped();
        return items_.insert(at, std::move(item));
    }
    template <typename It>
    iterator insert(const_iterator at, It first, It last) {
        index_.reset();
        reshaped();
        return items_.insert(at, first, last);
    }
    void clear() noexcept {
        items_.clear();
        reshaped();
        index_.reset();
    }
    void pop_back() {
        items_.pop_back();
        reshaped();
        index_.reset();
    }
    // The plain vector, for any change at all; drops the index.
    std::vector<T>& edit() {
        index_.reset();
        reshaped();
        return items_;
    }

    friend bool operator==(const EntityList& a, const EntityList& b) { return a.items_ == b.items_; }
    friend bool operator==(const EntityList& a, const std::vector<T>& b) { return a.items_ == b; }

private:
    using Index = std::unordered_map<EntityId, std::size_t, EntityIdHash>;

    void touched() noexcept { sealed_ = false; }
    void reshaped() noexcept {
        sealed_ = false;
        shapeSealed_ = false;
    }

    void noteAppended() {
        reshaped();
        if (!index_) return;
        // A shared index belongs to other copies too; this one rebuilds its own later.
        if (index_.use_count() != 1) {
            index_.reset();
            return;
        }
        index_->try_emplace(items_.back().id, items_.size() - 1);
    }

    std::vector<T> items_;
    std::shared_ptr<Index> index_;
    std::uint64_t version_ = 0;
    std::uint64_t shapeVersion_ = 0;
    bool sealed_ = false;
    bool shapeSealed_ = false;
};

// Erases every element the predicate picks; drops the index only when one went.
template <typename T, typename Pred>
std::size_t erase_if(EntityList<T>& list, Pred pred) {
    std::size_t count = 0;
    for (const T& item : std::as_const(list))
        if (pred(item)) ++count;
    if (count == 0) return 0;
    std::erase_if(list.edit(), pred);
    return count;
}

} // namespace quorl::foundation
