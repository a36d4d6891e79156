// The synthesiser editor's pages on a real session (null audio device) with one synthesiser
// track, offscreen. Every figure is a ratio beside a baseline measured in the same rounds; the
// target ratio is the bound divided by the baseline measured on the reference machine:
// - a drag event on an operator's Level cell with the Operators page and the inspector shown (the
//   write, the device's model moving, the binding's refresh pass telling the views) within 1 ms,
//   painting left out; the views repainted afterwards are counted: only the two fields of that
//   key (the page's and the inspector's);
// - building the Matrix page (42 cells, the route list) and drawing it once within 30 ms;
// - building the Modulation page (about 75 controls) and drawing it once within 30 ms;
// - one amount change on the Modulation page within 1 ms, painting left out; counted: the
//   amount's field and the macro whose target count it changed, nothing else;
// each beside a bare widget of the same size updated (or built) and drawn.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/devices/StockDeviceFixture.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilFlow.h"
#include "studio/ui/devices/mavil/MavilMacroStrip.h"
#include "studio/ui/devices/mavil/pages/MavilMatrixPage.h"
#include "studio/ui/devices/mavil/pages/MavilOperatorsPage.h"
#include "studio/ui/devices/mavil/pages/MavilPages.h"

using namespace quorl;

namespace {

// The baselines on the reference machine, in ms: a bare field-sized widget updated and drawn,
// and a bare widget of each page's size built and drawn.
constexpr double referenceUpdateMs = 0.012;
constexpr double referenceMatrixBuildMs = 0.9;
constexpr double referenceModulationBuildMs = 1.6;
constexpr double dragTargetRatio = 1.0 / referenceUpdateMs;
constexpr double matrixTargetRatio = 30.0 / referenceMatrixBuildMs;
constexpr double modulationTargetRatio = 30.0 / referenceModulationBuildMs;
constexpr double amountTargetRatio = 1.0 / referenceUpdateMs;

// Counts the paints the bound views and the macro items receive.
class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && counting) {
            if (qobject_cast<studio::MavilMacroItem*>(watched) != nullptr) ++macros;
            else if (qobject_cast<studio::MavilBound*>(watched) != nullptr) {
                ++bound;
                keys[static_cast<studio::MavilBound*>(watched)->key()]++;
            }
        }
        return false;
    }
    void reset() {
        bound = macros = 0;
        keys.clear();
    }
    bool counting = false;
    int bound = 0;
    int macros = 0;
    std::map<std::string, int> keys;
};

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        const auto keys = session->tracks().addTrack(studio::NewTrack::instrument, std::string("Keys"));
        synthesiser = bench::addStockDevice(*session, keys, "stock:instrument:mavil");
        bench::addLiveModel(*session, synthesiser, true);
        preferences->set("mavil.page", std::string("Operators"));
        editor = new studio::Mavil2Editor(*session, synthesiser, &window);
        window.resize(1100, 760);
        editor->resize(1100, 760);
        window.show();
        QCoreApplication::processEvents();
        bare = new QWidget(&window);
        bare->setGeometry(0, 0, 92, 21);
        bare->show();
        QCoreApplication::processEvents();
        bench::flushPaints(window);
        qApp->installEventFilter(&counter);
    }
    studio::StockControl& control() { return editor->control(); }
    // Writes one plain value as a control does and lets the device's model take it.
    void write(const std::string& key, double plain) {
        control().set({{key, plain}});
        const auto id = control().definition(key)->id;
        session->plugins().models.at(synthesiser)->parameter(id)->update(session->plugins().parameterValues[synthesiser][id]);
    }
    double bareUpdate() {
        const double t0 = bench::wallMs();
        bare->update();
        bench::flushPaints(window);
        return bench::wallMs() - t0;
    }

    std::string synthesiser;
    QWidget window;
    studio::Mavil2Editor* editor = nullptr;
    QWidget* bare = nullptr;
    PaintCounter counter;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void OperatorsCellDrag(benchmark::State& state) {
    Bench& b = bench();
    b.editor->tabs()[0]->click();
    QCoreApplication::processEvents();
    bench::flushPaints(b.window);
    auto* page = qobject_cast<studio::MavilOperatorsPage*>(b.editor->pageArea()->page());
    auto* level = page ? qobject_cast<studio::MavilField*>(page->cell(2, 0)->content()) : nullptr;
    if (level == nullptr) std::abort();
    std::vector<double> drags, bares;
    double bound = 0, others = 0;
    int i = 0;
    for (auto _ : state) {
        const double dy = double(1 + i++ % 80);
        const double t0 = bench::wallMs();
        level->drag(QPointF(0, dy), false);
        const auto id = b.control().definition(level->key())->id;
        b.session->plugins().models.at(b.synthesiser)->parameter(id)->update(
            b.session->plugins().parameterValues[b.synthesiser][id]);
        b.control().refresh(); // the binding's pass: the watch tells only the views of changed keys
        const double t1 = bench::wallMs();
        b.counter.reset();
        b.counter.counting = true;
        bench::flushPaints(b.window);
        b.counter.counting = false;
        bound += b.counter.keys[level->key()];
        others += b.counter.bound - b.counter.keys[level->key()];
        drags.push_back(t1 - t0);
        bares.push_back(b.bareUpdate());
    }
    level->endDrag();
    const double drag = bench::percentile(drags, 0.5), bare = bench::percentile(bares, 0.5);
    const double rounds = double(std::max<std::size_t>(drags.size(), 1));
    state.counters["drag_ms"] = drag;
    state.counters["bare_update_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? drag / bare : 0;
    state.counters["target_ratio"] = dragTargetRatio;
    state.counters["key_views_painted"] = bound / rounds;
    state.counters["other_views_painted"] = others / rounds;
}
BENCHMARK(OperatorsCellDrag)->Unit(benchmark::kMicrosecond)->Iterations(500);

// Builds a page as the shell does and draws it once, beside a bare widget of the same size.
template <typename Make>
void buildPage(benchmark::State& state, Make make, double target) {
    Bench& b = bench();
    std::vector<double> builds, bares;
    QSize size;
    int controls = 0;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        std::unique_ptr<QWidget> page(make(b));
        const int w = 1100;
        const int h = page->hasHeightForWidth() ? page->heightForWidth(w) : page->sizeHint().height();
        const int height = page->layout() && page->layout()->hasHeightForWidth() ? page->layout()->totalHeightForWidth(w) : h;
        page->resize(w, std::max(height, 1));
        QPixmap drawn(page->size());
        page->render(&drawn);
        const double t1 = bench::wallMs();
        size = page->size();
        controls = int(page->findChildren<studio::MavilBound*>().size());
        page.reset();
        const double t2 = bench::wallMs();
        std::unique_ptr<QWidget> plain(new QWidget);
        plain->resize(size);
        QPixmap bareDrawn(plain->size());
        plain->render(&bareDrawn);
        plain.reset();
        bares.push_back(bench::wallMs() - t2);
        builds.push_back(t1 - t0);
    }
    // The pages' controls leave their watchers behind; the next pass drops them.
    b.control().refresh();
    bench::countRatio(state, "build_ms", builds, "bare_build_ms", bares, target);
    state.counters["controls"] = controls;
}

void BuildMatrixPage(benchmark::State& state) {
    buildPage(
        state, [](Bench& b) { return new studio::MavilMatrixPage(b.editor->context(), &b.editor->watch()); },
        matrixTargetRatio);
}
BENCHMARK(BuildMatrixPage)->Unit(benchmark::kMillisecond)->Iterations(50);

void BuildModulationPage(benchmark::State& state) {
    buildPage(
        state,
        [](Bench& b) {
            return new studio::MavilModulationPage(b.editor->context(), &b.editor->watch(), b.editor->state().macroNames);
        },
        modulationTargetRatio);
}
BENCHMARK(BuildModulationPage)->Unit(benchmark::kMillisecond)->Iterations(50);

void ModulationAmountChange(benchmark::State& state) {
    Bench& b = bench();
    b.editor->tabs()[2]->click();
    QCoreApplication::processEvents();
    b.write("lmod1.source", 13); // Macro 1
    b.control().refresh();
    bench::flushPaints(b.window);
    std::vector<double> changes, bares;
    double field = 0, others = 0, macros = 0;
    int i = 0;
    for (auto _ : state) {
        // Between 0 and a real amount, so that macro 1's target count changes each time.
        const double amount = (i++ % 2) ? 0 : 40;
        const double t0 = bench::wallMs();
        b.write("lmod1.amount", amount);
        b.control().refresh();
        const double t1 = bench::wallMs();
        b.counter.reset();
        b.counter.counting = true;
        bench::flushPaints(b.window);
        b.counter.counting = false;
        field += b.counter.keys["lmod1.amount"];
        others += b.counter.bound - b.counter.keys["lmod1.amount"] - b.counter.keys["macro1"];
        macros += b.counter.macros;
        changes.push_back(t1 - t0);
        bares.push_back(b.bareUpdate());
    }
    const double change = bench::percentile(changes, 0.5), bare = bench::percentile(bares, 0.5);
    const double rounds = double(std::max<std::size_t>(changes.size(), 1));
    state.counters["change_ms"] = change;
    state.counters["bare_update_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? change / bare : 0;
    state.counters["target_ratio"] = amountTargetRatio;
    state.counters["amount_views_painted"] = field / rounds;
    state.counters["macro_items_painted"] = macros / rounds;
    state.counters["other_views_painted"] = others / rounds;
}
BENCHMARK(ModulationAmountChange)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); }); }
