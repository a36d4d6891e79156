/*
 * Slides a card between its rest place and a point below it, with one value from 0 to 1 driving
 * both place and opacity. show sets the tween's target and starts the pump, whose frames update
 * that value until the tween ends.
 */
#include "studio/ui/performance/CardMotion.h"

#include "studio/ui/support/SystemLook.h"

#include <QWidget>

#include <cmath>

namespace quorl::studio {

std::function<bool()>& CardMotion::reducedMotion() {
    static std::function<bool()> reduced = [] { return !SystemLook::animationsOn(); };
    return reduced;
}

CardMotion::CardMotion(QWidget& card, Session& session, std::function<void()> changed)
    : card_(card), changed_(std::move(changed)), rest_(card.pos()),
      pump_(session, [this](double now) { return frame(now); }) {}

void CardMotion::show(bool on) {
    const double target = on ? 1 : 0;
    // Being on the way to the target counts as well, so repeated calls do not restart the motion.
    if (tween_.to == target && (moving() || shown_ == target)) return;
    const auto& reduced = reducedMotion();
    if (reduced && reduced()) {
        pump_.stop();
        tween_.settle(target);
        shown_ = target;
        card_.setVisible(on);
        card_.move(position());
        changed_();
        return;
    }
    if (on && card_.isHidden()) {
        // A card coming in starts out of sight below the window's edge.
        tween_.settle(0);
        shown_ = 0;
        card_.move(position());
        card_.setVisible(true);
    }
    tween_.head(target, pump_.now(), seconds);
    pump_.run();
    changed_();
}

bool CardMotion::frame(double now) {
    shown_ = tween_.at(now);
    const bool going = tween_.moving(now);
    // Hidden only at the end of the way out.
    if (!going && shown_ == 0) card_.setVisible(false);
    card_.move(position());
    changed_();
    return going;
}

void CardMotion::place(QPoint rest, int travel) {
    rest_ = rest;
    travel_ = travel;
    card_.move(position());
}

QPoint CardMotion::position() const {
    // With a travel of 200 and shown at 0.25, the card sits 150 below its rest place.
    return rest_ + QPoint(0, int(std::lround(travel_ * (1 - shown_))));
}

} // namespace quorl::studio
