/*
 * Draws an envelope as a curve with three draggable corners and four readouts, and turns drags
 * into new envelopes. A press grabs the nearest corner and keeps a copy of the envelope; each move
 * recomputes from that copy and reports through change_, and the release calls commit_. The drag
 * does not write envelope_, so the curve follows only when the owner answers with setEnvelope.
 */
#include "studio/ui/sampler/modules/EnvelopeEditor.h"

#include "studio/ui/sampler/modules/SamplerDrawing.h"

#include "studio/ui/controls/knob/SamplerFormat.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

EnvelopeEditor::EnvelopeEditor(Envelope envelope, QColor color, std::function<void(Envelope)> change,
                               std::function<void()> commit, QWidget* parent)
    : QWidget(parent), envelope_(envelope), color_(color), change_(std::move(change)), commit_(std::move(commit)) {
    setToolTip("Drag the corners: attack, decay and sustain, release");
    setMinimumSize(60, 40);
}

// May be called in the middle of a drag: the grabbed corner and its starting envelope stay as they
// are. change_ is not called, so feeding a change back does not loop.
void EnvelopeEditor::setEnvelope(Envelope envelope) {
    envelope_ = envelope;
    update();
}

QSizeF EnvelopeEditor::canvasSize() const {
    return QSizeF(width(), std::max(0, height() - samplercards::readoutHeight));
}

double EnvelopeEditor::timeWidth(double seconds, double width) {
    // A time that is not a number draws as none, like a negative one.
    const double c = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 10.0) : (seconds > 0 ? 10.0 : 0.0);
    // The square root gives short times more room: at width 300, 0.1 s takes 8.4 points, 2.5 s
    // takes 42 and the limit of 10 s takes 84.
    return 0.28 * width * std::sqrt(c / 10.0);
}

EnvelopeEditor::Corners EnvelopeEditor::corners(QSizeF size, const Envelope& e) {
    using samplercards::margin;
    const double W = size.width(), H = size.height();
    const double sustain = std::isfinite(e.sustain) ? std::clamp(e.sustain, 0.0, 1.0) : 1.0;
    Corners c;
    c.attack = {margin + timeWidth(e.attack, W), margin};
    c.decay = {c.attack.x() + timeWidth(e.decay, W), margin + (H - 2 * margin) * (1 - sustain)};
    // Sustain has no length in time, so it gets a fixed 12 % of the width. With the three times at
    // 28 % each at most, the release corner lies no further than 96 % of the width past the left
    // margin.
    c.sustainEnd = {c.decay.x() + 0.12 * W, c.decay.y()};
    c.release = {c.sustainEnd.x() + timeWidth(e.release, W), H - margin};
    return c;
}

EnvelopeEditor::Corner EnvelopeEditor::nearest(const Corners& c, QPointF at) {
    const auto distance = [at](QPointF p) { return std::hypot(p.x() - at.x(), p.y() - at.y()); };
    // Strict comparisons settle ties: attack wins over decay, and either wins over release.
    // Distance has no limit, so a press anywhere grabs a corner.
    Corner chosen = distance(c.decay) < distance(c.attack) ? Corner::decay : Corner::attack;
    const double best = chosen == Corner::decay ? distance(c.decay) : distance(c.attack);
    if (distance(c.release) < best) chosen = Corner::release;
    return chosen;
}

EnvelopeEditor::Envelope EnvelopeEditor::dragged(Corner corner, const Envelope& start, QSizeF size,
                                                 QPointF translation) {
    const double W = size.width(), H = size.height();
    const double u = std::max(0.28 * W, 1.0);
    const auto time = [&](double s) {
        const double e = std::max(timeWidth(s, W) + translation.x(), 0.0);
        // The inverse of timeWidth: at width 300 a start of 2.5 s is 42 points; 21 points to the
        // right make 63 of 84, and 10 × 0.75² is 5.625 s.
        return std::min(10.0 * (e / u) * (e / u), 10.0);
    };
    Envelope out = start;
    switch (corner) {
    case Corner::attack: out.attack = time(start.attack); break;
    case Corner::decay: {
        out.decay = time(start.decay);
        // Moving down raises y and so lowers the sustain. The divisor is at least 1, which avoids
        // dividing by zero on a flat canvas.
        const double sustain = start.sustain - translation.y() / std::max(H - 2 * samplercards::margin, 1.0);
        out.sustain = std::isfinite(sustain) ? std::clamp(sustain, 0.0, 1.0) : 1.0;
        break;
    }
    // Unlike attack and decay, a dragged release stops at 1 ms instead of 0.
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

void EnvelopeEditor::dragChanged(QPointF location, QPointF translation) {
    const QSizeF size = canvasSize();
    if (!grabbed_) {
        // grabbed_ and start_ are set and cleared together, which the dereference below relies on.
        // The location counts only on this first call; later translations are measured from the
        // press, so dragging past a limit and back loses nothing.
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
    dragChanged(pressAt_, {});
}

void EnvelopeEditor::mouseMoveEvent(QMouseEvent* event) {
    if (!grabbed_ || !(event->buttons() & Qt::LeftButton)) return;
    dragChanged(pressAt_, event->position() - pressAt_);
}

void EnvelopeEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool wasGrabbed = grabbed_.has_value();
    // Cleared before commit_ runs, so the callback finds no drag in progress. A click without a
    // move commits too, as the press has already grabbed a corner.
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
    // The control point lies straight below the attack corner at sustain height, so the curve
    // falls steeply and then levels off. The release bends the same way.
    outline.quadTo(QPointF(c.attack.x(), c.decay.y()), c.decay);
    outline.lineTo(c.sustainEnd);
    outline.quadTo(QPointF(c.sustainEnd.x(), H - margin), c.release);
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
    // Each text gets a quarter of the row: at a width of 240 the cells start at 0, 60, 120 and
    // 180.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QRectF cell(row.left() + row.width() * double(i) / 4, row.top(), row.width() / 4, row.height());
        painter.drawText(cell, int(places[i] | Qt::AlignVCenter), texts[i]);
    }
}

} // namespace quorl::studio
