// The library pane as the user meets it with a full library, each figure printed beside a
// baseline doing the plain form of the same work in the same run, in interleaved rounds, as a
// ratio of medians of this thread's processor time, with its target: the bound over what the
// baseline took on the reference machine.
// - a keystroke in the search field over 250,000 items until the list has painted (bound
//   16 ms), beside one bare substring pass over the same 250,000 descriptive texts;
// - one step of the edge drag until the pane has painted (bound 4 ms), with the number of
//   hosted views it made (none), beside a bare widget resized by the same steps and painted.
#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/ui/library/LibraryBrowser.h"
#include "studio/ui/library/LibraryPanel.h"
#include "tests/support/ScriptedAudioDevice.h"

using namespace quorl;
using namespace quorl::studio;
namespace fs = std::filesystem;

namespace {

// The baselines' medians on the reference machine, milliseconds.
constexpr double referenceScanMs = 4.7;
constexpr double referenceResizeMs = 0.002;
constexpr double keystrokeTargetRatio = 16.0 / referenceScanMs;
constexpr double resizeTargetRatio = 4.0 / referenceResizeMs;

volatile std::size_t sink = 0;

void compare(const char* label, int rounds, double target, const std::function<void(int)>& ours,
             const std::function<void(int)>& bare) {
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        double start = bench::cpuMs();
        ours(i);
        a.push_back(bench::cpuMs() - start);
        start = bench::cpuMs();
        bare(i);
        b.push_back(bench::cpuMs() - start);
    }
    const double mine = bench::percentile(a, 0.5), base = bench::percentile(b, 0.5);
    std::printf("%-44s %8.3f ms, baseline %8.3f ms: ratio %7.2f (target at most %.1f)\n", label, mine, base,
                base > 0 ? mine / base : 0.0, target);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    Session::setRunningTests(true);
    QTemporaryDir folder;
    const fs::path base = folder.path().toStdString();
    ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    fs::create_directories(base / "config");
    std::ofstream(base / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (base / "Music").string() << "\"\n";
    LibraryIndex::soundsFolderOverride = base / "no sounds here";

    // 250,000 sounds in a cache the index trusts at launch.
    const fs::path root = base / "Library";
    fs::create_directories(root);
    static const char* const kinds[] = {"Kick", "Snare", "Hat", "Clap", "Bass", "Pad", "Vox", "Perc"};
    LibraryIndex::Cache cache;
    cache.folders = {root.string()};
    cache.date = 1000;
    cache.items.reserve(LibraryIndex::itemLimit);
    for (std::size_t i = 0; i < LibraryIndex::itemLimit; ++i) {
        LibraryItem item;
        item.folder = root.string();
        item.path = root.string() + "/Pack " + std::to_string(i % 500) + "/" + kinds[i % 8] + " " +
                    std::to_string(i % 977) + " " + std::to_string(80 + i % 90) + "bpm.wav";
        cache.items.push_back(std::move(item));
    }
    LibraryIndex::sortByPath(cache.items);
    fs::create_directories(base / "cache" / "Quorl");
    std::ofstream(base / "cache" / "Quorl" / "library-index.json", std::ios::binary) << LibraryIndex::encodeCache(cache);

    bench::StudioSession studio;
    Preferences libraryPreferences((base / "library.ini").string());
    libraryPreferences.setTextList("library.folders", {root.string()});
    FakeTimerService timers;
    ManualExecutor background;
    AuditionOutput output(nullptr, AuditionOutput::Feeding::byHand); // nothing is auditioned
    LibraryIndex::useServices({&libraryPreferences, &timers, &background, &timers});
    LibraryPreview::useServices({&libraryPreferences, &timers, &background, &output});
    LibraryIndex& index = LibraryIndex::shared();
    std::printf("%zu items in the index\n", index.items().size());
    std::vector<std::string> texts;
    texts.reserve(index.items().size());
    for (const auto& item : index.items()) texts.push_back(item.descriptiveText());

    {
        LibraryBrowser browser(*studio.session, index, LibraryPreview::shared());
        browser.resize(260, 800);
        browser.show();
        bench::flushPaints(browser);
        const std::vector<QString> typed{"k", "ki", "kic", "kick", "kick ", "kick 1", "kick 12", "kick 1", "kick", "kic"};
        compare("keystroke over 250,000 items, painted", 41, keystrokeTargetRatio,
                [&](int i) {
                    browser.searchField()->setText(typed[static_cast<std::size_t>(i) % typed.size()]);
                    browser.repaint();
                },
                [&](int i) {
                    const std::string word = typed[static_cast<std::size_t>(i) % typed.size()].toStdString();
                    std::size_t found = 0;
                    for (const std::string& text : texts) found += text.find(word) != std::string::npos;
                    sink = sink + found;
                });
    }

    {
        QWidget window;
        window.resize(1200, 800);
        auto* pane = new LibraryPanel(*studio.session, std::nullopt, &window);
        pane->setGeometry(0, 0, 228, 800);
        window.show();
        bench::flushPaints(window);
        QWidget bareWindow;
        bareWindow.resize(1200, 800);
        auto* bare = new QWidget(&bareWindow);
        bare->setAutoFillBackground(true);
        bare->setGeometry(0, 0, 228, 800);
        bareWindow.show();
        const int builds = pane->hostedBuilds();
        pane->drag(0, ResizeHandle::Phase::began);
        const auto step = [](int i) { return double(i % 20) * 5.0 - 50.0; };
        compare("edge drag step, painted", 201, resizeTargetRatio,
                [&](int i) {
                    pane->drag(step(i), ResizeHandle::Phase::changed);
                    pane->resize(pane->width(), 800);
                    window.repaint();
                },
                [&](int i) {
                    bare->resize(static_cast<int>(228 + step(i)), 800);
                    bareWindow.repaint();
                });
        pane->drag(0, ResizeHandle::Phase::ended);
        std::printf("hosted views made during the drag: %d\n", pane->hostedBuilds() - builds);
    }
    LibraryPreview::useServices({});
    LibraryIndex::useServices({});
    LibraryIndex::soundsFolderOverride.reset();
    return 0;
}
