/*
 * Keeps the pads' on/off and lit state, stores their settings and computes areas and velocities.
 * Settings are not cached: the getters ask the preferences at each call, and `settingsChanged`
 * follows the preferences' own signal instead of being emitted by the setters. Grid and velocity
 * rules share one layout, two rows of equal height, so `area` and `padAt` must change together.
 */
#include "studio/model/input/TrackpadPads.h"

#include "studio/model/seams/Preferences.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

constexpr const char* countKey = "pref.trackpadPadCount";
constexpr const char* strikeKey = "pref.trackpadPadStrike";
constexpr const char* velocityKey = "pref.trackpadPadVelocity";

} // namespace

TrackpadPads& TrackpadPads::of(QObject& owner, Preferences& preferences) {
    static const QString name = QStringLiteral("quorlTrackpadPads");
    // The object name set below is what lets a later call find this object; its parent, the owner,
    // deletes it.
    if (auto* pads = owner.findChild<TrackpadPads*>(name, Qt::FindDirectChildrenOnly)) return *pads;
    auto* pads = new TrackpadPads(preferences, &owner);
    pads->setObjectName(name);
    return *pads;
}

TrackpadPads::TrackpadPads(Preferences& preferences, QObject* parent) : QObject(parent), preferences_(preferences) {
    connect(&preferences, &Preferences::changed, this, [this](const std::string& key) {
        if (key == countKey || key == strikeKey || key == velocityKey) emit settingsChanged();
    });
}

void TrackpadPads::setActive(bool on, bool capture) {
    if (on == active_) return;
    active_ = on;
    const bool hadLit = !lit_.empty();
    lit_.clear();
    // The state is already updated here, so the callback and the listeners see the new one.
    // Turning on without `capture` makes no call; turning off passes false whatever `capture`
    // says.
    if ((capture || !on) && onCapture) onCapture(on && capture);
    if (hadLit) emit litChanged();
    emit isActiveChanged();
}

void TrackpadPads::light(int pad) {
    // Lighting a lit pad again restarts its time and is announced too.
    lit_[pad] = std::chrono::steady_clock::now();
    emit litChanged();
}

void TrackpadPads::unlight(int pad) {
    if (lit_.erase(pad) != 0) emit litChanged();
}

int TrackpadPads::count() const { return count(preferences_.optionalInteger(countKey)); }
void TrackpadPads::setCount(int value) { preferences_.set(countKey, std::int64_t(value == 6 ? 6 : 4)); }

TrackpadPads::Strike TrackpadPads::strike() const {
    return preferences_.text(strikeKey) == std::optional<std::string>("press") ? Strike::press : Strike::tap;
}
void TrackpadPads::setStrike(Strike value) { preferences_.set(strikeKey, std::string(rawValue(value))); }

TrackpadPads::Velocity TrackpadPads::velocity() const {
    return preferences_.text(velocityKey) == std::optional<std::string>("fixed") ? Velocity::fixed
                                                                                 : Velocity::position;
}
void TrackpadPads::setVelocity(Velocity value) { preferences_.set(velocityKey, std::string(rawValue(value))); }

TrackpadPads::Area TrackpadPads::area(int index, int count) {
    // At least one column, so a count below 2 never divides by zero. With six pads, index 4 is
    // column 1 of the upper row: x 1/3, y 0.5.
    const int cols = std::max(count / 2, 1);
    return Area{double(index % cols) / cols, double(index / cols) * 0.5, 1.0 / cols, 0.5};
}

int TrackpadPads::padAt(Point point, int count) {
    const int cols = std::max(count / 2, 1);
    // A NaN coordinate lands on the first column and the lower row.
    const double across = point.x * cols;
    // Limited before the cast, as a double too large for int has no defined conversion. An x of 1
    // with six pads gives 3, held to column 2.
    const int column = across >= 0 ? int(std::min<double>(across, cols - 1)) : 0;
    const int row = point.y * 2 >= 1 ? 1 : 0;
    return column + row * cols;
}

int TrackpadPads::velocity(Point point, int pad) const {
    if (velocity() == Velocity::fixed) return 100;
    const double f = (point.y - area(pad, count()).y) / 0.5;
    // Written as a negation so that NaN plays 35 as well. A y of 0.25 on a lower pad gives f 0.5
    // and velocity 81.
    if (!(f >= 0)) return 35;
    return int(std::lround(std::min(f, 1.0) * 92 + 35));
}

int TrackpadPads::pressVelocity(double seconds) {
    const double x = (seconds * 1000 - 20) / 140;
    // Catches early clicks and NaN alike. At 55 ms x is 0.25, giving 105.25, rounded to 105.
    if (!(x >= 0)) return 127;
    return int(std::lround(std::min(x, 1.0) * -87 + 127));
}

} // namespace quorl::studio
