#pragma once

#include <QLayout>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

#include "studio/ui/devices/mavil/MavilLook.h"

namespace quorl::studio {

// Titled columns side by side, wrapping onto further rows when the width runs out; the members
// of a row share what is left, each growing by at most 60 % of its own width.
class MavilFlow final : public QLayout {
    Q_OBJECT
public:
    explicit MavilFlow(double rowSpacing, QWidget* parent = nullptr);
    ~MavilFlow() override;

    double rowSpacing() const { return rowSpacing_; }
    void setRowSpacing(double spacing);
    // Padding above the first row and below the last.
    void setVerticalPadding(double padding);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> ideals() const;
    std::vector<QLayoutItem*> items_;
    double rowSpacing_;
    double padding_ = 0;
};

// The scrolling page frame: the page gets the viewport's width and at least its height, and
// scrolls vertically only. The page is sized here because the scroll area ignores
// height-for-width.
class MavilPageArea final : public QScrollArea {
    Q_OBJECT
public:
    explicit MavilPageArea(QWidget* parent = nullptr);
    void setPage(QWidget* page);
    QWidget* page() const { return widget(); }
    void fit();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;
};

// A titled column of a minimum width (× z), padded 14 × z on both sides, ending in a hairline.
class MavilColumn final : public QWidget {
    Q_OBJECT
public:
    MavilColumn(MavilContext& context, const QString& title, double width, std::vector<QWidget*> rows,
                QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QString title;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    void place();
    MavilContext& context_;
    double width_;
    QWidget* heading_;
    std::vector<QWidget*> rows_;
};

// The pages' body: the columns in a flow 12 × z apart, 10 × z above and below.
QWidget* columnStack(MavilContext& context, std::vector<QWidget*> columns, QWidget* parent = nullptr);

} // namespace quorl::studio
