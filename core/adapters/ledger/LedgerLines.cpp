#include "core/adapters/ledger/LedgerLines.h"

#include "core/adapters/ledger/SharedChunks.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace quorl::adapters {

namespace {

std::uint64_t ledgerLinesPower(std::uint64_t base, std::uint64_t exponent) {
    std::uint64_t result = 1;
    while (exponent > 0) {
        if (exponent & 1) result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

constexpr std::string_view ledgerLinesSeparator("\xFF", 1);

// `list` with the `count` items from `at` replaced by `with`, the items after moved once.
template <typename Item>
void splice(std::vector<Item>& list, std::size_t at, std::size_t count, const std::vector<Item>& with) {
    const auto from = list.begin() + static_cast<std::ptrdiff_t>(at);
    const std::size_t common = std::min(count, with.size());
    std::copy(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(common), from);
    if (count > common)
        list.erase(from + static_cast<std::ptrdiff_t>(common), from + static_cast<std::ptrdiff_t>(count));
    else
        list.insert(from + static_cast<std::ptrdiff_t>(common), with.begin() + static_cast<std::ptrdiff_t>(common), with.end());
}

// `items` moved into the fewest parts of at most `most` each, made even so that a run
// that overflows by one does not leave a part of one; `into` names a part's list.
template <typename Part, typename Item, typename Into>
std::vector<std::shared_ptr<Part>> evenParts(std::vector<Item>& items, std::size_t most, Into into) {
    std::vector<std::shared_ptr<Part>> parts;
    const std::size_t count = (items.size() + most - 1) / most;
    parts.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t begin = items.size() * k / count;
        const std::size_t end = items.size() * (k + 1) / count;
        auto part = std::make_shared<Part>();
        std::vector<Item>& list = into(*part);
        list.reserve(most);
        std::move(items.begin() + static_cast<std::ptrdiff_t>(begin), items.begin() + static_cast<std::ptrdiff_t>(end),
                  std::back_inserter(list));
        parts.push_back(std::move(part));
    }
    return parts;
}

// What the table's upper half is made from: the weight P^(n-i) of every byte i of the
// chunk with its top bit set (the separators and any non-ASCII text), in order, and their
// sum. Two start values that differ only in bit 7 keep the same low seven bits through
// every step (the multiplier is odd, so a product's bit 7 flips with the factor's), and
// only those bytes flip the xor's bit 7 differently for the two; so
//   K(x + 128) = K(x) + 128 P^n + 256 * sum_i w_i (2 t_i - 1)
// where t_i is bit 7 of the low byte lane x carries into byte i. The lanes below 128
// accumulate sum_i w_i t_i on the way, and the upper half costs nothing more.
struct LedgerTopBytes {
    std::vector<std::uint64_t> weights;
    std::uint64_t sum = 0;
};

// Whether some byte of `line` has its top bit set, eight bytes at a time: project text is
// nearly all ASCII, so most lines have none but their separator.
bool hasTopBytes(const std::string& line) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, line.data() + i, sizeof word);
        any |= word;
    }
    for (; i < line.size(); ++i) any |= static_cast<unsigned char>(line[i]);
    return (any & 0x8080808080808080ULL) != 0;
}

// prime^k for k below 256: the steps between a chunk's top bytes are mostly a line long.
const std::array<std::uint64_t, 256>& ledgerShortPowers() {
    static const std::array<std::uint64_t, 256> powers = [] {
        std::array<std::uint64_t, 256> all{};
        all[0] = 1;
        for (std::size_t k = 1; k < all.size(); ++k) all[k] = all[k - 1] * kLedgerFnvPrime;
        return all;
    }();
    return powers;
}

LedgerTopBytes ledgerTopBytes(const std::vector<std::string>& lines, std::uint64_t bytes) {
    LedgerTopBytes top;
    // First the positions, then from the last back each weight from the one after it: one
    // multiply a byte instead of a power each.
    std::vector<std::uint64_t>& positions = top.weights;
    positions.reserve(lines.size());
    std::uint64_t at = 0;
    for (const std::string& line : lines) {
        if (!hasTopBytes(line)) {
            at += line.size();
        } else {
            for (unsigned char c : line) {
                if (c >= 0x80) positions.push_back(at);
                ++at;
            }
        }
        positions.push_back(at++);
    }
    const std::array<std::uint64_t, 256>& shortPowers = ledgerShortPowers();
    std::uint64_t weight = 1;
    std::uint64_t from = bytes; // the position `weight` is of: prime^(bytes - from)
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const std::uint64_t step = from - *it;
        weight *= step < shortPowers.size() ? shortPowers[step] : ledgerLinesPower(kLedgerFnvPrime, step);
        from = *it;
        *it = weight;
        top.sum += weight;
    }
    return top;
}

// The lanes x = 0..127 plainly, eight chains at once: each waits on its own multiply, so
// together they keep the multiplier busy where one chain leaves it idle.
void ledgerLanesPlain(const std::vector<std::string>& lines, const LedgerTopBytes& top, std::uint64_t* out,
                      std::uint64_t* topSums) {
    constexpr std::size_t lanes = 8;
    for (std::size_t base = 0; base < 128; base += lanes) {
        std::uint64_t h[lanes];
        std::uint64_t sums[lanes] = {};
        for (std::size_t k = 0; k < lanes; ++k) h[k] = base + k;
        const std::uint64_t* weight = top.weights.data();
        const auto step = [&](unsigned char c) {
            if (c >= 0x80) {
                for (std::size_t k = 0; k < lanes; ++k) sums[k] += (h[k] & 0x80) ? *weight : 0;
                ++weight;
            }
            for (std::size_t k = 0; k < lanes; ++k) h[k] = (h[k] ^ c) * kLedgerFnvPrime;
        };
        for (const std::string& line : lines) {
            for (unsigned char c : line) step(c);
            step(0xFF);
        }
        for (std::size_t k = 0; k < lanes; ++k) {
            out[base + k] = h[k];
            topSums[base + k] = sums[k];
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same lanes four to a vector register, 64 at a time: more chains in flight than the
// registers hold still beat fewer, the multiplies waiting on each other less. The vector
// unit has no 64-bit multiply: h * P = h * 435 + (h << 40), and h * 435 is the low
// word's 64-bit product plus the high word's 32-bit product moved up a word. That one is
// a word-wise product by 435 in the high words and 0 in the low ones, so it comes out in
// place with nothing to clear: six operations a step.
static_assert(kLedgerFnvPrime == (std::uint64_t{1} << 40) + 0x1b3);
__attribute__((target("avx2"))) void ledgerLanesAvx2(const std::vector<std::string>& lines, const LedgerTopBytes& top,
                                                     std::uint64_t* out, std::uint64_t* topSums) {
    constexpr int regs = 16;
    const __m256i low64 = _mm256_set1_epi64x(0x1b3);
    const __m256i high32 = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{0x1b3} << 32));
    const __m256i zero = _mm256_setzero_si256();
    for (int group = 0; group < 128 / (4 * regs); ++group) {
        __m256i h[regs];
        __m256i sums[regs];
        for (int r = 0; r < regs; ++r) {
            const long long first = 4 * regs * group + 4 * r;
            h[r] = _mm256_setr_epi64x(first, first + 1, first + 2, first + 3);
            sums[r] = zero;
        }
        const std::uint64_t* weight = top.weights.data();
        for (const std::string& line : lines) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
            const std::size_t size = line.size();
            for (std::size_t i = 0; i <= size; ++i) {
                const unsigned char c = i < size ? bytes[i] : 0xFF;
                if (c >= 0x80) {
                    const __m256i w = _mm256_set1_epi64x(static_cast<long long>(*weight++));
                    for (int r = 0; r < regs; ++r) {
                        // All ones where the lane's low byte has bit 7 set.
                        const __m256i set = _mm256_cmpgt_epi64(zero, _mm256_slli_epi64(h[r], 56));
                        sums[r] = _mm256_add_epi64(sums[r], _mm256_and_si256(set, w));
                    }
                }
                const __m256i cv = _mm256_set1_epi64x(c);
                for (int r = 0; r < regs; ++r) {
                    const __m256i x = _mm256_xor_si256(h[r], cv);
                    const __m256i lowProduct = _mm256_mul_epu32(x, low64);
                    const __m256i highProduct = _mm256_mullo_epi32(x, high32);
                    h[r] = _mm256_add_epi64(_mm256_add_epi64(lowProduct, highProduct), _mm256_slli_epi64(x, 40));
                }
            }
        }
        for (int r = 0; r < regs; ++r) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * regs * group + 4 * r), h[r]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(topSums + 4 * regs * group + 4 * r), sums[r]);
        }
    }
}

bool ledgerHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

std::uint64_t ledgerHashTable(const std::vector<std::string>& lines, std::array<std::uint64_t, 256>& rest,
                              LedgerTableKernel kernel) {
    std::uint64_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    const std::uint64_t power = ledgerLinesPower(kLedgerFnvPrime, bytes);
    const LedgerTopBytes top = ledgerTopBytes(lines, bytes);
    std::array<std::uint64_t, 128> topSums{};
#if defined(__x86_64__) && defined(__GNUC__)
    if (kernel != LedgerTableKernel::Plain && ledgerHasAvx2())
        ledgerLanesAvx2(lines, top, rest.data(), topSums.data());
    else
        ledgerLanesPlain(lines, top, rest.data(), topSums.data());
#else
    (void)kernel;
    ledgerLanesPlain(lines, top, rest.data(), topSums.data());
#endif
    for (std::size_t x = 0; x < 128; ++x) rest[x + 128] = rest[x] + 128 * power + 512 * topSums[x] - 256 * top.sum;
    return power;
}

// One queue for every ledger in the process: filling a table takes milliseconds, and it
// must never be a commit that waits for one.
class LedgerLines::TableWorker {
public:
    static TableWorker& instance() {
        static TableWorker worker;
        return worker;
    }
    // A chunk to table with the group it was found in, or a group (`chunk` null).
    struct Work {
        std::shared_ptr<const Chunk> chunk;
        std::shared_ptr<const Group> group;
    };
    void add(std::vector<Work> work) {
        {
            std::lock_guard guard(lock_);
            if (stop_) return;
            for (Work& item : work) {
                item.group->inQueue.fetch_add(1, std::memory_order_relaxed);
                queue_.push_back(std::move(item));
            }
            startThreads();
        }
        wake_.notify_all();
    }
    // Makes the worker's threads ahead of its first work, so that whoever hands that work
    // over does not wait for them to be made.
    void start() {
        std::lock_guard guard(lock_);
        if (!stop_) startThreads();
    }
    ~TableWorker() {
        std::deque<Work> left;
        {
            std::lock_guard guard(lock_);
            stop_ = true;
            left.swap(queue_);
        }
        wake_.notify_all();
        done_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    TableWorker() = default;
    // A project's first body needs a table for every chunk before keyframes stop hashing
    // it plainly, about 20 passes over the body: one thread alone falls behind a run of
    // commits right after an open, so a few share the queue while leaving cores to the rest.
    static unsigned threadCount() {
        const unsigned cores = std::thread::hardware_concurrency();
        return std::clamp(cores / 4, 1u, kMaxThreads);
    }
    static constexpr unsigned kMaxThreads = 3;
    // Called with the lock held.
    void startThreads() {
        if (threads_.empty())
            for (unsigned k = 0; k < threadCount(); ++k) threads_.emplace_back([this] { run(); });
    }
    void run() {
        // At the program's own priority, not below it: right after an open the next
        // keyframe commits wait on these tables, and on a busy machine a lowered priority
        // left them unfilled for hundreds of commits. The work is bounded, about twenty
        // passes over each body an open or a keyframe hands over.
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            doNext(lock);
        }
    }

public:
    // Returns once every chunk of `spine` is tabled or was never handed over, filling
    // queued work on this thread meanwhile (any list's: the queue is in order), so a
    // caller that must have the tables adds its own core to the workers'.
    void await(const std::vector<Chunk*>& spine) {
        std::unique_lock lock(lock_);
        std::size_t from = 0;
        for (;;) {
            while (from < spine.size() &&
                   (spine[from]->tabled() || !spine[from]->queued.load(std::memory_order_relaxed)))
                ++from;
            // Nothing queued or being filled: what is left was passed over, and no one would wake.
            if (from == spine.size() || stop_ || (queue_.empty() && busy_ == 0)) return;
            if (!queue_.empty())
                doNext(lock);
            else
                done_.wait(lock);
        }
    }

private:
    // Takes the queue's first item and fills it with the lock let go; `lock` is held on
    // entry and on return.
    void doNext(std::unique_lock<std::mutex>& lock) {
        Work work = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        // A group only the queue holds belongs to no list any more (its project was
        // closed, say), and so do its chunks but those another list holds too: tabling
        // them would only keep cores busy for the next project's open.
        const bool live = work.group.use_count() > work.group->inQueue.load(std::memory_order_relaxed);
        try {
            if (work.chunk) {
                if (work.chunk.use_count() > (live ? 1 : 2)) work.chunk->fillTable();
            } else if (live) {
                work.group->fillTable();
            }
        } catch (const std::bad_alloc&) {
            // A table is only a shortcut: the hash reads the lines without it.
        }
        work.group->inQueue.fetch_sub(1, std::memory_order_relaxed);
        work = {};
        lock.lock();
        --busy_;
        done_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_; // an item was filled
    unsigned busy_ = 0;            // items being filled, the lock let go
    std::deque<Work> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

void LedgerLines::Chunk::fillTable() const {
    if (tabled()) return;
    auto table = std::make_unique<Table>();
    table->power = ledgerHashTable(lines, table->rest);
    for (std::size_t low = 0; low < 256; ++low) table->next[low] = static_cast<std::uint8_t>(table->rest[low]);
    const Table* none = nullptr;
    if (table_.compare_exchange_strong(none, table.get(), std::memory_order_acq_rel)) table.release();
}

void LedgerLines::Group::fillTable() const {
    if (table() != nullptr) return;
    std::vector<const Chunk::Table*> tables;
    tables.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        const Chunk::Table* table = chunk->table();
        if (table == nullptr) {
            // Asked for again by a later hand-over, once the chunk has its table.
            queued.store(false, std::memory_order_relaxed);
            return;
        }
        tables.push_back(table);
    }
    auto table = std::make_unique<Chunk::Table>();
    for (const Chunk::Table* part : tables) table->power *= part->power;
    // From the state `low`, through each chunk in turn.
    for (std::size_t low = 0; low < 256; ++low) {
        std::uint64_t value = low;
        for (const Chunk::Table* part : tables) value = part->after(value);
        table->rest[low] = value;
        table->next[low] = static_cast<std::uint8_t>(value);
    }
    const Chunk::Table* none = nullptr;
    if (table_.compare_exchange_strong(none, table.get(), std::memory_order_acq_rel)) table.release();
}

void LedgerLines::Group::forget() {
    if (table_.load(std::memory_order_relaxed) != nullptr) delete table_.exchange(nullptr, std::memory_order_acq_rel);
    queued.store(false, std::memory_order_relaxed);
    hashes.store(0, std::memory_order_relaxed);
}

void LedgerLines::startTableWorker() { TableWorker::instance().start(); }

void LedgerLines::tableInBackground(std::uint32_t minHashes) const {
    std::vector<TableWorker::Work> work;
    // A tabled group's chunks all have tables: they are not visited at all.
    for (const auto& group : groups_)
        if (group->table() == nullptr)
            for (const auto& chunk : group->chunks)
                if (chunk->hashes.load(std::memory_order_relaxed) >= minHashes && !chunk->tabled() &&
                    !chunk->queued.exchange(true))
                    work.push_back({chunk, group});
    // After the chunks, whose tables a group's is made from.
    for (const auto& group : groups_)
        if (group->hashes.load(std::memory_order_relaxed) >= minHashes && group->table() == nullptr &&
            !group->queued.exchange(true))
            work.push_back({nullptr, group});
    if (!work.empty()) TableWorker::instance().add(std::move(work));
}

void LedgerLines::awaitTables() const { TableWorker::instance().await(spine_); }

void LedgerLines::tableNow() const {
    for (const Chunk* chunk : spine_) chunk->fillTable();
    for (const auto& group : groups_) group->fillTable();
}

std::uint64_t LedgerLines::Chunk::restFrom(std::uint8_t low, std::uint64_t& power) const {
    // Only a hint for which chunks deserve a table: a count lost to a race costs nothing,
    // so no locked add.
    hashes.store(hashes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (const Table* table = table_.load(std::memory_order_acquire)) {
        power = table->power;
        return table->rest[low];
    }
    std::lock_guard guard(lock_);
    if (!measured_) {
        std::uint64_t bytes = 0;
        for (const std::string& line : lines) bytes += line.size() + 1;
        power_ = ledgerLinesPower(kLedgerFnvPrime, bytes);
        measured_ = true;
    }
    power = power_;
    for (std::size_t i = 0; i < knownCount_; ++i)
        if (known_[i].low == low) return known_[i].rest;
    // Started from the low byte alone, the hash gives K(low) itself.
    std::uint64_t rest = low;
    for (const std::string& line : lines) {
        rest = ledgerFnv1a(rest, line);
        rest = ledgerFnv1a(rest, ledgerLinesSeparator);
    }
    known_[nextSlot_] = Known{low, rest};
    nextSlot_ = (nextSlot_ + 1) % kKnown;
    knownCount_ = std::min(knownCount_ + 1, kKnown);
    return rest;
}

template <typename Line>
void LedgerLines::fillChunks(Line* lines, std::size_t count) {
    const std::size_t chunks = (count + kChunkLines - 1) / kChunkLines;
    spine_.reserve(chunks);
    starts_.reserve(chunks);
    for (std::size_t from = 0; from < count; from += kChunkLines) {
        const std::size_t to = std::min(count, from + kChunkLines);
        auto chunk = std::make_shared<Chunk>();
        chunk->lines.reserve(kChunkLines);
        if constexpr (std::is_const_v<Line>)
            chunk->lines.assign(lines + from, lines + to);
        else
            chunk->lines.assign(std::make_move_iterator(lines + from), std::make_move_iterator(lines + to));
        starts_.push_back(from);
        appendChunk(std::move(chunk));
    }
    size_ = count;
}

// Straight into chunks of their own, a whole chunk at a time rather than a line with a
// write check each: a new ledger's first body is made this way.
LedgerLines::LedgerLines(const std::vector<std::string>& lines) { fillChunks(lines.data(), lines.size()); }

LedgerLines::LedgerLines(const std::vector<std::string_view>& lines) { fillChunks(lines.data(), lines.size()); }

LedgerLines::LedgerLines(std::vector<std::string>&& lines) {
    // A move a line: a read of a ledger text fills its keyframes this way.
    fillChunks(lines.data(), lines.size());
    lines.clear();
}

void LedgerLines::appendChunk(std::shared_ptr<Chunk> chunk) {
    spine_.push_back(chunk.get());
    if (groups_.empty() || groups_.back()->chunks.size() >= kGroupChunks) {
        auto group = std::make_shared<Group>();
        group->chunks.reserve(kGroupChunks);
        groups_.push_back(std::move(group));
        groupStarts_.push_back(spine_.size() - 1);
    } else {
        ownGroup(groups_.size() - 1);
    }
    groups_.back()->chunks.push_back(std::move(chunk));
}

LedgerLines::Group& LedgerLines::ownGroup(std::size_t group) {
    // A group's table, and a chunk's memo, are of what they held before this write.
    return ownShared(
        groups_[group], [](const Group& shared) { return std::make_shared<Group>(shared); },
        [](Group& mine) { mine.forget(); });
}

LedgerLines::Chunk& LedgerLines::own(std::size_t chunk) {
    const std::size_t group = groupOf(chunk);
    std::shared_ptr<Chunk>& slot = ownGroup(group).chunks[chunk - groupStarts_[group]];
    Chunk& mine = ownShared(
        slot, [](const Chunk& shared) { return std::make_shared<Chunk>(shared.lines); }, [](Chunk& held) { held.forget(); });
    spine_[chunk] = &mine;
    return mine;
}

void LedgerLines::push_back(std::string line) {
    if (spine_.empty() || spine_.back()->lines.size() >= kChunkLines) {
        // A chunk of its own from the start: a read fills its keyframes this way.
        auto chunk = std::make_shared<Chunk>();
        chunk->lines.reserve(kChunkLines);
        chunk->lines.push_back(std::move(line));
        starts_.push_back(size_);
        appendChunk(std::move(chunk));
    } else {
        own(spine_.size() - 1).lines.push_back(std::move(line));
    }
    ++size_;
}


void LedgerLines::replace(std::size_t start, std::size_t removed, const std::vector<std::string>& lines) {
    if (start > size_ || removed > size_ - start) throw std::out_of_range("Replaced lines lie outside the list");
    if (removed == 0 && lines.empty()) return;
    if (spine_.empty()) {
        for (const std::string& line : lines) push_back(line);
        return;
    }
    // The chunks the range touches: an insertion at a chunk's end goes into that chunk.
    const std::size_t first = start == size_ ? spine_.size() - 1 : chunkOf(start);
    const std::size_t last = removed == 0 ? first : chunkOf(start + removed - 1);
    if (removed == lines.size()) {
        // Lines replaced one for one stay where they are, in the chunks' own copies, each
        // chunk made this list's own once.
        std::size_t chunk = first;
        Chunk* mine = nullptr;
        for (std::size_t i = 0; i < removed; ++i) {
            const std::size_t at = start + i;
            while (at >= starts_[chunk] + spine_[chunk]->lines.size()) {
                ++chunk;
                mine = nullptr;
            }
            if (mine == nullptr) mine = &own(chunk);
            mine->lines[at - starts_[chunk]] = lines[i];
        }
        return;
    }
    if (first == last) {
        const std::size_t left = spine_[first]->lines.size() - removed;
        if (left > 0 && left + lines.size() <= kChunkLines) {
            // A change inside one chunk that keeps some of its lines and still fits one is
            // made in that chunk (copied first while shared): no chunk is cut anew, no group
            // made again, and the chunks after only move along.
            Chunk& mine = own(first);
            const auto at = mine.lines.begin() + static_cast<std::ptrdiff_t>(start - starts_[first]);
            const auto rest = mine.lines.erase(at, at + static_cast<std::ptrdiff_t>(removed));
            mine.lines.insert(rest, lines.begin(), lines.end());
            moveAlong(first + 1, removed, lines.size());
            return;
        }
    }
    // The groups holding the chunks the range touches become this list's own first: a
    // chunk only such a group holds is this list's alone, and its lines can be moved.
    const std::size_t firstGroup = groupOf(first);
    const std::size_t lastGroup = groupOf(last);
    for (std::size_t g = firstGroup; g <= lastGroup; ++g) ownGroup(g);
    std::vector<std::string> merged;
    merged.reserve(lines.size() + (last - first + 1) * kChunkLines);
    for (std::size_t c = first; c <= last; ++c) {
        const std::size_t g = groupOf(c);
        const bool alone = groups_[g]->chunks[c - groupStarts_[g]].use_count() == 1;
        std::vector<std::string>& chunkLines = spine_[c]->lines;
        for (std::size_t i = 0; i < chunkLines.size(); ++i) {
            const std::size_t at = starts_[c] + i;
            if (at == start)
                merged.insert(merged.end(), lines.begin(), lines.end());
            if (at >= start && at < start + removed) continue;
            if (alone)
                merged.push_back(std::move(chunkLines[i]));
            else
                merged.push_back(chunkLines[i]);
        }
    }
    if (start == size_) merged.insert(merged.end(), lines.begin(), lines.end());
    const std::vector<std::shared_ptr<Chunk>> pieces =
        evenParts<Chunk>(merged, kChunkLines, [](Chunk& chunk) -> std::vector<std::string>& { return chunk.lines; });
    // The touched groups' chunks with the pieces in place of [first, last], grouped again.
    std::vector<std::shared_ptr<Chunk>> spliced;
    {
        const std::vector<std::shared_ptr<Chunk>>& head = groups_[firstGroup]->chunks;
        const std::vector<std::shared_ptr<Chunk>>& tail = groups_[lastGroup]->chunks;
        spliced.reserve((first - groupStarts_[firstGroup]) + pieces.size() + tail.size());
        spliced.insert(spliced.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(first - groupStarts_[firstGroup]));
        spliced.insert(spliced.end(), pieces.begin(), pieces.end());
        spliced.insert(spliced.end(), tail.begin() + static_cast<std::ptrdiff_t>(last - groupStarts_[lastGroup] + 1), tail.end());
    }
    const std::vector<std::shared_ptr<Group>> regrouped = evenParts<Group>(
        spliced, kGroupChunks, [](Group& group) -> std::vector<std::shared_ptr<Chunk>>& { return group.chunks; });
    // The places after the range only move along: their starts are shifted, not counted
    // again from every chunk up to the end (a miss in memory each on a big body).
    std::vector<std::size_t> regroupedStarts;
    regroupedStarts.reserve(regrouped.size());
    for (std::size_t at = groupStarts_[firstGroup]; const auto& group : regrouped) {
        regroupedStarts.push_back(at);
        at += group->chunks.size();
    }
    const std::size_t replacedChunks = last - first + 1;
    splice(groups_, firstGroup, lastGroup - firstGroup + 1, regrouped);
    splice(groupStarts_, firstGroup, lastGroup - firstGroup + 1, regroupedStarts);
    for (std::size_t g = firstGroup + regrouped.size(); g < groupStarts_.size(); ++g)
        groupStarts_[g] = groupStarts_[g] - replacedChunks + pieces.size();

    std::vector<Chunk*> added;
    std::vector<std::size_t> addedStarts;
    added.reserve(pieces.size());
    addedStarts.reserve(pieces.size());
    for (std::size_t at = starts_[first]; const auto& piece : pieces) {
        added.push_back(piece.get());
        addedStarts.push_back(at);
        at += piece->lines.size();
    }
    splice(spine_, first, replacedChunks, added);
    splice(starts_, first, replacedChunks, addedStarts);
    moveAlong(first + pieces.size(), removed, lines.size());
}

void LedgerLines::moveAlong(std::size_t fromChunk, std::size_t removed, std::size_t added) {
    for (std::size_t c = fromChunk; c < starts_.size(); ++c) starts_[c] = starts_[c] - removed + added;
    size_ = size_ - removed + added;
}

std::vector<std::string> LedgerLines::toVector() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for (const auto& chunk : spine_) out.insert(out.end(), chunk->lines.begin(), chunk->lines.end());
    return out;
}

// A count per group, not per chunk: the chunks stay where the groups hold them.
LedgerLines::LedgerLines(const LedgerLines& other)
    : groups_(other.groups_), groupStarts_(other.groupStarts_), spine_(other.spine_), starts_(other.starts_),
      size_(other.size_) {}

std::uint64_t LedgerLines::hashChunks(std::size_t first, std::size_t count, std::uint64_t value) const {
    // Over a block of chunks, first the low byte each meets: a tabled chunk hands on the
    // low byte it leaves through `next`, a short chain of small look-ups, and its `rest`
    // entry is asked for as soon as its low byte is known. Then the running value takes
    // each chunk's power and rest, by then at hand, instead of waiting on every table's
    // miss in turn. Chunks and tables further on are asked for ahead.
    constexpr std::size_t block = 32;
    constexpr std::size_t ahead = 8;
    const std::size_t end = first + count;
    std::array<const Chunk::Table*, block> tables;
    std::array<std::uint64_t, block> powers;
    std::array<std::uint64_t, block> rests;
    std::array<std::uint8_t, block> lows;
    for (std::size_t c = first; c < end && c < first + 2 * ahead; ++c) __builtin_prefetch(spine_[c]);
    auto low = static_cast<std::uint8_t>(value);
    for (std::size_t from = first; from < end; from += block) {
        const std::size_t n = std::min(block, end - from);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t c = from + k;
            if (c + 2 * ahead < end) __builtin_prefetch(spine_[c + 2 * ahead]);
            if (c + ahead < end)
                if (const Chunk::Table* later = spine_[c + ahead]->table())
                    for (std::size_t line = 0; line < sizeof later->next; line += 64)
                        __builtin_prefetch(later->next.data() + line);
            const Chunk& chunk = *spine_[c];
            lows[k] = low;
            tables[k] = chunk.table();
            if (const Chunk::Table* table = tables[k]) {
                // A tabled chunk's count no longer matters, and a write would take its
                // line from the threads reading it.
                __builtin_prefetch(&table->rest[low]);
                powers[k] = table->power;
                low = table->next[low];
            } else {
                rests[k] = chunk.restFrom(low, powers[k]);
                low = static_cast<std::uint8_t>(rests[k]);
            }
        }
        for (std::size_t k = 0; k < n; ++k)
            value = powers[k] * (value - lows[k]) + (tables[k] != nullptr ? tables[k]->rest[lows[k]] : rests[k]);
    }
    return value;
}

std::uint64_t LedgerLines::hash(std::uint64_t value) const {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const Group& group = *groups_[g];
        if (const Chunk::Table* table = group.table()) {
            value = table->after(value);
        } else {
            // Only a hint for which groups deserve a table, as for chunks.
            group.hashes.store(group.hashes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            value = hashChunks(groupStarts_[g], group.chunks.size(), value);
        }
    }
    return value;
}

std::size_t LedgerLines::Chunk::heapBytes() const {
    std::size_t bytes = sizeof(Chunk) + lines.capacity() * sizeof(std::string);
    for (const std::string& line : lines)
        if (line.capacity() > 15) bytes += line.capacity() + 1;
    return bytes;
}

void LedgerLines::Chunk::forget() {
    // No one else holds the chunk, so nothing here races; the checks keep the common case,
    // a chunk being filled line by line, to a few plain loads.
    if (table_.load(std::memory_order_relaxed) != nullptr) delete table_.exchange(nullptr, std::memory_order_acq_rel);
    queued.store(false, std::memory_order_relaxed);
    hashes.store(0, std::memory_order_relaxed);
    measured_ = false;
    knownCount_ = 0;
    nextSlot_ = 0;
}

bool operator==(const LedgerLines& a, const LedgerLines& b) {
    if (a.size_ != b.size_) return false;
    if (a.spine_ == b.spine_) return true;
    auto there = b.begin();
    for (const std::string& line : a) {
        if (line != *there) return false;
        ++there;
    }
    return true;
}

bool operator==(const LedgerLines& a, const std::vector<std::string>& b) {
    if (a.size_ != b.size()) return false;
    std::size_t at = 0;
    for (const std::string& line : a)
        if (line != b[at++]) return false;
    return true;
}

} // namespace quorl::adapters
