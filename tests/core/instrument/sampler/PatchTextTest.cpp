/*
 * Checks the two steps that turn patch text into a playable patch: parsePatch reads the text into
 * a description, and preparePatch resolves that description against samples and a tempo. The first
 * half runs a table of texts, then a file of recorded ones, and expects a refused text to leave
 * nothing but defaults. The second half uses a fixture that owns a few constant samples and sends
 * short texts through both steps. Many values that reading accepts as they stand, such as a cutoff
 * of 5, are brought into range only by preparation, so the two halves expect different numbers for
 * similar texts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "core/instrument/PatchText.h"
#include "tests/core/instrument/sampler/SamplerTestKit.h"

namespace quorl::instrument {
namespace {

using test::Samples;

// One patch text and how it reads. The table is the contract with the studio's patch writer: a
// shared file of cases can feed the same test.
struct TextCase {
    const char* name;
    // The view owns no characters: rows built from kNineMods and its neighbours rely on those
    // strings living at namespace scope for the whole run.
    std::string_view text;
    PatchTextOutcome outcome;
    // A null check means that the row tests only the outcome. The plain function pointer accepts
    // the table's lambdas because they capture nothing.
    void (*check)(const PatchDescription&) = nullptr;
};

std::string repeat(std::string_view item, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += item;
    return s;
}

// The ninth item differs from the eight before it, so a reader that kept the last eight, or let
// the ninth replace the eighth, would be noticed.
const std::string kNineMods = "v=1;" + repeat("mod=vel,amp,0.5;", 8) + "mod=key,pan,-0.25";
// Only the ninth item is wrong, with the unknown source "colour", so this text is refused only if
// items beyond the limit of eight are still checked.
const std::string kNinthModBad = "v=1;" + repeat("mod=vel,amp,0.5;", 8) + "mod=colour,pan,1";
const std::string kSeventeenZones = "v=1;" + repeat("zone=src:a|root:61;", 16) + "zone=src:b";
// The seventeenth zone has a root but no src, the one part a zone cannot do without.
const std::string kSeventeenthZoneBad = "v=1;" + repeat("zone=src:a;", 16) + "zone=root:1";

// GoogleTest finds this overload through the namespace of TextCase; without it a failing row would
// be printed as raw bytes instead of its name.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PatchText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PatchText, ReadsToItsOutcomeAndFields) {
    const TextCase& c = GetParam();
    const PatchDescription d = parsePatch(c.text);
    EXPECT_EQ(d.outcome, c.outcome) << c.text;
    // The flag and the outcome say the same thing twice, so they are held together here: valid is
    // set for Valid and clear for both kinds of refusal.
    EXPECT_EQ(d.valid, c.outcome == PatchTextOutcome::Valid) << c.text;
    if (c.outcome != PatchTextOutcome::Valid) {
        // Nothing is partly applied: a refused text gives the defaults.
        PatchDescription defaults;
        // The outcome is the one field in which a refused description may differ from a fresh one,
        // so it is copied before the two are compared whole.
        defaults.outcome = c.outcome;
        EXPECT_EQ(d, defaults) << c.text;
    }
    // The expectations above are not fatal, so a check can run on a text that was wrongly refused.
    // Checks that reach into zones or modulations therefore need at() or a size assertion before
    // the access.
    if (c.check != nullptr) c.check(d);
}

constexpr auto V = PatchTextOutcome::Valid;
constexpr auto U = PatchTextOutcome::Unversioned;
constexpr auto M = PatchTextOutcome::Malformed;

// The version must be exactly "1", and the last v item decides: "v=1;mode=mono;v=2" is unversioned
// although it began well, while "v=2;v=1" is valid. Unknown keys are ignored, but a known key with
// a bad value makes the whole text malformed.
INSTANTIATE_TEST_SUITE_P(Items, PatchText, ::testing::Values(
    TextCase{"Empty", "", U},
    TextCase{"NoVersion", "mode=mono;gain=-3", U},
    TextCase{"VersionOnlyGivesDefaults", "v=1", V, [](const PatchDescription& d) {
        PatchDescription defaults;
        // These two are the only fields that a bare "v=1" may change from a default description.
        defaults.valid = true;
        defaults.outcome = PatchTextOutcome::Valid;
        EXPECT_EQ(d, defaults);
        EXPECT_EQ(d.voices, 32);
        EXPECT_TRUE(d.zones.empty());
    }},
    TextCase{"LaterVersionTwoUnversions", "v=1;mode=mono;v=2", U},
    TextCase{"LaterVersionOneCounts", "v=2;v=1", V},
    TextCase{"VersionMustBeExact", "v=1.0", U},
    TextCase{"EmptyItemsSkipped", ";;v=1;;mode=mono;", V, [](const PatchDescription& d) { EXPECT_EQ(d.mode, 1); }},
    TextCase{"ItemWithoutEquals", "v=1;mode", M},
    TextCase{"UnknownKeyIgnored", "v=1;colour=red;Mode=oops", V},
    TextCase{"EmptyKeyIgnored", "v=1;=5", V},
    TextCase{"ValueKeepsLaterEquals", "v=1;zone=src:a=b", V, [](const PatchDescription& d) { EXPECT_EQ(d.zones.at(0).source, "a=b"); }},
    TextCase{"ModeWordsExact", "v=1;mode=Poly", M},
    TextCase{"ModeLegato", "v=1;mode=legato", V, [](const PatchDescription& d) { EXPECT_EQ(d.mode, 2); }},
    TextCase{"LaterItemReplaces", "v=1;mode=mono;mode=poly", V, [](const PatchDescription& d) { EXPECT_EQ(d.mode, 0); }},
    TextCase{"VoicesZero", "v=1;voices=0", M},
    TextCase{"Voices128", "v=1;voices=128", M},
    TextCase{"VoicesSigned", "v=1;voices=-4", M},
    TextCase{"VoicesPlusSign", "v=1;voices=+4", M},
    TextCase{"VoicesSpace", "v=1;voices= 4", M},
    TextCase{"Voices100ReadsAsIs", "v=1;voices=100", V, [](const PatchDescription& d) { EXPECT_EQ(d.voices, 100); }},
    // Numbers: the C conversion's forms, whole value, finite.
    TextCase{"NumberPlain", "v=1;glide=0.25", V, [](const PatchDescription& d) { EXPECT_EQ(d.glide, 0.25); }},
    TextCase{"NumberLeadingSpace", "v=1;glide= \t1.5", V, [](const PatchDescription& d) { EXPECT_EQ(d.glide, 1.5); }},
    TextCase{"NumberPlusSign", "v=1;gain=+3", V, [](const PatchDescription& d) { EXPECT_EQ(d.gainDb, 3.0); }},
    TextCase{"NumberExponent", "v=1;gain=-1.5e1", V, [](const PatchDescription& d) { EXPECT_EQ(d.gainDb, -15.0); }},
    TextCase{"NumberHex", "v=1;glide=0x1p-2", V, [](const PatchDescription& d) { EXPECT_EQ(d.glide, 0.25); }},
    TextCase{"NumberNegativeHex", "v=1;gain=-0X1.8p1", V, [](const PatchDescription& d) { EXPECT_EQ(d.gainDb, -3.0); }},
    TextCase{"NumberNan", "v=1;gain=nan", M},
    TextCase{"NumberInf", "v=1;gain=inf", M},
    TextCase{"NumberMinusInfinity", "v=1;gain=-infinity", M},
    TextCase{"NumberOverflow", "v=1;gain=1e999", M},
    TextCase{"NumberEmpty", "v=1;gain=", M},
    TextCase{"NumberTrailingSpace", "v=1;gain=1 ", M},
    TextCase{"NumberComma", "v=1;gain=1,5", M},
    TextCase{"NumberTwoSigns", "v=1;gain=+-1", M},
    TextCase{"NumberBareHexPrefix", "v=1;gain=0x", M},
    // Envelopes: four numbers, clamped as read.
    TextCase{"EnvelopeClamped", "v=1;amp=0,0,2,100", V, [](const PatchDescription& d) {
        // The third number, 2, comes down to 1 and the fourth, 100, to 30, while the zeros in the
        // first two places stand.
        EXPECT_EQ(d.ampEnvelope, (Envelope{0.0, 0.0, 1.0, 30.0}));
    }},
    TextCase{"EnvelopeClampedBelow", "v=1;fenv=30,-1,-0.5,0", V, [](const PatchDescription& d) {
        // Here 30 comes down to 20, the two negative numbers rise to 0, and the fourth rises from
        // 0 to 0.001, so that place cannot become zero.
        EXPECT_EQ(d.filterEnvelope, (Envelope{20.0, 0.0, 0.0, 0.001}));
    }},
    TextCase{"EnvelopeThreeNumbers", "v=1;menv=0.1,0.2,0.3", M},
    TextCase{"EnvelopeNan", "v=1;amp=0.1,nan,1,0.2", M},
    // Filter and LFOs.
    TextCase{"FilterSixParts", "v=1;filter=lp24,800,0.5,0.3,2,-1", V, [](const PatchDescription& d) {
        // The parts are told apart by position alone, and all six are required. Their ranges are
        // not applied here: a cutoff of 5 is kept on reading and raised to 20 in preparation.
        EXPECT_EQ(d.filterType, FilterType::LowPass24);
        EXPECT_EQ(d.cutoff, 800.0);
        EXPECT_EQ(d.resonance, 0.5);
        EXPECT_EQ(d.keyTracking, 0.3);
        EXPECT_EQ(d.filterEnvelopeAmount, 2.0);
        EXPECT_EQ(d.filterVelocityAmount, -1.0);
    }},
    TextCase{"FilterOutOfRangeReadsAsIs", "v=1;filter=hp,5,3,2,20,-20", V, [](const PatchDescription& d) { EXPECT_EQ(d.cutoff, 5.0); }},
    TextCase{"FilterFiveParts", "v=1;filter=lp,800,0.5,0.3,2", M},
    TextCase{"FilterUnknownType", "v=1;filter=ladder,800,0.5,0.3,2,0", M},
    TextCase{"LfoFiveParts", "v=1;lfo=tri,3,cutoff,0.5,1;lfo=sh,2,pan,0.1,0,4;lfo=square,3,amp,0.7,2", V, [](const PatchDescription& d) {
        // The order is shape, rate, target, amount, fade and an optional sync. The last lfo item
        // wins as a whole, so nothing of the tri or sh items before it may show through.
        EXPECT_EQ(d.lfo1Shape, LfoShape::Square);
        EXPECT_EQ(d.lfo1Rate, 3.0);
        EXPECT_EQ(d.lfo1Target, LfoTarget::Amp);
        EXPECT_EQ(d.lfo1Amount, 0.7);
        EXPECT_EQ(d.lfo1Fade, 2.0);
        EXPECT_EQ(d.lfo1Sync, 0);  // the five-part item replaced the synced one
    }},
    TextCase{"LfoSixParts", "v=1;lfo=saw,3,pitch,0.5,1,3", V, [](const PatchDescription& d) { EXPECT_EQ(d.lfo1Sync, 3); }},
    TextCase{"LfoFourParts", "v=1;lfo=saw,3,pitch,0.5", M},
    TextCase{"LfoSevenParts", "v=1;lfo=saw,3,pitch,0.5,1,3,0", M},
    TextCase{"LfoSyncNotSmall", "v=1;lfo=saw,3,pitch,0.5,1,128", M},
    TextCase{"LfoTargetUnknown", "v=1;lfo=saw,3,res,0.5,1", M},
    TextCase{"Lfo2FourParts", "v=1;lfo2=sine,0.25,1.5,9", V, [](const PatchDescription& d) {
        // The second LFO takes neither target nor amount, and its sync is compulsory: exactly four
        // parts, where the first LFO accepts five or six.
        EXPECT_EQ(d.lfo2Shape, LfoShape::Sine);
        EXPECT_EQ(d.lfo2Rate, 0.25);
        EXPECT_EQ(d.lfo2Fade, 1.5);
        EXPECT_EQ(d.lfo2Sync, 9);
    }},
    TextCase{"Lfo2FiveParts", "v=1;lfo2=sine,0.25,1.5,9,0", M},
    TextCase{"Lfo2ThreeParts", "v=1;lfo2=sine,0.25,1.5", M},
    TextCase{"RoundRobinRandom", "v=1;rr=random", V, [](const PatchDescription& d) { EXPECT_EQ(d.roundRobin, RoundRobin::Random); }},
    TextCase{"RoundRobinCapital", "v=1;rr=Random", M},
    // Modulations: eight kept, later ones checked and dropped.
    TextCase{"NineModulationsKeepEight", kNineMods, V, [](const PatchDescription& d) {
        ASSERT_EQ(d.modulations.size(), 8u);
        // The eighth entry is still one of the repeated items, which shows that the ninth, key to
        // pan, was dropped.
        EXPECT_EQ(d.modulations[7], (Modulation{ModSource::Velocity, ModTarget::Amp, 0.5}));
    }},
    TextCase{"NinthModulationStillChecked", kNinthModBad, M},
    TextCase{"ModulationTwoParts", "v=1;mod=vel,amp", M},
    TextCase{"ModulationUnknownTarget", "v=1;mod=vel,volume,1", M},
    // Zones.
    TextCase{"ZoneFields", "v=1;zone=src:piano|root:48|lo:36|hi:72|vlo:10|vhi:100|start:5|end:900|loop:pingpong|ls:10|le:800|xf:7|"
                           "tune:-2.5|gain:-6|pan:0.25|rev:1|fix:yes|own:1|one:1|lrel:1|rr:3|choke:2|zamp:0,0.1,0.5,0.2|zvel:3|"
                           "zfilter:hp,5,2|slices:100.50", V, [](const PatchDescription& d) {
        ASSERT_EQ(d.zones.size(), 1u);
        const ZoneDescription& z = d.zones[0];
        EXPECT_EQ(z.source, "piano");
        EXPECT_EQ(z.root, 48);
        EXPECT_EQ(z.lowKey, 36);
        EXPECT_EQ(z.highKey, 72);
        EXPECT_EQ(z.lowVelocity, 10);
        EXPECT_EQ(z.highVelocity, 100);
        EXPECT_EQ(z.start, 5u);
        EXPECT_EQ(z.end, 900u);
        // Loop modes are plain numbers: 0 is off, 1 is fwd and 2 is pingpong.
        EXPECT_EQ(z.loopMode, 2);
        EXPECT_EQ(z.loopStart, 10u);
        EXPECT_EQ(z.loopEnd, 800u);
        EXPECT_EQ(z.crossfade, 7u);
        EXPECT_EQ(z.tune, -2.5);
        EXPECT_EQ(z.gainDb, -6.0);
        EXPECT_EQ(z.pan, 0.25);
        EXPECT_TRUE(z.reverse);
        EXPECT_FALSE(z.fixedPitch);  // a flag is on only for "1"
        EXPECT_TRUE(z.own);
        EXPECT_TRUE(z.oneShot);
        EXPECT_TRUE(z.loopUntilRelease);
        // Inside a zone, rr is a group number; the item of the same name outside zones chooses the
        // round robin order instead.
        EXPECT_EQ(z.group, 3);
        EXPECT_EQ(z.choke, 2);
        EXPECT_EQ(z.ownAmpEnvelope, (Envelope{0.0, 0.1, 0.5, 0.2}));
        // The zone's own velocity amount and filter are clamped while being read: 3 becomes 1, the
        // cutoff rises from 5 to 20, and the resonance falls from 2 to 1.
        EXPECT_EQ(z.ownVelocityAmount, 1.0);
        EXPECT_EQ(z.ownFilterType, FilterType::HighPass);
        EXPECT_EQ(z.ownCutoff, 20.0);
        EXPECT_EQ(z.ownResonance, 1.0);
        // Reading keeps the slices as written, even out of order; dropping the 50 that follows 100
        // is left to preparation.
        EXPECT_EQ(z.slices, (std::vector<std::uint64_t>{100, 50}));
    }},
    TextCase{"ZoneWithoutSource", "v=1;zone=root:60|lo:0", M},
    TextCase{"ZoneEmptySource", "v=1;zone=src:|root:60", M},
    TextCase{"ZoneSourceKeepsColons", "v=1;zone=src:a:b|junk|colour:red", V, [](const PatchDescription& d) { EXPECT_EQ(d.zones.at(0).source, "a:b"); }},
    TextCase{"ZoneRootNotSmall", "v=1;zone=src:a|root:128", M},
    TextCase{"ZoneGroupNotSmall", "v=1;zone=src:a|rr:x", M},
    TextCase{"ZoneStartSigned", "v=1;zone=src:a|start:-1", M},
    TextCase{"ZoneStartHuge", "v=1;zone=src:a|start:18446744073709551616", M},
    TextCase{"ZoneLoopWord", "v=1;zone=src:a|loop:reverse", M},
    TextCase{"ZoneTuneNan", "v=1;zone=src:a|tune:nan", M},
    TextCase{"ZoneSlicesEmpty", "v=1;zone=src:a|slices:1.2|slices:", V, [](const PatchDescription& d) { EXPECT_TRUE(d.zones.at(0).slices.empty()); }},
    TextCase{"ZoneSlicesEmptyPart", "v=1;zone=src:a|slices:1..2", M},
    TextCase{"ZoneZfilterTwoParts", "v=1;zone=src:a|zfilter:lp,800", M},
    TextCase{"SeventeenZonesKeepSixteen", kSeventeenZones, V, [](const PatchDescription& d) {
        ASSERT_EQ(d.zones.size(), 16u);
        // Sixteen zones name "a" and the seventeenth names "b", so the last one kept must still be
        // "a".
        EXPECT_EQ(d.zones[15].source, "a");
    }},
    TextCase{"SeventeenthZoneStillChecked", kSeventeenthZoneBad, M}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The file of texts shared with the studio's patch writer: each text's outcome here, and the
// writer's text for a readable one, which must read as valid too. The engine reads numbers
// the same in every locale.
void checkSharedTexts() {
    // A file that cannot be opened gives no lines and no error here; the row count at the end is
    // what makes that fail.
    std::ifstream in(QUORL_SAMPLER_PATCH_TEXTS);
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        // A row whose patch text is empty starts with a tab, so it is not mistaken for a blank
        // line and is still tested.
        if (line.empty() || line[0] == '#') continue;
        // If the first tab is missing, first is npos and first + 1 wraps to 0; the second search
        // then finds nothing either, so the one assertion below covers both tabs.
        const auto first = line.find('\t'), second = line.find('\t', first + 1);
        ASSERT_NE(second, std::string::npos) << line;
        // For a row with the text v=1, the outcome valid and a dash, the tabs are at 3 and 9, so
        // the outcome is the 5 characters from 4 and the rest starts at 10.
        const std::string text = line.substr(0, first), outcome = line.substr(first + 1, second - first - 1),
                          written = line.substr(second + 1);
        const PatchDescription read = parsePatch(text);
        const char* word = read.outcome == PatchTextOutcome::Valid         ? "valid"
                           : read.outcome == PatchTextOutcome::Unversioned ? "unversioned"
                                                                           : "malformed";
        EXPECT_EQ(word, outcome) << text;
        EXPECT_EQ(read.valid, outcome == "valid") << text;
        // A dash in the third column means that there is no written text to read back.
        if (written != "-") {
            EXPECT_TRUE(parsePatch(written).valid) << written;
        }
        ++rows;
    }
    EXPECT_GT(rows, 20);
}

TEST(PatchText, SharedTextsReadAsRecorded) { checkSharedTexts(); }

TEST(PatchText, SharedTextsReadTheSameUnderAGermanLocale) {
    // The name is copied because the next setlocale call may overwrite the storage that the
    // returned pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // The German locale writes decimals with a comma, so a conversion that follows the locale
    // would stop at the point in 0.25. A failed setlocale changes nothing, so skipping here needs
    // no restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    checkSharedTexts();
    // A failed assertion in checkSharedTexts returns only from that function, so the locale is
    // restored for later tests in that case too.
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(PatchText, SlicesAfterTheSixtyFourthAreCheckedAndDropped) {
    std::string slices;
    // Builds 0.10.20 and so on up to 690: seventy parts, six more than are kept, each ten times
    // its index.
    for (int i = 0; i < 70; ++i) slices += (i == 0 ? "" : ".") + std::to_string(i * 10);
    const PatchDescription d = parsePatch("v=1;zone=src:a|slices:" + slices);
    ASSERT_TRUE(d.valid);
    ASSERT_EQ(d.zones[0].slices.size(), 64u);
    EXPECT_EQ(d.zones[0].slices[63], 630u);
    // The bad part is the seventy-first, well past the last one stored, and it must still refuse
    // the text.
    EXPECT_FALSE(parsePatch("v=1;zone=src:a|slices:" + slices + ".x").valid);
}

// ---- Preparation ------------------------------------------------------------------------

class PatchPreparation : public ::testing::Test {
protected:
    // The samples cover three cases: "a" is mono with 48000 frames, "st" is a shorter stereo one,
    // and "tiny" has a single frame, too few to be played.
    PatchPreparation() {
        samples.mono("a", test::constant(48000, 0.5f));
        samples.stereo("st", test::constant(10000, 0.1f), test::constant(10000, 0.2f));
        samples.mono("tiny", test::constant(1, 0.5f));
    }
    Patch prepare(std::string_view text, double tempo = 120.0) { return test::prepared(text, samples, tempo); }
    // Prepares one zone on the sample "a" with the given parts. The zone is returned by value,
    // since the patch it comes from ends with this call.
    Zone zone(std::string_view parts) {
        const Patch p = prepare("v=1;zone=src:a|" + std::string(parts));
        EXPECT_EQ(p.zoneCount, 1);
        return p.zones[0];
    }
    // Prepared zones point straight into these buffers, so the samples must outlive the patches
    // made from them.
    Samples samples;
};

TEST_F(PatchPreparation, ClampsGlobalValues) {
    const Patch p = prepare("v=1;mode=legato;voices=100;glide=9;gain=-100;velamp=3;filter=bp,5,3,2,20,-20;"
                            "lfo=sine,100,amp,2,20;lfo2=tri,0,-1,0;mod=vel,amp,3;mod=key,pan,-4");
    EXPECT_EQ(p.mode, 2);
    EXPECT_EQ(p.voices, 64);
    EXPECT_EQ(p.glide, 5.0);
    // A gain of -100 dB is held at -60 dB, and 10 to the power of -60/20 is 0.001. The upper
    // limit, tested below, is 24 dB.
    EXPECT_EQ(p.gain, 0.001f);
    EXPECT_EQ(p.velocityAmount, 1.0);
    EXPECT_EQ(p.filterType, FilterType::BandPass);
    EXPECT_EQ(p.cutoff, 20.0);
    EXPECT_EQ(p.resonance, 1.0);
    EXPECT_EQ(p.keyTracking, 1.0);
    EXPECT_EQ(p.filterEnvelopeAmount, 8.0);
    EXPECT_EQ(p.filterVelocityAmount, -8.0);
    EXPECT_EQ(p.lfo1Rate, 40.0);
    EXPECT_EQ(p.lfo1Amount, 1.0);
    EXPECT_EQ(p.lfo1Fade, 10.0);
    EXPECT_EQ(p.lfo2Rate, 0.01);
    EXPECT_EQ(p.lfo2Fade, 0.0);
    ASSERT_EQ(p.modulationCount, 2);
    EXPECT_EQ(p.modulations[0].amount, 1.0);
    EXPECT_EQ(p.modulations[1].amount, -1.0);
    EXPECT_EQ(prepare("v=1;gain=30").gain, static_cast<float>(std::pow(10.0, 24.0 / 20.0)));
    EXPECT_EQ(prepare("v=1;gain=-6").gain, static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
}

struct SyncCase {
    std::string_view lfo;
    double tempo;
    double rate;
    // Length of one LFO cycle in beats, or 0 when the LFO runs free at the rate written in its
    // item.
    double beats;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.lfo << " at " << c.tempo; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LfoSync : public PatchPreparation, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(LfoSync, RateFollowsTheTempoForADivision) {
    const SyncCase c = GetParam();
    const Patch p = prepare("v=1;" + std::string(c.lfo), c.tempo);
    const bool second = c.lfo.substr(0, 5) == "lfo2=";
    EXPECT_NEAR(second ? p.lfo2Rate : p.lfo1Rate, c.rate, 1e-12) << c.lfo;
    EXPECT_NEAR(second ? p.lfo2SyncBeats : p.lfo1SyncBeats, c.beats, 1e-15) << c.lfo;
}

// A synced rate is tempo / 60 / beats: at 90 BPM with a third of a beat, 1.5 / (1/3) gives 4.5 Hz.
// The 3 written in the item is then ignored, and it returns as the rate when the sync is 0 or
// names no division.
INSTANTIATE_TEST_SUITE_P(Divisions, LfoSync, ::testing::Values(
    SyncCase{"lfo=sine,3,pitch,1,0,3", 120.0, 2.0, 1.0},      // a quarter at 120 BPM: 2 Hz
    SyncCase{"lfo=sine,3,pitch,1,0,1", 120.0, 0.5, 4.0},      // one bar
    SyncCase{"lfo=sine,3,pitch,1,0,10", 90.0, 4.5, 1.0 / 3.0},
    SyncCase{"lfo=sine,3,pitch,1,0,6", 400.0, 40.0, 0.125},   // 53.3 Hz is clamped to 40
    SyncCase{"lfo=sine,3,pitch,1,0,11", 120.0, 3.0, 0.0},     // not a division: free
    SyncCase{"lfo=sine,3,pitch,1,0,0", 120.0, 3.0, 0.0},
    SyncCase{"lfo2=saw,7,0,8", 60.0, 1.0 / 0.75, 0.75}));

TEST_F(PatchPreparation, ResolvesZonesAndSkipsThoseWithoutASample) {
    const Patch p = prepare("v=1;zone=src:missing;zone=src:tiny;zone=src:st|lo:80|hi:20|vlo:90|vhi:5;zone=src:a");
    ASSERT_EQ(p.zoneCount, 2);
    const Zone& z = p.zones[0];
    // The first two zones, one with an unknown source and one with a single frame, are skipped
    // without leaving a gap, so index 0 is the stereo zone.
    EXPECT_EQ(z.left, samples.byName["st"].left.data());
    EXPECT_EQ(z.right, samples.byName["st"].right.data());
    EXPECT_EQ(z.frames, 10000u);
    EXPECT_EQ(z.end, 10000u);
    // Bounds given the wrong way round are swapped rather than refused: lo:80 with hi:20 covers
    // keys 20 to 80, and velocities follow the same rule.
    EXPECT_EQ(z.lowKey, 20);
    EXPECT_EQ(z.highKey, 80);
    EXPECT_EQ(z.lowVelocity, 5);
    EXPECT_EQ(z.highVelocity, 90);
    EXPECT_EQ(p.zones[1].right, nullptr);
}

TEST_F(PatchPreparation, KeepsTheFirstSixteenPlayableZones) {
    // A description built directly may hold more zones than the text allows.
    PatchDescription d = parsePatch("v=1");
    for (int i = 0; i < 20; ++i) {
        ZoneDescription z;
        // The root doubles as a tag for the zone's place in the list. Zones 0 and 1 have no sample
        // and do not use up the limit, so 2 to 17 are kept and 18 and 19 are dropped.
        z.source = i < 2 ? "missing" : "a";
        z.root = static_cast<std::uint8_t>(i);
        d.zones.push_back(z);
    }
    const Patch p = preparePatch(d, 120.0, samples.lookup());
    ASSERT_EQ(p.zoneCount, 16);
    EXPECT_EQ(p.zones[0].root, 2);
    EXPECT_EQ(p.zones[15].root, 17);
}

struct RangeCase {
    std::string_view parts;
    std::uint64_t start, end, loopStart, loopEnd, crossfade;
    std::uint8_t loopMode;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.parts; }

class ZoneRanges : public PatchPreparation, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ZoneRanges, ClampIntoTheSample) {
    const RangeCase c = GetParam();
    const Zone z = zone(c.parts);
    EXPECT_EQ(z.start, c.start) << c.parts;
    EXPECT_EQ(z.end, c.end) << c.parts;
    EXPECT_EQ(z.loopStart, c.loopStart) << c.parts;
    EXPECT_EQ(z.loopEnd, c.loopEnd) << c.parts;
    EXPECT_EQ(z.crossfade, c.crossfade) << c.parts;
    EXPECT_EQ(z.loopMode, c.loopMode) << c.parts;
}

// The crossfade is the smallest of the value asked for, the frames between start and loop start,
// and half the loop: 500, 100 and 450 give 100 in one row, 500, 800 and 100 give 100 in the next.
// In the last row le:0 stands for the end of the range. Cases are named by index because the parts
// contain characters that test names may not have, so inserting a row renames those after it.
INSTANTIATE_TEST_SUITE_P(Cases, ZoneRanges, ::testing::Values(
    RangeCase{"start:0", 0, 48000, 0, 48000, 0, 0},
    RangeCase{"end:60000", 0, 48000, 0, 48000, 0, 0},               // past the sample: the whole sample
    RangeCase{"start:50000|end:1000", 999, 1000, 999, 1000, 0, 0},  // start kept below the end
    RangeCase{"loop:fwd|ls:1000|le:1010", 0, 48000, 1000, 1010, 0, 0},  // a 10-frame loop is off
    RangeCase{"loop:fwd|ls:1000|le:1016", 0, 48000, 1000, 1016, 0, 1},  // 16 frames is a loop
    RangeCase{"loop:fwd|ls:100|le:1000|xf:500", 0, 48000, 100, 1000, 100, 1},  // limited by loop start - start
    RangeCase{"loop:fwd|start:0|ls:800|le:1000|xf:500", 0, 48000, 800, 1000, 100, 1},  // by half the loop
    RangeCase{"loop:pingpong|ls:100|le:1000|xf:50", 0, 48000, 100, 1000, 0, 2},  // forward loops only
    RangeCase{"loop:fwd|start:500|ls:100|le:300", 500, 48000, 500, 501, 0, 0},  // loop end at or before start
    RangeCase{"loop:fwd|start:500|end:2000|ls:1990|le:5000", 500, 2000, 1990, 2000, 0, 0},
    RangeCase{"loop:fwd|start:500|end:2000|ls:3000|le:0|xf:9999", 500, 2000, 1999, 2000, 0, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(PatchPreparation, ClampsZoneValues) {
    const Zone z = zone("root:127|tune:60|gain:-100|pan:3|rr:20|choke:99|zfilter:lp,30000,0.5");
    // 127 is the highest root that reads at all, since 128 refuses the text, so it passes through
    // unchanged.
    EXPECT_EQ(z.root, 127);
    EXPECT_EQ(z.tune, 48.0);
    EXPECT_EQ(z.gain, static_cast<float>(std::pow(10.0, -60.0 / 20.0)));
    EXPECT_EQ(z.pan, 1.0f);
    EXPECT_EQ(z.group, 15);
    EXPECT_EQ(z.choke, 15);
    EXPECT_EQ(z.ownCutoff, 20000.0);
    EXPECT_EQ(zone("tune:-60").tune, -48.0);
}

TEST_F(PatchPreparation, KeepsOnlyIncreasingSlicesInsideTheRange) {
    const Zone a = zone("slices:100.50");
    ASSERT_EQ(a.sliceCount, 1);
    EXPECT_EQ(a.slices[0], 100u);
    // 100 lies before the start, the second 300 does not increase, and 1000 is the end itself,
    // which is outside the range. The rejected 1000 does not count as the previous slice, so 900
    // and 950 are still kept.
    const Zone b = zone("start:200|end:1000|slices:100.300.300.1000.900.950");
    ASSERT_EQ(b.sliceCount, 3);
    EXPECT_EQ(b.slices[0], 300u);
    EXPECT_EQ(b.slices[1], 900u);
    EXPECT_EQ(b.slices[2], 950u);
}

TEST_F(PatchPreparation, ANonFiniteTempoDoesNotPoisonSyncedRates) {
    // The sync of 3 makes the rate depend on the tempo. A NaN fails every ordered comparison, so
    // an ordinary clamp could let it through to the rate.
    const Patch p = prepare("v=1;lfo=sine,3,pitch,1,0,3", std::nan(""));
    EXPECT_TRUE(std::isfinite(p.lfo1Rate));
}

} // namespace
} // namespace quorl::instrument
