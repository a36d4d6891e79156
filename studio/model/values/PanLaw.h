#pragma once

#include <optional>
#include <string>

namespace quorl::studio {

// The one short text of a pan (−1 left … +1 right): "C", or "L"/"R" and whole percent.
std::string panLabel(double pan);

// The plain arithmetic of one pan drag: both directions add up, 120 points move the pan by 1,
// with a dead zone of ±0.02 round the centre and whole percents elsewhere.
struct PanGesture {
    std::optional<double> dragValue;
    double startValue = 0;

    void began(double value) {
        startValue = value;
        dragValue = value;
    }
    double changed(double dx, double dy, bool shift);
    std::optional<double> ended() {
        auto value = dragValue;
        dragValue.reset();
        return value;
    }
};

} // namespace quorl::studio
