#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace quorl::studio {

struct ThemeColors;

// The live drawings the compressor and the limiter share, over the devices' 259-float display
// block: 256 gain-reduction values (dB, oldest first), the latest reduction, the input peak
// and the output peak (dBFS). Each drawing is a pure geometry function and a painter over it;
// a block shorter than a drawing needs reads the missing values as silence.
namespace DynamicsDrawing {

constexpr std::size_t historyLength = 256;
constexpr std::size_t blockLength = 259;
constexpr std::size_t reductionIndex = 256, inputIndex = 257, outputIndex = 258;

// No reduction, 0 dB of gain reduction, silent input and output: what the views show before
// the device has published anything.
const std::vector<float>& idle();

// A scale line: its y and its label.
struct ScaleLine {
    double y;
    QString label;
};

struct ReductionGeometry {
    QRectF plot;
    std::vector<ScaleLine> scale;
    std::vector<QPointF> points; // one per history value
};
ReductionGeometry reductionGeometry(const std::vector<float>& values, const QRectF& rect, double range);
void reduction(QPainter& painter, const std::vector<float>& values, const QRectF& rect, double range);

enum class BarColour { accent, clip, amber, green };
struct MeterColumn {
    QString name;
    QRectF track;
    QRectF bar;
    BarColour colour;
    QString text;
};
// "IN", "GR" and "OUT".
std::vector<MeterColumn> meterColumns(const std::vector<float>& values, const QRectF& rect, double reductionRange);
void meters(QPainter& painter, const std::vector<float>& values, const QRectF& rect, double reductionRange);
// A level's bar colour: clip above -1 dB, amber above -9, else green.
BarColour levelColour(double level);
// A level's or reduction's text: "–" at or below -100 dB, else one decimal.
QString levelText(double value);

// The value at `index`, silence (-120 dB) for a level past the end, 0 for a reduction.
float at(const std::vector<float>& values, std::size_t index);
// Fills at the given opacity of `hairlineBase` for grid lines (dark 0.07, light 0.09).
double gridOpacity(const ThemeColors& colours, bool strong);

} // namespace DynamicsDrawing

} // namespace quorl::studio
