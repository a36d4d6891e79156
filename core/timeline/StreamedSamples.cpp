#include "core/timeline/StreamedSamples.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
    // The streaming side says what to read: the kernel's own read-ahead around a fault would
    // bring in pages nothing asked for.
    (void)::madvise(base, end, MADV_RANDOM);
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
        eachPart(w, [](char* at, std::size_t bytes) { bringIn(at, bytes); });
        window.touched.store(1, std::memory_order_relaxed);
    }
}

template <typename Each>
void StreamedSamples::eachPart(std::uint64_t window, Each each) const noexcept {
    const std::uint64_t from = window * kWindowFrames;
    const std::uint64_t frames = std::min(kWindowFrames, frames_ - from);
    auto part = [&](const float* channel) {
        const auto start = reinterpret_cast<std::uintptr_t>(channel + from);
        const auto end = reinterpret_cast<std::uintptr_t>(channel + from + frames);
        const std::uintptr_t page = start & ~(kStreamPage - 1);
        each(reinterpret_cast<char*>(page), static_cast<std::size_t>(end - page));
    };
    part(left_);
    if (stereo()) part(right_);
}

void StreamedSamples::readAhead(std::uint64_t window) const noexcept {
    if (window >= windowCount_) return;
    eachPart(window, [](char* at, std::size_t bytes) { (void)::madvise(at, bytes, MADV_WILLNEED); });
}

void StreamedSamples::makeResident(std::uint64_t window) const noexcept {
    if (window >= windowCount_) return;
    std::lock_guard lock(mutex_);
    Window& w = windows_[window];
    if (w.state.load(std::memory_order_relaxed) == kWindowResident) return;
    // Locking keeps the pages in under memory pressure; where the limit on locked memory
    // refuses, reading every page brings them in all the same.
    bool locked = true;
    eachPart(window, [&](char* at, std::size_t bytes) {
        if (locked && ::mlock(at, bytes) != 0) locked = false;
        bringIn(at, bytes);
    });
    if (!locked) eachPart(window, [](char* at, std::size_t bytes) { (void)::munlock(at, bytes); });
    w.locked = locked;
    w.touched.store(1, std::memory_order_relaxed);
    w.state.store(kWindowResident, std::memory_order_seq_cst);
}

void StreamedSamples::drop(std::uint64_t window) const noexcept {
    Window& w = windows_[window];
    eachPart(window, [&](char* at, std::size_t bytes) {
        if (w.locked) (void)::munlock(at, bytes);
        (void)::madvise(at, bytes, MADV_DONTNEED);
    });
    w.locked = false;
    w.touched.store(0, std::memory_order_relaxed);
}

void StreamedSamples::release(std::uint64_t window) const noexcept {
    if (window >= windowCount_) return;
    std::lock_guard lock(mutex_);
    Window& w = windows_[window];
    if (w.state.load(std::memory_order_relaxed) != kWindowResident) return;
    w.state.store(0, std::memory_order_seq_cst);
    if (w.readers.load(std::memory_order_seq_cst) == 0) drop(window);  // else touched: a later give-back
}

void StreamedSamples::giveBackRead() const noexcept {
    std::lock_guard lock(mutex_);
    for (std::uint64_t i = 0; i < windowCount_; ++i) {
        Window& w = windows_[i];
        if (w.state.load(std::memory_order_relaxed) == kWindowResident || w.touched.load(std::memory_order_relaxed) == 0)
            continue;
        if (w.readers.load(std::memory_order_seq_cst) == 0) drop(i);
    }
}

void StreamedSamples::giveBackAbsent() const noexcept {
    std::lock_guard lock(mutex_);
    // Runs of absent windows go in one call each.
    std::uint64_t i = 0;
    while (i < windowCount_) {
        if (windows_[i].state.load(std::memory_order_relaxed) == kWindowResident ||
            windows_[i].readers.load(std::memory_order_seq_cst) != 0) {
            ++i;
            continue;
        }
        std::uint64_t j = i;
        while (j < windowCount_ && windows_[j].state.load(std::memory_order_relaxed) != kWindowResident &&
               windows_[j].readers.load(std::memory_order_seq_cst) == 0) {
            windows_[j].touched.store(0, std::memory_order_relaxed);
            ++j;
        }
        const std::uint64_t from = i * kWindowFrames;
        const std::uint64_t to = std::min(frames_, j * kWindowFrames);
        auto run = [&](const float* channel) {
            const auto start = reinterpret_cast<std::uintptr_t>(channel + from) & ~(kStreamPage - 1);
            const auto end = reinterpret_cast<std::uintptr_t>(channel + to);
            (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        };
        run(left_);
        if (stereo()) run(right_);
        i = j;
    }
}

bool StreamedSamples::resident(std::uint64_t window) const noexcept {
    return window < windowCount_ && windows_[window].state.load(std::memory_order_acquire) == kWindowResident;
}

std::uint64_t StreamedSamples::residentWindows() const noexcept {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < windowCount_; ++i) n += resident(i) ? 1 : 0;
    return n;
}

} // namespace quorl::timeline
