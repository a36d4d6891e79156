#pragma once

#include <QImage>
#include <QLayout>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "studio/ui/devices/kit/StockLiveView.h"

namespace quorl::studio {

class Session;

// The classic editor's bipolar amount bar, −100 … 100: the accent runs from the centre to the
// value. The pointer's absolute position is the amount (a press sets it at once, no relative
// drag); a double click sends the amounts under the pointer, then 0.
class MavilAmountBar final : public QWidget {
    Q_OBJECT
public:
    MavilAmountBar(double value, std::function<void(double)> set, QWidget* parent = nullptr);
    double value() const { return value_; }
    void setValue(double value);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The amount under x in a bar `width` wide: x = 0 is −100, width / 2 is 0, width is +100,
    // to the nearest whole number and held to the ends beyond them.
    static double amountAt(double x, double width);
    // The accent's extent in a bar `width` wide: from min(p, mid), |p − mid| wide.
    struct Fill {
        double x = 0, width = 0;
    };
    static Fill fillFor(double value, double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void sendAt(double x);
    double value_;
    std::function<void(double)> set_;
};

// The drawing of an attack–decay–sustain–release envelope: times in milliseconds compressed
// with log10(t + 1) / log10(10001), the sustain plateau a fixed 0.25 share, the whole shape
// always reaching the right edge.
class EnvelopeShape final : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        QPointF start, peak, decayControl, sustainStart, sustainEnd, releaseControl, end;
    };
    // Pure. A time that is not a finite number, or below 0, counts as 0; the sustain is held to
    // 0 … 1 (not a number: 0).
    static Geometry geometry(double attack, double decay, double sustain, double release, QSizeF size);

    EnvelopeShape(double attack, double decay, double sustain, double release, QWidget* parent = nullptr);
    void setValues(double attack, double decay, double sustain, double release);
    double attack() const { return attack_; }
    double decay() const { return decay_; }
    double sustain() const { return sustain_; }
    double release() const { return release_; }
    QSize sizeHint() const override;
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double attack_, decay_, sustain_, release_;
    int paints_ = 0;
};

// The classic synthesiser's output scope: at each display tick it copies up to 1024 values of
// the device's display record (the session's engine read anew each time, so another document
// is followed), eases the shown trace toward a full frame, or lets it decay toward the centre
// line when fewer than 1024 came. It draws the first 512 values, scaled by the peak of all
// 1024, as a glowing line. It listens to the display ticker only while shown.
class MavilClassicScopeView final : public QWidget, public DisplayTicker::Subscriber {
    Q_OBJECT
public:
    static constexpr std::size_t frameSize = 1024;
    static constexpr std::size_t drawnPoints = 512;
    using Visualize = std::function<std::size_t(const std::string& processorID, std::vector<float>& into)>;

    MavilClassicScopeView(Session& session, std::string processorID, QWidget* parent = nullptr);
    ~MavilClassicScopeView() override;

    // Tests script what the device publishes.
    void setVisualize(Visualize visualize) { visualize_ = std::move(visualize); }
    // One poll of the device and a repaint when the trace moved.
    void tick();
    void displayTick(std::int64_t nowNanoseconds) override;
    const std::vector<float>& shown() const { return shown_; }
    bool listening() const { return listening_; }
    int paints() const { return paints_; }

    // Pure: 0.85 over the peak of `shown` (at least 0.05), at most 4.
    static double gainFor(const std::vector<float>& shown);
    // Pure: the height of point i in `bounds` (y grows downwards, positive values up).
    static double yAt(const QRectF& bounds, double gain, float value);
    // Draws the first 512 values of `shown` across `bounds` (device pixels) into `image`, which
    // it clears first: two translucent accent bands (the glow) under the line itself, written
    // pixel by pixel with smoothed edges. No path is stroked, so a frame costs a few thousand
    // pixel blends whatever the trace looks like.
    static void renderTrace(QImage& image, const std::vector<float>& shown, double gain, const QRectF& bounds,
                            double toPixels, const QColor& accent, const QColor& core);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void listen(bool on);
    void paintBackdrop(const QSize& size, qreal ratio);

    Session& session_;
    std::string processorID_;
    Visualize visualize_;
    std::vector<float> frame1k_;
    std::vector<float> shown_;
    bool listening_ = false;
    // A trace this close to the centre line is drawn flat once and no longer repainted.
    bool flat_ = true;
    int paints_ = 0;
    // The frame, grid and label, drawn once per size, ratio and theme.
    QPixmap backdrop_;
    QSize backdropSize_;
    qreal backdropRatio_ = 0;
    QRgb backdropKey_ = 0;
    // The glowing trace, made again only when the view's size or ratio changes.
    QImage trace_;
};

// The scope and the Seed section side by side (the scope at least 200 wide, the section at its
// ideal size), or, when that does not fit, the scope across the full width 96 high above the
// section. The arrangement follows from the width alone, so a height change cannot flip it.
class FitLayout final : public QLayout {
public:
    enum class Arrangement { wide, narrow };
    // Pure, in points: the arrangement for an inner width.
    static Arrangement arrangementFor(double width, double seedWidth);
    static constexpr double scopeMinimum = 200, narrowScopeHeight = 96, spacing = 10;

    FitLayout(QWidget* scope, QWidget* seed, QWidget* parent);
    ~FitLayout() override;
    Arrangement arrangement() const { return arrangement_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    double scale() const;
    Arrangement arrangementAt(int innerWidth) const;
    QLayoutItem* scope_;
    QLayoutItem* seed_;
    Arrangement arrangement_ = Arrangement::wide;
};

} // namespace quorl::studio
