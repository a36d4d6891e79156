/*
 * Runs MidiInput on a scripted MIDI system, with no sequencer needed. Packet words go in and the
 * decoded notes and controllers are compared with a table; further tests cover creation, its two
 * failures, and how connections follow the source list. The test and the fake share one state
 * object, through which the test changes the sources, fires the callbacks and reads what the input
 * asked for.
 */
#include "studio/model/input/MidiInput.h"
#include "tests/studio/model/input/FakeMidiSystem.h"

#include <gtest/gtest.h>

#include <variant>

using namespace quorl::studio;
using quorl::studio::testing::FakeMidiState;
using quorl::studio::testing::FakeMidiSystem;

namespace {

using Call = std::variant<MidiInput::Note, MidiInput::Controller>;

// Notes and controllers go into one vector, so a comparison also checks the order between the two
// kinds. The callbacks capture this recorder's address: it has to stay in place and outlive the
// input, which is why the tests declare it first.
struct Recorder {
    std::vector<Call> calls;
    std::vector<std::vector<std::string>> lists;
    std::unique_ptr<MidiInput> make(std::shared_ptr<FakeMidiState> state) {
        return MidiInput::make([this](const MidiInput::Note& n) { calls.emplace_back(n); },
                               [this](const MidiInput::Controller& c) { calls.emplace_back(c); },
                               [this](const std::vector<std::string>& names) { lists.push_back(names); },
                               std::make_unique<FakeMidiSystem>(std::move(state)));
    }
};

// Packs a one-word channel voice packet: type 2 in the top four bits, then four bits each for
// group, status and channel, then two data bytes. voice(0, 0x9, 0, 60, 100) gives 0x20903C64.
// Nothing is masked, so an argument too large for its field would spill into the one above.
constexpr std::uint32_t voice(int group, int status, int channel, int first, int second) {
    return (0x2u << 28) | (std::uint32_t(group) << 24) | (std::uint32_t(status) << 20) |
           (std::uint32_t(channel) << 16) | (std::uint32_t(first) << 8) | std::uint32_t(second);
}

struct ReceiveCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::vector<std::uint32_t> words;
    std::vector<Call> expected;
};

class Receive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(Receive, DecodesChannelVoiceWordsAndStepsOverEverythingElse) {
    Recorder recorder;
    auto input = recorder.make(std::make_shared<FakeMidiState>());
    ASSERT_NE(input, nullptr);
    // Feeds the decoder directly; the fake has no sources here, so no connection plays a part.
    input->receive(GetParam().words);
    EXPECT_EQ(recorder.calls, GetParam().expected);
}

using N = MidiInput::Note;
using C = MidiInput::Controller;

// Controllers are written as number, value, channel, key. Pitch bend, channel pressure and key
// pressure use 128, 129 and 130, just above the 0 to 127 of control changes. Bend joins two
// seven-bit halves, low one first: 0x00 and 0x40 give 0x40 * 128 = 8192. A packet's length follows
// from its type, so type 5 swallows the three note-ons behind it and only the note-off is heard,
// while type 4 at the end lacks its second word and yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Words, Receive,
    ::testing::Values(
        ReceiveCase{"NoteOn", {voice(0, 0x9, 0, 60, 100)}, {N{60, 100, true, 0}}},
        ReceiveCase{"NoteOnVelocityZeroIsOff", {voice(0, 0x9, 3, 60, 0)}, {N{60, 0, false, 3}}},
        ReceiveCase{"NoteOffKeepsReleaseVelocity", {voice(0, 0x8, 0, 60, 64)}, {N{60, 64, false, 0}}},
        ReceiveCase{"BendCentre", {voice(0, 0xE, 0, 0x00, 0x40)}, {C{128, 8192, 0, 0}}},
        ReceiveCase{"BendTop", {voice(0, 0xE, 0, 0x7F, 0x7F)}, {C{128, 16383, 0, 0}}},
        ReceiveCase{"BendBottom", {voice(0, 0xE, 0, 0, 0)}, {C{128, 0, 0, 0}}},
        ReceiveCase{"ChannelPressure", {voice(0, 0xD, 2, 0x55, 0)}, {C{129, 85, 2, 0}}},
        ReceiveCase{"KeyPressure", {voice(0, 0xA, 0, 60, 0x22)}, {C{130, 34, 0, 60}}},
        ReceiveCase{"ControlChange", {voice(0, 0xB, 15, 7, 99)}, {C{7, 99, 15, 0}}},
        ReceiveCase{"ProgramChangeDropped", {voice(0, 0xC, 0, 5, 0)}, {}},
        ReceiveCase{"SystemAndUtilityDropped", {0x10F80000u, 0x00000000u}, {}},
        ReceiveCase{"GroupsAlike", {voice(0, 0x9, 1, 64, 90), voice(5, 0x9, 1, 64, 90)},
                    {N{64, 90, true, 1}, N{64, 90, true, 1}}},
        // A SysEx packet whose second word looks like a note-on decodes as nothing; the note
        // after it still plays.
        ReceiveCase{"SysExSteppedOver", {0x30030102u, voice(0, 0x9, 0, 60, 100), voice(0, 0x9, 0, 62, 100)},
                    {N{62, 100, true, 0}}},
        ReceiveCase{"SixteenByteDataSteppedOver",
                    {0x50000000u, voice(0, 0x9, 0, 1, 1), voice(0, 0x9, 0, 2, 2), voice(0, 0x9, 0, 3, 3),
                     voice(0, 0x8, 0, 60, 0)},
                    {N{60, 0, false, 0}}},
        ReceiveCase{"UnknownTypeNothing", {0xF0000000u, 1u, 2u, 3u}, {}},
        ReceiveCase{"TruncatedPacketAtTheEnd", {voice(0, 0x9, 0, 60, 1), 0x40000000u}, {N{60, 1, true, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MidiInputCreation, ReportsTheFirstListAndFailsWithoutClientOrPort) {
    auto state = std::make_shared<FakeMidiState>();
    Recorder recorder;
    auto input = recorder.make(state);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(state->clientName, "Quorl");
    EXPECT_EQ(state->portName, "Quorl Input");
    // The list is reported during creation, before any setup change.
    ASSERT_EQ(recorder.lists.size(), 1u);
    EXPECT_TRUE(recorder.lists[0].empty()); // no sources: an empty list
    // Packets from the port reach the decoder.
    const std::uint32_t word = voice(0, 0x9, 0, 60, 100);
    state->receive(std::span(&word, 1));
    EXPECT_EQ(recorder.calls.size(), 1u);
    // The state outlives the fake that the input owned, so the close can still be counted
    // afterwards.
    input.reset();
    EXPECT_EQ(state->closes, 1);

    // One pass fails the client, the other the port. Only the second has something to close by
    // then.
    for (bool clientFails : {true, false}) {
        auto failing = std::make_shared<FakeMidiState>();
        failing->clientFails = clientFails;
        failing->portFails = !clientFails;
        Recorder silent;
        EXPECT_EQ(silent.make(failing), nullptr);
        EXPECT_TRUE(silent.lists.empty());
        EXPECT_EQ(failing->closes, clientFails ? 0 : 1); // a port that fails closes the client
    }
}

TEST(MidiInputConnectAll, FollowsSourcesAsTheyComeAndGo) {
    auto state = std::make_shared<FakeMidiState>();
    state->sources = {{1, "Keys"}, {2, std::nullopt}, {3, "Pads"}};
    // Source 3 is present and has a name, but its connect call returns false.
    state->refuses = {3};
    Recorder recorder;
    auto input = recorder.make(state);
    ASSERT_NE(input, nullptr);
    // The nameless source is connected but not listed; the refused one listed but not connected.
    EXPECT_EQ(input->connected(), (std::set<IMidiSystem::Source>{1, 2}));
    EXPECT_EQ(recorder.lists.back(), (std::vector<std::string>{"Keys", "Pads"}));

    // A repeated notice connects nothing new except the source that failed, and reports again.
    state->connectCalls.clear();
    state->refuses.clear();
    state->setupChanged();
    EXPECT_EQ(state->connectCalls, std::vector<IMidiSystem::Source>{3});
    state->connectCalls.clear();
    state->setupChanged();
    EXPECT_TRUE(state->connectCalls.empty());
    // One list from creation and one for each of the two notices, even though the last changed
    // nothing.
    EXPECT_EQ(recorder.lists.size(), 3u);
    EXPECT_EQ(recorder.lists.back(), (std::vector<std::string>{"Keys", "Pads"}));

    // Removal forgets the source without a call; its return connects it again.
    state->sources = {{1, "Keys"}, {2, std::nullopt}};
    state->setupChanged();
    EXPECT_EQ(input->connected(), (std::set<IMidiSystem::Source>{1, 2}));
    EXPECT_EQ(recorder.lists.back(), std::vector<std::string>{"Keys"});
    state->sources.push_back({3, "Pads"});
    // Cleared so that only the calls made by the next notice are compared.
    state->connectCalls.clear();
    state->setupChanged();
    EXPECT_EQ(state->connectCalls, std::vector<IMidiSystem::Source>{3});
    EXPECT_EQ(input->connected(), (std::set<IMidiSystem::Source>{1, 2, 3}));
}

} // namespace
