/*
 * Lists the library's folders and keeps the list in step with the index. Add, Remove and Rescan
 * change nothing on screen themselves: they call the index or the folder chooser, and the index's
 * signals bring the result back through showFolders, which rebuilds the rows, or showState, which
 * refreshes the buttons, spinner and footer. showFolders ends in showState, so a rebuild updates
 * both. The selection is held as a path and not as a row, so it outlives the rows.
 */
#include "studio/ui/settings/pages/LibrarySettings.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "studio/model/library/LibraryIndex.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/library/PreviewStrip.h"
#include "studio/ui/settings/SettingsSection.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {
namespace {

QString folderName(const std::string& folder) {
    // A path that ends in a slash has an empty last component, so trailing slashes go first:
    // "/home/me/Loops/" gives "Loops". The length test leaves a lone "/" as it is.
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return QString::fromStdString(std::filesystem::path(trimmed).filename().string());
}

// Seconds since 2001 as the time of day in the user's locale's short form.
QString shortTime(LibraryItem::Date date) {
    // 31 years of 365 days plus 8 leap days are 11323 days of 86400 seconds.
    constexpr qint64 secondsFrom1970To2001 = 978307200;
    // Rounded to whole milliseconds, so a date of 0.5 becomes 978307200500. The result is in local
    // time, which makes at.time() the user's time of day.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround((date + secondsFrom1970To2001) * 1000.0)));
    return QLocale().toString(at.time(), QLocale::ShortFormat);
}

} // namespace

LibraryFolderRow::LibraryFolderRow(const std::string& path, bool own, int count, QWidget* parent)
    : QAbstractButton(parent), folder(path) {
    setObjectName(QStringLiteral("libraryFolder"));
    setAccessibleName(folderName(path));
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    // The left margin keeps 8, the symbol's width and another 8 free for the symbol that
    // paintEvent draws. Both use the size 12.5 and must change together.
    row->setContentsMargins(8 + int(SymbolImages::side(12.5)) + 8, 5, 8, 5);
    row->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    QLabel* name = settingsLabel(folderName(path), 12.5, QFont::Normal, &ThemeColors::silver, false, this);
    names->addWidget(name);
    const QString whereText = own ? settingsText("Included with Quorl") : QString::fromStdString(path);
    QLabel* where = settingsLabel(whereText, 10.5, QFont::Normal, &ThemeColors::dim, false, this);
    where->setObjectName(QStringLiteral("folderPlace"));
    // One line, cut in the middle where the path is too long.
    where->setMinimumWidth(40);
    where->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    where->setToolTip(whereText);
    where->setProperty("fullText", whereText);
    names->addWidget(where);
    row->addLayout(names, 1);
    QLabel* items = settingsLabel(QString::fromStdString(decimalText(count)), 11, QFont::Normal, &ThemeColors::muted, false, this);
    items->setObjectName(QStringLiteral("folderCount"));
    items->setFont(controlFont(11, QFont::Normal, true));
    row->addWidget(items);
    // Mouse events fall through the labels to the button beneath, so a press on the text counts as
    // a press on the row.
    for (QLabel* label : {name, where, items}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LibraryFolderRow::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, colors.raisedHigh);
    }
    // Drawn after the selection's fill, which would otherwise cover it, in the space the layout's
    // left margin leaves.
    SymbolImages::draw(painter, QPointF(8 + SymbolImages::side(12.5) / 2, height() / 2.0), QStringLiteral("folder.fill"), 12.5,
                       colors.muted);
}

void LibraryFolderRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The place line is cut in the middle at the width the layout gave it.
    if (auto* where = findChild<QLabel*>(QStringLiteral("folderPlace"))) {
        // Cut from the stored full text and not from the label's own, which may be cut already: a
        // row that grows again gets its characters back.
        const QString full = where->property("fullText").toString();
        where->setText(QFontMetricsF(where->font()).elidedText(full, Qt::ElideMiddle, where->width()));
    }
}

LibrarySettings::LibrarySettings(Prompter& prompter, LibraryIndex& index, QWidget* parent)
    : SettingsPage(parent), prompter_(prompter), index_(index),
      section_(new SettingsSection(settingsText("Folders"), footer(index.items().size(), index.lastScan()))),
      rows_(new QWidget), add_(new QPushButton(settingsText("Add Folder…"))), remove_(new QPushButton(settingsText("Remove"))),
      rescan_(new QPushButton(settingsText("Rescan"))), spinner_(new QProgressBar) {
    setObjectName(QStringLiteral("librarySettings"));
    auto* column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    section_->add(rows_);

    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(add_);
    line->addWidget(remove_);
    line->addStretch(1);
    // A small busy indicator while a scan runs.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    spinner_->setAccessibleName(settingsText("Scanning"));
    line->addWidget(spinner_);
    line->addWidget(rescan_);
    section_->add(buttons);
    add(section_);

    Prompter* panels = &prompter_;
    LibraryIndex* library = &index_;
    connect(add_, &QPushButton::clicked, this, [panels, library] { LibraryFolders::chooseFolder(*panels, *library); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        // showState disables the button in these cases too; the first test also guards the
        // dereference.
        if (selection_ && !LibraryIndex::isQuorlSounds(*selection_)) index_.removeFolder(*selection_);
    });
    connect(rescan_, &QPushButton::clicked, this, [this] { index_.rescan(); });

    connect(&index_, &LibraryIndex::userFoldersChanged, this, &LibrarySettings::showFolders);
    connect(&index_, &LibraryIndex::itemsChanged, this, &LibrarySettings::showFolders);
    connect(&index_, &LibraryIndex::scanningChanged, this, &LibrarySettings::showState);
    connect(&index_, &LibraryIndex::lastScanChanged, this, &LibrarySettings::showState);
    showFolders();
}

QString LibrarySettings::footer(std::size_t items, const std::optional<LibraryItem::Date>& lastScan) {
    const QString count = QString::fromStdString(decimalText(std::int64_t(items)));
    if (!lastScan)
        return settingsText("%lld sounds and presets. Folders are watched, so new files appear on their own.")
            .replace(QLatin1String("%lld"), count);
    // The placeholders are filled after settingsText has returned, so the text handed to it is the
    // same for every count and time.
    QString text = settingsText("%lld sounds and presets · scanned %@. Folders are watched, so new files appear on their own.");
    text.replace(QLatin1String("%lld"), count);
    return text.replace(QLatin1String("%@"), shortTime(*lastScan));
}

void LibrarySettings::showFolders() {
    auto* column = static_cast<QVBoxLayout*>(rows_->layout());
    for (QWidget* child : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Unparenting at once takes the old row out of the layout and out of the next
        // findChildren. Deletion waits for the event loop, so a widget still handling an event
        // isn't destroyed under it.
        child->setParent(nullptr);
        child->deleteLater();
    }
    const std::vector<std::string> folders = index_.folders();
    if (folders.empty()) {
        QLabel* none = settingsLabel(settingsText("No folders yet"), 12, QFont::Normal, &ThemeColors::dim, false, rows_);
        none->setObjectName(QStringLiteral("noLibraryFolders"));
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(60);
        column->addWidget(none);
        // A widget added to a visible parent would stay hidden until the event loop runs again, so
        // it is shown here.
        none->show();
    }
    for (const std::string& folder : folders) {
        auto* row = new LibraryFolderRow(folder, LibraryIndex::isQuorlSounds(folder), index_.count(folder), rows_);
        // Restores the selection after a rebuild. Both paths are standardized, so the match
        // doesn't hang on their being spelled alike.
        row->selected = selection_ && LibraryIndex::standardized(*selection_) == LibraryIndex::standardized(folder);
        // The handler holds its own copy of the path, as the loop's reference ends with this
        // method. It restyles the present rows and doesn't rebuild them, so the clicked row stays
        // alive.
        connect(row, &QAbstractButton::clicked, this, [this, folder] {
            selection_ = folder;
            for (auto* each : rows_->findChildren<LibraryFolderRow*>(Qt::FindDirectChildrenOnly)) {
                each->selected = each->folder == folder;
                each->update();
            }
            showState();
        });
        column->addWidget(row);
        row->show();
    }
    showState();
}

void LibrarySettings::showState() {
    const bool scanning = index_.isScanning();
    spinner_->setVisible(scanning);
    rescan_->setEnabled(!scanning);
    // With no selection the second test isn't evaluated, so the empty optional is never read.
    remove_->setEnabled(selection_.has_value() && !LibraryIndex::isQuorlSounds(*selection_));
    if (QLabel* text = section_->footerLabel()) text->setText(footer(index_.items().size(), index_.lastScan()));
}

} // namespace quorl::studio
