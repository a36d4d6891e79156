// The hosting process driven by hand (a socket pair on descriptor 3, a memory file on 4), for
// what the studio's proxy never sends: refused starts, short and unknown messages, a frame
// before the load finished, oversized render headers, doubled requests, quit and a closed
// socket. The plug-in is the fixture CLAP effect (main input plus its sidechain).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/plugins/remote/RemoteDescription.h"
#include "tests/core/platform/plugins/clap/FixtureProbe.h"
#include "tests/pluginhost/HostTestSupport.h"

namespace quorl::pluginhost {
namespace {

namespace remote = platform::remote;
using remote::Message;
using test::HostProcess;
namespace fixture = quorl::test::clapfixture;

std::vector<std::string> fixtureArguments(const std::string& format = "clap", const std::string& id = fixture::kEffect) {
    return {QUORL_PLUGIN_HOST, "--format", format, "--bundle", QUORL_CLAP_FIXTURE, "--id", id, "--name", "Fixture"};
}

// ---- start-up -------------------------------------------------------------------------------

struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    std::size_t memoryBytes;
    std::uint32_t version;
    bool giveMemory;
    const char* text;
};

class HostStartOnly : public ::testing::TestWithParam<StartCase> {};

TEST_P(HostStartOnly, RefusesBeforeAnyPluginCodeRuns) {
    const auto& c = GetParam();
    std::vector<std::string> arguments = {QUORL_PLUGIN_HOST};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    HostProcess host(arguments, c.memoryBytes, c.version, c.giveMemory);
    const auto [text, status] = host.finish();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, 1);
}

constexpr const char* kStart = "QuorlPluginHost: start it from Quorl\n";

INSTANTIATE_TEST_SUITE_P(Refusals, HostStartOnly, ::testing::Values(
    // A smaller object maps, and the first touch past its end would end the host with SIGBUS.
    StartCase{"SmallerBlock", {"--format", "clap", "--bundle", "/b.clap"}, 4096, remote::kVersion, true, kStart},
    StartCase{"BlockOneByteShort", {"--format", "clap", "--bundle", "/b.clap"}, remote::kBlockBytes - 1, remote::kVersion, true, kStart},
    StartCase{"AudioUnitWithoutBundle", {"--format", "au", "--id", "aufx:abcd:Qrl1"}, remote::kBlockBytes, remote::kVersion, true, kStart},
    StartCase{"BundleLastWithoutValue", {"--format", "clap", "--bundle"}, remote::kBlockBytes, remote::kVersion, true, kStart},
    StartCase{"DescribeWithOneArgument", {"--describe", "clap"}, remote::kBlockBytes, remote::kVersion, false, kStart},
    StartCase{"VersionFour", {"--bundle", "/b.clap"}, remote::kBlockBytes, 4, true, "QuorlPluginHost: protocol mismatch\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- loading --------------------------------------------------------------------------------

TEST(HostLoad, DescribesTheFixtureWithLabelsOnlyForTwoTo64Steps) {
    HostProcess host(fixtureArguments());
    const auto payload = host.expect(Message::Loaded);
    remote::Description d;
    ASSERT_TRUE(remote::readDescription(payload, d));
    EXPECT_TRUE(d.acceptsSidechain);
    EXPECT_EQ(d.auxPairs, 0u);
    ASSERT_EQ(d.parameters.size(), 4u);
    EXPECT_EQ(d.parameters[1].title, "Mode");
    EXPECT_EQ(d.parameters[1].stepCount, 4);
    EXPECT_TRUE(d.parameters[2].hidden);
    EXPECT_FALSE(d.parameters[2].writable);
    EXPECT_TRUE(d.parameters[3].bypass);

    // Walk the raw payload to the label counts: Mode (4 steps) carries five labels, Bypass
    // (1 step) none.
    remote::Reader r(payload);
    for (int i = 0; i < 5; ++i) r.u32();
    std::vector<std::uint32_t> labelCounts;
    for (int p = 0; p < 4; ++p) {
        r.u32();
        r.text();
        r.text();
        r.u32();
        r.f64();
        r.u32();
        r.f64();
        r.text();
        const std::uint32_t labels = r.u32();
        labelCounts.push_back(labels);
        for (std::uint32_t i = 0; labels != 0 && i <= labels; ++i) r.text();
    }
    EXPECT_EQ(labelCounts, (std::vector<std::uint32_t>{0, 4, 0, 0}));
    EXPECT_EQ(r.u32(), 0u);  // no presets
    EXPECT_TRUE(r.good());
    EXPECT_EQ(r.remaining(), 0u);
    ASSERT_TRUE(host.send(Message::Quit, 0, {}));
    EXPECT_EQ(host.finish().second, 0);
}

struct FailureCase {
    const char* name;
    std::string format;
    std::string id;
    std::string text;
};

class HostLoadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HostLoadFailure, ReportsOnceThenIgnoresAllButQuit) {
    const auto& c = GetParam();
    HostProcess host(fixtureArguments(c.format, c.id));
    const auto payload = host.expect(Message::LoadFailed);
    remote::Reader r(payload);
    EXPECT_EQ(r.text(), c.text);
    // Requests go unanswered while nothing is loaded: the next frame is the end of the stream.
    ASSERT_TRUE(host.send(Message::ShowEditor, 0, remote::Writer().text("Title")));
    ASSERT_TRUE(host.send(Message::Display, 4, remote::Writer().u32(1).f64(0.5)));
    ASSERT_TRUE(host.send(Message::Quit, 0, {}));
    Message message{};
    std::uint32_t id = 0;
    std::vector<std::uint8_t> rest;
    EXPECT_FALSE(remote::receiveFrame(host.channel[0], message, id, rest)) << static_cast<int>(message);
    EXPECT_EQ(host.finish().second, 0);
}

INSTANTIATE_TEST_SUITE_P(Loaders, HostLoadFailure, ::testing::Values(
    FailureCase{"FormatInCapitals", "AU", "aufx:abcd:Qrl1", "Unknown plug-in format"},
    FailureCase{"NotAnIdentity", "au", "aufx:abc:Qrl1", "Not an Audio Unit identity: aufx:abc:Qrl1"},
    FailureCase{"OneColon", "au", "aufx:abcdQrl1", "Not an Audio Unit identity: aufx:abcdQrl1"},
    FailureCase{"NoAudioUnitsHere", "au", "aufx:abcd:Qrl1", "The Audio Unit isn't installed"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- messages -------------------------------------------------------------------------------

// Loaded comes first even for a request sent before the host had read anything: the load was
// queued before the reader started.
TEST(HostMessages, AFrameBeforeTheLoadFinishedIsHandledAfterIt) {
    HostProcess host(fixtureArguments());
    ASSERT_TRUE(host.send(Message::Display, 5, remote::Writer().u32(fixture::kGain).f64(0.5)));
    Message message{};
    std::uint32_t id = 0;
    std::vector<std::uint8_t> payload;
    ASSERT_TRUE(remote::receiveFrame(host.channel[0], message, id, payload));
    EXPECT_EQ(message, Message::Loaded);
    const auto reply = host.expect(Message::Reply, 5);
    remote::Reader r(reply);
    EXPECT_FALSE(r.text().empty());
}

TEST(HostMessages, ShortAndUnknownMessagesNeverEndTheHosting) {
    HostProcess host(fixtureArguments());
    host.expect(Message::Loaded);
    // Every message the host takes, with an empty payload, then numbers it does not know.
    for (std::uint32_t number = 20; number <= 36; ++number) {
        if (number == static_cast<std::uint32_t>(Message::Quit)) continue;
        ASSERT_TRUE(host.send(static_cast<Message>(number), 100 + number, remote::Writer()));
    }
    for (std::uint32_t number : {0u, 1u, 19u, 37u, 1000u})
        ASSERT_TRUE(host.send(static_cast<Message>(number), 7, remote::Writer()));
    ASSERT_TRUE(host.send(Message::Display, 200, remote::Writer().u32(fixture::kGain)));     // 4 bytes
    ASSERT_TRUE(host.send(Message::Convert, 201, remote::Writer().u32(fixture::kGain).f64(0.5)));  // 12 bytes
    ASSERT_TRUE(host.send(Message::SetState, 0, remote::Writer().u32(1000).u32(5)));  // blob longer than the payload

    const auto displayPayload = host.expect(Message::Reply, 122);
    remote::Reader display(displayPayload);
    EXPECT_EQ(display.text(), "");
    EXPECT_TRUE(display.good());
    const auto statePayload = host.expect(Message::Reply, 123);
    remote::Reader state(statePayload);
    state.blob();  // the fixture's state is empty until a test gives it one
    EXPECT_TRUE(state.good());
    EXPECT_TRUE(host.expect(Message::Reply, 127).empty());
    EXPECT_TRUE(host.expect(Message::Reply, 128).empty());
    const auto convert = host.expect(Message::Reply, 136);
    remote::Reader c(convert);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.f64(), 0.0);
    EXPECT_EQ(convert.size(), 12u);
    const auto shortDisplayPayload = host.expect(Message::Reply, 200);
    remote::Reader shortDisplay(shortDisplayPayload);
    EXPECT_EQ(shortDisplay.text(), "");
    const auto shortConvertPayload = host.expect(Message::Reply, 201);
    remote::Reader shortConvert(shortConvertPayload);
    EXPECT_EQ(shortConvert.u32(), 0u);
    EXPECT_EQ(shortConvert.f64(), 0.0);

    // Still hosting: a whole request is answered, a conversion made.
    ASSERT_TRUE(host.send(Message::Convert, 300, remote::Writer().u32(fixture::kGain).u32(1).f64(0.25)));
    const auto convertedPayload = host.expect(Message::Reply, 300);
    remote::Reader converted(convertedPayload);
    EXPECT_EQ(converted.u32(), 1u);
    EXPECT_DOUBLE_EQ(converted.f64(), 0.5);  // gain runs from 0 to 2
    ASSERT_TRUE(host.send(Message::Quit, 0, {}));
    EXPECT_EQ(host.finish().second, 0);
}

// ---- the render loop through the program ----------------------------------------------------

TEST(HostRender, OversizedHeadersAreCutAndDoubledRequestsServedOnce) {
    HostProcess host(fixtureArguments());
    host.expect(Message::Loaded);
    remote::Block& b = *host.block;
    b.call = static_cast<std::uint32_t>(remote::Call::Process);
    b.frames = 5000;
    b.eventCount = 600;
    b.pointCount = 600;
    b.auxPairs = 20;
    for (std::uint32_t i = 0; i < remote::kMaxFrames; ++i) {
        b.left[i] = 0.001f * static_cast<float>(i % 100);
        b.right[i] = -b.left[i];
    }
    for (std::uint32_t i = 0; i < remote::kMaxEvents; ++i) b.events[i] = {i * 9, instrument::MidiEvent::kNoteOn, 0, 60, 100, 0};
    for (std::uint32_t i = 0; i < remote::kMaxPoints; ++i) b.points[i] = {fixture::kMode, i * 9, 0.5};
    ASSERT_TRUE(host.call());
    // The effect passes its main input (plus an empty sidechain) through all 4096 frames.
    EXPECT_FLOAT_EQ(b.left[4095], 0.001f * 95);
    EXPECT_FLOAT_EQ(b.right[4095], -0.001f * 95);

    b.frames = 64;
    b.eventCount = 0;
    b.pointCount = 0;
    b.auxPairs = 0;
    ASSERT_TRUE(host.call(2));
    ASSERT_TRUE(host.send(Message::Quit, 0, {}));
    EXPECT_EQ(host.finish().second, 0);
}

TEST(HostRender, QuitWithNoRequestsEndsWithZero) {
    HostProcess host(fixtureArguments());
    host.expect(Message::Loaded);
    ASSERT_TRUE(host.send(Message::Quit, 0, {}));
    EXPECT_EQ(host.finish().second, 0);
}

TEST(HostRender, ASocketClosedDuringABlockEndsWithZero) {
    HostProcess host(fixtureArguments());
    host.expect(Message::Loaded);
    host.block->frames = 4096;
    remote::storeRelease(host.block->request, remote::loadAcquire(host.block->request) + 1);
    remote::wake(host.block->request);
    host.closeChannel();
    EXPECT_EQ(host.finish().second, 0);
}

} // namespace
} // namespace quorl::pluginhost
