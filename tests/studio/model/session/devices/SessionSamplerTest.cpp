// The sampler patch text against the engine's own parser, the sampler commands, the editor's
// controller lanes, sampler tracks from audio and the trackpad pad layout.

#include "core/instrument/PatchText.h"

#include "studio/model/devices/sampler/SamplerPresets.h"
#include "tests/studio/model/session/devices/DevicesFixture.h"
// After the engine's internals, which must come before Qt.
#include "tests/studio/model/session/documents/DocumentFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>

using namespace quorl::studio;
namespace instrument = quorl::instrument;

namespace {

// What the engine reads of a written text; every text the studio writes must be valid there.
instrument::PatchDescription engineReads(const std::string& text) {
    // The expectation is non-fatal, so a refused text is printed and the caller's own checks still
    // run on the description returned.
    const auto description = instrument::parsePatch(text);
    EXPECT_TRUE(description.valid) << text;
    return description;
}

// Sets the source, root and key range and leaves every other field at its default. The three
// numbers share a type, so their order matters: zone("wide", 60, 0, 127) is rooted at 60 and
// covers the whole keyboard.
SamplerPatch::Zone zone(const std::string& source, int root, int low, int high) {
    SamplerPatch::Zone z;
    z.source = source;
    z.root = root;
    z.low = low;
    z.high = high;
    return z;
}

// Checks the defaults from two sides: the engine must read the literal values below, and the
// studio's own reader must give back an equal patch.
TEST(SamplerPatchText, TheDefaultPatchIsTheEnginesReadOfItsText) {
    const SamplerPatch plain;
    const auto read = engineReads(plain.text());
    EXPECT_EQ(read.mode, 0);
    EXPECT_EQ(read.voices, 32);
    // Compared exactly, not within a tolerance. 0.002 has no exact binary form, so this holds only
    // if the written decimal parses to the same double as the literal.
    EXPECT_EQ(read.ampEnvelope, (instrument::Envelope{0.002, 0.3, 1.0, 0.3}));
    EXPECT_EQ(read.filterType, instrument::FilterType::Off);
    EXPECT_EQ(read.cutoff, 18000.0);
    EXPECT_EQ(read.lfo2Shape, instrument::LfoShape::Triangle);
    EXPECT_EQ(read.lfo2Rate, 0.5);
    EXPECT_EQ(read.modEnvelope, (instrument::Envelope{0.0, 0.25, 0.0, 0.2}));
    EXPECT_TRUE(read.zones.empty());
    EXPECT_EQ(SamplerPatch::fromText(plain.text()), plain);
    EXPECT_FALSE(plain.kit);
}

// A field left at its default would compare equal even if the text lost it, so the values set here
// are chosen to differ from what a plain patch holds.
TEST(SamplerPatchText, EveryFieldSurvivesTheTextAndTheEngineReadsItTheSame) {
    SamplerPatch patch;
    patch.mode = SamplerPatch::PlayMode::legato;
    patch.voices = 7;
    patch.glide = 0.125;
    patch.gain = -3.3;
    patch.velocityToAmp = 0.5;
    patch.amp = {0.01, 0.2, 0.7, 1.5};
    patch.filter = SamplerPatch::FilterType::lp24;
    patch.cutoff = 1234.5;
    patch.resonance = 0.6;
    patch.keyTrack = 0.25;
    patch.filterEnvelopeAmount = -2.0;
    patch.velocityToCutoff = 0.3125; // the text keeps ten significant digits
    patch.lfoShape = SamplerPatch::LfoShape::sh;
    patch.lfoRate = 7.5;
    patch.lfoTarget = SamplerPatch::LfoTarget::pan;
    patch.lfoAmount = 0.4;
    patch.lfoDelay = 0.3;
    patch.lfoSync = 4;
    patch.lfo2Shape = SamplerPatch::LfoShape::square;
    patch.lfo2Sync = 10;
    // The list is ordered, and the engine's entries are checked by index below: wheel must come
    // back first and the sample start second.
    patch.modulations = {{SamplerPatch::ModSource::wheel, SamplerPatch::ModTarget::cutoff, -0.5},
                         {SamplerPatch::ModSource::vel, SamplerPatch::ModTarget::start, 1.0}};
    patch.roundRobin = SamplerPatch::RoundRobin::random;
    // This zone carries nearly every optional zone field. The second zone of the patch stays
    // plain, which shows that one zone's settings do not spill into the next.
    auto first = zone("audio-asset-1", 36, 36, 36);
    first.start = 100;
    first.end = 48000;
    first.loop = SamplerPatch::LoopMode::pingpong;
    first.loopStart = 200;
    first.loopEnd = 40000;
    first.tune = -0.5;
    first.gain = 2.0;
    first.pan = -0.25;
    first.reverse = true;
    first.fixedPitch = true;
    first.slices = {0, 1000, 5000};
    first.crossfade = 64;
    first.loopUntilRelease = true;
    first.group = 3;
    first.choke = 2;
    // The values are positional. The engine gives 800.0 back as ownCutoff and 0.6 as
    // ownVelocityAmount, and the trailing true arrives as oneShot, so reordering the struct's
    // members would silently change what this line means.
    first.sound = SamplerPatch::OwnSound{{0.005, 0.1, 0.5, 0.2}, SamplerPatch::FilterType::hp, 800.0, 0.3, 0.6, true};
    patch.zones = {first, zone("@keys", 60, 0, 127)};
    patch.kit = true;

    const std::string text = patch.text();
    // The studio's round trip is compared as a whole patch. The engine has a description type of
    // its own, so its reading has to be checked field by field further down.
    EXPECT_EQ(SamplerPatch::fromText(text), patch) << text;
    // isKit works on the stored text, not on a parsed patch, so the kit flag has to be present in
    // the written line itself.
    EXPECT_TRUE(Engine::isKit(text));
    const auto read = engineReads(text);
    // The engine holds the play mode as a number: the default patch reads as 0 and legato as 2.
    EXPECT_EQ(read.mode, 2);
    EXPECT_EQ(read.voices, 7);
    EXPECT_EQ(read.glide, 0.125);
    EXPECT_EQ(read.filterType, instrument::FilterType::LowPass24);
    EXPECT_EQ(read.filterVelocityAmount, 0.3125);
    // The studio's enums and the engine's are separate types with different names, sh against
    // SampleAndHold here. The text is the only link between them, so a new value needs the same
    // spelling on both sides.
    EXPECT_EQ(read.lfo1Shape, instrument::LfoShape::SampleAndHold);
    EXPECT_EQ(read.lfo1Target, instrument::LfoTarget::Pan);
    EXPECT_EQ(read.lfo1Sync, 4);
    EXPECT_EQ(read.lfo2Sync, 10);
    // Fatal, because the next lines index into the list and must not run on a shorter one.
    ASSERT_EQ(read.modulations.size(), 2u);
    EXPECT_EQ(read.modulations[0].source, instrument::ModSource::ModWheel);
    EXPECT_EQ(read.modulations[1].target, instrument::ModTarget::SampleStart);
    EXPECT_EQ(read.roundRobin, instrument::RoundRobin::Random);
    ASSERT_EQ(read.zones.size(), 2u);
    const auto& z = read.zones[0];
    EXPECT_EQ(z.source, "audio-asset-1");
    EXPECT_EQ(z.root, 36);
    EXPECT_EQ(z.start, 100u);
    EXPECT_EQ(z.end, 48000u);
    // The loop mode is also a plain number on the engine's side; pingpong is 2.
    EXPECT_EQ(z.loopMode, 2);
    EXPECT_EQ(z.loopEnd, 40000u);
    EXPECT_EQ(z.tune, -0.5);
    EXPECT_EQ(z.pan, -0.25);
    EXPECT_TRUE(z.reverse && z.fixedPitch && z.loopUntilRelease && z.own && z.oneShot);
    EXPECT_EQ(z.slices, (std::vector<std::uint64_t>{0, 1000, 5000}));
    EXPECT_EQ(z.crossfade, 64u);
    EXPECT_EQ(z.group, 3);
    EXPECT_EQ(z.choke, 2);
    EXPECT_EQ(z.ownFilterType, instrument::FilterType::HighPass);
    EXPECT_EQ(z.ownCutoff, 800.0);
    EXPECT_EQ(z.ownVelocityAmount, 0.6);
    EXPECT_EQ(read.zones[1].source, "@keys");
}

// Writing repairs values in two ways. A finite value outside its range moves to the nearest limit:
// root 200 becomes 127, low key -5 becomes 0, 0 voices become 1. A value that is not finite has no
// nearest limit to use: the NaN cutoff is written as 18000, the default, and the infinite gain as
// 0.
TEST(SamplerPatchText, ValuesTheEngineWouldRefuseAreWrittenWithinItsRanges) {
    SamplerPatch patch;
    patch.voices = 0;
    patch.cutoff = std::nan("");
    patch.gain = INFINITY;
    // This value, the zone's low velocity and its infinite tune have no expectation of their own
    // below. They are covered by engineReads, which fails if the engine refuses any part of the
    // text.
    patch.lfoSync = 500;
    auto wild = zone("audio-asset-2", 200, -5, 300);
    wild.velocityLow = -1;
    wild.start = -10;
    wild.group = 99999;
    wild.tune = -INFINITY;
    patch.zones = {wild};
    const auto read = engineReads(patch.text());
    EXPECT_EQ(read.voices, 1);
    EXPECT_EQ(read.cutoff, 18000.0);
    EXPECT_EQ(read.gainDb, 0.0);
    ASSERT_EQ(read.zones.size(), 1u);
    EXPECT_EQ(read.zones[0].root, 127);
    EXPECT_EQ(read.zones[0].lowKey, 0);
    EXPECT_EQ(read.zones[0].highKey, 127);
    // The engine's start is unsigned, so -10 has to become 0 before it is written.
    EXPECT_EQ(read.zones[0].start, 0u);
    EXPECT_EQ(read.zones[0].group, 127);
}

TEST(SamplerPatchText, TextsThatAreNotPatchesReadAsNone) {
    // Reading is strict where writing is lenient: voices=0 in a text refuses the whole text, while
    // a patch holding 0 voices is written as 1. The studio's reader and the engine's parser must
    // refuse the same texts, or the studio could show a patch that the engine will not play.
    for (const char* text : {"", "mode=poly", "v=2;mode=poly", "v=1;mode=loud", "v=1;zone=root:60", "v=1;voices=0",
                             "v=1;amp=1,2,3", "v=1;oops", "v=1;zone=src:a|lo:200"}) {
        EXPECT_FALSE(SamplerPatch::fromText(text)) << text;
        EXPECT_FALSE(instrument::parsePatch(text).valid) << text;
    }
    // decoded has no failure result. A text that cannot be read and a missing text both give the
    // default patch, so a caller that must tell these cases apart needs fromText.
    EXPECT_EQ(SamplerPatch::decoded(std::string("v=1;mode=loud")), SamplerPatch{});
    EXPECT_EQ(SamplerPatch::decoded(std::nullopt), SamplerPatch{});
    // A later version's keys are passed over.
    EXPECT_TRUE(SamplerPatch::fromText("v=1;sparkle=3;zone=src:a|shimmer:1"));
}

// ---------------------------------------------------------------- the session's sampler commands

class SamplerTest : public DevicesFixture {
protected:
    // The patch, also read back by the engine's own parser.
    SamplerPatch patchOf(const std::string& id) const {
        // A device without patch text hands the engine an empty string, which it refuses, so that
        // case fails at both checks. An unknown id skips them and is left to the fixture's method.
        if (const Processor* p = device(id)) {
            EXPECT_TRUE(p->samplerPatch);
            engineReads(p->samplerPatch.value_or(""));
        }
        // This method hides the fixture's one of the same name, so the call has to be qualified;
        // without the prefix it would call itself without end.
        return DevicesFixture::patchOf(id);
    }
};

// The label depends on what the track held: replacing an instrument is "Instrument: Sampler",
// filling an empty track is "Add Sampler".
TEST_F(SamplerTest, ASamplerGoesOnATrackOnceAndReplacesItsInstrument) {
    const std::string bus = track(NewTrack::bus);
    // The history's size is taken before each refused call and compared afterwards, which shows
    // that a refusal leaves nothing to undo.
    auto before = steps();
    EXPECT_FALSE(session->devices().addSampler(bus, SamplerPatch{}, false));
    EXPECT_FALSE(session->devices().addSampler("@master", SamplerPatch{}, false));
    EXPECT_EQ(noticeText(), "Buses take effects only");
    EXPECT_EQ(session->notice()->tone, Tone::info);
    EXPECT_EQ(steps(), before);

    const std::string keys = track();
    ASSERT_TRUE(addPlugin(keys, "synth", "stock:instrument:fenra", "Fenra"));
    const auto id = session->devices().addSampler(keys, SamplerPatch{}, false);
    ASSERT_TRUE(id);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the id begins with this prefix. The same idiom is used for clip and note ids and for
    // notices below.
    EXPECT_EQ(id->rfind("sampler-", 0), 0u);
    EXPECT_EQ(labels().back(), "Instrument: Sampler");
    EXPECT_EQ(device("synth"), nullptr);
    EXPECT_EQ(device(*id)->name, "Sampler");

    // Already there: no step, the patch given is not applied, the track is still revealed.
    track();
    // The mixer is put in front first, so that finding the instrument panel there afterwards can
    // only be the work of the addSampler call below, which is the one given true as its last
    // argument.
    session->setLowerPanel(LowerPanel::mixer);
    before = steps();
    SamplerPatch other;
    other.glide = 1.0;
    // The existing device's id comes back, not an empty result, so a caller can go on with the id
    // whether the sampler is new or was already there.
    EXPECT_EQ(session->devices().addSampler(keys, other, true), id);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(patchOf(*id).glide, 0.0);
    EXPECT_EQ(session->selection().primaryTrackID, keys);
    EXPECT_EQ(session->lowerPanel(), LowerPanel::instrument);

    const std::string fresh = track();
    ASSERT_TRUE(session->devices().addSampler(fresh, SamplerPatch{}, false));
    EXPECT_EQ(labels().back(), "Add Sampler");
}

TEST_F(SamplerTest, AnUnchangedPatchMakesNoStepButEndsThePreview) {
    const std::string keys = track();
    const auto id = session->devices().addSampler(keys, SamplerPatch{}, false);
    ASSERT_TRUE(id);
    SamplerPatch louder;
    louder.gain = 6.0;
    // The preview is entered by hand because previewSamplerPatch keeps no entry while automation
    // is not being recorded.
    session->devices().samplerPreviews[*id] = louder;
    session->engine().previewSampler(*id, louder.text());
    const auto before = steps();
    // The patch equals the stored one, so there is nothing to commit, yet the preview entry must
    // still go. Returning early before that clean-up would leave the louder preview behind.
    session->devices().setSamplerPatch(*id, SamplerPatch{}, "Sampler Gain");
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(session->devices().samplerPreviews.count(*id));
    // The same clean-up is required for an id with no device, or an entry for a device that has
    // since been removed would stay in the map.
    session->devices().samplerPreviews["gone"] = louder;
    session->devices().setSamplerPatch("gone", louder, "Sampler Gain");
    EXPECT_FALSE(session->devices().samplerPreviews.count("gone"));

    session->devices().setSamplerPatch(*id, louder, "Sampler Gain");
    EXPECT_EQ(labels().back(), "Sampler Gain");
    EXPECT_EQ(patchOf(*id).gain, 6.0);
}

// A patch the engine would not play, or whose source would rewrite the stored line, is neither
// committed nor previewed.
TEST_F(SamplerTest, APatchTheEngineRefusesMakesNoStepAndNoPreview) {
    const std::string keys = track();
    const auto id = session->devices().addSampler(keys, SamplerPatch{}, false);
    ASSERT_TRUE(id);
    // The raw text is kept, not the parsed patch, so that even a rewrite to an equivalent text
    // would show.
    const std::string stored = *device(*id)->samplerPatch;
    // In the patch text ';' separates the keys and '|' the fields of a zone. Written as it stands,
    // the source "x;kit=1" would end the zone after x and add a kit key, and "a|root:1" would add
    // a second root. The empty source and the one with a line break are refused as well.
    for (const char* source : {"", "x;kit=1", "x;voices=0", "a|root:1", "a\nb"}) {
        SamplerPatch bad;
        // The gain differs from the stored patch, so the missing step cannot be explained by the
        // rule that an unchanged patch makes none.
        bad.gain = -3;
        bad.zones = {zone(source, 60, 0, 127)};
        const auto before = steps();
        session->devices().setSamplerPatch(*id, bad, "Sampler Gain");
        EXPECT_EQ(steps(), before) << source;
        EXPECT_EQ(noticeText(), "Sampler patch is malformed") << source;
        EXPECT_EQ(session->notice()->tone, Tone::warning);
        EXPECT_EQ(*device(*id)->samplerPatch, stored);
        session->devices().previewSamplerPatch(*id, bad);
        EXPECT_FALSE(session->devices().samplerPreviews.count(*id)) << source;
    }
}

TEST_F(SamplerTest, ZonesAreLaidOutOneKeyApartUpToTheLimit) {
    const std::string keys = track();
    const auto id = session->devices().addSampler(keys, SamplerPatch{}, false);
    ASSERT_TRUE(id);
    struct Expected {
        std::size_t zones; // after the call
        int root, low, high;
    };
    // The first zone takes the keyboard; the second narrows it to its root and takes the key
    // above; every later one the next key up.
    std::vector<Expected> table = {{1, 60, 0, 127}, {2, 61, 61, 61}, {3, 62, 62, 62}};
    // From the third zone on, zone n sits alone on key 59 + n: the fourth on 63 and the sixteenth,
    // the last allowed, on 75.
    for (int n = 4; n <= 16; ++n) table.push_back({std::size_t(n), 59 + n, 59 + n, 59 + n});
    // The rows build on one another. Each call adds to the same device, so the order of the table
    // is part of the test.
    for (const auto& row : table) {
        session->devices().addSamplerZone(*id, "unknown-source");
        const auto patch = patchOf(*id);
        ASSERT_EQ(patch.zones.size(), row.zones);
        const auto& added = patch.zones.back();
        EXPECT_EQ(added.root, row.root) << row.zones;
        EXPECT_EQ(added.low, row.low) << row.zones;
        EXPECT_EQ(added.high, row.high) << row.zones;
        // A source the project does not know still gets a zone, and the label falls back to the
        // word “Sample”.
        EXPECT_EQ(labels().back(), "Add Zone “Sample”");
        if (row.zones == 2) {
            EXPECT_EQ(patch.zones[0].low, 60);
            EXPECT_EQ(patch.zones[0].high, 60);
        }
    }
    // This is the seventeenth call. It must leave the patch and the history alone and answer with
    // a warning.
    const auto before = steps();
    session->devices().addSamplerZone(*id, "unknown-source");
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(noticeText(), "A sampler holds up to 16 zones");
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_EQ(patchOf(*id).zones.size(), 16u);
}

TEST_F(SamplerTest, AZoneTakesTheGivenRangeKeysAndRoot) {
    const std::string keys = track();
    SamplerPatch start;
    start.zones = {zone("@keys", 60, 0, 127)};
    const auto id = session->devices().addSampler(keys, start, false);
    ASSERT_TRUE(id);
    // The optional arguments are the frame range, the lowest and highest key, and the root, in
    // that order. Any of them that is left out gets a default, as in the calls of the test above.
    session->devices().addSamplerZone(*id, "unknown-source", FrameRange{480, 9600}, std::pair{40, 45}, 42);
    const auto patch = patchOf(*id);
    ASSERT_EQ(patch.zones.size(), 2u);
    EXPECT_EQ(patch.zones[0].high, 127) << "given keys leave the whole-keyboard zone alone";
    const auto& added = patch.zones[1];
    EXPECT_EQ(added.start, 480);
    EXPECT_EQ(added.end, 9600);
    EXPECT_EQ(added.low, 40);
    EXPECT_EQ(added.high, 45);
    EXPECT_EQ(added.root, 42);
    EXPECT_EQ(added.velocityLow, 1);
    EXPECT_EQ(added.velocityHigh, 127);
    // The loop mode and the zone's own sound are not taken from the arguments, so a new zone
    // starts without either.
    EXPECT_EQ(added.loop, SamplerPatch::LoopMode::off);
    EXPECT_FALSE(added.sound);
}

TEST_F(SamplerTest, AValueAutomationIsRecordingKeepsItsStoredValueAndReleasesThePass) {
    const std::string keys = track();
    SamplerPatch start;
    start.cutoff = 5000.0;
    const auto id = session->devices().addSampler(keys, start, false);
    ASSERT_TRUE(id);
    const auto cutoff = AutomationParameter::device(*id, "cutoff");
    // Recording needs both a recording mode and a running transport, so the two are set before the
    // value is moved.
    session->automation().setAutomationMode(AutomationMode::latch);
    session->transport().startPlayback();
    play();
    ASSERT_TRUE(session->automation().automationChanged(keys, cutoff, 900.0));
    // Passes are keyed by the track's id, a bar and the parameter's raw value. The key contains
    // the device as well, because the parameter was made from the device's id.
    ASSERT_TRUE(session->automationPasses().count(keys + "|" + cutoff.rawValue()));

    // The edit changes two values, one under automation and one not, so that a single commit has
    // to treat them differently.
    SamplerPatch edited = start;
    edited.cutoff = 300.0;
    edited.resonance = 0.7;
    session->devices().setSamplerPatch(*id, edited, "Sampler Filter");
    const auto stored = patchOf(*id);
    // Neither the edited 300 nor the recorded 900 is stored: the cutoff keeps its 5000 while the
    // pass holds it. The resonance from the same edit is committed.
    EXPECT_EQ(stored.cutoff, 5000.0);
    EXPECT_EQ(stored.resonance, 0.7);
    EXPECT_EQ(labels().back(), "Sampler Filter");
    // The pass is still in the map, since at would throw otherwise; only its touch has ended.
    EXPECT_EQ(session->automationPasses().at(keys + "|" + cutoff.rawValue()).touching, false);
}

TEST_F(SamplerTest, APreviewRecordsOnlyTheValuesThatMovedSinceTheLastOne) {
    const std::string keys = track();
    const auto id = session->devices().addSampler(keys, SamplerPatch{}, false);
    ASSERT_TRUE(id);
    // Tells whether a pass exists for one of the device's parameters. It looks the map up again at
    // each call, so it can be asked before and after a preview.
    const auto pass = [&](const char* key) {
        return session->automationPasses().count(keys + "|" + AutomationParameter::device(*id, key).rawValue()) > 0;
    };
    SamplerPatch bright;
    bright.cutoff = 2000.0;
    session->devices().previewSamplerPatch(*id, bright);
    EXPECT_FALSE(session->devices().samplerPreviews.count(*id)) << "nothing is compared while automation is not recorded";
    EXPECT_FALSE(pass("cutoff"));

    // From here the same preview call as above does record, which shows that the mode and the
    // transport make the difference and not the patch.
    session->automation().setAutomationMode(AutomationMode::latch);
    session->transport().startPlayback();
    play();
    session->devices().previewSamplerPatch(*id, bright);
    // There is no earlier preview to compare with, so the stored default patch is the base: the
    // cutoff moved from 18000 to 2000, while resonance and gain are equal on both sides and get no
    // pass.
    EXPECT_TRUE(pass("cutoff"));
    EXPECT_FALSE(pass("resonance"));
    EXPECT_FALSE(pass("gain"));
    EXPECT_EQ(session->devices().samplerPreviews.at(*id), bright);
    // Returns a copy of the points, so cutoffPoints below is a snapshot that later previews cannot
    // change.
    const auto points = [&](const char* key) {
        return session->automationPasses().at(keys + "|" + AutomationParameter::device(*id, key).rawValue()).points;
    };
    const auto cutoffPoints = points("cutoff");
    ASSERT_FALSE(cutoffPoints.empty());
    play();
    session->devices().previewSamplerPatch(*id, bright);
    EXPECT_EQ(points("cutoff"), cutoffPoints) << "the same patch again records nothing";

    // Against the last preview, not the stored patch: only the resonance moved.
    SamplerPatch sharper = bright;
    // This patch differs from the stored one in cutoff and resonance, but from the last preview in
    // resonance alone. A comparison with the stored patch would record the cutoff again and fail
    // the check on its points.
    sharper.resonance = 0.5;
    play();
    session->devices().previewSamplerPatch(*id, sharper);
    EXPECT_TRUE(pass("resonance"));
    EXPECT_EQ(points("cutoff"), cutoffPoints);
    EXPECT_FALSE(pass("gain"));
    EXPECT_EQ(session->devices().samplerPreviews.at(*id), sharper);
    EXPECT_EQ(patchOf(*id), SamplerPatch{}) << "a preview is not a commit";
}

// 120 BPM: 25 frames a tick. The playhead sits in the middle of bar 3.
TEST_F(SamplerTest, SlicesBecomeOneNotePerSliceFromThePlayheadsBar) {
    struct Note {
        int pitch;
        std::int64_t start, length;
        bool operator==(const Note&) const = default;
    };
    struct Case {
        const char* name;
        int numerator, denominator;
        int root;
        // Frame positions in the source. Each slice's distance from the first one, divided by 25,
        // is its note's start in ticks: with slices at 1000, 13000 and 25000 the notes start at 0,
        // 480 and 960.
        std::vector<std::int64_t> slices;
        // Frame at which the last slice ends. In the first case (37000 - 25000) / 25 gives the
        // last note 480 ticks; 0 stands for no end.
        std::int64_t end;
        // In 4/4 the frame 240000 is tick 9600, and a bar has 3840 ticks, so the playhead is at
        // bar position 2.5 and the clip starts at 2 × 3840 = 7680. In 6/8 the frame 180000 is tick
        // 7200, again 2.5 bars of 2880, which gives 5760.
        std::int64_t playhead; // frames
        std::int64_t clipStart, clipLength;
        std::vector<Note> notes;
    };
    std::vector<Note> high;
    // Ten slices from root 120 would reach 129, and the eight up to 127 are kept. Note 127 still
    // gets its 960 ticks from the ninth slice at 192000, though that slice has no note of its own.
    // The notes end at 7680, which rounds up to three bars of 2880, or 8640.
    for (int i = 0; i < 8; ++i) high.push_back({120 + i, 960 * i, 960});
    const Case cases[] = {
        // Offsets count from the first slice: the first note is on the clip's start.
        {"4/4", 4, 4, 60, {1000, 13000, 25000}, 37000, 240000, 7680, 3840, {{60, 0, 480}, {61, 480, 480}, {62, 960, 480}}},
        // A bar of 6/8 is 2880 ticks; notes past 127 are dropped, the clip rounds up to whole bars.
        {"6/8 high", 6, 8, 120, {0, 24000, 48000, 72000, 96000, 120000, 144000, 168000, 192000, 216000}, 0, 180000,
         5760, 8640, high},
        // No end and no such source: the last note is as short as a note gets, a sixteenth of a beat.
        {"6/8 open end", 6, 8, 60, {0, 24000}, 0, 180000, 5760, 2880, {{60, 0, 960}, {61, 960, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The meter comes first because the clip's start and length are both counted in bars of
        // it.
        ASSERT_TRUE(setMeter(c.numerator, c.denominator));
        const std::string keys = track();
        SamplerPatch patch;
        auto sliced = zone("no-such-source", c.root, 0, 127);
        sliced.slices = c.slices;
        sliced.end = c.end;
        // The sliced zone is deliberately the second one, so the index given to sliceToNotes has
        // to be honoured; taking the first zone would find no slices.
        patch.zones = {zone("@keys", 60, 0, 127), sliced};
        const auto id = session->devices().addSampler(keys, patch, false);
        ASSERT_TRUE(id);
        // The clip is placed from the playhead, so the seek has to come before the slicing.
        session->transportClock().seek(c.playhead);

        session->devices().sliceToNotes(*id, 1);
        EXPECT_EQ(labels().back(), "Slice to Notes");
        const auto& selection = session->selection();
        EXPECT_EQ(selection.trackIDs, (std::set<std::string>{keys}));
        EXPECT_EQ(selection.primaryTrackID, keys);
        // Fatal, because the next line dereferences the first clip id, and an empty set has none.
        ASSERT_EQ(selection.clipIDs.size(), 1u);
        const MidiClip* clip = session->state().midiClip(*selection.clipIDs.begin());
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->id.rfind("clip-", 0), 0u);
        EXPECT_EQ(clip->trackID, keys);
        EXPECT_EQ(clip->startTicks, c.clipStart);
        EXPECT_EQ(clip->lengthTicks, c.clipLength);
        std::vector<Note> notes;
        // The clip refers to its notes through a source id, so they are read from that source and
        // not from the clip.
        for (const auto& note : session->state().midiSource(clip->sourceID)->notes.notes()) {
            notes.push_back({note.pitch, note.start, note.length});
            EXPECT_EQ(note.velocity, 100);
            EXPECT_EQ(note.id.rfind("note-", 0), 0u);
        }
        // Puts the notes in the table's order without relying on how the session stores them. Each
        // slice has its own pitch, so sorting by pitch leaves no ties.
        std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.pitch < b.pitch; });
        EXPECT_EQ(notes, c.notes);

        // A zone without slices, a zone that is not there and a device that is not there do nothing.
        const auto before = steps();
        // Index 0 is the @keys zone, which has no slices. With two zones 2 is just past the end,
        // and -1 must be rejected before it is turned into an unsigned index.
        session->devices().sliceToNotes(*id, 0);
        session->devices().sliceToNotes(*id, 2);
        session->devices().sliceToNotes(*id, -1);
        session->devices().sliceToNotes("gone", 1);
        EXPECT_EQ(steps(), before);
    }
}

// ---------------------------------------------------------------- editor lanes and sampler tracks

TEST_F(SamplerTest, ControllerLanesAreWrittenSortedAndClearedByAnEmptyList) {
    // No clip is open in the editor yet, so there is nowhere to write and the call reports false.
    EXPECT_FALSE(session->notes().setEditorController(1, {{0, 10, 0.0}}, "Mod Wheel"));
    const std::string keys = track();
    openClip(keys, {});
    // The points are given out of time order on purpose. The third number of each belongs to its
    // point and must move with it: the 0.5 stays with the point at tick 0.
    ASSERT_TRUE(session->notes().setEditorController(1, {{960, 90, 0.0}, {0, 10, 0.5}, {480, 50, 0.0}}, "Mod Wheel"));
    EXPECT_EQ(labels().back(), "Mod Wheel");
    EXPECT_EQ(session->notes().editorControllerPoints(1),
              (std::vector<ControllerPoint>{{0, 10, 0.5}, {480, 50, 0.0}, {960, 90, 0.0}}));
    // Lanes are separate per controller number, so writing controller 1 leaves controller 7 empty.
    EXPECT_TRUE(session->notes().editorControllerPoints(7).empty());
    // An empty list is a valid edit that clears the lane, and it returns true like any other
    // write.
    ASSERT_TRUE(session->notes().setEditorController(1, {}, "Clear Mod Wheel"));
    EXPECT_TRUE(session->notes().editorControllerPoints(1).empty());
}

TEST_F(SamplerTest, SendingAudioToASamplerMakesATrackWithOneWholeKeyboardZone) {
    const auto id = session->devices().sendToSampler("audio-source-x", FrameRange{100, 2000}, std::string("Chop"));
    // Fatal, since the id is dereferenced from here on; the notice is printed because it may say
    // why no sampler was made.
    ASSERT_TRUE(id) << noticeText();
    const auto patch = patchOf(*id);
    ASSERT_EQ(patch.zones.size(), 1u);
    const auto& z = patch.zones[0];
    EXPECT_EQ(z.source, "audio-source-x");
    // tie compares the fields by reference with one tuple of expected values. The frame numbers
    // are spelled as 64-bit so that they are compared with the zone's positions without mixing
    // signedness.
    EXPECT_EQ(std::tie(z.root, z.low, z.high, z.start, z.end), std::tuple(60, 0, 127, std::int64_t(100), std::int64_t(2000)));
    const Track* made = session->state().track(device(*id)->trackID);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "Chop");
    EXPECT_EQ(session->selection().primaryTrackID, made->id);
    EXPECT_EQ(session->lowerPanel(), LowerPanel::instrument);
    // Without a range the zone's end stays 0, and without a name the track is called after the
    // device.
    const auto unnamed = session->devices().sendToSampler("audio-source-y", std::nullopt);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(session->state().track(device(*unnamed)->trackID)->name, "Sampler");
    EXPECT_EQ(patchOf(*unnamed).zones[0].end, 0);
}

// ---------------------------------------------------------------- pads

TEST_F(SamplerTest, AKitsPadsComeInBanksOfThePadCount) {
    const std::string keys = track();
    SamplerPatch kit;
    kit.kit = true;
    // Sixteen single-key zones on the keys 36 to 51, one for each pad of the kit.
    for (int pad = 0; pad < 16; ++pad) kit.zones.push_back(zone("pad-source", 36 + pad, 36 + pad, 36 + pad));
    ASSERT_TRUE(session->devices().addSampler(keys, kit, false));
    // A bank starts at its number times the pad count: 4 pads in bank 3 start at pad 12, key 48. A
    // bank running past the kit is filled with the last key: 6 pads in bank 2 give 48 to 51 and
    // then 51 twice more. Bank 9 lies wholly past the end and gives 51 six times.
    struct Case {
        std::int64_t padCount, bank;
        std::vector<int> pitches;
    } cases[] = {
        {4, 0, {36, 37, 38, 39}},
        {4, 3, {48, 49, 50, 51}},
        {6, 0, {36, 37, 38, 39, 40, 41}},
        {6, 2, {48, 49, 50, 51, 51, 51}},
        {5, 1, {40, 41, 42, 43}}, // a count other than 6 is 4
        {6, 9, {51, 51, 51, 51, 51, 51}},
    };
    for (const auto& c : cases) {
        // The count is changed between cases without rebuilding the session, so currentPads has to
        // follow the preference as it stands at the time of the call.
        preferences->set("pref.trackpadPadCount", c.padCount);
        session->devices().setKitPadBank(c.bank);
        const auto pads = session->devices().currentPads();
        std::vector<int> pitches;
        for (const auto& pad : pads) pitches.push_back(pad.pitch);
        EXPECT_EQ(pitches, c.pitches) << c.padCount << " pads, bank " << c.bank;
        ASSERT_FALSE(pads.empty());
        // The index counts within the bank while the name counts within the kit: the last pad of 4
        // in bank 3 has index 3 but is called "Pad 16", since 51 - 35 is 16.
        EXPECT_EQ(pads.back().index, int(pads.size()) - 1);
        EXPECT_EQ(pads.back().name, "Pad " + std::to_string(pads.back().pitch - 35));
    }
}

TEST(TrackpadPadLayout, PadsComeFromSingleKeyZonesThenSlicesElseTheDrumLayout) {
    // The layout does not look up names itself; the caller supplies the function. The "file "
    // prefix shows which names went through it.
    const auto name = [](const std::string& source) { return "file " + source; };
    const auto pitchesAndNames = [](const std::vector<TrackpadPads::Pad>& pads) {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& pad : pads) out.emplace_back(pad.pitch, pad.name);
        return out;
    };
    using List = std::vector<std::pair<int, std::string>>;
    // No patch at all gives the drum layout, which is also the fallback for a patch that offers no
    // pads.
    EXPECT_EQ(pitchesAndNames(TrackpadPads::pads(4, nullptr, name)),
              (List{{36, "Kick"}, {38, "Snare"}, {42, "Closed Hat"}, {46, "Open Hat"}}));
    EXPECT_EQ(TrackpadPads::pads(6, nullptr, name).back().name, "Crash");
    // A count of 0 gives an empty list, so a caller must check before taking the front or back.
    EXPECT_TRUE(TrackpadPads::pads(0, nullptr, name).empty());

    SamplerPatch keys;
    // The zones are out of order so that the sort by root shows: 48 comes before 64. The @keys
    // zone is named "Keys" without asking the name function, and the wide zone offers no pad. Two
    // entries for four pads means that the pair is repeated.
    keys.zones = {zone("b", 64, 64, 64), zone("@keys", 48, 48, 48), zone("wide", 60, 0, 127)};
    EXPECT_EQ(pitchesAndNames(TrackpadPads::pads(4, &keys, name)),
              (List{{48, "Keys"}, {64, "file b"}, {48, "Keys"}, {64, "file b"}}));

    SamplerPatch sliced;
    auto loop = zone("loop", 60, 0, 127);
    // A slice's pitch is the root plus its index, whatever its frame position: slices 0, 1 and 2
    // on root 60 give 60, 61 and 62, and the fourth pad starts over.
    loop.slices = {0, 100, 200};
    sliced.zones = {loop};
    EXPECT_EQ(pitchesAndNames(TrackpadPads::pads(4, &sliced, name)),
              (List{{60, "Slice 1"}, {61, "Slice 2"}, {62, "Slice 3"}, {60, "Slice 1"}}));

    SamplerPatch wideOnly;
    // A patch with a zone can still have nothing to offer: this one is neither on a single key nor
    // sliced, so the drum layout is used.
    wideOnly.zones = {zone("wide", 60, 0, 127)};
    EXPECT_EQ(TrackpadPads::pads(4, &wideOnly, name).front().name, "Kick");
}

// Single-key zones by root, then the first sliced zone's slices, repeated from the first entry.
TEST(TrackpadPadLayout, SixPadsTakeTheKeysThenTheSlicesAndRepeat) {
    const auto name = [](const std::string& source) { return "file " + source; };
    SamplerPatch patch;
    auto loop = zone("loop", 60, 0, 127);
    loop.slices = {0, 10, 20};
    // A second sliced zone, which must add nothing because only the first one's slices are used.
    // If it counted, the sixth pad would be 90 and not a repeat of 38.
    auto later = zone("later", 90, 0, 127);
    later.slices = {0, 10};
    // The single-key zones stand around the sliced one and in falling order, so neither their
    // place before the slices nor their sorting can come from the zone list.
    patch.zones = {zone("e", 40, 40, 40), loop, zone("d", 38, 38, 38), later};
    std::vector<std::pair<int, std::string>> out;
    for (const auto& pad : TrackpadPads::pads(6, &patch, name)) out.emplace_back(pad.pitch, pad.name);
    EXPECT_EQ(out, (std::vector<std::pair<int, std::string>>{
                       {38, "file d"}, {40, "file e"}, {60, "Slice 1"}, {61, "Slice 2"}, {62, "Slice 3"}, {38, "file d"}}));
}

// Pads offer MIDI notes only: slices stop at 127, and a zone rooted outside 0 … 127 offers nothing.
TEST(TrackpadPadLayout, NoPadPlaysAPitchOutsideTheMidiNotes) {
    const auto name = [](const std::string& source) { return source; };
    const auto pitches = [&](const SamplerPatch& patch, int count) {
        std::vector<int> out;
        for (const auto& pad : TrackpadPads::pads(count, &patch, name)) out.push_back(pad.pitch);
        return out;
    };
    SamplerPatch high;
    auto loop = zone("loop", 120, 0, 127);
    // Parentheses matter here: they make sixteen zeros, while braces would make a list of the two
    // numbers 16 and 0. Only the number of slices counts for the pads, so equal positions do no
    // harm.
    loop.slices = std::vector<std::int64_t>(16, 0);
    high.zones = {loop};
    EXPECT_EQ(pitches(high, 6), (std::vector<int>{120, 121, 122, 123, 124, 125}));
    EXPECT_EQ(pitches(high, 8).back(), 127);
    // The full count is still delivered although only the pitches 120 to 127 fit; the rest is
    // filled by repeating.
    EXPECT_EQ(TrackpadPads::pads(16, &high, name).size(), 16u);
    EXPECT_EQ(pitches(high, 16)[8], 120); // eight slices fit: the ninth pad repeats the first

    SamplerPatch outside;
    auto beyond = zone("beyond", 130, 0, 127);
    beyond.slices = {0, 10};
    // -1 and 128 lie just outside the MIDI range on either side, and 130 puts even the first slice
    // beyond it. Only the zone at 50 remains, and it fills all four pads.
    outside.zones = {zone("low", -1, -1, -1), zone("up", 128, 128, 128), beyond, zone("ok", 50, 50, 50)};
    EXPECT_EQ(pitches(outside, 4), (std::vector<int>{50, 50, 50, 50}));
    // Removes the zone at 50, which therefore has to stay last in the list. What is left offers no
    // pad, so the layout falls back to the drums as for an empty choice.
    outside.zones.pop_back();
    EXPECT_EQ(TrackpadPads::pads(4, &outside, name).front().name, "Kick");
}

TEST(SamplerPads, APadsZoneIsItsFirstSingleKeyZoneWithoutSlices) {
    SamplerPatch kit;
    auto sliced = zone("s", 36, 36, 36);
    sliced.slices = {10};
    // Pad 0 is key 36. Zone 0 covers it but spans 30 to 40, zone 1 has slices, and zones 2 and 3
    // both qualify, so the lower index wins.
    kit.zones = {zone("wide", 36, 30, 40), sliced, zone("a", 36, 36, 36), zone("b", 36, 36, 36), zone("c", 38, 38, 38)};
    EXPECT_EQ(Devices::padZone(kit, 0), 2u);
    EXPECT_EQ(Devices::padZone(kit, 2), 4u);
    // Pad 1 is key 37. The wide zone covers that key, but it is not a single-key zone and so does
    // not count as the pad's zone.
    EXPECT_EQ(Devices::padZone(kit, 1), std::nullopt);
}

// ---------------------------------------------------------------- preset files

class SamplerPresetTest : public DocumentFixture {
protected:
    // The helpers below use the session, so it has to exist before a test's body runs.
    void SetUp() override { make(); }
    SamplerPatch patchOf(const std::string& id) const {
        for (const auto& p : session->state().processors.notes())
            if (p.id == id) return session->devices().samplerPatch(p);
        // Reached only when no device has the id. The failure is recorded and a default patch
        // returned, so the test goes on to its own comparisons.
        ADD_FAILURE() << "no device " << id;
        return {};
    }
    // Puts a sampler on a new instrument track and returns the device's id. Fatal assertions are
    // not available in a function that returns a value, so value_or keeps a failed step from
    // dereferencing an empty result.
    std::string sampler(const SamplerPatch& patch) {
        const auto trackID = session->tracks().addTrack(NewTrack::instrument);
        EXPECT_TRUE(trackID) << noticeText();
        const auto id = session->devices().addSampler(trackID.value_or(""), patch, false);
        EXPECT_TRUE(id) << noticeText();
        return id.value_or("");
    }
    QJsonObject readJson(const std::string& file) const {
        QFile in(QString::fromStdString(file));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file;
        return QJsonDocument::fromJson(in.readAll()).object();
    }
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // is complete before anything reads it.
    void writeText(const std::string& file, const std::string& text) const { std::ofstream(file) << text; }
    // Builds a preset file without going through the studio's own saving, so a test can list files
    // that do not exist or paths relative to the preset's folder.
    std::string preset(const std::string& name, const std::string& patch, const std::vector<std::string>& files) {
        QJsonArray list;
        for (const auto& f : files) list.append(QString::fromStdString(f));
        const QJsonObject object{{"format", "quorl.sampler"}, {"version", 1}, {"name", QString::fromStdString(name)},
                                 {"patch", QString::fromStdString(patch)}, {"files", list}};
        const std::string file = path(name + ".quorlsampler");
        writeText(file, QJsonDocument(object).toJson().toStdString());
        return file;
    }
    std::size_t steps() const { return session->history().size(); }
};

TEST_F(SamplerPresetTest, SavingListsEachFileOnceAndPointsTheZonesAtIt) {
    const std::string a = writeWav("a.wav", 1, 48000, 4800);
    const std::string b = writeWav("b.wav", 1, 48000, 4800);
    const auto sourceA = session->importSource(a);
    const auto sourceB = session->importSource(b);
    ASSERT_TRUE(sourceA && sourceB);
    SamplerPatch patch;
    patch.cutoff = 900.0;
    // The first and third zones share a source and must end up with the same file entry. The last
    // two have no file to list, so their sources are written unchanged.
    patch.zones = {zone(*sourceA, 36, 36, 36), zone(*sourceB, 37, 37, 37), zone(*sourceA, 38, 38, 38),
                   zone("@keys", 60, 60, 60), zone("not-in-project", 61, 61, 61)};
    const std::string id = sampler(patch);

    const std::string file = path("Warm Pad.quorlsampler");
    // Saving a preset writes a file and does not alter the project, so the history must not grow.
    const auto before = steps();
    session->devices().saveSamplerPreset(id, file);
    EXPECT_EQ(noticeText(), "Saved preset “Warm Pad”");
    EXPECT_EQ(session->notice()->tone, Tone::success);
    EXPECT_EQ(steps(), before);

    const QJsonObject saved = readJson(file);
    EXPECT_EQ(saved.value("format").toString(), "quorl.sampler");
    EXPECT_EQ(saved.value("version").toInt(), 1);
    EXPECT_EQ(saved.value("name").toString(), "Warm Pad");
    // The list follows the first use of each file. Its positions are what "#0" and "#1" in the
    // saved patch refer to, so the order of the list and the numbers belong together.
    EXPECT_EQ(saved.value("files").toArray(), (QJsonArray{QString::fromStdString(a), QString::fromStdString(b)}));
    const auto stored = SamplerPatch::fromText(saved.value("patch").toString().toStdString());
    ASSERT_TRUE(stored);
    std::vector<std::string> sources;
    for (const auto& z : stored->zones) sources.push_back(z.source);
    EXPECT_EQ(sources, (std::vector<std::string>{"#0", "#1", "#0", "@keys", "not-in-project"}));
    EXPECT_EQ(stored->cutoff, 900.0);
    EXPECT_EQ(patchOf(id).zones[0].source, *sourceA) << "the project keeps its own ids";
    // Sorted members, paths written as they are.
    std::ifstream in(file);
    // The raw text is needed here, because a parsed QJsonObject no longer shows the order in which
    // members were written.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_LT(text.find("\"files\""), text.find("\"format\""));
    EXPECT_LT(text.find("\"patch\""), text.find("\"version\""));
    EXPECT_NE(text.find(a), std::string::npos);

    // Loaded into another sampler, the same files give the same sources back.
    const std::string other = sampler(SamplerPatch{});
    session->devices().loadSamplerPreset(file, other);
    EXPECT_EQ(session->history().back().label, "Load Preset “Warm Pad”");
    // Besides the name, the loaded patch must equal the original down to the source ids. Files
    // already in the project are therefore matched to their existing sources, not given new ones.
    SamplerPatch named = patch;
    named.presetName = "Warm Pad";
    EXPECT_EQ(patchOf(other), named);
}

// The device keeps the name of the preset loaded into it with its patch: through edits, a
// save and a reopen of the project. A preset saved from it takes the new file's name.
TEST_F(SamplerPresetTest, ALoadedPresetsNameStaysWithTheDeviceThroughSaveAndReopen) {
    const std::string a = writeWav("a.wav", 1, 48000, 4800);
    const auto source = session->importSource(a);
    ASSERT_TRUE(source);
    SamplerPatch patch;
    patch.zones = {zone(*source, 36, 36, 36)};
    const std::string id = sampler(patch);
    // The name contains ';', which separates keys in the patch text, and a '%'. It comes back
    // whole only if the text has a way to hold both.
    const std::string file = path("Warm; 100% Pad.quorlsampler");
    session->devices().saveSamplerPreset(id, file);
    session->devices().loadSamplerPreset(file, id);
    EXPECT_EQ(patchOf(id).presetName, "Warm; 100% Pad");
    // The edit starts from the device's current patch, which carries the preset's name; one built
    // from scratch would have none to keep.
    SamplerPatch edited = patchOf(id);
    edited.cutoff = 700.0;
    session->devices().setSamplerPatch(id, edited, "Cutoff");
    EXPECT_EQ(patchOf(id).presetName, "Warm; 100% Pad") << "an edit keeps the name";

    const std::string package = path("Song.quorl");
    ASSERT_TRUE(session->write(package));
    // Replaces the session after the project is written, so what patchOf finds next must have come
    // from the package. The device's id has to survive as well, since the old one is used for the
    // lookup.
    make();
    session->openNow(package);
    const SamplerPatch reopened = patchOf(id);
    EXPECT_EQ(reopened.presetName, "Warm; 100% Pad");
    EXPECT_EQ(reopened.cutoff, 700.0);
    ASSERT_EQ(reopened.zones.size(), 1u);

    const std::string copy = path("Copy.quorlsampler");
    session->devices().saveSamplerPreset(id, copy);
    // The name is left out of the saved patch text, so the file cannot hold two names that
    // disagree. Loading it below then gives "Copy" and not the earlier name.
    const auto stored = SamplerPatch::fromText(readJson(copy).value("patch").toString().toStdString());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->presetName, std::nullopt) << "the file's own name is the preset's";
    const std::string other = sampler(SamplerPatch{});
    session->devices().loadSamplerPreset(copy, other);
    EXPECT_EQ(patchOf(other).presetName, "Copy");
}

TEST_F(SamplerPresetTest, AFailedSaveLeavesTheFileAndSaysWhy) {
    const std::string id = sampler(SamplerPatch{});
    // The parent folder does not exist, and saving must fail without creating it.
    session->devices().saveSamplerPreset(id, path("no-folder/Pad.quorlsampler"));
    EXPECT_EQ(noticeText().rfind("Couldn't save the preset: ", 0), 0u) << noticeText();
    // The notice has to be longer than its fixed beginning, which means that some reason follows
    // it.
    EXPECT_GT(noticeText().size(), std::string("Couldn't save the preset: ").size());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_FALSE(std::filesystem::exists(path("no-folder")));

    // A folder in the way is left as it was.
    std::filesystem::create_directories(path("Pad.quorlsampler/inside"));
    // Replaces the earlier warning, which begins with the same words and would otherwise let the
    // next check pass on its own.
    session->show("none", Tone::info);
    session->devices().saveSamplerPreset(id, path("Pad.quorlsampler"));
    EXPECT_EQ(noticeText().rfind("Couldn't save the preset: ", 0), 0u) << noticeText();
    // The inner folder is checked, not just the outer one, so clearing the folder to make room for
    // the file would show.
    EXPECT_TRUE(std::filesystem::is_directory(path("Pad.quorlsampler/inside")));

    session->devices().saveSamplerPreset("gone", path("Gone.quorlsampler"));
    EXPECT_FALSE(std::filesystem::exists(path("Gone.quorlsampler")));
}

TEST_F(SamplerPresetTest, LoadingDropsTheZonesOfMissingFilesAndNamesTheFirstThree) {
    std::filesystem::create_directory(path("Drums"));
    const std::string kick = writeWav("Drums/kick.wav", 1, 48000, 4800);
    const std::string snare = writeWav("snare.wav", 1, 48000, 4800);
    // Eight zones refer to six files by position, with #2 used twice, and the last one uses @keys,
    // which needs no file.
    const std::string patchText = SamplerPatch{}.text() +
                                  ";zone=src:#0|root:36|lo:36|hi:36;zone=src:#1|root:37|lo:37|hi:37"
                                  ";zone=src:#2|root:38|lo:38|hi:38;zone=src:#3|root:39|lo:39|hi:39"
                                  ";zone=src:#4|root:40|lo:40|hi:40;zone=src:#5|root:41|lo:41|hi:41"
                                  ";zone=src:#2|root:42|lo:42|hi:42;zone=src:@keys|root:60";
    struct Case {
        const char* name;
        std::vector<std::string> files;
        // In the first case the files #2 to #5 are missing. #2 is used by two zones, so five of
        // the eight go and three stay. In the second case only #2 is missing, which takes two
        // zones and leaves six.
        std::size_t zones;
        // The notice counts files and not zones, hence 4 for the five zones lost, and names at
        // most three of them without their folders. A folder listed as a file, "Drums" here,
        // counts as missing.
        const char* notice;
    } cases[] = {
        {"Kit", {"Drums/kick.wav", snare, "gone1.wav", "/nowhere/gone2.wav", "gone3.wav", "gone4.wav"}, 3,
         "Loaded “Kit” without 4 missing files: gone1.wav, gone2.wav, gone3.wav"},
        {"Half Kit", {"Drums/kick.wav", snare, "Drums", kick, snare, kick}, 6,
         "Loaded “Half Kit” without 1 missing file: Drums"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = sampler(SamplerPatch{});
        session->devices().loadSamplerPreset(preset(c.name, patchText, c.files), id);
        EXPECT_EQ(session->history().back().label, std::string("Load Preset “") + c.name + "”");
        EXPECT_EQ(noticeText(), c.notice);
        EXPECT_EQ(session->notice()->tone, Tone::warning);
        const auto loaded = patchOf(id);
        ASSERT_EQ(loaded.zones.size(), c.zones);
        // This file is listed as "Drums/kick.wav" in both cases, but the source holds the full
        // path.
        EXPECT_EQ(session->state().source(loaded.zones[0].source)->path, kick) << "relative to the preset's folder";
        EXPECT_EQ(session->state().source(loaded.zones[1].source)->path, snare);
        EXPECT_EQ(loaded.zones.back().source, "@keys");
    }
}

TEST_F(SamplerPresetTest, AFileThatIsNotAPresetChangesNothing) {
    const std::string id = sampler(SamplerPatch{});
    const std::string good = SamplerPatch{}.text();
    // Builds a preset text in which one property at a time can be made wrong. The files flag
    // leaves the member out entirely, which is different from an empty list.
    const auto object = [&](const char* format, const char* patch, bool files, int version) {
        QJsonObject o{{"format", format}, {"version", version}, {"name", "P"}, {"patch", patch}};
        if (files) o.insert("files", QJsonArray{});
        return QJsonDocument(o).toJson().toStdString();
    };
    struct Case {
        const char* name;
        std::string text;
        // Tells whether the preset should load. The version has to be a number: the text "1" is
        // refused, while the number 2 loads as long as its patch can be read.
        bool reads;
    } cases[] = {
        {"not json", "v=1;mode=poly", false},
        {"other format", object("other.sampler", good.c_str(), true, 1), false},
        {"no files", object("quorl.sampler", good.c_str(), false, 1), false},
        {"not a patch", object("quorl.sampler", "v=1;mode=loud", true, 1), false},
        {"version as text", R"({"format":"quorl.sampler","version":"1","name":"P","patch":"v=1","files":[]})", false},
        {"a later version", object("quorl.sampler", "v=1;glide=0.5", true, 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("case.quorlsampler");
        writeText(file, c.text);
        // Each case starts from a neutral notice, so that the message of the case before cannot
        // satisfy the check.
        session->show("none", Tone::info);
        const auto before = steps();
        session->devices().loadSamplerPreset(file, id);
        if (c.reads) {
            // Loading is a single step in the history, so one undo takes the whole preset back.
            EXPECT_EQ(steps(), before + 1);
            EXPECT_EQ(patchOf(id).glide, 0.5);
        } else {
            EXPECT_EQ(noticeText(), "That isn't a sampler preset Quorl can read");
            EXPECT_EQ(session->notice()->tone, Tone::warning);
            EXPECT_EQ(steps(), before);
        }
    }
    // A file that is not there gets the same answer as one that cannot be read.
    session->devices().loadSamplerPreset(path("absent.quorlsampler"), id);
    EXPECT_EQ(noticeText(), "That isn't a sampler preset Quorl can read");
}

// The preset menu lists the folder the way a file browser shows it; other files and other
// spellings of the extension stay out.
TEST(SamplerPresetFolder, PresetsInTheMusicFolderAreListedInFileBrowserOrder) {
    QTemporaryDir home;
    // The environment belongs to the whole process, so the old values are kept and put back at the
    // end for the tests that run after this one.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    // The folder is worked out from the environment, so both variables are set before the first
    // call of folder. The temporary home is deleted when the object goes out of scope.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8()); // no user-dirs file: the home's "Music"
    const std::filesystem::path folder = SamplerPresets::folder();
    EXPECT_EQ(folder, std::filesystem::path(home.path().toStdString()) / "Music" / "Quorl" / "Sampler Presets");
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "made on first read";
    // The order ignores case and compares digits as numbers: A2 comes before a10 because 2 is less
    // than 10, where a plain byte comparison of the lowercase names would put a10 first. The
    // uppercase extension and the text file must not appear.
    for (const char* name : {"b.quorlsampler", "a10.quorlsampler", "A2.quorlsampler", "c.QUORLSAMPLER", "d.txt"})
        std::ofstream(folder / name) << "{}";
    std::filesystem::create_directories(folder / "deeper");
    // This has the right extension but lies one level down, which shows that the listing does not
    // go into subfolders.
    std::ofstream(folder / "deeper" / "e.quorlsampler") << "{}";
    std::vector<std::string> names;
    for (const auto& file : SamplerPresets::saved()) names.push_back(file.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"A2.quorlsampler", "a10.quorlsampler", "b.quorlsampler"}));
    qputenv("HOME", oldHome);
    // qgetenv gives an empty value for a variable that was not set, so in that case the variable
    // is removed again and not left behind as an empty one.
    if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
