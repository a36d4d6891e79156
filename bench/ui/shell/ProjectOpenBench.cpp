// The studio's open of a big project: 64 tracks of 800 clips each (its media missing),
// opened from the command line and drawn in a snapshot launch, beside the engine's own load
// of the same package in the same run. The studio's figure is its launch with the project
// less an empty launch; the engine's is the load alone, timed in a program of its own. Memory
// likewise: the peak resident size of each run less that of its run without the project.
// Outside the timing, a studio left running on the package answers through its local API that
// it shows the project's 64 tracks and 51,200 clips.
// Targets: the open within 2 x the engine's load, in time and in memory.

#include "bench/BenchFigures.h"
#include "bench/ScaledProjects.h"
#include "bench/StudioProcess.h"

#include "core/domain/ProjectState.h"
#include "core/interface/ProjectHandle.h"
#include "quorl/quorl.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace quorl;

constexpr int kTracks = 64;
constexpr int kClipsPerTrack = 800;

// 64 audio tracks, each with 800 clips of one of 64 files that are not on disk.
std::string writeProject(const std::string& folder) {
    domain::ProjectState state;
    const auto id = [](const char* prefix, int n) { return domain::EntityId{std::string(prefix) + std::to_string(n + 1)}; };
    for (int t = 0; t < kTracks; ++t) {
        domain::Track track;
        track.id = id("track-", t);
        track.name = "Track " + std::to_string(t + 1);
        track.kind = domain::kTrackKindTrack;
        track.gainDB = -0.25 * t;
        state.tracks.push_back(std::move(track));
        state.assets.push_back({id("audio-asset-", t), "/media/take-" + std::to_string(t + 1) + ".wav", 48000, 2,
                                48000ull * 30});
    }
    for (int r = 0; r < kTracks * kClipsPerTrack; ++r)
        state.regions.push_back(bench::scaledRegion(r, state.tracks[r % kTracks].id,
                                                    state.assets[(r / kTracks) % kTracks].id,
                                                    48000ull * 4 * (r / kTracks), 48000ull * 3));
    auto handle = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    handle->ledger.emplace(handle->currentBody(), "Loaded", "system", 0);
    const std::string package = folder + "/Big.quorl";
    quorl_result result{};
    if (quorl_project_save(handle.get(), package.c_str(), &result) != QUORL_STATUS_OK) return {};
    return package;
}

// A finished child: its wall seconds, peak resident size and what it wrote.
struct Run {
    double seconds = -1;
    double peakMiB = 0;
    std::string out;
};

// Runs `program` with `arguments` in `environment` to its end; seconds < 0 when it failed.
Run runChild(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int pipeEnds[2];
    Run run;
    if (::pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, std::size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    run.seconds = seconds;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

std::vector<std::string> environmentOf(const QProcessEnvironment& env) {
    std::vector<std::string> out;
    for (const QString& entry : env.toStringList()) out.push_back(entry.toStdString());
    return out;
}

// A home for the studio, its runtime folder made and the opening animation off.
void prepareHome(const QTemporaryDir& home, const char* preferences) {
    QDir root(home.path());
    for (const char* folder : {"XDG_CONFIG_HOME/Quorl", "run"}) root.mkpath(folder);
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(home.filePath("XDG_CONFIG_HOME/Quorl/Quorl.ini"));
    if (ini.open(QIODevice::WriteOnly)) ini.write(preferences);
}

// One request on a fresh connection to the studio's socket, its reply parsed (empty on failure).
QJsonObject call(const std::string& socketPath, const char* method, const QJsonObject& params) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const auto send = [&](int number, const char* name, const QJsonObject& with) {
            QJsonObject request{{"jsonrpc", "2.0"}, {"id", number}, {"method", name}, {"params", with}};
            const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n";
            return ::write(fd, line.constData(), std::size_t(line.size())) == line.size();
        };
        const auto readLine = [&] {
            reply.clear();
            char c = 0;
            while (::read(fd, &c, 1) == 1 && c != '\n') reply.append(c);
        };
        if (send(1, "hello", {{"client", "bench"}})) readLine();
        if (send(2, method, params)) readLine();
    }
    ::close(fd);
    return QJsonDocument::fromJson(reply).object();
}

// Outside the timing: the studio opened on the package shows its tracks and clips.
bool showsProject(const std::string& package, std::string& seen) {
    QTemporaryDir home;
    prepareHome(home, "[General]\npref.openingAnimation=false\napiGrants=\"{\\\"bench\\\": \\\"read\\\"}\"\n");
    auto env = quorl::bench::offscreen(home);
    const std::string socketPath = home.filePath("run/api.sock").toStdString();
    env.insert("QUORL_API_SOCKET", QString::fromStdString(socketPath));
    QProcess studio;
    studio.setProcessEnvironment(env);
    studio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    studio.start(QUORL_MAC_PATH, {"--open", QString::fromStdString(package)});
    if (!studio.waitForStarted(10000)) return false;
    // Waiting for another program to come up, not synchronising this one's own work.
    for (int i = 0; i < 1200 && !QFile::exists(QString::fromStdString(socketPath)); ++i) QThread::msleep(50);
    long tracks = -1, clips = -1;
    for (int i = 0; i < 600 && tracks != kTracks; ++i) {
        const QJsonObject state =
            call(socketPath, "state.get", {{"notes", "outline"}, {"takes", false}, {"automation", false}})["result"]
                .toObject();
        const QJsonArray shown = state["tracks"].toArray();
        tracks = shown.size();
        clips = 0;
        for (const auto& track : shown) clips += track.toObject()["clips"].toArray().size();
        if (tracks != kTracks) QThread::msleep(50);
    }
    studio.kill();
    studio.waitForFinished(10000);
    seen = std::to_string(tracks) + " tracks, " + std::to_string(clips) + " clips";
    return tracks == kTracks && clips == long(kTracks) * kClipsPerTrack;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The peak resident size of this process so far, in MiB.
double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The engine's side, run as a child of its own: loads `path` ("-" loads nothing) and prints
// the load's seconds, the peak resident size with the project held, and its track count
// (read after the peak, through a snapshot that copies the project).
int engineLoad(const char* path) {
    if (std::strcmp(path, "-") == 0) {
        std::printf("0 %.3f 0\n", peakMiB());
        return 0;
    }
    quorl_create_options options{8, 1};
    quorl_project* project = nullptr;
    quorl_result result{};
    result.size = sizeof result;
    const auto start = std::chrono::steady_clock::now();
    const quorl_status status = quorl_project_load(&options, path, &project, &result);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != QUORL_STATUS_OK || project == nullptr) return 1;
    const double peak = peakMiB();
    quorl_snapshot* snapshot = nullptr;
    std::uint64_t tracks = 0;
    if (quorl_project_snapshot_create(project, &snapshot, &result) == QUORL_STATUS_OK)
        tracks = quorl_snapshot_track_count(snapshot);
    quorl_snapshot_destroy(snapshot);
    quorl_project_destroy(project);
    std::printf("%.6f %.3f %llu\n", seconds, peak, static_cast<unsigned long long>(tracks));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--engine-load") == 0) return engineLoad(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-project") == 0) return writeProject(argv[2]).empty() ? 1 : 0;
    QCoreApplication application(argc, argv);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<std::string> plainEnv;
    for (char** e = environ; *e != nullptr; ++e) plainEnv.emplace_back(*e);
    // A child of its own writes the project: a spawned program's peak resident size starts
    // from its parent's, which must stay small beside every figure.
    QTemporaryDir folder;
    const std::string package = folder.filePath("Big.quorl").toStdString();
    if (runChild(self, {"--write-project", folder.path().toStdString()}, plainEnv).seconds < 0) {
        std::printf("studio open of 64 x 800 clips: NOT MEASURED (the project could not be saved)\n");
        return 1;
    }
    QTemporaryDir home;
    prepareHome(home, "[General]\npref.openingAnimation=false\n");
    const auto studioEnv = environmentOf(quorl::bench::offscreen(home));
    const std::string shot = home.filePath("s.png").toStdString();

    const unsigned rounds = unsigned(quorl::bench::countArgument(argc, argv, "QUORL_OPEN_ROUNDS", 5));
    std::vector<double> studioTime, studioMemory, engineTime, engineMemory;
    bool failed = false;
    // Warm-up: caches, fonts and the package's pages.
    runChild(QUORL_MAC_PATH, {"--snapshot", shot}, studioEnv);
    runChild(QUORL_MAC_PATH, {"--open", package, "--snapshot", shot}, studioEnv);
    // Interleaved, so a busy moment of the machine weighs on both sides alike.
    for (unsigned i = 0; i < rounds && !failed; ++i) {
        const Run empty = runChild(QUORL_MAC_PATH, {"--snapshot", shot}, studioEnv);
        const Run opened = runChild(QUORL_MAC_PATH, {"--open", package, "--snapshot", shot}, studioEnv);
        const Run bare = runChild(self, {"--engine-load", "-"}, plainEnv);
        const Run loaded = runChild(self, {"--engine-load", package}, plainEnv);
        double loadSeconds = 0, barePeak = 0, loadedPeak = 0;
        unsigned long long ignored = 0, loadedTracks = 0;
        const bool read = std::sscanf(bare.out.c_str(), "%lf %lf %llu", &loadSeconds, &barePeak, &ignored) == 3 &&
                          std::sscanf(loaded.out.c_str(), "%lf %lf %llu", &loadSeconds, &loadedPeak, &loadedTracks) == 3;
        failed = empty.seconds < 0 || opened.seconds < 0 || !read || loadedTracks != unsigned(kTracks);
        studioTime.push_back(opened.seconds - empty.seconds);
        studioMemory.push_back(opened.peakMiB - empty.peakMiB);
        engineTime.push_back(loadSeconds);
        engineMemory.push_back(loadedPeak - barePeak);
    }
    std::string seen;
    if (failed || !showsProject(package, seen)) {
        std::printf("studio open of 64 x 800 clips: NOT MEASURED (a run failed or the studio showed %s)\n",
                    seen.c_str());
        return 1;
    }
    const double st = median(studioTime), et = median(engineTime), sm = median(studioMemory),
                 em = median(engineMemory);
    char baseline[96];
    std::snprintf(baseline, sizeof baseline, "engine's load %.3f s", et);
    quorl::bench::printFigure("studio open, 64 tracks x 800 clips",
                              {"time beyond an empty launch", st, "s", baseline, et > 0 ? st / et : 0, 2.0});
    std::snprintf(baseline, sizeof baseline, "engine's load %.1f MiB", em);
    quorl::bench::printFigure("studio open, 64 tracks x 800 clips",
                              {"peak memory beyond an empty launch", sm, "MiB", baseline, em > 0 ? sm / em : 0, 2.0});
    std::printf("(%u rounds; the studio then showed %s)\n", rounds, seen.c_str());
    return 0;
}
