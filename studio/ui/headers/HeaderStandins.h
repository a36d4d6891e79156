#pragma once

// Session operations the header column calls that the session does not offer yet. Each follows
// the behaviour the column relies on; the session's own versions replace them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/drag/ResizeHandle.h"

class QWidget;

namespace quorl::studio {

class Session;

namespace HeaderStandins {

// Whether a track-height drag resizes every track (the Option key) or only its own.
enum class ResizeScope { track, allTracks };

// A track-height drag step, passed on to the session's own resize.
void resizeTrack(Session& session, const std::string& trackID, double by, ResizeHandle::Phase phase,
                 ResizeScope scope);

// A device or built-in instrument dropped on a track (or below the tracks when none is given).
// The refusals and notices are the session's rules; what places the device is `placement`,
// the session's device commands, which runs when set and otherwise places nothing.
bool add(Session& session, const DeviceDrag::Payload& payload, const std::optional<std::string>& trackID);
using Placement = std::function<bool(Session&, const DeviceDrag::Payload&, const std::optional<std::string>&)>;
Placement& placement();

// A click on a header: the range from the primary track when extending, the one track
// flipped when toggling (which wins), else this track alone as the primary one.
void selectTrack(Session& session, const std::string& trackID, bool extending, bool toggling);

// Opens the colour choice for the tracks beside `anchor`.
void chooseColor(Session& session, const std::vector<std::string>& trackIDs, QWidget* anchor,
                 std::function<void()> closed);

} // namespace HeaderStandins
} // namespace quorl::studio
