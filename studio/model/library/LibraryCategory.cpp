/*
 * Finds a sound's category from the words in a text, and translates between a category, its text
 * form and its localized title. All of it rests on one table whose row number is the enum value,
 * so rows and enum must keep the same order. That order also settles ties: `detect` cuts the text
 * into tokens and goes down the rows until a word matches, so an earlier category beats a later
 * one.
 */
#include "studio/model/library/LibraryCategory.h"

#include <QChar>

#include <algorithm>
#include <vector>

#include "studio/model/library/ElectricPianoBrand.h"
#include "studio/model/text/Localized.h"

namespace quorl::studio {
namespace {

struct LibraryCategoryWords {
    std::string_view text;
    std::string_view title;
    // Compared byte for byte, so they have to be lower case like the text given to `detect`. A
    // word with a space in it is searched for in the whole text instead of among the tokens.
    std::vector<std::string_view> words;
};

const std::array<LibraryCategoryWords, LibraryCategory::count>& libraryCategoryTable() {
    static const std::array<LibraryCategoryWords, LibraryCategory::count> categories{{
        {"kick", "Kick", {"kick", "kck", "bd", "808 kick"}},
        {"snare", "Snare", {"snare", "snr", "sd"}},
        {"clap", "Clap", {"clap", "clp"}},
        {"hat", "Hats", {"hat", "hh", "hihat", "hi-hat", "openhat", "closedhat"}},
        {"cymbal", "Cymbal", {"cymbal", "crash", "ride"}},
        {"percussion", "Perc", {"perc", "shaker", "tom", "conga", "bongo", "rim", "tamb", "cowbell"}},
        {"bass", "Bass", {"bass", "808", "sub"}},
        {"loop", "Loop", {"loop", "break"}},
        {"vocal", "Vocal", {"vocal", "vox", "voice", "chant", "acapella"}},
        {"fx", "FX", {"fx", "riser", "impact", "sweep", "noise", "uplifter", "downlifter", "transition"}},
        {"keys", "Keys", {"piano", "keys", electricPianoBrand, "organ", "epiano"}},
        {"pad", "Pad", {"pad", "atmos", "drone", "ambient"}},
        {"synth", "Synth", {"synth", "lead", "pluck", "arp", "stab", "chord"}},
    }};
    return categories;
}

// Letters and numbers by the Unicode categories; ASCII without a libraryCategoryTable lookup.
bool libraryTokenCharacter(char32_t c) {
    // Counting "-" as part of a token lets "hi-hat" match as one word; it also means that
    // "kick-01" is one token, which "kick" does not match.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    return QChar::isLetterOrNumber(c);
}

// Reads the UTF-8 character at `i`, which must lie inside the text, and moves `i` past it. A stray
// continuation byte or a sequence cut off by the end gives U+FFFD and moves one byte, so the
// caller's loop always advances.
char32_t libraryDecodeAt(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || i + length > s.size()) {
        ++i;
        return lead < 0x80 ? lead : 0xFFFD;
    }
    // The mask keeps the lead byte's payload: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is
    // 0xE9, "é".
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return value;
}

} // namespace

std::string_view LibraryCategory::rawValue() const { return libraryCategoryTable()[value_].text; }

std::optional<LibraryCategory> LibraryCategory::fromRawValue(std::string_view text) {
    for (const LibraryCategory c : allLibraryCategories)
        if (c.rawValue() == text) return c;
    return std::nullopt;
}

std::string LibraryCategory::title() const { return localized(libraryCategoryTable()[value_].title); }

std::optional<LibraryCategory> LibraryCategory::detect(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (!libraryTokenCharacter(libraryDecodeAt(text, i))) {
            if (at > start) tokens.push_back(text.substr(start, at - start));
            start = i;
        }
    }
    if (text.size() > start) tokens.push_back(text.substr(start));
    const auto holds = [&](std::string_view word) {
        return std::any_of(tokens.begin(), tokens.end(), [&](std::string_view token) {
            // "kicks" matches "kick" but "kicker" does not, since one added "s" is all that is
            // allowed.
            return token == word || (token.size() == word.size() + 1 && token.back() == 's' && token.starts_with(word));
        });
    };
    // "808 snare" gives snare although "808" is a word for bass, because the snare row is tried
    // first.
    for (std::size_t c = 0; c < count; ++c) {
        for (const std::string_view word : libraryCategoryTable()[c].words) {
            const bool found = word.find(' ') != std::string_view::npos ? text.find(word) != std::string_view::npos
                                                                        : holds(word);
            if (found) return LibraryCategory(static_cast<Value>(c));
        }
    }
    return std::nullopt;
}

} // namespace quorl::studio
