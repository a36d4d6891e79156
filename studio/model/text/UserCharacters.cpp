#include "studio/model/text/UserCharacters.h"

#include <QString>
#include <QTextBoundaryFinder>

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
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype prefixEnd = 0;
    while (out.count <= limit && finder.toNextBoundary() != -1) {
        ++out.count;
        if (out.count == prefixLength) prefixEnd = finder.position();
    }
    if (out.count < prefixLength) prefixEnd = string.size();
    out.prefix = string.left(prefixEnd).toStdString();
    return out;
}

} // namespace quorl::studio
