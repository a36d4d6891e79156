/*
 * Tests the popup that colours one or more tracks of a session by swatch, at random, from a custom
 * colour dialog, or back to the default. Clicks go to the picker's buttons, and the results are
 * read from the session's map of track colours, where a track without an entry uses the theme's
 * colour. The picker takes its ring and its starting custom colour from the first listed track but
 * writes to the whole list. The dialog belongs to the window and not to the popup, so it outlives
 * the picker that opened it.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/color/TrackColorPicker.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/ui/controls/Probes.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QLabel>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorl::studio;

class ColorPicker : public SessionFixture {
protected:
    ColorPicker() {
        // The theme store is shared, so it is loaded for each test instead of keeping what an
        // earlier one left.
        ThemeStore::shared().load(*preferences);
        make();
        window.resize(400, 300);
    }
    ~ColorPicker() override {
        // Dialogs stay behind as children of the window after their picker is gone. They are
        // deleted here, while the fixture's members still exist; findChildren returns a list of
        // its own, so deleting while looping is fine.
        for (QColorDialog* dialog : window.findChildren<QColorDialog*>()) delete dialog;
    }
    // The caller owns the popup, so resetting the pointer stands for closing it. An unnamed result
    // lives until the end of its statement.
    std::unique_ptr<TrackColorPicker> picker(std::vector<std::string> ids) {
        auto made = std::make_unique<TrackColorPicker>(*session, std::move(ids), &window, &window);
        made->show();
        return made;
    }
    // A button without an explanation yields an empty string, so the comparison fails with a
    // readable message instead of a crash.
    static QString explanation(QAbstractButton* button) {
        auto* explained = button->findChild<Explained*>();
        return explained != nullptr ? explained->entry().text : QString();
    }
    QWidget window;
};

TEST_F(ColorPicker, TitlesAndExplanationsFollowTheNumberOfTracks) {
    struct Case {
        std::vector<std::string> ids;
        const char* title;
        const char* random;
    };
    // No track and one track share the singular wording; the count appears only in the title for
    // several.
    for (const Case& c : {Case{{}, "Track colour", "A random colour"}, Case{{"t1"}, "Track colour", "A random colour"},
                          Case{{"t1", "t2", "t3"}, "Colour for 3 tracks", "A different colour for each track"}}) {
        auto shown = picker(c.ids);
        EXPECT_EQ(shown->title(), c.title);
        EXPECT_EQ(shown->findChild<QLabel*>()->text(), c.title);
        EXPECT_EQ(explanation(shown->randomButton()), c.random);
        EXPECT_EQ(explanation(shown->automaticButton()), "Use the default colour for this track");
        EXPECT_EQ(shown->randomButton()->toolTip(), c.random);
        EXPECT_TRUE(qobject_cast<ChipButtonStyle*>(shown->randomButton()->style()));
        EXPECT_FALSE(qobject_cast<ChipButtonStyle*>(shown->automaticButton()->style())->prominent());
        EXPECT_EQ(shown->width(), 240);
        EXPECT_TRUE(shown->windowFlags().testFlag(Qt::Popup));
    }
}

TEST_F(ColorPicker, ASwatchColoursEveryListedTrackAndIsRingedThenAutomaticClears) {
    auto shown = picker({"t1", "t2"});
    QTest::mouseClick(shown->swatchButton(0), Qt::LeftButton);
    // The session stores colours as upper-case hex text, and one click writes an entry for both
    // tracks.
    EXPECT_EQ(session->trackColors(), (std::map<std::string, std::string>{{"t1", "#5B8DEF"}, {"t2", "#5B8DEF"}}));
    EXPECT_EQ(shown->currentSwatch(), 0);
    probes::grabbed(*shown, QStringLiteral("track-colour-picker"));

    // The last of the 16 swatches, which also shows that a second choice replaces the first.
    QTest::mouseClick(shown->swatchButton(15), Qt::LeftButton);
    EXPECT_EQ(session->trackColors().at("t2"), "#E8EDF5");
    EXPECT_EQ(shown->currentSwatch(), 15);

    QTest::mouseClick(shown->automaticButton(), Qt::LeftButton);
    // Automatic removes the entries; it doesn't write the default colour into them.
    EXPECT_TRUE(session->trackColors().empty());
    // Back to the theme's colour, ringed only where one happens to match a swatch.
    const RGBColor theme = session->trackColor("t1");
    // Worked out from the theme itself, so the test holds whether or not the default colour is
    // near a swatch; -1 means no ring.
    int expected = -1;
    for (int i = 0; i < 16; ++i)
        if (TrackColorPicker::isCurrent(TrackColorPicker::swatches[std::size_t(i)], theme)) expected = i;
    EXPECT_EQ(shown->currentSwatch(), expected);
}

TEST_F(ColorPicker, OnlyTheFirstTracksColourDecidesTheRingAndACloseColourCounts) {
    // 0xD9B26F is (0.851, 0.698, 0.435); 0.005 off in each channel sums to 0.015 < 0.02.
    session->setTrackColor("t1", RGBColor{0.851 + 0.005, 0.698 - 0.005, 0.435 + 0.005, 1});
    session->setTrackColor("t2", colorOf(0x2F6FED));
    EXPECT_EQ(picker({"t1", "t2"})->currentSwatch(), 3);
    // The same two tracks in the other order: now t2 comes first and its 0x2F6FED rings swatch 8.
    EXPECT_EQ(picker({"t2", "t1"})->currentSwatch(), 8);
    session->setTrackColor("t1", RGBColor{0.851 + 0.01, 0.698 - 0.01, 0.435, 1}); // 0.02: not the swatch
    EXPECT_EQ(picker({"t1"})->currentSwatch(), -1);
    // Green and blue are within about 0.003 of the swatch, so only the NaN decides. Comparisons
    // with NaN are false, which must come out as no match.
    EXPECT_FALSE(TrackColorPicker::isCurrent(0x5B8DEF, RGBColor{std::nan(""), 0.55, 0.94, 1}));
}

TEST_F(ColorPicker, TheCustomColourStartsAtTheFirstTrackAndTheDialogReachesTheTracksOfItsOpening) {
    // Only t1 gets a colour, so the custom colour can have come from nowhere but the first track.
    session->setTrackColor("t1", colorOf(0x123456));
    auto shown = picker({"t1", "t2"});
    EXPECT_EQ(shown->custom.name(), "#123456");

    QTest::mouseClick(shown->customButton(), Qt::LeftButton);
    // A QPointer turns null when its object is deleted, which is how the check after the picker is
    // gone can tell that the dialog survived.
    QPointer<QColorDialog> dialog = shown->colorDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &window); // not the popup, which closes when the dialog takes the focus
    EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->currentColor().name(), "#123456");

    dialog->setCurrentColor(QColor(0xAB, 0xCD, 0xEF));
    // Changing the current colour is enough to reach both tracks; the dialog doesn't have to be
    // accepted.
    EXPECT_EQ(session->trackColors(), (std::map<std::string, std::string>{{"t1", "#ABCDEF"}, {"t2", "#ABCDEF"}}));
    // QColor::name() writes lower case, unlike the session's own text.
    EXPECT_EQ(shown->custom.name(), "#abcdef");

    shown.reset(); // the popup closed; the dialog still colours the same tracks
    ASSERT_TRUE(dialog);
    dialog->setCurrentColor(QColor(0x01, 0x02, 0x03));
    EXPECT_EQ(session->trackColors().at("t2"), "#010203");
    EXPECT_EQ(session->trackColors().size(), 2u);
}

TEST_F(ColorPicker, RandomGivesEachTrackAColourAndAnEmptyListDoesNothing) {
    auto shown = picker({"t1", "t2", "t3"});
    QTest::mouseClick(shown->randomButton(), Qt::LeftButton);
    // The colours are random, so only the number of coloured tracks is checked, not that they
    // differ.
    EXPECT_EQ(session->trackColors().size(), 3u);
    EXPECT_EQ(noticeText(), "New colours for 3 tracks");

    auto empty = picker({});
    for (QAbstractButton* button : {empty->swatchButton(2), empty->randomButton(), empty->automaticButton()})
        QTest::mouseClick(button, Qt::LeftButton);
    // The three colours from before must survive: a swatch or random click adds none, and
    // automatic clears none.
    EXPECT_EQ(session->trackColors().size(), 3u);
}

} // namespace
