/*
 * Cuts an item's path into a name and a location, joins the two into one lower-cased text and
 * gives that text to the tempo and category detectors. The musical key goes another way: a
 * hand-written matcher reads it from the name with its case kept, because an upper-case letter is
 * what marks a note. Results are worked out afresh at each call.
 */
#include "studio/model/library/LibraryItem.h"

#include "studio/model/document/TempoHint.h"
#include "studio/model/text/LowerCase.h"

namespace quorl::studio {
namespace {

bool musicalKeySeparator(char c) { return c == '_' || c == '-' || c == ' '; }

// White space as regular expressions know it: ASCII's six and the Unicode spaces.
std::size_t musicalKeySpaceAt(std::string_view s, std::size_t i) {
    // The answer is the space's length in UTF-8 bytes, so the caller can step over it; 0 means no
    // space or the end of the text.
    if (i >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    const auto at = [&](std::string_view bytes) { return s.substr(i, bytes.size()) == bytes; };
    if (at("\xC2\x85") || at("\xC2\xA0")) return 2;
    if (c == 0xE1 && at("\xE1\x9A\x80")) return 3;
    if (c == 0xE2 && i + 2 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
        if (b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
        if (b1 == 0x81 && b2 == 0x9F) return 3;
    }
    if (at("\xE3\x80\x80")) return 3;
    return 0;
}

char musicalKeyLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `word` must be lower case already, because folding is applied to the text's side alone.
bool musicalKeyStartsWith(std::string_view s, std::size_t i, std::string_view word) {
    if (i + word.size() > s.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (musicalKeyLower(s[i + k]) != word[k]) return false;
    return true;
}

bool musicalKeyEndsAt(std::string_view s, std::size_t i) { return i == s.size() || musicalKeySeparator(s[i]) || s[i] == '.'; }

// The key rule as a matcher of its own: the note at `at`, then the ways the rest may go, in
// the order a backtracking engine tries them, the first whose end is looked at successfully
// deciding. Only whether a quality was taken and whether it was major change the answer.
std::optional<std::string> musicalKeyAt(std::string_view name, std::size_t at) {
    if (at >= name.size() || name[at] < 'A' || name[at] > 'G') return std::nullopt;
    std::size_t after = at + 1;
    if (after < name.size() && (name[after] == '#' || name[after] == 'b')) after += 1;
    else if (name.substr(after, 3) == "\xE2\x99\xAF" || name.substr(after, 3) == "\xE2\x99\xAD") after += 3;
    const std::string note(name.substr(at, after - at));
    const std::size_t space = musicalKeySpaceAt(name, after);
    // Tries the rest with the space skipped, then from the space itself. "C minor" matches at the
    // first try and gives "Cm"; "C loop" fails there, and at the second the space ends the note,
    // giving "C".
    const std::size_t gaps[2] = {space, 0};
    for (std::size_t g = space > 0 ? 0 : 1; g < 2; ++g) {
        const std::size_t q = after + gaps[g];
        struct Quality {
            std::string_view word;
            bool folded;
            bool minor;
        };
        // A bare "m" keeps its case, so "CM" is not read as minor, and each word must be followed
        // by an end, so "Amen" gives no key.
        for (const Quality quality : {Quality{"major", true, false}, Quality{"maj", true, false}, Quality{"minor", true, true},
                                      Quality{"min", true, true}, Quality{"m", false, true}}) {
            const bool present = quality.folded ? musicalKeyStartsWith(name, q, quality.word) : name.substr(q, 1) == quality.word;
            if (present && musicalKeyEndsAt(name, q + quality.word.size())) return quality.minor ? note + "m" : note;
        }
        if (musicalKeyEndsAt(name, q)) return note;
    }
    return std::nullopt;
}

} // namespace

std::optional<LibraryItem::Kind> LibraryItem::kindNamed(std::string_view text) {
    if (text == "audio") return Kind::audio;
    if (text == "preset") return Kind::preset;
    return std::nullopt;
}

std::string_view LibraryItem::name() const {
    std::string_view file(path);
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    // Position 0 is excluded so that ".kick" stays whole; "kick.v2.wav" becomes "kick.v2".
    if (const auto dot = file.rfind('.'); dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    return file;
}

std::string LibraryItem::location() const {
    std::string_view directory(path);
    const auto slash = directory.rfind('/');
    directory = slash == std::string_view::npos ? std::string_view{} : directory.substr(0, slash);
    // "/Lib/Drums/Kicks/a.wav" in "/Lib" leaves "Drums/Kicks"; a directory that does not start
    // with the folder is returned whole.
    if (!directory.starts_with(folder)) return std::string(directory);
    directory.remove_prefix(folder.size());
    while (!directory.empty() && directory.front() == '/') directory.remove_prefix(1);
    while (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
    return std::string(directory);
}

std::string LibraryItem::descriptiveText() const {
    // A file directly in its folder has an empty location, so its text starts with the slash:
    // "/kick".
    std::string text = location();
    text += '/';
    text += name();
    return lowercased(text);
}

std::optional<std::string> LibraryItem::musicalKey() const {
    const std::string_view file = name();
    // The start is tried first, then the place after each separator from left to right, and the
    // first match wins: in "Bass_Am_120" the "B" fails at "a", and the part after the first "_"
    // gives "Am".
    if (auto key = musicalKeyAt(file, 0)) return key;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (musicalKeySeparator(file[i]))
            if (auto key = musicalKeyAt(file, i + 1)) return key;
    return std::nullopt;
}

std::optional<int> LibraryItem::tempo() const { return TempoHint::named(descriptiveText()); }

std::optional<LibraryCategory> LibraryItem::category() const { return LibraryCategory::detect(descriptiveText()); }

} // namespace quorl::studio
