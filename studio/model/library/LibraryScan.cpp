#include "studio/model/library/LibraryIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "studio/model/session/documents/ProjectPackage.h"
#include "studio/model/text/NaturalOrder.h"

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

constexpr double scanEpoch2001 = 978'307'200.0;

// Well-formed UTF-8 as JSON readers demand it: no stray or overlong bytes, no surrogates,
// nothing past U+10FFFF. A name that is not is passed over, since the cache could not hold it.
bool libraryNameIsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + length > s.size()) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::optional<LibraryItem::Kind> libraryKindOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (extension == LibraryIndex::presetExtension) return LibraryItem::Kind::preset;
    if (LibraryIndex::audioExtensions().count(extension) != 0 || LibraryIndex::audioTypeExtensions().count(extension) != 0)
        return LibraryItem::Kind::audio;
    return std::nullopt;
}

} // namespace

const std::set<std::string>& LibraryIndex::audioExtensions() {
    static const std::set<std::string> extensions{"wav", "wave", "aif", "aiff", "aifc", "caf",
                                                  "mp3", "m4a",  "aac", "flac", "ogg",  "opus"};
    return extensions;
}

const std::set<std::string>& LibraryIndex::audioTypeExtensions() {
    // The audio file types the importer reads, beyond the list above.
    static const std::set<std::string> extensions{"mp4"};
    return extensions;
}

LibraryIndex::Scan LibraryIndex::scan(const std::vector<std::string>& folders) {
    Scan result;
    for (const std::string& root : folders) {
        if (result.items.size() >= itemLimit) break; // every later folder would stop at its first entry
        const std::string folder = standardized(root);
        std::error_code error;
        // The folder itself may be a link the user chose; nothing below it is followed.
        if (!fs::is_directory(folder, error)) continue;
        std::vector<std::string> pending{folder};
        bool full = false;
        while (!pending.empty() && !full) {
            const std::string directory = std::move(pending.back());
            pending.pop_back();
            fs::directory_iterator entries(directory, error);
            if (error) continue;
            result.visited.push_back(directory);
            std::vector<std::string> below;
            for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
                if (error) break;
                if (result.items.size() >= itemLimit) {
                    full = true;
                    break;
                }
                const std::string name = entries->path().filename().string();
                if (name.empty() || name[0] == '.' || !libraryNameIsUtf8(name)) continue;
                std::error_code typeError;
                const fs::file_type type = entries->symlink_status(typeError).type();
                if (typeError) continue;
                std::string path = directory + "/" + name;
                if (type == fs::file_type::directory) {
                    if (!ProjectPackage::hasPackageName(name)) below.push_back(std::move(path));
                    continue;
                }
                const auto kind = libraryKindOf(name);
                if (!kind) continue;
                struct stat info {};
                if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
                const double modified =
                    double(info.st_mtim.tv_sec) - scanEpoch2001 + double(info.st_mtim.tv_nsec) / 1e9;
                result.items.push_back({std::move(path), folder, *kind, std::int64_t(info.st_size), modified});
            }
            // Walked depth first, the first sub-folder first.
            for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
        }
    }
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const LibraryItem& a, const LibraryItem& b) { return naturalCompare(a.path, b.path) < 0; });
    return result;
}

} // namespace quorl::studio
