/*
 * Builds an instrument editor that sets two pictures, a computed fold curve and a live
 * oscilloscope, above two rows of controls. Scope::geometry and FoldCurve::points turn numbers
 * into points without a painter; Scope::draw and FoldCurveView::paintEvent then paint them. A
 * StockLiveView feeds the scope with runs of samples, while the fold curve reads its three
 * parameters from the shared StockControl and repaints on its refreshed signal. The editor's
 * constructor creates pictures and controls first and hands them to assemble last.
 */
#include "studio/ui/devices/character/TovinEditor.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/TracedStrokes.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quorl::studio {

Scope::Trace Scope::geometry(const std::vector<float>& values, const QRectF& bounds) {
    Trace trace;
    const QRectF r = bounds.adjusted(12, 12, -12, -12);
    trace.centreLine = QRectF(r.left(), r.center().y(), r.width(), 1);
    const std::size_t n = values.size();
    // The x positions divide by half - 1, so half must be at least 2; a shorter block still gets
    // its centre line.
    if (n < 4) return trace;
    const std::size_t half = n / 2;
    std::size_t j = 0;
    // Starting at a rising crossing keeps a steady tone from jumping sideways between blocks. The
    // search ends at half so that enough samples remain after j; with no crossing the trace starts
    // at the first sample.
    for (std::size_t i = 1; i < half; ++i)
        if (values[i - 1] < 0 && values[i] >= 0) {
            j = i;
            break;
        }
    // The floor keeps near silence small: a peak of 0.01 is divided by 0.05 and reaches a fifth of
    // the full swing, and an all-zero block draws flat instead of dividing by zero. The peak is
    // taken over the whole block, not just the drawn half.
    double scale = 0.05;
    for (const float v : values)
        if (std::isfinite(v)) scale = std::max(scale, double(std::abs(v)));
    trace.points.reserve(half);
    for (std::size_t k = 0; k < half; ++k) {
        const float v = values[std::min(j + k, n - 1)];
        const double sample = std::isfinite(v) ? double(v) : 0.0;
        trace.points.emplace_back(r.left() + double(k) / double(half - 1) * r.width(),
                                  r.center().y() - 0.45 * r.height() * sample / scale);
    }
    return trace;
}

void Scope::draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values, const QRectF& bounds) {
    const Trace trace = geometry(values, bounds);
    QColor line = colors.hairlineBase;
    line.setAlphaF(colors.isDark ? 0.07f : 0.09f);
    painter.fillRect(trace.centreLine, line);
    if (trace.points.size() < 2) return;
    // The trace runs left to right: traced by columns, not stroked as a wide antialiased path.
    // One overlay serves every scope: pictures paint one at a time, on the main thread.
    static TracedStrokes strokes;
    strokes.begin(painter, bounds);
    strokes.stroke(trace.points.data(), int(trace.points.size()), 1.6, colors.accent);
    strokes.finish();
}

std::vector<QPointF> FoldCurve::points(double order, double timbre, double symmetry, QSizeF size) {
    const QRectF q(12, 28, size.width() - 24, size.height() - 40);
    const double gain = 9 * timbre + 1;
    std::vector<QPointF> out;
    out.reserve(steps + 1);
    for (int i = 0; i <= steps; ++i) {
        const double f = double(i) / steps;
        const double phase = 2 * std::numbers::pi * f;
        const double s = std::sin(phase);
        const double frac = f - std::floor(f);
        // A triangle in step with the sine: 0 at f = 0, 1 at 0.25, -1 at 0.75. At f = 1 frac wraps
        // to 0, so the curve ends where it began. The next line blends from pure sine (order 0) to
        // pure triangle (order 1).
        const double t = frac < 0.25 ? 4 * frac : frac < 0.75 ? 2 - 4 * frac : 4 * frac - 4;
        const double x = s + order * (t - s);
        // The minus sign turns the curve upright, as y grows downwards on screen. With symmetry 0
        // and timbre 0 the crest x = 1 gives sin(-π/2) = -1, the top of the swing; with timbre 1
        // the gain is 10 and the crest gives sin(-5π) = 0, folded back to the centre.
        const double y = std::sin((symmetry + gain * x) * (-std::numbers::pi / 2));
        out.emplace_back(q.left() + f * q.width(), q.center().y() + 0.45 * q.height() * y);
    }
    return out;
}

// The control is held by reference and read again in each paint, so it must outlive the view.
FoldCurveView::FoldCurveView(StockControl& control, QWidget* parent) : QWidget(parent), control_(control) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(&control_, &StockControl::refreshed, this, qOverload<>(&QWidget::update));
    setAccessibleName(tr("Fold curve"));
}

QSize FoldCurveView::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(260), m.pixels(120)};
}

void FoldCurveView::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawing now uses unscaled units: at a scale of 2 a widget 520 pixels wide is laid out as
    // 260, so FoldCurve's fixed margins grow with the interface.
    painter.scale(s, s);
    const QSizeF size(width() / s, height() / s);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(QPointF(0, 0), size), 5, 5);
    painter.fillPath(ground, colors.surface);
    // Fractions of the percent parameters; a value that is not a number draws as 0.
    auto fraction = [this](const char* key) {
        const double v = control_.value(key) / 100;
        return std::isfinite(v) ? v : 0.0;
    };
    const auto points = FoldCurve::points(fraction("order"), fraction("timbre"), fraction("symmetry"), size);
    painter.setPen(QPen(colors.accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points.data(), int(points.size()));
    painter.setFont(controlFont(9.5, QFont::Black));
    painter.setPen(colors.dim);
    painter.drawText(QRectF(0, 0, 60, 28), Qt::AlignCenter, tr("FOLD"));
}

std::vector<std::string> TovinEditor::keys() const {
    // These match the constructor's controls one for one; nothing ties the two lists together, so
    // they are kept in step by hand.
    return {"voicemode", "volume", "ratio",  "modshape", "index", "am",    "order",     "timbre",
            "symmetry",  "lpgmode", "ping",  "response", "resonance", "brightness", "attack", "decay",
            "sustain",   "release", "envtimbre", "envindex", "randomrate", "randomtimbre", "randompitch",
            "voices",    "glide",   "velocity"};
}

TovinEditor::TovinEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Tovin", session, std::move(processorID), parent) {
    // The processorID parameter has been moved into the base by now, so the body asks
    // this->processorID() instead.
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
    auto* scope = new StockLiveView(session, this->processorID(), count, std::nullopt, {}, 96);
    scope->setDraw([scope](QPainter& painter, const std::vector<float>& values, const QRectF& bounds) {
        Scope::draw(painter, themeColorsFor(*scope), values, bounds);
    });
    auto* pictures = new QWidget;
    auto* side = new QHBoxLayout(pictures);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(10);
    fold_ = new FoldCurveView(c);
    side->addWidget(fold_);
    side->addWidget(scope, 1);
    QWidget* first = row(
        {new StockSection(tr("Modulator"), cells({knob("ratio"), knob("modshape", tr("Shape")), knob("index"),
                                                  knob("am", tr("AM"))})),
         new StockSection(tr("Principal \u00B7 Folder"), cells({knob("order"), knob("timbre"), knob("symmetry")})),
         new StockSection(tr("Low-Pass Gate"),
                          cells({new StockChoice(c, "lpgmode", std::nullopt, {tr("Low Pass"), tr("Amplifier"), tr("Combo")}),
                                 new StockSwitch(c, "ping"), knob("response"), knob("resonance"), knob("brightness")}))});
    QWidget* second = row(
        {new StockSection(tr("Function"), cells({knob("attack"), knob("decay"), knob("sustain"), knob("release"),
                                                 knob("envtimbre", tr("\u2192 Timbre")), knob("envindex", tr("\u2192 Index"))})),
         new StockSection(tr("Random"), cells({knob("randomrate", tr("Rate")), knob("randomtimbre", tr("\u2192 Timbre")),
                                               knob("randompitch", tr("\u2192 Pitch"))})),
         new StockSection(tr("Voice"), cells({knob("voices"), knob("glide"), knob("velocity")}))});
    assemble({pictures, QMargins(12, 12, 12, 0), 120, std::nullopt},
             {{first, QMargins(12, 12, 12, 12)}, {second, QMargins(12, 0, 12, 12)}}, QString(),
             {new StockSegments(c, "voicemode", {tr("Poly"), tr("Mono"), tr("Legato")}), new StockInlineKnob(c, "volume")},
             true, tr("west coast"));
}

} // namespace quorl::studio
