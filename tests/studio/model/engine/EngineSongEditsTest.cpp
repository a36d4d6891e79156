/*
 * Checks song-wide edits against a real engine: tempo, meter, metadata, macros and automation. The
 * tests send an edit with the revision it is based on, then read the project back through state(),
 * or compare the returned error's kind and usually its whole sentence. Since an accepted edit
 * moves the project on, revision() is asked again before the next one, and steps() tells whether
 * an edit was recorded at all. Values that don't fit are clamped on the way in, so several cases
 * use numbers that would turn valid if they wrapped. The metadata table test needs no project and
 * compares two static views.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::studio::AutomationParameter;
using quorl::studio::AutomationPoint;
using quorl::studio::Engine;
using quorl::studio::EngineError;
using quorl::studio::MetadataField;
using quorl::studio::TempoChange;
using Kind = EngineError::Kind;

class EngineSongEdits : public EngineEditFixture {};

TEST_F(EngineSongEdits, TempoReachesTheClockAndTheEngineJudgesItsRange) {
    ASSERT_TRUE(engine->setTempo(96.5, revision()).ok());
    // Exact equality is meant here: 96.5 has an exact binary form, and the tempo must arrive
    // without rounding.
    EXPECT_EQ(state().clock.tempo(), 96.5);
    // 19.9 and 400.1 lie just outside the two ends of the range, 500 well beyond it.
    for (const double tempo : {500.0, 19.9, 400.1}) {
        const auto set = engine->setTempo(tempo, revision());
        ASSERT_FALSE(set.ok()) << tempo;
        EXPECT_EQ(set.error(), (EngineError{Kind::invalid, "Tempo must be finite and between 20 and 400 BPM"}));
    }
}

TEST_F(EngineSongEdits, TempoChangesStartAtTickOneAndCrossInTheirOrder) {
    struct Case {
        std::string name;
        std::vector<TempoChange> given;
        std::vector<TempoChange> kept; // empty with a refusal
        // Empty marks a case the engine must accept. The loop branches on this and not on kept,
        // because kept is also empty for the accepted "clears" case.
        std::string refusal;
    };
    // Ticks below 1 are raised to 1 before the order is judged. So 0 and -5 both come back as 1,
    // and "twoAtTickOne" is refused although 0 and 1 were given in rising order: they become 1 and
    // 1, which is not strictly increasing.
    const std::vector<Case> cases{
        {"tick0", {{0, 100.0, false}}, {{1, 100.0, false}}, ""},
        {"negative", {{-5, 90.0, true}}, {{1, 90.0, true}}, ""},
        {"justPast", {{2, 140.0, true}, {1920, 80.0, false}}, {{2, 140.0, true}, {1920, 80.0, false}}, ""},
        {"twoAtTickOne", {{0, 100.0, false}, {1, 110.0, false}}, {},
         "Tempo changes must be in strictly increasing time order"},
        {"unsorted", {{1920, 100.0, false}, {960, 110.0, false}}, {},
         "Tempo changes must be in strictly increasing time order"},
        {"clears", {}, {}, ""},
    };
    for (const auto& [name, given, kept, refusal] : cases) {
        const auto set = engine->setTempoChanges(given, revision());
        if (!refusal.empty()) {
            ASSERT_FALSE(set.ok()) << name;
            EXPECT_EQ(set.error(), (EngineError{Kind::invalid, refusal})) << name;
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, so error() is not asked of
        // a successful result.
        ASSERT_TRUE(set.ok()) << name << ": " << set.error().message;
        // The cases share one engine, so this also shows that a list replaces the one before it:
        // "justPast" must not still hold the change at tick 1 that "negative" left behind.
        EXPECT_EQ(state().clock.tempoChanges(), kept) << name;
    }
}

TEST_F(EngineSongEdits, MeterValuesAreClampedNotWrapped) {
    // One sentence covers both halves of the rule. 3/6 breaks just the denominator, as 6 is no
    // power of two, and 0/4 just the beats.
    const std::string rule = "Meter must use 1-32 beats and a power-of-two denominator";
    struct Case {
        // Wide enough to hold 65537 and 70000, which don't fit in 16 bits, so that the narrowing
        // happens inside the call under test.
        std::int64_t numerator, denominator;
        bool accepted;
    };
    // 65537 and 65540 would wrap to a valid 1 and 4; clamped to 65535 they are refused.
    for (const auto& [numerator, denominator, accepted] :
         std::vector<Case>{{7, 8, true}, {32, 32, true}, {-1, 70000, false}, {3, 6, false}, {65537, 4, false},
                           {4, 65540, false}, {0, 4, false}}) {
        const auto set = engine->setMeter(numerator, denominator, revision());
        ASSERT_EQ(set.ok(), accepted) << numerator << "/" << denominator;
        if (accepted) {
            const auto clock = state().clock;
            EXPECT_EQ(clock.numerator(), numerator);
            EXPECT_EQ(clock.denominator(), denominator);
        } else {
            EXPECT_EQ(set.error(), (EngineError{Kind::invalid, rule})) << numerator << "/" << denominator;
        }
    }
}

TEST(MetadataFields, AreTheEnginesTableReadOnce) {
    const auto& fields = Engine::metadataFields();
    // Addresses are compared because a table rebuilt with equal contents would pass a comparison
    // by value.
    EXPECT_EQ(&Engine::metadataFields(), &fields) << "the table is built once and kept";
    // The loop below runs over fields alone, so without this check a table that lacks the last
    // records would pass.
    ASSERT_EQ(fields.size(), quorl_metadata_field_count());
    EXPECT_EQ(fields.front().key, "title");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Zeroed anew on each pass, so nothing from the previous record can satisfy the
        // comparisons.
        quorl_metadata_field record{};
        ASSERT_EQ(quorl_metadata_field_at(i, &record), QUORL_STATUS_OK);
        EXPECT_EQ(fields[i].key, Engine::decode(record.key));
        // Compared as numbers: the enum's values have to stay equal to the codes in the C record.
        EXPECT_EQ(static_cast<int>(fields[i].kind), record.kind) << fields[i].key;
        EXPECT_EQ(fields[i].id3, Engine::decode(record.id3)) << fields[i].key;
        EXPECT_EQ(fields[i].bwf, Engine::decode(record.bwf)) << fields[i].key;
    }
}

// ---------------------------------------------------------------- metadata and macros

TEST_F(EngineSongEdits, MetadataReplacesTheSongsWholeWithPictureTypesClamped) {
    using quorl::studio::SongMetadata;
    SongMetadata metadata;
    metadata.fields = {{"title", {"Song"}}, {"artist", {"Ann", "Bo"}}};
    SongMetadata::Picture cover;
    cover.path = (folder / "cover.png").string();
    cover.mimeType = "image/png";
    // Below the lowest type on purpose; it is stored as 0, which is why the picture is checked
    // member by member further down and not as a whole.
    cover.type = -1;
    cover.description = "Front";
    metadata.pictures.push_back(cover);
    // metadataProblem is asked without an engine and has to agree with setMetadata: nullopt where
    // the edit is accepted, and the same sentence where it is refused.
    EXPECT_EQ(Engine::metadataProblem(metadata), std::nullopt);
    ASSERT_TRUE(engine->setMetadata(metadata, revision()).ok());
    auto now = state();
    EXPECT_EQ(now.metadata.fields, metadata.fields);
    ASSERT_EQ(now.metadata.pictures.size(), 1u);
    EXPECT_EQ(now.metadata.pictures[0].type, 0);
    EXPECT_EQ(now.metadata.pictures[0].path, cover.path);
    EXPECT_EQ(now.metadata.pictures[0].description, "Front");

    // 259 would wrap to 3, the front cover; clamped to 255 it is no picture type.
    for (const int type : {259, 300}) {
        // Starts from the metadata just accepted, so the picture type is the one thing that can
        // cause the refusal.
        SongMetadata odd = metadata;
        odd.pictures[0].type = type;
        const auto problem = Engine::metadataProblem(odd);
        ASSERT_TRUE(problem.has_value()) << type;
        const auto set = engine->setMetadata(odd, revision());
        ASSERT_FALSE(set.ok()) << type;
        EXPECT_EQ(set.error(), (EngineError{Kind::invalid, *problem})) << type;
    }
    SongMetadata unknown;
    unknown.fields = {{"no-such-field", {"x"}}};
    const auto problem = Engine::metadataProblem(unknown);
    ASSERT_TRUE(problem.has_value());
    // The wording is left open; the sentence just has to name the offending key.
    EXPECT_NE(problem->find("no-such-field"), std::string::npos) << *problem;

    // An edit carries the complete metadata, so a default-constructed one clears both fields and
    // pictures.
    ASSERT_TRUE(engine->setMetadata({}, revision()).ok());
    now = state();
    EXPECT_TRUE(now.metadata.fields.empty());
    EXPECT_TRUE(now.metadata.pictures.empty());
}

TEST_F(EngineSongEdits, MacrosAreSetWithTheirTargetsAndRemoved) {
    using quorl::studio::Macro;
    // The second target's numbers fall from 1.0 to 0.0, and they must come back that way round,
    // not sorted.
    const Macro macro{"macro-2", "Drive", 0.25, {{"comp-1", "4", 0.2, 0.8}, {"comp-1", "5", 1.0, 0.0}}};
    ASSERT_TRUE(engine->setMacro(macro, revision()).ok());
    ASSERT_TRUE(engine->setMacro({"macro-1", "Bare", 1.0, {}}, revision()).ok());
    // macro-1 was set last but is expected first: the snapshot lists macros by id, not in the
    // order they were set.
    EXPECT_EQ(state().macros.notes(), (std::vector<Macro>{{"macro-1", "Bare", 1.0, {}}, macro}));

    const auto targetless = engine->setMacro({"macro-3", "Odd", 0.5, {{"", "4", 0.0, 1.0}}}, revision());
    ASSERT_FALSE(targetless.ok());
    EXPECT_EQ(targetless.error(), (EngineError{Kind::invalid, "Each macro target needs a device and a parameter"}));
    const auto past = engine->setMacro({"macro-3", "Odd", 1.5, {}}, revision());
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error(), (EngineError{Kind::invalid, "A macro's value is 0 to 1"}));

    ASSERT_TRUE(engine->removeMacro("macro-2", revision()).ok());
    // Two macros were stored and the refused macro-3 edits added none, so removing one leaves one.
    EXPECT_EQ(state().macros.notes().size(), 1u);
    const auto gone = engine->removeMacro("", revision());
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), (EngineError{Kind::invalid, "Macro and key are required"}));
}

TEST_F(EngineSongEdits, AutomationCrossesAsKindTargetAndKeyWithTicksFromZero) {
    struct Case {
        std::string lane, track;
        AutomationParameter parameter;
    };
    // Gain, pan and master need no further names, send and macro carry one id, and device carries
    // an id and a key. Master and macro lanes hang on masterID instead of a track's id.
    const std::vector<Case> cases{
        {"lane-gain", "track-1", AutomationParameter::gain()},
        {"lane-pan", "track-1", AutomationParameter::pan()},
        {"lane-device", "bus-1", AutomationParameter::device("comp-1", "3")},
        {"lane-send", "track-2", AutomationParameter::send("send-1")},
        {"lane-master", std::string(quorl::studio::masterID), AutomationParameter::master()},
        {"lane-macro", std::string(quorl::studio::masterID), AutomationParameter::macro("macro-1")},
    };
    // The first tick is raised from -10 to 0, while 960 passes unchanged. Unlike tempo changes,
    // which start at 1, automation may sit at tick 0.
    const std::vector<AutomationPoint> points{{-10, 0.25, 0.5}, {960, 0.75, 0.0}};
    for (const auto& [lane, track, parameter] : cases) {
        const auto set = engine->setAutomation(lane, track, parameter, points, revision());
        ASSERT_TRUE(set.ok()) << lane << ": " << set.error().message;
        // Held in a local so that lanes and found refer to one snapshot for the rest of the pass.
        const auto now = state();
        const auto& lanes = now.automation.notes();
        const auto found = std::find_if(lanes.begin(), lanes.end(), [&](const auto& l) { return l.id == lane; });
        ASSERT_NE(found, lanes.end()) << lane;
        EXPECT_EQ(found->trackID, track) << lane;
        EXPECT_EQ(found->parameter, parameter) << lane;
        EXPECT_EQ(found->points, (std::vector<AutomationPoint>{{0, 0.25, 0.5}, {960, 0.75, 0.0}})) << lane;
    }
}

TEST_F(EngineSongEdits, ClearingALaneRemovesItOrChangesNothing) {
    ASSERT_TRUE(engine->setAutomation("lane-1", "track-1", AutomationParameter::gain(), {{0, -6.0, 0.0}}, revision())
                    .ok());
    // An empty list of points is how a lane is removed.
    ASSERT_TRUE(engine->setAutomation("lane-1", "track-1", AutomationParameter::gain(), {}, revision()).ok());
    EXPECT_TRUE(state().automation.notes().empty());

    const std::uint64_t base = revision();
    const std::size_t before = steps();
    // Clearing a lane that doesn't exist succeeds, but hands back the revision it was given and
    // records no step.
    const auto cleared = engine->setAutomation("no-lane", "track-1", AutomationParameter::gain(), {}, base);
    ASSERT_TRUE(cleared.ok()) << cleared.error().message;
    EXPECT_EQ(cleared.value(), base);
    EXPECT_EQ(steps(), before);

    // base is still current because the clear above changed nothing. The list breaks the order
    // twice: 960 comes first, and -4 is raised to 0, where it meets the other 0.
    const auto unsorted = engine->setAutomation("lane-2", "track-1", AutomationParameter::gain(),
                                                {{960, 0.0, 0.0}, {-4, 1.0, 0.0}, {0, 1.0, 0.0}}, base);
    ASSERT_FALSE(unsorted.ok()) << "the points are sent unsorted, and 0 twice";
    EXPECT_EQ(unsorted.error().kind, Kind::invalid);

    const auto nameless = engine->setAutomation("", "track-1", AutomationParameter::gain(), {{0, 0.0, 0.0}}, base);
    ASSERT_FALSE(nameless.ok());
    EXPECT_EQ(nameless.error(), (EngineError{Kind::invalid, "Lane, track, parameter, and key are required"}));
}

TEST_F(EngineSongEdits, SuspendingALaneIsNoCommand) {
    ASSERT_TRUE(engine->setAutomation("lane-1", "track-1", AutomationParameter::gain(), {{0, -6.0, 0.0}}, revision())
                    .ok());
    // Taken after the lane was made, so a difference further down could come only from the suspend
    // calls.
    const std::uint64_t base = revision();
    const std::size_t before = steps();
    engine->suspendAutomation("lane-1", true);
    engine->suspendAutomation("", true); // refused by the engine, reported nowhere
    engine->suspendAutomation("lane-1", false);
    EXPECT_EQ(revision(), base);
    EXPECT_EQ(steps(), before);
}

} // namespace
