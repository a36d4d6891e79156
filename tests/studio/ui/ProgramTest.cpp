#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>

namespace {

struct StudioRun {
    int status = -1;
    QString out, err;
};

// The studio program on the offscreen platform, with every folder it writes in `home`.
StudioRun runStudio(const QTemporaryDir& home, const QStringList& arguments,
                    const QProcessEnvironment& extra = {}) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORL_SNAPSHOT_DELAY", "0");
    env.insert("HOME", home.path());
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        env.insert(v, home.filePath(v));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("QUORL_RENDER_CACHE", "");
    process.setProcessEnvironment(env);
    process.start(QString(QUORL_MAC_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Width and height of an image as ffprobe reads them back.
std::string probeSize(const QString& file) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                            "csv=s=x:p=0", file});
    probe.waitForFinished(30000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toStdString();
}

TEST(StudioProgram, SnapshotLaunchWritesFourImagesAndSucceeds) {
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "ffprobe is not installed";
    QTemporaryDir home;
    const QString shot = home.filePath("s.png");
    const StudioRun run = runStudio(home, {"--plugin", "x", "--snapshot", shot});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(shot)) << run.out.toStdString();
    EXPECT_EQ(probeSize(shot), "1440x900");
    EXPECT_EQ(probeSize(home.filePath("s-transport.png")), "2880x104");
    EXPECT_EQ(probeSize(home.filePath("s-headers.png")), "428x720");
    EXPECT_EQ(probeSize(home.filePath("s-library.png")), "456x720");
}

TEST(StudioProgram, UnwritableSnapshotPathFails) {
    QTemporaryDir home;
    const QString shot = home.filePath("no-such-folder/s.png");
    const StudioRun run = runStudio(home, {"--snapshot", shot});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(shot)) << run.err.toStdString();
}

// The pads self-check in the running program: every named result in name order, all passing.
// With Escape kept from the key routing the two results that need it fail, and so does the run.
TEST(StudioProgram, PadsCheckReportsEveryResultAndFailsWithoutEscape) {
    const QString passing = "PASS escapeEndsPads\nPASS onTopAtCenter\nPASS onTopOverTitleBar\nPASS padsWindowIsKey\n"
                            "PASS spaceStillPlays\nPASS started\nPASS studioGetsKeysBack\nPASS viewTakesEveryHit\n"
                            "PASS viewTakesTrackpadTouches\n";
    QTemporaryDir home;
    const StudioRun run = runStudio(home, {"--pads-check"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, passing);

    QTemporaryDir other;
    QProcessEnvironment keep;
    keep.insert("QUORL_PADS_CHECK_DROP_ESCAPE", "1");
    const StudioRun failing = runStudio(other, {"--pads-check"}, keep);
    EXPECT_EQ(failing.status, 1) << failing.err.toStdString();
    QString expected = passing;
    expected.replace("PASS escapeEndsPads", "FAIL escapeEndsPads").replace("PASS studioGetsKeysBack", "FAIL studioGetsKeysBack");
    EXPECT_EQ(failing.out, expected);
}

// A launch that holds the one-studio lock of `home`'s runtime folder until one hand-over came.
class LockHolder {
public:
    explicit LockHolder(const QTemporaryDir& home) {
        QDir().mkpath(home.filePath("run"));
        process.start(QString(QUORL_SINGLE_INSTANCE_PROBE), {home.filePath("run/Quorl")});
        while (!process.canReadLine() && process.waitForReadyRead(30000)) {
        }
        ready = QString::fromUtf8(process.readLine()).trimmed() == "primary";
    }
    ~LockHolder() {
        process.kill();
        process.waitForFinished(30000);
    }
    QString rest() {
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    QProcess process;
    bool ready = false;
};

TEST(StudioProgram, SecondLaunchHandsItsFilesToTheRunningStudioAndEnds) {
    QTemporaryDir home;
    LockHolder running(home);
    ASSERT_TRUE(running.ready);
    const StudioRun run = runStudio(home, {"--files", "/music/take.wav"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(running.rest().contains("got:/music/take.wav"));
}

TEST(StudioProgram, SnapshotLaunchIgnoresTheLock) {
    QTemporaryDir home;
    LockHolder running(home);
    ASSERT_TRUE(running.ready);
    const QString shot = home.filePath("s.png");
    const StudioRun run = runStudio(home, {"--snapshot", shot});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(shot));
    running.process.closeWriteChannel();
    EXPECT_EQ(running.process.state(), QProcess::Running) << "nothing was handed over";
}

} // namespace
