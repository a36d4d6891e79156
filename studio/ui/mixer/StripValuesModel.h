#pragma once

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/TrackSlice.h"

#include <functional>
#include <optional>
#include <string>

namespace quorl::studio {

// The volume and pan a channel strip shows.
struct StripValues {
    double gainDB = 0;
    double pan = 0;
    friend bool operator==(const StripValues&, const StripValues&) = default;
};

// The remote gesture keys of a track's volume and pan.
inline std::string gainGestureKey(const std::string& trackID) { return "gain:" + trackID; }
inline std::string panGestureKey(const std::string& trackID) { return "pan:" + trackID; }

// What the strip's controls show, each parameter on its own: an automated one its lane's value
// at the playhead (`laneValue`, asked only for an automated parameter, so a strip without lanes
// reads no lane), else the value a remote client is moving it to, else the stored value. A
// remote gesture on an automated parameter is not shown: the lane is what plays.
StripValues displayedValues(const Track& track, const TrackSlice& slice, std::optional<double> remoteGainDB,
                            std::optional<double> remotePan,
                            const std::function<double(const AutomationParameter&)>& laneValue);

// A send level dragged along a bar `width` points wide (less than 1 counts as 1), `dx` points
// from where the drag began at fader-law position `startPosition`: a quarter as far with Shift,
// kept within the law (not a number gives its bottom), rounded to a tenth of a decibel with
// halves away from zero.
double sendDragDb(double startPosition, double dx, double width, bool shift);

// One press on a send's level bar, as plain arithmetic. Nothing is dragged until the pointer
// has travelled a point from the press, so a click neither previews nor commits (it would round
// a level that automation or a client set off the tenths). A double-click ends the gesture:
// the rest of that press, moves and release alike, does nothing.
struct SendLevelDrag {
    std::optional<double> dragDB;
    double startPosition = 0;

    // A new press at `x` (bar points).
    void pressed(double x, double y);
    // The level to preview for a move to (`x`, `y`), or none while the pointer is still within a
    // point of the press (or no press is held).
    std::optional<double> moved(double x, double y, double storedDb, double width, bool shift);
    // The level to commit, if the press became a drag; the gesture is over either way.
    std::optional<double> released();
    // The second click of a double click: whatever the press had begun is dropped.
    void doubleClicked();

    bool holding() const { return press_.has_value(); }

private:
    struct Press {
        double x = 0, y = 0;
        bool travelled = false;
    };
    std::optional<Press> press_;
};

} // namespace quorl::studio
