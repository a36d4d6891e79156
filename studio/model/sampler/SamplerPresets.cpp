/*
 * Keeps sampler patches as JSON preset files in a folder under the user's music directory, and
 * lists them in the order a file browser would. Saving swaps the zones' sample paths for indexes
 * such as "#0" into a list of files stored beside the patch text. Loading hands back the patch
 * with those indexes still in place, together with the resolved list, so the caller has to join
 * the two. Failures that saving and loading detect are thrown as Error, while a folder that can't
 * be listed just gives an empty result.
 */
#include "studio/model/sampler/SamplerPresets.h"

#include "core/adapters/DurableWrite.h"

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

constexpr const char* format = "quorl.sampler";
// `save` passes over zones with this source, so it stays in the preset as written.
constexpr const char* keysSource = "@keys";

QString qt(const std::string& text) { return QString::fromStdString(text); }

[[noreturn]] void unreadable() { throw Error("The file isn't a sampler preset."); }

// Names as a file browser orders them: runs of digits by their value, the rest by the
// locale's order without regard to case ("A2" before "a10"). The collator's numeric mode is not
// offered by every Qt build, so the runs are split here.
int browserOrder(const QString& a, const QString& b) {
    // Both start at the current run of digits or non-digits and move on together. For "A2" and
    // "a10", "a" equals "a" after case folding, then "2" is shorter than "10" and gives -1.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        qsizetype endA = i, endB = j;
        while (endA < a.size() && a[endA].isDigit() == digitA) ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB) ++endB;
        const QString runA = a.mid(i, endA - i), runB = b.mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            // Leading zeros are skipped but the last digit stays, so "007" becomes "7" and "000"
            // becomes "0".
            qsizetype zerosA = 0, zerosB = 0;
            while (zerosA + 1 < runA.size() && runA[zerosA] == u'0') ++zerosA;
            while (zerosB + 1 < runB.size() && runB[zerosB] == u'0') ++zerosB;
            const QString valueA = runA.mid(zerosA), valueB = runB.mid(zerosB);
            // Without leading zeros the longer run is the larger number. Nothing is converted to
            // an integer, so a long run can't overflow.
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1)
                                                   : QString::compare(valueA, valueB);
        } else {
            order = QString::localeAwareCompare(runA.toCaseFolded(), runB.toCaseFolded());
        }
        if (order != 0) return order;
        i = endA;
        j = endB;
    }
    // The shared runs were equal, so the name that ends first sorts first: "Kick" before "Kick2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return QString::compare(a, b); // names equal but for case or leading zeros: a steady order
}

} // namespace

std::filesystem::path folder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QDir::home().filePath(QStringLiteral("Music"));
    const std::filesystem::path presets =
        std::filesystem::path(music.toStdString()) / "Quorl" / "Sampler Presets";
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
    // An error partway drops the presets found so far too, rather than showing part of the folder.
    if (failed) return {};
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
        return browserOrder(QString::fromStdString(a.filename().string()),
                            QString::fromStdString(b.filename().string())) < 0;
    });
    return presets;
}

void save(const SamplerPatch& patch, const std::string& name, const std::filesystem::path& file,
          const SourcePath& path) {
    // The paths are replaced in a copy, so the caller's patch keeps its own.
    SamplerPatch copy = patch;
    std::vector<std::string> files;
    for (auto& zone : copy.zones) {
        if (zone.source == keysSource) continue;
        // With no lookup given, or no file found by it, the source goes into the preset unchanged.
        const auto found = path ? path(zone.source) : std::nullopt;
        if (!found) continue;
        // A file shared by zones is listed once: zones resolving to x, y, x become "#0", "#1",
        // "#0" with files x, y.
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
    const double number = version.toDouble(std::nan(""));
    if (!version.isDouble() || !std::isfinite(number) || number != std::trunc(number)) unreadable();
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
        // Relative entries are taken from the preset's own folder, so a preset and its samples can
        // move together. The entries keep their order, as zone indexes count by position: "#0" is
        // the first.
        loaded.files.push_back(text.starts_with('/') ? std::filesystem::path(text) : folder / text);
    }
    return loaded;
}

} // namespace quorl::studio::SamplerPresets
