#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Session;
struct SamplerPatch;

// The trackpad drum pads: whether they capture the trackpad. The pads themselves (their
// strikes, lights and notes) are not built yet; one object per session, found as its child.
class TrackpadPads final : public QObject {
    Q_OBJECT
public:
    static TrackpadPads& of(Session& session);

    bool isActive() const { return active_; }
    // Turns the pads on or off; turning off, or `capture`, tells the capture hook whether
    // capturing goes on.
    void setActive(bool active, bool capture) {
        const bool changed = active != active_;
        active_ = active;
        if ((!active || capture) && captureHook) captureHook(active);
        if (changed) emit isActiveChanged();
    }
    std::function<void(bool)> captureHook;

    // ---------------------------------------------------------------- pad layout
    // One pad: its place in the grid, the note it plays and its label.
    struct Pad {
        int index = 0;
        int pitch = 0;
        std::string name;
        friend bool operator==(const Pad&, const Pad&) = default;
    };
    // The pad count the user chose ("pref.trackpadPadCount"): 6 when it is 6, else 4.
    static int count(std::optional<std::int64_t> stored);
    // `count` pads of a non-kit instrument: the patch's single-key zones by root, then the
    // slices of its first sliced zone, repeated to fill the pads; without any, the built-in
    // drum layout. `sourceName` names a zone's source.
    static std::vector<Pad> pads(int count, const SamplerPatch* patch,
                                 const std::function<std::string(const std::string&)>& sourceName);

signals:
    void isActiveChanged();

private:
    explicit TrackpadPads(QObject* parent) : QObject(parent) {}
    bool active_ = false;
};

} // namespace quorl::studio
