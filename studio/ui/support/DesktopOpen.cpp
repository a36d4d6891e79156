#include "studio/ui/support/DesktopOpen.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace quorl::studio::DesktopOpen {

bool open(const QUrl& url, std::function<void()> failed) {
    // Qt starts xdg-open and counts that as opened, but xdg-open finds no program on a
    // desktop without a browser or file manager and only says so in its exit status.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !url.isLocalFile()) return QDesktopServices::openUrl(url);
    // Not parented: a browser xdg-open waits for outlives the process that asked for it.
    auto* process = new QProcess();
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        if ((status != QProcess::NormalExit || code != 0) && failed) failed();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        if (failed) failed();
        process->deleteLater();
    });
    process->start();
    return true;
}

} // namespace quorl::studio::DesktopOpen
