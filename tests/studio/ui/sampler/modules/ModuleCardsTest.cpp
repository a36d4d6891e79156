// The module cards: their value texts and roundings as tables (also under a locale with a
// decimal comma), then every card on a real session with one sampler, driven through its
// knobs' change and commit and its menus, the patch read back and the history's labels.
#include "tests/studio/ui/sampler/modules/SamplerCardsFixture.h"

#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/sampler/modules/AmpFilterModules.h"
#include "studio/ui/sampler/modules/EnvelopeEditor.h"
#include "studio/ui/sampler/modules/LfoModules.h"
#include "studio/ui/sampler/modules/SamplerCards.h"
#include "studio/ui/sampler/modules/SamplerModule.h"
#include "studio/ui/sampler/modules/SamplerTexts.h"
#include "studio/ui/sampler/modules/VoiceEnvelopeModules.h"
#include "studio/ui/sampler/modules/ZoneModule.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDir>
#include <QImage>

#include <clocale>
#include <memory>

namespace modulecardstest {

using namespace quorl::studio;
using Zone = SamplerPatch::Zone;

// A finished text with the one expected. The text is formatted when the row is built, not when it
// is compared.
struct TextCase {
    const char* what;
    std::string text;
    std::string expected;
};

// A function and not a constant, so every call formats the texts anew under the locale of that
// moment. The locale test depends on this.
std::vector<TextCase> textCases() {
    namespace T = SamplerTexts;
    // Pan rounds before it picks a side: -0.004 reads "C" and 0.005 reads "R1". Seconds and cutoff
    // pick their unit first, so 999.6 gives "1000 Hz". Decibels use the true minus sign and leave
    // 0 bare, while octaves use a hyphen and write "+0.0".
    return {
        {"tune", SamplerFormat::semitones(T::hundredths(3.456)), "+3.46 st"},
        {"level", T::decibels(-6.04), "\u22126.0 dB"},
        {"level at 0", T::decibels(0), "0.0 dB"},
        {"output", T::decibels(T::tenths(3.27)), "+3.3 dB"},
        {"pan left", T::pan(-0.25), "L25"},
        {"pan centre", T::pan(-0.004), "C"},
        {"pan right", T::pan(0.005), "R1"},
        {"pan full", T::pan(1), "R100"},
        {"x-fade", SamplerFormat::seconds(0.25), "250 ms"},
        {"cutoff below", T::cutoff(999.6), "1000 Hz"},
        {"cutoff at", T::cutoff(1000), "1.0 kHz"},
        {"cutoff default", T::cutoff(18000), "18.0 kHz"},
        {"voices", T::integer(10.5), "11"},
        {"glide", SamplerFormat::seconds(0.9996), "1000 ms"},
        {"vel to cut", T::octaves(-1.5), "-1.5 oct"},
        {"vel to cut centre", T::octaves(0), "+0.0 oct"},
        {"rate below ten", T::rate(9.999), "10.00 Hz"},
        {"rate ten", T::rate(10), "10.0 Hz"},
        {"rate top", T::rate(30), "30.0 Hz"},
        {"amount", T::percent(0.333), "33%"},
        {"sync 14", T::division(14), "1/8 triplet"},
        {"sync -3", T::division(-3), "Free"},
        {"sync 3", T::division(3), "1/4"},
    };
}

TEST(SamplerTexts, ValueTextsAndRoundings) {
    for (const auto& k : textCases()) EXPECT_EQ(k.text, k.expected) << k.what;
    // Seconds become frames at 48000 a second: 0.25 s is 12000. The next case comes to about 4.8
    // frames and must give 4.
    EXPECT_EQ(SamplerTexts::crossfadeFrames(0.25), 12000);
    EXPECT_EQ(SamplerTexts::crossfadeFrames(0.0000999), 4) << "truncated";
    EXPECT_DOUBLE_EQ(SamplerTexts::tenths(-6.04), -6.0);
    EXPECT_DOUBLE_EQ(SamplerTexts::tenths(2.96), 3.0);
    EXPECT_DOUBLE_EQ(SamplerTexts::whole(-2.5), -3) << "halves away from zero";
    // On a logarithmic taper the middle is the geometric mean of the ends: the square root of 20 *
    // 20000, about 632.46.
    EXPECT_NEAR(knobValueAtTravel(0.5, {20, 20000}, KnobTaper::log), 632.46, 0.01) << "the cutoff's half travel";
}

TEST(SamplerTexts, NoDecimalCommaUnderAGermanLocale) {
    // Passing null only asks for the current locale. The name is copied at once because a later
    // setlocale() call may overwrite the text it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Systems spell the name in two ways, so both are tried. A failed call leaves the locale as it
    // was, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE locale installed here";
    // Only the formatting runs under the German locale. The old one is back before the first
    // check, so a failing check cannot carry the comma into other tests.
    const auto cases = textCases();
    std::setlocale(LC_ALL, before.c_str());
    for (const auto& k : cases) EXPECT_EQ(k.text, k.expected) << k.what;
}

// Every card on the fixture's sampler, its patch presented after every change.
class ModuleCardsTest : public SamplerCardsFixture {
protected:
    // The order matters: the patch is set first, then the cards are made, then the present hook is
    // installed, and show() at the end gives the cards their first patch.
    ModuleCardsTest() {
        SamplerPatch patch;
        Zone a;
        a.source = "@keys";
        a.low = 36;
        a.high = 72;
        patch.zones = {a};
        setPatch(patch);
        // The cards are made in the order of the enum, so a kind's number is its index in the
        // list. card() and knob() rely on this.
        for (int k = 0; k < 8; ++k) cards.push_back(makeSamplerCard(SamplerCardKind(k), host()));
        present = [this](const SamplerPatch& p, int index) {
            for (auto& card : cards) card.content->present(p, index);
        };
        show();
    }
    ~ModuleCardsTest() override {
        // The hook loops over the cards, so it is cleared before their frames are deleted.
        present = nullptr;
        for (auto& card : cards) delete card.frame;
    }
    // Gives null when the card at that place is not of the type asked for.
    template <class T> T* card(SamplerCardKind kind) { return dynamic_cast<T*>(cards[std::size_t(kind)].content); }
    // A missing knob is reported here and returned as null, so callers that loop over many knobs
    // check the result and move on.
    Knob* knob(SamplerCardKind kind, const char* title) {
        Knob* k = cards[std::size_t(kind)].content->knob(QString::fromUtf8(title));
        EXPECT_NE(k, nullptr) << title;
        return k;
    }
    // Reads the committed patch and not a draft. at(0) throws when the patch has no zone.
    Zone zone() const { return committed().zones.at(0); }

    std::vector<SamplerCard> cards;
};

// One row: the knob to move, the value to give it, the history label expected, how to read the
// field back, and the value that should be stored.
struct KnobCase {
    SamplerCardKind card;
    const char* title;
    double value;
    const char* label;
    std::function<double(const SamplerPatch&)> stored;
    double expected;
};

TEST_F(ModuleCardsTest, EachKnobWritesItsFieldAndCommitsItsLabel) {
    using K = SamplerCardKind;
    // Makes a reader for one field of the first zone. Converting to double lets whole-number
    // fields such as the root share the table with the others.
    const auto z = [](auto field) { return [field](const SamplerPatch& p) { return double(p.zones.at(0).*field); }; };
    // Many inputs fall between steps to show the rounding that is stored: 61.6 gives root 62,
    // 3.456 gives 3.46, 10.5 voices give 11. The LFO amount keeps its 0.333, and the crossfade of
    // 0.25 s is stored as 12000 frames.
    const KnobCase cases[] = {
        {K::zone, "Root", 61.6, "Root Key", z(&Zone::root), 62},
        {K::zone, "Tune", 3.456, "Tune", z(&Zone::tune), 3.46},
        {K::zone, "Level", -6.04, "Zone Level", z(&Zone::gain), -6.0},
        {K::zone, "Pan", -0.254, "Zone Pan", z(&Zone::pan), -0.25},
        {K::zone, "X-fade", 0.25, "Loop Crossfade", z(&Zone::crossfade), 12000},
        {K::amp, "Velocity", 0.5, "Velocity to Level", [](const SamplerPatch& p) { return p.velocityToAmp; }, 0.5},
        {K::amp, "Output", 3.27, "Output Level", [](const SamplerPatch& p) { return p.gain; }, 3.3},
        {K::filter, "Cutoff", 1000, "Cutoff", [](const SamplerPatch& p) { return p.cutoff; }, 1000},
        {K::voice, "Voices", 10.5, "Voices", [](const SamplerPatch& p) { return double(p.voices); }, 11},
        {K::voice, "Vel\u2192Cut", -1.5, "Velocity to Cutoff", [](const SamplerPatch& p) { return p.velocityToCutoff; }, -1.5},
        {K::filterEnvelope, "Amount", 2.96, "Filter Envelope Amount", [](const SamplerPatch& p) { return p.filterEnvelopeAmount; }, 3.0},
        {K::lfo, "Amount", 0.333, "LFO Amount", [](const SamplerPatch& p) { return p.lfoAmount; }, 0.333},
        {K::lfo, "Rate", 12.5, "LFO Rate", [](const SamplerPatch& p) { return p.lfoRate; }, 12.5},
        {K::lfo2, "Delay", 0.5, "LFO 2 Delay", [](const SamplerPatch& p) { return p.lfo2Delay; }, 0.5},
    };
    for (const auto& k : cases) {
        Knob* control = knob(k.card, k.title);
        if (!control) continue;
        const auto before = steps().size();
        // The value is turned into travel and back by the knob's own taper, so the check after it
        // allows a tiny error.
        control->setTravel(control->travel(k.value)); // one change and the commit, as assistive technology does
        EXPECT_NEAR(k.stored(committed()), k.expected, 1e-9) << k.title;
        // Exactly one step per change. It is asserted because the label is then read from the last
        // step.
        ASSERT_EQ(steps().size(), before + 1) << k.title;
        EXPECT_EQ(steps().back(), k.label) << k.title;
        // The crossfade is stored in frames and shown in seconds.
        const double shows = std::string(k.title) == "X-fade" ? k.expected / 48000 : k.expected;
        // Checked as well as the patch: after the commit the knob must show the rounded value, not
        // the one it was given. For the crossfade, 12000 / 48000 is 0.25.
        EXPECT_NEAR(control->value(), shows, 1e-6) << k.title << ": the knob shows what was stored";
    }
}

TEST_F(ModuleCardsTest, ADragPreviewsEveryStepAndCommitsOnce) {
    auto& frame = *cards[std::size_t(SamplerCardKind::zone)].frame;
    frame.resize(281, 240);
    frame.show();
    // The card needs its size and layout before the centre of the knob is worked out, so the
    // pending events run first.
    QCoreApplication::processEvents();
    Knob* tune = knob(SamplerCardKind::zone, "Tune");
    QWidget* surface = tune->surface();
    const QPointF at(surface->width() / 2.0, surface->height() / 2.0);
    // A mouse event names both the button that caused it and the buttons held. A move has no
    // causing button but the left one held, and a release has it the other way round.
    const auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent event(type, p, surface->mapToGlobal(p), b, bs, {});
        QCoreApplication::sendEvent(surface, &event);
    };
    const auto before = steps().size();
    const int previewsBefore = previews;
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Four moves, at 5, 10, 15 and 20 points up. The check asks for at least three previews, which
    // leaves room for one move that previews nothing.
    for (int dy = 5; dy <= 20; dy += 5) send(QEvent::MouseMove, at - QPointF(0, dy), Qt::NoButton, Qt::LeftButton);
    EXPECT_GE(previews - previewsBefore, 3) << "every step previews";
    EXPECT_EQ(steps().size(), before) << "nothing recorded while dragging";
    // Let go at the last position, so the release adds no travel and only commits.
    send(QEvent::MouseButtonRelease, at - QPointF(0, 20), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(steps().size(), before + 1);
    EXPECT_EQ(steps().back(), "Tune");
    EXPECT_NE(zone().tune, 0.0);
}

TEST_F(ModuleCardsTest, VelocityBoundsCannotCrossAndInapplicableControlsDim) {
    Knob* low = knob(SamplerCardKind::zone, "Vel Lo");
    Knob* high = knob(SamplerCardKind::zone, "Vel Hi");
    high->setTravel(high->travel(90));
    // With the high bound at 90, asking for 100 stores 90. The high bound is then asked down to 10
    // and stops at the low bound, so both end at 90.
    low->setTravel(low->travel(100));
    EXPECT_EQ(zone().velocityLow, 90) << "held at the high bound";
    high->setTravel(high->travel(10));
    EXPECT_EQ(zone().velocityHigh, 90) << "held at the low bound";
    EXPECT_EQ(steps().back(), "Velocity Range");

    // The starting patch has no forward loop, is polyphonic and has its filter off, and each of
    // these dims the control it concerns.
    EXPECT_FALSE(knob(SamplerCardKind::zone, "X-fade")->isEnabled()) << "no forward loop";
    EXPECT_FALSE(knob(SamplerCardKind::voice, "Glide")->isEnabled()) << "poly";
    EXPECT_FALSE(card<FilterModule>(SamplerCardKind::filter)->knobRow()->isEnabled()) << "filter off";
    EXPECT_FALSE(cards[std::size_t(SamplerCardKind::filterEnvelope)].content->isEnabled());
    // All three conditions change in one patch, and the same four controls must then come back.
    SamplerPatch patch = committed();
    patch.mode = SamplerPatch::PlayMode::mono;
    patch.filter = SamplerPatch::FilterType::lp;
    patch.zones[0].loop = SamplerPatch::LoopMode::fwd;
    setPatch(patch);
    EXPECT_TRUE(knob(SamplerCardKind::zone, "X-fade")->isEnabled());
    EXPECT_TRUE(knob(SamplerCardKind::voice, "Glide")->isEnabled());
    EXPECT_TRUE(card<FilterModule>(SamplerCardKind::filter)->knobRow()->isEnabled());
    EXPECT_TRUE(cards[std::size_t(SamplerCardKind::filterEnvelope)].content->isEnabled());
    // The loop is still forward here, so it is the slices alone that switch the crossfade off
    // again, and the key menu with it.
    patch.zones[0].slices = {0, 1000};
    setPatch(patch);
    EXPECT_FALSE(knob(SamplerCardKind::zone, "X-fade")->isEnabled()) << "slices";
    EXPECT_FALSE(card<ZoneModule>(SamplerCardKind::zone)->keyMenu()->isEnabled());
}

TEST_F(ModuleCardsTest, TheKeyMenuOnTheModel) {
    auto* zoneCard = card<ZoneModule>(SamplerCardKind::zone);
    KeyMenu* keys = zoneCard->keyMenu();
    EXPECT_EQ(keys->button()->accessibleName(), "Zone keys and pitch");
    // A menu is built for each use, because its titles, its check mark and its enabled entries
    // depend on the zone at that moment.
    auto menu = keys->buildMenu();
    // The zone's root was never set, so the menu names the default root, C4. Mapping counts from
    // C2, which is key 36.
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Pitch", "Transposes across its keys", "Same pitch on every key",
                                                       "---", "Only Its Root Key (C4)",
                                                       "Every Zone on Its Own Key (from C2)"}));
    EXPECT_TRUE(item(*menu, "Transposes across its keys")->isChecked());
    item(*menu, "Same pitch on every key")->trigger();
    EXPECT_EQ(steps().back(), "Fixed Pitch");
    EXPECT_EQ(keys->caption(), "Fixed");
    EXPECT_EQ(keys->button()->symbol(), "pin.fill");
    item(*keys->buildMenu(), "Transposes across its keys")->trigger();
    EXPECT_EQ(steps().back(), "Transpose");
    EXPECT_EQ(keys->button()->symbol(), "arrow.up.and.down");

    item(*keys->buildMenu(), "Only Its Root Key (C4)")->trigger();
    EXPECT_EQ(steps().back(), "Zone Keys");
    EXPECT_EQ(keys->caption(), "1 Key");
    auto one = keys->buildMenu();
    // Once the zone is down to its root key, the entry has another title and cannot be chosen, so
    // it has to be looked up by the new text.
    QAction* already = item(*one, "Only C4 (it already is)");
    ASSERT_TRUE(already);
    EXPECT_FALSE(already->isEnabled());

    // Zones A, B (root 37, two slices) and C mapped from C2.
    SamplerPatch patch = committed();
    // The sliced zone is placed in the middle, where it can be seen to affect the key of the zone
    // after it.
    Zone b = patch.zones[0];
    b.root = 37;
    b.slices = {0, 5000};
    patch.zones = {patch.zones[0], b, patch.zones[0]};
    setPatch(patch);
    // The first zone gets key 36. The sliced one has its two slices on keys 37 and 38 and is not
    // changed, so the last zone goes to 39 and not to 38.
    item(*keys->buildMenu(), "Every Zone on Its Own Key (from C2)")->trigger();
    EXPECT_EQ(steps().back(), "Map Zones to Keys");
    const auto mapped = committed().zones;
    EXPECT_EQ((std::vector<int>{mapped[0].root, mapped[0].low, mapped[0].high}), (std::vector<int>{36, 36, 36}));
    EXPECT_EQ((std::vector<int>{mapped[2].root, mapped[2].low, mapped[2].high}), (std::vector<int>{39, 39, 39}));
    EXPECT_TRUE(mapped[0].fixedPitch);
    // The whole zone is compared, so a change to its range, pitch mode or slices would show as
    // well.
    EXPECT_EQ(mapped[1], b) << "the sliced zone stays";
}

TEST_F(ModuleCardsTest, GroupMenusAndTheEmptyCard) {
    auto* zoneCard = card<ZoneModule>(SamplerCardKind::zone);
    auto menu = zoneCard->groupMenu()->buildMenu();
    EXPECT_EQ(titles(*menu).front(), "Off");
    EXPECT_EQ(titles(*menu).back(), "Group 8");
    item(*menu, "Group 3")->trigger();
    EXPECT_EQ(steps().back(), "Round-Robin Group");
    EXPECT_EQ(zone().group, 3);
    EXPECT_EQ(zoneCard->groupMenu()->button()->text(), "3");
    EXPECT_EQ(zoneCard->groupMenu()->button()->color(), host().color);
    // The whole list of labels is kept, not just its length, so the check also covers a last step
    // that was replaced.
    const auto before = steps();
    item(*zoneCard->groupMenu()->buildMenu(), "Group 3")->trigger();
    EXPECT_EQ(steps(), before) << "the current value again records nothing";
    item(*zoneCard->chokeMenu()->buildMenu(), "Choke 2")->trigger();
    EXPECT_EQ(steps().back(), "Choke Group");
    // Choosing "Off" after the choke edit shows that the group menu still follows its own field.
    item(*zoneCard->groupMenu()->buildMenu(), "Off")->trigger();
    EXPECT_EQ(zoneCard->groupMenu()->button()->text(), "Off");

    // A patch without zones leaves the card nothing to edit, so it must show its empty state.
    // zone() cannot be used from here on.
    setPatch(SamplerPatch{});
    EXPECT_TRUE(zoneCard->showsEmpty());
}

TEST_F(ModuleCardsTest, FilterTypeVoiceGroupsAndEnvelopeNotes) {
    auto* filter = card<FilterModule>(SamplerCardKind::filter);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(filter->accessory());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Filter type");
    EXPECT_EQ(accessible->text(QAccessible::Value), "Off");
    // Six children, the same number as the titles in the visible menu, so both ways in offer every
    // filter type.
    EXPECT_EQ(accessible->childCount(), 6);
    auto menu = filter->accessory()->buildMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Off", "Low-pass 12", "Low-pass 24", "Band-pass", "High-pass", "Notch"}));
    item(*menu, "Low-pass 24")->trigger();
    EXPECT_EQ(steps().back(), "Filter Type");
    EXPECT_EQ(committed().filter, SamplerPatch::FilterType::lp24);
    EXPECT_EQ(filter->accessory()->text(), "Low-pass 24");
    EXPECT_TRUE(filter->knobRow()->isEnabled());

    auto* voice = card<VoiceModule>(SamplerCardKind::voice);
    // Segment 1 is Random. The first click records the mode, and the second finds it already set.
    voice->groups()->segments()[1]->click();
    EXPECT_EQ(steps().back(), "Round-Robin Mode");
    const auto before = steps();
    voice->groups()->segments()[1]->click();
    EXPECT_EQ(steps(), before) << "Random again records nothing";

    auto* mod = card<EnvelopeModule>(SamplerCardKind::modEnvelope);
    EXPECT_EQ(mod->note(), "Route it in the matrix \u2192 (e.g. pitch for a kick drop)");
    SamplerPatch patch = committed();
    // The amount is 0, yet the note changes: it looks for a row that uses the envelope, not for
    // how strongly that row acts.
    patch.modulations = {{SamplerPatch::ModSource::env, SamplerPatch::ModTarget::pitch, 0.0}};
    setPatch(patch);
    EXPECT_EQ(mod->note(), "Routed in the matrix");
}

TEST_F(ModuleCardsTest, LfoShapesSyncAndTarget) {
    auto* lfo = card<LfoModule>(SamplerCardKind::lfo);
    auto* lfo2 = card<LfoModule>(SamplerCardKind::lfo2);
    EXPECT_FALSE(lfo2->accessory()) << "LFO 2 has no destination";
    EXPECT_FALSE(lfo2->knob("Amount"));
    lfo2->shapeButton(SamplerPatch::LfoShape::saw)->click();
    EXPECT_EQ(steps().back(), "LFO 2 Shape");
    EXPECT_EQ(committed().lfo2Shape, SamplerPatch::LfoShape::saw);
    EXPECT_TRUE(lfo2->shapeButton(SamplerPatch::LfoShape::saw)->chosen());
    // Both cards are of the same class, so this checks that the second one writes its own fields
    // and leaves the first one's alone.
    EXPECT_EQ(committed().lfoShape, SamplerPatch::LfoShape::sine) << "the LFO card is not affected";

    // The rate control has two faces: a knob while free, and a pill with the division while
    // synced.
    EXPECT_TRUE(lfo->rate()->showsKnob());
    auto menu = lfo->rate()->buildMenu();
    EXPECT_EQ(titles(*menu).front(), "Free (Hz)");
    // "Free (Hz)" and ten divisions.
    EXPECT_EQ(titles(*menu).size(), 11u);
    item(*menu, "Sync 1/4")->trigger();
    EXPECT_EQ(steps().back(), "LFO Sync");
    EXPECT_EQ(committed().lfoSync, 3);
    EXPECT_FALSE(lfo->rate()->showsKnob());
    EXPECT_EQ(lfo->rate()->pill(), "1/4");
    EXPECT_EQ(lfo->rate()->syncButton()->text(), "Sync");
    item(*lfo->rate()->buildMenu(), "Free (Hz)")->trigger();
    EXPECT_TRUE(lfo->rate()->showsKnob());
    // Syncing only hides the rate. It stays in the patch, so going back to free shows it again
    // unchanged.
    EXPECT_DOUBLE_EQ(lfo->knob("Rate")->value(), 5) << "the rate it had before";

    // Values outside the list, as a preset file or a client can store them.
    SamplerPatch patch = committed();
    patch.lfoSync = 14;
    patch.lfo2Sync = -3;
    // The values go in as a draft, which show() presents without a step in the history. 14 has a
    // name though the menu does not offer it, and -3 must read "Free" and not break the lookup.
    draft = patch;
    show();
    EXPECT_EQ(lfo->rate()->pill(), "1/8 triplet");
    EXPECT_EQ(lfo2->rate()->pill(), "Free");
    EXPECT_EQ(lfo2->rate()->syncButton()->text(), "Sync");
    // The draft is dropped so that the target edit below starts from the committed patch.
    draft.reset();

    ASSERT_TRUE(lfo->accessory());
    EXPECT_EQ(lfo->accessory()->text(), "\u2192 Pitch");
    item(*lfo->accessory()->buildMenu(), "Level")->trigger();
    EXPECT_EQ(steps().back(), "LFO Target");
    EXPECT_EQ(lfo->accessory()->text(), "\u2192 Level");
}

// Drags the release corner of each of the three envelopes. They share one editor, so the label is
// what proves that each card commits its own envelope.
TEST_F(ModuleCardsTest, EnvelopeDragsCommitTheirLabels) {
    const struct {
        SamplerCardKind kind;
        const char* label;
    } envelopes[] = {{SamplerCardKind::amp, "Amp Envelope"},
                     {SamplerCardKind::filterEnvelope, "Filter Envelope"},
                     {SamplerCardKind::modEnvelope, "Mod Envelope"}};
    SamplerPatch patch = committed();
    // The filter envelope's card is disabled while the filter is off, and a disabled widget takes
    // no mouse input.
    patch.filter = SamplerPatch::FilterType::lp;
    setPatch(patch);
    for (const auto& e : envelopes) {
        auto& frame = *cards[std::size_t(e.kind)].frame;
        frame.resize(281, 200);
        frame.show();
        QCoreApplication::processEvents();
        EnvelopeEditor* editor = cards[std::size_t(e.kind)].content->findChild<EnvelopeEditor*>();
        ASSERT_TRUE(editor);
        // The corners are worked out from the editor's present size and envelope, so they must be
        // taken after the resize above. The press then lands on the release handle at any size.
        const auto corners = EnvelopeEditor::corners(editor->canvasSize(), editor->envelope());
        const QPointF at = corners.release;
        const auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs) {
            QMouseEvent event(type, p, editor->mapToGlobal(p), b, bs, {});
            QCoreApplication::sendEvent(editor, &event);
        };
        const int before = previews;
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, at + QPointF(10, 0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, at + QPointF(20, 0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + QPointF(20, 0), Qt::LeftButton, Qt::NoButton);
        // Two moves must give at least two previews. The label is checked inside the loop, before
        // the next envelope adds its own step.
        EXPECT_GE(previews - before, 2) << e.label;
        EXPECT_EQ(steps().back(), e.label);
    }
}

TEST_F(ModuleCardsTest, GrabsAtBothColumnWidths) {
    // These settings bring out states the default patch hides: the filter's controls and the glide
    // are enabled, and the first LFO shows its synced face.
    SamplerPatch patch = committed();
    patch.filter = SamplerPatch::FilterType::lp;
    patch.mode = SamplerPatch::PlayMode::mono;
    patch.lfoSync = 9;
    setPatch(patch);
    // Saving an image does not create folders, so the target folder has to exist before the loop.
    QDir().mkpath(QUORL_GRAB_DIR);
    for (const int width : {281, 250}) {
        for (std::size_t k = 0; k < cards.size(); ++k) {
            auto& frame = *cards[k].frame;
            // The height comes from the card's own size hint, so only the width is forced on it.
            frame.resize(width, frame.sizeHint().height());
            const QImage image = frame.grab().toImage();
            EXPECT_FALSE(image.isNull());
            // The name holds the card's index and the width, so the pictures for the two widths do
            // not overwrite each other.
            image.save(QString(QUORL_GRAB_DIR) + QString("/card-%1-%2.png").arg(k).arg(width));
            // A widget cannot be made narrower than its minimum, so a card that needs more than
            // 250 gives a wider picture and fails here. The picture is in device pixels, so the
            // widths match at a pixel ratio of 1.
            EXPECT_EQ(image.width(), width) << samplerCardTitle(SamplerCardKind(k)).toStdString();
        }
    }
}

} // namespace modulecardstest
