#pragma once

#include "studio/ui/performance/FramePump.h"
#include "studio/ui/performance/Tween.h"

#include <QPoint>

#include <functional>

class QWidget;

namespace quorl::studio {

class Session;

// How a floating card of the studio window comes and goes: it moves in from the window's
// bottom edge while it fades in, and leaves the same way, on the ease-out curve over 0.14 s.
// When the desktop asks for still pictures it shows and hides at once. The card stays visible
// until it has left; the window gives it its place at rest through `place`, and the card sits
// below that place by what remains of the way. Main thread only.
class CardMotion final {
public:
    // `changed` runs whenever `shown` or the visibility changes: the card paints at the new
    // opacity and the window places its overlays again.
    CardMotion(QWidget& card, Session& session, std::function<void()> changed);

    // Brings the card in or takes it out; asking for where it is going already does nothing.
    void show(bool on);
    bool showing() const { return tween_.to > 0; }
    // 0 while out of sight, 1 at rest: the card's opacity and the part of its slot it takes.
    double shown() const { return shown_; }
    bool moving() const { return pump_.running(); }

    // The card's place at rest, and how far below it the card starts and ends (to the window's
    // bottom edge).
    void place(QPoint rest, int travel);
    // Where the card is for its current `shown`.
    QPoint position() const;

    static constexpr double seconds = 0.14;
    // Whether motion is reduced: the desktop's setting unless a test replaces it. Read each time
    // a card comes or goes.
    static std::function<bool()>& reducedMotion();

private:
    bool frame(double now);
    QWidget& card_;
    std::function<void()> changed_;
    Tween tween_;
    double shown_ = 0;
    QPoint rest_;
    int travel_ = 0;
    FramePump pump_;
};

} // namespace quorl::studio
