/*
 * Shows a searchable list of instruments, effects and note effects, and adds them to the session
 * by double-click, drag or context menu. DeviceBrowser::rebuild() is the hub: it turns the
 * catalogue, the search text and the stored open or closed state of each section into the flat
 * vector lines_, which Model, View and Delegate all read by row number. View translates mouse
 * events into the browser's select, activate, menu and drag, while Delegate measures and paints
 * the lines. Search, catalogue and related preference changes lead back to rebuild(); session
 * changes refresh just the footer. Because lines_ is replaced wholesale, whatever must outlast a
 * rebuild has to hold a copy of an Item, not a pointer into the list.
 */
#include "studio/ui/library/DeviceBrowser.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <unordered_map>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NaturalOrder.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/controls/panes/RowAccessibility.h"
#include "studio/ui/controls/panes/PaneRow.h"
#include "studio/ui/controls/panes/PaneScrollBarStyle.h"
#include "studio/ui/controls/panes/PaneSearchField.h"
#include "studio/ui/controls/panes/PaneSectionHeader.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/library/StockDeviceText.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/support/Manual.h"

namespace quorl::studio {

namespace device_browser_detail {

// The trailing space is part of the prefix, so cutting it off leaves a bare name with no leading
// blank, and a name that merely begins with the same letters is left alone.
constexpr std::string_view stockPrefix = "Quorl ";

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
QString browserText(std::string_view text) { return QString::fromStdString(localized(text)); }

// The title stays untranslated here and goes through browserText when the list is built. The key
// is the preference that holds whether the section is open.
struct SectionFacts {
    PluginRole role;
    std::string_view title;
    const char* key;
};

// The sections appear on screen in the order of this array, since rebuild() walks it from front to
// back.
const std::array<SectionFacts, 3> sections{{
    {PluginRole::instrument, "Instruments", DeviceBrowser::instrumentsOpenKey},
    {PluginRole::effect, "Effects", DeviceBrowser::effectsOpenKey},
    {PluginRole::noteEffect, "Note Effects", DeviceBrowser::noteEffectsOpenKey},
}};

// Gives the order of the category groups inside a section. rebuild() lists just the categories
// named here, so an item whose category is absent would be counted in the section header and yet
// get no row.
std::vector<DeviceCategory> orderOf(PluginRole role) {
    switch (role) {
    case PluginRole::instrument: return {DeviceCategory::instruments.begin(), DeviceCategory::instruments.end()};
    case PluginRole::effect: return {DeviceCategory::effects.begin(), DeviceCategory::effects.end()};
    case PluginRole::noteEffect: break;
    }
    // Note effects have this single category, and a section with one category gets no headings.
    return {DeviceCategory::noteEffect};
}

std::string_view instrumentSymbol(BuiltInInstrument instrument) {
    switch (instrument.value()) {
    case BuiltInInstrument::keys: return "pianokeys";
    case BuiltInInstrument::mavil: return "waveform.path.ecg";
    case BuiltInInstrument::mavilClassic: return "waveform";
    case BuiltInInstrument::tovin: return "wave.3.forward";
    case BuiltInInstrument::fenra: return "chart.bar.xaxis";
    case BuiltInInstrument::drums: return "square.grid.4x3.fill";
    case BuiltInInstrument::sampler: return "waveform.circle.fill";
    }
    // Reached by a value outside the cases above; the switch has no default, so a compiler can
    // still warn when a new instrument is not handled.
    return "pianokeys";
}

PaneTint tintOf(PluginRole role) {
    switch (role) {
    case PluginRole::instrument: return PaneTint::instrument;
    case PluginRole::noteEffect: return PaneTint::noteEffect;
    case PluginRole::effect: break;
    }
    return PaneTint::effect;
}

// Stock devices give an empty name; explanation() describes them in their own words and asks for a
// format name just for the others.
std::string_view formatName(PluginFormat format) {
    switch (format) {
    case PluginFormat::audioUnit: return "Audio Unit";
    case PluginFormat::vst3: return "VST3";
    case PluginFormat::clap: return "CLAP";
    case PluginFormat::stock: break;
    }
    return "";
}

bool sameIgnoringCase(std::string_view a, std::string_view b) { return foldedCase(a) == foldedCase(b); }

// The category of a device, remembered by what decides it (role, vendor words and name), so a
// search that needs it reads each device's words once rather than at every keystroke. The key is
// the content itself, so an entry never goes stale; the memo is emptied when it grows past any
// plausible catalogue. Main thread only.
DeviceCategory categoryOf(const PluginComponent& c) {
    static std::unordered_map<std::string, DeviceCategory> known;
    // The key is the role as one character, the vendor words, a separator and the name. Without
    // the separator, words "ab" with name "c" and words "a" with name "bc" would share an entry.
    // The 2 added to the reserved size covers the role character and the separator.
    std::string key;
    key.reserve(c.categories.size() + c.name.size() + 2);
    key += char('0' + int(c.role));
    key += c.categories;
    key += '\x1f';
    key += c.name;
    if (const auto found = known.find(key); found != known.end()) return found->second;
    // Emptying the whole memo is harmless because categories are handed out by value: a cleared
    // entry is simply worked out again on its next use.
    if (known.size() > 50000) known.clear();
    const DeviceCategory category = DeviceCategory::of(c.role, c.categories, c.name);
    known.emplace(std::move(key), category);
    return category;
}

} // namespace device_browser_detail

using namespace device_browser_detail;

// ---------------------------------------------------------------- the manual's page

std::string Manual::pageForDevice(std::string_view name) {
    // Builds a page name in three steps: drop the stock prefix wherever it occurs, lower the case,
    // then join the runs of letters and digits with hyphens. The prefix followed by "Tape Echo
    // (2)" gives "device-tape-echo-2". A name without letters or digits gives just "device-".
    std::string rest;
    for (std::size_t at = 0; at < name.size();) {
        if (name.substr(at, stockPrefix.size()) == stockPrefix) {
            at += stockPrefix.size();
            continue;
        }
        // Copying byte by byte keeps UTF-8 intact: the prefix is plain ASCII, and no byte of a
        // multi-byte character can match it.
        rest += name[at++];
    }
    const QString lowered = qs(rest).toLower();
    QStringList runs;
    QString run;
    // Walking whole code points rather than QChars keeps a letter outside the basic plane in one
    // piece; its two surrogate halves would each fail the letter test and split the run.
    for (const char32_t scalar : lowered.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar)) {
            run.append(QString::fromUcs4(&scalar, 1));
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    // The last run has no separator after it to close it, so it is added here.
    if (!run.isEmpty()) runs.append(run);
    return "device-" + runs.join('-').toStdString();
}

// ---------------------------------------------------------------- items

std::string DeviceBrowser::Item::id() const {
    // An item holds either a built-in instrument or a catalogue component, and a null instrument()
    // means the component is there. The "builtin:" prefix keeps an instrument's raw value apart
    // from component identifiers, as both kinds are compared with the same selected_ value.
    if (const auto* i = instrument()) return "builtin:" + std::string(i->rawValue());
    return component()->identifier;
}

// The prefix is removed for stock devices alone, so another maker's plug-in that happens to start
// with it keeps its full name. items() cuts the names it searches and sorts in the same way; the
// two must agree, or rows would be ordered by a text other than the one shown.
std::string DeviceBrowser::Item::name() const {
    if (const auto* i = instrument()) return i->title();
    const PluginComponent& c = *component();
    if (c.format == PluginFormat::stock && std::string_view(c.name).starts_with(stockPrefix))
        return c.name.substr(stockPrefix.size());
    return c.name;
}

std::string DeviceBrowser::Item::maker() const {
    if (instrument() != nullptr) return Brand::name();
    return component()->manufacturer;
}

// Built-in instruments carry no vendor words, so their category is fixed here, with synth for
// those not named. Components go through the memo in categoryOf.
DeviceCategory DeviceBrowser::Item::category() const {
    if (const auto* i = instrument()) {
        switch (i->value()) {
        case BuiltInInstrument::keys: return DeviceCategory::keys;
        case BuiltInInstrument::drums: return DeviceCategory::drums;
        case BuiltInInstrument::sampler: return DeviceCategory::sampler;
        default: return DeviceCategory::synth;
        }
    }
    return categoryOf(*component());
}

// Returns the devices of one role that match the search, in natural name order. A device is kept
// when the search is empty or is found, ignoring case, in its name, its maker or the title of its
// category. The entries point into the offered list, which must stay unchanged during the call.
std::vector<DeviceBrowser::Item> DeviceBrowser::items(PluginRole role, std::string_view search,
                                                      const std::vector<PluginComponent>& offered) {
    // Runs on every keystroke over lists of thousands: the entries are tested through views of
    // the catalogue's own texts and copied only once kept.
    struct Entry {
        // One of instrument and component is set, never both. The name views either the titles
        // vector or the component's own text, with the stock prefix cut off.
        std::optional<BuiltInInstrument> instrument;
        const PluginComponent* component = nullptr;
        std::string_view name;
    };
    const std::string needle = foldedCase(search);
    // The category titles the search is in: few or none, so most rows never work out their
    // category, which reads the vendor's words and is the dearest of the three tests.
    std::array<bool, DeviceCategory::count> titleHit{};
    // Lets keep() skip the category test entirely when the search is in no title.
    bool anyTitleHit = false;
    // The |= does not stop at the first hit, so the flag of each category is filled in, not just
    // the first that matches.
    if (!needle.empty())
        for (DeviceCategory c : DeviceCategory::allCases())
            anyTitleHit |= titleHit[c.value()] = containsFolded(foldedCase(c.title()), needle);
    const std::string brand = Brand::name();
    std::vector<std::string> titles; // the built-in instruments' names, kept alive for the views
    // Reserving the full number up front means push_back never reallocates. A reallocation would
    // move the strings, and the views already held in kept could be left pointing at freed memory,
    // short strings being stored inside the string object itself.
    titles.reserve(BuiltInInstrument::allCases.size());
    std::vector<Entry> kept;
    std::vector<std::string> keys; // the names' natural-order keys, by entry
    // Adds to keys and kept together or to neither, so one index serves both vectors. The category
    // comes as a function because the && chain calls it last, when name and maker have both failed
    // and some title matches.
    const auto keep = [&](Entry entry, std::string_view maker, const std::function<DeviceCategory()>& category) {
        if (!needle.empty() && !containsIgnoringCase(entry.name, needle) && !containsIgnoringCase(maker, needle) &&
            !(anyTitleHit && titleHit[category().value()]))
            return;
        keys.push_back(naturalKey(entry.name));
        kept.push_back(entry);
    };
    if (role == PluginRole::instrument)
        for (BuiltInInstrument::Value value : BuiltInInstrument::allCases) {
            const BuiltInInstrument i(value);
            titles.push_back(i.title());
            keep({i, nullptr, titles.back()}, brand, [&] { return Item{i}.category(); });
        }
    for (const PluginComponent& c : offered) {
        if (c.role != role) continue;
        // The built-in synthesisers are listed as built-in instruments already.
        if (role == PluginRole::instrument && c.format == PluginFormat::stock) continue;
        std::string_view name = c.name;
        if (c.format == PluginFormat::stock && name.starts_with(stockPrefix)) name.remove_prefix(stockPrefix.size());
        keep({std::nullopt, &c, name}, c.manufacturer, [&] { return categoryOf(c); });
    }
    // Row numbers are sorted instead of the entries, which leaves keys and kept aligned while the
    // comparison reads from both.
    std::vector<std::uint32_t> order(kept.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        // The prepared keys decide most comparisons cheaply; naturalLess settles names whose keys
        // are equal. Names that are still tied keep the order they were added in, because the sort
        // is stable.
        if (const int byKey = keys[a].compare(keys[b]); byKey != 0) return byKey < 0;
        return naturalLess(kept[a].name, kept[b].name);
    });
    std::vector<Item> out;
    out.reserve(kept.size());
    for (std::uint32_t i : order) {
        const Entry& e = kept[i];
        out.push_back(e.instrument ? Item{*e.instrument} : Item{*e.component});
    }
    return out;
}

// ---------------------------------------------------------------- the flat list

class DeviceBrowser::Model final : public QAbstractListModel {
public:
    // The model stores nothing itself: each answer is read from the browser's lines_. After lines_
    // changes, reset() has to be called so the view drops its old rows and asks again.
    explicit Model(DeviceBrowser& browser) : QAbstractListModel(&browser), browser_(browser) {}
    void reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        // The list is flat, so a valid parent, meaning some row, has no children.
        return parent.isValid() ? 0 : int(browser_.lines_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        const Line& line = browser_.lines_[std::size_t(index.row())];
        // Device rows leave Line::text empty and take their words from the item; the other kinds
        // of line have no item and show their text.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return line.item ? qs(line.item->name()) : line.text;
        if (role == Qt::AccessibleDescriptionRole && line.item) return browser_.explanation(*line.item).second;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        const Line& line = browser_.lines_[std::size_t(index.row())];
        // Only lines with an item can be dragged. Headers, headings and notes stay enabled but are
        // neither selectable nor draggable.
        return line.item ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::ItemIsEnabled;
    }

private:
    DeviceBrowser& browser_;
};

class DeviceBrowser::View final : public QListView {
public:
    // Selection is switched off here because the browser keeps its own, by item id in selected_,
    // which outlasts a model reset.
    explicit View(DeviceBrowser& browser) : QListView(&browser), browser_(browser) {
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setResizeMode(QListView::Adjust);
        // Without tracking, move events would arrive only while a button is held, and the
        // explanation of the row under the pointer would not follow it.
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
        viewport()->setAutoFillBackground(false);
        setContentsMargins(0, 6, 0, 6);
        setViewportMargins(0, 6, 0, 6);
        explained_ = Explained::attach(viewport(), explained(QString()), true);
        PaneScrollBarStyle::apply(*this);
    }
    // Null over a header, a heading, a note or blank space. The pointer leads into lines_ and is
    // good only until the next rebuild, so callers that might cause one copy the item first.
    const Item* itemAt(QPoint p) const {
        const QModelIndex index = indexAt(p);
        if (!index.isValid()) return nullptr;
        const Line& line = browser_.lines_[std::size_t(index.row())];
        return line.item ? &*line.item : nullptr;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Cleared before anything else, so a right click or a press beside the rows cannot leave
        // an earlier press behind to start a drag.
        pressed_.reset();
        if (const Item* item = itemAt(event->position().toPoint()); item != nullptr && event->button() == Qt::LeftButton) {
            browser_.select(*item);
            pressed_ = {*item, event->position().toPoint()};
        }
        QListView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Once the button is up, a later move must not be measured against the old press.
        pressed_.reset();
        QListView::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (const Item* item = itemAt(event->position().toPoint()); item != nullptr && event->button() == Qt::LeftButton) {
            const Item chosen = *item; // the list may be rebuilt by the addition
            browser_.activate(chosen);
            return;
        }
        QListView::mouseDoubleClickEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // The rows are never selected in the view's sense, so the view's own drag never starts:
        // a press on a row moved past the drag distance starts the row's drag.
        if (pressed_ && event->buttons().testFlag(Qt::LeftButton) &&
            (event->position().toPoint() - pressed_->second).manhattanLength() >= QApplication::startDragDistance()) {
            // The press is taken and cleared before the drag runs, so a move event that arrives
            // meanwhile finds nothing to start a second drag with. The distance tested above is
            // the sum of both directions: 6 pixels across and 4 down count as 10.
            const Item dragged = std::move(pressed_->first);
            pressed_.reset();
            browser_.drag(dragged, browser_.dragExec);
            return;
        }
        const Item* item = itemAt(event->position().toPoint());
        // Where there is no item the pair is empty, which replaces the explanation of the row the
        // pointer has just left.
        const auto [title, text] = item != nullptr ? browser_.explanation(*item) : std::pair<QString, QString>{};
        explained_->setEntry(explained(title, text));
        QListView::mouseMoveEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        const Item* item = itemAt(event->pos());
        if (item == nullptr) return;
        const auto entries = browser_.menu(*item);
        // A showMenu callback, when set, takes over the display completely and gets the same
        // entries and position the popup would use.
        if (browser_.showMenu) return browser_.showMenu(entries, event->globalPos());
        auto* menu = new QMenu(this);
        // popup() returns at once, so the menu must live on the heap and delete itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const MenuItem& entry : entries) {
            if (entry.divider) {
                menu->addSeparator();
                continue;
            }
            QString title = entry.title;
            // Qt reads a single & in an action's text as the mark of a shortcut letter. Doubled, a
            // track named "Drums & Bass" shows its ampersand.
            QAction* action = menu->addAction(title.replace('&', QStringLiteral("&&")));
            // The action is copied into the connection, because the entries vector is gone by the
            // time the user picks something.
            connect(action, &QAction::triggered, this, [run = entry.action] { run(); });
        }
        menu->popup(event->globalPos());
    }
    // Emptied so that the drag begun in mouseMoveEvent is the only one a row can start, although
    // dragging is enabled on the view and its items.
    void startDrag(Qt::DropActions) override {}

private:
    DeviceBrowser& browser_;
    // Set while the left button is held on a device row. It keeps a copy of the item, which stays
    // good if the list is rebuilt between the press and the drag.
    std::optional<std::pair<Item, QPoint>> pressed_;
    Explained* explained_;
};

class DeviceBrowser::Delegate final : public QStyledItemDelegate {
public:
    // One hidden PaneRow serves as a stamp for all device rows: paint() fills it with a row's
    // fields, sizes it and renders it at the row's place. This avoids a widget per row in lists
    // that can hold thousands.
    explicit Delegate(DeviceBrowser& browser) : QStyledItemDelegate(&browser), browser_(browser) {
        stamp_ = new PaneRow({}, &browser);
        stamp_->hide();
    }
    // Each height is the content plus one pixel, which paint() takes off again as the gap below
    // the line. The other constants are the vertical insets used in paint(), 6 + 2 for a heading
    // and 10 + 10 for the no-match note, so the two methods must change together.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Line& line = browser_.lines_[std::size_t(index.row())];
        switch (line.kind) {
        case Line::Kind::section: return {option.rect.width(), PaneSectionHeader::barHeight + 1};
        case Line::Kind::heading: return {option.rect.width(), QFontMetrics(headingFont()).height() + 8 + 1};
        case Line::Kind::row: return {option.rect.width(), PaneRow::rowHeight + 1};
        case Line::Kind::noMatch: return {option.rect.width(), QFontMetrics(controlFont(11)).height() + 20 + 1};
        case Line::Kind::hint: break;
        }
        // The hint wraps, so its height depends on the width: the viewport less 14 pixels on each
        // side, as in paint(). A viewport of 228 gives 200 for the text. The floor of 40 keeps the
        // rectangle usable when the viewport is very narrow, and the height of 10000 leaves room
        // for the wrapped lines.
        const int width = std::max(40, browser_.list_->viewport()->width() - 28);
        const QRect text = QFontMetrics(controlFont(10.5)).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                                        line.text);
        return {option.rect.width(), text.height() + 16 + 1};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Line& line = browser_.lines_[std::size_t(index.row())];
        const auto& palette = ThemeStore::shared().palette();
        const QRect r = option.rect.adjusted(0, 0, 0, -1);
        switch (line.kind) {
        case Line::Kind::section: return; // the header widget draws itself
        case Line::Kind::heading:
            painter->setFont(headingFont());
            painter->setPen(paletteColor(palette.dim));
            painter->drawText(r.adjusted(16, 6, -16, -2), Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(headingFont()).elidedText(line.text, Qt::ElideRight, r.width() - 32));
            return;
        case Line::Kind::noMatch:
        case Line::Kind::hint: {
            const bool hint = line.kind == Line::Kind::hint;
            painter->setFont(controlFont(hint ? 10.5 : 11));
            painter->setPen(paletteColor(palette.dim));
            painter->drawText(r.adjusted(14, hint ? 8 : 10, -14, hint ? -8 : -10),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line.text);
            return;
        }
        case Line::Kind::row: break;
        }
        // A line of kind row always has its item, since rebuild() fills it in; that is why it is
        // dereferenced unchecked here.
        stamp_->setFields(browser_.fieldsOf(*line.item));
        stamp_->resize(r.size());
        // The stamp hovers as the row under the pointer does.
        const bool hover = option.state.testFlag(QStyle::State_MouseOver);
        // The stamp still has the hover state of the row painted before this one, so an event is
        // sent only when the state differs. After the hovered row, the next row painted sends one
        // Leave, and the rows after it send nothing.
        if (hover != stamp_->hovering()) {
            if (hover) {
                QEnterEvent enter{QPointF(), QPointF(), QPointF()};
                QCoreApplication::sendEvent(stamp_, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(stamp_, &leave);
            }
        }
        painter->save();
        painter->translate(r.topLeft());
        // Rendering without the window background flag keeps the stamp from filling the row with
        // the window's colour first.
        stamp_->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->restore();
    }
    // Used for both measuring and painting, so a heading's height always fits its text.
    static QFont headingFont() { return controlFont(10, QFont::DemiBold); }

private:
    DeviceBrowser& browser_;
    PaneRow* stamp_;
};

// ---------------------------------------------------------------- the browser

namespace device_browser_detail {

// The line under the list: the arrow and the track effects go on, cut in the middle.
class Footer final : public QWidget {
public:
    explicit Footer(QWidget* parent) : QWidget(parent) {
        setFixedHeight(26);
        Explained::attach(this, explained(browserText("Double-clicking an effect adds it to the selected track; drag one to put it anywhere")));
    }
    void setText(const QString& text) {
        text_ = text;
        // The text is painted by hand, so assistive technology can learn it only through the
        // accessible name.
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor dim = paletteColor(ThemeStore::shared().palette().dim);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = SymbolImages::side(9.5);
        SymbolImages::draw(painter, QPointF(12 + side / 2, height() / 2.0), QStringLiteral("arrow.turn.down.right"), 9.5, dim);
        const QFont font = controlFont(10.5);
        painter.setFont(font);
        painter.setPen(dim);
        // The text starts after the 12 pixel margin, the symbol and a gap of 6, and stops 12 short
        // of the right edge. With a width of 200 and a symbol of 10 it starts at 28, is 160 wide
        // and ends at 188. In a very narrow footer the width stops at zero instead of going
        // negative.
        const QRectF room(12 + side + 6, 0, std::max(0.0, width() - 24 - side - 6), height());
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(text_, Qt::ElideMiddle, room.width()));
    }

private:
    QString text_;
};

} // namespace device_browser_detail

// Builds the column from top to bottom, then connects the signals, and fills the list last:
// rebuild() uses the search field, the model, the view and the footer, so all four must exist by
// then.
DeviceBrowser::DeviceBrowser(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    // It paints nothing itself: a new width repaints only what its parts change.
    setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    search_ = new PaneSearchField(browserText("Search devices"), QString(), this);
    column->addWidget(search_);
    column->addWidget(new Hairline(false, false, this));
    model_ = new Model(*this);
    list_ = new View(*this);
    list_->setModel(model_);
    list_->setItemDelegate(new Delegate(*this));
    // Assistive technology reads each device row as a button whose default action adds the
    // device as a double-click does; a section header is a button that opens or closes it.
    rowAccessibility(*list_, [this] { return int(lines_.size()); }, [this](int index) {
        // The line is copied, and the press actions capture the role or the item by value, because
        // they run later, when a rebuild may have replaced lines_.
        const Line line = lines_.at(std::size_t(index));
        AccessibleRow row;
        row.name = line.text;
        if (line.kind == Line::Kind::section) {
            row.kind = AccessibleRow::Kind::button;
            row.press = [this, role = line.role] { toggleSection(role); };
        } else if (line.kind == Line::Kind::row && line.item) {
            row.kind = AccessibleRow::Kind::button;
            const auto [title, text] = explanation(*line.item);
            row.name = title;
            row.description = text;
            row.press = [this, item = *line.item] { activate(item); };
        }
        return row;
    });
    column->addWidget(list_, 1);
    column->addWidget(new Hairline(false, false, this));
    footer_ = new Footer(this);
    column->addWidget(footer_);

    connect(search_, &PaneSearchField::textChanged, this, [this] { rebuild(); });
    // The lists come from the catalogue alone; the project only names the footer's track.
    connect(&session_, &Session::stateChanged, this, [this] { refreshFooter(); });
    connect(&session_, &Session::selectionChanged, this, [this] { refreshFooter(); });
    connect(&PluginCatalogStore::shared(), &PluginCatalogStore::componentsChanged, this, [this] { rebuild(); });
    connect(&session_.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        // The preferred format picks which of a plug-in's formats the list offers: a change
        // shows at once, not at the next launch.
        if (key == "pref.pluginFormat") return rebuild();
        // A section's stored state may be changed from elsewhere, so the list follows the
        // preference and not just clicks on its own headers.
        for (const SectionFacts& s : sections)
            if (key == s.key) return rebuild();
    });
    // The viewport is both the receiver and what gets repainted: the rows are drawn on it, and the
    // connection ends when it is destroyed.
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, list_->viewport(), [this] { list_->viewport()->update(); });
    rebuild();
    refreshFooter();
}

QListView* DeviceBrowser::list() const { return list_; }

QString DeviceBrowser::search() const { return search_->text(); }
void DeviceBrowser::setSearch(const QString& text) { search_->setText(text); }

// A section whose preference has never been stored counts as open. The search is left out here;
// callers that want what is on screen add it themselves.
bool DeviceBrowser::sectionOpen(PluginRole role) const {
    for (const SectionFacts& s : sections)
        if (s.role == role) return session_.preferences().optionalBoolean(s.key).value_or(true);
    return true;
}

void DeviceBrowser::toggleSection(PluginRole role) {
    // Toggles what the user sees, not what is stored, since a search shows a section as open
    // whatever its preference. A stored-closed section clicked during a search has shown = true,
    // so false is stored: it stays open while the search lasts and is closed once the field is
    // emptied.
    const bool shown = sectionOpen(role) || !search().isEmpty();
    for (const SectionFacts& s : sections)
        if (s.role == role) session_.preferences().set(s.key, !shown);
    rebuild();
}

// Works in two passes: first it fills lines_ from the catalogue, the search and the section
// states, then it resets the model and puts a header widget on each section line.
void DeviceBrowser::rebuild() {
    const std::string text = search().toStdString();
    const std::vector<PluginComponent> offered = PluginCatalog::offered();
    lines_.clear();
    bool anything = false;
    for (const SectionFacts& s : sections) {
        const std::vector<Item> entries = items(s.role, text, offered);
        if (entries.empty()) continue;
        anything = true;
        // During a search, sections with matches are shown open, so that no match stays hidden
        // behind a closed header.
        const bool open = sectionOpen(s.role) || !text.empty();
        // The count is taken before the section is known to be open, so a closed header also shows
        // how many devices it holds.
        lines_.push_back({Line::Kind::section, s.role, browserText(s.title), (long long)entries.size(), open, std::nullopt});
        if (!open) continue;
        const std::vector<DeviceCategory> order = orderOf(s.role);
        // The groups hold pointers into entries, which is not changed until this turn of the loop
        // ends. Filling them in order of entries keeps the natural name order inside each
        // category.
        std::map<DeviceCategory, std::vector<const Item*>> groups;
        for (const Item& item : entries) groups[item.category()].push_back(&item);
        // Walks the order given for the role, not the map's own sorting; categories without items
        // are skipped and so get no heading.
        for (DeviceCategory category : order) {
            const auto found = groups.find(category);
            if (found == groups.end()) continue;
            if (order.size() >= 2)
                lines_.push_back({Line::Kind::heading, s.role, QString::fromStdString(category.title()), 0, true, std::nullopt});
            // The item is copied into the line, as entries goes away at the end of the loop's
            // turn.
            for (const Item* item : found->second) lines_.push_back({Line::Kind::row, s.role, {}, 0, true, *item});
        }
    }
    // The role given to this line and to the hint below has no effect, since a line's role is read
    // for sections alone.
    if (!text.empty() && !anything)
        lines_.push_back({Line::Kind::noMatch, PluginRole::effect,
                          browserText("No device matches “%1”.").arg(search()), 0, true, std::nullopt});
    // Looks at the whole offered list instead of the rows, so plug-ins inside a closed section
    // still count as found and keep the hint away.
    const bool pluginsFound = std::any_of(offered.begin(), offered.end(),
                                          [](const PluginComponent& c) { return c.format != PluginFormat::stock; });
    // No Audio Units exist here, so the hint names only the formats that do.
    if (!pluginsFound && text.empty())
        lines_.push_back({Line::Kind::hint, PluginRole::effect,
                          browserText("Quorl finds your VST3 and CLAP plug-ins on its own; they appear here beside its devices."), 0,
                          true, std::nullopt});
    // Must come before the headers are placed: a reset makes the view discard its index widgets,
    // and the indexes used below have to belong to the new rows.
    model_->reset();
    for (std::size_t row = 0; row < lines_.size(); ++row) {
        const Line& line = lines_[row];
        if (line.kind != Line::Kind::section) continue;
        auto* header = new PaneSectionHeader(line.text, line.count, line.open);
        // The role is captured by value, because the line it comes from is gone after the next
        // rebuild.
        const PluginRole role = line.role;
        // Posted: the header is replaced by the rebuild its own click starts.
        connect(header, &PaneSectionHeader::openChanged, this,
                [this, role](bool) { toggleSection(role); }, Qt::QueuedConnection);
        // The view takes ownership of the header, so nothing here deletes it.
        list_->setIndexWidget(model_->index(int(row)), header);
    }
    refreshFooter();
}

void DeviceBrowser::refreshFooter() {
    // The cast holds because the constructor puts a Footer in footer_, and nothing else here
    // assigns it.
    static_cast<Footer*>(footer_)->setText(footerText());
}

QString DeviceBrowser::footerText() const {
    const auto track = session_.primaryTrack();
    if (!track) return browserText("Select a track for effects");
    return browserText("Effects go on “%1”").arg(QString::fromStdString(track->name));
}

// Built-in instruments have a symbol each, stock devices are looked up by identifier, and other
// plug-ins share the symbol of their category.
QString DeviceBrowser::symbol(const Item& item) {
    if (const auto* i = item.instrument()) return qs(instrumentSymbol(*i));
    const PluginComponent& c = *item.component();
    if (c.format == PluginFormat::stock) return QString::fromStdString(StockDeviceText::symbol(c.identifier));
    return qs(item.category().symbol());
}

PaneRow::Fields DeviceBrowser::fieldsOf(const Item& item) const {
    PaneRow::Fields fields;
    fields.symbol = symbol(item);
    fields.title = QString::fromStdString(item.name());
    // Comparing ids rather than row numbers keeps the selection on the same device when a search
    // or a rebuild moves it.
    fields.selected = selected_ == item.id();
    if (item.instrument() != nullptr) {
        fields.tint = PaneTint::instrument;
        fields.detail = QString::fromStdString(Brand::name());
    } else {
        fields.tint = tintOf(item.component()->role);
        const std::string maker = item.maker();
        // A maker that merely repeats the device's name, in whatever case, is left out, so the row
        // does not show the same words twice.
        if (!sameIgnoringCase(maker, item.name())) fields.detail = QString::fromStdString(maker);
    }
    return fields;
}

// Gives the title and text used for the pointer's explanation and for assistive technology. The
// title is the component's full name, so a stock device keeps here the prefix its row leaves out.
// Plug-ins that are not stock are described by maker and format, in the shape "Maker · VST3".
std::pair<QString, QString> DeviceBrowser::explanation(const Item& item) const {
    if (const auto* i = item.instrument())
        return {QString::fromStdString(i->title()),
                QString::fromStdString(i->subtitle()) + ' ' + browserText("Double-click for a new track, or drag it onto one.")};
    const PluginComponent& c = *item.component();
    const std::string about = c.format == PluginFormat::stock ? StockDeviceText::about(c.identifier)
                                                              : item.maker() + " · " + std::string(formatName(c.format));
    const QString hint = c.role == PluginRole::instrument
                             ? browserText("Double-click for a new track, or drag it onto one.")
                             : browserText("Double-click to add it to the selected track, or drag it onto a track.");
    return {QString::fromStdString(c.name), QString::fromStdString(about) + ' ' + hint};
}

void DeviceBrowser::select(const Item& item) {
    selected_ = item.id();
    // A repaint is enough: paint() asks fieldsOf() for each row's selected state anew, so neither
    // the lines nor the model need to change.
    list_->viewport()->update();
}

// Instruments are passed without a track, which adds them on a new one. Effects and note effects
// go to the primary track, and with no such track the empty id is handed on for the session's
// devices to deal with.
void DeviceBrowser::activate(const Item& item) {
    if (const auto* i = item.instrument()) return session_.devices().addInstrument(*i, std::nullopt);
    const PluginComponent& c = *item.component();
    if (c.role == PluginRole::instrument) {
        session_.devices().addDevice(c, std::nullopt);
        return;
    }
    const auto track = session_.primaryTrack();
    session_.devices().addDevice(c, track ? std::optional<std::string>(track->id) : std::nullopt);
}

std::vector<DeviceBrowser::MenuItem> DeviceBrowser::menu(const Item& item) const {
    std::vector<MenuItem> out;
    // A menu entry may run long after this returns, so the actions watch the session through a
    // QPointer and do nothing once it is destroyed. Devices and track ids are captured by value
    // for the same reason.
    QPointer<Session> session(&session_);
    if (const auto* i = item.instrument()) {
        const BuiltInInstrument instrument = *i;
        out.push_back({browserText("Add on a New Track"), [session, instrument] {
                           if (session) session->devices().addInstrument(instrument, std::nullopt);
                       }});
        // Built-in instruments ask for the instrument track, while components below ask for the
        // primary track. Without one, the entry is left out rather than disabled.
        if (const auto track = session_.devices().instrumentTrack())
            out.push_back({browserText("Load on “%1”").arg(QString::fromStdString(track->name)), [session, instrument, id = track->id] {
                               if (session) session->devices().addInstrument(instrument, id);
                           }});
        return out;
    }
    const PluginComponent c = *item.component();
    if (c.role == PluginRole::instrument)
        out.push_back({browserText("Add on a New Track"), [session, c] {
                           if (session) session->devices().addDevice(c, std::nullopt);
                       }});
    if (const auto track = session_.primaryTrack()) {
        const QString title = c.role == PluginRole::instrument ? browserText("Load on “%1”") : browserText("Add to “%1”");
        out.push_back({title.arg(QString::fromStdString(track->name)), [session, c, id = track->id] {
                           if (session) session->devices().addPlugin(c, id, true);
                       }});
    }
    if (c.format == PluginFormat::stock) {
        // A divider has no title and an empty action; the view turns it into a separator and never
        // calls the action.
        out.push_back({QString(), {}, true});
        out.push_back({browserText("Open in the Manual"), [session, page = Manual::pageForDevice(c.name)] {
                           Manual::open(page, session.data());
                       }});
    }
    return out;
}

// Runs the drag and returns the action it ended with. Only copying is offered, because the list
// keeps its row wherever the device lands. The QDrag takes ownership of the mime data and is
// itself released through deleteLater() on both paths, once the run is over.
Qt::DropAction DeviceBrowser::drag(const Item& item, const DeviceDrag::Exec& exec) {
    auto* drag = new QDrag(list_);
    if (const auto* i = item.instrument()) {
        drag->setMimeData(quorlInstrument(*i));
        const Qt::DropAction result = DeviceDrag::run(*drag, DeviceDrag::Payload{*i}, Qt::CopyAction, exec);
        drag->deleteLater();
        return result;
    }
    const DeviceDrag::Payload payload{*item.component()};
    // A component travels as plain text made from its payload, whereas a built-in instrument above
    // has mime data of its own.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(DeviceDrag::text(payload)));
    drag->setMimeData(data);
    const Qt::DropAction result = DeviceDrag::run(*drag, payload, Qt::CopyAction, exec);
    drag->deleteLater();
    return result;
}

} // namespace quorl::studio
