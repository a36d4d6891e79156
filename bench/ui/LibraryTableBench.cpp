// The library list as the user meets it on a search that fills it: 1,500 rows reloaded and
// painted once, and the repaint after a favourite toggle, each beside a bare QListView
// showing the same 1,500 names in the same run, in interleaved rounds, as a ratio of medians
// of this thread's processor time. Each ratio is printed with its target: the bound (16 ms
// for the reload and first paint, 2 ms for the repaint) over what the bare list took on the
// reference machine.
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/library/LibraryTable.h"
#include "studio/ui/library/LibraryTableView.h"
#include "tests/support/ScriptedAudioDevice.h"

using namespace quorl;
using namespace quorl::studio;

namespace {

// The bare list's medians on the reference machine, milliseconds.
constexpr double referenceReloadBaselineMs = 0.058;
constexpr double referenceRepaintBaselineMs = 0.055;
constexpr double reloadTargetRatio = 16.0 / referenceReloadBaselineMs;
constexpr double repaintTargetRatio = 2.0 / referenceRepaintBaselineMs;

void compare(const char* label, int rounds, double targetRatio, const std::function<void()>& ours,
             const std::function<void()>& bare) {
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        double start = bench::cpuMs();
        ours();
        a.push_back(bench::cpuMs() - start);
        start = bench::cpuMs();
        bare();
        b.push_back(bench::cpuMs() - start);
    }
    const double mine = bench::percentile(a, 0.5), base = bench::percentile(b, 0.5);
    std::printf("%-40s %8.3f ms, bare list %8.3f ms: ratio %6.2f (target at most %.1f)\n", label, mine, base,
                base > 0 ? mine / base : 0.0, targetRatio);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const auto inFolder = [&](const char* name) { return folder.filePath(QString::fromLatin1(name)).toStdString(); };
    ::setenv("XDG_CACHE_HOME", inFolder("cache").c_str(), 1);
    // The default library folder is made in the music folder: the temporary one here.
    ::setenv("XDG_CONFIG_HOME", inFolder("config").c_str(), 1);
    QDir().mkpath(QString::fromStdString(inFolder("config")));
    if (FILE* dirs = std::fopen(inFolder("config/user-dirs.dirs").c_str(), "w")) {
        std::fprintf(dirs, "XDG_MUSIC_DIR=\"%s\"\n", inFolder("Music").c_str());
        std::fclose(dirs);
    }
    LibraryIndex::soundsFolderOverride = inFolder("no-sounds");
    Preferences preferences(inFolder("prefs.ini"));
    FakeTimerService timers;
    ManualExecutor background;
    LibraryIndex index({&preferences, &timers, &background, &timers});
    AuditionOutput output(nullptr, AuditionOutput::Feeding::byHand); // nothing is auditioned
    LibraryPreview preview({&preferences, &timers, &background, &output});

    // Two lists of 1,500 sounds with locations, tempos and keys, so each reload is a new list.
    std::vector<std::vector<LibraryTable::Row>> lists(2);
    QStringList names[2];
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 1500; ++i) {
            LibraryItem item;
            item.folder = "/library";
            item.path = "/library/Drums/Kit " + std::to_string(i % 40) + "/Kick_Am_" + std::to_string(80 + i % 90) +
                        "bpm_" + std::to_string(l * 10000 + i) + ".wav";
            lists[l].emplace_back(item);
            names[l] << QString::fromStdString(std::string(item.name()));
        }

    LibraryTableView table(index, &preview);
    table.resize(260, 800);
    table.show();
    QListView bare;
    QStringListModel bareModel;
    bare.setModel(&bareModel);
    bare.resize(260, 800);
    bare.show();
    QApplication::processEvents();

    const auto value = [](const std::vector<LibraryTable::Row>& rows, std::set<std::string> favorites) {
        LibraryTable t;
        t.rows = rows;
        t.favorites = std::move(favorites);
        t.onSelect = [](const LibraryItem&) {};
        t.onOpen = [](const LibraryItem&) {};
        t.onOpenFolder = [](const std::string&) {};
        t.onUp = [] {};
        return t;
    };

    int round = 0;
    compare("1,500 rows reloaded and painted", 41, reloadTargetRatio,
            [&] {
                table.coordinator()->take(value(lists[round % 2], {}));
                table.viewport()->repaint();
                ++round;
            },
            [&] {
                bareModel.setStringList(names[round % 2]);
                bare.viewport()->repaint();
            });

    table.coordinator()->take(value(lists[0], {}));
    table.viewport()->repaint();
    const std::string third = LibraryTable::path(lists[0][2]);
    bool marked = false;
    compare("repaint after a favourite toggle", 201, repaintTargetRatio,
            [&] {
                marked = !marked;
                table.coordinator()->take(value(lists[0], marked ? std::set<std::string>{third} : std::set<std::string>{}));
                table.viewport()->repaint();
            },
            [&] {
                const QModelIndex changed = bareModel.index(2);
                bareModel.setData(changed, names[0][2] + (marked ? QStringLiteral(" ") : QString()));
                bare.viewport()->repaint();
            });
    LibraryIndex::soundsFolderOverride.reset();
    return 0;
}
