// The command palette's work per keystroke: building the command table and ranking it for a
// three-letter query, beside the same ranking over plain ASCII byte strings; and one
// keystroke typed into an open palette over the 64-track reference project until its repaint
// has finished. Targets: table and ranking under 200 us; keystroke to finished repaint under
// 4 ms.

// The engine's internals before Qt, whose `emit` keyword would rename their members.
#include "bench/ReferenceProject.h"
#include "bench/StudioBenchFixture.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include "studio/ui/commands/CommandPalette.h"
#include "studio/ui/commands/StudioCommands.h"

using namespace quorl;
using namespace quorl::studio;

namespace {

struct Studio : bench::StudioSession {
    std::unique_ptr<QWidget> window;

    Studio() : StudioSession(bench::referenceProject()) {
        window = std::make_unique<QWidget>();
        window->setObjectName("studio");
        window->resize(1440, 900);
        window->show();
    }
};

std::unique_ptr<Studio> current;

Studio& studio() {
    if (!current) current = std::make_unique<Studio>();
    return *current;
}

void BM_TableAndRank(benchmark::State& state) {
    Studio& s = studio();
    const QString query = QStringLiteral("zoo");
    for (auto _ : state) {
        auto ranked = StudioCommands::rank(StudioCommands::all(*s.session, *s.preferences), query);
        benchmark::DoNotOptimize(ranked.data());
    }
}

// The same scoring rule over bytes, for comparison: what the grapheme work costs.
std::optional<int> asciiScore(const std::string& query, const std::string& title) {
    std::string needle;
    for (char c : query)
        if (!std::isspace(static_cast<unsigned char>(c))) needle += char(std::tolower(static_cast<unsigned char>(c)));
    if (needle.empty()) return 0;
    std::string hay(title);
    for (char& c : hay) c = char(std::tolower(static_cast<unsigned char>(c)));
    int total = 0;
    std::size_t p = 0;
    std::optional<std::size_t> previous;
    for (char wanted : needle) {
        const std::size_t k = hay.find(wanted, p);
        if (k == std::string::npos) return std::nullopt;
        total += previous && k == *previous + 1 ? 6 : 1;
        if (k == 0 || hay[k - 1] == ' ') total += 8;
        previous = k;
        p = k + 1;
    }
    return total - int(hay.size() / 8);
}

void BM_AsciiRank(benchmark::State& state) {
    Studio& s = studio();
    std::vector<std::string> titles;
    for (const StudioCommand& c : StudioCommands::all(*s.session, *s.preferences))
        if (c.enabled) titles.push_back(c.title.toStdString());
    for (auto _ : state) {
        std::vector<std::pair<int, const std::string*>> scored;
        scored.reserve(titles.size());
        for (const std::string& t : titles)
            if (auto v = asciiScore("zoo", t)) scored.emplace_back(*v, &t);
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(scored.data());
    }
}

void BM_KeystrokeToRepaint(benchmark::State& state) {
    Studio& s = studio();
    s.session->setShowsCommandPalette(true);
    CommandPalette* palette = CommandPalette::showOver(*s.window, *s.session, *s.preferences);
    QWidget* overlay = palette->parentWidget();
    QLineEdit& field = palette->field();
    bool typing = true;
    for (auto _ : state) {
        // Alternately types a letter and takes it back, so the query stays short.
        QKeyEvent key(QEvent::KeyPress, typing ? Qt::Key_O : Qt::Key_Backspace, Qt::NoModifier,
                      typing ? QStringLiteral("o") : QString());
        QApplication::sendEvent(&field, &key);
        overlay->repaint();
        typing = !typing;
    }
    s.session->setShowsCommandPalette(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

BENCHMARK(BM_TableAndRank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AsciiRank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeToRepaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { current.reset(); }); }
