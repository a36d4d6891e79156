#include "studio/ui/devices/character/TapeEditor.h"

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

QPointF along(QPointF from, double length, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return from + QPointF(length * std::sin(a), -length * std::cos(a));
}

double seconds() { return double(MediaClock::now()()) / 1e9; }

} // namespace tapepicture

double TapeDrawing::needleAngle(double dBFS) {
    const double v = dBFS + 18;
    if (!(v >= -20)) return -50; // below the scale, or not a number
    return (std::min(v, 3.0) + 20) * 100.0 / 23.0 - 50;
}

double TapeDrawing::reelAngle(double speedStep, double wowPhase, double seconds) {
    // Held to the device's steps so a stray value cannot spin the reels at an absurd rate.
    const double step = std::clamp(speedStep, 0.0, 2.0);
    return 2 * std::numbers::pi * (0.02 * std::sin(2 * std::numbers::pi * wowPhase) + 0.5 * std::exp2(step) * seconds);
}

TapeDrawing::Picture TapeDrawing::geometry(const std::vector<float>& values, const QRectF& r, double seconds) {
    Picture p;
    if (values.size() < count) return p;
    p.drawn = true;
    const QRectF a(r.left() + 14, r.top() + 14, r.width() - 328, r.height() - 28);
    const double radius = std::min(0.2 * a.width(), 0.42 * a.height());
    const double theta =
        reelAngle(tapepicture::finiteOr(values[2], 1), tapepicture::finiteOr(values[3], 0), seconds);
    const double packs[2] = {0.82, 0.55};
    for (int i = 0; i < 2; ++i) {
        Reel& reel = p.reels[std::size_t(i)];
        reel.centre = QPointF(a.left() + (i == 0 ? 0.25 : 0.75) * a.width(), a.center().y() - 6);
        reel.radius = radius;
        reel.pack = packs[i] * radius;
        for (int s = 0; s < 3; ++s) {
            const double angle = theta + s * 2 * std::numbers::pi / 3;
            reel.spokeEnds[std::size_t(s)] =
                reel.centre + QPointF(0.32 * radius * std::cos(angle), 0.32 * radius * std::sin(angle));
        }
    }
    const QPointF left = p.reels[0].centre, right = p.reels[1].centre;
    const double g = a.center().y() + radius + 4;
    p.tapeStart = QPointF(left.x() - 0.82 * radius, left.y());
    p.tapeLow = QPointF(a.center().x(), g);
    p.tapeEnd = QPointF(right.x() + 0.55 * radius, right.y());
    p.tapeControls = {QPointF(left.x() - radius, g), QPointF(a.center().x() - 40, g), QPointF(a.center().x() + 40, g),
                      QPointF(right.x() + radius, g)};
    p.head = QRectF(a.center().x() - 14, g - 2, 28, 12);

    const QRectF m(r.right() - 300, r.top() + 14, 286, r.height() - 28);
    for (int i = 0; i < 2; ++i) {
        Meter& meter = p.meters[std::size_t(i)];
        meter.body = QRectF(m.left() + (m.width() / 2 + 4) * i, m.top(), m.width() / 2 - 4, m.height());
        meter.pivot = QPointF(meter.body.center().x(), meter.body.bottom() - 14);
        meter.length = std::min(0.7 * meter.body.height(), 0.46 * meter.body.width());
        for (int v = -20; v <= 3; ++v) {
            if (!(v > 0 || v % 5 == 0)) continue;
            const double angle = needleAngle(v - 18.0);
            meter.ticks.emplace_back(tapepicture::along(meter.pivot, 0.86 * meter.length, angle),
                                     tapepicture::along(meter.pivot, 0.98 * meter.length, angle));
            meter.hot.push_back(v > 0);
        }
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
    for (const Reel& reel : p.reels) {
        painter.setPen(QPen(outline, 1));
        painter.setBrush(colors.well);
        painter.drawEllipse(reel.centre, reel.radius, reel.radius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.raisedHigh);
        painter.drawEllipse(reel.centre, reel.pack, reel.pack);
        QPen spoke(colors.accent, 5);
        spoke.setCapStyle(Qt::RoundCap);
        painter.setPen(spoke);
        for (const QPointF& end : reel.spokeEnds) painter.drawLine(reel.centre, end);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.graphite);
        painter.drawEllipse(reel.centre, 6, 6);
    }
    QPainterPath tape(p.tapeStart);
    tape.cubicTo(p.tapeControls[0], p.tapeControls[1], p.tapeLow);
    tape.cubicTo(p.tapeControls[2], p.tapeControls[3], p.tapeEnd);
    painter.setPen(QPen(colors.muted, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.silver);
    painter.drawRoundedRect(p.head, 2, 2);

    painter.setFont(controlFont(9.5, QFont::DemiBold));
    const double ascent = QFontMetricsF(painter.font()).ascent();
    const QString labels[2] = {QStringLiteral("IN"), QStringLiteral("OUT")};
    for (std::size_t i = 0; i < p.meters.size(); ++i) {
        const Meter& meter = p.meters[i];
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.well);
        painter.drawRoundedRect(meter.body, 5, 5);
        for (std::size_t t = 0; t < meter.ticks.size(); ++t) {
            painter.setPen(meter.hot[t] ? QPen(colors.clip, 2.5) : QPen(colors.dim, 1.2));
            painter.drawLine(meter.ticks[t]);
        }
        painter.setPen(QPen(colors.accent, 2));
        painter.drawLine(meter.needle);
        painter.setPen(colors.dim);
        painter.drawText(meter.labelAt + QPointF(0, ascent), labels[i]);
    }
}

std::vector<std::string> TapeEditor::keys() const {
    return {"speed", "drive", "bias", "bump", "age", "hiss", "wow", "flutter", "width", "mix", "output"};
}

TapeEditor::TapeEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Quorl Tape", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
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
