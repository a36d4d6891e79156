// The display's polls over a real session and engine: a stopped song with a plug-in that never
// rests (in a chain or as an instrument) lets them rest once the output is exactly silent, and
// sound that the plug-in starts on its own brings them back without any user action.

#include "tests/studio/model/session/ScriptedSession.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "studio/model/seams/IdlePolls.h"
#include "studio/model/seams/QtTimerService.h"

using namespace quorl::studio;
using namespace std::chrono_literals;

namespace {

// A plug-in with an unbounded tail that writes silence until cued, then a constant.
class SoundsOnCue final : public quorl::instrument::PluginProcessor {
public:
    SoundsOnCue(Role role, const std::atomic<bool>& cue, std::atomic<int>& calls)
        : role_(role), cue_(cue), calls_(calls) {}
    Role role() const noexcept override { return role_; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t restFrames() const noexcept override { return kUnboundedRest; }
    void process(std::span<const quorl::instrument::MidiEvent>, float* left, float* right,
                 std::uint32_t frames) noexcept override {
        calls_.fetch_add(1);
        const float level = cue_.load() ? 0.25f : 0.0f;
        std::fill(left, left + frames, level);
        std::fill(right, right + frames, level);
    }

private:
    Role role_;
    const std::atomic<bool>& cue_;
    std::atomic<int>& calls_;
};

// Turns of the event loop until `done`, bounded by a generous limit.
template <typename Done>
bool turnUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Where the plug-in sits: an effect in an audio track's chain, or a track's instrument.
struct Placement {
    const char* name;
    NewTrack track;
    const char* identifier;
    quorl::instrument::PluginProcessor::Role role;
};

class OutputRest : public ScriptedSession, public ::testing::WithParamInterface<Placement> {
protected:
    ~OutputRest() override { IdlePolls::shared().setOutputQuiet({}); }

    // More than a second of stopped blocks.
    void pumpSecond() {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(device->pump(512));
    }

    std::atomic<bool> cue{false};
    std::atomic<int> calls{0};
};

TEST_P(OutputRest, PollsRestOverASilentPlugInThatKeepsRunningAndWakeWhenItSoundsOnItsOwn) {
    makeScripted();
    const std::string track = *session->tracks().addTrack(GetParam().track, std::string("Cue"));
    handle()->engine.livePlugins["cue"] = std::make_unique<SoundsOnCue>(GetParam().role, cue, calls);
    ASSERT_TRUE(session->commit("Add Plug-in", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_add_audio_unit(handle(), revision, track.c_str(), "cue", GetParam().identifier,
                                                "Cue", key, result);
        });
    }));

    pumpSecond();
    const int before = calls.load();
    ASSERT_TRUE(device->pump(512));
    ASSERT_GT(calls.load(), before) << "the plug-in still runs every block";
    EXPECT_TRUE(session->outputQuiet()) << "a second of exact silence, though the plug-in runs";

    QtTimerService timers;
    IdlePolls& polls = IdlePolls::shared();
    polls.setOutputQuiet([this] { return session->outputQuiet(); });
    int frames = 0;
    const auto id = timers.poll(1ms, [&] { ++frames; });
    ASSERT_TRUE(turnUntil([&] { return polls.resting() == 1; }));
    // Another silent block changes nothing on screen.
    ASSERT_TRUE(device->pump(512));
    QCoreApplication::processEvents();
    EXPECT_EQ(polls.resting(), 1);

    // The plug-in sounds without anything handed to the engine: no wake is poked, yet the
    // polls come back.
    cue = true;
    ASSERT_TRUE(device->pump(512));
    EXPECT_FALSE(session->outputQuiet());
    const int rested = frames;
    EXPECT_TRUE(turnUntil([&] { return polls.resting() == 0 && frames > rested; }));

    // Silent again for a second, they rest again.
    cue = false;
    pumpSecond();
    EXPECT_TRUE(session->outputQuiet());
    EXPECT_TRUE(turnUntil([&] { return polls.resting() == 1; }));
    timers.cancel(id);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, OutputRest,
    ::testing::Values(Placement{"Effect", NewTrack::audio, "clap:effect:cue",
                                quorl::instrument::PluginProcessor::Role::AudioEffect},
                      Placement{"Instrument", NewTrack::instrument, "clap:instrument:cue",
                                quorl::instrument::PluginProcessor::Role::Instrument}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

} // namespace
