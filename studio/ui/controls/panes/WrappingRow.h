#pragma once

#include <QLayout>

#include <vector>

namespace quorl::studio {

// A toolbar's row that goes on to a second line (and more) rather than cut its controls when
// it is narrower than they need: items left to right with `spacing` between them, each line
// `lineHeight` tall at least with its items centred on it. A stretch (`addStretch`) takes the
// room its line has over, as in a box row. Main thread only.
class WrappingRow final : public QLayout {
public:
    WrappingRow(QWidget* parent, int spacing, int lineHeight);
    ~WrappingRow() override;

    void addStretch();
    // A group kept together on one line (a label and its field).
    void addLayout(QLayout* group);
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `area` (or only measures, when `place` is false); the height used.
    int arrange(const QRect& area, bool place) const;
    std::vector<QLayoutItem*> items_;
    int gap_;
    int lineHeight_;
};

} // namespace quorl::studio
