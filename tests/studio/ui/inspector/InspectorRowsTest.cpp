/*
 * Drives the inspector's controls with simulated input and checks what they show and what they
 * change in the session. The slider tests record the preview and commit callbacks, so the drag
 * arithmetic can be checked without a track. The row tests go through a real session and read the
 * track back after each change. Popup placement is covered twice: as plain rectangle arithmetic,
 * and with real windows on an X server. Views are put in a window by host(), and settle() has to
 * run before effects that arrive through events are checked.
 */
#include "tests/studio/ui/inspector/InspectorFixture.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

#include <vector>

#include "studio/model/values/PanLaw.h"
#include "studio/ui/controls/color/TrackColorPicker.h"
#include "studio/ui/inspector/InspectorParts.h"
#include "studio/ui/inspector/InspectorRows.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/theme/PaneStyling.h"

using namespace quorl::studio;

namespace {

// A bare slider whose previews and commits are recorded.
class SliderRows : public InspectorFixture {
protected:
    // Builds a pan-like slider. The default width of 111 suits the drag tests: their results fit
    // 100 points of travel for the whole range, so 50 points over a range of 2 change the value by
    // 1. The value text comes from panLabel() whatever range is passed.
    ParameterSlider* show(double value, SliderRange range = {-1, 1}, bool bipolar = true, int width = 111) {
        ParameterSlider::Settings settings;
        settings.title = "Pan";
        settings.value = value;
        settings.range = range;
        settings.format = [](double v) { return QString::fromStdString(panLabel(v)); };
        settings.defaultValue = 0;
        settings.bipolar = bipolar;
        settings.preview = [this](double v) { previews.push_back(v); };
        settings.commit = [this](double v) { commits.push_back(v); };
        return host(std::make_unique<ParameterSlider>(std::move(settings)), QSize(width, 40));
    }
    // The callbacks append here through `this`; a test that makes several gestures clears a list
    // itself before counting again.
    std::vector<double> previews, commits;
};

TEST_F(SliderRows, ADragPreviewsEachStepAndCommitsOnce) {
    ParameterSlider* slider = show(0);
    ASSERT_EQ(slider->trackArea()->width(), 111);
    drag(slider->surface(), 55, 50);
    // drag() moves twice, to 25 and then 50 points, and each move gives one preview; the release
    // adds a commit but no preview.
    EXPECT_EQ(previews.size(), 2u);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_DOUBLE_EQ(commits[0], 1.0);
    EXPECT_FALSE(slider->draft()) << "released: the committed value shows again";
    EXPECT_EQ(slider->valueText(), "C") << "until its creator hands over the new value";
    // The slider does not adopt its own commit: the text stays at the old value until setValue()
    // is called, as an owner would do after storing the change.
    slider->setValue(commits[0]);
    EXPECT_EQ(slider->valueText(), "R100");

    commits.clear();
    slider->setValue(0);
    // With Shift the same 50 points count for a fifth: 0.2 in place of 1.0. The later time keeps
    // this press well apart from the first drag's.
    drag(slider->surface(), 55, 50, Qt::ShiftModifier, 3000);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_DOUBLE_EQ(commits[0], 0.2);
    EXPECT_EQ(QString::fromStdString(panLabel(commits[0])), "R20");
}

TEST_F(SliderRows, UnderOnePointNothingAndThereAndBackOneCommit) {
    ParameterSlider* slider = show(0.3);
    // The moves reach 0.25 and 0.5 points, under the one point that starts a drag, so a slightly
    // unsteady click leaves the value alone.
    drag(slider->surface(), 55, 0.5);
    EXPECT_TRUE(previews.empty());
    EXPECT_TRUE(commits.empty());

    Pointer pointer(slider->surface());
    // Travel of 20 points starts the drag, and coming back does not cancel it. The net travel is
    // 0, so the commit equals the starting 0.3.
    pointer.press({55, 5}, 2000);
    pointer.move({75, 5});
    pointer.move({55, 5});
    pointer.release({55, 5});
    settle();
    ASSERT_EQ(commits.size(), 1u) << "a drag back to its start still commits";
    EXPECT_DOUBLE_EQ(commits[0], 0.3);
}

TEST_F(SliderRows, DoubleClickResetsEvenWhenAtTheDefault) {
    ParameterSlider* slider = show(0);
    doubleClick(slider->surface(), 55);
    // The slider already stands at its default, so skipping unchanged values would leave both
    // lists empty. Exactly one entry in each also shows that the first click of the pair records
    // nothing.
    EXPECT_EQ(previews, std::vector<double>{0});
    EXPECT_EQ(commits, std::vector<double>{0});
}

TEST_F(SliderRows, OutOfRangeValuesAndTheBipolarFill) {
    ParameterSlider* slider = show(3);
    // The position is a fraction of the range: 3 in -1 to 1 gives (3 + 1) / 2 = 2, which is held
    // at 1.
    EXPECT_DOUBLE_EQ(slider->position(), 1) << "drawn at the nearer end";
    EXPECT_EQ(slider->valueText(), "R300") << "while its text is not clamped";
    slider->setValue(0);
    EXPECT_DOUBLE_EQ(slider->position(), slider->fillOrigin()) << "no fill at the default";
    // The fill starts at the default value's place: (0 + 1) / 2 = 0.5.
    EXPECT_DOUBLE_EQ(slider->fillOrigin(), 0.5);
    EXPECT_EQ(slider->helpText(), "Drag to change · Shift for fine · double-click resets to C");
    EXPECT_EQ(spokenName(slider), "Pan");
}

// The sample points follow from the 111-point track, whose middle is near x = 55: 30 and 75 lie on
// either side of it, while 5 and 105 fall on the thumb at either end. A change to the width or the
// thumb's size means choosing them again.
TEST_F(SliderRows, ItPaintsTheFillFromTheDefaultAndTheThumbAtTheValue) {
    ParameterSlider* slider = show(1); // a bipolar pan at the right end
    const int mid = slider->trackArea()->geometry().center().y();
    const auto& palette = ThemeStore::shared().palette();
    // Compares one pixel with a palette colour and allows a summed channel difference below 24, so
    // that blending does not fail the test. Points are scaled by the device pixel ratio because a
    // grabbed image is measured in physical pixels.
    const auto near = [&](const QImage& image, QPoint at, std::uint32_t rgb) {
        const QColor seen = image.pixelColor(at * image.devicePixelRatio());
        const QColor want = QColor::fromRgb(rgb);
        return std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) +
                   std::abs(seen.blue() - want.blue()) <
               24;
    };
    const QImage right = slider->grab().toImage();
    EXPECT_TRUE(near(right, {30, mid}, palette.well)) << "no fill left of the default";
    EXPECT_TRUE(near(right, {75, mid}, palette.accent)) << "the fill from the default to the value";
    EXPECT_TRUE(near(right, {105, mid}, palette.silver)) << "the thumb at the right end";
    slider->setValue(-1);
    const QImage left = slider->grab().toImage();
    EXPECT_TRUE(near(left, {30, mid}, palette.accent)) << "the fill runs left of the default now";
    EXPECT_TRUE(near(left, {75, mid}, palette.well));
    EXPECT_TRUE(near(left, {5, mid}, palette.silver)) << "the thumb at the left end";
}

TEST_F(SliderRows, AnEmptyRangeDrawsAtZeroAndTakesNoDrag) {
    // Both ends are 1, so working out a fraction would divide by zero; the slider takes position 0
    // instead.
    ParameterSlider* slider = show(0.5, {1, 1}, false);
    EXPECT_DOUBLE_EQ(slider->position(), 0);
    drag(slider->surface(), 55, 40);
    EXPECT_TRUE(previews.empty());
    EXPECT_TRUE(commits.empty());
    // The count is shared by all sliders, so a refused drag must not leave it raised after the
    // release.
    EXPECT_EQ(ParameterSlider::dragsUnderWay(), 0);
}

TEST_F(SliderRows, ANarrowTrackDividesByOne) {
    ParameterSlider* slider = show(0, {0, 100}, false, 8);
    // Makes sure that the window did not stretch the track, as a wider one would not reach the
    // lower limit on travel.
    ASSERT_LT(slider->trackArea()->width(), 12);
    drag(slider->surface(), 2, 0.6);
    // Travel is divided by at least one point, so 1 / 1 of the range 0 to 100 commits 100. The
    // 0.6-point drag before it stays below the starting threshold and commits nothing.
    drag(slider->surface(), 2, 1, {}, 3000);
    ASSERT_EQ(commits.size(), 1u) << "the first stayed under a point";
    EXPECT_DOUBLE_EQ(commits[0], 100) << "one point of travel is the whole track";
}

using Rows = InspectorFixture;

// A track's input has two halves, audio and notes, each with its own chip. Every change is checked
// against the whole pair, so a chip that reset the other half would fail.
TEST_F(Rows, TrackInputChipsKeepTheOtherHalf) {
    const std::string id = add(NewTrack::instrument);
    ASSERT_EQ(track(id).input, (TrackInput{AudioInput::none, true}));
    auto* row = host(std::make_unique<TrackInputRow>(*session, track(id)), QSize(260, 30));
    EXPECT_EQ(row->audioChip()->text(), "Audio");
    EXPECT_FALSE(prominent(row->audioChip()));
    EXPECT_TRUE(prominent(row->notesChip()));
    EXPECT_EQ(spokenName(row), "Records");
    std::unique_ptr<QMenu> menu = row->audioMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    std::vector<std::pair<std::string, bool>> items;
    // The order matters as well as the text: the steps below pick entries by index, 1 for the
    // interface and 2 for routed audio.
    for (QAction* a : menu->actions()) items.emplace_back(a->text().toStdString(), a->isChecked());
    EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{
                         {"No Audio", true}, {"Audio Interface", false}, {"What's Routed Here", false}}));

    menu->actions()[1]->trigger();
    settle();
    EXPECT_EQ(track(id).input, (TrackInput{AudioInput::interface, true})) << "notes kept";

    // A new row is built from the track as it now stands, so the notes click starts from interface
    // with notes on and can show that the audio half survives.
    auto* again = host(std::make_unique<TrackInputRow>(*session, track(id)), QSize(260, 30));
    again->notesChip()->click();
    settle();
    EXPECT_EQ(track(id).input, (TrackInput{AudioInput::interface, false})) << "audio kept";

    session->tracks().setTrackInput(id, TrackInput{AudioInput::routed, false});
    settle();
    auto* routed = host(std::make_unique<TrackInputRow>(*session, track(id)), QSize(260, 30));
    EXPECT_EQ(routed->audioChip()->text(), "Routed");
    EXPECT_TRUE(prominent(routed->audioChip()));
    EXPECT_EQ(routed->audioChip()->toolTip(), TrackInputRow::audioExplanation(AudioInput::routed));
    EXPECT_EQ(TrackInputRow::audioExplanation(AudioInput::routed),
              "Arming records what's routed or sent to this track (resampling)");
    // The menu is a temporary owned by the returned pointer; it lives until the end of this
    // statement, so its actions must not be kept for later.
    EXPECT_TRUE(routed->audioMenu()->actions()[2]->isChecked());
}

TEST_F(Rows, AChoiceRowFallsBackToTwoLines) {
    // Counts how often the menu is filled. The callback holds a reference to it, so it is declared
    // before the rows that use it.
    int built = 0;
    const auto row = [&] {
        return std::make_unique<ChoiceRow>("Sidechain", "Drums, Bass and Percussion", std::nullopt, Qt::red, Qt::gray,
                                           QFont(), [&built](QMenu& m) {
                                               ++built;
                                               m.addAction("None");
                                           });
    };
    ChoiceRow* wide = host(row(), QSize(400, 40));
    EXPECT_FALSE(wide->twoLines());
    ChoiceRow* narrow = host(row(), QSize(90, 40));
    EXPECT_TRUE(narrow->twoLines());
    EXPECT_EQ(narrow->menuButton()->geometry().left(), 0) << "left-aligned under the title";
    EXPECT_GT(narrow->menuButton()->mapTo(narrow, QPoint()).y(), 0);
    // The same row is widened, not a new one made, to show that the layout is chosen again on
    // resize and that two lines are not permanent.
    narrow->resize(400, 40);
    settle();
    EXPECT_FALSE(narrow->twoLines()) << "one line again once it fits";
    // The count is compared with its value just before, so fills made earlier do not matter; one
    // call to menu() must add exactly one.
    const int before = built;
    EXPECT_EQ(narrow->menu()->actions().size(), 1);
    EXPECT_EQ(built, before + 1) << "the menu is built when it opens";
    EXPECT_EQ(spokenName(narrow->menuButton()), "Sidechain");
}

TEST_F(Rows, EverySectionClosesWithAHairline) {
    auto column = std::make_unique<QWidget>();
    auto* stack = new QVBoxLayout(column.get());
    std::vector<InspectorSection*> sections;
    for (const char* title : {"Track", "Routing", "Devices"}) {
        // The raw pointers stay usable after the column is moved into host(), since the sections
        // are its children and moving the unique_ptr does not move the widget.
        sections.push_back(new InspectorSection(title, new QLabel("content"), column.get()));
        stack->addWidget(sections.back());
    }
    host(std::move(column), QSize(260, 400));
    for (InspectorSection* s : sections) {
        ASSERT_NE(s->closingLine(), nullptr);
        EXPECT_TRUE(s->closingLine()->isVisible()) << s->title.toStdString();
        // QRect::bottom() is the last row inside the rectangle, so the bottom edge of a section
        // 100 high is 99, hence height() - 1.
        EXPECT_EQ(s->closingLine()->geometry().bottom(), s->height() - 1) << "along the bottom edge";
        EXPECT_FALSE(s->closingLine()->vertical);
        EXPECT_FALSE(s->closingLine()->strong);
    }
}

TEST_F(Rows, AColourDotPicksForTheTracksAnActionTakes) {
    const std::string a = add(), b = add(), c = add();
    session->selectTrack(a, false, false);
    // The second selection adds to the first, so a and b are both selected while c is not. A dot
    // on a selected track therefore acts on both tracks, and a dot on c acts on c alone.
    session->selectTrack(b, true, false);
    settle();
    auto* dot = host(std::make_unique<ColorDot>(*session, a), QSize(12, 12));
    EXPECT_EQ(spokenName(dot), "Track colour");
    dot->click();
    ASSERT_TRUE(dot->choosing());
    EXPECT_EQ(dot->picker()->trackIDs, session->actionTracks(a));
    EXPECT_EQ(dot->picker()->trackIDs.size(), 2u);
    // Closing the picker directly, not through the dot, checks that the dot notices and stops
    // reporting a choice under way.
    dot->picker()->close();
    settle();
    EXPECT_FALSE(dot->choosing());

    auto* alone = host(std::make_unique<ColorDot>(*session, c), QSize(12, 12));
    alone->click();
    ASSERT_TRUE(alone->choosing());
    EXPECT_EQ(alone->picker()->trackIDs, std::vector<std::string>{c});
    alone->picker()->close();
    settle();
}

TEST(PopupPlacement, StaysOnScreen) {
    const QRect screen(0, 0, 800, 600);
    // Below is the first choice: the anchor ends at 100 + 12 = 112, and 112 + 200 = 312 fits into
    // 600.
    EXPECT_EQ(popupOrigin(QRect(100, 100, 12, 12), QSize(240, 200), screen), QPoint(100, 112)) << "below";
    // Below would reach 512 + 200 = 712, past 600, so the popup ends at the anchor's top: 500 -
    // 200 = 300.
    EXPECT_EQ(popupOrigin(QRect(100, 500, 12, 12), QSize(240, 200), screen), QPoint(100, 300)) << "above";
    // From x = 700 it would reach 940, so it is moved left to 800 - 240 = 560; the height still
    // fits below.
    EXPECT_EQ(popupOrigin(QRect(700, 100, 12, 12), QSize(240, 200), screen), QPoint(560, 112)) << "moved left";
    // At 900 by 700 neither direction fits. The left edge is held at 0 and the top stays just
    // under the anchor, 10 + 12 = 22, so the popup's start remains visible.
    EXPECT_EQ(popupOrigin(QRect(10, 10, 12, 12), QSize(900, 700), screen), QPoint(0, 22)) << "too big: top left";
}

} // namespace

namespace {

// Where the colour popover and the input menu open needs a real display (X11, e.g. Xvfb);
// offscreen these report themselves skipped.
class InspectorOnScreen : public InspectorFixture {
protected:
    // A skip in SetUp() also keeps the test body from running, so the bodies can rely on an X
    // server.
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "popup placement is checked on an X server (Xvfb), not on "
                         << QGuiApplication::platformName().toStdString();
    }
    // Shows `view` in a window pushed into the screen's bottom right corner.
    template <typename View>
    View* cornered(std::unique_ptr<View> view, QSize size) {
        // host() comes first, because the window that is moved next is the one holding the view.
        // The corner leaves no room below or to the right, which forces a popup to open upwards.
        View* shown = host(std::move(view), size);
        const QRect screen = window->screen()->availableGeometry();
        window->move(screen.right() - size.width() - 4, screen.bottom() - size.height() - 4);
        // Global positions can be relied on once the window is exposed. The check is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return shown;
    }
    // Finds a visible top-level popup other than `except`, or null. Qt::Popup includes the bit of
    // Qt::Window, so the whole mask is compared; a plain non-zero test would accept ordinary
    // windows too. Tool windows and tooltips also carry these bits.
    static QWidget* visiblePopup(QWidget* except = nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != except && w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup) return w;
        return nullptr;
    }
};

TEST_F(InspectorOnScreen, TheColourPopoverOpensBesideTheDotInsideTheScreen) {
    const std::string a = add();
    auto* dot = cornered(std::make_unique<ColorDot>(*session, a), QSize(12, 12));
    dot->click();
    ASSERT_TRUE(dot->choosing());
    TrackColorPicker* picker = dot->picker();
    // The picker is a window of its own, so its frame is read after it has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    const QRect screen = dot->screen()->availableGeometry();
    const QRect frame = picker->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << "inside the screen";
    const QRect anchor(dot->mapToGlobal(QPoint()), dot->size());
    // bottom() is the last row inside the frame, so adding 1 gives the row where the dot must
    // start: the popover touches the dot without covering it.
    EXPECT_EQ(frame.bottom() + 1, anchor.top()) << "above the dot, with no room below it";
    picker->close();
    settle();
}

TEST_F(InspectorOnScreen, TheInputMenuOpensUnderTheChipInsideTheScreen) {
    const std::string a = add(NewTrack::instrument);
    auto* row = cornered(std::make_unique<TrackInputRow>(*session, track(a)), QSize(260, 30));
    // The click must return with the menu still open, since the steps below look for it among the
    // visible windows.
    QTest::mouseClick(row->audioChip(), Qt::LeftButton);
    settle();
    QWidget* menu = visiblePopup();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QRect screen = row->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(menu->frameGeometry()));
    const QRect chip(row->audioChip()->mapToGlobal(QPoint()), row->audioChip()->size());
    // Looser than the popover's check: the menu may leave a gap above the chip, or share at most
    // the chip's first row.
    EXPECT_LE(menu->frameGeometry().bottom(), chip.top()) << "above the chip near the screen's bottom";
    // An open popup holds the mouse and keyboard, so it is closed before the test ends.
    menu->close();
    settle();
}

} // namespace
