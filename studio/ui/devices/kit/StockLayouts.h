#pragma once

#include <QLayout>
#include <QRectF>
#include <QWidget>

#include <cstddef>
#include <vector>

namespace quorl::studio {

class Eyebrow;

// One line of a wrapping row: the children [start, end).
struct StockLine {
    std::size_t start = 0, end = 0;
    friend bool operator==(const StockLine&, const StockLine&) = default;
};

// A single line of cells spread evenly across the width: the gap between cells grows from
// `minimumSpacing` to `maximumSpacing` (4 and 26 in the editors); a line that cannot use the
// largest gap is centred, one that needs more than the width starts at the left and runs over.
// Children keep their ideal sizes; hidden ones take no place. Spacings are in points, scaled
// by the editor's metrics.
class StockCellsLayout final : public QLayout {
public:
    struct Placement {
        double gap = 0;
        std::vector<double> x; // left edge of each child, from the left of the bounds
    };
    // Pure: where children of `widths` go in a line `width` wide.
    static Placement place(const std::vector<double>& widths, double width, double minimumSpacing,
                           double maximumSpacing);

    explicit StockCellsLayout(QWidget* parent = nullptr, double minimumSpacing = 4, double maximumSpacing = 26);
    ~StockCellsLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    double minimumSpacing_, maximumSpacing_;
    std::vector<QLayoutItem*> items_;
};

// Items wrapped into lines of balanced widths, each line stretched to the full width (a child
// widens in proportion to its ideal width, never below it) and every child of a line given the
// line's height. `spacing` (points) is the gap between items and between lines.
class StockRowLayout final : public QLayout {
public:
    // Greedy breaking: a child starts a new line when the running width would pass the line
    // width by more than half a point.
    static std::vector<StockLine> pack(const std::vector<double>& widths, double width, double spacing);
    // As many lines as greedy breaking, at the narrowest width that needs no more of them.
    static std::vector<StockLine> lines(const std::vector<double>& widths, double width, double spacing);
    // Pure placement of children of ideal `sizes` in `bounds`.
    static std::vector<QRectF> placeRow(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing);
    // The height the lines at `width` need.
    static double heightOf(const std::vector<QSizeF>& sizes, double width, double spacing);

    explicit StockRowLayout(double spacing, QWidget* parent = nullptr);
    ~StockRowLayout() override;

    double rowSpacing() const { return spacing_; }
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> sizes() const;
    double scaledSpacing() const;
    double spacing_;
    std::vector<QLayoutItem*> items_;
};

// The titled panel that groups an editor's controls: an upper-case eyebrow over the content,
// padded 10, on the surface colour with a hairline border, growing to fill what it is given
// with the content at the top.
class StockSection final : public QWidget {
    Q_OBJECT
public:
    StockSection(const QString& title, QWidget* content, QWidget* parent = nullptr);
    Eyebrow* eyebrow() const { return eyebrow_; }
    QWidget* content() const { return content_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rescale();
    Eyebrow* eyebrow_;
    QWidget* content_;
};

} // namespace quorl::studio
