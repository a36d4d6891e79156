#include "tests/core/audio/RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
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

// The program defines pthread_mutex_lock and sem_wait itself and exports them, so every call
// from the engine's shared libraries and the program's own code (std::mutex included) comes
// here first and goes on to the definition this one hides (the C library's, or a sanitizer's
// interceptor). Each is looked up once, without a lock or an allocation of operator new.
namespace {

using MutexLock = int(pthread_mutex_t*) noexcept;
using SemaphoreWait = int(sem_t*);

template <typename Function>
Function* hiddenDefinition(std::atomic<Function*>& slot, const char* name) {
    Function* function = slot.load(std::memory_order_acquire);
    if (function != nullptr) return function;
    function = reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
    if (function == nullptr) std::abort();
    slot.store(function, std::memory_order_release);
    return function;
}

constinit std::atomic<MutexLock*> gMutexLock{nullptr};
constinit std::atomic<SemaphoreWait*> gSemaphoreWait{nullptr};

} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    if (tGuarded) ++tLocks;
    return hiddenDefinition(gMutexLock, "pthread_mutex_lock")(mutex);
}

// A wait on a semaphore blocks as a lock does (the render threads sleep on one): counted
// with the locks.
extern "C" int sem_wait(sem_t* semaphore) {
    if (tGuarded) ++tLocks;
    return hiddenDefinition(gSemaphoreWait, "sem_wait")(semaphore);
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
