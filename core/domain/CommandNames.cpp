#include <algorithm>
#include <array>

#include "core/domain/Commands.h"

namespace quorl::domain {

const char* commandName(std::size_t index) noexcept {
    // By index; the track edits that set one value take their places from their rows.
    static constexpr auto names = [] {
        std::array<const char*, kCommandCount> all{
            "AddTrack",
            "RemoveTrack",
            nullptr, // SetTrackGain, from its row
            "SetMasterGain",
            nullptr, // SetTrackMute, from its row
            nullptr, // SetTrackPan, from its row
            nullptr, // SetTrackSolo, from its row
            nullptr, // RenameTrack, from its row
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
#define QUORL_TRACK_EDIT_NAME(call, ctype, cname, command, ...) all[kCommandIndex<command>] = #command;
        QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_NAME)
#undef QUORL_TRACK_EDIT_NAME
        return all;
    }();
    static_assert(std::none_of(names.begin(), names.end(), [](const char* name) { return name == nullptr; }),
                  "every command has a name");
    return index < kCommandCount ? names[index] : "";
}

} // namespace quorl::domain
