#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "studio/model/pitch/PitchEditorModel.h"
#include "studio/model/seams/Preferences.h"

using quorl::studio::PitchEditorModel;
using quorl::studio::Preferences;

namespace {

class PitchModel : public ::testing::Test {
protected:
    PitchModel() : preferences(std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString())) {}

    static std::set<int> classes(const std::array<bool, 12>& mask) {
        std::set<int> out;
        for (int i = 0; i < 12; ++i)
            if (mask[std::size_t(i)]) out.insert(i);
        return out;
    }

    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences;
};

TEST_F(PitchModel, FirstRunIsChromaticOnCAndTheListsAreTheTuneEffects) {
    PitchEditorModel model(*preferences);
    EXPECT_EQ(model.key(), 0);
    EXPECT_EQ(model.scale(), 0);
    EXPECT_EQ(classes(model.allowed()).size(), 12u);
    const auto keys = PitchEditorModel::keys();
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys[1], "C♯");
    EXPECT_EQ(keys[3], "E♭");
    EXPECT_EQ(keys[10], "B♭");
    const auto scales = PitchEditorModel::scales();
    ASSERT_EQ(scales.size(), 13u);
    EXPECT_EQ(scales.front(), "Chromatic");
    EXPECT_EQ(scales[5], "Dorian");
    EXPECT_EQ(scales.back(), "Blues");
}

TEST_F(PitchModel, MasksWrapTheKeyAndClampTheScale) {
    struct Case { int key; int scale; std::set<int> allowed; };
    const Case cases[] = {
        {2, 10, {2, 4, 6, 9, 11}},             // D Major Pentatonic
        {11, 1, {11, 1, 3, 4, 6, 8, 10}},      // B Major
        {15, 40, {3, 6, 8, 9, 10, 1}},         // hand-edited: key 3, the last scale (Blues)
        {-1, -3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        preferences->set(PitchEditorModel::keyPreference, std::int64_t(c.key));
        preferences->set(PitchEditorModel::scalePreference, std::int64_t(c.scale));
        PitchEditorModel model(*preferences);
        EXPECT_EQ(classes(model.allowed()), c.allowed) << c.key << " " << c.scale;
        EXPECT_EQ(model.allowedList().size(), 12u);
    }
    EXPECT_EQ(PitchEditorModel::pitchClass(-1), 11);
    EXPECT_EQ(PitchEditorModel::pitchClass(62), 2);
}

TEST_F(PitchModel, KeyAndScaleAreStoredOnEveryAssignmentAndSignalledOnlyOnChange) {
    {
        PitchEditorModel model(*preferences);
        QSignalSpy keys(&model, &PitchEditorModel::keyChanged), scales(&model, &PitchEditorModel::scaleChanged);
        model.setKey(3);
        model.setScale(5);
        model.setKey(3);
        EXPECT_EQ(keys.count(), 1);
        EXPECT_EQ(scales.count(), 1);
        // Stored again although unchanged: a hand edit in between is overwritten.
        preferences->set(PitchEditorModel::keyPreference, std::int64_t(9));
        model.setKey(3);
        EXPECT_EQ(keys.count(), 1);
        EXPECT_EQ(preferences->integer(PitchEditorModel::keyPreference), 3);
    }
    PitchEditorModel again(*preferences); // E♭ Dorian remembered
    EXPECT_EQ(again.key(), 3);
    EXPECT_EQ(again.scale(), 5);
    EXPECT_TRUE(again.selection().empty());
    preferences->set(PitchEditorModel::keyPreference, std::string("D"));
    EXPECT_EQ(PitchEditorModel(*preferences).key(), 0) << "not an integer reads as 0";
}

TEST_F(PitchModel, SelectionSignalsOnlyWhenItsMembersChange) {
    PitchEditorModel model(*preferences);
    QSignalSpy spy(&model, &PitchEditorModel::selectionChanged);
    model.setSelection({4800, 9600});
    model.setSelection({9600, 4800});
    model.setSelection({});
    EXPECT_EQ(spy.count(), 2);
}

} // namespace
