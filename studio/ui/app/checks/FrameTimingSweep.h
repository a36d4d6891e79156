#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorl::studio {

// The machinery the scroll and resize checks share: the display's frame clock drives one step
// of a synthetic gesture per frame on one target after another; the time between frames and
// the time each step took are recorded, and after `framesPerTarget` frames the target gets one
// measurement line. Nothing here judges pass or fail. A check runs once. Main thread only.
class FrameTimingSweep : public QObject {
    Q_OBJECT
public:
    using Lines = std::vector<std::string>;
    using Done = std::function<void(Lines)>;

    // One target's line: the frame intervals' median, 95th percentile and largest, the frame
    // budget (`refresh` in milliseconds, 1000/60 when not above 0), the intervals longer than
    // one and a half budgets, the share of frames the display could have shown that came, and
    // the mean handling time of a step.
    static std::string report(const std::string& name, const std::vector<double>& intervals,
                              const std::vector<double>& handling, double refresh);

    // Seams. The clock that times everything, in seconds (the frame clock's own by default);
    // the display's refresh period in milliseconds, 0 when unknown (the window's screen by
    // default); and whether the shared frame clock drives `tick` (tests call it themselves).
    std::function<double()> clock;
    std::function<double()> refreshPeriod;
    bool followsFrameClock = true;

    // One display frame.
    void tick();
    bool sweeping() const { return sweeping_; }

    // The view that holds a window's content: a main window's central widget, else the window.
    static QWidget* contentView(QWidget* window);
    // A class's printed name without its namespaces.
    static std::string className(const QObject& object);
    // Every view of a tree, each before its children, children in order.
    static void walk(QWidget* root, const std::function<bool(QWidget&)>& visit);

protected:
    explicit FrameTimingSweep(int framesPerTarget);

    // Starts the sweep over `count` targets; `done` is called once with the lines gathered.
    void sweep(QWidget* window, std::size_t count, Done done);
    virtual std::string targetName(std::size_t target) const = 0;
    // Starts and ends the gesture of a target; the scroll check has none.
    virtual void beginTarget(std::size_t /*target*/) {}
    virtual void endTarget(std::size_t /*target*/) {}
    // Applies frame `frame` of the gesture to a target, its synchronous work inside `timed`.
    virtual void step(std::size_t target, int frame) = 0;
    // Runs `work` and records how long it took as this frame's handling time.
    void timed(const std::function<void()>& work);
    double now() const;
    std::size_t current() const { return current_; }

    Lines lines_;

private:
    void finish();
    int framesPerTarget_;
    QPointer<QWidget> window_;
    std::size_t count_ = 0;
    std::size_t current_ = 0;
    int frame_ = 0;
    double last_ = 0.0;
    std::vector<double> intervals_;
    std::vector<double> handling_;
    Done done_;
    bool sweeping_ = false;
};

} // namespace quorl::studio
