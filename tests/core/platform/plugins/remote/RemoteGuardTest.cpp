// The proxy's render path (process, processNotes, automate) under the guard that counts every
// allocation, free and mutex lock: with the host answering, late, busy and gone.

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/platform/plugins/remote/FakeHost.h"

namespace quorl::platform {
namespace {

using instrument::MidiEvent;
using test::eventually;
using test::fakeLaunch;
using test::launchReady;
using test::Role;

// Plain numbers copied out of the guard, so they can be checked once it no longer counts.
struct Violations {
    std::uint64_t allocations = 0, frees = 0, locks = 0;
};

// The guard lives exactly as long as this call. The body runs inside it and the counts are read
// before it is destroyed, so anything the body needs has to be allocated by the caller beforehand.
template <typename Body>
Violations guarded(Body&& body) {
    quorl::test::RealtimeGuard guard;
    body();
    return {guard.allocations(), guard.frees(), guard.locks()};
}

// Expectations rather than assertions, so one run reports all three counts even when the first is
// wrong.
void expectClean(const Violations& v) {
    EXPECT_EQ(v.allocations, 0u);
    EXPECT_EQ(v.frees, 0u);
    EXPECT_EQ(v.locks, 0u);
}

// Buffers and events made before the guard starts.
struct Buffers {
    explicit Buffers(std::uint32_t frames) : frames(frames), left(frames, 0.5f), right(frames, 0.5f), key(frames, 0.25f),
                                             aux(4, std::vector<float>(frames)), out(512) {
        // Whole-number division keeps each event inside the block: 64 frames give 0, 4, up to 60,
        // while a block of 1 frame puts all sixteen at frame 0. The event type cycles through 0, 1
        // and 2.
        for (std::uint32_t i = 0; i < 16; ++i)
            events.push_back(MidiEvent{i * (frames / 16), static_cast<std::uint8_t>(i % 3), 0, 60, 100, 0});
        // Taken once aux has its final size; resizing an inner vector later would leave these
        // pointers dangling.
        for (auto& b : aux) pointers.push_back(b.data());
    }
    // Lends raw pointers to the processor, so this object has to outlive every process call made
    // with them. One mono key buffer serves as both sidechain channels.
    void attach(instrument::PluginProcessor& p) {
        p.sidechainBuffers[0] = {key.data(), key.data()};
        p.auxiliaryOutputBuffers = pointers.data();
        p.auxiliaryOutputBufferCount = pointers.size();
    }
    std::uint32_t frames;
    std::vector<float> left, right, key;
    std::vector<std::vector<float>> aux;
    std::vector<float*> pointers;
    std::vector<MidiEvent> events, out;
};

class RemoteGuard : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RemoteGuard, AnsweredCallsNeitherAllocateNorLock) {
    auto effect = launchReady(fakeLaunch("side", Role::AudioEffect));
    auto notes = launchReady(fakeLaunch("notes", Role::NoteEffect));
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(notes, nullptr);
    Buffers b(GetParam());
    b.attach(*effect);
    instrument::PluginTransport transport;
    effect->transport = &transport;
    expectClean(guarded([&] {
        // One point every 32 frames: a single point for a block of 1 frame, 129 points for 4097
        // frames.
        for (std::uint32_t offset = 0; offset < b.frames; offset += 32) effect->automate(7, 0.5, offset);
        effect->process(b.events, b.left.data(), b.right.data(), b.frames);
        effect->process(b.events, b.left.data(), b.right.data(), b.frames);
        notes->automate(7, 0.5, 0);
        notes->processNotes(b.events, b.out, b.frames);
    }));
    // No late block means the effect's calls took the answered path, which is the one to be
    // measured here.
    EXPECT_EQ(effect->lateBlocks(), 0u);
}

// 4096 frames is the most that goes to the host in one piece. With 4097 the effect needs a second
// chunk, and the note effect passes its notes through unsent.
INSTANTIATE_TEST_SUITE_P(Frames, RemoteGuard, ::testing::Values(1u, 64u, 512u, 4096u, 4097u));

TEST(RemoteGuardLate, LateBusyAndEndedCallsNeitherAllocateNorLock) {
    auto synth = launchReady(fakeLaunch("synth", Role::Instrument, {"FAKE_HOST_WITHHOLD=1", "FAKE_HOST_ABORT=2"}));
    auto notes = launchReady(fakeLaunch("notes", Role::NoteEffect, {"FAKE_HOST_WITHHOLD=1"}));
    ASSERT_NE(synth, nullptr);
    ASSERT_NE(notes, nullptr);
    // Outside offline mode a call gives up on a withheld answer, which is what makes the first
    // call of each plug-in late.
    synth->setOffline(false);
    notes->setOffline(false);
    Buffers b(256);
    expectClean(guarded([&] {
        synth->process(b.events, b.left.data(), b.right.data(), b.frames);  // withheld: late
        synth->process(b.events, b.left.data(), b.right.data(), b.frames);  // busy: not sent
        notes->processNotes(b.events, b.out, b.frames);                     // withheld: late
        notes->processNotes(b.events, b.out, b.frames);                     // busy
    }));
    // Two calls but one late block: the busy call was not sent, so it is not counted.
    EXPECT_EQ(synth->lateBlocks(), 1u);
    EXPECT_EQ(notes->lateBlocks(), 1u);

    synth->reset();  // the withheld call is published; the next one ends the host
    expectClean(guarded([&] { synth->process(b.events, b.left.data(), b.right.data(), b.frames); }));
    // The host's end is noticed some time after the call, so the last measurement waits until the
    // proxy reads as stopped.
    ASSERT_TRUE(eventually([&] { return synth->status() == RemotePlugin::kStopped; }));
    expectClean(guarded([&] { synth->process(b.events, b.left.data(), b.right.data(), b.frames); }));
    // The withheld call and the one during which the host ended. The block played after the stop
    // adds nothing.
    EXPECT_EQ(synth->lateBlocks(), 2u);
}

} // namespace
} // namespace quorl::platform
