#pragma once

#include "studio/model/project/ProjectState.h"

class QWidget;

namespace quorl::studio {

class Session;

// The drum kit editor the instrument page shows for a kit on the track; the caller owns it.
QWidget* makeDrumKitPanel(Session& session, const Processor& kit, const Track& track);

} // namespace quorl::studio
