// The side panes of the studio window on a session with 64 tracks, offscreen at scale 2 (set
// QT_SCALE_FACTOR to measure another), with a list pane in the library: a search field over a
// scrolled section of 500 rows (a `PaneRowList`: widgets for the rows in view only), filtered by
// the field as a pane filters its rows. Each figure is taken from the event to the flushed frame
// and printed beside its target:
// - one mouse move on the library's edge handle (the live width, the window's relayout with
//   the 64 track rows and the 500 rows, and the frame): at most 4 ms, beside a baseline of the
//   same run, the whole window made, laid out and painted from scratch;
// - one keystroke in the search field filtering the 500 rows: within one 16 ms frame.

#include "bench/StudioBenchFixture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/controls/panes/PaneRow.h"
#include "studio/ui/controls/panes/PaneRowList.h"
#include "studio/ui/controls/panes/PaneScrollBarStyle.h"
#include "studio/ui/controls/panes/PaneSearchField.h"
#include "studio/ui/controls/panes/PaneSectionHeader.h"
#include "studio/ui/library/LibraryPanel.h"

using namespace quorl;
using studio::PaneRow;
using studio::PaneRowList;
using studio::ResizeHandle;

namespace {

constexpr int trackCount = 64;
constexpr int rowCount = 500;

bench::Samples samples(bench::Samples::Unit::milliseconds, true);

// A list pane as the side panes build theirs: the search field, then one open section of rows in
// a scroll area; each keystroke shows the rows whose title holds the text.
class PaneList final : public QWidget {
public:
    explicit PaneList(QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        search = new studio::PaneSearchField(QStringLiteral("Search instruments"), QString(), this);
        column->addWidget(search);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        content = new QWidget(scroll);
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        header = new studio::PaneSectionHeader(QStringLiteral("Instruments"), rowCount, true, content);
        stack->addWidget(header);
        static const char* const words[] = {"Piano", "Strings", "Bass", "Pad", "Lead", "Organ", "Choir", "Bell"};
        for (int i = 0; i < rowCount; ++i) {
            const QString title = QString::fromLatin1(words[i % 8]) + QLatin1Char(' ') + QString::number(i + 1);
            entries.push_back({QStringLiteral("pianokeys"), studio::PaneTint::instrument, title,
                               QStringLiteral("Built-in"), false, false, 0, Qt::ElideRight});
        }
        rows = new PaneRowList(content);
        rows->setRows(entries);
        stack->addWidget(rows);
        stack->addStretch(1);
        scroll->setWidget(content);
        column->addWidget(scroll, 1);
        connect(search, &studio::PaneSearchField::textChanged, this, [this](const QString& text) { filter(text); });
    }
    void filter(const QString& text) {
        std::vector<PaneRow::Fields> shown;
        for (const PaneRow::Fields& entry : entries)
            if (text.isEmpty() || entry.title.contains(text, Qt::CaseInsensitive)) shown.push_back(entry);
        header->setCount(static_cast<long long>(shown.size()));
        rows->setRows(std::move(shown));
    }
    int shownRows() const { return rows->count(); }

    QWidget* content = nullptr;
    studio::PaneSearchField* search = nullptr;
    studio::PaneSectionHeader* header = nullptr;
    std::vector<PaneRow::Fields> entries;
    PaneRowList* rows = nullptr;
};

struct Studio : bench::StudioWindowRun {
    Studio() {
        session->batch("Tracks", [this] {
            for (int i = 0; i < trackCount; ++i)
                session->tracks().addTrack(i % 2 == 0 ? studio::NewTrack::audio : studio::NewTrack::instrument);
        });
        session->setShowsLibrary(true);
        open([this](studio::StudioWindow& made) { list = addList(made); });
    }
    // The list pane laid into the window's library.
    static PaneList* addList(studio::StudioWindow& window) {
        auto* library = window.findChild<studio::LibraryPanel*>();
        if (library == nullptr) return nullptr;
        // In place of the tab's own content, under the pane's tab bar.
        if (QWidget* content = library->content()) content->hide();
        auto* made = new PaneList(library);
        library->layout()->addWidget(made);
        return made;
    }
    // The horizontal handle on the library's trailing edge.
    ResizeHandle* libraryEdge() const {
        auto* library = window->findChild<studio::LibraryPanel*>();
        for (ResizeHandle* handle : window->findChildren<ResizeHandle::HandleView*>())
            if (handle->axis == ResizeHandle::Axis::horizontal && library != nullptr &&
                std::abs(handle->geometry().center().x() - library->geometry().right()) <= 4)
                return handle;
        return nullptr;
    }
    PaneList* list = nullptr;
};

std::unique_ptr<Studio> sharedStudio;
Studio& shared() {
    if (!sharedStudio) sharedStudio = std::make_unique<Studio>();
    return *sharedStudio;
}

void mouse(QWidget& target, QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    const QPointF global = target.mapToGlobal(local);
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

void LibraryEdgeDragEvent(benchmark::State& state) {
    Studio& s = shared();
    ResizeHandle* edge = s.libraryEdge();
    if (edge == nullptr || s.list == nullptr) return state.SkipWithError("no library edge or list");
    const QPointF at(edge->width() / 2.0, edge->height() / 2.0);
    mouse(*edge, QEvent::MouseButtonPress, at, Qt::LeftButton);
    int i = 0;
    const int before = s.list->width();
    for (auto _ : state) {
        // Back and forth over 100 points, so every move changes the width.
        const double offset = double(i++ % 20) * 5.0 - 50.0;
        samples.timed("library-edge drag event", [&] {
            mouse(*edge, QEvent::MouseMove, at + QPointF(offset, 0), Qt::LeftButton);
            bench::flushPaints(*s.window);
        });
    }
    // One more step, watched: how many widgets it paints, and whether the list's scroll bar
    // came from its picture.
    bench::WindowEvents seen;
    seen.watch(*s.window);
    const int pictures = studio::PaneScrollBarStyle::shared().picturesUsed();
    mouse(*edge, QEvent::MouseMove, at + QPointF(-45, 0), Qt::LeftButton);
    bench::flushPaints(*s.window);
    mouse(*edge, QEvent::MouseButtonRelease, at, Qt::NoButton);
    state.counters["widgets_painted_per_step"] = seen.paints;
    state.counters["bar_from_picture"] = studio::PaneScrollBarStyle::shared().picturesUsed() > pictures ? 1 : 0;
    state.counters["list_width_before"] = before;
    state.counters["rows"] = double(s.list->entries.size());
    state.counters["row_widgets"] = double(s.list->rows->madeRows());
}
BENCHMARK(LibraryEdgeDragEvent)->Unit(benchmark::kMillisecond)->Iterations(200);

void WindowFromScratchBaseline(benchmark::State& state) {
    Studio& s = shared();
    for (auto _ : state) {
        samples.timed("window from scratch (baseline)", [&] {
            studio::StudioWindow window(*s.session);
            window.resize(1440, 900);
            Studio::addList(window);
            window.show();
            QCoreApplication::processEvents();
            bench::flushPaints(window);
        });
    }
}
BENCHMARK(WindowFromScratchBaseline)->Unit(benchmark::kMillisecond)->Iterations(20);

void SearchKeystroke(benchmark::State& state) {
    Studio& s = shared();
    if (s.list == nullptr) return state.SkipWithError("no list");
    QLineEdit* field = s.list->search->field();
    int i = 0, fewest = rowCount;
    for (auto _ : state) {
        // "1" narrows the list to the rows holding it, Backspace shows all 500 again.
        const bool narrow = i++ % 2 == 0;
        QKeyEvent press(QEvent::KeyPress, narrow ? Qt::Key_1 : Qt::Key_Backspace, Qt::NoModifier,
                        narrow ? QStringLiteral("1") : QString());
        QKeyEvent release(QEvent::KeyRelease, narrow ? Qt::Key_1 : Qt::Key_Backspace, Qt::NoModifier,
                          narrow ? QStringLiteral("1") : QString());
        samples.timed(narrow ? "keystroke narrowing 500 rows" : "keystroke showing 500 rows", [&] {
            QCoreApplication::sendEvent(field, &press);
            QCoreApplication::sendEvent(field, &release);
            bench::flushPaints(*s.window);
        });
        fewest = std::min(fewest, s.list->shownRows());
    }
    state.counters["fewest_rows_shown"] = fewest;
}
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    return bench::widgetsMain(argc, argv, "2", {}, [] {
        sharedStudio.reset();
        std::printf("\nside panes, %d tracks and a list of %d rows (ms)\n", trackCount, rowCount);
        samples.print(40, 8, 3);
        const double drag = samples.percentile("library-edge drag event", 0.5);
        const double scratch = samples.percentile("window from scratch (baseline)", 0.5);
        const double keystroke = std::max(samples.percentile("keystroke narrowing 500 rows", 0.95),
                                          samples.percentile("keystroke showing 500 rows", 0.95));
        std::printf("library-edge drag event p50 %.3f, target 4 (%.2f of it), %.3f of the window from scratch\n",
                    drag, drag / 4.0, scratch > 0 ? drag / scratch : 0.0);
        std::printf("keystroke p95 %.3f, target 16 (%.2f of it)\n", keystroke, keystroke / 16.0);
    });
}
