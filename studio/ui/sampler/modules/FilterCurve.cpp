/*
 * Draws the response of one filter as a filled curve and turns drags into cutoff and resonance
 * edits. Frequency runs logarithmically from 20 Hz to 20 kHz and level linearly from +18 dB at the
 * top to -30 dB at the bottom, and curve, grid and handle share that scale. A press records the
 * starting values, each move works out new ones from them for `change`, and the release calls
 * `commit`. A drag leaves the widget's own cutoff and resonance alone; they move only through
 * setFilter.
 */
#include "studio/ui/sampler/modules/FilterCurve.h"

#include "studio/ui/sampler/modules/SamplerDrawing.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

FilterCurve::FilterCurve(FilterType type, double cutoff, double resonance, QColor color,
                         std::function<void(double, double)> change, std::function<void()> commit, QWidget* parent)
    : QWidget(parent), type_(type), cutoff_(cutoff), resonance_(resonance), color_(color), change_(std::move(change)),
      commit_(std::move(commit)) {
    setMinimumSize(60, 30);
    setFilter(type, cutoff, resonance);
}

namespace samplercards {
// What the engine plays: the cutoff held to 20 to 20000 Hz and the resonance to 0 to 1.
double heldCutoff(double hz) { return std::isfinite(hz) ? std::clamp(hz, 20.0, 20000.0) : 18000.0; }
// std::clamp would hand a NaN straight back, so input that is not finite gets a fixed 0.1 instead.
double heldResonance(double r) { return std::isfinite(r) ? std::clamp(r, 0.0, 1.0) : 0.1; }
} // namespace samplercards

void FilterCurve::setFilter(FilterType type, double cutoff, double resonance) {
    type_ = type;
    cutoff_ = cutoff;
    resonance_ = resonance;
    setToolTip(type == FilterType::off ? "Choose a filter type" : "Drag: sideways for cutoff, up and down for resonance");
    update();
}



// Works on the squared magnitude of a two-pole filter: x is the frequency relative to the cutoff
// and k the damping, from 2 at resonance 0 down to 0.04 at resonance 1. At the cutoff x is 1 and D
// is k * k, so `lp` reads about -6 dB at no resonance and about +28 dB at full.
double FilterCurve::magnitude(FilterType type, double cutoff, double resonance, double hz) {
    if (type == FilterType::off) return 0.0;
    const double x = hz / samplercards::heldCutoff(cutoff);
    const double k = 2.0 - 1.96 * samplercards::heldResonance(resonance);
    const double b = k * x, d = 1 - x * x, D = d * d + b * b;
    double power = 1.0;
    switch (type) {
    case FilterType::off: break;
    case FilterType::lp: power = 1 / D; break;
    // The extra factor is a second pole pair without resonance; it takes another 3 dB off at the
    // cutoff.
    case FilterType::lp24: power = 1 / (D * (1 + x * x * x * x)); break;
    case FilterType::bp: power = b * b / D; break;
    case FilterType::hp: power = x * x * x * x / D; break;
    case FilterType::notch: power = d * d / D; break;
    }
    // A notch has zero power at its cutoff, where the logarithm would be minus infinity. The
    // negated test catches a NaN as well.
    if (!(power >= 1e-9)) power = 1e-9;
    return 10.0 * std::log10(power);
}

// Each decade takes a third of the width, so 200 Hz lands at width / 3. `hz` must be above zero.
double FilterCurve::xOf(double hz, double width) { return width * std::log(hz / 20.0) / std::log(1000.0); }
// 0 dB falls at 0.375 of the height, where paintEvent draws its level line. Nothing is clamped
// here, so callers limit the level first.
double FilterCurve::yOf(double db, double height) { return height * (18.0 - db) / 48.0; }

std::optional<QPointF> FilterCurve::handle(FilterType type, double cutoff, double resonance, QSizeF size) {
    if (type == FilterType::off) return std::nullopt;
    const double hz = samplercards::heldCutoff(cutoff);
    const double level = magnitude(type, cutoff, resonance, hz);
    const double y = level < -30.0 ? size.height() : yOf(std::min(level, 18.0), size.height());
    return QPointF(xOf(hz, size.width()), y);
}

// Dragging a third of the width multiplies the cutoff by 10, say 200 Hz to 2000 Hz, which keeps
// the handle under the pointer. Dragging up a quarter of the height adds 0.25 resonance.
std::pair<double, double> FilterCurve::dragged(double cutoff, double resonance, QSizeF size, QPointF translation) {
    const double hz = cutoff * std::pow(1000.0, translation.x() / std::max(size.width(), 1.0));
    const double r = resonance - translation.y() / std::max(size.height(), 1.0);
    return {samplercards::heldCutoff(hz), samplercards::heldResonance(r)};
}

void FilterCurve::dragChanged(QPointF translation) {
    if (type_ == FilterType::off) return;
    // Translations count from the press, so they need a fixed base: setFilter may have moved
    // `cutoff_` and `resonance_` since.
    if (!start_) start_ = std::pair{cutoff_, resonance_};
    const auto [hz, r] = dragged(start_->first, start_->second, QSizeF(size()), translation);
    if (change_) change_(hz, r);
    update();
}

void FilterCurve::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    pressAt_ = event->position();
    // The zero translation starts the drag at once, so even a click without movement sends
    // `change` and is committed on release.
    dragChanged({});
}

void FilterCurve::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    dragChanged(event->position() - pressAt_);
}

void FilterCurve::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = false;
    const bool started = start_.has_value();
    // Cleared before the callback, so dragging() is already false while `commit_` runs.
    start_.reset();
    if (started && commit_) commit_();
    update();
}

void FilterCurve::paintEvent(QPaintEvent*) {
    const auto& p = samplercards::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width(), H = height();
    const QColor grid = samplercards::hairline();
    for (const double hz : {100.0, 1000.0, 10000.0}) painter.fillRect(QRectF(xOf(hz, W), 0, 0.5, H), grid);
    painter.fillRect(QRectF(0, 0.375 * H, W, 0.5), grid);
    const int n = std::max(int(W), 40);
    QPainterPath response;
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        // Equal steps of t are equal frequency ratios, matching the logarithmic axis of xOf.
        const double level = std::clamp(magnitude(type_, cutoff_, resonance_, 20.0 * std::pow(1000.0, t)), -30.0, 18.0);
        const QPointF at(W * t, yOf(level, H));
        if (i == 0) response.moveTo(at);
        else response.lineTo(at);
    }
    const QColor curve = type_ == FilterType::off ? paletteColor(p.dim) : color_;
    QPainterPath area = response;
    area.lineTo(W, H);
    area.lineTo(0, H);
    QLinearGradient fill(0, 0, 0, H);
    fill.setColorAt(0, samplercards::faded(curve, 0.3));
    fill.setColorAt(1, samplercards::faded(curve, 0.02));
    painter.fillPath(area, fill);
    painter.strokePath(response, QPen(curve, 1.6));
    if (const auto at = handle(type_, cutoff_, resonance_, QSizeF(W, H))) {
        painter.setPen(QPen(start_ ? paletteColor(p.silver) : color_, 1.6));
        painter.setBrush(paletteColor(p.graphite));
        painter.drawEllipse(*at, 4.5, 4.5);
    }
}

} // namespace quorl::studio
