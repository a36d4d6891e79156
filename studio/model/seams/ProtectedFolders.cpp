/*
 * Decides from the text of a path alone whether it lies in one of a few folders, most of them
 * under the home folder.
 */
#include "studio/model/seams/ProtectedFolders.h"

#include <QDir>
#include <QString>

namespace quorl::studio::ProtectedFolders {

bool contains(const std::string& path, const std::optional<std::string>& home) {
    const QString location = QDir::cleanPath(QString::fromStdString(path));
    const QString base = QDir::cleanPath(home ? QString::fromStdString(*home) : QDir::homePath());
    for (const char* name : {"Desktop", "Documents", "Downloads", "Library/Mobile Documents"}) {
        const QString folder = base + u'/' + QString::fromLatin1(name);
        // The added slash keeps siblings out: "/home/a/Documents2" does not start with
        // "/home/a/Documents/".
        if (location == folder || location.startsWith(folder + u'/')) return true;
    }
    return location.startsWith(QStringLiteral("/Volumes/"));
}

} // namespace quorl::studio::ProtectedFolders
