#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace quorl::media {

// An export file written under its target's name with ".partial" appended and renamed
// over the target only once it is complete and on the disk, so the file at the target is
// the previous one until the new one is whole: a failed or cancelled export never destroys
// the last good file. Removes only the partial file it created itself. One owner thread.
class PartialFile {
public:
    PartialFile() = default;
    ~PartialFile() { remove(); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Creates (or empties) `target` + ".partial". Returns 0, or the errno of the failure.
    int create(const std::filesystem::path& target);
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Appends all of `size` bytes. Returns 0, or the errno of the failure.
    int append(const void* data, std::size_t size);
    // Writes over the bytes at `offset` without moving the end. Returns 0 or the errno.
    int writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // Moves the position that `append` continues from (for writers that seek back).
    int seek(std::uint64_t offset);
    // The file's current size, or -1.
    std::int64_t size() const;

    // Flushes the file to the disk, closes it and renames it over the target (then flushes
    // the folder). Returns 0, or the errno of the failure, after which the partial file is
    // gone and the target is as it was.
    int commit();
    // Closes and deletes the partial file, if this object made one.
    void remove() noexcept;

private:
    std::filesystem::path target_;
    std::filesystem::path partial_;
    int fd_ = -1;
};

// True when `path` can name a file to write: not empty, no NUL byte, and a last component
// that is a name (not ".", ".." or a trailing separator).
bool isUsableExportPath(const std::filesystem::path& path);

} // namespace quorl::media
