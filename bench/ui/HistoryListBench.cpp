// One edit's round trip in the studio with the inspector's History list following the session:
// a fader move committed through the session, the refresh that mirrors it and the list brought
// up to date, the rows it let go deleted. Timed on a project whose history holds 10 000 entries
// beside the same edit on one whose history holds 100, rounds interleaved, as a ratio (target
// <= 1.2: the edit's cost does not grow with the history). Checked outside the timing: every
// edit landed (the fader's value, one step more each, the list's head row on it).

// The engine's internals before Qt, whose `emit` keyword would rename their members.
#include "bench/GainCommits.h"
#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/history/HistoryList.h"

using namespace quorl;
using namespace quorl::studio;

namespace {

constexpr int kRounds = 200;

struct Studio : bench::StudioSession {
    std::unique_ptr<HistoryList> list;
    std::string trackID;
    int edits = 0;

    explicit Studio(std::size_t entries) {
        trackID = session->tracks().addTrack(NewTrack::audio, "Lead").value_or("");
        // The earlier steps are made in the engine directly and mirrored by one refresh.
        quorl_result result{};
        for (std::uint64_t n = session->history().size(); n < entries; ++n)
            if (!bench::commitGain(*session->engine().handle(), n, result)) std::abort();
        session->refresh();
        list = std::make_unique<HistoryList>(*session);
        list->resize(280, 900);
        list->show();
        QCoreApplication::processEvents();
    }
    double gain() const { return -0.001 * double(edits % 900) - 0.5; }
    // One edit as the mixer's fader makes it, the event loop then let run once.
    void edit() {
        ++edits;
        session->tracks().setGain(trackID, gain());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool landed(std::size_t steps) const {
        const Track* track = session->state().track(trackID);
        const auto& rows = list->shownRows();
        return track != nullptr && track->gainDB == gain() && session->history().size() == steps && !rows.empty() &&
               rows.back().entryID == session->historyHead() && rows.back().state == HistoryList::RowState::head;
    }
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    (void)argc;
    // The offscreen platform's note on every resize of the list's window says nothing here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtWarningMsg && type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    Studio small(100), large(10'000);
    const std::size_t smallSteps = small.session->history().size(), largeSteps = large.session->history().size();
    std::vector<double> ours, baseline;
    for (int round = 0; round < kRounds; ++round) {
        // Alternating which goes first, so neither always follows the other's work.
        if (round % 2 == 0) {
            baseline.push_back(bench::timedUs([&] { small.edit(); }));
            ours.push_back(bench::timedUs([&] { large.edit(); }));
        } else {
            ours.push_back(bench::timedUs([&] { large.edit(); }));
            baseline.push_back(bench::timedUs([&] { small.edit(); }));
        }
    }
    if (!small.landed(smallSteps + kRounds) || !large.landed(largeSteps + kRounds)) {
        std::fprintf(stderr, "an edit did not land\n");
        return 1;
    }
    const double a = bench::percentile(ours, 0.5) / 1000.0, b = bench::percentile(baseline, 0.5) / 1000.0;
    std::printf("edit round trip, %zu history entries  %8.3f ms  baseline (%zu entries) %8.3f ms  ratio %5.2f  "
                "(target <= 1.2)\n",
                largeSteps, a, smallSteps, b, a / b);
    return 0;
}
