#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/instrument/PluginTransport.h"

// The contract between the studio and the plug-in host program, built into both: the frames on
// the control socket, the payload encoding, the shared block that carries every render call,
// the wait and wake on its two words, and the start of the host with its two descriptors.
namespace quorl::platform::remote {

// Message numbers on the socket. Host to application 1 to 11, application to host 20 to 36.
// A received number outside the table is carried as is; each receiver ignores what it does
// not know.
enum class Message : std::uint32_t {
    Loaded = 1,
    LoadFailed = 2,
    Reply = 3,
    Changes = 4,
    Gestures = 5,
    Restart = 6,
    Presets = 7,
    EditorShown = 8,
    WindowClicked = 9,
    Key = 10,
    MenuChoice = 11,

    SetNormalized = 20,
    ShowValue = 21,
    Display = 22,
    GetState = 23,
    SetState = 24,
    LoadPreset = 25,
    SetRendering = 26,
    SetOffline = 27,
    Reset = 28,
    ShowEditor = 29,
    HideEditor = 30,
    SetAccessory = 31,
    SetAppActive = 32,
    SetAppearance = 33,
    SetMusicalKeys = 34,
    Quit = 35,
    Convert = 36,
};

// What one render call asks of the host.
enum class Call : std::uint32_t { Process = 1, ProcessNotes = 2 };

// 'QRPH', first character in the most significant byte.
inline constexpr std::uint32_t kMagic = (std::uint32_t{'Q'} << 24) | (std::uint32_t{'R'} << 16) |
                                        (std::uint32_t{'P'} << 8) | std::uint32_t{'H'};
inline constexpr std::uint32_t kVersion = 5;
// The size of the shared-memory object, and the part of it that the application clears.
inline constexpr std::size_t kBlockBytes = 0x90000;
inline constexpr std::size_t kClearedBytes = 0x8D100;
inline constexpr std::uint32_t kMaxFrames = 4096;
inline constexpr std::uint32_t kMaxEvents = 512;
inline constexpr std::uint32_t kMaxPoints = 512;
inline constexpr std::uint32_t kMaxAuxPairs = 15;
// A frame's length word counts the payload and the 8 bytes of message and request id.
inline constexpr std::uint32_t kMinFrameLength = 8;
inline constexpr std::uint32_t kMaxFrameLength = 0x10000000;
// The descriptors that the host finds its socket end and the shared memory on.
inline constexpr int kHostSocketDescriptor = 3;
inline constexpr int kHostMemoryDescriptor = 4;

// One automation point of a render call.
struct Point {
    std::uint32_t id = 0;     // parameter id
    std::uint32_t frame = 0;  // offset within the call
    double value = 0.0;       // normalised
};
static_assert(sizeof(Point) == 16 && offsetof(Point, frame) == 4 && offsetof(Point, value) == 8);

// The shared block, mapped by both programs at these exact offsets (little-endian, the
// in-memory layouts of this build). The application writes the call's fields only while
// `done` equals `request`, then publishes the call with a release store of `request`; the host
// owns the block until it publishes its results with a store of `done`. Both words are read and
// written only through the atomic helpers below; every other field is plain memory.
struct alignas(64) Block {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t call;          // Call
    std::uint32_t frames;        // 1 to 4096
    std::uint32_t eventCount;    // valid records in `events`
    std::uint32_t pointCount;    // valid records in `points`
    std::uint32_t hasSidechain;  // non-zero: the sidechain channels hold a signal
    std::uint32_t auxPairs;      // extra output pairs wanted, at most 15
    instrument::PluginTransport transport;
    instrument::MidiEvent events[kMaxEvents];
    Point points[kMaxPoints];
    float left[kMaxFrames];
    float right[kMaxFrames];
    float sidechainLeft[kMaxFrames];
    float sidechainRight[kMaxFrames];
    std::uint32_t outputEventCount;
    instrument::MidiEvent outputEvents[kMaxEvents];
    // Pair k: left channel aux[k][0], right channel aux[k][1].
    float aux[kMaxAuxPairs][2][kMaxFrames];
    std::uint8_t unused1[20];
    // Each word alone in its 64-byte line, so the two sides never share a cache line.
    alignas(64) std::uint32_t request;
    alignas(64) std::uint32_t done;
    std::uint8_t unused2[kBlockBytes - 577732];
};

static_assert(std::is_standard_layout_v<Block> && std::is_trivially_copyable_v<Block>);
static_assert(offsetof(Block, magic) == 0);
static_assert(offsetof(Block, version) == 4);
static_assert(offsetof(Block, call) == 8);
static_assert(offsetof(Block, frames) == 12);
static_assert(offsetof(Block, eventCount) == 16);
static_assert(offsetof(Block, pointCount) == 20);
static_assert(offsetof(Block, hasSidechain) == 24);
static_assert(offsetof(Block, auxPairs) == 28);
static_assert(offsetof(Block, transport) == 32);
static_assert(offsetof(Block, events) == 104);
static_assert(offsetof(Block, points) == 6248);
static_assert(offsetof(Block, left) == 14440);
static_assert(offsetof(Block, right) == 30824);
static_assert(offsetof(Block, sidechainLeft) == 47208);
static_assert(offsetof(Block, sidechainRight) == 63592);
static_assert(offsetof(Block, outputEventCount) == 79976);
static_assert(offsetof(Block, outputEvents) == 79980);
static_assert(offsetof(Block, aux) == 86124);
static_assert(sizeof(Block::aux[0]) == 32768 && sizeof(Block::aux[0][0]) == 16384);
static_assert(offsetof(Block, unused1) == 577644);
static_assert(offsetof(Block, request) == 577664);
static_assert(offsetof(Block, done) == 577728);
static_assert(offsetof(Block, unused2) == 577732);
static_assert(sizeof(Block) == kBlockBytes);
static_assert(kClearedBytes <= kBlockBytes && kClearedBytes > offsetof(Block, done));

// [any-thread] The two words of the block, with the orders the protocol names.
std::uint32_t loadAcquire(const std::uint32_t& word) noexcept;
void storeRelease(std::uint32_t& word, std::uint32_t value) noexcept;
void storeSequential(std::uint32_t& word, std::uint32_t value) noexcept;

// [any-thread] The host clock: CLOCK_MONOTONIC in nanoseconds (one tick is a nanosecond).
std::uint64_t hostTicks() noexcept;
// [any-thread] Seconds as host clock ticks; 0 for a negative or non-finite count.
std::uint64_t ticksForSeconds(double seconds) noexcept;

// [audio-thread] Does not allocate or lock; the only system call is the futex wait.
// True as soon as `word` (read with acquire order) differs from `value`; false when the
// absolute deadline in host ticks passes first (0: no deadline). The word lives in memory that
// two processes map, so the wait is the shared futex, never the process-private one.
bool waitChange(std::uint32_t& word, std::uint32_t value, std::uint64_t deadline) noexcept;
// [audio-thread] Wakes one waiter on `word`, in any process that maps it.
void wake(std::uint32_t& word) noexcept;

// [any-thread] Writes one whole frame; interrupted sends are repeated, and no send raises
// SIGPIPE. False on any other error or a send that writes nothing. Callers serialise sends on
// one socket with their own lock.
bool sendFrame(int socket, Message message, std::uint32_t requestId, std::span<const std::uint8_t> payload);
// [any-thread] Reads one frame. False at the end of the stream, on an error other than an
// interruption, and on a length word outside 8 to 0x10000000. The payload grows as its bytes
// arrive, so a peer that lies in its length word costs no more memory than it really sent.
bool receiveFrame(int socket, Message& message, std::uint32_t& requestId, std::vector<std::uint8_t>& payload);

// Appends values back to back without alignment, little-endian.
class Writer {
public:
    Writer& u32(std::uint32_t value);
    Writer& i32(std::int32_t value);
    Writer& f64(double value);
    // A u32 byte count, then the UTF-8 bytes without a terminator.
    Writer& text(std::string_view value);
    // A u32 byte count, then the bytes.
    Writer& blob(std::span<const std::uint8_t> value);

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    std::span<const std::uint8_t> span() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads what a Writer wrote. A read that finds fewer bytes than it needs returns 0, an empty
// text or an empty block and clears the good flag; once clear, every later read fails too.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> payload) noexcept : payload_(payload) {}

    std::uint32_t u32() noexcept;
    std::int32_t i32() noexcept;
    double f64() noexcept;
    std::string text();
    std::vector<std::uint8_t> blob();

    bool good() const noexcept { return good_; }
    // Bytes not read yet (0 once the flag is clear).
    std::size_t remaining() const noexcept { return good_ ? payload_.size() - position_ : 0; }

private:
    bool take(void* out, std::size_t count) noexcept;

    std::span<const std::uint8_t> payload_;
    std::size_t position_ = 0;
    bool good_ = true;
};

// The shared-memory object's name for the given launch: "/qrph.<pid>.<counter>".
std::string sharedMemoryName(pid_t pid, std::uint64_t counter);
// [control-thread] Creates a new shared-memory object (exclusive, mode 0600, close-on-exec)
// under the next launch's name and unlinks the name at once, so only descriptors keep it
// alive. The descriptor, or -1 with errno set.
int createSharedMemory();
// [control-thread] Maps the whole block read-write and shared; when `resize`, first sizes the
// object to kBlockBytes. Null on failure.
Block* mapBlock(int descriptor, bool resize);
void unmapBlock(Block* block) noexcept;
// [control-thread] Clears the first kClearedBytes and writes the magic and the version.
void prepareBlock(Block& block) noexcept;
// The host's start-up check of a mapped block.
bool blockMatches(const Block& block) noexcept;

// The host's environment: `current` (name=value texts) less every entry whose text up to and
// including its first "=" begins one of `extra`, then `extra` in its order.
std::vector<std::string> mergeEnvironment(std::span<const std::string> current, std::span<const std::string> extra);
// The calling process's environment as texts.
std::vector<std::string> currentEnvironment();

// [control-thread] Starts `path` (no PATH search) with `arguments` (the first is the program
// name) and `environment`; in the child `socket` becomes descriptor 3, `memory` descriptor 4,
// `errors` descriptor 2 (-1: inherited), 0 and 1 are inherited and every other descriptor is
// closed. The caller's descriptors are left as they were. 0 and the child's process id, or the
// error number.
int spawnHost(const std::string& path, std::span<const std::string> arguments,
              std::span<const std::string> environment, int socket, int memory, int errors, pid_t& pid);

} // namespace quorl::platform::remote
