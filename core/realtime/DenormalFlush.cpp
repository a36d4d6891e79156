/*
 * Sets the processor's denormal-flush bits on the calling thread for the lifetime of an object.
 * Each branch supplies the same four helpers, so the class below is written once; on other
 * processors the mode reads as 0 and writing does nothing.
 */
#include "core/realtime/DenormalFlush.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace quorl::realtime {

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kFlushBits = 0x8040;  // flush-to-zero (bit 15) and denormals-are-zero (bit 6)
std::uint64_t readMode() noexcept { return _mm_getcsr(); }
void writeMode(std::uint64_t mode) noexcept { _mm_setcsr(static_cast<unsigned>(mode)); }
std::uint64_t withFlush(std::uint64_t mode) noexcept { return mode | kFlushBits; }
// Both bits are required: a mode with 0x8000 alone masks to 0x8000, not 0x8040, and counts as not
// flushing.
bool flushing(std::uint64_t mode) noexcept { return (mode & kFlushBits) == kFlushBits; }
#elif defined(__aarch64__)
constexpr std::uint64_t kFlushBits = 1ull << 24;  // FPCR.FZ
std::uint64_t readMode() noexcept {
    std::uint64_t v;
    asm volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
void writeMode(std::uint64_t mode) noexcept { asm volatile("msr fpcr, %0" : : "r"(mode)); }
std::uint64_t withFlush(std::uint64_t mode) noexcept { return mode | kFlushBits; }
bool flushing(std::uint64_t mode) noexcept { return (mode & kFlushBits) != 0; }
#else
std::uint64_t readMode() noexcept { return 0; }
void writeMode(std::uint64_t) noexcept {}
std::uint64_t withFlush(std::uint64_t mode) noexcept { return mode; }
bool flushing(std::uint64_t) noexcept { return false; }
#endif

} // namespace

DenormalFlush::DenormalFlush() noexcept : saved_(readMode()) { writeMode(withFlush(saved_)); }

// The mode belongs to the thread, so destruction must happen on the constructing thread, innermost
// object first when they nest.
DenormalFlush::~DenormalFlush() { writeMode(saved_); }

bool DenormalFlush::active() noexcept { return flushing(readMode()); }

} // namespace quorl::realtime
