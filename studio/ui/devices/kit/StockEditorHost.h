#pragma once

#include <QLayout>
#include <QSizeF>
#include <QWidget>

#include <limits>

class QScrollArea;

namespace quorl::studio {

// One child that fills at least the space it is offered and grows taller when its content
// needs more: width the given one, height the larger of `available` and the child's height at
// that width.
class FillOrGrowLayout final : public QLayout {
public:
    explicit FillOrGrowLayout(QWidget* parent = nullptr);
    ~FillOrGrowLayout() override;
    void setAvailable(QSizeF available);
    QSizeF available() const { return available_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override { return index == 0 ? item_ : nullptr; }
    QLayoutItem* takeAt(int index) override;
    int count() const override { return item_ != nullptr ? 1 : 0; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The child's own height at `width`, 0 without a child.
    int contentHeight(int width) const;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* item_ = nullptr;
    QSizeF available_;
};

// Hosts a device editor in its window (or the instrument panel): the studio's background
// under it, vertical scrolling while it is taller than the space, and in a window a scale that
// shrinks it (never below 0.75) while the window is too short and grows back when there is
// room. The spare height above the content is handed to the editor's header as its gap.
// Scaling goes through the editor's metrics (see `EditorMetrics`). Main thread only.
class StockEditorHost final : public QWidget {
    Q_OBJECT
public:
    // The host's view state: current scale, the editor's unscaled height without the gap, and
    // the largest scale known to overflow since the last size change.
    struct Fit {
        double scale = 1.0;
        double natural = 0.0;
        double ceiling = 1.0;
        friend bool operator==(const Fit&, const Fit&) = default;
    };
    // One re-scaling step for a host `height` high (pure).
    static Fit refit(Fit fit, double height, bool scales);
    // The spare height handed to the header, in unscaled points (pure).
    static double gapFor(double height, double natural, double scale);

    static constexpr double unbounded = std::numeric_limits<double>::infinity();
    StockEditorHost(QWidget* editor, bool fitsItself, bool scales, double maximumHeight, QWidget* parent = nullptr);

    QWidget* editor() const { return editor_; }
    const Fit& fit() const { return fit_; }
    double headerGap() const { return gap_; }
    bool fitsItself() const { return fitsItself_; }
    bool scales() const { return scales_; }
    double maximumHeight() const { return maximumHeight_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Whether the scroll view scrolls now.
    bool scrolls() const;
    QSize sizeHint() const override;

    // The gap the nearest host above `widget` gives its editor; 0 outside a host.
    static double headerGapOf(const QWidget* widget);
    static constexpr const char* gapProperty = "stockHeaderGap";

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Measures, re-scales and lays out again until the scale settles.
    void settle();
    void layOut();
    // Hands the gap to the editor's header.
    void publishGap();
    double measure();

    QWidget* editor_;
    bool fitsItself_, scales_;
    double maximumHeight_;
    QScrollArea* scroll_ = nullptr;
    QWidget* fill_ = nullptr;
    FillOrGrowLayout* fillLayout_ = nullptr;
    Fit fit_;
    double gap_ = 0;
    bool settling_ = false;
};

} // namespace quorl::studio
