#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/e2e/StudioRun.h"

namespace {

bool zamCompInstalled() { return QFileInfo::exists("/usr/lib/clap/ZamComp.clap"); }

// On a real X server under a window manager (scripts/x11-tests.sh), where windows stack and
// the studio can enter full screen. Without either the cases say so and skip.
class PluginWindowsOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0 ||
            !QString::fromUtf8(xprop.readAllStandardOutput()).contains("window id"))
            GTEST_SKIP() << "no window manager owns the screen";
        if (!zamCompInstalled()) GTEST_SKIP() << "zam-plugins is not installed";
        std::string why;
        package = QString::fromStdString(e2e::writeMixedProject(folder.path(), why));
        ASSERT_FALSE(package.isEmpty()) << why;
    }
    static QProcessEnvironment onX11(const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = extra;
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }
    QTemporaryDir folder, home;
    QString package;
};

TEST_F(PluginWindowsOnX11, WindowOrderCheckPassesEveryCheckFromAttachedToStayingShown) {
    const e2e::StudioRun run =
        e2e::runStudio(home, {"--open", package, "--window-order-check"}, std::chrono::seconds(180), onX11());
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.right(3000).toStdString();
    EXPECT_EQ(run.lines().join('\n').toStdString(),
              "PASS attachedByDefault\nPASS audioUnitRaisedAboveHostWindow\nPASS audioUnitRaisedAgain\n"
              "PASS audioUnitShownInFullScreen\nPASS hostWindowRaisedAboveAudioUnit\nPASS hostWindowShownInFullScreen\n"
              "PASS settingsAboveHistoryAbovePlugins\nPASS windowsStayShown")
        << run.err.right(3000).toStdString();
}

// The project's two plug-ins are opened twice each, then ZamComp is added (the edit, the
// loading and the window timed; the window within two seconds) and the host program's drag
// report joins the lines; any of its lines that failed fails the run. A real plug-in's editor
// needs an X server, so this runs here and not offscreen.
TEST_F(PluginWindowsOnX11, PluginWindowCheckCollectsTheHostsDragReport) {
    QProcessEnvironment extra;
    const QString drag = folder.filePath("drag.txt");
    extra.insert("QUORL_PLUGIN_WINDOW_DRAG", drag);
    const e2e::StudioRun run = e2e::runStudio(
        home, {"--open", package, "--plugin-window-check", "--plugin", e2e::zamCompIdentity}, std::chrono::seconds(180),
        onX11(extra));
    const QStringList lines = run.lines();
    const QRegularExpression timing(R"(^(open|reopen) (Reverb|ZamComp) \((own view|generic view|host process)\): )");
    ASSERT_GE(lines.size(), 6) << run.out.toStdString() << run.err.right(3000).toStdString();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(timing.match(lines[i]).hasMatch()) << lines[i].toStdString();
    const QRegularExpression added(R"(^add ZamComp: commit \d+ ms, loaded \d+ ms, window (\d+) ms$)");
    const auto match = added.match(lines[4]);
    ASSERT_TRUE(match.hasMatch()) << lines[4].toStdString();
    EXPECT_LT(match.captured(1).toInt(), 2000) << lines[4].toStdString();
    const QStringList report = lines.mid(5);
    EXPECT_FALSE(report.isEmpty());
    EXPECT_FALSE(report.contains("FAIL dragCheck (the host wrote nothing)")) << run.out.toStdString();
    EXPECT_EQ(run.status, lines.filter(QRegularExpression("^FAIL")).isEmpty() ? 0 : 1) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(drag)) << "the report file is deleted once read";
}

} // namespace
