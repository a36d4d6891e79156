#include "core/adapters/LedgerLines.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

} // namespace

// One queue for every ledger in the process: filling a table takes milliseconds, and it
// must never be a commit that waits for one.
class LedgerLines::TableWorker {
public:
    static TableWorker& instance() {
        static TableWorker worker;
        return worker;
    }
    void add(std::vector<std::shared_ptr<const Chunk>> chunks) {
        {
            std::lock_guard guard(lock_);
            if (stop_) return;
            for (auto& chunk : chunks) queue_.push_back(std::move(chunk));
            if (threads_.empty())
                for (unsigned k = 0; k < threadCount(); ++k) threads_.emplace_back([this] { run(); });
        }
        wake_.notify_all();
    }
    ~TableWorker() {
        std::deque<std::shared_ptr<const Chunk>> left;
        {
            std::lock_guard guard(lock_);
            stop_ = true;
            left.swap(queue_);
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    TableWorker() = default;
    // A project's first body needs a table for every chunk before keyframes stop hashing
    // it plainly, about 80 passes over the body: one thread alone falls behind a run of
    // commits right after an open, so a few share the queue while leaving cores to the rest.
    static unsigned threadCount() {
        const unsigned cores = std::thread::hardware_concurrency();
        return std::clamp(cores / 4, 1u, kMaxThreads);
    }
    static constexpr unsigned kMaxThreads = 3;
    void run() {
        // Below the program's other threads: the tables only make later keyframes cheaper.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            std::shared_ptr<const Chunk> chunk = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // A chunk only the queue held belongs to no list any more.
            if (chunk.use_count() > 1) chunk->fillTable();
            chunk.reset();
            lock.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<const Chunk>> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

void LedgerLines::Chunk::fillTable() const {
    if (tabled()) return;
    auto table = std::make_unique<Table>();
    std::uint64_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    table->power = ledgerLinesPower(kLedgerFnvPrime, bytes);
    // Eight chains at once: each waits on its own multiply, so together they keep the
    // multiplier busy where one chain leaves it idle.
    constexpr std::size_t lanes = 8;
    for (std::size_t base = 0; base < 256; base += lanes) {
        std::uint64_t h[lanes];
        for (std::size_t k = 0; k < lanes; ++k) h[k] = base + k;
        const auto step = [&](unsigned char c) {
            for (std::size_t k = 0; k < lanes; ++k) h[k] = (h[k] ^ c) * kLedgerFnvPrime;
        };
        for (const std::string& line : lines) {
            for (unsigned char c : line) step(c);
            step(0xFF);
        }
        for (std::size_t k = 0; k < lanes; ++k) table->rest[base + k] = h[k];
    }
    const Table* none = nullptr;
    if (table_.compare_exchange_strong(none, table.get(), std::memory_order_acq_rel)) table.release();
}

void LedgerLines::tableInBackground(std::uint32_t minHashes) const {
    std::vector<std::shared_ptr<const Chunk>> chunks;
    for (const auto& chunk : spine_)
        if (chunk->hashes.load(std::memory_order_relaxed) >= minHashes && !chunk->tabled() &&
            !chunk->queued.exchange(true))
            chunks.push_back(chunk);
    if (!chunks.empty()) TableWorker::instance().add(std::move(chunks));
}

void LedgerLines::tableNow() const {
    for (const auto& chunk : spine_) chunk->fillTable();
}

std::uint64_t LedgerLines::Chunk::hash(std::uint64_t value) const {
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const std::uint64_t high = value - low;
    hashes.fetch_add(1, std::memory_order_relaxed);
    if (const Table* table = table_.load(std::memory_order_acquire)) return table->power * high + table->rest[low];
    std::lock_guard guard(lock_);
    if (!measured_) {
        std::uint64_t bytes = 0;
        for (const std::string& line : lines) bytes += line.size() + 1;
        power_ = ledgerLinesPower(kLedgerFnvPrime, bytes);
        measured_ = true;
    }
    for (std::size_t i = 0; i < knownCount_; ++i)
        if (known_[i].low == low) return power_ * high + known_[i].rest;
    // Started from the low byte alone, the hash gives K(low) itself.
    std::uint64_t rest = low;
    for (const std::string& line : lines) {
        rest = ledgerFnv1a(rest, line);
        rest = ledgerFnv1a(rest, ledgerLinesSeparator);
    }
    known_[nextSlot_] = Known{low, rest};
    nextSlot_ = (nextSlot_ + 1) % kKnown;
    knownCount_ = std::min(knownCount_ + 1, kKnown);
    return power_ * high + rest;
}

LedgerLines::LedgerLines(std::vector<std::string>&& lines) {
    // Straight into chunks of their own, a move a line: a read of a ledger text fills its
    // keyframes this way.
    spine_.reserve((lines.size() + kChunkLines - 1) / kChunkLines);
    for (std::size_t from = 0; from < lines.size(); from += kChunkLines) {
        const std::size_t to = std::min(lines.size(), from + kChunkLines);
        auto chunk = std::make_shared<Chunk>();
        chunk->lines.reserve(kChunkLines);
        std::move(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(to),
                  std::back_inserter(chunk->lines));
        spine_.push_back(std::move(chunk));
        starts_.push_back(from);
    }
    size_ = lines.size();
    lines.clear();
}

LedgerLines::Chunk& LedgerLines::own(std::size_t chunk) {
    std::shared_ptr<Chunk>& slot = spine_[chunk];
#if defined(__SANITIZE_THREAD__)
    // The thread checker does not follow fences: under it a chunk is always copied before
    // it is written, which is as correct and only slower.
    slot = std::make_shared<Chunk>(slot->lines);
#else
    if (slot.use_count() > 1) {
        slot = std::make_shared<Chunk>(slot->lines);
    } else {
        // Pairs with the release of the last other owner, so its reads come first.
        std::atomic_thread_fence(std::memory_order_acquire);
        // What the memo knew is about the lines before this write.
        slot->forget();
    }
#endif
    return *slot;
}

void LedgerLines::push_back(std::string line) {
    if (spine_.empty() || spine_.back()->lines.size() >= kChunkLines) {
        // A chunk of its own from the start: a read fills its keyframes this way.
        auto chunk = std::make_shared<Chunk>();
        chunk->lines.reserve(kChunkLines);
        chunk->lines.push_back(std::move(line));
        spine_.push_back(std::move(chunk));
        starts_.push_back(size_);
    } else {
        own(spine_.size() - 1).lines.push_back(std::move(line));
    }
    ++size_;
}

void LedgerLines::restart(std::size_t fromChunk) {
    starts_.resize(spine_.size());
    std::size_t at = fromChunk == 0 ? 0 : starts_[fromChunk - 1] + spine_[fromChunk - 1]->lines.size();
    for (std::size_t c = fromChunk; c < spine_.size(); ++c) {
        starts_[c] = at;
        at += spine_[c]->lines.size();
    }
    size_ = at;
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
        // Lines replaced one for one stay where they are, in the chunks' own copies.
        std::size_t chunk = first;
        for (std::size_t i = 0; i < removed; ++i) {
            const std::size_t at = start + i;
            while (at >= starts_[chunk] + spine_[chunk]->lines.size()) ++chunk;
            Chunk& mine = own(chunk);
            mine.lines[at - starts_[chunk]] = lines[i];
        }
        return;
    }
    std::vector<std::string> merged;
    merged.reserve(lines.size() + (last - first + 1) * kChunkLines);
    for (std::size_t c = first; c <= last; ++c) {
        const bool alone = spine_[c].use_count() == 1;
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
    std::vector<std::shared_ptr<Chunk>> pieces;
    const std::size_t count = (merged.size() + kChunkLines - 1) / kChunkLines;
    for (std::size_t k = 0; k < count; ++k) {
        // Even pieces, so a chunk that overflows by one line does not leave a chunk of one.
        const std::size_t begin = merged.size() * k / count;
        const std::size_t end = merged.size() * (k + 1) / count;
        auto piece = std::make_shared<Chunk>();
        piece->lines.reserve(kChunkLines);
        std::move(merged.begin() + static_cast<std::ptrdiff_t>(begin), merged.begin() + static_cast<std::ptrdiff_t>(end),
                  std::back_inserter(piece->lines));
        pieces.push_back(std::move(piece));
    }
    spine_.erase(spine_.begin() + static_cast<std::ptrdiff_t>(first), spine_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    spine_.insert(spine_.begin() + static_cast<std::ptrdiff_t>(first), pieces.begin(), pieces.end());
    restart(first);
}

std::vector<std::string> LedgerLines::toVector() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for (const auto& chunk : spine_) out.insert(out.end(), chunk->lines.begin(), chunk->lines.end());
    return out;
}

std::uint64_t LedgerLines::hash(std::uint64_t value) const {
    for (const auto& chunk : spine_) value = chunk->hash(value);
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
