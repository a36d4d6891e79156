/*
 * Rebuilds a RIFF or AIFF file around new tag chunks that are first built in memory as strings.
 * `rewriteChunks` walks the chunk headers, works out the new outer size and only then writes, so
 * the output is produced front to back without seeking. Built bytes go out through `Output::write`
 * and existing chunks through `copyRange`; both report progress to `Output::wrote`, which drives
 * the write-behind. The input is read at explicit offsets, while the output relies on its
 * descriptor's own position, so nothing else may move that. A failure stays set in `Output`, and
 * callers must check it even after an empty message.
 */
#include "core/tags/Chunks.h"

#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/domain/SongMetadataFields.h"
#include "core/tags/Id3Tag.h"

namespace quorl::tags {

namespace {

constexpr std::string_view kNotTaggable = "It isn't a file the tags can go in";

// Chunks with these ids are left out of both the new outer size and the copy; the two loops in
// `rewriteChunks` must agree on this or the stated size is wrong. Ids are four bytes, hence the
// space in "PAD ".
bool isFiller(std::string_view id) { return id == "FLLR" || id == "JUNK" || id == "PAD " || id == "free"; }

std::uint64_t readSize(std::string_view bytes, ByteOrder order) {
    std::uint64_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // The most significant byte is taken first in either order: little-endian 24 08 00 00 is
        // read from index 3 down to 0 and gives 0x824, or 2084.
        const auto byte = static_cast<unsigned char>(bytes[order == ByteOrder::little ? 3 - i : i]);
        value = (value << 8) | byte;
    }
    return value;
}

std::string chunk(std::string_view id, std::string_view body, ByteOrder order) {
    std::string bytes(id);
    if (order == ByteOrder::little) appendLittle(bytes, body.size(), 4);
    else appendBig(bytes, body.size(), 4);
    bytes.append(body);
    if (body.size() % 2 != 0) bytes.push_back('\0');
    return bytes;
}

// Copies one chunk whole: header, body and pad byte, never past the input's end; a pad
// byte that the input lacks is written as zero so the outer size stays exact.
bool copyChunk(int in, Output& out, const Chunk& chunk, std::uint64_t fileSize) {
    const std::uint64_t start = chunk.bodyOffset - 8;
    const std::uint64_t pad = chunk.size % 2;
    std::uint64_t length = 8 + chunk.size + pad;
    // Only the pad byte can be missing, because the walk has rejected bodies that pass the end. A
    // 5-byte chunk ending the file wants 8 + 5 + 1 = 14 bytes; 13 are copied and the zero is
    // written separately.
    const bool padMissing = start + length > fileSize;
    if (padMissing) length = fileSize - start;
    if (!copyRange(in, out, start, length)) return false;
    // The explicit length matters: a view made from the bare literal would stop at the zero and be
    // empty.
    if (padMissing && !out.write(std::string_view("\0", 1))) return false;
    return true;
}

} // namespace

bool Output::write(std::string_view bytes) {
    while (!failed_ && !bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, otherwise the loop could spin without progress.
        // Short writes just go round again with the rest.
        if (written <= 0) {
            failed_ = true;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        wrote(static_cast<std::uint64_t>(written));
    }
    return !failed_;
}

void Output::wrote(std::uint64_t bytes) {
    position_ += bytes;
    // With 8 MiB windows and four in flight, reaching 40 MiB starts the window at 32 MiB and waits
    // for the one at 0. The loop handles a single call that completes several windows.
    while (writeBehind_ && !failed_ && position_ - started_ >= kWriteBehind) {
        const auto from = static_cast<off64_t>(started_);
        const auto length = static_cast<off64_t>(kWriteBehind);
        int result = ::sync_file_range(fd_, from, length, SYNC_FILE_RANGE_WRITE);
        constexpr std::uint64_t behind = kWindowsInFlight * kWriteBehind;
        if (result == 0 && started_ >= behind) {
            result = ::sync_file_range(fd_, from - static_cast<off64_t>(behind), length,
                                       SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
        if (result != 0) {
            // A file system without it simply gets no help; a write error is the output's
            // failure here, as waiting consumed it and the final flush would not see it again.
            if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) {
                writeBehind_ = false;
            } else if (errno != EINTR) {
                failed_ = true;
            }
            // `started_` has not moved, so after an interruption the same window is tried again on
            // the next call.
            break;
        }
        started_ += kWriteBehind;
    }
}

bool readBytes(int in, std::uint64_t offset, std::size_t count, std::string& buffer) {
    buffer.assign(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(in, buffer.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before `count` bytes. The buffer then keeps its full size with
        // zeros in the unread part, so its content must not be used.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool copyRange(int in, Output& out, std::uint64_t offset, std::uint64_t length) {
    // The kernel copies without the data passing through this process; a file system
    // or kernel that cannot do so for these files says so on the first block.
    bool inKernel = true;
    while (length > 0 && !out.failed() && inKernel) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBlock));
        auto from = static_cast<off64_t>(offset);
        // The input offset is passed by pointer, leaving that descriptor's position alone. The
        // null output offset makes the kernel advance the output's own position, so a later
        // `write` continues right behind the copied bytes.
        const ssize_t n = ::copy_file_range(in, &from, out.fd(), nullptr, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == ETXTBSY)) {
            inKernel = false;
            break;
        }
        if (n < 0) {
            out.fail();
            return false;
        }
        if (n == 0) return false; // the input ended early
        out.wrote(static_cast<std::uint64_t>(n));
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    // Past this point the kernel copy was refused; `offset` and `length` already reflect what it
    // managed, so the buffered loop resumes there.
    if (length == 0 || out.failed()) return length == 0 && !out.failed();

    const auto buffer = std::make_unique<char[]>(kCopyBlock);
    while (length > 0 && !out.failed()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBlock));
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(in, buffer.get() + got, want - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < want) return false;
        if (!out.write(std::string_view(buffer.get(), got))) return false;
        offset += got;
        length -= got;
    }
    return length == 0 && !out.failed();
}

void appendLittle(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendBig(std::string& bytes, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendFixed(std::string& bytes, std::string_view text, std::size_t width) {
    std::size_t cut = std::min(text.size(), width);
    // `text[cut]` is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
    // back, so a split character is dropped whole: with width 32 and a two-byte character at 31
    // and 32, 31 bytes remain and one zero follows.
    if (cut < text.size()) {
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    bytes.append(text.substr(0, cut));
    bytes.append(width - cut, '\0');
}

std::string zeroTerminated(std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\0');
    return bytes;
}

std::string littleChunk(std::string_view id, std::string_view body) { return chunk(id, body, ByteOrder::little); }
std::string bigChunk(std::string_view id, std::string_view body) { return chunk(id, body, ByteOrder::big); }

std::int16_t bextLoudness(double value) {
    if (std::isnan(value)) return 0x7FFF;
    // Clamping to ±327 gives at most ±32700, which fits 16 bits and cannot collide with the 0x7FFF
    // marker. Infinities end at these limits as well; -14.236 becomes -1424.
    if (value > 327.0) value = 327.0;
    double hundredths = value * 100.0;
    if (value < -327.0) hundredths = -32700.0;
    return static_cast<std::int16_t>(std::round(hundredths));
}

// The fields up to the coding history have no ids and are found by position alone, so their order
// and widths must stay as they are; they add up to 602 bytes.
std::string bextBody(const FileTags& tags) {
    const FieldMap& fields = tags.fields;
    std::string body;
    body.reserve(700);
    std::string description = first(fields, "description");
    if (description.empty()) description = first(fields, "title");
    appendFixed(body, description, 256);
    std::string originator = first(fields, "originator");
    if (originator.empty()) {
        if (const auto* artists = values(fields, "artist")) originator = joined(*artists, ", ");
    }
    appendFixed(body, originator, 32);
    appendFixed(body, first(fields, "originatorReference"), 32);
    appendFixed(body, std::string_view(tags.date).substr(0, 10), 10);
    // For "2024-03-05T14:07:09" this takes "14:07:09". The length test keeps `substr` from
    // throwing on a short date, which yields eight zero bytes instead.
    appendFixed(body, tags.date.size() >= 12 ? std::string_view(tags.date).substr(11, 8) : std::string_view(), 8);
    appendLittle(body, tags.timeReference, 8);
    appendLittle(body, 2, 2);
    body.append(64, '\0');
    const bool loud = tags.loudness.has_value();
    // Of the five loudness slots only the first and third have a measured source; the others carry
    // 0x7FFF. Negative values go out in two's complement: -14.0 becomes -1400, stored as 88 FA.
    appendLittle(body, static_cast<std::uint16_t>(loud ? bextLoudness(tags.loudness->lufs) : 0x7FFF), 2);
    appendLittle(body, 0x7FFF, 2);
    appendLittle(body, static_cast<std::uint16_t>(loud ? bextLoudness(tags.loudness->truePeakDb) : 0x7FFF), 2);
    appendLittle(body, 0x7FFF, 2);
    appendLittle(body, 0x7FFF, 2);
    body.append(180, '\0');
    body += "A=PCM,F=" + std::to_string(tags.sampleRate) + ",W=" + std::to_string(tags.bitDepth) + ",M=stereo";
    if (!tags.software.empty()) body += ",T=" + tags.software;
    body += "\r\n";
    return body;
}

std::string infoBody(const FileTags& tags) {
    const FieldMap& fields = tags.fields;
    std::string body = "INFO";
    for (const auto& row : domain::metadataFields()) {
        if (row.riff.empty()) continue;
        std::string text;
        if (row.key == "releaseDate") {
            // The release date falls back to the recording date, so its row can appear even when
            // the metadata has no release date.
            text = first(fields, "releaseDate");
            if (text.empty()) text = first(fields, "recordingDate");
            if (text.empty()) continue;
        } else {
            const auto* list = values(fields, row.key);
            if (!list) continue;
            text = joined(*list, ", ");
        }
        // The stated size includes the terminator: "Anna" gives size 5 plus a pad byte.
        body += littleChunk(row.riff, zeroTerminated(text));
    }
    if (!tags.software.empty()) body += littleChunk("ISFT", zeroTerminated(tags.software));
    return body;
}

std::string aiffTextChunks(const FileTags& tags) {
    std::string chunks;
    for (const auto& row : domain::metadataFields()) {
        if (row.aiff.empty()) continue;
        // No terminator here, unlike the INFO texts; the chunk size alone ends the text.
        if (const auto* list = values(tags.fields, row.key)) chunks += bigChunk(row.aiff, joined(*list, ", "));
    }
    return chunks;
}

std::string rewriteChunks(int in, Output& out, std::uint64_t fileSize, ByteOrder order, std::string_view dataId,
                          std::string_view before, std::string_view after) {
    std::string header;
    if (fileSize < 12 || !readBytes(in, 0, 12, header)) return std::string(kNotTaggable);

    std::vector<Chunk> chunks;
    std::string chunkHeader;
    std::uint64_t position = 12;
    // The unsigned subtraction cannot wrap, since the loop breaks once `position` passes the end,
    // which happens when the last pad byte is missing. Fewer than 8 trailing bytes are ignored and
    // not copied.
    while (fileSize - position >= 8) {
        if (!readBytes(in, position, 8, chunkHeader)) return std::string(kNotTaggable);
        const std::uint64_t size = readSize(std::string_view(chunkHeader).substr(4), order);
        if (size > fileSize - position - 8) return std::string(kNotTaggable);
        chunks.push_back(Chunk{chunkHeader.substr(0, 4), position + 8, size});
        position += 8 + size + size % 2;
        if (position > fileSize) break;
    }
    if (chunks.empty()) return std::string(kNotTaggable);

    // This points into `chunks`, which must not grow from here on.
    const Chunk* data = nullptr;
    // The 4 is the form type; the outer id and size field do not count. With 150 bytes of new
    // chunks and one kept 1000-byte chunk, the size is 4 + 150 + 1008 = 1162.
    std::uint64_t outer = 4 + before.size() + after.size();
    for (const auto& c : chunks) {
        if (isFiller(c.id)) continue;
        if (!data && c.id == dataId) data = &c;
        outer += 8 + c.size + c.size % 2;
    }
    if (!data) return std::string(kNotTaggable);
    if (outer > 0xFFFFFFFFu) return "The file is too large for tags";

    std::string start = header.substr(0, 4);
    if (order == ByteOrder::little) appendLittle(start, outer, 4);
    else appendBig(start, outer, 4);
    start += header.substr(8, 4);
    out.write(start);

    for (const auto& c : chunks) {
        if (isFiller(c.id)) continue;
        // Comparing addresses rather than ids puts the new chunks around the first match only,
        // even if the id occurs again.
        if (&c == data) {
            out.write(before);
            if (!copyChunk(in, out, c, fileSize)) return "Copying the audio failed";
            out.write(after);
        } else if (!copyChunk(in, out, c, fileSize)) {
            return "Copying the file failed";
        }
    }
    return {};
}

} // namespace quorl::tags
