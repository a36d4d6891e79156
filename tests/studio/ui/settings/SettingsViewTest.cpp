/*
 * Drives whole settings views through mouse clicks, accessible actions and direct preference
 * writes, then checks the page on show and the text in the INI. The key "settingsTab" links the
 * two sides: clicking a tab stores its id, and writing the key moves a view that is already open.
 * Views on one session meet only through its preferences. Leaving a tab or switching the theme
 * replaces widgets by deferred deletion, so tests fetch the page or view again and flush those
 * deletions before checking that the old one is gone. Tests that switch the shared theme put it
 * back at the end.
 */
#include "tests/studio/ui/settings/SettingsFixture.h"

#include <QDir>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <functional>

#include "studio/ui/settings/SettingsPage.h"
#include "studio/ui/settings/Switch.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/settings/SettingsView.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "studio/ui/app/WindowFactories.h"

namespace {

using quorl::studio::SettingsTabButton;
using quorl::studio::Switch;

class SettingsWindow : public SettingsFixture {
protected:
    // Gives null for an id that no button carries.
    SettingsTabButton* tabButton(SettingsView& view, const std::string& id) {
        for (SettingsTabButton* button : view.tabButtons())
            if (button->tab.id == id) return button;
        return nullptr;
    }
    // Returns a list instead of a single id so that a test also notices no selection or a double
    // one. On the way it checks that the state told to a screen reader agrees with the button's
    // own.
    std::vector<std::string> selectedTabs(SettingsView& view) {
        std::vector<std::string> out;
        for (SettingsTabButton* button : view.tabButtons()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            EXPECT_EQ(face->state().selected, button->selected());
            if (button->selected()) out.push_back(button->tab.id);
        }
        return out;
    }
};

TEST_F(SettingsWindow, FreshAccountOpensOnRecordingAndWritesNothing) {
    SettingsView& view = open();
    EXPECT_EQ(view.pageID(), "recording");
    EXPECT_EQ(selectedTabs(view), std::vector<std::string>{"recording"});
    EXPECT_GE(view.width(), 640);
    EXPECT_GE(view.height(), 440);
    // Eight tabs, each 66 by 46 and named by its title.
    ASSERT_EQ(view.tabButtons().size(), 8u);
    for (SettingsTabButton* button : view.tabButtons()) {
        EXPECT_EQ(button->size(), QSize(66, 46));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), button->tab.title);
    }
    // Showing a fallback must not store it: even the tab the view opened on stays out of the file
    // until the user picks one.
    EXPECT_TRUE(storedKeys().isEmpty()) << storedKeys().join(',').toStdString();
}

// Each tab's symbol is drawn from the studio's own set; the Keyboard tab shows a keyboard, not
// the Command key's glyph, which names no key here.
TEST(SettingsTabs, EachTabsSymbolIsDrawnAndTheKeyboardsIsAKeyboard) {
    using quorl::studio::SettingsView;
    for (const auto& tab : SettingsView::tabs()) {
        EXPECT_TRUE(quorl::studio::SymbolImages::exists(tab.symbol)) << tab.id;
        if (tab.id == "keyboard") {
            EXPECT_EQ(tab.symbol, "keyboard");
        }
    }
}

TEST_F(SettingsWindow, ClickingEachTabStoresItsIdAndBuildsItsPage) {
    SettingsView& view = open();
    for (const auto& tab : SettingsView::tabs()) {
        QTest::mouseClick(tabButton(view, tab.id), Qt::LeftButton);
        EXPECT_EQ(stored("settingsTab").toString().toStdString(), tab.id);
        EXPECT_EQ(view.pageID(), tab.id);
        EXPECT_EQ(selectedTabs(view), std::vector<std::string>{tab.id});
    }
    // A page's own state lives while its tab stays selected: clicking it again keeps the page.
    QPointer<QWidget> page = view.page();
    // The loop above ends on the last of the tabs, which has to be "connections" for this click to
    // be a repeat. With another tab in last place the click would change the page and the
    // comparison would fail.
    QTest::mouseClick(tabButton(view, "connections"), Qt::LeftButton);
    EXPECT_EQ(view.page(), page.data());
    QTest::mouseClick(tabButton(view, "audio"), Qt::LeftButton);
    // A widget passed to deleteLater() lives until its event is delivered, and no event loop runs
    // here. Delivering the deferred deletions by hand lets the QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull()) << "the left page was kept";
}

TEST_F(SettingsWindow, UnknownTabShowsRecordingWithNoTabSelectedAndKeepsTheText) {
    // As "--settings zzz" leaves it.
    preferences->set("settingsTab", std::string("zzz"));
    SettingsView& view = open();
    EXPECT_EQ(view.pageID(), "recording");
    EXPECT_TRUE(selectedTabs(view).empty());
    EXPECT_EQ(stored("settingsTab").toString(), "zzz");
    // The launch option given while the window is open moves it too.
    preferences->set("settingsTab", std::string("audio"));
    EXPECT_EQ(view.pageID(), "audio");
    EXPECT_EQ(selectedTabs(view), std::vector<std::string>{"audio"});
}

TEST_F(SettingsWindow, PageForComparesInOrder) {
    for (const auto& tab : SettingsView::tabs()) EXPECT_EQ(SettingsView::pageFor(tab.id), tab.id);
    // The match is exact: a capital letter or a trailing space is enough to fall back to
    // "recording".
    for (const char* other : {"", "Audio", "zzz", "recording "}) EXPECT_EQ(SettingsView::pageFor(other), "recording");
}

// One control of a page: how the user changes it, and what the file must hold afterwards.
struct ControlCase {
    const char* tab;
    const char* key;
    // Gets the page of its own tab, already on show, and acts on it as the user would.
    std::function<void(QWidget& page)> change;
    QString storedText; // as the INI holds it
};

// Unlike named() in the fixture, it doesn't ask whether the widget is visible. Gives null when no
// switch has that name.
Switch* switchNamed(QWidget& page, const char* text) {
    for (Switch* s : page.findChildren<Switch*>())
        if (s->accessibleName() == QLatin1String(text)) return s;
    return nullptr;
}

std::function<void(QWidget&)> flip(const char* text) {
    // The lambda keeps only the pointer, so the text must outlive it, as a string literal does. A
    // failed ASSERT_NE leaves the lambda alone; the test goes on to its next check.
    return [text](QWidget& page) {
        Switch* s = switchNamed(page, text);
        ASSERT_NE(s, nullptr) << text;
        QTest::mouseClick(s, Qt::LeftButton);
    };
}

TEST_F(SettingsWindow, EveryControlStoresItsKeyWithItsType) {
    // The cases run in order on one view and one set of preferences. The count-in of 2 bars must
    // come before "pref.countInOnPlay", whose switch is disabled while there is no count-in and
    // would ignore the click. A flip starts from the fallback, so an expected "false" means that
    // the switch begins on. A chooser stores the value of its item and not the title: "1/8
    // triplets" becomes 12.
    const std::vector<ControlCase> cases{
        {"recording", "pref.recordButton",
         [](QWidget& page) {
             for (QRadioButton* radio : page.findChildren<QRadioButton*>())
                 if (radio->text() == "Arms recording; Play starts it") QTest::mouseClick(radio, Qt::LeftButton);
         },
         "standby"},
        {"recording", "pref.countInBars", [](QWidget& page) { pickAccessibly(*choice(page, "Count-in before recording"), "2 bars"); }, "2"},
        {"recording", "pref.countInOnPlay", flip("Also count in before normal playback"), "true"},
        {"recording", "pref.recordQuantize", [](QWidget& page) { pickAccessibly(*choice(page, "Quantize recorded notes"), "1/8 triplets"); }, "12"},
        {"recording", "pref.autoArmSelectedTrack", flip("If nothing is armed, arm the selected audio track (or a new one)"), "true"},
        {"transport", "pref.followPlayhead", flip("Follow the playhead while playing"), "false"},
        {"transport", "pref.returnToStartOnStop", flip("Return to where playback started when stopping"), "false"},
        {"transport", "pref.metronomeLevel", [](QWidget& page) { named<QSlider>(page, "Metronome level")->setValue(500); }, "0.5"},
        {"transport", "pref.confirmDeletions", flip("Ask before deleting tracks, devices and takes"), "false"},
        {"keyboard", "pref.musicalTypingWithCapsLock", flip("Caps Lock turns the computer keyboard into a musical keyboard"), "false"},
        {"audio", "pref.renderThreads", [](QWidget& page) { pickAccessibly(*choice(page, "Processing threads"), "4"); }, "4"},
        {"plugins", "pref.pluginFormat", [](QWidget& page) { pickAccessibly(*choice(page, "Preferred plug-in format"), "CLAP"); }, "CLAP"},
        {"plugins", "pref.pluginsOutOfProcess", flip("Run plug-ins in their own processes"), "false"},
    };
    SettingsView& view = open();
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.key);
        preferences->set("settingsTab", std::string(c.tab));
        ASSERT_EQ(view.pageID(), c.tab);
        // The page is asked for anew in each round, since a change of tab replaces it and an older
        // reference would dangle.
        c.change(*view.page());
        EXPECT_EQ(stored(c.key).toString(), c.storedText);
    }
    // Typed as they were stored, read back by a reader of the next launch.
    quorl::studio::Preferences next(folder.filePath("prefs.ini").toStdString());
    EXPECT_EQ(next.optionalBoolean("pref.countInOnPlay"), true);
    EXPECT_EQ(next.optionalInteger("pref.recordQuantize"), 12);
    EXPECT_EQ(next.number("pref.metronomeLevel"), 0.5);
    EXPECT_EQ(next.text("pref.pluginFormat"), "CLAP");
}

TEST_F(SettingsWindow, RecordingEdgesKeepWhatIsStored) {
    // Differs from the valid "standby" only in its capital letter.
    preferences->set("pref.recordButton", std::string("Standby"));
    preferences->set("pref.recordQuantize", std::int64_t{6});
    preferences->set("pref.countInOnPlay", true);
    SettingsView& view = open();
    QWidget& page = *view.page();
    // A text that names neither case checks no choice.
    for (QRadioButton* radio : page.findChildren<QRadioButton*>()) EXPECT_FALSE(radio->isChecked()) << radio->text().toStdString();
    // A quantise value that is not offered shows the dash.
    EXPECT_EQ(choice(page, "Quantize recorded notes")->currentTitle(), "—");
    // Without a count-in the switch is off limits and keeps its value; with one it counts again.
    Switch* onPlay = switchNamed(page, "Also count in before normal playback");
    EXPECT_FALSE(onPlay->isEnabled());
    // Qt delivers no click to a disabled widget, so the stored value must survive this.
    QTest::mouseClick(onPlay, Qt::LeftButton);
    EXPECT_EQ(stored("pref.countInOnPlay").toString(), "true");
    pickAccessibly(*choice(page, "Count-in before recording"), "1 bar");
    // The same pointer still serves: the change of count-in updates the switch in place and does
    // not rebuild the page.
    EXPECT_TRUE(onPlay->isEnabled());
    EXPECT_TRUE(onPlay->isChecked());
}

TEST_F(SettingsWindow, LevelSliderStoresExactEnds) {
    preferences->set("settingsTab", std::string("transport"));
    SettingsView& view = open();
    QSlider* slider = named<QSlider>(*view.page(), "Metronome level");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->width(), 200);
    // Nothing is stored yet, so this is the fallback on the slider's scale of thousandths: 450
    // stands for 0.45, as 500 stores 0.5 above.
    EXPECT_EQ(slider->value(), 450);
    slider->setValue(slider->maximum());
    // Compared without a tolerance: the ends must come out as exactly 1 and 0, with no rounding
    // left from the scaling.
    EXPECT_EQ(preferences->number("pref.metronomeLevel"), 1.0);
    slider->setValue(slider->minimum());
    EXPECT_EQ(preferences->number("pref.metronomeLevel"), 0.0);
    EXPECT_EQ(stored("pref.metronomeLevel").toString(), "0");
}

TEST_F(SettingsWindow, SecondViewFollowsAChangeInTheFirst) {
    preferences->set("settingsTab", std::string("transport"));
    SettingsView& first = open();
    // The first reference stays valid when the list of views grows, because the list holds
    // pointers and the views themselves don't move.
    SettingsView& second = open();
    QTest::mouseClick(switchNamed(*first.page(), "Follow the playhead while playing"), Qt::LeftButton);
    EXPECT_FALSE(switchNamed(*second.page(), "Follow the playhead while playing")->isChecked());
    named<QSlider>(*first.page(), "Metronome level")->setValue(800);
    EXPECT_EQ(named<QSlider>(*second.page(), "Metronome level")->value(), 800);
}

TEST_F(SettingsWindow, SecondaryWindowHoldsTheViewOnTheSession) {
    quorl::studio::WindowFactories::install();
    auto& windows = quorl::studio::SecondaryWindows::shared();
    windows.show(quorl::studio::SecondaryWindows::Kind::settings, *session);
    QWidget* window = windows.window(quorl::studio::SecondaryWindows::Kind::settings);
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    // Compares addresses, so the window must work on this very session and not on another with
    // equal contents.
    EXPECT_EQ(&view->session, session.get());
    EXPECT_EQ(window->windowTitle(), "Settings");
    // The shared window store outlives the test, while TearDown resets the session the view refers
    // to, so the window has to be closed before that.
    windows.closeAll();
}

} // namespace

namespace {

// Every tab drawn in a dark and a light theme, for the eye; each grab is the design's size.
TEST_F(SettingsWindow, GrabsOfEveryTabInTwoThemes) {
    auto& themes = quorl::studio::ThemeStore::shared();
    // The theme store is shared by the whole process; a theme left behind would carry over into
    // later tests.
    const auto kept = themes.theme();
    QDir().mkpath(QStringLiteral(QUORL_SETTINGS_ARTIFACTS));
    for (auto theme : {quorl::studio::ThemeID::ultramarine, quorl::studio::ThemeID::daylight}) {
        themes.select(theme);
        // Built after the theme is selected, and gone at the end of the round, so putting the old
        // theme back below has no holder left to restyle.
        quorl::studio::Themed holder([this]() -> QWidget* { return new SettingsView(*session, nullptr); });
        holder.resize(SettingsView::contentWidth, SettingsView::contentHeight);
        holder.show();
        auto* view = static_cast<SettingsView*>(holder.content());
        for (const auto& tab : SettingsView::tabs()) {
            view->tab.set(tab.id);
            const QImage image = holder.grab().toImage();
            // A grab is measured in device pixels: at a ratio of 2 it is 1280 by 880, which
            // divides back to 640 by 440.
            EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(640, 440));
            image.save(QStringLiteral(QUORL_SETTINGS_ARTIFACTS "/settings-%1-%2.png")
                           .arg(QLatin1String(quorl::studio::rawValue(theme).data()), QString::fromStdString(tab.id)));
        }
    }
    themes.select(kept);
}

} // namespace

namespace {

// The window rebuilds its content at a theme switch, the card that asked for it included.
TEST_F(SettingsWindow, ACardClickRestylesTheWindowAndKeepsTheTab) {
    auto& themes = quorl::studio::ThemeStore::shared();
    const auto kept = themes.theme();
    // Starts from a theme other than the card's, so that the click is a real switch.
    themes.select(quorl::studio::ThemeID::ultramarine);
    preferences->set("settingsTab", std::string("appearance"));
    quorl::studio::Themed holder([this]() -> QWidget* { return new SettingsView(*session, nullptr); });
    holder.resize(SettingsView::contentWidth, SettingsView::contentHeight);
    holder.show();
    auto* before = static_cast<SettingsView*>(holder.content());
    // Looks the card up by its object name, which is the id of the theme and not a visible title.
    auto* card = before->page()->findChild<QAbstractButton*>("daylight");
    ASSERT_NE(card, nullptr);
    QPointer<QWidget> old(before);
    QTest::mouseClick(card, Qt::LeftButton);
    // The click comes from a card inside the view being replaced, so the old view is only deleted
    // once its deferred event is delivered. Without this line the QPointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(themes.theme(), quorl::studio::ThemeID::daylight);
    EXPECT_TRUE(old.isNull());
    // The pointer in before dangles by now, so the new view has to be asked for. It comes up on
    // the same tab because the choice lives in the preferences and not in the view.
    auto* after = static_cast<SettingsView*>(holder.content());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->pageID(), "appearance");
    // The holder itself is not rebuilt, so its own palette must be updated along with the content.
    EXPECT_EQ(holder.palette().color(QPalette::Window),
              quorl::studio::widgetPalette(themes.palette()).color(QPalette::Window));
    themes.select(kept);
}

} // namespace
