/*
 * Draws a rotary pan control and turns drags, resets and accessibility steps into preview and
 * commit calls. The shown pan is the gesture's drag value while there is one, otherwise value_. No
 * gesture writes value_ here, so the caller has to answer a commit with setValue(). Code that
 * alters the shown pan first notes shownValue(), then changes the state, then calls
 * shownChanged(), which refreshes the explanation and repaints only on a difference.
 */
#include "studio/ui/controls/pan/PanKnob.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/support/SteppedAccessible.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

constexpr int side = 30;

// The parts that never move: the disc and the cap.
QPixmap cachedFace(double dpr) {
    const auto& palette = ThemeStore::shared().palette();
    // The key holds the pixel ratio and both colours, so a new theme or screen scale finds no old
    // pixmap and draws its own.
    const QString key =
        QStringLiteral("quorl-pan-face/%1/%2/%3").arg(dpr).arg(palette.well, 0, 16).arg(palette.raisedHigh, 0, 16);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // Rounding up keeps the whole face at fractional ratios: at 1.25 the side is 37.5 pixels and
    // the image gets 38.
    QImage image(QSize(static_cast<int>(std::ceil(side * dpr)), static_cast<int>(std::ceil(side * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    {
        // The inner scope ends the painter before the image is converted to a pixmap below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteColor(palette.well));
        painter.drawEllipse(QRectF(0, 0, side, side));
        painter.setBrush(paletteColor(palette.raisedHigh));
        painter.drawEllipse(QRectF(5, 5, side - 10, side - 10));
    }
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

PanKnob::PanKnob(double value, Action preview, Action commit, QWidget* parent)
    : QWidget(parent), value_(value), preview_(std::move(preview)), commit_(std::move(commit)),
      surface_(new DragSurface::SurfaceView(this)) {
    // The static makes the registration run once, however many knobs are built.
    static const bool registered = [] {
        registerAccessible(PanKnob::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new SteppedAccessible<PanKnob>(
                               static_cast<PanKnob*>(o), QAccessible::Dial, QStringLiteral("Pan"),
                               [](const PanKnob& knob) { return QString::fromStdString(PanKnob::label(knob.value())); });
                       });
        return true;
    }();
    (void)registered;
    setFixedSize(side, side);
    surface_->setGeometry(rect());
    surface_->configure({[this](DragSurface::Phase phase, QSizeF travel, Modifiers m) { drag(phase, travel, m); },
                         [this] {
                             const double before = shownValue();
                             // Dropping the drag value first makes the knob fall back to value_;
                             // it shows 0 only once the caller sets that.
                             gesture_.dragValue.reset();
                             shownChanged(before);
                             if (preview_) preview_(0);
                             if (commit_) commit_(0);
                         },
                         Qt::SizeVerCursor, true});
    explained_ = Explained::attach(this, explained(explanation()));
}

QString PanKnob::explanation() const {
    return QStringLiteral("Pan ") + QString::fromStdString(label(shownValue())) +
           QStringLiteral(" \u00B7 drag up or down, double-click to centre");
}

void PanKnob::shownChanged(double before) {
    // Uses explained_ without a check, so it must not run before the constructor's last line has
    // set it.
    if (shownValue() == before) return;
    explained_->setEntry(explained(explanation()));
    update();
}

void PanKnob::setValue(double pan) {
    const double before = shownValue();
    value_ = pan;
    shownChanged(before);
}

void PanKnob::drag(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
    const double before = shownValue();
    switch (phase) {
    case DragSurface::Phase::began:
        // The gesture receives value_ only here; later moves pass travel alone, so a setValue()
        // during a drag is not handed to it.
        gesture_.began(value_);
        shownChanged(before);
        break;
    case DragSurface::Phase::changed: {
        const double v = gesture_.changed(travel.width(), travel.height(), modifiers.contains(Modifier::shift));
        shownChanged(before);
        if (preview_) preview_(v);
        break;
    }
    case DragSurface::Phase::ended: {
        const auto final = gesture_.ended();
        shownChanged(before);
        // The commit comes last, so a setValue() made inside it compares against the state after
        // the gesture. A gesture that ended without a value commits nothing.
        if (final && commit_) commit_(*final);
        break;
    }
    }
}

void PanKnob::adjust(double steps) {
    double v = value_ + 0.1 * steps;
    // Written so that a not-a-number fails the comparison and becomes -1; -0.95 less one step also
    // ends at -1.
    v = v >= -1 ? std::min(v, 1.0) : -1.0;
    if (commit_) commit_(v);
}

void PanKnob::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(QPointF(0, 0), cachedFace(devicePixelRatioF()));

    double v = shownValue();
    v = v >= -1 ? std::min(v, 1.0) : -1.0;
    // The pointer swings 135 degrees to either side of 12 o'clock, so a pan of 0.5 gives 67.5
    // degrees.
    const double degrees = v * 135;
    if (v != 0) {
        // Qt's angles run anticlockwise from 3 o'clock in sixteenths of a degree.
        painter.setPen(QPen(paletteColor(palette.accent), 2.5, Qt::SolidLine, Qt::RoundCap));
        // The arc starts at 12 o'clock and a negative span runs clockwise: a pan of 0.5 spans
        // -1080 sixteenths. The 1.5 inset leaves room for half of the 2.5 wide pen.
        painter.drawArc(QRectF(1.5, 1.5, side - 3, side - 3), 90 * 16, static_cast<int>(std::lround(-degrees * 16)));
    }
    // Moving the origin to the centre before rotating makes the pointer turn about the middle of
    // the knob instead of its corner.
    painter.translate(side / 2.0, side / 2.0);
    painter.rotate(degrees);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(palette.silver));
    painter.drawRoundedRect(QRectF(-1, -9, 2, 7), 1, 1);
}

} // namespace quorl::studio
