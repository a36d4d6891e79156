#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

namespace quorl::studio {

// Where the three sections of a title bar go: the leading rectangle is what the leading item
// is offered (it fills the height), the other two are at their ideal sizes.
struct TitleBarPlacement {
    QRectF leading, centre, trailing;
};

// The placement rule, on its own: the trailing item sits against the trailing edge, the
// centre item in the middle when it fits. An overrun first shrinks the gap before the
// trailing item (down to 8), then the 110-point reserve of the leading item (down to 72);
// after that the centre item keeps its place and may overlap the trailing one.
TitleBarPlacement placeTitleBar(const QRectF& bounds, QSizeF centre, QSizeF trailing, double gap);

// A layout of exactly three items (leading, centre, trailing) placed by `placeTitleBar`; with
// any other count nothing is placed. It measures the proposed width (1000 when open) by the
// tallest ideal height.
class TitleBarLayout final : public QLayout {
public:
    explicit TitleBarLayout(double gap, QWidget* parent = nullptr);
    ~TitleBarLayout() override;

    const double gap;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    // The size for a proposed width; none means open.
    QSizeF sizeThatFits(std::optional<double> width) const;

private:
    QList<QLayoutItem*> items_;
};

} // namespace quorl::studio
