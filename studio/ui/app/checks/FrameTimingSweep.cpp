/*
 * Times a synthetic gesture frame by frame and writes one line of figures for each target. sweep()
 * stores the callback and begins the first target; each tick() then records the time since the
 * last one, runs the subclass's step and, once the target has had its frames, reports it and moves
 * on. finish() lets go of the frame clock before it hands over the lines. Timings are cleared
 * between targets, so no line mixes two of them.
 */
#include "studio/ui/app/checks/FrameTimingSweep.h"

#include "studio/model/text/NumberText.h"
#include "studio/model/seams/IdlePolls.h"
#include "studio/ui/arrangement/FrameClock.h"

#include <QMainWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorl::studio {

FrameTimingSweep::FrameTimingSweep(int framesPerTarget) : framesPerTarget_(std::max(framesPerTarget, 1)) {}

std::string FrameTimingSweep::report(const std::string& name, const std::vector<double>& intervals,
                                     const std::vector<double>& handling, double refresh) {
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double budget = refresh > 0.0 ? refresh : 1000.0 / 60.0;
    // At 60 Hz the limit is 25 ms: an interval of 20 ms is no hitch, one of 33 ms is.
    const auto hitches = std::count_if(sorted.begin(), sorted.end(), [budget](double i) { return i > 1.5 * budget; });
    const double total = std::accumulate(sorted.begin(), sorted.end(), 0.0);
    const double event = handling.empty() ? 0.0
                                          : std::accumulate(handling.begin(), handling.end(), 0.0) /
                                                static_cast<double>(handling.size());
    // Picks a measured value without interpolating. With 10 intervals, 0.5 gives index 5 and 0.95
    // gives index 9, the largest; the min keeps the index in range.
    const auto percentile = [&sorted, n](double p) {
        if (n == 0) return 0.0;
        return sorted[std::min(n - 1, static_cast<std::size_t>(std::floor(p * static_cast<double>(n))))];
    };
    // 60 intervals of a 16.67 ms budget that took 1250 ms in all give 80%. The cap absorbs
    // intervals slightly shorter than the budget.
    const double delivered = total > 0.0 ? std::min(budget * static_cast<double>(n) / total * 100.0, 100.0) : 0.0;
    return name + ": frame p50 " + fixedText(percentile(0.5), 1) + " ms, p95 " + fixedText(percentile(0.95), 1) +
           ", max " + fixedText(n == 0 ? 0.0 : sorted.back(), 1) + " (budget " + fixedText(budget, 1) +
           "); hitches " + decimalText(static_cast<std::int64_t>(hitches)) + "/" + decimalText(static_cast<std::int64_t>(n)) + "; " +
           fixedText(delivered, 0) + "% of frames delivered; event " + fixedText(event, 2) + " ms";
}

QWidget* FrameTimingSweep::contentView(QWidget* window) {
    if (auto* main = qobject_cast<QMainWindow*>(window)) return main->centralWidget();
    return window;
}

std::string FrameTimingSweep::className(const QObject& object) {
    const std::string full = object.metaObject()->className();
    const auto cut = full.rfind("::");
    return cut == std::string::npos ? full : full.substr(cut + 2);
}

void FrameTimingSweep::walk(QWidget* root, const std::function<bool(QWidget&)>& visit) {
    // Returning false from `visit` skips the whole subtree, not just this widget.
    if (root == nullptr || !visit(*root)) return;
    for (QObject* child : root->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) walk(widget, visit);
}

double FrameTimingSweep::now() const { return clock ? clock() : FrameClock::now(); }

// Needs a count of at least 1, since the end is noticed only when current_ reaches it after a
// finished target.
void FrameTimingSweep::sweep(QWidget* window, std::size_t count, Done done) {
    window_ = window;
    count_ = count;
    done_ = std::move(done);
    sweeping_ = true;
    if (followsFrameClock) {
        FrameClock::shared().subscribe(this);
        connect(&FrameClock::shared(), &FrameClock::frame, this, [this](double) { tick(); });
    }
    beginTarget(current_);
}

void FrameTimingSweep::timed(const std::function<void()>& work) {
    const double before = now();
    work();
    // The clock counts in seconds, the records in milliseconds.
    handling_.push_back((now() - before) * 1000.0);
}

void FrameTimingSweep::tick() {
    if (!sweeping_) return;
    // A sweep measures every frame, including those in which its step changes nothing on
    // screen: the display polls must not rest under it.
    IdlePolls::shared().noteActivity();
    const double at = now();
    // 0 means no earlier frame in this target, so the first tick adds no interval: 360 frames give
    // 359.
    if (last_ > 0.0) intervals_.push_back((at - last_) * 1000.0);
    last_ = at;
    step(current_, frame_);
    if (++frame_ < framesPerTarget_) return;
    endTarget(current_);
    double refresh = 0.0;
    if (refreshPeriod) {
        refresh = refreshPeriod();
    } else if (window_ && window_->screen() != nullptr) {
        const double rate = window_->screen()->refreshRate();
        // 120 Hz gives 8.33 ms. With no usable rate `refresh` stays 0 and report() falls back to
        // 60 Hz.
        if (std::isfinite(rate) && rate > 0.0) refresh = 1000.0 / rate;
    }
    lines_.push_back(report(targetName(current_), intervals_, handling_, refresh));
    ++current_;
    frame_ = 0;
    intervals_.clear();
    handling_.clear();
    last_ = 0.0;
    if (current_ == count_) finish();
    else beginTarget(current_);
}

void FrameTimingSweep::finish() {
    sweeping_ = false;
    if (followsFrameClock) {
        disconnect(&FrameClock::shared(), &FrameClock::frame, this, nullptr);
        FrameClock::shared().unsubscribe(this);
    }
    // Called once: the caller may end the process or drop the check from inside.
    Done done = std::move(done_);
    done_ = nullptr;
    // The lines are passed by value, so the receiver's copy survives if it destroys this object.
    if (done) done(lines_);
}

} // namespace quorl::studio
