/*
 * Opens the command palette over a bare window and works it as a user would, by keys typed into
 * its field and clicks on its rows or the layer around it. Closing happens in two stages: the
 * session's flag falls at once, while the chosen command and the deletion of the palette wait in
 * the event queue. Tests therefore check the state before and after settle(), and hold the palette
 * through a pointer that turns null when it is deleted. Later tests check geometry and colours
 * from grabbed pictures, the host that opens palettes by the flag, and the welcome card's hint.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/commands/CommandPalette.h"
#include "studio/ui/commands/StudioMenus.h"
#include "studio/ui/shell/WelcomeCard.h"
#include "studio/ui/theme/ThemeColors.h"

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace quorl::studio;

class PaletteOverStudio : public SessionFixture {
protected:
    void SetUp() override {
        make();
        session->transport().setAudioAvailable(true);
        window = std::make_unique<QWidget>();
        window->setObjectName("studio");
        window->resize(1000, 700);
        window->show();
        open();
    }
    void open() {
        // The fixture does both halves itself: it raises the flag and shows the palette. Only the
        // test that installs a host lets the flag do the opening.
        session->setShowsCommandPalette(true);
        palette = CommandPalette::showOver(*window, *session, *preferences);
    }
    // Adds to what the field already holds, so a test that wants a new query clears the field
    // first.
    void type(const QString& text) { QTest::keyClicks(&palette->field(), text); }
    void key(Qt::Key k) { QTest::keyClick(&palette->field(), k); }
    // The queued work of the main loop (0 ms timers), run now.
    static void settle() {
        // Several rounds, as work run in one round may queue more for the next.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // processEvents() leaves deferred deletions alone, so they are sent explicitly. Without
        // this the palette pointer would stay set after a close.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> ids;
        for (const StudioCommand& c : palette->results()) ids.push_back(c.id);
        return ids;
    }

    std::unique_ptr<QWidget> window;
    QPointer<CommandPalette> palette;
};

TEST_F(PaletteOverStudio, RowsAndFieldReadThroughAccessibility) {
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(&palette->field());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), "Search commands");
    EXPECT_EQ(palette->field().placeholderText(), "Search commands");
    // A test platform may never activate the window, and then no widget has the application's
    // focus. The window's own focus widget is accepted in that case.
    EXPECT_TRUE(palette->field().hasFocus() || QApplication::focusWidget() == nullptr ||
                palette->window()->focusWidget() == &palette->field());

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&palette->list());
    ASSERT_NE(list, nullptr);
    // An empty query lists every enabled command in table order, at most 60 rows.
    ASSERT_GE(palette->results().size(), 20u);
    EXPECT_EQ(palette->results().front().id, "play");
    EXPECT_EQ(palette->list().model()->rowCount(),
              static_cast<int>(std::min<std::size_t>(palette->results().size(), 60)));
    // Qt presents an item view to assistive tools as a table, so rows are reached as cells.
    auto* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), palette->list().model()->rowCount());
    QAccessibleInterface* first = table->cellAt(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), "Play");
    EXPECT_EQ(first->text(QAccessible::Description), "Transport, Space");

    type("zo");
    const QAbstractItemModel& model = *palette->list().model();
    // The best match comes first; its description joins the group and the shortcut, as it does for
    // "Play" above.
    EXPECT_EQ(model.index(0, 0).data().toString(), "Zoom to Fit");
    EXPECT_EQ(model.index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), "View, Z");
}

// A blank project: every command that can act is listed, the trackpad pads among them, and
// nothing that cannot.
TEST_F(PaletteOverStudio, ABlankProjectListsEveryCommandThatCanAct) {
    ASSERT_TRUE(session->isBlank());
    const std::vector<std::string> ids = shown();
    // An exact count: a command added to the table, or one that becomes enabled in a blank
    // project, changes it here and in the row count below.
    EXPECT_EQ(ids.size(), 42u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "pads"), ids.end());
    for (const StudioCommand& c : palette->results()) EXPECT_TRUE(c.enabled) << c.id;
    EXPECT_EQ(palette->list().model()->rowCount(), 42);
}

TEST_F(PaletteOverStudio, TheHighlightMovesWithinTheResultsAndTypingResetsIt) {
    EXPECT_EQ(palette->highlighted(), 0);
    // The highlight stops at both ends and does not wrap: Up on the first row stays there, and so
    // does Down on a single result.
    key(Qt::Key_Up);
    EXPECT_EQ(palette->highlighted(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(palette->highlighted(), 2);
    type("t");
    EXPECT_EQ(palette->highlighted(), 0);

    palette->field().clear();
    type("snap grid: smart"); // one result
    ASSERT_EQ(shown(), (std::vector<std::string>{"grid-smart"}));
    key(Qt::Key_Down);
    EXPECT_EQ(palette->highlighted(), 0);

    // Nothing matches: the text says so; the keys do nothing and the palette stays.
    palette->field().clear();
    type("qqqqq");
    EXPECT_TRUE(palette->results().empty());
    auto* empty = palette->findChild<QLabel*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "No matching commands");
    EXPECT_FALSE(palette->list().isVisible());
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    // Lets anything that Return might have queued run first, so the checks below would notice a
    // late close.
    settle();
    EXPECT_TRUE(session->showsCommandPalette());
    EXPECT_TRUE(palette);
}

TEST_F(PaletteOverStudio, ReturnRunsTheCommandOnlyAfterThePaletteHasGone) {
    QSignalSpy closed(palette.data(), &CommandPalette::closed);
    // Starts as true, so it ends false only if the signal fired and found the palette gone.
    bool paletteWasUp = true;
    QObject::connect(&session->transport(), &Transport::loopEnabledChanged, [&] {
        paletteWasUp = session->showsCommandPalette() || (palette && palette->isVisible());
    });
    type("turn loop");
    ASSERT_EQ(palette->results().front().id, "loop");
    key(Qt::Key_Return);
    // The flag and the closed signal come within the key press itself; only the command waits.
    EXPECT_FALSE(session->showsCommandPalette());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(session->transport().loopEnabled()); // not yet: queued behind the key
    settle();
    EXPECT_TRUE(session->transport().loopEnabled());
    EXPECT_FALSE(paletteWasUp);
    EXPECT_FALSE(palette); // made anew for each showing

    // Opened again: an empty query, the first row highlighted.
    open();
    EXPECT_TRUE(palette->field().text().isEmpty());
    EXPECT_EQ(palette->highlighted(), 0);
}

TEST_F(PaletteOverStudio, EscapeAndTheDimmedLayerCloseWithoutRunning) {
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(session->showsCommandPalette());
    EXPECT_FALSE(palette);
    // "Play" was the highlighted row, so a command run by mistake would have started playback.
    EXPECT_FALSE(session->transportClock().isPlaying());

    open();
    QWidget* overlay = palette->parentWidget();
    // The palette begins at x 240, y 90, so this point hits only the layer around it.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_FALSE(session->showsCommandPalette());
    EXPECT_FALSE(session->transportClock().isPlaying());

    // A click on a row highlights it and runs it.
    open();
    type("turn");
    ASSERT_EQ(shown(), (std::vector<std::string>{"loop", "metronome"}));
    QListView& list = palette->list();
    // visualRect() is in the viewport's coordinates, so the click must go to the viewport and not
    // to the list.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(1, 0)).center());
    EXPECT_EQ(palette->highlighted(), 1);
    EXPECT_FALSE(session->showsCommandPalette());
    settle();
    // The second row ran and the first did not: the click's own row counts, not the row
    // highlighted before it.
    EXPECT_TRUE(session->transport().metronomeEnabled());
    EXPECT_FALSE(session->transport().loopEnabled());
}

TEST_F(PaletteOverStudio, ResultsFollowTheSessionButNotThePlayhead) {
    ASSERT_EQ(palette->results().front().title, "Play");
    // Changes the title of the first command while its id and its place stay the same.
    session->transport().togglePlayback();
    EXPECT_EQ(palette->results().front().title, "Play"); // coalesced: one pass on the next turn
    settle();
    EXPECT_EQ(palette->results().front().title, "Stop");
    EXPECT_EQ(shown().front(), "play"); // in place

    // A session signal alone (no preference, no transport) refreshes the rows.
    session->transport().setMetronomeEnabled(true);
    session->setShowsInspector(false);
    settle();
    std::vector<QString> titles;
    for (const StudioCommand& c : palette->results()) titles.push_back(c.title);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Turn Metronome Off"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Show Inspector"), titles.end());
}

TEST_F(PaletteOverStudio, LayoutFollowsTheDesignedSizes) {
    QWidget* overlay = palette->parentWidget();
    EXPECT_EQ(overlay->geometry(), window->rect());
    // Centred across the window and 90 from its top: 48 of header, 1 of dividing line and, with
    // this many results, the list's 340.
    EXPECT_EQ(palette->geometry(), QRect((1000 - 520) / 2, 90, 520, 48 + 1 + 340));
    window->resize(1200, 800);
    EXPECT_EQ(overlay->geometry(), window->rect());
    EXPECT_EQ(palette->x(), (1200 - 520) / 2);

    type("zoom to");
    ASSERT_EQ(palette->results().size(), 1u);
    // A single result shrinks the list to its one row, 81 points in all.
    EXPECT_EQ(palette->height(), 48 + 1 + 32);
    EXPECT_EQ(palette->list().visualRect(palette->list().model()->index(0, 0)).height(), 32);

    const ThemeColors& colors = ThemeColors::current();
    const QImage image = overlay->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Positions are given in points; the grabbed image may hold more than one pixel per point.
    auto at = [&](int x, int y) { return QColor(image.pixel(int(x * ratio), int(y * ratio))); };
    // The dimmed layer: black at a quarter over what lies below.
    const QColor dimmed = at(5, 5);
    EXPECT_LT(dimmed.lightness(), 200);
    // The body in `raised` under the header, the highlighted row tinted with the accent.
    const int left = palette->x(), top = palette->y();
    EXPECT_EQ(at(left + 260, top + 4), colors.raised);
    // 49 points of header and line, then half of a 32-point row: the middle of the first row,
    // which is highlighted.
    QColor row = at(left + 200, top + 49 + 16);
    QColor expected;
    // The tint is 22 % accent over 78 % body. The tolerance of 3 below leaves room for rounding in
    // the drawing.
    expected.setRedF(colors.raised.redF() * 0.78 + colors.accent.redF() * 0.22);
    expected.setGreenF(colors.raised.greenF() * 0.78 + colors.accent.greenF() * 0.22);
    expected.setBlueF(colors.raised.blueF() * 0.78 + colors.accent.blueF() * 0.22);
    EXPECT_NEAR(row.red(), expected.red(), 3);
    EXPECT_NEAR(row.green(), expected.green(), 3);
    EXPECT_NEAR(row.blue(), expected.blue(), 3);
    // The shadow falls below the palette, darker than the plain dimmed layer beside it.
    EXPECT_LT(at(left + 260, top + palette->height() + 10).lightness(), dimmed.lightness());
}

TEST_F(PaletteOverStudio, TheFlagOpensANewPaletteOverTheStudioWindow) {
    // Removes the fixture's own palette first, so that any overlay found later was made by the
    // host.
    key(Qt::Key_Escape);
    settle();
    installCommandPaletteHost(*window, *session, *preferences);
    // The host opens palettes only when asked through the flag (the menu item and its Ctrl+K,
    // the transport bar's button): it has no key of its own.
    window->activateWindow();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(session->showsCommandPalette());
    session->setShowsCommandPalette(true);
    // Looked up without settling: the overlay exists as soon as the flag has been raised.
    auto* overlay = window->findChild<CommandPaletteOverlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->palette().field().text().isEmpty());
    session->setShowsCommandPalette(false);
    // The overlay is deleted through the queue, so the search for it comes only after that has
    // run.
    settle();
    EXPECT_EQ(window->findChild<CommandPaletteOverlay*>(), nullptr);
    // A second round shows that the host keeps listening after its first palette has gone.
    session->setShowsCommandPalette(true);
    EXPECT_NE(window->findChild<CommandPaletteOverlay*>(), nullptr);
}

TEST_F(PaletteOverStudio, TheBorderIsFainterOnDarkThemesThanOnLightOnes) {
    // The theme store is shared by the process, so the theme found here is put back at the end.
    const ThemeID before = ThemeStore::shared().theme();
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        const ThemeColors& colors = ThemeColors::current();
        const double alpha = colors.isDark ? 0.13 : 0.16;
        const QImage image = palette->grab().toImage();
        // The topmost pixel row, halfway along the 520 points, lies on the border and away from
        // the rounded corners.
        const QColor edge(image.pixel(int(260 * image.devicePixelRatio()), 0));
        // Lays the line colour over the body at the given strength. A body of 0.2 under a line of
        // 1 at 0.13 gives 0.2 × 0.87 + 0.13 = 0.304, or 78 of 255.
        auto mixed = [&](double body, double line) { return int(std::lround(255 * (body * (1 - alpha) + line * alpha))); };
        // Names the theme in a failure message, as both passes run the same checks.
        SCOPED_TRACE(colors.isDark ? "dark" : "light");
        EXPECT_NEAR(edge.red(), mixed(colors.raised.redF(), colors.hairlineBase.redF()), 2);
        EXPECT_NEAR(edge.green(), mixed(colors.raised.greenF(), colors.hairlineBase.greenF()), 2);
        EXPECT_NEAR(edge.blue(), mixed(colors.raised.blueF(), colors.hairlineBase.blueF()), 2);
    }
    ThemeStore::shared().select(before);
}

// The welcome card's hint at the palette says no more than the palette does: it holds the
// table's commands, and several menu items (Export…, the checkpoints, full screen, zoom in and
// out) are not among them, so the card does not promise every command.
TEST_F(PaletteOverStudio, TheWelcomeCardPromisesNoMoreThanThePaletteFinds) {
    MenuHooks hooks;
    std::vector<QString> menuOnly;
    std::vector<QString> titles;
    // Takes the whole table and not the palette's results, so a command that is merely disabled
    // now is not counted as missing.
    for (const StudioCommand& c : StudioCommands::all(*session, *preferences)) titles.push_back(c.title);
    // A std::function, because the lambda calls itself for submenus and needs a name with a known
    // type.
    std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& entries) {
        for (const MenuEntry& e : entries) {
            if (e.kind == MenuEntry::Kind::submenu) walk(e.items);
            // Separators and submenu headings run nothing themselves, and an entry without a title
            // function has nothing to compare.
            if (e.kind == MenuEntry::Kind::separator || e.kind == MenuEntry::Kind::submenu || !e.title) continue;
            QString shown = e.title();
            // Three spaces divide a title from its shortcut, so "Name   Ctrl+N" is cut to "Name".
            // A title without them stays whole.
            if (const auto keys = shown.indexOf("   "); keys >= 0) shown.truncate(keys);
            if (std::find(titles.begin(), titles.end(), shown) == titles.end()) menuOnly.push_back(shown);
        }
    };
    for (const Menu& menu : StudioMenus::model(*session, *preferences, hooks)) walk(menu.items);
    // These few stand for the rest: each must be in the menus and absent from the command table.
    for (const char* title : {"Export…", "Name Checkpoint…", "Full Screen", "Zoom In", "Master Automation"})
        EXPECT_NE(std::find(menuOnly.begin(), menuOnly.end(), title), menuOnly.end()) << title;

    WelcomeCard card(*session);
    QLabel* hint = nullptr;
    for (QLabel* label : card.findChildren<QLabel*>())
        if (label->text().startsWith("Ctrl+K")) hint = label;
    // Stops here if no label begins with the shortcut, since the checks below read from it.
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "Ctrl+K to search commands");
    EXPECT_FALSE(hint->text().contains("every"));
}
