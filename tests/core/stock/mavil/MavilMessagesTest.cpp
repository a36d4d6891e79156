/*
 * Drives the device through its text messages and checks replies, state text and sound values
 * together. Two tables cover the plain grammar, one for messages that must leave the state alone
 * and one whose entries build on each other; the other tests follow blending between corners,
 * mutation, undo history and the two compare slots. Sounds are read as vectors that start at the
 * first sound value, so position i belongs to parameter kFirstSoundValue + i. Whole states are
 * compared as text wherever a restore has to be exact, and blends with a small tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "core/stock/mavil/ExtraText.h"
#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock {

// Stands in stored texts that setState refuses, which the device itself never stores.
struct MessagesTestAccess {
    // Both functions return references into the device, so a text written through them is what the
    // next undo, redo or ab.select tries to load. In the slots, index 0 is A and index 1 is B.
    static std::vector<std::string>& history(Mavil& device) { return device.history_; }
    static std::array<std::string, 2>& slots(Mavil& device) { return device.compare_; }
};

namespace test {
namespace {

using Edition = Mavil::Edition;

// One message and the exact reply it must get. An empty reply is how the device answers a text it
// does not know, such as "Explore 0 0" with its capital letter.
struct Exchange {
    const char* message;
    const char* reply;
};

// Messages that read or are refused: none may change the device's state text.
const Exchange kUnchanging[] = {
    {"history.status", "undo=0 redo=0 steps=0"},
    {"explore.get", "0.5 0.5 empty"},
    {"layout.get", "0.62,0.25;0.36,0.25;0.62,0.53;0.62,0.82;0.36,0.82;0.12,0.82"},
    {"explore.names", "Glass\tBell\tFelt\tWood"},
    {"macro.names", "\t\t\t\t\t\t\t"},
    {"ab.status", "a"},
    {"layout 6 0.5 0.5", "error: layout <0-5> <x> <y>"},
    {"layout -1 0.5 0.5", "error: layout <0-5> <x> <y>"},
    {"layout 2 0.5", "error: layout <0-5> <x> <y>"},
    {"layout 2 nan 0.5", "error: layout <0-5> <x> <y>"},
    {"layout x 0.5 0.5", "error: layout <0-5> <x> <y>"},
    {"explore.keep 7", "error: explore.keep <0-3>"},
    {"explore.keep -1", "error: explore.keep <0-3>"},
    {"explore.keep 99999999999999999999", "error: explore.keep <0-3>"},
    {"explore.name 4 X", "error: explore.name <0-3> <text>"},
    {"macro.name 8 X", "error: macro.name <0-7> <text>"},
    {"ab.select c", "error: ab.select <a|b>"},
    {"ab.select", "error: ab.select <a|b>"},
    {"ab.select a", "same"},
    {"explore", "error: explore <x> <y>"},
    {"explore 0.5", "error: explore <x> <y>"},
    {"explore 0.5,0.5", "error: explore <x> <y>"},
    {"explore nan 0", "error: explore <x> <y>"},
    {"explore 0 nan", "error: explore <x> <y>"},
    {"explore inf 0", "error: explore <x> <y>"},
    {"explore +-1 0", "error: explore <x> <y>"},
    {"mutate nan", "error: mutate <amount>"},
    {"mutate -inf", "error: mutate <amount>"},
    {"mutate lots", "error: mutate <amount>"},
    {"history.undo", "none"},
    {"history.redo", "none"},
    {"Explore 0 0", ""},
    {"explore.get now", "0.5 0.5 empty"},
    {"", ""},
};

// Messages that change the device, in order, from a new one.
const Exchange kChanging[] = {
    {"layout 2 1.5 -3", "ok"},
    {"layout +1  0.25   0.75", "ok"},
    {"layout.get", "0.62,0.25;0.25,0.75;1,0;0.62,0.82;0.36,0.82;0.12,0.82"},
    {"explore 0.25 +0.75", "ok"},
    {"explore.get", "0.25 0.75 set"},
    {"explore -4 7e0", "ok"},
    {"explore.get", "0 1 set"},
    {"explore.keep", "ok"},
    {"macro.name 3 Filter Sweep", "ok"},
    {"macro.name 0 \t Air;=|  ", "ok"},
    {"macro.names", " Air\t\t\tFilter Sweep\t\t\t\t"},
    {"macro.name 3", "ok"},
    {"explore.name 1 Dark", "ok"},
    {"explore.name 2", "ok"},
    {"explore.names", "Glass\tDark\t\tWood"},
    {"history.mark", "ok"},
    {"history.mark", "same"},
    {"history.status", "undo=0 redo=0 steps=1"},
    {"ab.select b", "ok"},
    {"ab.status", "b"},
    {"ab.select b", "same"},
};

// One device takes all messages, and the state is compared after each one, so a failure names the
// message that caused the change and not a later one.
void expectUnchangingReplies(const char* locale) {
    auto device = makeMavil(Edition::Modern);
    const std::string before = device->state();
    for (const Exchange& e : kUnchanging) {
        EXPECT_EQ(device->message(e.message), e.reply) << locale << ": " << e.message;
        EXPECT_EQ(device->state(), before) << locale << ": " << e.message;
    }
}

// The order of the table matters, because all messages go to the same device: layout.get expects
// the two moves before it, with 1.5 and -3 clamped to 1 and 0, and the second history.mark answers
// "same" only because nothing changed since the first.
void expectChangingReplies(const char* locale) {
    auto device = makeMavil(Edition::Modern);
    for (const Exchange& e : kChanging) EXPECT_EQ(device->message(e.message), e.reply) << locale << ": " << e.message;
}

// Sound values of the device, in table order.
std::vector<double> sound(const Mavil& device) {
    std::vector<double> values;
    for (std::uint32_t i = 0; i < Mavil::kSoundValues; ++i) values.push_back(device.value(Mavil::kFirstSoundValue + i));
    return values;
}

// The tolerance is 1e-9 for values up to 1 in size and relative above that, so 900 may be off by
// 9e-7. Blended values pass through normalised positions and back, which can cost the last bits.
void expectSound(const Mavil& device, const std::vector<double>& expected, const std::string& context) {
    const std::vector<double> actual = sound(device);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9 * std::max(1.0, std::abs(expected[i])))
            << context << ": " << device.parameters()[Mavil::kFirstSoundValue + i].key;
}

TEST(MavilMessages, RepliesOnANewDeviceAndRefusedMessagesChangeNothing) {
    // Here the locale name only labels failures; this test sets no locale itself.
    expectUnchangingReplies("C");
    expectChangingReplies("C");
}

// Replies are read and written in one form whatever the process locale; a comma decimal
// separator would break "x,y" pairs and refuse "0.5".
TEST(MavilMessages, RepliesAreTheSameUnderACommaLocale) {
    // Kept as a copy, because the setlocale calls below may overwrite the text the pointer refers
    // to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_ALL, name) != nullptr) {
            // A successful setlocale has already switched the process, so the loop stops here and
            // the checks below run under this locale.
            found = name;
            break;
        }
    if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    expectUnchangingReplies(found);
    expectChangingReplies(found);
    // Later tests in the same process would otherwise inherit the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(MavilMessages, TheClassicEditionAnswersOnlyPresetTags) {
    auto device = makeMavil(Edition::Classic);
    const std::string before = device->state();
    // Even well-formed messages get the empty reply that unknown ones get, not an error text, and
    // the state check after the loop shows that none of them had a hidden effect.
    for (const char* text : {"explore 0.5 0.5", "explore.get", "mutate", "history.mark", "ab.select b", "layout.get"})
        EXPECT_EQ(device->message(text), "") << text;
    EXPECT_EQ(device->state(), before);
    const std::string tags = device->message("presets.tags");
    EXPECT_EQ(std::count(tags.begin(), tags.end(), '\n'), 96);
    EXPECT_TRUE(tags.starts_with("0\t")) << tags.substr(0, 40);
}

TEST(MavilMessages, PresetTagsNumberEveryEntryOfTheEditionsList) {
    const std::string modern = makeMavil(Edition::Modern)->message("presets.tags");
    EXPECT_TRUE(modern.starts_with("0\tkeys, warm, soul, ref\n")) << modern.substr(0, 60);
    // One line per entry, each ending in a newline: 94 lines are numbered 0 to 93, which is why
    // the next check looks for 93.
    EXPECT_EQ(std::count(modern.begin(), modern.end(), '\n'), 94);
    EXPECT_NE(modern.find("\n93\t"), std::string::npos);

    const std::string both = makeMavil(Edition::Both)->message("presets.tags");
    // The 94 modern entries come first and the 96 classic ones follow, 190 in all. Classic
    // numbering therefore starts at 94 here, though it starts at 0 in the classic edition.
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 190);
    EXPECT_TRUE(both.starts_with(modern));
    EXPECT_NE(both.find("\n94\tclassic\n"), std::string::npos);
    EXPECT_TRUE(both.ends_with("\n189\tclassic\n"));
}

// Four distinct sounds kept into the corners, each reproduced at its corner of the pad.
TEST(MavilMessages, ExploreReachesEachKeptCornerAndBlendsBetweenThem) {
    auto device = makeMavil(Edition::Modern);
    std::vector<std::vector<double>> kept;
    for (int k = 0; k < 4; ++k) {
        // Each mutation starts from the sound the previous one left, so the four kept sounds drift
        // apart step by step.
        ASSERT_EQ(device->message("mutate 1"), "ok");
        ASSERT_EQ(device->message("explore.keep " + std::to_string(k)), "ok");
        kept.push_back(sound(*device));
        // Keeping copies the values without a trip through normalised positions, so they must be
        // equal to the last bit.
        EXPECT_EQ(device->corner(static_cast<std::size_t>(k)), kept.back());
    }
    for (std::size_t k = 1; k < 4; ++k) EXPECT_NE(kept[k], kept[0]) << k;

    // Corner k sits at x = k % 2, y = k / 2: corner 1 is at 1 0 and corner 2 at 0 1.
    const char* at[] = {"explore 0 0", "explore 1 0", "explore 0 1", "explore 1 1"};
    // Visited out of order, so each result has to come from the pad position and not from the
    // sound played before it.
    for (std::size_t k : {3, 0, 2, 1}) {
        ASSERT_EQ(device->message(at[k]), "ok");
        expectSound(*device, kept[k], at[k]);
    }

    // The centre: continuous values at the mean of their normalised positions, stepped ones
    // from corner 0 (ties go to the lower corner).
    ASSERT_EQ(device->message("explore 0.5 0.5"), "ok");
    const std::vector<double> centre = sound(*device);
    std::size_t stepped = 0, log = 0;
    for (std::size_t i = 0; i < Mavil::kSoundValues; ++i) {
        const auto index = Mavil::kFirstSoundValue + static_cast<std::uint32_t>(i);
        const Parameter& row = device->parameters()[index];
        // Holds for stepped values; the branch below replaces it for continuous ones. At the
        // centre all four corners weigh the same, and the tie goes to corner 0.
        double expected = kept[0][i];
        if (row.scale == Parameter::Scale::Steps) {
            ++stepped;
        } else {
            log += row.scale == Parameter::Scale::Logarithmic;
            double mean = 0.0;
            // Each corner adds a quarter of its normalised position, so 0.2, 0.4, 0.6 and 0.8 meet
            // at 0.5. Averaging the plain values instead would give another result on a
            // logarithmic scale.
            for (const auto& corner : kept) mean += device->normalizedOf(index, corner[i]) / 4.0;
            expected = device->plain(index, mean);
        }
        EXPECT_NEAR(centre[i], expected, 1e-9 * std::max(1.0, std::abs(expected))) << row.key;
    }
    // Without these two counts the test could pass with no stepped or no logarithmic value in the
    // table, leaving that rule unchecked.
    EXPECT_GT(stepped, 0u);
    EXPECT_GT(log, 0u);
}

TEST(MavilMessages, ExploreOnEmptyCornersKeepsTheSoundAndFillsThem) {
    auto device = makeMavil(Edition::Modern);
    device->message("mutate 1");
    const std::string before = device->state();
    const std::vector<double> values = sound(*device);
    ASSERT_EQ(device->message("explore 0 0"), "ok");
    // All four corners receive the sound that was playing, so every pad position now blends four
    // equal sounds and the sound stays put.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(device->corner(k), values) << k;
    expectSound(*device, values, "explore 0 0");
    EXPECT_EQ(device->message("explore.get"), "0 0 set");
}

// A state that restored corner 0 but not the others: the blend fills them from the current
// sound instead of reading corners that are not there.
TEST(MavilMessages, ABlendOverMissingCornersUsesTheCurrentSound) {
    // A second device supplies a corner that differs from the defaults, so the two cannot be
    // confused below.
    auto source = makeMavil(Edition::Modern);
    source->message("mutate 1");
    const std::vector<double> corner0 = sound(*source);
    // The text holds no parameter values, so loading it gives a default sound with a mutated
    // corner 0 beside it.
    std::string text = "stock 1\n@extra v2;x=0.5;y=0.5;c0=";
    for (std::size_t i = 0; i < corner0.size(); ++i) text += (i > 0 ? "," : "") + mavil::number(corner0[i]);
    text += "\n";

    auto device = makeMavil(Edition::Modern);
    ASSERT_TRUE(device->setState(text));
    ASSERT_EQ(device->corner(0).size(), Mavil::kSoundValues);
    ASSERT_TRUE(device->corner(1).empty());
    const std::vector<double> defaults = sound(*device);
    // One filled corner is enough for "set", even though the other three are still empty.
    EXPECT_EQ(device->message("explore.get"), "0.5 0.5 set");

    ASSERT_EQ(device->message("explore 1 1"), "ok");
    // Starts at 1 because corner 0 came with the state and must not be overwritten by the fill.
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(device->corner(k), defaults) << k;
    expectSound(*device, defaults, "explore 1 1");
    ASSERT_EQ(device->message("explore 0 0"), "ok");
    // Compared with the device's own corner and not with corner0, whose values lost digits when
    // they were written into the text.
    expectSound(*device, device->corner(0), "explore 0 0");

    // Keeping into a corner also fills the missing ones first.
    ASSERT_TRUE(device->setState(text));
    // The state was loaded again to empty corners 1 to 3. The current sound goes into corner 2 by
    // the keep and into 1 and 3 by the fill, so all three hold the defaults.
    ASSERT_EQ(device->message("explore.keep 2"), "ok");
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(device->corner(k), defaults) << k;
}

TEST(MavilMessages, MutationMovesOnlyWhatItMayWithinRange) {
    auto device = makeMavil(Edition::Modern);
    const std::string before = device->state();
    ASSERT_EQ(device->message("mutate 0"), "ok");
    EXPECT_EQ(device->state(), before);
    // A negative amount counts as zero and is not refused, unlike nan or a word.
    ASSERT_EQ(device->message("mutate -3"), "ok");
    EXPECT_EQ(device->state(), before);

    // A matrix cell in use may move; one at its minimum stays unused.
    set(*device, "pm.a.b", 40);
    const std::vector<double> original = sound(*device);
    // Amounts above 1 are cut to 1: the second device further down sends "mutate 1" and must reach
    // the same state.
    ASSERT_EQ(device->message("mutate 100"), "ok");
    const std::vector<double> mutated = sound(*device);
    std::size_t movable = 0, moved = 0;
    for (std::size_t i = 0; i < Mavil::kSoundValues; ++i) {
        const auto index = Mavil::kFirstSoundValue + static_cast<std::uint32_t>(i);
        const Parameter& row = device->parameters()[index];
        const std::string& key = row.key;
        EXPECT_GE(mutated[i], row.minimum) << key;
        EXPECT_LE(mutated[i], row.maximum) << key;
        bool fixed = key.starts_with("macro");
        // These endings mark switches, shapes and routing choices, which a mutation has to leave
        // alone whatever their scale.
        for (const char* kept : {".on", ".wave", ".phase", ".ring", ".stages", ".sustain", ".loop", ".fixed", ".type",
                                 ".excite", ".routing", ".source", ".dest"})
            fixed = fixed || key.ends_with(kept);
        fixed = fixed ||
                           (key.starts_with("pm.") && original[i] <= row.minimum) ||
                           (key.starts_with("op.") && !key.starts_with("op.a."));  // only operator A is on
        // Fixed values must be equal exactly, and they stay out of the counts below, which would
        // otherwise understate the share that moves.
        if (fixed) {
            EXPECT_EQ(mutated[i], original[i]) << key;
            continue;
        }
        if (row.scale == Parameter::Scale::Steps) {
            EXPECT_EQ(mutated[i], std::round(mutated[i])) << key;
            // A stepped value moves to a neighbouring step at most, so 3 may become 2, 3 or 4, and
            // it stays a whole number.
            EXPECT_LE(std::abs(mutated[i] - original[i]), 1.0) << key;
            continue;
        }
        ++movable;
        // Counted as movable but not as moved; the gap between the two counts gives the share
        // checked at the end.
        if (mutated[i] == original[i]) continue;
        ++moved;
        // Measured in normalised position, so one limit of 0.3 fits every range and scale: at full
        // amount a value at 0.5 may land anywhere from 0.2 to 0.8.
        const double shift = device->normalizedOf(index, mutated[i]) - device->normalizedOf(index, original[i]);
        EXPECT_LE(std::abs(shift), 0.3 + 1e-12) << key;
    }
    EXPECT_NE(mutated[static_cast<std::size_t>(device->parameter("pm.a.b")->index - Mavil::kFirstSoundValue)], 40.0);
    // About six in ten continuous values move.
    EXPECT_GT(moved, movable * 4 / 10) << moved << " of " << movable;
    // With 100 movable values, between 41 and 79 may move. The fixed seed gives the same draws in
    // each run, so the share does not vary by chance.
    EXPECT_LT(moved, movable * 8 / 10) << moved << " of " << movable;

    // The random sequence starts from the same seed on every device and is never saved; a
    // mutation by nothing still takes its draws.
    auto other = makeMavil(Edition::Modern);
    // Two empty mutations match the "mutate 0" and "mutate -3" above. With one fewer, the random
    // sequences would be out of step and the states below would differ.
    other->message("mutate 0");
    other->message("mutate 0");
    set(*other, "pm.a.b", 40);
    other->message("mutate 1");
    EXPECT_EQ(other->state(), device->state());
    // Without an amount the message still mutates, using a default. The same device draws further
    // along its sequence, so it leaves the shared state behind.
    device->message("mutate");
    EXPECT_NE(device->state(), other->state());
}

TEST(MavilMessages, RollMakesFourVariantsAndPlaysTheirBlend) {
    auto device = makeMavil(Edition::Modern);
    const std::vector<double> original = sound(*device);
    // Moves the pad away from the centre first, so the 0.5 0.5 read after the roll must have been
    // set by the roll.
    ASSERT_EQ(device->message("explore 0.9 0.1"), "ok");
    ASSERT_EQ(device->message("explore.roll"), "ok");
    EXPECT_EQ(device->message("explore.get"), "0.5 0.5 set");
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(device->corner(k).size(), Mavil::kSoundValues);
        EXPECT_NE(device->corner(k), original) << k;
        // Compares each pair of corners once; a roll that copied one variant into several corners
        // would fail here.
        for (std::size_t j = 0; j < k; ++j) EXPECT_NE(device->corner(k), device->corner(j)) << k << " " << j;
    }
    const std::vector<double> centre = sound(*device);
    // The roll already played this blend, so asking for the centre again must not move the sound.
    ASSERT_EQ(device->message("explore 0.5 0.5"), "ok");
    expectSound(*device, centre, "the centre again");
}

TEST(MavilMessages, HistoryKeepsSixtyFourStepsAndStepsBackExactly) {
    auto device = makeMavil(Edition::Modern);
    std::vector<std::string> states;
    // One mark more than the history holds, each with a pitch of its own, since an unchanged sound
    // would answer "same" and add no step.
    for (int step = 0; step < 65; ++step) {
        set(*device, "human.pitch", step * 0.5);
        ASSERT_EQ(device->message("history.mark"), "ok") << step;
        states.push_back(device->state());
    }
    EXPECT_EQ(device->message("history.mark"), "same");
    // undo and redo are flags, not counts: 63 steps back are possible here, yet undo reads 1.
    EXPECT_EQ(device->message("history.status"), "undo=1 redo=0 steps=64");
    EXPECT_EQ(device->message("history.redo"), "none");

    // Every step back restores the marked state byte for byte; the first mark fell out.
    for (int step = 63; step >= 1; --step) {
        // The device stands at states[64], so the first undo loads states[63] and the 63rd loads
        // states[1]. states[0] was the mark that fell out.
        ASSERT_EQ(device->message("history.undo"), "ok") << step;
        EXPECT_EQ(device->state(), states[static_cast<std::size_t>(step)]) << step;
    }
    EXPECT_EQ(device->message("history.undo"), "none");
    EXPECT_EQ(device->message("history.status"), "undo=0 redo=1 steps=64");
    ASSERT_EQ(device->message("history.redo"), "ok");
    EXPECT_EQ(device->state(), states[2]);

    // A new sound after stepping back drops the steps ahead.
    set(*device, "human.pitch", 49);
    ASSERT_EQ(device->message("history.mark"), "ok");
    // The history was at states[2] with 62 steps ahead. Those are dropped, which leaves states[1],
    // states[2] and the new mark.
    EXPECT_EQ(device->message("history.status"), "undo=1 redo=0 steps=3");
    ASSERT_EQ(device->message("history.undo"), "ok");
    EXPECT_EQ(device->state(), states[2]);
}

TEST(MavilMessages, CompareSlotsSwapSoundsByteForByte) {
    auto device = makeMavil(Edition::Modern);
    const std::string first = device->state();
    ASSERT_EQ(device->message("ab.select b"), "ok");
    // The first switch to B finds no other sound there, so the one playing carries on.
    EXPECT_EQ(device->state(), first);
    set(*device, "f1.cutoff", 900);
    const std::string edited = device->state();
    // Leaving a slot stores its current sound first; that is how the edited cutoff is still there
    // on the return to B.
    ASSERT_EQ(device->message("ab.select a"), "ok");
    EXPECT_EQ(device->state(), first);
    ASSERT_EQ(device->message("ab.select b"), "ok");
    EXPECT_EQ(device->state(), edited);

    // Copying while B plays puts B's sound into A.
    ASSERT_EQ(device->message("ab.copy"), "ok");
    set(*device, "f1.cutoff", 300);
    ASSERT_EQ(device->message("ab.select a"), "ok");
    // The cutoff of 300 was set after the copy and belongs to B alone, so A plays the sound as it
    // was when copied.
    EXPECT_EQ(device->state(), edited);
    EXPECT_EQ(device->message("ab.status"), "a");
}

// A stored text that setState refuses answers "none" and leaves the position, the selection
// and the sound as they were.
TEST(MavilMessages, ARefusedStoredTextRepliesNoneAndMovesNothing) {
    auto device = makeMavil(Edition::Modern);
    for (double pitch : {1.0, 2.0, 3.0}) {
        set(*device, "human.pitch", pitch);
        device->message("history.mark");
    }
    // Puts the position on the middle one of three marks, so that there is a step to refuse in
    // both directions.
    device->message("history.undo");
    auto& history = MessagesTestAccess::history(*device);
    history[0] = "not a state";
    history[2] = "stock 2\n";
    const std::string sound = device->state();
    EXPECT_EQ(device->message("history.undo"), "none");
    EXPECT_EQ(device->message("history.redo"), "none");
    EXPECT_EQ(device->state(), sound);
    // Both flags still read 1 after the refusals: the position stayed on the middle step and the
    // broken texts were not removed.
    EXPECT_EQ(device->message("history.status"), "undo=1 redo=1 steps=3");

    // Going to B and back fills both slots and leaves A selected, so the switch below has a stored
    // text to refuse.
    device->message("ab.select b");
    device->message("ab.select a");
    auto& slots = MessagesTestAccess::slots(*device);
    slots[1] = "garbage";
    // A copy, because slots refers to the device's own texts and would follow any change.
    const std::string slotA = slots[0];
    set(*device, "human.pitch", 7);
    const std::string edit = device->state();
    EXPECT_EQ(device->message("ab.select b"), "none");
    EXPECT_EQ(device->message("ab.status"), "a");
    EXPECT_EQ(device->state(), edit);
    // The refused switch must not store the edit in A either; it is still only the current sound.
    EXPECT_EQ(slots[0], slotA);
}

} // namespace
} // namespace test
} // namespace quorl::stock
