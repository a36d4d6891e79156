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

namespace natural_order_detail {

// Compares folded texts; both are ASCII-lowered or Unicode-folded UTF-8, whose byte order is
// the order of the scalars.
int compareFolded(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ai = i, bj = j;
            while (ai < a.size() && a[ai] == '0') ++ai;
            while (bj < b.size() && b[bj] == '0') ++bj;
            std::size_t ae = ai, be = bj;
            while (ae < a.size() && isDigit(a[ae])) ++ae;
            while (be < b.size() && isDigit(b[be])) ++be;
            // More significant digits: a larger number.
            if (ae - ai != be - bj) return ae - ai < be - bj ? -1 : 1;
            const int digits = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj));
            if (digits != 0) return digits < 0 ? -1 : 1;
            // Equal values: "7" before "007", so different texts never tie.
            if (ae - i != be - j) return ae - i < be - j ? -1 : 1;
            i = ae;
            j = be;
            continue;
        }
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace natural_order_detail

int naturalCompare(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        // Lower-case on the fly: most names are short ASCII and need no copy.
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            if (isDigit(a[i]) && isDigit(b[j])) return compareFolded(foldedCase(a.substr(i)), foldedCase(b.substr(j)));
            const char x = lowerAscii(a[i]), y = lowerAscii(b[j]);
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
            ++i;
            ++j;
        }
        if (i < a.size()) return 1;
        if (j < b.size()) return -1;
        return 0;
    }
    return compareFolded(foldedCase(a), foldedCase(b));
}

} // namespace quorl::studio
