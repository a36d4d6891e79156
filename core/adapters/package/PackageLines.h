#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::adapters::detail {

// [any-thread] Pure functions, used by saves on any thread and by loads.
// The lines of a package state file: split at line feeds, one carriage return before a
// line feed (or at the very end) removed, inner empty lines kept, and no empty last
// line after a final line feed.
std::vector<std::string> splitLines(std::string_view text);

// The file path a project text line refers to: an "asset" or "metadata-picture" record
// with at least three tabs whose third field unescapes.
struct MediaReference {
    std::size_t fieldBegin = 0; // the escaped path field is [fieldBegin, fieldEnd)
    std::size_t fieldEnd = 0;
    std::string path; // unescaped
};

std::optional<MediaReference> findMediaReference(std::string_view line);

// The line with its path field replaced by `path`, escaped.
std::string withMediaPath(std::string_view line, const MediaReference& reference,
                          std::string_view path);

// A state file this version writes can be told whole. It announces so early, by an empty
// line after its state's revision line (which every reader skips), and ends with one more
// settings section of one line: the number of lines before that section, under this key
// ("[settings]", then "setting", a tab, the key, a tab and the count in decimal). Older
// readers take that line for a setting; readers from this version on never keep it as one.
// Lines, not bytes: a file cut short, or with lines lost or added, is told from one whose
// lines were edited in place (a media path changed), which says what it lacks by itself.
inline constexpr std::string_view kFileLinesKey = "file.lines";
inline constexpr std::string_view kFileLinesSection = "[settings]\nsetting\tfile.lines\t";

} // namespace quorl::adapters::detail
