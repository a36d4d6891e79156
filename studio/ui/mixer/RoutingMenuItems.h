#pragma once

class QMenu;

namespace quorl::studio {

class Session;
struct Track;

// The routing items of a track's menus, appended to `menu` in this order: an "Output"
// submenu, an "Add Send" submenu, and "Group Selected Tracks into Bus" when the selection
// holds this track and more, else "Group into Bus". The grouping item tests the selection
// again when chosen. The destination lists of the two submenus come with the mixer's
// routing; until then both submenus are empty. Main thread only.
void RoutingMenuItems(QMenu& menu, Session& session, const Track& track);

} // namespace quorl::studio
