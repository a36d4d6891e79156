#pragma once

#include "studio/model/seams/TimerService.h"
#include "studio/ui/app/checks/FrameTimingSweep.h"
#include "studio/ui/app/LaunchOptions.h"
#include "studio/ui/controls/drag/ResizeHandle.h"

#include <optional>

namespace quorl::studio {

// Times how smoothly the studio window lays itself out again while each visible pane divider
// is dragged back and forth (a triangle wave of 120 frames up to the divider's swing and
// back), after an inventory of the window: its content size, its most frequent view classes,
// its backing surfaces with their pixel formats, the screen and the colour space. The window
// keeps what the check did to it (the asked size, the views hidden). Read when it runs:
// QUORL_RESIZE_ONLY (measure only targets whose name holds it), QUORL_RESIZE_HIDE (hide views
// whose class name holds one of its comma-separated words first) and QUORL_RESIZE_PROBE (print
// what repaints at frame 40 of each target). Main thread only.
class ResizeCheck final : public FrameTimingSweep {
    Q_OBJECT
public:
    struct Target {
        std::string name;
        QPointer<ResizeHandle::HandleView> handle;
        double swing = 0.0; // the largest drag distance, in points
    };

    explicit ResizeCheck(int framesPerTarget) : FrameTimingSweep(framesPerTarget) {}

    // The launch's "--size", set before the run, and the timers its settling wait runs on.
    std::optional<LaunchSize> size;
    TimerService* timers = nullptr;

    // Calls `done` with the inventory lines and one line per divider, or the one line
    // "no dividers".
    void run(QWidget* window, Done done);
    // The visible handles of one window, depth first from its content view.
    static std::vector<Target> targets(QWidget* window);
    // The drag distance of frame `frame` of a divider with `swing`.
    static double translation(double swing, int frame);
    // Starts the drag of the current target.
    void begin();

private:
    void measure(QWidget* window, Done done);
    std::string targetName(std::size_t target) const override { return targets_[target].name; }
    void beginTarget(std::size_t) override { begin(); }
    void endTarget(std::size_t target) override;
    void step(std::size_t target, int frame) override;
    void probe(const Target& target);
    std::vector<Target> targets_;
    QPointer<QWidget> window_;
    bool probing_ = false;
    Timer settle_;
};

} // namespace quorl::studio
