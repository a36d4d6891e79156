/*
 * Draws the mark from a fixed polygon and a tilted ellipse, both given as fractions of the
 * square's side, so it fits any widget size. The polygon becomes one cached path in unit
 * coordinates, and the painter's transform enlarges it at each paint. Colours are fetched at paint
 * time, so a repaint is enough to follow a theme switch.
 */
#include "studio/ui/transport/BrandMark.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/controls/support/Colors.h"

namespace quorl::studio {

// The points start at the top centre and run clockwise on screen, from 0.08 to 0.92 on both axes,
// which leaves a margin of 0.08 around the shape. The first point isn't repeated at the end.
const std::array<BrandMarkShape::Point, 132> BrandMarkShape::body = {{
    {0.5000, 0.0800}, {0.5200, 0.0800}, {0.5401, 0.0801}, {0.5603, 0.0803},
    {0.5808, 0.0807}, {0.6016, 0.0814}, {0.6226, 0.0826}, {0.6439, 0.0843},
    {0.6654, 0.0868}, {0.6872, 0.0901}, {0.7090, 0.0946}, {0.7307, 0.1004},
    {0.7522, 0.1076}, {0.7731, 0.1165}, {0.7932, 0.1271}, {0.8123, 0.1396},
    {0.8299, 0.1540}, {0.8460, 0.1701}, {0.8604, 0.1877}, {0.8729, 0.2068},
    {0.8835, 0.2269}, {0.8924, 0.2478}, {0.8996, 0.2693}, {0.9054, 0.2910},
    {0.9099, 0.3128}, {0.9132, 0.3346}, {0.9157, 0.3561}, {0.9174, 0.3774},
    {0.9186, 0.3984}, {0.9193, 0.4192}, {0.9197, 0.4397}, {0.9199, 0.4599},
    {0.9200, 0.4800}, {0.9200, 0.5000}, {0.9200, 0.5200}, {0.9199, 0.5401},
    {0.9197, 0.5604}, {0.9194, 0.5808}, {0.9187, 0.6016}, {0.9178, 0.6227},
    {0.9167, 0.6442}, {0.9154, 0.6663}, {0.9144, 0.6893}, {0.9140, 0.7134},
    {0.9143, 0.7392}, {0.9152, 0.7668}, {0.9157, 0.7960}, {0.9139, 0.8255},
    {0.9080, 0.8535}, {0.8961, 0.8777}, {0.8777, 0.8961}, {0.8535, 0.9080},
    {0.8255, 0.9139}, {0.7960, 0.9157}, {0.7668, 0.9152}, {0.7392, 0.9143},
    {0.7134, 0.9140}, {0.6893, 0.9144}, {0.6663, 0.9154}, {0.6442, 0.9167},
    {0.6227, 0.9178}, {0.6016, 0.9187}, {0.5808, 0.9194}, {0.5604, 0.9197},
    {0.5401, 0.9199}, {0.5200, 0.9200}, {0.5000, 0.9200}, {0.4800, 0.9200},
    {0.4599, 0.9199}, {0.4397, 0.9197}, {0.4192, 0.9193}, {0.3984, 0.9186},
    {0.3774, 0.9174}, {0.3561, 0.9157}, {0.3346, 0.9132}, {0.3128, 0.9099},
    {0.2910, 0.9054}, {0.2693, 0.8996}, {0.2478, 0.8924}, {0.2269, 0.8835},
    {0.2068, 0.8729}, {0.1877, 0.8604}, {0.1701, 0.8460}, {0.1540, 0.8299},
    {0.1396, 0.8123}, {0.1271, 0.7932}, {0.1165, 0.7731}, {0.1076, 0.7522},
    {0.1004, 0.7307}, {0.0946, 0.7090}, {0.0901, 0.6872}, {0.0868, 0.6654},
    {0.0843, 0.6439}, {0.0826, 0.6226}, {0.0814, 0.6016}, {0.0807, 0.5808},
    {0.0803, 0.5603}, {0.0801, 0.5401}, {0.0800, 0.5200}, {0.0800, 0.5000},
    {0.0800, 0.4800}, {0.0801, 0.4599}, {0.0803, 0.4397}, {0.0807, 0.4192},
    {0.0814, 0.3984}, {0.0826, 0.3774}, {0.0843, 0.3561}, {0.0868, 0.3346},
    {0.0901, 0.3128}, {0.0946, 0.2910}, {0.1004, 0.2693}, {0.1076, 0.2478},
    {0.1165, 0.2269}, {0.1271, 0.2068}, {0.1396, 0.1877}, {0.1540, 0.1701},
    {0.1701, 0.1540}, {0.1877, 0.1396}, {0.2068, 0.1271}, {0.2269, 0.1165},
    {0.2478, 0.1076}, {0.2693, 0.1004}, {0.2910, 0.0946}, {0.3128, 0.0901},
    {0.3346, 0.0868}, {0.3561, 0.0843}, {0.3774, 0.0826}, {0.3984, 0.0814},
    {0.4192, 0.0807}, {0.4397, 0.0803}, {0.4599, 0.0801}, {0.4800, 0.0800},
}};

const QPainterPath& BrandMarkShape::path() {
    static const QPainterPath outline = [] {
        QPainterPath p;
        p.moveTo(body[0].x, body[0].y);
        for (std::size_t i = 1; i < body.size(); ++i) p.lineTo(body[i].x, body[i].y);
        // Adds the last edge, from (0.48, 0.08) back to (0.50, 0.08).
        p.closeSubpath();
        return p;
    }();
    return outline;
}

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
    // Nothing is filled behind the mark, so what lies under the widget shows around the outline.
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QString());
    setFixedSize(18, 18);
}

// Only an exact match falls back to graphite; an accent that differs from silver by a single step
// is still used.
std::uint32_t BrandMark::ellipseColor(std::uint32_t accent, std::uint32_t silver, std::uint32_t graphite) {
    // The roles are sRGB numbers already; equal roles would hide the ellipse.
    return accent == silver ? graphite : accent;
}

void BrandMark::paintEvent(QPaintEvent*) {
    const auto& c = themeColorsFor(*this);
    const auto rgb = [](const QColor& color) { return std::uint32_t(color.rgb() & 0xFFFFFFu); };
    const double w = width(), h = height(), side = std::min(w, h);
    // Centres the largest square that fits: a 30 by 18 area would give side 18 and an origin of
    // (6, 0).
    const QPointF origin((w - side) / 2, (h - side) / 2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.save();
    painter.translate(origin);
    // The path lives in the unit square, so one scale by the side brings it to size; at 18 its
    // edges lie at 1.44 and 16.56.
    painter.scale(side, side);
    painter.setBrush(c.silver);
    painter.drawPath(BrandMarkShape::path());
    painter.restore();
    // restore has dropped the scale, so from here lengths are multiplied by side and the origin is
    // added again. At side 18 the ellipse's centre is about (5.1, 14.1), with radii of 3.3 and
    // 0.9.
    painter.translate(origin.x() + 0.2857 * side, origin.y() + 0.7828 * side);
    // rotate takes degrees: -1.238 radians is about -70.95, which turns anticlockwise on screen
    // because y points down. It must follow the translate, so that the ellipse turns about its own
    // centre.
    painter.rotate(-1.2383111042899768 * 180.0 / 3.14159265358979323846);
    painter.setBrush(paletteColor(ellipseColor(rgb(c.accent), rgb(c.silver), rgb(c.graphite))));
    painter.drawEllipse(QPointF(0, 0), 0.1845 * side, 0.0507 * side);
}

} // namespace quorl::studio
