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

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct StudioRun {
    int status = -1;
    QString out, err;
};

// The environment of a studio on the offscreen platform, with every folder it writes in `home`;
// `extra` adds variables or replaces them.
QProcessEnvironment studioEnvironment(const QTemporaryDir& home, const QProcessEnvironment& extra = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(extra);
    // An empty QT_QPA_PLATFORM in `extra` leaves the platform to the command line.
    if (env.value("QT_QPA_PLATFORM").isEmpty()) env.remove("QT_QPA_PLATFORM");
    env.insert("QUORL_SNAPSHOT_DELAY", "0");
    env.insert("HOME", home.path());
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        env.insert(v, home.filePath(v));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    // A demo song opens from a copy in the temporary folder.
    QDir(home.path()).mkpath("tmp");
    env.insert("TMPDIR", home.filePath("tmp"));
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

// A desktop's session manager restores the studio with Qt's and X's own options, of one dash or
// two: they reach Qt (the platform named here is the one the picture is made on) and start the
// studio as usual.
TEST(StudioProgram, QtsOwnOptionsReachQtAndTheStudioStarts) {
    QTemporaryDir home;
    const QString shot = home.filePath("s.png");
    QProcessEnvironment unset;
    unset.insert("QT_QPA_PLATFORM", "");
    unset.insert("DISPLAY", "");
    const StudioRun run = runStudio(home, {"-platform", "offscreen", "--style", "Fusion", "-session", "1a2b3c",
                                           "-name", "quorl", "-reverse", "--snapshot", shot}, unset);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(shot));
    EXPECT_FALSE(run.err.contains("Unknown option")) << run.err.toStdString();
}

// Every option the help lists, started the way it is used: the scenes and windows with the demo
// and a snapshot, the checks on the demo, help and version alone. None may say it is unavailable,
// each ends as it should, and a check whose help promises lines of two kinds prints one of them.
struct OptionRun {
    const char* option;
    QStringList values; // the words after the option
    enum Kind { scene, check, answer } kind = scene;
    const char* only = nullptr; // VARIABLE=VALUE that keeps a long check short
};

std::ostream& operator<<(std::ostream& out, const OptionRun& run) { return out << run.option; }

const std::vector<OptionRun>& optionRuns() {
    using K = OptionRun::Kind;
    static const std::vector<OptionRun> runs = {
        {"--open", {"missing.quorl"}},
        {"--files", {"missing.wav"}},
        {"--demo", {}},
        {"--demo-song", {}},
        {"--theme", {"daylight"}},
        {"--select", {"Bass"}},
        {"--dock", {"mixer"}},
        {"--size", {"1200x800"}},
        {"--fit", {}},
        {"--settings", {"plugins"}},
        {"--plugin", {"stock:effect:reverb"}},
        {"--editor", {}},
        {"--editor-lane", {"74"}},
        {"--pitch-editor", {"tone.wav"}},
        {"--tempo-demo", {}},
        {"--warp", {}},
        {"--slides", {}},
        {"--history-map", {}},
        {"--keys", {}},
        {"--sampler", {}},
        {"--drums", {}},
        {"--device-window", {}},
        {"--pads", {}},
        {"--export", {}},
        {"--song-info", {}},
        {"--about", {}},
        {"--acknowledgements", {}},
        {"--opening", {}},
        {"--snapshot", {}},
        {"--opening-check", {}, K::check},
        {"--pads-check", {}, K::check},
        {"--space-check", {}, K::check},
        {"--scroll-check", {}, K::check},
        {"--scroll-check-playing", {}, K::check},
        {"--resize-check", {}, K::check, "QUORL_RESIZE_ONLY=side"},
        {"--resize-check-playing", {}, K::check, "QUORL_RESIZE_ONLY=side"},
        {"--tiles-check", {}, K::check},
        {"--arrangement-check", {}, K::check},
        {"--plugin-window-check", {}, K::check},
        {"--window-order-check", {}, K::check},
        {"--layout-sweep", {"sheets"}, K::check, "QUORL_SWEEP_ONLY=stock:effect:eq"},
        {"--a11y-check", {}, K::check},
        {"--info-check", {}, K::check},
        {"--strings-check", {}, K::check},
        {"--help", {}, K::answer},
        {"--version", {}, K::answer},
    };
    return runs;
}

// The help's options in its order, each with its whole text (its further lines joined on).
std::vector<std::pair<QString, QString>> helpOptions() {
    QTemporaryDir home;
    const StudioRun help = runWithoutDisplay(home, {"--help"});
    std::vector<std::pair<QString, QString>> options;
    static const QRegularExpression first(R"(^  (--\S+)(?: \S+)? +(\S.*)$)"), further(R"(^ {20,}(\S.*)$)");
    for (const QString& line : help.out.split('\n')) {
        if (const auto m = first.match(line); m.hasMatch()) options.emplace_back(m.captured(1), m.captured(2));
        else if (const auto more = further.match(line); more.hasMatch() && !options.empty())
            options.back().second += " " + more.captured(1);
    }
    return options;
}

const QRegularExpression& saysUnavailable() {
    static const QRegularExpression words(R"(\b(not available|isn't available|unavailable|not built)\b)",
                                          QRegularExpression::CaseInsensitiveOption);
    return words;
}

TEST(StudioProgram, EveryOptionTheHelpListsIsRunHereAndNoneIsUnavailable) {
    QStringList listed, run;
    for (const auto& [option, text] : helpOptions()) {
        listed << option;
        EXPECT_FALSE(saysUnavailable().match(text).hasMatch()) << option.toStdString() << ": " << text.toStdString();
    }
    for (const OptionRun& r : optionRuns()) run << r.option;
    EXPECT_EQ(listed, run);
}

// A second of a 220 Hz tone as a 16-bit mono WAV file.
void writeTone(const QString& path) {
    const quint32 rate = 44100, frames = rate;
    QByteArray data;
    for (quint32 i = 0; i < frames; ++i) {
        const auto sample = static_cast<qint16>(8000 * std::sin(2 * 3.14159265358979 * 220 * i / rate));
        data.append(static_cast<char>(sample & 0xFF)).append(static_cast<char>((sample >> 8) & 0xFF));
    }
    auto word = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        return b;
    };
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF" + word(36 + quint32(data.size()), 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2) +
               word(rate, 4) + word(rate * 2, 4) + word(2, 2) + word(16, 2) + "data" + word(quint32(data.size()), 4) +
               data);
}

class EveryOption : public ::testing::TestWithParam<OptionRun> {};

TEST_P(EveryOption, RunsAndNeverSaysItIsUnavailable) {
    const OptionRun& r = GetParam();
    QTemporaryDir home;
    writeTone(home.filePath("tone.wav"));
    const QString shot = home.filePath("s.png");
    QStringList values;
    for (const QString& value : r.values) values << (value.endsWith(".wav") || value.endsWith(".quorl") || value == "sheets"
                                                         ? home.filePath(value)
                                                         : value);
    QStringList arguments;
    if (r.kind != OptionRun::answer) arguments << "--demo";
    if (r.kind == OptionRun::scene) arguments << "--snapshot" << shot;
    if (QString(r.option) != "--snapshot" && QString(r.option) != "--demo") arguments << r.option << values;
    QProcessEnvironment extra;
    if (r.only != nullptr) extra.insert(QString(r.only).section('=', 0, 0), QString(r.only).section('=', 1));
    const StudioRun run = runStudio(home, arguments, extra);

    const QStringList out = run.out.split('\n', Qt::SkipEmptyParts);
    for (const QString& line : out + run.err.split('\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(saysUnavailable().match(line).hasMatch()) << line.toStdString();
    if (r.kind == OptionRun::check) {
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.err.toStdString();
    } else {
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
    }
    if (r.kind == OptionRun::scene) {
        EXPECT_TRUE(QFile::exists(shot));
    }
    // "prints PASS or FAIL lines": at least one line begins with one of the two words.
    for (const auto& [option, text] : helpOptions()) {
        static const QRegularExpression promise(R"(prints (\w+) or (\w+) lines)");
        const auto m = promise.match(text);
        if (option != r.option || !m.hasMatch()) continue;
        const bool kept = std::any_of(out.begin(), out.end(), [&](const QString& line) {
            return line.startsWith(m.captured(1) + " ") || line.startsWith(m.captured(2) + " ");
        });
        EXPECT_TRUE(kept) << r.option << " printed no " << m.captured(1).toStdString() << " or "
                          << m.captured(2).toStdString() << " line:\n" << run.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(StudioProgram, EveryOption, ::testing::ValuesIn(optionRuns()),
                         [](const ::testing::TestParamInfo<OptionRun>& info) {
                             std::string name;
                             for (const char* c = info.param.option; *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// scripts/pictures.sh makes the README's pictures from this build, each at the size the README
// was made with: the studio window, the mixer as its dock shows it (at ratio 2) and Mavil 2's
// editor window.
TEST(StudioProgram, PicturesScriptMakesEveryPictureTheReadmeShowsAtItsSize) {
    for (const char* tool : {"xvfb-run", "ffprobe"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir folder;
    QProcess script;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORL_MAC", QUORL_MAC_PATH);
    // Its own range of X display numbers, clear of the other virtual-screen tests'.
    env.insert("QUORL_PICTURES_SERVER", "300");
    script.setProcessEnvironment(env);
    script.start("bash", {QUORL_SOURCE_DIR "/scripts/pictures.sh", folder.filePath("pictures")});
    ASSERT_TRUE(script.waitForFinished(240000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(script.readAllStandardOutput());
    for (const auto& [name, size] : std::vector<std::pair<QString, std::string>>{
             {"studio.png", "1440x900"}, {"mixer.png", "1896x730"}, {"mavil.png", "1300x908"}}) {
        const QString file = folder.filePath("pictures/" + name);
        EXPECT_TRUE(out.contains(file + "\n")) << out.toStdString();
        EXPECT_EQ(probeSize(file), size) << name.toStdString();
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
