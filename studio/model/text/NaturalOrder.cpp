#include "studio/model/text/NaturalOrder.h"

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

} // namespace quorl::studio::NaturalOrder
