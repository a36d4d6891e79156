/*
 * Looks up a tag's first value, checks a picture file before a Picture is made from it, and turns
 * the engine's field kind numbers into kinds and client names. The picture check goes from cheap
 * to costly: open, file type, size, then the first bytes.
 */
#include "studio/model/project/SongMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorl::studio {

// The index is the ID3v2 type number, so the order is fixed: "front" must stay at 3.
const std::array<std::string_view, 21> SongMetadata::Picture::typeNames{
    "other",      "fileIcon", "otherFileIcon",    "front",           "back",
    "leaflet",    "media",    "leadArtist",       "artist",          "conductor",
    "band",       "composer", "lyricist",         "recordingLocation", "duringRecording",
    "duringPerformance", "screenCapture", "fish", "illustration",    "bandLogo",
    "publisherLogo"};

std::optional<std::string> SongMetadata::first(const std::string& key) const {
    const auto found = fields.find(key);
    if (found == fields.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
}

std::variant<SongMetadata::Picture, SongMetadata::Picture::Failure>
SongMetadata::Picture::reading(const std::string& path, int type, const std::string& description) {
    // Non-blocking, so opening a FIFO returns at once instead of waiting for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return Failure::unreadable;
    // Closes the file on each return below, the refusals included.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};

    struct stat status {};
    // Asks the open descriptor and not the path, so the file checked is the one read below even if
    // the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return Failure::unreadable;
    if (status.st_size > largest) return Failure::tooLarge;

    unsigned char head[8] = {};
    ssize_t got = 0;
    // A read may return fewer bytes than asked or be interrupted, so it repeats until 8 bytes are
    // in or the file ends. A shorter file leaves `got` below 8, which the tests below check before
    // using `head`.
    while (got < ssize_t(sizeof head)) {
        const ssize_t n = ::pread(descriptor, head + got, sizeof head - std::size_t(got), got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    std::string mime;
    if (got >= 4 && head[0] == 0x89 && head[1] == 0x50 && head[2] == 0x4E && head[3] == 0x47)
        mime = "image/png";
    else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        mime = "image/jpeg";
    else
        return Failure::unsupportedFormat;

    Picture picture;
    picture.path = path;
    picture.mimeType = mime;
    picture.type = type;
    picture.description = description;
    return picture;
}

std::optional<MetadataField::Kind> MetadataField::kindFromRaw(std::int64_t raw) {
    // Compared at full width before the cast, so a huge number cannot wrap into range. timedLyrics
    // has to stay the last kind, as it sets the upper bound of 15.
    if (raw < 0 || raw > std::int64_t(Kind::timedLyrics)) return std::nullopt;
    return static_cast<Kind>(raw);
}

std::string_view MetadataField::name(Kind kind) {
    static constexpr std::array<std::string_view, 16> names{
        "text", "longText", "list", "number", "decimal", "date",    "flag",    "advisory",
        "languages", "key", "isrc", "iswc",   "barcode", "url",     "credits", "timedLyrics"};
    return names[std::size_t(kind)];
}

} // namespace quorl::studio
