/*
 * Works out the values a strip shows and the level a send drag gives, without touching widgets or
 * the session. A drag runs from pressed() through moved() to released() or doubleClicked(), both
 * of which clear the press, so later calls give nothing until the next one.
 */
#include "studio/ui/mixer/StripValuesModel.h"

#include "studio/model/values/FaderLaw.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

StripValues displayedValues(const Track& track, const TrackSlice& slice, std::optional<double> remoteGainDB,
                            std::optional<double> remotePan,
                            const std::function<double(const AutomationParameter&)>& laneValue) {
    StripValues values;
    values.pan = slice.panAutomated ? laneValue(AutomationParameter::pan()) : remotePan.value_or(track.pan);
    values.gainDB =
        slice.gainAutomated ? laneValue(AutomationParameter::gain()) : remoteGainDB.value_or(track.gainDB);
    return values;
}

double sendDragDb(double startPosition, double dx, double width, bool shift) {
    const double f = shift ? 0.25 : 1.0;
    // From 0.5, 30 points along a bar of 120 lead to 0.75, or to 0.5625 with Shift.
    double p = startPosition + f * dx / std::max(width, 1.0);
    // Written so that not-a-number falls to 0 with the negative values.
    p = p > 0 ? std::min(p, 1.0) : 0.0;
    return std::round(FaderLaw::db(p) * 10) / 10;
}

void SendLevelDrag::pressed(double x, double y) {
    press_ = Press{x, y, false};
    dragDB.reset();
}

std::optional<double> SendLevelDrag::moved(double x, double y, double storedDb, double width, bool shift) {
    if (!press_) return std::nullopt;
    if (!press_->travelled) {
        // Both axes are added up, so a vertical move also starts a drag, though only x changes the
        // level.
        if (std::abs(x - press_->x) + std::abs(y - press_->y) < 1) return std::nullopt;
        press_->travelled = true;
        startPosition = FaderLaw::position(storedDb);
    }
    // Measured from the press and not from the last move, so rounding doesn't build up.
    dragDB = sendDragDb(startPosition, x - press_->x, width, shift);
    return dragDB;
}

std::optional<double> SendLevelDrag::released() {
    const bool dragged = press_ && press_->travelled;
    press_.reset();
    auto value = dragDB;
    dragDB.reset();
    return dragged ? value : std::nullopt;
}

void SendLevelDrag::doubleClicked() {
    press_.reset();
    dragDB.reset();
}

} // namespace quorl::studio
