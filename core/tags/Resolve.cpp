/*
 * Prepares what goes into a file's tags: a field map, picture bytes and a timestamp. resolve
 * starts from the song's stored fields and only fills gaps, and stemFields turns such a map into
 * one for a single stem. Pictures take a separate path, in which loadPictures keeps those that
 * pass readPicture's checks and reports a failure as text. The functions share no state.
 */
#include "core/tags/FileTags.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/domain/TimedLine.h"

namespace quorl::tags {

namespace {

// Inclusive limit of 16,777,216 bytes, tested before the buffer is allocated, so it also bounds
// the memory one picture takes.
constexpr std::uint64_t kMaxPictureBytes = 16u << 20;

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The type is compared exactly, so "image/jpg" is refused whatever the data holds. Data shorter
// than a signature simply compares unequal.
bool matchesMime(std::string_view mime, std::string_view data) {
    if (mime == "image/jpeg") return data.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3);
    if (mime == "image/png") return data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8);
    return false;
}

// The whole picture file, or nothing. Opened without blocking so that a FIFO planted at
// the path returns at once; the type check then refuses it before any read.
std::optional<std::string> readPicture(const domain::MetadataPicture& picture) {
    const int fd = ::open(picture.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> result;
    // Size and type come from the open descriptor, not the path, so they describe the very file
    // that is read below.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxPictureBytes) {
        std::string data(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
            if (got < 0 && errno == EINTR) continue;
            // End of file before the expected size leaves `done` short, and the partial data is
            // then dropped.
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done == data.size() && matchesMime(picture.mime, data)) result = std::move(data);
    }
    ::close(fd);
    return result;
}

} // namespace

// Null for a missing key and for an empty list alike, so callers may use front() on any other
// result. The pointer refers into `fields` and lasts only while that entry does.
const std::vector<std::string>* values(const FieldMap& fields, std::string_view key) {
    const auto found = fields.find(std::string(key));
    if (found == fields.end() || found->second.empty()) return nullptr;
    return &found->second;
}

// The fewest digits that read back as the same double: 120.0 gives "120", 127.5 gives "127.5".
std::string shortestDecimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

FieldMap resolve(const domain::SongMetadata& metadata, std::string_view title, double bpm) {
    FieldMap fields = metadata.fields;
    // The test is for the key, so a stored title, even an empty one, wins over the argument.
    if (!fields.contains("title") && !title.empty()) fields["title"] = {std::string(title)};
    if (std::isfinite(bpm) && bpm > 0.0 && !fields.contains("bpm")) fields["bpm"] = {shortestDecimal(bpm)};
    if (fields.contains("lyrics")) return fields;
    if (const auto* synced = values(fields, "syncedLyrics")) {
        std::vector<domain::TimedLine> lines;
        if (domain::parseTimedLyrics(synced->front(), lines) && !lines.empty()) {
            std::string text;
            // Only the text of each line is kept, with breaks between lines and none at the end:
            // three lines give two breaks.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i > 0) text += '\n';
                text += lines[i].text;
            }
            fields["lyrics"] = {std::move(text)};
        }
    }
    return fields;
}

// Works on its own copy of the map. Title "Song" with stem "Drums" gives "Song (Drums)"; without a
// usable title it is "Drums".
FieldMap stemFields(FieldMap fields, std::string_view stemName) {
    std::string title(stemName);
    if (const auto* titles = values(fields, "title"); titles && !titles->front().empty()) {
        title = titles->front() + " (" + std::string(stemName) + ")";
    }
    fields["title"] = {std::move(title)};
    fields.erase("isrc");
    fields.erase("lyrics");
    fields.erase("syncedLyrics");
    return fields;
}

// Appends to `out` and carries on after a failure, so the message names only the last picture that
// failed; empty means all were loaded.
std::string loadPictures(std::span<const domain::MetadataPicture> pictures, std::vector<Picture>& out) {
    std::string message;
    for (const auto& picture : pictures) {
        auto data = readPicture(picture);
        if (!data) {
            message = "Couldn't read the picture " + fileName(picture.path);
            continue;
        }
        out.push_back(Picture{picture.type, picture.mime, picture.description, std::move(*data)});
    }
    return message;
}

// Gives 19 characters with no zone suffix, or an empty string when the time can't be converted.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::gmtime_r(&now, &parts) == nullptr) return {};
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return std::string(buffer, length);
}

} // namespace quorl::tags
