/*
 * Builds the compressor and limiter editors from shared helpers: a header, a row of live views
 * over the device's display block, and sections of controls. The views draw through
 * DynamicsDrawing or, for the compressor's curve, through CompressorEditor::transfer. That curve
 * depends on parameters as well as live values, so reread follows the control's refreshed signal
 * and installs a new draw function when threshold, ratio or effective knee change. Each new
 * function brings an empty TransferLayer, in which transfer keeps the costly still part as an
 * image between paints.
 */
#include "studio/ui/devices/dynamics/DynamicsEditors.h"

#include "studio/model/text/Localized.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/dynamics/DynamicsDrawing.h"
#include "studio/ui/devices/kit/FormatFixed.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorl::studio {

namespace dynamicseditors {

QString text(const char* t) { return QString::fromStdString(localized(t)); }

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

struct Cell {
    enum Kind { knob, toggle, choice } kind;
    const char* key;
    const char* title; // null: the parameter's own
    std::vector<QString> names;
};

StockSection* section(StockControl& control, const char* title, const std::vector<Cell>& cells) {
    // The tint is read once, when the section is built.
    const QColor tint = ThemeColors::current().accent;
    auto* content = new QWidget;
    auto* layout = new StockCellsLayout(content);
    for (const Cell& cell : cells) {
        const std::optional<QString> given =
            cell.title != nullptr ? std::optional<QString>(text(cell.title)) : std::nullopt;
        QWidget* w = nullptr;
        switch (cell.kind) {
        case Cell::knob: w = new StockKnob(control, cell.key, given, 34, tint, content); break;
        case Cell::toggle: w = new StockSwitch(control, cell.key, given, content); break;
        case Cell::choice: w = new StockChoice(control, cell.key, given, cell.names, content); break;
        }
        layout->addWidget(w);
    }
    return new StockSection(text(title), content);
}

// The header, the live row and the sections below one another.
void stack(QWidget* editor, QWidget* header, QHBoxLayout* live, const std::vector<StockSection*>& sections,
           QWidget* below = nullptr) {
    // The live row has the column's only stretch, so extra height goes to the pictures. The
    // sections' top margin is 0 because the live row already leaves 12 below itself.
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    live->setContentsMargins(12, 12, 12, 12);
    live->setSpacing(10);
    column->addLayout(live, 1);
    auto* rowHost = new QWidget(editor);
    auto* row = new StockRowLayout(10, rowHost);
    row->setContentsMargins(12, 0, 12, 12);
    for (StockSection* s : sections) row->addWidget(s);
    column->addWidget(rowHost);
    if (below != nullptr) column->addWidget(below);
}

} // namespace dynamicseditors

using dynamicseditors::text;

// ---------------------------------------------------------------- compressor

const std::vector<QString>& CompressorEditor::characters() {
    // effectiveKnee relies on these positions, 1 for Opto and 2 for Glue, so a new order would
    // move its knee limits to other names. The texts are localized once, on the first call.
    static const std::vector<QString> list{text("Clean"), text("Opto"), text("Glue"), text("Punch")};
    return list;
}

double CompressorEditor::effectiveKnee(int character, double knee) {
    // Two characters have a smallest knee: with the knob at 3 dB, Glue uses 6 and Opto 10, while
    // wider settings pass unchanged. Other values, including the -1 reread passes for a non-finite
    // character, keep the knob's knee.
    if (character == 2) return std::max(knee, 6.0);
    if (character == 1) return std::max(knee, 10.0);
    return knee;
}

double CompressorEditor::output(double x, double t, double r, double w) {
    // Levels are in dB: input x, threshold t, ratio r and knee width w; d is the input's height
    // above the threshold.
    const double d = x - t;
    // Inside the knee a parabola joins the two straight parts without a step. With t = -20, r = 4
    // and w = 10, x = -15 gives -15 - 0.75 * 100 / 20 = -18.75, the same as -20 + 5 / 4 on the
    // straight part; at x = -25 the added term is 0. The w > 0 test keeps a hard knee from
    // dividing by zero.
    if (w > 0 && 2 * std::abs(d) <= w) return x + (1 / r - 1) * (d + w / 2) * (d + w / 2) / (2 * w);
    return d <= 0 ? x : t + d / r;
}

TransferGeometry CompressorEditor::transferGeometry(const std::vector<float>& values, const QRectF& rect,
                                                    double threshold, double ratio, double knee) {
    TransferGeometry g;
    g.plot = rect.adjusted(14, 14, -14, -14);
    const QRectF& p = g.plot;
    // Both axes span -60 to 0 dB. py pins outputs above 0 to the top edge and those below -60, or
    // NaN, to the bottom, so the curve stays inside the plot.
    const auto px = [&](double x) { return p.left() + (x + 60) / 60 * p.width(); };
    const auto py = [&](double y) { return p.bottom() - p.height() * (y >= -60 ? (std::min(y, 0.0) + 60) / 60 : 0.0); };
    // The same six levels serve both axes; transfer walks gridX and gridY with one index, so they
    // must stay equally long.
    for (double level = -60; level <= 0; level += 12) {
        g.gridX.push_back(px(level));
        g.gridY.push_back(py(level));
    }
    g.thresholdX = px(threshold);
    for (int i = 0; i <= 120; ++i) {
        const double x = -60 + 0.5 * i;
        g.curve.emplace_back(px(x), py(output(x, threshold, ratio, knee)));
    }
    // The dot uses the reduction the device reports, not the curve, so it can stand off the curve:
    // input -12 with a reduction of -4 sits at -16. An input of -60 or less, a NaN, or the -120 of
    // a missing value gives no dot.
    const double input = DynamicsDrawing::at(values, DynamicsDrawing::inputIndex);
    if (input > -60)
        g.live = QPointF(px(input), py(input + DynamicsDrawing::at(values, DynamicsDrawing::reductionIndex)));
    return g;
}

// Paints the still picture, from the layer's image where possible, then the live dot. The image is
// checked against rect, scale and colours but not against threshold, ratio or knee: a caller that
// changes those must pass an empty layer, as reread does, or the old curve stays on screen.
void CompressorEditor::transfer(QPainter& painter, const std::vector<float>& values, const QRectF& rect,
                                double threshold, double ratio, double knee, TransferLayer* layer) {
    const auto& c = ThemeColors::current();
    const auto g = transferGeometry(values, rect, threshold, ratio, knee);
    // Nothing in here may depend on the live values, since the result can be reused for many
    // frames.
    auto still = [&](QPainter& p) {
        const QColor grid = dynamicseditors::faded(c.hairlineBase, DynamicsDrawing::gridOpacity(c, false));
        for (std::size_t i = 0; i < g.gridX.size(); ++i) {
            fillBanded(p, QRectF(g.gridX[i], g.plot.top(), 1, g.plot.height()), grid);
            p.fillRect(QRectF(g.plot.left(), g.gridY[i], g.plot.width(), 1), grid);
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        // The diagonal marks output equal to input, so the curve's distance below it is the gain
        // reduction.
        QPen diagonal(dynamicseditors::faded(c.hairlineBase, DynamicsDrawing::gridOpacity(c, true)), 1);
        diagonal.setDashPattern({3, 3});
        p.setPen(diagonal);
        p.drawLine(g.plot.bottomLeft(), g.plot.topRight());
        fillBanded(p, QRectF(g.thresholdX, g.plot.top(), 1, g.plot.height()), dynamicseditors::faded(c.accent, 0.25));
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(g.curve.data(), int(g.curve.size()));
    };
    painter.save();
    const QTransform device = painter.deviceTransform();
    // An unscaled blit fits a painter that is at most moved and scaled; under rotation or shear
    // the picture is drawn directly.
    if (layer == nullptr || device.type() > QTransform::TxScale) {
        still(painter);
    } else {
        // The dashed diagonal and the wide curve are antialiased strokes that cost far more
        // than their pixels: they are drawn once into device pixels, then blitted unscaled.
        const double k = device.m11();
        const QRectF pixels = device.mapRect(rect);
        const QRect area = pixels.toAlignedRect();
        if (layer->image.isNull() || layer->rect != pixels || layer->pixelsPerPoint != k ||
            layer->hairline != c.hairlineBase.rgba() || layer->accent != c.accent.rgba() || layer->dark != c.isDark) {
            layer->rect = pixels;
            layer->pixelsPerPoint = k;
            layer->hairline = c.hairlineBase.rgba();
            layer->accent = c.accent.rgba();
            layer->dark = c.isDark;
            // An empty rect still gets one pixel, because a 0 by 0 image is null and cannot be
            // painted on. The fill is needed since a new QImage starts with undefined pixels.
            layer->image = QImage(area.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            layer->image.fill(Qt::transparent);
            QPainter p(&layer->image);
            // Points go through the device transform first and are then shifted, so the area's
            // corner lands on image pixel (0, 0).
            p.translate(-area.topLeft());
            p.setTransform(device, true);
            still(p);
        }
        // At the image's own pixel ratio the painter draws it one image pixel per device pixel.
        layer->image.setDevicePixelRatio(k);
        // drawImage takes the painter's own coordinates, so the pixel corner is mapped back: at a
        // scale of 2 with no offset, pixel 41 becomes 20.5.
        painter.drawImage(device.inverted().map(QPointF(area.topLeft())), layer->image);
    }
    if (g.live) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.silver);
        painter.drawEllipse(*g.live, 4.5, 4.5);
    }
    painter.restore();
}

CompressorEditor::CompressorEditor(Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase(QStringLiteral("Quorl Compressor"), session, std::move(processorID), parent) {
    using dynamicseditors::Cell;
    StockControl& bound = control();
    header_ = new StockHeader(QStringLiteral("Quorl Compressor"), session, this->processorID(), false, std::nullopt,
                              {new StockSegments(bound, "character", characters())}, this);
    const auto& idle = DynamicsDrawing::idle();
    // This view gets no draw function here; the reread at the end of the constructor supplies it,
    // so that call must come after this line.
    transfer_ = new StockLiveView(session, this->processorID(), DynamicsDrawing::blockLength, idle, {}, 96, this);
    // The graph and the GR meter share a range of 24 dB, so a given reduction reaches the same
    // fraction of both.
    reduction_ = new StockLiveView(
        session, this->processorID(), DynamicsDrawing::blockLength, idle,
        [](QPainter& p, const std::vector<float>& v, const QRectF& r) { DynamicsDrawing::reduction(p, v, r, 24); }, 96,
        this);
    meters_ = new StockLiveView(
        session, this->processorID(), DynamicsDrawing::blockLength, idle,
        [](QPainter& p, const std::vector<float>& v, const QRectF& r) { DynamicsDrawing::meters(p, v, r, 24); }, 96,
        this);
    meters_->setFixedWidth(150);
    reduction_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* live = new QHBoxLayout;
    live->addWidget(transfer_);
    live->addWidget(reduction_, 1);
    live->addWidget(meters_);
    sections_ = {
        dynamicseditors::section(bound, "Compression",
                                 {{Cell::knob, "threshold", nullptr, {}}, {Cell::knob, "ratio", nullptr, {}},
                                  {Cell::knob, "knee", nullptr, {}}}),
        dynamicseditors::section(bound, "Timing",
                                 {{Cell::knob, "attack", nullptr, {}}, {Cell::knob, "release", nullptr, {}},
                                  {Cell::toggle, "autorelease", "Auto", {}}, {Cell::toggle, "lookahead", "Look-ahead", {}}}),
        dynamicseditors::section(bound, "Sidechain",
                                 {{Cell::choice, "detector", nullptr, {text("Peak"), text("RMS")}},
                                  {Cell::choice, "source", "Key", {text("Input"), text("External")}},
                                  {Cell::knob, "schpf", "High Pass", {}}}),
        dynamicseditors::section(bound, "Output",
                                 {{Cell::knob, "makeup", nullptr, {}}, {Cell::toggle, "automakeup", "Auto", {}},
                                  {Cell::knob, "mix", nullptr, {}}, {Cell::knob, "output", nullptr, {}}}),
    };
    dynamicseditors::stack(this, header_, live, sections_);
    connect(&bound, &StockControl::refreshed, this, &CompressorEditor::reread);
    reread();
}

void CompressorEditor::reread() {
    const StockControl& bound = control();
    const double character = bound.value("character");
    const int whole = std::isfinite(character) ? int(std::lround(character)) : -1;
    const double threshold = bound.value("threshold");
    // A ratio below 1 counts as 1, a straight line, which also keeps a ratio of 0 from dividing by
    // zero in output.
    const double ratio = std::max(bound.value("ratio"), 1.0);
    const double knee = effectiveKnee(whole, bound.value("knee"));
    // The effective knee is compared, so moving the knob from 2 to 5 under Glue, which gives 6
    // both times, keeps the drawing and its filled layer. So does turning an unrelated control.
    if (threshold == threshold_ && ratio == ratio_ && knee == knee_) return;
    threshold_ = threshold;
    ratio_ = ratio;
    knee_ = knee;
    // A new drawing for new settings, so its layer starts empty.
    transfer_->setDraw([threshold, ratio, knee, layer = std::make_shared<TransferLayer>()](
                           QPainter& p, const std::vector<float>& v, const QRectF& r) {
        transfer(p, v, r, threshold, ratio, knee, layer.get());
    });
}

void CompressorEditor::resizeEvent(QResizeEvent* event) {
    StockEditorBase::resizeEvent(event);
    // The curve keeps a square: as wide as the row is tall.
    const int side = std::max(transfer_->height(), transfer_->minimumSizeHint().height());
    // A new fixed width makes the layout run again, so it is set just when the side differs.
    if (transfer_->width() != side) transfer_->setFixedWidth(side);
}

std::vector<std::string> CompressorEditor::keys() const {
    // One key for each control the constructor builds, the header's segments included.
    return {"character", "threshold", "ratio",   "knee",       "attack", "release", "autorelease", "lookahead",
            "detector",  "source",    "schpf",   "makeup",     "automakeup", "mix", "output"};
}

// ---------------------------------------------------------------- limiter

QString LimiterEditor::note(double ceiling) {
    return text("True peak: nothing passes ") + QString::fromStdString(formatFixed(ceiling, 1)) +
           text(" dBTP, inter-sample peaks included. Look-ahead 2.6 ms (compensated).");
}

LimiterEditor::LimiterEditor(Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase(QStringLiteral("Quorl Limiter"), session, std::move(processorID), parent) {
    using dynamicseditors::Cell;
    StockControl& bound = control();
    header_ = new StockHeader(QStringLiteral("Quorl Limiter"), session, this->processorID(), false, std::nullopt,
                              {new StockSegments(bound, "style", {text("Transparent"), text("Warm")})}, this);
    const auto& idle = DynamicsDrawing::idle();
    // Both limiter views use 12 dB, half the compressor's range, so the same reduction shows twice
    // as deep.
    reduction_ = new StockLiveView(
        session, this->processorID(), DynamicsDrawing::blockLength, idle,
        [](QPainter& p, const std::vector<float>& v, const QRectF& r) { DynamicsDrawing::reduction(p, v, r, 12); }, 96,
        this);
    meters_ = new StockLiveView(
        session, this->processorID(), DynamicsDrawing::blockLength, idle,
        [](QPainter& p, const std::vector<float>& v, const QRectF& r) { DynamicsDrawing::meters(p, v, r, 12); }, 96,
        this);
    meters_->setFixedWidth(150);
    reduction_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* live = new QHBoxLayout;
    live->addWidget(reduction_, 1);
    live->addWidget(meters_);
    sections_ = {
        dynamicseditors::section(bound, "Drive", {{Cell::knob, "input", nullptr, {}}, {Cell::knob, "ceiling", nullptr, {}}}),
        dynamicseditors::section(bound, "Release",
                                 {{Cell::knob, "release", nullptr, {}}, {Cell::toggle, "autorelease", "Auto", {}}}),
        dynamicseditors::section(bound, "Stereo · Output",
                                 {{Cell::knob, "link", "Link", {}}, {Cell::knob, "output", nullptr, {}}}),
    };
    auto* noteHost = new QWidget(this);
    auto* noteRow = new QHBoxLayout(noteHost);
    noteRow->setContentsMargins(12, 0, 12, 12);
    note_ = new QLabel(noteHost);
    note_->setTextFormat(Qt::PlainText);
    note_->setFont(controlFont(10.5));
    QPalette palette = note_->palette();
    palette.setColor(QPalette::WindowText, ThemeColors::current().dim);
    note_->setPalette(palette);
    noteRow->addWidget(note_, 1);
    dynamicseditors::stack(this, header_, live, sections_, noteHost);
    // Runs once below as well as on each refresh, or the note would stay empty until the first
    // one.
    const auto follow = [this] { note_->setText(note(control().value("ceiling"))); };
    connect(&bound, &StockControl::refreshed, this, follow);
    follow();
}

std::vector<std::string> LimiterEditor::keys() const {
    return {"style", "input", "ceiling", "release", "autorelease", "link", "output"};
}

} // namespace quorl::studio
