#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct StudioRun {
    int status = -1;
    QString out, err;
};

// The environment of a studio on the offscreen platform, with every folder it writes in `home`.
QProcessEnvironment studioEnvironment(const QTemporaryDir& home, const QProcessEnvironment& extra = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORL_SNAPSHOT_DELAY", "0");
    env.insert("HOME", home.path());
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        env.insert(v, home.filePath(v));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("QUORL_RENDER_CACHE", "");
    return env;
}

StudioRun finished(QProcess& process, int waitMs) {
    EXPECT_TRUE(process.waitForFinished(waitMs)) << "still running";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The studio program, run to its end.
StudioRun runStudio(const QTemporaryDir& home, const QStringList& arguments, const QProcessEnvironment& extra = {},
                    int waitMs = 120000) {
    QProcess process;
    process.setProcessEnvironment(studioEnvironment(home, extra));
    process.start(QString(QUORL_MAC_PATH), arguments);
    return finished(process, waitMs);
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

// A check launch's report: one "PASS name" or "FAIL name" line per result, sorted by name, and
// status 1 exactly when a line failed. The names it reported.
QStringList checkReport(const StudioRun& run) {
    QStringList names;
    bool failed = false;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        const bool pass = line.startsWith("PASS "), fail = line.startsWith("FAIL ");
        EXPECT_TRUE(pass || fail) << line.toStdString();
        failed = failed || fail;
        names << line.mid(5);
    }
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(run.status, failed ? 1 : 0) << run.out.toStdString();
    return names;
}

TEST(StudioProgram, OpeningCheckSeesTheRingsMoveAndTheStudioRevealed) {
    QTemporaryDir home;
    const StudioRun run = runStudio(home, {"--opening-check"});
    EXPECT_EQ(run.out, "PASS openingGone\nPASS ringsMove\nPASS ringsShow\nPASS studioHiddenWhileOpening\n"
                       "PASS studioRevealed\n")
        << run.err.toStdString();
    EXPECT_EQ(run.status, 0);
}

TEST(StudioProgram, SpaceCheckReportsEveryKeyPath) {
    QTemporaryDir home;
    const QStringList names = checkReport(runStudio(home, {"--space-check"}));
    for (const char* name : {"commandZUndoesFromPluginHost", "shiftCommandZRedoesFromPluginHost",
                             "unusedKeyCaughtSilently", "unusedLLoopsFromPluginHost"})
        EXPECT_TRUE(names.contains(name)) << name;
    for (const char* kind : {"history", "settings"})
        EXPECT_TRUE(names.contains(QString("spacePlaysFrom") + kind) != names.contains(QString(kind) + "Opens")) << kind;
}

TEST(StudioProgram, TilesCheckChecksTheCanvasOrSaysThereIsNone) {
    QTemporaryDir home;
    const StudioRun run = runStudio(home, {"--tiles-check"});
    if (run.out == "FAIL no canvas\n") {
        EXPECT_EQ(run.status, 1);
        return;
    }
    QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QStringList problems;
    for (const QString& line : lines)
        if (line.startsWith("tiles as shown: ")) problems << line;
    StudioRun report = run;
    report.out = lines.filter(QRegularExpression("^(PASS|FAIL) ")).join('\n');
    const QStringList names = checkReport(report);
    EXPECT_TRUE(names.contains("tilesAsShown"));
    EXPECT_EQ(report.out.contains("PASS tilesAsShown"), problems.isEmpty());
}

// One line of the scroll and resize sweeps: a measurement, never a verdict.
bool isTimingLine(const QString& line, const QString& name, int intervals) {
    static const QRegularExpression form(
        R"(^(.+): frame p50 \d+\.\d ms, p95 \d+\.\d, max \d+\.\d \(budget \d+\.\d\); hitches \d+/(\d+); )"
        R"(\d+% of frames delivered; event \d+\.\d\d ms$)");
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() && QRegularExpression(name).match(match.captured(1)).hasMatch() &&
           match.captured(2).toInt() == intervals;
}

TEST(StudioProgram, ScrollCheckTimesTheArrangementFirstAndSucceeds) {
    QTemporaryDir home;
    const StudioRun run = runStudio(home, {"--demo", "--scroll-check"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << run.out.toStdString();
    // 360 frames a target: 359 intervals.
    EXPECT_TRUE(isTimingLine(lines[0], "^arrangement vertical$", 359)) << lines[0].toStdString();
    EXPECT_TRUE(isTimingLine(lines[1], "^arrangement horizontal$", 359)) << lines[1].toStdString();
    for (const QString& line : lines) EXPECT_TRUE(isTimingLine(line, ".", 359)) << line.toStdString();
}

TEST(StudioProgram, ResizeCheckListsTheWindowAtTheAskedSizeThenTimesEachDivider) {
    QTemporaryDir home;
    QProcessEnvironment only;
    only.insert("QUORL_RESIZE_ONLY", "side");
    const StudioRun run = runStudio(home, {"--demo", "--resize-check", "--size", "1200x800"}, only);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("window content 1200x")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("views: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("layer formats: ") && lines[2].contains("; screen ")) << lines[2].toStdString();
    for (qsizetype i = 3; i < lines.size(); ++i)
        EXPECT_TRUE(isTimingLine(lines[i], R"(^side divider at \d+,\d+$)", 239)) << lines[i].toStdString();
}

TEST(StudioProgram, SnapshotTakesTheAskedWindowAtTheAskedSize) {
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "ffprobe is not installed";
    QTemporaryDir home;
    const QString studio = home.filePath("studio.png"), about = home.filePath("about.png");
    StudioRun run = runStudio(home, {"--theme", "daylight", "--size", "1200x760", "--fit", "--snapshot", studio});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(probeSize(studio), "1200x760");
    run = runStudio(home, {"--about", "--theme", "daylight", "--size", "1000x700", "--fit", "--snapshot", about});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(probeSize(about), "340x428"); // the About window with its pin row, not the resized studio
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

// A studio left running on `home`, its API socket there and one client granted control
// beforehand, so that nothing asks. Its output goes to a file: a full pipe never stalls it.
class RunningStudio {
public:
    static constexpr char client[] = "program-test";
    explicit RunningStudio(const QTemporaryDir& home) : socket(home.filePath("api.sock").toStdString()) {
        QDir().mkpath(home.filePath("XDG_CONFIG_HOME/Quorl"));
        QFile settings(home.filePath("XDG_CONFIG_HOME/Quorl/Quorl.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(QByteArray("[General]\napiGrants=\"{\\\"") + client + "\\\":\\\"control\\\"}\"\n");
        settings.close();
        QProcessEnvironment extra;
        extra.insert("QUORL_API_SOCKET", home.filePath("api.sock"));
        extra.insert("QUORL_RUNNING_TESTS", "1");
        process.setProcessEnvironment(studioEnvironment(home, extra));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(home.filePath("studio.log"));
        process.start(QString(QUORL_MAC_PATH), {});
        process.waitForStarted();
    }
    ~RunningStudio() {
        ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
        process.terminate();
        if (!process.waitForFinished(30000)) process.kill();
        process.waitForFinished(30000);
    }
    // The open document's path as the studio's API reports it (empty for an untitled one);
    // none while it does not answer.
    std::optional<QString> document() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        std::optional<QString> path;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const std::string requests =
                std::string(R"({"id":1,"method":"hello","params":{"client":")") + client + R"("}})" "\n" +
                R"({"id":2,"method":"state.get","params":{"notes":"none"}})" "\n";
            [[maybe_unused]] const auto sent = ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
            QByteArray received;
            char chunk[65536];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
                received.append(chunk, n);
                const QList<QByteArray> lines = received.split('\n');
                const auto reply = QJsonDocument::fromJson(lines.size() > 2 ? lines[1] : QByteArray()).object();
                if (reply.contains("id")) {
                    path = reply["result"].toObject()["document"].toString();
                    break;
                }
            }
        }
        ::close(fd);
        return path;
    }
    // Waits, while the studio runs, until `done` holds; false when it never did.
    bool until(const std::function<bool()>& done) {
        // Waiting for another program to start up and open a project, not for our own threads.
        for (int attempt = 0; attempt < 1200 && process.state() == QProcess::Running; ++attempt) {
            if (done()) return true;
            process.waitForFinished(100);
        }
        return false;
    }
    std::string socket;
    QProcess process;
};

// A copy of a demo project in `home`, which the studio may change.
QString demoProject(const QTemporaryDir& home) {
    const QString copy = home.filePath("Vigil.quorl");
    std::error_code error;
    std::filesystem::copy(QUORL_DEMOS_DIR "/Vigil.quorl", copy.toStdString(), std::filesystem::copy_options::recursive,
                          error);
    EXPECT_FALSE(error) << error.message();
    return copy;
}

// A later launch hands its project to the running studio and ends; with the studio stopped,
// every later launch gives up within its deadline instead of waiting for ever or opening the
// project a second time.
TEST(StudioProgram, ALaterLaunchHandsItsProjectOverOrGivesUpWithinItsDeadline) {
    QTemporaryDir home;
    RunningStudio first(home);
    ASSERT_TRUE(first.until([&] { return first.document().has_value(); })) << "the studio never answered";
    const QString project = demoProject(home);
    const StudioRun second = runStudio(home, {"--files", project}, {}, 30000);
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_TRUE(first.until([&] { return first.document() == project; })) << "the running studio opened it";

    ASSERT_EQ(::kill(static_cast<pid_t>(first.process.processId()), SIGSTOP), 0);
    std::vector<std::unique_ptr<QProcess>> later;
    for (int i = 0; i < 10; ++i) {
        auto& launch = later.emplace_back(std::make_unique<QProcess>());
        launch->setProcessEnvironment(studioEnvironment(home));
        launch->start(QString(QUORL_MAC_PATH), {"--files", project});
    }
    for (auto& launch : later) {
        const StudioRun run = finished(*launch, 60000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.toStdString(), "The running studio did not answer within 5 seconds; try again once it responds.\n");
    }
}

// The program on a machine without any display: no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM, so anything that reached for a window would fail.
StudioRun runWithoutDisplay(const QTemporaryDir& home, const QStringList& arguments) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    process.setProcessEnvironment(env);
    process.start(QString(QUORL_MAC_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QString firstLine(const QString& text) { return text.section('\n', 0, 0); }

TEST(StudioProgram, HelpVersionAndMistakesAnswerWithoutADisplay) {
    QTemporaryDir home;
    const StudioRun help = runWithoutDisplay(home, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_EQ(firstLine(help.out), "Usage: QuorlMac [option...] [--files FILE...]");
    EXPECT_TRUE(help.out.contains(QRegularExpression("\n  --snapshot FILE +Writes a picture"))) << help.out.toStdString();
    EXPECT_EQ(help.err, "");

    const StudioRun version = runWithoutDisplay(home, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^\S.* \S+ \(\S+\)\n$)").match(version.out).hasMatch()) << version.out.toStdString();

    struct Mistake {
        QStringList arguments;
        QString problem;
    };
    for (const Mistake& m : {Mistake{{"--frobnicate"}, "Unknown option: --frobnicate"},
                             Mistake{{"--demo", "--snapshot"}, "Missing value for --snapshot (FILE)"}}) {
        const StudioRun run = runWithoutDisplay(home, m.arguments);
        EXPECT_EQ(run.status, 2) << m.problem.toStdString();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, m.problem + "\nRun \"QuorlMac --help\" to see the launch options.\n");
    }
}

// Without a sound card the sound system's probe messages stay out of the terminal: one line says
// what happened, and QUORL_DEBUG_AUDIO=1 brings the detail back.
TEST(StudioProgram, AStartWithoutASoundCardSaysSoInOneLine) {
    if (QFileInfo::exists("/dev/snd")) GTEST_SKIP() << "this machine has sound cards";
    QTemporaryDir home;
    const QString shot = home.filePath("s.png");
    QProcessEnvironment playing;
    playing.insert("QUORL_SNAPSHOT_PLAY", "1");
    playing.insert("QUORL_DEBUG_AUDIO", "");
    const StudioRun quiet = runStudio(home, {"--demo", "--snapshot", shot}, playing);
    ASSERT_EQ(quiet.status, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.err.count("No audio device: playing on the null device\n"), 1) << quiet.err.toStdString();
    EXPECT_FALSE(quiet.err.contains("ALSA")) << quiet.err.toStdString();
    EXPECT_FALSE(quiet.err.contains("RtApi")) << quiet.err.toStdString();

    playing.insert("QUORL_DEBUG_AUDIO", "1");
    const StudioRun detailed = runStudio(home, {"--demo", "--snapshot", shot}, playing);
    ASSERT_EQ(detailed.status, 0) << detailed.err.toStdString();
    EXPECT_TRUE(detailed.err.contains("\naudio: ") || detailed.err.startsWith("audio: ")) << detailed.err.toStdString();
    EXPECT_EQ(detailed.err.count("No audio device: playing on the null device\n"), 1);
}

} // namespace
