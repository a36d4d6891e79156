// The render plan from a commit to the sound: twin projects on scripted devices play the same
// song in lockstep, one of them takes an edit, and the first block after the commit must
// already sound different and come from the plan of the commit's revision, every part of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/interface/CommitPath.h"
#include "core/interface/CurrentState.h"
#include "core/interface/edits/ImportAudio.h"
#include "tests/support/ScriptedAudioDevice.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/ConstantSource.h"
#include "tests/core/media/MediaTool.h"

namespace {

using quorl::domain::EntityId;

constexpr std::uint32_t kBlock = 512;
constexpr int kLeadBlocks = 40;  // the edit lands at frame 20480, with the song playing

// One project on its own scripted device, playing: track "t" with a tone clip at frame 0
// and a send "s" to "bus" at -60 dB, track "c" with a constant insert "fx", and track "m"
// with an empty MIDI clip the built-in keys play.
struct Song {
    explicit Song(const std::string& tone) {
        auto scripted = std::make_unique<quorl::platform::ScriptedAudioDevice>();
        device = scripted.get();
        project = std::make_unique<quorl_project>(std::move(scripted));
        using namespace quorl::domain;
        // Through the interface, so that every track holds a runtime target.
        for (const auto& [id, kind] : {std::pair{"t", kTrackKindTrack}, {"c", kTrackKindTrack}, {"m", kTrackKindTrack},
                                       {"bus", kTrackKindBus}}) {
            quorl_result added{};
            EXPECT_EQ(quorl_project_add_track_of_kind(project.get(), revision(), id, id, kind,
                                                      (std::string("add-") + id).c_str(), &added),
                      QUORL_STATUS_OK)
                << added.message;
        }
        ProcessorInstance fx;
        fx.id = EntityId("fx");
        fx.trackId = EntityId("c");
        fx.kind = kProcessorKindPlugin;
        fx.name = "Constant";
        fx.plugin = "clap:effect:fx";
        commit(AddProcessor{fx});
        project->engine.livePlugins["fx"] = std::make_unique<quorl::testing::ConstantSource>(0.25f);
        commit(SetSend{Send{EntityId("s"), EntityId("t"), EntityId("bus"), -60.0, false}});
        MidiSource source;
        source.id = EntityId("src");
        source.lengthTicks = 960 * 64;
        commit(AddMidiSource{source});
        MidiClip clip;
        clip.id = EntityId("mc");
        clip.trackId = EntityId("m");
        clip.sourceId = EntityId("src");
        clip.lengthTicks = 960 * 64;
        commit(AddMidiClip{clip});
        quorl_result imported{};
        EXPECT_EQ(quorl::interface::importAudio(*project, revision(), "t", nullptr, tone.c_str(), 0, "import", &imported,
                                                nullptr, nullptr, 0),
                  QUORL_STATUS_OK)
            << imported.message;
        quorl_result r{};
        EXPECT_EQ(quorl_project_engine_start(project.get(), &r), QUORL_STATUS_OK) << r.message;
        EXPECT_EQ(quorl_project_transport_play(project.get(), &r), QUORL_STATUS_OK) << r.message;
    }

    std::uint64_t revision() const { return project->service.revision(); }

    void commit(quorl::domain::Command command) {
        quorl_result applied{};
        ASSERT_EQ(quorl::interface::commit(*project,
                                           quorl::interface::transaction(*project, revision(),
                                                                         "song-" + std::to_string(++keys),
                                                                         std::move(command)),
                                           &applied),
                  QUORL_STATUS_OK)
            << applied.message;
    }

    void pump() { ASSERT_EQ(device->pump(kBlock), 0); }

    // The last block as heard, left then right.
    std::vector<float> lastBlock() const {
        const std::vector<float> left = device->recordedLeft();
        const std::vector<float> right = device->recordedRight();
        std::vector<float> out(left.end() - kBlock, left.end());
        out.insert(out.end(), right.end() - kBlock, right.end());
        return out;
    }

    quorl::domain::AudioRegion toneClip() const {
        const quorl::domain::ProjectState state = quorl::interface::currentState(*project);
        return *state.regions.begin();
    }

    quorl::platform::ScriptedAudioDevice* device = nullptr;
    std::unique_ptr<quorl_project> project;
    int keys = 0;
};

class RenderPlan : public ::testing::Test {
protected:
    void SetUp() override {
        if (!quorl::testing::haveTool("sox")) GTEST_SKIP() << "sox is not installed";
        tone = (dir / "tone.wav").string();
        ASSERT_TRUE(quorl::testing::runTool(
            {"sox", "-n", "-r", "48000", "-c", "2", "-b", "24", tone, "synth", "10", "sine", "440", "vol", "0.5"}));
    }

    quorl::testing::TempFolder dir;
    std::string tone;
};

struct EditCase {
    const char* name;
    std::function<quorl::domain::Command(const Song&)> edit;
    bool notes = false;  // the edit rebuilds the MIDI plan
};

// 20550 frames, inside the block that follows the edit, as ticks at 120 bpm (25 frames a tick).
constexpr std::uint64_t kNoteTick = 822;

TEST_F(RenderPlan, TheFirstBlockAfterACommitPlaysEveryPartOfItsPlan) {
    using namespace quorl::domain;
    const EditCase cases[] = {
        {"gain", [](const Song&) -> Command { return SetTrackGain{EntityId("t"), -60.0}; }},
        {"pan", [](const Song&) -> Command { return SetTrackPan{EntityId("t"), 1.0}; }},
        {"mute", [](const Song&) -> Command { return SetTrackMute{EntityId("c"), true}; }},
        {"send", [](const Song&) -> Command { return SetSend{Send{EntityId("s"), EntityId("t"), EntityId("bus"), 0.0, false}}; }},
        {"insert bypass", [](const Song&) -> Command { return SetProcessorBypass{EntityId("fx"), true}; }},
        {"automation point",
         [](const Song&) -> Command {
             AutomationLane lane;
             lane.id = EntityId("lane");
             lane.trackId = EntityId("c");
             lane.kind = kLaneTrackGain;
             lane.points = {{0, -60.0, 0.0}};
             return SetAutomationLane{lane};
         }},
        {"note",
         [](const Song&) -> Command {
             MidiNote note;
             note.id = EntityId("n");
             note.start = kNoteTick;
             note.length = 480;
             return AddMidiNote{EntityId("src"), note};
         },
         true},
        {"clip move",
         [](const Song& song) -> Command {
             AudioRegion moved = song.toneClip();
             moved.start = 48000 * 5;
             return UpdateAudioRegion{moved};
         }},
        {"tempo", [](const Song&) -> Command { return SetTempo{60.0}; }, true},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Song edited(tone);
        Song twin(tone);
        for (int b = 0; b < kLeadBlocks; ++b) {
            edited.pump();
            twin.pump();
        }
        ASSERT_EQ(edited.device->recordedLeft(), twin.device->recordedLeft()) << "the twins play alike";
        edited.commit(c.edit(edited));
        const std::uint64_t committed = edited.revision();
        edited.pump();
        twin.pump();
        EXPECT_NE(edited.lastBlock(), twin.lastBlock()) << "the edit is heard in the first block after it";
        EXPECT_EQ(edited.project->engine.outputEngine->renderedPlanRevision(), committed);
        EXPECT_EQ(edited.project->engine.audioRuntime.activeProjectRevision(), committed) << "the plan's fader values";
        if (c.notes) {
            const auto* notes = edited.project->engine.instrumentBank().blockPlan();
            ASSERT_NE(notes, nullptr);
            EXPECT_EQ(notes->revision, committed) << "the plan's notes";
        }
    }
}

// The audio thread plays blocks while the control thread commits: every block comes from one
// plan, whose fader values, notes and clips are all of its revision.
TEST_F(RenderPlan, ThreadsBlocksPlayedWhileCommitsLandNeverMixTwoRevisions) {
    using namespace quorl::domain;
    Song song(tone);
    song.pump();
    constexpr int kCommits = 60;
    const std::uint64_t last = song.revision() + kCommits;
    const quorl::domain::AudioRegion clip = song.toneClip();
    std::atomic<bool> done{false};
    std::latch start(2);
    std::uint64_t mixed = 0;
    std::uint64_t blocks = 0;
    std::uint64_t seenLast = 0;
    std::thread audio([&] {
        start.arrive_and_wait();
        for (bool finalPass = false;;) {
            const bool finished = done.load(std::memory_order_acquire);
            if (song.device->pump(kBlock) != 0) break;
            ++blocks;
            // The pump ran the block on this thread: what it used is this thread's to read.
            const std::uint64_t plan = song.project->engine.outputEngine->renderedPlanRevision();
            const auto* notes = song.project->engine.instrumentBank().blockPlan();
            const std::uint64_t faders = song.project->engine.audioRuntime.activeProjectRevision();
            if (faders != plan || (notes != nullptr && notes->revision != plan)) ++mixed;
            seenLast = plan;
            if (finalPass) break;
            finalPass = finished;
        }
    });
    start.arrive_and_wait();
    for (int i = 1; i <= kCommits; ++i) {
        // One commit touches the faders, the notes and the clips together.
        std::vector<Command> commands;
        commands.push_back(SetTrackGain{EntityId("t"), -static_cast<double>(i % 24)});
        MidiNote note;
        note.id = EntityId("n" + std::to_string(i));
        note.start = static_cast<std::uint64_t>(i) * 120;
        note.length = 60;
        commands.push_back(AddMidiNote{EntityId("src"), note});
        AudioRegion moved = clip;
        moved.start = static_cast<std::uint64_t>(i % 5) * 4800;
        commands.push_back(UpdateAudioRegion{moved});
        quorl_result applied{};
        ASSERT_EQ(quorl::interface::commit(*song.project,
                                           quorl::interface::transaction(*song.project, song.revision(),
                                                                         "thread-" + std::to_string(i),
                                                                         std::move(commands), "test"),
                                           &applied),
                  QUORL_STATUS_OK)
            << applied.message;
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(mixed, 0u) << "of " << blocks << " blocks";
    EXPECT_EQ(seenLast, last) << "the last block played the last commit";
}

} // namespace
