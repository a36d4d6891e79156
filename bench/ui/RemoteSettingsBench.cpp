// The Quorl Remote section on a real remote listener (stopped, so nothing listens) with a key
// file in a temporary folder, offscreen at scale 1. Each figure is printed beside a baseline of
// the same run, as a ratio, rounds interleaved:
// - the 1 s countdown tick: the widgets it repaints (the panel behind the label, which paints its
//   background, is not counted), beside a bare label given a new text (the least any redraw can
//   repaint), and its time beside that label's;
// - building the section with 10 paired devices (the listener's read of the store included):
//   key-store reads per device, and its time beside a bare QWidget holding as many plain
//   labels, made and laid out the same way.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/api/RemoteListener.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/ui/settings/pages/PairingPanel.h"
#include "studio/ui/settings/pages/RemoteSettings.h"

namespace {

using namespace quorl;
using Steady = std::chrono::steady_clock;

// Targets on the reference machine: the tick repaints one widget as the bare label does; the
// section reads each device's key once; the tick, which repaints the panel's well behind its
// label, costs at most 4 times the bare label; building the section at most 12 times the bare
// labels.
constexpr double tickRepaintTarget = 1;
constexpr double tickTimeTarget = 4;
constexpr double readsPerDeviceTarget = 1;
constexpr double buildTarget = 12;

template <class Work> double timeUs(Work&& work) {
    const auto start = Steady::now();
    work();
    return std::chrono::duration<double, std::micro>(Steady::now() - start).count();
}

struct Pair {
    std::vector<double> ours, baseline;
    void print(const char* what, double target) const {
        const double a = bench::percentile(ours, 0.5), b = bench::percentile(baseline, 0.5);
        std::printf("%-44s %10.1f us  baseline %10.1f us  ratio %5.2f  (target <= %.0f)\n", what, a, b, a / b, target);
    }
};

// Counts the paint events of every widget it is installed on, except those of `skip`'s
// ancestors (a label without a background of its own has them paint its area first).
class PaintCounter final : public QObject {
public:
    int paints = 0;
    QWidget* skip = nullptr;
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(object);
        const bool behindSkipped = skip != nullptr && widget != skip && widget->isAncestorOf(skip);
        if (event->type() == QEvent::Paint && !behindSkipped)
            ++paints;
        return false;
    }
    void watch(QWidget& root) {
        root.installEventFilter(this);
        for (QWidget* child : root.findChildren<QWidget*>()) child->installEventFilter(this);
    }
};

// The file key store, counting its reads.
class CountingStore final : public studio::IKeyStore {
public:
    explicit CountingStore(const std::string& folder) : file_(folder) {}
    int reads = 0;
    bool available() override { return file_.available(); }
    std::optional<remotelink::Bytes> read(const std::string& id) override {
        ++reads;
        return file_.read(id);
    }
    bool write(const std::string& id, const remotelink::Bytes& key) override { return file_.write(id, key); }
    bool remove(const std::string& id) override { return file_.remove(id); }

private:
    studio::FileKeyStore file_;
};

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QUORL_REMOTE_PORT", "0");
    studio::Session::setRunningTests(true);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("QUORL_API_SOCKET", folder.filePath("api.sock").toUtf8());
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    studio::Preferences preferences(folder.filePath("prefs.ini").toStdString());
    preferences.registerDefaults();
    studio::EngineRuntime runtime;
    studio::Session session(false, studio::SessionServices{timers, timers, background, prompter, preferences, runtime});
    studio::APIServer server(session);
    CountingStore keys(folder.filePath("keys").toStdString());
    const studio::RemoteDevices::KeyStoreScope keyScope(keys);
    studio::RemoteListener& remote = *server.remote();

    constexpr int devices = 10;
    for (int i = 0; i < devices; ++i) {
        studio::RemoteDevice device{"device-" + std::to_string(i), "Phone " + std::to_string(i),
                                    studio::RemoteDevice::Access::project(), "iPhone15,2",
                                    remotelink::Bytes(32, static_cast<std::uint8_t>(i + 1))};
        if (!studio::RemoteDevices::save(preferences, device, keys)) {
            std::fprintf(stderr, "could not store a device key\n");
            return 1;
        }
    }
    constexpr int rounds = 30;

    // The countdown tick, on a panel shown in a window.
    {
        auto now = std::chrono::system_clock::now();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* panel = new studio::PairingPanel("004217", std::string("quorl://pair?x=1"), now + std::chrono::seconds(120),
                                               [] {}, [&now] { return now; });
        column->addWidget(panel);
        auto* bare = new QLabel(QStringLiteral("Closes in 120 s."));
        column->addWidget(bare);
        window.resize(560, 240);
        window.show();
        settle();
        PaintCounter ours, baseline;
        ours.skip = panel->countdownLabel();
        ours.watch(*panel);
        baseline.watch(*bare);
        Pair time;
        for (int round = 0; round < rounds; ++round) {
            now += std::chrono::seconds(1);
            time.ours.push_back(timeUs([&] {
                panel->tick();
                settle();
            }));
            time.baseline.push_back(timeUs([&] {
                bare->setText(QStringLiteral("Closes in %1 s.").arg(119 - round));
                settle();
            }));
        }
        std::printf("%-44s %10.2f  baseline %10.2f  ratio %5.2f  (target <= %.0f)\n", "widgets repainted per tick",
                    double(ours.paints) / rounds, double(baseline.paints) / rounds,
                    double(ours.paints) / std::max(1, baseline.paints), tickRepaintTarget);
        time.print("countdown tick (redrawn)", tickTimeTarget);
    }

    // Building the section with its rows.
    {
        Pair build;
        int reads = 0;
        for (int round = 0; round < rounds; ++round) {
            int labels = 0;
            const int before = keys.reads;
            build.ours.push_back(timeUs([&] {
                remote.reloadDevices();
                studio::RemoteSettings section(remote);
                section.resize(560, 700);
                section.layout()->activate();
                labels = int(section.findChildren<QLabel*>().size());
            }));
            reads = keys.reads - before;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            build.baseline.push_back(timeUs([&] {
                QWidget bare;
                auto* column = new QVBoxLayout(&bare);
                for (int i = 0; i < labels; ++i) column->addWidget(new QLabel(QStringLiteral("Phone 0")));
                bare.resize(560, 700);
                column->activate();
            }));
        }
        std::printf("%-44s %10.2f  ratio to one per device %5.2f  (target <= %.0f)\n", "key-store reads per device",
                    double(reads) / devices, double(reads) / devices, readsPerDeviceTarget);
        build.print("section with 10 devices (made, laid out)", buildTarget);
    }
    return 0;
}
