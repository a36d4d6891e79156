// The MIDI clip and note methods through the real table, and the refusals of every method of
// the track and MIDI groups: each with its exact message, none changing the project.

#include "tests/studio/model/api/EditMethodsFixture.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// An instrument track "Keys" with a one-bar clip (3840 ticks) whose source holds
// the note "n1" (pitch 60 at 0, 480 long, with a slide), an audio track and a bus.
class MidiMethods : public EditMethodsFixture {
protected:
    // The base fixture must run first because it provides the session used here. IDs are made at
    // run time, so they are kept in members for the tests and for fill().
    void SetUp() override {
        EditMethodsFixture::SetUp();
        keys = *session->tracks().addTrack(NewTrack::instrument, std::string("Keys"));
        voice = *session->tracks().addTrack(NewTrack::audio);
        bus = *session->tracks().addTrack(NewTrack::bus);
        clip = *session->notes().createMidiClip(keys, 0, 3840, false);
        NoteWrite note{"n1", 60, 90, 0, 480, std::vector<PitchPoint>{{0, 0.0, 0.0}, {240, 2.0, 0.0}}};
        // The note is committed with the origin "ui", so this step can't satisfy
        // expectClientStep(), which wants the API's origin. If the commit fails, the fatal
        // assertion keeps the test body from running.
        ASSERT_TRUE(session->commit("Note", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source().id, {note}, {}, base);
        }));
    }
    // Follows the clip to its source on every call, so it shows the state after the latest edit.
    // The clip must exist, as neither lookup is checked. A test that compares before and after has
    // to take a copy first.
    const MidiSource& source() const {
        return *session->state().midiSource(session->state().midiClip(clip)->sourceID);
    }
    // Gives nullptr for an unknown ID, so tests assert on the result before they read through it
    // where the note may be absent. Look the note up again after an edit instead of keeping the
    // pointer.
    const MidiNote* note(const std::string& id) const {
        for (const MidiNote& each : source().notes.notes())
            if (each.id == id) return &each;
        return nullptr;
    }
    // Case tables are built before any fixture is set up and can't know the IDs, so they carry
    // placeholders that are replaced here, inside the running test.
    json fill(const std::string& text) const {
        return EditMethodsFixture::fill(text, {{"$T", keys}, {"$A", voice}, {"$B", bus}, {"$C", clip}});
    }
    // Checks the origin as well as the label, since a step with the right name could still have
    // been made by something other than the API client.
    void expectClientStep(const std::string& label) const {
        EXPECT_EQ(head().label, label);
        EXPECT_EQ(head().origin, "api:ci") << head().label;
    }
    std::string keys, voice, bus, clip;
};

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    std::string method;
    std::string params; // "$T" keys, "$A" audio track, "$B" bus, "$C" the clip, "$nan" a NaN
    // The whole refusal text: the error code, a colon and the message, compared exactly.
    std::string expected;
};

// Joins the prepared project with one table row, so every row runs as its own test on a freshly
// built project.
class EditRefusals : public MidiMethods, public testing::WithParamInterface<RefusalCase> {};

TEST_P(EditRefusals, NameTheFaultAndChangeNothing) {
    const RefusalCase& c = GetParam();
    const auto revision = session->state().revision;
    const auto before = steps();
    // This must be a copy. A reference would follow the state and compare equal to itself even if
    // the refused call had changed the notes.
    const MidiSource held = source();
    EXPECT_EQ(refusal(c.method, fill(c.params)), c.expected) << c.params;
    // The revision and the step count are checked separately, so a change that made no step would
    // still be noticed.
    EXPECT_EQ(session->state().revision, revision);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(source(), held);
    EXPECT_FALSE(session->clientEdit());
}

// One message covers every range fault of a note, and the check sees converted values. Pitch,
// start and length are rounded: 127.5 becomes 128, -0.5 becomes -1 and 0.4 becomes 0, all refused.
// Velocity is cut off instead, so 0.9 becomes 0, and false counts as 0 too. A pitch that is no
// number or is far too large has its own message.
const std::string notes = "invalidParams: Notes need pitch 0\u2013127, velocity 1\u2013127, start 0 or more and length more than 0";
// Checked after rounding as well: a length of 0.4 becomes 0 and a start of -0.5 becomes -1, so
// both are refused.
const std::string ticks = "invalidParams: startTicks is 0 or more, lengthTicks more than 0";
// The limit applies to the rounded number, so 129.5 becomes 130 and is refused like 130 itself.
const std::string controllerRange = "invalidParams: controller must be 0-129";

// Rows with two faults pin the order of the checks: a bus is refused before its bad ticks, @master
// is named before the unknown ID after it, and an unknown track comes before a bad name. The index
// 9223372036854775808.0 is 2 to the power 63, the first value too large for a signed 64-bit
// integer. Messages starting with "failed:" concern well-formed requests whose content is refused.
// Tests are named by their position, so a row inserted in the middle renames all that follow.
INSTANTIATE_TEST_SUITE_P(
    Readers, EditRefusals,
    testing::Values(
        RefusalCase{"track.duplicate", R"({"id": ""})", "invalidParams: \u201Cid\u201D must be a string"},
        RefusalCase{"track.move", R"({"id": "$T", "index": true})", "invalidParams: \u201Cindex\u201D must be a number"},
        RefusalCase{"track.move", R"({"id": "$T", "index": "$nan"})", "invalidParams: \u201Cindex\u201D must be a number"},
        RefusalCase{"track.move", R"({"id": "$T", "index": 1e300})", "invalidParams: \u201Cindex\u201D is out of range"},
        RefusalCase{"track.move", R"({"id": "$T", "index": 9223372036854775808.0})",
                    "invalidParams: \u201Cindex\u201D is out of range"},
        RefusalCase{"track.move", R"({"id": "$T", "index": -0.5})", "invalidParams: index must be 0 or more"},
        RefusalCase{"track.freeze", R"({"id": "$T", "frozen": 1})", "invalidParams: \u201Cfrozen\u201D must be true or false"},
        RefusalCase{"track.add", R"({"kind": 5})", "invalidParams: \u201Ckind\u201D must be a string"},
        RefusalCase{"track.add", R"({"label": 5})", "invalidParams: \u201Clabel\u201D must be a string"},
        RefusalCase{"track.remove", R"({"ids": "$T"})", "invalidParams: \u201Cids\u201D must be an array of strings"},
        RefusalCase{"track.remove", R"({"ids": ["$T", "@master", "gone"]})", "notFound: Unknown track @master"},
        RefusalCase{"track.group", R"({"ids": ["gone"], "name": 3})", "notFound: Unknown track gone"},
        RefusalCase{"midi.createClip", R"({"trackId": "@master", "startTicks": 0, "lengthTicks": 1})",
                    "notFound: Unknown track @master"},
        RefusalCase{"midi.createClip", R"({"trackId": "$B", "startTicks": -5, "lengthTicks": 0})",
                    "invalidParams: MIDI clips go on tracks, not buses"},
        RefusalCase{"midi.createClip", R"({"trackId": "$T", "startTicks": 0, "lengthTicks": 0.4})", ticks},
        RefusalCase{"midi.createClip", R"({"trackId": "$T", "startTicks": -0.5, "lengthTicks": 1})", ticks},
        RefusalCase{"midi.createClip", R"({"trackId": "$T", "startTicks": "$nan", "lengthTicks": 1})",
                    "invalidParams: \u201CstartTicks\u201D must be a number"},
        RefusalCase{"midi.createClip", R"({"trackId": "$T", "startTicks": 0, "lengthTicks": -1e300})",
                    "invalidParams: \u201ClengthTicks\u201D is out of range"},
        RefusalCase{"midi.writeNotes", R"({"clipId": "gone"})", "notFound: Unknown MIDI clip gone"},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": 127.5, "start": 0, "length": 1}]})", notes},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": 60, "velocity": 0.9, "start": 0, "length": 1}]})", notes},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": 60, "velocity": false, "start": 0, "length": 1}]})", notes},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": 60, "start": -0.5, "length": 1}]})", notes},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": 60, "start": 0, "length": 0.4}]})", notes},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": 60, "start": 0, "length": 1}, {"pitch": 1e300, "start": 0, "length": 1}]})",
                    "invalidParams: \u201Cpitch\u201D is out of range"},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": true, "start": 0, "length": 1}]})",
                    "invalidParams: \u201Cpitch\u201D must be a number"},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"start": 0, "length": 1}]})",
                    "invalidParams: \u201Cpitch\u201D must be a number"},
        // The slide is read first, so its fault is named though the pitch is missing too.
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"slide": [{"tick": 0}]}]})",
                    "invalidParams: \u201Csemitones\u201D must be a number"},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"pitch": 60, "start": 0, "length": 1}], "remove": ["nobody"]})",
                    "failed: MIDI note does not exist"},
        RefusalCase{"midi.writeNotes", R"({"clipId": "$C", "notes": [{"id": "", "pitch": 60, "start": 0, "length": 1}]})",
                    "failed: Every note needs an ID"},
        RefusalCase{"midi.setMuted", R"({"clipId": "$C", "ids": ["n1"]})", "invalidParams: muted must be true or false"},
        RefusalCase{"midi.setMuted", R"({"clipId": "$C", "ids": ["n1", "n9"], "muted": true})", "notFound: No note n9 in that clip"},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 130})", controllerRange},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 129.5})", controllerRange},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": -1})", controllerRange},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 1, "points": [{"tick": 0}]})",
                    "invalidParams: \u201Cvalue\u201D must be a number"},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 1, "points": [{"tick": 0, "value": 128}]})",
                    "failed: A controller value is out of range"},
        // Negative values and ticks would reach the engine raised to 0; the model's words instead.
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 1, "points": [{"tick": 0, "value": -5}]})",
                    "failed: A controller value is out of range"},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 128, "points": [{"tick": -1, "value": 8192}]})",
                    "failed: A controller point is outside its source"},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 7, "points": [{"tick": 3840, "value": 1}]})",
                    "failed: A controller point is outside its source"},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 7, "points": [{"tick": 5, "value": 1}, {"tick": 5, "value": 2}, {"tick": 5, "value": 3}]})",
                    "failed: A tick holds at most two controller points"},
        RefusalCase{"midi.setController", R"({"clipId": "$C", "controller": 7, "points": [{"tick": 5, "value": 1, "curve": 2}]})",
                    "failed: A controller curve is out of range"},
        RefusalCase{"midi.quantize", R"({"clipId": "$C", "grid": 7})",
                    "invalidParams: grid must divide a whole note evenly (1\u2013128: 4, 8, 16, 32, 12, 24\u2026)"},
        RefusalCase{"midi.quantize", R"({"clipId": "$C", "grid": 16, "noteIds": ["n1", "n2"]})", "notFound: No note n2 in that clip"},
        RefusalCase{"midi.quantize", R"({"clipId": "$C", "grid": 16, "ends": 1})",
                    "invalidParams: \u201Cends\u201D must be true or false"}),
    [](const auto& info) { return std::to_string(info.index); });

// ---------------------------------------------------------------- clips and notes

TEST_F(MidiMethods, CreateClipRoundsItsTicksAndIsTheClientsStep) {
    // A start of -0.4 rounds to 0 and is accepted, while the -0.5 in the refusal table rounds to
    // -1. A length written as 1920.0 counts as a whole number.
    const json reply = ok("midi.createClip", {{"trackId", keys}, {"startTicks", -0.4}, {"lengthTicks", 1920.0}});
    const std::string id = reply.at("id");
    // Searching backwards from position 0 can match only at the very start, so this tests for the
    // prefix.
    EXPECT_EQ(id.rfind("clip-", 0), 0u) << id;
    expectPositioned(reply);
    const MidiClip* made = session->state().midiClip(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->startTicks, 0);
    EXPECT_EQ(made->lengthTicks, 1920);
    // The notes belong to a source and the clip only refers to it by ID, so a new clip brings a
    // new source.
    EXPECT_EQ(made->sourceID.rfind("midi-source-", 0), 0u);
    expectClientStep("New MIDI Clip");
    // A label in the request replaces the default name of the step.
    ok("midi.createClip", {{"trackId", keys}, {"startTicks", 7680}, {"lengthTicks", 960}, {"label", "Intro"}});
    expectClientStep("Intro");
}

// Declared ahead because the two types need each other: a case's check takes the fixture, and the
// fixture is parameterized by the case. A reference to the incomplete type is enough for the
// function's signature.
class NoteWrites;
struct WriteCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    std::string name;
    std::string params;
    // Whether the call makes a step. False stands for requests that succeed but leave nothing to
    // write or remove.
    bool commits;
    // Runs after the common checks, with the project as the call left it.
    std::function<void(const NoteWrites&, const json& reply)> check;
};

// The checks are lambdas outside the class and can't reach the protected helpers, so these two
// public methods pass them on.
class NoteWrites : public MidiMethods, public testing::WithParamInterface<WriteCase> {
public:
    const MidiNote* find(const std::string& id) const { return note(id); }
    const MidiSource& held() const { return source(); }
};

TEST_P(NoteWrites, FollowTheNoteRules) {
    const WriteCase& c = GetParam();
    const auto before = steps();
    const json reply = ok("midi.writeNotes", fill(c.params));
    ASSERT_TRUE(reply.is_object());
    expectPositioned(reply);
    // However many notes a call writes, it makes one step, so one undo takes the whole call back.
    EXPECT_EQ(steps(), before + (c.commits ? 1 : 0));
    if (c.commits) expectClientStep("Edit Notes");
    // A fatal assertion inside the check leaves only the check itself, so nothing that depends on
    // it should follow here.
    c.check(*this, reply);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, NoteWrites,
    testing::Values(
        WriteCase{"VelocityTruncatesAndDefaults",
                  R"({"clipId": "$C", "notes": [{"id": "a", "pitch": 61.5, "velocity": 127.9, "start": 10.5, "length": 20},
                                                {"id": "b", "pitch": 62, "start": 0, "length": 1},
                                                {"id": "c", "pitch": 63, "velocity": "loud", "start": 0, "length": 1},
                                                {"id": "d", "pitch": 64, "velocity": true, "start": 0, "length": 1}]})",
                  true,
                  [](const NoteWrites&, const json& reply) {
                      // The call succeeding is the proof of truncation: 127.9 is cut to 127,
                      // whereas rounding would give 128 and a refusal. A missing velocity, a text
                      // and true are accepted too. IDs come back in the order given.
                      EXPECT_EQ(reply.at("written"), json({"a", "b", "c", "d"}));
                      EXPECT_EQ(reply.at("removed"), json::array());
                  }},
        WriteCase{"NewNotesGetIdsInTheirPlace",
                  R"({"clipId": "$C", "notes": [{"id": "x", "pitch": 60, "start": 0, "length": 1}, {"pitch": 61, "start": 0, "length": 1}, {"id": 5, "pitch": 62, "start": 0, "length": 1}]})",
                  true,
                  [](const NoteWrites& w, const json& reply) {
                      const auto& written = reply.at("written");
                      ASSERT_EQ(written.size(), 3u);
                      EXPECT_EQ(written[0], "x");
                      // The second note has no ID and the third has the number 5 for one; both get
                      // a generated ID, and the reply keeps them at their places so that a client
                      // can match them up.
                      for (const std::size_t i : {1u, 2u}) {
                          const std::string id = written[i];
                          EXPECT_EQ(id.rfind("note-", 0), 0u) << id;
                          EXPECT_EQ(id.size(), 5u + 36u) << id;
                      }
                      EXPECT_NE(written[1], written[2]);
                      // The three written notes and "n1" from the setup: writing adds to the notes
                      // and doesn't replace the list.
                      EXPECT_EQ(w.held().notes.notes().size(), 4u);
                  }},
        WriteCase{"AnEmptySlideRemovesItAndNoSlideKeepsIt",
                  R"({"clipId": "$C", "notes": [{"id": "n1", "pitch": 61, "start": 0, "length": 480, "slide": []},
                                                {"id": "k", "pitch": 62, "start": 0, "length": 480, "slide": [{"tick": 10.5, "semitones": -1.25}]}]})",
                  true,
                  [](const NoteWrites& w, const json&) {
                      ASSERT_NE(w.find("n1"), nullptr);
                      // An empty list is a request to clear the slide that the setup gave this
                      // note.
                      EXPECT_TRUE(w.find("n1")->bend.empty());
                      EXPECT_EQ(w.find("n1")->pitch, 61);
                      ASSERT_NE(w.find("k"), nullptr);
                      // The tick 10.5 is rounded to 11, the semitones keep their fraction, and the
                      // third value is 0.0 when the request gives none.
                      EXPECT_EQ(w.find("k")->bend, (std::vector<PitchPoint>{{11, -1.25, 0.0}}));
                  }},
        WriteCase{"NoSlideKeepsTheSlide",
                  R"({"clipId": "$C", "notes": [{"id": "n1", "pitch": 64, "start": 0, "length": 480, "slide": "none"}]})",
                  true,
                  [](const NoteWrites& w, const json&) {
                      const auto* n1 = w.find("n1");
                      ASSERT_NE(n1, nullptr);
                      EXPECT_EQ(n1->pitch, 64);
                      // A slide that is no list counts as not given, so the two points from the
                      // setup survive the change of pitch.
                      EXPECT_EQ(n1->bend.size(), 2u);
                  }},
        WriteCase{"ANotePastTheEndLengthensTheSource",
                  R"({"clipId": "$C", "notes": [{"id": "late", "pitch": 60, "start": 3800, "length": 480}]})", true,
                  [](const NoteWrites& w, const json&) {
                      // The note ends at 3800 + 480 = 4280, beyond the source's 3840 ticks, so the
                      // source grows to that end.
                      EXPECT_EQ(w.held().lengthTicks, 4280);
                  }},
        WriteCase{"NeitherNotesNorRemovalsCommitNothing", R"({"clipId": "$C"})", false,
                  [](const NoteWrites&, const json& reply) {
                      EXPECT_EQ(reply.at("written"), json::array());
                      EXPECT_EQ(reply.at("removed"), json::array());
                  }},
        WriteCase{"ASingleObjectIsNoList",
                  R"({"clipId": "$C", "notes": {"pitch": 60, "start": 0, "length": 1}, "remove": ["n1", 3]})", false,
                  [](const NoteWrites& w, const json& reply) {
                      // Values of the wrong shape count as absent and are not refused. That holds
                      // for the single object under notes, and for the removals too, where the 3
                      // spoils the list and "n1" stays.
                      EXPECT_EQ(reply.at("written"), json::array());
                      EXPECT_EQ(reply.at("removed"), json::array());
                      EXPECT_NE(w.find("n1"), nullptr);
                  }},
        WriteCase{"AListWithANonObjectIsNoList",
                  R"({"clipId": "$C", "notes": [{"pitch": 60, "start": 0, "length": 1}, 4]})", false,
                  [](const NoteWrites& w, const json&) {
                      // One entry that is no object voids the whole list, so the valid note before
                      // it isn't written either and only "n1" is left.
                      EXPECT_EQ(w.held().notes.notes().size(), 1u);
                  }}),
    [](const auto& info) { return info.param.name; });

TEST_F(MidiMethods, MuteChangesOnlyNotesInAnotherStateAndNamesTheStep) {
    const json reply = ok("midi.setMuted", {{"clipId", clip}, {"ids", {"n1"}}, {"muted", true}});
    EXPECT_EQ(reply.at("ids"), json({"n1"}));
    EXPECT_EQ(reply.at("muted"), true);
    expectPositioned(reply);
    EXPECT_TRUE(note("n1")->muted);
    expectClientStep("Mute Note");
    const auto before = steps();
    // Asking for the state the note already has succeeds but makes no step, so the undo history
    // gets no empty entries.
    ok("midi.setMuted", {{"clipId", clip}, {"ids", {"n1"}}, {"muted", true}});
    EXPECT_EQ(steps(), before) << "already muted";
    ok("midi.setMuted", {{"clipId", clip}, {"ids", {"n1"}}, {"muted", false}, {"label", "Hear it again"}});
    EXPECT_FALSE(note("n1")->muted);
    expectClientStep("Hear it again");
}

TEST_F(MidiMethods, ControllerLanesAreWrittenInTimeOrderAndRemovedWithoutPoints) {
    // The points are given out of order and with fractions: 100.5 becomes 101 and tick 0.4 becomes
    // 0. The two at tick 960 keep their given order, which matters because the value jumps from
    // the first to the second there.
    const json reply = ok("midi.setController",
                          {{"clipId", clip},
                           {"controller", 0.5}, // rounds to 1
                           {"points", {{{"tick", 960}, {"value", 100.5}}, {{"tick", 0.4}, {"value", 10}, {"curve", -0.5}},
                                       {{"tick", 960}, {"value", 20}}}}});
    EXPECT_EQ(reply.at("controller"), 1);
    EXPECT_EQ(reply.at("points"), 3);
    expectPositioned(reply);
    expectClientStep("Edit Mod Wheel");
    ASSERT_TRUE(source().controllers.contains(1));
    EXPECT_EQ(source().controllers.at(1),
              (std::vector<ControllerPoint>{{0, 10, -0.5}, {960, 101, 0.0}, {960, 20, 0.0}}))
        << "sorted by tick, given order kept on one tick";

    // A single object is no list: the lane goes, and the step is still made.
    const auto before = steps();
    // The braces decide the meaning: two levels after "points" build one object, while the three
    // levels in the calls below build a list holding one object.
    EXPECT_EQ(ok("midi.setController", {{"clipId", clip}, {"controller", 1}, {"points", {{"tick", 0}, {"value", 1}}}})
                  .at("points"),
              0);
    EXPECT_FALSE(source().controllers.contains(1));
    EXPECT_EQ(steps(), before + 1);
    expectClientStep("Edit Mod Wheel");
    ok("midi.setController", {{"clipId", clip}, {"controller", 20}, {"points", {{{"tick", 5}, {"value", 127}}}}});
    // Controller 1 has a name for its step label; controller 20 has none and appears by its
    // number.
    expectClientStep("Edit CC 20");
    ok("midi.setController",
       {{"clipId", clip}, {"controller", 128}, {"points", {{{"tick", 5}, {"value", 16383}}}}, {"label", "Bend"}});
    expectClientStep("Bend");
    // The value range depends on the controller: 128 takes 16383, while controller 1 is refused a
    // value of 128 in the table above.
    EXPECT_EQ(source().controllers.at(128), (std::vector<ControllerPoint>{{5, 16383, 0.0}}));
}

TEST_F(MidiMethods, QuantizeMovesNotesToTheGridOnce) {
    ok("midi.writeNotes", {{"clipId", clip}, {"notes", {{{"id", "off"}, {"pitch", 62}, {"start", 250}, {"length", 100}}}}});
    const auto before = steps();
    // At strength 0 no note moves, though the one at 250 is off the grid; the reply says so and no
    // step is made.
    EXPECT_FALSE(ok("midi.quantize", {{"clipId", clip}, {"grid", 16}, {"strength", 0}}).at("changed"));
    EXPECT_EQ(steps(), before);

    const json reply = ok("midi.quantize", {{"clipId", clip}, {"grid", 16}, {"noteIds", {"off"}}});
    EXPECT_EQ(reply.at("clipId"), clip);
    // The grid is a fraction of a whole note: 3840 ticks divided by 16 gives 240.
    EXPECT_EQ(reply.at("gridTicks"), 240);
    EXPECT_EQ(reply.at("changed"), true);
    expectPositioned(reply);
    // The nearest grid line to 250 is 240. Without ends only the start moves, so the length stays
    // at 100.
    EXPECT_EQ(note("off")->start, 240);
    EXPECT_EQ(note("off")->length, 100);
    expectClientStep("Quantize");

    const auto after = steps();
    // The grid of 240.9 is cut to 240, where the note already lies. Rounded to 241 it would have
    // moved the note and made a step.
    EXPECT_FALSE(ok("midi.quantize", {{"clipId", clip}, {"gridTicks", 240.9}}).at("changed")) << "already on the grid";
    EXPECT_EQ(steps(), after);
    // Null for noteIds means all notes, as leaving it out does. On a grid of 960 the start at 240
    // is nearer to 0 than to 960, so it goes to 0.
    ok("midi.quantize", {{"clipId", clip}, {"gridTicks", 960}, {"ends", true}, {"noteIds", nullptr}, {"label", "Tighten"}});
    EXPECT_EQ(note("off")->start, 0);
    expectClientStep("Tighten");
}

} // namespace
