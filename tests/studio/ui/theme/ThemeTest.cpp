/*
 * Drives the shared theme store through loads and switches, and checks that its colours reach
 * palettes, windows and small widgets. A load takes the theme from preferences silently, while a
 * switch through select stores the choice, raises the revision and calls the hook. The store is
 * one object for the whole process, so the fixture loads it afresh for each test, and tests that
 * switch go back to ultramarine before they end. Widget tests compare QPalette roles with the
 * palette of the chosen theme.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;

namespace {

// The shared store on preferences of its own, started from what `stored` holds.
class ThemeFixture : public SessionFixture {
protected:
    // The store outlives a single test, so its theme is read again from this test's preferences.
    // They hold no theme at first, which gives ultramarine, the starting point the tests below
    // rely on.
    ThemeFixture() { ThemeStore::shared().load(*preferences); }
    // Tests set hooks that capture their locals by reference. Those locals are gone once the test
    // body ends, so a hook left in the shared store would touch dead variables at the next switch.
    ~ThemeFixture() override {
        ThemeStore::shared().onChange = nullptr;
        ThemeStore::shared().windowSweep = nullptr;
    }
    ThemeStore& store() { return ThemeStore::shared(); }
};

// Turns a 0xRRGGBB palette entry into a QColor with full alpha, so 0x112233 becomes 0xFF112233.
// QColor equality compares alpha as well, so an expected colour has to be fully opaque to match.
QColor opaque(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | rgb)); }

} // namespace

TEST(ThemeID, RawValuesMatchExactlyInMenuOrder) {
    // The empty results pin an exact match: another letter case, a trailing space or an empty text
    // is no theme, and nothing is trimmed or folded.
    const std::vector<std::pair<const char*, std::optional<ThemeID>>> cases{
        {"ultramarine", ThemeID::ultramarine}, {"pitchBlack", ThemeID::pitchBlack}, {"playful", ThemeID::playful},
        {"daylight", ThemeID::daylight},       {"Daylight", std::nullopt},          {"pitchblack", std::nullopt},
        {"", std::nullopt},                    {"daylight ", std::nullopt}};
    for (const auto& [raw, theme] : cases) EXPECT_EQ(themeFromRaw(raw), theme) << raw;
    // The round trip covers the whole list, so a theme added to allThemes without a raw text that
    // reads back to it fails here.
    for (ThemeID theme : allThemes) EXPECT_EQ(themeFromRaw(rawValue(theme)), theme);
    EXPECT_EQ(allThemes.front(), ThemeID::ultramarine);
    EXPECT_EQ(title(ThemeID::pitchBlack), "Pitch Black");
    EXPECT_EQ(summary(ThemeID::daylight), "Light and airy, for bright rooms.");
    EXPECT_FALSE(paletteOf(ThemeID::daylight).isDark);
    EXPECT_TRUE(paletteOf(ThemeID::playful).isDark);
}

TEST_F(ThemeFixture, StoredChoiceIsReadWithoutWritingOrTellingAnyone) {
    struct Case {
        // Empty means the key is absent, which is a different state from an unknown text such as
        // "sepia". Both must end at ultramarine.
        std::optional<const char*> stored;
        ThemeID expected;
    };
    const Case cases[] = {{std::nullopt, ThemeID::ultramarine}, {"Daylight", ThemeID::ultramarine},
                          {"sepia", ThemeID::ultramarine},      {"ultramarine", ThemeID::ultramarine},
                          {"pitchBlack", ThemeID::pitchBlack},  {"playful", ThemeID::playful},
                          {"daylight", ThemeID::daylight}};
    int calls = 0;
    store().onChange = [&](bool) { ++calls; };
    const auto revision = store().revision();
    for (const Case& c : cases) {
        Preferences prefs(folder.filePath("stored.ini").toStdString());
        // The cases share one file, so the text of the case before is dropped first. The case
        // without a text has to find no key at all.
        prefs.remove("appearance.theme");
        if (c.stored) prefs.set("appearance.theme", std::string(*c.stored));
        store().load(prefs);
        EXPECT_EQ(store().theme(), c.expected) << c.stored.value_or("<none>");
        EXPECT_EQ(store().palette(), paletteOf(c.expected));
        EXPECT_EQ(chosenTheme(), c.expected) << "the model reads another theme than the store shows";
        // An unknown text stays as it was until the next switch.
        EXPECT_EQ(prefs.text("appearance.theme"), c.stored ? std::optional<std::string>(*c.stored) : std::nullopt);
    }
    // The loads did move the theme, from ultramarine through pitchBlack and playful to daylight,
    // yet the hook stayed silent and the revision stood still: loading is not a switch.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(store().revision(), revision);
    // The last case left daylight in the store. Loading the fixture's preferences brings back
    // ultramarine.
    store().load(*preferences);
}

TEST_F(ThemeFixture, SelectingTheCurrentThemeChangesNothing) {
    int calls = 0;
    store().onChange = [&](bool) { ++calls; };
    QSignalSpy revisions(&store(), &ThemeStore::revisionChanged);
    QSignalSpy palettes(&store(), &ThemeStore::paletteChanged);
    const auto revision = store().revision();
    store().select(ThemeID::ultramarine);
    EXPECT_EQ(store().revision(), revision);
    EXPECT_EQ(calls, 0);
    // Counts cannot be negative, so a sum of 0 means that neither signal was sent.
    EXPECT_EQ(revisions.count() + palettes.count(), 0);
    // Choosing the theme that is already shown writes nothing either, so the preferences still
    // tell "never chosen" from "chosen".
    EXPECT_FALSE(preferences->contains("appearance.theme"));
}

TEST_F(ThemeFixture, EachSwitchRaisesTheRevisionOnceStoresItAndCallsTheHookOnce) {
    // Collects the argument of each call, so one comparison checks how often the hook ran, in
    // which order and with which darkness.
    std::vector<bool> hook;
    store().onChange = [&](bool dark) { hook.push_back(dark); };
    QSignalSpy revisions(&store(), &ThemeStore::revisionChanged);
    QSignalSpy themes(&store(), &ThemeStore::themeChanged);
    const auto revision = store().revision();

    store().select(ThemeID::pitchBlack); // dark to dark still counts
    EXPECT_EQ(store().revision(), revision + 1);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(themes.count(), 1);
    EXPECT_EQ(preferences->text("appearance.theme"), "pitchBlack");
    EXPECT_EQ(hook, std::vector<bool>{true});
    EXPECT_EQ(chosenTheme(), ThemeID::pitchBlack);
    // The line strengths depend on the theme: 0.07 and 0.13 here in a dark one, 0.09 and 0.16
    // below in daylight.
    EXPECT_EQ(Theme::hairline().alpha, 0.07);
    EXPECT_EQ(Theme::hairlineStrong().alpha, 0.13);

    store().select(ThemeID::daylight);
    EXPECT_EQ(store().revision(), revision + 2);
    EXPECT_EQ(hook, (std::vector<bool>{true, false}));
    EXPECT_EQ(chosenTheme(), ThemeID::daylight);
    EXPECT_EQ(preferences->text("appearance.theme"), "daylight");
    EXPECT_EQ(Theme::hairline().alpha, 0.09);
    EXPECT_EQ(Theme::hairlineStrong().alpha, 0.16);
    EXPECT_EQ(Theme::hairline(), colorOf(paletteOf(ThemeID::daylight).hairlineBase, 0.09));
    // QColor keeps alpha as a 16-bit integer, so 0.16 comes back as 10486 / 65535, about 0.160006.
    // An exact comparison would fail.
    EXPECT_NEAR(ThemeColors::current().hairlineStrong.alphaF(), 0.16, 1e-4);

    // A second reader opens the file while the first is still in use, so the choice must have
    // reached the file by the time select returns.
    Preferences reread(folder.filePath("prefs.ini").toStdString());
    EXPECT_EQ(reread.text("appearance.theme"), "daylight");
    store().select(ThemeID::ultramarine);
}

TEST_F(ThemeFixture, TrackColoursWrapPastBothEnds) {
    store().select(ThemeID::playful);
    const auto& colours = paletteOf(ThemeID::playful).trackPalette;
    ASSERT_EQ(colours.size(), 8u);
    // The index is taken modulo 8 with a result that is never negative: 17 gives 1, and -9 gives
    // 7. The C++ remainder of -9 by 8 is -1, so a plain % would point before the first entry.
    const std::pair<long long, std::size_t> cases[] = {{0, 0}, {7, 7}, {8, 0}, {17, 1}, {-1, 7}, {-8, 0}, {-9, 7}};
    for (const auto& [index, entry] : cases) {
        EXPECT_EQ(Theme::trackColor(index), colorOf(colours[entry])) << index;
        EXPECT_EQ(ThemeColors::current().trackColor(index), opaque(colours[entry])) << index;
    }
    store().select(ThemeID::ultramarine);
}

TEST_F(ThemeFixture, SweepGivesPaneWindowsTheSurfaceAndLeavesOtherBackgrounds) {
    installWindowSweep();
    std::vector<std::unique_ptr<QWidget>> windows;
    for (const char* name : {"studio", "settings", "history", "plug-in", "export"}) {
        auto window = std::make_unique<QWidget>();
        window->setObjectName(name);
        if (std::string(name) == "plug-in") window->setProperty(pluginPanelProperty, true);
        // Each window starts with a background that is no theme colour, so a window whose
        // background the sweep leaves alone can be told from one it painted.
        QPalette own = window->palette();
        own.setColor(QPalette::Window, QColor(1, 2, 3));
        window->setPalette(own);
        // The registry gets a raw pointer while the vector takes ownership. Moving the unique_ptr
        // does not move the widget, so the registered pointer stays valid.
        WindowRegistry::add(window.get());
        windows.push_back(std::move(window));
    }
    store().select(ThemeID::daylight);
    const Palette& day = paletteOf(ThemeID::daylight);
    // Indexes follow the names above: studio and export keep their own background, while settings,
    // history and the plug-in panel take the surface. Accent and text colours reach all five.
    const std::pair<int, QColor> expected[] = {{0, QColor(1, 2, 3)},
                                                {1, opaque(day.surface)},
                                                {2, opaque(day.surface)},
                                                {3, opaque(day.surface)},
                                                {4, QColor(1, 2, 3)}};
    for (const auto& [i, background] : expected) {
        EXPECT_EQ(windows[i]->palette().color(QPalette::Window), background) << i;
        EXPECT_EQ(windows[i]->palette().color(QPalette::Highlight), opaque(day.accent)) << i;
        EXPECT_EQ(windows[i]->palette().color(QPalette::WindowText), opaque(day.silver)) << i;
    }
    store().select(ThemeID::ultramarine);
}

// Message boxes, pop-up menus (the demo chooser), dialogs and the strip a device window shows
// above its editor set no palette of their own: they wear the theme through the application's
// palette from the start and across a switch.
TEST_F(ThemeFixture, WindowsWithoutAThemeOfTheirOwnWearTheApplicationsTheme) {
    // The application's palette is shared by the whole process, so it is kept here and put back at
    // the end.
    const QPalette before = QApplication::palette();
    store().select(ThemeID::ultramarine);
    installWindowSweep();
    // In the first pass ultramarine is already current, so select does nothing and the colours
    // must come from installing the sweep. The second pass is a real switch.
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        store().select(theme);
        const Palette& p = paletteOf(theme);
        QMessageBox box;
        QMenu menu;
        QWidget window;
        QWidget* strip = new QWidget(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{&box, &menu, strip}) {
            SCOPED_TRACE(w->metaObject()->className());
            EXPECT_EQ(w->palette().color(QPalette::Window), opaque(p.surface));
            EXPECT_EQ(w->palette().color(QPalette::WindowText), opaque(p.silver));
            EXPECT_EQ(w->palette().color(QPalette::Button), opaque(p.raised));
        }
    }
    // Switch back before restoring: the sweep sets the application's palette at a switch and would
    // overwrite the one put back by the next line.
    store().select(ThemeID::ultramarine);
    QApplication::setPalette(before);
}

TEST_F(ThemeFixture, ThemedRebuildsItsContentAtASwitch) {
    // Declared before the Themed widget, so they are destroyed after it. The destroyed handler
    // below still finds `alive` when the last checkbox goes.
    int built = 0, alive = 0;
    QCheckBox* toggle = nullptr;
    Themed themed([&]() -> QWidget* {
        ++built;
        ++alive;
        toggle = new QCheckBox("Loop");
        QObject::connect(toggle, &QObject::destroyed, [&] { --alive; });
        return toggle;
    });
    toggle->setChecked(true);
    EXPECT_EQ(themed.palette().color(QPalette::Highlight), opaque(paletteOf(ThemeID::ultramarine).accent));

    store().select(ThemeID::playful);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(alive, 1); // the old tree is gone at once
    ASSERT_EQ(themed.content(), toggle);
    // State held only in the widgets does not survive a switch: the box was checked above, and its
    // replacement starts unchecked.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(themed.palette().color(QPalette::Highlight), opaque(paletteOf(ThemeID::playful).accent));

    store().select(ThemeID::playful); // no switch, no rebuild
    EXPECT_EQ(built, 2);
    store().select(ThemeID::ultramarine);
}

TEST_F(ThemeFixture, FittedPaneScrollsOnlyContentTallerThanItself) {
    struct Case {
        bool fills;
        int paneHeight;
        bool scrolls;
        QRect contentFrame;
    };
    // The content needs at least 120. Without fills it keeps 120 in a pane of 200 and scrolls in a
    // pane of 80; with fills it stretches to 200 and never moves into a scroll area.
    const Case cases[] = {{false, 200, false, {0, 0, 300, 120}},
                          {false, 80, true, {}},
                          {true, 80, false, {0, 0, 300, 120}}, // kept at its minimum, clipped by the pane
                          {true, 200, false, {0, 0, 300, 200}}};
    for (const Case& c : cases) {
        auto* content = new QWidget;
        content->setMinimumHeight(120);
        FittedPane pane(c.fills, content);
        pane.resize(300, c.paneHeight);
        pane.show();
        EXPECT_EQ(pane.scrollArea() != nullptr, c.scrolls) << c.fills << " " << c.paneHeight;
        if (c.scrolls)
            EXPECT_EQ(pane.scrollArea()->widget(), content);
        else
            EXPECT_EQ(content->geometry(), c.contentFrame) << c.fills << " " << c.paneHeight;
        pane.resize(300, 400); // room again: the content leaves the scroll view, at the top
        if (!c.fills) {
            EXPECT_EQ(pane.scrollArea(), nullptr);
            EXPECT_EQ(content->parentWidget(), &pane);
            EXPECT_EQ(content->geometry().top(), 0);
        }
    }
}

TEST_F(ThemeFixture, HairlinesEyebrowsAndSessionPanes) {
    Hairline across, down(true, true);
    EXPECT_EQ(across.maximumHeight(), 1);
    EXPECT_EQ(down.maximumWidth(), 1);
    EXPECT_TRUE(down.strong);

    Eyebrow label("Mixer sends");
    EXPECT_EQ(label.text(), "MIXER SENDS");
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    // 0.9 points are 57.6 steps of 1/64, so the stored value lies on a neighbouring step, less
    // than one step away.
    EXPECT_NEAR(label.font().letterSpacing(), 0.9, 1.0 / 64); // stored in 1/64 points
    EXPECT_EQ(label.palette().color(QPalette::WindowText), opaque(paletteOf(ThemeID::ultramarine).dim));
    store().select(ThemeID::daylight);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), opaque(paletteOf(ThemeID::daylight).dim));
    store().select(ThemeID::ultramarine);

    // Creates the session; the panes below dereference it.
    make();
    int built = 0;
    std::unique_ptr<SessionPane> a(SessionPane::of(*session, [&] { ++built; return new QWidget; }));
    std::unique_ptr<SessionPane> b(SessionPane::of(*session, [] { return nullptr; }));
    // The second pane's builder returns no widget, yet the panes are equal: they stand for the
    // same session, and what the builder makes does not count.
    EXPECT_TRUE(*a == *b);
    // The builder has run before the pane is shown, so content is made when the pane is created
    // and not at its first show.
    EXPECT_EQ(built, 1);
    a->resize(200, 100);
    a->show();
    a->resize(300, 100); // a relayout keeps the pane's content
    EXPECT_EQ(built, 1);
}
