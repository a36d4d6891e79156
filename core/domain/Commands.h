#pragma once

// The 46 domain commands, in their fixed order. The capability table, the project
// text reader and the engine interface name commands by their index in `Command`,
// so alternatives are only ever appended, never reordered.

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/domain/ProjectState.h"
#include "core/interface/include/quorl/quorl_fields.h"

namespace quorl::domain {

// 0
struct AddTrack {
    EntityId trackId;
    std::string name;
    std::uint8_t kind = kTrackKindTrack;
    std::uint8_t audioInput = 0;
    bool notesInput = false;
    friend bool operator==(const AddTrack&, const AddTrack&) = default;
};

// 1
struct RemoveTrack {
    EntityId trackId;
    friend bool operator==(const RemoveTrack&, const RemoveTrack&) = default;
};

// 2, 4, 5, 6 and 7: the edits that set one value of one track (QUORL_TRACK_EDITS), each the
// track and the value as the track holds it.
#define QUORL_TRACK_EDIT_COMMAND(call, ctype, cname, command, method, stype, sname, ...) \
    struct command {                                                                   \
        EntityId trackId;                                                              \
        decltype(Track::sname) sname{};                                                \
        friend bool operator==(const command&, const command&) = default;             \
    };
QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_COMMAND)
#undef QUORL_TRACK_EDIT_COMMAND

// 3
struct SetMasterGain {
    double gainDB = 0.0;
    friend bool operator==(const SetMasterGain&, const SetMasterGain&) = default;
};

// 8
struct MoveTrack {
    EntityId trackId;
    std::uint64_t index = 0;
    friend bool operator==(const MoveTrack&, const MoveTrack&) = default;
};

// 9
struct SetTempo {
    double tempo = 120.0;
    friend bool operator==(const SetTempo&, const SetTempo&) = default;
};

// 10
struct SetTempoChanges {
    std::vector<TempoChange> tempoChanges;
    friend bool operator==(const SetTempoChanges&, const SetTempoChanges&) = default;
};

// 11
struct SetMeter {
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
    friend bool operator==(const SetMeter&, const SetMeter&) = default;
};

// 12
struct ImportAudioAsset {
    AudioAsset asset;
    friend bool operator==(const ImportAudioAsset&, const ImportAudioAsset&) = default;
};

// 13
struct AddAudioRegion {
    AudioRegion region;
    friend bool operator==(const AddAudioRegion&, const AddAudioRegion&) = default;
};

// 14
struct UpdateAudioRegion {
    AudioRegion region;
    friend bool operator==(const UpdateAudioRegion&, const UpdateAudioRegion&) = default;
};

// 15
struct ReplaceRegionAsset {
    AudioRegion region;
    friend bool operator==(const ReplaceRegionAsset&, const ReplaceRegionAsset&) = default;
};

// 16
struct RemoveAudioRegion {
    EntityId regionId;
    friend bool operator==(const RemoveAudioRegion&, const RemoveAudioRegion&) = default;
};

// 17
struct AddMidiSource {
    MidiSource source;
    friend bool operator==(const AddMidiSource&, const AddMidiSource&) = default;
};

// 18
struct ResizeMidiSource {
    EntityId sourceId;
    std::uint64_t lengthTicks = 0;
    friend bool operator==(const ResizeMidiSource&, const ResizeMidiSource&) = default;
};

// 19
struct AddMidiClip {
    MidiClip clip;
    friend bool operator==(const AddMidiClip&, const AddMidiClip&) = default;
};

// 20
struct UpdateMidiClip {
    MidiClip clip;
    friend bool operator==(const UpdateMidiClip&, const UpdateMidiClip&) = default;
};

// 21
struct RemoveMidiClip {
    EntityId clipId;
    friend bool operator==(const RemoveMidiClip&, const RemoveMidiClip&) = default;
};

// 22
struct AddMidiNote {
    EntityId sourceId;
    MidiNote note;
    friend bool operator==(const AddMidiNote&, const AddMidiNote&) = default;
};

// 23
struct UpdateMidiNote {
    EntityId sourceId;
    MidiNote note;
    friend bool operator==(const UpdateMidiNote&, const UpdateMidiNote&) = default;
};

// 24
struct RemoveMidiNote {
    EntityId sourceId;
    EntityId noteId;
    friend bool operator==(const RemoveMidiNote&, const RemoveMidiNote&) = default;
};

// 25
struct SetMidiController {
    EntityId sourceId;
    ControllerLane lane;
    friend bool operator==(const SetMidiController&, const SetMidiController&) = default;
};

// 26
struct AddProcessor {
    ProcessorInstance processor;
    friend bool operator==(const AddProcessor&, const AddProcessor&) = default;
};

// 27
struct RemoveProcessor {
    EntityId processorId;
    friend bool operator==(const RemoveProcessor&, const RemoveProcessor&) = default;
};

// 28
struct MoveProcessor {
    EntityId processorId;
    std::optional<EntityId> beforeId;
    friend bool operator==(const MoveProcessor&, const MoveProcessor&) = default;
};

// 29
struct SetProcessorParameter {
    EntityId processorId;
    EntityId parameterId;
    double value = 0.0;
    friend bool operator==(const SetProcessorParameter&, const SetProcessorParameter&) = default;
};

// 30
struct SetProcessorBypass {
    EntityId processorId;
    bool bypassed = false;
    friend bool operator==(const SetProcessorBypass&, const SetProcessorBypass&) = default;
};

// 31
struct SetProcessorState {
    EntityId processorId;
    std::string state;
    friend bool operator==(const SetProcessorState&, const SetProcessorState&) = default;
};

// 32
struct SetAutomationLane {
    AutomationLane lane;
    friend bool operator==(const SetAutomationLane&, const SetAutomationLane&) = default;
};

// 33
struct RemoveAutomationLane {
    EntityId laneId;
    friend bool operator==(const RemoveAutomationLane&, const RemoveAutomationLane&) = default;
};

// 34
struct SetTrackOutput {
    EntityId trackId;
    std::optional<EntityId> output;
    friend bool operator==(const SetTrackOutput&, const SetTrackOutput&) = default;
};

// 35
struct SetSend {
    Send send;
    friend bool operator==(const SetSend&, const SetSend&) = default;
};

// 36
struct RemoveSend {
    EntityId sendId;
    friend bool operator==(const RemoveSend&, const RemoveSend&) = default;
};

// 37
struct SetProcessorSidechain {
    EntityId processorId;
    std::vector<SidechainSource> sources;
    friend bool operator==(const SetProcessorSidechain&, const SetProcessorSidechain&) = default;
};

// 38
struct SetBusSource {
    EntityId busId;
    std::optional<InstrumentOutput> source;
    friend bool operator==(const SetBusSource&, const SetBusSource&) = default;
};

// 39
struct FreezeTrack {
    EntityId trackId;
    EntityId assetId;
    std::uint64_t offset = 0;
    friend bool operator==(const FreezeTrack&, const FreezeTrack&) = default;
};

// 40
struct UnfreezeTrack {
    EntityId trackId;
    friend bool operator==(const UnfreezeTrack&, const UnfreezeTrack&) = default;
};

// 41
struct SetTrackInput {
    EntityId trackId;
    std::uint8_t audioInput = 0;
    bool notesInput = false;
    friend bool operator==(const SetTrackInput&, const SetTrackInput&) = default;
};

// 42
struct RemoveAudioAsset {
    EntityId assetId;
    friend bool operator==(const RemoveAudioAsset&, const RemoveAudioAsset&) = default;
};

// 43
struct SetMacro {
    Macro macro;
    friend bool operator==(const SetMacro&, const SetMacro&) = default;
};

// 44
struct RemoveMacro {
    EntityId macroId;
    friend bool operator==(const RemoveMacro&, const RemoveMacro&) = default;
};

// 45
struct SetSongMetadata {
    SongMetadata metadata;
    friend bool operator==(const SetSongMetadata&, const SetSongMetadata&) = default;
};

using Command = std::variant<
    AddTrack,
    RemoveTrack,
    SetTrackGain,
    SetMasterGain,
    SetTrackMute,
    SetTrackPan,
    SetTrackSolo,
    RenameTrack,
    MoveTrack,
    SetTempo,
    SetTempoChanges,
    SetMeter,
    ImportAudioAsset,
    AddAudioRegion,
    UpdateAudioRegion,
    ReplaceRegionAsset,
    RemoveAudioRegion,
    AddMidiSource,
    ResizeMidiSource,
    AddMidiClip,
    UpdateMidiClip,
    RemoveMidiClip,
    AddMidiNote,
    UpdateMidiNote,
    RemoveMidiNote,
    SetMidiController,
    AddProcessor,
    RemoveProcessor,
    MoveProcessor,
    SetProcessorParameter,
    SetProcessorBypass,
    SetProcessorState,
    SetAutomationLane,
    RemoveAutomationLane,
    SetTrackOutput,
    SetSend,
    RemoveSend,
    SetProcessorSidechain,
    SetBusSource,
    FreezeTrack,
    UnfreezeTrack,
    SetTrackInput,
    RemoveAudioAsset,
    SetMacro,
    RemoveMacro,
    SetSongMetadata
#define QUORL_TRACK_EDIT_PLACE(call, ctype, cname, command, ...) , command
    QUORL_TRACK_EDITS_APPENDED(QUORL_TRACK_EDIT_PLACE)
#undef QUORL_TRACK_EDIT_PLACE
    >;

inline constexpr std::size_t kCommandCount = std::variant_size_v<Command>;
#define QUORL_TRACK_EDIT_COUNT(...) +1
static_assert(kCommandCount == 46 QUORL_TRACK_EDITS_APPENDED(QUORL_TRACK_EDIT_COUNT));
#undef QUORL_TRACK_EDIT_COUNT

template <typename C, typename... Commands>
constexpr std::size_t commandIndexIn(const std::variant<Commands...>*) noexcept {
    constexpr bool same[] = {std::is_same_v<C, Commands>...};
    for (std::size_t index = 0; index < sizeof...(Commands); ++index)
        if (same[index]) return index;
    return sizeof...(Commands);
}
// The index of a command record in `Command`.
template <typename C>
inline constexpr std::size_t kCommandIndex = commandIndexIn<C>(static_cast<const Command*>(nullptr));

// The English name of a command record ("AddTrack"), by index.
const char* commandName(std::size_t index) noexcept;

} // namespace quorl::domain
