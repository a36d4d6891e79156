/*
 * Turns a folder or a library item into the texts, tints and rectangles of one list row, paints
 * that row and hit-tests its star. Painting and clicking each start from a blank cell, mark it as
 * hovered where that applies, let the table's `configure` fill it, settle the star and then ask
 * `layout` for the frames. Because both go through the same `layout`, the star answers clicks
 * exactly where it is drawn. No cell outlives its paint or click, so lasting state has to come
 * from the callbacks and the preview entry.
 */
#include "studio/ui/library/LibraryCell.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <charconv>
#include <cmath>
#include <limits>

#include "studio/model/text/Localized.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace library_cell_detail {

QString cellFixed(double value, int precision) {
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return QString::fromLatin1(buffer, static_cast<int>(done.ptr - buffer));
}

// Pads with zeros on the left up to `minimumDigits`, so 5 with two digits gives "05"; longer
// numbers are never cut.
QString cellWhole(long long value, int minimumDigits = 1) {
    char buffer[32];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<int>(done.ptr - buffer));
    while (text.size() < minimumDigits) text.prepend(QLatin1Char('0'));
    return text;
}

// `dim` leaves the switch and shares the final return, which keeps a return value on every path
// without a `default` label.
QColor cellTint(LibraryCell::Tint tint, const ThemeColors& colors) {
    switch (tint) {
    case LibraryCell::Tint::accent: return colors.accent;
    case LibraryCell::Tint::muteAmber: return colors.muteAmber;
    case LibraryCell::Tint::dim: break;
    }
    return colors.dim;
}

} // namespace library_cell_detail

using namespace library_cell_detail;

QFont LibraryCell::nameFont() { return controlFont(11.5, QFont::Medium); }
QFont LibraryCell::detailFont() { return controlFont(9.5); }
QFont LibraryCell::trailingFont() { return controlFont(9.5, QFont::Normal, true); }

// Below a minute one decimal is kept: 7.25 or 0 seconds read as tenths with an "s". From 60 on the
// fraction is dropped and minutes never roll into hours: 75.9 gives "1:15" and 3605 gives "60:05".
QString LibraryCell::durationText(double seconds) {
    // The minutes form needs a cellWhole number of seconds; anything else has no honest text.
    if (!std::isfinite(seconds) || seconds < 0) return {};
    if (seconds < 60) return cellFixed(seconds, 1) + QLatin1Char('s');
    // Checked before the cast, since converting a double beyond the integer's range is undefined.
    if (seconds >= static_cast<double>(std::numeric_limits<int>::max())) return {};
    const long long total = static_cast<long long>(seconds);
    return cellWhole(total / 60) + QLatin1Char(':') + cellWhole(total % 60, 2);
}

// All tags form a single part, separated by spaces: a location "Drums", tempo 120, key "Am" and
// tags "a" and "b" give "Drums · 120 bpm · Am · #a #b". With nothing present the result is empty,
// and `layout` then centres the name.
QString LibraryCell::detailText(const LibraryItem& item, const std::vector<std::string>& tags) {
    QStringList parts;
    const std::string location = item.location();
    if (!location.empty()) parts << QString::fromStdString(location);
    if (const auto tempo = item.tempo()) parts << cellWhole(*tempo) + QStringLiteral(" bpm");
    if (const auto key = item.musicalKey()) parts << QString::fromStdString(*key);
    if (!tags.empty()) {
        QStringList marked;
        for (const std::string& tag : tags) marked << QLatin1Char('#') + QString::fromStdString(tag);
        parts << marked.join(QLatin1Char(' '));
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

void LibraryCell::show(const LibraryIndex::Subfolder& folder) {
    // An empty `item` is what marks a folder row: `updateStar` hides the star, and
    // `toggleFavorite` and the click handling do nothing.
    item.reset();
    entry = nullptr;
    icon = QStringLiteral("folder.fill");
    iconTint = Tint::accent;
    iconDescription = QString::fromStdString(localized("Folder"));
    name = QString::fromStdString(folder.name);
    detail.clear();
    detailShown = false;
    // The count takes the place of the duration. `followDuration` must not run on a folder cell,
    // as it would clear this text for lack of an entry.
    trailing = cellWhole(folder.count);
    chevronShown = true;
    starShown = false;
    toolTip = QString::fromStdString(folder.path);
}

void LibraryCell::show(const LibraryItem& shown, bool isFavorite, bool playing, const LibraryIndex& index,
                       LibraryPreview* preview) {
    item = shown;
    favorite = isFavorite;
    const bool preset = shown.kind == LibraryItem::Kind::preset;
    icon = preset ? QStringLiteral("waveform.circle")
                  : playing ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("waveform");
    iconTint = playing || preset ? Tint::accent : Tint::dim;
    iconDescription.clear();
    name = QString::fromUtf8(shown.name().data(), static_cast<int>(shown.name().size()));
    detailShown = true;
    detail = detailText(shown, index.tags(shown));
    chevronShown = false;
    toolTip = QString::fromStdString(shown.path);
    // Presets get no entry and so show no duration. The entry has to be set before
    // `followDuration` reads it, just as `item` and `favorite` are set before `updateStar`.
    entry = !preset && preview != nullptr ? &preview->entry(shown.path) : nullptr;
    followDuration();
    updateStar();
}

// The text stays empty until the entry has its info, and also if the entry is destroyed, since the
// `QPointer` then turns null.
void LibraryCell::followDuration() {
    if (!entry || !entry->info()) {
        trailing.clear();
        return;
    }
    trailing = durationText(entry->info()->duration);
}

void LibraryCell::updateStar() {
    if (!item) {
        starShown = false;
        return;
    }
    starShown = favorite || hovering;
    star = favorite ? QStringLiteral("star.fill") : QStringLiteral("star");
    starTint = favorite ? Tint::muteAmber : Tint::dim;
}

// Leaves `favorite` as it is; the new state shows once a later `configure` passes it in.
void LibraryCell::toggleFavorite() const {
    if (item && onFavorite) onFavorite(*item);
}

LibraryCell::Frames LibraryCell::layout(QSizeF size, const QFontMetricsF& trailingMetrics) const {
    // Frames as measured from the bottom edge upwards, turned to Qt's downward y at the end.
    const double h = size.height(), w = size.width();
    // In a 34-point row the name at y 17, height 15, lands at 34 - 17 - 15 = 2 from the top, and
    // the detail at y 3, height 13, at 18, just below it.
    const auto flip = [h](double x, double y, double width, double height) {
        return QRectF(x, h - y - height, width, height);
    };
    Frames f;
    f.icon = flip(14, (h - 14) / 2, 14, 14);
    // `right` is the free right edge, moved left by each part plus its gap. For an item 300 wide
    // it starts at 286; the star takes 272 to 286 and leaves 268 for the end of the duration.
    double right = w - 14;
    if (chevronShown) {
        f.chevron = flip(right - 8, (h - 10) / 2, 8, 10);
        right -= 14;
    }
    if (starShown) {
        f.star = flip(right - 14, (h - 14) / 2, 14, 14);
        right -= 18;
    }
    const double tw = trailing.isEmpty() ? 0 : trailingMetrics.horizontalAdvance(trailing);
    const double th = trailingMetrics.height();
    f.trailing = flip(right - tw, (h - th) / 2, tw, th);
    // The text starts at 36, past the icon, and stops 6 points short of the trailing text. With
    // `right` at 268 and a duration 20 wide that leaves 268 - 20 - 6 - 36 = 206. A very narrow row
    // yields 0, and the name and detail are not drawn.
    const double textWidth = std::max(0.0, right - tw - (tw > 0 ? 6 : 0) - 36);
    if (detailShown && !detail.isEmpty()) {
        f.name = flip(36, h / 2, textWidth, 15);
        f.detail = flip(36, h / 2 - 14, textWidth, 13);
    } else {
        f.name = flip(36, (h - 15) / 2, textWidth, 15);
    }
    return f;
}

LibraryCellDelegate::LibraryCellDelegate(Source source, QObject* parent)
    : QStyledItemDelegate(parent), source_(std::move(source)) {}

void LibraryCellDelegate::paintCell(QPainter& painter, const QRectF& rect, const LibraryCell& cell, bool chosen,
                                    bool hoverGround, const ThemeColors& colors) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (chosen || hoverGround) {
        QPainterPath ground;
        ground.addRoundedRect(rect.adjusted(4, 0, -4, 0), 4, 4);
        painter.fillPath(ground, chosen ? colors.raisedHigh : colors.raised);
    }
    // The frames count from the cell's own corner, while the ground above was drawn in the
    // caller's coordinates, so the shift must come between them.
    painter.translate(rect.topLeft());
    const QFont trailingFont = LibraryCell::trailingFont();
    const QFontMetricsF trailingMetrics(trailingFont);
    const auto frames = cell.layout(rect.size(), trailingMetrics);
    SymbolImages::draw(painter, frames.icon.center(), cell.icon, 11, cellTint(cell.iconTint, colors));
    if (cell.chevronShown) SymbolImages::draw(painter, frames.chevron.center(), QStringLiteral("chevron.right"), 8, colors.dim);
    if (cell.starShown) SymbolImages::draw(painter, frames.star.center(), cell.star, 9.5, cellTint(cell.starTint, colors));
    const auto text = [&](const QFont& font, const QColor& color, const QRectF& frame, const QString& shown,
                          Qt::TextElideMode elide) {
        if (shown.isEmpty() || frame.width() <= 0) return;
        painter.setFont(font);
        painter.setPen(color);
        const QString elided = QFontMetricsF(font).elidedText(shown, elide, frame.width());
        painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    };
    text(LibraryCell::nameFont(), colors.silver, frames.name, cell.name, Qt::ElideMiddle);
    // Eliding on the left sacrifices the location first and keeps the tempo, key and tags at the
    // end.
    if (cell.detailShown) text(LibraryCell::detailFont(), colors.dim, frames.detail, cell.detail, Qt::ElideLeft);
    text(trailingFont, colors.dim, frames.trailing, cell.trailing, Qt::ElideNone);
    painter.restore();
}

void LibraryCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    LibraryCell cell;
    // Set before `configure`, because `show` already consults it when it works out the star.
    cell.hovering = option.state.testFlag(QStyle::State_MouseOver);
    if (source_.configure) source_.configure(cell, index.row());
    cell.updateStar();
    const bool chosen = source_.isSelected && source_.isSelected(index.row());
    // Only the ground depends on the window being active; the star still appears under the pointer
    // in an inactive window.
    const bool hoverGround = cell.hovering && option.state.testFlag(QStyle::State_Active);
    const QWidget* view = option.widget;
    paintCell(*painter, rowRect(option.rect), cell, chosen, hoverGround,
              view != nullptr ? themeColorsFor(*view) : ThemeColors::current());
}

QSize LibraryCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height covers the row and its gap, 34 + 1 = 35; `rowRect` takes the gap off again before
    // painting and hit-testing.
    return {option.rect.width(), itemHeight + rowGap};
}

// Returns true only for a left press or double click on the star, which reports the event as
// handled; anything else is left to the view.
bool LibraryCellDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    LibraryCell cell;
    // A press implies the pointer is over the row, so the star is there to hit.
    cell.hovering = true;
    if (source_.configure) source_.configure(cell, index.row());
    cell.updateStar();
    if (!cell.item || !cell.starShown) return false;
    const QRect row = rowRect(option.rect);
    const auto frames = cell.layout(row.size(), QFontMetricsF(LibraryCell::trailingFont()));
    // The star's frame is moved to the row's place in the view: with the row at y 70, a star 10 to
    // 24 points down is hit from 80 to 94.
    if (!frames.star.translated(row.topLeft()).contains(mouse->position())) return false;
    // A double click arrives as a press followed by a double-click event; toggling on the press
    // alone keeps the second click from undoing the first.
    if (event->type() == QEvent::MouseButtonPress) cell.toggleFavorite();
    return true;
}

} // namespace quorl::studio
