/*
 * Draws level meters in two steps. refresh turns the level into a lit length in whole device
 * pixels, stores it in the parts' frames and asks Qt to repaint only what changed; paintEvent then
 * draws from those frames without reading the level. A size change goes through layout, which
 * places the parts and clears the remembered length. The constructor enters the view in
 * MeterDriver's set, whose walk calls refresh, and the destructor takes it out.
 */
#include "studio/ui/controls/meters/LayerMeter.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/meters/MeterDriver.h"
#include "studio/ui/controls/meters/MeterLength.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"

#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

// Hides a widget in three ways: no role, the invisible state and an empty answer for each kind of
// text.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* makeHidden(QObject* object) { return new HiddenAccessible(static_cast<QWidget*>(object)); }

} // namespace

void hideFromAccessibility(const QMetaObject& kind) { registerAccessible(kind.className(), makeHidden); }

MeterLayerView* LayerMeter::makeView(QWidget* parent) const {
    auto* view = new MeterLayerView(style, parent);
    view->level = level;
    return view;
}

void LayerMeter::update(MeterLayerView& view) const { view.level = level; }

MeterLayerView::MeterLayerView(LayerMeter::Style style, QWidget* parent)
    : QWidget(parent), style(style), level([] { return 0.0f; }) {
    // Every pixel is painted here, so an update never repaints the views beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    backing_.geometryFlipped = true;
    backing_.frame = QRectF(rect());
    backing_.insertSublayer(space.layer, 0);
    space.fit(this);
    space.layer.addSublayer(well.node);
    space.layer.addSublayer(fill.node);
    fill.node.addSublayer(mask.node);

    const auto& palette = ThemeStore::shared().palette();
    green_ = paletteColor(palette.meterGreen);
    amber_ = paletteColor(palette.meterAmber);
    clip_ = paletteColor(palette.clip);
    switch (style) {
    case LayerMeter::Style::bar:
        well.color = paletteColor(palette.well);
        well.cornerRadius = 1;
        break;
    case LayerMeter::Style::strip:
        well.color = paletteColor(palette.well);
        break;
    case LayerMeter::Style::input:
        well.color = paletteColor(palette.clip, 0.18);
        break;
    }
    static const bool hidden = (hideFromAccessibility(staticMetaObject), true);
    (void)hidden;
    MeterDriver::shared().meters.insert(this);
}

MeterLayerView::~MeterLayerView() { MeterDriver::shared().meters.erase(this); }

double MeterLayerView::scale() const {
    const QWidget* top = window();
    return top != nullptr && top->windowHandle() != nullptr ? devicePixelRatioF() : 2.0;
}

void MeterLayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout();
}

void MeterLayerView::layout() {
    const double w = width(), h = height();
    backing_.frame = QRectF(0, 0, w, h);
    space.fit(this);
    well.node.frame = QRectF(0, 0, w, h);
    // A bar's fill covers the whole view and the mask alone marks the lit part; the other styles
    // get their fill frame in refresh.
    if (style == LayerMeter::Style::bar) {
        fill.node.frame = QRectF(0, 0, w, h);
    } else {
        well.cornerRadius = h / 2;
        fill.cornerRadius = h / 2;
    }
    // No real length is negative, so the refresh cannot take its early exit for an unchanged
    // length. If the view is hidden, the −1 stays until a refresh finds it visible.
    shown = -1;
    refresh();
}

void MeterLayerView::refresh() {
    if (!isVisible() || window()->windowHandle() == nullptr) return;
    space.fit(this);

    // Level 0.5 is about −6.02 dB, a fraction of 0.818; over 100 points at scale 2 that rounds to
    // 164 pixels, so 82 points are lit.
    const double f = MeterLength::fraction(level ? level() : 0.0f);
    const double s = scale();
    const bool bar = style == LayerMeter::Style::bar;
    const double length = bar ? height() : width();
    const double g = MeterLength::lit(f, length, s);
    const bool hot = MeterLength::hot(f);
    if (g == shown && shownHot == hot) return;

    const double before = shown;
    // True at the first drawing too, which gives a capsule its lit colour; the constructor sets
    // none.
    const bool recolour = !shownHot || *shownHot != hot;
    shown = g;
    ++writes_;
    const double w = width(), h = height();
    QRectF changed;
    if (bar) {
        // The mask grows from the bottom, while the repaint area counts from the top: at height
        // 100, a rise from 50 to 70 repaints y 30 to 50.
        mask.node.frame = QRectF(0, 0, w, g);
        // Only the band between the old and the new top edge differs.
        changed = before < 0 ? QRectF(rect()) : QRectF(0, h - std::max(before, g), w, std::abs(before - g));
    } else {
        fill.node.frame = QRectF(0, 0, g, h);
        if (recolour) {
            const auto& palette = ThemeStore::shared().palette();
            fill.color = hot ? paletteColor(palette.clip)
                             : paletteColor(palette.meterGreen, style == LayerMeter::Style::strip ? 0.9 : 1.0);
        }
        // The capsule's round end reaches back half the height from its tip; a new colour
        // repaints the whole lit part.
        const double far = std::max(before, g);
        // At height 3, a move from 50 to 60 in the same colour starts at 48.5, to redraw the old
        // round tip.
        const double near = recolour ? 0.0 : std::max(0.0, std::min(before, g) - h / 2);
        changed = before < 0 ? QRectF(rect()) : QRectF(near, 0, far - near, h);
    }
    shownHot = hot;
    // Rounded outwards to whole points. A bar whose hot state flips at the same length has an
    // empty band and repaints nothing, as its gradient already holds the colours.
    if (!changed.isEmpty()) update(changed.toAlignedRect());
}

QRectF MeterLayerView::litRect() const {
    const MeterPlate& lit = style == LayerMeter::Style::bar ? mask : fill;
    return lit.node.mapToRoot(QRectF(QPointF(0, 0), lit.node.frame.size()));
}

const QImage& MeterLayerView::gradient(double ratio) {
    const QSize pixels(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    if (gradient_.size() == pixels && gradient_.devicePixelRatio() == ratio) return gradient_;
    gradient_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    gradient_.setDevicePixelRatio(ratio);
    QPainter painter(&gradient_);
    // From the bottom edge (stop 0) to the top edge (stop 1); the top colour continues above 0.93.
    QLinearGradient ramp(QPointF(0, height()), QPointF(0, 0));
    // Solid green up to 72 percent, then blending through amber at 86 percent; 0.93 is also the
    // threshold in MeterLength::hot.
    ramp.setColorAt(0.0, green_);
    ramp.setColorAt(0.72, green_);
    ramp.setColorAt(0.86, amber_);
    ramp.setColorAt(0.93, clip_);
    // A new QImage has undefined pixels, so the ramp replaces them instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, width(), height()), ramp);
    return gradient_;
}

void MeterLayerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Qt clears nothing behind an opaque widget, so the corners outside the well are filled first.
    painter.fillRect(event->rect(), palette().window());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const QRectF wellRect = well.node.mapToRoot(QRectF(QPointF(0, 0), well.node.frame.size()));
    painter.setBrush(well.color);
    painter.drawRoundedRect(wellRect, well.cornerRadius, well.cornerRadius);
    if (shown <= 0) return;

    const QRectF lit = litRect();
    if (style == LayerMeter::Style::bar) {
        const double ratio = devicePixelRatioF();
        const QImage& image = gradient(ratio);
        // The source is in image pixels: 82 lit points of 100 at ratio 2 start at y 18 and read
        // 164 rows from row 36.
        const QRectF source(lit.x() * ratio, lit.y() * ratio, lit.width() * ratio, lit.height() * ratio);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawImage(lit, image, source);
        return;
    }
    // Keeps a short capsule round: 2 points lit at height 3 use radius 1, not 1.5.
    const double radius = std::min(fill.cornerRadius, std::min(lit.width(), lit.height()) / 2);
    painter.setBrush(fill.color);
    painter.drawRoundedRect(lit, radius, radius);
}

} // namespace quorl::studio
