/*
 * Draws a fixed-size preset panel that lists, filters, stars, loads and saves presets. The centre
 * is rebuild(): it reads the presets and favourites afresh, applies the category and the search
 * text, and lays out row widgets kept by preset id. Typing, category clicks, stars, naming and
 * saving lead back to it, so state is changed first and shown by the rebuild. It needs the widgets
 * that build() makes, so build() runs first. A click on a name loads that preset and then calls
 * the close callback. Two bars share the bottom strip, and naming_ tells which is up.
 */
#include "studio/ui/devices/mavil/MavilPresetBrowser.h"

#include "core/adapters/DurableWrite.h"
#include "core/stock/Device.h"
#include "studio/model/plugins/PluginStateText.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/mavil/MavilLook.h"

#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace quorl::studio {

namespace preset_browser_detail {

// Unscaled pixels, shared by build() and paintEvent. The 40 pixel search strip is written out in
// both, so a new height there must be changed in each.
constexpr int browserWidth = 560;
constexpr int browserHeight = 440;
constexpr int columnWidth = 150;
constexpr int rowHeight = 28;
constexpr int barHeight = 44;

QString browserText(const char* text) { return QCoreApplication::translate("Mavil2Editor", text); }

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The star of a row: "star.fill" in the accent for a favourite, else "star" dimmed.
class StarButton final : public QAbstractButton {
public:
    // Tab reaches the star but a click leaves the focus where it is, so typing in the search field
    // can go on.
    explicit StarButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::TabFocus); }
    bool favourite = false;
    Explained* help = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), favourite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                           10.5, favourite ? MavilLook::accent() : MavilLook::dim());
    }
};

// The rest of a row: the name, the category while the filter is "All" or "Favourites", the tags.
class NameButton final : public QAbstractButton {
public:
    NameButton(MavilContext& context, QWidget* parent) : QAbstractButton(parent), context_(context) {
        setFocusPolicy(Qt::TabFocus);
    }
    // Plain fields: whoever changes them must call update(), as MavilPresetRow::show does.
    QString name, category, tags;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont nameFont = context_.font(*this, 12, QFont::Normal, false);
        const QFont small = context_.font(*this, 10.5, QFont::Normal, false);
        const QFont mono = context_.font(*this, 10.5, QFont::Normal, true);
        const QFontMetricsF tagsMetrics(mono);
        // Tags take their natural width up to 45% of the button: at 360 wide they stop at 162 and
        // are elided.
        const double tagsWidth = std::min(tagsMetrics.horizontalAdvance(tags), width() * 0.45);
        double x = 0;
        painter.setFont(nameFont);
        painter.setPen(MavilLook::bright());
        const QFontMetricsF nameMetrics(nameFont);
        // The name goes first in the space left of the tags, less a gap of 16: 360 wide with tags
        // of 100 leaves 244. The category gets only what the name leaves over, and is not drawn if
        // that is used up.
        const double room = std::max(0.0, width() - tagsWidth - 16);
        const QString shownName = nameMetrics.elidedText(name, Qt::ElideRight, room);
        painter.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shownName);
        x += nameMetrics.horizontalAdvance(shownName) + 10;
        if (!category.isEmpty() && x < room) {
            painter.setFont(small);
            painter.setPen(MavilLook::dim());
            painter.drawText(QRectF(x, 0, room - x, height()), Qt::AlignVCenter | Qt::AlignLeft, category);
        }
        painter.setFont(mono);
        painter.setPen(MavilLook::dim());
        painter.drawText(QRectF(width() - tagsWidth, 0, tagsWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                         tagsMetrics.elidedText(tags, Qt::ElideRight, tagsWidth));
    }

private:
    MavilContext& context_;
};

// A category of the left column, on the `selected` face while it is the filter.
class CategoryButton final : public QAbstractButton {
public:
    CategoryButton(MavilContext& context, QString category, QWidget* parent)
        : QAbstractButton(parent), context_(context) {
        setText(std::move(category));
        setAccessibleName(text());
        // A click flips the check by itself; the rebuild that setFilter runs sets it again from
        // filter_, so clicking the current category leaves it marked.
        setCheckable(true);
        setAutoExclusive(false);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (isChecked()) painter.fillRect(rect(), MavilLook::selected());
        painter.setFont(context_.font(*this, 11.5, QFont::Normal, false));
        painter.setPen(isChecked() ? MavilLook::bright() : MavilLook::dim());
        painter.drawText(QRectF(rect()).adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    MavilContext& context_;
};

// A text field that takes Escape itself and reports Return.
class BrowserField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onEscape;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace preset_browser_detail

using namespace preset_browser_detail;

// ---------------------------------------------------------------- row

MavilPresetRow::MavilPresetRow(MavilContext& context, QWidget* parent)
    : QWidget(parent), context_(context), star_(new StarButton(this)), name_(new NameButton(context, this)) {
    // The constructor fills star_ and name_ with these two classes, which is what makes the
    // static_casts in this class valid.
    static_cast<StarButton*>(star_)->help = Explained::attach(star_, InfoStrip::Entry{});
}

// Called for each shown row at each rebuild, so it compares first and repaints only what differs.
void MavilPresetRow::show(const mavil::PresetItem& item, bool favourite, bool withCategory) {
    auto* star = static_cast<StarButton*>(star_);
    const QString name = qt(item.name);
    // The name is part of the star's spoken text, so a changed name refreshes it too. The empty
    // text of a new star forces the first fill, even when favourite is false and matches already.
    if (star->favourite != favourite || star->accessibleName().isEmpty() || !star->accessibleName().contains(name)) {
        star->favourite = favourite;
        star->setAccessibleName(favourite ? browserText("Remove ") + name + browserText(" from favourites")
                                          : browserText("Add ") + name + browserText(" to favourites"));
        star->help->setEntry(InfoStrip::Entry{QString(), favourite ? browserText("Remove from favourites") : browserText("Add to favourites")});
        star->update();
    }
    auto* button = static_cast<NameButton*>(name_);
    const QString category = withCategory ? qt(item.category) : QString();
    if (button->name != name || button->category != category || button->tags != qt(item.tags)) {
        button->name = name;
        button->category = category;
        button->tags = qt(item.tags);
        button->setAccessibleName(name);
        button->update();
    }
    // The overload with arguments hides QWidget::show(), so it has to be named in full.
    QWidget::show();
}

void MavilPresetRow::resizeEvent(QResizeEvent*) {
    // The bottom pixel is left to the line that paintEvent draws.
    star_->setGeometry(12, 0, 16, height() - 1);
    name_->setGeometry(38, 0, std::max(0, width() - 50), height() - 1);
}

void MavilPresetRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), MavilLook::faintLine());
}

// ---------------------------------------------------------------- browser

MavilPresetBrowser::MavilPresetBrowser(MavilContext& context, Session& session, std::string processorID,
                                       Message message, std::function<void()> close, QWidget* parent)
    : QWidget(parent), context_(context), session_(session), processorID_(std::move(processorID)),
      message_(std::move(message)), close_(std::move(close)) {
    // The way a folder is opened can be swapped by setting another function; an empty one makes
    // showFolder skip the opening.
    reveal = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    setObjectName(QStringLiteral("presetBrowser"));
    setPalette(MavilLook::palette());
    setFixedSize(browserWidth, browserHeight);
    build();
    rebuild();
}

// Asks anew at each call and keeps no copy, so each change of the search text runs it once.
// Without a message function the tags text is empty.
std::vector<mavil::PresetItem> MavilPresetBrowser::items() const {
    const std::string tags = message_ ? message_("presets.tags") : std::string();
    return mavil::presetItems(tags, session_.plugins().presets(processorID_), folder());
}

std::set<std::string> MavilPresetBrowser::favourites() const {
    return mavil::parseFavourites(session_.preferences().text("mavil.favourites").value_or(""));
}

void MavilPresetBrowser::toggleFavourite(const std::string& id) {
    std::set<std::string> ids = favourites();
    // erase returns how many it removed: 0 means the id was not a favourite, so it is added.
    if (!ids.erase(id)) ids.insert(id);
    // Stored before the rebuild, which reads the favourites back from the preferences.
    session_.preferences().set("mavil.favourites", mavil::favouritesText(ids));
    rebuild();
}

void MavilPresetBrowser::build() {
    auto* field = new BrowserField(this);
    search_ = field;
    search_->setObjectName(QStringLiteral("presetSearch"));
    search_->setFrame(false);
    search_->setPlaceholderText(browserText("Search names and tags (bell, warm, ambient\u2026)"));
    search_->setFont(context_.font(*search_, 12, QFont::Normal, false));
    QPalette fieldPalette = MavilLook::palette();
    fieldPalette.setColor(QPalette::Base, MavilLook::field());
    fieldPalette.setColor(QPalette::Text, MavilLook::bright());
    search_->setPalette(fieldPalette);
    // Connected before the list and the labels exist, so setting a search text before the end of
    // build() would run rebuild() too soon.
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });

    // Made without a parent: setWidget hands it to the scroll area, which owns it from then on.
    categoryColumn_ = new QWidget();
    auto* categories = new QScrollArea(this);
    categories->setObjectName(QStringLiteral("categories"));
    categories->setFrameShape(QFrame::NoFrame);
    categories->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    categories->setWidget(categoryColumn_);
    // setWidget turns the background fill on, so switching it off has to come after it.
    categoryColumn_->setAutoFillBackground(false);

    list_ = new QScrollArea(this);
    list_->setObjectName(QStringLiteral("presetList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listContent_ = new QWidget();
    list_->setWidget(listContent_);
    empty_ = new QLabel(listContent_);
    QPalette dim = MavilLook::palette();
    dim.setColor(QPalette::WindowText, MavilLook::dim());
    empty_->setPalette(dim);
    empty_->setFont(context_.font(*empty_, 11.5, QFont::Normal, false));

    browsingBar_ = new QWidget(this);
    auto* saveSound = new MavilButtonStyle(context_, browserText("Save This Sound\u2026"), false, browsingBar_);
    saveSound->setObjectName(QStringLiteral("saveThisSound"));
    connect(saveSound, &QAbstractButton::clicked, this, &MavilPresetBrowser::startNaming);
    auto* showFolderButton = new MavilButtonStyle(context_, browserText("Show Folder"), false, browsingBar_);
    showFolderButton->setObjectName(QStringLiteral("showFolder"));
    connect(showFolderButton, &QAbstractButton::clicked, this, &MavilPresetBrowser::showFolder);
    count_ = new QLabel(browsingBar_);
    count_->setPalette(dim);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count_->setFont(context_.font(*count_, 10.5, QFont::Normal, true));

    namingBar_ = new QWidget(this);
    auto* name = new BrowserField(namingBar_);
    name_ = name;
    name_->setObjectName(QStringLiteral("presetName"));
    name_->setPlaceholderText(browserText("Name"));
    name_->setFont(context_.font(*name_, 12, QFont::Normal, false));
    name_->setPalette(fieldPalette);
    name->onEscape = [this] { cancelNaming(); };
    // save() tells the user about write failures itself, so its result is dropped here.
    connect(name_, &QLineEdit::returnPressed, this, [this] { (void)save(); });
    auto* saveButton = new MavilButtonStyle(context_, browserText("Save"), true, namingBar_);
    saveButton->setObjectName(QStringLiteral("save"));
    connect(saveButton, &QAbstractButton::clicked, this, [this] { (void)save(); });
    auto* cancel = new MavilButtonStyle(context_, browserText("Cancel"), false, namingBar_);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QAbstractButton::clicked, this, &MavilPresetBrowser::cancelNaming);
    namingBar_->hide();

    // Fixed places: the browser does not follow the zoom, only its fonts do.
    search_->setGeometry(34, 8, browserWidth - 44, 24);
    // Starts below the 40 pixel search strip and its line, and stops one pixel above the bar for
    // the line there: 440 - 41 - 44 - 1 = 354 high. The list beside it starts at 151 because
    // column 150 holds the upright line.
    categories->setGeometry(0, 41, columnWidth, browserHeight - 41 - barHeight - 1);
    list_->setGeometry(columnWidth + 1, 41, browserWidth - columnWidth - 1, browserHeight - 41 - barHeight - 1);
    browsingBar_->setGeometry(0, browserHeight - barHeight, browserWidth, barHeight);
    namingBar_->setGeometry(0, browserHeight - barHeight, browserWidth, barHeight);
    const QSize saveSize = saveSound->sizeHint(), folderSize = showFolderButton->sizeHint();
    saveSound->setGeometry(10, (barHeight - saveSize.height()) / 2, saveSize.width(), saveSize.height());
    showFolderButton->setGeometry(18 + saveSize.width(), (barHeight - folderSize.height()) / 2, folderSize.width(),
                                  folderSize.height());
    const int countLeft = 26 + saveSize.width() + folderSize.width();
    count_->setGeometry(countLeft, 0, browserWidth - 10 - countLeft, barHeight);
    const QSize saveButtonSize = saveButton->sizeHint(), cancelSize = cancel->sizeHint();
    const int cancelX = browserWidth - 10 - cancelSize.width();
    const int saveX = cancelX - 8 - saveButtonSize.width();
    cancel->setGeometry(cancelX, (barHeight - cancelSize.height()) / 2, cancelSize.width(), cancelSize.height());
    saveButton->setGeometry(saveX, (barHeight - saveButtonSize.height()) / 2, saveButtonSize.width(), saveButtonSize.height());
    name_->setGeometry(10, (barHeight - 24) / 2, std::max(0, saveX - 18), 24);
}

void MavilPresetBrowser::rebuild() {
    const std::vector<mavil::PresetItem> all = items();
    const std::set<std::string> favourite = favourites();
    total_ = all.size();

    const std::vector<std::string> categories = mavil::presetCategories(all);
    // Buttons are made again only when the list of categories changes, so filtering and typing
    // leave them and their keyboard focus alone.
    if (categories != categories_) {
        categories_ = categories;
        for (QAbstractButton* button : categoryButtons_) delete button;
        categoryButtons_.clear();
        int y = 6;
        for (const std::string& category : categories_) {
            auto* button = new CategoryButton(context_, qt(category), categoryColumn_);
            button->setGeometry(0, y, columnWidth - 2, 24);
            // Needed once the column is visible: a child added later starts hidden.
            button->show();
            connect(button, &QAbstractButton::clicked, this, [this, category] { setFilter(category); });
            categoryButtons_.push_back(button);
            y += 25;
        }
        // The scroll area does not size its content here, so it is done by hand: three categories
        // end at y 6 + 3 * 25 = 81, giving a height of 87.
        categoryColumn_->resize(columnWidth - 2, y + 6);
    }
    // categoryButtons_ and categories_ have the same order and length, so one index serves both.
    for (std::size_t i = 0; i < categoryButtons_.size(); ++i) categoryButtons_[i]->setChecked(categories_[i] == filter_);

    shown_.clear();
    const QString query = search_->text();
    for (const mavil::PresetItem& item : all)
        if (mavil::presetPasses(item, filter_, query, favourite)) shown_.push_back(item);

    // Rows are kept by id: a keystroke hides and moves them, it does not make them again.
    std::set<std::string> present;
    // Taken from all presets, not from the filtered ones: a row that is filtered out is hidden and
    // kept, and only a preset that is gone loses its widget.
    for (const mavil::PresetItem& item : all) present.insert(item.id);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = rows_.erase(it);
    }
    std::set<std::string> visible;
    const bool withCategory = filter_ == "All" || filter_ == "Favourites";
    // The viewport's width beside the bar the rows will need, from the list's own size: the
    // viewport's is stale until the list has been laid out, which it is not before it shows.
    const int tall = shown_.empty() ? 44 : int(shown_.size()) * rowHeight;
    // The list is 354 high: 12 rows take 336 and fit, while 13 take 364 and lose the bar's width.
    const int bar = tall > list_->height() ? list_->verticalScrollBar()->sizeHint().width() : 0;
    const int width = std::max(0, list_->width() - bar);
    int y = 0;
    if (shown_.empty()) {
        empty_->setText(emptyText());
        empty_->setGeometry(12, 12, std::max(0, width - 24), 20);
        empty_->show();
        y = 44;
    } else {
        empty_->hide();
    }
    for (const mavil::PresetItem& item : shown_) {
        MavilPresetRow* r = row(item);
        r->setGeometry(0, y, width, rowHeight);
        r->show(item, favourite.contains(item.id), withCategory);
        visible.insert(item.id);
        y += rowHeight;
    }
    // Rows left over from an earlier filter still show at their old places until hidden here.
    for (auto& [id, r] : rows_)
        if (!visible.contains(id)) r->hide();
    listContent_->resize(width, std::max(y, 1));
    count_->setText(countText());
}

// Finds or makes the row for an id. The lambdas hold only the id, because the row outlives the
// item it was made for, and the name button looks the item up in shown_ when clicked.
MavilPresetRow* MavilPresetBrowser::row(const mavil::PresetItem& item) {
    auto found = rows_.find(item.id);
    if (found != rows_.end()) return found->second;
    auto* made = new MavilPresetRow(context_, listContent_);
    ++rowsMade_;
    const std::string id = item.id;
    connect(made->star(), &QAbstractButton::clicked, this, [this, id] { toggleFavourite(id); });
    connect(made->name(), &QAbstractButton::clicked, this, [this, id] {
        for (const mavil::PresetItem& shown : shown_)
            if (shown.id == id) {
                // A copy, since load() ends in the close callback and a rebuild on the way would
                // replace shown_ under a reference.
                const mavil::PresetItem chosen = shown;
                load(chosen);
                return;
            }
    });
    return rows_.emplace(item.id, made).first->second;
}

// In display order. at() finds a row for each item because rebuild() makes one for whatever it
// puts in shown_.
std::vector<MavilPresetRow*> MavilPresetBrowser::rows() const {
    std::vector<MavilPresetRow*> out;
    for (const mavil::PresetItem& item : shown_) out.push_back(rows_.at(item.id));
    return out;
}

QString MavilPresetBrowser::countText() const {
    return QString::number(qulonglong(shown_.size())) + browserText(" of ") + QString::number(qulonglong(total_));
}

QString MavilPresetBrowser::emptyText() const {
    return filter_ == "Favourites" ? browserText("Star presets to find them here.") : browserText("Nothing matches.");
}

// The rebuild comes from textChanged, so setting the same text again does nothing.
void MavilPresetBrowser::setSearch(const QString& text) { search_->setText(text); }

void MavilPresetBrowser::setFilter(const std::string& filter) {
    filter_ = filter;
    rebuild();
}

void MavilPresetBrowser::startNaming() {
    name_->clear();
    naming_ = true;
    browsingBar_->hide();
    namingBar_->show();
    // Focus is asked for after the bar is shown, as a hidden field cannot hold it.
    name_->setFocus();
    rebuild();
}

void MavilPresetBrowser::cancelNaming() {
    naming_ = false;
    namingBar_->hide();
    browsingBar_->show();
    rebuild();
}

void MavilPresetBrowser::load(const mavil::PresetItem& item) {
    if (item.preset) {
        if (session_.devices().loadPluginPreset(processorID_, *item.preset))
            session_.devices().commitPluginState(processorID_);
    } else if (item.file) {
        QFile file(QString::fromStdString(item.file->string()));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // readAll returns whatever it got before an error, so the error is checked before the
            // bytes reach the device.
            if (file.error() == QFileDevice::NoError)
                session_.devices().setPluginState(processorID_, bytes.toStdString());
            else
                session_.show(localized("Couldn't read the preset \u201C") + item.name + localized("\u201D"), Notice::Tone::warning);
        } else {
            // Nothing changes; the user hears why instead of a silent close.
            session_.show(localized("Couldn't read the preset \u201C") + item.name + localized("\u201D"), Notice::Tone::warning);
        }
    }
    // Runs after failures too, with the notice left to the session. It comes last because the
    // callback may do away with the browser.
    if (close_) close_();
}

// Returns true only once the file is written. A failure leaves the naming bar open, silently for
// an empty name or a missing state and with a notice for a disk error.
bool MavilPresetBrowser::save() {
    const std::string name = mavil::cleanPresetName(name_->text());
    if (name.empty()) return false;
    auto state = session_.plugins().encodedState(processorID_);
    if (!state) return false;
    // The sound is saved under its own name: loaded back, it shows that name rather than the
    // preset it began as.
    if (const auto bytes = decodePluginState(*state)) {
        const std::string named =
            stock::Device::withLoadedPreset(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), name);
        state = encodePluginState(std::vector<std::uint8_t>(named.begin(), named.end()));
    }
    const std::filesystem::path target = folder();
    std::error_code failed;
    std::filesystem::create_directories(target, failed);
    std::string error;
    // A non-empty error is the one sign of failure below, so a failed write without a message gets
    // a general one.
    if (failed) error = failed.message();
    else if (!adapters::writeDurably(target / (name + ".mavil"), *state, error) && error.empty())
        error = localized("the file could not be written");
    if (!error.empty()) {
        // The sound is not on disk: the entry stays open with what was typed.
        session_.show(localized("Couldn't save the preset: ") + error, Notice::Tone::warning);
        return false;
    }
    naming_ = false;
    namingBar_->hide();
    browsingBar_->show();
    rebuild();
    return true;
}

void MavilPresetBrowser::showFolder() {
    const std::filesystem::path target = folder();
    std::error_code ignored;
    // Makes the folder if need be, so there is something to show; a failure is ignored and the
    // parent is opened anyway.
    std::filesystem::create_directories(target, ignored);
    // Shown in its parent: the file manager opens the folder that holds it.
    if (reveal) reveal(QString::fromStdString(target.parent_path().string()));
}

void MavilPresetBrowser::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MavilLook::panel());
    // Backs the frameless search field, which starts at x 34 to leave room for the magnifier
    // centred at 20.
    painter.fillRect(QRect(0, 0, width(), 40), MavilLook::field());
    SymbolImages::draw(painter, QPointF(20, 20), QStringLiteral("magnifyingglass"), 12, MavilLook::dim());
    painter.fillRect(QRect(0, 40, width(), 1), MavilLook::hairline());
    painter.fillRect(QRect(columnWidth, 41, 1, height() - 41 - barHeight - 1), MavilLook::hairline());
    painter.fillRect(QRect(0, height() - barHeight - 1, width(), 1), MavilLook::hairline());
    // name_ is placed within namingBar_, so the bar's position is added to get browser
    // coordinates. The parent paints before its children, so this lies behind the field.
    if (naming_) MavilFieldBackground(painter, QRectF(name_->geometry().translated(namingBar_->pos())), false);
}

} // namespace quorl::studio
