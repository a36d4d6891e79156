/*
 * Drives one coroutine, run, through scroll phases, theme changes and a track resize, collecting
 * inconsistencies on the way. scrollPhase arms the frame clock and a time limit and returns an
 * awaitable; tick then sends one wheel event per frame. finish, reached from the last frame, a
 * lost canvas or the limit, resumes the coroutine. Problems are filed under the phase current when
 * they are recorded, so phase must be set before the checks it labels.
 */
#include "studio/ui/app/checks/ArrangementCheck.h"

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/app/checks/DiagnosticLaunches.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/headers/ViewportScrollHost.h"
#include "studio/ui/support/WindowRegistry.h"

namespace quorl::studio {
namespace {

// Descends into matching widgets too, so nested followers are found. The pointers are borrowed and
// hold only until the views are rebuilt.
void collectLaneFollowing(QWidget* view, std::vector<const LaneFollowing*>& out) {
    if (view == nullptr) return;
    if (const auto* following = dynamic_cast<const LaneFollowing*>(view)) out.push_back(following);
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) collectLaneFollowing(widget, out);
}

int canvasesIn(QWidget* view) {
    if (view == nullptr) return 0;
    int count = dynamic_cast<ArrangementCanvas*>(view) != nullptr ? 1 : 0;
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) count += canvasesIn(widget);
    return count;
}

} // namespace

ArrangementCheck::ArrangementCheck(Session& owner, QObject* parent) : QObject(parent), session(owner) {}

// The clock subscription is separate from the signal connection, so destruction in mid-phase has
// to end it explicitly.
ArrangementCheck::~ArrangementCheck() { FrameClock::shared().unsubscribe(this); }

QWidget* ArrangementCheck::studioWindow() const { return WindowRegistry::firstWithPrefix("studio"); }

void ArrangementCheck::record(const std::string& category, const std::string& message) {
    // With a phase set, "lanes" becomes a key such as "lanes, resizing a track"; with none, the
    // category stands alone.
    failures[phase.empty() ? category : category + ", " + phase].push_back(message);
}

ArrangementCheck::PhaseWait ArrangementCheck::scrollPhase(const std::string& name) {
    phase = name;
    frame = 0;
    phaseEnded_ = true;
    if (studioWindow() == nullptr) {
        // Without the window nothing can be checked; the run must not pass for that.
        record("canvas", "no studio window");
        return {*this};
    }
    // Cleared before the clock is subscribed, since tick ignores frames while it is true.
    phaseEnded_ = false;
    if (clockDriven) {
        connect(&FrameClock::shared(), &FrameClock::frame, this, &ArrangementCheck::tick, Qt::UniqueConnection);
        FrameClock::shared().subscribe(this);
    }
    // Armed even when ticks are driven by hand. finish cancels it, so each phase has its own
    // limit.
    limit_ = Timer(session.timers(), session.timers().singleShot(phaseLimit, [this] {
                       record("canvas", frame == 0 ? "no frames" : "only " + decimalText(frame) + " frames");
                       finish();
                   }));
    return {*this};
}

void ArrangementCheck::finish() {
    FrameClock::shared().unsubscribe(this);
    disconnect(&FrameClock::shared(), &FrameClock::frame, this, &ArrangementCheck::tick);
    limit_.cancel();
    phaseEnded_ = true;
    // Resuming comes last and with waiting_ already emptied: the coroutine runs on inside this
    // call and may start the next phase, which sets the same members again.
    if (auto task = std::exchange(waiting_, nullptr)) task.resume();
}

void ArrangementCheck::tick() {
    if (phaseEnded_) return;
    QWidget* window = studioWindow();
    auto* canvas = findView<ArrangementCanvas>(window);
    if (window == nullptr || canvas == nullptr) {
        record("canvas", "no arrangement canvas");
        finish();
        return;
    }
    const int n = frame;
    // The direction flips every 40 frames: frames 0 to 39 move by -14, 40 to 79 by 14. Each block
    // is one gesture, begun on its first frame and ended on its 40th; the first three blocks
    // scroll vertically, the last three horizontally.
    const int amount = (n / 40) % 2 == 0 ? -14 : 14;
    const Qt::ScrollPhase gesture = n % 40 == 0 ? Qt::ScrollBegin : n % 40 == 39 ? Qt::ScrollEnd : Qt::ScrollUpdate;
    const QPoint delta = n < 120 ? QPoint(0, amount) : QPoint(amount, 0);
    const QPointF inCanvas = QRectF(canvas->rect()).center() + QPointF(0, 20);
    const QPointF inWindow = canvas->mapTo(window, inCanvas);
    if (QWindow* handle = window->windowHandle()) {
        // Through the window, so Qt hit-tests and latches the receiver as for a real gesture.
        QWheelEvent event(inWindow, window->mapToGlobal(inWindow), delta, delta, Qt::NoButton, Qt::NoModifier, gesture,
                          false, Qt::MouseEventSynthesizedByApplication);
        QCoreApplication::sendEvent(handle, &event);
    }
    ++frame;
    // Counted after the increment, so a full phase checks at 10, 20 and so on to 240. Pixels are
    // compared only at 240, once the last gesture has ended.
    if (frame % 10 == 0) {
        // The event may have rebuilt the window's views: look again.
        if (auto* now = findView<ArrangementCanvas>(studioWindow())) check(*now, *studioWindow(), frame == 240);
    }
    if (frame > 239) finish();
}

void ArrangementCheck::check(ArrangementCanvas& canvas, QWidget& window, bool comparePixels) {
    ++checks;
    for (const std::string& problem : canvas.consistencyProblems(comparePixels)) record("lanes", problem);
    std::vector<const LaneFollowing*> rows;
    collectLaneFollowing(&window, rows);
    if (rows.empty()) record("headers", "no header rows found");
    for (const LaneFollowing* view : rows) {
        const double error = view->laneOffsetError();
        // Half a point either way is tolerated: 0.4 passes, -0.6 is recorded.
        if (std::abs(error) > 0.5) record("headers", "rows " + fixedText(error, 1) + " pt off the lanes");
    }
    if (const int count = canvasesIn(&window); count != 1) record("canvases", decimalText(count) + " canvases in the window");
}

std::vector<std::string> ArrangementCheck::report() const {
    std::vector<std::string> lines{decimalText(checks) + " checks"};
    // std::map keeps the keys in code-point order.
    for (const auto& [key, messages] : failures) {
        std::string first;
        // Quotes at most three messages, while the count covers them all.
        for (std::size_t i = 0; i < messages.size() && i < 3; ++i) first += (i > 0 ? " | " : "") + messages[i];
        lines.push_back("FAIL " + key + ": " + decimalText(std::int64_t(messages.size())) + " times; first: " + first);
    }
    if (failures.empty())
        lines.push_back("PASS arrangement stays consistent through playing, scrolling, theme changes and resizing a track");
    return lines;
}

SweepTask ArrangementCheck::run(SweepOutput& output, std::function<void(bool)> done) {
    using namespace std::chrono_literals;
    // The object may be destroyed during a wait, so every co_await is followed by a test of this
    // pointer before a member is touched. Leaving that way prints no report and does not call
    // done.
    QPointer<ArrangementCheck> alive(this);
    QObject* guard = this;
    TimerService& timers = session.timers();
    // The call toggles, so it is made only when stopped; otherwise it would halt a playing song.
    if (!session.transportClock().isPlaying()) session.transport().togglePlayback();
    co_await wait(timers, 1s, guard);
    if (!alive) co_return;

    const auto order = allThemes;
    std::size_t start = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == ThemeStore::shared().theme()) start = i;

    PhaseWait first = scrollPhase("before a theme change");
    co_await first;
    if (!alive) co_return;
    for (std::size_t step = 1; step <= 2; ++step) {
        // The modulo wraps past the last theme: with four themes and start at 3, the steps select
        // 0 and then 1.
        ThemeStore::shared().select(order[(start + step) % order.size()]);
        co_await wait(timers, 600ms, guard);
        if (!alive) co_return;
        PhaseWait next =
            scrollPhase("after theme change " + decimalText(std::int64_t(step)) + " (" + title(ThemeStore::shared().theme()) + ")");
        co_await next;
        if (!alive) co_return;
    }
    ThemeStore::shared().select(order[start]);
    co_await wait(timers, 600ms, guard);
    if (!alive) co_return;

    QWidget* window = studioWindow();
    const auto& tracks = session.state().tracks.notes();
    if (window != nullptr && findView<ArrangementCanvas>(window) != nullptr && tracks.size() > 2) {
        // The id is copied because the waits below let other code run, which could change the
        // track list behind the reference.
        const std::string trackID = tracks[1].id;
        phase = "resizing a track";
        using Phase = Session::ResizePhase;
        const auto scope = Session::ResizeScope::oneTrack;
        session.resizeTrack(trackID, 0, Phase::began, scope);
        for (int i = 1; i <= 12; ++i) {
            // Distances are totals since the gesture began, not increments: 4, 8, up to 48, the
            // value the gesture then ends with.
            session.resizeTrack(trackID, 4.0 * i, Phase::changed, scope);
            co_await wait(timers, 30ms, guard);
            if (!alive) co_return;
        }
        const auto checkNow = [this] {
            QWidget* studio = studioWindow();
            if (auto* canvas = findView<ArrangementCanvas>(studio)) check(*canvas, *studio, true);
        };
        // Checks while the gesture is still open; the later calls check after it ended and after
        // an opposite gesture of -48.
        checkNow();
        session.resizeTrack(trackID, 48, Phase::ended, scope);
        co_await wait(timers, 400ms, guard);
        if (!alive) co_return;
        checkNow();
        session.resizeTrack(trackID, 0, Phase::began, scope);
        session.resizeTrack(trackID, -48, Phase::ended, scope);
        co_await wait(timers, 400ms, guard);
        if (!alive) co_return;
        checkNow();
    }
    // Cleared so the closing failures are not filed under the resize.
    phase.clear();
    // Counts live canvases anywhere, so it also catches one that has left the window's tree, which
    // canvasesIn cannot see.
    if (ArrangementCanvas::liveCount != 1)
        record("canvases", decimalText(ArrangementCanvas::liveCount) + " canvases alive after the theme changes");
    // A run that checked nothing proved nothing.
    if (checks == 0 && failures.empty()) record("canvas", "no check made");
    for (const std::string& line : report()) output.line(line);
    if (done) done(failures.empty());
}

} // namespace quorl::studio
