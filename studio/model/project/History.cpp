/*
 * Derives the display name of a history entry's origin and builds notices with a fresh unique id.
 */
#include "studio/model/project/History.h"

#include <QUuid>

namespace quorl::studio {

std::optional<std::string> HistoryEntry::originLabel() const {
    // A client name that is set wins over anything parsed from the origin.
    if (clientName) return clientName;
    const std::string_view o = origin;
    if (o.starts_with("api:")) return std::string(o.substr(4));
    if (o.starts_with("remote:")) return std::string(o.substr(7));
    if (o.starts_with("device:")) {
        const std::string_view rest = o.substr(7);
        // Only the first colon splits, so "device:a:b:c" gives "b:c", while "device:a" gives "a".
        const auto colon = rest.find(':');
        return std::string(colon == std::string_view::npos ? rest : rest.substr(colon + 1));
    }
    return std::nullopt;
}

Notice Notice::make(std::string text, Tone tone, std::optional<std::uint64_t> undoRevision,
                    std::optional<std::string> reveal) {
    const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return Notice{uuid.toStdString(), std::move(text), tone, undoRevision, std::move(reveal)};
}

} // namespace quorl::studio
