/*
 * Stores sampler patches as JSON preset files and reads them back. Saving swaps zone sources that
 * resolve to a file for "#n", an index into a list of files kept next to the patch's one-line
 * text; loading returns that text parsed, with the list turned into paths in the same order. The
 * two directions share the format marker and this numbering, so they must change together. Saving
 * and loading report failure by throwing Error, while listing the preset folder gives an empty
 * list instead.
 */
#include "studio/model/devices/sampler/SamplerPresets.h"

#include "core/adapters/DurableWrite.h"
#include "studio/model/text/NaturalOrder.h"

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace quorl::studio::SamplerPresets {
namespace {

// Written into each preset and compared exactly on load, so changing it makes presets already
// saved unreadable.
constexpr const char* format = "quorl.sampler";
constexpr const char* keysSource = "@keys";

QString qt(const std::string& text) { return QString::fromStdString(text); }

[[noreturn]] void unreadable() { throw Error("The file isn't a sampler preset."); }

} // namespace

std::filesystem::path folder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QDir::home().filePath(QStringLiteral("Music"));
    const std::filesystem::path presets =
        std::filesystem::path(music.toStdString()) / "Quorl" / "Sampler Presets";
    // A failure to create the folder is dropped and the path returned anyway; saved() then finds
    // no directory to open and returns an empty list.
    std::error_code ignored;
    std::filesystem::create_directories(presets, ignored);
    return presets;
}

std::vector<std::filesystem::path> saved() {
    std::vector<std::filesystem::path> presets;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(folder(), failed), end; !failed && entry != end;
         entry.increment(failed)) {
        if (entry->path().extension() == std::string(".") + extension) presets.push_back(entry->path());
    }
    // Both opening and advancing report through the error code instead of throwing. An error
    // partway discards the names already gathered, so the result is a full listing or nothing.
    if (failed) return {};
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
        return naturalLess(a.filename().string(), b.filename().string());
    });
    return presets;
}

// Works on a copy, so the caller's patch keeps its sources and preset name. A zone whose source
// does not resolve, or any zone when no resolver is given, is written with its source as it
// stands.
void save(const SamplerPatch& patch, const std::string& name, const std::filesystem::path& file,
          const SourcePath& path) {
    SamplerPatch copy = patch;
    copy.presetName.reset(); // the file's own name is the preset's name
    std::vector<std::string> files;
    for (auto& zone : copy.zones) {
        if (zone.source == keysSource) continue;
        const auto found = path ? path(zone.source) : std::nullopt;
        if (!found) continue;
        // Each file is listed once: zones resolving to A, B, A become "#0", "#1", "#0" with the
        // files A, B. The iterator is taken from insert() because growing the vector invalidates
        // the old one.
        auto at = std::find(files.begin(), files.end(), *found);
        if (at == files.end()) at = files.insert(files.end(), *found);
        zone.source = "#" + std::to_string(std::distance(files.begin(), at));
    }
    // The text has to be made after the loop above, so that it carries the "#n" sources that match
    // this list.
    const File record{format, 1, name, copy.text(), std::move(files)};
    QJsonArray list;
    for (const auto& entry : record.files) list.append(qt(entry));
    // The object keeps its members sorted by key; the writer leaves "/" unescaped.
    QJsonObject object;
    object.insert("format", qt(record.format));
    object.insert("version", qint64(record.version));
    object.insert("name", qt(record.name));
    object.insert("patch", qt(record.patch));
    object.insert("files", list);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    std::string error;
    if (!adapters::writeDurably(file, std::string_view(bytes.constData(), std::size_t(bytes.size())), error))
        throw Error(error);
}

// Zone sources come back as saved, "#n" included; n counts into the returned files. Whether those
// files exist is not checked here.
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
    // A missing or non-numeric version becomes NaN and fails the finite test; 1.5 fails the
    // truncation test. The 9e15 limit lies below 2^53, where a double still holds whole numbers
    // exactly, and keeps the later cast to 64 bits in range.
    const double number = version.toDouble(std::nan(""));
    // The version is not checked, but it must be a whole number.
    if (!version.isDouble() || !std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9e15)
        unreadable();
    // Types are tested first because toString() and toArray() give an empty result for a wrong
    // type rather than an error.
    if (!object.value("format").isString() || !object.value("name").isString() ||
        !object.value("patch").isString() || !object.value("files").isArray())
        unreadable();
    File record{object.value("format").toString().toStdString(), std::int64_t(number),
                object.value("name").toString().toStdString(), object.value("patch").toString().toStdString(), {}};
    for (const auto& entry : object.value("files").toArray()) {
        // One bad entry rejects the preset; skipping it would shift the later entries and point
        // "#n" at the wrong file.
        if (!entry.isString()) unreadable();
        record.files.push_back(entry.toString().toStdString());
    }

    if (record.format != format) unreadable();
    auto patch = SamplerPatch::fromText(record.patch);
    if (!patch) unreadable();
    Loaded loaded;
    loaded.name = std::move(record.name);
    loaded.patch = std::move(*patch);
    // Entries are data: an absolute path as it stands, any other one beside the preset.
    const std::filesystem::path folder = file.parent_path();
    // With the preset in /music, "kick.wav" becomes /music/kick.wav and "/a/kick.wav" stays. The
    // local folder hides the function of that name, so presets kept elsewhere still find their
    // neighbours.
    for (const auto& text : record.files)
        loaded.files.push_back(text.starts_with('/') ? std::filesystem::path(text) : folder / text);
    return loaded;
}

} // namespace quorl::studio::SamplerPresets
