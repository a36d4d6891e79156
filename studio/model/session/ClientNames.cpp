/*
 * Reads and writes the alias list as JSON text in the preferences and picks the alias that applies
 * to a history entry. Reading goes from the preference text through `parse` to a vector; `store`
 * turns a vector back into the same three keys. Nothing is cached here, so a caller that edits the
 * list reads it, changes its copy and stores the whole of it.
 */
#include "studio/model/session/ClientNames.h"

#include "studio/model/session/seams/Preferences.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace quorl::studio::ClientNames {
namespace {
// Seconds from 1 January 1970 to 1 January 2001, both UTC.
constexpr double referenceDateOffset = 978'307'200.0;
} // namespace

std::vector<ClientName> parse(std::string_view json) {
    std::vector<ClientName> aliases;
    const auto document = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size())));
    if (!document.isArray()) return aliases;
    for (const auto& item : document.array()) {
        if (!item.isObject()) continue;
        const auto object = item.toObject();
        const auto origin = object.value("origin");
        const auto name = object.value("name");
        const auto until = object.value("until");
        if (!origin.isString() || !name.isString() || !until.isDouble()) continue;
        const double seconds = until.toDouble();
        if (!std::isfinite(seconds)) continue;
        aliases.push_back({origin.toString().toStdString(), name.toString().toStdString(), seconds});
    }
    return aliases;
}

std::vector<ClientName> all(const Preferences& preferences) {
    const auto stored = preferences.text("historyClientNames");
    if (!stored) return {};
    return parse(*stored);
}

void store(Preferences& preferences, const std::vector<ClientName>& aliases) {
    QJsonArray list;
    for (const auto& alias : aliases)
        list.append(QJsonObject{{"origin", QString::fromStdString(alias.origin)},
                                {"name", QString::fromStdString(alias.name)},
                                {"until", alias.until}});
    preferences.setData("historyClientNames", QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
}

std::optional<std::string> name(const HistoryEntry& entry, const std::vector<ClientName>& aliases) {
    const double date = double(entry.date.time_since_epoch().count());
    const ClientName* best = nullptr;
    double bestUntil = 0;
    for (const auto& alias : aliases) {
        if (alias.origin != entry.origin) continue;
        // An `until` of 10.9 is cut to 10 and becomes 978307210, so a date count of 978307209 is
        // covered and 978307210 is not.
        const double until = std::trunc(alias.until) + referenceDateOffset;
        if (!(until > date)) continue;
        if (best == nullptr || until < bestUntil) {
            best = &alias;
            bestUntil = until;
        }
    }
    if (best == nullptr) return std::nullopt;
    return best->name;
}

} // namespace quorl::studio::ClientNames
