#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Preferences;
struct SamplerPatch;

// The trackpad as drum pads: whether they are on, which pads sound, the three settings kept in
// the preferences, and the rules that turn a touch or a press into a velocity and a patch into
// pads. One object per session, found as its child. Main thread only.
class TrackpadPads final : public QObject {
    Q_OBJECT
public:
    // The pads of a document, made as its child on first use: `owner` is the document (a
    // QObject with its `preferences()`), which sits above the input.
    template <typename Owner>
    static TrackpadPads& of(Owner& owner) {
        return of(static_cast<QObject&>(owner), owner.preferences());
    }
    static TrackpadPads& of(QObject& owner, Preferences& preferences);

    // How a pad is struck: a finger landing plays it, or the trackpad's click after landing.
    enum class Strike { tap, press };
    // How hard a tap plays: from the height within the pad, or always 100.
    enum class Velocity { position, fixed };
    static const char* rawValue(Strike strike) { return strike == Strike::press ? "press" : "tap"; }
    static const char* rawValue(Velocity velocity) { return velocity == Velocity::fixed ? "fixed" : "position"; }

    // A point of the trackpad surface: 0 … 1 each way, origin at the bottom left.
    struct Point {
        double x = 0, y = 0;
    };
    // A pad's area of the surface in the same coordinates.
    struct Area {
        double x = 0, y = 0, width = 0, height = 0;
    };
    // Pad `index` of `count`: two rows of count / 2, row 0 the lower half.
    static Area area(int index, int count);
    // The pad under a point with `count` pads (y of 0.5 and above is the upper row).
    static int padAt(Point point, int count);

    bool isActive() const { return active_; }
    // Sounding pads → when each was lit.
    const std::map<int, std::chrono::steady_clock::time_point>& lit() const { return lit_; }
    // Turns the pads on or off; nothing happens when they already are. Each change empties
    // `lit`; turning off, or on with `capture`, tells `onCapture` whether capturing goes on.
    void setActive(bool on, bool capture);
    std::function<void(bool)> onCapture;
    void light(int pad);
    void unlight(int pad);

    // "pref.trackpadPadCount": 4 or 6 as stored, else 4; writing stores 6 for 6, else 4.
    int count() const;
    void setCount(int count);
    // "pref.trackpadPadStrike": exactly "press" is press, anything else tap.
    Strike strike() const;
    void setStrike(Strike strike);
    // "pref.trackpadPadVelocity": exactly "fixed" is fixed, anything else position.
    Velocity velocity() const;
    void setVelocity(Velocity velocity);

    // The velocity of a tap at `point` on `pad` (35 at the pad's lower edge, 127 at its upper
    // edge and above), or 100 when fixed. Not clamped.
    int velocity(Point point, int pad) const;
    // The velocity of a click `seconds` after the finger landed: 127 within 20 ms, falling
    // linearly to 40 at 160 ms and later.
    static int pressVelocity(double seconds);

    // ---------------------------------------------------------------- pad layout
    // One pad: its place in the grid, the note it plays and its label.
    struct Pad {
        int index = 0;
        int pitch = 0;
        std::string name;
        friend bool operator==(const Pad&, const Pad&) = default;
    };
    // The pad count a stored "pref.trackpadPadCount" gives: 6 when it is 6, else 4.
    static int count(std::optional<std::int64_t> stored);
    // `count` pads of a non-kit instrument: the patch's single-key zones by root, then the
    // slices of its first sliced zone, repeated to fill the pads; without any, the built-in
    // drum layout. Only MIDI notes are offered: zones whose root lies outside 0 … 127 and
    // slices above 127 are left out. `sourceName` names a zone's source.
    static std::vector<Pad> pads(int count, const SamplerPatch* patch,
                                 const std::function<std::string(const std::string&)>& sourceName);

signals:
    void isActiveChanged();
    void litChanged();
    // The count, strike or velocity setting changed.
    void settingsChanged();

private:
    TrackpadPads(Preferences& preferences, QObject* parent);
    Preferences& preferences_;
    bool active_ = false;
    std::map<int, std::chrono::steady_clock::time_point> lit_;
};

} // namespace quorl::studio
