/*
 * Feeds blocks of MIDI events and sound through a Mavil device and checks the order of engine
 * calls, the output samples and the frame that visualize fills. A Recorder attached as the probe
 * before process runs stands in for the engine's view of a block: it logs renders and dispatches
 * as text, keeps the dispatched events and can supply the sound that the rest of the device then
 * processes. Device state carries over from one process call to the next, so cases with several
 * blocks depend on their order, and visualize reports on the blocks already processed. The list
 * that holds a block's events is also tested by itself, because its choice of what to drop decides
 * whether note-offs survive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock::test {
namespace {

using Edition = Mavil::Edition;

// NaN compares unequal even to itself, so this marker has to be tested with std::isnan, never with
// ==.
constexpr double kKeep = std::numeric_limits<double>::quiet_NaN();

// One process call and the settings made just before it. The cases fill it by position, so the
// order of the fields matters: {{}, 0.0} is a block without events that sets model to 0 and keeps
// the arp setting and 128 frames.
struct Block {
    std::vector<MidiEvent> events;
    double model = kKeep;  // set before the block unless not a number
    double arp = kKeep;
    std::uint32_t frames = 128;
};

struct BlockCase {
    const char* name;
    Edition edition;
    std::vector<Block> blocks;
    // The recorder's trace, blocks separated by "|".
    const char* trace;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class MavilBlocks : public ::testing::TestWithParam<BlockCase> {};

// One device plays all blocks of a case, so a model set for one block is still in force in the
// next unless that block sets it again.
TEST_P(MavilBlocks, SplitAtEventsDispatchToThePlayingEngineAndReleaseOnSwitch) {
    const BlockCase& c = GetParam();
    auto device = makeMavil(c.edition);
    Recorder recorder;
    device->setProbe(&recorder);
    realtime::DenormalFlush flush;
    // Sized for the longest block among the cases, 5000 frames.
    std::vector<float> left(5000), right(5000);
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
        const Block& block = c.blocks[b];
        if (!std::isnan(block.model)) device->setPlain(120, block.model);
        if (!std::isnan(block.arp)) set(*device, "arp.on", block.arp);
        // The separator goes in after the settings and before process. A release logged behind it
        // therefore came from process, not from setPlain.
        if (b > 0) recorder.trace += '|';
        device->process(block.events, left.data(), right.data(), block.frames);
    }
    EXPECT_EQ(recorder.trace, c.trace);
    // One governor call per block, including a block of 0 frames and one split into several
    // renders.
    EXPECT_EQ(recorder.governorCalls, static_cast<int>(c.blocks.size()));
}

// In a trace, R10+118 renders 118 frames from frame 10, D1 dispatches one event to engine 1, and
// S0>1 releases engine 0 as engine 1 takes over. Two events at frame 10 of 128 give R0+10 D0 D0
// R10+118, with no empty render between them. An event beyond the rendered frames is still
// dispatched, after the last render. Setting the same model again logs no S, and neither does the
// first block, whatever model it sets.
INSTANTIATE_TEST_SUITE_P(
    Cases, MavilBlocks,
    ::testing::Values(
        BlockCase{"ZeroFramesStillDispatch", Edition::Modern, {{{noteOn(0, 60), noteOff(0, 60)}, kKeep, kKeep, 0}},
                  "D1 D1"},
        BlockCase{"TwoEventsAtOneFrame", Edition::Classic, {{{noteOn(10, 60), noteOff(10, 60)}}},
                  "R0+10 D0 D0 R10+118"},
        BlockCase{"EventPastTheBlock", Edition::Classic, {{{noteOn(20, 60), noteOn(500, 62)}}},
                  "R0+20 D0 R20+108 D0"},
        BlockCase{"FirstBlockNeverReleases", Edition::Both, {{{noteOn(0, 60)}, 1.0}}, "D1 R0+128"},
        BlockCase{"ModelSwitchesReleaseTheEngineThatStops",
                  Edition::Both,
                  {{{noteOn(0, 60)}, 0.0}, {{noteOn(64, 62)}, 1.0}, {{}, 0.0}, {{}, 0.0}},
                  "D0 R0+128|S0>1 R0+64 D1 R64+64|S1>0 R0+128|R0+128"},
        BlockCase{"ClassicIgnoresModel", Edition::Classic, {{{noteOn(0, 60)}, 1.0}, {{noteOn(0, 60)}, 0.0}},
                  "D0 R0+128|D0 R0+128"},
        BlockCase{"ModernAlwaysPlaysOperators", Edition::Modern, {{{noteOn(0, 60)}, 0.0}, {{}, 1.0}},
                  "D1 R0+128|R0+128"},
        BlockCase{"ArpeggiatedBlocksKeepTheirOrder", Edition::Classic,
                  {{{controller(5, 1, 64), noteOn(5, 60)}, kKeep, 1.0}},
                  "D0 R0+5 D0 R5+123"},
        BlockCase{"LongBlocksRenderTheFirst4096", Edition::Classic, {{{noteOn(4500, 60)}, kKeep, kKeep, 5000}},
                  "R0+4096 D0"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A block of 5000 frames renders 4096 and leaves silence, not the buffers' old contents, after.
TEST(MavilBlock, FramesPastTheLimitAreSilencedNotLeftStale) {
    auto device = dryMavil(Edition::Classic);
    Recorder recorder;
    recorder.source = Stereo(5000);
    std::fill(recorder.source.left.begin(), recorder.source.left.end(), 0.25f);
    std::fill(recorder.source.right.begin(), recorder.source.right.end(), 0.25f);
    // Filled with 7 so that frames process fails to write would show up below.
    std::vector<float> left(5000, 7.0f), right(5000, 7.0f);
    device->setProbe(&recorder);
    realtime::DenormalFlush flush;
    device->process({}, left.data(), right.data(), 5000);
    // Nine strides of 455 end on 4095, so the last rendered frame is among those checked.
    for (std::size_t i = 0; i < 4096; i += 455) EXPECT_FLOAT_EQ(left[i], 0.25f) << i;
    for (std::size_t i = 4096; i < 5000; ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
}

// A dense export block must not lose the note-offs at its end: each would leave a note hanging.
TEST(MavilBlock, EveryNoteOffOfADenseBlockArrives) {
    std::vector<MidiEvent> events;
    // Four note-offs a frame, on frames 0 to 74. Pitches repeat after 128, so an equal pitch must
    // not make two events count as one.
    for (std::uint32_t i = 0; i < 300; ++i) events.push_back(noteOff(i / 4, static_cast<std::uint8_t>(i % 128)));
    // Both settings are run because arpeggiated blocks have to keep the note-offs too.
    for (double arp : {0.0, 1.0}) {
        auto device = makeMavil(Edition::Modern);
        set(*device, "arp.on", arp);
        Recorder recorder;
        device->setProbe(&recorder);
        realtime::DenormalFlush flush;
        std::vector<float> left(128), right(128);
        device->process(events, left.data(), right.data(), 128);
        ASSERT_EQ(recorder.dispatchedEvents.size(), 300u) << arp;
        EXPECT_EQ(recorder.dispatchedEvents.back(), events.back()) << arp;
        EXPECT_EQ(device->droppedEvents(), 0u);
    }
}

// With the arpeggiator on, surplus controllers give way so that note-offs always find room.
TEST(MavilBlock, AnArpeggiatedBlockDropsOnlySurplusControllers) {
    std::vector<MidiEvent> events;
    // Sixteen controllers a frame fill frames 0 to 124, so the list is already crowded when the
    // 300 note-offs at 125 and the all-notes-off at 126 arrive.
    for (std::uint32_t i = 0; i < 2000; ++i) events.push_back(controller(i / 16, 1, static_cast<std::uint8_t>(i % 128)));
    for (std::uint32_t i = 0; i < 300; ++i) events.push_back(noteOff(125, static_cast<std::uint8_t>(i % 128)));
    events.push_back(MidiEvent{126, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f});
    auto device = makeMavil(Edition::Classic);
    set(*device, "arp.on", 1);
    Recorder recorder;
    device->setProbe(&recorder);
    realtime::DenormalFlush flush;
    std::vector<float> left(128), right(128);
    device->process(events, left.data(), right.data(), 128);

    std::size_t ends = 0, controllers = 0;
    for (const MidiEvent& event : recorder.dispatchedEvents)
        (event.kind == MidiEvent::kControlChange ? controllers : ends) += 1;
    // The controllers filled the open room; the note-offs then took the rest and the places
    // of the newest controllers.
    EXPECT_EQ(ends, 301u);
    EXPECT_EQ(controllers, mavil::EventList::kCapacity - 301);
    // A controller counts as dropped whether it was refused on arrival or removed later for a
    // note-off, so dispatched and dropped add up to the 2000 sent.
    EXPECT_EQ(device->droppedEvents(), 2000u - controllers);
}

// Covers who gives way in a full list: an event that ends notes evicts another, a controller is
// evicted before a note-on, and the newest of its kind goes first. Both a refusal and an eviction
// raise dropped by one.
TEST(MavilBlock, AFullEventListMakesRoomForNoteOffs) {
    mavil::EventList list;
    for (std::size_t i = 0; i < mavil::EventList::kCapacity; ++i) list.add(noteOn(1, 60));
    list.add(controller(2, 7, 1));  // refused: no room left for anything that ends nothing
    EXPECT_EQ(list.dropped(), 1u);
    list.add(noteOff(3, 60));       // takes the newest note-on's place
    ASSERT_EQ(list.size(), mavil::EventList::kCapacity);
    EXPECT_EQ(list.dropped(), 2u);
    // The note-off is appended at the end, not written into some earlier place, so the list stays
    // in frame order.
    EXPECT_EQ(*(list.end() - 1), noteOff(3, 60));
    EXPECT_EQ(*(list.end() - 2), noteOn(1, 60));

    mavil::EventList mixed;
    // Controllers take the first kOpenRoom places and note-ons the rest, so the newest entries are
    // note-ons. Evicting simply the last entry would lose one of them.
    for (std::size_t i = 0; i < mavil::EventList::kOpenRoom; ++i) mixed.add(controller(0, 1, 0));
    for (std::size_t i = mavil::EventList::kOpenRoom; i < mavil::EventList::kCapacity; ++i) mixed.add(noteOn(4, 61));
    mixed.add(MidiEvent{5, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f});
    // The newest controller gave way; the note-ons all stay.
    EXPECT_EQ(std::count_if(mixed.begin(), mixed.end(), [](const MidiEvent& e) { return e.kind == MidiEvent::kNoteOn; }),
              static_cast<long>(mavil::EventList::kCapacity - mavil::EventList::kOpenRoom));
    EXPECT_EQ((mixed.end() - 1)->kind, MidiEvent::kAllNotesOff);
    mixed.clear();
    EXPECT_EQ(mixed.size(), 0u);
}

TEST(MavilBlock, GovernorAndLoadAreTimedOnTheDevicesClock) {
    auto device = makeMavil(Edition::Modern);
    // The fake time is static and outlives a test, so it is set back before the device reads it.
    FakeClock::now = 0.0;
    device->setClock(FakeClock::read);
    Recorder recorder;
    device->setProbe(&recorder);
    realtime::DenormalFlush flush;
    std::vector<float> left(128), right(128), frame(Mavil::kVisualFrame);

    // A silent engine is never timed; the block's own reading spans one millisecond.
    device->process({}, left.data(), right.data(), 0);
    EXPECT_EQ(recorder.renderSeconds, 0.0);
    EXPECT_EQ(recorder.blockSeconds, 0.0);
    ASSERT_EQ(device->visualize(frame), Mavil::kVisualFrame);
    // The load is a running mean that takes a tenth of each new reading, starting from 0. With no
    // frames the block's length is held at 1e-9 s, so 1 ms of work reads as 1e6 and the load
    // becomes 1e5.
    EXPECT_FLOAT_EQ(frame[3085], static_cast<float>(0.1 * 1e-3 / 1e-9));  // against 1e-9 seconds
    EXPECT_EQ(frame[3086], 0.0f);
    EXPECT_EQ(frame[3087], 0.0f);

    device->setOffline(true);
    device->process({}, left.data(), right.data(), 128);
    EXPECT_DOUBLE_EQ(recorder.blockSeconds, 128.0 / 48000.0);
    EXPECT_TRUE(recorder.offline);
    ASSERT_EQ(device->visualize(frame), Mavil::kVisualFrame);
    // Nine tenths of the earlier 1e5 plus a tenth of 1 ms over 2.667 ms (0.375): 90000 + 0.0375.
    EXPECT_FLOAT_EQ(frame[3085], static_cast<float>(0.9 * static_cast<double>(static_cast<float>(1e5)) +
                                                    0.1 * 1e-3 / (128.0 / 48000.0)));
}

// The indices used here are the frame's layout: scope at 0 to 1023, history at 1024 to 3071,
// operator readouts from 3072, load at 3085, left and right peaks at 3086 and 3087, mode at 3089.
// Moving a field means changing them in step.
TEST(MavilBlock, TheVisualFrameCarriesScopeHistoryPeaksAndReadouts) {
    auto device = dryMavil(Edition::Modern);
    Recorder recorder;
    const std::size_t frames = 3000;
    recorder.source = Stereo(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // A 375 Hz sine on the left (128 frames a cycle) that starts at a trough, and a quiet right.
        recorder.source.left[i] = static_cast<float>(-0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 128.0));
        recorder.source.right[i] = 0.125f;
    }
    // Blocks of 100 frames make the history span many process calls.
    const Stereo out = play(*device, recorder, frames, 100);
    // Ten floats too many, to show that visualize returns the count it wrote and not the size of
    // the buffer.
    std::vector<float> frame(Mavil::kVisualFrame + 10);
    ASSERT_EQ(device->visualize(frame), Mavil::kVisualFrame);

    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) mono[i] = (out.left[i] + out.right[i]) * 0.5f;
    // History: the last 2048 mono samples, oldest first.
    for (std::size_t j = 0; j < 2048; j += 97) EXPECT_EQ(frame[1024 + j], mono[frames - 2048 + j]) << j;
    // Scope: starts just after the first rising zero crossing of the history.
    std::size_t first = 0;
    while (!(mono[frames - 2048 + first] <= 0.0f && mono[frames - 2048 + first + 1] > 0.0f)) ++first;
    for (std::size_t j = 0; j < 1024; j += 61) EXPECT_EQ(frame[j], mono[frames - 2048 + first + 1 + j]) << j;
    EXPECT_GT(frame[0], 0.0f);

    // Peaks of the last block (frames 2900 to 2999), operator readouts of a silent engine, mode.
    float peakLeft = 0.0f;
    // This block holds the trough at frame 2944 (-0.5) but neither neighbouring crest (2880 and
    // 3008), so only a peak taken from absolute values matches.
    for (std::size_t i = 2900; i < frames; ++i) peakLeft = std::max(peakLeft, std::fabs(out.left[i]));
    EXPECT_EQ(frame[3086], peakLeft);
    EXPECT_FLOAT_EQ(frame[3087], std::fabs(out.right[frames - 1]));
    for (std::size_t i = 3072; i < 3078; ++i) EXPECT_EQ(frame[i], 0.0f);
    for (std::size_t i = 3078; i < 3084; ++i) EXPECT_EQ(frame[i], -1.0f);
    EXPECT_EQ(frame[3084], 0.0f);
    EXPECT_EQ(frame[3088], -1.0f);
    EXPECT_EQ(frame[3089], 1.0f);

    // The mode readout of the other editions.
    for (auto [edition, model, mode] : {std::tuple{Edition::Classic, 1.0, 0.0f}, std::tuple{Edition::Both, 0.0, 0.0f},
                                        std::tuple{Edition::Both, 1.0, 1.0f}}) {
        auto other = makeMavil(edition);
        other->setPlain(120, model);
        Recorder quiet;
        play(*other, quiet, 128);
        ASSERT_EQ(other->visualize(frame), Mavil::kVisualFrame);
        EXPECT_EQ(frame[3089], mode);
    }
}

TEST(MavilBlock, ResetSilencesTheTailsButKeepsTheOutputLevels) {
    auto device = dryMavil(Edition::Modern);
    set(*device, "fx.ensemble", 100);
    Recorder recorder;
    recorder.source = Stereo(256);
    // The 256 frames played end before the ensemble's earliest tap, (11 - 4.15) ms or about 329
    // frames, so the whole wet impulse is still waiting in the delay when reset is called.
    recorder.source.left[0] = recorder.source.right[0] = 1.0f;
    play(*device, recorder, 256);
    device->reset();
    Recorder quiet;
    const Stereo after = play(*device, quiet, 1024);
    // Without the reset, the ensemble's taps of the impulse would sound from about frame 70 on.
    EXPECT_EQ(peak(after.left), 0.0f);
    EXPECT_EQ(peak(after.right), 0.0f);
}

} // namespace
} // namespace quorl::stock::test
