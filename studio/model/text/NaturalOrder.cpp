#include "studio/model/text/NaturalOrder.h"

#include <algorithm>

namespace quorl::studio::NaturalOrder {

QString key(const QString& text) { return text.toCaseFolded(); }

QString key(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded();
}

namespace {

bool isDigit(QChar c) noexcept { return c >= u'0' && c <= u'9'; }

} // namespace

int compareKeys(const QString& a, const QString& b) noexcept {
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    const qsizetype n = a.size(), m = b.size();
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            // Runs of digits by value: skip leading zeros, then the longer run is larger, and
            // runs of one length compare digit by digit.
            while (i < n && x[i] == u'0') ++i;
            while (j < m && y[j] == u'0') ++j;
            qsizetype endI = i, endJ = j;
            while (endI < n && isDigit(x[endI])) ++endI;
            while (endJ < m && isDigit(y[endJ])) ++endJ;
            const qsizetype lengthI = endI - i, lengthJ = endJ - j;
            if (lengthI != lengthJ) return lengthI < lengthJ ? -1 : 1;
            for (; i < endI; ++i, ++j)
                if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
            continue;
        }
        if (x[i] != y[j]) {
            // A digit sorts before any other character, as "Take 2" sorts before "Take A".
            const bool digitX = isDigit(x[i]), digitY = isDigit(y[j]);
            if (digitX != digitY) return digitX ? -1 : 1;
            return x[i].unicode() < y[j].unicode() ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < n) return 1;
    if (j < m) return -1;
    return 0;
}

int compare(std::string_view a, std::string_view b) { return compareKeys(key(a), key(b)); }

std::string bytesKey(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return key(text).toUtf8().toStdString();
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

int compareBytes(std::string_view a, std::string_view b) noexcept {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t n = a.size(), m = b.size();
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (digit(a[i]) && digit(b[j])) {
            while (i < n && a[i] == '0') ++i;
            while (j < m && b[j] == '0') ++j;
            std::size_t endI = i, endJ = j;
            while (endI < n && digit(a[endI])) ++endI;
            while (endJ < m && digit(b[endJ])) ++endJ;
            if (endI - i != endJ - j) return endI - i < endJ - j ? -1 : 1;
            for (; i < endI; ++i, ++j)
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            continue;
        }
        if (a[i] != b[j]) {
            const bool digitA = digit(a[i]), digitB = digit(b[j]);
            if (digitA != digitB) return digitA ? -1 : 1;
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < n) return 1;
    if (j < m) return -1;
    return 0;
}

} // namespace quorl::studio::NaturalOrder
