#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/foundation/EntityId.h"
#include "core/foundation/SharedBox.h"

namespace quorl::foundation {

// Draws a fresh list version: unique within the process, never 0. Cheap (a thread's own
// block of numbers), since every sealed list draws one.
std::uint64_t nextEntityListVersion() noexcept;

// A list of entities (anything with an `EntityId id` member) in their stored order, with
// an index from id to position so finding one is a hash look-up, not a scan.
//
// Copies share the elements: the storage is one reference-counted vector, and the first
// access for a change (any non-const access below) through a list whose storage another
// list also holds copies it first ("detaches"). So a transaction that copies a state and
// changes one field copies only the list that field lives in. Only a sealed list shares
// its storage with a copy: a non-const access leaves a list unsealed, and a reference it
// handed out may still be written through, so a copy of an unsealed list copies the
// elements, as a plain vector would, and no write through an old reference can reach the
// copy. Hence the rule below that a reference taken before a seal is never written
// through afterwards: after the seal, copies may share what it points at.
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
// A const list never builds an index nor detaches (several threads may read one state at
// once, and copy it: a copy only adds to the storage's atomic count). Its look-ups use
// the index it already has, else scan. The domain commands work on their own copy and
// call ensureIndex() first, so their const checks find an index in place.
//
// Versions tell two lists' contents apart without comparing them. Every non-const access
// leaves the list unsealed, and an unsealed list reports version 0 ("unknown"); seal()
// gives an unsealed list a fresh version, which copies keep until they are accessed for a
// change themselves. So two lists with the same non-zero version hold the same elements.
// `shapeVersion` is the same for the sequence of ids alone: changing an element's fields
// leaves it, changing the shape does not. The owner of a list seals it when the list is
// to be read as it is (the project service seals every state it stores); a reference
// taken from a list before its seal must not be written through afterwards.
//
// A list also knows, while it can, where it differs from the sealed contents it was last
// changed from: `changedSince()` names that version and `changedAt()` the few positions
// given out for a change since (through find, operator[], at, front or back), in rising
// order. Every other element is the one that version holds at its place, so a reader who
// knows that version looks at these places alone. Any other non-const access, a change of
// shape, or more places than it keeps forgets the base (version 0).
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
    EntityList(std::initializer_list<T> items) : items_(std::vector<T>(items)) {}
    // Implicit, so a plain vector can be stored where a list is expected.
    EntityList(std::vector<T> items) : items_(std::move(items)) {}
    EntityList(const EntityList& other)
        : items_(other.sealed_ || !other.items_ ? other.items_ : Storage(*other.items_)), index_(other.index_),
          version_(other.version_), shapeVersion_(other.shapeVersion_), changedSince_(other.changedSince_),
          changedAt_(other.changedAt_), sealed_(other.sealed_), shapeSealed_(other.shapeSealed_),
          changedCount_(other.changedCount_) {}
    EntityList& operator=(const EntityList& other) {
        if (this != &other) EntityList(other).swap(*this);
        return *this;
    }
    EntityList(EntityList&& other) noexcept
        : items_(std::move(other.items_)), index_(std::move(other.index_)), version_(other.version_),
          shapeVersion_(other.shapeVersion_), changedSince_(other.changedSince_), changedAt_(other.changedAt_),
          sealed_(other.sealed_), shapeSealed_(other.shapeSealed_), changedCount_(other.changedCount_) {
        other.reshaped();
    }
    EntityList& operator=(EntityList&& other) noexcept {
        if (this == &other) return *this;
        items_ = std::move(other.items_);
        index_ = std::move(other.index_);
        version_ = other.version_;
        shapeVersion_ = other.shapeVersion_;
        sealed_ = other.sealed_;
        shapeSealed_ = other.shapeSealed_;
        changedSince_ = other.changedSince_;
        changedAt_ = other.changedAt_;
        changedCount_ = other.changedCount_;
        other.items_.reset();
        other.index_.reset();
        other.reshaped();
        return *this;
    }
    EntityList& operator=(std::initializer_list<T> items) {
        items_ = Storage(std::vector<T>(items));
        index_.reset();
        reshaped();
        return *this;
    }
    EntityList& operator=(std::vector<T> items) {
        items_ = Storage(std::move(items));
        index_.reset();
        reshaped();
        return *this;
    }
    void swap(EntityList& other) noexcept {
        items_.swap(other.items_);
        index_.swap(other.index_);
        std::swap(version_, other.version_);
        std::swap(shapeVersion_, other.shapeVersion_);
        std::swap(sealed_, other.sealed_);
        std::swap(shapeSealed_, other.shapeSealed_);
        std::swap(changedSince_, other.changedSince_);
        std::swap(changedAt_, other.changedAt_);
        std::swap(changedCount_, other.changedCount_);
    }

    // --- versions (see above)
    std::uint64_t version() const noexcept { return sealed_ ? version_ : 0; }
    std::uint64_t shapeVersion() const noexcept { return shapeSealed_ ? shapeVersion_ : 0; }
    // The sealed version this list differs from only at changedAt(), with the same ids at
    // the same places; 0 when not known (see above).
    std::uint64_t changedSince() const noexcept { return changedSince_; }
    std::span<const std::uint32_t> changedAt() const noexcept {
        return {changedAt_.data(), changedSince_ != 0 ? changedCount_ : std::size_t{0}};
    }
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

    // --- sharing (see above)
    // True when both lists read the very same elements (not merely equal ones).
    bool sharesElementsWith(const EntityList& other) const noexcept {
        return items_ ? items_.sameBox(other.items_) : !other.items_;
    }
    // What the elements are held in, for telling shared storage apart; null when empty
    // and never stored to.
    const void* storageIdentity() const noexcept { return items_.identity(); }

    // --- reading
    const std::vector<T>& items() const noexcept { return items_ ? *items_ : noItems(); }
    operator const std::vector<T>&() const noexcept { return items(); }
    std::size_t size() const noexcept { return items().size(); }
    bool empty() const noexcept { return items().empty(); }
    const_iterator begin() const noexcept { return items().begin(); }
    const_iterator end() const noexcept { return items().end(); }
    const_iterator cbegin() const noexcept { return items().cbegin(); }
    const_iterator cend() const noexcept { return items().cend(); }
    const T& operator[](std::size_t i) const noexcept { return items()[i]; }
    const T& at(std::size_t i) const { return items().at(i); }
    const T& front() const noexcept { return items().front(); }
    const T& back() const noexcept { return items().back(); }
    const T* data() const noexcept { return items().data(); }

    // The position of the first element with that id, or npos.
    std::size_t indexOf(const EntityId& id) const {
        if (index_) {
            const auto found = index_->find(id);
            return found == index_->end() ? npos : found->second;
        }
        const std::vector<T>& all = items();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].id == id) return i;
        return npos;
    }
    std::size_t indexOf(const EntityId& id) {
        ensureIndex();
        return std::as_const(*this).indexOf(id);
    }
    const T* find(const EntityId& id) const {
        const std::size_t i = indexOf(id);
        return i == npos ? nullptr : &items()[i];
    }
    // Keeps the index: the caller must not change the element's id. A miss changes
    // nothing (the list stays sealed and shared).
    T* find(const EntityId& id) {
        const std::size_t i = indexOf(id);
        if (i == npos) return nullptr;
        return &touchedAt(i)[i];
    }
    bool contains(const EntityId& id) const { return indexOf(id) != npos; }
    bool contains(const EntityId& id) { return indexOf(id) != npos; }

    // Builds the index when the list has none (linear); free when it has one.
    void ensureIndex() {
        if (index_) return;
        const std::vector<T>& all = items();
        Index index;
        index.reserve(all.size());
        // The first of two equal ids wins, as a scan from the front finds it.
        for (std::size_t i = 0; i < all.size(); ++i) index.try_emplace(all[i].id, i);
        index_ = IndexBox(std::move(index));
    }
    bool hasIndex() const noexcept { return static_cast<bool>(index_); }
    bool sharesIndexWith(const EntityList& other) const noexcept { return index_ && index_.sameBox(other.index_); }

    // --- changing elements in place (see the contract above)
    iterator begin() { return touched().begin(); }
    iterator end() { return touched().end(); }
    T& operator[](std::size_t i) { return touchedAt(i)[i]; }
    T& at(std::size_t i) {
        if (i >= size()) return touched().at(i);
        return touchedAt(i)[i];
    }
    T& front() { return touchedAt(0).front(); }
    T& back() { return touchedAt(size() - 1).back(); }

    // --- changing the shape
    void push_back(const T& item) {
        reshapedItems().push_back(item);
        noteAppended();
    }
    void push_back(T&& item) {
        reshapedItems().push_back(std::move(item));
        noteAppended();
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        std::vector<T>& all = reshapedItems();
        all.emplace_back(std::forward<Args>(args)...);
        noteAppended();
        return all.back();
    }
    // Appends `item` unless an element has its id already, hashing that id once for both
    // the look-up and the index entry. `admit(item)` is asked in between, after the id is
    // found free and before anything changes, and refuses with a non-empty text; it must
    // not read this list. Answers `taken` for a taken id, admit's text for a refusal (the
    // list is then as it was), and the empty text once the item is stored.
    template <typename Admit>
    std::string appendIfNew(const T& item, std::string_view taken, Admit&& admit) {
        ensureIndex();
        if (!index_.unique()) {
            // A shared index belongs to other copies too: looked up, not written.
            if (indexOf(item.id) != npos) return std::string(taken);
            if (std::string refusal = admit(item); !refusal.empty()) return refusal;
            push_back(item);
            return {};
        }
        Index& index = index_.mutableValue();
        const auto [entry, fresh] = index.try_emplace(item.id, size());
        if (!fresh) return std::string(taken);
        std::string refusal;
        try {
            refusal = admit(item);
            if (refusal.empty()) reshapedItems().push_back(item);
        } catch (...) {
            index.erase(entry);
            throw;
        }
        if (!refusal.empty()) index.erase(entry);
        return refusal;
    }
    void reserve(std::size_t n) {
        if (n > capacity()) own().reserve(n);
    }
    std::size_t capacity() const noexcept { return items().capacity(); }
    // Positions may come from a const access (cbegin()), so from storage this list still
    // shares: they are carried over to the list's own storage by offset.
    iterator erase(const_iterator at) {
        const auto offset = at - cbegin();
        std::vector<T>& all = edit();
        return all.erase(all.cbegin() + offset);
    }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = first - cbegin();
        const auto to = last - cbegin();
        std::vector<T>& all = edit();
        return all.erase(all.cbegin() + from, all.cbegin() + to);
    }
    iterator insert(const_iterator at, const T& item) {
        const auto offset = at - cbegin();
        std::vector<T>& all = edit();
        return all.insert(all.cbegin() + offset, item);
    }
    iterator insert(const_iterator at, T&& item) {
        const auto offset = at - cbegin();
        std::vector<T>& all = edit();
        return all.insert(all.cbegin() + offset, std::move(item));
    }
    template <typename It>
    iterator insert(const_iterator at, It first, It last) {
        const auto offset = at - cbegin();
        std::vector<T>& all = edit();
        return all.insert(all.cbegin() + offset, first, last);
    }
    void clear() noexcept {
        items_.reset();
        reshaped();
        index_.reset();
    }
    void pop_back() { edit().pop_back(); }
    // The plain vector, for any change at all; drops the index.
    std::vector<T>& edit() {
        index_.reset();
        return reshapedItems();
    }

    friend bool operator==(const EntityList& a, const EntityList& b) {
        return a.sharesElementsWith(b) || a.items() == b.items();
    }
    friend bool operator==(const EntityList& a, const std::vector<T>& b) { return a.items() == b; }

private:
    using Index = std::unordered_map<EntityId, std::size_t, EntityIdHash>;
    using Storage = SharedBox<std::vector<T>>;
    using IndexBox = SharedBox<Index>;

    static const std::vector<T>& noItems() noexcept {
        static const std::vector<T> none;
        return none;
    }

    // The storage, this list's alone: copied first when another list shares it.
    std::vector<T>& own() {
        if (!items_) items_ = Storage(std::vector<T>());
        else if (!items_.unique()) items_ = Storage(std::vector<T>(*items_));
        return items_.mutableValue();
    }
    std::vector<T>& touched() {
        std::vector<T>& all = own();
        sealed_ = false;
        changedSince_ = 0;
        return all;
    }
    // As touched(), for a change at position `i` alone.
    std::vector<T>& touchedAt(std::size_t i) {
        std::vector<T>& all = own();
        if (sealed_) {
            changedSince_ = version_;
            changedCount_ = 0;
        }
        sealed_ = false;
        if (changedSince_ != 0) noteChangeAt(i);
        return all;
    }
    std::vector<T>& reshapedItems() {
        std::vector<T>& all = own();
        reshaped();
        return all;
    }
    void reshaped() noexcept {
        sealed_ = false;
        shapeSealed_ = false;
        changedSince_ = 0;
    }
    // Adds `i` to the places changed since changedSince_, or forgets the base when they
    // are more than it keeps.
    void noteChangeAt(std::size_t i) noexcept {
        std::uint8_t k = 0;
        while (k < changedCount_ && changedAt_[k] < i) ++k;
        if (k < changedCount_ && changedAt_[k] == i) return;
        if (changedCount_ == kChangesKept || i > UINT32_MAX) {
            changedSince_ = 0;
            return;
        }
        for (std::uint8_t j = changedCount_; j > k; --j) changedAt_[j] = changedAt_[j - 1];
        changedAt_[k] = static_cast<std::uint32_t>(i);
        ++changedCount_;
    }

    void noteAppended() {
        if (!index_) return;
        // A shared index belongs to other copies too; this one rebuilds its own later.
        if (!index_.unique()) {
            index_.reset();
            return;
        }
        const std::vector<T>& all = *items_;
        index_.mutableValue().try_emplace(all.back().id, all.size() - 1);
    }

    Storage items_;   // null: empty
    IndexBox index_;
    std::uint64_t version_ = 0;
    std::uint64_t shapeVersion_ = 0;
    // Where the list differs from sealed version changedSince_ (0: not known): the first
    // changedCount_ of changedAt_, in rising order. Small, and laid out beside the flags,
    // since every list of every state a history holds carries them.
    static constexpr std::uint8_t kChangesKept = 3;
    std::uint64_t changedSince_ = 0;
    std::array<std::uint32_t, kChangesKept> changedAt_{};
    bool sealed_ = false;
    bool shapeSealed_ = false;
    std::uint8_t changedCount_ = 0;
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
