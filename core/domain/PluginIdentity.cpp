/*
 * Decides from the text alone whether a plug-in identity is well formed and whether the device it
 * names takes notes; no plug-in is looked up or loaded. The two tests are independent: playsNotes
 * also answers for malformed text, so a caller that needs both asks validPluginIdentity as well.
 * Prefixes match case-sensitively.
 */
#include "core/domain/PluginIdentity.h"

#include <algorithm>
#include <array>

namespace quorl::domain {

namespace {

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isStockNameChar(char c) { return isAsciiLetterOrDigit(c) || c == '-'; }
// The range is printable ASCII without the space, so an id can hold ":" or "." but no blank, tab
// or line break.
bool isClapIdChar(char c) { return c >= '!' && c <= '~'; }

template <typename CharTest>
bool allOf(std::string_view text, CharTest test) {
    return std::all_of(text.begin(), text.end(), test);
}

bool isAudioUnitShape(std::string_view identity) {
    // Only length and colons count, as in "abcd:efgh:ijkl" (4 + 1 + 4 + 1 + 4 = 14). The prefixed
    // forms never fit: position 4 of "stock:" is "k", and position 9 of "clap:effect:" is "c".
    return identity.size() == 14 && identity[4] == ':' && identity[9] == ':';
}

} // namespace

bool validPluginIdentity(std::string_view identity) noexcept {
    if (isAudioUnitShape(identity)) return true;

    static constexpr std::array<std::string_view, 3> kStock = {"stock:effect:", "stock:instrument:",
                                                              "stock:note-effect:"};
    static constexpr std::array<std::string_view, 3> kClap = {"clap:effect:", "clap:instrument:",
                                                             "clap:note-effect:"};
    static constexpr std::array<std::string_view, 3> kVst3 = {"vst3:effect:", "vst3:instrument:",
                                                             "vst3:note-effect:"};
    // The first prefix the text begins with decides its form.
    for (std::string_view prefix : kStock) {
        if (!identity.starts_with(prefix)) continue;
        const std::string_view name = identity.substr(prefix.size());
        return !name.empty() && name.size() <= 64 && allOf(name, isStockNameChar);
    }
    for (std::string_view prefix : kClap) {
        if (!identity.starts_with(prefix)) continue;
        const std::string_view id = identity.substr(prefix.size());
        return !id.empty() && id.size() <= 255 && allOf(id, isClapIdChar);
    }
    for (std::string_view prefix : kVst3) {
        if (!identity.starts_with(prefix)) continue;
        const std::string_view classId = identity.substr(prefix.size());
        // Both letter cases pass, and the text is not normalized here.
        return classId.size() == 32 && allOf(classId, isHexDigit);
    }
    return false;
}

bool playsNotes(std::string_view identity) noexcept {
    return identity.starts_with("aumu:") || identity.starts_with("aumi:") ||
           identity.find(":instrument:") != std::string_view::npos ||
           identity.find(":note-effect:") != std::string_view::npos;
}

} // namespace quorl::domain
