#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/foundation/EntityId.h"
#include "core/foundation/SharedBox.h"

namespace quorl::foundation {

// Draws a fresh list version: unique within the process, never 0. Cheap (a thread's own
// block of numbers), since every sealed list draws one.
std::uint64_t nextEntityListVersion() noexcept;

namespace detail {

// The index of an EntityList: positions by id in one open-addressed table of (hash,
// position) pairs, probed linearly. It holds no ids: a probe whose hash matches compares
// the id with the list's element at that position (`idAt`), which every list sharing the
// index holds at the same place. So building one costs a hash an element and one
// allocation, and dropping one a single free, however long the list: a node an entity,
// each with its own copy of the id, cost a big song milliseconds at every first look-up
// and every last drop.
class EntityIdIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t size() const noexcept { return count_; }
    // Room for `count` entries without growing.
    void reserve(std::size_t count) {
        if (count > limit()) regrow(count);
    }
    // The position of `id`, or npos.
    template <typename IdAt>
    std::size_t find(const EntityId& id, IdAt&& idAt) const {
        if (count_ == 0) return npos;
        const std::size_t hash = id.hash();
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Entry& entry = entries_[at];
            if (entry.position == npos) return npos;
            if (entry.hash == hash && idAt(entry.position) == id) return entry.position;
        }
    }
    // Adds `id` at `position` unless an entry has that id already (the first of two equal
    // ids wins, as a scan from the front finds it). Answers the entry's slot and whether it
    // was added. `idAt` is asked only of positions already in the index.
    template <typename IdAt>
    std::pair<std::size_t, bool> tryEmplace(const EntityId& id, std::size_t position, IdAt&& idAt) {
        if (count_ + 1 > limit()) regrow(count_ + 1);
        const std::size_t hash = id.hash();
        std::size_t at = hash & mask_;
        for (;; at = (at + 1) & mask_) {
            const Entry& entry = entries_[at];
            if (entry.position == npos) break;
            if (entry.hash == hash && idAt(entry.position) == id) return {at, false};
        }
        entries_[at] = Entry{hash, position};
        ++count_;
        return {at, true};
    }
    // Takes back the entry the latest tryEmplace added at `slot`: with nothing added since,
    // an emptied slot leaves the table as it was before that entry, since no later probe
    // went past it.
    void eraseLatest(std::size_t slot) noexcept {
        entries_[slot].position = npos;
        --count_;
    }

private:
    struct Entry {
        std::size_t hash = 0;
        std::size_t position = npos; // npos: an empty slot
    };
    // Filled to at most seven eighths, where a linear probe stays a few steps long.
    std::size_t limit() const noexcept { return entries_.size() - entries_.size() / 8; }
    void regrow(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity - capacity / 8 < count) capacity *= 2;
        std::vector<Entry> grown(capacity);
        const std::size_t mask = capacity - 1;
        // The entries differ by id, so each goes to the first free slot of its probe.
        for (const Entry& entry : entries_) {
            if (entry.position == npos) continue;
            std::size_t at = entry.hash & mask;
            while (grown[at].position != npos) at = (at + 1) & mask;
            grown[at] = entry;
        }
        entries_.swap(grown);
        mask_ = mask;
    }

    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

} // namespace detail

// A list of entities (anything with an `EntityId id` member) in their stored order, with
// an index from id to position so finding one is a hash look-up, not a scan.
//
// Copies share the elements, each one on its own: every element sits in a reference-counted
// box, and the list holds its boxes in chunks of kChunkSize (every chunk full but the last),
// each chunk reference-counted, in pages of kPageSize chunks (every page full but the
// last), each page reference-counted, under one reference-counted table of pages. The first
// access for a change through a list whose table another list also holds copies the table
// (a count per page, no chunk); a change at one place then copies the one page there when
// another table still holds it (a count per chunk), the one chunk there when another page
// still holds it (a count per box, no element), and the one element there when another
// chunk still holds its box ("detaches" it). So a transaction that copies a state and
// changes one field copies the small table, one page, one chunk and one element, and the
// next state shares every other page, chunk and element with the one it came from; what it
// pays grows with the list only by the table of pages, a count per kPageSize chunks. A
// change of shape copies the chunks it shifts (and the pages holding them): from its place
// to the end for insert and erase, the last one for push_back and pop_back, the ones
// between for move. A non-const access to every element at once (the non-const iterators)
// detaches them all, as a plain vector's copy would.
//
// Only a sealed list shares with a copy what it has given out for a change: a non-const
// access leaves a list unsealed, and a reference it handed out may still be written
// through, so a copy of an unsealed list copies the elements only this list holds (the
// ones that may have been handed out), and no write through an old reference can reach the
// copy. Hence the rule below that a reference taken before a seal is never written through
// afterwards: after the seal, copies may share what it points at. An element stays where
// it is while the list grows or shrinks around it, and moves only when a change at its
// place detaches it.
//
// The index is built on the first look-up through a non-const list, patched in place by
// push_back/emplace_back while this list alone holds it, and dropped by every other
// change of the list's shape (erase, insert, move, clear, assignment). Copies share the
// index, so copying a state for a transaction copies one pointer of it; a shared index is
// never changed, only dropped and rebuilt by the copy that changes shape.
//
// The contract of every non-const element access (iterators, operator[], front, back,
// find): the caller may change an element's fields but never its id, and never moves
// elements around through it. Code that reorders elements calls move(), which drops the
// index.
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
    // Boxes per chunk: a change at one place of a long list copies this many counts.
    static constexpr std::size_t kChunkSize = 64;
    // Chunks per page: what the table of pages saves over a table of chunks.
    static constexpr std::size_t kPageSize = 64;

private:
    using Slot = SharedBox<T>;
    using Slots = std::vector<Slot>;
    using Chunk = std::vector<Slot>;
    using ChunkBox = SharedBox<Chunk>;
    using Page = std::vector<ChunkBox>;
    using PageBox = SharedBox<Page>;
    struct Table {
        std::vector<PageBox> pages;
        std::size_t size = 0;
        std::size_t chunkCount() const noexcept { return (size + kChunkMask) >> kChunkShift; }
    };
    static constexpr std::size_t kChunkShift = 6;
    static constexpr std::size_t kChunkMask = kChunkSize - 1;
    static_assert(kChunkSize == std::size_t{1} << kChunkShift);
    static constexpr std::size_t kPageShift = 6;
    static constexpr std::size_t kPageMask = kPageSize - 1;
    static_assert(kPageSize == std::size_t{1} << kPageShift);
    static constexpr std::size_t kPerPageShift = kChunkShift + kPageShift;

    // Walks the chunks by position and hands out their elements. It keeps the box at its
    // position at hand, so a step within a chunk is a step of a pointer, and finds the
    // box again from the table of pages when it leaves a chunk or jumps.
    template <bool Const>
    class Cursor {
        using PagePointer = std::conditional_t<Const, const PageBox*, PageBox*>;
        using SlotPointer = std::conditional_t<Const, const Slot*, Slot*>;

    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Cursor() = default;
        // `pages`: the table's pages; `size`: how many elements they hold.
        Cursor(PagePointer pages, difference_type at, difference_type size) noexcept
            : pages_(pages), at_(at), size_(size) {
            locate();
        }
        // A change cursor reads as a const one.
        template <bool Other>
            requires(Const && !Other)
        Cursor(const Cursor<Other>& other) noexcept
            : pages_(other.pages()), at_(other.position()), size_(other.count()), slot_(other.slot()) {}

        reference operator*() const noexcept {
            if constexpr (Const) return **slot_;
            else return slot_->mutableValue();
        }
        pointer operator->() const noexcept { return &**this; }
        reference operator[](difference_type n) const noexcept { return *(*this + n); }
        Cursor& operator++() noexcept {
            ++at_;
            if (slot_ != nullptr && (static_cast<std::size_t>(at_) & kChunkMask) != 0) ++slot_;
            else locate();
            return *this;
        }
        Cursor operator++(int) noexcept {
            Cursor was = *this;
            ++*this;
            return was;
        }
        Cursor& operator--() noexcept {
            const bool inChunk = slot_ != nullptr && (static_cast<std::size_t>(at_) & kChunkMask) != 0;
            --at_;
            if (inChunk) --slot_;
            else locate();
            return *this;
        }
        Cursor operator--(int) noexcept {
            Cursor was = *this;
            --*this;
            return was;
        }
        Cursor& operator+=(difference_type n) noexcept {
            at_ += n;
            locate();
            return *this;
        }
        Cursor& operator-=(difference_type n) noexcept { return *this += -n; }
        friend Cursor operator+(Cursor c, difference_type n) noexcept { return c += n; }
        friend Cursor operator+(difference_type n, Cursor c) noexcept { return c += n; }
        friend Cursor operator-(Cursor c, difference_type n) noexcept { return c -= n; }
        friend difference_type operator-(const Cursor& a, const Cursor& b) noexcept { return a.at_ - b.at_; }
        friend bool operator==(const Cursor& a, const Cursor& b) noexcept { return a.at_ == b.at_; }
        friend auto operator<=>(const Cursor& a, const Cursor& b) noexcept { return a.at_ <=> b.at_; }

        PagePointer pages() const noexcept { return pages_; }
        difference_type position() const noexcept { return at_; }
        difference_type count() const noexcept { return size_; }
        SlotPointer slot() const noexcept { return slot_; }

    private:
        // The box at the position, from the table; none past either end.
        void locate() noexcept {
            if (at_ < 0 || at_ >= size_) {
                slot_ = nullptr;
                return;
            }
            const auto at = static_cast<std::size_t>(at_);
            const std::size_t c = (at >> kChunkShift) & kPageMask;
            if constexpr (Const) slot_ = (*(*pages_[at >> kPerPageShift])[c]).data() + (at & kChunkMask);
            else slot_ = pages_[at >> kPerPageShift].mutableValue()[c].mutableValue().data() + (at & kChunkMask);
        }

        PagePointer pages_ = nullptr;
        difference_type at_ = 0;
        difference_type size_ = 0;
        SlotPointer slot_ = nullptr;
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using iterator = Cursor<false>;
    using const_iterator = Cursor<true>;
    using reference = T&;
    using const_reference = const T&;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    EntityList() = default;
    EntityList(std::initializer_list<T> items) : items_(boxed(items.begin(), items.end())) {}
    // Implicit, so a plain vector can be stored where a list is expected.
    EntityList(std::vector<T> items) : items_(boxed(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()))) {}
    EntityList(const EntityList& other)
        : items_(other.sealed_ || !other.items_ ? other.items_ : handedOutCopied(*other.items_)), index_(other.index_),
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
        if (this != &other) EntityList(std::move(other)).swap(*this);
        return *this;
    }
    EntityList& operator=(std::initializer_list<T> items) {
        items_ = boxed(items.begin(), items.end());
        index_.reset();
        reshaped();
        return *this;
    }
    EntityList& operator=(std::vector<T> items) {
        items_ = boxed(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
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
    // True when both lists read the very same elements through the very same boxes (not
    // merely equal ones). Lists that share single elements are told apart by the elements'
    // addresses: two places hold the same element exactly when &a[i] == &b[j].
    bool sharesElementsWith(const EntityList& other) const noexcept {
        return items_ ? items_.sameBox(other.items_) : !other.items_;
    }
    // True when both lists hold the very same chunk of boxes for `position` (so the same
    // elements at every place of that chunk); false past either list's end.
    bool sharesChunkAt(const EntityList& other, std::size_t position) const noexcept {
        if (position >= size() || position >= other.size()) return false;
        const std::size_t c = position >> kChunkShift;
        return chunkAt(*items_, c).sameBox(chunkAt(*other.items_, c));
    }
    // True when both lists hold the very same page of chunks for `position`; false past
    // either list's end.
    bool sharesPageAt(const EntityList& other, std::size_t position) const noexcept {
        if (position >= size() || position >= other.size()) return false;
        const std::size_t p = position >> kPerPageShift;
        return items_->pages[p].sameBox(other.items_->pages[p]);
    }

    // Calls `visit(i)` for every place i of this list, in rising order, where `other` does
    // not hold the very same element (past its end, every place): a walk over the chunks
    // that skips each one the two lists share, so a reader comparing a list with the one it
    // came from pays for the chunks changed, not for the whole list. Stops at the first
    // visit that answers false, and answers whether none did.
    template <typename Visit>
    bool forEachPlaceNotSharedWith(const EntityList& other, Visit&& visit) const {
        if (!items_ || sharesElementsWith(other)) return true;
        const std::vector<PageBox>& mine = items_->pages;
        const std::vector<PageBox>* theirs = other.items_ ? &other.items_->pages : nullptr;
        for (std::size_t p = 0; p < mine.size(); ++p) {
            const bool inTheirs = theirs != nullptr && p < theirs->size();
            if (inTheirs && mine[p].sameBox((*theirs)[p])) continue;
            const Page& page = *mine[p];
            const Page* thatPage = inTheirs ? &*(*theirs)[p] : nullptr;
            for (std::size_t c = 0; c < page.size(); ++c) {
                const Chunk& chunk = *page[c];
                const std::size_t first = ((p << kPageShift) + c) << kChunkShift;
                const bool chunkInTheirs = thatPage != nullptr && c < thatPage->size();
                if (chunkInTheirs && page[c].sameBox((*thatPage)[c])) continue;
                const Chunk* that = chunkInTheirs ? &*(*thatPage)[c] : nullptr;
                for (std::size_t i = 0; i < chunk.size(); ++i)
                    if ((that == nullptr || i >= that->size() || !chunk[i].sameBox((*that)[i])) && !visit(first + i))
                        return false;
            }
        }
        return true;
    }

    // --- reading
    std::size_t size() const noexcept { return items_ ? items_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const noexcept { return const_iterator(firstPage(), 0, signedSize()); }
    const_iterator end() const noexcept { return const_iterator(firstPage(), signedSize(), signedSize()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    const T& operator[](std::size_t i) const noexcept { return *slotAt(i); }
    const T& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("EntityList::at");
        return (*this)[i];
    }
    const T& front() const noexcept { return (*this)[0]; }
    const T& back() const noexcept { return (*this)[size() - 1]; }
    // A plain copy of the elements, for readers that need one.
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // The position of the first element with that id, or npos.
    std::size_t indexOf(const EntityId& id) const {
        if (index_) return index_->find(id, idAt());
        if (!items_) return npos;
        std::size_t i = 0;
        for (const PageBox& page : items_->pages)
            for (const ChunkBox& chunk : *page)
                for (const Slot& slot : *chunk) {
                    if (slot->id == id) return i;
                    ++i;
                }
        return npos;
    }
    std::size_t indexOf(const EntityId& id) {
        ensureIndex();
        return std::as_const(*this).indexOf(id);
    }
    const T* find(const EntityId& id) const {
        const std::size_t i = indexOf(id);
        return i == npos ? nullptr : &(*this)[i];
    }
    // Keeps the index: the caller must not change the element's id. A miss changes
    // nothing (the list stays sealed and shared).
    T* find(const EntityId& id) {
        const std::size_t i = indexOf(id);
        if (i == npos) return nullptr;
        return &touchedAt(i);
    }
    // A look-up for reading through a list that may change later: it builds the index when
    // missing, as find() does, but hands nothing out for a change, so the element stays
    // shared and the list sealed.
    const T* peek(const EntityId& id) {
        const std::size_t i = indexOf(id);
        return i == npos ? nullptr : &std::as_const(*this)[i];
    }
    bool contains(const EntityId& id) const { return indexOf(id) != npos; }
    bool contains(const EntityId& id) { return indexOf(id) != npos; }

    // Builds the index when the list has none (linear); free when it has one.
    void ensureIndex() {
        if (index_) return;
        Index index;
        index.reserve(size());
        if (items_) {
            std::size_t i = 0;
            for (const PageBox& page : items_->pages)
                for (const ChunkBox& chunk : *page)
                    for (const Slot& slot : *chunk) index.tryEmplace(slot->id, i++, idAt());
        }
        index_ = IndexBox(std::move(index));
    }
    bool hasIndex() const noexcept { return static_cast<bool>(index_); }
    bool sharesIndexWith(const EntityList& other) const noexcept { return index_ && index_.sameBox(other.index_); }

    // --- changing elements in place (see the contract above)
    iterator begin() { return iterator(touched(), 0, signedSize()); }
    iterator end() { return iterator(touched(), signedSize(), signedSize()); }
    T& operator[](std::size_t i) { return touchedAt(i); }
    T& at(std::size_t i) {
        if (i >= size()) throw std::out_of_range("EntityList::at");
        return touchedAt(i);
    }
    T& front() { return touchedAt(0); }
    T& back() { return touchedAt(size() - 1); }

    // --- changing the shape
    void push_back(const T& item) {
        appendSlot(Slot(item));
        noteAppended();
    }
    void push_back(T&& item) {
        appendSlot(Slot(std::move(item)));
        noteAppended();
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        Slot& slot = appendSlot(Slot(T(std::forward<Args>(args)...)));
        noteAppended();
        return slot.mutableValue();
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
        const auto [entry, fresh] = index.tryEmplace(item.id, size(), idAt());
        if (!fresh) return std::string(taken);
        std::string refusal;
        try {
            refusal = admit(item);
            if (refusal.empty()) appendSlot(Slot(item));
        } catch (...) {
            index.eraseLatest(entry);
            throw;
        }
        if (!refusal.empty()) index.eraseLatest(entry);
        return refusal;
    }
    // Room in the table of pages for `n` elements, so growing to them never moves the table.
    void reserve(std::size_t n) {
        constexpr std::size_t perPage = kPageSize * kChunkSize;
        if (n > capacity()) ownTable().pages.reserve((n + perPage - 1) >> kPerPageShift);
    }
    std::size_t capacity() const noexcept { return items_ ? items_->pages.capacity() * kPageSize * kChunkSize : 0; }
    // Positions may come from a const access (cbegin()), so from storage this list still
    // shares: they are carried over to the list's own storage by offset.
    // They answer where the list goes on as a const position: the elements past it may still
    // be shared, so nothing is handed out for a change.
    const_iterator erase(const_iterator at) { return erase(at, at + 1); }
    const_iterator erase(const_iterator first, const_iterator last) {
        const auto from = static_cast<std::size_t>(first - cbegin());
        const auto to = static_cast<std::size_t>(last - cbegin());
        ownTable(); // even for an empty range: an unsealed list never shares its table
        reshapedWithoutIndex();
        if (from < to) rechunkFrom(from, [&](Slots& tail, std::size_t at) {
            tail.erase(tail.begin() + static_cast<std::ptrdiff_t>(at), tail.begin() + static_cast<std::ptrdiff_t>(at + to - from));
        });
        return cbegin() + static_cast<std::ptrdiff_t>(from);
    }
    const_iterator insert(const_iterator at, const T& item) { return insert(at, &item, &item + 1); }
    const_iterator insert(const_iterator at, T&& item) {
        Slots fresh;
        fresh.push_back(Slot(std::move(item)));
        return insertSlots(at, std::move(fresh));
    }
    template <typename It>
    const_iterator insert(const_iterator at, It first, It last) {
        Slots fresh;
        for (; first != last; ++first) fresh.push_back(Slot(T(*first)));
        return insertSlots(at, std::move(fresh));
    }
    // Moves the element at `from` to `to`, shifting the ones between by one place: "take
    // out, insert at `to` of the resulting list". Every element keeps its box.
    void move(std::size_t from, std::size_t to) {
        if (from == to || from >= size() || to >= size()) return;
        reshapedWithoutIndex();
        Table& table = ownTable();
        for (std::size_t c = std::min(from, to) >> kChunkShift; c <= std::max(from, to) >> kChunkShift; ++c)
            ownChunk(ownChunkBox(table, c));
        const auto slot = [&](std::size_t i) -> Slot& {
            return ownChunkBox(table, i >> kChunkShift).mutableValue()[i & kChunkMask];
        };
        Slot held = std::move(slot(from));
        if (from < to) {
            for (std::size_t i = from; i < to; ++i) slot(i) = std::move(slot(i + 1));
        } else {
            for (std::size_t i = from; i > to; --i) slot(i) = std::move(slot(i - 1));
        }
        slot(to) = std::move(held);
    }
    void clear() noexcept {
        items_.reset();
        reshaped();
        index_.reset();
    }
    void pop_back() {
        reshapedWithoutIndex();
        Table& table = ownTable();
        Page& lastPage = ownPage(table.pages.back());
        ChunkBox& last = lastPage.back();
        if (last->size() == 1) {
            lastPage.pop_back();
            if (lastPage.empty()) table.pages.pop_back();
        } else if (last.unique()) {
            last.mutableValue().pop_back();
        } else {
            last = ChunkBox(Chunk(last->begin(), last->end() - 1));
        }
        --table.size;
    }
    // Erases every element the predicate picks; drops the index only when one went.
    template <typename Pred>
    std::size_t eraseIf(Pred pred) {
        std::size_t count = 0;
        std::size_t first = npos;
        std::size_t i = 0;
        for (const T& item : std::as_const(*this)) {
            if (pred(item)) {
                if (count++ == 0) first = i;
            }
            ++i;
        }
        if (count == 0) return 0;
        reshapedWithoutIndex();
        rechunkFrom(first, [&](Slots& tail, std::size_t at) {
            tail.erase(std::remove_if(tail.begin() + static_cast<std::ptrdiff_t>(at), tail.end(),
                                      [&](const Slot& slot) { return pred(*slot); }),
                       tail.end());
        });
        return count;
    }

    friend bool operator==(const EntityList& a, const EntityList& b) {
        if (a.sharesElementsWith(b)) return true;
        if (a.size() != b.size()) return false;
        if (a.size() == 0) return true;
        const auto& xp = a.items_->pages;
        const auto& yp = b.items_->pages;
        for (std::size_t p = 0; p < xp.size(); ++p) {
            if (xp[p].sameBox(yp[p])) continue;
            const Page& xs = *xp[p];
            const Page& ys = *yp[p];
            for (std::size_t c = 0; c < xs.size(); ++c) {
                if (xs[c].sameBox(ys[c])) continue;
                const Chunk& x = *xs[c];
                const Chunk& y = *ys[c];
                for (std::size_t i = 0; i < x.size(); ++i)
                    if (!x[i].sameBox(y[i]) && !(*x[i] == *y[i])) return false;
            }
        }
        return true;
    }
    friend bool operator==(const EntityList& a, const std::vector<T>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    using Index = detail::EntityIdIndex;
    using Storage = SharedBox<Table>;
    using IndexBox = SharedBox<Index>;

    // Adds `added` at the end of `table`, filling its last chunk first.
    static void appendSlots(Table& table, Slots&& added) {
        auto next = added.begin();
        const auto end = added.end();
        if (next != end && table.size % kChunkSize != 0) {
            Chunk& last = ownChunk(ownChunkBox(table, table.chunkCount() - 1));
            while (next != end && last.size() < kChunkSize) {
                last.push_back(std::move(*next++));
                ++table.size;
            }
        }
        while (next != end) {
            const std::size_t count = std::min(kChunkSize, static_cast<std::size_t>(end - next));
            pushChunk(table, ChunkBox(Chunk(std::make_move_iterator(next), std::make_move_iterator(next + static_cast<std::ptrdiff_t>(count)))));
            next += static_cast<std::ptrdiff_t>(count);
            table.size += count;
        }
    }
    // Adds a chunk after the last one of `table` (whose last chunk is full), into the last
    // page while it has room; the caller counts its elements.
    static void pushChunk(Table& table, ChunkBox&& chunk) {
        if (table.pages.empty() || table.pages.back()->size() == kPageSize) {
            Page fresh;
            fresh.reserve(kPageSize);
            table.pages.push_back(PageBox(std::move(fresh)));
        }
        ownPage(table.pages.back()).push_back(std::move(chunk));
    }
    template <typename It>
    static Storage boxed(It first, It last) {
        Slots all;
        all.reserve(static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first) all.push_back(Slot(T(*first)));
        Table table;
        appendSlots(table, std::move(all));
        return Storage(std::move(table));
    }
    // For the copy of an unsealed list: an element only that list holds may have been
    // handed out for a change, so the copy gets its own; one still shared was not. A
    // chunk another list still holds was not changed through this one since it was
    // shared (a change takes its chunk first), so the copy shares it whole.
    // The same holds a page: one another table holds was not changed through this list.
    static Storage handedOutCopied(const Table& from) {
        Table table;
        table.size = from.size;
        table.pages.reserve(from.pages.size());
        for (const PageBox& page : from.pages) {
            if (!page.unique()) {
                table.pages.push_back(page);
                continue;
            }
            Page ownedPage;
            ownedPage.reserve(kPageSize);
            for (const ChunkBox& chunk : *page) {
                if (!chunk.unique()) {
                    ownedPage.push_back(chunk);
                    continue;
                }
                Chunk own;
                own.reserve(chunk->size());
                for (const Slot& slot : *chunk) own.push_back(slot.unique() ? Slot(T(*slot)) : slot);
                ownedPage.push_back(ChunkBox(std::move(own)));
            }
            table.pages.push_back(PageBox(std::move(ownedPage)));
        }
        return Storage(std::move(table));
    }

    std::ptrdiff_t signedSize() const noexcept { return static_cast<std::ptrdiff_t>(size()); }
    const PageBox* firstPage() const noexcept { return items_ ? items_->pages.data() : nullptr; }
    static const ChunkBox& chunkAt(const Table& table, std::size_t c) noexcept {
        return (*table.pages[c >> kPageShift])[c & kPageMask];
    }
    const Slot& slotAt(std::size_t i) const noexcept { return (*chunkAt(*items_, i >> kChunkShift))[i & kChunkMask]; }
    // The id at a position, as the index compares with it.
    auto idAt() const noexcept {
        return [this](std::size_t i) -> const EntityId& { return slotAt(i)->id; };
    }

    // The table, this list's alone: copied first (a count per page) when another list
    // shares it.
    Table& ownTable() {
        if (!items_) items_ = Storage(Table());
        else if (!items_.unique()) items_ = Storage(Table(*items_));
        return items_.mutableValue();
    }
    // A page of this list's own table, made its own too (a count per chunk) when another
    // table shares it.
    static Page& ownPage(PageBox& page) {
        if (!page.unique()) page = PageBox(Page(*page));
        return page.mutableValue();
    }
    // The box of chunk `c` in this list's own table, in a page of its own.
    static ChunkBox& ownChunkBox(Table& table, std::size_t c) {
        return ownPage(table.pages[c >> kPageShift])[c & kPageMask];
    }
    // A chunk of one of this list's own pages, made its own too (a count per box) when
    // another page shares it.
    static Chunk& ownChunk(ChunkBox& chunk) {
        if (!chunk.unique()) chunk = ChunkBox(Chunk(*chunk));
        return chunk.mutableValue();
    }
    // Every element, this list's alone, for a change anywhere.
    PageBox* touched() {
        Table& table = ownTable();
        sealed_ = false;
        changedSince_ = 0;
        for (PageBox& page : table.pages)
            for (ChunkBox& chunk : ownPage(page))
                for (Slot& slot : ownChunk(chunk))
                    if (!slot.unique()) slot = Slot(T(*slot));
        return table.pages.data();
    }
    // As touched(), for a change at position `i` alone.
    T& touchedAt(std::size_t i) {
        Table& table = ownTable();
        if (sealed_) {
            changedSince_ = version_;
            changedCount_ = 0;
        }
        sealed_ = false;
        if (changedSince_ != 0) noteChangeAt(i);
        Slot& slot = ownChunk(ownChunkBox(table, i >> kChunkShift))[i & kChunkMask];
        if (!slot.unique()) slot = Slot(T(*slot));
        return slot.mutableValue();
    }
    // Appends one box, into the last chunk while it has room.
    Slot& appendSlot(Slot slot) {
        Table& table = ownTable();
        reshaped();
        if (table.size % kChunkSize == 0) {
            Chunk fresh;
            fresh.push_back(std::move(slot));
            pushChunk(table, ChunkBox(std::move(fresh)));
        } else {
            ownChunk(ownChunkBox(table, table.chunkCount() - 1)).push_back(std::move(slot));
        }
        ++table.size;
        return table.pages.back().mutableValue().back().mutableValue().back();
    }
    const_iterator insertSlots(const_iterator at, Slots&& fresh) {
        const auto offset = static_cast<std::size_t>(at - cbegin());
        reshapedWithoutIndex();
        rechunkFrom(offset, [&](Slots& tail, std::size_t place) {
            tail.insert(tail.begin() + static_cast<std::ptrdiff_t>(place), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        });
        return cbegin() + static_cast<std::ptrdiff_t>(offset);
    }
    // Lays out anew every chunk from the one holding `position` onward, after `edit(tail,
    // place)` changed their boxes (`place`: `position` within the tail); the chunks before
    // stay as they are, shared or not, and so do the pages before the one holding it. The
    // list changes only once the new chunks are made.
    template <typename Edit>
    void rechunkFrom(std::size_t position, Edit&& edit) {
        Table& table = ownTable();
        const std::size_t chunks = table.chunkCount();
        const std::size_t first = std::min(position >> kChunkShift, chunks);
        Slots tail;
        tail.reserve(table.size - (first << kChunkShift) + 1);
        for (std::size_t c = first; c < chunks; ++c) {
            const Chunk& chunk = *chunkAt(table, c);
            tail.insert(tail.end(), chunk.begin(), chunk.end());
        }
        edit(tail, position - (first << kChunkShift));
        Table rest;
        appendSlots(rest, std::move(tail));
        // Keep the first `first` chunks: whole pages before, and the front of the page holding
        // the cut when it falls inside one.
        table.pages.resize((first + kPageMask) >> kPageShift);
        if ((first & kPageMask) != 0) ownPage(table.pages.back()).resize(first & kPageMask);
        table.size = first << kChunkShift;
        for (PageBox& page : rest.pages)
            for (ChunkBox& chunk : page.mutableValue()) pushChunk(table, std::move(chunk));
        table.size += rest.size;
    }
    void reshapedWithoutIndex() noexcept {
        index_.reset();
        reshaped();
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
        const std::size_t last = size() - 1;
        index_.mutableValue().tryEmplace(slotAt(last)->id, last, idAt());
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
    return list.eraseIf(pred);
}

} // namespace quorl::foundation
