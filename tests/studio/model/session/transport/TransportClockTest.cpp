#include <gtest/gtest.h>

#include "core/interface/ProjectHandle.h"
#include "tests/support/ScriptedAudioDevice.h"

#include <QSignalSpy>

#include <chrono>
#include <clocale>
#include <cmath>
#include <deque>
#include <optional>

#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/document/TransportClock.h"

using namespace quorl::studio;
using namespace std::chrono_literals;

namespace {

// A clock over a real engine whose readings the test scripts one tick at a time; time moves
// only when the test moves it.
class ClockFixture : public ::testing::Test {
protected:
    ClockFixture() : engine(Engine::init(timers).value()), clock(timers, timers) {
        clock.engine = &engine;
        clock.sources.transport = [this]() -> std::optional<TransportReading> {
            if (transports.empty()) return std::nullopt;
            auto next = transports.front();
            transports.pop_front();
            return next;
        };
        clock.sources.meters = [this](std::size_t count, MeterReading& into) {
            if (meters.empty()) return false;
            into = meters.front();
            into.levels.resize(count, 0.0f);
            meters.pop_front();
            return true;
        };
        clock.sources.dsp = [this]() -> std::optional<Engine::DSPLoad> {
            ++dspReads;
            return dsp;
        };
    }

    // One frame after `seconds` of time, with an optional transport reading at `position`.
    void tick(std::chrono::nanoseconds step, std::optional<std::int64_t> position = std::nullopt,
              std::uint64_t epoch = 0) {
        if (position) transports.push_back(TransportReading{*position, true, 0, std::nullopt, epoch});
        timers.advance(step);
        clock.tick();
    }
    void meter(std::vector<float> levels, float left = 0, float right = 0, std::uint64_t clipped = 0) {
        meters.push_back(MeterReading{std::move(levels), {left, right}, clipped});
    }

    FakeTimerService timers;
    Engine engine;
    TransportClock clock;
    std::deque<std::optional<TransportReading>> transports;
    std::deque<MeterReading> meters;
    std::optional<Engine::DSPLoad> dsp;
    int dspReads = 0;
};

constexpr auto frame = 10ms;

TEST_F(ClockFixture, ASeekHoldsTheShownPositionForReadingsNotTicks) {
    clock.seek(-100);
    EXPECT_EQ(clock.position(), 0);
    tick(frame, 47999); // within a second after the target: reached
    EXPECT_EQ(clock.position(), 47999);
    EXPECT_FALSE(clock.pendingSeek());

    clock.seek(96000);
    for (int reading = 1; reading <= 30; ++reading) {
        tick(frame, 10000);
        tick(frame); // no reading: the count does not move
        ASSERT_EQ(clock.position(), 96000) << reading;
    }
    tick(frame, 10000); // the 31st reading gives up the hold
    EXPECT_EQ(clock.position(), 10000);
}

TEST_F(ClockFixture, ARetimeHoldsUntilTheEpochChanges) {
    tick(frame, 1000, 4);
    clock.retime(5000);
    for (int reading = 1; reading <= 30; ++reading) {
        tick(frame, 2000, 4);
        ASSERT_EQ(clock.position(), 5000) << reading;
    }
    tick(frame, 2000, 4);
    EXPECT_EQ(clock.position(), 2000);

    clock.retime(7000);
    tick(frame, 3000, 5); // a new epoch: the engine has moved on
    EXPECT_EQ(clock.position(), 3000);
}

TEST_F(ClockFixture, ATempoPreviewMapsEveryEnginePosition) {
    clock.displayMap = [](std::int64_t frame) { return frame / 2; };
    tick(frame, 8000);
    EXPECT_EQ(clock.position(), 4000);
    EXPECT_EQ(clock.livePosition, 4000);
}

TEST_F(ClockFixture, PlayingPublishesAtMostThirtyTimesASecondStoppedEveryTick) {
    QSignalSpy moved(&clock, &TransportClock::positionChanged);
    QSignalSpy published(&clock, &TransportClock::published);
    clock.setPlaying(true);
    std::int64_t position = 0;
    for (int i = 0; i < 60; ++i) tick(16'666'667ns, position += 800);
    EXPECT_EQ(clock.livePosition, position);
    EXPECT_LE(moved.count(), 30);
    EXPECT_GE(moved.count(), 29);
    EXPECT_EQ(published.count(), moved.count());

    clock.setPlaying(false);
    moved.clear();
    for (int i = 0; i < 10; ++i) tick(16'666'667ns, position += 800);
    EXPECT_EQ(moved.count(), 10);

    // Stopped and silent: nothing changes, so nothing is published.
    published.clear();
    for (int i = 0; i < 10; ++i) tick(16'666'667ns, position);
    EXPECT_EQ(published.count(), 0);
}

TEST_F(ClockFixture, TrackMetersFallBackAndASilentLevelShowsZero) {
    clock.trackIDs = {"a", "b"};
    const MeterLevel* a = &clock.level("a");
    meter({1.0f, 0.00049f});
    tick(frame);
    EXPECT_FLOAT_EQ(a->value, 1.0f);
    EXPECT_EQ(clock.level("b").value, 0.0f); // below the floor

    tick(500ms); // a long gap counts as 0.1 s: 2.4 dB, not 12 dB
    EXPECT_NEAR(a->value, std::pow(10.0f, -2.4f / 20.0f), 1e-5);

    meter({0.0005f, 0.0005f});
    clock.trackIDs = {"b"}; // "a" leaves: keeps its cell and value, no longer updated
    tick(frame);
    EXPECT_EQ(&clock.level("a"), a);
    EXPECT_NEAR(a->value, std::pow(10.0f, -2.4f / 20.0f), 1e-5);
    EXPECT_FLOAT_EQ(clock.level("b").value, 0.0005f); // the floor itself is kept
    EXPECT_EQ(clock.trackLevels().size(), 2u);
}

TEST_F(ClockFixture, TheClipLightIgnoresTheFirstCountAndStaysUntilCleared) {
    meter({}, 0.5f, 0.5f, 900);
    tick(frame);
    EXPECT_FALSE(clock.masterClipped());
    meter({}, 0.5f, 0.5f, 900);
    tick(frame);
    EXPECT_FALSE(clock.masterClipped());
    meter({}, 0.5f, 0.5f, 901);
    tick(frame);
    EXPECT_TRUE(clock.masterClipped());
    tick(frame);
    EXPECT_TRUE(clock.masterClipped());
    clock.setMasterClipped(false);
    EXPECT_FALSE(clock.masterClipped());
}

TEST_F(ClockFixture, TheMasterHoldStaysForOneAndAHalfSecondsThenSteps) {
    meter({}, 1.0f, 0.25f);
    tick(frame);
    EXPECT_EQ(clock.masterLevels(), (MasterLevels{1.0f, 0.25f}));
    EXPECT_FLOAT_EQ(clock.masterHold(), 1.0f);

    // Silent from here: the hold stays 1.5 s, then steps to the fallen level and holds again.
    int ticks = 0;
    while (clock.masterHold() == 1.0f && ticks < 30) {
        tick(100ms);
        ++ticks;
    }
    EXPECT_GE(ticks, 15);
    EXPECT_LE(ticks, 16);
    const float stepped = clock.masterHold();
    EXPECT_FLOAT_EQ(stepped, clock.heldMaster().left);
    EXPECT_LT(stepped, 0.02f);
    tick(100ms);
    EXPECT_FLOAT_EQ(clock.masterHold(), stepped);
    EXPECT_LT(clock.heldMaster().left, stepped);
}

TEST_F(ClockFixture, DspFiguresAreRoundedReadEveryQuarterSecondAndReportInvalidAudio) {
    int invalid = 0;
    clock.onInvalidAudio = [&] { ++invalid; };
    dsp = Engine::DSPLoad{0.125f, 0.124f, 2, 64, 1, 0};
    tick(100ms);
    tick(100ms);
    EXPECT_EQ(dspReads, 0);
    tick(100ms);
    EXPECT_EQ(dspReads, 1);
    EXPECT_DOUBLE_EQ(clock.dsp().average, 0.13);
    EXPECT_DOUBLE_EQ(clock.dsp().peak, 0.12);
    EXPECT_EQ(clock.dsp().latencyFrames, 64);

    dsp->invalidBlocks = 3;
    tick(100ms);
    tick(100ms);
    tick(100ms);
    EXPECT_EQ(invalid, 1);
    dsp.reset(); // a failed read is tried again on the next tick
    tick(100ms);
    tick(100ms);
    tick(100ms);
    const int failedReads = dspReads;
    tick(frame);
    EXPECT_EQ(dspReads, failedReads + 1);
    EXPECT_EQ(clock.dsp().invalidBlocks, 3u);
}

TEST_F(ClockFixture, CountInLoopAndInputFollowTheEngine) {
    transports.push_back(TransportReading{0, true, 24000, FrameRange{0, 96000}, 0});
    QSignalSpy countIn(&clock, &TransportClock::countInRemainingChanged);
    tick(frame);
    EXPECT_DOUBLE_EQ(clock.countInRemaining(), 0.5);
    EXPECT_EQ(clock.engineLoop(), (FrameRange{0, 96000}));
    tick(frame); // no reading: count-in stays, no signal
    EXPECT_EQ(countIn.count(), 1);

    float peak = 0.8f;
    clock.sources.inputPeak = [&] { return std::exchange(peak, 0.0f); };
    tick(frame);
    EXPECT_FLOAT_EQ(clock.inputLevel(), 0.0f); // not monitoring: not read
    clock.monitorsInput = true;
    tick(frame);
    EXPECT_FLOAT_EQ(clock.inputLevel(), 0.8f);
    clock.monitorsInput = false;
    tick(100ms);
    EXPECT_NEAR(clock.inputLevel(), 0.8f * std::pow(10.0f, -2.4f / 20.0f), 1e-5);
}

TEST_F(ClockFixture, WithoutAnEngineATickChangesNothing) {
    clock.engine = nullptr;
    meter({}, 1.0f, 1.0f);
    tick(frame, 5000);
    EXPECT_EQ(clock.position(), 0);
    EXPECT_EQ(clock.masterLevels(), MasterLevels{});
    EXPECT_EQ(transports.size(), 1u); // nothing was read
}

TEST_F(ClockFixture, StartTicksAtTheRefreshRateAndStopDropsBothSources) {
    clock.setRefreshRate(std::nan(""));
    EXPECT_EQ(clock.refreshRate(), 60.0);
    clock.start();
    clock.start();
    EXPECT_EQ(timers.pendingTimers(), 2u); // the frame timer and the fallback, once
    for (int i = 0; i < 120; ++i) transports.push_back(TransportReading{48000 + i, true, 0, std::nullopt, 0});
    timers.advance(1s);
    EXPECT_GE(120u - transports.size(), 59u); // the frame timer ticked; the fallback stayed quiet
    EXPECT_LE(120u - transports.size(), 61u);
    clock.stop();
    EXPECT_FALSE(clock.started());
    EXPECT_EQ(timers.pendingTimers(), 0u);

    // A screen that gives no frames leaves the fallback: it ticks once 0.12 s have passed.
    clock.setRefreshRate(1.0 / 3600.0);
    clock.start();
    const auto before = transports.size();
    timers.advance(1s);
    EXPECT_GE(before - transports.size(), 6u);
    EXPECT_LE(before - transports.size(), 7u);
}

// The engine's own readings, from blocks the scripted device renders when the test pumps them.
TEST(TransportClockOnTheEngine, FollowsTheRenderedTransportAndHoldsASeekUntilReached) {
    FakeTimerService timers;
    auto scripted = std::make_unique<quorl::platform::ScriptedAudioDevice>();
    auto* device = scripted.get();
    Engine::Loaded loaded;
    loaded.handle.reset(new quorl_project(std::move(scripted)));
    auto opened = Engine::adopt(std::move(loaded), timers);
    ASSERT_TRUE(opened);
    Engine engine = std::move(opened.value().engine);
    TransportClock clock(timers, timers);
    clock.engine = &engine;

    quorl_result result{};
    ASSERT_EQ(quorl_project_engine_start(engine.handle(), &result), QUORL_STATUS_OK) << result.message;
    ASSERT_EQ(quorl_project_transport_play(engine.handle(), &result), QUORL_STATUS_OK) << result.message;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(device->pump(512));
    timers.advance(10ms);
    clock.tick();
    EXPECT_GT(clock.position(), 0);
    EXPECT_LE(clock.position(), 4 * 512);
    const auto shown = clock.position();
    timers.advance(10ms);
    clock.tick(); // no block since: nothing new to show
    EXPECT_EQ(clock.position(), shown);

    ASSERT_EQ(quorl_project_transport_seek(engine.handle(), 96000, &result), QUORL_STATUS_OK) << result.message;
    clock.seek(96000);
    EXPECT_EQ(clock.position(), 96000);
    ASSERT_TRUE(device->pump(512));
    timers.advance(10ms);
    clock.tick();
    EXPECT_FALSE(clock.pendingSeek());
    EXPECT_GE(clock.position(), 96000);
    EXPECT_LT(clock.position(), 96000 + 48000);
    quorl_project_transport_stop(engine.handle(), &result);
}

TEST(MeterScale, DecibelLabelsUseTheMinusSignInEveryLocale) {
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a comma locale, where one is installed
    struct Case {
        double decibels;
        const char* text;
    };
    for (const Case& c : {Case{-59.95, "\u2212\u221E"}, Case{-80, "\u2212\u221E"}, Case{-59.9, "\u2212" "59.9"},
                          Case{-0.04, "0.0"}, Case{0.04, "0.0"}, Case{3.25, "+3.3"}, Case{-6, "\u2212" "6.0"},
                          Case{12.0, "+12.0"}, Case{std::nan(""), "\u2212\u221E"}})
        EXPECT_EQ(MeterScale::dbLabel(c.decibels), c.text) << c.decibels;
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(ClockFixture, TheMeterHookRunsOncePerTickAfterTheLevelsMoved) {
    clock.trackIDs = {"a"};
    clock.monitorsInput = true;
    clock.sources.inputPeak = [] { return 0.25f; };
    std::vector<std::pair<float, float>> seen; // (held, input) as the hook found them
    TransportClock::setMeterRefresh([&] { seen.emplace_back(clock.level("a").held, clock.inputLevel()); });
    meter({0.5f});
    tick(frame);
    tick(frame); // no reading: the levels fall, the hook still runs
    clock.engine = nullptr;
    tick(frame); // nothing read, nothing refreshed
    TransportClock::setMeterRefresh({});
    clock.engine = &engine;
    tick(frame);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0].first, 0.5f);
    EXPECT_FLOAT_EQ(seen[0].second, 0.25f);
    EXPECT_LT(seen[1].first, 0.5f);
}

} // namespace
