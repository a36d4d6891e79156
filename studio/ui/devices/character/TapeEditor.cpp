/*
 * Draws a tape machine with two turning reels and two level meters, and builds the editor's
 * controls around it. The view's callback adds the current time to the values, and geometry turns
 * both into shapes through needleAngle and reelAngle. draw then paints in two layers: the parts
 * that depend only on size and theme come from a cached image, and the spokes, hubs and needles
 * are painted afresh on top. That split holds only as long as nothing taken from the values is
 * drawn into the cached part.
 */
#include "studio/ui/devices/character/TapeEditor.h"

#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::studio {

namespace tapepicture {

double finiteOr(float value, double fallback) { return std::isfinite(value) ? double(value) : fallback; }

// An angle of 0 points straight up and positive angles turn clockwise, because y grows downwards;
// 90 degrees points right.
QPointF along(QPointF from, double length, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return from + QPointF(length * std::sin(a), -length * std::cos(a));
}

// The clock's nanoseconds as seconds.
double seconds() { return double(MediaClock::now()()) / 1e9; }

} // namespace tapepicture

// Maps a meter scale of -20 to 3, whose 0 sits at -18 dBFS, onto -50 to 50 degrees. At -18 dBFS
// the result is 20 * 100 / 23 - 50, about 37 degrees; from -15 dBFS upwards the needle stays at
// 50.
double TapeDrawing::needleAngle(double dBFS) {
    const double v = dBFS + 18;
    if (!(v >= -20)) return -50; // below the scale, or not a number
    return (std::min(v, 3.0) + 20) * 100.0 / 23.0 - 50;
}

// The result is in radians. Each step doubles the rate: step 0 gives half a turn a second, 1 a
// full turn and 2 two turns. The wow phase adds a sway of at most 0.02 of a turn, about 7 degrees,
// to either side.
double TapeDrawing::reelAngle(double speedStep, double wowPhase, double seconds) {
    // Held to the device's steps so a stray value cannot spin the reels at an absurd rate.
    const double step = std::clamp(speedStep, 0.0, 2.0);
    return 2 * std::numbers::pi * (0.02 * std::sin(2 * std::numbers::pi * wowPhase) + 0.5 * std::exp2(step) * seconds);
}

TapeDrawing::Picture TapeDrawing::geometry(const std::vector<float>& values, const QRectF& r, double seconds) {
    Picture p;
    if (values.size() < count) return p;
    p.drawn = true;
    // The 328 taken off the width is a margin of 14, the 300 that the meters occupy on the right,
    // and a gap of 14 between them.
    const QRectF a(r.left() + 14, r.top() + 14, r.width() - 328, r.height() - 28);
    // The reel centres stand half the width apart, so a radius of at most 0.2 of it leaves a tenth
    // of the width between the rims.
    const double radius = std::min(0.2 * a.width(), 0.42 * a.height());
    // The fallbacks stand for step 1 and no wow, so a bad value cannot carry not-a-number into the
    // spoke positions.
    const double theta =
        reelAngle(tapepicture::finiteOr(values[2], 1), tapepicture::finiteOr(values[3], 0), seconds);
    // The share of each reel's radius that is filled with tape. These are constants, so the packs
    // keep their size while the reels turn.
    const double packs[2] = {0.82, 0.55};
    for (int i = 0; i < 2; ++i) {
        Reel& reel = p.reels[std::size_t(i)];
        reel.centre = QPointF(a.left() + (i == 0 ? 0.25 : 0.75) * a.width(), a.center().y() - 6);
        reel.radius = radius;
        reel.pack = packs[i] * radius;
        for (int s = 0; s < 3; ++s) {
            // Three spokes a third of a turn apart. Both reels use the same theta and so turn
            // together.
            const double angle = theta + s * 2 * std::numbers::pi / 3;
            reel.spokeEnds[std::size_t(s)] =
                reel.centre + QPointF(0.32 * radius * std::cos(angle), 0.32 * radius * std::sin(angle));
        }
    }
    const QPointF left = p.reels[0].centre, right = p.reels[1].centre;
    // The tape's lowest line. The reel centres are raised by 6, so it runs 10 below the rims.
    const double g = a.center().y() + radius + 4;
    // The tape leaves the left edge of the left pack and ends at the right edge of the right one,
    // so 0.82 here and 0.55 below must match the pack sizes above.
    p.tapeStart = QPointF(left.x() - 0.82 * radius, left.y());
    p.tapeLow = QPointF(a.center().x(), g);
    p.tapeEnd = QPointF(right.x() + 0.55 * radius, right.y());
    // The two middle control points lie level with tapeLow on either side of it, which makes the
    // two curves join there without a kink.
    p.tapeControls = {QPointF(left.x() - radius, g), QPointF(a.center().x() - 40, g), QPointF(a.center().x() + 40, g),
                      QPointF(right.x() + radius, g)};
    p.head = QRectF(a.center().x() - 14, g - 2, 28, 12);

    const QRectF m(r.right() - 300, r.top() + 14, 286, r.height() - 28);
    for (int i = 0; i < 2; ++i) {
        Meter& meter = p.meters[std::size_t(i)];
        // Each meter takes half the width less 4, which leaves a gap of 8: from 286 units come two
        // bodies 139 wide, the second starting 147 to the right of the first.
        meter.body = QRectF(m.left() + (m.width() / 2 + 4) * i, m.top(), m.width() / 2 - 4, m.height());
        meter.pivot = QPointF(meter.body.center().x(), meter.body.bottom() - 14);
        // The limit of 0.46 of the width keeps the needle inside the body: at 50 degrees it
        // reaches about 0.35 of the width sideways, less than half.
        meter.length = std::min(0.7 * meter.body.height(), 0.46 * meter.body.width());
        for (int v = -20; v <= 3; ++v) {
            // Leaves ticks at -20, -15, -10, -5 and 0, then at 1, 2 and 3.
            if (!(v > 0 || v % 5 == 0)) continue;
            // Taking 18 off cancels the 18 that needleAngle adds, so ticks and needle share one
            // scale.
            const double angle = needleAngle(v - 18.0);
            meter.ticks.emplace_back(tapepicture::along(meter.pivot, 0.86 * meter.length, angle),
                                     tapepicture::along(meter.pivot, 0.98 * meter.length, angle));
            // Kept parallel to ticks, as draw reads both with the same index.
            meter.hot.push_back(v > 0);
        }
        // The fallback of -120 lies far below the scale, so the needle rests at its left stop.
        meter.angle = needleAngle(tapepicture::finiteOr(values[std::size_t(i)], -120));
        meter.needle = QLineF(meter.pivot, tapepicture::along(meter.pivot, meter.length, meter.angle));
        meter.labelAt = QPointF(meter.body.left() + 10, meter.body.top() + 8);
    }
    return p;
}

void TapeDrawing::draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                       const QRectF& bounds, double seconds) {
    const Picture p = geometry(values, bounds, seconds);
    if (!p.drawn) return;
    QColor outline = colors.hairlineBase;
    outline.setAlphaF(colors.isDark ? 0.13f : 0.16f);
    const QString labels[2] = {QStringLiteral("IN"), QStringLiteral("OUT")};
    // Everything but the spokes, the hubs over them and the needles stays while the size and
    // the theme do: drawn once into device pixels, then blitted.
    auto still = [&](QPainter& layer) {
        // This closure's output is kept between paints. Something that changes with the values
        // would appear frozen here, and a further colour has to join the cache key below.
        layer.setRenderHint(QPainter::Antialiasing);
        for (const Reel& reel : p.reels) {
            layer.setPen(QPen(outline, 1));
            layer.setBrush(colors.well);
            layer.drawEllipse(reel.centre, reel.radius, reel.radius);
            layer.setPen(Qt::NoPen);
            layer.setBrush(colors.raisedHigh);
            layer.drawEllipse(reel.centre, reel.pack, reel.pack);
        }
        QPainterPath tape(p.tapeStart);
        tape.cubicTo(p.tapeControls[0], p.tapeControls[1], p.tapeLow);
        tape.cubicTo(p.tapeControls[2], p.tapeControls[3], p.tapeEnd);
        layer.setPen(QPen(colors.muted, 2));
        layer.setBrush(Qt::NoBrush);
        layer.drawPath(tape);
        layer.setPen(Qt::NoPen);
        layer.setBrush(colors.silver);
        layer.drawRoundedRect(p.head, 2, 2);
        layer.setFont(controlFont(9.5, QFont::DemiBold));
        const double ascent = QFontMetricsF(layer.font()).ascent();
        for (std::size_t i = 0; i < p.meters.size(); ++i) {
            const Meter& meter = p.meters[i];
            layer.setPen(Qt::NoPen);
            layer.setBrush(colors.well);
            layer.drawRoundedRect(meter.body, 5, 5);
            for (std::size_t t = 0; t < meter.ticks.size(); ++t) {
                layer.setPen(meter.hot[t] ? QPen(colors.clip, 2.5) : QPen(colors.dim, 1.2));
                layer.drawLine(meter.ticks[t]);
            }
            layer.setPen(colors.dim);
            layer.drawText(meter.labelAt + QPointF(0, ascent), labels[i]);
        }
    };
    const QTransform device = painter.deviceTransform();
    // A rotated or sheared painter does not map the bounds to an upright pixel rectangle, so the
    // picture is drawn directly instead of through the image.
    if (device.type() > QTransform::TxScale) {
        still(painter);
    } else {
        // One layer serves every view: pictures paint one at a time, on the main thread.
        struct Layer {
            QImage image;
            QRectF pixels;
            // The colours that the closure uses, kept to notice a change of theme.
            QRgb well = 0, raised = 0, hairline = 0, muted = 0, silver = 0, dim = 0, clip = 0;
            bool dark = true;
        };
        static Layer cached;
        // The exact rectangle is what gets compared, so even a shift by part of a pixel redraws
        // the image; area rounds it outwards to whole pixels.
        const QRectF pixels = device.mapRect(bounds);
        const QRect area = pixels.toAlignedRect();
        const Layer key{QImage(), pixels, colors.well.rgba(), colors.raisedHigh.rgba(), colors.hairlineBase.rgba(),
                        colors.muted.rgba(), colors.silver.rgba(), colors.dim.rgba(), colors.clip.rgba(), colors.isDark};
        // The null test covers the first paint. A view with other pixels or colours fails the
        // comparison and replaces the image.
        const bool same = !cached.image.isNull() && cached.pixels == key.pixels && cached.well == key.well &&
                          cached.raised == key.raised && cached.hairline == key.hairline && cached.muted == key.muted &&
                          cached.silver == key.silver && cached.dim == key.dim && cached.clip == key.clip &&
                          cached.dark == key.dark;
        if (!same) {
            cached = key;
            // At least one pixel each way, because an image of size zero is null and cannot be
            // painted on.
            cached.image = QImage(area.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            cached.image.fill(Qt::transparent);
            QPainter layer(&cached.image);
            layer.translate(-area.topLeft());
            // Combined with the translation already set: points go through the device transform
            // first and are then moved so that the area's corner lands on the image's origin.
            layer.setTransform(device, true);
            still(layer);
        }
        // The target is mapped back to the painter's own coordinates, so each image pixel falls on
        // the device pixel it was drawn for.
        drawImageBanded(painter, device.inverted().mapRect(QRectF(area)), cached.image, QRectF(cached.image.rect()));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Reel& reel : p.reels) {
        QPen spoke(colors.accent, 5);
        spoke.setCapStyle(Qt::RoundCap);
        painter.setPen(spoke);
        for (const QPointF& end : reel.spokeEnds) painter.drawLine(reel.centre, end);
        // The hub goes over the inner ends of the spokes and hides where they meet.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.graphite);
        painter.drawEllipse(reel.centre, 6, 6);
    }
    painter.setPen(QPen(colors.accent, 2));
    for (const Meter& meter : p.meters) painter.drawLine(meter.needle);
    painter.restore();
}

// Each key listed here is bound to one control in the constructor below.
std::vector<std::string> TapeEditor::keys() const {
    return {"speed", "drive", "bias", "bump", "age", "hiss", "wow", "flutter", "width", "mix", "output"};
}

TapeEditor::TapeEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Quorl Tape", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
    // The starting values put both needles at their left stop, with speed step 1 and no wow. The
    // reels therefore turn once a second in this state.
    auto* view = new StockLiveView(session, this->processorID(), TapeDrawing::count,
                                   std::vector<float>{-120, -120, 1, 0}, {}, 96);
    view->setDraw([view](QPainter& painter, const std::vector<float>& values, const QRectF& bounds) {
        TapeDrawing::draw(painter, themeColorsFor(*view), values, bounds, tapepicture::seconds());
    });
    QWidget* sections = row({new StockSection(tr("Machine"), cells({knob("drive"), knob("bias")})),
                             new StockSection(tr("Tone"), cells({knob("bump", tr("Head Bump")), knob("age"), knob("hiss")})),
                             new StockSection(tr("Motion"), cells({knob("wow"), knob("flutter")})),
                             new StockSection(tr("Output"), cells({knob("width"), knob("mix"), knob("output")}))});
    assemble({view, QMargins(12, 12, 12, 12), 96, std::nullopt}, {{sections, QMargins(12, 0, 12, 12)}}, QString(),
             {new StockSegments(c, "speed", {tr("7.5 ips"), tr("15 ips"), tr("30 ips")})});
}

} // namespace quorl::studio
