#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorl::studio {

class Session;

// Session operations that key routing, the menus and the command table share, built here
// from what the session offers.
namespace SessionCommands {

// The focus is the piano roll, the editor shows and holds a MIDI clip.
bool pianoRollActive(const Session& session);
void toggleFollowPlayhead(Session& session);
// The larger of the content's end and eight bars, handed to the arrangement's zoom.
void zoomToFit(Session& session);
// Seeks to the loop's start when the loop is on and has a range, else to 0.
void goToStart(Session& session);

// Asks about unsaved changes, then swaps in a new empty project; a warning when no engine
// can be made.
void newProject(Session& session);

// Moves the selected notes of the clip in the editor by `ticks`, as one step.
void moveSelectedNotes(Session& session, std::int64_t ticks);
void toggleTrackpadPads(Session& session);
// The View menu's plug-in windows and master automation switches.
void togglePluginWindows(Session& session);
void toggleMasterAutomation(Session& session);

} // namespace SessionCommands
} // namespace quorl::studio
