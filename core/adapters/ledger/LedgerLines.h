#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorl::adapters {

// FNV-1a, the hash behind commit ids: h' = (h xor byte) * prime for every byte.
constexpr std::uint64_t kLedgerFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kLedgerFnvPrime = 0x100000001b3ULL;

// The state is a parameter, not a member: stores to a member through the loop would be
// reloaded after every byte, since a char read may alias it.
inline std::uint64_t ledgerFnv1a(std::uint64_t value, std::string_view text) {
    for (unsigned char c : text) {
        value ^= c;
        value *= kLedgerFnvPrime;
    }
    return value;
}

// How ledgerHashTable works the lanes out: with the processor's vector unit where it has
// one, or plainly (every processor; for checks that both give the same table).
enum class LedgerTableKernel { Fastest, Plain };

// The hash table of a run of lines (each followed by the 0xFF separator) of n bytes in
// all: rest[low] is FNV-1a over the run from the state `low`, so from any state h the run
// gives prime^n * (h - low8(h)) + rest[low8(h)]. Returns prime^n.
std::uint64_t ledgerHashTable(const std::vector<std::string>& lines, std::array<std::uint64_t, 256>& rest,
                              LedgerTableKernel kernel = LedgerTableKernel::Fastest);

// The whole body a keyframe holds, in chunks of lines that copies share. A keyframe made
// from its path's previous keyframe shares every chunk the steps between left alone, so
// a keyframe costs the lines that changed plus a pointer per chunk, not a copy of the body.
// A chunk written through a list shared with another first becomes this list's own.
//
// The chunks are held in groups of up to kGroupChunks that copies share too, so a copy of a
// list costs a pointer per group in shared counts, and a write copies one group of chunk
// pointers and the chunk it writes; a plain index of every chunk beside them serves reads.
//
// Each chunk also remembers what hashing it did: the xor of a byte reaches only the low
// byte of the hash, and the low byte of a product depends only on the low bytes, so over
// a chunk of n bytes FNV-1a takes h to prime^n * (h - low8(h)) + K(low8(h)), where K
// depends only on the chunk and the incoming low byte. A chunk keeps K for the few low
// bytes it last met; a keyframe then hashes again only the chunks it meets with a new
// low byte.
//
// [any-thread] A list is used by one thread at a time; chunks shared with lists on other
// threads are only read there (their hash memo takes a lock of its own).
class LedgerLines {
public:
    static constexpr std::size_t kChunkLines = 64;
    static constexpr std::size_t kGroupChunks = 32;

private:
    struct Chunk {
        Chunk() = default;
        explicit Chunk(std::vector<std::string> from) : lines(std::move(from)) {}
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        ~Chunk() { delete table_.load(std::memory_order_acquire); }

        // K(low), with prime^(bytes) in `power`: FNV-1a over every line followed by the
        // 0xFF separator takes a state h with low byte `low` to power * (h - low) + K(low).
        std::uint64_t restFrom(std::uint8_t low, std::uint64_t& power) const;
        // K for all 256 low bytes, after which restFrom() is one look-up. About 20 passes
        // over the lines' worth of work, so the table worker does it, not a commit.
        void fillTable() const;
        bool tabled() const { return table_.load(std::memory_order_acquire) != nullptr; }
        // Drops what restFrom() remembers, before the lines change. Only for a chunk no one else
        // holds (the table worker holds what it is to fill).
        void forget();
        std::size_t heapBytes() const;

        std::vector<std::string> lines;
        mutable std::atomic<bool> queued{false}; // handed to the table worker
        mutable std::atomic<std::uint32_t> hashes{0}; // times a list's hash read it

        struct Table {
            std::uint64_t power = 1;
            // The low byte each start leaves (low8 of rest): a list's hash follows these
            // from chunk to chunk, so the look-ups in `rest` do not wait on each other.
            std::array<std::uint8_t, 256> next{};
            std::array<std::uint64_t, 256> rest{};
            // The hash over the lines this table is of, from the state `value`.
            std::uint64_t after(std::uint64_t value) const {
                const auto low = static_cast<std::uint8_t>(value);
                return power * (value - low) + rest[low];
            }
        };
        const Table* table() const { return table_.load(std::memory_order_acquire); }

    private:
        mutable std::atomic<const Table*> table_{nullptr};
        struct Known {
            std::uint8_t low = 0;
            std::uint64_t rest = 0; // K(low)
        };
        static constexpr std::size_t kKnown = 4;
        mutable std::mutex lock_;
        mutable bool measured_ = false;
        mutable std::uint64_t power_ = 1; // prime^(bytes hashed)
        mutable std::array<Known, kKnown> known_{};
        mutable std::size_t knownCount_ = 0;
        mutable std::size_t nextSlot_ = 0;
    };

    template <bool Const>
    class Iterator {
        using Owner = std::conditional_t<Const, const LedgerLines, LedgerLines>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const std::string*, std::string*>;
        using reference = std::conditional_t<Const, const std::string&, std::string&>;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t chunk, std::size_t offset) : owner_(owner), chunk_(chunk), offset_(offset) {}

        reference operator*() const { return owner_->spine_[chunk_]->lines[offset_]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            if (++offset_ == owner_->spine_[chunk_]->lines.size()) {
                ++chunk_;
                offset_ = 0;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const Iterator& other) const { return chunk_ == other.chunk_ && offset_ == other.offset_; }

    private:
        Owner* owner_ = nullptr;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
    };

public:
    using value_type = std::string;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    LedgerLines() = default;
    LedgerLines(const LedgerLines& other);
    LedgerLines& operator=(const LedgerLines& other) {
        if (this != &other) *this = LedgerLines(other);
        return *this;
    }
    LedgerLines(LedgerLines&&) noexcept = default;
    LedgerLines& operator=(LedgerLines&&) noexcept = default;
    LedgerLines(const std::vector<std::string>& lines);
    LedgerLines(std::vector<std::string>&& lines);
    LedgerLines(std::initializer_list<std::string> lines) { assign(lines.begin(), lines.end()); }
    // Copies of `lines`, in the chunks a list made of them as strings has.
    explicit LedgerLines(const std::vector<std::string_view>& lines);
    // The lines of `text`, each ended by a line feed or by the text's end (an empty line is
    // no line), each copied once straight into its chunk. Each line is handed to `visit` as
    // it is found, so a caller that also hashes the lines reads the text once.
    template <typename Visit>
    static LedgerLines ofText(std::string_view text, Visit visit) {
        std::vector<std::string_view> lines;
        for (std::size_t from = 0; from < text.size();) {
            std::size_t end = text.find('\n', from);
            if (end == std::string_view::npos) end = text.size();
            if (end > from) {
                lines.push_back(text.substr(from, end - from));
                visit(lines.back());
            }
            from = end + 1;
        }
        return LedgerLines(lines);
    }
    LedgerLines& operator=(const std::vector<std::string>& lines) {
        *this = LedgerLines(lines);
        return *this;
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept {
        groups_.clear();
        groupStarts_.clear();
        spine_.clear();
        starts_.clear();
        size_ = 0;
    }

    const std::string& operator[](std::size_t at) const {
        const std::size_t chunk = chunkOf(at);
        return spine_[chunk]->lines[at - starts_[chunk]];
    }
    std::string& operator[](std::size_t at) {
        const std::size_t chunk = chunkOf(at);
        return own(chunk).lines[at - starts_[chunk]];
    }
    const std::string& at(std::size_t at) const {
        if (at >= size_) throw std::out_of_range("LedgerLines::at");
        return (*this)[at];
    }
    std::string& at(std::size_t at) {
        if (at >= size_) throw std::out_of_range("LedgerLines::at");
        return (*this)[at];
    }

    void push_back(std::string line);

    // The lines [start, start + removed) replaced by `lines`; only the chunks the range
    // touches are copied (or rewritten, when this list alone holds them). Throws
    // std::out_of_range, changing nothing, for a range outside the list.
    void replace(std::size_t start, std::size_t removed, const std::vector<std::string>& lines);

    // Writing through these makes every chunk this list's own first.
    iterator begin() {
        ownAll();
        return {this, 0, 0};
    }
    iterator end() { return {this, spine_.size(), 0}; }
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, spine_.size(), 0}; }
    // The chunks one at a time, for a reader that walks the list beside something else:
    // chunk c's identity (as forEachChunk gives it), its lines, and the index of its first.
    std::size_t chunkCount() const noexcept { return spine_.size(); }
    const void* chunkId(std::size_t c) const { return spine_[c]; }
    const std::vector<std::string>& chunkLines(std::size_t c) const { return spine_[c]->lines; }
    std::size_t chunkStart(std::size_t c) const { return starts_[c]; }
    // The chunk holding the line at `at` (which must be below size()).
    std::size_t chunkHolding(std::size_t at) const { return chunkOf(at); }

    std::vector<std::string> toVector() const;

    // FNV-1a from state `value` over every line followed by the 0xFF separator, as a
    // plain loop over the lines gives it, reusing what each chunk remembers.
    std::uint64_t hash(std::uint64_t value) const;
    // Hands every chunk without a full hash table that has been hashed at least
    // `minHashes` times to the table worker, a few threads of its own that fill
    // them, so a later hash of lists sharing those chunks costs a look-up per chunk. A
    // table costs about 20 plain passes over its lines, so only chunks that outlive one
    // keyframe are worth one. Chunks nobody else holds any longer are skipped there.
    void tableInBackground(std::uint32_t minHashes = 0) const;
    // Makes the table worker's threads now if they are not running yet (the first hand-over
    // otherwise makes them, a few hundred microseconds on the thread handing over). Throws
    // std::system_error when a thread cannot be made.
    static void startTableWorker();
    // Returns once every chunk handed to the table worker has its table, filling queued
    // work on this thread meanwhile. Chunks never handed over are not waited for.
    void awaitTables() const;
    // Whether every chunk has its table (a hash then reads no line).
    bool tabled() const {
        return std::all_of(spine_.begin(), spine_.end(), [](const Chunk* chunk) { return chunk->tabled(); });
    }
    // Fills every chunk's table on this thread (for checks of the table's arithmetic).
    void tableNow() const;

    // Each chunk's identity and heap bytes, so a caller can count shared chunks once.
    template <typename Visit>
    void forEachChunk(Visit visit) const {
        for (const Chunk* chunk : spine_) visit(static_cast<const void*>(chunk), chunk->heapBytes());
    }
    // Each group's identity and heap bytes (its chunk pointers), so a caller can count
    // shared groups once.
    template <typename Visit>
    void forEachGroup(Visit visit) const {
        for (const auto& group : groups_)
            visit(static_cast<const void*>(group.get()), sizeof(Group) + group->chunks.capacity() * sizeof(group->chunks[0]) +
                                                             (group->table() != nullptr ? sizeof(Chunk::Table) : 0));
    }
    // Calls visit(start, count) for each run of places where this list and `other` may hold
    // different lines: every place but those where both hold the very same chunk at the same
    // position. Lists of different sizes may differ anywhere.
    template <typename Visit>
    void forEachUnsharedRun(const LedgerLines& other, Visit visit) const {
        if (size_ != other.size_) {
            visit(std::size_t{0}, std::max(size_, other.size_));
            return;
        }
        // Chunk ends come from the starts alone: reading each chunk's own size would touch
        // every chunk of both lists, the shared ones too.
        const auto endOf = [](const LedgerLines& lines, std::size_t chunk) {
            return chunk + 1 < lines.starts_.size() ? lines.starts_[chunk + 1] : lines.size_;
        };
        std::size_t a = 0;
        std::size_t b = 0;
        for (std::size_t at = 0; at < size_;) {
            while (endOf(*this, a) <= at) ++a;
            while (endOf(other, b) <= at) ++b;
            const std::size_t end = std::min(endOf(*this, a), endOf(other, b));
            if (spine_[a] != other.spine_[b] || starts_[a] != other.starts_[b]) visit(at, end - at);
            at = end;
        }
    }
    // Calls visit(place, line) for each line of [start, start + count), in order, a chunk at a
    // time rather than with a look-up per line. The range must lie inside the list.
    template <typename Visit>
    void forEachLineIn(std::size_t start, std::size_t count, Visit visit) const {
        if (count == 0) return;
        std::size_t chunk = chunkOf(start);
        for (std::size_t at = start; at < start + count; ++chunk) {
            const std::vector<std::string>& lines = spine_[chunk]->lines;
            const std::size_t end = std::min(starts_[chunk] + lines.size(), start + count);
            for (; at < end; ++at) visit(at, lines[at - starts_[chunk]]);
        }
    }
    // Calls visit(place, line) for each of `places`, which must be ascending and inside the
    // list: the chunk holding each is found by stepping on from the one before, not by a
    // search per place.
    template <typename Places, typename Visit>
    void forEachLineAt(const Places& places, Visit visit) const {
        std::size_t chunk = 0;
        for (const std::size_t at : places) {
            while (chunk + 1 < starts_.size() && starts_[chunk + 1] <= at) ++chunk;
            visit(at, spine_[chunk]->lines[at - starts_[chunk]]);
        }
    }
    // Calls visit(place, line) for each of `places`, ascending and inside the list, with the
    // line there to write: each chunk holding one is made this list's own once, not once a
    // line, and found by stepping on from the one before.
    template <typename Places, typename Visit>
    void writeLinesAt(const Places& places, Visit visit) {
        std::size_t chunk = 0;
        Chunk* mine = nullptr;
        for (const std::size_t at : places) {
            while (chunk + 1 < starts_.size() && starts_[chunk + 1] <= at) {
                ++chunk;
                mine = nullptr;
            }
            if (mine == nullptr) mine = &own(chunk);
            visit(at, mine->lines[at - starts_[chunk]]);
        }
    }
    // Heap bytes of the list's own index of its chunks and groups (not the shared groups).
    std::size_t spineBytes() const noexcept {
        return spine_.capacity() * sizeof(spine_[0]) + starts_.capacity() * sizeof(starts_[0]) +
               groups_.capacity() * sizeof(groups_[0]) + groupStarts_.capacity() * sizeof(groupStarts_[0]);
    }

    friend bool operator==(const LedgerLines& a, const LedgerLines& b);
    friend bool operator==(const LedgerLines& a, const std::vector<std::string>& b);

private:
    template <typename From>
    void assign(From from, From to) {
        for (; from != to; ++from) push_back(*from);
    }
    // A list just made, filled with `lines` a whole chunk at a time: moved from when they
    // are not const, else copied.
    template <typename Line>
    void fillChunks(Line* lines, std::size_t count);
    std::size_t chunkOf(std::size_t at) const {
        return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
    }
    // The chunk, made this list's own (and its hash memo forgotten) before it is written.
    Chunk& own(std::size_t chunk);
    // The group holding chunk `chunk`.
    std::size_t groupOf(std::size_t chunk) const {
        return static_cast<std::size_t>(std::upper_bound(groupStarts_.begin(), groupStarts_.end(), chunk) -
                                        groupStarts_.begin()) - 1;
    }
    struct Group;
    // The group, made this list's own before a chunk pointer in it is written: copied while
    // another holds it, else its table dropped.
    Group& ownGroup(std::size_t group);
    // Appends a chunk at the end, in the last group while it has room.
    void appendChunk(std::shared_ptr<Chunk> chunk);
    // After the lines before chunk `fromChunk` lost `removed` lines and gained `added`:
    // the starts from that chunk on, and the size, follow.
    void moveAlong(std::size_t fromChunk, std::size_t removed, std::size_t added);
    void ownAll() {
        for (std::size_t c = 0; c < spine_.size(); ++c) own(c);
    }

    class TableWorker;
    // hash() over the chunks [first, first + count) one by one.
    std::uint64_t hashChunks(std::size_t first, std::size_t count, std::uint64_t value) const;

    // The chunks' owners, shared between copies until one writes. A group the keyframes
    // share also gets the table of its whole run of chunks, made from theirs (see
    // Chunk::Table), so a hash takes one look-up for it instead of one per chunk.
    struct Group {
        Group() = default;
        // A copy is made to be written: it starts without the table of what it copies.
        Group(const Group& other) : chunks(other.chunks) {}
        Group& operator=(const Group&) = delete;
        ~Group() { delete table_.load(std::memory_order_acquire); }

        const Chunk::Table* table() const { return table_.load(std::memory_order_acquire); }
        // The run's table from its chunks' tables; nothing while one of them has none.
        void fillTable() const;
        // Drops the table, before a write by the group's only holder.
        void forget();

        std::vector<std::shared_ptr<Chunk>> chunks;
        mutable std::atomic<bool> queued{false};      // handed to the table worker
        mutable std::atomic<std::uint32_t> hashes{0}; // times a list's hash read it untabled
        // The table worker's items that hold this group: its own, and each of its chunks'.
        mutable std::atomic<std::uint32_t> inQueue{0};

    private:
        mutable std::atomic<const Chunk::Table*> table_{nullptr};
    };
    std::vector<std::shared_ptr<Group>> groups_;
    std::vector<std::size_t> groupStarts_; // index of each group's first chunk
    // Every chunk in order, held by the groups.
    std::vector<Chunk*> spine_;
    std::vector<std::size_t> starts_; // index of each chunk's first line
    std::size_t size_ = 0;
};

} // namespace quorl::adapters
