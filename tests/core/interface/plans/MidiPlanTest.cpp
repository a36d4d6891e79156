/*
 * Follows MIDI from committed commands to what the audio side plays: the scheduled plan, the
 * sampler patches and the rendered sound. The fixture commits commands, publishes a snapshot and
 * begins a block, after which the instrument bank shows the plan or patch set that block uses.
 * Track slots are assigned by publishing the plan, so code that asks for a slot or a patch has to
 * publish a plan first. The render tests play songs offline and compare samples exactly, to show
 * that threads, reused parts and late creation do not alter the sound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/interface/CommitPath.h"
#include "core/engine/plans/MidiPlan.h"
#include "core/interface/Publish.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/EngineHandle.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl::domain;
using quorl::instrument::MidiPlaybackPlan;
using quorl::instrument::SamplerPatchSet;

// MIDI reaches the state through domain commands; the test takes what the publications hand
// to the bank on its own thread, standing in for the audio thread.
class MidiPlan : public EngineHandle {
protected:
    // Commits one command at the current revision under a fresh key. A failed ASSERT leaves only
    // this helper, so the test goes on with the state it had and later checks may fail as a
    // result.
    void apply(Command command) {
        quorl_result applied{};
        ASSERT_EQ(quorl::interface::commit(
                      *project,
                      quorl::interface::transaction(*project, revision(), "k" + std::to_string(++keys), command),
                      &applied),
                  QUORL_STATUS_OK)
            << applied.message;
    }

    quorl::application::ProjectSnapshot snapshot() { return project->service.snapshot(project->principal).snapshot; }

    // Each call publishes the current state again, so call it after the edits whose result is
    // wanted. It also updates the slot map that slot() reads.
    const MidiPlaybackPlan& plan() {
        quorl::engine::publishMidi(project->engine, snapshot());
        // The bank shows a publication only to the block that takes it, so the block has to begin
        // before blockPlan is asked.
        beginPlannedBlock();
        const MidiPlaybackPlan* plan = project->engine.instrumentBank().blockPlan();
        EXPECT_NE(plan, nullptr);
        return *plan;
    }
    // The patch set the bank holds after a publication: a new one only when something changed.
    const SamplerPatchSet* patches() {
        quorl::engine::publishSamplers(project->engine, snapshot());
        beginPlannedBlock();
        return project->engine.instrumentBank().blockPatchSet();
    }

    static MidiNote midiNote(const std::string& id, std::uint64_t start, std::uint64_t length, std::uint8_t pitch = 60) {
        MidiNote n;
        n.id = EntityId(id);
        n.pitch = pitch;
        n.velocity = 90;
        n.start = start;
        n.length = length;
        return n;
    }
    // The default length of 8000 ticks is longer than the latest note end used in these tests,
    // 6000, so it is the clips that do the cutting and not the source.
    void addSource(const std::string& id, std::vector<MidiNote> notes, std::uint64_t lengthTicks = 8000) {
        MidiSource source;
        source.id = EntityId(id);
        source.lengthTicks = lengthTicks;
        source.notes.edit().notes = std::move(notes);
        apply(AddMidiSource{std::move(source)});
    }
    void addClip(const std::string& id, const std::string& track, const std::string& source, std::uint64_t start,
                 std::uint64_t offset, std::uint64_t length, std::uint32_t lane = 0, bool muted = false) {
        MidiClip clip;
        clip.id = EntityId(id);
        clip.trackId = EntityId(track);
        clip.sourceId = EntityId(source);
        clip.startTicks = start;
        clip.offsetTicks = offset;
        clip.lengthTicks = length;
        clip.takeLane = lane;
        clip.muted = muted;
        apply(AddMidiClip{std::move(clip)});
    }
    void addSampler(const std::string& id, const std::string& track, const std::string& text) {
        ProcessorInstance sampler;
        sampler.id = EntityId(id);
        sampler.trackId = EntityId(track);
        sampler.kind = kProcessorKindSampler;
        sampler.name = "Sampler";
        sampler.state = text;
        apply(AddProcessor{std::move(sampler)});
    }
    void addAsset(const std::string& id, std::uint64_t frames) {
        // The samples go straight into the engine's store, and importedRuntimes ties their number
        // to the asset's id; the helper writes no audio file. All of this happens before the
        // import is committed, so the engine can already find the samples when the asset enters
        // the state.
        const std::uint32_t number = project->engine.nextAssetNumber++;
        quorl::timeline::AudioAsset samples;
        samples.number = number;
        samples.sampleRate = 48000.0;
        // The channels get opposite signs, so left and right differ in every frame.
        samples.left.assign(frames, 0.25f);
        samples.right.assign(frames, -0.25f);
        ASSERT_TRUE(project->engine.assetStore.add(std::move(samples)));
        project->engine.importedRuntimes.push_back({EntityId(id), number, {}});
        apply(ImportAudioAsset{AudioAsset{EntityId(id), "/media/" + id + ".wav", 48000, 2, frames}});
    }
    // The id must belong to a track the engine's bridge already knows, as the result is
    // dereferenced unchecked.
    std::uint32_t target(const char* id) { return *project->engine.bridge->targetFor(EntityId(id)); }
    // Throws for a track without a slot, so a plan has to be published after the track was added.
    std::uint16_t slot(const char* id) { return project->engine.instrumentPublication.slotOfTrack.at(id); }

    int keys = 0;
};

TEST_F(MidiPlan, TracksKeepTheirSlotsAndANewTrackTakesTheLowestFreeOne) {
    for (const char* id : {"a", "b", "c", "d", "e"}) addTrack(id);
    addTrack("bus", 3);
    // This first publication gives a to e the slots 0 to 4. It has to come before the removal, or
    // there would be no assigned slots to keep. There are six tracks but five slots, since the bus
    // gets none.
    EXPECT_EQ(plan().slotCount, 5u);
    apply(RemoveTrack{EntityId("d")});
    addTrack("f");
    // Removing d frees slot 3 and f takes it, while e stays at 4 instead of moving down. The count
    // therefore remains 5.
    const MidiPlaybackPlan& p = plan();
    EXPECT_EQ(slot("a"), 0);
    EXPECT_EQ(slot("e"), 4);
    EXPECT_EQ(slot("f"), 3);
    EXPECT_FALSE(project->engine.instrumentPublication.slotOfTrack.contains("bus"));
    EXPECT_FALSE(project->engine.instrumentPublication.slotOfTrack.contains("d"));
    EXPECT_EQ(p.slotCount, 5u);
    // The key of a slot is the target of the track in it, so slot 3 now carries f's target and no
    // longer d's.
    EXPECT_EQ(p.slotKeys[3], target("f"));
    EXPECT_EQ(p.slotKeys[4], target("e"));
    EXPECT_EQ(p.revision, revision());
}

TEST_F(MidiPlan, NotesAreCutAtTheClipAndNotesBeforeItsOffsetAreNotPlayed) {
    // 120 BPM: 25 frames a tick. The clip plays source ticks [480, 1440) from tick 1920.
    addTrack("a");
    // This note would still sound at the clip's offset, tick 480, but it starts before it and is
    // left out whole instead of being cut at the front.
    MidiNote early = midiNote("early", 0, 960);
    MidiNote first = midiNote("first", 480, 240, 62);
    // The bend point sits at tick 0 of the note, so its tuning is expected at the frame where the
    // note starts.
    first.bend = {{0, 2.0, 0.0}};
    MidiNote longer = midiNote("long", 1000, 5000, 64);
    MidiNote muted = midiNote("muted", 600, 100, 65);
    muted.muted = true;
    addSource("src", {early, first, longer, muted});
    addClip("clip", "a", "src", 1920, 480, 960);
    const MidiPlaybackPlan& p = plan();
    ASSERT_EQ(p.notes.size(), 2u);
    EXPECT_EQ(p.notes[0].pitch, 62);
    // Source tick 480 is the clip's offset and lands on timeline tick 1920, which is frame 48000.
    // The note lasts 240 ticks, or 6000 frames.
    EXPECT_EQ(p.notes[0].startFrame, 48000u);
    EXPECT_EQ(p.notes[0].endFrame, 54000u);
    EXPECT_EQ(p.notes[0].velocity, 90);
    EXPECT_EQ(p.notes[1].pitch, 64);
    // Source tick 1000 lies 520 ticks into the clip, so it falls on timeline tick 2440, frame
    // 61000. The note would last until source tick 6000 but is cut at the clip's end, timeline
    // tick 2880.
    EXPECT_EQ(p.notes[1].startFrame, 61000u);
    EXPECT_EQ(p.notes[1].endFrame, 72000u);  // the clip's end
    // One note off for each note that plays; the dropped and the muted note leave none behind.
    ASSERT_EQ(p.ends.size(), 2u);
    ASSERT_FALSE(p.tunings.empty());
    EXPECT_EQ(p.tunings[0].frame, 48000u);
    EXPECT_EQ(p.tunings[0].pitch, 62);
    EXPECT_EQ(p.tunings[0].semitones, 2.0f);
}

// All four clips play the same source from the same place, so only the mute, the lane or the
// frozen track can keep a note out of the plan.
TEST_F(MidiPlan, MutedTakeLaneAndFrozenClipsPlayNothing) {
    for (const char* id : {"a", "b", "c", "frozen"}) addTrack(id);
    addSource("src", {midiNote("n", 0, 100)});
    addClip("muted", "a", "src", 0, 0, 960, 0, true);
    addClip("lane", "b", "src", 0, 0, 960, 1);
    addClip("frozen-clip", "frozen", "src", 0, 0, 960);
    addClip("plays", "c", "src", 0, 0, 960);
    // Set directly in the engine's caches and before the plan is published, which is when it takes
    // effect.
    project->engine.publicationCaches.frozenTracks = {EntityId("frozen")};
    const MidiPlaybackPlan& p = plan();
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0].slot, slot("c"));
}

TEST_F(MidiPlan, ControllerLanesBecomeControllerChangesInTimelineFrames) {
    addTrack("a");
    addSource("src", {});
    // The source has no notes, so the controller changes have to reach the plan on their own.
    apply(SetMidiController{EntityId("src"), ControllerLane{64, {{480, 127, 0.0}, {960, 0, 0.0}}}});
    addClip("clip", "a", "src", 960, 0, 1920);
    const MidiPlaybackPlan& p = plan();
    ASSERT_EQ(p.controllers.size(), 2u);
    // The clip starts at tick 960, so the point at source tick 480 falls on tick 1440, frame
    // 36000, and the one at 960 on tick 1920, frame 48000.
    EXPECT_EQ(p.controllers[0].frame, 36000u);
    EXPECT_EQ(p.controllers[0].controller, 64);
    EXPECT_EQ(p.controllers[0].value, 127);
    EXPECT_EQ(p.controllers[1].frame, 48000u);
    EXPECT_EQ(p.controllers[1].value, 0);
    // Both changes are for the same controller on the same slot, so they share one pair.
    ASSERT_EQ(p.chasedPairs.size(), 1u);
}

TEST_F(MidiPlan, SamplerPatchesAreResolvedAndRepublishedOnlyWhenSomethingChanged) {
    addTrack("keys");
    addTrack("a");
    addTrack("bypassed");
    addAsset("pad", 1000);
    // Three zones: one on the built-in keys, one on the imported asset and one on a source that
    // does not exist. The last is dropped without making the rest of the patch unusable.
    const std::string text = "v=1;zone=src:@keys|root:60;zone=src:pad|root:72;zone=src:ghost";
    addSampler("smp", "a", text);
    addSampler("off", "bypassed", "v=1;zone=src:@keys");
    apply(SetProcessorBypass{EntityId("off"), true});
    plan();  // the slot map

    const SamplerPatchSet* set = patches();
    ASSERT_NE(set, nullptr);
    // A track without a sampler and one whose sampler is bypassed look alike here: neither has a
    // patch present.
    EXPECT_EQ(set->present[slot("keys")], 0);
    EXPECT_EQ(set->present[slot("bypassed")], 0);
    ASSERT_EQ(set->present[slot("a")], 1);
    const quorl::instrument::Patch& patch = set->patches[slot("a")];
    ASSERT_EQ(patch.zoneCount, 2) << "the unknown source's zone is left out";
    EXPECT_EQ(patch.zones[0].left, project->engine.instrumentBank().keysSample().data());
    // The built-in keys sample has one channel, so the right pointer is null and code that reads a
    // zone has to allow for that.
    EXPECT_EQ(patch.zones[0].right, nullptr);
    const quorl::timeline::AudioAsset* pad = project->engine.assetSamples(EntityId("pad"));
    ASSERT_NE(pad, nullptr);
    // The zone points at the samples the engine holds and not at a copy, so they must outlive any
    // patch set that refers to them.
    EXPECT_EQ(patch.zones[1].left, pad->left.data());
    EXPECT_EQ(patch.zones[1].right, pad->right.data());

    EXPECT_EQ(patches(), set) << "nothing changed: no new set";
    // A tempo change touches no patch text and still has to produce a new set.
    apply(SetTempo{140.0});
    const SamplerPatchSet* retimed = patches();
    EXPECT_NE(retimed, set);
    apply(SetProcessorState{EntityId("smp"), "v=1;zone=src:pad"});
    const SamplerPatchSet* edited = patches();
    EXPECT_NE(edited, retimed);
    EXPECT_EQ(edited->patches[slot("a")].zoneCount, 1);
    // The same pointer comes back once the edit has been published, so an edit costs a single new
    // set.
    EXPECT_EQ(patches(), edited);
}

TEST_F(MidiPlan, APreviewReplacesOnePatchAndAMalformedTextLeavesTheKeys) {
    addTrack("a");
    addTrack("b");
    addSampler("one", "a", "v=1;zone=src:@keys;zone=src:@keys|root:72");
    addSampler("two", "b", "v=1;zone=src:@keys");
    plan();
    ASSERT_EQ(patches()->patches[slot("a")].zoneCount, 2);

    auto& publication = project->engine.instrumentPublication;
    // The preview is written into the publication and never committed. It stands in for the text
    // of the processor it names, so a goes from 2 zones to 3 while b keeps its one.
    publication.previewProcessor = "one";
    publication.previewPatch = "v=1;zone=src:@keys|root:48;zone=src:@keys;zone=src:@keys";
    const SamplerPatchSet* previewed = patches();
    EXPECT_EQ(previewed->patches[slot("a")].zoneCount, 3);
    EXPECT_EQ(previewed->patches[slot("b")].zoneCount, 1);

    // The text breaks off inside a zone. The patch as a whole counts as absent instead of the
    // earlier preview or the committed patch being kept, and the other track is untouched.
    publication.previewPatch = "v=1;zone";
    const SamplerPatchSet* malformed = patches();
    EXPECT_EQ(malformed->present[slot("a")], 0) << "a malformed patch plays the built-in keys";
    EXPECT_EQ(malformed->present[slot("b")], 1);

    // Clearing the processor's id is enough to end the preview, though previewPatch still holds
    // the malformed text.
    publication.previewProcessor.clear();
    EXPECT_EQ(patches()->patches[slot("a")].zoneCount, 2) << "ending the preview restores the committed patch";
}

// A committed project's MIDI rendered offline through the output engine, as an export does.
class MidiRender : public MidiPlan {
protected:
    std::vector<float> render(std::uint32_t threads) {
        // Every render starts from a new project, so nothing an earlier run left in the transport
        // or the instruments can reach the next one. The returned samples are a copy and outlive
        // the project they came from.
        project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::ScriptedAudioDevice>());
        keys = 0;
        addSong();
        return playOffline(*project, threads);
    }

    void addSong() {
        for (const char* id : {"a", "b", "c"}) addTrack(id);
        addSource("chord", {midiNote("n1", 0, 1920, 60), midiNote("n2", 240, 1680, 64)});
        addSource("line", {midiNote("m1", 0, 480, 67), midiNote("m2", 480, 480, 71)});
        // At 25 frames a tick the clips start at frames 24000, 24000 and 36000, and c1, the last
        // to end, stops at 72000.
        addClip("c1", "a", "chord", 960, 0, 1920);
        addClip("c2", "b", "line", 960, 0, 960);
        addClip("c3", "c", "line", 1440, 0, 960);
    }

    // 200 blocks of 512 frames, left and right blocks interleaved.
    static std::vector<float> playOffline(quorl_project& handle, std::uint32_t threads) {
        const auto state = handle.service.snapshot(handle.principal).snapshot;
        // Passing true asks for a whole rebuild, so the plan depends on the state alone and not on
        // parts kept from earlier publications.
        EXPECT_TRUE(handle.engine.publishRealtime(state, true));
        return playPublished(handle, threads);
    }

    // The same from the plan last handed over, as it is.
    static std::vector<float> playPublished(quorl_project& handle, std::uint32_t threads) {
        // The order counts: the thread count is set first, then the engine goes offline, and only
        // then does the transport start. Every block is rendered before endOffline.
        handle.engine.outputEngine->setRenderThreads(threads);
        handle.engine.outputEngine->beginOffline();
        EXPECT_TRUE(handle.engine.transport.tryPlay());
        std::vector<float> out;
        std::vector<float> l(512), r(512);
        double sampleTime = 0.0;
        // 200 blocks make 102400 frames, well past the song's end at frame 72000, so the release
        // after the last notes is part of the comparison.
        for (int block = 0; block < 200; ++block) {
            EXPECT_EQ(handle.engine.outputEngine->renderOffline(512, l.data(), r.data(), sampleTime), 0);
            sampleTime += 512;
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
        handle.engine.outputEngine->endOffline();
        return out;
    }
};

TEST_F(MidiRender, TheKeysPlayTheNotesAndTheOutputDoesNotDependOnTheRenderThreads) {
    const std::vector<float> one = render(1);
    // Left and right blocks of 512 interleave in `one`; the first note starts at frame 24000.
    float before = 0.0f, after = 0.0f;
    for (std::size_t block = 0; block < 200; ++block) {
        for (std::size_t k = 0; k < 512; ++k) {
            const std::size_t frame = block * 512 + k;
            // Reads the left channel only. Each block takes 1024 places in `one`, so frame 24000,
            // which is place 448 of block 46, is found at index 46 * 1024 + 448 = 47552.
            const float v = std::abs(one[block * 1024 + k]);
            if (frame < 24000) before = std::max(before, v);
            if (frame >= 24000 && frame < 30000) after = std::max(after, v);
        }
    }
    // Exactly zero, not merely quiet: nothing may sound before the first note.
    EXPECT_EQ(before, 0.0f);
    EXPECT_GT(after, 0.01f);
    // The samples must be equal bit for bit in value, so work split over four threads has to be
    // summed in the same order as on one.
    EXPECT_EQ(render(4), one);
}

// Compares two plans event by event, including the order of events that fall on the same frame.
// The revision is left out, because a plan put together by hand has none to compare.
void expectSamePlan(const MidiPlaybackPlan& a, const MidiPlaybackPlan& b) {
    const auto note = [](const quorl::instrument::ScheduledNote& n) {
        return std::tuple(n.startFrame, n.endFrame, n.slot, n.channel, n.pitch, n.velocity);
    };
    const auto end = [](const quorl::instrument::ScheduledEnd& e) { return std::tuple(e.frame, e.slot, e.channel, e.pitch); };
    const auto controller = [](const quorl::instrument::ScheduledController& c) {
        return std::tuple(c.frame, c.slot, c.controller, c.value);
    };
    const auto tuning = [](const quorl::instrument::ScheduledTuning& t) {
        return std::tuple(t.frame, t.slot, t.channel, t.pitch, t.semitones);
    };
    const auto pair = [](const MidiPlaybackPlan::ChasedPair& p) {
        return std::tuple(p.slot, p.controller, p.defaultValue, p.first, p.count);
    };
    const auto same = [](const auto& x, const auto& y, const auto& key) {
        // Passing both ends makes lists of different length unequal instead of reading past the
        // shorter one.
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [&](const auto& i, const auto& j) { return key(i) == key(j); });
    };
    EXPECT_EQ(a.slotCount, b.slotCount);
    EXPECT_EQ(a.slotKeys, b.slotKeys);
    EXPECT_TRUE(same(a.notes, b.notes, note)) << "notes";
    EXPECT_TRUE(same(a.ends, b.ends, end)) << "note offs";
    EXPECT_TRUE(same(a.controllers, b.controllers, controller)) << "controllers";
    EXPECT_TRUE(same(a.tunings, b.tunings, tuning)) << "tunings";
    EXPECT_TRUE(same(a.chasedPairs, b.chasedPairs, pair)) << "chased pairs";
    EXPECT_EQ(a.chaseFrames, b.chaseFrames);
    EXPECT_EQ(a.chaseValues, b.chaseValues);
    EXPECT_EQ(a.longestNoteFrames, b.longestNoteFrames);
}

// A note edit converts and sorts the events of its own clip alone: the other clips keep their
// parts, and the plan merged from the parts is, event for event, the one a whole rebuild makes
// and the one a sort of every clip's events at once makes, and it sounds the same.
TEST_F(MidiRender, ANoteEditRebuildsItsOwnClipAloneAndPlaysAsAWholeRebuild) {
    // Clips that overlap: notes starting together in two clips, note offs falling together
    // with different starts (the added note is in the first clip but starts last), bends and
    // controllers in more than one clip.
    const auto song = [&] {
        project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::ScriptedAudioDevice>());
        keys = 0;
        for (const char* id : {"a", "b", "c"}) addTrack(id);
        MidiNote bent = midiNote("n1", 0, 1920, 60);
        bent.bend = {{0, 2.0, 0.0}, {960, -1.0, 0.0}};
        addSource("chord", {bent, midiNote("n2", 240, 1680, 64)});
        MidiNote wobble = midiNote("m2", 480, 480, 71);
        wobble.bend = {{0, 0.5, 0.0}};
        addSource("line", {midiNote("m1", 0, 480, 67), wobble});
        apply(SetMidiController{EntityId("line"), ControllerLane{7, {{0, 90, 0.0}, {480, 30, 0.0}}}});
        apply(SetMidiController{EntityId("chord"), ControllerLane{7, {{480, 60, 0.0}}}});
        addClip("c1", "a", "chord", 960, 0, 1920);
        addClip("c2", "b", "line", 960, 0, 960);
        addClip("c3", "c", "line", 1440, 0, 960);
    };
    // The added note runs from tick 1600 to 1920 of the timeline, frames 40000 to 48000. The
    // second note of c2 and the first of c3 also end at 48000 but start at 36000, so the merge has
    // to order note offs that coincide.
    const auto edit = [&] { apply(AddMidiNote{EntityId("chord"), midiNote("added", 640, 320, 72)}); };

    song();
    edit();
    ASSERT_TRUE(project->engine.publishRealtime(snapshot(), true));
    // Holding the plan keeps it alive when song() replaces the project below.
    const std::shared_ptr<const MidiPlaybackPlan> whole = project->engine.publicationCaches.renderPlan.midi;
    ASSERT_NE(whole, nullptr);
    const std::vector<float> wholeSound = playPublished(*project, 1);
    EXPECT_GT(*std::max_element(wholeSound.begin(), wholeSound.end()), 0.01f);

    song();
    ASSERT_TRUE(project->engine.publishRealtime(snapshot(), true));
    // A copy of the map, taken before the edit, as the next publication changes the engine's own.
    const auto before = project->engine.instrumentPublication.midiClipParts;
    edit();
    // Published as a commit publishes, keeping what its change left alone.
    project->engine.publicationCaches.reuseParts = true;
    // Passing false here, with reuseParts set, is what allows the parts of unchanged clips to be
    // kept.
    ASSERT_TRUE(project->engine.publishRealtime(snapshot(), false));
    project->engine.publicationCaches.reuseParts = false;
    const auto& parts = project->engine.instrumentPublication.midiClipParts;
    ASSERT_EQ(parts.size(), 3u);
    // Only c1 plays the edited source "chord", so its part alone must be a new object; c2 and c3
    // play "line".
    for (const auto& [id, part] : parts) EXPECT_EQ(part == before.at(id), id != "c1") << id;
    const std::shared_ptr<const MidiPlaybackPlan> merged = project->engine.publicationCaches.renderPlan.midi;
    ASSERT_NE(merged, nullptr);
    // Both projects went through the same commits in the same number, so their revisions agree.
    EXPECT_EQ(merged->revision, whole->revision);
    expectSamePlan(*merged, *whole);

    // A third way to the same plan: the events of all clips are put in one after another and
    // finish() does the sorting and derives the rest, such as the note offs, which are not copied
    // here. Slot count and keys are taken over from the merged plan.
    MidiPlaybackPlan sorted;
    sorted.slotCount = merged->slotCount;
    sorted.slotKeys = merged->slotKeys;
    for (const char* id : {"c1", "c2", "c3"}) {
        const quorl::engine::MidiClipPart& part = *parts.at(id);
        sorted.notes.insert(sorted.notes.end(), part.notes.begin(), part.notes.end());
        sorted.controllers.insert(sorted.controllers.end(), part.controllers.begin(), part.controllers.end());
        sorted.tunings.insert(sorted.tunings.end(), part.tunings.begin(), part.tunings.end());
    }
    sorted.finish();
    expectSamePlan(*merged, sorted);
    // Makes sure that the comparisons above had chased pairs and tunings to look at and did not
    // just match empty lists.
    EXPECT_FALSE(merged->chasedPairs.empty());
    EXPECT_FALSE(merged->tunings.empty());

    EXPECT_EQ(playPublished(*project, 1), wholeSound);
}

// An undo and a redo with the engine running publish as a commit does: the parts the step
// left alone stay the very objects they were, and the plan is the one a whole rebuild makes.
TEST_F(MidiRender, UndoAndRedoOfANoteEditRebuildOnlyWhatTheStepChanged) {
    // The edit is made with the engine started, so parts from its own publication are there when
    // the undo comes.
    addSong();
    startEngine();
    apply(AddMidiNote{EntityId("chord"), midiNote("added", 640, 320, 72)});

    // The undo has to come first, as the redo needs the step it takes back.
    for (const auto move : {&quorl_project_undo, &quorl_project_redo}) {
        // Read anew on each pass, because the whole rebuild at the end of the pass may replace the
        // parts.
        const auto before = project->engine.instrumentPublication.midiClipParts;
        const auto timeline = project->engine.publicationCaches.renderPlan.timeline;
        ASSERT_EQ(before.size(), 3u);
        ASSERT_EQ(move(project.get(), &result), QUORL_STATUS_OK) << result.message;
        const auto& parts = project->engine.instrumentPublication.midiClipParts;
        ASSERT_EQ(parts.size(), 3u);
        // c1 plays the edited source; the others' parts were never rebuilt.
        EXPECT_NE(parts.at("c1"), before.at("c1"));
        EXPECT_EQ(parts.at("c2"), before.at("c2"));
        EXPECT_EQ(parts.at("c3"), before.at("c3"));
        // The step changed only notes, so the audio timeline must stay the same object.
        EXPECT_EQ(project->engine.publicationCaches.renderPlan.timeline, timeline);
        // The plan made by the undo or redo is taken before the next publication overwrites
        // renderPlan with the whole rebuild it is compared to.
        const std::shared_ptr<const MidiPlaybackPlan> merged = project->engine.publicationCaches.renderPlan.midi;
        ASSERT_NE(merged, nullptr);
        ASSERT_TRUE(project->engine.publishRealtime(snapshot(), true));
        expectSamePlan(*merged, *project->engine.publicationCaches.renderPlan.midi);
    }
}

// Opening a project makes neither the instrument bank nor the engine's render buffers: the
// first play makes them, and they sound as ones made with the handle at once do.
TEST_F(MidiRender, ALoadedHandleMakesItsBankAndRenderBuffersAtFirstUseAndPlaysTheSame) {
    // The reference sound comes from a project whose bank and buffers are made before any song is
    // in it.
    project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::ScriptedAudioDevice>());
    (void)project->engine.instrumentBank();     // made at once, as the handle used to make them
    project->engine.outputEngine->setTaps({});  // makes the render buffers, with no tap
    keys = 0;
    addSong();
    const std::vector<float> eager = playOffline(*project, 1);
    // Rules out that the two renders agree only because both are silent.
    EXPECT_GT(*std::max_element(eager.begin(), eager.end()), 0.01f);

    quorl::testing::TempFolder folder;
    const std::string path = (folder / "Song.quorl").string();
    quorl_result result{};
    ASSERT_EQ(quorl_project_save(project.get(), path.c_str(), &result), QUORL_STATUS_OK) << result.message;
    const quorl_create_options options{8, 1};
    quorl_project* opened = nullptr;
    ASSERT_EQ(quorl_project_load(&options, path.c_str(), &opened, &result), QUORL_STATUS_OK) << result.message;
    // The load hands over a raw handle that the caller has to destroy, so it is given an owner at
    // once.
    const std::unique_ptr<quorl_project, quorl::testing::DestroyProject> loaded(opened);
    // Has to be checked before playing, since rendering is what makes the bank.
    EXPECT_EQ(loaded->engine.madeInstrumentBank, nullptr) << "the load made no bank";

    // The loaded project went through the saved file and makes its bank late, yet every sample
    // must be equal.
    EXPECT_EQ(playOffline(*loaded, 1), eager);
    EXPECT_NE(loaded->engine.madeInstrumentBank, nullptr);
}

} // namespace
