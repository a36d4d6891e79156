#include "studio/ui/controls/text/BoundedText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstddef>

namespace quorl::studio {

namespace {

// Enough UTF-16 units for kMostShownCharacters ordinary characters with their marks; a
// character built of more marks than this allows still ends the text here.
constexpr qsizetype kMostUnits = qsizetype{kMostShownCharacters} * 8;
// The same room in UTF-8: at most three bytes for each UTF-16 unit.
constexpr std::size_t kMostBytes = std::size_t{kMostUnits} * 3;

const QString kMore = QStringLiteral("\u2026");

// `text`, known to be cut after its last unit when `cut`, held to its first
// kMostShownCharacters characters.
QString boundedPrefix(QString text, bool cut) {
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype before = 0;  // where the last character counted starts
    int counted = 0;
    while (counted < kMostShownCharacters) {
        const qsizetype next = characters.toNextBoundary();
        if (next <= 0) break;
        before = end;
        end = next;
        ++counted;
    }
    if (end < text.size()) {
        cut = true;
    } else if (cut) {
        // The last character may have lost its marks to the unit limit: it goes whole.
        end = before;
    }
    if (!cut) return text;
    text.truncate(end);
    text += kMore;
    return text;
}

} // namespace

QString boundedText(QStringView text) {
    const bool cut = text.size() > kMostUnits;
    return boundedPrefix(text.first(std::min(text.size(), kMostUnits)).toString(), cut);
}

QString boundedText(std::string_view utf8) {
    bool cut = false;
    if (utf8.size() > kMostBytes) {
        std::size_t end = kMostBytes;
        // Back to the start of a character's bytes: a continuation byte is 10xxxxxx.
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        utf8 = utf8.substr(0, end);
        cut = true;
    }
    return boundedPrefix(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), cut);
}

} // namespace quorl::studio
