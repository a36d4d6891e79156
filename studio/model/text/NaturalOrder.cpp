/*
 * Orders, folds and searches UTF-8 names without regard to case. The two comparisons share one
 * routine that skips the common prefix, then walks both texts by code point, taking digit runs by
 * value if asked. `naturalSortKey` encodes the digit-aware order into bytes, so that plain byte
 * comparison of two keys follows it; texts that differ only in case or leading zeros share a key,
 * while the comparisons separate them by their raw bytes. The search functions expect a needle
 * that is already folded.
 */
#include "studio/model/text/NaturalOrder.h"
#include "studio/model/text/LowerCase.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quorl::studio {
namespace {

bool naturalAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool naturalContinuation(std::string_view s, std::size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; }
bool naturalDigitAt(std::string_view s, std::size_t i) { return i < s.size() && naturalAsciiDigit(static_cast<unsigned char>(s[i])); }

// One code point at `i`, moving `i` past it. A byte that does not start a well-formed
// sequence stands for itself above the Unicode range, so broken texts still order steadily.
char32_t naturalDecode(std::string_view s, std::size_t& i) {
    // Callers must pass `i` inside the text, since the lead byte is read without a bounds check.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // A stray continuation byte, or a sequence cut off by the end of the text, uses up one byte
    // only, so the bytes after it are still decoded on their own.
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0x110000u + lead;
    }
    // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2, 0xC3 & 0x1F
    // gives 3, and (3 << 6) | 0x29 gives 0xE9, "é".
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0x110000u + lead;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return value;
}

char32_t naturalFolded(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Values standing for stray bytes are not code points, so they must not reach Qt's folding.
    if (c > 0x10FFFF) return c;
    return QChar::toCaseFolded(c);
}

// Compares from `from`, where both texts are known to agree before it.
int naturalCompareFrom(std::string_view a, std::string_view b, std::size_t from, bool digitsByValue) {
    std::size_t i = from, j = from;
    while (i < a.size() && j < b.size()) {
        if (digitsByValue && naturalDigitAt(a, i) && naturalDigitAt(b, j)) {
            std::size_t endA = i, endB = j;
            while (naturalDigitAt(a, endA)) ++endA;
            while (naturalDigitAt(b, endB)) ++endB;
            // Leading zeros are skipped, but the last digit stays, so "000" is compared as "0" and
            // not as an empty run.
            std::size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const std::size_t lengthA = endA - startA, lengthB = endB - startB;
            // Without leading zeros the longer run is the larger number: "10" beats "9" by length
            // alone. Nothing is converted to an integer, so long runs cannot overflow.
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            if (const int order = a.substr(startA, lengthA).compare(b.substr(startB, lengthB)); order != 0)
                return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const char32_t x = naturalFolded(naturalDecode(a, i)), y = naturalFolded(naturalDecode(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Equal under folding and digit value, so raw bytes break the tie: "Take 02" comes before
    // "Take 2". Zero is left for identical texts.
    const int bytes = a.substr(from).compare(b.substr(from));
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

int naturalOrderCompare(std::string_view a, std::string_view b, bool digitsByValue) {
    // Paths share long prefixes; bytes that agree agree under every rule here, so the
    // comparison starts where they first differ, backed up to the start of that character
    // and, when digits meet there, to the start of the digit run.
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t m = 0;
    while (m < shorter && a[m] == b[m]) ++m;
    if (m == a.size() && m == b.size()) return 0;
    while (m > 0 && (naturalContinuation(a, m) || naturalContinuation(b, m))) --m;
    // "100" and "12" first differ at index 1. Starting there would compare "00" with "2" and put
    // 100 first; backing up to index 0 compares the whole runs.
    if (digitsByValue && (naturalDigitAt(a, m) || naturalDigitAt(b, m)))
        while (m > 0 && naturalDigitAt(a, m - 1)) --m;
    return naturalCompareFrom(a, b, m, digitsByValue);
}

// The reverse of `naturalDecode` for real code points: 0xE9 becomes C3 A9. The caller diverts
// values above 0x10FFFF beforehand.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// "Take 2" gives "take 0", the byte 1, then "2"; "Take 10" gives "take 0", the byte 2, then "10".
// The length byte decides before any digit is looked at.
std::string naturalSortKey(std::string_view text) {
    std::string key;
    key.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (naturalAsciiDigit(byte)) {
            // A run: one byte among the digits (so it meets other characters as a digit
            // would), its length without leading zeros, then its digits.
            std::size_t end = i;
            while (naturalDigitAt(text, end)) ++end;
            std::size_t start = i;
            while (start + 1 < end && text[start] == '0') ++start;
            const std::size_t length = end - start;
            key += '0';
            // Lengths below 255 fit in one byte. From there on, 0xFF and four bytes, highest
            // first, keep longer runs above shorter ones: 300 is written FF 00 00 01 2C.
            if (length < 0xFF) {
                key += static_cast<char>(length);
            } else {
                key += static_cast<char>(0xFF);
                for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((length >> shift) & 0xFF);
            }
            key.append(text.substr(start, length));
            i = end;
            continue;
        }
        if (byte < 0x80) {
            key += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            ++i;
            continue;
        }
        const char32_t c = naturalDecode(text, i);
        if (c > 0x10FFFF) {
            // A stray byte: above every character, as the comparison orders it.
            key += static_cast<char>(0xF8);
            key += static_cast<char>(c - 0x110000u);
        } else {
            appendUtf8(key, naturalFolded(c));
        }
    }
    return key;
}

int naturalCompare(std::string_view a, std::string_view b) noexcept { return naturalOrderCompare(a, b, true); }

int caseInsensitiveCompare(std::string_view a, std::string_view b) noexcept { return naturalOrderCompare(a, b, false); }

std::string lowercased(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiLowercased(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

namespace {

bool foldingAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char foldingLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

} // namespace

std::string foldedCase(std::string_view text) {
    if (foldingAscii(text)) {
        std::string out(text);
        for (char& c : out) c = foldingLowerAscii(c);
        return out;
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdString();
}

// Plain byte search, so both sides must have been through `foldedCase`.
bool containsFolded(std::string_view foldedHaystack, std::string_view foldedNeedle) {
    return foldedHaystack.find(foldedNeedle) != std::string_view::npos;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view foldedNeedle) {
    // An empty needle matches every haystack, an empty one included.
    if (foldedNeedle.empty()) return true;
    // Folding can change the byte length, so a haystack with non-ASCII bytes is folded as a whole
    // first. An ASCII one is folded byte by byte in the loop, without a copy.
    if (!foldingAscii(haystack)) return containsFolded(foldedCase(haystack), foldedNeedle);
    // Must come before the subtraction, which would wrap around for a needle longer than the
    // haystack.
    if (foldedNeedle.size() > haystack.size()) return false;
    const std::size_t last = haystack.size() - foldedNeedle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        std::size_t k = 0;
        while (k < foldedNeedle.size() && foldingLowerAscii(haystack[at + k]) == foldedNeedle[k]) ++k;
        if (k == foldedNeedle.size()) return true;
    }
    return false;
}

} // namespace quorl::studio
