// The song's cover picture and the title exported files carry when the tags name none.
#include "studio/model/session/Session.h"

#include "studio/model/export/PictureConversion.h"
#include "studio/model/text/Localized.h"

#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quorl::studio {
namespace sessioncover {

// Writes `bytes` to a new file; the system's reason when that fails.
std::optional<std::string> writeNewFile(const std::filesystem::path& path, const std::string& bytes) {
    // `O_EXCL` makes the open fail if something already has this name, so an existing file is
    // never overwritten.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) return std::generic_category().message(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may accept only part of the data, so the loop carries on from `written`. An
        // interrupted call is repeated without moving forward. For empty `bytes` the loop is
        // skipped and an empty file results.
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is saved first because `close` may change `errno`. A write of 0 bytes
            // sets no `errno`, so it is reported as an I/O error instead of looping forever.
            const int reason = n < 0 ? errno : EIO;
            ::close(descriptor);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return std::generic_category().message(reason);
        }
        written += std::size_t(n);
    }
    // Some file systems report a failed write only at close, so success isn't declared before
    // this.
    if (::close(descriptor) != 0) return std::generic_category().message(errno);
    return std::nullopt;
}

} // namespace sessioncover

// A picture that can be read as it is gets returned directly; only an unsupported format goes on
// to be converted to PNG. Failures show their own notice here, so the caller need not report an
// empty result.
std::optional<SongMetadata::Picture> Session::coverPicture(const std::string& from) {
    using Picture = SongMetadata::Picture;
    constexpr int front = 3;
    const std::string name = std::filesystem::path(from).filename().string();
    const auto read = Picture::reading(from, front, "");
    if (const auto* picture = std::get_if<Picture>(&read)) return *picture;
    switch (std::get<Picture::Failure>(read)) {
    case Picture::Failure::unreadable:
        show(localized("Couldn't read ") + name, Notice::Tone::warning);
        return std::nullopt;
    case Picture::Failure::tooLarge:
        show(localized("Pictures are at most 32 MB"), Notice::Tone::warning);
        return std::nullopt;
    case Picture::Failure::unsupportedFormat:
        break;
    }

    const auto png = pngFromImageFile(from);
    if (!png) {
        show(name + localized(" isn't a picture Quorl can use"), Notice::Tone::warning);
        return std::nullopt;
    }
    // A fresh UUID gives each conversion its own name, which `writeNewFile` needs because it
    // refuses existing files.
    std::string file = "Cover " + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".png";
    std::replace(file.begin(), file.end(), '/', '-');
    std::replace(file.begin(), file.end(), ':', '-');
    const std::filesystem::path folder = transport().takeURL(std::nullopt).parent_path();
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(folder, error);
    std::optional<std::string> problem;
    if (error)
        problem = error.message();
    else
        problem = sessioncover::writeNewFile(folder / file, *png);
    if (problem) {
        show(localized("Couldn't convert ") + name + ": " + *problem, Notice::Tone::warning);
        return std::nullopt;
    }
    Picture picture;
    // The picture refers to the converted file by path, so that file must stay in place after this
    // returns.
    picture.path = (folder / file).string();
    picture.mimeType = "image/png";
    picture.type = front;
    return picture;
}

// The result becomes the export job's song name. It is empty when the song has neither a document
// location nor a recovered name.
std::string Session::metadataTitleFallback() const {
    // A new document's placeholder name ("Untitled") is no title.
    if (documentURL_ || recoveredName_) return displayName();
    return {};
}

} // namespace quorl::studio
