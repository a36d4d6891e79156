/*
 * Pins the values of a default project and shows that copies of a state share their notes until
 * one copy edits them.
 */
#include "core/domain/ProjectState.h"

#include <gtest/gtest.h>

using namespace quorl::domain;

TEST(ProjectState, FreshStateHasTheDefaults) {
    ProjectState state;
    EXPECT_EQ(state.clock.tempo, 120.0);
    EXPECT_EQ(state.clock.numerator, 4);
    EXPECT_EQ(state.clock.denominator, 4);
    EXPECT_TRUE(state.clock.tempoChanges.empty());
    EXPECT_EQ(state.masterGainDB, 0.0);
    EXPECT_TRUE(state.tracks.empty() && state.assets.empty() && state.regions.empty() &&
                state.midiSources.empty() && state.midiClips.empty() && state.processors.empty() &&
                state.automation.empty() && state.sends.empty() && state.macros.empty());
    EXPECT_EQ(state.metadata, SongMetadata{});
    EXPECT_EQ(state.clock, ProjectState{}.clock);
}

TEST(ProjectState, SourcesSharingNotesAreEqualUntilOneIsEdited) {
    MidiSource source{EntityId{"src"}, 3840, {}, {}};
    source.notes.edit().notes.push_back(MidiNote{EntityId{"n1"}, 0, 60, 100, 0, 480, {}, false});
    ProjectState a;
    a.midiSources.push_back(source);
    ProjectState b = a;
    // Copying the state copies the source record, while the note list behind it stays one shared
    // block.
    EXPECT_TRUE(b.midiSources[0].notes.sharesStorageWith(a.midiSources[0].notes));
    EXPECT_EQ(a.midiSources[0], b.midiSources[0]);

    // `edit()` gives b a note list of its own before the change is written; without that step the
    // pitch 61 would show up in a as well, which still reads 60.
    b.midiSources[0].notes.edit().notes[0].pitch = 61;
    EXPECT_NE(a.midiSources[0], b.midiSources[0]);
    EXPECT_EQ(a.midiSources[0].notes.notes()[0].pitch, 60);
}

TEST(ProjectState, TrackWithoutOutputFeedsTheMaster) {
    Track track;
    EXPECT_FALSE(track.output.has_value());
}
