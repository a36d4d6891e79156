// Live readings, previews and recording through a real handle whose output plays on the
// machine's device: readings are polled until the audio thread has published what they wait for.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "tests/studio/model/engine/LiveEngineFixture.h"

namespace {

using quorl::studio::Engine;
using quorl::studio::MeterReading;
using quorl::studio::RecordedNotes;
using Kind = quorl::studio::EngineError::Kind;

// Adds a polling read to the live fixture. A level shows up only after the audio thread has
// published a block that holds it, so tests state the level they expect and wait for it.
class EngineReadings : public LiveEngineFixture {
protected:
    // The next meter reading that satisfies `wanted`, polled while blocks run.
    std::optional<MeterReading> metersWhere(std::int64_t tracks, const std::function<bool(const MeterReading&)>& wanted) {
        // Stays empty when the wait ends without a match, which is why callers assert on the
        // result before they read from it.
        std::optional<MeterReading> found;
        waitUntil([&] {
            auto reading = engine->readMeters(tracks);
            // The predicate runs only on a reading that exists. One that indexes levels needs a
            // `tracks` count above that index, because the list is as long as the count asked for.
            if (reading && wanted(*reading))
                found = std::move(reading);
            return found.has_value();
        });
        return found;
    }
};

TEST_F(EngineReadings, NothingPublishedReadsAsNone) {
    EXPECT_EQ(engine->readTransport(), std::nullopt);
    EXPECT_EQ(engine->readMeters(4), std::nullopt);
    // A track that exists but has not been played has no load either, so adding one does not
    // change the answers.
    addTrack("t");
    for (const char* id : {"", "nowhere"})
        EXPECT_EQ(engine->trackDSPLoad(id), std::nullopt) << id;
    EXPECT_EQ(engine->takeReport(), (Engine::TakeReport{0.0, false, std::nullopt}));

    // 0.25 and 0.5 are exact in binary, so widening them from float leaves the comparison exact.
    quorl_dsp_load load{0.25f, 0.5f, 3, 128, 2, 7};
    EXPECT_EQ(Engine::DSPLoad::from(load), (Engine::DSPLoad{0.25, 0.5, 3, 128, 2, 7}));
}

TEST_F(EngineReadings, MetersAndTransportFollowTheBlocksThatRan) {
    addTrack("t");
    // Gets no clip, so its level must stay 0 while the other track sounds.
    addTrack("quiet");
    import(writeTone("tone.wav", 48000 * 20, 0.5f), "t");
    quorl_result result{};
    // Set before playback starts. The loop runs from 0 to 96000 * 5 = 480000, the range the
    // transport reading has to show further down.
    ASSERT_EQ(quorl_project_set_loop(engine->handle(), 1, 0, 96000 * 5, &result), QUORL_STATUS_OK) << result.message;
    startAndPlay();

    // The caller's track count decides the length; tracks the engine did not report read 0.
    const auto three = metersWhere(3, [](const MeterReading& m) { return m.levels[0] > 0.1f; });
    ASSERT_TRUE(three);
    ASSERT_EQ(three->levels.size(), 3u);
    EXPECT_LE(three->levels[0], 1.0f);
    EXPECT_EQ(three->levels[1], 0.0f) << "the silent track";
    EXPECT_EQ(three->levels[2], 0.0f) << "past the engine's entries";
    EXPECT_EQ(three->clippedSamples, 0u);
    // With no tracks asked for there is no level to wait on, so the wait uses the master pair,
    // which is reported whatever the count.
    const auto none = metersWhere(0, [](const MeterReading& m) { return m.master.first > 0.1f; });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->levels.empty());
    EXPECT_GT(none->master.second, 0.1f);
    // A count below zero is handled like 0. Every published reading will do, since only the length
    // of the list matters here.
    const auto negative = metersWhere(-5, [](const MeterReading&) { return true; });
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->levels.empty());

    std::optional<quorl::studio::TransportReading> transport;
    // The reading that ended the wait is kept outside the lambda, so the checks below look at that
    // very reading and not at a later one.
    ASSERT_TRUE(waitUntil([&] {
        transport = engine->readTransport();
        return transport && transport->position > 0;
    }));
    EXPECT_TRUE(transport->playing);
    EXPECT_EQ(transport->countIn, 0);
    EXPECT_EQ(transport->loop, (quorl::studio::FrameRange{0, 480000}));

    // The load is absent until the engine has measured the track, so its presence is waited for.
    // Its size depends on the machine, so only the lower bound is checked.
    ASSERT_TRUE(waitUntil([&] { return engine->trackDSPLoad("t").has_value(); }));
    EXPECT_GE(*engine->trackDSPLoad("t"), 0.0);
}

TEST_F(EngineReadings, PreviewsChangeWhatIsHeardWithoutAHistoryEntry) {
    addTrack("t");
    import(writeTone("tone.wav", 48000 * 30, 0.5f), "t");
    // Taken before any preview: its revision and clip sound are the baseline for the last checks
    // of this test.
    const auto state = engine->snapshot();
    ASSERT_EQ(state.audioClips.notes().size(), 1u);
    const std::string clip = state.audioClips.notes().front().id;
    const auto entries = engine->history().size();
    startAndPlay();
    // The two limits leave a gap between 1e-4 and 0.1. A meter still on its way from one level to
    // the other matches neither, so polling goes on until it has settled.
    const auto loud = [](const MeterReading& m) { return m.levels[0] > 0.1f; };
    const auto silent = [](const MeterReading& m) { return m.levels[0] < 1e-4f; };
    ASSERT_TRUE(metersWhere(1, loud));

    // A gain of -144 dB is a factor of about 6.3e-8, which takes the 0.5 tone far below the silent
    // limit of 1e-4.
    engine->previewGain("t", -144.0);
    EXPECT_TRUE(metersWhere(1, silent)) << "gain preview";
    engine->previewGain("t", 0.0);
    ASSERT_TRUE(metersWhere(1, loud));

    engine->previewPan("t", -1.0);
    // Hard left leaves the first master channel loud and empties the second. Testing both in one
    // reading rules out a track that merely went silent.
    EXPECT_TRUE(metersWhere(1, [](const MeterReading& m) { return m.master.first > 0.1f && m.master.second < 1e-4f; }))
        << "hard left";
    engine->previewPan("t", 0.0);

    // A gain of -96 dB is a factor of about 1.6e-5, so the tone falls well under 0.01. The two -10
    // values are fade lengths below zero, and the gain preview has to work in spite of them.
    engine->previewClipSound(clip, {-96.0, -10, -10});
    EXPECT_TRUE(metersWhere(1, [](const MeterReading& m) { return m.levels[0] < 0.01f; })) << "clip gain preview";
    // An absent clip id ends the clip preview, and the stored sound is heard again.
    engine->previewClipSound(std::nullopt, {});
    EXPECT_TRUE(metersWhere(1, loud)) << "the preview ended";

    // Refused values are dropped without a trace.
    engine->previewGain("t", std::nan(""));
    engine->previewGain("nowhere", -6.0);
    engine->previewTrim("nowhere", "gain", 3.0);
    quorl::studio::MusicalClock clock(90.0, 4, 4, {{0, 100.0, true}});
    // This preview is a valid one. It is set and ended at once, so the checks on history and
    // revision cover tempo previews as well.
    engine->previewTempo(clock);
    engine->previewTempo(std::nullopt);
    EXPECT_TRUE(metersWhere(1, loud));

    // Covers all the previews above together: the history length, the revision and the stored clip
    // sound are what they were before the first one.
    EXPECT_EQ(engine->history().size(), entries);
    EXPECT_EQ(engine->snapshot().revision, state.revision);
    EXPECT_EQ(engine->snapshot().audioClips.notes().front().sound, state.audioClips.notes().front().sound);
}

TEST_F(EngineReadings, RecordingRefusalsCarryTheEnginesMessage) {
    addTrack("t");
    const auto nothing = engine->beginRecording(std::nullopt, {}, 0, 0);
    ASSERT_FALSE(nothing.ok());
    // Equality takes in the kind and the sentence, so a changed wording fails the test too.
    EXPECT_EQ(nothing.error(), (quorl::studio::EngineError{Kind::invalid, "Nothing to record"}));
    // The refused begin started no pass, so stopping is `unavailable` here and not `invalid`.
    const auto stopped = engine->stopRecording({"t"}, {}, revision());
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), (quorl::studio::EngineError{Kind::unavailable, "Not recording"}));
}

TEST_F(EngineReadings, RoutedAudioAndPlayedNotesComeBackAsClipsInOneStep) {
    addTrack("t");
    addTrack("keys");
    import(writeTone("tone.wav", 48000 * 30, 0.5f), "t");
    // Stays current through the whole pass: starting to play and beginning to record make no
    // revision, so stopRecording can be given this number and must return the next one.
    const std::uint64_t before = revision();
    const auto entries = engine->history().size();
    startAndPlay();
    ASSERT_TRUE(metersWhere(2, [](const MeterReading& m) { return m.levels[0] > 0.1f; })) << "the track plays";
    const auto take = folder / "takes" / "t.wav";
    std::filesystem::create_directories(take.parent_path());
    // A negative start and count-in cross as 0.
    const auto begun = engine->beginRecording(std::nullopt, {{"t", take}}, -480, -1);
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    // Lets the transport run past 9600 before the stop, so the pass has some length.
    ASSERT_TRUE(waitUntil([&] {
        const auto reading = engine->readTransport();
        return reading && reading->position > 9600;
    }));

    RecordedNotes played;
    played.trackID = "keys";
    played.clipID = "rec-clip";
    played.sourceID = "rec-notes";
    played.startTicks = -10; // sent as 0
    played.lengthTicks = 0;  // sent as 1
    // The first note is in range and comes back as it is. The second has a start of -5 and a
    // length of 0, which must read back as 0 and 1.
    played.notes = {{"n1", 60, 100, 0, 480, std::nullopt}, {"n2", 64, 90, -5, 0, std::nullopt}};
    // The point at tick -3 has to come back at 0. Controller 1 keeps both of its points.
    played.controllers = {{7, {{-3, 100, 0.0}}}, {1, {{0, 20, 0.0}, {240, 40, 0.5}}}};
    const auto stopped = engine->stopRecording({}, {played}, before);
    ASSERT_TRUE(stopped.ok()) << stopped.error().message;
    EXPECT_EQ(stopped.value(), before + 1);

    const auto state = engine->snapshot();
    std::set<std::string> sources;
    // The routed audio may land among the clips or among the takes, so both lists are searched.
    // The set counts distinct sources, however many clips use them.
    for (const auto* list : {&state.audioClips.notes(), &state.takes.notes()})
        for (const auto& clip : *list)
            if (clip.trackID == "t")
                sources.insert(clip.sourceID);
    EXPECT_EQ(sources.size(), 2u) << "the imported audio and the routed take";
    ASSERT_EQ(state.midiClips.notes().size(), 1u);
    const auto& clip = state.midiClips.notes().front();
    EXPECT_EQ(clip.id, "rec-clip");
    EXPECT_EQ(clip.trackID, "keys");
    EXPECT_EQ(clip.startTicks, 0);
    EXPECT_EQ(clip.lengthTicks, 1);
    // The source is found under the id that the caller chose for it.
    const auto* source = state.midiSource("rec-notes");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->notes.notes().size(), 2u);
    EXPECT_EQ(source->notes.notes()[1].start, 0);
    EXPECT_EQ(source->notes.notes()[1].length, 1);
    ASSERT_EQ(source->controllers.size(), 2u);
    EXPECT_EQ(source->controllers.at(1).size(), 2u);
    EXPECT_EQ(source->controllers.at(7).front().tick, 0);

    // Once the pass has stopped, the report is back to the values it has when no pass was ever
    // begun.
    EXPECT_EQ(engine->takeReport(), (Engine::TakeReport{0.0, false, std::nullopt}));
    EXPECT_EQ(engine->history().size(), entries + 1) << "the pass is one step";
}

TEST_F(EngineReadings, ASendPreviewIsHeardOnItsBusWithoutAHistoryEntry) {
    addTrack("t");
    addTrack("bus", 3);
    import(writeTone("tone.wav", 48000 * 30, 0.5f), "t");
    // The revision is read inside the callback, at the moment of the call, so the edit names the
    // current one.
    const auto sent = engine->run([&](const char* key, quorl_result* result) {
        return quorl_project_set_send(engine->handle(), revision(), "s", "t", "bus", 0.0, 0, key, result);
    });
    ASSERT_TRUE(sent.ok()) << sent.error().message;
    // Both baselines are taken after the send was made, so only a preview that leaves a trace
    // could change them.
    const auto entries = engine->history().size();
    const std::uint64_t before = revision();
    startAndPlay();
    // The bus has no clip of its own, so a level at index 1 can only have come through the send.
    const auto busLoud = [](const MeterReading& m) { return m.levels[1] > 0.1f; };
    ASSERT_TRUE(metersWhere(2, busLoud));

    engine->previewSend("s", -144.0);
    EXPECT_TRUE(metersWhere(2, [](const MeterReading& m) { return m.levels[0] > 0.1f && m.levels[1] < 1e-4f; }))
        << "the bus hears the send at the previewed level; the track plays on";
    // Refused previews are dropped and the earlier one stays.
    engine->previewSend("ghost", 0.0);
    engine->previewSend("s", std::nan(""));
    engine->previewSend("s", 24.5);
    EXPECT_TRUE(metersWhere(2, [](const MeterReading& m) { return m.levels[1] < 1e-4f; }));
    // A value the engine accepts replaces the -144 dB preview and brings the bus back to the level
    // the send was made with.
    engine->previewSend("s", 0.0);
    EXPECT_TRUE(metersWhere(2, busLoud));
    EXPECT_EQ(engine->history().size(), entries);
    EXPECT_EQ(revision(), before);
}

// One controller audition: the engine fields it is clamped to, and the record the engine queued
// (none when it refused the clamped values).
struct AuditionCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    // Wide enough to hold numbers that the engine's narrower fields cannot, such as 70000.
    std::int64_t controller, value, channel, key;
    std::optional<std::vector<int>> queued;  // controller, value, channel, key
};

class ControllerAudition : public LiveEngineFixture, public ::testing::WithParamInterface<AuditionCase> {};

TEST_P(ControllerAudition, PassesTheClampedNumbersInTheInterfacesOrder) {
    const AuditionCase& c = GetParam();
    addTrack("keys");
    // The engine is not started, so nothing takes the record but this test.
    engine->auditionController("keys", c.controller, c.value, c.channel, c.key);
    quorl::instrument::LiveNote note;
    // Returns true and fills `note` only when a record was waiting, which tells a queued audition
    // from a refused one.
    const bool taken = engine->handle()->engine.instrumentBank().takeAudition(note);
    ASSERT_EQ(taken, c.queued.has_value());
    // A refused case ends here: there is no record to compare, and `queued` must not be
    // dereferenced while it is empty.
    if (!taken) return;
    EXPECT_EQ((std::vector<int>{note.controller, note.value, note.channel, note.key}), *c.queued);
    EXPECT_FALSE(engine->handle()->engine.instrumentBank().takeAudition(note)) << "one record per call";
}

// The limit on a value depends on its controller: 300 is refused for controller 7 and queued
// unchanged for 128. Numbers below zero become 0 and are accepted. Numbers too large for their
// field must queue nothing; a channel of 300 must not wrap round to 300 - 256 = 44.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerAudition,
    ::testing::Values(AuditionCase{"ControlChange", 7, 100, 1, 0, std::vector<int>{7, 100, 1, 0}},
                      AuditionCase{"ControlChangeAbove127", 7, 300, 0, 0, std::nullopt},
                      AuditionCase{"PitchBendTakes300", 128, 300, 0, 0, std::vector<int>{128, 300, 0, 0}},
                      AuditionCase{"PitchBendAbove16383", 128, 20000, 0, 0, std::nullopt},
                      AuditionCase{"PolyPressureOnItsKey", 130, 5, 2, 64, std::vector<int>{130, 5, 2, 64}},
                      AuditionCase{"NegativesClampToZero", -5, -10, -1, -3, std::vector<int>{0, 0, 0, 0}},
                      AuditionCase{"ControllerPast16Bits", 70000, 10, 0, 0, std::nullopt},
                      AuditionCase{"ChannelPast8Bits", 7, 10, 300, 0, std::nullopt},
                      AuditionCase{"KeyPast8Bits", 130, 1, 0, 999, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
