#pragma once

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryItem.h"
#include "studio/model/library/LibraryPreview.h"

class QFontMetricsF;

namespace quorl::studio {

struct ThemeColors;

// What one row of the library list shows, worked out from its folder or its item: the
// symbol and its tint, the name, the detail line, the duration or item count, the star and
// the folder chevron. A value rebuilt each time the row is painted; it reads the audition
// player's shared entry for the duration and never reads a file itself.
struct LibraryCell {
    enum class Tint { accent, dim, muteAmber };

    std::function<void(const LibraryItem&)> onFavorite;
    bool hovering = false;
    std::optional<LibraryItem> item;
    bool favorite = false;
    QPointer<LibraryPreviewEntry> entry;

    QString icon;
    Tint iconTint = Tint::dim;
    QString iconDescription; // "Folder" for folder rows
    QString name;
    QString detail;
    bool detailShown = false;
    QString trailing;
    bool chevronShown = false;
    bool starShown = false;
    QString star;
    Tint starTint = Tint::dim;
    QString toolTip;

    void show(const LibraryIndex::Subfolder& folder);
    // `preview` gives the entry of an audio file; none leaves the duration empty.
    void show(const LibraryItem& item, bool favorite, bool playing, const LibraryIndex& index,
              LibraryPreview* preview);
    void followDuration();
    void updateStar();
    void toggleFavorite() const;

    // "%.1fs" below a minute, else whole minutes and seconds "%d:%02d"; empty for a
    // duration that is negative, not finite or beyond whole seconds.
    static QString durationText(double seconds);
    // Location, tempo, key and "#tag"s joined by " · ", each only when present.
    static QString detailText(const LibraryItem& item, const std::vector<std::string>& tags);

    // Where the parts sit in a cell of `size`, top-left origin.
    struct Frames {
        QRectF icon, chevron, star, trailing, name, detail;
    };
    Frames layout(QSizeF size, const QFontMetricsF& trailingMetrics) const;

    static QFont nameFont();
    static QFont detailFont();
    static QFont trailingFont();
};

// Paints every row of the library list from the cell the table configures for it: the row
// ground (inset 4 points each side, radius 4: `raisedHigh` for the chosen item, `raised`
// under the pointer while the window is active), then the cell's parts. A press on the star
// of an item row toggles its favourite mark and is not passed on. Main thread only.
class LibraryCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // How the table fills a cell and tells whether a row is the chosen item.
    struct Source {
        std::function<void(LibraryCell&, int row)> configure;
        std::function<bool(int row)> isSelected;
    };
    explicit LibraryCellDelegate(Source source, QObject* parent = nullptr);

    // Row heights by kind, and the empty point between neighbouring rows: a section of the
    // table is its row and the gap below it, and only the row is painted.
    static constexpr int itemHeight = 34;
    static constexpr int folderHeight = 28;
    static constexpr int rowGap = 1;
    static QRect rowRect(const QRect& section) { return section.adjusted(0, 0, 0, -rowGap); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Paints one configured cell; also used by tests that read pixels of a row.
    static void paintCell(QPainter& painter, const QRectF& rect, const LibraryCell& cell, bool chosen,
                          bool hoverGround, const ThemeColors& colors);

private:
    Source source_;
};

} // namespace quorl::studio
