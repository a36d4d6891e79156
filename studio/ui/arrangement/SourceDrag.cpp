#include "studio/ui/arrangement/SourceDrag.h"

#include <QMimeData>
#include <QString>

#include <charconv>
#include <vector>

namespace quorl::studio {

std::string SourceDrag::encoded() const {
    if (!range) return sourceID;
    return sourceID + "#" + std::to_string(range->start) + "-" + std::to_string(range->end);
}

std::optional<SourceDrag> SourceDrag::parse(std::string_view text) {
    // At most two pieces at "#": leading "#"s are skipped, the id runs to the next "#", and
    // everything after it (further "#"s included) is the range piece, dropped when empty.
    const std::size_t begin = text.find_first_not_of('#');
    if (begin == std::string_view::npos) return std::nullopt;
    text.remove_prefix(begin);
    const std::size_t mark = text.find('#');
    if (mark == std::string_view::npos) return SourceDrag{std::string(text), std::nullopt};
    const std::string_view id = text.substr(0, mark);
    std::string_view rest = text.substr(mark + 1);
    if (rest.empty()) return SourceDrag{std::string(id), std::nullopt};
    // Pieces between "-"s that are whole decimal numbers; empty ones and others are skipped,
    // so a negative number cannot be written.
    std::vector<std::int64_t> numbers;
    while (!rest.empty()) {
        const std::size_t dash = rest.find('-');
        const std::string_view piece = rest.substr(0, dash);
        rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
        if (piece.empty()) continue;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error == std::errc() && end == piece.data() + piece.size()) numbers.push_back(value);
    }
    if (numbers.size() != 2 || numbers[0] < 0 || numbers[0] >= numbers[1]) return std::nullopt;
    return SourceDrag{std::string(id), Range{numbers[0], numbers[1]}};
}

std::optional<SourceDrag> SourceDrag::read(const QMimeData& data) {
    const QString type = QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size()));
    if (data.hasFormat(type)) {
        const QByteArray text = data.data(type);
        return parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    }
    if (!data.hasText()) return std::nullopt;
    const QByteArray text = data.text().toUtf8();
    const std::string_view plain(text.constData(), static_cast<std::size_t>(text.size()));
    if (!plain.starts_with(textPrefix)) return std::nullopt;
    return parse(plain.substr(textPrefix.size()));
}

} // namespace quorl::studio
