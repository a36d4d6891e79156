/*
 * Checks the label that describe gives a list of commands. A table of lists with their expected
 * labels covers the choice by first command and list length, and a second test walks every command
 * index to see that none goes unlabelled. Neither test opens a project.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interface/history/HistoryLabels.h"

namespace {

using namespace quorl::domain;
using quorl::interface::describe;

struct LabelCase {
    // Becomes the end of the generated test's name, so it must be unique in the table and hold
    // only letters and digits.
    const char* name;
    std::vector<Command> commands;
    std::string_view label;
};

class HistoryLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(HistoryLabel, IsChosenByTheFirstCommandAndTheListLength) {
    EXPECT_EQ(describe(GetParam().commands), GetParam().label);
}

// AddTrack alone gives "New Track", while AddTrack followed by SetTrackGain gives "Add Tracks":
// the second command only lengthens the list. An empty list is legal input and gives "Edit".
INSTANTIATE_TEST_SUITE_P(
    Lists, HistoryLabel,
    ::testing::Values(
        LabelCase{"OneAddTrack", {AddTrack{}}, "New Track"},
        LabelCase{"AddTrackThenAnything", {AddTrack{}, SetTrackGain{}}, "Add Tracks"},
        LabelCase{"LaterCommandsDoNotCount", {SetTrackGain{}, RemoveTrack{}}, "Volume"},
        LabelCase{"MasterBetweenTrackEdits", {SetMasterGain{}}, "Master Volume"},
        LabelCase{"SeveralSolos", {SetTrackSolo{}, SetTrackSolo{}}, "Solo"},
        LabelCase{"Rename", {RenameTrack{}}, "Rename Track"},
        LabelCase{"ImportAlone", {ImportAudioAsset{}}, "Import Audio"},
        LabelCase{"ImportAndPlaceIsARecording", {ImportAudioAsset{}, AddAudioRegion{}}, "Record"},
        LabelCase{"RemoveOneAsset", {RemoveAudioAsset{}}, "Remove Audio"},
        LabelCase{"RemoveSeveralAssets", {RemoveAudioAsset{}, RemoveAudioAsset{}}, "Remove Unused Audio"},
        LabelCase{"ReplacingAClipsAudio", {ReplaceRegionAsset{}}, "Device"},
        LabelCase{"MidiClipEdits", {UpdateMidiClip{}, UpdateMidiClip{}, UpdateMidiClip{}}, "Edit Clips"},
        LabelCase{"PluginState", {SetProcessorState{}}, "Plug-in Settings"},
        LabelCase{"TrackInput", {SetTrackInput{}}, "Device"},
        LabelCase{"LastCommand", {SetSongMetadata{}}, "Song Info"},
        LabelCase{"Empty", {}, "Edit"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// Every command of the variant has a label in both forms, so the table and the variant
// cannot drift apart in length without a test noticing.
template <std::size_t... I>
void expectEveryCommandLabelled(std::index_sequence<I...>) {
    (
        [] {
            const std::vector<Command> one{Command(std::in_place_index<I>)};
            // The same command twice reaches the label used for longer lists.
            const std::vector<Command> two{Command(std::in_place_index<I>), Command(std::in_place_index<I>)};
            EXPECT_FALSE(describe(one).empty()) << commandName(I);
            EXPECT_FALSE(describe(two).empty()) << commandName(I);
            // "Edit" is what an empty list gets, so a command answering with it would have no
            // label of its own.
            EXPECT_NE(describe(one), "Edit") << commandName(I);
        }(),
        ...);
}

TEST(HistoryLabel, EveryCommandHasBothForms) {
    expectEveryCommandLabelled(std::make_index_sequence<kCommandCount>{});
}

} // namespace
