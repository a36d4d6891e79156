#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "studio/model/seams/TimerService.h"
#include "studio/ui/app/checks/SweepTask.h"

class QWidget;

namespace quorl::studio {

class ArrangementCanvas;
class Session;

// The check of `--arrangement-check`: plays the song, scrolls the arrangement with trackpad-like
// gestures delivered through the studio window, changes the theme twice and resizes a lane,
// checking every tenth frame that the canvas, the header rows and the window stay consistent.
// Failures are kept by category and phase and reported once at the end. A run that could make
// no check fails. Main thread only; the session outlives the check.
class ArrangementCheck final : public QObject {
    Q_OBJECT
public:
    explicit ArrangementCheck(Session& session, QObject* parent = nullptr);
    ~ArrangementCheck() override;

    // The whole check; `done` gets whether nothing failed, after the report was printed.
    SweepTask run(SweepOutput& output, std::function<void(bool)> done);

    // Frames come from the studio's frame clock; tests drive `tick` themselves instead.
    bool clockDriven = true;
    // Whether a scroll phase waits for its frames.
    bool inPhase() const { return waiting_ != nullptr; }
    // One display frame of the scroll phase under way.
    void tick();

    // The report: the number of checks, then a "FAIL" line per key in code-point order, or the
    // "PASS" line.
    std::vector<std::string> report() const;
    void record(const std::string& category, const std::string& message);
    void check(ArrangementCanvas& canvas, QWidget& window, bool comparePixels);

    Session& session;
    std::map<std::string, std::vector<std::string>> failures;
    std::string phase;
    int frame = 0;
    int checks = 0;

    // A phase that gets no frames (a window never drawn) ends after this much real time.
    static constexpr std::chrono::seconds phaseLimit{30};

private:
    struct PhaseWait {
        ArrangementCheck& check;
        bool await_ready() const noexcept { return check.waiting_ == nullptr && check.phaseEnded_; }
        void await_suspend(std::coroutine_handle<> task) { check.waiting_ = task; }
        void await_resume() const noexcept {}
    };
    // Starts a scroll phase; awaiting the result waits for its end (at once when it cannot start).
    PhaseWait scrollPhase(const std::string& name);
    void finish();
    QWidget* studioWindow() const;

    std::coroutine_handle<> waiting_;
    bool phaseEnded_ = true;
    Timer limit_;
};

} // namespace quorl::studio
