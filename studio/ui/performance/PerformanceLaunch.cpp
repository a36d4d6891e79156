/*
 * Carries out the performance launch flags: it puts a session into a fixed state for the overlays,
 * or runs the capture's self-check and turns the results into text and an exit status. The check's
 * outcome reaches the caller only through `exit`, possibly after runPadsCheck() has returned.
 */
#include "studio/ui/performance/PerformanceLaunch.h"

#include "studio/model/input/TrackpadPads.h"
#include "studio/model/session/Session.h"
#include "studio/ui/performance/TrackpadPadCapture.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorl::studio::PerformanceLaunch {

namespace {

// Keeps Escape from the key routing: with QUORL_PADS_CHECK_DROP_ESCAPE=1 a test sees the check
// fail when the key never arrives. Installed after the router, so it sees keys first.
class EscapeDrop final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    }
};

} // namespace

// The first track with note input wins, else the first track of the list. Without tracks the
// selection stays as it was, yet the overlay still appears.
void showKeys(Session& session) {
    const auto& tracks = session.state().tracks.notes();
    const Track* chosen = nullptr;
    for (const auto& track : tracks)
        if (track.input.notes) {
            chosen = &track;
            break;
        }
    if (chosen == nullptr && !tracks.empty()) chosen = &tracks.front();
    if (chosen != nullptr) {
        Selection selection;
        selection.trackIDs = {chosen->id};
        selection.primaryTrackID = chosen->id;
        session.setSelection(std::move(selection));
    }
    MusicalKeyboard& keyboard = session.keyboard();
    keyboard.setPreviewActive(true);
    keyboard.setSounding({60, 64, 67, 70});
}

void showPads(Session& session) {
    TrackpadPads& pads = TrackpadPads::of(session);
    pads.setCount(6);
    pads.setActive(true, false);
    const auto offered = session.devices().currentPads();
    // The second pad is the one struck, so fewer than two offered pads leave the overlay on with
    // nothing played.
    if (offered.size() < 2) return;
    session.transport().liveNote(offered[1].pitch, 100, true, 0, session.transport().liveTarget());
    pads.light(1);
}

int report(const std::map<std::string, bool>& results, std::string& text) {
    // An empty map counts as failed: a check that reported nothing has proved nothing.
    bool passed = !results.empty();
    for (const auto& [name, ok] : results) {
        text += (ok ? "PASS " : "FAIL ") + name + "\n";
        passed = passed && ok;
    }
    return passed ? 0 : 1;
}

void runPadsCheck(TrackpadPadCapture& capture, Session& session, std::function<void(int)> exit) {
    const char* drop = std::getenv("QUORL_PADS_CHECK_DROP_ESCAPE");
    // Only the exact value 1 turns the filter on. The capture owns it, so it goes when the capture
    // does.
    if (drop != nullptr && std::string_view(drop) == "1")
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new EscapeDrop(&capture));
    capture.selfCheck(session, [exit = std::move(exit)](std::map<std::string, bool> results) {
        std::string text;
        const int status = report(results, text);
        std::fputs(text.c_str(), stdout);
        // Flushed first because `exit` may end the process with the report still buffered.
        std::fflush(stdout);
        exit(status);
    });
}

} // namespace quorl::studio::PerformanceLaunch
