#include "studio/model/document/ClientNames.h"

#include "studio/model/seams/Preferences.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace quorl::studio::ClientNames {
namespace {

constexpr const char* aliasesKey = "historyClientNames";
// Seconds from 1 January 1970 to 1 January 2001, both UTC.
constexpr double referenceDateOffset = 978'307'200.0;

struct DecodedAliases {
    std::optional<std::string> bytes; // what `list` was decoded from; none for a missing key
    std::vector<Alias> list;
};

DecodedAliases& decodedAliases() {
    static DecodedAliases cache;
    return cache;
}

} // namespace

std::vector<Alias> parse(std::string_view json) {
    const auto document = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size())));
    if (!document.isArray()) return {};
    std::vector<Alias> aliases;
    for (const auto& item : document.array()) {
        if (!item.isObject()) return {};
        const auto object = item.toObject();
        const auto origin = object.value("origin");
        const auto name = object.value("name");
        const auto until = object.value("until");
        if (!origin.isString() || !name.isString() || !until.isDouble() || !std::isfinite(until.toDouble())) return {};
        aliases.push_back({origin.toString().toStdString(), name.toString().toStdString(), until.toDouble()});
    }
    return aliases;
}

const std::vector<Alias>& all(const Preferences& preferences) {
    DecodedAliases& cache = decodedAliases();
    // The common case, asked on every history refresh: the same bytes as last time.
    if (cache.bytes && preferences.holds(aliasesKey, *cache.bytes)) return cache.list;
    auto stored = preferences.text(aliasesKey);
    if (stored != cache.bytes) {
        cache.list = stored ? parse(*stored) : std::vector<Alias>{};
        cache.bytes = std::move(stored);
    }
    return cache.list;
}

void setAll(Preferences& preferences, const std::vector<Alias>& aliases) {
    QJsonArray list;
    for (const auto& alias : aliases) {
        // JSON has no form for these; writing null would lose the whole list at the next read.
        if (!std::isfinite(alias.until)) {
            preferences.remove(aliasesKey);
            return;
        }
        list.append(QJsonObject{{"origin", QString::fromStdString(alias.origin)},
                                {"name", QString::fromStdString(alias.name)},
                                {"until", alias.until}});
    }
    preferences.setData(aliasesKey, QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
}

std::optional<std::string> name(const HistoryEntry& entry, const std::vector<Alias>& aliases) {
    const double date = double(entry.date.time_since_epoch().count());
    const Alias* best = nullptr;
    double bestUntil = 0;
    for (const auto& alias : aliases) {
        if (alias.origin != entry.origin) continue;
        // Rounded down after moving to 1970: for a date before 2001 that is the earlier second.
        const double until = std::floor(alias.until + referenceDateOffset);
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
