// The module both programs build in: frames, payloads, the word wait and wake, the environment
// merge, and the host's start-up checks and short requests over a raw channel.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/platform/plugins/remote/RemoteProtocol.h"

namespace quorl::platform::remote {
namespace {

// A connected pair of stream sockets: the tests receive on ends[0] and send on ends[1]. The
// destructor closes each end that is not -1, so code that closes an end early must also set it to
// -1. Otherwise the number would be closed twice, and by then it could belong to another open
// descriptor.
struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        for (int end : ends)
            if (end >= 0) close(end);
    }
    // Gives the reader an end of stream after the bytes already sent. Without it, receiveFrame
    // would block on a payload that is shorter than its length word claims.
    void closeWriter() {
        close(ends[1]);
        ends[1] = -1;
    }
    int ends[2] = {-1, -1};
};

// Builds the header by hand instead of through sendFrame, so the length word can disagree with
// what follows. The length counts the message and id words plus the payload: 20 means 8 + 12
// payload bytes. A failed ASSERT leaves only this helper, and the calling test goes on.
void writeRaw(int socket, std::uint32_t length, std::uint32_t message, std::uint32_t id, std::size_t payloadBytes) {
    const std::uint32_t header[3] = {length, message, id};
    ASSERT_EQ(send(socket, header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
    std::vector<std::uint8_t> payload(payloadBytes, 0x5A);
    if (payloadBytes != 0) {
        ASSERT_EQ(send(socket, payload.data(), payload.size(), MSG_NOSIGNAL), static_cast<ssize_t>(payloadBytes));
    }
}

struct LengthCase {
    std::uint32_t length;
    std::size_t sentPayload;  // payload bytes that really follow before the writer closes
    bool received;
};

class FrameLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FrameLength, IsCheckedAndMemoryFollowsWhatArrived) {
    const auto [length, sentPayload, received] = GetParam();
    SocketPair pair;
    // 22 is the raw number of Message::Display, which the check below relies on.
    writeRaw(pair.ends[1], length, 22, 9, sentPayload);
    pair.closeWriter();
    Message message{};
    std::uint32_t id = 0;
    std::vector<std::uint8_t> payload;
    EXPECT_EQ(receiveFrame(pair.ends[0], message, id, payload), received);
    if (received) {
        EXPECT_EQ(message, Message::Display);
        EXPECT_EQ(id, 9u);
        EXPECT_EQ(payload.size(), length - 8u);
    }
    // A length word that claims 256 MB costs what was really sent, not what was claimed.
    EXPECT_LT(payload.capacity(), 1u << 20);
}

INSTANTIATE_TEST_SUITE_P(Limits, FrameLength, ::testing::Values(
    LengthCase{7, 0, false},                    // below the header's own 8 bytes
    LengthCase{8, 0, true},                     // an empty payload
    LengthCase{20, 12, true},
    LengthCase{20, 5, false},                   // the stream ends inside the payload
    LengthCase{0x10000000, 100, false},         // at the limit, but the peer sent 100 bytes
    LengthCase{0x10000001, 0, false},           // beyond the limit
    LengthCase{0xFFFFFFFF, 0, false}));

TEST(Frames, LargePayloadCrossesWhole) {
    SocketPair pair;
    std::vector<std::uint8_t> sent(300000);
    // The pattern repeats only every 256 bytes, so bytes lost or shifted within a chunk show up in
    // the final comparison.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
    // The sender needs its own thread: 300000 bytes may not fit in the socket buffer, and then
    // sendFrame blocks until the other end reads. On one thread the test could hang.
    std::thread writer([&] { EXPECT_TRUE(sendFrame(pair.ends[1], Message::SetState, 3, sent)); });
    Message message{};
    std::uint32_t id = 0;
    std::vector<std::uint8_t> payload;
    EXPECT_TRUE(receiveFrame(pair.ends[0], message, id, payload));
    writer.join();
    EXPECT_EQ(message, Message::SetState);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(payload, sent);
}

// The peer's end is closed before the send, which by default raises SIGPIPE and would end the
// whole test program. sendFrame has to report false instead.
TEST(Frames, SendToAClosedPeerFailsWithoutASignal) {
    SocketPair pair;
    close(pair.ends[0]);
    pair.ends[0] = -1;
    EXPECT_FALSE(sendFrame(pair.ends[1], Message::Quit, 0, {}));
}

TEST(Payload, RoundTripsEveryKind) {
    const std::vector<std::uint8_t> bytes = {1, 2, 0, 255};
    Writer w;
    w.u32(0xDEADBEEF).i32(-5).f64(0.125).text("Gain").text("").blob(bytes);
    // In order: 4 for the u32, 4 for the i32, 8 for the f64, 4 + 4 for "Gain", 4 for the empty
    // text and 4 + 4 for the blob, 36 in all. Text and blob carry a four-byte count in front, and
    // nothing is padded.
    EXPECT_EQ(w.bytes().size(), 4u + 4 + 8 + 8 + 4 + 8);
    Reader r(w.span());
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.i32(), -5);
    EXPECT_EQ(r.f64(), 0.125);
    EXPECT_EQ(r.text(), "Gain");
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.blob(), bytes);
    EXPECT_TRUE(r.good());
    EXPECT_EQ(r.remaining(), 0u);
}

struct ShortCase {
    const char* name;
    std::vector<std::uint8_t> payload;
    int read;  // 0 u32, 1 f64, 2 text, 3 blob
};

class ShortPayload : public ::testing::TestWithParam<ShortCase> {};

// The second read proves that failure sticks. In f64of7 the seven bytes are too few for a double
// but enough for a u32, so a reader that merely skipped the failed read would return 0x04030201
// here instead of 0.
TEST_P(ShortPayload, GivesEmptyValuesAndStaysBad) {
    const auto& c = GetParam();
    Reader r(c.payload);
    switch (c.read) {
    case 0: EXPECT_EQ(r.u32(), 0u); break;
    case 1: EXPECT_EQ(r.f64(), 0.0); break;
    case 2: EXPECT_EQ(r.text(), ""); break;
    default: EXPECT_TRUE(r.blob().empty()); break;
    }
    EXPECT_FALSE(r.good());
    // Once bad, a read that would fit fails too.
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_FALSE(r.good());
}

INSTANTIATE_TEST_SUITE_P(Reads, ShortPayload, ::testing::Values(
    ShortCase{"u32of3", {1, 2, 3}, 0},
    ShortCase{"f64of7", {1, 2, 3, 4, 5, 6, 7}, 1},
    ShortCase{"textLongerThanPayload", {5, 0, 0, 0, 'a', 'b'}, 2},
    ShortCase{"blobCountOnlyPart", {1, 0}, 3},
    ShortCase{"blobOfHugeCount", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// waitChange returns true when the word differs from the given value and false when the deadline
// passes first. A deadline of 0 means none, so the first call returns only because 4 already
// differs from 3.
TEST(Words, WaitEndsOnChangeOrDeadline) {
    alignas(64) std::uint32_t word = 4;
    EXPECT_TRUE(waitChange(word, 3, 0));                                  // already different
    EXPECT_FALSE(waitChange(word, 4, hostTicks() + ticksForSeconds(0.002)));
    EXPECT_FALSE(waitChange(word, 4, 1));                                 // a deadline long past
    // Ticks are nanoseconds. Negative and NaN durations give 0, so adding them to the current
    // ticks yields a deadline that is already due.
    EXPECT_EQ(ticksForSeconds(1.5), 1500000000u);
    EXPECT_EQ(ticksForSeconds(-1), 0u);
    EXPECT_EQ(ticksForSeconds(std::nan("")), 0u);
}

// A handshake in both directions with no deadline, so a lost wake hangs the test instead of
// failing it. It passes in either order: a waiter that starts late finds the word already 1 and
// does not sleep.
TEST(WordsThreads, WakeReachesAWaiterWithoutDeadline) {
    alignas(64) std::uint32_t word = 0;
    alignas(64) std::uint32_t seen = 0;
    std::thread waiter([&] {
        EXPECT_TRUE(waitChange(word, 0, 0));
        storeSequential(seen, loadAcquire(word));
        wake(seen);
    });
    // The store must come before the wake. The other way round, the waiter could wake, still see
    // 0, and sleep again with nobody left to wake it.
    storeRelease(word, 1);
    wake(word);
    EXPECT_TRUE(waitChange(seen, 0, 0));
    waiter.join();
    EXPECT_EQ(loadAcquire(seen), 1u);
}

TEST(BlockLayout, MagicReadsQrphAndTheRestIsCleared) {
    auto block = std::make_unique<Block>();
    // Filled with a non-zero pattern first, because make_unique hands out a zeroed or initialised
    // block, and the zeros checked below must come from prepareBlock.
    std::memset(static_cast<void*>(block.get()), 0xAB, sizeof(Block));
    prepareBlock(*block);
    EXPECT_TRUE(blockMatches(*block));
    EXPECT_EQ(block->magic, 0x51525048u);
    EXPECT_EQ(block->request, 0u);
    EXPECT_EQ(block->done, 0u);
    EXPECT_EQ(block->aux[14][1][4095], 0.0f);
    // The magic is still right here, so the version alone must make the match fail.
    block->version = 4;
    EXPECT_FALSE(blockMatches(*block));
}

struct EnvironmentCase {
    const char* name;
    std::vector<std::string> current;
    std::vector<std::string> extra;
    std::vector<std::string> merged;
};

class Environment : public ::testing::TestWithParam<EnvironmentCase> {};

// Entries are matched on the whole name before the equals sign. In LongerNameKept, PATH=/opt
// replaces PATH=/usr/bin but leaves PATHX=1, although PATHX begins with PATH.
TEST_P(Environment, ExtraEntriesReplaceTheirNames) {
    const auto& c = GetParam();
    EXPECT_EQ(mergeEnvironment(c.current, c.extra), c.merged);
}

INSTANTIATE_TEST_SUITE_P(Merges, Environment, ::testing::Values(
    EnvironmentCase{"PathReplacedOnce", {"HOME=/h", "PATH=/usr/bin"}, {"PATH=/opt"}, {"HOME=/h", "PATH=/opt"}},
    EnvironmentCase{"LongerNameKept", {"PATHX=1", "PATH=/usr/bin"}, {"PATH=/opt"}, {"PATHX=1", "PATH=/opt"}},
    EnvironmentCase{"ExtraInOrder", {"A=1"}, {"C=3", "B=2"}, {"A=1", "C=3", "B=2"}},
    EnvironmentCase{"NothingExtra", {"A=1", "B=2"}, {}, {"A=1", "B=2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the host program's side over a raw channel ----------------------------------------------

// Starts a host program (the fake or the real one) by hand with its standard error on a pipe.
struct StartedHost {
    // The block is mapped and prepared before the spawn, since the host checks it at start-up. The
    // version is written after prepareBlock, which would otherwise overwrite the one the test
    // asked for.
    StartedHost(bool giveMemory, const char* bundle, std::uint32_t version, const char* program = QUORL_FAKE_PLUGIN_HOST) {
        memory = createSharedMemory();
        block = mapBlock(memory, true);
        prepareBlock(*block);
        block->version = version;
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
        EXPECT_EQ(pipe2(errors, O_CLOEXEC), 0);
        // Sources at 10 and above, so that none sits on another's target.
        const int highErrors = fcntl(errors[1], F_DUPFD_CLOEXEC, 10);
        const int highChannel = fcntl(channel[1], F_DUPFD_CLOEXEC, 10);
        const int highMemory = fcntl(memory, F_DUPFD_CLOEXEC, 10);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, highErrors, 2);
        posix_spawn_file_actions_adddup2(&actions, highChannel, kHostSocketDescriptor);
        if (giveMemory) posix_spawn_file_actions_adddup2(&actions, highMemory, kHostMemoryDescriptor);
        // File actions run in the order they were added, so this one must be last: it closes the
        // sources at 10 and above. Without memory it starts at 4 instead of 5, so no inherited
        // descriptor can sit in the memory's place.
        posix_spawn_file_actions_addclosefrom_np(&actions, giveMemory ? 5 : 4);
        std::vector<std::string> arguments = {program, "--format", "vst3", "--bundle", bundle,
                                              "--id", "pass", "--name", "Pass"};
        std::vector<char*> argv;
        // The pointers lead into the strings of arguments, so that vector must not change until
        // posix_spawn has returned.
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(highErrors);
        close(highChannel);
        close(highMemory);
        // The parent must drop its copies of the child's ends. While they stay open, neither the
        // error pipe nor the channel reaches its end when the host exits, and finish() and
        // expect() would block forever.
        close(channel[1]);
        close(errors[1]);
    }
    // The channel is closed before the wait, so a host still reading messages sees the stream end
    // and can exit. After finish() the pid is -1 and the wait is skipped, since waitpid with -1
    // would collect any child.
    ~StartedHost() {
        close(channel[0]);
        close(errors[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        unmapBlock(block);
        close(memory);
    }
    // Standard error up to its end, and the exit status.
    std::pair<std::string, int> finish() {
        std::string text;
        char buffer[256];
        // Read to the end before waiting: a host that filled the pipe would block on its write and
        // never exit.
        for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        // A host killed by a signal gives -1, which no exit status can equal.
        return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    // Blocks until the wanted message and id arrive, and discards every other frame on the way.
    // Calls must therefore follow the order in which the host sends. If the stream ends first, the
    // test is marked failed but goes on with an empty payload.
    std::vector<std::uint8_t> expect(Message wanted, std::uint32_t wantedId = 0) {
        Message message{};
        std::uint32_t id = 0;
        std::vector<std::uint8_t> payload;
        while (receiveFrame(channel[0], message, id, payload))
            if (message == wanted && id == wantedId) return payload;
        ADD_FAILURE() << "the host ended before message " << static_cast<int>(wanted);
        return {};
    }

    int memory = -1;
    Block* block = nullptr;
    int channel[2] = {-1, -1};
    int errors[2] = {-1, -1};
    pid_t pid = -1;
};

struct StartCase {
    const char* name;
    bool giveMemory;
    const char* bundle;
    std::uint32_t version;
    const char* text;
};

// The start-up checks hold for the stand-in and for the real program alike.
class HostStart : public ::testing::TestWithParam<std::tuple<StartCase, const char*>> {};

TEST_P(HostStart, RefusesWithItsTextAndStatusOne) {
    const auto& [c, program] = GetParam();
    StartedHost host(c.giveMemory, c.bundle, c.version, program);
    const auto [text, status] = host.finish();
    // An exact comparison, so any further output on standard error fails the test too.
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, 1);
}

// Three cases times two programs give six tests, with names such as NoMemoryFake and NoMemoryReal.
INSTANTIATE_TEST_SUITE_P(Checks, HostStart, ::testing::Combine(::testing::Values(
    StartCase{"NoMemory", false, "/b.vst3", kVersion, "QuorlPluginHost: start it from Quorl\n"},
    StartCase{"NoBundle", true, "", kVersion, "QuorlPluginHost: start it from Quorl\n"},
    StartCase{"OtherVersion", true, "/b.vst3", kVersion + 1, "QuorlPluginHost: protocol mismatch\n"}),
    ::testing::Values(QUORL_FAKE_PLUGIN_HOST, QUORL_PLUGIN_HOST)),
    [](const auto& info) {
        // Made a std::string so that the comparison below is by text and not by pointer.
        const std::string program = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + (program == QUORL_PLUGIN_HOST ? "Real" : "Fake");
    });

TEST(HostRequests, ShortRequestsGetEmptyAnswersAndQuitEndsWithZero) {
    StartedHost host(true, "/b.vst3", kVersion);
    // Waits until loading is over before the first request goes out.
    host.expect(Message::Loaded);
    ASSERT_TRUE(sendFrame(host.channel[0], Message::Display, 5, Writer().u32(7).span()));
    const auto displayReply = host.expect(Message::Reply, 5);
    Reader display(displayReply);
    EXPECT_EQ(display.text(), "");
    EXPECT_TRUE(display.good());

    // This request lacks the middle u32: 4 + 8 = 12 bytes where the full form below has 16. The
    // host's f64 read then finds only 4 bytes left, and the answer is 0 and 0.0.
    ASSERT_TRUE(sendFrame(host.channel[0], Message::Convert, 6, Writer().u32(7).f64(0.5).span()));
    const auto convertReply = host.expect(Message::Reply, 6);
    Reader convert(convertReply);
    EXPECT_EQ(convert.u32(), 0u);
    EXPECT_EQ(convert.f64(), 0.0);

    ASSERT_TRUE(sendFrame(host.channel[0], Message::Convert, 7, Writer().u32(7).u32(1).f64(0.5).span()));
    const auto convertedReply = host.expect(Message::Reply, 7);
    Reader converted(convertedReply);
    // The leading 1 sets this answer apart from the empty one above, as both carry 0.0. Here it is
    // a real result: -12 + 0.5 * 24 = 0.
    EXPECT_EQ(converted.u32(), 1u);
    EXPECT_EQ(converted.f64(), 0.0);  // the fake's gain runs from -12 to 12

    ASSERT_TRUE(sendFrame(host.channel[0], Message::Quit, 0, {}));
    EXPECT_EQ(host.finish().second, 0);
}

} // namespace
} // namespace quorl::platform::remote
