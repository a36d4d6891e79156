#include "studio/model/plugins/PluginStateText.h"

#include <QByteArray>

namespace quorl::studio {

std::string encodePluginState(const std::vector<std::uint8_t>& bytes) {
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return raw.toBase64().toStdString();
}

std::optional<std::vector<std::uint8_t>> decodePluginState(std::string_view text) {
    // Qt's own decoder accepts missing padding; the stored form always has it, so a text of
    // another length is not a state that was written here.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (c == '=') {
            ++padding;
            continue;
        }
        if (!alphabet || padding > 0) return std::nullopt; // "=" only at the end
    }
    if (padding > 2) return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::vector<std::uint8_t>(result.decoded.begin(), result.decoded.end());
}

} // namespace quorl::studio
