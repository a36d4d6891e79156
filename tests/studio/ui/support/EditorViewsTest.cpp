/*
 * Checks how the editor view settings load from a preferences file, write themselves back and
 * notify listeners, and how harmony steps turn into ticks. The file tests give each test its own
 * temporary INI file: some write raw texts first, some open the file twice to act out two runs,
 * and then compare values, stored texts and signal counts. The remaining tests need no file; they
 * cover in-memory use, the enumerations' names and order, and tick lengths under ordinary and
 * degenerate metres.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/seams/Preferences.h"

using namespace quorl::studio;
using V = EditorViews;

namespace {

// One key for each of the thirteen settings. A new setting belongs here too, or the check that
// loading writes nothing will not cover it.
const std::vector<std::string> allKeys{"orbits.size",    "orbits.follow",  "orbits.drag",      "orbits.tails",
                                       "orbits.others",  "harmony.register", "harmony.click",  "harmony.step",
                                       "harmony.rhythm", "harmony.voicing", "shape.scale",     "shape.hold",
                                       "shape.replace"};

// A preferences file in a temporary folder; a second `Preferences` on it reads it as the next
// run would.
class EditorViewsFile : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::string path() const { return folder.filePath("prefs.ini").toStdString(); }
    // Writes raw INI texts, as a hand-edited or older file holds them.
    void store(const std::vector<std::pair<QString, QString>>& entries) {
        // The local QSettings writes its pending changes to disk when it is destroyed at the end
        // of this call, so a `Preferences` opened afterwards finds the entries.
        QSettings raw(folder.filePath("prefs.ini"), QSettings::IniFormat);
        for (const auto& [key, value] : entries) raw.setValue(key, value);
    }
};

TEST_F(EditorViewsFile, EmptyPreferencesGiveTheDefaultsAndLoadingWritesNothing) {
    Preferences prefs(path());
    EditorViews views;
    // A spy counts only the signals sent after it is made, so both must exist before load() runs.
    QSignalSpy loading(&views, &EditorViews::loadingChanged);
    QSignalSpy step(&views, &EditorViews::harmonyStepChanged);
    views.load(prefs);
    EXPECT_EQ(views.orbitSize(), V::OrbitSize::half);
    EXPECT_TRUE(views.orbitFollow());
    EXPECT_EQ(views.orbitDrag(), V::OrbitDrag::paint);
    EXPECT_FALSE(views.orbitTails());
    EXPECT_TRUE(views.orbitOthers());
    EXPECT_EQ(views.harmonyRegister(), V::HarmonyRegister::middle);
    EXPECT_EQ(views.harmonyClick(), V::HarmonyClick::write);
    EXPECT_EQ(views.harmonyStep(), V::HarmonyStep::bar);
    EXPECT_EQ(views.harmonyRhythm(), V::HarmonyRhythm::hold);
    EXPECT_EQ(views.harmonyVoicing(), V::HarmonyVoicing::close);
    EXPECT_EQ(views.shapeScale(), V::ShapeScale::key);
    EXPECT_TRUE(views.shapeHold());
    EXPECT_TRUE(views.shapeReplace());
    EXPECT_FALSE(views.loading());
    EXPECT_EQ(loading.count(), 2); // on, then off
    // With no stored step the value stays at its default, bar, and listeners hear nothing.
    EXPECT_EQ(step.count(), 0);
    // Writing defaults out during load would make an untouched setting look like one the user had
    // chosen.
    for (const auto& key : allKeys) EXPECT_FALSE(prefs.contains(key)) << key;
}

TEST_F(EditorViewsFile, EveryAssignedValueReadsBackInTheNextRun) {
    {
        Preferences prefs(path());
        EditorViews views;
        views.load(prefs);
        // Each value here differs from its default, so a key that was not saved or not read shows
        // up below as the default.
        views.setOrbitSize(V::OrbitSize::whole);
        views.setOrbitFollow(false);
        views.setOrbitDrag(V::OrbitDrag::spin);
        views.setOrbitTails(true);
        views.setOrbitOthers(false);
        views.setHarmonyRegister(V::HarmonyRegister::high);
        views.setHarmonyClick(V::HarmonyClick::play);
        views.setHarmonyStep(V::HarmonyStep::halfBar);
        views.setHarmonyRhythm(V::HarmonyRhythm::arp);
        views.setHarmonyVoicing(V::HarmonyVoicing::wide);
        views.setShapeScale(V::ShapeScale::pentatonic);
        views.setShapeHold(false);
        views.setShapeReplace(false);
        // Puts the values on disk before the block ends. `views` is declared after `prefs` and so
        // is destroyed first, while the preferences it was loaded from still exist.
        prefs.sync();
    }
    Preferences again(path());
    EditorViews views;
    views.load(again);
    EXPECT_EQ(views.orbitSize(), V::OrbitSize::whole);
    EXPECT_FALSE(views.orbitFollow());
    EXPECT_EQ(views.orbitDrag(), V::OrbitDrag::spin);
    EXPECT_TRUE(views.orbitTails());
    EXPECT_FALSE(views.orbitOthers());
    EXPECT_EQ(views.harmonyRegister(), V::HarmonyRegister::high);
    EXPECT_EQ(views.harmonyClick(), V::HarmonyClick::play);
    EXPECT_EQ(views.harmonyStep(), V::HarmonyStep::halfBar);
    EXPECT_EQ(views.harmonyRhythm(), V::HarmonyRhythm::arp);
    EXPECT_EQ(views.harmonyVoicing(), V::HarmonyVoicing::wide);
    EXPECT_EQ(views.shapeScale(), V::ShapeScale::pentatonic);
    EXPECT_FALSE(views.shapeHold());
    EXPECT_FALSE(views.shapeReplace());
    // The stored text is the case's name, not its position, so reordering the cases keeps old
    // files readable, while renaming one does not.
    EXPECT_EQ(again.text("harmony.step"), "halfBar");
}

TEST_F(EditorViewsFile, StoredTextsMatchExactlyAndAnythingElseFallsBack) {
    // The file keeps no types: a boolean is only "true" or "false", a case only its exact name.
    store({{"orbits.size", "Whole"},
           {"orbits.drag", "spin"},
           {"harmony.rhythm", "arp"},
           {"harmony.step", "bar "},
           {"harmony.click", ""},
           {"harmony.voicing", "bass"},
           {"shape.scale", "chromatic"},
           {"shape.hold", "yes"},
           {"shape.replace", "false"},
           {"orbits.tails", "1"},
           {"orbits.follow", "false"}});
    // Opened only after store(), so that it reads the entries just written.
    Preferences prefs(path());
    EditorViews views;
    views.load(prefs);
    EXPECT_EQ(views.orbitSize(), V::OrbitSize::half);
    EXPECT_EQ(views.orbitDrag(), V::OrbitDrag::spin);
    EXPECT_EQ(views.harmonyRhythm(), V::HarmonyRhythm::arp);
    EXPECT_EQ(views.harmonyStep(), V::HarmonyStep::bar);
    EXPECT_EQ(views.harmonyClick(), V::HarmonyClick::write);
    EXPECT_EQ(views.harmonyVoicing(), V::HarmonyVoicing::bass);
    EXPECT_EQ(views.shapeScale(), V::ShapeScale::chromatic);
    EXPECT_TRUE(views.shapeHold());
    EXPECT_FALSE(views.shapeReplace());
    EXPECT_FALSE(views.orbitTails());
    EXPECT_FALSE(views.orbitFollow());
    // Loading left the unreadable texts as they were.
    EXPECT_EQ(prefs.text("orbits.size"), "Whole");
    EXPECT_EQ(prefs.text("shape.hold"), "yes");
}

TEST_F(EditorViewsFile, AnUnchangedValueNotifiesNobodyButRewritesItsKey) {
    Preferences prefs(path());
    EditorViews views;
    views.load(prefs);
    QSignalSpy step(&views, &EditorViews::harmonyStepChanged);
    QSignalSpy hold(&views, &EditorViews::shapeHoldChanged);
    // Bar and true are already the loaded defaults. The setters send no signal for them, yet they
    // do write the keys, which turns an implied default into a stored choice.
    views.setHarmonyStep(V::HarmonyStep::bar);
    views.setShapeHold(true);
    EXPECT_EQ(step.count(), 0);
    EXPECT_EQ(hold.count(), 0);
    EXPECT_EQ(prefs.text("harmony.step"), "bar");
    // The comparison with an optional checks two things at once: the key now exists, and it reads
    // as true.
    EXPECT_EQ(prefs.optionalBoolean("shape.hold"), true);

    views.setHarmonyStep(V::HarmonyStep::beat);
    views.setShapeHold(false);
    EXPECT_EQ(step.count(), 1);
    EXPECT_EQ(hold.count(), 1);
    EXPECT_EQ(prefs.text("harmony.step"), "beat");
}

TEST(EditorViewsValues, WithoutPreferencesAssignmentsStayInMemory) {
    EditorViews views;
    QSignalSpy scale(&views, &EditorViews::shapeScaleChanged);
    // No load() came first, so there is no preferences object to write to; the value and its
    // signal must work without one.
    views.setShapeScale(V::ShapeScale::chromatic);
    EXPECT_EQ(views.shapeScale(), V::ShapeScale::chromatic);
    EXPECT_EQ(scale.count(), 1);
    // Compares addresses: repeated calls must hand out the same object, or parts of the program
    // would hold separate settings.
    EXPECT_EQ(&EditorViews::shared(), &EditorViews::shared());
}

TEST(EditorViewsValues, EnumerationsListTheirCasesInOrderWithExactRawValues) {
    using S = V::HarmonyStep;
    // Array equality covers both the number of cases and their order, here from the longest step
    // to the shortest.
    EXPECT_EQ(allCases<S>(), (std::array<S, 4>{S::twoBars, S::bar, S::halfBar, S::beat}));
    EXPECT_EQ(allCases<V::OrbitSize>().size(), 2u);
    EXPECT_EQ(allCases<V::HarmonyRhythm>().back(), V::HarmonyRhythm::arp);
    EXPECT_EQ(allCases<V::HarmonyRegister>().front(), V::HarmonyRegister::low);
    EXPECT_EQ(rawValue(S::twoBars), "twoBars");
    EXPECT_EQ(rawValue(V::ShapeScale::pentatonic), "pentatonic");
    EXPECT_EQ(fromRaw<S>("halfBar"), S::halfBar);
    // Names match by exact letter case, and an unknown one gives an empty optional, not a default;
    // choosing a fallback is left to the caller.
    EXPECT_EQ(fromRaw<S>("halfbar"), std::nullopt);
    EXPECT_EQ(fromRaw<V::HarmonyVoicing>("wide"), V::HarmonyVoicing::wide);
    // Round trip: each case's name must lead back to that same case.
    for (const auto c : allCases<V::HarmonyClick>()) EXPECT_EQ(fromRaw<V::HarmonyClick>(rawValue(c)), c);
}

// One metre and the tick lengths expected for its four steps.
struct StepCase {
    int numerator, denominator;
    std::int64_t twoBars, bar, halfBar, beat;
};

class HarmonyStepTicks : public ::testing::TestWithParam<StepCase> {};

// A beat is 3840 ticks divided by the denominator, and a bar is the numerator times that: 6/8
// gives 3840 / 8 = 480, then 6 * 480 = 2880. In -3/2 the numerator counts as 1, so beat and bar
// are both 1920, and the half bar is raised from 960 to 1920.
TEST_P(HarmonyStepTicks, FollowTheMetre) {
    const auto c = GetParam();
    MusicalClock clock;
    clock.setMeter(c.numerator, c.denominator);
    EXPECT_EQ(ticks(V::HarmonyStep::twoBars, clock), c.twoBars);
    EXPECT_EQ(ticks(V::HarmonyStep::bar, clock), c.bar);
    EXPECT_EQ(ticks(V::HarmonyStep::halfBar, clock), c.halfBar);
    EXPECT_EQ(ticks(V::HarmonyStep::beat, clock), c.beat);
}

// Half a bar is never shorter than a beat (1/4, 0/4); a part below 1 counts as 1 (0/4, 4/0).
INSTANTIATE_TEST_SUITE_P(Metres, HarmonyStepTicks,
                         ::testing::Values(StepCase{4, 4, 7680, 3840, 1920, 960}, StepCase{6, 8, 5760, 2880, 1440, 480},
                                           StepCase{3, 4, 5760, 2880, 1440, 960}, StepCase{1, 4, 1920, 960, 960, 960},
                                           StepCase{7, 8, 6720, 3360, 1680, 480}, StepCase{0, 4, 1920, 960, 960, 960},
                                           StepCase{4, 0, 30720, 15360, 7680, 3840},
                                           StepCase{-3, 2, 3840, 1920, 1920, 1920}));

} // namespace
