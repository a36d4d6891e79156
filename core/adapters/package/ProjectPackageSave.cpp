#include "core/adapters/package/ProjectPackage.h"

#include "core/adapters/DurableWrite.h"
#include "core/adapters/package/PackageLinks.h"
#include "core/adapters/ProjectTextFields.h"
#include "core/adapters/package/PackageLines.h"
#include "core/adapters/ProjectFile.h"
#include "core/adapters/SaveFaultHook.h"
#include "core/adapters/WriteSupport.h"
#include "core/foundation/SystemErrorText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::adapters {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t compareChunkBytes = 65536;

// A descriptor closed when it goes out of scope.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~FileHandle() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// An opened regular file: what a save may copy or compare. Opening never follows a
// symbolic link in the last component and never waits on a pipe or device, so a
// received project cannot make a save read a linked private file or hang.
struct RegularFile {
    FileHandle handle;
    struct stat info {};
};

std::optional<RegularFile> openRegular(const fs::path& path) {
    RegularFile file;
    file.handle = FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.handle) return std::nullopt;
    if (::fstat(file.handle.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) {
        return std::nullopt;
    }
    return file;
}

bool readFully(int fd, char* into, std::size_t size, off_t offset, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool identical(const RegularFile& source, const RegularFile& candidate) {
    if (source.info.st_size != candidate.info.st_size) return false;
    auto a = std::make_unique<std::array<char, compareChunkBytes>>();
    auto b = std::make_unique<std::array<char, compareChunkBytes>>();
    for (off_t offset = 0;;) {
        std::size_t gotA = 0;
        std::size_t gotB = 0;
        if (!readFully(source.handle.get(), a->data(), a->size(), offset, gotA)) return false;
        if (!readFully(candidate.handle.get(), b->data(), b->size(), offset, gotB)) return false;
        if (gotA != gotB || !std::equal(a->begin(), a->begin() + gotA, b->begin())) return false;
        if (gotA == 0) return true;
        offset += static_cast<off_t>(gotA);
    }
}

// Copies the whole source into `out`: in the kernel where the file systems allow it
// (which also shares blocks on file systems that clone), else through a buffer.
bool copyData(int source, int out) {
    off_t inOffset = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(source, &inOffset, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (inOffset == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                              errno == EOPNOTSUPP || errno == EPERM || errno == EBADF)) {
            break;
        }
        return false;
    }
    std::vector<char> buffer(compareChunkBytes);
    for (off_t offset = 0;;) {
        std::size_t got = 0;
        if (!readFully(source, buffer.data(), buffer.size(), offset, got)) return false;
        if (got == 0) return true;
        if (!detail::writeAll(out, buffer.data(), got)) return false;
        offset += static_cast<off_t>(got);
    }
}

void syncFolder(const fs::path& folder) {
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)::fsync(dir.get());
}

// Copies the opened source to `target` through its partial name, flushed to the device
// before it is renamed into place, with the source's permission bits. 0 when placed, else
// the system's error number of the step that failed.
int copyInto(const RegularFile& source, const fs::path& target) {
    const std::string partial = partialName(target);
    // A file of this very name can only be the leftover of an ended process that had this
    // process's id.
    ::unlink(partial.c_str());
    FileHandle out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) return errno;
    int error = 0;
    const auto step = [&error](bool done) {
        if (!done && error == 0) error = errno != 0 ? errno : EIO;
        return done;
    };
    errno = 0;
    bool done = step(copyData(source.handle.get(), out.get()));
    if (done) {
        (void)::fchmod(out.get(), source.info.st_mode & 0777);
        detail::reachSavePoint(detail::SavePoint::MediaCopied);
        done = step(::fsync(out.get()) == 0);
    }
    done = step(out.close()) && done;
    if (done) done = step(::rename(partial.c_str(), target.c_str()) == 0);
    if (!done) {
        ::unlink(partial.c_str());
        return error;
    }
    detail::reachSavePoint(detail::SavePoint::MediaPlaced);
    return 0;
}

// Stem and extension; the extension runs from the last dot, unless that dot opens
// the name.
std::pair<std::string, std::string> splitName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// Whether something (a dangling link included) exists at the path. Absence is false;
// any other fault is an exception, so a strange folder can never make this loop.
bool entryExists(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    throw fs::filesystem_error("Unable to examine the project media", path,
                               std::error_code(errno, std::generic_category()));
}

// The type field of a "metadata-picture" line (the one after the path).
std::string pictureMime(std::string_view line, const detail::MediaReference& reference) {
    if (reference.fieldEnd >= line.size()) return {};
    const std::string_view rest = line.substr(reference.fieldEnd + 1);
    std::string mime;
    if (!detail::decodeField(rest.substr(0, rest.find('\t')), mime)) return {};
    return mime;
}

// The largest picture a song carries (as export reads them).
constexpr off_t maxPictureBytes = off_t{16} << 20;

// Whether the file is a JPEG or PNG picture of one of the given types, by its signature.
bool isPicture(const RegularFile& file, const std::set<std::string>& types) {
    if (file.info.st_size <= 0 || file.info.st_size > maxPictureBytes) return false;
    char head[8] = {};
    std::size_t got = 0;
    if (!readFully(file.handle.get(), head, sizeof head, 0, got)) return false;
    const std::string_view start(head, got);
    return (types.contains("image/jpeg") && start.starts_with(std::string_view("\xFF\xD8\xFF", 3))) ||
           (types.contains("image/png") && start.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8)));
}

struct Collector {
    fs::path packageFolder;
    fs::path mediaFolder;
    fs::path copyFolder; // where "media" really is: copies never go through a link again
    bool copied = false;
    int failure = 0; // the system's error number of the last copy that failed

    // The name in "media" that holds a copy of `source`: an identical file already
    // there, or a new copy under the first free candidate. Nothing on a failed copy.
    std::optional<std::string> place(const fs::path& sourcePath, const RegularFile& source) {
        const auto [stem, extension] = splitName(sourcePath.filename().string());
        for (unsigned long n = 1;; ++n) {
            const std::string name =
                n == 1 ? stem + extension : stem + "-" + std::to_string(n) + extension;
            const fs::path candidate = copyFolder / name;
            if (!entryExists(candidate)) {
                failure = copyInto(source, candidate);
                if (failure != 0) return std::nullopt;
                copied = true;
                return name;
            }
            if (auto existing = openRegular(candidate); existing && identical(source, *existing)) {
                return name;
            }
        }
    }
};

fs::path normalFolder(const fs::path& folder) {
    fs::path normal = fs::absolute(folder).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

std::shared_ptr<std::mutex> saveLock(const fs::path& package) {
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    const std::string key = normalFolder(package).native();
    std::lock_guard<std::mutex> held(guard);
    std::weak_ptr<std::mutex>& slot = locks[key];
    std::shared_ptr<std::mutex> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

// The folders a save is about to create for the package (the package folder, its "media"
// and any missing parent), removed again unless the save gets as far as writing its state:
// a failed first save leaves no package behind that would not open and would stand in the
// way of the next try. A package that was already there keeps what it had.
class CreatedFolders {
public:
    // Notes which of `media`, its package folder and their parents do not exist yet.
    explicit CreatedFolders(const fs::path& media) {
        std::error_code ec;
        for (fs::path at = fs::absolute(media, ec).lexically_normal(); !ec && at.has_relative_path();
             at = at.parent_path()) {
            if (!at.has_filename()) at = at.parent_path();
            struct stat info {};
            // Anything there, or a fault other than absence, is not this save's to remove.
            if (::lstat(at.c_str(), &info) == 0 || errno != ENOENT) break;
            missing_.push_back(at);
        }
    }
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    ~CreatedFolders() {
        if (kept_ || missing_.empty()) return;
        std::error_code ec;
        // The deepest one holds what the save wrote ("media", or the package and its media
        // when the package is new); only this save wrote there, under the package's lock.
        const fs::path& deepest = missing_.size() > 1 ? missing_[1] : missing_[0];
        fs::remove_all(deepest, ec);
        // Parents made for it go while empty.
        for (std::size_t i = missing_.size() > 1 ? 2 : 1; i < missing_.size(); ++i) fs::remove(missing_[i], ec);
    }
    void keep() noexcept { kept_ = true; }

private:
    std::vector<fs::path> missing_; // "media" first, then up towards the root
    bool kept_ = false;
};

} // namespace

PackageSaveResult ProjectPackage::save(const fs::path& package,
                                       const application::ProjectSnapshot& snapshot,
                                       const ProjectLedger& ledger,
                                       const std::map<std::string, std::string>& settings,
                                       const std::set<std::string>* collectable) {
    return save(package, snapshot, ledger.saved(), settings, collectable);
}

PackageSaveResult ProjectPackage::save(const fs::path& package,
                                       const application::ProjectSnapshot& snapshot,
                                       const ProjectLedger::Saved& history,
                                       const std::map<std::string, std::string>& settings,
                                       const std::set<std::string>* collectable) {
    const std::shared_ptr<std::mutex> lock = saveLock(package);
    std::lock_guard<std::mutex> held(*lock);

    // Nothing is written, created or removed through a link that leaves the package: it
    // would put the media copies (or the state) in some other folder.
    if (!resolvePackageFolders(package)) return {false, std::string(kPackageLinkLeavesMessage)};
    if (fs::exists(package) && !fs::is_directory(package)) {
        return {false, "A file already exists where the project package would go"};
    }
    CreatedFolders made(package / "media");
    std::error_code created;
    fs::create_directories(package / "media", created);
    if (created) return {false, "Unable to create the project package: " + created.message()};
    // Resolved again once the folders exist, and used from here on.
    const std::optional<PackageFolders> folders = resolvePackageFolders(package);
    if (!folders) return {false, std::string(kPackageLinkLeavesMessage)};

    std::vector<std::string> stateLines = detail::splitLines(ProjectFile::encode(snapshot, nullptr));

    std::set<std::string> paths;
    std::set<std::string> audioPaths; // named by an asset line: collected only when collectable
    std::map<std::string, std::set<std::string>> pictureTypes; // picture path to the types lines give it
    auto collect = [&](const std::string& line) {
        if (auto reference = detail::findMediaReference(line)) {
            if (line.starts_with("asset\t")) audioPaths.insert(reference->path);
            if (line.starts_with("metadata-picture\t")) pictureTypes[reference->path].insert(pictureMime(line, *reference));
            paths.insert(reference->path);
        }
    };
    for (std::string& line : stateLines) collect(line);
    history.forEachLine(collect);

    Collector collector{normalFolder(package), normalFolder(package) / "media", folders->media};
    std::map<std::string, std::string> stored;
    std::size_t missing = 0;
    for (const std::string& text : paths) {
        const fs::path path(text);
        if (text.empty() || !path.has_root_directory()) continue;
        if (inside(path, collector.mediaFolder)) {
            stored.emplace(text, path.lexically_normal().lexically_relative(collector.packageFolder).string());
            continue;
        }
        // An audio file that never decoded for this project is not collected: it may be
        // any file the project's author chose to name.
        if (collectable && audioPaths.contains(text) && !collectable->contains(text)) {
            ++missing;
            continue;
        }
        // Only regular files are collected: a link, a pipe, a device or a file that
        // cannot be opened counts as missing and keeps its absolute path.
        std::optional<RegularFile> source = openRegular(path);
        if (!source) {
            ++missing;
            continue;
        }
        // Likewise a song picture is collected only when the file is the picture its line
        // says it is, so a picture line cannot carry a private file out either.
        if (auto types = pictureTypes.find(text);
            collectable && types != pictureTypes.end() && !audioPaths.contains(text) && !isPicture(*source, types->second)) {
            ++missing;
            continue;
        }
        std::optional<std::string> name = collector.place(path, *source);
        if (!name) {
            return {false, "Unable to copy " + path.filename().string() + " into the project",
                    foundation::systemErrorText(collector.failure)};
        }
        stored.emplace(text, "media/" + *name);
    }
    // The state file may only name copies that are already on the device.
    if (collector.copied) {
        syncFolder(collector.copyFolder);
        syncFolder(collector.packageFolder);
    }
    detail::reachSavePoint(detail::SavePoint::MediaSynced);

    // The history's stored lines are shared with the open ledger: they are rewritten as
    // they are written, never in place.
    const std::function<std::string(const std::string&)> rewritten = [&](const std::string& line) {
        auto reference = detail::findMediaReference(line);
        if (!reference) return line;
        auto entry = stored.find(reference->path);
        return entry != stored.end() ? detail::withMediaPath(line, *reference, entry->second) : line;
    };
    for (std::string& line : stateLines) line = rewritten(line);

    std::string text = "QUORL_PACKAGE\t1\n[state]\n";
    for (std::size_t i = 0; i < stateLines.size(); ++i) {
        text.append(stateLines[i]).push_back('\n');
        if (i == 1) text.push_back('\n'); // announces the count of lines at the end
    }
    text += "[settings]\n";
    for (const auto& [key, value] : settings) {
        if (key == detail::kFileLinesKey) continue; // only ever the count below
        text.append("setting\t")
            .append(detail::encodeField(key))
            .append("\t")
            .append(detail::encodeField(value))
            .push_back('\n');
    }
    text += "[ledger]\n";
    for (const std::string& line : history.encode(&rewritten)) text.append(line).push_back('\n');
    const std::string lines = std::to_string(std::count(text.begin(), text.end(), '\n'));
    text.append(detail::kFileLinesSection).append(lines).push_back('\n');

    std::string error;
    if (!writeDurably(package / "project.state", text, error)) return {false, error};
    made.keep();
    // The package's save lock is held: no write of this process is under way, and one of
    // another process that still runs keeps its file.
    removeStaleTemporaries(package / "project.state", true);
    removeStalePartials(folders->media, true);

    if (missing == 0) return {true, "Project saved"};
    return {true, "Project saved; " + std::to_string(missing) +
                      " missing media file(s) could not be collected"};
}

} // namespace quorl::adapters
