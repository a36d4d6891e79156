#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorl::studio {

class Session;

// Session operations that key routing and the command table share. The first group is built
// here from what the session offers; the second group stands in for operations the session
// does not offer yet: each is inert, and `SessionCommands::pending` names them so the command
// table shows their rows disabled.
namespace SessionCommands {

// The focus is the piano roll, the editor shows and holds a MIDI clip.
bool pianoRollActive(const Session& session);
bool editorHoldsMidiClip(const Session& session);
// The selected tracks' ids in track order.
std::vector<std::string> selectedTrackIDs(const Session& session);
// A plain click on a track header (extending and toggling as a shift or command click would).
void selectTrack(Session& session, const std::string& trackID, bool extending, bool toggling);
// The playhead rounded to the nearest bar line, moved by `bars` bars, never before bar 0.
void moveByBars(Session& session, int bars);
void toggleFollowPlayhead(Session& session);
// Stops a running take, else starts one.
void toggleRecording(Session& session);
// Mutes (or solos) every listed track when one existing track among them is not, else
// clears it on all of them: one step labelled "Mute 3 Tracks", "Unsolo Track" …
void toggleMute(Session& session, const std::vector<std::string>& trackIDs);
void toggleSolo(Session& session, const std::vector<std::string>& trackIDs);
// The larger of the content's end and eight bars, handed to the arrangement's zoom.
void zoomToFit(Session& session);
// Seeks to the loop's start when the loop is on and has a range, else to 0.
void goToStart(Session& session);

// Asks about unsaved changes, then swaps in a new empty project; a warning when no engine
// can be made.
void newProject(Session& session);

// Mutes the selected tracks; selected clips (or notes in the piano roll) come first unless
// `tracksOnly`, and muting those is not offered yet.
void toggleMuteSelected(Session& session, bool tracksOnly);

// Not offered by the session yet: these do nothing.
void deleteSelection(Session& session);
void nudgeSelectedNotes(Session& session, int semitones, std::int64_t ticks);
void moveSelectedNotes(Session& session, std::int64_t ticks);
void quantizeSelectedNotes(Session& session);
void toggleTrackpadPads(Session& session);

// The command ids whose session operation is not offered yet.
bool pending(const std::string& commandID);

} // namespace SessionCommands
} // namespace quorl::studio
