/*
 * Checks the widgets that make up a side pane: the search field, the section header, single rows,
 * the long row list and the scroll bars. Most tests drive a widget with synthetic mouse, key and
 * hover events and read back its state, its accessible texts and the colours of grabbed pixels.
 * The list test scrolls and filters a hundred entries to show that row widgets are made for the
 * view and reused. The scroll bar tests compare the shared style, which may answer from stored
 * pictures, with images drawn directly by the plain style, and use its counters to see which path
 * was taken.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/panes/PaneRow.h"
#include "studio/ui/controls/panes/PaneRowButton.h"
#include "studio/ui/controls/panes/PaneRowList.h"
#include "studio/ui/controls/panes/PaneScrollBarStyle.h"
#include "studio/ui/controls/panes/PaneSearchField.h"
#include "studio/ui/controls/panes/PaneSectionHeader.h"
#include "studio/ui/controls/panes/PaneTint.h"
#include "studio/ui/controls/support/Colors.h"
#include "tests/studio/ui/controls/Probes.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

using namespace quorl::studio;
using namespace quorl::studio::probes;

class Panes : public ::testing::Test {
protected:
    // Each test starts with a window of its own, and a window that cannot be shown ends the test
    // before any pixel is read.
    void SetUp() override { ASSERT_TRUE(showOnSurface(window, {280, 200})); }
    static const Palette& theme() { return ThemeStore::shared().palette(); }
    // Sends the enter or leave event straight to the widget without moving the real pointer, so
    // the hover state does not depend on where the pointer happens to be.
    static void hover(QWidget& widget, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&widget, &leave);
        }
    }
    // The colour of a point of the widget as the window shows it.
    QColor at(QWidget& widget, QPoint point, const QString& name) {
        return pixelAt(grabbed(widget, name), point);
    }
    QWidget window;
};

TEST_F(Panes, SearchFieldReportsEveryKeystrokeAndEscapeOrClearEmptiesIt) {
    auto* search = new PaneSearchField(QStringLiteral("Search devices"), QString(), &window);
    search->resize(260, search->sizeHint().height());
    search->show();
    QSignalSpy texts(search, &PaneSearchField::textChanged);
    EXPECT_EQ(search->height(), 46);
    EXPECT_EQ(search->field()->placeholderText(), "Search devices");
    EXPECT_EQ(search->field()->accessibleName(), "Search devices");
    EXPECT_TRUE(search->clearButton()->isHidden());

    // The field is given the focus before the keys are sent, as it would have it when a user
    // types.
    search->setFocused(true);
    QTest::keyClicks(search->field(), QStringLiteral("pa"));
    // Two keys give two signals: the text is reported at each stroke and not gathered up first.
    EXPECT_EQ(texts.count(), 2);
    EXPECT_EQ(texts.last().at(0).toString(), "pa");
    EXPECT_FALSE(search->clearButton()->isHidden());
    EXPECT_EQ(search->clearButton()->toolTip(), "Clear the search");
    EXPECT_EQ(search->clearButton()->accessibleName(), "Clear the search");
    // The point lies at half the field's height of 46, near its left end, and should show the well
    // colour, give or take a small tolerance.
    EXPECT_TRUE(near(at(*search, {14, 23}, "pane-search"), paletteColor(theme().well), 3));

    QTest::mouseClick(search->clearButton(), Qt::LeftButton);
    EXPECT_EQ(search->text(), "");
    EXPECT_TRUE(search->clearButton()->isHidden());

    // Escape is the field's own: the window around it never sees the key.
    QTest::keyClicks(search->field(), QStringLiteral("x"));
    // Qt sends ShortcutOverride ahead of the key press. Accepting it makes Qt deliver the key to
    // the field as ordinary input, where a shortcut on Escape would otherwise take it.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(search->field(), &shortcut);
    EXPECT_TRUE(shortcut.isAccepted());
    QTest::keyClick(search->field(), Qt::Key_Escape);
    EXPECT_EQ(search->text(), "");
    // Escape on a field that is already empty must leave it empty and do no more.
    QTest::keyClick(search->field(), Qt::Key_Escape);
    EXPECT_EQ(search->text(), "");

    auto* accessory = new QWidget;
    accessory->setFixedSize(16, 16);
    search->setAccessory(accessory);
    // The accessory was made without a parent; taking it in makes the field its parent and so its
    // owner.
    EXPECT_EQ(accessory->parentWidget(), search);
}

TEST_F(Panes, SectionHeaderTogglesItsCallersFlagAndReadsAsAHeading) {
    auto* header = new PaneSectionHeader(QStringLiteral("Instruments"), 0, true, &window);
    header->resize(260, header->sizeHint().height());
    header->show();
    QSignalSpy opened(header, &PaneSectionHeader::openChanged);
    EXPECT_EQ(header->height(), 26);
    // Only the drawn title is in capitals; the accessible name checked below keeps the caller's
    // spelling.
    EXPECT_EQ(header->shownTitle(), "INSTRUMENTS");
    EXPECT_EQ(header->disclosure()->x(), 12);
    grabbed(*header, QStringLiteral("pane-header-open"));

    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    QAccessibleInterface* disclosure = QAccessible::queryAccessibleInterface(header->disclosure());
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(disclosure->text(QAccessible::Name), "Instruments");
    EXPECT_EQ(disclosure->text(QAccessible::Value), "Open");
    EXPECT_EQ(disclosure->text(QAccessible::Description), "Shows or hides the section");

    QTest::mouseClick(header->disclosure(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 13)); // the gap counts too
    EXPECT_FALSE(header->open());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_FALSE(opened.last().at(0).toBool());
    // Read through the same interface as before the click, so the value has to be worked out when
    // asked for, not stored when the interface was made.
    EXPECT_EQ(disclosure->text(QAccessible::Value), "Closed");

    // With and without a count: "0" takes room after the title; none takes none.
    PaneSectionHeader uncounted(QStringLiteral("Instruments"), std::nullopt, false);
    // A count of 0 is still a count and takes up width; only std::nullopt leaves the number out,
    // which makes that button narrower.
    EXPECT_LT(uncounted.disclosure()->sizeHint().width(), header->disclosure()->sizeHint().width());
}

TEST_F(Panes, RowsSwapDetailForTrailingWhileHoveredAndIndentMovesTheIcon) {
    auto* row = new PaneRow({QStringLiteral("waveform"), PaneTint::audio, QStringLiteral("Kick"), QStringLiteral("0:02"),
                             false, false, 0, Qt::ElideRight},
                            &window);
    row->resize(260, PaneRow::rowHeight);
    row->show();
    EXPECT_EQ(row->height(), 30);
    // With no indent the icon starts at 14: 6 plus 8.
    EXPECT_EQ(row->iconLeft(), 6 + 8);
    EXPECT_TRUE(row->showsDetail());

    int clicks = 0;
    auto* button = new PaneRowButton(QStringLiteral("trash"), QStringLiteral("Remove"), false, [&] { ++clicks; });
    row->setTrailing(button);
    hover(*row, false); // wherever an earlier test left the pointer
    EXPECT_TRUE(row->showsDetail());
    // The trailing button takes the detail's place, so exactly one of the two shows at any time
    // and the button stays hidden until the pointer enters.
    EXPECT_TRUE(button->isHidden());
    hover(*row, true);
    EXPECT_TRUE(row->hovering());
    EXPECT_FALSE(row->showsDetail());
    EXPECT_FALSE(button->isHidden());
    // x = 8 lies left of the icon, which starts at 14, so the pixel shows the row's background and
    // nothing drawn on it.
    EXPECT_TRUE(near(at(*row, {8, 15}, "pane-row-hovered"), paletteColor(theme().raised), 3));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    hover(*row, false);
    EXPECT_TRUE(row->showsDetail());
    EXPECT_TRUE(button->isHidden());

    // Works on a copy of the fields; the row changes only when setFields() gets the copy back.
    auto fields = row->fields();
    fields.indent = 16;
    fields.selected = true;
    row->setFields(fields);
    // The indent of 16 adds to the usual 8, moving the icon from 14 to 30.
    EXPECT_EQ(row->iconLeft(), 6 + 24);
    hover(*row, true); // selection wins over hover
    EXPECT_TRUE(near(at(*row, {8, 15}, "pane-row-selected"), paletteColor(theme().raisedHigh), 3));

    fields.title = QStringLiteral("A very long name of an audio file that cannot fit in the row at all");
    fields.truncation = Qt::ElideMiddle;
    row->setFields(fields);
    // The character is the ellipsis. Middle elision puts it inside the title, so the start and the
    // end of the name both stay readable.
    EXPECT_TRUE(row->shownTitle().contains(QChar(0x2026)));
    EXPECT_TRUE(row->shownTitle().startsWith("A very")) << row->shownTitle().toStdString();
    EXPECT_TRUE(row->shownTitle().endsWith("at all"));
}

// In a narrow pane the title keeps its room and the detail gives way first, down to a stub:
// a plug-in's name stays whole beside its maker.
TEST_F(Panes, TheTitleKeepsItsRoomAndTheDetailGivesWayFirst) {
    const struct Case {
        const char* title;
        const char* detail;
        bool titleWhole, detailWhole;
    } cases[] = {
        {"EQ", "Quorl", true, true},
        {"ZamDynamicEQ", "Damien Zammit", true, false},
        {"ZaMaximX2", "Damien Zammit", true, false},
        {"A name so long that no pane of this width could ever hold it", "Damien Zammit", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PaneRow row({QStringLiteral("slider.horizontal.3"), PaneTint::effect, QString::fromUtf8(c.title),
                     QString::fromUtf8(c.detail), false, false, 0, Qt::ElideRight},
                    &window);
        row.resize(200, PaneRow::rowHeight);
        // Compares whole or cut with what the table expects. In a row 200 wide, "EQ" fits beside
        // its maker; "ZamDynamicEQ" fits only because the detail is shortened; the very long title
        // is cut as well, and even then the detail does not vanish.
        EXPECT_EQ(row.shownTitle() == QString::fromUtf8(c.title), c.titleWhole) << row.shownTitle().toStdString();
        EXPECT_EQ(row.shownDetail() == QString::fromUtf8(c.detail), c.detailWhole) << "[" << row.shownDetail().toStdString() << "]";
        // The makers that get cut begin with "D", so that first letter shows that at least a stub
        // remains.
        EXPECT_TRUE(row.shownDetail().startsWith(QStringLiteral("D")) || c.detailWhole) << "a stub of the maker stays";
    }
}

// A long list makes widgets only for what is in view; scrolling binds the same widgets to the
// entries coming into view, and each then looks, reads and acts as a row of that entry.
TEST_F(Panes, ListRowsAreMadeForTheViewAndReusedWithTheirEntryWhenScrolled) {
    std::vector<PaneRow::Fields> entries;
    // Entry 61 alone is selected, which makes it possible to see whether selection follows the
    // entry or sticks to a reused widget.
    for (int i = 0; i < 100; ++i)
        entries.push_back({QStringLiteral("waveform"), PaneTint::audio, QStringLiteral("Take %1").arg(i + 1),
                           QStringLiteral("0:0%1").arg(i % 10), i == 61, false, 0, Qt::ElideRight});
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area set the list's width to its own, while the list still asks for the
    // height of all its rows.
    scroll->setWidgetResizable(true);
    scroll->setGeometry(0, 0, 260, 200);
    auto* list = new PaneRowList;
    list->setRows(entries);
    std::vector<int> clicked;
    // The callback runs when a row widget is given an entry, and by then the fields must already
    // be that entry's. It puts in a new button each time, with the index captured by value, so a
    // reused widget does not keep the click action of the entry it showed before.
    list->setBind([&](PaneRow& row, int index) {
        EXPECT_EQ(row.fields().title, entries[std::size_t(index)].title);
        row.setTrailing(new PaneRowButton(QStringLiteral("trash"), QStringLiteral("Remove"), false,
                                          [&clicked, index] { clicked.push_back(index); }));
    });
    scroll->setWidget(list);
    scroll->show();
    // Delivers the pending layout and show events, without which the list would not yet know its
    // visible part.
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 100 * PaneRow::rowHeight);
    // 200 / 30 gives 6 whole rows and one more is partly visible, so 7 plus the spare rows. At the
    // top there are no rows above the view to keep as spares.
    const int inView = 200 / PaneRow::rowHeight + 1 + PaneRowList::spareRows;
    EXPECT_LE(list->madeRows(), inView);
    ASSERT_NE(list->row(0), nullptr);
    // An entry outside the view and its spares has no widget, and asking for it gives null.
    EXPECT_EQ(list->row(60), nullptr);
    // Mid-list the view has its spare rows on both sides.
    scroll->verticalScrollBar()->setValue(30 * PaneRow::rowHeight);
    // Taken in the middle of the list, where spare rows are needed both above and below, so this
    // is the number that later scrolling must not exceed.
    const int made = list->madeRows();
    EXPECT_LE(made, inView + PaneRowList::spareRows);

    scroll->verticalScrollBar()->setValue(60 * PaneRow::rowHeight);
    EXPECT_EQ(list->row(0), nullptr);
    EXPECT_EQ(list->row(40), nullptr);
    EXPECT_EQ(list->madeRows(), made); // the widgets that left the view came back
    // Scrolled to 1800, the view of 200 points covers rows 60 to 66. Rows 52 and 67 lie just
    // outside and are there as spares, one on each side.
    for (int i : {52, 60, 61, 67}) {
        PaneRow* row = list->row(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(list->indexOf(row), i);
        EXPECT_EQ(row->geometry(), QRect(0, i * PaneRow::rowHeight, list->width(), PaneRow::rowHeight));
        EXPECT_EQ(row->fields().title, entries[std::size_t(i)].title);
        EXPECT_EQ(row->accessibleName(), entries[std::size_t(i)].title);
        EXPECT_EQ(row->accessibleDescription(), *entries[std::size_t(i)].detail);
        EXPECT_EQ(row->fields().selected, i == 61);
    }

    // A bound row draws as a row made for its entry does, selection included.
    PaneRow alone(entries[61], &window);
    alone.resize(list->row(61)->size());
    alone.show();
    // Clears any hover first, because a hovered row hides its detail and shows its button, and the
    // two pictures would differ.
    hover(*list->row(61), false);
    EXPECT_EQ(grabbed(*list->row(61), QStringLiteral("pane-list-reused-row")), grabbed(alone, QStringLiteral("pane-list-own-row")));
    // The trailing button shows only while the row is hovered, so the pointer has to enter before
    // the click.
    hover(*list->row(62), true);
    EXPECT_TRUE(list->row(62)->hovering());
    QTest::mouseClick(list->row(62)->trailing(), Qt::LeftButton);
    // The click reports 62, the entry the row is bound to now, and not an entry the same widget
    // served before the scroll.
    EXPECT_EQ(clicked, std::vector<int>{62});

    // A filter to three entries: the list shrinks to them, the view goes back to the top.
    entries.resize(3);
    // The list gets fewer entries while it is scrolled far past their end, so it must move back
    // and bind rows 0 to 2 again.
    list->setRows(entries);
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 3 * PaneRow::rowHeight);
    EXPECT_EQ(list->row(3), nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(list->row(i), nullptr);
        EXPECT_EQ(list->row(i)->accessibleName(), entries[std::size_t(i)].title);
        EXPECT_TRUE(list->row(i)->isVisible());
    }
    int visible = 0;
    // Searches all row widgets below the list, bound or not. Those without an entry must be
    // hidden, or they would show old content under the three that remain.
    for (const PaneRow* row : list->findChildren<PaneRow*>()) visible += row->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 3);
    // The surplus widgets are kept for later use: shrinking the list deletes none and makes none.
    EXPECT_EQ(list->madeRows(), made);
}

TEST_F(Panes, ADimmedRowFadesAndTintsFollowThePalette) {
    auto* row = new PaneRow({QStringLiteral("pianokeys"), PaneTint::instrument, QStringLiteral("Keys"), std::nullopt,
                             true, true, 0, Qt::ElideRight},
                            &window);
    row->resize(260, PaneRow::rowHeight);
    row->show();
    // Grabbed from the window and not from the row, so the faded row is mixed with the surface
    // behind it.
    const QColor shown = at(window, row->geometry().topLeft() + QPoint(8, 15), QStringLiteral("pane-row-dimmed"));
    // The row is both selected and dimmed, so the expected colour is the selection colour at 0.7
    // over the surface.
    EXPECT_TRUE(near(shown, over(paletteColor(theme().raisedHigh, 0.7), paletteColor(theme().surface)), 4))
        << describe(shown);

    // Names the palette field by a member pointer, so each tint is compared with the theme now in
    // force and not with a fixed colour.
    struct Case {
        PaneTint tint;
        std::uint32_t Palette::*field;
    };
    for (const Case c : {Case{PaneTint::instrument, &Palette::accent}, Case{PaneTint::effect, &Palette::silver},
                         Case{PaneTint::noteEffect, &Palette::muteAmber}, Case{PaneTint::audio, &Palette::muted},
                         Case{PaneTint::track, &Palette::muted}})
        EXPECT_EQ(color(c.tint), paletteColor(theme().*c.field));

    PaneRowButton button(QStringLiteral("trash"), QStringLiteral("Remove"), true, [] {});
    EXPECT_EQ(button.size(), QSize(20, 20));
    EXPECT_EQ(button.toolTip(), "Remove");
    EXPECT_EQ(button.accessibleName(), "Remove");
}

// The panes' scroll bars come from pictures once a look repeats: every picture must show what
// the application style draws for the same bar, at each scale, size and state.
class BarExposer final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    // Makes the bar's protected style option available, filled from a real bar so that its range,
    // page step and slider place agree with each other.
    QStyleOptionSlider option() const {
        QStyleOptionSlider made;
        initStyleOption(&made);
        made.subControls = QStyle::SC_All; // as the bar's own paint asks
        return made;
    }
};

// Draws a scroll bar with the given style into an image of its own. Both styles go through the
// same steps, so two results can be compared pixel by pixel.
QImage barDrawing(QStyle& style, const QStyleOptionSlider& option, qreal ratio, QPoint at) {
    // Leaves room for the offset and three more points at the right and bottom, so that anything
    // drawn outside the bar would show up in the comparison.
    const QSize logical = option.rect.size() + QSize(at.x(), at.y()) + QSize(3, 3);
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(40, 90, 160)); // an opaque ground, as a pane gives the bar
    // Placed as a widget is in its window: the bar's own rect at the origin, the painter moved
    // and clipped to the bar (the style reaches a point past the rect).
    QPainter painter(&image);
    painter.translate(at);
    painter.setClipRect(QRect(QPoint(0, 0), option.rect.size()));
    style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, nullptr);
    return image;
}

TEST(PaneScrollBars, APictureShowsWhatTheStyleDrawsForEverySizeStateAndScale) {
    PaneScrollBarStyle& cached = PaneScrollBarStyle::shared();
    // A second instance of the application's style, made by name, gives the expected picture
    // without going through the pictures under test.
    std::unique_ptr<QStyle> direct(QStyleFactory::create(QApplication::style()->name()));
    ASSERT_NE(direct, nullptr);
    struct Case {
        Qt::Orientation orientation;
        QSize size;
        int value, maximum, pageStep;
        QStyle::State state;
        QStyle::SubControl active;
    };
    const Case cases[] = {
        {Qt::Vertical, {14, 778}, 0, 4000, 700, QStyle::State_Enabled, QStyle::SC_None},
        {Qt::Vertical, {14, 300}, 900, 4000, 280, QStyle::State_Enabled | QStyle::State_MouseOver, QStyle::SC_ScrollBarSlider},
        {Qt::Vertical, {14, 120}, 4000, 4000, 100, QStyle::State_Enabled | QStyle::State_Sunken, QStyle::SC_ScrollBarSlider},
        {Qt::Vertical, {14, 200}, 50, 100, 10, QStyle::State_None, QStyle::SC_None},
        {Qt::Horizontal, {260, 14}, 30, 100, 40, QStyle::State_Enabled | QStyle::State_MouseOver, QStyle::SC_ScrollBarAddLine},
    };
    // Every size and offset in this test's table is even, so at 1.5 they still fall on whole
    // device pixels: a width of 14 becomes 21, a height of 778 becomes 1167.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        for (const Case& c : cases) {
            BarExposer bar(c.orientation);
            bar.resize(c.size);
            bar.setRange(0, c.maximum);
            bar.setPageStep(c.pageStep);
            bar.setValue(c.value);
            QStyleOptionSlider option = bar.option();
            // Assigning the state drops the flag that the bar had set for its direction, so a
            // horizontal bar gets it back here.
            option.state = c.state | (c.orientation == Qt::Horizontal ? QStyle::State_Horizontal : QStyle::State_None);
            option.activeSubControls = c.active;
            const QString name = QStringLiteral("%1x%2 state %3 at %4")
                                     .arg(c.size.width())
                                     .arg(c.size.height())
                                     .arg(int(c.state))
                                     .arg(ratio);
            const QImage expected = barDrawing(*direct, option, ratio, QPoint(2, 4));
            // The style is shared and may have been used by earlier tests, so only the change of
            // its counters is checked, not their totals.
            const int drawn = cached.picturesDrawn(), used = cached.picturesUsed();
            // Seen once: drawn directly; then the picture is made and used, then only used,
            // also at another place.
            EXPECT_EQ(barDrawing(cached, option, ratio, QPoint(2, 4)), expected) << name.toStdString();
            EXPECT_EQ(barDrawing(cached, option, ratio, QPoint(2, 4)), expected) << name.toStdString();
            EXPECT_EQ(barDrawing(cached, option, ratio, QPoint(2, 4)), expected) << name.toStdString();
            EXPECT_EQ(barDrawing(cached, option, ratio, QPoint(4, 2)), barDrawing(*direct, option, ratio, QPoint(4, 2)))
                << name.toStdString();
            EXPECT_EQ(cached.picturesDrawn(), drawn + 1) << name.toStdString();
            // Of the four drawings through the shared style the first is direct, and the other
            // three use the single picture made at the second.
            EXPECT_EQ(cached.picturesUsed(), used + 3) << name.toStdString();
        }
    }
    // Off the device's pixel grid the style draws directly.
    {
        BarExposer bar(Qt::Vertical);
        // 301 points at 1.5 are 451.5 device pixels. A picture would have to be resampled to fit,
        // so none may be made, however often the look repeats.
        bar.resize(14, 301);
        bar.setRange(0, 100);
        const QStyleOptionSlider option = bar.option();
        const int drawn = cached.picturesDrawn();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(barDrawing(cached, option, 1.5, QPoint(2, 4)), barDrawing(*direct, option, 1.5, QPoint(2, 4)));
        EXPECT_EQ(cached.picturesDrawn(), drawn);
    }
    // Another handle place is another look.
    BarExposer bar(Qt::Vertical);
    bar.resize(14, 300);
    bar.setRange(0, 100);
    QStyleOptionSlider option = bar.option();
    const QImage top = barDrawing(cached, option, 2.0, {});
    // The position decides where the handle is drawn; the value moves with it, as the two agree on
    // a bar that is not being dragged.
    option.sliderPosition = option.sliderValue = 100;
    EXPECT_NE(barDrawing(cached, option, 2.0, {}), top);
    // Checked twice, because the second drawing of a look comes from a picture, and that picture
    // must not be the one of the other handle place.
    EXPECT_NE(barDrawing(cached, option, 2.0, {}), top);
}

TEST_F(Panes, AListsScrollBarsTakeThePaneStyleAndGrabAsThePlainStyleDoes) {
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    auto* list = new PaneRowList;
    std::vector<PaneRow::Fields> rows(60, PaneRow::Fields{QStringLiteral("pianokeys"), PaneTint::instrument,
                                                          QStringLiteral("Piano"), std::nullopt, false, false, 0,
                                                          Qt::ElideRight});
    list->setRows(rows);
    area->setWidget(list);
    area->setGeometry(0, 0, 260, 200);
    area->show();
    QApplication::processEvents();
    QScrollBar* bar = area->verticalScrollBar();
    // Compares addresses: the list's bar uses the one shared style, so its pictures serve other
    // panes as well.
    EXPECT_EQ(bar->style(), &PaneScrollBarStyle::shared());
    ASSERT_TRUE(bar->isVisible());
    // The same bar under the plain style, grabbed over the same ground.
    QScrollBar plain(Qt::Vertical, &window);
    // Moved down by 210, clear of the area, which is 200 high.
    plain.setGeometry(bar->geometry().translated(0, 210));
    // Range, page step and value together set the handle's length and place, so all of them are
    // copied before the two bars can look alike.
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    plain.setValue(bar->value());
    plain.show();
    const int used = PaneScrollBarStyle::shared().picturesUsed();
    // Grabbed three times to cover both paths: a look seen for the first time is drawn directly,
    // later ones come from its picture.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bar->grab().toImage(), plain.grab().toImage()) << i;
    // Only an increase is asked for, since an earlier drawing of the same bar may already have
    // made its picture and the exact number would vary.
    EXPECT_GT(PaneScrollBarStyle::shared().picturesUsed(), used);
}

} // namespace
