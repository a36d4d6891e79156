/*
 * Does the arithmetic and wording behind the editor's displays without painting: patch graph
 * geometry and hit tests, pad and envelope mapping, number texts, spectrum bands and readouts. A
 * VardelGeometry is fixed by a size and a zoom, then answers in view coordinates against whatever
 * patch it is handed. Some functions are two halves of one mapping and must change together, such
 * as center with fractions, and the envelope layout with the limits on dragged times.
 * SpectrumBands prepares its window and bin ranges once and reuses them for each block. Many entry
 * points clamp or replace values that are out of range or not finite, since their results become
 * indexes, positions and text.
 */
#include "studio/ui/devices/mavil/live/MavilLiveMath.h"

#include "core/stretch/RealFft.h"
#include "studio/ui/devices/kit/FormatFixed.h"

#include <QCoreApplication>
#include <QLineF>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace quorl::studio::mavil {

namespace live_math_detail {

// std::clamp hands NaN back unchanged, so it is turned into 0 first; infinities end at 0 or 1.
double clamp01(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// These are free functions without a QObject, so the translation context is named explicitly.
// Texts are looked up under this exact name.
QString tr(const char* text) { return QCoreApplication::translate("Mavil2Editor", text); }

QString letter(int k) { return QString(QChar(operatorLetters[std::size_t(std::clamp(k, 0, 5))])); }

} // namespace live_math_detail

using namespace live_math_detail;

// ---------------------------------------------------------------- graph

VardelGeometry::VardelGeometry(QSizeF size, double zoom) : z_(zoom) {
    const double w = size.width(), h = size.height();
    // Nodes shrink in small views but not below 0.6 of full size. At zoom 1, 560 × 300 gives a
    // radius of 22, while 280 × 150 would give 0.5, is held at 0.6 and gives 13.2.
    const double s = std::clamp(std::min(h / 300.0, w / 560.0), 0.6, 1.0);
    r_ = 22 * z_ * s;
    // The stage follows the height so a very wide view does not stretch the graph: at zoom 1, 1200
    // × 300 gets a centred stage of 780. It never exceeds the view's width.
    const double stageWidth = std::min(std::max(2.6 * h, 420 * z_), w);
    stage_ = QRectF(w / 2 - stageWidth / 2, 0, stageWidth, h);
    // The inset includes the radius because area_ bounds the centres of nodes, whose circles must
    // stay inside the stage.
    area_ = stage_.adjusted(10 * z_ + r_, 14 * z_ + r_, -(10 * z_ + r_), -(14 * z_ + r_));
}

QRectF VardelGeometry::outRect() const {
    return {stage_.right() - 64 * z_, stage_.center().y() - 34 * z_, 52 * z_, 68 * z_};
}

QPointF VardelGeometry::inlet() const {
    const QRectF box = outRect();
    return {box.left(), box.center().y()};
}

QPointF VardelGeometry::center(const VardelPatch& patch, int k, const std::optional<GraphDrag>& drag) const {
    // The dragged node follows the pointer only once the drag counts as moved, so a plain click
    // does not shift it.
    if (drag && drag->node == k && drag->moved) return drag->point;
    const QPointF at = patch.layout[std::size_t(std::clamp(k, 0, 5))];
    // The 70 points kept free on the right make room for the output box: a node at x = 1 ends 80
    // points from the stage's right edge and the box begins at 64. fractions() undoes this mapping
    // and must use the same 70.
    return {area_.left() + at.x() * (area_.width() - 70 * z_), area_.top() + at.y() * area_.height()};
}

std::pair<QPointF, QPointF> VardelGeometry::edge(const VardelPatch& patch, int k, int t) const {
    const QPointF p = center(patch, k);
    const QPointF q = t == int(outputIndex) ? inlet() : center(patch, t);
    // Two nodes on the same spot would give a length of 0; the minimum of 1 avoids dividing by it.
    const double d = std::max(QLineF(p, q).length(), 1.0);
    const QPointF u = (q - p) / d;
    const double gap = r_ + 4 * z_;
    // Both ends stop just outside the node circles, except that a cable to the output runs right
    // up to the inlet.
    return {p + u * gap, t == int(outputIndex) ? q : q - u * gap};
}

// Where circles overlap the lowest index wins. Operators that are switched off can be hit too.
std::optional<int> VardelGeometry::nodeAt(const VardelPatch& patch, QPointF point) const {
    for (int k = 0; k < 6; ++k)
        if (QLineF(center(patch, k), point).length() <= r_ + 4 * z_) return k;
    return std::nullopt;
}

bool VardelGeometry::outHit(QPointF point) const {
    // Six points beyond the box at any zoom.
    return outRect().adjusted(-6, -6, 6, 6).contains(point);
}

std::optional<int> VardelGeometry::targetAt(const VardelPatch& patch, QPointF point) const {
    // The output box is tested first, so it wins where a node's hit circle overlaps it.
    if (outHit(point)) return int(outputIndex);
    return nodeAt(patch, point);
}

QPointF cablePoint(QPointF s, QPointF e, double t) {
    // Both control points sit at the middle x, each at the height of its own end, so the cable
    // leaves and arrives horizontally. From (0, 0) to (100, 40), t = 0.25 gives about (29.7, 6.3)
    // and t = 0.5 the midpoint (50, 20).
    const double mx = (s.x() + e.x()) / 2;
    const QPointF c1(mx, s.y()), c2(mx, e.y());
    const double u = 1 - t;
    return s * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + e * (t * t * t);
}

std::optional<Cable> VardelGeometry::cableAt(const VardelPatch& patch, QPointF point) const {
    double best = 7 * z_;
    std::optional<Cable> found;
    auto sample = [&](int from, int to, Cable cable) {
        const auto [s, e] = edge(patch, from, to);
        // Measures the distance to 25 points along the curve rather than to the curve itself. best
        // starts at the reach of 7 points and shrinks with each hit, so the closest cable wins and
        // a tie keeps the earlier one.
        for (int k = 0; k <= 24; ++k) {
            const double d = QLineF(cablePoint(s, e, k / 24.0), point).length();
            if (d < best) {
                best = d;
                found = cable;
            }
        }
    };
    for (int i = 0; i < 6; ++i) {
        if (!patch.on[std::size_t(i)]) continue;
        // Rows of pm are targets and columns are sources, so the curve runs from j to i while the
        // cable is recorded as {i, j}. Feedback, where j equals i, has no cable to hit.
        for (int j = 0; j < 6; ++j)
            if (j != i && patch.on[std::size_t(j)] && patch.pm[std::size_t(i)][std::size_t(j)] > 0) sample(j, i, {i, j});
        if (patch.out[std::size_t(i)] > 0) sample(i, int(outputIndex), {i, int(outputIndex)});
    }
    return found;
}

QPointF VardelGeometry::fractions(QPointF point) const {
    const double width = area_.width() - 70 * z_;
    // Under one unit of width the division would blow up, so the bare offset is clamped instead.
    // With a usable width of 426, a point 213 from the left gives 0.5.
    const double fx = width < 1 ? point.x() - area_.left() : (point.x() - area_.left()) / width;
    const double fy = area_.height() < 1 ? point.y() - area_.top() : (point.y() - area_.top()) / area_.height();
    return {clamp01(fx), clamp01(fy)};
}

int wholePercent(double amount) {
    // Amounts are stored as percent / 100, so 29 % comes back as 0.28999…: the nudge lets a
    // stored whole percentage read as itself while real fractions are still cut.
    if (!std::isfinite(amount)) return 0;
    // The nudge points away from zero because trunc cuts towards it: 0.29 * 100 is
    // 28.999999999999996 in doubles and still reads 29, while 0.295 also reads 29.
    return int(std::trunc(amount * 100 + (amount >= 0 ? 1e-9 : -1e-9)));
}

QString describe(const VardelPatch& patch) {
    QStringList parts;
    for (int i = 0; i < 6; ++i) {
        const auto si = std::size_t(i);
        if (!patch.on[si]) continue;
        for (int j = 0; j < 6; ++j) {
            const auto sj = std::size_t(j);
            const double a = patch.pm[si][sj];
            // Written as !(a > 0) so that NaN is skipped along with zero and negative amounts.
            if (!patch.on[sj] || !(a > 0)) continue;
            const QString amount = QString::number(wholePercent(a)) + QLatin1Char('%');
            if (j == i) parts << letter(i) + tr(" feeds back ") + amount;
            else parts << letter(j) + tr(" modulates ") + letter(i) + QLatin1Char(' ') + amount;
        }
        if (patch.out[si] > 0)
            parts << letter(i) + tr(" to the output ") + QString::number(wholePercent(patch.out[si])) + QLatin1Char('%');
    }
    const QString list = parts.isEmpty() ? tr("Nothing patched.") : parts.join(QStringLiteral(", "));
    return tr("Vardel: operator ") + letter(patch.selected) + tr(" selected. ") + list;
}

double wheelAmount(double current, double delta, bool precise) {
    if (!std::isfinite(current)) current = 0;
    if (!std::isfinite(delta)) delta = 0;
    // The floor of 0.01 means scrolling cannot bring an amount to 0, at which cableAt and describe
    // would no longer see the cable. From 0.5, a delta of 2 gives 0.58, or 0.508 when precise.
    return std::clamp(current + delta * (precise ? 0.004 : 0.04), 0.01, 1.0);
}

// ---------------------------------------------------------------- pad

QPointF place(QPointF point, QSizeF size) {
    // A side shorter than one unit is not divided by; the raw coordinate is clamped instead.
    const double fx = size.width() >= 1 ? point.x() / size.width() : point.x();
    const double fy = size.height() >= 1 ? point.y() / size.height() : point.y();
    return {clamp01(fx), clamp01(fy)};
}

QString padLabel(QPointF position, const std::vector<std::string>& names) {
    QStringList shown;
    for (const auto& name : names) shown << QString::fromStdString(name);
    auto percent = [](double v) { return QString::number(wholePercent(v)); };
    return tr("Explore pad: ") + percent(position.x()) + tr("% across, ") + percent(position.y()) +
           tr("% down, between ") + shown.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------- envelope

EnvelopeShapeValues heldShape(EnvelopeShapeValues shape) {
    shape.count = std::clamp(shape.count, 0, 6);
    shape.sustain = std::clamp(shape.sustain, 0, 6);
    shape.loop = std::clamp(shape.loop, 0, 6);
    shape.op = std::clamp(shape.op, 0, 5);
    return shape;
}

EnvelopeLayout envelopeLayout(const EnvelopeShapeValues& given, QSizeF size, double z) {
    const EnvelopeShapeValues shape = heldShape(given);
    EnvelopeLayout out;
    out.plot = QRectF(QPointF(0, 0), size).adjusted(14 * z, 16 * z, -14 * z, -16 * z);
    // Widths follow the square root of the time, so short stages stay visible: 400 ms is twice as
    // wide as 100 ms, not four times. The floor also replaces times that are not finite and keeps
    // the total above 0.
    auto weight = [](double ms, double floor) { return std::sqrt(std::isfinite(ms) ? std::max(ms, floor) : floor); };
    double total = 0;
    for (int i = 0; i < shape.count; ++i) total += weight(shape.times[std::size_t(i)], 0.5);
    const double hold = shape.sustain >= 1 ? std::sqrt(300.0) : 0.0;
    total += hold + weight(shape.release, 1);
    // Two stages of 100 and 400 ms, a sustain and a 900 ms release weigh 10 + 20 + 17.32 + 30 =
    // 77.32. A plot 773.2 wide then has a scale of 10, with points at 0, 100 and 300 and the
    // release starting at 473.2.
    out.scale = out.plot.width() / total;
    out.points.reserve(std::size_t(shape.count) + 1);
    out.points.emplace_back(out.plot.left(), out.plot.bottom());
    double x = out.plot.left();
    for (int i = 0; i < shape.count; ++i) {
        x += out.scale * weight(shape.times[std::size_t(i)], 0.5);
        const double level = shape.levels[std::size_t(i)];
        out.points.emplace_back(x, out.plot.bottom() - (std::isfinite(level) ? level : 0) * out.plot.height());
    }
    const QPointF last = out.points.back();
    // points[0] is the starting corner, so points[i] is the end of stage i counted from 1, and
    // sustain can index it directly. A sustain beyond the last stage uses the last point.
    const double y = shape.sustain >= 1 ? out.points[std::size_t(std::min(shape.sustain, shape.count))].y() : last.y();
    out.releaseStart = QPointF(last.x() + hold * out.scale, y);
    out.releaseEnd = QPointF(out.plot.right(), out.plot.bottom());
    return out;
}

// Expects t from 0 to 1; outside it pow can return NaN. Positive c rises early and negative c
// late: at t = 0.5, c = 0.2 gives 0.75 and c = -0.2 gives 0.25. Close to 0 the curve is a straight
// line.
double envelopeEase(double t, double c) {
    if (c > 0.001) return 1 - std::pow(1 - t, 5 * c + 1);
    if (c < -0.001) return std::pow(t, 1 - 5 * c);
    return t;
}

std::string envelopeTime(double ms) {
    if (ms < 1000) return formatFixed(ms, 0) + " ms";
    return formatFixed(ms / 1000, 2) + " s";
}

// The fraction is cut before the range test, so 5.9 is stage 5 and 6.0 is none. Only -1 to 5 and
// 99 pass.
std::optional<int> liveStage(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(double(value));
    if (whole == 99) return 99;
    if (whole < -1 || whole > 5) return std::nullopt;
    return int(whole);
}

// Dragging left lengthens the release, doubling it every 60 points: from 200 ms, dx = -60 at zoom
// 1 gives 400. The lower limit matches the 1 ms floor in envelopeLayout.
double releaseDragTime(double start, double dx, double z) {
    return std::clamp(start * std::exp2(dx / (-60 * z)), 1.0, 20000.0);
}
// The mirror of the release: dragging right lengthens. The lower limit matches the 0.5 ms floor of
// the layout.
double stageDragTime(double start, double dx, double z) {
    return std::clamp(start * std::exp2(dx / (60 * z)), 0.5, 20000.0);
}
// Screen y grows downwards, so a negative dy raises the level; the plot's full height is worth 1.
double stageDragLevel(double start, double dy, double plotHeight) {
    return clamp01(start - dy / (plotHeight > 0 ? plotHeight : 1));
}
// One whole unit of curve takes 100 points of travel: from 0, dragging up 50 at zoom 1 gives 0.5.
double stageDragCurve(double start, double dy, double z) {
    const double c = start - dy / (100 * z);
    return std::isnan(c) ? 0.0 : std::clamp(c, -1.0, 1.0);
}

// ---------------------------------------------------------------- texts

std::string coordinate(double value) {
    if (!std::isfinite(value)) value = 0;
    std::array<char, 64> buffer{};
    char* first = buffer.data();
    char* last = first + buffer.size();
    // Tiny values switch to an exponent so they do not become long rows of zeros: 0.00005 reads
    // "5e-05", while 3 reads "3.0".
    if (value != 0 && std::abs(value) < 1e-4) {
        const auto done = std::to_chars(first, last, value, std::chars_format::scientific);
        return std::string(first, done.ptr);
    }
    const auto done = std::to_chars(first, last, value, std::chars_format::fixed);
    std::string text(first, done.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

QString displayHint(const QString& view, int selected, double stages) {
    if (view == QLatin1String("Envelope")) {
        const double rounded = std::isfinite(stages) ? std::round(stages) : 0;
        return tr("Op ") + letter(selected) + tr(" \u00B7 ") + QString::number(qint64(rounded)) +
               tr(" stages \u00B7 drag a point, Alt for its curve");
    }
    if (view == QLatin1String("Spectrum")) return tr("harmonics over time \u00B7 newest in front");
    if (view == QLatin1String("Scope")) return tr("the output, two cycles");
    // Any name not matched above gets the patching hint.
    return tr("drag a node onto another to patch \u00B7 scroll a cable \u00B7 Alt-click to cut");
}

// ---------------------------------------------------------------- spectrum

SpectrumBands::SpectrumBands()
    : fft_(std::make_unique<stretch::RealFft>(points)), hann_(points), windowed_(points), bins_(points / 2 + 1) {
    // The full, denormalised window: periodic over 2048 points, so a sine on a bin reads 0 dB
    // and its neighbours exactly half (−6.02 dB).
    for (std::size_t n = 0; n < points; ++n)
        hann_[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(n) / double(points)));
    for (std::size_t b = 0; b < count; ++b) {
        const double lo = 40 * std::pow(450.0, double(b) / double(count));
        const double hi = 40 * std::pow(450.0, double(b + 1) / double(count));
        // A bin is 48000 / 2048 = 23.4 Hz wide, so the frequencies hold for audio at 48 kHz.
        // Starting at 1 leaves out the constant offset in bin 0.
        const int first = std::max(1, int(lo * double(points) / 48000.0));
        // last is never below first, so no band is empty. Low bands are narrower than a bin and
        // share one: band 0, 40 to 42.6 Hz, covers only bin 1.
        const int last = std::clamp(int(hi * double(points) / 48000.0), first, 1023);
        ranges_[b] = {first, last};
    }
}

SpectrumBands::~SpectrumBands() = default;

void SpectrumBands::bands(const float* samples, float* out) {
    // One NaN or infinity would spread through the transform into every bin, so such samples
    // become 0. windowed_ and bins_ are members reused by each call, so one object cannot serve
    // two calls at once.
    for (std::size_t n = 0; n < points; ++n) windowed_[n] = (std::isfinite(samples[n]) ? samples[n] : 0.0f) * hann_[n];
    fft_->forward(windowed_.data(), bins_.data());
    for (std::size_t b = 0; b < count; ++b) {
        float peak = 0;
        // With this window a full-scale sine on a bin reaches 2048 / 4 = 512, which the division
        // brings to 1. Taking the peak rather than a sum keeps wide high bands from reading louder
        // just for holding more bins.
        for (int k = ranges_[b].first; k <= ranges_[b].second; ++k) peak = std::max(peak, std::abs(bins_[std::size_t(k)]) / 512.0f);
        // The floor avoids log10 of 0; it amounts to -180 dB, which the next step clamps to 0.
        // There -84 dB maps to 0, -42 to 0.5 and 0 dB to 1.
        const double db = 20 * std::log10(std::max(double(peak), 1e-9));
        out[b] = float(std::clamp((db + 84) / 84, 0.0, 1.0));
    }
}

// ---------------------------------------------------------------- readouts

float holdPeak(float held, float peak) {
    // Each call lowers the held value by about 0.72 dB, roughly 43 dB a second at 60 calls, so the
    // speed of the fall depends on the caller's rate. A louder finite peak takes over at once.
    const float falling = held * 0.92f;
    return std::isfinite(peak) && peak > falling ? peak : falling;
}

ReadoutTexts readouts(float voices, float load, float held) {
    ReadoutTexts out;
    const double v = std::isfinite(voices) ? std::clamp(double(voices), 0.0, 999.0) : 0.0;
    const double cpu = std::isfinite(load) ? std::clamp(double(load) * 100, 0.0, 999.0) : 0.0;
    // Values up to 0.00001, which is -100 dB, become -120 instead of minus infinity, so the level
    // stays finite for the bar. The text below tests for -100 and shows those as minus infinity.
    out.level = std::isfinite(held) && held > 0.00001f ? 20 * std::log10(double(held)) : -120.0;
    out.voices = QString::number(qint64(v));
    out.cpu = QString::fromStdString(formatFixed(cpu, 0)) + QLatin1Char('%');
    out.out = out.level > -100 ? QString::fromStdString(formatFixed(out.level, 1)) + QStringLiteral(" dB")
                               : QStringLiteral("\u2212\u221E");
    // The output level is left out of the spoken text, so the accessible name does not change with
    // every step of the falling peak.
    out.spoken = tr("Voices ") + out.voices + tr(", CPU ") + QString::number(qint64(cpu)) + tr(" percent");
    return out;
}

} // namespace quorl::studio::mavil
