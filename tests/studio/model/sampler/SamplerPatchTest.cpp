/*
 * Checks a sampler patch in three ways: as a line of text, as a model in memory and as JSON. Most
 * text tests build a patch, write it with text(), and read the line back through both
 * Patch::fromText and the engine's instrument::parsePatch, which have to agree on what is valid.
 * The rule that recurs is stability: a text that was written, read and written again must not
 * change. Limits belong to the text form, where the writer clamps and cuts, while the JSON form
 * refuses bad input with a message. The tests share no state except the process-wide numeric
 * locale, which one of them changes and puts back.
 */
#include "studio/model/devices/sampler/SamplerPatch.h"

#include "core/instrument/PatchText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorl::studio {
namespace {

using Patch = SamplerPatch;
using instrument::PatchTextOutcome;

// What a default-constructed patch writes. It has no trailing semicolon, so tests can append an
// entry such as ";kit=1" directly. A changed default in the patch has to be changed here too.
const std::string kNewPatchText =
    "v=1;mode=poly;voices=32;glide=0;gain=0;velamp=0.8;amp=0.002,0.3,1,0.3;filter=off,18000,0.1,0,0,0;"
    "fenv=0.01,0.3,0,0.3;lfo=sine,5,pitch,0,0,0;lfo2=tri,0.5,0,0;menv=0,0.25,0,0.2;rr=cycle";

// ---------------------------------------------------------------- the shared golden file

struct GoldenRow {
    // The three tab-separated columns of a row: the text to read, the word for its outcome, and
    // the text the writer gives back, which is "-" when the patch is refused.
    std::string text, outcome, written;
};

// A file that can't be opened gives an empty list, not an error; checkGolden relies on its row
// count to notice that.
std::vector<GoldenRow> goldenRows() {
    std::ifstream in(QUORL_SAMPLER_PATCH_TEXTS);
    std::vector<GoldenRow> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first two tabs, so a row needs both. For "v=1", tab, "valid", tab, the
        // tabs sit at 3 and 9, and the middle column is the 5 characters from position 4.
        const auto first = line.find('\t'), second = line.find('\t', first + 1);
        rows.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return rows;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one. A value outside the three gives "?", which then shows up in the failed comparison.
std::string outcomeWord(PatchTextOutcome outcome) {
    switch (outcome) {
    case PatchTextOutcome::Valid: return "valid";
    case PatchTextOutcome::Unversioned: return "unversioned";
    case PatchTextOutcome::Malformed: return "malformed";
    }
    return "?";
}

// The ASSERT macros return from the function they stand in, here this helper and not the test that
// called it. The locale test depends on that: its restoring line still runs after a failed
// assertion in here.
void checkGolden() {
    const auto rows = goldenRows();
    // Without this floor a missing or emptied file would leave the loop nothing to do and the test
    // would pass.
    ASSERT_GT(rows.size(), 20u) << QUORL_SAMPLER_PATCH_TEXTS;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto read = instrument::parsePatch(row.text);
        EXPECT_EQ(outcomeWord(read.outcome), row.outcome);
        const auto patch = Patch::fromText(row.text);
        // The studio reader has to accept a text exactly when the engine calls it valid, in both
        // directions.
        ASSERT_EQ(patch.has_value(), read.valid);
        if (!patch) {
            EXPECT_EQ(row.written, "-");
            continue;
        }
        const std::string written = patch->text();
        EXPECT_EQ(written, row.written);
        // What the writer makes reads back to itself: an unchanged patch makes no step.
        const auto again = Patch::fromText(written);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text(), written);
    }
}

TEST(SamplerPatchText, GoldenTextsReadAndWriteAsRecorded) { checkGolden(); }

TEST(SamplerPatchText, GoldenTextsDoNotDependOnTheLocale) {
    // Calling with a null locale queries without changing it. The result is copied into a string
    // because a later setlocale call may overwrite the buffer it points to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // German writes a decimal comma, so number code that followed the locale would turn 0.3 into
    // "0,3" and clash with the commas between list values. A failed setlocale leaves the locale as
    // it was, so skipping here needs no restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    checkGolden();
    // The locale belongs to the whole process, so tests run afterwards would inherit the German
    // one.
    std::setlocale(LC_NUMERIC, before.c_str());
}

// ---------------------------------------------------------------- the text form

Patch::Zone zone(std::string source, int root = 60) {
    // Fields not set here keep their defaults, among them the full key range 0 to 127 and a lowest
    // velocity of 1.
    Patch::Zone z;
    z.source = std::move(source);
    z.root = root;
    return z;
}

TEST(SamplerPatchText, NewPatchWritesTheDefaultsAndReadsBackEqual) {
    const Patch patch;
    EXPECT_FALSE(patch.kit.has_value());
    EXPECT_EQ(patch, Patch{});
    // Default values are written out in full. The amp entry can't be left out, because a missing
    // one reads as 0.005,0.2,1,0.25 and not as the new patch's 0.002,0.3,1,0.3.
    EXPECT_EQ(patch.text(), kNewPatchText);
    EXPECT_EQ(Patch::fromText(kNewPatchText), patch);
    // A text without an amp entry takes the engine's own envelope.
    const auto bare = Patch::fromText("v=1");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->amp, (Patch::Envelope{0.005, 0.2, 1, 0.25}));
}

TEST(SamplerPatchText, NumbersFollowOneRuleWithoutTheLocale) {
    // The cases pin the number format. Fractions keep ten significant digits without trailing
    // zeros, so 12345.678901234 becomes 12345.6789. Whole numbers below 1e12 keep their digits, as
    // 999999999999 does with twelve, while 1e12 itself goes to exponent form. Negative zero loses
    // its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, "0.3"}, {2.5, "2.5"}, {-3, "-3"}, {-0.0, "0"}, {1e12, "1e+12"}, {999999999999.0, "999999999999"},
        {1.0 / 3.0, "0.3333333333"}, {-1e-7, "-1e-07"}, {12345.678901234, "12345.6789"},
    };
    for (const auto& c : cases) {
        Patch patch;
        // Glide suits this test because the writer puts no range on finite values here: -3 and
        // 1e12 both come through.
        patch.glide = c.value;
        const std::string text = patch.text();
        // The name in front and the semicolon behind enclose the number, so "0.3" can't match the
        // start of "0.30000000000000004".
        EXPECT_NE(text.find(std::string(";glide=") + c.text + ";"), std::string::npos) << c.text << " in " << text;
    }
}

TEST(SamplerPatchText, EntriesAndZoneFieldsComeInTheirOrder) {
    Patch patch;
    patch.kit = true;
    patch.modulations = {{Patch::ModSource::wheel, Patch::ModTarget::start, -0.5}};
    Patch::Zone plain = zone("a");
    Patch::Zone full = zone("b", 36);
    // Sets the optional fields on the second zone alone, so the first shows what a zone writes
    // without them.
    full.fixedPitch = true;
    full.slices = {0, 4800, 9600};
    full.sound = Patch::OwnSound{};
    full.sound->oneShot = true;
    full.sound->filter = Patch::FilterType::lp24;
    patch.zones = {plain, full};
    const std::string text = patch.text();
    // The searched pieces span neighbouring entries, so they fix the order as well as the values:
    // kit and mod come after rr and before the first zone.
    EXPECT_NE(text.find(";rr=cycle;kit=1;mod=wheel,start,-0.5;zone=src:a|"), std::string::npos) << text;
    // The slices field closes a zone and is written even when empty. The plain zone goes straight
    // from choke to slices, with no fix or own field between them.
    EXPECT_NE(text.find("|rev:0|xf:0|lrel:0|rr:0|choke:0|slices:;zone=src:b|"), std::string::npos) << text;
    // The numbers after own:1 are the defaults of OwnSound, apart from the filter word and one:1,
    // which were set above. Slice positions are joined with dots.
    EXPECT_NE(text.find("|choke:0|fix:1|own:1|zamp:0.001,0.25,1,0.15|zfilter:lp24,18000,0.1|zvel:0.8|one:1|"
                        "slices:0.4800.9600"),
              std::string::npos)
        << text;
    EXPECT_EQ(Patch::fromText(text), patch);
}

TEST(SamplerPatchText, EveryEnumerationCrossesToTheEngineByItsWord) {
    // The engine numbers its filters in another order (lp24 last); a cast would swap sounds.
    for (const auto type : {Patch::FilterType::off, Patch::FilterType::lp, Patch::FilterType::lp24,
                            Patch::FilterType::bp, Patch::FilterType::hp, Patch::FilterType::notch}) {
        // The same type goes into the patch filter and into a zone's own filter, since they are
        // written as separate fields, filter and zfilter.
        Patch patch;
        patch.filter = type;
        patch.zones = {zone("a")};
        patch.zones[0].sound = Patch::OwnSound{};
        patch.zones[0].sound->filter = type;
        const auto read = Patch::fromText(patch.text());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->filter, type);
        EXPECT_EQ(read->zones[0].sound->filter, type);
    }
    // The round trip above would also pass if writer and reader shared one wrong word. Comparing
    // with the engine's own enumerators rules that out for lp24 and bp.
    Patch patch;
    patch.filter = Patch::FilterType::lp24;
    EXPECT_EQ(instrument::parsePatch(patch.text()).filterType, instrument::FilterType::LowPass24);
    patch.filter = Patch::FilterType::bp;
    EXPECT_EQ(instrument::parsePatch(patch.text()).filterType, instrument::FilterType::BandPass);
}

TEST(SamplerPatchText, WriterKeepsEveryValueWithinWhatTheEngineReads) {
    Patch patch;
    // Each value here lies outside what the engine reads. Finite ones move to the nearest bound,
    // so 0 voices becomes 1 and a sync of 200 becomes 127.
    patch.voices = 0;
    patch.lfoSync = 200;
    // Values that aren't finite have no nearest bound. An infinite cutoff therefore reads back as
    // 18000, the default, and not as the top of the range.
    patch.glide = std::numeric_limits<double>::quiet_NaN();
    patch.cutoff = std::numeric_limits<double>::infinity();
    Patch::Zone z = zone("a", -4);
    z.start = -5;
    // A negative slice is raised to 0 and not dropped, so the number of slices stays the same.
    z.slices = {-1, 10};
    z.high = 300;
    patch.zones = {z};
    const std::string text = patch.text();
    ASSERT_TRUE(instrument::parsePatch(text).valid) << text;
    const auto read = Patch::fromText(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->voices, 1);
    EXPECT_EQ(read->lfoSync, 127);
    EXPECT_EQ(read->glide, 0.0);
    EXPECT_EQ(read->cutoff, 18000.0); // a number that is not finite is written as the default
    EXPECT_EQ(read->zones[0].root, 0);
    EXPECT_EQ(read->zones[0].high, 127);
    EXPECT_EQ(read->zones[0].start, 0);
    EXPECT_EQ(read->zones[0].slices, (std::vector<std::int64_t>{0, 10}));
    // Clamping has to settle in one pass: writing the clamped patch again must change nothing.
    EXPECT_EQ(read->text(), text);

    // Values the engine's reader holds to a range are written held, so the text reads back to
    // itself and an unchanged patch never looks changed.
    Patch wide;
    // The four envelope values move to 20, 0, 1 and 0.001. Release has a floor above zero, unlike
    // decay.
    wide.amp = {25, -1, 2, 0};
    wide.zones = {zone("a")};
    // A zone's own sound is held in the same way: attack 40 to 20, release 100 to 30, cutoff 5 up
    // to 20, resonance 3 to 1 and velocity 2 to 1.
    wide.zones[0].sound = Patch::OwnSound{{40, 1, 1, 100}, Patch::FilterType::lp, 5, 3, 2, false};
    const std::string held = wide.text();
    EXPECT_NE(held.find(";amp=20,0,1,0.001;"), std::string::npos) << held;
    EXPECT_NE(held.find("|zamp:20,1,1,30|zfilter:lp,20,1|zvel:1|"), std::string::npos) << held;
    EXPECT_EQ(Patch::fromText(held)->text(), held);
}

// The writer sizes its buffer before writing: the longest text a patch can make (every number at
// its longest, every optional field on, the longest words, all rows and zones) still fits and reads.
TEST(SamplerPatchText, LongestPossibleTextIsWrittenWhole) {
    // Seventeen characters once written: a sign, ten digits with a point, and a three-digit
    // negative exponent. With ten significant digits a double can't come out longer.
    const double longest = -1.234567891e-300;
    Patch patch;
    patch.mode = Patch::PlayMode::legato;
    // The smallest int is the longest to print, should it reach the text unclamped.
    patch.voices = std::numeric_limits<int>::min();
    patch.glide = patch.gain = patch.keyTrack = patch.filterEnvelopeAmount = patch.velocityToCutoff = longest;
    patch.lfoAmount = patch.lfoDelay = patch.lfo2Delay = longest;
    patch.lfoSync = patch.lfo2Sync = std::numeric_limits<int>::min();
    patch.lfoRate = patch.lfo2Rate = patch.cutoff = patch.resonance = patch.velocityToAmp = longest;
    patch.filter = Patch::FilterType::notch;
    patch.lfoShape = Patch::LfoShape::square;
    patch.lfoTarget = Patch::LfoTarget::cutoff;
    patch.roundRobin = Patch::RoundRobin::random;
    patch.kit = true;
    // Twelve rows here, and twenty zones with eighty slices below, exceed the limits on purpose,
    // so the cut is tested together with the buffer size.
    for (int i = 0; i < 12; ++i)
        patch.modulations.push_back({Patch::ModSource::press, Patch::ModTarget::cutoff, longest});
    for (int z = 0; z < 20; ++z) {
        // Source names have no fixed length, so the size estimate has to count their real
        // characters; 300 of them per zone would expose a flat allowance.
        Patch::Zone each = zone(std::string(300, 'k') + std::to_string(z), std::numeric_limits<int>::min());
        each.start = each.end = each.loopStart = each.loopEnd = each.crossfade = std::numeric_limits<std::int64_t>::max();
        each.loop = Patch::LoopMode::pingpong;
        each.tune = each.gain = each.pan = longest;
        each.reverse = each.fixedPitch = each.loopUntilRelease = true;
        each.slices.assign(80, std::numeric_limits<std::int64_t>::max());
        each.sound = Patch::OwnSound{{longest, longest, longest, longest}, Patch::FilterType::notch, longest, longest,
                                     longest, true};
        patch.zones.push_back(std::move(each));
    }
    const std::string text = patch.text();
    const auto read = Patch::fromText(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->zones.size(), Patch::maxZones);
    EXPECT_EQ(read->modulations.size(), Patch::maxModulations);
    // Slices end the zone and the last zone ends the line, so a full count here shows that the
    // tail of the text was not lost.
    EXPECT_EQ(read->zones.back().slices.size(), std::size_t(instrument::PatchDescription::kMaxSlices));
    // Also shows that the cut happens in the writer: a patch already reduced to the limits
    // produces the very same text.
    EXPECT_EQ(read->text(), text);
}

// The text form can't tell false from absent. Both write nothing, so a false flag comes back as
// absent, whereas the JSON form keeps the two apart.
TEST(SamplerPatchText, KitFlagIsWrittenOnlyWhenTrue) {
    Patch patch;
    patch.kit = false;
    EXPECT_NE(patch, Patch{}); // absent and false differ
    EXPECT_EQ(patch.text(), kNewPatchText);
    EXPECT_FALSE(Patch::fromText(patch.text())->kit.has_value());
    patch.kit = true;
    EXPECT_EQ(patch.text(), kNewPatchText + ";kit=1");
    EXPECT_EQ(Patch::fromText(patch.text())->kit, std::optional<bool>(true));
}

// The name of the preset a patch was loaded from rides in the line: any name reads back as it
// was, none splits an entry, and the engine plays the patch as if the entry were not there.
TEST(SamplerPatchText, APresetNameReadsBackWhateverItHolds) {
    // The cases show what gets escaped as a percent sign and two hex digits: the semicolon, the
    // percent sign itself, line feed and tab. Escaping the percent sign keeps decoding
    // unambiguous, since "100%25 dry" can only have come from "100% dry". Spaces, commas, equals
    // signs, bars, colons and UTF-8 letters stay as they are.
    struct Case {
        const char* name;
        const char* written; // the entry's value as it stands in the text
    } cases[] = {
        {"Warm Pad", "Warm Pad"},
        {"a;voices=1;zone=src:x", "a%3Bvoices=1%3Bzone=src:x"},
        {"100% dry", "100%25 dry"},
        {"two\nlines\t", "two%0Alines%09"},
        {"Ch\u00f6r, = | :", "Ch\u00f6r, = | :"},
    };
    Patch patch;
    // A cutoff that isn't the default shows that the engine still reads the other entries when a
    // name is present.
    patch.cutoff = 900.0;
    patch.zones = {zone("s1", 60)};
    const std::string unnamed = patch.text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        patch.presetName = c.name;
        const std::string text = patch.text();
        // The closing semicolon in the search needs an entry after the name, which the zone
        // provides.
        EXPECT_NE(text.find(std::string(";preset=") + c.written + ";"), std::string::npos) << text;
        const auto read = Patch::fromText(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, patch);
        const auto played = instrument::parsePatch(text);
        ASSERT_TRUE(played.valid);
        // A name holding ";zone=src:x" would give a second zone here if its semicolons went out
        // unescaped.
        EXPECT_EQ(played.zones.size(), 1u);
        EXPECT_EQ(played.cutoff, 900.0);
    }
    // A "%" the writer would not have made stays as it stands; a text without the entry has no
    // name, and a patch without a name writes none.
    EXPECT_EQ(Patch::fromText(kNewPatchText + ";preset=5%x%2")->presetName, "5%x%2");
    EXPECT_EQ(Patch::fromText(kNewPatchText)->presetName, std::nullopt);
    // An entry with nothing after the equals sign counts as no name, so reading never gives a name
    // that is present but empty.
    EXPECT_EQ(Patch::fromText(kNewPatchText + ";preset=")->presetName, std::nullopt);
    patch.presetName.reset();
    EXPECT_EQ(patch.text(), unnamed);
}

TEST(SamplerPatchText, SourcesThatCouldSplitTheLineAreNotWritable) {
    // Beside the empty name, these hold a character that ends an entry, a field or a line, or a
    // tab. "x;kit=1" would otherwise add a kit entry of its own.
    for (const char* bad : {"", "x;voices=0", "x;kit=1", "a|root:1", "a\tb", "a\rb", "a\nb"})
        EXPECT_FALSE(Patch::writableSource(bad)) << bad;
    // Commas, colons, equals signs and dots have a meaning elsewhere in the text, yet they are
    // allowed within a source.
    for (const char* good : {"@keys", "#0", "src:1,2=3.4", "Kick 1"}) EXPECT_TRUE(Patch::writableSource(good)) << good;
}

// Patches drawn within the engine's domain always write a text it plays and that reads back
// to itself.
TEST(SamplerPatchText, RandomPatchesWithinTheEnginesDomainRoundTrip) {
    // A new seed on each run, printed and added to failure messages. To replay a failure, put that
    // number here, with the same compiler and standard library, because the standard doesn't fix
    // what the distributions return.
    const unsigned seed = std::random_device{}();
    std::cout << "SamplerPatchText seed " << seed << "\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // About one draw in four is rounded to a whole number, so both ways of writing numbers get
    // used. Rounding can leave the range: 0.3 drawn from 0.01 to 40 would become 0, so the
    // unrounded value is kept then.
    const auto real = [&](double low, double high) {
        const double value = std::uniform_real_distribution<double>(low, high)(random);
        const double whole = std::round(value);
        return integer(0, 3) == 0 && whole >= low && whole <= high ? whole : value;
    };
    // Reaches 8 times 2^30, or 8589934592, which is past 32 bits, so a frame position narrowed to
    // int along the way would be noticed.
    const auto frames = [&] { return std::int64_t(integer(0, 1 << 30)) * integer(1, 8); };
    const auto envelope = [&] { return Patch::Envelope{real(0, 20), real(0, 20), real(0, 1), real(0.001, 30)}; };
    for (int round = 0; round < 200; ++round) {
        Patch p;
        // The casts here and below need enumerators numbered from 0 without gaps. The upper bound
        // is the last one drawn, so a new enumerator isn't covered until its bound is raised.
        p.mode = Patch::PlayMode(integer(0, 2));
        p.voices = integer(1, 127);
        p.glide = real(0, 5);
        p.gain = real(-80, 24);
        p.velocityToAmp = real(0, 1);
        p.amp = envelope();
        p.filter = Patch::FilterType(integer(0, 5));
        p.cutoff = real(20, 20000);
        p.resonance = real(0, 1);
        p.keyTrack = real(0, 1);
        p.filterEnvelopeAmount = real(-8, 8);
        p.velocityToCutoff = real(-8, 8);
        p.filterEnvelope = envelope();
        p.lfoShape = Patch::LfoShape(integer(0, 4));
        p.lfoRate = real(0.01, 40);
        p.lfoTarget = Patch::LfoTarget(integer(0, 3));
        p.lfoAmount = real(0, 1);
        p.lfoDelay = real(0, 10);
        p.lfoSync = integer(0, 127);
        p.lfo2Shape = Patch::LfoShape(integer(0, 4));
        p.lfo2Rate = real(0.01, 40);
        p.lfo2Delay = real(0, 10);
        p.lfo2Sync = integer(0, 127);
        p.modEnvelope = envelope();
        // Counting down draws the length once; a draw in the condition would pick a new length on
        // every pass.
        for (int i = integer(0, 8); i > 0; --i)
            p.modulations.push_back({Patch::ModSource(integer(0, 7)), Patch::ModTarget(integer(0, 5)), real(-1, 1)});
        p.roundRobin = Patch::RoundRobin(integer(0, 1));
        for (int i = integer(0, 16); i > 0; --i) {
            Patch::Zone z = zone(integer(0, 4) == 0 ? "@keys" : "src" + std::to_string(integer(0, 99)), integer(0, 127));
            z.low = integer(0, 127);
            // Starts at low, so the key range is never upside down. The velocity bounds and frame
            // positions are drawn independently and may cross, and the text must be valid even
            // then.
            z.high = integer(z.low, 127);
            z.velocityLow = integer(0, 127);
            z.velocityHigh = integer(0, 127);
            z.start = frames();
            z.end = frames();
            z.loop = Patch::LoopMode(integer(0, 2));
            z.loopStart = frames();
            z.loopEnd = frames();
            z.tune = real(-48, 48);
            z.gain = real(-60, 24);
            z.pan = real(-1, 1);
            z.reverse = integer(0, 1);
            z.fixedPitch = integer(0, 1);
            for (int s = integer(0, 64); s > 0; --s) z.slices.push_back(frames());
            z.crossfade = frames();
            z.loopUntilRelease = integer(0, 1);
            z.group = integer(0, 127);
            z.choke = integer(0, 127);
            if (integer(0, 1))
                z.sound = Patch::OwnSound{envelope(), Patch::FilterType(integer(0, 5)), real(20, 20000), real(0, 1),
                                          real(0, 1), bool(integer(0, 1))};
            p.zones.push_back(std::move(z));
        }
        if (integer(0, 2) == 0) p.kit = true;
        const std::string text = p.text();
        ASSERT_TRUE(instrument::parsePatch(text).valid) << text;
        const auto read = Patch::fromText(text);
        ASSERT_TRUE(read) << text;
        // Compares texts and not patches, because the drawn doubles carry more digits than the ten
        // that are written, so the patch read back may differ slightly from p.
        ASSERT_EQ(read->text(), text);
    }
}

// ---------------------------------------------------------------- the model

TEST(SamplerPatchModel, MapZonesToKeysSkipsSlicedKeysAndStopsAbove127) {
    // Root 50 is a key that none of the cases below assigns, so a zone left alone can be told from
    // a mapped one.
    const auto unsliced = [](int count) {
        std::vector<Patch::Zone> zones;
        for (int i = 0; i < count; ++i) zones.push_back(zone("z" + std::to_string(i), 50));
        return zones;
    };
    {
        Patch patch;
        patch.zones = unsliced(3);
        // Mapping replaces root, low and high and turns fixed pitch on; the velocity range has to
        // survive it.
        patch.zones[1].velocityLow = 64;
        EXPECT_EQ(patch.mapZonesToKeys(36), 3);
        for (int i = 0; i < 3; ++i) {
            const auto& z = patch.zones[std::size_t(i)];
            EXPECT_EQ(z.root, 36 + i);
            EXPECT_EQ(z.low, 36 + i);
            EXPECT_EQ(z.high, 36 + i);
            EXPECT_TRUE(z.fixedPitch);
        }
        EXPECT_EQ(patch.zones[1].velocityLow, 64);
    }
    {
        Patch patch;
        Patch::Zone sliced = zone("loop", 36);
        // Four slices from root 36 take up keys 36 to 39, so the two plain zones land on 40 and
        // 41. The sliced zone itself isn't moved or counted.
        sliced.slices = {0, 100, 200, 300};
        patch.zones = {sliced};
        for (auto& z : unsliced(2)) patch.zones.push_back(z);
        EXPECT_EQ(patch.mapZonesToKeys(36), 2);
        EXPECT_EQ(patch.zones[0], sliced);
        EXPECT_EQ(patch.zones[1].root, 40);
        EXPECT_EQ(patch.zones[2].root, 41);
    }
    {
        Patch patch;
        patch.zones = unsliced(10);
        // Keys 120 to 127 hold eight zones. The remaining two keep their old placement and don't
        // pile up on 127.
        EXPECT_EQ(patch.mapZonesToKeys(120), 8);
        EXPECT_EQ(patch.zones[7].root, 127);
        EXPECT_EQ(patch.zones[8], unsliced(10)[8]);
        EXPECT_EQ(patch.zones[9], unsliced(10)[9]);
    }
    {
        Patch empty;
        EXPECT_EQ(empty.mapZonesToKeys(36), 0);
        Patch allSliced;
        allSliced.zones = {zone("a")};
        allSliced.zones[0].slices = {0};
        const Patch before = allSliced;
        // With nothing to map the result is 0 and the patch stays as it was.
        EXPECT_EQ(allSliced.mapZonesToKeys(36), 0);
        EXPECT_EQ(allSliced, before);
    }
}

TEST(SamplerPatchModel, ZoneIdIsSourceAndPlacement) {
    Patch::Zone a = zone("src1", 61);
    a.low = 2;
    a.high = 100;
    a.velocityLow = 5;
    // The id joins source, root, low, high and lowest velocity with "#". Zones that differ just in
    // sound, such as gain or tune, therefore share an id, and moving a zone changes it.
    EXPECT_EQ(a.id(), "src1#61#2#100#5");
    Patch::Zone b = a;
    b.gain = -6;
    b.tune = 3;
    b.sound = Patch::OwnSound{};
    EXPECT_EQ(b.id(), a.id());
    b.velocityLow = 6;
    EXPECT_NE(b.id(), a.id());
    EXPECT_EQ(Patch::Zone{}.id(), "#60#0#127#1");
}

TEST(SamplerPatchModel, ListsElevenDivisions) {
    const auto divisions = Patch::lfoDivisions();
    ASSERT_EQ(divisions.size(), 11u);
    // Checking the first, fourth and last positions catches a reordered list that still has eleven
    // names.
    EXPECT_EQ(divisions[0], "Free");
    EXPECT_EQ(divisions[3], "1/4");
    EXPECT_EQ(divisions[10], "1/8 triplet");
    EXPECT_EQ(Patch{}.automatableValues().size(), 6u);
}

// ---------------------------------------------------------------- the JSON form

// Reads JSON back through the same library the form uses, so key counts are real.
std::size_t keyCount(const std::string& json, const std::string& path = {}) {
    // at() throws when the path is missing, and parse() throws on the empty string of a failed
    // encoding, so either fails the test instead of counting as zero keys. An empty path means the
    // whole document.
    return nlohmann::json::parse(json).at(nlohmann::json::json_pointer(path)).size();
}

TEST(SamplerPatchJson, KeysFollowTheFieldsAndKitOnlyWhenPresent) {
    Patch patch;
    EXPECT_EQ(keyCount(patch.toJson()), 27u);
    // rfind limited to position 0 is a starts-with test, so this fixes the first two keys and
    // their order.
    EXPECT_EQ(patch.toJson().rfind("{\"mode\":\"poly\",\"voices\":32,", 0), 0u) << patch.toJson();
    for (const bool kit : {false, true}) {
        patch.kit = kit;
        EXPECT_EQ(keyCount(patch.toJson()), 28u);
        const auto read = Patch::fromJson(patch.toJson());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kit, std::optional<bool>(kit)); // false stays apart from absent
    }
    patch.kit.reset();
    patch.zones = {zone("a"), zone("b")};
    patch.zones[1].sound = Patch::OwnSound{};
    patch.zones[1].slices = {0, 480};
    patch.modulations = {{Patch::ModSource::rand, Patch::ModTarget::res, 0.25}};
    const std::string json = patch.toJson();
    // A zone without its own sound leaves the key out and doesn't write null, hence 21 keys here
    // against 22 for the next zone.
    EXPECT_EQ(keyCount(json, "/zones/0"), 21u);
    EXPECT_EQ(keyCount(json, "/zones/1"), 22u);
    EXPECT_EQ(keyCount(json, "/zones/1/sound"), 6u);
    EXPECT_EQ(keyCount(json, "/zones/1/sound/amp"), 4u);
    EXPECT_EQ(Patch::fromJson(json), patch);
}

TEST(SamplerPatchJson, DecodingRefusesWhatTheFormDoesNotAllow) {
    const std::string plain = Patch{}.toJson();
    Patch withZone;
    withZone.zones = {zone("a")};
    const std::string zoned = withZone.toJson();
    // Makes a bad document by changing the first match in a good one. The check that the match
    // exists matters: otherwise the text would go through unedited and test nothing.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string source = "A zone's source";
    // Each refusal names what was wrong, so none passes for another reason (a broken edit).
    const struct {
        const char* what;
        std::string json;
        std::string says;
    } refused[] = {
        {"not JSON", "{mode", "JSON object"},
        {"an array", "[]", "JSON object"},
        {"no zones", replaced(plain, ",\"zones\":[]", ""), "\"zones\" is missing"},
        {"no voices", replaced(plain, "\"voices\":32,", ""), "\"voices\" is missing"},
        {"capital mode", replaced(plain, "\"poly\"", "\"Poly\""), "\"mode\""},
        {"voices as a real", replaced(plain, "\"voices\":32", "\"voices\":32.0"), "\"voices\" must be an integer"},
        {"voices as a string", replaced(plain, "\"voices\":32", "\"voices\":\"32\""), "\"voices\" must be an integer"},
        {"glide as a string", replaced(plain, "\"glide\":0.0", "\"glide\":\"0\""), "\"glide\" must be a number"},
        {"kit as a number", plain.substr(0, plain.size() - 1) + ",\"kit\":1}", "\"kit\""},
        {"envelope without release", replaced(plain, ",\"release\":0.3}", "}"), "\"release\" is missing"},
        {"root of 60.5", replaced(zoned, "\"root\":60", "\"root\":60.5"), "\"root\" must be an integer"},
        {"start beyond 64 bits", replaced(zoned, "\"start\":0", "\"start\":18446744073709551615"), "\"start\""},
        {"loop mode unknown", replaced(zoned, "\"loop\":\"off\"", "\"loop\":\"forward\""), "\"loop\""},
        {"slice as a real", replaced(zoned, "\"slices\":[]", "\"slices\":[1.5]"), "\"slices\""},
        {"empty source", replaced(zoned, "\"source\":\"a\"", "\"source\":\"\""), source},
        {"source rewriting the voices", replaced(zoned, "\"source\":\"a\"", "\"source\":\"x;voices=0\""), source},
        {"source marking a kit", replaced(zoned, "\"source\":\"a\"", "\"source\":\"x;kit=1\""), source},
        {"source with a bar", replaced(zoned, "\"source\":\"a\"", "\"source\":\"a|root:1\""), source},
        {"source with a tab", replaced(zoned, "\"source\":\"a\"", "\"source\":\"a\\tb\""), source},
        {"source with a line break", replaced(zoned, "\"source\":\"a\"", "\"source\":\"a\\nb\""), source},
        {"source with a return", replaced(zoned, "\"source\":\"a\"", "\"source\":\"a\\rb\""), source},
    };
    // The table separates types strictly: 32.0 is no integer for voices. The start value
    // 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit number but not the signed
    // one a start is held in.
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(Patch::fromJson(c.json, &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(Patch::fromJson(replaced(zoned, "\"source\":\"a\"", "\"source\":\"a;b\""), &error));
    EXPECT_EQ(error, "A zone's source can't be empty or hold \u201c;\u201d, \u201c|\u201d or a line break.");

    // Extra keys are ignored; a whole number given for a real reads as that real.
    const auto extra = Patch::fromJson(replaced(replaced(zoned, "\"tune\":0.0", "\"tune\":7"), "{", "{\"colour\":\"red\","));
    // The outer replacement hits the first brace, so the unknown key lands in the top-level
    // object.
    ASSERT_TRUE(extra);
    // The leniency goes one way: the integer 7 is taken for a real, while a real is refused where
    // an integer is due.
    EXPECT_EQ(extra->zones[0].tune, 7.0);
}

// JSON carries zones beyond the limit of the text form, so the surplus is dropped when the patch
// is written as text and not when it is decoded.
TEST(SamplerPatchJson, TwentyZonesDecodeAndTheTextKeepsSixteen) {
    Patch patch;
    for (int i = 0; i < 20; ++i) patch.zones.push_back(zone("z" + std::to_string(i), i));
    const auto read = Patch::fromJson(patch.toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->zones.size(), 20u);
    EXPECT_EQ(Patch::fromText(read->text())->zones.size(), 16u);
}

TEST(SamplerPatchJson, EncodingFailsForNumbersJsonCannotCarry) {
    Patch patch;
    EXPECT_FALSE(patch.toJson().empty());
    patch.glide = std::numeric_limits<double>::quiet_NaN();
    // Encoding reports failure as an empty string. The text form differs: it writes the default
    // for the same value.
    EXPECT_TRUE(patch.toJson().empty());
    patch.glide = 0;
    patch.zones = {zone("a")};
    patch.zones[0].sound = Patch::OwnSound{};
    // Buries the infinity in a zone's own envelope, to show that nested numbers count as well as
    // top-level ones.
    patch.zones[0].sound->amp.release = -std::numeric_limits<double>::infinity();
    EXPECT_TRUE(patch.toJson().empty());
}

} // namespace
} // namespace quorl::studio

