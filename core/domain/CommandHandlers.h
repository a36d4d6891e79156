#pragma once

// Internal to the domain layer: one handler per command. Each returns an empty text
// when it applied the command, or the message of the first rule the command breaks,
// and changes the state only after all its checks pass.

#include <string>

#include "core/domain/Commands.h"
#include "core/interface/include/quorl/quorl_fields.h"

namespace quorl::domain::detail {

// Lookups several handlers make.
inline const Track* findTrack(const ProjectState& state, const EntityId& id) { return state.tracks.find(id); }

inline Track* findTrack(ProjectState& state, const EntityId& id) { return state.tracks.find(id); }

inline bool isMaster(const EntityId& trackId) { return trackId.value() == kMasterTrackId; }

inline const MidiSource* findSource(const ProjectState& state, const EntityId& id) { return state.midiSources.find(id); }

inline MidiSource* findSource(ProjectState& state, const EntityId& id) { return state.midiSources.find(id); }

std::string handle(ProjectState& state, const AddTrack& command);
std::string handle(ProjectState& state, const RemoveTrack& command);
// The edits that set one value of one track (QUORL_TRACK_EDITS), in TrackCommands.cpp.
#define QUORL_TRACK_EDIT_HANDLER(call, ctype, cname, command, ...) \
    std::string handle(ProjectState& state, const command& edit);
QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_HANDLER)
#undef QUORL_TRACK_EDIT_HANDLER
std::string handle(ProjectState& state, const SetMasterGain& command);
std::string handle(ProjectState& state, const MoveTrack& command);
std::string handle(ProjectState& state, const SetTempo& command);
std::string handle(ProjectState& state, const SetTempoChanges& command);
std::string handle(ProjectState& state, const SetMeter& command);
std::string handle(ProjectState& state, const ImportAudioAsset& command);
std::string handle(ProjectState& state, const AddAudioRegion& command);
std::string handle(ProjectState& state, const UpdateAudioRegion& command);
std::string handle(ProjectState& state, const ReplaceRegionAsset& command);
std::string handle(ProjectState& state, const RemoveAudioRegion& command);
std::string handle(ProjectState& state, const AddMidiSource& command);
std::string handle(ProjectState& state, const ResizeMidiSource& command);
std::string handle(ProjectState& state, const AddMidiClip& command);
std::string handle(ProjectState& state, const UpdateMidiClip& command);
std::string handle(ProjectState& state, const RemoveMidiClip& command);
std::string handle(ProjectState& state, const AddMidiNote& command);
std::string handle(ProjectState& state, const UpdateMidiNote& command);
std::string handle(ProjectState& state, const RemoveMidiNote& command);
std::string handle(ProjectState& state, const SetMidiController& command);
std::string handle(ProjectState& state, const AddProcessor& command);
std::string handle(ProjectState& state, const RemoveProcessor& command);
std::string handle(ProjectState& state, const MoveProcessor& command);
std::string handle(ProjectState& state, const SetProcessorParameter& command);
std::string handle(ProjectState& state, const SetProcessorBypass& command);
std::string handle(ProjectState& state, const SetProcessorState& command);
std::string handle(ProjectState& state, const SetAutomationLane& command);
std::string handle(ProjectState& state, const RemoveAutomationLane& command);
std::string handle(ProjectState& state, const SetTrackOutput& command);
std::string handle(ProjectState& state, const SetSend& command);
std::string handle(ProjectState& state, const RemoveSend& command);
std::string handle(ProjectState& state, const SetProcessorSidechain& command);
std::string handle(ProjectState& state, const SetBusSource& command);
std::string handle(ProjectState& state, const FreezeTrack& command);
std::string handle(ProjectState& state, const UnfreezeTrack& command);
std::string handle(ProjectState& state, const SetTrackInput& command);
std::string handle(ProjectState& state, const RemoveAudioAsset& command);
std::string handle(ProjectState& state, const SetMacro& command);
std::string handle(ProjectState& state, const RemoveMacro& command);
std::string handle(ProjectState& state, const SetSongMetadata& command);

} // namespace quorl::domain::detail
