#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace quorl::studio {

// How the drum kit panel shares its body between the pad grid and the selected pad's editor.
// The grid's cell follows both the width and the height, so the pads stay square-ish; the
// editor takes every point that is left. Pure arithmetic, in points.
namespace PadsBeside {

inline constexpr double fallbackWidth = 780;
inline constexpr double gridOverhead = 24; // three 8-point gaps
inline constexpr double gap = 12;
inline constexpr double smallestHeightCell = 44;
inline constexpr double largestHeightCell = 150;
inline constexpr double heightRatio = 1.4;
inline constexpr double smallestWideCell = 84;
inline constexpr double largestCell = 200;
inline constexpr double narrowestGrid = 360; // 84 × 4 + 24
inline constexpr double smallestMeasuredHeight = 312;
inline constexpr double smallestHeight = 200;

struct Placement {
    double cell = 0; // the cell the width and height allow, before the 200-point cap
    QRectF grid;
    QRectF editor;
};

// Where the grid and the editor go inside `bounds`.
Placement place(const QRectF& bounds);

// The size the two children want for a proposal: `width` and `height` absent (or infinite)
// when the proposal leaves them open; `editorHeight` answers the editor's height at a width.
// With any other number of children than two the size is W × 0.
QSizeF measure(std::optional<double> width, std::optional<double> height, int children,
               const std::function<double(double)>& editorHeight);

} // namespace PadsBeside

// The layout over those rules: exactly two items, the pad grid first, then the editor, whose
// height for a width is asked of it when the layout is measured. With one or three items it
// measures W × 0 and places nothing.
class PadsBesideLayout final : public QLayout {
public:
    explicit PadsBesideLayout(QWidget* parent = nullptr);
    ~PadsBesideLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    double editorHeight(double width) const;
    QList<QLayoutItem*> items_;
};

} // namespace quorl::studio
