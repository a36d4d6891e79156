#pragma once

#include <QWidget>

#include <cstddef>

namespace quorl::studio {

class ArrangementViewport;
class FrameLink;

// A view that lines its rows up with the arrangement's lanes reports how far off it is.
class LaneFollowing {
public:
    virtual ~LaneFollowing() = default;
    // The content's y plus the viewport's `scrollY`: 0 when the rows stand level with the lanes.
    virtual double laneOffsetError() const = 0;
};

// The clipping container that keeps its one content child at (0, -scrollY) of the viewport it
// was made with. It never scrolls on its own: wheel events are ignored so they travel on to the
// parents, where the canvas forwards them into the viewport; the canvas owns the scroll. The
// content is at least 400 points taller than the visible area, so it can follow the canvas past
// the end of the rows. While shown in a window `follow()` runs on every display frame and costs
// one comparison when the content is already in place. Main thread only.
class HostScrollView final : public QWidget, public LaneFollowing {
    Q_OBJECT
public:
    static constexpr double extraHeight = 400.0;

    explicit HostScrollView(ArrangementViewport& viewport, QWidget* parent = nullptr);
    ArrangementViewport& viewport;

    // The hosted view; the host takes it over and deletes the previous one.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // The height the content needs (its rows), taken when laying it out; the content gets at
    // least the visible height plus 400 points.
    void setContentHeight(double height);

    // One frame: moves the content to (0, -scrollY) when it is not there already.
    void follow();
    double laneOffsetError() const override;
    bool following() const;
    // How many frames moved the content; tests and benchmarks count them.
    std::size_t moves() const { return moves_; }

signals:
    // The content moved or the visible area changed: another part of it may be in view.
    void shownChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QWidget* content_ = nullptr;
    FrameLink* link_; // follows the display clock the canvas ticks on
    double contentHeight_ = 0.0;
    std::size_t moves_ = 0;
};

// The host as a view of its own: a scroll view bound to the viewport, filling it, holding the
// given content.
class ViewportScrollHost final : public QWidget {
    Q_OBJECT
public:
    ViewportScrollHost(ArrangementViewport& viewport, QWidget* content, QWidget* parent = nullptr);
    HostScrollView& scrollView() const { return *view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    HostScrollView* view_;
};

} // namespace quorl::studio
