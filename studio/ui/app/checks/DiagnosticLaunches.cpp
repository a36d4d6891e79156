#include "studio/ui/app/checks/DiagnosticLaunches.h"

#include "studio/model/input/KeyCodes.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/app/checks/AccessibilityCheck.h"
#include "studio/ui/app/checks/ArrangementCheck.h"
#include "studio/ui/app/checks/ResizeCheck.h"
#include "studio/ui/app/checks/ScrollCheck.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/windows/SecondaryWindows.h"

#include <QApplication>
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
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
}

std::vector<OpeningView::RingState> openingSample() {
    OpeningWindow* window = Opening::shared().window();
    return window != nullptr ? window->mark->ringStates() : std::vector<OpeningView::RingState>{};
}

} // namespace

DiagnosticLaunches::DiagnosticLaunches(const LaunchOptions& options, Session& session, TimerService& timers,
                                       std::function<void(int)> exit)
    : options_(options), session_(session), timers_(timers), exit_(std::move(exit)) {}

DiagnosticLaunches::~DiagnosticLaunches() = default;

int DiagnosticLaunches::report(const std::map<std::string, bool>& results) {
    bool all = true;
    for (const auto& [name, passed] : results) {
        std::printf("%s %s\n", passed ? "PASS" : "FAIL", name.c_str());
        all = all && passed;
    }
    std::fflush(stdout);
    return all ? 0 : 1;
}

void DiagnosticLaunches::end(int status) {
    if (ended_) return;
    ended_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    if (exit_) exit_(status);
    else QCoreApplication::exit(status);
}

void DiagnosticLaunches::unavailable(const std::string& flag) {
    if (ended_) return;
    std::printf("FAIL %s unavailable\n", flag.c_str());
    end(1);
}

struct DiagnosticLaunches::Chain {
    std::vector<Step> steps;
    std::size_t next = 0;
};

void DiagnosticLaunches::run(std::vector<Step> steps) {
    auto chain = std::make_shared<Chain>();
    chain->steps = std::move(steps);
    advance(chain);
}

void DiagnosticLaunches::advance(const std::shared_ptr<Chain>& chain) {
    if (ended_ || chain->next >= chain->steps.size()) return;
    const std::size_t i = chain->next++;
    pending_.emplace_back(timers_, timers_.singleShot(chain->steps[i].first, [this, chain, i] {
        if (ended_) return;
        chain->steps[i].second();
        advance(chain);
    }));
}

void DiagnosticLaunches::start() {
    const auto none = 0ns;
    if (options_.spaceCheck) run({{after(2s), [this] { spaceCheck(); }}});
    // The pads self-check is started where the trackpad pads are built.
    if (options_.stringsCheck) run({{none, [this] { unavailable("--strings-check"); }}});
    if (options_.infoCheck) run({{none, [this] { unavailable("--info-check"); }}});
    if (options_.accessibilityCheck)
        run({{none, [this] { AccessibilityCheck::run(session_, output_, [this](int status) { end(status); }); }}});
    if (options_.layoutSweep) run({{after(3s), [this] { unavailable("--layout-sweep"); }}});
    if (options_.pluginWindowCheck)
        run({{after(3s), [this] {
                  unavailable(options_.windowOrderCheck ? "--window-order-check" : "--plugin-window-check");
              }}});
    if (options_.arrangementCheck)
        run({{after(4s), [this] {
                  arrangement_ = std::make_unique<ArrangementCheck>(session_);
                  arrangement_->run(output_, [this](bool passed) { end(passed ? 0 : 1); });
              }}});
    if (options_.tilesCheck) run({{after(4s), [this] { tilesCheck(); }}});
    if (options_.scrollCheck) run({{after(4s), [this] { frameCheck("--scroll-check"); }}});
    if (options_.resizeCheck) run({{after(4s), [this] { frameCheck("--resize-check"); }}});
}

void DiagnosticLaunches::spaceCheck() {
    using Kind = SecondaryWindows::Kind;
    struct Probe {
        QPointer<QWidget> key;
        bool wasPlaying = false;
        bool loop = false;
        std::size_t tracks = 0;
        int caught = 0;
    };
    auto probe = std::make_shared<Probe>();
    std::vector<Step> steps;
    for (const auto& [kind, name] : {std::pair{Kind::history, std::string("history")}, std::pair{Kind::settings, std::string("settings")}}) {
        steps.push_back({0ns, [this, kind] { SecondaryWindows::shared().show(kind, session_); }});
        steps.push_back({500ms, [this, probe, name] {
                             probe->key = QApplication::activeWindow();
                             if (probe->key == nullptr) {
                                 space_[name + "Opens"] = false;
                                 return;
                             }
                             probe->wasPlaying = session_.transport().isPlaying();
                             postKey(*probe->key, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                         }});
        steps.push_back({300ms, [this, probe, kind, name] {
                             if (probe->key == nullptr) return;
                             space_["spacePlaysFrom" + name] = session_.transport().isPlaying() != probe->wasPlaying;
                             if (session_.transport().isPlaying()) session_.togglePlayback();
                             SecondaryWindows::shared().close(kind);
                             probe->key = nullptr;
                         }});
    }
    steps.push_back({0ns, [this, probe] {
                         probe->loop = session_.loopEnabled();
                         session_.remoteUnusedKey(KeyCodes::l, 0, "l");
                     }});
    steps.push_back({200ms, [this, probe] {
                         space_["unusedLLoopsFromPluginHost"] = session_.loopEnabled() != probe->loop;
                         session_.remoteUnusedKey(KeyCodes::l, 0, "l");
                         probe->tracks = session_.state().tracks.notes().size();
                         session_.addTrack(NewTrack::audio, std::string("Key check"));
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
                         studio->raise();
                         studio->activateWindow();
                         probe->key = studio;
                     }});
    steps.push_back({200ms, [probe] {
                         probe->caught = UnusedKeys::caught;
                         if (probe->key) postKey(*probe->key, Qt::Key_J, Qt::AltModifier, QStringLiteral("\u2206"));
                     }});
    steps.push_back({300ms, [this, probe] {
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
    const auto problems = canvas->consistencyProblems(true);
    for (const auto& problem : problems) std::printf("tiles as shown: %s\n", problem.c_str());
    auto results = canvas->tilesSelfCheck();
    results["tilesAsShown"] = problems.empty();
    end(report(results));
}

void DiagnosticLaunches::frameCheck(const std::string& flag) {
    if (options_.scrollCheckPlaying && !session_.transport().isPlaying()) session_.togglePlayback();
    run({{after(1s), [this, flag] {
              QWidget* studio = WindowRegistry::firstWithPrefix("studio");
              if (studio == nullptr) {
                  std::printf("FAIL no studio window\n");
                  end(1);
                  return;
              }
              // Whatever the numbers say, a sweep that ran ends with status 0.
              const auto print = [this](const FrameTimingSweep::Lines& lines) {
                  if (ended_) return;
                  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
                  end(0);
              };
              if (flag == "--scroll-check") {
                  auto check = std::make_unique<ScrollCheck>(360);
                  ScrollCheck& scroll = *check;
                  sweeps_.push_back(std::move(check));
                  scroll.run(studio, print);
              } else {
                  auto check = std::make_unique<ResizeCheck>(240);
                  ResizeCheck& resize = *check;
                  resize.size = options_.size;
                  resize.timers = &timers_;
                  sweeps_.push_back(std::move(check));
                  resize.run(studio, print);
              }
          }}});
}

void DiagnosticLaunches::startOpeningCheck() {
    if (options_.openingCheck) run({{0ns, [this] { openingCheck(); }}});
}

void DiagnosticLaunches::openingCheck() {
    // The opening's clock goes on while the main thread is blocked; the rings must show the
    // true moment afterwards.
    std::this_thread::sleep_for(600ms);
    struct Samples {
        std::vector<OpeningView::RingState> first, second;
        std::map<std::string, bool> results;
    };
    auto samples = std::make_shared<Samples>();
    const auto opacity = [](QWidget* w) { return w != nullptr ? w->windowOpacity() : -1.0; };
    run({{300ms, [samples] { samples->first = openingSample(); }},
         {350ms,
          [samples, opacity] {
              samples->second = openingSample();
              int shown = 0;
              for (const auto& ring : samples->first) shown += ring.opacity > 0.05f;
              samples->results["ringsShow"] = shown > 1;
              bool moved = false;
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
