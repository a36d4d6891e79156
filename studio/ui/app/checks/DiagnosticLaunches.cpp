/*
 * Turns launch options into checks against the running studio and ends the process with their
 * verdict. start() puts most checks behind a delay on the timer service, where a chain of steps
 * schedules its next step only after the current one returns. Checks collect named results or give
 * a callback to another check class, and both ways lead to end(), which lets the first status
 * through and ignores later ones. The frame sweeps are coroutines instead of step chains, so after
 * each timer wait they test a guard on alive_ before touching the launcher.
 */
#include "studio/ui/app/checks/DiagnosticLaunches.h"

#include "studio/model/input/KeyCodes.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/app/checks/AccessibilityCheck.h"
#include "studio/ui/app/checks/ArrangementCheck.h"
#include "studio/ui/app/checks/InfoStripCheck.h"
#include "studio/ui/app/checks/LayoutSweep.h"
#include "studio/ui/app/checks/PluginWindowCheck.h"
#include "studio/ui/app/checks/ResizeCheck.h"
#include "studio/ui/app/checks/ScrollCheck.h"
#include "studio/ui/app/checks/StringsCheck.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/SecondaryWindows.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>

#include <cstdio>
#include <memory>
#include <thread>

namespace quorl::studio {

using namespace std::chrono_literals;

namespace {

std::chrono::nanoseconds after(std::chrono::nanoseconds delay) { return delay; }

// A key-down posted to the end of the event queue, handled like a typed key.
void postKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // The key goes to the focused widget, as typing would; the window itself takes it when nothing
    // inside has focus.
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    // The event queue takes ownership of the event and deletes it. Posting returns before the key
    // is handled, so its effect can only be read in a later step.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
}

std::vector<OpeningView::RingState> openingSample() {
    OpeningWindow* window = Opening::shared().window();
    // With no opening window the list is empty, which later counts as no rings shown and none
    // moved.
    return window != nullptr ? window->mark->ringStates() : std::vector<OpeningView::RingState>{};
}

} // namespace

// An empty `exit` is allowed: end() then quits through QCoreApplication. alive_ is a bare object
// whose lifetime is all that matters.
DiagnosticLaunches::DiagnosticLaunches(const LaunchOptions& options, Session& session, TimerService& timers,
                                       std::function<void(int)> exit)
    : options_(options), session_(session), timers_(timers), exit_(std::move(exit)),
      alive_(std::make_unique<QObject>()) {}

LaunchChecks::Maker DiagnosticLaunches::maker() {
    return [](const LaunchOptions& options, Session& session, TimerService& timers, std::function<void(int)> exit) {
        return std::make_unique<DiagnosticLaunches>(options, session, timers, std::move(exit));
    };
}

// The reset happens in the body, before any member is destroyed, so a task resuming here still
// finds the launcher's other members in place.
DiagnosticLaunches::~DiagnosticLaunches() {
    // Tasks still waiting resume now, see their launcher gone and finish.
    alive_.reset();
}

int DiagnosticLaunches::report(const std::map<std::string, bool>& results) {
    bool all = true;
    for (const auto& [name, passed] : results) {
        std::printf("%s %s\n", passed ? "PASS" : "FAIL", name.c_str());
        // No early return on a failure: the remaining results are still printed. With a passed and
        // b failed, the lines are "PASS a" and "FAIL b" and the status is 1.
        all = all && passed;
    }
    std::fflush(stdout);
    return all ? 0 : 1;
}

// Several checks may run in one launch, so this can be called more than once; the first status
// stands.
void DiagnosticLaunches::end(int status) {
    if (ended_) return;
    // Set before exit_ is called, so a call that comes back in from there returns at once.
    ended_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    if (exit_) exit_(status);
    else QCoreApplication::exit(status);
}

// Progress through one list of steps. The timer callbacks share ownership, so it outlives the
// run() call that made it; `next` is the index of the step to schedule next.
struct DiagnosticLaunches::Chain {
    std::vector<Step> steps;
    std::size_t next = 0;
};

void DiagnosticLaunches::run(std::vector<Step> steps) {
    // Each call gets a chain of its own, so the steps of several checks can interleave on the
    // timers.
    auto chain = std::make_shared<Chain>();
    chain->steps = std::move(steps);
    advance(chain);
}

void DiagnosticLaunches::advance(const std::shared_ptr<Chain>& chain) {
    if (ended_ || chain->next >= chain->steps.size()) return;
    const std::size_t i = chain->next++;
    // The timer handle is kept in pending_, which is never trimmed while the launcher lives. The
    // callback holds the step by index, fixed when it was scheduled.
    pending_.emplace_back(timers_, timers_.singleShot(chain->steps[i].first, [this, chain, i] {
        // Another check may have ended the run while this step was waiting.
        if (ended_) return;
        chain->steps[i].second();
        // Scheduled after the step has returned, so a slow step pushes the later ones back instead
        // of bunching them. If the step called end(), advance() schedules nothing more.
        advance(chain);
    }));
}

void DiagnosticLaunches::start() {
    const auto none = 0ns;
    if (options_.spaceCheck) run({{after(2s), [this] { spaceCheck(); }}});
    // The pads self-check is started where the trackpad pads are built.
    if (options_.stringsCheck) StringsCheck::run(session_, output_, [this](int status) { end(status); });
    if (options_.infoCheck)
        run({{none, [this] {
                  InfoStripCheck::run(session_, output_, [this](int status) { end(status); });
              }}});
    if (options_.accessibilityCheck)
        run({{none, [this] { AccessibilityCheck::run(session_, output_, [this](int status) { end(status); }); }}});
    // The option carries the folder, so having a value is what asks for the sweep. The step reads
    // it three seconds later from options_, the launcher's own copy.
    if (options_.layoutSweep)
        run({{after(3s), [this] {
                  // A folder not given whole is taken from where the program was started.
                  const QString folder = QDir::current().absoluteFilePath(QString::fromStdString(*options_.layoutSweep));
                  LayoutSweep::run(session_, folder, output_, [this](int status) { end(status); });
              }}});
    // The order flag only picks the variant here: without the plugin window flag neither branch
    // runs.
    if (options_.pluginWindowCheck && options_.windowOrderCheck)
        run({{after(3s), [this] {
                  PluginWindowCheck::order(session_, {&timers_, {}, nullptr, &output_, alive_.get()},
                                           [this](const PluginWindowCheck::Results& results) { end(report(results)); });
              }}});
    else if (options_.pluginWindowCheck)
        run({{after(3s), [this] {
                  PluginWindowCheck::run(session_, options_.plugin, {&timers_, {}, nullptr, &output_, alive_.get()},
                                         [this](const PluginWindowCheck::Lines& lines) {
                                             // This variant answers with finished lines, not named
                                             // results, so the verdict is read from their text:
                                             // one line starting with "FAIL" makes the status 1,
                                             // and any other prefix leaves it alone.
                                             bool failed = false;
                                             for (const std::string& line : lines) {
                                                 output_.line(line);
                                                 failed = failed || line.starts_with("FAIL");
                                             }
                                             end(failed ? 1 : 0);
                                         });
              }}});
    if (options_.arrangementCheck)
        run({{after(4s), [this] {
                  // Held in a member because the answer comes through a callback; a local would be
                  // destroyed when this step returns.
                  arrangement_ = std::make_unique<ArrangementCheck>(session_);
                  arrangement_->run(output_, [this](bool passed) { end(passed ? 0 : 1); });
              }}});
    if (options_.tilesCheck) run({{after(4s), [this] { tilesCheck(); }}});
    if (options_.scrollCheck) frameCheck("--scroll-check");
    if (options_.resizeCheck) frameCheck("--resize-check");
}

// Sends keys to two secondary windows, to the session directly and to the studio window, then
// looks for their effects. Sending and reading are separate steps, because a posted key is handled
// only once control is back in the event loop.
void DiagnosticLaunches::spaceCheck() {
    using Kind = SecondaryWindows::Kind;
    // What one step leaves for a later one. The window is a QPointer because it may be closed
    // between the two.
    struct Probe {
        QPointer<QWidget> key;
        bool wasPlaying = false;
        bool loop = false;
        std::size_t tracks = 0;
        int caught = 0;
    };
    auto probe = std::make_shared<Probe>();
    std::vector<Step> steps;
    // Three steps for each window: show it, send Space, read the transport. The results are named
    // after it, as in "spacePlaysFromhistory".
    for (const auto& [kind, name] : {std::pair{Kind::history, std::string("history")}, std::pair{Kind::settings, std::string("settings")}}) {
        steps.push_back({0ns, [this, kind = kind] { SecondaryWindows::shared().show(kind, session_); }});
        steps.push_back({500ms, [this, probe, name = name] {
                             // Taken half a second after the show call, as whichever window of the
                             // application is active by then.
                             probe->key = QApplication::activeWindow();
                             if (probe->key == nullptr) {
                                 // Recorded only on failure; a window that opens leaves no "Opens"
                                 // entry.
                                 space_[name + "Opens"] = false;
                                 return;
                             }
                             // Read before the key is posted, so the later step has the old state
                             // to compare with.
                             probe->wasPlaying = session_.transportClock().isPlaying();
                             postKey(*probe->key, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                         }});
        steps.push_back({300ms, [this, probe, kind = kind, name = name] {
                             if (probe->key == nullptr) return;
                             // Space toggles, so the test is for a change, not for playing:
                             // stopped to playing passes, and so does playing to stopped.
                             space_["spacePlaysFrom" + name] =
                                 session_.transportClock().isPlaying() != probe->wasPlaying;
                             // Playback is stopped again, so the next window's round does not
                             // inherit it.
                             if (session_.transportClock().isPlaying()) session_.transport().togglePlayback();
                             SecondaryWindows::shared().close(kind);
                             probe->key = nullptr;
                         }});
    }
    steps.push_back({0ns, [this, probe] {
                         probe->loop = session_.transport().loopEnabled();
                         // This key goes straight to the session, with no widget or focus
                         // involved.
                         session_.remoteUnusedKey(KeyCodes::l, 0, "l");
                     }});
    steps.push_back({200ms, [this, probe] {
                         space_["unusedLLoopsFromPluginHost"] = session_.transport().loopEnabled() != probe->loop;
                         // The second press toggles the loop again, so the check does not leave it
                         // switched.
                         session_.remoteUnusedKey(KeyCodes::l, 0, "l");
                         // Counted before the track is added. Starting from 3 tracks, the add
                         // makes 4, undo must give 3 again and redo 4, which is `tracks + 1`.
                         probe->tracks = session_.state().tracks.notes().size();
                         session_.tracks().addTrack(NewTrack::audio, std::string("Key check"));
                     }});
    steps.push_back({200ms, [this] { session_.remoteUnusedKey(KeyCodes::z, KeyCodes::commandFlag, "z"); }});
    steps.push_back({200ms, [this, probe] {
                         space_["commandZUndoesFromPluginHost"] = session_.state().tracks.notes().size() == probe->tracks;
                         session_.remoteUnusedKey(KeyCodes::z, KeyCodes::commandFlag | KeyCodes::shiftFlag, "Z");
                     }});
    steps.push_back({200ms, [this, probe] {
                         space_["shiftCommandZRedoesFromPluginHost"] =
                             session_.state().tracks.notes().size() == probe->tracks + 1;
                         QWidget* studio = WindowRegistry::firstWithPrefix("studio");
                         if (studio == nullptr) {
                             end(report(space_));
                             return;
                         }
                         // The secondary windows had the focus before, so the studio is brought
                         // forward a step ahead of the key meant for it.
                         studio->raise();
                         studio->activateWindow();
                         probe->key = studio;
                     }});
    steps.push_back({200ms, [probe] {
                         // The counter is running and shared, so its value just before the key is
                         // the baseline.
                         probe->caught = UnusedKeys::caught;
                         // U+2206 is the character Option-J types on a US Mac keyboard. If the
                         // window has gone by now, no key is sent and the count below does not
                         // match.
                         if (probe->key) postKey(*probe->key, Qt::Key_J, Qt::AltModifier, QStringLiteral("\u2206"));
                     }});
    steps.push_back({300ms, [this, probe] {
                         // Exactly one more is required: from 7 the count must be 8, so a key
                         // missed and a key counted twice both fail.
                         space_["unusedKeyCaughtSilently"] = UnusedKeys::caught == probe->caught + 1;
                         end(report(space_));
                     }});
    run(std::move(steps));
}

void DiagnosticLaunches::tilesCheck() {
    QWidget* studio = WindowRegistry::firstWithPrefix("studio");
    auto* canvas = findView<ArrangementCanvas>(studio);
    if (canvas == nullptr) {
        std::printf("FAIL no canvas\n");
        end(1);
        return;
    }
    // Read before the self-check runs, so "tilesAsShown" judges the tiles as the running studio
    // left them.
    const auto problems = canvas->consistencyProblems(true);
    for (const auto& problem : problems) std::printf("tiles as shown: %s\n", problem.c_str());
    auto results = canvas->tilesSelfCheck();
    results["tilesAsShown"] = problems.empty();
    end(report(results));
}

namespace {

// `co_await sweepLines(...)`: starts a frame timing sweep with a `Done` that resumes the task
// with the sweep's lines. A sweep that finds nothing answers before `start` returns; the task
// then goes on without suspending.
class SweepLines {
public:
    explicit SweepLines(std::function<void(FrameTimingSweep::Done)> start) : start_(std::move(start)) {}
    // Never ready in advance: the sweep is started in await_suspend, where the task's handle is
    // first known.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> task) {
        // The callback holds this shared state and not the awaiter, which lives in the task's
        // frame and goes with it.
        auto state = state_;
        state->task = task;
        start_([state](FrameTimingSweep::Lines lines) {
            // A second answer is dropped, since resuming a task that has moved on or finished is
            // undefined.
            if (state->finished) return;
            state->finished = true;
            state->lines = std::move(lines);
            // While start_ is still running `suspended` is false, so an immediate answer only
            // stores its lines. Resuming there would run the task from inside its own
            // await_suspend.
            if (state->suspended) state->task.resume();
        });
        // Returning false lets the task continue at once with the lines already stored.
        if (state->finished) return false;
        state->suspended = true;
        return true;
    }
    FrameTimingSweep::Lines await_resume() { return std::move(state_->lines); }

private:
    // Shared with the callback, which may outlive this awaiter's frame by a moment.
    struct State {
        std::coroutine_handle<> task;
        FrameTimingSweep::Lines lines;
        bool finished = false;
        bool suspended = false;
    };
    std::function<void(FrameTimingSweep::Done)> start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

// The flag is taken by value because the task outlives the call: a reference would point at the
// caller's temporary string after the first wait.
SweepTask DiagnosticLaunches::frameCheck(std::string flag) {
    // The launcher may go first (tests make one after another): its guard ends the waits.
    QPointer<QObject> guard(alive_.get());
    co_await wait(timers_, 4s, alive_.get());
    // The guard is tested first, since ended_ is a member and may be read only while the launcher
    // exists.
    if (guard.isNull() || ended_) co_return;
    // Playback is a toggle, so it is touched only when stopped; otherwise this would stop it.
    if (options_.scrollCheckPlaying && !session_.transportClock().isPlaying()) session_.transport().togglePlayback();
    co_await wait(timers_, 1s, alive_.get());
    if (guard.isNull() || ended_) co_return;
    QWidget* studio = WindowRegistry::firstWithPrefix("studio");
    if (studio == nullptr) {
        std::printf("FAIL no studio window\n");
        end(1);
        co_return;
    }
    FrameTimingSweep::Lines lines;
    // The single line that stands for a sweep without targets. It must match the check's own
    // wording exactly, because the comparison at the end turns it into status 1.
    std::string nothing;
    if (flag == "--scroll-check") {
        // 360 frames for each target, about 6 seconds at 60 Hz.
        auto check = std::make_unique<ScrollCheck>(360);
        ScrollCheck& scroll = *check;
        // The launcher owns the check from here. Moving the pointer leaves the object where it is,
        // so `scroll` stays valid.
        sweeps_.push_back(std::move(check));
        nothing = "no scrollable areas";
        // A named awaiter: GCC 12 destroys a temporary's captures twice inside a co_await.
        SweepLines swept([&scroll, studio](FrameTimingSweep::Done done) { scroll.run(studio, std::move(done)); });
        lines = co_await swept;
    } else {
        // 240 frames for each target, about 4 seconds at 60 Hz.
        auto check = std::make_unique<ResizeCheck>(240);
        ResizeCheck& resize = *check;
        resize.size = options_.size;
        resize.timers = &timers_;
        sweeps_.push_back(std::move(check));
        nothing = "no dividers";
        SweepLines swept([&resize, studio](FrameTimingSweep::Done done) { resize.run(studio, std::move(done)); });
        lines = co_await swept;
    }
    if (ended_) co_return;
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    // The lines themselves judge nothing, but a run that found nothing to measure measured
    // nothing, and must not pass as though it had.
    end(lines.size() == 1 && lines.front() == nothing ? 1 : 0);
}

void DiagnosticLaunches::startOpeningCheck() {
    if (options_.openingCheck) run({{0ns, [this] { openingCheck(); }}});
}

// With the 600 ms block first, the rings are sampled at about 900 and 1250 ms, and the end state
// is read at about 3750 ms.
void DiagnosticLaunches::openingCheck() {
    // The opening's clock goes on while the main thread is blocked; the rings must show the
    // true moment afterwards.
    std::this_thread::sleep_for(600ms);
    struct Samples {
        std::vector<OpeningView::RingState> first, second;
        std::map<std::string, bool> results;
    };
    auto samples = std::make_shared<Samples>();
    // A missing window gives -1, which equals neither 0 nor 1, so both the hidden and the revealed
    // test fail for it.
    const auto opacity = [](QWidget* w) { return w != nullptr ? w->windowOpacity() : -1.0; };
    run({{300ms, [samples] { samples->first = openingSample(); }},
         {350ms,
          [samples, opacity] {
              samples->second = openingSample();
              int shown = 0;
              for (const auto& ring : samples->first) shown += ring.opacity > 0.05f;
              // At least two rings must be visible: opacities 0.9, 0.4 and 0.02 count as two and
              // pass.
              samples->results["ringsShow"] = shown > 1;
              bool moved = false;
              // Rings are compared by position, so the two samples must have the same length;
              // otherwise `moved` stays false. One changed box is enough.
              if (samples->first.size() == samples->second.size())
                  for (std::size_t i = 0; i < samples->first.size(); ++i)
                      moved = moved || samples->first[i].box != samples->second[i].box;
              samples->results["ringsMove"] = moved;
              samples->results["studioHiddenWhileOpening"] = opacity(WindowRegistry::firstWithPrefix("studio")) == 0.0;
          }},
         {2500ms, [this, samples, opacity] {
              samples->results["studioRevealed"] = opacity(WindowRegistry::firstWithPrefix("studio")) == 1.0;
              samples->results["openingGone"] = Opening::shared().window() == nullptr;
              end(report(samples->results));
          }}});
}

} // namespace quorl::studio
