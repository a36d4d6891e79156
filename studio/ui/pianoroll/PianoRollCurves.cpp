// Bending a controller or slide segment into a curve with the wheel. A bow changes only what is
// shown; 0.4 s after the last one the bowed points are written as one step, from the copy the
// bow keeps for itself, and any press writes a waiting bow first.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/model/project/Curves.h"
#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"

#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorl::studio {

// Wheel events become curve edits on one controller or slide segment. bowScroll sorts each event
// into a bow, swallowed momentum or a plain scroll, returning true for the first two and false for
// the last. curveTarget finds the segment under the pointer, and bowCurve bends it in pendingBow_
// and in the matching preview. commitPendingBow then writes the pending copy to the session, from
// the timer or as soon as another lane or note is bowed.
std::optional<PianoRollCanvas::CurveTarget> PianoRollCanvas::curveTarget(QPointF at) const {
    const auto clip = session.notes().editorClip();
    if (!clip) return std::nullopt;
    // While a controller lane is open, a miss inside its area ends the search here. With no lane
    // open the point falls through to the grid test.
    if (const auto& lane = session.editorLane(); lane && velocityRect().contains(at)) {
        const int controller = static_cast<int>(*lane);
        if (const auto segment = controllerSegment(at, *clip, controller))
            return CurveTarget{CurveTarget::Kind::controller, controller, {}, *segment};
        return std::nullopt;
    }
    if (gridRect().contains(at))
        if (const auto hit = slideSegmentHit(at, *clip))
            return CurveTarget{CurveTarget::Kind::slide, 0, hit->note.id, hit->index};
    return std::nullopt;
}

bool PianoRollCanvas::bowScroll(QWheelEvent* event, QPointF at, double dx, double dy, bool precise, Modifiers flags) {
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollMomentum) {
        if (curveLatch) {
            // The fingers lifted during a bow: what follows is momentum, and it is not a bow.
            curveLatch.reset();
            // Stays set until the momentum ends or a new scroll begins, so the rest of the
            // momentum neither bends nor scrolls.
            swallowMomentum = true;
            momentum_ = true;
            markDirty();
            return true;
        }
        momentum_ = true;
        if (swallowMomentum) return true;
    } else if (phase == Qt::ScrollEnd && momentum_) {
        // This end closes a momentum run. It is consumed only if that run was being swallowed or a
        // bow was latched.
        momentum_ = false;
        if (swallowMomentum || curveLatch) {
            swallowMomentum = false;
            curveLatch.reset();
            return true;
        }
        return false;
    }
    if (phase == Qt::ScrollBegin) {
        swallowMomentum = false;
        momentum_ = false;
        curveLatch.reset();
    }
    // A bow never mixes with a gesture of the mouse: while a button is held the wheel scrolls.
    if (!std::holds_alternative<Gestures::None>(gesture)) return false;
    // A latched target is reused without another hit test, so the bow keeps its segment when the
    // pointer drifts off it or a modifier goes down.
    std::optional<CurveTarget> target = curveLatch;
    // ScrollUpdate is not listed: a gesture that began off a segment never turns into a bow
    // halfway. Equal deltas count as vertical, so a begin event with dx and dy both 0 can still
    // latch.
    if (!target && (phase == Qt::ScrollBegin || phase == Qt::NoScrollPhase || phase == Qt::ScrollMomentum) &&
        session.notes().editorClip() && !flags.contains(Modifier::command) && !flags.contains(Modifier::option) &&
        std::abs(dy) >= std::abs(dx)) {
        target = curveTarget(at);
        if (phase == Qt::ScrollBegin) curveLatch = target;
    }
    if (!target) return false;
    // A precise dy of 10 changes the curve by 0.1, while a coarse dy of 1 changes it by 0.08.
    bowCurve(*target, dy * (precise ? 0.01 : 0.08));
    if (phase == Qt::ScrollEnd) {
        curveLatch.reset();
        swallowMomentum = true;
        markDirty();
    }
    return true;
}

void PianoRollCanvas::bowCurve(const CurveTarget& target, double amount) {
    // std::clamp passes NaN through, so without this test a NaN would end up in the stored curve.
    if (!std::isfinite(amount)) return;
    // A waiting bow of another segment's lane or note is its own step.
    if (pendingBow_) {
        // The segment index is left out of the comparison: bows on two segments of one lane or one
        // note gather into a single step.
        const CurveTarget& waiting = pendingBow_->target;
        const bool same = waiting.kind == target.kind && (target.kind == CurveTarget::Kind::controller
                                                               ? waiting.controller == target.controller
                                                               : waiting.noteID == target.noteID);
        if (!same) commitPendingBow();
    }
    // The sign follows the segment's direction. With amount 0.1, a curve of 0 becomes -0.1 on a
    // rising or level segment and 0.1 on a falling one.
    const auto bent = [amount](double curve, bool rising) {
        return std::clamp(rising ? curve - amount : curve + amount, -1.0, 1.0);
    };
    if (target.kind == CurveTarget::Kind::controller) {
        // Starts from the waiting bow, then the preview, then the stored points, so successive
        // wheel steps add up although the session is still unchanged.
        std::vector<ControllerPoint> points = pendingBow_ ? pendingBow_->points
                                              : controllerPreview
                                                      ? *controllerPreview
                                                      : session.notes().editorControllerPoints(target.controller);
        const auto i = static_cast<std::size_t>(target.segment);
        // The last point starts no segment. The sign is tested on the int because -1 cast to
        // size_t wraps, and i + 1 would then be 0 and pass the size test.
        if (target.segment < 0 || i + 1 >= points.size()) return;
        points[i].curve = bent(points[i].curve, points[i + 1].value >= points[i].value);
        controllerPreview = points;
        pendingBow_ = PendingBow{target, std::move(points), {}, {}};
    } else {
        const auto n = noteByID(target.noteID);
        if (!n) return;
        std::vector<PitchPoint> bend = pendingBow_ ? pendingBow_->bend : effectiveBend(*n);
        const auto i = static_cast<std::size_t>(target.segment);
        if (target.segment < 0 || i + 1 >= bend.size()) return;
        bend[i].curve = bent(bend[i].curve, bend[i + 1].semitones >= bend[i].semitones);
        slidePreview = SlidePreview{n->id, bend};
        // storedBend keeps the note's own bend, which lets the commit skip a bow that ended where
        // it started.
        pendingBow_ = PendingBow{target, {}, std::move(bend), n->bend};
    }
    // The timer can outlive the canvas; the QPointer is then null and the callback does nothing.
    QPointer<PianoRollCanvas> self(this);
    TimerService& timers = session.timers();
    curveCommit = Timer(timers, timers.singleShot(std::chrono::milliseconds(400), [self] {
                            if (self) self->commitPendingBow();
                        }));
    markDirty();
}

void PianoRollCanvas::commitPendingBow() {
    curveCommit.cancel();
    if (!pendingBow_) return;
    // The bow is moved out and the member emptied before the session is written, so a nested call
    // during the write finds nothing to commit.
    const PendingBow bow = std::move(*pendingBow_);
    pendingBow_.reset();
    if (bow.target.kind == CurveTarget::Kind::controller) {
        // The preview is the bow's own unless a gesture has taken it since.
        if (std::holds_alternative<Gestures::None>(gesture)) controllerPreview.reset();
        session.notes().setEditorController(bow.target.controller, bow.points,
                                            localized("Curve ") + MidiController{bow.target.controller}.title());
    } else {
        if (std::holds_alternative<Gestures::None>(gesture) && slidePreview && slidePreview->noteID == bow.target.noteID)
            slidePreview.reset();
        // The note is looked up again because it may have gone during the wait; the bow is then
        // dropped.
        const auto n = noteByID(bow.target.noteID);
        if (n && bow.bend != bow.storedBend) commitSlide(*n, bow.bend, localized("Curve Slide"));
    }
    markDirty();
}

} // namespace quorl::studio
