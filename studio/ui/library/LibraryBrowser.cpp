/*
 * Shows the indexed sound folders as one searchable list or folder by folder, and lets the user
 * preview, import, load and tag what is listed. The filter controls change a copy of the query and
 * hand it to setQuery(); a real change leads to changed(), where refresh() asks the index for new
 * results and pushes them into the table, then updateParts() brings the other widgets in line. The
 * folder view flag and the open directory live in the session's preferences and are read afresh on
 * each use. The table's gestures come back through callbacks set in pushTable(). build() has to
 * run before updateParts(), which uses the widgets without checking them.
 */
#include "studio/ui/library/LibraryBrowser.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QLinearGradient>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "studio/model/library/LibraryPreview.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/library/LibraryTable.h"
#include "studio/ui/library/LibraryTableView.h"
#include "studio/ui/library/PreviewStrip.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/support/SecondaryWindows.h"

namespace quorl::studio {

namespace library_browser_detail {

QString browserText(const char* english) { return QString::fromStdString(localized(english)); }

// The number goes in after the translation, so a translated text can put it anywhere: "%lld
// sounds" with 12 gives "12 sounds". QString::number adds no grouping, so 1200 stays "1200".
QString browserCounted(const char* format, long long n) {
    return browserText(format).replace(QStringLiteral("%lld"), QString::number(n));
}

// "/a/Kits" gives "Kits". A path that ends in a slash would give an empty name, so folders are
// expected without one.
std::string browserLastComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// True for the folder itself and for whatever lies below it at any depth. The slash check keeps
// siblings apart: "/a/Kits/x.wav" starts with "/a/Kit", but the character after the prefix is "s",
// so it is not in "/a/Kit". The size comparison comes first because it makes reading
// path[folder.size()] valid. The comparison is purely textual, with no look at the disk.
bool browserLiesIn(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// A plain button that shows one symbol in a colour the owner decides at each paint.
class BrowserSymbolButton final : public QAbstractButton {
public:
    BrowserSymbolButton(QString symbol, double points, std::function<QColor(const ThemeColors&)> color, QWidget* parent)
        : QAbstractButton(parent), symbol(std::move(symbol)), points(points), color(std::move(color)) {
        // The square is the symbol's side rounded up plus 6, which leaves 3 points of room around
        // it to click.
        const int side = static_cast<int>(std::ceil(SymbolImages::side(points))) + 6;
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }
    // Left public so that the owner can swap the symbol in place, as updateParts() does for the
    // star; the change shows only after an update().
    QString symbol;
    double points;
    std::function<QColor(const ThemeColors&)> color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour function runs at every paint, so a colour that depends on the owner's state
        // or on the theme needs only a repaint, not a new button.
        SymbolImages::draw(painter, QRectF(rect()).center(), symbol, points, color(themeColorsFor(*this)));
    }
};

// The chips' scroll view, whose chips fade in over its first 10 points and out over its last
// 22, so a row wider than the pane shows that it goes on. The fade is the pane's ground laid
// over the row's ends by a strip above the chips, from opaque at the edge to clear: over a
// ground of one colour that is the picture an opacity mask gives, without rendering the whole
// row offscreen on every paint (the row repaints with every step of the pane's edge).
class LibraryChipScroll final : public QScrollArea {
public:
    static constexpr double fadeIn = 10, fadeOut = 22;
    explicit LibraryChipScroll(QWidget* parent) : QScrollArea(parent), fade_(new Fade(this)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // The fade is a child of the scroll area, not of the scrolled row, so it stays at the
        // pane's ends while the chips move beneath it. It is in no layout, so its size has to
        // follow here, and raise() keeps it above the viewport.
        fade_->setGeometry(rect());
        fade_->raise();
    }

private:
    // Paints only the two ends, and lets the pointer through to the chips.
    class Fade final : public QWidget {
    public:
        explicit Fade(QWidget* parent) : QWidget(parent) {
            setObjectName(QStringLiteral("libraryChipsFade"));
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoSystemBackground);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            // The chips lie on the library pane's ground.
            const QColor ground = themeColorsFor(*this).surface;
            // The same colour at zero alpha, so that only the opacity changes along the fade and
            // not the hue.
            QColor clear = ground;
            clear.setAlpha(0);
            // Never less than the two fades together (32), so the stops below stay between 0 and 1
            // and in rising order. At a width of 320 they lie at 10/320 = 0.031 and 1 - 22/320 =
            // 0.931.
            const double w = std::max(double(width()), fadeIn + fadeOut);
            QLinearGradient over(0, 0, w, 0);
            over.setColorAt(0, ground);
            over.setColorAt(fadeIn / w, clear);
            over.setColorAt(1 - fadeOut / w, clear);
            over.setColorAt(1, ground);
            QPainter painter(this);
            // Only the two end strips are filled, although the gradient spans the whole width; the
            // middle would be clear anyway.
            painter.fillRect(QRectF(0, 0, fadeIn, height()), over);
            painter.fillRect(QRectF(w - fadeOut, 0, fadeOut, height()), over);
        }
    };
    Fade* fade_;
};

// A filter chip: the title on a rounded ground, lit while active.
class BrowserChip final : public QAbstractButton {
public:
    BrowserChip(const QString& title, bool active, QWidget* parent) : QAbstractButton(parent), active(active) {
        setText(title);
        // The font has to be set before the width is measured below, since the heavier weight of
        // an active chip makes its title wider. The 16 added there leave 8 on each side of the
        // text.
        setFont(controlFont(10.5, active ? QFont::DemiBold : QFont::Normal));
        setFixedHeight(21);
        setFixedWidth(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(title))) + 16);
        setCursor(Qt::PointingHandCursor);
    }
    // Fixed for the chip's life, because font and width depend on it; a change of filter makes new
    // chips in rebuildChips().
    const bool active;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& colors = themeColorsFor(*this);
        // Inset by half the outline's width of 0.5, so the stroke along the edge stays inside the
        // widget and is not clipped.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath ground;
        ground.addRoundedRect(r, 3, 3);
        painter.fillPath(ground, active ? colors.raisedHigh : colors.well);
        if (active) {
            QColor line = colors.hairlineBase;
            line.setAlphaF(colors.isDark ? 0.13 : 0.16);
            painter.strokePath(ground, QPen(line, 0.5));
        }
        painter.setPen(active ? colors.silver : colors.muted);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// A breadcrumb: the name as a flat text button.
class BrowserCrumb final : public QAbstractButton {
public:
    BrowserCrumb(const QString& name, bool last, QWidget* parent) : QAbstractButton(parent), last(last) {
        setText(name);
        setAccessibleName(name);
        setFont(controlFont(10.5, last ? QFont::DemiBold : QFont::Normal));
        setFixedHeight(18);
        // Measured with the font set above, which is heavier for the last crumb; the 2 extra
        // points keep rounding from cutting the last letter.
        setFixedWidth(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(name))) + 2);
        setCursor(Qt::PointingHandCursor);
    }
    const bool last;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const ThemeColors& colors = themeColorsFor(*this);
        painter.setPen(last ? colors.silver : colors.muted);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
};

// Colours the text through the palette alone, so the label's font and other settings stay. The
// colour is a copy of the theme's, which is why updateParts() sets it again when the theme
// changes.
void browserColorLabel(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace library_browser_detail

using namespace library_browser_detail;

// Returns a reference to one function shared by all browsers, so assigning to it replaces how a
// folder is opened everywhere. It may be set to an empty function; the context menu checks for
// that before calling.
std::function<void(const QString&)>& LibraryBrowser::revealer() {
    static std::function<void(const QString&)> reveal = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return reveal;
}

LibraryBrowser::LibraryBrowser(Session& session, QWidget* parent)
    : LibraryBrowser(session, LibraryIndex::shared(), LibraryPreview::shared(), parent) {}

// The session, the index and the preview are kept by reference and have to outlive the browser.
// The widgets are built first, then the signals connected, and only then the first results
// fetched, so that refresh() finds a table to fill.
LibraryBrowser::LibraryBrowser(Session& session, LibraryIndex& index, LibraryPreview& preview, QWidget* parent)
    : QWidget(parent), session_(session), index_(index), preview_(preview) {
    // It paints nothing itself: a new width repaints only what its parts change.
    setAttribute(Qt::WA_StaticContents);
    build();
    seenGeneration_ = index_.itemsGeneration();
    seenCount_ = index_.items().size();
    connect(&index_, &LibraryIndex::itemsChanged, this, [this] {
        // Every publication recomputes, even one that keeps the count: a rename or a rescan
        // that swaps files leaves as many items with other paths.
        if (index_.itemsGeneration() == seenGeneration_) return;
        // Remembered before changed() runs, so a repeated signal for the same generation is
        // dropped by the check above.
        seenGeneration_ = index_.itemsGeneration();
        seenCount_ = index_.items().size();
        changed();
    });
    connect(&index_, &LibraryIndex::userFoldersChanged, this, &LibraryBrowser::changed);
    // A scan starting or ending changes only texts and which page shows; the items it finds arrive
    // through itemsChanged, so no new search is made here.
    connect(&index_, &LibraryIndex::scanningChanged, this, &LibraryBrowser::updateParts);
    connect(&index_, &LibraryIndex::favoritesChanged, this, [this] {
        // A changed favourite alters the results only while the favourites filter is on. The table
        // gets the new set in either case, since its rows are handed the favourites too.
        if (query_.favoritesOnly) refresh();
        pushTable();
    });
    connect(&index_, &LibraryIndex::tagsChanged, this, &LibraryBrowser::tagsChanged);
    connect(&preview_, &LibraryPreview::playingPathChanged, this, [this] {
        pushTable();
        updateStrip();
    });
    refresh();
    updateParts();
}

LibraryBrowser::~LibraryBrowser() = default;

QString LibraryBrowser::text(const char* english) const { return browserText(english); }

// ---------------------------------------------------------------- state

bool LibraryBrowser::folderView() const { return session_.preferences().boolean(folderViewKey); }

// Does nothing when the value is already stored, which spares a search. The switch in the list's
// header writes through here.
void LibraryBrowser::setFolderView(bool on) {
    if (on == folderView()) return;
    session_.preferences().set(folderViewKey, on);
    changed();
}

// An empty string means the top of the library, above all its folders; a value never stored reads
// the same way.
std::string LibraryBrowser::directoryPath() const { return session_.preferences().text(directoryKey).value_or(""); }

void LibraryBrowser::setDirectoryPath(const std::string& path) {
    if (path == directoryPath()) return;
    session_.preferences().set(directoryKey, path);
    changed();
}

bool LibraryBrowser::autoPreview() const {
    // On until the user has turned it off: a missing value counts as true.
    return session_.preferences().optionalBoolean(autoPreviewKey).value_or(true);
}

void LibraryBrowser::setAutoPreview(bool on) { session_.preferences().set(autoPreviewKey, on); }

// Typing a search ends plain browsing even in the folder view: refresh() then searches, limited to
// the open directory, and clearing the text brings the folder's contents back.
bool LibraryBrowser::browsing() const { return folderView() && query_.text.empty(); }

void LibraryBrowser::setQuery(LibraryIndex::Query query) {
    // Ends the round trip from the search field and spares a search when nothing differs. A press
    // that leads back to the same query costs nothing.
    if (query == query_) return;
    query_ = std::move(query);
    // The field is written only when the query came from elsewhere; while the user types, both
    // texts already agree and the cursor is left alone. The blocker keeps setText() from emitting
    // textChanged, which would lead back into setQuery().
    if (search_ != nullptr && search_->text().toStdString() != query_.text) {
        const QSignalBlocker quiet(search_);
        search_->setText(QString::fromStdString(query_.text));
    }
    changed();
}

// The order matters: the texts and the page chosen in updateParts() read the results and totals
// that refresh() has just stored.
void LibraryBrowser::changed() {
    refresh();
    updateParts();
}

void LibraryBrowser::refresh() {
    // Whatever calls back into refresh() while it runs, such as a listener to the preference
    // written below, returns here at once, so the results are not replaced half-way.
    if (refreshing_) return;
    refreshing_ = true;
    ++refreshes_;
    const auto folders = index_.folders();
    std::string directory = directoryPath();
    // The stored directory has to be a library folder or lie below one. With the folder
    // "/a/Samples", "/a/Samples/Drums" is kept while "/b/Old" is reset to the top.
    if (!directory.empty() && std::none_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return browserLiesIn(directory, folder);
        })) {
        // The folder that held it left the library, or the stored value is stale.
        directory.clear();
        // Written straight to the preferences, since setDirectoryPath() would call changed() from
        // inside the refresh.
        session_.preferences().set(directoryKey, directory);
    }
    const std::optional<std::string> open = directory.empty() ? std::nullopt : std::optional(directory);
    if (browsing()) {
        // Browsing takes everything the index returns for this directory, without a limit, so the
        // total is simply the number of items and firstText() stays empty.
        auto contents = index_.contents(open, query_);
        subfolders_ = std::move(contents.folders);
        results_ = std::move(contents.items);
        total_ = static_cast<int>(results_.size());
    } else {
        // The directory goes into a copy, so query_ holds only what the user chose as filters.
        // Otherwise the directory would go on narrowing the search after a switch back to the list
        // view.
        LibraryIndex::Query copy = query_;
        if (folderView()) copy.directory = open;
        auto found = index_.search(copy, searchLimit);
        // The items are cut at searchLimit while the total counts all matches; the difference
        // between the two is what firstText() reports.
        subfolders_.clear();
        results_ = std::move(found.items);
        total_ = found.total;
    }
    pushTable();
    refreshing_ = false;
}

void LibraryBrowser::tagsChanged() {
    if (query_.tag) {
        // A tag filter is dropped once its tag has left the index, because its chip is gone too
        // and the user could no longer switch it off.
        const auto all = index_.allTags();
        // The filter of a tag nobody uses any more would list nothing.
        if (std::find(all.begin(), all.end(), *query_.tag) == all.end()) query_.tag.reset();
    }
    // Called even when the filter stays, since the chips and the tags on the rows may have
    // changed. setQuery() would return early in that case.
    changed();
}

// ---------------------------------------------------------------- navigation

std::optional<std::string> LibraryBrowser::parentOf(const std::string& path) const {
    const auto folders = index_.folders();
    // A library folder has no parent here, although it has one on disk, so the user can't climb
    // out of the library. With the folder "/a/Samples", "/a/Samples/Drums" gives "/a/Samples", and
    // "/a/Samples" gives nothing, which goUp() turns into the top.
    if (std::find(folders.begin(), folders.end(), path) != folders.end()) return std::nullopt;
    return std::filesystem::path(path).parent_path().string();
}

std::vector<std::pair<QString, std::string>> LibraryBrowser::crumbs() const {
    // Builds the trail from the top down, each entry with the path it opens. For
    // "/a/Samples/Drums/Kicks" in the folder "/a/Samples" it holds Library (empty path), Samples,
    // Drums ("/a/Samples/Drums") and Kicks ("/a/Samples/Drums/Kicks"). The parts of the path above
    // the library folder don't appear.
    std::vector<std::pair<QString, std::string>> trail{{text("Library"), ""}};
    const std::string directory = directoryPath();
    if (directory.empty()) return trail;
    for (const std::string& folder : index_.folders()) {
        if (!browserLiesIn(directory, folder)) continue;
        trail.emplace_back(QString::fromStdString(browserLastComponent(folder)), folder);
        std::string running = folder;
        for (const QString& piece : QString::fromStdString(directory.substr(folder.size())).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            running += "/" + piece.toStdString();
            trail.emplace_back(piece, running);
        }
        // Only the first folder that holds the directory counts; when one library folder lies
        // inside another, the trail would otherwise list the same place twice.
        break;
    }
    return trail;
}

void LibraryBrowser::goUp() {
    const std::string directory = directoryPath();
    // Leaves the stored directory alone while the list view is shown, where it has no effect.
    if (!folderView() || directory.empty()) return;
    setDirectoryPath(parentOf(directory).value_or(""));
}

// ---------------------------------------------------------------- texts

QString LibraryBrowser::soundCount() const {
    // Uses the total, not the number of rows, so a search cut at the limit still tells how many
    // sounds match.
    return total_ == 1 ? text("1 sound") : browserCounted("%lld sounds", total_);
}

QString LibraryBrowser::folderCount() const {
    return subfolders_.size() == 1 ? text("1 folder") : browserCounted("%lld folders", static_cast<long long>(subfolders_.size()));
}

QString LibraryBrowser::countText() const {
    if (browsing()) return subfolders_.empty() ? soundCount() : folderCount() + QStringLiteral(" \u00B7 ") + soundCount();
    if (index_.isScanning()) return browserCounted("Scanning\u2026 %lld found", total_);
    return soundCount();
}

QString LibraryBrowser::firstText() const {
    if (static_cast<int>(results_.size()) >= total_) return {};
    return browserCounted("\u00B7 first %lld", static_cast<long long>(results_.size()));
}

bool LibraryBrowser::showsList() const {
    // Asks for the index's items, not for the results, so a search without a match keeps the list
    // and its filters instead of the invitation to add folders. A running scan counts as well, so
    // that the list is there when the first items come in.
    return !index_.folders().empty() && (!index_.items().empty() || index_.isScanning());
}

QString LibraryBrowser::emptyMessage() const {
    return index_.isScanning() ? text("Scanning your folders\u2026")
                               : text("Add the folders where your samples and drum kits live.");
}

// Builds the chips from the current query, each with the function its press runs. Category and
// preset exclude each other, so choosing one clears the other, and pressing a lit one clears it.
// Tags are apart from both: with a tag and no category, "All" and the tag are both lit, and "All"
// leaves the tag on.
std::vector<LibraryBrowser::Chip> LibraryBrowser::chips() {
    std::vector<Chip> out;
    out.push_back({text("All"), !query_.category && !query_.kind, [this] {
                       auto q = query_;
                       q.category.reset();
                       q.kind.reset();
                       setQuery(q);
                   }});
    out.push_back({text("Presets"), query_.kind == LibraryItem::Kind::preset, [this] {
                       auto q = query_;
                       if (q.kind == LibraryItem::Kind::preset) q.kind.reset();
                       else q.kind = LibraryItem::Kind::preset;
                       q.category.reset();
                       setQuery(q);
                   }});
    for (LibraryCategory category : allLibraryCategories)
        out.push_back({QString::fromStdString(category.title()), query_.category == category, [this, category] {
                           auto q = query_;
                           if (q.category == category) q.category.reset();
                           else q.category = category;
                           q.kind.reset();
                           setQuery(q);
                       }});
    for (const std::string& tag : index_.allTags())
        out.push_back({QLatin1Char('#') + QString::fromStdString(tag), query_.tag == tag, [this, tag] {
                           auto q = query_;
                           if (q.tag == tag) q.tag.reset();
                           else q.tag = tag;
                           setQuery(q);
                       }});
    return out;
}

// Finds the chip by its title in a freshly built list, so the press acts on the query as it is now
// and not as it was when the button was made. The first match wins; false means that no chip has
// this title.
bool LibraryBrowser::pressChip(const QString& title) {
    for (const Chip& chip : chips())
        if (chip.title == title) {
            // The press may delete every chip widget through setQuery(), but this list is a
            // separate one that lives until the loop ends, so the running function stays valid.
            chip.press();
            return true;
        }
    return false;
}

void LibraryBrowser::fillFolderMenu(QMenu& menu) {
    // The menu is filled each time it is about to open, so the folders, their counts and the check
    // marks are current.
    menu.clear();
    QAction* all = ActionMenuItem(menu, text("All Folders"), {}, Modifier::command, [this] {
        auto q = query_;
        q.folder.reset();
        setQuery(q);
    });
    all->setCheckable(true);
    all->setChecked(!query_.folder);
    menu.addSeparator();
    for (const std::string& folder : index_.folders()) {
        const QString title = QString::fromStdString(browserLastComponent(folder)) + QStringLiteral(" (") +
                              QString::number(index_.count(folder)) + QLatin1Char(')');
        // Folder names go through plainMenuText(), unlike the fixed titles, since Qt reads an
        // ampersand in an action's text as the mark of a shortcut letter.
        QAction* item = ActionMenuItem(menu, plainMenuText(title), {}, Modifier::command, [this, folder] {
            auto q = query_;
            // This is a filter of the query and separate from the directory opened in the folder
            // view; both can be set at once.
            q.folder = folder;
            setQuery(q);
        });
        item->setCheckable(true);
        item->setChecked(query_.folder == folder);
    }
    menu.addSeparator();
    QPointer<LibraryBrowser> self(this);
    ActionMenuItem(menu, text("Add Folder\u2026"), {}, Modifier::command, [self] {
        // The panel opens after the menu has closed.
        QTimer::singleShot(0, self, [self] {
            if (self) LibraryFolders::chooseFolder(self->session_.prompter(), self->index_);
        });
    });
    ActionMenuItem(menu, text("Rescan"), {}, Modifier::command, [this] { index_.rescan(); });
    ActionMenuItem(menu, text("Manage Folders\u2026"), {}, Modifier::command,
                   [this] { SecondaryWindows::shared().show(SecondaryWindows::Kind::settings, session_); });
}

// ---------------------------------------------------------------- items

void LibraryBrowser::select(const LibraryItem& item) {
    // Loading comes before playing, and a preset is only loaded: automatic preview is for audio
    // files. The table and the strip are updated last, when the selection and the preview have
    // their new state.
    selected_ = item;
    preview_.load(item);
    if (autoPreview() && item.kind == LibraryItem::Kind::audio) preview_.play(item);
    pushTable();
    updateStrip();
}

void LibraryBrowser::open(const LibraryItem& item) {
    if (item.kind == LibraryItem::Kind::preset) {
        loadPreset(item);
        return;
    }
    // Stays empty when there is no primary track or when it is a bus or an instrument track,
    // meaning one that takes notes and no audio input. The import then gets no target track;
    // otherwise it gets the primary track's id. Either way the sound goes to the playhead's
    // position.
    std::optional<std::string> target;
    if (const auto primary = session_.primaryTrack()) {
        const bool instrument = primary->input.notes && primary->input.audio == AudioInput::none;
        if (primary->kind != TrackKind::bus && !instrument) target = primary->id;
    }
    session_.importAudio({item.path}, target, session_.transportClock().position());
}

void LibraryBrowser::loadPreset(const LibraryItem& item) {
    std::optional<std::string> trackID;
    // An existing instrument track is used first; only without one is a track added, named after
    // the preset.
    if (const auto instrument = session_.devices().instrumentTrack()) trackID = instrument->id;
    else trackID = session_.tracks().addTrack(NewTrack::instrument, std::string(item.name()));
    // Each step needs the id from the one before: the track for the sampler, the sampler for the
    // preset. If either can't be had, nothing further is done.
    if (!trackID) return;
    const auto sampler = session_.devices().addSampler(*trackID, SamplerPatch{}, true);
    if (!sampler) return;
    session_.devices().loadSamplerPreset(item.path, *sampler);
}

void LibraryBrowser::fillContextMenu(QMenu& menu, const LibraryItem& item) {
    const Modifiers command = Modifier::command;
    // The actions can run after the browser is gone, so they go through this guarded pointer. They
    // capture the item by value, because a refresh while the menu is open replaces the results it
    // came from.
    QPointer<LibraryBrowser> self(this);
    if (item.kind == LibraryItem::Kind::preset) {
        ActionMenuItem(menu, text("Load into Sampler"), {}, command, [self, item] {
            if (self) self->loadPreset(item);
        });
    } else {
        ActionMenuItem(menu, text("Preview"), {}, command, [self, item] {
            if (!self) return;
            // Acts as a switch: the item that is playing stops, any other one starts.
            if (self->preview_.playingPath() == item.path) self->preview_.stop();
            else self->preview_.play(item);
        });
        ActionMenuItem(menu, text("Place at Playhead"), {}, command, [self, item] {
            if (self) self->open(item);
        });
        ActionMenuItem(menu, text("Send to Sampler"), {}, command, [self, item] {
            if (!self) return;
            if (const auto source = self->session_.importSource(item.path))
                self->session_.devices().sendToSampler(*source, std::nullopt, std::string(item.name()));
        });
        // Offered only if the instrument track exists and already has a sampler. The action keeps
        // the sampler's id rather than the object and adds the sound to it as a zone.
        if (const auto instrument = session_.devices().instrumentTrack())
            if (const auto sampler = session_.tracks().sampler(instrument->id)) {
                const QString title = text("Add to \u201C%@\u201D Sampler").replace(QStringLiteral("%@"), QString::fromStdString(instrument->name));
                ActionMenuItem(menu, plainMenuText(title), {}, command, [self, item, samplerID = sampler->id] {
                    if (!self) return;
                    if (const auto source = self->session_.importSource(item.path))
                        self->session_.devices().addSamplerZone(samplerID, *source);
                });
            }
        ActionMenuItem(menu, text("Add to Project Audio"), {}, command, [self, item] {
            if (self) self->session_.importSource(item.path);
        });
    }
    menu.addSeparator();
    QMenu* tags = menu.addMenu(text("Tags"));
    const auto all = index_.allTags();
    const auto own = index_.tags(item);
    for (const std::string& tag : all) {
        QAction* entry = ActionMenuItem(*tags, plainMenuText(QString::fromStdString(tag)), {}, command, [self, tag, item] {
            if (self) self->index_.toggleTag(tag, item);
        });
        entry->setCheckable(true);
        // The menu lists every tag of the index and checks those the item has; choosing one
        // toggles it for this item.
        entry->setChecked(std::find(own.begin(), own.end(), tag) != own.end());
    }
    if (!all.empty()) tags->addSeparator();
    ActionMenuItem(*tags, text("New Tag\u2026"), {}, command, [self, item] {
        // Posted like the folder chooser, so the prompt opens after the menu has closed, and the
        // pointer is checked again when it runs.
        QTimer::singleShot(0, self, [self, item] {
            if (self) self->askNewTag(item);
        });
    });
    const bool favourite = index_.favorites().count(item.path) != 0;
    ActionMenuItem(menu, favourite ? text("Remove from Favourites") : text("Add to Favourites"), {}, command,
                   [self, item] {
                       if (self) self->index_.toggleFavorite(item);
                   });
    // The folder that holds the file, never the file itself, which the desktop might run.
    ActionMenuItem(menu, text("Show in File Manager"), {}, command,
                   [folder = QFileInfo(QString::fromStdString(item.path)).absolutePath()] {
                       if (revealer()) revealer()(folder);
                   });
}

void LibraryBrowser::askNewTag(const LibraryItem& item) {
    Prompter::TextRequest request;
    request.title = localized("Tag \u201C%@\u201D");
    const std::string name(item.name());
    // Only the first placeholder is replaced, and a translation without one is used as it stands.
    // The name is put in after the lookup, so it is never part of the text to translate.
    if (const auto at = request.title.find("%@"); at != std::string::npos) request.title.replace(at, 2, name);
    request.message = localized("Tags show as chips above the list, and searching finds them.");
    request.placeholder = localized("e.g. dark, festival, vocal chops");
    request.buttons = {localized("Add"), localized("Cancel")};
    request.fieldWidth = 240;
    request.fieldHeight = 24;
    // An answer without a value tags nothing.
    if (const auto tag = session_.prompter().askText(request)) index_.toggleTag(*tag, item);
}

std::optional<LibraryItem> LibraryBrowser::playingItem() const {
    // The preview knows only the path it plays, so the item is looked up in the whole index, not
    // in the results: it is found even when the current filter hides it. Nothing comes back if the
    // index no longer has that path.
    const auto& playing = preview_.playingPath();
    if (!playing) return std::nullopt;
    for (const LibraryItem& item : index_.items())
        if (item.path == *playing) return item;
    return std::nullopt;
}

// The selected item goes first, even while another one plays; without a selection the strip
// follows what is playing.
std::optional<LibraryItem> LibraryBrowser::stripItem() const { return selected_ ? selected_ : playingItem(); }

// ---------------------------------------------------------------- the widgets

void LibraryBrowser::pushTable() {
    // Hands the table one complete picture of rows, selection, marks and callbacks, so each caller
    // can push after any change without knowing what differs. The subfolders come before the
    // items.
    if (table_ == nullptr) return;
    LibraryTable value;
    value.rows.reserve(subfolders_.size() + results_.size());
    for (const auto& folder : subfolders_) value.rows.emplace_back(folder);
    for (const auto& item : results_) value.rows.emplace_back(item);
    if (selected_) value.selectedPath = selected_->path;
    value.favorites = index_.favorites();
    value.tags = index_.tags();
    value.playingPath = preview_.playingPath();
    QPointer<LibraryBrowser> self(this);
    value.onSelect = [self](const LibraryItem& item) {
        if (self) self->select(item);
    };
    value.onOpen = [self](const LibraryItem& item) {
        if (self) self->open(item);
    };
    value.onOpenFolder = [self](const std::string& path) {
        if (self) self->setDirectoryPath(path);
    };
    value.onUp = [self] {
        if (self) self->goUp();
    };
    value.menu = [self](QMenu& menu, const LibraryItem& item) {
        if (self) self->fillContextMenu(menu, item);
    };
    table_->coordinator()->take(std::move(value));
}

void LibraryBrowser::build() {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The search bar.
    auto* barHolder = new QWidget(this);
    auto* barPad = new QHBoxLayout(barHolder);
    barPad->setContentsMargins(10, 8, 10, 8);
    auto* bar = new QWidget(barHolder);
    bar->setObjectName(QStringLiteral("librarySearchBar"));
    bar->setFixedHeight(30);
    bar->setAutoFillBackground(true);
    barPad->addWidget(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    row->addWidget(new BrowserSymbolButton(QStringLiteral("magnifyingglass"), 11, [](const ThemeColors& c) { return c.dim; }, bar));
    search_ = new QLineEdit(bar);
    search_->setFrame(false);
    search_->setPlaceholderText(text("Search"));
    search_->setAccessibleName(text("Search the library"));
    search_->setFont(controlFont(12));
    // The field lies on the bar's well, without a ground of its own.
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Lets eventFilter() see Escape before the field does.
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        auto q = query_;
        q.text = typed.toStdString();
        setQuery(q);
    });
    row->addWidget(search_, 1);
    clear_ = new BrowserSymbolButton(QStringLiteral("xmark.circle.fill"), 11, [](const ThemeColors& c) { return c.dim; }, bar);
    // Goes through the field's own textChanged, so clearing takes the same path as typing.
    connect(clear_, &QAbstractButton::clicked, this, [this] { search_->setText(QString()); });
    row->addWidget(clear_);
    favorites_ = new BrowserSymbolButton(QStringLiteral("star"), 11, [this](const ThemeColors& c) {
        return query_.favoritesOnly ? c.muteAmber : c.dim;
    }, bar);
    favorites_->setCheckable(true);
    favorites_->setAccessibleName(text("Favourites only"));
    Explained::attach(favorites_, explained(text("Favourites only")));
    connect(favorites_, &QAbstractButton::clicked, this, [this] {
        auto q = query_;
        q.favoritesOnly = !q.favoritesOnly;
        setQuery(q);
    });
    row->addWidget(favorites_);
    folderMenu_ = new QToolButton(bar);
    folderMenu_->setAutoRaise(true);
    // The menu opens on a plain click; fillFolderMenu() gives it its entries just before it shows.
    folderMenu_->setPopupMode(QToolButton::InstantPopup);
    folderMenu_->setAccessibleName(text("Folders"));
    Explained::attach(folderMenu_, explained(text("Folders")));
    auto* menu = new QMenu(folderMenu_);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillFolderMenu(*menu); });
    folderMenu_->setMenu(menu);
    folderMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    row->addWidget(folderMenu_);
    column_->addWidget(barHolder);

    // The chips.
    auto* chipScroll = new LibraryChipScroll(this);
    chipScroll->setObjectName(QStringLiteral("libraryChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(26);
    // The row keeps its own width (set after each rebuild), wider than the pane as it grows.
    chipScroll->setWidgetResizable(false);
    chipScroll->viewport()->setAutoFillBackground(false);
    chipRow_ = new QWidget(chipScroll);
    chipLayout_ = new QHBoxLayout(chipRow_);
    chipLayout_->setContentsMargins(10, 0, 10, 0);
    chipLayout_->setSpacing(4);
    chipScroll->setWidget(chipRow_);
    // The chips lie on the pane's ground (the scroll area gives its widget a ground of its own).
    chipRow_->setAutoFillBackground(false);
    chipScroll->setAutoFillBackground(false);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* chipHolder = new QWidget(this);
    auto* chipPad = new QVBoxLayout(chipHolder);
    chipPad->setContentsMargins(0, 0, 0, 6);
    chipPad->addWidget(chipScroll);
    column_->addWidget(chipHolder);

    // The folder view's bar.
    viewBar_ = new QWidget(this);
    auto* viewRow = new QHBoxLayout(viewBar_);
    viewRow->setContentsMargins(10, 0, 10, 6);
    viewRow->setSpacing(6);
    upButton_ = new BrowserSymbolButton(QStringLiteral("chevron.left"), 10, [](const ThemeColors& c) { return c.muted; }, viewBar_);
    upButton_->setAccessibleName(text("Up one folder"));
    Explained::attach(upButton_, explained(text("Up one folder")));
    connect(upButton_, &QAbstractButton::clicked, this, &LibraryBrowser::goUp);
    viewRow->addWidget(upButton_);
    auto* crumbScroll = new QScrollArea(viewBar_);
    crumbScroll->setFrameShape(QFrame::NoFrame);
    crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll->setFixedHeight(20);
    crumbScroll->setWidgetResizable(false);
    auto* crumbs = new QWidget(crumbScroll);
    crumbLayout_ = new QHBoxLayout(crumbs);
    crumbLayout_->setContentsMargins(0, 0, 0, 0);
    crumbLayout_->setSpacing(3);
    crumbScroll->setWidget(crumbs);
    crumbs->setAutoFillBackground(false);
    crumbScroll->viewport()->setAutoFillBackground(false);
    crumbScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The deepest crumb stays in view.
    connect(crumbScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, crumbScroll,
            [crumbScroll](int, int max) { crumbScroll->horizontalScrollBar()->setValue(max); });
    viewRow->addWidget(crumbScroll, 1);
    column_->addWidget(viewBar_);
    column_->addWidget(new Hairline(false, false, this));

    // The content: the list, or the empty state.
    content_ = new QStackedWidget(this);
    list_ = new QWidget(content_);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* header = new QWidget(list_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 4, 12, 4);
    headerRow->setSpacing(4);
    count_ = new QLabel(header);
    first_ = new QLabel(header);
    for (QLabel* label : {count_, first_}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(controlFont(10));
        headerRow->addWidget(label);
    }
    Explained::attach(first_, explained(text("Search or filter to narrow it down")));
    headerRow->addStretch(1);
    // The switch holds no state of its own: it reads folderView() and writes through
    // setFolderView().
    viewSwitch_ = new SegmentBar(
        text("View"), bindSegmentBar<bool>([this] { return folderView(); }, [this](const bool& on) { setFolderView(on); }),
        {segmentItem(false, text("List"), QStringLiteral("list.bullet"), text("All sounds in one list")),
         segmentItem(true, text("Folders"), QStringLiteral("folder"), text("Browse by folder"))},
        17, false, std::nullopt, header);
    headerRow->addWidget(viewSwitch_);
    listColumn->addWidget(header);
    table_ = new LibraryTableView(index_, &preview_, list_);
    listColumn->addWidget(table_, 1);
    content_->addWidget(list_);

    empty_ = new QWidget(content_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(16, 16, 16, 16);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    auto* emptyIcon = new BrowserSymbolButton(QStringLiteral("folder.badge.plus"), 24, [](const ThemeColors& c) { return c.dim; }, empty_);
    // The icon reuses the symbol button for its drawing only, so it must not take clicks.
    emptyIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyText_ = new QLabel(empty_);
    emptyText_->setTextFormat(Qt::PlainText);
    emptyText_->setWordWrap(true);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setFont(controlFont(11.5));
    emptyColumn->addWidget(emptyText_);
    auto* add = new QPushButton(text("Add Folder\u2026"), empty_);
    ChipButtonStyle::apply(add, true);
    QPointer<LibraryBrowser> self(this);
    connect(add, &QPushButton::clicked, this, [self] {
        // Posted, so the chooser is called from the event loop once the click has been handled;
        // the browser may be gone by then, hence the check.
        QTimer::singleShot(0, self, [self] {
            if (self) LibraryFolders::chooseFolder(self->session_.prompter(), self->index_);
        });
    });
    emptyColumn->addWidget(add, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    content_->addWidget(empty_);
    column_->addWidget(content_, 1);

    // Hidden by updateStrip() while there is nothing to show. The strip itself is added to the
    // column below this line later, when it is first needed.
    stripLine_ = new Hairline(false, false, this);
    column_->addWidget(stripLine_);
    // Palettes and the folder icon hold colours copied from the theme, so a new theme has to set
    // them again.
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &LibraryBrowser::updateParts);
}

void LibraryBrowser::rebuildChips() {
    // takeAt() gives up the layout item but not its widget, so both are deleted here. The widgets
    // go at once, which is why a chip's click is posted and never handled inside the click itself.
    while (QLayoutItem* item = chipLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Chip& chip : chips()) {
        auto* button = new BrowserChip(chip.title, chip.active, chipRow_);
        const QString title = chip.title;
        connect(button, &QAbstractButton::clicked, this, [this, title] {
            // Posted: the press replaces the chips, this one among them.
            QTimer::singleShot(0, this, [this, title] { pressChip(title); });
        });
        chipLayout_->addWidget(button);
        // Shown now, not when the layout gets to it, so the row's width counts it.
        button->show();
    }
    // The scroll area doesn't size its widget, so the row is set by hand to the width its chips
    // ask for and to the scroll area's height of 26.
    chipLayout_->activate();
    chipRow_->resize(chipLayout_->sizeHint().width(), 26);
}

void LibraryBrowser::rebuildCrumbs() {
    while (QLayoutItem* item = crumbLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers refer to the buttons just deleted and have to go with them.
    crumbButtons_.clear();
    const auto trail = crumbs();
    for (std::size_t i = 0; i < trail.size(); ++i) {
        // Chevrons stand only between crumbs, so a trail of four crumbs has three.
        if (i > 0) {
            auto* chevron = new BrowserSymbolButton(QStringLiteral("chevron.right"), 7, [](const ThemeColors& c) { return c.dim; },
                                             crumbLayout_->parentWidget());
            chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
            crumbLayout_->addWidget(chevron);
            chevron->show();
        }
        auto* button = new BrowserCrumb(trail[i].first, i + 1 == trail.size(), crumbLayout_->parentWidget());
        const std::string path = trail[i].second;
        // The path is empty for the first crumb, which leads to the top of the library. A click on
        // the last crumb names the open directory, so setDirectoryPath() returns without doing
        // anything.
        connect(button, &QAbstractButton::clicked, this, [this, path] {
            QTimer::singleShot(0, this, [this, path] { setDirectoryPath(path); });
        });
        crumbLayout_->addWidget(button);
        button->show();
        crumbButtons_.push_back(button);
    }
    crumbLayout_->activate();
    crumbLayout_->parentWidget()->resize(crumbLayout_->sizeHint().width(), 20);
}

// Brings the widgets in line with the query, the preferences, the index and the theme, but makes
// no search. It can be called at any time after build().
void LibraryBrowser::updateParts() {
    const ThemeColors& colors = themeColorsFor(*this);
    if (auto* bar = findChild<QWidget*>(QStringLiteral("librarySearchBar"))) {
        QPalette p = bar->palette();
        p.setColor(QPalette::Window, colors.well);
        bar->setPalette(p);
    }
    clear_->setVisible(!query_.text.empty());
    static_cast<BrowserSymbolButton*>(favorites_)->symbol = query_.favoritesOnly ? QStringLiteral("star.fill") : QStringLiteral("star");
    // A click has already flipped the button's own checked state; the query is what counts, so the
    // button is set from it.
    favorites_->setChecked(query_.favoritesOnly);
    favorites_->setAccessibleDescription(query_.favoritesOnly ? text("On") : text("Off"));
    favorites_->update();
    folderMenu_->setIcon(QIcon(SymbolImages::image(QStringLiteral("folder"), 11, query_.folder ? colors.accent : colors.dim,
                                                   devicePixelRatioF())));
    rebuildChips();
    const bool folders = folderView();
    viewBar_->setVisible(folders);
    if (folders) {
        // Hidden at the top of the library, where goUp() would do nothing.
        upButton_->setVisible(!directoryPath().empty());
        rebuildCrumbs();
    }
    count_->setText(countText());
    first_->setText(firstText());
    first_->setVisible(!first_->text().isEmpty());
    QPalette field = search_->palette();
    field.setColor(QPalette::Text, colors.silver);
    field.setColor(QPalette::PlaceholderText, colors.dim);
    search_->setPalette(field);
    browserColorLabel(count_, colors.dim);
    browserColorLabel(first_, colors.dim);
    browserColorLabel(emptyText_, colors.muted);
    viewSwitch_->rebuild();
    emptyText_->setText(emptyMessage());
    content_->setCurrentWidget(showsList() ? list_ : empty_);
    updateStrip();
}

void LibraryBrowser::updateStrip() {
    const auto item = stripItem();
    stripLine_->setVisible(item.has_value());
    if (!item) {
        if (strip_ != nullptr) strip_->hide();
        return;
    }
    // Made when the first item needs it and then kept: later items are set on the same strip, and
    // it is hidden rather than deleted when there is none.
    if (strip_ == nullptr) {
        strip_ = new PreviewStrip(preview_, *item,
                                  {[this] { return autoPreview(); }, [this](bool on) { setAutoPreview(on); }}, this);
        column_->addWidget(strip_);
    } else {
        strip_->setItem(*item);
    }
    strip_->show();
}

bool LibraryBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape ends the search's editing and keeps what was typed and found.
        search_->clearFocus();
        // Handled here, so Escape reaches neither the field nor the widgets above it. All other
        // events take their normal way.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing here listens to the preferences, so a folder view or directory changed there while
    // the pane was hidden is picked up when it shows again.
    refresh();
    updateParts();
}

} // namespace quorl::studio
