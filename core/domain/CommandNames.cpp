#include "core/domain/Commands.h"

namespace quorl::domain {

const char* commandName(std::size_t index) noexcept {
    static constexpr const char* names[] = {
        "AddTrack",
        "RemoveTrack",
        "SetTrackGain",
        "SetMasterGain",
        "SetTrackMute",
        "SetTrackPan",
        "SetTrackSolo",
        "RenameTrack",
        "MoveTrack",
        "SetTempo",
        "SetTempoChanges",
        "SetMeter",
        "ImportAudioAsset",
        "AddAudioRegion",
        "UpdateAudioRegion",
        "ReplaceRegionAsset",
        "RemoveAudioRegion",
        "AddMidiSource",
        "ResizeMidiSource",
        "AddMidiClip",
        "UpdateMidiClip",
        "RemoveMidiClip",
        "AddMidiNote",
        "UpdateMidiNote",
        "RemoveMidiNote",
        "SetMidiController",
        "AddProcessor",
        "RemoveProcessor",
        "MoveProcessor",
        "SetProcessorParameter",
        "SetProcessorBypass",
        "SetProcessorState",
        "SetAutomationLane",
        "RemoveAutomationLane",
        "SetTrackOutput",
        "SetSend",
        "RemoveSend",
        "SetProcessorSidechain",
        "SetBusSource",
        "FreezeTrack",
        "UnfreezeTrack",
        "SetTrackInput",
        "RemoveAudioAsset",
        "SetMacro",
        "RemoveMacro",
        "SetSongMetadata",
    };
    static_assert(std::size(names) == kCommandCount);
    return index < kCommandCount ? names[index] : "";
}

} // namespace quorl::domain
