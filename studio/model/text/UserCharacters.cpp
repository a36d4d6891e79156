#include "studio/model/text/UserCharacters.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quorl::studio {

UserCharacters userCharacters(std::string_view text, std::size_t prefixLength, std::size_t limit) {
    UserCharacters out;
    // Pure ASCII without control characters is one character per byte: skip Qt for it.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x7f || c < 0x20) {
            ascii = false;
            break;
        }
    if (ascii) {
        out.count = std::min(text.size(), limit + 1);
        out.prefix = std::string(text.substr(0, std::min(prefixLength, text.size())));
        return out;
    }
    // Only as much of the text as the count needs is converted and looked at: a name of many
    // megabytes would otherwise cost its whole length on every refresh of the views. A window
    // cut short may end inside a character, so its last character only counts once the text
    // is whole; the window doubles until the count is settled.
    const bool settlesEarly = prefixLength <= limit;
    std::size_t window = settlesEarly ? (limit + 2) * 8 + 64 : text.size();
    for (;;) {
        std::size_t take = std::min(window, text.size());
        while (take < text.size() && take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
        const bool whole = take == text.size();
        const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(take));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
        UserCharacters counted;
        qsizetype prefixEnd = 0;
        const std::size_t needed = whole ? limit : limit + 1; // one more when the last may be cut
        while (counted.count <= needed && finder.toNextBoundary() != -1) {
            ++counted.count;
            if (counted.count == prefixLength) prefixEnd = finder.position();
        }
        if (whole || counted.count > needed) {
            counted.count = std::min(counted.count, limit + 1);
            if (counted.count < prefixLength) prefixEnd = string.size();
            counted.prefix = string.left(prefixEnd).toStdString();
            return counted;
        }
        window *= 2;
    }
}

} // namespace quorl::studio
