/*
 * Paints the sampler's framed sections and its small graphs, and turns mouse drags on the envelope
 * and the filter into new parameter values. Static functions hold the geometry, mapping values to
 * points and drag distances back to values, while the widgets add state and painting. A drag runs
 * from press through moves to release: the press stores the starting values, each step recomputes
 * from them and calls `change_`, and the release clears the drag and calls `commit_`. The drag
 * code never writes the displayed values itself, so a handle moves only once the host hands the
 * edited values back through the setter.
 */
#include "studio/ui/sampler/SamplerCards.h"

#include "studio/model/theme/ThemeStore.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/support/Colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorl::studio {

namespace samplercards {

const Palette& palette() { return ThemeStore::shared().palette(); }
QColor hairline() { return toQColor(Theme::hairlineStrong()); }
QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}
// The readout row under the envelope's drawing area.
constexpr int readoutHeight = 14;
// Leaves room for the handles on the top and bottom lines: radius 4 plus half the 1.5 pen reaches
// 4.75.
constexpr double margin = 6.0;

} // namespace samplercards

// ---------------------------------------------------------------------------------------------
// SamplerModule

SamplerModule::SamplerModule(const QString& title, QColor tint, QWidget* accessory, QWidget* content, QWidget* parent)
    : QWidget(parent), title_(title), tint_(tint) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // The left margin of 9 and the dot's radius of 2.5 put its centre at 11.5, which `paintEvent`
    // repeats by hand; change the two together.
    row->addSpacing(5 + 6); // the dot is painted in this space
    titleLabel_ = new QLabel(QLocale().toUpper(title), this);
    QFont font = titleLabel_->font();
    font.setPointSizeF(9.5);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    titleLabel_->setFont(font);
    titleLabel_->setStyleSheet(QString("color: %1").arg(paletteColor(samplercards::palette().muted).name()));
    row->addWidget(titleLabel_);
    row->addStretch(1);
    row->addSpacing(4);
    if (accessory) row->addWidget(accessory);
    column->addLayout(row);
    // The stretch of 1 gives the content all the height the title row leaves.
    if (content) column->addWidget(content, 1);
}

void SamplerModule::setTint(QColor tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}

void SamplerModule::paintEvent(QPaintEvent*) {
    const auto& p = samplercards::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 pen, so the border's stroke is not cut off at the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QLinearGradient fill(card.topLeft(), card.bottomLeft());
    fill.setColorAt(0, paletteColor(p.raised));
    fill.setColorAt(1, paletteColor(p.surface));
    QPainterPath path;
    path.addRoundedRect(card, 5, 5);
    painter.fillPath(path, fill);
    painter.setPen(QPen(samplercards::hairline(), 0.5));
    painter.drawPath(path);
    // The dot and its glow, centred on the title row.
    const double cy = titleLabel_ ? titleLabel_->geometry().center().y() + 0.5 : 14;
    const QPointF dot(9 + 2.5, cy);
    painter.setPen(Qt::NoPen);
    painter.setBrush(samplercards::faded(tint_, 0.35));
    painter.drawEllipse(dot, 5.5, 5.5);
    painter.setBrush(tint_);
    painter.drawEllipse(dot, 2.5, 2.5);
}

// ---------------------------------------------------------------------------------------------
// EnvelopeEditor

EnvelopeEditor::EnvelopeEditor(Envelope envelope, QColor color, std::function<void(Envelope)> change,
                               std::function<void()> commit, QWidget* parent)
    : QWidget(parent), envelope_(envelope), color_(color), change_(std::move(change)), commit_(std::move(commit)) {
    setToolTip("Drag the corners: attack, decay and sustain, release");
    setMinimumSize(60, 40);
}

// Leaves `start_` alone, so the host may call this from inside `change_` during a drag without
// shifting the values the drag is measured from.
void EnvelopeEditor::setEnvelope(Envelope envelope) {
    envelope_ = envelope;
    update();
}

QSizeF EnvelopeEditor::canvasSize() const {
    // Held at 0 for a widget lower than the readout row, so the height never turns negative.
    return QSizeF(width(), std::max(0, height() - samplercards::readoutHeight));
}

double EnvelopeEditor::timeWidth(double seconds, double width) {
    // A time that is not a number draws as none, like a negative one.
    const double c = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 10.0) : (seconds > 0 ? 10.0 : 0.0);
    // The square root gives short times more room: 0.1 s takes 0.028 of the width and 2.5 s takes
    // 0.14, half of what 10 s takes. `dragged` inverts this formula, so the two must change
    // together.
    return 0.28 * width * std::sqrt(c / 10.0);
}

// Each corner starts from the one before it, so a longer attack pushes all the later ones to the
// right. With three times of 10 s the release lies at 6 + 0.96 W, which at a width of 300 is 294.
EnvelopeEditor::Corners EnvelopeEditor::corners(QSizeF size, const Envelope& e) {
    using samplercards::margin;
    const double W = size.width(), H = size.height();
    const double sustain = std::isfinite(e.sustain) ? std::clamp(e.sustain, 0.0, 1.0) : 1.0;
    Corners c;
    c.attack = {margin + timeWidth(e.attack, W), margin};
    // Full sustain lies on the top margin and zero on the bottom one: with H = 100, a sustain of
    // 0.25 gives 6 + 88 * 0.75 = 72.
    c.decay = {c.attack.x() + timeWidth(e.decay, W), margin + (H - 2 * margin) * (1 - sustain)};
    c.sustainEnd = {c.decay.x() + 0.12 * W, c.decay.y()};
    c.release = {c.sustainEnd.x() + timeWidth(e.release, W), H - margin};
    return c;
}

// `sustainEnd` is no candidate, since its place follows from the decay corner. Attack and decay
// share one point when decay is 0 and sustain is full, and the strict comparison then picks
// attack.
EnvelopeEditor::Corner EnvelopeEditor::nearest(const Corners& c, QPointF at) {
    const auto distance = [at](QPointF p) { return std::hypot(p.x() - at.x(), p.y() - at.y()); };
    Corner chosen = distance(c.decay) < distance(c.attack) ? Corner::decay : Corner::attack;
    const double best = chosen == Corner::decay ? distance(c.decay) : distance(c.attack);
    if (distance(c.release) < best) chosen = Corner::release;
    return chosen;
}

EnvelopeEditor::Envelope EnvelopeEditor::dragged(Corner corner, const Envelope& start, QSizeF size,
                                                 QPointF translation) {
    const double W = size.width(), H = size.height();
    // The width of 10 s, kept at 1 or more because `time` divides by it.
    const double u = std::max(0.28 * W, 1.0);
    // Moves the end of the time's segment and converts the new width back to seconds. At W = 500,
    // `u` is 140 and 2.5 s takes 70; dragging 35 to the right gives 105, so 10 * 0.75 * 0.75 =
    // 5.625 s. Dragging left past the segment's start holds the time at 0.
    const auto time = [&](double s) {
        const double e = std::max(timeWidth(s, W) + translation.x(), 0.0);
        return std::min(10.0 * (e / u) * (e / u), 10.0);
    };
    Envelope out = start;
    switch (corner) {
    case Corner::attack: out.attack = time(start.attack); break;
    case Corner::decay: {
        out.decay = time(start.decay);
        // The height between the margins spans the whole sustain range, and y grows downwards:
        // with H = 100, dragging 22 down takes off 0.25. The lower limit of 1 keeps a very low
        // widget from dividing by zero or flipping the direction.
        const double sustain = start.sustain - translation.y() / std::max(H - 2 * samplercards::margin, 1.0);
        // A start value that is not a number ends as full sustain, which is also how `corners`
        // draws it.
        out.sustain = std::isfinite(sustain) ? std::clamp(sustain, 0.0, 1.0) : 1.0;
        break;
    }
    // Attack and decay may reach 0, but release stops at 1 ms.
    case Corner::release: out.release = std::max(time(start.release), 0.001); break;
    }
    return out;
}

std::array<QString, 4> EnvelopeEditor::readouts(const Envelope& e) {
    return {QString("A ") + QString::fromStdString(SamplerFormat::seconds(e.attack)),
            QString("D ") + QString::fromStdString(SamplerFormat::seconds(e.decay)),
            QString("S ") + QString::asprintf("%.0f%%", e.sustain * 100.0),
            QString("R ") + QString::fromStdString(SamplerFormat::seconds(e.release))};
}

// The first call of a drag picks the corner and stores the envelope; later calls use only
// `translation`, counted from the press. Working from `start_` rather than `envelope_` matters
// because the host may already have handed back the edited envelope, and adding the full distance
// to that would count it twice.
void EnvelopeEditor::dragChanged(QPointF location, QPointF translation) {
    const QSizeF size = canvasSize();
    if (!grabbed_) {
        grabbed_ = nearest(corners(size, envelope_), location);
        start_ = envelope_;
    }
    const Envelope next = dragged(*grabbed_, *start_, size, translation);
    if (change_) change_(next);
    update();
}

void EnvelopeEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressAt_ = event->position();
    // A press counts as a step of no distance, so the corner is held and `change_` called before
    // the pointer moves.
    dragChanged(pressAt_, {});
}

void EnvelopeEditor::mouseMoveEvent(QMouseEvent* event) {
    if (!grabbed_ || !(event->buttons() & Qt::LeftButton)) return;
    dragChanged(pressAt_, event->position() - pressAt_);
}

void EnvelopeEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool wasGrabbed = grabbed_.has_value();
    // Cleared before `commit_` runs, so a host that asks `grabbed()` from there finds the drag
    // over.
    grabbed_.reset();
    start_.reset();
    if (wasGrabbed && commit_) commit_();
    update();
}

void EnvelopeEditor::paintEvent(QPaintEvent*) {
    const auto& p = samplercards::palette();
    using samplercards::margin;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = canvasSize();
    const double H = size.height();
    const Corners c = corners(size, envelope_);
    QPainterPath outline(QPointF(margin, H - margin));
    outline.lineTo(c.attack);
    // The control point sits directly below the attack corner at the sustain level, so the curve
    // falls steeply first and then flattens. The release is bent the same way towards the base
    // line.
    outline.quadTo(QPointF(c.attack.x(), c.decay.y()), c.decay);
    outline.lineTo(c.sustainEnd);
    outline.quadTo(QPointF(c.sustainEnd.x(), H - margin), c.release);
    // Only the copy gets the line along the bottom; the outline stays open, so no base line is
    // stroked.
    QPainterPath area = outline;
    area.lineTo(margin, H - margin);
    QLinearGradient fill(0, 0, 0, H);
    fill.setColorAt(0, samplercards::faded(color_, 0.35));
    fill.setColorAt(1, samplercards::faded(color_, 0.02));
    painter.fillPath(area, fill);
    QPen stroke(color_, 1.6);
    stroke.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(outline, stroke);
    const std::array<std::pair<Corner, QPointF>, 3> handles{
        {{Corner::attack, c.attack}, {Corner::decay, c.decay}, {Corner::release, c.release}}};
    for (const auto& [corner, at] : handles) {
        // An empty `grabbed_` equals no corner, so without a drag no handle is drawn as held.
        const bool held = grabbed_ == corner;
        if (held) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(samplercards::faded(color_, 0.3));
            painter.drawEllipse(at, 8, 8);
        }
        painter.setPen(QPen(held ? paletteColor(p.silver) : color_, 1.5));
        painter.setBrush(paletteColor(p.graphite));
        painter.drawEllipse(at, 4, 4);
    }
    // The readouts, spread over the row.
    QFont font("monospace");
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(8.5);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(paletteColor(p.dim));
    const auto texts = readouts(envelope_);
    const QRectF row(0, H, width(), samplercards::readoutHeight);
    const std::array<Qt::Alignment, 4> places{Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Four equal cells, for example starting at 0, 50, 100 and 150 in a width of 200. The
        // first two texts sit at the left of their cells, the last two at the right.
        const QRectF cell(row.left() + row.width() * double(i) / 4, row.top(), row.width() / 4, row.height());
        painter.drawText(cell, int(places[i] | Qt::AlignVCenter), texts[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// FilterCurve

FilterCurve::FilterCurve(FilterType type, double cutoff, double resonance, QColor color,
                         std::function<void(double, double)> change, std::function<void()> commit, QWidget* parent)
    : QWidget(parent), type_(type), cutoff_(cutoff), resonance_(resonance), color_(color), change_(std::move(change)),
      commit_(std::move(commit)) {
    setMinimumSize(60, 30);
    // Goes through the setter so that the tooltip suits the first type as well.
    setFilter(type, cutoff, resonance);
}

void FilterCurve::setFilter(FilterType type, double cutoff, double resonance) {
    type_ = type;
    cutoff_ = cutoff;
    resonance_ = resonance;
    setToolTip(type == FilterType::off ? "Choose a filter type" : "Drag: sideways for cutoff, up and down for resonance");
    update();
}

namespace samplercards {
// What the engine plays: the cutoff held to 20 to 20000 Hz and the resonance to 0 to 1.
double heldCutoff(double hz) { return std::isfinite(hz) ? std::clamp(hz, 20.0, 20000.0) : 18000.0; }
// A value that is not finite takes a fixed default instead of an end of the range, so infinity
// gives 0.1 here, not 1.
double heldResonance(double r) { return std::isfinite(r) ? std::clamp(r, 0.0, 1.0) : 0.1; }
} // namespace samplercards

// Works on the squared gain of a two-pole filter, with `x` the frequency relative to the cutoff
// and `k` the damping, from 2 at no resonance to 0.04 at full. At the cutoff `D` is `k * k`, so
// `lp` gives about -6 dB without resonance and +28 dB at full. Because `k` never reaches 0,
// neither does `D`. `bp` stays at 0 dB there whatever the resonance.
double FilterCurve::magnitude(FilterType type, double cutoff, double resonance, double hz) {
    if (type == FilterType::off) return 0.0;
    const double x = hz / samplercards::heldCutoff(cutoff);
    const double k = 2.0 - 1.96 * samplercards::heldResonance(resonance);
    const double b = k * x, d = 1 - x * x, D = d * d + b * b;
    double power = 1.0;
    switch (type) {
    case FilterType::off: break;
    case FilterType::lp: power = 1 / D; break;
    case FilterType::lp24: power = 1 / (D * (1 + x * x * x * x)); break;
    case FilterType::bp: power = b * b / D; break;
    case FilterType::hp: power = x * x * x * x / D; break;
    case FilterType::notch: power = d * d / D; break;
    }
    // Keeps the logarithm away from 0, which a notch reaches exactly at its cutoff. The negated
    // test also catches a value that is not a number.
    if (!(power >= 1e-9)) power = 1e-9;
    return 10.0 * std::log10(power);
}

// A logarithmic axis over three decades: 20 Hz lies at 0, 200 Hz at a third of the width and 20
// kHz at the right edge.
double FilterCurve::xOf(double hz, double width) { return width * std::log(hz / 20.0) / std::log(1000.0); }
// The height covers 48 dB, from +18 at the top to -30 at the bottom, which puts 0 dB at 18 / 48 =
// 0.375 of it.
double FilterCurve::yOf(double db, double height) { return height * (18.0 - db) / 48.0; }

std::optional<QPointF> FilterCurve::handle(FilterType type, double cutoff, double resonance, QSizeF size) {
    if (type == FilterType::off) return std::nullopt;
    const double hz = samplercards::heldCutoff(cutoff);
    // Measured at the held cutoff, so the handle sits on the curve that `paintEvent` draws. A
    // notch is at its lowest here, so its handle always rests on the bottom edge.
    const double level = magnitude(type, cutoff, resonance, hz);
    const double y = level < -30.0 ? size.height() : yOf(std::min(level, 18.0), size.height());
    return QPointF(xOf(hz, size.width()), y);
}

std::pair<double, double> FilterCurve::dragged(double cutoff, double resonance, QSizeF size, QPointF translation) {
    // The inverse of `xOf`: equal distances multiply the cutoff by equal factors. In a width of
    // 300, dragging 100 to the right multiplies by 10, taking 200 Hz to 2000 Hz. The full height
    // covers the whole resonance range, and dragging up raises it.
    const double hz = cutoff * std::pow(1000.0, translation.x() / std::max(size.width(), 1.0));
    const double r = resonance - translation.y() / std::max(size.height(), 1.0);
    return {samplercards::heldCutoff(hz), samplercards::heldResonance(r)};
}

void FilterCurve::dragChanged(QPointF translation) {
    // Returns before `start_` is set, so a press on an `off` filter does not count as dragging and
    // its release commits nothing.
    if (type_ == FilterType::off) return;
    // Stored once per drag, since the host may change `cutoff_` and `resonance_` through
    // `setFilter` between steps while the translation still counts from the press.
    if (!start_) start_ = std::pair{cutoff_, resonance_};
    const auto [hz, r] = dragged(start_->first, start_->second, QSizeF(size()), translation);
    if (change_) change_(hz, r);
    update();
}

void FilterCurve::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    pressAt_ = event->position();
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
    // Cleared before `commit_`, so `dragging()` is already false when the host is called.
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
    // The 0 dB line; 0.375 comes from the range in `yOf` and must follow it if that changes.
    painter.fillRect(QRectF(0, 0.375 * H, W, 0.5), grid);
    const int n = std::max(int(W), 40);
    QPainterPath response;
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        // `20 * 1000^t` undoes `xOf`, so equal steps across the width are equal steps in pitch and
        // the point belongs at `W * t`. The clamp flattens a resonant peak above +18 dB against
        // the top edge.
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

// ---------------------------------------------------------------------------------------------
// LfoPreview

LfoPreview::LfoPreview(SamplerPatch::LfoShape shape, QColor color, QWidget* parent)
    : QWidget(parent), shape_(shape), color_(color) {
    // Mouse events pass to whatever lies beneath, so the preview does not block a control or card
    // under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LfoPreview::setShape(SamplerPatch::LfoShape shape) {
    shape_ = shape;
    update();
}

// Samples about one value per pixel, but at least 41 in all, so a narrow preview still shows its
// shape.
std::vector<double> LfoPreview::values(SamplerPatch::LfoShape shape, double width) {
    using Shape = SamplerPatch::LfoShape;
    const int n = std::max(int(width), 40);
    // Sample and hold draws a new value every eighth of the width, rounded down: at 100 steps,
    // every 12.
    const int step = n < 9 ? 1 : n / 8;
    std::uint64_t state = 7;
    double held = 0;
    std::vector<double> out;
    out.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        // The fraction of `2 * t` runs through 0 to 1 twice. At the last point it is back at 0, so
        // a saw ends on -1.
        const double phase = 2 * t - std::floor(2 * t);
        double v = 0;
        switch (shape) {
        case Shape::sine: v = std::sin(2 * M_PI * phase); break;
        case Shape::tri: v = 1 - 4 * std::abs(phase - 0.5); break;
        case Shape::saw: v = 2 * phase - 1; break;
        case Shape::square: v = phase < 0.5 ? 1 : -1; break;
        case Shape::sh:
            if (i % step == 0) {
                // The unsigned product wraps by definition, and `state` starts afresh in each
                // call, which keeps the pattern the same from one repaint to the next.
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                // The top 53 bits fit a double exactly; scaled by 2^-53 they lie from 0 to just
                // below 1, then from -1 to just below 1.
                held = double(state >> 11) * 0x1.0p-53 * 2 - 1;
            }
            v = held;
            break;
        }
        out.push_back(v);
    }
    return out;
}

void LfoPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width(), H = height();
    painter.fillRect(QRectF(0, H / 2, W, 0.5), samplercards::hairline());
    const auto v = values(shape_, W);
    QPainterPath path;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Full swing takes 0.4 of the height either way, leaving a tenth free above and below.
        // `values` returns at least 41 entries, so the divisor is never 0.
        const QPointF at(W * double(i) / double(v.size() - 1), H / 2 - 0.4 * H * v[i]);
        if (i == 0) path.moveTo(at);
        else path.lineTo(at);
    }
    QPen pen(color_, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(path, pen);
}

} // namespace quorl::studio
