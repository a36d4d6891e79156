// A performance stream in virtual time: a scripted connection, the manual queue's clock and a
// recording engine call, so every delay, horizon and status interval is exact.
#include "studio/model/remote/RemotePerformance.h"

#include "remotelink/transport/ManualQueue.h"
#include "studio/model/document/RemoteLiveSink.h"
#include "tests/remotelink/FakeConnection.h"

#include <gtest/gtest.h>

namespace quorl::studio {
namespace {

using namespace std::chrono_literals;
using remotelink::Bytes;
using remotelink::PerformanceFrame;
using Captured = RemotePerformance::Captured;

// One engine call with the virtual time it was made at, so a test can subtract the arrival time of
// a frame and get its exact delay.
struct SentEvent {
    std::string track;
    int channel, pitch, velocity;
    bool on;
    std::optional<int> controller;
    int value;
    std::chrono::nanoseconds at;
    bool operator==(const SentEvent&) const = default;
};

// Feeds encoded frames through a fake connection into a RemotePerformance and records what comes
// out: engine calls in sent, captured events in captured, the end of the stream in ended.
// Connection and performance share one manual queue, so nothing moves until a test runs or
// advances it.
class RemotePerformanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue->advance(10s); // stamps before "now" stay positive
        std::lock_guard guard(sink.lock);
        sink.playable = {"t1", "t2"};
        sink.liveTarget = "t1";
    }
    // A test sets up the sink before this call or relies on SetUp. The leftover bytes stand for
    // frames that arrived together with the opening line, ahead of any later delivery.
    void open(RemotePerformance::Access access, Bytes leftover = {}) {
        performance = RemotePerformance::make(
            connection, sink, std::move(access), "phone", [this](const Captured& c) { captured.push_back(c); },
            [this] { ++ended; }, std::move(leftover), queue,
            [this](const std::string& track, int channel, int pitch, int velocity, bool on, std::optional<int> controller,
                   int value) {
                // Recorded before the status is returned, so a call the engine refuses is counted
                // in sent as well.
                sent.push_back({track, channel, pitch, velocity, on, controller, value, queue->now()});
                return status;
            });
        connection->start(queue);
        performance->start();
        queue->runUntilIdle();
    }
    // Encodes the whole batch into one buffer, so its frames arrive in a single delivery at the
    // same virtual time.
    void frames(const std::vector<PerformanceFrame>& batch) {
        Bytes bytes;
        for (const auto& frame : batch) frame.encode(bytes);
        connection->deliver(bytes);
        queue->runUntilIdle();
    }
    // The stamp is the queue's time less `before`, cast to unsigned, so `before` must not exceed
    // the current time or the stamp wraps to a huge value. The 10 s start covers the 2 s used at
    // most here.
    PerformanceFrame note(int pitch, bool on, int velocity = 100, std::chrono::nanoseconds before = 0ns) {
        return {PerformanceFrame::Note{std::uint64_t((queue->now() - before).count()), 0, std::uint8_t(pitch),
                                       std::uint8_t(velocity), on}};
    }
    // The status bytes the phone was sent, in order.
    std::vector<int> statuses() {
        std::vector<int> out;
        // A status is exactly three bytes, 0x09 0x01 and the value; the opening JSON line and
        // anything else sent is skipped.
        for (const auto& s : connection->sent)
            if (s.bytes.size() == 3 && s.bytes[0] == 0x09 && s.bytes[1] == 0x01) out.push_back(s.bytes[2]);
        return out;
    }

    std::shared_ptr<remotelink::ManualQueue> queue = std::make_shared<remotelink::ManualQueue>();
    std::shared_ptr<remotelink::testing::FakeConnection> connection =
        std::make_shared<remotelink::testing::FakeConnection>(queue);
    RemoteLiveSink sink;
    std::shared_ptr<RemotePerformance> performance;
    std::vector<SentEvent> sent;
    std::vector<Captured> captured;
    int ended = 0;
    int status = 0;
};

TEST_F(RemotePerformanceTest, AcknowledgesAndPlaysFramesThatCameWithTheFirstLine) {
    Bytes early;
    // Stamped 0 while the clock reads 10 s, so the note is long overdue and plays without the
    // queue being advanced.
    PerformanceFrame{PerformanceFrame::Note{0, 0, 60, 90, true}}.encode(early);
    open(RemotePerformance::Access::project(), early);
    ASSERT_FALSE(connection->sent.empty());
    EXPECT_EQ(std::string(connection->sent[0].bytes.begin(), connection->sent[0].bytes.end()), "{\"performance\":\"ok\"}\n");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pitch, 60);
    EXPECT_EQ(sent[0].track, "t1");
}

TEST_F(RemotePerformanceTest, AReadOnlyRemoteIsToldOnceASecond) {
    open(RemotePerformance::Access::read());
    // The ten refused notes arrive 90 ms apart, the last 810 ms after the first, so they share one
    // status. The next note comes 1900 ms after the first and earns a second.
    for (int i = 0; i < 10; ++i) {
        frames({note(60 + i, true)});
        queue->advance(90ms);
    }
    EXPECT_EQ(statuses(), (std::vector<int>{2}));
    EXPECT_TRUE(sent.empty());
    queue->advance(1s);
    frames({note(60, true)});
    EXPECT_EQ(statuses(), (std::vector<int>{2, 2}));
}

TEST_F(RemotePerformanceTest, ASteadyRemotePlaysAtItsDelayWithinTheHorizon) {
    open(RemotePerformance::Access::project());
    frames({{PerformanceFrame::Timing{true, 40}}});
    const auto arrival = queue->now();
    // Due time is stamp plus delay: pitch 60 falls due at -10 + 40 = 30 ms after arrival, pitch 62
    // at -100 + 40 = -60 ms. The overdue note therefore plays ahead of the one that precedes it in
    // the batch.
    frames({note(60, true, 100, 10ms), note(62, true, 100, 100ms)});
    ASSERT_EQ(sent.size(), 1u) << "stamped 100 ms back: late, at once";
    EXPECT_EQ(sent[0].pitch, 62);
    queue->advance(29ms);
    EXPECT_EQ(sent.size(), 1u);
    queue->advance(1ms);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at - arrival, 30ms) << "stamped 10 ms back with a 40 ms delay";

    frames({{PerformanceFrame::Timing{true, 1000}}});
    const auto later = queue->now();
    frames({note(64, true)});
    // Stopping 1 ms short and then stepping once pins the cap to the exact millisecond.
    queue->advance(249ms);
    EXPECT_EQ(sent.size(), 2u);
    queue->advance(1ms);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].at - later, 250ms) << "1000 ms acts as 250";
}

TEST_F(RemotePerformanceTest, HeldNotesFollowTheirKeys) {
    open(RemotePerformance::Access::project());
    frames({note(60, true, 0, 2s)}); // velocity 0, stamped 2 s back
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].velocity, 1) << "sent as 1";
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].velocity, 0) << "captured as received";
    EXPECT_EQ(captured[0].ageNanos, 0u) << "older than half a second: not back-dated";
    // Key 60 is still held, so this note-on makes two engine calls, an off and then an on, taking
    // sent from 1 to 3.
    frames({note(60, true, 80)});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[1].on) << "the held key ends first";
    EXPECT_TRUE(sent[2].on);
    EXPECT_EQ(captured.size(), 2u) << "the implicit note-off is not captured";
    frames({note(61, false)});
    EXPECT_EQ(sent.size(), 3u) << "an unheld key sends nothing";
    EXPECT_EQ(captured.size(), 2u);
    // The engine refusing: no instrument, then busy; nothing held or captured.
    status = 6;
    frames({note(70, true)});
    status = 5;
    frames({note(71, true)});
    // The engine's 6 reaches the phone as 1 and its 5 as 3.
    EXPECT_EQ(statuses(), (std::vector<int>{1, 3}));
    status = 0;
    // Pitch 70 was refused and so never became held; its note-off is dropped like that of any
    // unheld key.
    frames({note(70, false)});
    EXPECT_EQ(captured.size(), 2u);
}

TEST_F(RemotePerformanceTest, SilencePanicAndTheEndReleaseHeldNotes) {
    open(RemotePerformance::Access::project());
    frames({note(60, true), note(62, true), note(64, true)});
    queue->advance(1250ms);
    ASSERT_EQ(sent.size(), 6u) << "three note-offs after 1.25 s of silence";
    // Three note-ons and three releases: unlike the implicit note-off of a repeated key, those
    // made by the silence are captured.
    EXPECT_EQ(captured.size(), 6u);
    EXPECT_EQ(ended, 0) << "the stream stays open";
    frames({note(65, true)});
    // Pitch 65 is the seventh event and its release by the panic the eighth.
    frames({{PerformanceFrame::Panic{}}});
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_FALSE(sent.back().on);
    frames({note(66, true)});
    EXPECT_EQ(sent.size(), 9u) << "a panic keeps the stream running";
    // Pitch 66 is still held here, so the end of the stream adds its note-off as the tenth event.
    connection->deliver({}, true); // the phone ends the stream
    queue->runUntilIdle();
    EXPECT_EQ(sent.size(), 10u);
    EXPECT_EQ(ended, 1);
    performance->finish();
    queue->runUntilIdle();
    EXPECT_EQ(ended, 1) << "ended once";
}

TEST_F(RemotePerformanceTest, ATrackRemotePlaysOnlyItsTrack) {
    open(RemotePerformance::Access::track("t2"));
    // The sink's live target is t1 as well, yet the note goes to t2: the track in the access wins
    // over both, and the refused Target frame does not stop the note behind it.
    frames({{PerformanceFrame::Target{"t1"}}, note(60, true)});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].track, "t2");
    EXPECT_EQ(statuses(), (std::vector<int>{4})) << "otherTrack";
    {
        // Scoped so that the lock is let go before frames() runs the performance on this same
        // thread.
        std::lock_guard guard(sink.lock);
        sink.playable = {"t1"};
    }
    frames({note(62, true)});
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(statuses(), (std::vector<int>{4, 1})) << "noInstrument when its track cannot play";
    // Note-offs ignore access and go to the track the note started on.
    frames({note(60, false)});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].track, "t2");
}

TEST_F(RemotePerformanceTest, ControllersOutOfRangeAreNeitherSentNorCaptured) {
    open(RemotePerformance::Access::project());
    const auto at = std::uint64_t(queue->now().count());
    // The last two are the highest values that pass, 16383 for pitch bend and 127 for controller
    // 7. Controller number 5000, bend 65535 and value 128 are dropped, leaving two of five.
    frames({{PerformanceFrame::Controller{at, 0, 0, 5000, 1}},
            {PerformanceFrame::Controller{at, 0, 0, PerformanceFrame::pitchBend, 65535}},
            {PerformanceFrame::Controller{at, 0, 0, 7, 128}},
            {PerformanceFrame::Controller{at, 0, 0, PerformanceFrame::pitchBend, 16383}},
            {PerformanceFrame::Controller{at, 0, 0, 7, 127}}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].controller, PerformanceFrame::pitchBend);
    EXPECT_EQ(captured.size(), 2u);
}

TEST_F(RemotePerformanceTest, AnEventOfAKeyNeverOvertakesAnEarlierOneStillWaiting) {
    open(RemotePerformance::Access::project());
    frames({{PerformanceFrame::Timing{true, 100}}});
    // The note-on is due in 100 ms; the clock then jumps back and its note-off's stamp would
    // make it due in 20 ms, before the note-on.
    frames({note(60, true)});
    frames({note(60, false, 0, 80ms)});
    // The note-off has waited for the note-on, so both have played by 100 ms, in the order they
    // arrived.
    queue->advance(100ms);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].on);
    EXPECT_FALSE(sent[1].on) << "the note ends instead of sticking";
    // Runs well past the 1.25 s of silence that releases held notes; a key still held would show
    // up as a third event.
    queue->advance(2s);
    EXPECT_EQ(sent.size(), 2u) << "nothing held for the watchdog to end";
}

} // namespace
} // namespace quorl::studio
