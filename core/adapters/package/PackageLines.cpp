/*
 * Cuts state text into lines, and finds or replaces the media path within one line.
 * findMediaReference returns offsets into the line it was given and withMediaPath splices by them,
 * so both must get the same unchanged line.
 */
#include "core/adapters/package/PackageLines.h"

#include "core/adapters/ProjectTextFields.h"

namespace quorl::adapters::detail {

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // A final line feed leaves `from` at the text's size, which ends the loop before an empty last
    // line is added.
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (last) break;
        from = end + 1;
    }
    return lines;
}

std::optional<MediaReference> findMediaReference(std::string_view line) {
    if (!line.starts_with("asset\t") && !line.starts_with("metadata-picture\t")) return std::nullopt;
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::size_t third = line.find('\t', second + 1);
    if (third == std::string_view::npos) return std::nullopt;
    MediaReference reference;
    // For "asset\t7\tm.wav\tx" the tabs are at 5, 7 and 13, so the field is [8, 13).
    reference.fieldBegin = second + 1;
    reference.fieldEnd = third;
    if (!decodeField(line.substr(second + 1, third - second - 1), reference.path)) {
        return std::nullopt;
    }
    return reference;
}

std::string withMediaPath(std::string_view line, const MediaReference& reference,
                          std::string_view path) {
    std::string out(line.substr(0, reference.fieldBegin));
    out += encodeField(path);
    out += line.substr(reference.fieldEnd);
    return out;
}

} // namespace quorl::adapters::detail
