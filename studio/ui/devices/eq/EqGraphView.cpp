/*
 * Draws an equaliser's response, spectrum and band nodes, and turns mouse and wheel input into
 * parameter writes. A display tick calls refresh(), which copies the parameters, responses and
 * spectrum levels out of the session; drawing and hit testing then work from those copies. Edits
 * go the other way, through control_, and show once a later refresh reads them back. Geometry is
 * in unscaled units: the painter is scaled up before drawing, and pointer positions are divided by
 * the same scale in local(). The selected band and the gain range live in the EqSelection, whose
 * signals trigger a repaint.
 */
#include "studio/ui/devices/eq/EqGraphView.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/TracedStrokes.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/eq/EqSelection.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace eqgraph {

// These limits bound edits, not the view: a drag can take a band to 10 Hz, left of the 20 Hz plot
// edge, or to 22 kHz, right of the 20 kHz edge.
constexpr double minimumFrequency = 10, maximumFrequency = 22000;
constexpr double gainLimit = 30;
constexpr double minimumQ = 0.1, maximumQ = 30;
// A tenth of a second; draw() refreshes for itself when the last refresh is older than this.
constexpr std::int64_t staleNanoseconds = 100'000'000;

// The strong value is for the 0 dB line, the weak one for the other grid lines.
double gridOpacity(const ThemeColors& c, bool strong) {
    if (strong) return c.isDark ? 0.13 : 0.16;
    return c.isDark ? 0.07 : 0.09;
}

// Multiplies the alpha the colour already has instead of replacing it: a half-transparent colour
// at opacity 0.08 ends at 0.04.
QColor withAlpha(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

} // namespace eqgraph

using namespace EqVocabulary;

// The parameter processorID is moved from in this list, so control_ is built from the member
// processorID_, which must therefore be initialised before it.
EqGraphView::EqGraphView(Session& session, std::string processorID, EqSelection& selection, QWidget* parent)
    : QWidget(parent), session_(session), processorID_(std::move(processorID)), selection_(selection),
      control_(new StockControl(session, processorID_, this)), frame8k_(frameLength, 0.0f), analyzer_(halfFrame),
      pre_(SpectrumAnalyzer::levelCount, -120.0f), post_(SpectrumAnalyzer::levelCount, -120.0f) {
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // work.
    setMouseTracking(true);
    // Holds because draw() starts by filling the whole widget; a draw that left gaps would show
    // stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QString::fromStdString(localized("Equaliser graph")));
    connect(&selection_, &EqSelection::bandChanged, this, qOverload<>(&QWidget::update));
    connect(&selection_, &EqSelection::rangeChanged, this, qOverload<>(&QWidget::update));
}

EqGraphView::~EqGraphView() {
    // The ticker is given this object's address, so a view destroyed while still subscribed has to
    // take itself off first.
    if (subscribed_) DisplayTicker::shared().unsubscribe(this);
}

const std::vector<float>& EqGraphView::curveFrequencies() {
    static const std::vector<float> list = [] {
        std::vector<float> f(320);
        // Evenly spaced on a log scale, so the curve's points lie at equal distances across the
        // plot: j = 0 gives 20 Hz, j = 319 gives 20 * 1000 = 20000 Hz. The divisor is the count
        // less one and must change with it.
        for (std::size_t j = 0; j < f.size(); ++j) f[j] = float(20.0 * std::pow(1000.0, double(j) / 319.0));
        return f;
    }();
    return list;
}

QSize EqGraphView::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(600), m.pixels(300)};
}

QSize EqGraphView::minimumSizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(200), m.pixels(130)};
}

// ---------------------------------------------------------------- mapping

QRectF EqGraphView::plotRect(const QSizeF& size) {
    // Leaves 34 at the left for gain labels, 12 at the right, 10 above and 22 below for frequency
    // labels. A 600 by 300 view gives a plot of 554 by 268. The floor of 1 keeps the divisions by
    // width and height in the mappings valid in a tiny widget.
    return {34, 10, std::max(size.width() - 46, 1.0), std::max(size.height() - 32, 1.0)};
}

QRectF EqGraphView::plot() const {
    const double s = EditorMetrics::of(this).scale;
    return plotRect(QSizeF(width() / s, height() / s));
}

double EqGraphView::x(double f) const {
    // The axis spans three decades, 20 Hz to 20 kHz, so a third of the width is a factor of ten
    // and the middle is about 632 Hz. Frequencies under 1 are raised to 1 to keep the logarithm
    // finite. Results are not clamped to the plot; frequency() is the inverse.
    const QRectF r = plot();
    return r.left() + std::log(std::max(f, 1.0) / 20.0) / std::log(1000.0) * r.width();
}

double EqGraphView::frequency(double px) const {
    const QRectF r = plot();
    return 20.0 * std::pow(1000.0, (px - r.left()) / r.width());
}

double EqGraphView::y(double g) const {
    // 0 dB lies at the vertical centre and plus or minus the range at the edges: with a range of
    // 12, +6 dB is a quarter of the height below the top. decibels() is the inverse.
    const QRectF r = plot();
    return r.center().y() - g / selection_.range() * r.height() * 0.5;
}

double EqGraphView::decibels(double py) const {
    const QRectF r = plot();
    return (r.center().y() - py) / (r.height() * 0.5) * selection_.range();
}

double EqGraphView::spectrumY(double level) const {
    const QRectF r = plot();
    // Maps -6 dB to the top and -90 dB to the bottom, whatever the gain range; -48 gives 42 / 84,
    // the middle.
    double t = (level + 6.0) / -84.0;
    if (!(t >= 0)) t = 0; // below 0 or not a number
    if (t > 1) t = 1;
    return r.top() + r.height() * t;
}

double EqGraphView::value(const std::string& key) const {
    // An unknown key reads as 0, and so does any key before the first refresh. As a use of 0 means
    // no band, no node can be hit until values have been read.
    for (const auto& p : values_)
        if (p.key == key) return p.value;
    return 0;
}

// 0 is a free slot, 2 a bypassed band; other values are handled as an active band.
int EqGraphView::use(int band) const { return whole(value(EqKeys::band(band, "use"))); }
int EqGraphView::shape(int band) const { return whole(value(EqKeys::band(band, "shape"))); }

QPointF EqGraphView::nodePoint(int band) const {
    // The gain is shown after the overall scale: 6 dB at a scale of 50 sits at 3 dB. A shape
    // without gain sits on the 0 dB line, and a gain beyond the range stays at the plot's edge so
    // that its node can still be grabbed.
    const double gain =
        isGainShape(shape(band)) ? value(EqKeys::band(band, "gain")) * value("scale") / 100.0 : 0.0;
    const double range = selection_.range();
    return {x(value(EqKeys::band(band, "freq"))), y(std::clamp(gain, -range, range))};
}

std::optional<int> EqGraphView::highlighted() const {
    // The selection wins over the hover, so moving the pointer across other nodes leaves the
    // selected band's curve in place.
    if (selection_.band()) return selection_.band();
    return hovered_;
}

// ---------------------------------------------------------------- refresh

void EqGraphView::refresh() {
    lastRefresh_ = MediaClock::now()();
    refreshed_ = true;
    const Session& engine = session_;
    values_ = engine.devices().stockParameters(processorID_);
    // The values themselves are the cache key, compared exactly and in order. The main response is
    // computed again when any of them, or their number, has changed, so an idle editor skips that
    // call on each tick.
    bool same = values_.size() == curveKey_.size();
    for (std::size_t i = 0; same && i < values_.size(); ++i) same = values_[i].value == curveKey_[i];
    if (!same) {
        curveKey_.clear();
        for (const auto& p : values_) curveKey_.push_back(p.value);
        // Here -1 takes the place of a band index; the result is the main curve, drawn in the
        // accent colour.
        curve_ = engine.devices().eqResponse(processorID_, curveFrequencies(), -1);
        ++curveComputations_;
    }
    // Not cached like the main curve: the highlighted band can change while the parameter values
    // stay the same.
    if (const auto band = highlighted())
        bandCurve_ = engine.devices().eqResponse(processorID_, curveFrequencies(), *band);
    else
        bandCurve_.clear();
    // One frame carries both spectra, the first half for pre_ and the second for post_. A full
    // read returns at once, which skips the decay below; a short read, or an analyzer that is off,
    // falls through to it.
    if (whole(value("analyzer")) > 0) {
        const std::size_t read =
            reader_ ? reader_(processorID_, frame8k_) : engine.devices().visualize(processorID_, frame8k_);
        if (read == frameLength) {
            analyzer_.update(frame8k_.data(), halfFrame, pre_);
            analyzer_.update(frame8k_.data() + halfFrame, halfFrame, post_);
            return;
        }
    }
    // Without new data the levels sink by 3 dB per refresh instead of freezing or vanishing. A
    // level at the top of the plot, -6, reaches the bottom, -90, after 28 refreshes.
    for (auto* levels : {&pre_, &post_})
        for (float& level : *levels) level = std::max(level - 3.0f, -120.0f);
}

void EqGraphView::displayTick(std::int64_t) {
    refresh();
    update();
}

void EqGraphView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag keeps subscriptions paired: one per show, undone by the hide or the destructor.
    // While hidden the view gets no ticks and does no session work.
    if (!subscribed_) {
        DisplayTicker::shared().subscribe(this);
        subscribed_ = true;
    }
}

void EqGraphView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (subscribed_) {
        DisplayTicker::shared().unsubscribe(this);
        subscribed_ = false;
    }
}

// ---------------------------------------------------------------- drawing

void EqGraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double s = EditorMetrics::of(this).scale;
    painter.scale(s, s);
    draw(painter);
}

void EqGraphView::draw(QPainter& painter) {
    // Covers drawing without recent ticks, such as the first paint or a direct call, when the
    // copied values would be absent or old.
    if (!refreshed_ || MediaClock::now()() - lastRefresh_ > eqgraph::staleNanoseconds) refresh();
    const auto& c = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    painter.fillRect(QRectF(0, 0, width() / s, height() / s), c.graphite);
    drawGrid(painter);
    const int analyzer = whole(value("analyzer"));
    // 1 shows the first spectrum as a filled area, 2 the second as a line, and 3 both, with the
    // line on top.
    if (analyzer == 1 || analyzer == 3) drawSpectrum(painter, pre_, true);
    if (analyzer == 2 || analyzer == 3) drawSpectrum(painter, post_, false);
    // bandCurve_ is filled by refresh(), so it can still be empty just after a band becomes
    // highlighted; the next tick supplies it.
    if (const auto band = highlighted(); band && !bandCurve_.empty())
        drawCurve(painter, bandCurve_, bandColour(c, *band), 1.2, 0.18);
    if (!curve_.empty()) drawCurve(painter, curve_, c.accent, 2.2, 0.1);
    // Nodes come after the curves so that they stay readable, and where two overlap the higher
    // band number is on top.
    for (int b = 0; b < EqKeys::bandCount; ++b)
        if (use(b) != 0) drawNode(painter, b);
    if (hovered_) drawReadout(painter, *hovered_);
}

std::vector<std::pair<double, QString>> EqGraphView::gainLines() const {
    const double range = selection_.range();
    // Keeps the number of lines moderate: a range of 6 steps by 2 for 7 lines, 12 steps by 3 for
    // 9, and 30 steps by 10 for 7. The 0.001 in the loop below keeps the top line if the additions
    // round slightly past the range.
    const double step = range <= 3 ? 1 : range <= 6 ? 2 : range <= 12 ? 3 : 10;
    std::vector<std::pair<double, QString>> lines;
    // The lines start at -range and add the step one at a time, so a range that is not a
    // multiple of its step has no 0 dB line.
    for (double g = -range; g <= range + 0.001; g += step) {
        const long long whole = std::llround(std::trunc(g));
        lines.emplace_back(g, g > 0 ? "+" + QString::number(whole) : QString::number(whole));
    }
    return lines;
}

void EqGraphView::drawGrid(QPainter& painter) const {
    const auto& c = themeColorsFor(*this);
    const QRectF r = plot();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(controlFont(9.5, QFont::Medium));
    painter.setPen(c.dim);
    const QColor weak = eqgraph::withAlpha(c.hairlineBase, eqgraph::gridOpacity(c, false));
    const QColor strong = eqgraph::withAlpha(c.hairlineBase, eqgraph::gridOpacity(c, true));
    for (double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        const double lx = std::round(x(f)) + 0.5;
        fillBanded(painter, QRectF(lx, r.top(), 1, r.height()), weak);
        const QString label = f >= 1000 ? QString::number(int(f / 1000)) + "k" : QString::number(int(f));
        const QFontMetricsF metrics(painter.font());
        painter.drawText(QPointF(lx - 8, r.bottom() + 5 + metrics.ascent()), label);
    }
    for (const auto& [g, label] : gainLines()) {
        const double ly = std::round(y(g)) + 0.5;
        // The exact test for 0 works because the steps are whole numbers, so a whole range that is
        // a multiple of its step lands on exactly 0.
        painter.fillRect(QRectF(r.left(), ly, r.width(), 1), g == 0 ? strong : weak);
        const QFontMetricsF metrics(painter.font());
        painter.drawText(QPointF(6, ly - 6 + metrics.ascent()), label);
    }
    painter.restore();
}

void EqGraphView::drawSpectrum(QPainter& painter, const std::vector<float>& levels, bool fill) const {
    // A single level would make n zero and divide by it below.
    if (levels.size() < 2) return;
    const auto& c = themeColorsFor(*this);
    const QRectF r = plot();
    const double n = double(levels.size() - 1);
    // A scratch buffer shared with drawCurve() so that its storage is reused between paints. Each
    // user clears it first and must be done with it before the other is called.
    QPolygonF& points = polygon_;
    points.clear();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        double t = (double(levels[i]) + 6.0) / -84.0; // as spectrumY, with the plot taken once
        if (!(t >= 0)) t = 0;
        if (t > 1) t = 1;
        // The index alone sets the horizontal place: the levels are spread evenly over the width,
        // with the first at the left edge and the last at the right.
        points.append(QPointF(r.left() + double(i) / n * r.width(), r.top() + r.height() * t));
    }
    painter.save();
    if (fill) {
        // The two bottom corners close the area under the levels. The line variant must not have
        // them, or it would be stroked along the plot's edge.
        points.append(r.bottomRight());
        points.append(r.bottomLeft());
        // The faint area needs no antialiasing: unsmoothed it fills several times faster.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(eqgraph::withAlpha(c.silver, 0.08));
        // In bands: a tall translucent fill would go to the raster engine's thread pool.
        paintBanded(painter, r, 64, [&] { painter.drawPolygon(points); });
    } else {
        // A level per bin, left to right: traced by columns, not stroked as a path.
        strokes_.begin(painter, r);
        strokes_.stroke(points.constData(), int(points.size()), 1, eqgraph::withAlpha(c.silver, 0.45));
        strokes_.finish();
    }
    painter.restore();
}

void EqGraphView::drawCurve(QPainter& painter, const std::vector<float>& values, const QColor& colour,
                            double width, double fillOpacity) const {
    const auto& frequencies = curveFrequencies();
    const std::size_t n = std::min(values.size(), frequencies.size());
    if (n == 0) return;
    const QRectF r = plot();
    const double range = selection_.range();
    // Half a range of headroom lets a steep curve leave the plot at its true slope and be cut by
    // the clip, rather than run flat along the edge. With a range of 12, values are held within 18
    // dB. A value that is not finite is drawn as 0 dB.
    const double limit = 1.5 * range;
    const double decade = std::log(1000.0);
    QPolygonF& points = polygon_;
    points.clear();
    for (std::size_t j = 0; j < n; ++j) {
        const double v = std::isfinite(values[j]) ? std::clamp(double(values[j]), -limit, limit) : 0.0;
        // As x() and y(), with the plot taken once.
        points.append(QPointF(r.left() + std::log(std::max(double(frequencies[j]), 1.0) / 20.0) / decade * r.width(),
                              r.center().y() - v / range * r.height() * 0.5));
    }
    painter.save();
    painter.setClipRect(r);
    // The area's edge lies under the smoothed stroke: it is filled without antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Closes the area along the 0 dB line, so boosts fill downwards to it and cuts fill upwards.
    points.append(QPointF(r.right(), r.center().y()));
    points.append(QPointF(r.left(), r.center().y()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(eqgraph::withAlpha(colour, fillOpacity));
    paintBanded(painter, r, 64, [&] { painter.drawPolygon(points); });
    // Drops the two closing points again, leaving the n curve points for the stroke.
    points.resize(qsizetype(n));
    // A response per frequency, left to right: traced by columns, not stroked as a wide
    // antialiased path (clipped to the plot, as the area is).
    strokes_.begin(painter, r);
    strokes_.stroke(points.constData(), int(points.size()), width, colour);
    strokes_.finish();
    painter.restore();
}

void EqGraphView::drawNode(QPainter& painter, int band) const {
    const auto& c = themeColorsFor(*this);
    const QPointF p = nodePoint(band);
    const QColor colour = bandColour(c, band);
    const bool selected = selection_.band() == band;
    // The drawn radius of 8 to 10 stays inside the hit radius, so a press on a visible disc counts
    // as a hit.
    const double radius = selected ? 10 : hovered_ == band ? 9 : 8;
    const bool bypassed = use(band) == 2;
    // Draws the node around a given point, so the same code serves the sprite and the direct path.
    // A bypassed band swaps its colours: dark disc, coloured rim and number.
    auto paint = [&](QPainter& on, QPointF at) {
        on.setRenderHint(QPainter::Antialiasing, true);
        on.setBrush(bypassed ? c.graphite : colour);
        on.setPen(selected ? QPen(c.silver, 2) : QPen(colour, 1.5));
        on.drawEllipse(at, radius, radius);
        on.setFont(controlFont(9, QFont::Bold));
        on.setPen(bypassed ? colour : c.graphite);
        on.drawText(QRectF(at.x() - radius, at.y() - radius, 2 * radius, 2 * radius), Qt::AlignCenter,
                    QString::number(band + 1));
    };
    const QTransform device = painter.deviceTransform();
    // A rotated or sheared painter cannot use an upright sprite, so the node is painted directly.
    if (device.type() > QTransform::TxScale) {
        painter.save();
        paint(painter, p);
        painter.restore();
        return;
    }
    // Each node looks the same wherever it sits: drawn once into a sprite per look (band, size,
    // state, colours and scale), then placed on the nearest device pixel.
    const double k = device.m11();
    // Whatever changes the look has to be in this key, or an outdated sprite would be reused. The
    // third part packs two flags: 2 for selected plus 1 for bypassed, so 3 means both.
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                            .arg(band)
                            .arg(radius)
                            .arg(int(selected) * 2 + int(bypassed))
                            .arg(colour.rgba())
                            .arg(c.graphite.rgba())
                            .arg(c.silver.rgba())
                            .arg(k)
                            .arg(device.m22());
    auto found = nodeSprites_.find(key);
    if (found == nodeSprites_.end()) {
        // Caps the cache at 97 sprites; a dropped look is simply drawn again when next needed.
        if (nodeSprites_.size() > 96) nodeSprites_.clear(); // looks of another theme or scale
        // The margin of 2 on each side holds the outer half of the rim and its smoothed edge. A
        // selected node at scale 2 needs (20 + 4) * 2 = 48 pixels.
        const double side = std::ceil((2 * radius + 4) * k);
        const int pixels = int(side);
        QImage sprite(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        sprite.fill(Qt::transparent);
        QPainter on(&sprite);
        on.scale(k, device.m22());
        paint(on, QPointF(side / 2 / k, side / 2 / device.m22()));
        on.end();
        found = nodeSprites_.emplace(key, sprite).first;
    }
    const QImage& sprite = found->second;
    // The position is rounded in device pixels, then mapped back through the inverse because the
    // painter still applies its own transform. The sprite thus lands pixel for pixel, without
    // resampling.
    const QPointF centre = device.map(p);
    const QRectF target(std::round(centre.x() - sprite.width() / 2.0), std::round(centre.y() - sprite.height() / 2.0),
                        sprite.width(), sprite.height());
    painter.drawImage(device.inverted().mapRect(target), sprite, QRectF(sprite.rect()));
}

QString EqGraphView::readoutText(int band) const {
    QString text = QString::fromStdString(control_->display(EqKeys::band(band, "freq")));
    const int s = shape(band);
    if (isGainShape(s)) text += "  " + QString::fromStdString(control_->display(EqKeys::band(band, "gain")));
    if (hasQ(s)) text += "  Q " + QString::fromStdString(control_->display(EqKeys::band(band, "q")));
    return text;
}

void EqGraphView::drawReadout(QPainter& painter, int band) const {
    const auto& c = themeColorsFor(*this);
    const QRectF r = plot();
    const QString text = readoutText(band);
    const QFont font = controlFont(10.5, QFont::Medium, true);
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(text), th = metrics.height();
    const QPointF p = nodePoint(band);
    const double boxWidth = tw + 14, boxHeight = th + 6;
    double bx = p.x() - tw / 2 - 7;
    double by = p.y() - 34;
    // With the plot's top at 10, a node at y = 30 would put the box at -4, so it goes to 46
    // instead.
    if (by < r.top()) by = p.y() + 16; // no room above: below the node
    // The right edge is applied last, so a box wider than the plot sticks out on the left.
    bx = std::min(std::max(bx, r.left()), r.right() - boxWidth);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath box;
    box.addRoundedRect(QRectF(bx, by, boxWidth, boxHeight), 3, 3);
    painter.fillPath(box, c.raisedHigh);
    painter.setFont(font);
    painter.setPen(c.silver);
    painter.drawText(QPointF(bx + 7, by + 3 + metrics.ascent()), text);
    painter.restore();
}

// ---------------------------------------------------------------- interaction

QPointF EqGraphView::local(QPointF widgetPoint) const { return widgetPoint / EditorMetrics::of(this).scale; }

// Picks the nearest band in use, not the first within reach, so close nodes can be told apart. At
// equal distances the lower band number wins, as the comparison is strict.
std::optional<int> EqGraphView::node(QPointF point) const {
    std::optional<int> best;
    double bestDistance = 0;
    for (int b = 0; b < EqKeys::bandCount; ++b) {
        if (use(b) == 0) continue;
        const QPointF d = nodePoint(b) - point;
        const double distance = std::hypot(d.x(), d.y());
        if (!best || distance < bestDistance) {
            best = b;
            bestDistance = distance;
        }
    }
    // A hair of slack so a point exactly 12 away still hits after rounding.
    if (best && bestDistance <= hitRadius + 1e-9) return best;
    return std::nullopt;
}

void EqGraphView::addBand(QPointF point) {
    int band = -1;
    // Takes the lowest free slot; with all bands in use nothing is written and the selection stays
    // as it is.
    for (int b = 0; b < EqKeys::bandCount && band < 0; ++b)
        if (use(b) == 0) band = b;
    if (band < 0) return;
    const double f = frequency(point.x());
    // The place of the click chooses the shape: below 35 Hz gives shape 3, above 15 kHz shape 4,
    // anything between shape 0. Only shape 0 takes its gain from the click height, so 4.3 dB
    // becomes 4.5; the other two start at 0 dB with their own Q and slope.
    const int newShape = f < 35 ? 3 : f > 15000 ? 4 : 0;
    double gain = 0, q = 0.7071, slope = 3;
    if (newShape == 0) {
        gain = std::round(decibels(point.y()) * 2.0) / 2.0; // nearest half decibel, halves away from zero
        q = 1;
        slope = 1;
    }
    // Sets all seven values, since removing a band merely writes its use to 0 and the slot may
    // still hold the old settings.
    control_->set({{EqKeys::band(band, "use"), 1},
                   {EqKeys::band(band, "shape"), double(newShape)},
                   {EqKeys::band(band, "freq"), f},
                   {EqKeys::band(band, "gain"), gain},
                   {EqKeys::band(band, "q"), q},
                   {EqKeys::band(band, "slope"), slope},
                   {EqKeys::band(band, "place"), 0}});
    selection_.setBand(band);
}

// Off the nodes, a single click clears the selection and a double one inside the plot adds a band.
// On a node, Alt is tested before the click count, so it removes the band either way.
void EqGraphView::press(QPointF point, int clicks, Qt::KeyboardModifiers modifiers) {
    const auto hit = node(point);
    if (!hit) {
        if (clicks == 2 && plot().contains(point))
            addBand(point);
        else
            selection_.setBand(std::nullopt);
        return;
    }
    const int n = *hit;
    if (modifiers & Qt::AltModifier) {
        control_->set({{EqKeys::band(n, "use"), 0}});
        if (selection_.band() == n) selection_.setBand(std::nullopt);
        return;
    }
    if (clicks == 2) {
        control_->set({{EqKeys::band(n, "use"), use(n) == 2 ? 1.0 : 2.0}});
        return;
    }
    selection_.setBand(n);
    // Keeps the pointer and the values as they were at the press. Each move is worked out from
    // these, so rounding does not build up and a node grabbed off-centre does not jump to the
    // pointer.
    drag_ = Drag{n, point, value(EqKeys::band(n, "freq")), value(EqKeys::band(n, "gain"))};
}

void EqGraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(local(event->position()), 1, event->modifiers());
    event->accept();
}

void EqGraphView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click means something of its own here: it never reaches the press handler.
    if (event->button() != Qt::LeftButton) return;
    press(local(event->position()), 2, event->modifiers());
    event->accept();
}

void EqGraphView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF q = local(event->position());
    if (drag_ && (event->buttons() & Qt::LeftButton)) {
        // Shift makes the drag finer: 100 units of pointer travel move the node by 15.
        const double k = (event->modifiers() & Qt::ShiftModifier) ? 0.15 : 1.0;
        const Drag& d = *drag_;
        // The distance is added on the screen axis and turned back into Hz, so equal travel gives
        // equal ratios: a third of the plot's width takes 100 Hz to 1 kHz.
        const double f = std::clamp(frequency(x(d.frequency) + (q.x() - d.start.x()) * k), eqgraph::minimumFrequency,
                                    eqgraph::maximumFrequency);
        StockControl::Pairs pairs{{EqKeys::band(d.band, "freq"), f}};
        if (isGainShape(shape(d.band))) {
            // Undoes the scaling of nodePoint() so that the node keeps up with the pointer. With a
            // range of 12 and a scale of 50, moving up a quarter of the plot's height is 6 dB on
            // the graph and so 12 dB of band gain. The floor of 0.01 prevents a division by zero
            // at scale 0.
            const double scale = std::max(value("scale") / 100.0, 0.01);
            const double g = d.gain + (q.y() - d.start.y()) * k / (plot().height() * -0.5) * selection_.range() / scale;
            pairs.emplace_back(EqKeys::band(d.band, "gain"), std::clamp(g, -eqgraph::gainLimit, eqgraph::gainLimit));
        }
        control_->set(pairs);
        return;
    }
    // Hover follows the pointer only while the window is active.
    if (window() != nullptr && window()->isActiveWindow()) setHovered(node(q));
}

void EqGraphView::mouseReleaseEvent(QMouseEvent* event) {
    // Ends the drag; until then moves with the left button held return before the hover update, so
    // the hovered band stays put.
    if (event->button() == Qt::LeftButton) drag_.reset();
}

void EqGraphView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(std::nullopt);
}

void EqGraphView::setHovered(std::optional<int> band) {
    // Pointer moves arrive constantly; returning here avoids a repaint for those that stay on the
    // same node or off all of them.
    if (band == hovered_) return;
    hovered_ = band;
    update();
}

void EqGraphView::wheelEvent(QWheelEvent* event) {
    // The band under the pointer comes first, then the one being dragged, then the selected one.
    // With none of these the event is ignored, so a parent widget can scroll.
    std::optional<int> band = node(local(event->position()));
    if (!band && drag_) band = drag_->band;
    if (!band) band = selection_.band();
    if (!band) {
        event->ignore();
        return;
    }
    // Touchpads report pixels, while a plain wheel reports angles in which 120 is one notch; the
    // two get different step sizes below.
    const bool precise = !event->pixelDelta().isNull();
    QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    // The xcb plugin swaps the axes while Alt is held.
    const double d = delta.y() != 0 ? delta.y() : ((event->modifiers() & Qt::AltModifier) ? delta.x() : 0.0);
    // An exponential makes the steps ratios: one notch up multiplies Q by about 1.083, and one
    // notch down takes it back to where it was, unless a limit was met.
    const double factor = std::exp(d * (precise ? 0.01 : 0.08));
    const std::string key = EqKeys::band(*band, "q");
    control_->set({{key, std::clamp(value(key) * factor, eqgraph::minimumQ, eqgraph::maximumQ)}});
    selection_.setBand(band);
    event->accept();
}

// Describes the menu as plain data, apart from any widget; renderMenu() turns it into a QMenu. The
// ticks show the values at the time of building.
std::vector<EqMenuItem> EqGraphView::buildContextMenu(int band) {
    std::vector<EqMenuItem> items;
    // The actions may run after the view is gone, so they hold a pointer that turns null with it
    // and do nothing in that case.
    QPointer<EqGraphView> self(this);
    const auto write = [self, band](const char* suffix, double v) {
        if (!self) return;
        self->control_->set({{EqKeys::band(band, suffix), v}});
    };
    const int currentShape = shape(band);
    // The position in the list is the parameter value written, so the order of shapes() must match
    // the shape numbers; the same goes for slopes() and places() below.
    for (std::size_t i = 0; i < shapes().size(); ++i)
        items.push_back({shapes()[i], int(i) == currentShape, false, {}, [write, i] { write("shape", double(i)); }});
    items.push_back({{}, false, true, {}, {}});
    EqMenuItem slope{QString::fromStdString(localized("Slope")), false, false, {}, {}};
    const int currentSlope = whole(value(EqKeys::band(band, "slope")));
    for (std::size_t i = 0; i < slopes().size(); ++i)
        slope.children.push_back({slopes()[i] + QString::fromStdString(localized(" dB/oct")), int(i) == currentSlope,
                                  false, {}, [write, i] { write("slope", double(i)); }});
    items.push_back(std::move(slope));
    EqMenuItem place{QString::fromStdString(localized("Placement")), false, false, {}, {}};
    const int currentPlace = whole(value(EqKeys::band(band, "place")));
    for (std::size_t i = 0; i < places().size(); ++i)
        place.children.push_back({places()[i], int(i) == currentPlace, false, {}, [write, i] { write("place", double(i)); }});
    items.push_back(std::move(place));
    items.push_back({{}, false, true, {}, {}});
    const bool bypassed = use(band) == 2;
    items.push_back({QString::fromStdString(localized(bypassed ? "Turn On" : "Bypass")), false, false, {},
                     [self, band, write] {
                         // The state is read again when chosen: it may have changed while the menu was open.
                         if (self) write("use", self->use(band) == 2 ? 1.0 : 2.0);
                     }});
    // The view is tested before selection_ is reached through it; write() makes the same test for
    // itself.
    items.push_back({QString::fromStdString(localized("Remove Band")), false, false, {}, [self, write] {
                         if (!self) return;
                         write("use", 0);
                         self->selection_.setBand(std::nullopt);
                     }});
    return items;
}

// Calls itself for nested items. Each submenu is a child of its menu, so deleting the top menu
// frees the whole tree.
QMenu* EqGraphView::renderMenu(const std::vector<EqMenuItem>& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const EqMenuItem& item : items) {
        if (item.divider) {
            menu->addSeparator();
        } else if (!item.children.empty()) {
            QMenu* sub = renderMenu(item.children, menu);
            // Qt reads a single ampersand in a menu title as a shortcut mark; doubled, it is shown
            // as a character.
            sub->setTitle(QString(item.title).replace("&", "&&"));
            menu->addMenu(sub);
        } else {
            QAction* action = menu->addAction(QString(item.title).replace("&", "&&"));
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
            // The callback is copied into the connection because the item list may be a temporary
            // that is gone before the user chooses, as in contextMenuEvent().
            if (item.action) connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
        }
    }
    return menu;
}

void EqGraphView::contextMenuEvent(QContextMenuEvent* event) {
    const auto band = node(local(QPointF(event->pos())));
    if (!band) return;
    // Selects first, so the band the menu acts on is the one highlighted while it is open.
    selection_.setBand(band);
    QMenu* menu = renderMenu(buildContextMenu(*band), this);
    // popup() returns at once, so the menu has to outlive this call; it deletes itself on closing
    // instead of piling up as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace quorl::studio
