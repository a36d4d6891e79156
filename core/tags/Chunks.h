#pragma once

// Byte builders and the RIFF/AIFF chunk rewriter that the tag writers share, and the
// streams they read and write through.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/tags/FileTags.h"

namespace quorl::tags {

// The output side of a rewrite: a file descriptor written in full or marked failed.
// Once failed, nothing more is written.
//
// The output is written behind: as each window of `kWriteBehind` bytes is complete the
// device is asked to start writing it, and the window `kWindowsInFlight` before it is
// waited for. The final flush then finds little left to write, and the file's pages not yet
// on the device stay at a few windows whatever its size. Waiting for the window just before
// would leave the device one window of work at times and idle at others.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    bool write(std::string_view bytes);
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    int fd() const { return fd_; }
    // Counts bytes put at the output's position by other means (a copy inside the kernel).
    void wrote(std::uint64_t bytes);

private:
    int fd_;
    bool failed_ = false;
    bool writeBehind_ = true;
    std::uint64_t position_ = 0;  // bytes written so far
    std::uint64_t started_ = 0;   // bytes whose writing to the device has been started
};

inline constexpr std::uint64_t kWriteBehind = 8u << 20;
inline constexpr std::uint64_t kWindowsInFlight = 4;

// Makes `buffer` exactly `count` bytes and reads them from `offset` of the input file
// descriptor; true only when all were read.
bool readBytes(int in, std::uint64_t offset, std::size_t count, std::string& buffer);

// Copies `length` bytes from `offset` of the input to the output's current position in
// blocks of 1 MiB, inside the kernel where the file system can, else through one 1 MiB
// buffer; true only when every byte was copied and the output has not failed.
bool copyRange(int in, Output& out, std::uint64_t offset, std::uint64_t length);

inline constexpr std::size_t kCopyBlock = 1u << 20;

// The low `width` bytes of `value`, least (little) or most (big) significant first.
void appendLittle(std::string& bytes, std::uint64_t value, int width);
void appendBig(std::string& bytes, std::uint64_t value, int width);

// `text` cut to at most `width` bytes, never inside a UTF-8 sequence, padded with zero
// bytes to exactly `width`.
void appendFixed(std::string& bytes, std::string_view text, std::size_t width);

std::string zeroTerminated(std::string_view text);

// Id, 32-bit body size (without the pad byte), body and a zero pad byte after an odd body.
std::string littleChunk(std::string_view id, std::string_view body);
std::string bigChunk(std::string_view id, std::string_view body);

// One chunk found by the rewriter's walk.
struct Chunk {
    std::string id;
    std::uint64_t bodyOffset = 0; // header offset + 8
    std::uint64_t size = 0;       // as the header states it, without the pad byte
};

enum class ByteOrder : std::uint8_t { little, big };

// Copies a RIFF or AIFF file without its filler chunks, with `before` right in front of
// the first chunk `dataId` and `after` right behind it, and the outer size fixed.
// Returns "" or the failure message.
std::string rewriteChunks(int in, Output& out, std::uint64_t fileSize, ByteOrder order, std::string_view dataId,
                          std::string_view before, std::string_view after);

// The WAV "bext" chunk body (version 2, 602 fixed bytes and the coding history).
std::string bextBody(const FileTags& tags);
// The WAV "LIST" chunk body: "INFO" and one sub-chunk per field with a RIFF id.
std::string infoBody(const FileTags& tags);
// The AIFF text chunks ("NAME", "AUTH", "ANNO", "(c) ") in table order.
std::string aiffTextChunks(const FileTags& tags);
// A loudness figure as the "bext" chunk's signed hundredths (0x7FFF when not a number).
std::int16_t bextLoudness(double value);

} // namespace quorl::tags
