#pragma once

#include "studio/ui/mixer/MixerMenuModel.h"

#include <functional>
#include <vector>

class QMenu;

namespace quorl::studio {

class Session;

// The mixer's menus, built from their models when a menu opens and acting through the session
// when an item is chosen. Every title is plain text: a "&" in a name stays a "&". Main thread
// only.

// Adds the model's items to `menu`: dividers as separators, children as submenus, the current
// choice checked, each item running `run` with its command.
void fillMixerMenu(QMenu& menu, const MixerMenu& items, const std::function<void(const MixerCommand&)>& run);

// Carries out one command on the session as it is when the item is chosen: a new bus and its
// route or send are two steps, the second only when the bus was made; the grouping command
// looks at the selection again.
void runMixerCommand(Session& session, const MixerCommand& command);

// The routing items of a track's menus, appended to `menu`: an "Output" submenu, an "Add Send"
// submenu, and "Group Selected Tracks into Bus" when the selection holds this track and more,
// else "Group into Bus".
void RoutingMenuItems(QMenu& menu, Session& session, const Track& track);
// The output button's menu.
void OutputMenuItems(QMenu& menu, Session& session, const Track& track);
// The add-send button's menu for a track that sends to `sends` already.
void SendMenuItems(QMenu& menu, Session& session, const Track& track, const std::vector<Send>& sends);

} // namespace quorl::studio
