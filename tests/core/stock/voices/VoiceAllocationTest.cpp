/*
 * Runs one set of note-handling tests against both instruments, through a typed fixture that
 * builds and prepares a new device for each test. The tests send timed events with play() or
 * block() and then read the voices' note, held, active, stealing and envelope fields; the last two
 * compare rendered audio instead. Voices carry on between calls, so most tests first bring the
 * device into a known state and then send the event under test in a short block.
 */
#include <gtest/gtest.h>

#include "core/stock/fenra/Fenra.h"
#include "core/stock/tovin/Tovin.h"
#include "tests/core/stock/voices/VoicesFixture.h"

namespace quorl::stock::test::voices {
namespace allocation_test {

using Stage = stock::voices::Envelope::Stage;

// The two instruments share their note handling: the same stealing, mono stack, legato and
// event rules. Tovin plays with all 12 voices, without the ping (so its gate follows the
// envelope) and with Fenra's attack and sustain.
struct FenraKind {
    using Type = Fenra;
    static constexpr const char* id = "stock:instrument:fenra";
    // Nothing to set: Fenra runs on its defaults, and the tests rely on these giving 12 voices.
    static void prepare(Device&) {}
};
struct TovinKind {
    using Type = Tovin;
    static constexpr const char* id = "stock:instrument:tovin";
    // Any further device a test creates needs this call too, or it would play with other settings
    // than the fixture's.
    static void prepare(Device& d) {
        set(d, "voices", 12);
        set(d, "ping", 0);
        set(d, "sustain", 70);
        set(d, "attack", 10);
    }
};

template <typename Kind>
class Voices : public ::testing::Test {
protected:
    using Instrument = typename Kind::Type;
    Voices() {
        auto made = makeDevice(Kind::id);
        // The cast is unchecked, so Type and id in each Kind must name the same instrument.
        device.reset(static_cast<Instrument*>(made.release()));
        Kind::prepare(*device);
    }
    // Returns a reference to the live voice, so a test may hold it across blocks and see its
    // fields change.
    const auto& voice(int i) const { return device->voice(i); }
    std::unique_ptr<Instrument> device;
};

using Kinds = ::testing::Types<FenraKind, TovinKind>;
TYPED_TEST_SUITE(Voices, Kinds);

TYPED_TEST(Voices, ThirteenthNoteStealsTheOldestHeldVoiceAfterAFade) {
    std::vector<MidiEvent> chord;
    for (std::uint8_t i = 0; i < 12; ++i) chord.push_back(on(0, static_cast<std::uint8_t>(60 + i)));
    play(*this->device, 12800, chord);
    // After 48 frames the fade is still running and the voice reports its old note. After the next
    // 80, 128 in all, it has ended and the queued note 72 has taken over.
    block(*this->device, 48, {on(0, 72)});
    EXPECT_TRUE(this->voice(0).stealing) << "voice 0 fades out first";
    EXPECT_EQ(this->voice(0).note, 60);
    block(*this->device, 80);
    EXPECT_FALSE(this->voice(0).stealing);
    EXPECT_TRUE(this->voice(0).active);
    EXPECT_EQ(this->voice(0).note, 72);
    for (int i = 1; i < 12; ++i) EXPECT_EQ(this->voice(i).note, 60 + i);
}

TYPED_TEST(Voices, AReleasedVoiceStillSoundingIsTakenFirst) {
    std::vector<MidiEvent> chord;
    for (std::uint8_t i = 0; i < 12; ++i) chord.push_back(on(0, static_cast<std::uint8_t>(60 + i)));
    // Note 65 is the sixth of the chord and sits on voice 5. Voice 0 is older but still held, so
    // it must be passed over.
    chord.push_back(off(9600, 65));
    play(*this->device, 12800, chord);
    ASSERT_TRUE(this->voice(5).active) << "still in its release";
    block(*this->device, 128, {on(0, 80)});
    EXPECT_EQ(this->voice(5).note, 80);
    EXPECT_EQ(this->voice(0).note, 60);
}

TYPED_TEST(Voices, ReleasingANoteQueuedBehindAFadeCancelsIt) {
    std::vector<MidiEvent> chord;
    for (std::uint8_t i = 0; i < 12; ++i) chord.push_back(on(0, static_cast<std::uint8_t>(60 + i)));
    play(*this->device, 12800, chord);
    // The note-off comes 5 frames after the note-on, while voice 0 is still fading and note 90 has
    // not begun. If the queue kept the note, it would start after the fade with no note-off left
    // to end it.
    block(*this->device, 128, {on(0, 90), off(5, 90)});
    EXPECT_FALSE(this->voice(0).active) << "nothing new after the fade";
    for (int i = 1; i < 12; ++i) EXPECT_TRUE(this->voice(i).active);
}

TYPED_TEST(Voices, MonoFollowsTheLastHeldNoteWithoutRetrigger) {
    set(*this->device, "voicemode", 1);
    play(*this->device, 48000, {on(0, 60), on(9600, 64), on(19200, 67)});
    const auto& v = this->voice(0);
    ASSERT_EQ(v.note, 67);
    const auto stage = v.envelope.stage;
    // Without this, the later comparison of stages could not tell a retrigger from an attack that
    // was still running.
    ASSERT_NE(stage, Stage::kAttack);
    block(*this->device, 128, {off(0, 67)});
    EXPECT_EQ(v.note, 64);
    EXPECT_EQ(v.pitch, 64.0);
    EXPECT_EQ(v.envelope.stage, stage) << "moving to a held note does not retrigger";
    // Note 60 is held but not the one sounding, so releasing it only takes it off the stack and
    // the voice stays on 64.
    block(*this->device, 128, {off(0, 60)});
    EXPECT_EQ(v.note, 64);
    EXPECT_TRUE(v.held);
    block(*this->device, 128, {off(0, 64)});
    EXPECT_FALSE(v.held);
    EXPECT_EQ(v.envelope.stage, Stage::kRelease);
}

TYPED_TEST(Voices, MonoNoteOffRemovesEveryOccurrenceOfTheNote) {
    set(*this->device, "voicemode", 1);
    // Note 60 is struck twice with 64 in between. If its note-off removed just one entry,
    // releasing 64 would fall back to the other and keep the voice held.
    play(*this->device, 4800, {on(0, 60), on(100, 64), on(200, 60), on(300, 67)});
    block(*this->device, 128, {off(0, 67), off(0, 60)});
    EXPECT_EQ(this->voice(0).note, 64);
    block(*this->device, 128, {off(0, 64)});
    EXPECT_FALSE(this->voice(0).held) << "no copy of 60 is left to hold the voice";
    EXPECT_EQ(this->voice(0).envelope.stage, Stage::kRelease);
}

TYPED_TEST(Voices, LegatoMovesThePitchAtOnceWhileMonoRetriggersFromTheLevel) {
    for (const int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        set(*this->device, "voicemode", mode);
        // Both modes start from silent voices and an empty stack, so the second pass does not
        // depend on the first.
        this->device->reset();
        play(*this->device, 24000, {on(0, 60)});
        const double level = this->voice(0).envelope.level;
        ASSERT_GT(level, 0.5);
        block(*this->device, 128, {on(0, 67)});
        EXPECT_EQ(this->voice(0).pitch, 67.0);
        if (mode == 2) {
            EXPECT_NE(this->voice(0).envelope.stage, Stage::kAttack);
        } else {
            // The 10 ms attack climbs 1/480 per frame, so 128 frames add about 0.267. Starting
            // near the sustain of 0.7 the level reaches about 0.97, short of the 1.0 that would
            // end the stage.
            EXPECT_EQ(this->voice(0).envelope.stage, Stage::kAttack);
            EXPECT_GT(this->voice(0).envelope.level, level) << "rises from where it was";
        }
        play(*this->device, 48000, {off(0, 67), off(0, 60)});
    }
}

// A leftover event is one no frame of its block reaches: past the last frame, or any event of
// a 0-frame block. It takes effect at the block's end, in order, so a note-off is never lost.
TYPED_TEST(Voices, LeftoverEventsApplyInOrderAtTheBlockEnd) {
    block(*this->device, 0, {on(0, 60)});
    EXPECT_TRUE(this->voice(0).active);
    EXPECT_TRUE(this->voice(0).held);
    // A block of 128 frames has frames 0 to 127, so an event at 128 is one past the end.
    block(*this->device, 128, {off(128, 60)});
    EXPECT_FALSE(this->voice(0).held);
    EXPECT_EQ(this->voice(0).envelope.stage, Stage::kRelease);

    // Voice 0 is still in its release, so the new note goes to voice 1. Applied the other way
    // round, the note-off would find nothing to release and the note would hang.
    block(*this->device, 0, {on(0, 62), off(0, 62)});
    EXPECT_FALSE(this->voice(1).held) << "the note-off follows its note-on";
}

TYPED_TEST(Voices, AllNotesOffReleasesEveryVoiceAndEmptiesTheStack) {
    play(*this->device, 4800, {on(0, 60), on(0, 64), on(0, 67)});
    block(*this->device, 128, {allOff(0)});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(this->voice(i).held);
        EXPECT_EQ(this->voice(i).envelope.stage, Stage::kRelease);
    }
    set(*this->device, "voicemode", 1);
    // Notes 60 and 64 never get a note-off of their own. Had the all-notes-off left them on the
    // stack, releasing 62 would return to 64 and the voice would stay held.
    play(*this->device, 48000, {on(0, 60), on(0, 64), allOff(4800), on(9600, 62), off(14400, 62)});
    EXPECT_FALSE(this->voice(0).held) << "no note left on the stack after the all-notes-off";
}

TYPED_TEST(Voices, SilenceIsExactlyZeroAMinuteAfterTheRelease) {
    const Stereo out = play(*this->device, 48000 * 62, {on(0, 48), on(0, 55), on(0, 64), off(48000, 48), off(48000, 55), off(48000, 64)});
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(this->voice(i).active);
    // Compared with exactly zero over the last second, so it is not enough that the voices have
    // ended: nothing after them may ring on, even at tiny values.
    EXPECT_EQ(peak(tail(out.left, 48000 * 61)), 0.0f);
    EXPECT_EQ(peak(tail(out.right, 48000 * 61)), 0.0f);
}

TYPED_TEST(Voices, TwoRunsAreBitIdentical) {
    std::vector<MidiEvent> notes;
    // Note 13 arrives at frame 18000, before the first note-off at 20000, so all 12 voices are
    // held and the comparison covers stealing as well.
    for (std::uint8_t i = 0; i < 16; ++i) {
        notes.push_back(on(i * 1500u, static_cast<std::uint8_t>(40 + 3 * i), static_cast<std::uint8_t>(20 + 7 * i)));
        if (i % 3 == 0) notes.push_back(off(i * 1500u + 20000u, static_cast<std::uint8_t>(40 + 3 * i)));
    }
    const Stereo first = play(*this->device, 96000, notes);
    // A second device, because the first still carries the state of its run.
    auto again = makeDevice(TypeParam::id);
    TypeParam::prepare(*again);
    const Stereo second = play(*again, 96000, notes);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
    // Two silent outputs would also be equal, so the first must be audible.
    EXPECT_GT(peak(first.left), 0.01f);
}

} // namespace allocation_test
} // namespace quorl::stock::test::voices
