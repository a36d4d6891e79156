#include "studio/model/remote/FileKeyStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "remotelink/wire/Base64.h"

namespace quorl::studio {

namespace file_key_store {

std::filesystem::path defaultDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::filesystem::path(data);
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".local" / "share";
}

// Ours and closed to everyone else: a key file others could read is as good as published, and
// one others could write could plant a key.
bool closedToOthers(const struct stat& info) { return info.st_uid == geteuid() && (info.st_mode & 077) == 0; }

// Holds the folder's lock file for one read-modify-write, so that two processes saving keys
// at once never drop each other's (each would otherwise rewrite the file from its own read).
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& folder)
        : fd_(open((folder / ".remote-keys.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~WriteLock() {
        if (fd_ >= 0) close(fd_); // closing releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    int fd_;
};

} // namespace file_key_store

FileKeyStore::FileKeyStore(std::filesystem::path dataFolder)
    : folder_((dataFolder.empty() ? file_key_store::defaultDataFolder() : std::move(dataFolder)) / "Quorl") {}

bool FileKeyStore::available() {
    struct stat info {};
    if (lstat(folder_.c_str(), &info) == 0) return S_ISDIR(info.st_mode) && info.st_uid == geteuid();
    return lstat(folder_.parent_path().c_str(), &info) == 0 || errno == ENOENT;
}

std::optional<std::string> FileKeyStore::load() {
    struct stat info {};
    if (lstat(folder_.c_str(), &info) != 0) return errno == ENOENT ? std::optional<std::string>("{}") : std::nullopt;
    if (!S_ISDIR(info.st_mode) || !file_key_store::closedToOthers(info)) return std::nullopt;
    const int fd = open(file().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? std::optional<std::string>("{}") : std::nullopt;
    std::optional<std::string> text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && file_key_store::closedToOthers(info)) {
        std::string bytes;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, std::size_t(got));
        if (got == 0) text = std::move(bytes);
    }
    close(fd);
    return text;
}

bool FileKeyStore::prepareFolder() {
    // The folder holds keys (and the API socket): 0700 whatever the umask, and only ours.
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        std::error_code ignored;
        std::filesystem::create_directories(folder_.parent_path(), ignored);
        if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    if (lstat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
    return (info.st_mode & 07777) == 0700 || chmod(folder_.c_str(), 0700) == 0;
}

bool FileKeyStore::store(const std::string& text) {
    if (!prepareFolder()) return false;

    // A fresh name made with O_EXCL, so no file planted under that name is ever written through.
    std::random_device random;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = folder_ / (".remote-keys-" + std::to_string(random()) + ".tmp");
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0; // the umask may have taken bits the mode asked for; never adds
    std::size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ok = false;
        else written += std::size_t(put);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), file().c_str()) != 0) ok = false;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

std::optional<remotelink::Bytes> FileKeyStore::read(const std::string& id) {
    const auto text = load();
    if (!text) return std::nullopt;
    const auto stored = nlohmann::json::parse(*text, nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    const auto found = stored.find(id);
    if (found == stored.end() || !found->is_string()) return std::nullopt;
    return remotelink::base64::decode(found->get_ref<const std::string&>());
}

bool FileKeyStore::write(const std::string& id, const remotelink::Bytes& key) {
    if (!prepareFolder()) return false;
    const file_key_store::WriteLock lock(folder_);
    const auto text = load();
    if (!text) return false;
    auto stored = nlohmann::json::parse(*text, nullptr, false);
    if (!stored.is_object()) stored = nlohmann::json::object(); // unreadable: our own file, rewritten
    stored[id] = remotelink::base64::encode(key);
    try {
        return store(stored.dump());
    } catch (const nlohmann::json::exception&) {
        return false; // an id that is not UTF-8 cannot be written as JSON
    }
}

bool FileKeyStore::remove(const std::string& id) {
    struct stat info {};
    if (lstat(folder_.c_str(), &info) != 0) return true; // no folder: no key
    const file_key_store::WriteLock lock(folder_);
    const auto text = load();
    if (!text) return false;
    auto stored = nlohmann::json::parse(*text, nullptr, false);
    if (!stored.is_object() || !stored.contains(id)) return true;
    stored.erase(id);
    try {
        return store(stored.dump());
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace quorl::studio
