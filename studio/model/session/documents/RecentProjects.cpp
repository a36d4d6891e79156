#include "studio/model/session/documents/RecentProjects.h"

#include "studio/model/seams/Preferences.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <algorithm>
#include <filesystem>

namespace quorl::studio {
namespace {

// Kept as a JSON array of strings: the INI file reads every plain value back as text, and a
// list stored there natively would come back as a single text when it has one entry.
void store(Preferences& preferences, const std::vector<std::string>& paths) {
    QJsonArray array;
    for (const auto& path : paths) array.append(QString::fromStdString(path));
    preferences.setData(RecentProjects::key, QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString());
}

} // namespace

std::vector<std::string> RecentProjects::stored(const Preferences& preferences) {
    const auto text = preferences.text(key);
    if (!text) return {};
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
    if (!document.isArray()) return {};
    std::vector<std::string> paths;
    for (const auto& item : document.array()) {
        if (!item.isString()) return {};
        paths.push_back(item.toString().toStdString());
    }
    return paths;
}

void RecentProjects::add(Preferences& preferences, const std::string& path) {
    auto paths = stored(preferences);
    std::erase(paths, path);
    paths.insert(paths.begin(), path);
    if (paths.size() > limit) paths.resize(limit);
    store(preferences, paths);
}

void RecentProjects::remove(Preferences& preferences, const std::string& path) {
    auto paths = stored(preferences);
    std::erase(paths, path);
    store(preferences, paths);
}

std::vector<std::string> RecentProjects::load(const Preferences& preferences, bool) {
    auto paths = stored(preferences);
    std::erase_if(paths, [](const std::string& path) {
        std::error_code error;
        return !std::filesystem::exists(path, error);
    });
    return paths;
}

} // namespace quorl::studio
