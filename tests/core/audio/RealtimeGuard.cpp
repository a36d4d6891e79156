#include "tests/core/audio/RealtimeGuard.h"

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Per thread, so the counters see only the guarded thread's calls.
thread_local bool tGuarded = false;
thread_local std::uint64_t tAllocations = 0;
thread_local std::uint64_t tFrees = 0;
thread_local std::uint64_t tLocks = 0;

void* allocate(std::size_t size, std::size_t alignment) {
    if (tGuarded) ++tAllocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
        p = nullptr;
    }
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    if (tGuarded) ++tFrees;
    std::free(p);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

// The linker sends every pthread_mutex_lock of this program's own objects (std::mutex
// included) here.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (tGuarded) ++tLocks;
    return __real_pthread_mutex_lock(mutex);
}

// A wait on a semaphore blocks as a lock does (the render threads sleep on one): counted
// with the locks.
extern "C" int __real_sem_wait(sem_t* semaphore);
extern "C" int __wrap_sem_wait(sem_t* semaphore) {
    if (tGuarded) ++tLocks;
    return __real_sem_wait(semaphore);
}

namespace quorl::test {

RealtimeGuard::RealtimeGuard() noexcept
    : allocationsAtStart_(tAllocations), freesAtStart_(tFrees), locksAtStart_(tLocks) {
    tGuarded = true;
}

RealtimeGuard::~RealtimeGuard() { tGuarded = false; }

std::uint64_t RealtimeGuard::allocations() const noexcept { return tAllocations - allocationsAtStart_; }
std::uint64_t RealtimeGuard::frees() const noexcept { return tFrees - freesAtStart_; }
std::uint64_t RealtimeGuard::locks() const noexcept { return tLocks - locksAtStart_; }

} // namespace quorl::test
