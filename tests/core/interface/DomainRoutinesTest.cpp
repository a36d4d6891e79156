// Finding clips of either kind, copying a MIDI source, and the ids of a track's copies.

#include <gtest/gtest.h>

#include "core/interface/edits/DomainRoutines.h"

namespace {

using quorl::domain::EntityId;
using quorl::interface::copySource;
using quorl::interface::findClip;
using quorl::interface::trackDuplicationId;

// Puts the id "shared" first among the audio regions and second among the MIDI clips, so a search
// that carries an index from one list to the other picks the wrong element. The same local object
// is pushed twice with a new id in between, which works because push_back copies it.
quorl::domain::ProjectState clips() {
    quorl::domain::ProjectState state;
    quorl::domain::AudioRegion audio;
    audio.id = EntityId("shared");
    state.regions.push_back(audio);
    audio.id = EntityId("a2");
    state.regions.push_back(audio);
    quorl::domain::MidiClip midi;
    midi.id = EntityId("m1");
    state.midiClips.push_back(midi);
    midi.id = EntityId("shared");
    state.midiClips.push_back(midi);
    return state;
}

TEST(FindClip, SearchesAudioAndMidiClipsSeparately) {
    const auto state = clips();
    const auto both = findClip(state, EntityId("shared"));
    ASSERT_NE(both.audio, nullptr);
    ASSERT_NE(both.midi, nullptr);
    // The results are compared by address: findClip hands back pointers into the state it was
    // given, so they hold only while that state lives and its lists are not resized.
    EXPECT_EQ(both.audio, &state.regions[0]);
    EXPECT_EQ(both.midi, &state.midiClips[1]);
    const auto audio = findClip(state, EntityId("a2"));
    EXPECT_EQ(audio.audio, &state.regions[1]);
    EXPECT_EQ(audio.midi, nullptr);
    const auto none = findClip(state, EntityId("gone"));
    EXPECT_EQ(none.audio, nullptr);
    EXPECT_EQ(none.midi, nullptr);
}

TEST(CopySource, RenumbersTheNotesOfAListOfItsOwn) {
    quorl::domain::MidiSource source;
    source.id = EntityId("orig");
    source.lengthTicks = 3840;
    source.controllers.push_back({7, {{0, 100, 0.0}}});
    auto& notes = source.notes.edit().notes;
    // Only "y" is muted, so the copy shows whether each note kept its own fields while its id
    // changed.
    for (const char* id : {"x", "y", "z"}) {
        quorl::domain::MidiNote note;
        note.id = EntityId(id);
        note.pitch = 61;
        note.muted = id[0] == 'y';
        notes.push_back(note);
    }
    const quorl::domain::MidiSource kept = source;  // a snapshot sharing the notes
    // Read after the notes are filled in, because this is the value that copying must leave alone.
    const std::uint64_t version = source.notes.version();

    const auto copy = copySource(source, EntityId("loop"));
    EXPECT_EQ(copy.id.value(), "loop");
    EXPECT_EQ(copy.lengthTicks, 3840u);
    EXPECT_EQ(copy.controllers, source.controllers);
    ASSERT_EQ(copy.notes.notes().size(), 3u);
    // Numbering starts at 1 and follows list order: index 0 becomes loop-note-1 and index 2
    // becomes loop-note-3.
    EXPECT_EQ(copy.notes.notes()[0].id.value(), "loop-note-1");
    EXPECT_EQ(copy.notes.notes()[2].id.value(), "loop-note-3");
    EXPECT_TRUE(copy.notes.notes()[1].muted);
    EXPECT_EQ(copy.notes.notes()[1].pitch, 61);
    EXPECT_NE(copy.notes.version(), version);
    EXPECT_FALSE(copy.notes.sharesStorageWith(source.notes));
    // The original and whatever shares its list keep their ids and version.
    EXPECT_EQ(source.notes.notes()[0].id.value(), "x");
    EXPECT_EQ(source.notes.version(), version);
    EXPECT_TRUE(kept.notes.sharesStorageWith(source.notes));

    // A source without notes must copy as well, giving the new id and an empty list.
    quorl::domain::MidiSource empty;
    empty.id = EntityId("e");
    empty.lengthTicks = 960;
    const auto bare = copySource(empty, EntityId("e2"));
    EXPECT_EQ(bare.id.value(), "e2");
    EXPECT_TRUE(bare.notes.notes().empty());
}

TEST(TrackDuplicationId, PrefixesTheNewTrackIdEveryTime) {
    const EntityId once = trackDuplicationId(EntityId("t2"), EntityId("c7"));
    EXPECT_EQ(once.value(), "t2-c7");
    // An id that already has a prefix is not stripped first: t3 and t2-c7 give t3-t2-c7, so copies
    // of copies stay distinct.
    EXPECT_EQ(trackDuplicationId(EntityId("t3"), once).value(), "t3-t2-c7");
}

} // namespace
