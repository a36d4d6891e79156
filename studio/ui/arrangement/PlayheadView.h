#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace quorl::studio {

// The playhead: a thin vertical line from `top` to the bottom, with a small head when `head`,
// filled with the palette's accent (QPalette::Highlight). The view is a narrow transparent
// child as wide as the head; the owner moves it with moveTo(x, visible) on every display frame,
// which shifts the widget and draws nothing new: the picture is kept at the device-pixel ratio
// and the path is rebuilt only for a new height. The owner keeps its height equal to the
// canvas's (resize). Takes no mouse events. Main thread only.
class PlayheadView final : public QWidget {
    Q_OBJECT
public:
    // The view spans x - 6 ... x + 6 around the playhead's x.
    static constexpr int halfWidth = 6;

    PlayheadView(double top, bool head, QWidget* parent = nullptr);

    const double top;
    const bool head;
    double drawnHeight = -1.0; // the height the path was last built for; -1 forces the first

    // Rebuilds the path when the height differs from drawnHeight, and the picture when the
    // path, the accent or the device-pixel ratio changed.
    void refresh();
    // Moves the playhead to x in the parent's coordinates and shows or hides it; nothing when
    // both are unchanged. (Named apart from QWidget::move(int, int), which it would shadow.)
    void moveTo(double x, bool visible);

    // Where the line was last placed (parent coordinates) and whether it is shown.
    double lineX() const { return x_; }
    bool lineShown() const { return placed_ && shown_; }
    const QPainterPath& path() const { return path_; }
    int pathBuilds() const { return pathBuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawPicture();

    QPainterPath path_;
    QPixmap picture_;
    QColor pictureColor_;
    int pathBuilds_ = 0;
    double x_ = 0.0;
    bool shown_ = false;
    bool placed_ = false;
};

} // namespace quorl::studio
