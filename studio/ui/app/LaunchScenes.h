#pragma once

#include "studio/model/project/ProjectState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Session;

// Launch flags that put the open project into a prepared state showing one feature at work.
// Each acts only through the session's operations, so every change is an ordinary undoable
// step; each stops quietly at the first object it needs and cannot find. Main thread only.
namespace LaunchScenes {

// A tempo of 72 at the start of bar 5 in the project's metre.
void tempo(Session& session);
// The last MIDI clip in the editor, two notes slid into the next ones and a bent seventh note.
void slides(Session& session);
// The first audio clip warped, with onset markers pinned where the warp puts them.
void warp(Session& session);
// Gain, pan, rename and tempo edits with undos in between: a history with branches.
void history(Session& session);
// A MIDI clip in the editor (on `trackID`'s track when given) with a demonstration lane.
void editor(Session& session, const std::optional<std::string>& trackID, std::optional<std::int64_t> lane);
void drums(Session& session);
void sampler(Session& session);
void deviceWindow(Session& session);
void pads(Session& session, bool sampler);
void keys(Session& session);
// Imports the file and, once the take has arrived, opens it in the pitch editor.
void pitchEditor(Session& session, const std::string& path);

// ---------------------------------------------------------------- the arithmetic, pure
// The start of bar 5 in ticks for a metre (both parts raised to at least 1).
std::int64_t barFiveTick(int numerator, int denominator);
// The demonstration lane of a clip: twelve points of a sine (a swing around 8192 for pitch
// bend, lane 128) with a thirteenth at the ninth point's tick carrying a third of its value.
std::vector<ControllerPoint> demoControllerPoints(const MidiClip& clip, std::int64_t lane);
// The clip's markers with up to six onsets added where the current warp puts them; an onset
// within 47 frames of a marker is skipped. With five markers or more the fourth moves 120
// ticks later. Fewer than two markers take no onsets.
std::vector<WarpMarker> demoWarpMarkers(const std::vector<WarpMarker>& markers, const std::vector<std::int64_t>& onsets);
// The frame ranges of the drum pads for the slices of a source of `frameCount` frames: at
// most seven, each to the next slice, the last to the end of the source.
std::vector<FrameRange> drumPadRanges(const std::vector<std::int64_t>& slices, std::int64_t frameCount);

} // namespace LaunchScenes

} // namespace quorl::studio
