// The device edit calls and device previews through the public header, on a handle whose
// engine plays on the scripted device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/engine/plans/MidiPlan.h"
#include "tests/core/interface/ConstantSource.h"
#include "tests/core/interface/EngineHandle.h"

namespace {

// The two patches differ in their number of zones, which is what lets a test tell by counting
// whether the engine plays the committed patch or a previewed one.
constexpr const char* kOneZone = "v=1;zone=src:@keys|root:60";
constexpr const char* kTwoZones = "v=1;zone=src:@keys|root:60;zone=src:@keys|root:72";

// Each test starts with two tracks and no devices: "a" takes the trims and plug-in effects, "keys"
// takes the samplers. The helpers read the project back through the service, so what a test checks
// is the committed state and not what the call reported.
class DeviceCalls : public EngineHandle {
protected:
    void SetUp() override {
        addTrack("a");
        addTrack("keys", 2);
    }
    // Returns a copy taken at the moment of the call, so a test must call it again after an edit
    // to see the change. It reads as the handle's current principal, which one test below
    // replaces.
    quorl::domain::ProjectState state() const { return project->service.snapshot(project->principal).snapshot.state; }
    // Processors of all tracks sit in one list. Filtering it by track while keeping its order
    // gives the order of that track's devices, which the move and replace tests compare.
    std::vector<std::string> chainOf(const std::string& track) const {
        std::vector<std::string> ids;
        for (const auto& processor : state().processors)
            if (processor.trackId.value() == track) ids.push_back(processor.id.value());
        return ids;
    }
    // The status argument is evaluated before the body runs, so the message printed is the one the
    // checked call left in result. A failed ASSERT returns from this helper only; the calling test
    // runs on.
    void ok(quorl_status status) { ASSERT_EQ(status, QUORL_STATUS_OK) << result.message; }
    // Gives "d1", "d2" and so on, so no two edits of a test share a key. The counter belongs to
    // the fixture object and starts again with each test.
    std::string key() { return "d" + std::to_string(++keys); }
    // Adds the effect at the end of track "a", against the revision current at this moment, so
    // calls can follow one another without the test tracking revisions.
    void effect(const char* id) {
        ok(quorl_project_add_audio_unit(project.get(), revision(), "a", id, "aufx:dely:appl", "Delay", key().c_str(),
                                        &result));
    }
    int keys = 0;
};

TEST_F(DeviceCalls, EveryArgumentRefusalAnswersStatusOneWithItsMessageAndChangesNothing) {
    quorl_project* p = project.get();
    // Read once and used for every row: as long as each call is refused, this revision stays the
    // current one, and the check after the loop confirms it.
    const std::uint64_t b = revision();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The call takes its result as a parameter so that the loop can hand each row a fresh one.
    struct Case {
        const char* name;
        std::function<quorl_status(quorl_result*)> call;
        const char* message;
    };
    const char* trim = "Track, processor, parameter, and key are required";
    const char* unit = "Track, processor, plug-in, name, and key are required";
    const char* sampler = "Track, processor, name, patch, and key are required";
    const char* replaceUnit = "Replaced processor, track, processor, plug-in, name, and key are required";
    const char* replaceSampler = "Replaced processor, track, processor, name, patch, and key are required";
    const char* trimPreview = "Valid processor trim preview is required";
    // The ids "t", "u" and "s" name no device here, since SetUp adds only tracks, yet the expected
    // answers are about the arguments: a bad argument is reported ahead of a missing device. A
    // null patch and an empty one differ: null counts as a missing argument, while "" is taken as
    // a patch and found malformed. The 24.5 dB row lies just above the trim's upper limit of 24.
    const Case cases[] = {
        {"trim: empty parameter", [&](quorl_result* r) { return quorl_project_add_builtin_trim(p, b, "a", "t", "", "k", r); }, trim},
        {"trim: no project", [&](quorl_result* r) { return quorl_project_add_builtin_trim(nullptr, b, "a", "t", "g", "k", r); }, trim},
        {"unit: null identity", [&](quorl_result* r) { return quorl_project_add_audio_unit(p, b, "a", "u", nullptr, "U", "k", r); }, unit},
        {"unit: empty name", [&](quorl_result* r) { return quorl_project_add_audio_unit(p, b, "a", "u", "aufx:dely:appl", "", "k", r); }, unit},
        {"sampler: null patch", [&](quorl_result* r) { return quorl_project_add_sampler(p, b, "keys", "s", "S", nullptr, "k", r); }, sampler},
        {"sampler: empty patch", [&](quorl_result* r) { return quorl_project_add_sampler(p, b, "keys", "s", "S", "", "k", r); }, "Sampler patch is malformed"},
        {"sampler: bad patch", [&](quorl_result* r) { return quorl_project_add_sampler(p, b, "keys", "s", "S", "v=9;zone", "k", r); }, "Sampler patch is malformed"},
        {"replace unit: empty replaced", [&](quorl_result* r) { return quorl_project_replace_with_audio_unit(p, b, "", "a", "u", "aufx:dely:appl", "U", "k", r); }, replaceUnit},
        {"replace sampler: empty key", [&](quorl_result* r) { return quorl_project_replace_with_sampler(p, b, "s", "keys", "s2", "S", kOneZone, "", r); }, replaceSampler},
        {"replace sampler: bad patch", [&](quorl_result* r) { return quorl_project_replace_with_sampler(p, b, "s", "keys", "s2", "S", "nonsense", "k", r); }, "Sampler patch is malformed"},
        {"state: null state", [&](quorl_result* r) { return quorl_project_set_processor_state(p, b, "u", nullptr, "k", r); }, "Processor, state, and key are required"},
        {"parameter: NaN", [&](quorl_result* r) { return quorl_project_set_processor_parameter(p, b, "t", "g", nan, "k", r); }, "Processor, parameter, value, and key are required"},
        {"bypass: value 2", [&](quorl_result* r) { return quorl_project_set_processor_bypass(p, b, "t", 2, "k", r); }, "Processor, bypass value, and key are required"},
        {"move: empty processor", [&](quorl_result* r) { return quorl_project_move_processor(p, b, "", nullptr, "k", r); }, "Processor and key are required"},
        {"remove: null key", [&](quorl_result* r) { return quorl_project_remove_processor(p, b, "t", nullptr, r); }, "Processor and key are required"},
        {"sampler preview: empty id", [&](quorl_result* r) { return quorl_project_preview_sampler(p, "", kOneZone, r); }, "Processor is required"},
        {"sampler preview: bad patch", [&](quorl_result* r) { return quorl_project_preview_sampler(p, "s", "v=1;zone=", r); }, "Sampler patch is malformed"},
        {"trim preview: 24.5 dB", [&](quorl_result* r) { return quorl_project_preview_processor_parameter(p, "t", "g", 24.5, r); }, trimPreview},
        {"trim preview: NaN", [&](quorl_result* r) { return quorl_project_preview_processor_parameter(p, "t", "g", nan, r); }, trimPreview},
        {"trim preview: empty parameter", [&](quorl_result* r) { return quorl_project_preview_processor_parameter(p, "t", "", 0.0, r); }, trimPreview},
    };
    // Kept to show that the refused sampler previews leave the engine's previewed processor as it
    // was; a preview makes no commit, so the revision alone would not show it.
    const quorl::engine::ProjectEngine::InstrumentPublication before = project->engine.instrumentPublication;
    for (const Case& c : cases) {
        quorl_result out{};
        // A nonzero start value proves that the refusal itself writes 0 to the revision, rather
        // than leaving the field untouched.
        out.revision = 99;
        // EXPECT rather than ASSERT, so one failing row doesn't hide the rows after it; the name
        // tells which row failed.
        EXPECT_EQ(c.call(&out), QUORL_STATUS_INVALID_ARGUMENT) << c.name;
        EXPECT_STREQ(out.message, c.message) << c.name;
        EXPECT_EQ(out.revision, 0u) << c.name;
    }
    EXPECT_EQ(revision(), b);
    EXPECT_TRUE(state().processors.empty());
    EXPECT_EQ(project->engine.instrumentPublication.previewProcessor, before.previewProcessor);
}

TEST_F(DeviceCalls, DevicesAreAddedSetBypassedMovedAndRemoved) {
    ok(quorl_project_add_builtin_trim(project.get(), revision(), "a", "trim", "trim-gain", key().c_str(), &result));
    {
        const auto s = state();
        ASSERT_EQ(s.processors.size(), 1u);
        const auto& trim = s.processors[0];
        EXPECT_EQ(trim.name, "Trim");
        EXPECT_EQ(trim.kind, quorl::domain::kProcessorKindTrim);
        ASSERT_EQ(trim.parameters.size(), 1u);
        // The parameter's id is the one the caller passed, while its key is fixed by the trim.
        // Later calls address the parameter by the id.
        EXPECT_EQ(trim.parameters[0].id.value(), "trim-gain");
        EXPECT_EQ(trim.parameters[0].key, "gain_db");
        EXPECT_EQ(trim.parameters[0].value, 0.0);
    }
    ok(quorl_project_set_processor_parameter(project.get(), revision(), "trim", "trim-gain", -6.0, key().c_str(),
                                             &result));
    EXPECT_EQ(state().processors[0].parameters[0].value, -6.0);
    EXPECT_EQ(quorl_project_set_processor_parameter(project.get(), revision(), "trim", "trim-gain", 30.0,
                                                    key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Trim gain must be finite and between -24 and +24 dB");

    effect("fx");
    // The parameter id exists, but on the trim. Its lookup is bound to the named processor, so
    // "fx" is refused.
    EXPECT_EQ(quorl_project_set_processor_parameter(project.get(), revision(), "fx", "trim-gain", 1.0, key().c_str(),
                                                    &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Processor parameter does not exist");
    ok(quorl_project_set_processor_state(project.get(), revision(), "fx", "c3RhdGU=", key().c_str(), &result));
    // Index 1 is "fx", because a new device is appended after the trim.
    EXPECT_EQ(state().processors[1].state, "c3RhdGU=");
    ok(quorl_project_set_processor_bypass(project.get(), revision(), "fx", 1, key().c_str(), &result));
    EXPECT_TRUE(state().processors[1].bypassed);

    // The fourth argument names the device to go before. From trim, fx the first move gives fx,
    // trim; the empty name in the second means the end of the chain and gives trim, fx again.
    ok(quorl_project_move_processor(project.get(), revision(), "fx", "trim", key().c_str(), &result));
    EXPECT_EQ(chainOf("a"), (std::vector<std::string>{"fx", "trim"}));
    ok(quorl_project_move_processor(project.get(), revision(), "fx", "", key().c_str(), &result));
    EXPECT_EQ(chainOf("a"), (std::vector<std::string>{"trim", "fx"}));
    EXPECT_EQ(quorl_project_move_processor(project.get(), revision(), "fx", "fx", key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "A device can't go before itself");

    ok(quorl_project_remove_processor(project.get(), revision(), "trim", key().c_str(), &result));
    EXPECT_EQ(chainOf("a"), (std::vector<std::string>{"fx"}));
}

TEST_F(DeviceCalls, AReplacementComesLastAndAFailedReplaceKeepsTheOld) {
    effect("e1");
    effect("e2");
    effect("e3");
    // The replacement reuses the id of the device it replaces, which is allowed because both
    // happen in one edit. It doesn't take over the old place: e1, e2, e3 becomes e2, e3, e1.
    ok(quorl_project_replace_with_audio_unit(project.get(), revision(), "e1", "a", "e1", "aufx:dely:appl", "Delay",
                                             key().c_str(), &result));
    EXPECT_EQ(chainOf("a"), (std::vector<std::string>{"e2", "e3", "e1"}));

    // Held in a variable so the same number can be compared after the refusal. Only a status other
    // than OK is required, since which layer refuses decides the exact one.
    const std::uint64_t base = revision();
    // The project service refuses a device it cannot place on a track before the model
    // sees it; either way the whole step is refused.
    EXPECT_NE(quorl_project_replace_with_audio_unit(project.get(), base, "missing", "a", "new", "aufx:dely:appl",
                                                    "Delay", key().c_str(), &result),
              QUORL_STATUS_OK);
    EXPECT_EQ(revision(), base);
    EXPECT_EQ(chainOf("a").size(), 3u);

    // A track has one sampler, but replacing it in one step is allowed.
    ok(quorl_project_add_sampler(project.get(), revision(), "keys", "s1", "Sampler", kOneZone, key().c_str(),
                                 &result));
    EXPECT_EQ(quorl_project_add_sampler(project.get(), revision(), "keys", "s2", "Sampler", kOneZone, key().c_str(),
                                        &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "A track has one sampler");
    // The id "s2" is free here because the refused add above left nothing behind.
    ok(quorl_project_replace_with_sampler(project.get(), revision(), "s1", "keys", "s2", "Sampler", kTwoZones,
                                          key().c_str(), &result));
    EXPECT_EQ(chainOf("keys"), (std::vector<std::string>{"s2"}));
    // The sampler is the last processor of the whole project, behind the three effects of track
    // "a". Its patch is kept word for word as the processor's state.
    EXPECT_EQ(state().processors.back().plugin, "sampler");
    EXPECT_EQ(state().processors.back().state, kTwoZones);
}

TEST_F(DeviceCalls, ASamplerPreviewIsHeardWithoutACommitUntilItIsEnded) {
    ok(quorl_project_add_sampler(project.get(), revision(), "keys", "s", "Sampler", kOneZone, key().c_str(),
                                 &result));
    startEngine();
    // Begins a block before each look, then reads the patch set that block uses. It answers -1 for
    // no set, 0 for a set with no slot present, and otherwise the zone count of the first present
    // slot, which is enough as the project holds one sampler.
    const auto zones = [&]() -> int {
        beginPlannedBlock();
        const auto* set = project->engine.instrumentBank().blockPatchSet();
        if (set == nullptr) return -1;
        for (std::size_t slot = 0; slot < set->present.size(); ++slot)
            if (set->present[slot] != 0) return set->patches[slot].zoneCount;
        return 0;
    };
    EXPECT_EQ(zones(), 1);
    const std::uint64_t base = revision();

    ok(quorl_project_preview_sampler(project.get(), "s", kTwoZones, &result));
    EXPECT_STREQ(result.message, "Previewing");
    // A sampler preview reports revision 0 even on success, unlike a trim preview, which reports
    // the current revision.
    EXPECT_EQ(result.revision, 0u);
    EXPECT_EQ(zones(), 2);
    // A commit in between keeps playing the preview.
    ok(quorl_project_set_track_gain(project.get(), revision(), "keys", -2.0, key().c_str(), &result));
    EXPECT_EQ(zones(), 2);

    // A null patch ends the preview and the committed single zone is heard again. When adding a
    // sampler, null is refused instead.
    ok(quorl_project_preview_sampler(project.get(), "s", nullptr, &result));
    EXPECT_STREQ(result.message, "Previewing");
    EXPECT_EQ(zones(), 1);
    // The one step up comes from the gain edit; starting and ending the preview add none.
    EXPECT_EQ(revision(), base + 1);
    EXPECT_EQ(state().processors[0].state, kOneZone);
}

TEST_F(DeviceCalls, ATrimPreviewNeedsTheTrimsParameter) {
    ok(quorl_project_add_builtin_trim(project.get(), revision(), "a", "trim", "g", key().c_str(), &result));
    effect("fx");
    const std::uint64_t base = revision();
    // The lower limit itself, -24 dB, is accepted.
    ok(quorl_project_preview_processor_parameter(project.get(), "trim", "g", -24.0, &result));
    EXPECT_STREQ(result.message, "Trim previewed");
    EXPECT_EQ(result.revision, base);
    // The parameter "g" belongs to the trim, so asking for it on "fx" finds nothing. A preview
    // answers NOT_FOUND here, where setting a parameter answers INVALID_ARGUMENT.
    EXPECT_EQ(quorl_project_preview_processor_parameter(project.get(), "fx", "g", 0.0, &result), QUORL_STATUS_NOT_FOUND);
    EXPECT_STREQ(result.message, "Processor parameter not found");
    EXPECT_EQ(quorl_project_preview_processor_parameter(project.get(), "trim", "other", 0.0, &result),
              QUORL_STATUS_NOT_FOUND);
    // The ids and the value are the ones a preview accepts, so only the changed principal can
    // cause the refusal. It comes last because the handle keeps that principal for the rest of the
    // test.
    project->principal = quorl::application::PrincipalId("stranger");
    EXPECT_EQ(quorl_project_preview_processor_parameter(project.get(), "trim", "g", 0.0, &result),
              QUORL_STATUS_UNAUTHORIZED);
    EXPECT_EQ(result.revision, 0u);
    EXPECT_EQ(revision(), base);
}

TEST_F(DeviceCalls, ATrimPreviewIsHeardInTheRenderUntilTheNextInsertPlan) {
    effect("source");
    // The live plug-in is stored under the id of the device just added, before the engine starts,
    // so that device puts out a constant 0.5. The trim is added after it and so scales a steady
    // signal, with no clip needed.
    project->engine.livePlugins["source"] = std::make_unique<quorl::testing::ConstantSource>(0.5f);
    ok(quorl_project_add_builtin_trim(project.get(), revision(), "a", "trim", "g", key().c_str(), &result));
    startEngine();
    ok(quorl_project_transport_play(project.get(), &result));
    // The newest output sample, after a few blocks so fades and gain ramps have settled.
    const auto level = [&]() {
        // Clearing first makes sure the sample comes from the blocks pumped now: 4 blocks of 512
        // are 2048 frames, and the last one is read.
        device->clearRecording();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(device->pump(512), 0);
        return device->recordedLeft().back();
    };
    const float committed = level();
    // The level is the divisor in the checks below, so silence must stop the test here.
    ASSERT_GT(committed, 0.0f);
    const std::uint64_t base = revision();

    ok(quorl_project_preview_processor_parameter(project.get(), "trim", "g", -12.0, &result));
    // Comparing a ratio cancels whatever fixed gain lies between the trim and the output. For -12
    // dB it is 10 to the power -0.6, about 0.251.
    EXPECT_NEAR(level() / committed, std::pow(10.0, -12.0 / 20.0), 1e-4);
    EXPECT_EQ(revision(), base) << "a preview commits nothing";

    // The next insert plan (here from an edit of another track) plays the committed 0 dB again.
    ok(quorl_project_set_track_gain(project.get(), revision(), "keys", -6.0, key().c_str(), &result));
    EXPECT_NEAR(level() / committed, 1.0, 1e-4);
}

} // namespace
