#pragma once

#include "studio/ui/app/checks/FrameTimingSweep.h"

#include <QPointF>

namespace quorl::studio {

// Times how smoothly every scrollable area of the studio window, and of the other open
// windows, follows a trackpad-like scroll: on each frame one synthetic pixel-delta wheel event
// goes straight to the view under the target's point (40 frames one way, 40 back, each run one
// whole gesture), timed with the hit test. Scroll positions are left where the gestures took
// them. Main thread only.
class ScrollCheck final : public FrameTimingSweep {
    Q_OBJECT
public:
    struct Target {
        std::string name;
        QPointer<QWidget> view;
        QPointF point; // in the window's coordinates
        bool horizontal = false;
        QPointer<QWidget> window;
    };

    explicit ScrollCheck(int framesPerTarget) : FrameTimingSweep(framesPerTarget) {}

    // Sweeps the targets of `window` and then of the other visible windows that are not plug-in
    // panels, and calls `done` with one line per target, or the one line "no scrollable areas".
    void run(QWidget* window, Done done);
    // The targets of one window, depth first from its content view.
    static std::vector<Target> targets(QWidget* window);
    const std::vector<Target>& found() const { return targets_; }

private:
    std::string targetName(std::size_t target) const override { return targets_[target].name; }
    void step(std::size_t target, int frame) override;
    std::vector<Target> targets_;
};

} // namespace quorl::studio
