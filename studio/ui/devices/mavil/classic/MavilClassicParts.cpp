/*
 * Paints three custom widgets for a synthesiser editor and places one of them, the scope, beside
 * or above another section. The amount bar reports pointer positions through a callback and the
 * envelope is redrawn from four stored numbers, while the scope polls its device on display ticks,
 * smooths the result and blends it into an image by hand. Painting works in unscaled points: each
 * paint handler divides the widget size by the editor scale and scales the painter up by it. The
 * mapping from values to coordinates sits in static functions that read no widget state.
 */
#include "studio/ui/devices/mavil/classic/MavilClassicParts.h"

#include "studio/model/session/Session.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace mavilclassicparts {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// A time share of the envelope's width: log10(t + 1) / log10(10001).
double timeShare(double milliseconds) {
    // The + 1 keeps the logarithm finite at 0 ms and makes that share exactly 0. 99 ms gives about
    // 0.5 and 10000 ms gives 1; longer times go above 1, which geometry() absorbs by dividing by
    // the total.
    if (!std::isfinite(milliseconds) || milliseconds < 0) milliseconds = 0;
    return std::log10(milliseconds + 1) / std::log10(10001.0);
}

} // namespace mavilclassicparts

// ---------------------------------------------------------------- amount bar

MavilAmountBar::MavilAmountBar(double value, std::function<void(double)> set, QWidget* parent)
    : QWidget(parent), value_(value), set_(std::move(set)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Amount"));
}

void MavilAmountBar::setValue(double value) {
    // Setting a value does not call set_, so an owner can write a model change back here without
    // causing a loop.
    if (value == value_) return;
    value_ = value;
    update();
}

QSize MavilAmountBar::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(120), m.pixels(14)};
}

double MavilAmountBar::amountAt(double x, double width) {
    // Written as a negated comparison so that a width that is not a number is refused along with
    // zero and negative ones, before the division by mid.
    if (!(width > 0) || !std::isfinite(x)) return 0;
    const double mid = width * 0.5;
    // In a bar 120 wide, x = 90 is 30 right of the middle at 60, so 30 / 60 * 100 gives 50. A drag
    // that leaves the widget gives positions outside 0 … width, which the clamp holds at the ends.
    return std::clamp(std::round((x - mid) / mid * 100), -100.0, 100.0);
}

MavilAmountBar::Fill MavilAmountBar::fillFor(double value, double width) {
    const double mid = width * 0.5;
    const double shown = std::isfinite(value) ? std::clamp(value, -100.0, 100.0) : 0.0;
    // For −50 in a bar 120 wide, p is 60 − 30 = 30, so the accent starts at 30 and is 30 wide. For
    // +50, p is 90 and the accent starts at the middle, 60. A value of 0 gives width 0, and
    // paintEvent() then skips the accent.
    const double p = mid + shown / 100 * mid;
    return {std::min(p, mid), std::abs(p - mid)};
}

void MavilAmountBar::sendAt(double x) {
    // value_ is left alone here: the bar shows the new amount once someone passes it to
    // setValue(). The position and width() are both in widget units, so the editor scale cancels
    // out.
    if (set_) set_(amountAt(x, width()));
}

void MavilAmountBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    sendAt(event->position().x());
}

void MavilAmountBar::mouseMoveEvent(QMouseEvent* event) {
    // A move event reports no single button, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton) sendAt(event->position().x());
}

void MavilAmountBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The second click sends its amount as a press would, then the reset.
    sendAt(event->position().x());
    if (set_) set_(0);
}

void MavilAmountBar::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    const double w = width() / s, h = height() / s;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    painter.fillPath(capsule, colors.well);
    const Fill fill = fillFor(value_, w);
    if (fill.width > 0) painter.fillRect(QRectF(fill.x, 2, fill.width, h - 4), colors.accent);
    // The centre mark goes on last so that the accent, which starts or ends there, does not cover
    // it.
    painter.fillRect(QRectF(w * 0.5, 0, 1, h),
                     mavilclassicparts::withAlpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16));
}

// ---------------------------------------------------------------- envelope shape

EnvelopeShape::Geometry EnvelopeShape::geometry(double attack, double decay, double sustain, double release,
                                                QSizeF size) {
    using mavilclassicparts::timeShare;
    // With 99 ms for all three times, each share is about 0.5 and the total 1.75. In a width of
    // 175 the scale is 100, so the peak lies near x = 50, the plateau runs from 100 to 125 and the
    // release ends at 175. With all times 0 the plateau fills the whole width.
    const double a = timeShare(attack), d = timeShare(decay), r = timeShare(release);
    const double level = std::isfinite(sustain) ? std::clamp(sustain, 0.0, 1.0) : 0.0;
    double total = a + d + 0.25 + r;
    if (total <= 0.01) total = 0.01;
    const double scale = size.width() / total;
    // The margins of 2 below and 3 above leave room for the 1.5 wide stroke. In a height of 40 the
    // curve spans y = 38 to 3, and a sustain of 0.5 puts the plateau at 38 − 35 * 0.5 = 20.5.
    const double y0 = size.height() - 2, top = 3;
    const double ys = y0 - (y0 - top) * level;
    const double x1 = (a + d + 0.25) * scale;
    Geometry g;
    g.start = {0, y0};
    g.peak = {a * scale, top};
    // The control point is a fifth of the way along the decay but already at the plateau's height.
    // The curve therefore drops steeply at first and meets the plateau horizontally; the release
    // is bent the same way towards the base line.
    g.decayControl = {a * scale + 0.2 * d * scale, ys};
    g.sustainStart = {(a + d) * scale, ys};
    g.sustainEnd = {x1, ys};
    g.releaseControl = {x1 + 0.2 * r * scale, y0};
    g.end = {x1 + r * scale, y0};
    return g;
}

EnvelopeShape::EnvelopeShape(double attack, double decay, double sustain, double release, QWidget* parent)
    : QWidget(parent), attack_(attack), decay_(decay), sustain_(sustain), release_(release) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Envelope"));
}

void EnvelopeShape::setValues(double attack, double decay, double sustain, double release) {
    if (attack == attack_ && decay == decay_ && sustain == sustain_ && release == release_) return;
    attack_ = attack;
    decay_ = decay;
    sustain_ = sustain;
    release_ = release;
    update();
}

QSize EnvelopeShape::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(120), m.pixels(40)};
}

void EnvelopeShape::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    const QSizeF size(width() / s, height() / s);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(QPointF(0, 0), size), 3, 3);
    painter.fillPath(ground, mavilclassicparts::withAlpha(colors.well, 0.5));
    const Geometry g = geometry(attack_, decay_, sustain_, release_, size);
    QPainterPath path(g.start);
    path.lineTo(g.peak);
    path.quadTo(g.decayControl, g.sustainStart);
    path.lineTo(g.sustainEnd);
    path.quadTo(g.releaseControl, g.end);
    // Start and end share the base line's height, so closing a copy fills the area down to it. The
    // open path is the one stroked, which leaves the base line without an outline.
    QPainterPath closed = path;
    closed.closeSubpath();
    painter.fillPath(closed, mavilclassicparts::withAlpha(colors.accent, 0.15));
    painter.strokePath(path, QPen(colors.accent, 1.5));
}

// ---------------------------------------------------------------- scope

MavilClassicScopeView::MavilClassicScopeView(Session& session, std::string processorID, QWidget* parent)
    : QWidget(parent), session_(session), processorID_(std::move(processorID)), frame1k_(frameSize, 0.0f),
      shown_(frameSize, 0.0f) {
    // The callback holds a pointer to the session, not a copy, so the session must outlive this
    // view.
    Session* bound = &session_;
    // The session's engine is asked anew at each poll: opening another document replaces it.
    visualize_ = [bound](const std::string& id, std::vector<float>& into) {
        return bound->devices().visualize(id, into);
    };
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("Orbit scope"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Unsubscribes before the object goes, so that the shared ticker is not left with a pointer to a
// destroyed view.
MavilClassicScopeView::~MavilClassicScopeView() { listen(false); }

void MavilClassicScopeView::listen(bool on) {
    // Repeated show or hide events, or destruction after a hide, stop here, which keeps subscribe
    // and unsubscribe strictly paired.
    if (on == listening_) return;
    listening_ = on;
    if (on) DisplayTicker::shared().subscribe(this);
    else DisplayTicker::shared().unsubscribe(this);
}

void MavilClassicScopeView::showEvent(QShowEvent* event) {
    listen(true);
    QWidget::showEvent(event);
}

void MavilClassicScopeView::hideEvent(QHideEvent* event) {
    listen(false);
    QWidget::hideEvent(event);
}

// The time is ignored: easing and decay advance by a fixed step per tick, so their speed follows
// the tick rate.
void MavilClassicScopeView::displayTick(std::int64_t) { tick(); }

void MavilClassicScopeView::tick() {
    // A visualizer that reports frameSize must leave at least that many values in frame1k_, since
    // the loop below reads them all. Without a visualizer the count is 0 and the trace decays.
    const std::size_t count = visualize_ ? visualize_(processorID_, frame1k_) : 0;
    float peak = 0;
    if (count == frameSize) {
        for (std::size_t i = 0; i < frameSize; ++i) {
            // A value that is not a number would poison the trace for good; it counts as silence.
            const float v = std::isfinite(frame1k_[i]) ? frame1k_[i] : 0.0f;
            // Each tick closes 60 % of the remaining distance: from 0 towards a steady 1 the shown
            // value goes 0.6, 0.84, 0.936.
            shown_[i] += (v - shown_[i]) * 0.6f;
            peak = std::max(peak, std::abs(shown_[i]));
        }
    } else {
        // A trace already at rest has nothing left to decay, so an idle device costs no repaint.
        if (flat_) return;
        for (float& v : shown_) {
            v *= 0.85f;
            peak = std::max(peak, std::abs(v));
        }
    }
    // Far below a device pixel at the largest gain: drawn once as the centre line, then left.
    if (peak < 1e-5f) {
        if (flat_) return;
        std::fill(shown_.begin(), shown_.end(), 0.0f);
        flat_ = true;
    } else {
        flat_ = false;
    }
    update();
}

double MavilClassicScopeView::gainFor(const std::vector<float>& shown) {
    float peak = 0;
    for (const float v : shown) peak = std::max(peak, std::abs(v));
    // A peak of 1 gives 0.85 and a peak of 0.5 gives 1.7; below about 0.21 the limit of 4 applies,
    // so quiet signals stay visibly small. The floor of 0.05 also prevents division by zero for a
    // silent trace.
    return std::min(0.85 / std::max(double(peak), 0.05), 4.0);
}

double MavilClassicScopeView::yAt(const QRectF& bounds, double gain, float value) {
    // With a height of 100, gain 1.7 and value 0.5, the point lies 42.5 above the centre, which is
    // 85 % of the half height. renderTrace() repeats this formula for interpolated values, so the
    // two must change together.
    return bounds.center().y() - bounds.height() * gain * double(value) * 0.5;
}

QSize MavilClassicScopeView::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(400), m.pixels(140)};
}

QSize MavilClassicScopeView::minimumSizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(FitLayout::scopeMinimum), m.pixels(FitLayout::narrowScopeHeight)};
}

void MavilClassicScopeView::paintBackdrop(const QSize& size, qreal ratio) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    // Rounded up so that a fractional pixel ratio leaves no uncovered edge: 401 units at 1.5 need
    // 602 pixels.
    QPixmap pixmap(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    const QRectF r = QRectF(0, 0, size.width() / s, size.height() / s).adjusted(1, 1, -1, -1);
    QPainterPath frame;
    frame.addRoundedRect(r, 7, 7);
    // The clip keeps the grid lines inside the rounded corners.
    painter.setClipPath(frame);
    painter.fillPath(frame, colors.surface);
    const QColor grid = mavilclassicparts::withAlpha(colors.hairlineBase, colors.isDark ? 0.07 : 0.09);
    for (int k = 1; k <= 7; ++k) painter.fillRect(QRectF(r.left() + r.width() * k / 8, r.top(), 1, r.height()), grid);
    painter.fillRect(QRectF(r.left(), r.center().y(), r.width(), 1), grid);
    QFont font = EditorMetrics().font(9.5, QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    painter.setFont(font);
    painter.setPen(colors.dim);
    painter.drawText(QRectF(r.left() + 10, r.top() + 8, r.width(), 20), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("ORBIT SCOPE"));
    // Painting ends before the pixmap is assigned to backdrop_, so the copy can share its pixels.
    painter.end();
    backdrop_ = pixmap;
    backdropSize_ = size;
    backdropRatio_ = ratio;
    // This must stay the same expression as the key in paintEvent(); if the two differed, the
    // backdrop would be drawn again at every repaint.
    backdropKey_ = colors.surface.rgba() ^ (colors.dim.rgba() << 1) ^ (colors.isDark ? 1u : 0u);
}

void MavilClassicScopeView::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto& colors = themeColorsFor(*this);
    const qreal ratio = devicePixelRatioF();
    const QRgb key = colors.surface.rgba() ^ (colors.dim.rgba() << 1) ^ (colors.isDark ? 1u : 0u);
    if (backdrop_.isNull() || backdropSize_ != size() || backdropRatio_ != ratio || backdropKey_ != key)
        paintBackdrop(size(), ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop_);

    // At least one pixel each way, because a QImage of zero size is null and has no pixels to
    // write.
    const QSize pixels(std::max(1, int(std::ceil(width() * ratio))), std::max(1, int(std::ceil(height() * ratio))));
    if (trace_.size() != pixels) {
        trace_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        trace_.setDevicePixelRatio(ratio);
    }
    const double s = EditorMetrics::of(this).scale;
    // The same inset rectangle as in paintBackdrop(), so the trace's centre and edges line up with
    // the grid.
    const QRectF r = QRectF(0, 0, width() / s, height() / s).adjusted(1, 1, -1, -1);
    // Points to widget units to device pixels: a scale of 1.5 on a display with ratio 2 gives 3,
    // so the core line's half thickness of 0.6 points becomes 1.8 pixels.
    const double toPixels = s * ratio;
    const QRectF bounds(r.left() * toPixels, r.top() * toPixels, r.width() * toPixels, r.height() * toPixels);
    renderTrace(trace_, shown_, gainFor(shown_), bounds, toPixels, colors.accent, colors.silver);
    painter.drawImage(QPointF(0, 0), trace_);
}

namespace mavilclassicparts {

// One layer of the trace: half its thickness in device pixels and its premultiplied colour.
struct TraceLayer {
    double half;
    float r, g, b, a;
};

TraceLayer layerOf(const QColor& colour, double alpha, double half) {
    // An opaque colour with red 0.8 at alpha 0.25 is stored as a = 0.25 and r = 0.2. Colours stay
    // in 0 … 1 here and are multiplied by 255 in blendPixel().
    const float a = float(colour.alphaF() * alpha);
    return {half, float(colour.redF()) * a, float(colour.greenF()) * a, float(colour.blueF()) * a, a};
}

// Blends `layer` at `coverage` over one premultiplied pixel.
inline void blendPixel(std::uint32_t& pixel, const TraceLayer& layer, float coverage) {
    // Source-over on premultiplied values: the layer's share is added and the old pixel keeps the
    // rest. An alpha of 0.25 at coverage 0.5 over an empty pixel adds 0.125 * 255 = 31.875, which
    // rounds to 32.
    const float sa = layer.a * coverage;
    const float keep = 1.0f - sa;
    const float da = float((pixel >> 24) & 0xff), dr = float((pixel >> 16) & 0xff), dg = float((pixel >> 8) & 0xff),
                db = float(pixel & 0xff);
    auto channel = [](float v) { return std::uint32_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    pixel = (channel(sa * 255 + da * keep) << 24) | (channel(layer.r * coverage * 255 + dr * keep) << 16) |
            (channel(layer.g * coverage * 255 + dg * keep) << 8) | channel(layer.b * coverage * 255 + db * keep);
}

} // namespace mavilclassicparts

void MavilClassicScopeView::renderTrace(QImage& image, const std::vector<float>& shown, double gain, const QRectF& bounds,
                                 double toPixels, const QColor& accent, const QColor& core) {
    using namespace mavilclassicparts;
    image.fill(Qt::transparent);
    // Too few values or no usable width leaves the image cleared and transparent, not showing the
    // previous frame.
    if (shown.size() < drawnPoints || bounds.width() <= 1) return;
    // The pixels are read as 32-bit words with alpha in the top byte, so the image must be in the
    // premultiplied ARGB32 format that paintEvent() gives it. The stride comes from bytesPerLine()
    // because rows may be padded.
    auto* base = reinterpret_cast<std::uint32_t*>(image.bits());
    const int stride = int(image.bytesPerLine() / 4), rows = image.height();
    // Widest first: the glow's two bands, then the line itself (7, 3.5 and 1.2 points wide).
    const std::array<TraceLayer, 3> layers{layerOf(accent, 0.25, 3.5 * toPixels), layerOf(accent, 0.55, 1.75 * toPixels),
                                           layerOf(core, 1.0, 0.6 * toPixels)};
    const int first = std::max(0, int(std::floor(bounds.left()))), last = std::min(image.width(), int(std::ceil(bounds.right())));
    // The trace's height at a device column: the first 512 values across the width, joined by
    // straight lines.
    auto heightAt = [&](double column) {
        // With bounds from 0 and 1022 wide, column 1 gives u = 0.5, halfway between values 0 and
        // 1. Columns outside the bounds hold the first or last value.
        const double u = std::clamp((column - bounds.left()) / bounds.width() * double(drawnPoints - 1), 0.0,
                                    double(drawnPoints - 1));
        // Stopping at drawnPoints − 2 keeps shown[i + 1] within the drawn values; at the right end
        // i is 510 and t is 1, which yields value 511 exactly.
        const std::size_t i = std::min(std::size_t(u), drawnPoints - 2);
        const double t = u - double(i);
        const double v = double(shown[i]) + (double(shown[i + 1]) - double(shown[i])) * t;
        return bounds.center().y() - bounds.height() * gain * v * 0.5;
    };
    double previous = heightAt(first);
    for (int column = first; column < last; ++column) {
        const double next = heightAt(column + 1.0);
        const double low = std::min(previous, next), high = std::max(previous, next);
        // The height at a column's right edge is the next column's left edge. Neighbouring columns
        // thus meet without gaps on steep slopes, and the height is worked out once per column.
        previous = next;
        for (const TraceLayer& layer : layers) {
            // A trace going from 10.2 to 12.6 with half = 1.8 covers 8.4 to 14.4. Row 8 is covered
            // 0.6, rows 9 to 13 fully and row 14 by 0.4.
            const double top = low - layer.half, bottom = high + layer.half;
            const int from = std::max(0, int(std::floor(top))), to = std::min(rows, int(std::ceil(bottom)));
            for (int row = from; row < to; ++row) {
                // The share of the pixel's height the band covers: its edges are smoothed.
                const double covered = std::min(bottom, row + 1.0) - std::max(top, double(row));
                if (covered > 0) blendPixel(base[row * stride + column], layer, float(std::min(covered, 1.0)));
            }
        }
    }
}

// ---------------------------------------------------------------- fit layout

FitLayout::FitLayout(QWidget* scope, QWidget* seed, QWidget* parent) : QLayout(parent) {
    addChildWidget(scope);
    addChildWidget(seed);
    // The layout owns these two wrappers and deletes them in its destructor. The widgets
    // themselves belong to the parent widget, and deleting a QWidgetItem does not delete its
    // widget.
    scope_ = new QWidgetItem(scope);
    seed_ = new QWidgetItem(seed);
}

FitLayout::~FitLayout() {
    delete scope_;
    delete seed_;
}

FitLayout::Arrangement FitLayout::arrangementFor(double width, double seedWidth) {
    // The half point absorbs rounding between pixels and points. For a section 150 wide the limit
    // is 360: 359.5 is still wide, 359.4 is narrow.
    return width + 0.5 >= scopeMinimum + spacing + seedWidth ? Arrangement::wide : Arrangement::narrow;
}

double FitLayout::scale() const {
    const QWidget* owner = parentWidget();
    return EditorMetrics::of(owner).scale;
}

FitLayout::Arrangement FitLayout::arrangementAt(int innerWidth) const {
    const double s = scale();
    return arrangementFor(innerWidth / s, seed_->sizeHint().width() / s);
}

// QLayout passes ownership of the item to this call. The pair of items is fixed, so an extra one
// is deleted instead of leaked and its widget gets no place here.
void FitLayout::addItem(QLayoutItem* item) { delete item; }

QLayoutItem* FitLayout::itemAt(int index) const {
    if (index == 0) return scope_;
    if (index == 1) return seed_;
    // QLayout's callers step through the indices until they get null, so an index past the end
    // must return it.
    return nullptr;
}

// Nothing can be taken out, which keeps both items with the layout for its whole life.
QLayoutItem* FitLayout::takeAt(int) { return nullptr; }

int FitLayout::count() const { return 2; }

QSize FitLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const double s = scale();
    const QSize seed = seed_->sizeHint();
    // The seed's hint is already in pixels, so just the constants in points are scaled. This is
    // the smallest wide arrangement, with both parts in one row.
    return {int(std::ceil((scopeMinimum + spacing) * s)) + seed.width() + m.left() + m.right(),
            seed.height() + m.top() + m.bottom()};
}

QSize FitLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    const double s = scale();
    // The width asks for the scope alone, without the section beside it, so a parent can shrink
    // the layout far enough to reach the narrow arrangement.
    return {int(std::ceil(scopeMinimum * s)) + m.left() + m.right(),
            int(std::ceil(narrowScopeHeight * s)) + m.top() + m.bottom()};
}

int FitLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    const double s = scale();
    const int seedHeight = seed_->sizeHint().height();
    // Uses the same test as setGeometry(), so the height reserved belongs to the arrangement that
    // will be laid out. At scale 1 with a section 140 high, wide needs 140 and narrow 96 + 10 +
    // 140 = 246, plus margins.
    const int body = arrangementAt(inner) == Arrangement::wide
                         ? seedHeight
                         : int(std::ceil((narrowScopeHeight + spacing) * s)) + seedHeight;
    return body + m.top() + m.bottom();
}

void FitLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const double s = scale();
    const QSize seed = seed_->sizeHint();
    const int gap = int(std::lround(spacing * s));
    arrangement_ = arrangementAt(inner.width());
    if (arrangement_ == Arrangement::wide) {
        // The section keeps its ideal width and the scope takes the rest: at scale 1, an inner
        // width of 500 and a section of 150 leave 340 for the scope, and the section starts at
        // 350. The lower limit of 0 prevents a negative width.
        const int scopeWidth = std::max(0, inner.width() - gap - seed.width());
        // The row keeps its ideal height: the section's; the scope grows to it.
        const int height = std::min(inner.height(), seed.height());
        scope_->setGeometry(QRect(inner.left(), inner.top(), scopeWidth, height));
        seed_->setGeometry(QRect(inner.left() + scopeWidth + gap, inner.top(), seed.width(), seed.height()));
    } else {
        const int scopeHeight = int(std::lround(narrowScopeHeight * s));
        scope_->setGeometry(QRect(inner.left(), inner.top(), inner.width(), scopeHeight));
        seed_->setGeometry(QRect(inner.left(), inner.top() + scopeHeight + gap, inner.width(), seed.height()));
    }
}

} // namespace quorl::studio
