// The studio at rest with plug-ins in host programs: the processor load of a stopped studio
// (the real program, off-screen, on the null device) over a project with two zam-plugins
// compressors, beside the same studio over the same project without them, over the same
// seconds. Each project is written through the engine's interface; the plug-ins are the
// installed CLAP bundle, each in a host program of its own.
#include "bench/BenchFigures.h"
#include "bench/StudioProcess.h"

#include <quorl/quorl.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using quorl::bench::offscreen;
using quorl::bench::processSeconds;

constexpr char kBundle[] = "/usr/lib/clap/ZamComp.clap";
constexpr int kMeasureSeconds = 10;

// The first plug-in id of the bundle; empty when it cannot be described.
std::string clapID(const char* bundle) {
    quorl_clap_plugin plugin{};
    quorl_result result{};
    result.size = sizeof result;
    if (quorl_clap_describe(bundle, &plugin, 1, &result) == 0) return {};
    return plugin.id;
}

// Two audio tracks, each with the compressor when `plugins` is set, saved at `path`.
bool writeProject(const std::string& path, const std::string& pluginID, bool plugins) {
    quorl_create_options options{8, QUORL_ABI_VERSION};
    quorl_result result{};
    result.size = sizeof result;
    quorl_project* project = nullptr;
    if (quorl_project_create(&options, &project, &result) != 0) return false;
    bool ok = true;
    int step = 0;
    auto key = [&step] { return "bench-" + std::to_string(++step); };
    for (const char* track : {"track-a", "track-b"}) {
        ok = ok && quorl_project_add_track_of_kind(project, result.revision, track, track, QUORL_TRACK_KIND_AUDIO,
                                                   key().c_str(), &result) == 0;
        if (plugins) {
            const std::string device = std::string("comp-") + track;
            ok = ok && quorl_project_add_audio_unit(project, result.revision, track, device.c_str(),
                                                    ("clap:effect:" + pluginID).c_str(), "ZamComp", key().c_str(),
                                                    &result) == 0;
        }
    }
    ok = ok && quorl_project_save(project, path.c_str(), &result) == 0;
    quorl_project_destroy(project);
    return ok;
}

// The running plug-in host programs started by the process.
int hostChildren(qint64 pid) {
    int hosts = 0;
    const QDir proc("/proc");
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number) continue;
        std::ifstream stat(proc.filePath(entry + "/stat").toStdString());
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        const auto open = text.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long long parent = 0;
        rest >> state >> parent;
        if (parent == pid && state != "Z" && text.substr(open + 1, close - open - 1).rfind("QuorlPluginHo", 0) == 0)
            ++hosts;
    }
    return hosts;
}

struct Studio {
    QTemporaryDir home;
    QProcess process;
    double before = 0;
};

void idleWithPlugins() {
    const std::string pluginID = std::filesystem::exists(kBundle) ? clapID(kBundle) : std::string();
    QTemporaryDir folder;
    const std::string withPath = folder.filePath("With.quorl").toStdString();
    const std::string withoutPath = folder.filePath("Without.quorl").toStdString();
    if (pluginID.empty() || !writeProject(withPath, pluginID, true) || !writeProject(withoutPath, pluginID, false)) {
        std::printf("idle studio with two hosted plug-ins: NOT MEASURED (zam-plugins' %s missing, or the projects "
                    "could not be written)\n", kBundle);
        return;
    }
    Studio with, without;
    for (Studio* studio : {&with, &without}) {
        studio->process.setProcessEnvironment(offscreen(studio->home));
        studio->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // Both over the same seconds, so a busy moment of the machine weighs on both alike.
    with.process.start(QUORL_MAC_PATH, {"--open", QString::fromStdString(withPath)});
    without.process.start(QUORL_MAC_PATH, {"--open", QString::fromStdString(withoutPath)});
    if (!with.process.waitForStarted(10000) || !without.process.waitForStarted(10000)) return;
    // Past start-up and the hosts' loading (the catalog is listed afresh in a new home): what
    // is left is the studio at rest.
    for (int waited = 0; waited < 40 && hostChildren(with.process.processId()) < 2; ++waited) QThread::msleep(500);
    QThread::sleep(4);
    for (Studio* studio : {&with, &without}) studio->before = processSeconds(studio->process.processId());
    QThread::sleep(kMeasureSeconds);
    const double w = (processSeconds(with.process.processId()) - with.before) * 100.0 / kMeasureSeconds;
    const double wo = (processSeconds(without.process.processId()) - without.before) * 100.0 / kMeasureSeconds;
    // Outside the timing: both still run, the plug-ins run in their two hosts, and the other
    // studio has none.
    const bool running = with.process.state() == QProcess::Running && without.process.state() == QProcess::Running;
    const int hosts = hostChildren(with.process.processId());
    const int bareHosts = hostChildren(without.process.processId());
    for (Studio* studio : {&with, &without}) {
        studio->process.terminate();
        if (!studio->process.waitForFinished(10000)) {
            studio->process.kill();
            studio->process.waitForFinished(10000);
        }
    }
    if (!running || hosts != 2 || bareHosts != 0) {
        std::printf("idle studio with two hosted plug-ins: NOT MEASURED (running %d, hosts %d beside %d)\n", running,
                    hosts, bareHosts);
        return;
    }
    char baseline[96];
    std::snprintf(baseline, sizeof baseline, "the same studio without them %.2f %%", wo);
    quorl::bench::Figure figure;
    figure.name = "stopped, two ZamComp in host programs";
    figure.value = w;
    figure.unit = "% of a core";
    figure.baseline = baseline;
    // Less than one clock tick of processor time reads 0: either side counts as that tick at
    // least, so a baseline that read 0 never hides the ratio.
    const double tick = 100.0 / (static_cast<double>(sysconf(_SC_CLK_TCK)) * kMeasureSeconds);
    figure.ratio = std::max(w, tick) / std::max(wo, tick);
    figure.target = 1.5;
    quorl::bench::printFigure("studio at rest with hosted plug-ins", figure);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    idleWithPlugins();
    return 0;
}
