// Clip sound, stretch and mute edits, note mutes, source removal and the clip sound preview,
// on audio brought in by the import routine.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/foundation/SharedVector.h"
#include "tests/core/interface/MediaFixture.h"

namespace {

using quorl::domain::EntityId;

// Track "t" holds "audio-region-1" (one second of "audio-asset-1") and a MIDI clip "m1"
// of source "notes" with the notes "n1" and "n2"; "audio-asset-2" is in the pool only.
class ClipSound : public MediaFixture {
protected:
    void SetUp() override {
        MediaFixture::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so without this check
        // the imports below would still run.
        if (IsSkipped()) return;
        const auto file = tone("clip.wav", 48000, 1, 1.0);
        // The same file is imported twice: with a track it yields an asset and a clip that plays
        // it, without one just a second asset. The ids used in the tests depend on this order.
        ASSERT_EQ(import(file, "t"), QUORL_STATUS_OK) << result.message;
        ASSERT_EQ(import(file), QUORL_STATUS_OK) << result.message;
        quorl::domain::MidiSource source;
        source.id = EntityId("notes");
        source.lengthTicks = 1920;
        auto& notes = source.notes.edit().notes;
        for (const char* id : {"n1", "n2"}) {
            quorl::domain::MidiNote note;
            note.id = EntityId(id);
            // The size is read before the push, so n1 starts at 0 and n2 at 960; n2 ends at 1440,
            // inside the source's 1920 ticks.
            note.start = notes.size() * 960;
            note.length = 480;
            notes.push_back(note);
        }
        commit(quorl::domain::AddMidiSource{source});
        quorl::domain::MidiClip clip;
        clip.id = EntityId("m1");
        clip.trackId = EntityId("t");
        clip.sourceId = EntityId("notes");
        clip.lengthTicks = 1920;
        commit(quorl::domain::AddMidiClip{clip});
    }

    // The reference points into s, so with a temporary state the clip has to be copied or read
    // within the same expression.
    const quorl::domain::AudioRegion& audio(const quorl::domain::ProjectState& s) const {
        return *s.regions.find(EntityId("audio-region-1"));
    }
    // History entries are counted apart from the revision, because a commit that leaves the
    // project text unchanged raises the revision alone.
    std::uint64_t steps() const { return project->ledger->commits.size(); }

    // Gain and transpose come after the result pointer in the call. The counter in the key is
    // shared by the helpers here, and a new key each time makes a repeated edit a new request and
    // not a replay.
    quorl_status sound(std::uint64_t fadeIn, std::uint64_t fadeOut, double gain, double transpose = 0.0,
                       const char* clip = "audio-region-1") {
        return quorl_project_set_region_sound(project.get(), revision(), clip, fadeIn, fadeOut, false,
                                              ("sound-" + std::to_string(++imports)).c_str(), &result, gain,
                                              transpose);
    }
    // Audio and MIDI clips can share one list here, unlike in the sound and stretch calls, which
    // accept audio clips alone.
    quorl_status mute(std::vector<const char*> ids, bool muted) {
        return quorl_project_set_clips_muted(project.get(), revision(), ids.data(), ids.size(), muted,
                                             ("mute-" + std::to_string(++imports)).c_str(), &result);
    }
    quorl_status muteNotes(const char* source, std::vector<const char*> ids, bool muted) {
        return quorl_project_set_notes_muted(project.get(), revision(), source, ids.data(), ids.size(), muted,
                                             ("notes-" + std::to_string(++imports)).c_str(), &result);
    }
    // The ids travel as one request, so a single bad id refuses the whole list.
    quorl_status removeSources(std::vector<const char*> ids) {
        return quorl_project_remove_sources(project.get(), revision(), ids.data(), ids.size(),
                                            ("remove-" + std::to_string(++imports)).c_str(), &result);
    }
};

// One refused call and the answer expected of it. The call is deferred so that revision() is read
// when the loop reaches the row, not while the table is built.
struct Call {
    const char* name;
    std::function<quorl_status()> run;
    quorl_status status;
    const char* message;
    bool baseRevision;  // the answer carries the caller's revision (else 0)
};

TEST_F(ClipSound, RefusalsBeforeTheCommitChangeNothing) {
    // A valid pointer to go with a count of zero, so that its row tests the count and not a null
    // list.
    const char* none[] = {nullptr};
    // Rows whose message starts with "Project" fail on the arguments alone and answer revision 0;
    // the others carry the project's revision. Some rows hold two errors to pin down the order of
    // the checks: in {"gone", ""} the unknown clip is met first, so the answer is "not found", and
    // an unknown source is reported before its empty note ids.
    const Call calls[] = {
        {"stretch mode 3",
         [&] {
             return quorl_project_set_region_stretch(project.get(), revision(), "audio-region-1", 3, false, "k",
                                                     &result);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "Project, region, a mode (0-2) and key are required", false},
        {"stretch of a MIDI clip",
         [&] {
             // The id "m1" exists, but as a MIDI clip, and the stretch call looks among the audio
             // clips.
             return quorl_project_set_region_stretch(project.get(), revision(), "m1", 1, false, "k", &result);
         },
         QUORL_STATUS_NOT_FOUND, "No such clip", true},
        {"sound without a key",
         [&] {
             return quorl_project_set_region_sound(project.get(), revision(), "audio-region-1", 0, 0, false, "",
                                                   &result, 0.0, 0.0);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "Project, region and key are required", false},
        {"sound of a MIDI clip", [&] { return sound(0, 0, 0.0, 0.0, "m1"); }, QUORL_STATUS_NOT_FOUND,
         "No such clip", true},
        {"mute without clips",
         [&] {
             // The count claims one clip, so it is the null list that gets refused.
             return quorl_project_set_clips_muted(project.get(), revision(), nullptr, 1, true, "k", &result);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "Project, clips and key are required", false},
        {"unknown clip last", [&] { return mute({"audio-region-1", "m1", "gone"}, true); },
         QUORL_STATUS_NOT_FOUND, "No such clip", true},
        {"unknown clip before an empty one", [&] { return mute({"gone", ""}, true); },
         QUORL_STATUS_NOT_FOUND, "No such clip", true},
        {"empty clip id", [&] { return mute({"m1", ""}, true); }, QUORL_STATUS_INVALID_ARGUMENT,
         "Every clip needs an ID", true},
        {"note mutes without notes",
         [&] {
             return quorl_project_set_notes_muted(project.get(), revision(), "notes", nullptr, 0, true, "k",
                                                  &result);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "Project, source, notes and key are required", false},
        {"unknown source before empty note ids", [&] { return muteNotes("gone", {""}, true); },
         QUORL_STATUS_NOT_FOUND, "MIDI source does not exist", true},
        {"empty note id", [&] { return muteNotes("notes", {"n1", ""}, true); },
         QUORL_STATUS_INVALID_ARGUMENT, "Every note needs an ID", true},
        {"unknown note", [&] { return muteNotes("notes", {"n9"}, true); }, QUORL_STATUS_NOT_FOUND,
         "No such note", true},
        {"remove nothing",
         [&] {
             return quorl_project_remove_sources(project.get(), revision(), none, 0, "k", &result);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "Project, sources and key are required", false},
        {"empty source id", [&] { return removeSources({"audio-asset-2", ""}); },
         QUORL_STATUS_INVALID_ARGUMENT, "Every source needs an ID", true},
        // The project's own refusals come back through the commit.
        {"a source a clip plays", [&] { return removeSources({"audio-asset-2", "audio-asset-1"}); },
         QUORL_STATUS_INVALID_ARGUMENT, "Clips still play that audio", true},
        {"a source named twice", [&] { return removeSources({"audio-asset-2", "audio-asset-2"}); },
         QUORL_STATUS_INVALID_ARGUMENT, "Audio asset does not exist", true},
        {"fades longer than the clip", [&] { return sound(30000, 30000, 0.0); },
         QUORL_STATUS_INVALID_ARGUMENT, "A clip's fades are longer than it", true},
        {"gain not a number", [&] { return sound(0, 0, std::nan("")); },
         QUORL_STATUS_INVALID_ARGUMENT, "A clip's gain is -96 to +24 dB", true},
        {"transpose too far", [&] { return sound(0, 0, 0.0, 48.5); }, QUORL_STATUS_INVALID_ARGUMENT,
         "A clip transposes at most 48 semitones", true},
    };
    // Taken once for the whole table: as no row may commit, the last row still runs at this
    // revision.
    const std::uint64_t before = revision();
    const std::uint64_t history = steps();
    // The last rows step just over a limit or well past it: fades of 30000 + 30000 = 60000 frames
    // exceed the clip's 48000, and 48.5 semitones exceed 48.
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.run(), call.status);
        EXPECT_STREQ(result.message, call.message);
        EXPECT_EQ(result.revision, call.baseRevision ? before : 0u);
        EXPECT_EQ(result.replayed, 0);
    }
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(steps(), history);
    // Three removal rows begin with audio-asset-2, which could be removed by itself. Finding both
    // assets here shows that a refusal keeps nothing from the ids ahead of the bad one.
    EXPECT_EQ(state().assets.size(), 2u);
}

TEST_F(ClipSound, SoundAndStretchRewriteOnlyTheirFieldsEvenWhenUnchanged) {
    // 24000 + 24000 is exactly the clip's 48000 frames, so fades that meet in the middle are still
    // accepted.
    ASSERT_EQ(sound(24000, 24000, -6.5, 3.0), QUORL_STATUS_OK) << result.message;
    // Held as a copy, because the state returned here is a temporary that ends with this
    // statement.
    auto clip = audio(state());
    EXPECT_EQ(clip.fadeIn, 24000u);
    EXPECT_EQ(clip.fadeOut, 24000u);
    EXPECT_DOUBLE_EQ(clip.gainDB, -6.5);
    EXPECT_DOUBLE_EQ(clip.transpose, 3.0);
    EXPECT_EQ(clip.length, 48000u);

    ASSERT_EQ(quorl_project_set_region_stretch(project.get(), revision(), "audio-region-1", 2, true, "s1", &result),
              QUORL_STATUS_OK)
        << result.message;
    clip = audio(state());
    EXPECT_EQ(clip.stretchMode, 2);
    EXPECT_TRUE(clip.keepFormants);
    // The gain comes from the earlier sound edit and has to survive the stretch edit of the same
    // clip.
    EXPECT_DOUBLE_EQ(clip.gainDB, -6.5);
    // The same values again still commit (no "Nothing to change" here).
    const std::uint64_t before = revision();
    // The key differs from "s1" on purpose: the same key would give a replay and show nothing
    // about unchanged values.
    ASSERT_EQ(quorl_project_set_region_stretch(project.get(), revision(), "audio-region-1", 2, true, "s2", &result),
              QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Transaction committed");
    EXPECT_EQ(result.revision, before + 1);
}

TEST_F(ClipSound, MutingCommitsOneStepForWhatChangesOrNothingAtAll) {
    // Mutes m1 beforehand, so the next call meets one clip already in the wanted state and one
    // that is not.
    quorl::domain::MidiClip muted = *state().midiClips.find(EntityId("m1"));
    muted.muted = true;
    commit(quorl::domain::UpdateMidiClip{muted});

    const std::uint64_t history = steps();
    ASSERT_EQ(mute({"m1", "audio-region-1"}, true), QUORL_STATUS_OK) << result.message;
    // The mixed list adds a single entry, and the clip that was muted already does not get in its
    // way.
    EXPECT_EQ(steps(), history + 1);
    EXPECT_TRUE(audio(state()).muted);
    EXPECT_TRUE(state().midiClips.find(EntityId("m1"))->muted);

    const std::uint64_t base = revision();
    // With both clips muted the call succeeds without a commit and answers the unchanged revision,
    // so a caller can't take success to mean that the revision rose.
    EXPECT_EQ(mute({"audio-region-1", "m1"}, true), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Nothing to change");
    EXPECT_EQ(result.revision, base);
    EXPECT_EQ(steps(), history + 1);

    ASSERT_EQ(muteNotes("notes", {"n2"}, true), QUORL_STATUS_OK) << result.message;
    const auto& notes = state().midiSources.find(EntityId("notes"))->notes.notes();
    EXPECT_FALSE(notes[0].muted);
    EXPECT_TRUE(notes[1].muted);
    // The helper's fresh key means that this answer comes from comparing the notes and not from a
    // replay.
    EXPECT_EQ(muteNotes("notes", {"n2"}, true), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Nothing to change");
}

TEST_F(ClipSound, RemovingAPoolSourceKeepsTheOthers) {
    // No clip plays this asset, which is why it may go; audio-asset-1 is refused while
    // audio-region-1 uses it.
    ASSERT_EQ(removeSources({"audio-asset-2"}), QUORL_STATUS_OK) << result.message;
    const auto s = state();
    EXPECT_EQ(s.assets.find(EntityId("audio-asset-2")), nullptr);
    EXPECT_NE(s.assets.find(EntityId("audio-asset-1")), nullptr);
}

TEST_F(ClipSound, PreviewGainMustBeFiniteWithinItsRange) {
    // Both ends belong to the range: 24.0 passes and 24.0001 fails. NaN has its own row because it
    // compares false with either bound, so a plain test for below or above the range would let it
    // in.
    const struct {
        double gain;
        quorl_status status;
    } cases[] = {{24.0, QUORL_STATUS_OK},
                 {-96.0, QUORL_STATUS_OK},
                 {24.0001, QUORL_STATUS_INVALID_ARGUMENT},
                 {-96.5, QUORL_STATUS_INVALID_ARGUMENT},
                 {std::numeric_limits<double>::infinity(), QUORL_STATUS_INVALID_ARGUMENT},
                 {std::nan(""), QUORL_STATUS_INVALID_ARGUMENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        // Clears what the row before left, so the check below sees the effect of this call alone.
        project->engine.clipSoundPreview.reset();
        EXPECT_EQ(quorl_project_preview_region_sound(project.get(), "audio-region-1", 0, 0, c.gain), c.status);
        EXPECT_EQ(project->engine.clipSoundPreview.has_value(), c.status == QUORL_STATUS_OK);
    }
    // A null project is refused, while a null clip id is a valid request that leaves no preview
    // set.
    EXPECT_EQ(quorl_project_preview_region_sound(nullptr, nullptr, 0, 0, 0.0), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_preview_region_sound(project.get(), nullptr, 0, 0, 0.0), QUORL_STATUS_OK);
    EXPECT_FALSE(project->engine.clipSoundPreview.has_value());
}

// What the running engine plays: the previewed clip's gain and fades, with no new revision;
// a committed sound of another clip ends the preview.
TEST_F(ClipSound, PreviewIsHeardAtOnceAndEndsWithASoundEdit) {
    startEngine();
    // Empties the plans that are already waiting, so that the next one taken reflects the preview.
    while (takePlan()) {
    }
    const std::uint64_t before = revision();
    ASSERT_EQ(quorl_project_preview_region_sound(project.get(), "audio-region-1", 4800, 9600, -20.0),
              QUORL_STATUS_OK);
    const auto plan = takePlan();
    ASSERT_NE(plan, nullptr);
    ASSERT_GE(plan->count, 1u);
    // audio-region-1 is the project's sole audio clip at this point, so it is entry 0.
    const auto& entry = plan->clips[0];
    // The plan holds a linear factor, not decibels: -20 dB is 10^(-20/20) = 0.1.
    EXPECT_NEAR(entry.gain, std::pow(10.0, -20.0 / 20.0), 1e-6);
    EXPECT_EQ(entry.fadeIn, 4800u);
    EXPECT_EQ(entry.fadeOut, 9600u);
    EXPECT_EQ(revision(), before);

    // An id that names no clip is kept and matches nothing.
    EXPECT_EQ(quorl_project_preview_region_sound(project.get(), "no-clip", 0, 0, 0.0), QUORL_STATUS_OK);
    ASSERT_TRUE(project->engine.clipSoundPreview.has_value());

    quorl::domain::AudioRegion other = audio(state());
    other.id = EntityId("second");
    // Starts one second after audio-region-1 ends at 48000, so the two clips don't overlap.
    other.start = 96000;
    commit(quorl::domain::AddAudioRegion{other});
    // Set again after the second clip is added, so the sound edit is the one commit between this
    // preview and the check that it is gone.
    ASSERT_EQ(quorl_project_preview_region_sound(project.get(), "audio-region-1", 0, 0, -3.0), QUORL_STATUS_OK);
    ASSERT_EQ(sound(0, 0, 0.0, 0.0, "second"), QUORL_STATUS_OK) << result.message;
    EXPECT_FALSE(project->engine.clipSoundPreview.has_value());
}

} // namespace
