/*
 * Moves framed messages over a stream socket, packs and unpacks their payloads, shares one memory
 * block between two processes and spawns the program on the other end. A Writer's bytes become the
 * payload of `sendFrame`; what `receiveFrame` delivers is decoded by a Reader, whose good flag
 * tells whether the payload was long enough. The block has to be created, sized by `mapBlock` and
 * stamped by `prepareBlock` before `spawnHost` hands its descriptor on, because the other side
 * checks the stamp with `blockMatches`. After that `waitChange` and `wake` pass control back and
 * forth on words inside the block. Between calls the code here keeps no state of its own but the
 * launch counter.
 */
#include "core/platform/plugins/remote/RemoteProtocol.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace quorl::platform::remote {

namespace {

// Integers and doubles are copied to the wire and the block as they lie in memory, with no byte
// swapping anywhere.
static_assert(std::endian::native == std::endian::little, "the protocol is little-endian");
// The block's words are plain integers, so their natural alignment has to be enough for atomic
// access.
static_assert(std::atomic_ref<std::uint32_t>::required_alignment <= alignof(std::uint32_t));

// Three 32-bit words: length, message, request id. The length word does not count itself, hence 12
// here against kMinFrameLength of 8.
constexpr std::size_t kHeaderBytes = 12;
// How much of a payload is read before the buffer grows again.
constexpr std::size_t kReadChunk = 64 * 1024;

// Makes names differ between launches of one process; the process id in the name separates
// processes.
std::atomic<std::uint64_t> gLaunchCounter{0};

// The C library has no wrapper for this call. It returns -1 and sets errno on failure.
long futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout, std::uint32_t mask) noexcept {
    return syscall(SYS_futex, word, op, value, timeout, nullptr, mask);
}

// A stream socket may deliver fewer bytes than asked for, so this loops until `count` have
// arrived. A count of 0 succeeds without touching the socket.
bool readAll(int socket, std::uint8_t* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = recv(socket, into + got, count - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // The peer closed its end, possibly in the middle of a frame.
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Copied rather than dereferenced, since a byte buffer promises no 4-byte alignment.
std::uint32_t readWord(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

std::uint32_t loadAcquire(const std::uint32_t& word) noexcept {
    // atomic_ref needs a non-const object here; the load itself writes nothing.
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load(std::memory_order_acquire);
}

// Whoever reads the new value through `loadAcquire` also sees every plain write made before this
// store.
void storeRelease(std::uint32_t& word, std::uint32_t value) noexcept {
    std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
}

// Releases like `storeRelease` and also takes its place in the single order of all sequentially
// consistent operations.
void storeSequential(std::uint32_t& word, std::uint32_t value) noexcept {
    std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_seq_cst);
}

// Must stay the clock that the futex wait in `waitChange` uses, since deadlines are built from
// these ticks. Changes to the wall clock do not move it.
std::uint64_t hostTicks() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// A duration, not a deadline: add it to `hostTicks()` before passing it to `waitChange`, where a
// bare 0 would mean waiting without limit. 0.5 gives 500,000,000.
std::uint64_t ticksForSeconds(double seconds) noexcept {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return static_cast<std::uint64_t>(seconds * 1e9);
}

// The kernel compares the word with `value` again before it sleeps, so a change made between the
// load and the futex call is not missed. The loop absorbs wakes that come without a change.
bool waitChange(std::uint32_t& word, std::uint32_t value, std::uint64_t deadline) noexcept {
    while (loadAcquire(word) == value) {
        long result;
        if (deadline != 0) {
            // A deadline of 2,500,000,000 splits into 2 s and 500,000,000 ns.
            if (hostTicks() >= deadline) return false;
            // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time unless told otherwise.
            const timespec until{static_cast<time_t>(deadline / 1000000000u), static_cast<long>(deadline % 1000000000u)};
            result = futex(&word, FUTEX_WAIT_BITSET, value, &until, FUTEX_BITSET_MATCH_ANY);
            // One last look, so that a change arriving together with the timeout still counts as a
            // change.
            if (result == -1 && errno == ETIMEDOUT) return loadAcquire(word) != value;
        } else {
            result = futex(&word, FUTEX_WAIT_BITSET, value, nullptr, FUTEX_BITSET_MATCH_ANY);
        }
        // A wake, a changed word (EAGAIN) or an interruption: look at the word again.
    }
    return true;
}

// The operation lacks the private flag, matching the wait; with it, a waiter in another process
// would not be found. The caller stores the new value first, or the waiter sees the old one and
// sleeps again.
void wake(std::uint32_t& word) noexcept { futex(&word, FUTEX_WAKE, 1, nullptr, 0); }

bool sendFrame(int socket, Message message, std::uint32_t requestId, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxFrameLength - kMinFrameLength) return false;
    // Header and payload share one buffer and leave in order. A 5-byte payload gives a length word
    // of 13 and 17 bytes on the wire; an empty one gives 8 and 12.
    std::vector<std::uint8_t> frame(kHeaderBytes + payload.size());
    const std::uint32_t header[3] = {static_cast<std::uint32_t>(payload.size() + kMinFrameLength),
                                     static_cast<std::uint32_t>(message), requestId};
    std::memcpy(frame.data(), header, kHeaderBytes);
    if (!payload.empty()) std::memcpy(frame.data() + kHeaderBytes, payload.data(), payload.size());
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // A send may accept only part of the frame; the next pass continues from `sent`.
        const ssize_t n = send(socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// `message` and `requestId` are set only on success. After a failure `payload` may hold part of a
// frame and must not be decoded.
bool receiveFrame(int socket, Message& message, std::uint32_t& requestId, std::vector<std::uint8_t>& payload) {
    std::uint8_t header[kHeaderBytes];
    if (!readAll(socket, header, kHeaderBytes)) return false;
    const std::uint32_t length = readWord(header);
    if (length < kMinFrameLength || length > kMaxFrameLength) return false;
    const std::size_t expected = length - kMinFrameLength;
    payload.clear();
    while (payload.size() < expected) {
        const std::size_t had = payload.size();
        // A payload of 150,000 bytes is read in steps of 65,536, 65,536 and 18,928.
        payload.resize(had + std::min(kReadChunk, expected - had));
        if (!readAll(socket, payload.data() + had, payload.size() - had)) return false;
    }
    message = static_cast<Message>(readWord(header + 4));
    requestId = readWord(header + 8);
    return true;
}

Writer& Writer::u32(std::uint32_t value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + 4);
    return *this;
}

Writer& Writer::i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }

Writer& Writer::f64(double value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + 8);
    return *this;
}

// "ab" takes six bytes, the count 2 and the two letters; an empty text takes four.
Writer& Writer::text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

Writer& Writer::blob(std::span<const std::uint8_t> value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

// `position_` never passes the payload's size, so the subtraction cannot wrap, whereas adding an
// untrusted count to the position could. A failed read leaves the position where it was.
bool Reader::take(void* out, std::size_t count) noexcept {
    if (!good_ || payload_.size() - position_ < count) {
        good_ = false;
        return false;
    }
    if (count != 0) std::memcpy(out, payload_.data() + position_, count);
    position_ += count;
    return true;
}

std::uint32_t Reader::u32() noexcept {
    std::uint32_t value = 0;
    return take(&value, 4) ? value : 0;
}

std::int32_t Reader::i32() noexcept { return static_cast<std::int32_t>(u32()); }

double Reader::f64() noexcept {
    double value = 0;
    return take(&value, 8) ? value : 0.0;
}

std::string Reader::text() {
    const std::uint32_t count = u32();
    // The count is checked against the bytes left before anything is allocated, so a huge count
    // costs nothing. If the count itself could not be read, `good_` is already clear.
    if (!good_ || payload_.size() - position_ < count) {
        good_ = false;
        return {};
    }
    std::string value(reinterpret_cast<const char*>(payload_.data() + position_), count);
    position_ += count;
    return value;
}

std::vector<std::uint8_t> Reader::blob() {
    const std::uint32_t count = u32();
    // With a count of 3 and only 2 bytes left, the result is empty and the Reader stays failed.
    if (!good_ || payload_.size() - position_ < count) {
        good_ = false;
        return {};
    }
    std::vector<std::uint8_t> value(payload_.begin() + static_cast<std::ptrdiff_t>(position_),
                                    payload_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    return value;
}

std::string sharedMemoryName(pid_t pid, std::uint64_t counter) {
    return "/qrph." + std::to_string(pid) + "." + std::to_string(counter);
}

// The caller owns the descriptor. The object has no size until `mapBlock` is called with `resize`.
int createSharedMemory() {
    const std::string name = sharedMemoryName(getpid(), gLaunchCounter.fetch_add(1, std::memory_order_relaxed));
    // O_EXCL makes a name that already exists an error instead of opening someone else's object.
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    shm_unlink(name.c_str());
    return descriptor;
}

// Without `resize` the object must already have its full size, as touching pages past its end
// raises SIGBUS. The mapping outlives the closing of the descriptor.
Block* mapBlock(int descriptor, bool resize) {
    if (resize && ftruncate(descriptor, static_cast<off_t>(kBlockBytes)) != 0) return nullptr;
    void* memory = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED) return nullptr;
    return static_cast<Block*>(memory);
}

void unmapBlock(Block* block) noexcept {
    if (block != nullptr) munmap(block, kBlockBytes);
}

// The cleared part includes `request` and `done`, which start equal at 0, meaning no call is
// pending. These are plain writes, so finish them before another process uses the block.
void prepareBlock(Block& block) noexcept {
    std::memset(static_cast<void*>(&block), 0, kClearedBytes);
    block.magic = kMagic;
    block.version = kVersion;
}

bool blockMatches(const Block& block) noexcept { return block.magic == kMagic && block.version == kVersion; }

std::vector<std::string> mergeEnvironment(std::span<const std::string> current, std::span<const std::string> extra) {
    std::vector<std::string> merged;
    merged.reserve(current.size() + extra.size());
    for (const std::string& entry : current) {
        const std::size_t equals = entry.find('=');
        // The name keeps its "=", so an extra "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=1"
        // alone.
        const std::string_view name =
            equals == std::string::npos ? std::string_view(entry) : std::string_view(entry).substr(0, equals + 1);
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const std::string& e) { return std::string_view(e).starts_with(name); });
        if (!replaced) merged.push_back(entry);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    // Copies the texts, so later changes to the environment do not reach the result. A null
    // `environ` gives an empty list.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

int spawnHost(const std::string& path, std::span<const std::string> arguments,
              std::span<const std::string> environment, int socket, int memory, int errors, pid_t& pid) {
    // Linux has no spawn attribute that closes every descriptor by default. Both descriptors go
    // to 10 or above first (close-on-exec), so that neither can sit on the other's target when
    // they are put onto 3 and 4; then everything from 5 up is closed in the child.
    const int highSocket = fcntl(socket, F_DUPFD_CLOEXEC, 10);
    if (highSocket < 0) return errno;
    const int highMemory = fcntl(memory, F_DUPFD_CLOEXEC, 10);
    if (highMemory < 0) {
        // Saved first, because `close` may overwrite errno.
        const int error = errno;
        close(highSocket);
        return error;
    }

    // These arrays borrow the strings' own buffers, so `arguments` and `environment` must stay
    // unchanged until the spawn returns. Each array ends with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // First, while `errors` is still where the caller had it (it may be 3 or 4).
    if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    // The copy made by dup2 loses the close-on-exec flag that the high descriptor carries, so 3
    // and 4 survive into the new program.
    posix_spawn_file_actions_adddup2(&actions, highSocket, kHostSocketDescriptor);
    posix_spawn_file_actions_adddup2(&actions, highMemory, kHostMemoryDescriptor);
    // Has to come after the dup2 actions: it closes the high copies they read from.
    posix_spawn_file_actions_addclosefrom_np(&actions, kHostMemoryDescriptor + 1);
    // The child starts with no signal blocked, whatever the calling thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal mask is ignored unless this flag is set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    // Returns the error number directly instead of setting errno. On success the caller has a
    // child to reap.
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own descriptors by now, so the temporary copies go whether the spawn
    // worked or not.
    close(highSocket);
    close(highMemory);
    return error;
}

} // namespace quorl::platform::remote
