/*
 * Checks the reading side of snapshots: one hand-built state is loaded as revision 5 and read back
 * through the C accessors. An accessor fills a view in the caller's memory, while the strings in
 * it point into storage that lives as long as the snapshot. Lists inside lists are addressed by
 * the parent's index first. Tests that edit commit against revision 5 and then take a further
 * snapshot to compare with the first. Many expected numbers repeat values from the fixture state,
 * so a change there has to be followed through the tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/SnapshotHandle.h"

namespace {

using namespace quorl::domain;

std::string_view text(quorl_string_view view) {
    // A null view becomes an empty string, so this can't show whether a value is missing; none()
    // is there for that.
    return view.data == nullptr ? std::string_view() : std::string_view(view.data, view.length);
}

bool none(quorl_string_view view) {
    // Stricter than comparing text() with an empty string: a view with a pointer and length 0
    // doesn't count as none.
    return view.data == nullptr && view.length == 0;
}

// One of everything a snapshot hands out, with the optional parts both set and absent.
ProjectState fixtureState() {
    ProjectState s;
    // Tempo 100 in 3/4, with one change to 90 at tick 1920 that is marked as a ramp.
    s.clock = {100.0, 3, 4, {{1920, 90.0, true}}};
    s.masterGainDB = -1.5;

    Track track;
    track.id = EntityId("track-1");
    track.name = "Lead";
    track.gainDB = -3.0;
    track.muted = true;
    track.pan = 0.25;
    track.soloed = true;
    track.output = EntityId("bus-1");
    track.frozen = FrozenAudio{EntityId("asset-1"), 480};
    // Both kinds of input are on, so the reader has to combine them into one number, 0x0101.
    track.audioInput = 1;
    track.notesInput = true;
    s.tracks.push_back(track);
    Track bus;
    // Takes the opposite choices from the first track: it has an instrument output as its source,
    // but no output, frozen audio or inputs. Between them the two cover the optional parts both
    // set and absent.
    bus.id = EntityId("bus-1");
    bus.name = "Drums";
    bus.kind = kTrackKindBus;
    bus.source = InstrumentOutput{EntityId("samp-1"), 2};
    s.tracks.push_back(bus);
    Track keys;
    keys.id = EntityId("track-2");
    keys.name = "Keys";
    keys.notesInput = true;
    s.tracks.push_back(keys);

    s.assets.push_back({EntityId("asset-1"), "/media/take 1.wav", 48000, 2, 96000});

    ProcessorInstance trim;
    trim.id = EntityId("trim-1");
    trim.trackId = EntityId("track-1");
    trim.kind = kProcessorKindTrim;
    trim.name = "Trim";
    // Just an id, a key and a value. The title, units and range expected from the parameter reader
    // aren't part of this record.
    trim.parameters.push_back({EntityId("param-1"), "gain_db", -4.5});
    s.processors.push_back(trim);
    // No kind is set, so the default applies, which the reader reports as 2.
    ProcessorInstance plugin;
    plugin.id = EntityId("plug-1");
    plugin.trackId = EntityId("bus-1");
    plugin.name = "Compressor";
    plugin.bypassed = true;
    plugin.plugin = "clap:effect:org.example.comp";
    plugin.state = "c3RhdGU=";
    // The inputs 2 and 3 differ from the list positions 0 and 1, so a reader that returned the
    // position by mistake would be caught.
    plugin.sidechains = {{EntityId("track-1"), 2}, {EntityId("track-2"), 3}};
    s.processors.push_back(plugin);
    ProcessorInstance sampler;
    sampler.id = EntityId("samp-1");
    sampler.trackId = EntityId("track-2");
    sampler.kind = kProcessorKindSampler;
    sampler.name = "Sampler";
    sampler.state = "patch 1";
    s.processors.push_back(sampler);

    s.sends.push_back({EntityId("send-1"), EntityId("track-1"), EntityId("bus-1"), -6.0, true});
    // One macro at 0.5 with one target, whose range of 0.1 to 0.9 is read back as minimum and
    // maximum.
    s.macros.push_back({EntityId("macro-1"), "Brightness", 0.5, {{EntityId("plug-1"), "cutoff", 0.1, 0.9}}});

    MidiSource source;
    source.id = EntityId("midi-source-1");
    source.lengthTicks = 3840;
    MidiNote note;
    note.id = EntityId("note-1");
    note.channel = 2;
    note.pitch = 64;
    note.velocity = 90;
    note.start = 960;
    note.length = 480;
    note.bend = {{0, 0.0, 0.0}, {240, 2.0, 0.5}};
    note.muted = true;
    // The note goes in through edit(), which gives this source a note list with a version. The
    // second source never does this and reads as version 0.
    source.notes.edit().notes.push_back(note);
    source.controllers.push_back({1, {{0, 0, 0.0}, {960, 64, 0.0}, {1920, 127, -0.5}}});
    // A lane without points still counts as a lane, so the source has two and this one reports a
    // total of 0.
    source.controllers.push_back({kControllerPitchBend, {}});
    s.midiSources.push_back(source);
    MidiSource empty;
    empty.id = EntityId("midi-source-2");
    empty.lengthTicks = 960;
    s.midiSources.push_back(empty);

    MidiClip clip;
    clip.id = EntityId("clip-1");
    clip.trackId = EntityId("track-2");
    clip.sourceId = EntityId("midi-source-1");
    // Start, offset and length are three different numbers, so swapped fields in the clip view
    // would show.
    clip.startTicks = 3840;
    clip.offsetTicks = 120;
    clip.lengthTicks = 1920;
    clip.looped = true;
    clip.takeLane = 2;
    clip.muted = true;
    s.midiClips.push_back(clip);

    AutomationLane deviceLane;
    deviceLane.id = EntityId("lane-1");
    deviceLane.trackId = EntityId("bus-1");
    deviceLane.kind = kLaneDeviceParameter;
    deviceLane.processorId = EntityId("plug-1");
    deviceLane.key = "mix";
    deviceLane.points = {{0, 0.25, 0.0}, {960, 0.75, 1.0}};
    s.automation.push_back(deviceLane);
    // Has neither points, processor nor key, so those parts of the lane view must read as missing.
    AutomationLane sendLane;
    sendLane.id = EntityId("lane-2");
    sendLane.trackId = EntityId("track-1");
    sendLane.kind = kLaneSendLevel;
    sendLane.sendId = EntityId("send-1");
    s.automation.push_back(sendLane);

    // Written with the title first, while the reader is expected to return the artist first, in
    // key order.
    s.metadata.fields = {{"title", {"Song"}}, {"artist", {"Ann", "Bo"}}};
    s.metadata.pictures.push_back({"/art/cover.png", "image/png", 3, "Front"});
    return s;
}

class SnapshotReaders : public ::testing::Test {
protected:
    // The project sits behind a pointer so that a test can destroy it early and go on reading the
    // snapshot.
    SnapshotReaders() : project(std::make_unique<quorl_project>(quorl::application::ProjectSnapshot{5, fixtureState()})) {
        // A loaded project gets its history from the package; here a root of its own.
        project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
        // Taken last, once the project has its history. Tests that commit leave this snapshot at
        // revision 5.
        take(&snapshot);
    }
    // Runs before the members are destroyed, so normally the project still exists, but one test
    // has already dropped it. Destroying a snapshot must work either way.
    ~SnapshotReaders() override { quorl_snapshot_destroy(snapshot); }

    // Returns void because the ASSERT macros need that. A failed ASSERT leaves only this helper,
    // so the caller carries on with whatever *out holds.
    void take(quorl_snapshot** out) {
        quorl_result result;
        ASSERT_EQ(quorl_project_snapshot_create(project.get(), out, &result), QUORL_STATUS_OK);
        EXPECT_STREQ(result.message, "Snapshot created");
        EXPECT_EQ(result.revision, quorl_snapshot_revision(*out));
    }

    std::unique_ptr<quorl_project> project;
    quorl_snapshot* snapshot = nullptr;
};

TEST_F(SnapshotReaders, TracksAndBuses) {
    EXPECT_EQ(quorl_snapshot_revision(snapshot), 5u);
    ASSERT_EQ(quorl_snapshot_track_count(snapshot), 3u);
    quorl_track_view t;
    // The fill pattern makes a field or gap that the reader forgets to write show up as 0xAB.
    std::memset(&t, 0xAB, sizeof t);
    ASSERT_EQ(quorl_snapshot_track_at(snapshot, 0, &t), QUORL_STATUS_OK);
    // Pins the size of the struct, which callers of the C interface are compiled against.
    EXPECT_EQ(t.size, 144u);
    EXPECT_EQ(text(t.id), "track-1");
    EXPECT_EQ(text(t.name), "Lead");
    EXPECT_EQ(t.gain_db, -3.0);
    EXPECT_EQ(t.muted, 1);
    EXPECT_EQ(t.pan, 0.25);
    EXPECT_EQ(t.soloed, 1);
    // The fixture leaves this track's kind at its default, which reads as 1; the bus below reads
    // as 3.
    EXPECT_EQ(t.kind, 1u);
    EXPECT_EQ(text(t.output), "bus-1");
    EXPECT_TRUE(none(t.source_processor_id));
    EXPECT_EQ(t.source_pair, 0u);
    EXPECT_EQ(text(t.frozen_source), "asset-1");
    EXPECT_EQ(t.frozen_offset, 480u);
    // audioInput 1 and notesInput true each put a 1 in a byte of their own. The bus has neither
    // and reads 0.
    EXPECT_EQ(t.input, 0x0101);

    std::memset(&t, 0xAB, sizeof t);
    ASSERT_EQ(quorl_snapshot_track_at(snapshot, 1, &t), QUORL_STATUS_OK);
    EXPECT_EQ(t.kind, 3u);
    // The pattern was written again before this call, so a null view here comes from the reader
    // and not from the first track.
    EXPECT_TRUE(none(t.output));  // feeds the master
    EXPECT_EQ(text(t.source_processor_id), "samp-1");
    EXPECT_EQ(t.source_pair, 2u);
    EXPECT_TRUE(none(t.frozen_source));
    EXPECT_EQ(t.frozen_offset, 0u);
    EXPECT_EQ(t.input, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&t);
    // These offsets lie in the gaps between fields. They have to be cleared too, because a caller
    // may compare whole views byte by byte, as the notes test below does with memcmp.
    for (std::size_t padding : {4u, 49u, 65u, 108u, 138u, 143u}) EXPECT_EQ(bytes[padding], 0) << padding;
}

TEST_F(SnapshotReaders, ClockMasterSourcesSendsAndMacros) {
    quorl_musical_clock_view clock;
    ASSERT_EQ(quorl_snapshot_musical_clock(snapshot, &clock), QUORL_STATUS_OK);
    EXPECT_EQ(clock.tempo_bpm, 100.0);
    EXPECT_EQ(clock.numerator, 3);
    EXPECT_EQ(clock.denominator, 4);
    // Returned directly and without a status, so a null snapshot can only answer with a plain 0.0.
    EXPECT_EQ(quorl_snapshot_master_gain(snapshot), -1.5);
    ASSERT_EQ(quorl_snapshot_tempo_change_count(snapshot), 1u);
    quorl_tempo_change change;
    ASSERT_EQ(quorl_snapshot_tempo_change_at(snapshot, 0, &change), QUORL_STATUS_OK);
    EXPECT_EQ(change.tick, 1920u);
    EXPECT_EQ(change.tempo_bpm, 90.0);
    EXPECT_EQ(change.ramp, 1);

    quorl_source_view source;
    ASSERT_EQ(quorl_snapshot_source_at(snapshot, 0, &source), QUORL_STATUS_OK);
    EXPECT_EQ(source.size, 56u);
    EXPECT_EQ(text(source.id), "asset-1");
    EXPECT_EQ(text(source.path), "/media/take 1.wav");
    EXPECT_EQ(source.channels, 2u);
    EXPECT_EQ(source.frame_count, 96000u);

    quorl_send_view send;
    ASSERT_EQ(quorl_snapshot_send_at(snapshot, 0, &send), QUORL_STATUS_OK);
    EXPECT_EQ(send.size, 72u);
    EXPECT_EQ(text(send.track_id), "track-1");
    EXPECT_EQ(text(send.bus_id), "bus-1");
    EXPECT_EQ(send.gain_db, -6.0);
    EXPECT_EQ(send.pre_fader, 1);

    quorl_macro_view macro;
    ASSERT_EQ(quorl_snapshot_macro_at(snapshot, 0, &macro), QUORL_STATUS_OK);
    EXPECT_EQ(text(macro.name), "Brightness");
    EXPECT_EQ(macro.value, 0.5);
    ASSERT_EQ(macro.target_count, 1u);
    quorl_macro_target_view target;
    // The first index picks the macro and the second one of its targets; target_count is the bound
    // for the second.
    ASSERT_EQ(quorl_snapshot_macro_target_at(snapshot, 0, 0, &target), QUORL_STATUS_OK);
    EXPECT_EQ(text(target.processor_id), "plug-1");
    EXPECT_EQ(text(target.key), "cutoff");
    // Exact comparison is fine for these doubles: the value is carried over and not computed, so
    // 0.1 comes back as the same double.
    EXPECT_EQ(target.minimum, 0.1);
    EXPECT_EQ(target.maximum, 0.9);
}

TEST_F(SnapshotReaders, DevicesParametersAndSidechains) {
    ASSERT_EQ(quorl_snapshot_processor_count(snapshot), 3u);
    quorl_processor_view p;
    ASSERT_EQ(quorl_snapshot_processor_at(snapshot, 0, &p), QUORL_STATUS_OK);
    EXPECT_EQ(p.kind, 1u);
    EXPECT_EQ(p.parameter_count, 1u);
    // A trim has no plug-in, state or sidechain, and each of them must read as missing, not as an
    // empty string with a pointer.
    EXPECT_TRUE(none(p.plugin) && none(p.state) && none(p.first_sidechain_track_id));

    quorl_parameter_view parameter;
    ASSERT_EQ(quorl_snapshot_parameter_at(snapshot, 0, 0, &parameter), QUORL_STATUS_OK);
    EXPECT_EQ(parameter.size, 128u);
    EXPECT_EQ(text(parameter.id), "param-1");
    EXPECT_EQ(text(parameter.processor_id), "trim-1");
    EXPECT_EQ(text(parameter.key), "gain_db");
    // From here to the flags the values don't come from the fixture, which stored only the key and
    // -4.5. The reader adds them for the "gain_db" parameter of a trim.
    EXPECT_EQ(text(parameter.title), "Gain");
    EXPECT_EQ(text(parameter.units), "dB");
    EXPECT_EQ(parameter.value, -4.5);
    EXPECT_EQ(parameter.minimum, -24.0);
    EXPECT_EQ(parameter.maximum, 24.0);
    EXPECT_EQ(parameter.steps, 0u);
    EXPECT_EQ(parameter.flags[0] + parameter.flags[1] + parameter.flags[2], 3);

    ASSERT_EQ(quorl_snapshot_processor_at(snapshot, 1, &p), QUORL_STATUS_OK);
    EXPECT_EQ(p.kind, 2u);
    EXPECT_EQ(p.bypassed, 1);
    EXPECT_EQ(text(p.track_id), "bus-1");
    EXPECT_EQ(text(p.plugin), "clap:effect:org.example.comp");
    EXPECT_EQ(text(p.state), "c3RhdGU=");
    // The view carries the first source itself, and the rest are read by index. Here
    // sidechain_count is 2, so index 1 gives track-2.
    EXPECT_EQ(text(p.first_sidechain_track_id), "track-1");
    EXPECT_EQ(p.sidechain_count, 2u);
    quorl_string_view feeder;
    ASSERT_EQ(quorl_snapshot_processor_sidechain_at(snapshot, 1, 1, &feeder), QUORL_STATUS_OK);
    EXPECT_EQ(text(feeder), "track-2");
    // The input number is returned directly, with no status. Index 2 is past the end and answers
    // 0, just like a null snapshot and just like a real input 0, so a caller has to check
    // sidechain_count first.
    EXPECT_EQ(quorl_snapshot_processor_sidechain_input_at(snapshot, 1, 0), 2);
    EXPECT_EQ(quorl_snapshot_processor_sidechain_input_at(snapshot, 1, 1), 3);
    EXPECT_EQ(quorl_snapshot_processor_sidechain_input_at(snapshot, 1, 2), 0);
    EXPECT_EQ(quorl_snapshot_processor_sidechain_input_at(nullptr, 1, 0), 0);

    ASSERT_EQ(quorl_snapshot_processor_at(snapshot, 2, &p), QUORL_STATUS_OK);
    EXPECT_EQ(p.kind, 3u);
    EXPECT_EQ(text(p.state), "patch 1");
}

TEST_F(SnapshotReaders, MidiClipsSourcesNotesAndBends) {
    quorl_midi_clip_view clip;
    ASSERT_EQ(quorl_snapshot_midi_clip_at(snapshot, 0, &clip), QUORL_STATUS_OK);
    EXPECT_EQ(clip.size, 96u);
    EXPECT_EQ(text(clip.source_id), "midi-source-1");
    EXPECT_EQ(clip.start_ticks, 3840u);
    EXPECT_EQ(clip.offset_ticks, 120u);
    EXPECT_EQ(clip.length_ticks, 1920u);
    // Carries the clip's looped setting under a more general name.
    EXPECT_EQ(clip.flag, 1);
    EXPECT_EQ(clip.take, 2u);
    EXPECT_EQ(clip.muted, 1);

    ASSERT_EQ(quorl_snapshot_midi_source_count(snapshot), 2u);
    quorl_midi_source_view source;
    ASSERT_EQ(quorl_snapshot_midi_source_at(snapshot, 0, &source), QUORL_STATUS_OK);
    EXPECT_EQ(source.length_ticks, 3840u);
    EXPECT_EQ(source.note_count, 1u);
    quorl_midi_note_view note;
    ASSERT_EQ(quorl_snapshot_midi_note_at(snapshot, 0, 0, &note), QUORL_STATUS_OK);
    EXPECT_EQ(note.size, 64u);
    EXPECT_EQ(text(note.id), "note-1");
    EXPECT_EQ(note.channel, 2);
    EXPECT_EQ(note.pitch, 64);
    EXPECT_EQ(note.velocity, 90);
    EXPECT_EQ(note.start_tick, 960u);
    EXPECT_EQ(note.length_ticks, 480u);
    EXPECT_EQ(note.bend_count, 2u);
    EXPECT_EQ(note.muted, 1);
    quorl_pitch_point bend;
    // Source 0, note 0, bend point 1: the deepest of the nested lists, with bend_count as the
    // bound for the last index.
    ASSERT_EQ(quorl_snapshot_midi_note_bend_at(snapshot, 0, 0, 1, &bend), QUORL_STATUS_OK);
    EXPECT_EQ(bend.tick, 240u);
    EXPECT_EQ(bend.semitones, 2.0);
    EXPECT_EQ(bend.curve, 0.5);

    // The second source never had a note list.
    ASSERT_EQ(quorl_snapshot_midi_source_at(snapshot, 1, &source), QUORL_STATUS_OK);
    EXPECT_EQ(source.note_count, 0u);
    // Version 0 stands for a source without a note list; the first source, which has one, must not
    // read as 0.
    EXPECT_EQ(quorl_snapshot_midi_notes_version(snapshot, 1), 0u);
    EXPECT_EQ(quorl_snapshot_midi_note_at(snapshot, 1, 0, &note), QUORL_STATUS_NOT_FOUND);
    EXPECT_NE(quorl_snapshot_midi_notes_version(snapshot, 0), 0u);
}

TEST_F(SnapshotReaders, ControllerLaneCopiesAtMostTheCapacityAndReportsTheTotal) {
    ASSERT_EQ(quorl_snapshot_midi_controller_count(snapshot, 0), 2u);
    EXPECT_EQ(quorl_snapshot_midi_controller_count(snapshot, 2), 0u);

    std::uint16_t controller = 0;
    // Starts at a wrong value so that the call has to write it for the check below to hold.
    std::uint64_t total = 99;
    quorl_controller_point points[3];
    std::memset(points, 0x5A, sizeof points);
    // Capacity 0 still reports the controller and the total, so a caller can ask for the size
    // first and then bring a large enough array.
    ASSERT_EQ(quorl_snapshot_midi_controller_at(snapshot, 0, 0, &controller, points, 0, &total), QUORL_STATUS_OK);
    EXPECT_EQ(controller, 1);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(points[0].tick, 0x5A5A5A5A5A5A5A5Au);  // nothing copied at capacity 0

    // The controller and the total may be null when they aren't wanted. Two of the three points
    // are copied and the third keeps its fill pattern.
    ASSERT_EQ(quorl_snapshot_midi_controller_at(snapshot, 0, 0, nullptr, points, 2, nullptr), QUORL_STATUS_OK);
    EXPECT_EQ(points[1].tick, 960u);
    EXPECT_EQ(points[1].value, 64);
    EXPECT_EQ(points[2].tick, 0x5A5A5A5A5A5A5A5Au);

    // The copy stops at the smaller of capacity and total, here 3 of a claimed 8, which is exactly
    // what the array holds.
    ASSERT_EQ(quorl_snapshot_midi_controller_at(snapshot, 0, 0, nullptr, points, 8, &total), QUORL_STATUS_OK);
    EXPECT_EQ(points[2].value, 127);
    EXPECT_EQ(points[2].curve, -0.5);

    // A null array is accepted at capacity 0. A lane with no points is a success with total 0,
    // while a lane that doesn't exist, as in the next call, is not found.
    ASSERT_EQ(quorl_snapshot_midi_controller_at(snapshot, 0, 1, &controller, nullptr, 0, &total), QUORL_STATUS_OK);
    EXPECT_EQ(controller, kControllerPitchBend);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(quorl_snapshot_midi_controller_at(snapshot, 0, 2, &controller, nullptr, 0, &total),
              QUORL_STATUS_NOT_FOUND);
    // The fixture has two sources, so index 2 fails on the source before any lane is looked up.
    EXPECT_EQ(quorl_snapshot_midi_controller_at(snapshot, 2, 0, &controller, nullptr, 0, &total),
              QUORL_STATUS_NOT_FOUND);
}

TEST_F(SnapshotReaders, AutomationLanesAndPoints) {
    ASSERT_EQ(quorl_snapshot_automation_count(snapshot), 2u);
    quorl_automation_lane_view lane;
    ASSERT_EQ(quorl_snapshot_automation_at(snapshot, 0, &lane), QUORL_STATUS_OK);
    EXPECT_EQ(lane.size, 120u);
    EXPECT_EQ(lane.kind, 3u);
    EXPECT_EQ(lane.point_count, 2u);
    EXPECT_EQ(text(lane.processor_id), "plug-1");
    EXPECT_EQ(text(lane.key), "mix");
    // Only the reference that belongs to the lane's kind is filled in; the ids for other kinds
    // read as missing.
    EXPECT_TRUE(none(lane.send_id) && none(lane.macro_id));
    quorl_automation_point point;
    ASSERT_EQ(quorl_snapshot_automation_point_at(snapshot, 0, 1, &point), QUORL_STATUS_OK);
    EXPECT_EQ(point.tick, 960u);
    EXPECT_EQ(point.value, 0.75);
    EXPECT_EQ(point.curve, 1.0);

    ASSERT_EQ(quorl_snapshot_automation_at(snapshot, 1, &lane), QUORL_STATUS_OK);
    EXPECT_EQ(lane.kind, 4u);
    EXPECT_EQ(text(lane.send_id), "send-1");
    // The fixture left both unset, and they come back as null views.
    EXPECT_TRUE(none(lane.processor_id) && none(lane.key));
}

TEST_F(SnapshotReaders, MetadataEntriesInKeyOrderAndPictures) {
    ASSERT_EQ(quorl_snapshot_metadata_count(snapshot), 2u);
    quorl_metadata_entry_view entry;
    ASSERT_EQ(quorl_snapshot_metadata_at(snapshot, 0, &entry), QUORL_STATUS_OK);
    // The artist comes first although the fixture wrote the title first, so an index can't be
    // taken from the order of writing.
    EXPECT_EQ(text(entry.key), "artist");
    ASSERT_EQ(entry.value_count, 2u);
    quorl_string_view value;
    ASSERT_EQ(quorl_snapshot_metadata_value_at(snapshot, 0, 1, &value), QUORL_STATUS_OK);
    EXPECT_EQ(text(value), "Bo");
    ASSERT_EQ(quorl_snapshot_metadata_at(snapshot, 1, &entry), QUORL_STATUS_OK);
    EXPECT_EQ(text(entry.key), "title");
    // The title has a single value, so index 1 is one past it, while the artist's index 1 above is
    // valid.
    EXPECT_EQ(quorl_snapshot_metadata_value_at(snapshot, 1, 1, &value), QUORL_STATUS_NOT_FOUND);

    ASSERT_EQ(quorl_snapshot_metadata_picture_count(snapshot), 1u);
    quorl_metadata_picture_view picture;
    ASSERT_EQ(quorl_snapshot_metadata_picture_at(snapshot, 0, &picture), QUORL_STATUS_OK);
    EXPECT_EQ(picture.size, 64u);
    EXPECT_EQ(text(picture.path), "/art/cover.png");
    EXPECT_EQ(text(picture.mime), "image/png");
    EXPECT_EQ(picture.type, 3);
    EXPECT_EQ(text(picture.description), "Front");
}

// Every accessor, asked one past its list or with a null snapshot or output, answers 6
// and leaves the caller's bytes alone.
TEST_F(SnapshotReaders, AccessorsRefuseOutOfRangeAndNullWithoutWriting) {
    using Accessor = std::function<quorl_status(const quorl_snapshot*, void*)>;
    // The counts are asked of this real snapshot even when the accessor is handed null, so the
    // index stays the same in both runs.
    const quorl_snapshot* s = snapshot;
    // Top-level lists are asked at their own count. Nested ones use fixed indexes one past the
    // fixture's contents, such as sidechain 2 of processor 1, which has two. Adding entries to
    // those lists in the fixture means raising these numbers.
    const std::vector<std::pair<const char*, Accessor>> accessors = {
        {"track", [&](auto* x, void* o) { return quorl_snapshot_track_at(x, quorl_snapshot_track_count(s), static_cast<quorl_track_view*>(o)); }},
        {"send", [&](auto* x, void* o) { return quorl_snapshot_send_at(x, quorl_snapshot_send_count(s), static_cast<quorl_send_view*>(o)); }},
        {"macro", [&](auto* x, void* o) { return quorl_snapshot_macro_at(x, quorl_snapshot_macro_count(s), static_cast<quorl_macro_view*>(o)); }},
        {"macro target", [](auto* x, void* o) { return quorl_snapshot_macro_target_at(x, 0, 1, static_cast<quorl_macro_target_view*>(o)); }},
        {"source", [&](auto* x, void* o) { return quorl_snapshot_source_at(x, quorl_snapshot_source_count(s), static_cast<quorl_source_view*>(o)); }},
        {"processor", [&](auto* x, void* o) { return quorl_snapshot_processor_at(x, quorl_snapshot_processor_count(s), static_cast<quorl_processor_view*>(o)); }},
        {"sidechain", [](auto* x, void* o) { return quorl_snapshot_processor_sidechain_at(x, 1, 2, static_cast<quorl_string_view*>(o)); }},
        {"parameter", [](auto* x, void* o) { return quorl_snapshot_parameter_at(x, 0, 1, static_cast<quorl_parameter_view*>(o)); }},
        {"midi clip", [&](auto* x, void* o) { return quorl_snapshot_midi_clip_at(x, quorl_snapshot_midi_clip_count(s), static_cast<quorl_midi_clip_view*>(o)); }},
        {"midi source", [&](auto* x, void* o) { return quorl_snapshot_midi_source_at(x, quorl_snapshot_midi_source_count(s), static_cast<quorl_midi_source_view*>(o)); }},
        {"note", [](auto* x, void* o) { return quorl_snapshot_midi_note_at(x, 0, 1, static_cast<quorl_midi_note_view*>(o)); }},
        {"bend", [](auto* x, void* o) { return quorl_snapshot_midi_note_bend_at(x, 0, 0, 2, static_cast<quorl_pitch_point*>(o)); }},
        {"automation", [&](auto* x, void* o) { return quorl_snapshot_automation_at(x, quorl_snapshot_automation_count(s), static_cast<quorl_automation_lane_view*>(o)); }},
        {"automation point", [](auto* x, void* o) { return quorl_snapshot_automation_point_at(x, 0, 2, static_cast<quorl_automation_point*>(o)); }},
        {"tempo change", [&](auto* x, void* o) { return quorl_snapshot_tempo_change_at(x, quorl_snapshot_tempo_change_count(s), static_cast<quorl_tempo_change*>(o)); }},
        {"metadata", [&](auto* x, void* o) { return quorl_snapshot_metadata_at(x, quorl_snapshot_metadata_count(s), static_cast<quorl_metadata_entry_view*>(o)); }},
        {"metadata value", [](auto* x, void* o) { return quorl_snapshot_metadata_value_at(x, 0, 2, static_cast<quorl_string_view*>(o)); }},
        {"picture", [&](auto* x, void* o) { return quorl_snapshot_metadata_picture_at(x, quorl_snapshot_metadata_picture_count(s), static_cast<quorl_metadata_picture_view*>(o)); }},
    };
    for (const auto& [name, accessor] : accessors) {
        // Each accessor treats this as its own view type, so it must be large enough and aligned
        // for the pointers and doubles inside. The track view takes 144 of the 160 bytes.
        alignas(8) unsigned char buffer[160];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(accessor(snapshot, buffer), QUORL_STATUS_NOT_FOUND) << name;
        // With a null snapshot there is no list to check the index against, so the null test has
        // to come first.
        EXPECT_EQ(accessor(nullptr, buffer), QUORL_STATUS_NOT_FOUND) << name;
        // ASSERT stops at the first changed byte and so avoids one failure for each byte of a
        // written view.
        for (unsigned char byte : buffer) ASSERT_EQ(byte, 0x5A) << name;
    }
    // The index is valid here, so the refusal can only be due to the null output.
    EXPECT_EQ(quorl_snapshot_track_at(snapshot, 0, nullptr), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_snapshot_track_count(nullptr), 0u);
    EXPECT_EQ(quorl_snapshot_master_gain(nullptr), 0.0);
    // Like the counts, the version has no status beside it and answers 0 for a source that doesn't
    // exist.
    EXPECT_EQ(quorl_snapshot_midi_notes_version(snapshot, 2), 0u);
}

TEST_F(SnapshotReaders, NotesVersionHoldsUntilTheNotesChange) {
    quorl_snapshot* second = nullptr;
    take(&second);
    // Takes over the handle that take() filled through a plain pointer, so it is destroyed even
    // when an ASSERT below returns early.
    const std::unique_ptr<quorl_snapshot, void (*)(quorl_snapshot*)> ownSecond(second, quorl_snapshot_destroy);
    const std::uint64_t version = quorl_snapshot_midi_notes_version(snapshot, 0);
    // No notes changed between the two snapshots, so the version is the same and a reader can keep
    // what it has already loaded.
    EXPECT_EQ(quorl_snapshot_midi_notes_version(second, 0), version);

    // A note edit gives the source's list a fresh version in the new state.
    MidiNote moved = project->service.snapshot(project->principal).snapshot.state.midiSources[0].notes.notes()[0];
    // The edit hands over a whole note, which is why this starts as a copy of the stored one and
    // changes only the start, from 960 to 1200.
    moved.start = 1200;
    quorl_result result;
    // The 5 is the revision the edit is based on, and it matches because nothing has been
    // committed since the fixture loaded the project.
    ASSERT_EQ(quorl::interface::commit(*project,
                                       quorl::interface::transaction(*project, 5, "move",
                                                                     UpdateMidiNote{EntityId("midi-source-1"), moved}),
                                       &result),
              QUORL_STATUS_OK)
        << result.message;
    quorl_snapshot* third = nullptr;
    take(&third);
    const std::unique_ptr<quorl_snapshot, void (*)(quorl_snapshot*)> ownThird(third, quorl_snapshot_destroy);
    EXPECT_NE(quorl_snapshot_midi_notes_version(third, 0), version);
    quorl_midi_note_view note;
    ASSERT_EQ(quorl_snapshot_midi_note_at(third, 0, 0, &note), QUORL_STATUS_OK);
    EXPECT_EQ(note.start_tick, 1200u);
    // The earlier snapshot is immutable.
    ASSERT_EQ(quorl_snapshot_midi_note_at(second, 0, 0, &note), QUORL_STATUS_OK);
    EXPECT_EQ(note.start_tick, 960u);
}

// After a note add, a reader holding the earlier version learns the one place that changed
// and reads the notes there in one run; any other version is unknown.
TEST_F(SnapshotReaders, NotesSpliceNamesTheChangeSinceAnEarlierVersion) {
    const std::uint64_t version = quorl_snapshot_midi_notes_version(snapshot, 0);
    MidiNote added;
    added.id = EntityId("note-2");
    added.pitch = 67;
    // Later than the first note's 960, so the new note belongs at index 1.
    added.start = 1920;
    added.length = 240;
    quorl_result result;
    ASSERT_EQ(quorl::interface::commit(*project,
                                       quorl::interface::transaction(*project, 5, "add",
                                                                     AddMidiNote{EntityId("midi-source-1"), added}),
                                       &result),
              QUORL_STATUS_OK)
        << result.message;
    quorl_snapshot* after = nullptr;
    take(&after);
    const std::unique_ptr<quorl_snapshot, void (*)(quorl_snapshot*)> ownAfter(after, quorl_snapshot_destroy);

    // Set to 9, a value none of the answers below contain, so an output that isn't written shows
    // up.
    std::uint64_t first = 9, removed = 9, inserted = 9;
    ASSERT_EQ(quorl_snapshot_midi_notes_splice(after, 0, version, &first, &removed, &inserted), QUORL_STATUS_OK);
    // One place changed: at index 1 nothing was removed and one note was inserted.
    EXPECT_EQ(std::tuple(first, removed, inserted), std::tuple(1u, 0u, 1u));
    const std::uint64_t now = quorl_snapshot_midi_notes_version(after, 0);
    ASSERT_EQ(quorl_snapshot_midi_notes_splice(after, 0, now, &first, &removed, &inserted), QUORL_STATUS_OK);
    // Asking from the current version is a success with nothing changed, which differs from the
    // not-found answer for an unknown version.
    EXPECT_EQ(std::tuple(first, removed, inserted), std::tuple(0u, 0u, 0u));
    // This version was never handed out, so no difference can be named and a reader would have to
    // load the whole list again.
    EXPECT_EQ(quorl_snapshot_midi_notes_splice(after, 0, now + 1000, nullptr, nullptr, nullptr),
              QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_snapshot_midi_notes_splice(after, 2, version, nullptr, nullptr, nullptr), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_snapshot_midi_notes_splice(nullptr, 0, version, nullptr, nullptr, nullptr),
              QUORL_STATUS_NOT_FOUND);

    // The run reads as the notes one by one do, within the capacity and the notes there are.
    quorl_midi_note_view run[3];
    std::memset(run, 0x5A, sizeof run);
    std::uint64_t copied = 0;
    // There is room for 3 but the source has 2 notes, so 2 are copied.
    ASSERT_EQ(quorl_snapshot_midi_notes_at(after, 0, 0, run, 3, &copied), QUORL_STATUS_OK);
    ASSERT_EQ(copied, 2u);
    for (std::uint64_t k = 0; k < 2; ++k) {
        quorl_midi_note_view one;
        ASSERT_EQ(quorl_snapshot_midi_note_at(after, 0, k, &one), QUORL_STATUS_OK);
        // Compares string pointers and gap bytes as well as values, so both readers must fill the
        // view in the same way down to the unused bytes.
        EXPECT_EQ(std::memcmp(&one, &run[k], sizeof one), 0) << k;
    }
    // Starting at index 1 with room for one gives just the added note.
    ASSERT_EQ(quorl_snapshot_midi_notes_at(after, 0, 1, run, 1, &copied), QUORL_STATUS_OK);
    EXPECT_EQ(copied, 1u);
    EXPECT_EQ(text(run[0].id), "note-2");
    // A start equal to the note count is an empty run and succeeds; one further, at 3, is not
    // found. A reader can therefore go on until it gets 0 notes.
    ASSERT_EQ(quorl_snapshot_midi_notes_at(after, 0, 2, run, 3, &copied), QUORL_STATUS_OK);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(quorl_snapshot_midi_notes_at(after, 0, 3, run, 3, &copied), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_snapshot_midi_notes_at(after, 2, 0, run, 3, &copied), QUORL_STATUS_NOT_FOUND);
}

TEST_F(SnapshotReaders, SnapshotOutlivesLaterEditsAndItsHandle) {
    quorl_track_view before;
    ASSERT_EQ(quorl_snapshot_track_at(snapshot, 0, &before), QUORL_STATUS_OK);
    quorl_result result;
    ASSERT_EQ(quorl::interface::commit(*project,
                                       quorl::interface::transaction(*project, 5, "rename",
                                                                     RenameTrack{EntityId("track-1"), "Renamed"}),
                                       &result),
              QUORL_STATUS_OK)
        << result.message;
    // Destroys the project while the snapshot is still in use; the reads below must not depend on
    // it.
    project.reset();
    quorl_track_view after;
    ASSERT_EQ(quorl_snapshot_track_at(snapshot, 0, &after), QUORL_STATUS_OK);
    // The same pointer as before the rename, not just equal text: the string belongs to the
    // snapshot's own state, so views already handed out stay valid until the snapshot is
    // destroyed.
    EXPECT_EQ(after.name.data, before.name.data);
    EXPECT_EQ(text(after.name), "Lead");
}

TEST(SnapshotCreate, NeedsAProjectAndAnOutputAndClearsTheOutput) {
    quorl_project project;
    quorl_result result;
    // Any non-null address will do. It is never used as a snapshot and only makes it visible that
    // a failed call resets the output to null.
    quorl_snapshot* out = reinterpret_cast<quorl_snapshot*>(&result);
    EXPECT_EQ(quorl_project_snapshot_create(nullptr, &out, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(result.revision, 0u);
    EXPECT_STREQ(result.message, "Valid project and output snapshot are required");
    // The result may be null as well; the status alone then reports the refusal.
    EXPECT_EQ(quorl_project_snapshot_create(&project, nullptr, nullptr), QUORL_STATUS_INVALID_ARGUMENT);
}

} // namespace
