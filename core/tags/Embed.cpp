#include "core/tags/Embed.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tags/Chunks.h"
#include "core/tags/Id3Tag.h"
#include "core/tags/Mp4Rewrite.h"

namespace quorl::tags {

namespace {

std::string writeWav(int in, Output& out, std::uint64_t fileSize, const FileTags& tags,
                     std::span<const Picture> pictures) {
    bool fits = true;
    const std::string id3 = id3Tag(tags, pictures, 0, fits);
    if (!fits) return std::string(kTooLarge);
    const std::string before = littleChunk("bext", bextBody(tags)) + littleChunk("LIST", infoBody(tags));
    return rewriteChunks(in, out, fileSize, ByteOrder::little, "data", before, littleChunk("id3 ", id3));
}

std::string writeAiff(int in, Output& out, std::uint64_t fileSize, const FileTags& tags,
                      std::span<const Picture> pictures) {
    bool fits = true;
    const std::string id3 = id3Tag(tags, pictures, 0, fits);
    if (!fits) return std::string(kTooLarge);
    return rewriteChunks(in, out, fileSize, ByteOrder::big, "SSND", aiffTextChunks(tags), bigChunk("ID3 ", id3));
}

std::string writeMp3(int in, Output& out, std::uint64_t fileSize, const FileTags& tags,
                     std::span<const Picture> pictures) {
    bool fits = true;
    const std::string id3 = id3Tag(tags, pictures, 1024, fits);
    if (!fits) return std::string(kTooLarge);
    out.write(id3);
    if (!copyRange(in, out, 0, fileSize)) return "Copying the audio failed";
    return {};
}

void flushFolder(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    (void)::fsync(dir);
    ::close(dir);
}

// Closing the last descriptor of a replaced file frees its blocks, which for a large export
// takes the file system a good part of a second. Nothing waits for that: the file has no
// name any more, and the descriptor is known to nobody else, so a short-lived thread closes
// it. Where no thread can be made, it is closed here.
void closeReplaced(int fd) {
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (...) {
        ::close(fd);
    }
}

} // namespace

std::string embed(const std::filesystem::path& path, Container container, const FileTags& tags,
                  std::span<const Picture> pictures) {
    const std::string name = path.filename().string();
    struct stat info {};
    // Only a regular file is rewritten: opening a FIFO or a device would block or read
    // without end, and neither is an exported file.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "Couldn't read " + name;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);

    // The temporary is created afresh and exclusively, so that nothing planted at its
    // name (a link to another file) is followed or truncated. A leftover from an
    // interrupted run is unlinked first, which removes a link, not its target.
    const std::string temporary = path.native() + ".tagging";
    (void)::unlink(temporary.c_str());
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The input is read once from start to end.
    if (in >= 0) (void)::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    const int fd = in < 0 ? -1 : ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (in < 0 || fd < 0) {
        if (in >= 0) ::close(in);
        if (fd >= 0) ::close(fd);
        return "Couldn't rewrite " + name;
    }
    // The tagged file keeps the export's permission bits; a file system without them
    // leaves the temporary owner-only, which is the safe outcome.
    (void)::fchmod(fd, info.st_mode & 0777);

    Output out(fd);
    std::string message;
    switch (container) {
    case Container::wav: message = writeWav(in, out, fileSize, tags, pictures); break;
    case Container::aiff: message = writeAiff(in, out, fileSize, tags, pictures); break;
    case Container::mp4: message = embedMp4(in, out, fileSize, tags, pictures); break;
    case Container::mp3: message = writeMp3(in, out, fileSize, tags, pictures); break;
    default: message = "It isn't a file the tags can go in"; break;
    }

    // The rename must never publish a file whose blocks are not yet on the device: after
    // a power cut the export would be empty.
    if (message.empty() && !out.failed() && ::fsync(fd) != 0) out.fail();
    if (::close(fd) != 0 && errno != EINTR) out.fail();
    if (message.empty() && out.failed()) message = "Writing failed (is the disk full?)";

    if (message.empty()) {
        // The input stays open across the rename, so that the rename only drops a name and
        // the replaced file's blocks are freed by the close, away from this thread.
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            message = "Couldn't replace the file: " + std::generic_category().message(errno);
        } else {
            flushFolder(path);
            closeReplaced(in);
            return {};
        }
    }
    ::close(in);
    (void)::unlink(temporary.c_str());
    return name + " has no tags: " + message;
}

} // namespace quorl::tags
