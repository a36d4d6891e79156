/*
 * Exercises the C calls that read timeline clips back as plain records, replace a clip's pitch
 * edits and answer bad arguments, the last also for the audio edit, waveform, spectrogram, onset,
 * tempo and warp calls. Clips go in through the domain model and are read through the C interface,
 * or are changed through a C call and checked in the domain state, so each side checks the other.
 * Reads are served from a published state, which is why two tests restore whole states and ask
 * whether they can be published. Two tables drive the parameterised tests: one of pitch edits with
 * the expected message, one of calls with the expected return value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/edit/AudioEdits.h"
#include "core/interface/Publish.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/ClipFixture.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl::domain;
using quorl::testing::textOf;
using quorl::testing::kNaN;

// Gives the tests here one known source, so a row can name "src" and rely on its length of 48000
// frames for its limits. The clips themselves are added by each test, since some need none at the
// start.
class ClipCalls : public ClipFixture {
protected:
    void SetUp() override {
        // The base fixture has to run first, because adding the source needs the project it sets
        // up.
        ClipFixture::SetUp();
        addSource("src", sine(48000, 440.0));
    }

    // Sends the edits against the current revision under a key no earlier call of this helper
    // used. The fresh key matters when the same list is sent twice: a repeated key could be
    // answered as a replay instead of making a new step. The outcome is left in result, where
    // callers read the message and revision.
    quorl_status setPitchEdits(const std::vector<quorl_pitch_edit>& edits, const char* id = "c") {
        return quorl_project_set_region_pitch_edits(project.get(), revision(), id, edits.data(), edits.size(),
                                                    ("pitch-" + std::to_string(++keys)).c_str(), &result);
    }
};

TEST_F(ClipCalls, RegionViewsCopyEveryFieldOfTheClipWithItsTrackAndSource) {
    EXPECT_EQ(quorl_project_timeline_region_count(project.get()), 0u);
    quorl_region_view view{};
    // With no clips even index 0 is past the end, so the reader answers with a status and the
    // count before it is 0.
    EXPECT_EQ(quorl_project_timeline_region_at(project.get(), 0, &view), QUORL_STATUS_NOT_FOUND);

    // The clip goes on an added track so that its track index is 1. On the first track the index
    // would be 0, which a view that never filled the field could also show.
    addTrack("u");
    AudioRegion region = clip("c", "src", 4800, 0, 24000);
    region.trackId = EntityId("u");
    // Nearly every field gets a value that differs from its default and from its neighbours, so a
    // field that is dropped or copied from the wrong member shows up. The fades, for example, are
    // 100 and 200 and not one shared number.
    region.warpMarkers = {{0, 0.0}, {24000, 960.0}};
    region.gainDB = -3.5;
    region.fadeIn = 100;
    region.fadeOut = 200;
    region.reversed = true;
    region.transpose = -2.0;
    region.stretchMode = 2;
    region.keepFormants = true;
    region.muted = true;
    region.takeLane = 2;
    region.looped = true;
    region.pitchEdits = {{10, 20, 60.5, 1.0, 0.5, 1.5, 7}};
    add(region);

    ASSERT_EQ(quorl_project_timeline_region_count(project.get()), 1u);
    // Filling the record with 0xAB first proves that the call writes all it reports. Bytes left
    // alone would keep that pattern, and the padding check at byte 4 would fail.
    std::memset(&view, 0xAB, sizeof view);
    ASSERT_EQ(quorl_project_timeline_region_at(project.get(), 0, &view), QUORL_STATUS_OK);
    // The record's size and the byte positions read below are part of the binary contract with C
    // callers, so a field inserted or moved in the struct has to fail here.
    EXPECT_EQ(view.size, 192u);
    EXPECT_EQ(textOf(view.id), "c");
    EXPECT_EQ(textOf(view.source_path), "/media/src.wav");
    EXPECT_EQ(textOf(view.source_id), "src");
    EXPECT_EQ(textOf(view.track_id), "u");
    EXPECT_EQ(view.track_index, 1u);
    EXPECT_EQ(view.start, 4800u);
    EXPECT_EQ(view.source_offset, 0u);
    EXPECT_EQ(view.length, 24000u);
    EXPECT_EQ(view.source_frames, 48000u);
    EXPECT_EQ(view.looped, 1);
    EXPECT_EQ(view.take_lane, 2u);
    EXPECT_EQ(view.warp_count, 2u);
    EXPECT_EQ(view.gain_db, -3.5);
    EXPECT_EQ(view.fade_in, 100u);
    EXPECT_EQ(view.fade_out, 200u);
    EXPECT_EQ(view.reversed, 1);
    EXPECT_EQ(view.transpose, -2.0);
    EXPECT_EQ(view.pitch_edit_count, 1u);
    // These three settings are read by byte position and not by member name, which pins where they
    // sit in the record: 176, 177 and 178.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&view);
    EXPECT_EQ(bytes[176], 2);  // tonal
    EXPECT_EQ(bytes[177], 1);  // keep formants
    EXPECT_EQ(bytes[178], 1);  // muted
    EXPECT_EQ(bytes[4], 0) << "padding is cleared";

    quorl_warp_marker marker{};
    ASSERT_EQ(quorl_project_timeline_region_warp_at(project.get(), 0, 1, &marker), QUORL_STATUS_OK);
    EXPECT_EQ(marker.source_frame, 24000u);
    EXPECT_EQ(marker.tick, 960.0);
    // Two markers give valid indexes 0 and 1, so 2 is the first one refused. The pitch edit reader
    // is held to the same limit below, and also to a clip index past the last clip.
    EXPECT_EQ(quorl_project_timeline_region_warp_at(project.get(), 0, 2, &marker), QUORL_STATUS_NOT_FOUND);
    quorl_pitch_edit edit{};
    ASSERT_EQ(quorl_project_timeline_region_pitch_edit_at(project.get(), 0, 0, &edit), QUORL_STATUS_OK);
    EXPECT_EQ(edit.start, 10u);
    EXPECT_EQ(edit.end, 20u);
    EXPECT_EQ(edit.centre, 60.5);
    EXPECT_EQ(edit.vibrato, 1.5);
    EXPECT_EQ(edit.transition, 7u);
    EXPECT_EQ(quorl_project_timeline_region_pitch_edit_at(project.get(), 0, 1, &edit), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_project_timeline_region_pitch_edit_at(project.get(), 1, 0, &edit), QUORL_STATUS_NOT_FOUND);
}

// Covers three cases for a reader that keeps views between calls: nothing changed, a valid change,
// and a state that can't be turned into views.
TEST_F(ClipCalls, RegionViewsFollowTheRevisionAndKeepTheLastConsistentState) {
    add(clip("c", "src", 0, 0, 1000));
    quorl_region_view first{};
    ASSERT_EQ(quorl_project_timeline_region_at(project.get(), 0, &first), QUORL_STATUS_OK);
    quorl_region_view again{};
    ASSERT_EQ(quorl_project_timeline_region_at(project.get(), 0, &again), QUORL_STATUS_OK);
    // This compares the addresses of the text and not its characters. Equal addresses show that
    // the second read reused the stored views, so a caller may hold the pointer while the project
    // stays unchanged.
    EXPECT_EQ(again.id.data, first.id.data) << "no change, no rebuild: earlier views stay valid";

    AudioRegion moved = region(state(), "c");
    moved.start = 777;
    // The change is applied without an explicit republish, so the next read has to notice the new
    // revision by itself.
    apply(UpdateAudioRegion{moved});
    ASSERT_EQ(quorl_project_timeline_region_at(project.get(), 0, &again), QUORL_STATUS_OK);
    EXPECT_EQ(again.start, 777u);

    // A state whose clip names a missing source (a restore is not checked) keeps the views.
    ProjectState broken = state();
    AudioRegion orphan = clip("orphan", "gone", 0, 0, 10);
    broken.regions.push_back(orphan);
    ASSERT_EQ(project->service.restore(project->principal, broken).status, 0);
    // The restored state holds two clips, but the count stays at 1 because the views still
    // describe the last state that could be shown. The start of 777 below confirms that it is the
    // moved clip and not the one first added.
    EXPECT_EQ(quorl_project_timeline_region_count(project.get()), 1u);
    ASSERT_EQ(quorl_project_timeline_region_at(project.get(), 0, &again), QUORL_STATUS_OK);
    EXPECT_EQ(again.start, 777u);
    EXPECT_FALSE(quorl::interface::republish(*project, false)) << "a broken state is not published";
}

// Whichever way a state's clips came from those last found viewable (a few changed, many
// changed, some put in or taken out, all rebuilt), one naming a missing track or source
// keeps it from being published, and the viewable state after it is published again.
TEST_F(ClipCalls, AClipNamingAMissingTrackOrSourceIsFoundHoweverTheClipsChanged) {
    // 120 clips of 500 frames, one every 1000 frames, make a list long enough for a few changes to
    // differ clearly from a full rebuild.
    ProjectState good = state();
    for (int i = 0; i < 120; ++i)
        good.regions.push_back(clip("c" + std::to_string(i), "src", 1000u * static_cast<std::uint64_t>(i), 0, 500));
    ASSERT_EQ(project->service.restore(project->principal, good).status, 0);
    ASSERT_TRUE(quorl::interface::republish(*project, false));
    // Reading the state back makes the service's own copy the starting point, so every broken
    // variant below is derived from the state that was just published.
    good = state();

    struct Case {
        const char* name;
        std::function<void(ProjectState&)> breakIt;
    };
    const std::vector<Case> cases{
        {"one clip names a missing source", [](ProjectState& s) { s.regions[70].assetId = EntityId("gone"); }},
        {"one of five changed clips names a missing track",
         [](ProjectState& s) {
             // Four harmless gain changes surround the bad one, so the search has to look at every
             // changed clip and can't stop at the first. The clip that breaks the state is the
             // last in the list, at index 119.
             for (const std::size_t at : {3u, 30u, 60u, 90u}) s.regions[at].gainDB = -1.0;
             s.regions[119].trackId = EntityId("gone");
         }},
        {"a clip taken out and one naming a missing source put in",
         [](ProjectState& s) {
             // One clip out and one in keeps the count at 120, so comparing lengths alone would
             // miss the change. The clips between positions 10 and 50 also shift by one.
             s.regions.erase(s.regions.cbegin() + 10);
             s.regions.insert(s.regions.cbegin() + 50, clip("orphan", "gone", 0, 0, 10));
         }},
        {"every clip rebuilt, one naming a missing track",
         [](ProjectState& s) {
             // Going through a plain vector and assigning it back replaces the whole list, unlike
             // the edits in place above. Only clip 40 differs in content.
             std::vector<AudioRegion> all = s.regions.toVector();
             all[40].trackId = EntityId("gone");
             s.regions = std::move(all);
         }},
    };
    // Each round restores the good state at its end, so the next case starts from clips last found
    // viewable and the cases don't build on each other. Publishing it again also shows that a
    // refusal leaves nothing behind that blocks a later valid state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectState broken = good;
        c.breakIt(broken);
        ASSERT_EQ(project->service.restore(project->principal, broken).status, 0);
        EXPECT_FALSE(quorl::interface::republish(*project, false));
        ASSERT_EQ(project->service.restore(project->principal, good).status, 0);
        EXPECT_TRUE(quorl::interface::republish(*project, false));
    }
}

TEST_F(ClipCalls, PitchEditsCommitOneUpdateAndAnEmptyListClears) {
    add(clip("c", "src", 0, 0, 48000));
    const std::uint64_t before = revision();
    // The second note starts at frame 2000, where the first one ends. Ends are exclusive, so
    // touching notes don't overlap.
    ASSERT_EQ(setPitchEdits({{100, 2000, 69.0, 2.0, 0.5, 1.0, 0}, {2000, 4000, 70.0, -1.0, 0.0, 0.0, 10}}),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(result.revision, before + 1);
    ASSERT_EQ(region(state(), "c").pitchEdits.size(), 2u);
    EXPECT_EQ(region(state(), "c").pitchEdits[1].transition, 10u);

    // The same list again is still a step.
    ASSERT_EQ(setPitchEdits({{100, 2000, 69.0, 2.0, 0.5, 1.0, 0}, {2000, 4000, 70.0, -1.0, 0.0, 0.0, 10}}),
              QUORL_STATUS_OK);
    EXPECT_EQ(result.revision, before + 2);

    // A null array is accepted here because the count is 0. With a count of 1 the same null is
    // refused, as a row of the argument table checks.
    ASSERT_EQ(quorl_project_set_region_pitch_edits(project.get(), revision(), "c", nullptr, 0, "clear", &result),
              QUORL_STATUS_OK);
    EXPECT_TRUE(region(state(), "c").pitchEdits.empty());
}

// One list of edits with its expected outcome. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores.
struct PitchCase {
    const char* name;
    std::vector<quorl_pitch_edit> edits;
    const char* message;  // null: accepted
};

class PitchEditChecks : public ClipCalls, public ::testing::WithParamInterface<PitchCase> {};

// A refused list must leave the revision as it was, which shows that the check runs before
// anything is committed. Comparing the exact message shows which rule fired when a list breaks
// more than one.
TEST_P(PitchEditChecks, RefuseWithTheFirstFailingRuleInOrder) {
    add(clip("c", "src", 0, 0, 48000));
    const PitchCase& c = GetParam();
    const std::uint64_t before = revision();
    const quorl_status status = setPitchEdits(c.edits);
    if (c.message == nullptr) {
        EXPECT_EQ(status, QUORL_STATUS_OK) << result.message;
    } else {
        EXPECT_EQ(status, QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(revision(), before);
    }
}

// Builds an edit that changes nothing about the pitch: no shift, no straightening and the vibrato
// kept in full at 1.0. A row that uses it can fail only on its range or its order.
quorl_pitch_edit note(std::uint64_t start, std::uint64_t end) {
    return {start, end, 60.0, 0.0, 0.0, 1.0, 0};
}

// Makes back-to-back notes of 10 frames, so neither order nor overlap gets in the way. With 4096
// notes the last one ends at frame 40960, inside the 48000 frames of the source, which leaves the
// count as the only limit being tried.
std::vector<quorl_pitch_edit> many(std::size_t count) {
    std::vector<quorl_pitch_edit> edits;
    for (std::size_t i = 0; i < count; ++i) edits.push_back(note(i * 10, i * 10 + 10));
    return edits;
}

// Limits come in pairs, the last accepted value and the first refused: an end at 48000 and 48001,
// or a glide of 49000 and 49001 on a note of 1000 frames, which is the note's length plus 48000.
// The NaN rows are there because every ordered comparison with NaN is false, so a check written
// only as "greater than the limit" would let it through.
INSTANTIATE_TEST_SUITE_P(
    Rules, PitchEditChecks,
    ::testing::Values(
        PitchCase{"Touching", {note(0, 100), note(100, 200)}, nullptr},
        PitchCase{"Overlapping", {note(0, 100), note(99, 200)}, "Pitch edits must be in order, not overlapping"},
        PitchCase{"EndAtSourceEnd", {note(0, 48000)}, nullptr},
        PitchCase{"EndPastSource", {note(0, 48001)}, "A pitch edit's note is out of range"},
        PitchCase{"Empty", {note(10, 10)}, "A pitch edit's note is out of range"},
        PitchCase{"CentreNan", {{0, 10, kNaN, 0.0, 0.0, 1.0, 0}}, "A pitch edit's note is out of range"},
        // The range of a later record is looked at before the order, its centre after.
        PitchCase{"RangeBeforeOrder", {note(0, 100), note(50, 48001)}, "A pitch edit's note is out of range"},
        PitchCase{"OrderBeforeCentre",
                  {note(0, 100), {50, 200, kNaN, 0.0, 0.0, 1.0, 0}},
                  "Pitch edits must be in order, not overlapping"},
        PitchCase{"ShiftUp24", {{0, 10, 60.0, 24.0, 0.0, 1.0, 0}}, nullptr},
        PitchCase{"ShiftDown24", {{0, 10, 60.0, -24.0, 0.0, 1.0, 0}}, nullptr},
        PitchCase{"Shift24AndAHalf", {{0, 10, 60.0, 24.5, 0.0, 1.0, 0}}, "A note moves at most 24 semitones"},
        PitchCase{"ShiftNan", {{0, 10, 60.0, kNaN, 0.0, 1.0, 0}}, "A note moves at most 24 semitones"},
        PitchCase{"StraightenOneVibratoTwo", {{0, 10, 60.0, 0.0, 1.0, 2.0, 0}}, nullptr},
        PitchCase{"StraightenPastOne", {{0, 10, 60.0, 0.0, 1.01, 1.0, 0}}, "Straightening is 0 to 100%"},
        PitchCase{"VibratoPastTwo", {{0, 10, 60.0, 0.0, 0.0, 2.01, 0}}, "Vibrato is kept 0 to 200%"},
        PitchCase{"GlideOneSecondLonger", {{0, 1000, 60.0, 0.0, 0.0, 1.0, 49000}}, nullptr},
        PitchCase{"GlideTooLong", {{0, 1000, 60.0, 0.0, 0.0, 1.0, 49001}}, "A pitch edit's glide is too long"},
        PitchCase{"FourThousandNinetySix", many(4096), nullptr},
        // Refused before any record is looked at: the last one here is out of range too.
        PitchCase{"FourThousandNinetySeven", many(4097), "A clip has at most 4096 pitch edits"}),
    [](const auto& info) { return std::string(info.param.name); });

// Argument refusals of every reader and edit call, one per row: the call and what it returns.
struct Refusal {
    const char* name;
    std::function<std::uint64_t(quorl_project*)> call;
    std::uint64_t expected;
};

class ArgumentRefusals : public ClipCalls, public ::testing::WithParamInterface<Refusal> {};

// The clip has no warp markers or pitch edits and is the only one, so index 1 is past the end and
// marker 0 of clip 0 doesn't exist. The revision check covers the editing calls, which could
// otherwise refuse and still commit.
TEST_P(ArgumentRefusals, AnswerWithoutTouchingTheProject) {
    add(clip("c", "src", 0, 0, 1000));
    const std::uint64_t before = revision();
    EXPECT_EQ(GetParam().call(project.get()), GetParam().expected);
    EXPECT_EQ(revision(), before);
}

// A complete edit of frames 0 to 100, with the start left at zero by the initialiser. Each row
// then spoils one thing, such as the path, the operation or the clip, so the refusal can be traced
// to it.
quorl_audio_edit gainEdit() {
    quorl_audio_edit edit{};
    edit.operation = 5;
    edit.end = 100;
    edit.amount = -6.0;
    return edit;
}

// Outputs shared by the rows. They live at namespace scope so that the lambdas can use them
// without a capture, and no row reads what is left in them.
quorl_result scratch{};
quorl_region_view viewOut{};
quorl_warp_marker markerOut{};
quorl_pitch_edit editOut{};
quorl_waveform_point points[4];
// Only 16 values long, so the rows asking for 8193 columns or 1025 rows depend on the refusal
// coming before any write.
float values[16];
std::uint64_t frames[4];
std::uint64_t count = 0;
double tempo = 0.0;
const quorl_pitch_edit someEdit{0, 10, 60.0, 0.0, 0.0, 1.0, 0};

// The table is built before any project exists, so rows that need a base revision pass a literal
// 1. A 6 is the answer that the view test knows as QUORL_STATUS_NOT_FOUND, for example for a clip
// index past the end.
INSTANTIATE_TEST_SUITE_P(
    Calls, ArgumentRefusals,
    ::testing::Values(
        Refusal{"RegionCountNull", [](quorl_project*) { return quorl_project_timeline_region_count(nullptr); }, 0},
        Refusal{"RegionAtNull", [](quorl_project*) { return quorl_project_timeline_region_at(nullptr, 0, &viewOut); },
                6},
        Refusal{"RegionAtNoRecord", [](quorl_project* p) { return quorl_project_timeline_region_at(p, 0, nullptr); },
                6},
        Refusal{"RegionAtPastEnd", [](quorl_project* p) { return quorl_project_timeline_region_at(p, 1, &viewOut); },
                6},
        Refusal{"WarpAtNoMarkers",
                [](quorl_project* p) { return quorl_project_timeline_region_warp_at(p, 0, 0, &markerOut); }, 6},
        Refusal{"PitchEditAtNull",
                [](quorl_project*) { return quorl_project_timeline_region_pitch_edit_at(nullptr, 0, 0, &editOut); }, 6},
        Refusal{"PitchEditsNoKey",
                [](quorl_project* p) { return quorl_project_set_region_pitch_edits(p, 1, "c", &someEdit, 1, "", &scratch); },
                1},
        Refusal{"PitchEditsNullArray",
                [](quorl_project* p) { return quorl_project_set_region_pitch_edits(p, 1, "c", nullptr, 1, "k", &scratch); },
                1},
        Refusal{"PitchEditsUnknownClip",
                [](quorl_project* p) {
                    // The edit and the key are both acceptable here, so the unknown clip is the
                    // only reason left to refuse.
                    return quorl_project_set_region_pitch_edits(p, 1, "nope", &someEdit, 1, "k", &scratch);
                },
                6},
        Refusal{"AudioEditNoPath",
                [](quorl_project* p) {
                    const quorl_audio_edit e = gainEdit();
                    return quorl_project_edit_region_audio(p, 1, "c", &e, "", "k", &scratch);
                },
                1},
        Refusal{"AudioEditOperationTen",
                [](quorl_project* p) {
                    quorl_audio_edit e = gainEdit();
                    e.operation = 10;
                    return quorl_project_edit_region_audio(p, 1, "c", &e, "/tmp/x.wav", "k", &scratch);
                },
                1},
        Refusal{"AudioEditNoEdit",
                [](quorl_project* p) { return quorl_project_edit_region_audio(p, 1, "c", nullptr, "/tmp/x.wav", "k", &scratch); },
                1},
        Refusal{"AudioEditUnknownClip",
                [](quorl_project* p) {
                    const quorl_audio_edit e = gainEdit();
                    return quorl_project_edit_region_audio(p, 1, "nope", &e, "/tmp/x.wav", "k", &scratch);
                },
                6},
        Refusal{"WaveformCountEmptyId", [](quorl_project* p) { return quorl_project_source_waveform_count(p, ""); }, 0},
        Refusal{"WaveformCountUnknown", [](quorl_project* p) { return quorl_project_source_waveform_count(p, "x"); }, 0},
        Refusal{"WaveformCopyNullArray",
                [](quorl_project* p) { return quorl_project_source_waveform_copy(p, "src", nullptr, 2, &count); }, 1},
        Refusal{"WaveformCopyUnknown",
                [](quorl_project* p) { return quorl_project_source_waveform_copy(p, "x", points, 4, &count); }, 6},
        Refusal{"PeaksZeroFramesPerPoint",
                [](quorl_project* p) { return quorl_project_source_peaks(p, "src", 0, 0, points, 4, &count); }, 1},
        Refusal{"PeaksUnknown",
                [](quorl_project* p) { return quorl_project_source_peaks(p, "x", 0, 10, points, 4, &count); }, 6},
        Refusal{"SpectrogramNullValues",
                [](quorl_project* p) { return quorl_project_spectrogram(p, "src", 0, 10, 1, 1, nullptr); }, 1},
        Refusal{"Spectrogram8193Columns",
                [](quorl_project* p) { return quorl_project_spectrogram(p, "src", 0, 10, 8193, 1, values); }, 1},
        Refusal{"Spectrogram1025Rows",
                [](quorl_project* p) { return quorl_project_spectrogram(p, "src", 0, 10, 1, 1025, values); }, 1},
        Refusal{"SpectrogramZeroRows",
                [](quorl_project* p) { return quorl_project_spectrogram(p, "src", 0, 10, 1, 0, values); }, 1},
        Refusal{"SpectrogramUnknown",
                [](quorl_project* p) { return quorl_project_spectrogram(p, "x", 0, 10, 1, 1, values); }, 6},
        Refusal{"OnsetsNoCount",
                [](quorl_project* p) { return quorl_project_source_onsets(p, "src", 0, 10, frames, 4, nullptr); }, 1},
        Refusal{"OnsetsUnknown",
                [](quorl_project* p) { return quorl_project_source_onsets(p, "x", 0, 10, frames, 4, &count); }, 6},
        Refusal{"TempoNoOutput",
                [](quorl_project* p) {
                    // All three outputs are null, which leaves nothing to answer. The row after
                    // this one passes a single output and gets as far as looking up the source, so
                    // one is enough.
                    return quorl_project_source_tempo(p, "src", 0, 10, nullptr, nullptr, nullptr, 120.0);
                },
                1},
        Refusal{"TempoUnknown",
                [](quorl_project* p) { return quorl_project_source_tempo(p, "x", 0, 10, &tempo, nullptr, nullptr, 0.0); },
                6},
        Refusal{"PitchAnalysisUnknown", [](quorl_project* p) { return quorl_project_request_pitch_analysis(p, "x"); },
                3},
        Refusal{"PitchAnalysisNull", [](quorl_project*) { return quorl_project_request_pitch_analysis(nullptr, "src"); },
                3},
        Refusal{"PitchFramesNotReady",
                [](quorl_project* p) { return quorl_project_pitch_analysis_frames(p, "src", nullptr, nullptr, 0); }, 0},
        Refusal{"PollWarpsNull", [](quorl_project*) { return quorl_project_poll_warps(nullptr); }, 0},
        Refusal{"WarpRenderingEmptyId", [](quorl_project* p) { return quorl_project_region_warp_rendering(p, ""); },
                0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
