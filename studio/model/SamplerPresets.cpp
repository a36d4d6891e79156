/*
 * Writes a sampler patch to a JSON file and reads it back. Saving replaces zone sources in a copy
 * of the patch with "#" and an index into a separate list of file paths. Loading returns the patch
 * with those references as they stand, next to the list they index, so the order of the list must
 * survive the round trip. Both directions report failure by throwing Error.
 */
#include "studio/model/SamplerPresets.h"

#include "core/adapters/DurableWrite.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace quorl::studio::SamplerPresets {
namespace {

constexpr const char* format = "quorl.sampler";
constexpr const char* keysSource = "@keys";

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Every fault in the content ends here, while open and read failures have their own messages. As
// it never returns, the code after a failed check can rely on that check.
[[noreturn]] void unreadable() { throw Error("The file isn't a sampler preset."); }

} // namespace

void save(const SamplerPatch& patch, const std::string& name, const std::filesystem::path& file,
          const SourcePath& path) {
    SamplerPatch copy = patch;
    std::vector<std::string> files;
    for (auto& zone : copy.zones) {
        if (zone.source == keysSource) continue;
        // Without a resolver, or when it finds no path, the zone keeps its source text unchanged.
        const auto found = path ? path(zone.source) : std::nullopt;
        if (!found) continue;
        // Zones that share a path share an entry: paths a, b, a become "#0", "#1", "#0".
        auto at = std::find(files.begin(), files.end(), *found);
        if (at == files.end()) at = files.insert(files.end(), *found);
        zone.source = "#" + std::to_string(std::distance(files.begin(), at));
    }
    QJsonArray list;
    for (const auto& entry : files) list.append(qt(entry));
    // The object keeps its members sorted by key; the writer leaves "/" unescaped.
    QJsonObject object;
    object.insert("format", format);
    object.insert("version", 1);
    object.insert("name", qt(name));
    object.insert("patch", qt(copy.text()));
    object.insert("files", list);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    std::string error;
    if (!adapters::writeDurably(file, std::string_view(bytes.constData(), std::size_t(bytes.size())), error))
        throw Error(error);
}

Loaded load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("The file couldn't be opened.");
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw Error("The file couldn't be read.");

    QJsonParseError parsed{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(bytes.data(), qsizetype(bytes.size())), &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) unreadable();
    const QJsonObject object = document.object();
    const QJsonValue version = object.value("version");
    // NaN stands in for a missing or non-numeric version. 1 and 1.0 pass, 1.5 doesn't.
    const double number = version.toDouble(std::nan(""));
    if (!version.isDouble() || !std::isfinite(number) || number != std::trunc(number)) unreadable();
    // Checked before use, since Qt's toString() turns a value of another type into an empty string
    // without complaint.
    if (!object.value("format").isString() || !object.value("name").isString() ||
        !object.value("patch").isString() || !object.value("files").isArray())
        unreadable();
    if (object.value("format").toString() != QLatin1String(format)) unreadable();
    auto patch = SamplerPatch::fromText(object.value("patch").toString().toStdString());
    if (!patch) unreadable();

    Loaded loaded;
    loaded.name = object.value("name").toString().toStdString();
    loaded.patch = std::move(*patch);
    const std::filesystem::path folder = file.parent_path();
    for (const auto& entry : object.value("files").toArray()) {
        if (!entry.isString()) unreadable();
        const std::string text = entry.toString().toStdString();
        // Relative entries start at the preset's own folder: "kick.wav" listed in /a/b/x gives
        // /a/b/kick.wav.
        loaded.files.push_back(text.starts_with('/') ? std::filesystem::path(text) : folder / text);
    }
    return loaded;
}

} // namespace quorl::studio::SamplerPresets
