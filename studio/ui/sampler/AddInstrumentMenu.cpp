/*
 * Turns the built-in instruments and a catalog's plug-ins into one tree of entries, then shows
 * that tree both as a pop-up menu and as an accessible action list. The static items builds the
 * tree; fillInstrumentMenu and instrumentMenuActions each walk it recursively, so both forms offer
 * the same actions. A click reaches present, which builds a new menu and renews the accessible
 * list with it. The button draws its own label and chevron, so sizeHint and paintEvent have to
 * measure the same parts.
 */
#include "studio/ui/sampler/AddInstrumentMenu.h"

#include "studio/model/placement/BuiltInInstrument.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NaturalOrder.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace add_instrument_detail {

// The English text is the lookup key, and the result is read as UTF-8.
QString menuText(const char* english) { return QString::fromStdString(localized(english)); }

// The label and the chevron: the text, two spaces, the symbol at 8 points.
constexpr double chevronPoints = 8;

} // namespace add_instrument_detail

using add_instrument_detail::menuText;

// Each component searches the groups made so far, which keeps the makers in first-seen order until
// the sort. Makers B, A, B give B with two components and A with one, and the sort then puts A
// first. Names are matched exactly here, so two spellings that differ only in case form two
// groups.
std::vector<MakerGroup> instrumentsByMaker(const std::vector<PluginComponent>& instruments) {
    std::vector<MakerGroup> groups;
    for (const PluginComponent& component : instruments) {
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const MakerGroup& g) { return g.first == component.manufacturer; });
        if (found == groups.end()) groups.emplace_back(component.manufacturer, std::vector<PluginComponent>{component});
        else found->second.push_back(component);
    }
    // Spellings that compare equal stay in first-seen order because the sort is stable, so the
    // same catalog gives the same menu.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MakerGroup& a, const MakerGroup& b) { return naturalLess(a.first, b.first); });
    return groups;
}

// Entries are appended and nothing already in the menu is cleared, so a second call on one menu
// doubles its lines.
void fillInstrumentMenu(QMenu& menu, const std::vector<InstrumentMenuEntry>& entries) {
    for (const InstrumentMenuEntry& entry : entries) {
        switch (entry.kind) {
        case InstrumentMenuEntry::Kind::divider: menu.addSeparator(); break;
        case InstrumentMenuEntry::Kind::title: MenuTitleLine(menu, entry.title); break;
        case InstrumentMenuEntry::Kind::item: ActionMenuItem(menu, entry.title, QString(), {}, entry.action); break;
        case InstrumentMenuEntry::Kind::submenu: {
            // The menu makes the submenu (its child), so the whole tree goes with the menu.
            QMenu* inner = menu.addMenu(plainMenuText(entry.title));
            // The submenu exists before its children are walked, so an entry without children
            // still shows, as an empty submenu.
            fillInstrumentMenu(*inner, entry.children);
            break;
        }
        }
    }
}

// Titles and dividers drop out, and a submenu gives its children's actions but not its own title.
// A heading, one item, a divider and a submenu of two items come out as three actions.
std::vector<std::pair<QString, std::function<void()>>> instrumentMenuActions(
    const std::vector<InstrumentMenuEntry>& entries) {
    std::vector<std::pair<QString, std::function<void()>>> out;
    for (const InstrumentMenuEntry& entry : entries) {
        if (entry.kind == InstrumentMenuEntry::Kind::item) out.emplace_back(entry.title, entry.action);
        if (entry.kind == InstrumentMenuEntry::Kind::submenu)
            for (auto& inner : instrumentMenuActions(entry.children)) out.push_back(std::move(inner));
    }
    return out;
}

AddInstrumentMenu::AddInstrumentMenu(Session& session, std::string trackID, bool prominent, QWidget* parent)
    : QPushButton(parent), trackID(std::move(trackID)), prominent(prominent), session_(session) {
    setObjectName(QStringLiteral("addInstrument"));
    ChipButtonStyle::apply(this, prominent);
    setText(menuText("Add Instrument"));
    // Fixed both ways, the chip keeps the size from sizeHint, which leaves paintEvent room for the
    // whole label.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &AddInstrumentMenu::present);
    // Filled at once, so the instruments are listed for assistive technology before the menu has
    // ever been opened.
    refreshAccessibility();
}

std::vector<InstrumentMenuEntry> AddInstrumentMenu::items(Session& session, const std::string& trackID,
                                                          const std::vector<PluginComponent>& instruments) {
    std::vector<InstrumentMenuEntry> out;
    out.push_back(InstrumentMenuEntry::heading(menuText("Quorl")));
    // The actions hold this pointer and their own copy of the track ID, so they can run long after
    // this call, but only while the session lives.
    Session* s = &session;
    for (const auto value : BuiltInInstrument::allCases) {
        const BuiltInInstrument instrument(value);
        if (instrument == BuiltInInstrument::keys) continue;
        out.push_back(InstrumentMenuEntry::item(QString::fromStdString(instrument.title()), [s, instrument, trackID] {
            s->devices().addInstrument(instrument, trackID);
        }));
    }
    std::vector<PluginComponent> plugins;
    // Components of the stock format are left out, so the makers' submenus hold only the other
    // formats.
    std::copy_if(instruments.begin(), instruments.end(), std::back_inserter(plugins),
                 [](const PluginComponent& c) { return c.format != PluginFormat::stock; });
    // Returning before the divider keeps the menu from ending in a heading with nothing under it.
    if (plugins.empty()) return out;
    out.push_back(InstrumentMenuEntry::divider());
    out.push_back(InstrumentMenuEntry::heading(menuText("Plug-ins")));
    for (const auto& [maker, list] : instrumentsByMaker(plugins)) {
        std::vector<InstrumentMenuEntry> children;
        for (const PluginComponent& component : list)
            children.push_back(InstrumentMenuEntry::item(QString::fromStdString(component.name),
                                                         [s, component, trackID] { s->devices().addPlugin(component, trackID, false); }));
        out.push_back(InstrumentMenuEntry::submenu(QString::fromStdString(maker), std::move(children)));
    }
    return out;
}

std::vector<InstrumentMenuEntry> AddInstrumentMenu::items() const {
    return items(session_, trackID, PluginCatalog::instruments());
}

QMenu* AddInstrumentMenu::makeMenu() const {
    auto* menu = new QMenu;
    fillInstrumentMenu(*menu, items());
    return menu;
}

// The accessible list is a snapshot: it stays as it was until this runs again, which happens in
// the constructor and at each opening.
void AddInstrumentMenu::refreshAccessibility() {
    std::vector<MenuAccessibilityItem> accessible;
    for (auto& [title, action] : instrumentMenuActions(items())) accessible.push_back({title, action});
    menuAccessibility(*this, menuText("Add Instrument"), std::nullopt, QString(), std::move(accessible));
}

void AddInstrumentMenu::present() {
    // Built now, so a plug-in scanned a moment ago is listed; popped up, never run in a loop
    // of its own from the click.
    QMenu* menu = makeMenu();
    // makeMenu gives the menu no parent, so without this attribute each click would leave a menu
    // behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    refreshAccessibility();
    // popup takes screen coordinates; the mapped point is the button's bottom left corner, so the
    // menu drops below it.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

// The sum is rounded up before the padding is added, so fractions of a point are not cut off:
// parts of 90.4, 6.2 and 9 make 105.6 and ask for 106 plus the padding on both sides.
QSize AddInstrumentMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double label = metrics.horizontalAdvance(text()) + metrics.horizontalAdvance(QStringLiteral("  ")) +
                         SymbolImages::side(add_instrument_detail::chevronPoints);
    return {static_cast<int>(std::ceil(label)) + 2 * ChipButtonStyle::padding, ChipButtonStyle::height};
}

void AddInstrumentMenu::paintEvent(QPaintEvent*) {
    // The chip's ground from its style (without a label), then the label with the chevron after
    // it, which the style would put before the text.
    QStyleOptionButton option;
    // Copies the button's live state, such as pressed or disabled, so the style still sees it
    // after the text and icon are cleared.
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    QPainter painter(this);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    const Palette& palette = ThemeStore::shared().palette();
    const QColor foreground = paletteColor(prominent ? palette.onAccent : palette.silver);
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    const double gap = metrics.horizontalAdvance(QStringLiteral("  "));
    const double symbol = SymbolImages::side(add_instrument_detail::chevronPoints);
    // Centres text, gap and symbol as one block. With a width of 140 and parts of 90, 6 and 8, x
    // is 18 and the symbol, placed by its centre, lands at 118.
    const double x = (width() - (textWidth + gap + symbol)) / 2;
    painter.setFont(font());
    painter.setPen(foreground);
    // The extra point of width keeps rounding from clipping the last letter.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    SymbolImages::draw(painter, QPointF(x + textWidth + gap + symbol / 2, height() / 2.0), QStringLiteral("chevron.down"),
                       add_instrument_detail::chevronPoints, foreground);
}

} // namespace quorl::studio
