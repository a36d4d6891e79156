#include "core/interface/history/HistoryLabels.h"

#include <algorithm>
#include <array>

namespace quorl::interface {

namespace {

struct Label {
    std::string_view one;   // the list holds exactly this command
    std::string_view many;  // the list holds two or more commands
};

// By command index, in the order of the command variant; the track edits that set one value
// take their places from their rows, under one label for one command or several.
constexpr std::array<Label, domain::kCommandCount> kLabels = [] {
    std::array<Label, domain::kCommandCount> all{{
        {"New Track", "Add Tracks"},            // AddTrack
        {"Delete Track", "Delete Tracks"},      // RemoveTrack
        {},                                     // SetTrackGain, from its row
        {"Master Volume", "Master Volume"},     // SetMasterGain
        {},                                     // SetTrackMute, from its row
        {},                                     // SetTrackPan, from its row
        {},                                     // SetTrackSolo, from its row
        {},                                     // RenameTrack, from its row
        {"Reorder Tracks", "Reorder Tracks"},   // MoveTrack
        {"Tempo", "Tempo"},                     // SetTempo
        {"Tempo Change", "Tempo Change"},       // SetTempoChanges
        {"Time Signature", "Time Signature"},   // SetMeter
        {"Import Audio", "Record"},             // ImportAudioAsset: a recording imports and places together
        {"Add Clip", "Add Clips"},              // AddAudioRegion
        {"Edit Clip", "Edit Clips"},            // UpdateAudioRegion
        {"Device", "Device"},                   // ReplaceRegionAsset
        {"Delete Clip", "Delete Clips"},        // RemoveAudioRegion
        {"New MIDI Clip", "New MIDI Clip"},     // AddMidiSource
        {"Edit Notes", "Edit Notes"},           // ResizeMidiSource
        {"New MIDI Clip", "New MIDI Clip"},     // AddMidiClip
        {"Edit Clip", "Edit Clips"},            // UpdateMidiClip
        {"Delete Clip", "Delete Clips"},        // RemoveMidiClip
        {"Edit Notes", "Edit Notes"},           // AddMidiNote
        {"Edit Notes", "Edit Notes"},           // UpdateMidiNote
        {"Edit Notes", "Edit Notes"},           // RemoveMidiNote
        {"Edit Controller", "Edit Controller"}, // SetMidiController
        {"Device", "Device"},                   // AddProcessor
        {"Device", "Device"},                   // RemoveProcessor
        {"Device", "Device"},                   // MoveProcessor
        {"Device", "Device"},                   // SetProcessorParameter
        {"Device", "Device"},                   // SetProcessorBypass
        {"Plug-in Settings", "Plug-in Settings"}, // SetProcessorState
        {"Automation", "Automation"},           // SetAutomationLane
        {"Automation", "Automation"},           // RemoveAutomationLane
        {"Output", "Output"},                   // SetTrackOutput
        {"Send", "Send"},                       // SetSend
        {"Remove Send", "Remove Send"},         // RemoveSend
        {"Sidechain", "Sidechain"},             // SetProcessorSidechain
        {"Instrument Output", "Instrument Output"}, // SetBusSource
        {"Device", "Device"},                   // FreezeTrack
        {"Device", "Device"},                   // UnfreezeTrack
        {"Device", "Device"},                   // SetTrackInput
        {"Remove Audio", "Remove Unused Audio"}, // RemoveAudioAsset
        {"Macro", "Macro"},                     // SetMacro
        {"Remove Macro", "Remove Macro"},       // RemoveMacro
        {"Song Info", "Song Info"},             // SetSongMetadata
    }};
#define QUORL_TRACK_EDIT_LABEL(call, ctype, cname, command, method, stype, sname, check, message, grant, label, ...) \
    all[domain::kCommandIndex<domain::command>] = {label, label};
    QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_LABEL)
#undef QUORL_TRACK_EDIT_LABEL
    return all;
}();
static_assert(std::none_of(kLabels.begin(), kLabels.end(), [](const Label& label) { return label.one.empty(); }),
              "every command has a label");

} // namespace

std::string_view describe(const std::vector<domain::Command>& commands) noexcept {
    // A command left valueless by a failed assignment names nothing.
    if (commands.empty() || commands.front().index() >= kLabels.size()) return "Edit";
    const Label& label = kLabels[commands.front().index()];
    return commands.size() == 1 ? label.one : label.many;
}

} // namespace quorl::interface
