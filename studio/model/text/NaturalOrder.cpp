#include "studio/model/text/NaturalOrder.h"

#include <QString>

#include <algorithm>

namespace quorl::studio {

namespace natural_order_detail {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The count of significant digits as it sorts: one byte '0' … '8' below nine digits, else '9',
// the count's own length and the count, so longer numbers sort after shorter ones. Every byte
// is a digit, so a number sorts against any other character as its first digit would.
void appendCount(std::string& out, std::size_t count) {
    if (count < 9) {
        out += char('0' + count);
        return;
    }
    const std::string digits = std::to_string(count);
    out += '9';
    out += char('0' + std::min<std::size_t>(digits.size(), 9));
    out += digits;
}

std::string keyOfFolded(std::string_view folded) {
    std::string key;
    key.reserve(folded.size() + 4);
    for (std::size_t i = 0; i < folded.size();) {
        if (!isDigit(folded[i])) {
            key += folded[i++];
            continue;
        }
        while (i < folded.size() && folded[i] == '0') ++i;
        std::size_t end = i;
        while (end < folded.size() && isDigit(folded[end])) ++end;
        appendCount(key, end - i);
        key.append(folded.substr(i, end - i));
        i = end;
    }
    return key;
}

} // namespace natural_order_detail

using namespace natural_order_detail;

std::string foldedCase(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = lowerAscii(c);
        return out;
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdString();
}

bool containsFolded(std::string_view foldedHaystack, std::string_view foldedNeedle) {
    return foldedHaystack.find(foldedNeedle) != std::string_view::npos;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view foldedNeedle) {
    if (foldedNeedle.empty()) return true;
    if (!isAscii(haystack)) return containsFolded(foldedCase(haystack), foldedNeedle);
    if (foldedNeedle.size() > haystack.size()) return false;
    const std::size_t last = haystack.size() - foldedNeedle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        std::size_t k = 0;
        while (k < foldedNeedle.size() && lowerAscii(haystack[at + k]) == foldedNeedle[k]) ++k;
        if (k == foldedNeedle.size()) return true;
    }
    return false;
}

std::string naturalKey(std::string_view text) { return keyOfFolded(foldedCase(text)); }

int naturalCompare(std::string_view a, std::string_view b) {
    const std::string fa = foldedCase(a), fb = foldedCase(b);
    const int byKey = keyOfFolded(fa).compare(keyOfFolded(fb));
    if (byKey != 0) return byKey < 0 ? -1 : 1;
    const int byText = fa.compare(fb);
    return (byText > 0) - (byText < 0);
}

} // namespace quorl::studio
