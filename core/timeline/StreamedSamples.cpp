#include "core/timeline/StreamedSamples.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quorl::timeline {

namespace {

constexpr std::uint64_t kStreamPage = 4096;
constexpr std::uint8_t kWindowResident = 1;

} // namespace

std::shared_ptr<StreamedSamples> StreamedSamples::map(const std::string& file, std::uint64_t frames,
                                                      std::uint32_t channels, std::uint64_t leftOffset,
                                                      std::uint64_t rightOffset) noexcept {
    if (frames == 0 || (channels != 1 && channels != 2) || leftOffset % kStreamPage != 0 || rightOffset % kStreamPage != 0)
        return nullptr;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    const std::uint64_t channelBytes = frames * sizeof(float);
    const std::uint64_t end = std::max(leftOffset, channels == 2 ? rightOffset : 0) + channelBytes;
    void* base = MAP_FAILED;
    if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= end)
        base = ::mmap(nullptr, end, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (base == MAP_FAILED) return nullptr;
    // No advice on the order of reading, and no request to read ahead: the kernel's own
    // read-around of a fault reads a file's pages into its cache in large blocks of memory,
    // where a request to read ahead (or reading with random advice) reads them a page at a
    // time, scattered over memory. The render reads a block's samples from 128 streams at
    // once, and from those scattered pages it ran at two thirds of its speed from pages just
    // written, for as long as the file stayed in the cache.
#ifdef MADV_NOHUGEPAGE
    // Where the file's cache holds huge pages, a fault would map 2 MiB of a channel at once:
    // a window is the unit the memory follows.
    (void)::madvise(base, end, MADV_NOHUGEPAGE);
#endif
    try {
        std::shared_ptr<StreamedSamples> samples(new StreamedSamples());
        samples->base_ = base;
        samples->bytes_ = end;
        samples->frames_ = frames;
        samples->left_ = reinterpret_cast<const float*>(static_cast<const char*>(base) + leftOffset);
        samples->right_ = channels == 2 ? reinterpret_cast<const float*>(static_cast<const char*>(base) + rightOffset)
                                        : samples->left_;
        samples->windowCount_ = (frames + kWindowFrames - 1) / kWindowFrames;
        samples->windows_ = std::make_unique<Window[]>(samples->windowCount_);
        return samples;
    } catch (...) {
        ::munmap(base, end);
        return nullptr;
    }
}

StreamedSamples::~StreamedSamples() {
    if (base_ != nullptr) ::munmap(base_, bytes_);  // unlocks what was locked
}

void StreamedSamples::range(std::uint64_t from, std::uint64_t count, std::uint64_t& first,
                            std::uint64_t& last) const noexcept {
    const std::uint64_t start = std::min(from, frames_);
    const std::uint64_t end = std::min(frames_, start + std::min(count, frames_ - start));
    first = start / kWindowFrames;
    last = end == start ? first : (end - 1) / kWindowFrames + 1;  // one past
}

bool StreamedSamples::pin(std::uint64_t from, std::uint64_t count) const noexcept {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    range(from, count, first, last);
    for (std::uint64_t w = first; w < last; ++w) windows_[w].readers.fetch_add(1, std::memory_order_seq_cst);
    for (std::uint64_t w = first; w < last; ++w) {
        if (windows_[w].state.load(std::memory_order_seq_cst) != kWindowResident) {
            for (std::uint64_t u = first; u < last; ++u)
                windows_[u].readers.fetch_sub(1, std::memory_order_release);
            return false;
        }
    }
    return true;
}

void StreamedSamples::unpin(std::uint64_t from, std::uint64_t count) const noexcept {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    range(from, count, first, last);
    for (std::uint64_t w = first; w < last; ++w) windows_[w].readers.fetch_sub(1, std::memory_order_release);
}

namespace {

// Maps in the pages of [at, at + bytes) for reading, in one call where the kernel can, else by
// reading a byte of each.
void bringIn(char* at, std::size_t bytes) noexcept {
    if (::madvise(at, bytes, MADV_POPULATE_READ) == 0) return;
    volatile char sink = 0;
    for (std::size_t b = 0; b < bytes; b += kStreamPage) sink = sink + at[b];
    (void)sink;
}

} // namespace

void StreamedSamples::hold(std::uint64_t from, std::uint64_t count) const noexcept {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    range(from, count, first, last);
    for (std::uint64_t w = first; w < last; ++w) {
        Window& window = windows_[w];
        window.readers.fetch_add(1, std::memory_order_seq_cst);
        if (window.state.load(std::memory_order_seq_cst) == kWindowResident ||
            window.touched.load(std::memory_order_relaxed) != 0)
            continue;
        eachPart(w, w + 1, [](char* at, std::size_t bytes) { bringIn(at, bytes); });
        window.touched.store(1, std::memory_order_relaxed);
    }
}

template <typename Each>
void StreamedSamples::eachPart(std::uint64_t first, std::uint64_t last, Each each) const noexcept {
    const std::uint64_t from = first * kWindowFrames;
    const std::uint64_t to = std::min(frames_, last * kWindowFrames);
    auto part = [&](const float* channel) {
        const auto start = reinterpret_cast<std::uintptr_t>(channel + from);
        const auto end = reinterpret_cast<std::uintptr_t>(channel + to);
        const std::uintptr_t page = start & ~(kStreamPage - 1);
        each(reinterpret_cast<char*>(page), static_cast<std::size_t>(end - page));
    };
    part(left_);
    if (stereo()) part(right_);
}

void StreamedSamples::makeResident(std::uint64_t window, std::uint64_t count, bool lock) const noexcept {
    const std::uint64_t end = std::min(windowCount_, window + std::min(count, windowCount_));
    std::lock_guard guard(mutex_);
    for (std::uint64_t i = window; i < end;) {
        if (windows_[i].state.load(std::memory_order_relaxed) == kWindowResident) {
            ++i;
            continue;
        }
        std::uint64_t j = i + 1;
        while (j < end && windows_[j].state.load(std::memory_order_relaxed) != kWindowResident) ++j;
        // Locking keeps the pages in under memory pressure; where the limit on locked memory
        // refuses, reading every page brings them in all the same.
        bool locked = lock;
        eachPart(i, j, [&](char* at, std::size_t bytes) {
            if (locked && ::mlock(at, bytes) != 0) locked = false;
            bringIn(at, bytes);
        });
        if (lock && !locked) eachPart(i, j, [](char* at, std::size_t bytes) { (void)::munlock(at, bytes); });
        for (std::uint64_t k = i; k < j; ++k) {
            Window& w = windows_[k];
            // Pages a release left locked stay so until their give-back unlocks them.
            w.locked = locked || (!lock && w.locked);
            w.touched.store(1, std::memory_order_relaxed);
            w.state.store(kWindowResident, std::memory_order_seq_cst);
        }
        i = j;
    }
}

// The ranges of one give-back, dropped together. Dropping a range interrupts every thread of
// the process that may hold its translations, once a request: one request on the process
// itself takes all of them, where a request a range interrupted a fast reader some hundred
// times a second for each track it plays. A system that refuses such a request gets one a
// range, as it always could.
class StreamedSamples::PageDrops {
public:
    PageDrops() = default;
    PageDrops(const PageDrops&) = delete;
    PageDrops& operator=(const PageDrops&) = delete;
    ~PageDrops() { drop(); }

    void add(char* at, std::size_t bytes) noexcept {
        try {
            ranges_.push_back({at, bytes});
        } catch (...) {
            (void)::madvise(at, bytes, MADV_DONTNEED);
        }
    }

    void drop() noexcept {
        for (std::size_t i = 0; i < ranges_.size(); i += kMostRanges) {
            const std::size_t n = std::min(kMostRanges, ranges_.size() - i);
            std::size_t bytes = 0;
            for (std::size_t k = i; k < i + n; ++k) bytes += ranges_[k].iov_len;
            if (!refused_.load(std::memory_order_relaxed)) {
                const ssize_t done = ::process_madvise(kThisProcess, ranges_.data() + i, n, MADV_DONTNEED, 0);
                if (done >= 0 && static_cast<std::size_t>(done) == bytes) continue;
                if (done < 0) refused_.store(true, std::memory_order_relaxed);
            }
            // Dropping a range twice is harmless: what the request did not reach goes now.
            for (std::size_t k = i; k < i + n; ++k) (void)::madvise(ranges_[k].iov_base, ranges_[k].iov_len, MADV_DONTNEED);
        }
        ranges_.clear();
    }

private:
    static constexpr std::size_t kMostRanges = 1024;  // what one request may carry
    static constexpr int kThisProcess = -10001;       // the process itself, without a descriptor
    static inline std::atomic<bool> refused_{false};
    std::vector<iovec> ranges_;
};

void StreamedSamples::dropRun(std::uint64_t first, std::uint64_t last, PageDrops& drops) const noexcept {
    bool locked = false;
    for (std::uint64_t k = first; k < last; ++k) locked = locked || windows_[k].locked;
    eachPart(first, last, [&](char* at, std::size_t bytes) {
        if (locked) (void)::munlock(at, bytes);
        drops.add(at, bytes);
    });
    // Under the lock until the drops are made, so nothing makes these windows resident first.
    for (std::uint64_t k = first; k < last; ++k) {
        windows_[k].locked = false;
        windows_[k].touched.store(0, std::memory_order_relaxed);
    }
}

void StreamedSamples::release(std::uint64_t window) const noexcept {
    if (window >= windowCount_) return;
    std::lock_guard lock(mutex_);
    windows_[window].state.store(0, std::memory_order_seq_cst);
}

namespace {

// Calls drop(first, last) for each run [first, last) of windows below `count` that `takes`
// accepts and that is at least `least` long.
template <typename Takes, typename Drop>
void eachRun(std::uint64_t count, std::uint64_t least, Takes takes, Drop drop) {
    std::uint64_t i = 0;
    while (i < count) {
        if (!takes(i)) {
            ++i;
            continue;
        }
        std::uint64_t j = i + 1;
        while (j < count && takes(j)) ++j;
        if (j - i >= least) drop(i, j);
        i = j;
    }
}

} // namespace

template <typename Takes>
void StreamedSamples::giveBack(std::span<const StreamedSamples* const> all, std::uint64_t least, Takes takes) noexcept {
    // Each group's locks are held from the look at its windows until their pages are gone
    // (the locks are taken one at a time elsewhere, so holding several cannot deadlock).
    constexpr std::size_t kGroup = 64;
    for (std::size_t from = 0; from < all.size(); from += kGroup) {
        std::array<std::unique_lock<std::mutex>, kGroup> locks;
        PageDrops drops;
        for (std::size_t g = 0; g < kGroup && from + g < all.size(); ++g) {
            const StreamedSamples& samples = *all[from + g];
            locks[g] = std::unique_lock(samples.mutex_);
            eachRun(
                samples.windowCount_, std::max<std::uint64_t>(least, 1),
                [&](std::uint64_t i) { return takes(samples, i); },
                [&](std::uint64_t first, std::uint64_t last) { samples.dropRun(first, last, drops); });
        }
        drops.drop();
    }
}

void StreamedSamples::giveBackRead(std::span<const StreamedSamples* const> all, std::uint64_t run) noexcept {
    // A reader's sequentially consistent pin comes before its look at the state: a window
    // seen absent and unread here stays unread until the state says resident again.
    giveBack(all, run, [](const StreamedSamples& s, std::uint64_t i) { return s.givesBack(i); });
}

void StreamedSamples::giveBackAbsent(std::span<const StreamedSamples* const> all) noexcept {
    giveBack(all, 1, [](const StreamedSamples& s, std::uint64_t i) {
        return s.windows_[i].state.load(std::memory_order_relaxed) != kWindowResident &&
               s.windows_[i].readers.load(std::memory_order_seq_cst) == 0;
    });
}

void StreamedSamples::giveBackRead(std::uint64_t run) const noexcept {
    const StreamedSamples* self = this;
    giveBackRead(std::span<const StreamedSamples* const>(&self, 1), run);
}

bool StreamedSamples::resident(std::uint64_t window) const noexcept {
    return window < windowCount_ && windows_[window].state.load(std::memory_order_acquire) == kWindowResident;
}

bool StreamedSamples::givesBack(std::uint64_t window) const noexcept {
    if (window >= windowCount_) return false;
    const Window& w = windows_[window];
    return w.state.load(std::memory_order_relaxed) != kWindowResident &&
           w.touched.load(std::memory_order_relaxed) != 0 && w.readers.load(std::memory_order_seq_cst) == 0;
}

std::uint64_t StreamedSamples::residentWindows() const noexcept {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < windowCount_; ++i) n += resident(i) ? 1 : 0;
    return n;
}

} // namespace quorl::timeline
