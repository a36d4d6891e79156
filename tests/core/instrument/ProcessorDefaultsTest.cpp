/*
 * Checks what a PluginProcessor answers when a subclass overrides only role, latencyFrames and
 * process, so that the other calls fall to the base bodies. BareEffect is that minimum, and two
 * classes derived from it override one further method each, which lets a test see the effect of
 * that method alone. chainRest adds up rest frames through base pointers and is itself under test
 * in the chain cases. Tables of parameters drive those cases and the ones for the default
 * processNotes.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "core/instrument/PluginProcessor.h"

namespace quorl::instrument {
namespace {

// Overrides only what every processor must implement.
class BareEffect : public PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
};

class RestingEffect : public BareEffect {
public:
    explicit RestingEffect(std::uint32_t frames) : frames_(frames) {}
    std::uint32_t restFrames() const noexcept override { return frames_; }

private:
    std::uint32_t frames_;
};

class SidechainEffect : public BareEffect {
public:
    bool acceptsSidechain() const noexcept override { return true; }
};

// How the plan builder sums rest frames along a chain: one unbounded member makes the chain
// unbounded, and the sum must not wrap into a small number.
std::uint32_t chainRest(const std::vector<const PluginProcessor*>& chain) {
    // The sum is 64 bits wide so that 0xFFFFFFF0 + 0x20 stays 0x100000010 and is seen to pass the
    // limit; in 32 bits it would wrap to 16 frames.
    std::uint64_t sum = 0;
    for (const PluginProcessor* processor : chain) {
        if (processor->restFrames() == PluginProcessor::kUnboundedRest) return PluginProcessor::kUnboundedRest;
        sum += processor->restFrames();
    }
    // A finite sum that reaches kUnboundedRest counts as unbounded too; below that the cast loses
    // nothing. An empty chain gives 0.
    return sum >= PluginProcessor::kUnboundedRest ? PluginProcessor::kUnboundedRest : static_cast<std::uint32_t>(sum);
}

// setOffline, reset and automate return nothing to compare, so calling them shows only that the
// base bodies can be run.
TEST(ProcessorDefaults, AProcessorThatOverridesNothingAnswersTheBaseBodies) {
    BareEffect bare;
    EXPECT_FALSE(bare.refreshLatency());
    bare.setOffline(true);
    bare.reset();
    EXPECT_EQ(bare.restFrames(), 0xFFFFFFFFu);
    EXPECT_FALSE(bare.acceptsSidechain());
    EXPECT_EQ(bare.sidechainInputs(), 0u);
    for (std::uint32_t index : {0u, 3u, 7u}) EXPECT_STREQ(bare.sidechainInputName(index), "Sidechain");
    EXPECT_EQ(bare.auxiliaryOutputPairs(), 0u);
    bare.automate(0, 0.5, 0);
}

TEST(ProcessorDefaults, PerBlockStateStartsEmpty) {
    BareEffect bare;
    EXPECT_EQ(bare.auxiliaryOutputBuffers, nullptr);
    EXPECT_EQ(bare.auxiliaryOutputBufferCount, 0u);
    EXPECT_EQ(bare.transport, nullptr);
    for (const auto& pair : bare.sidechainBuffers) {
        EXPECT_EQ(pair[0], nullptr);
        EXPECT_EQ(pair[1], nullptr);
    }
}

// BareEffect answers false and has 0 inputs; overriding acceptsSidechain alone must raise the
// count to 1.
TEST(ProcessorDefaults, SidechainInputsFollowAcceptsSidechain) {
    SidechainEffect effect;
    EXPECT_EQ(effect.sidechainInputs(), 1u);
    EXPECT_STREQ(effect.sidechainInputName(0), "Sidechain");
}

struct RestCase {
    std::vector<std::uint32_t> members;
    std::uint32_t rest;
};

class ChainRest : public ::testing::TestWithParam<RestCase> {};

TEST_P(ChainRest, SumsMembersAndOneUnboundedMemberMakesTheChainUnbounded) {
    // effects owns the processors while chain borrows them. Growth of the vector moves the
    // unique_ptrs, not the objects, so the raw pointers hold until the test ends.
    std::vector<std::unique_ptr<RestingEffect>> effects;
    std::vector<const PluginProcessor*> chain;
    for (std::uint32_t frames : GetParam().members)
        chain.push_back(effects.emplace_back(std::make_unique<RestingEffect>(frames)).get());
    EXPECT_EQ(chainRest(chain), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainRest, ::testing::Values(
    RestCase{{12000, 0}, 12000},
    RestCase{{12000, 0xFFFFFFFFu}, 0xFFFFFFFFu},
    RestCase{{0xFFFFFFFFu, 5}, 0xFFFFFFFFu},
    RestCase{{0xFFFFFFF0u, 0x20u}, 0xFFFFFFFFu}));

TEST(ProcessorDefaults, UnboundedDefaultMakesAChainUnbounded) {
    RestingEffect resting(12000);
    BareEffect bare;
    EXPECT_EQ(chainRest({&resting, &bare}), PluginProcessor::kUnboundedRest);
}

struct CopyCase {
    std::size_t in;
    std::size_t room;
    std::size_t written;
};

class DefaultNotes : public ::testing::TestWithParam<CopyCase> {};

TEST_P(DefaultNotes, CopiesTheFirstEventsThatFitUnchanged) {
    const auto [inCount, room, written] = GetParam();
    std::vector<MidiEvent> in;
    for (std::size_t i = 0; i < inCount; ++i)
        in.push_back({.frame = static_cast<std::uint32_t>(i * 10), .kind = MidiEvent::kNoteOn,
                      .data1 = static_cast<std::uint8_t>(60 + i), .data2 = 100});
    // One slot more than the room stands as a guard. With three events and room for two, the span
    // covers out[0] and out[1], and out[2] must still read 999, a frame no input has.
    std::vector<MidiEvent> out(room + 1, MidiEvent{.frame = 999});
    BareEffect bare;
    ASSERT_EQ(bare.processNotes(in, std::span(out).first(room), 64), written);
    for (std::size_t i = 0; i < written; ++i) EXPECT_EQ(out[i], in[i]);
    EXPECT_EQ(out[room].frame, 999u) << "nothing is written past the room";
}

INSTANTIATE_TEST_SUITE_P(Rooms, DefaultNotes, ::testing::Values(
    CopyCase{3, 2, 2}, CopyCase{3, 3, 3}, CopyCase{2, 512, 2}, CopyCase{0, 4, 0}, CopyCase{4, 0, 0}));

} // namespace
} // namespace quorl::instrument
