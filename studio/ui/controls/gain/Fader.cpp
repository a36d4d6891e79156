/*
 * Draws a vertical volume fader and turns drags, double-clicks and stepped adjustments into
 * preview and commit calls. A transparent surface over the whole widget feeds drag, which lets the
 * gesture object work out the gain; previews follow each change and the commit comes at the end.
 * None of these paths writes the stored value, so the owner hands a new gain back through
 * setValue. Painting places two images, track and cap, normally taken from the application's
 * pixmap cache.
 */
#include "studio/ui/controls/gain/Fader.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Blur.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/SteppedAccessible.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// The margin gives the shadow room around the cap, so the cap image measures 34 by 30 points.
constexpr double capWidth = 26, capHeight = 22, capMargin = 4, trackColumn = 14;

// Shadow, fill and outline all use this one path, so they line up exactly.
QPainterPath capShape() {
    QPainterPath path;
    path.addRoundedRect(QRectF(capMargin, capMargin, capWidth, capHeight), 2, 2);
    return path;
}

// The cap with its shadow, in an image `capWidth + 2 × capMargin` points across.
QImage drawCap(double dpr, QColor tint) {
    const auto& palette = ThemeStore::shared().palette();
    const QSizeF size(capWidth + 2 * capMargin, capHeight + 2 * capMargin);
    const QPainterPath shape = capShape();
    QImage image = blurredShape(shape, size, dpr, QColor(0, 0, 0, 115), QPointF(0, 1), 2);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, capMargin, 0, capMargin + capHeight);
    fill.setColorAt(0, paletteColor(palette.raisedHigh));
    fill.setColorAt(1, paletteColor(palette.raised));
    painter.fillPath(shape, fill);
    // The tint line is centred on the cap: 4 + 11 - 0.75 puts its top at 14.25, and 1.5 of height
    // ends it at 15.75, around the middle at 15.
    painter.fillRect(QRectF(capMargin, capMargin + capHeight / 2 - 0.75, capWidth, 1.5), tint);
    painter.setPen(QPen(toQColor(Theme::hairlineStrong()), 0.75));
    painter.drawPath(shape);
    return image;
}

QPixmap cachedCap(double dpr, QColor tint) {
    const auto& palette = ThemeStore::shared().palette();
    // Keyed by everything drawn, so faders of one tint share the image and a theme change
    // draws anew.
    const QString key = QStringLiteral("quorl-fader-cap/%1/%2/%3/%4/%5")
                            .arg(dpr)
                            .arg(tint.rgba(), 0, 16)
                            .arg(palette.raised, 0, 16)
                            .arg(palette.raisedHigh, 0, 16)
                            .arg(toQColor(Theme::hairlineStrong()).rgba(), 0, 16);
    QPixmap pixmap;
    // QPixmapCache may drop entries to stay within its limit, so a miss is normal at any time and
    // simply draws the image again.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(drawCap(dpr, tint));
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// The track with the unity mark across it, in a column as wide as the mark: it changes with
// the height, the scale and the palette only. An antialiased shape this tall is costly to fill
// on every frame.
QImage drawTrack(double height, double dpr) {
    const auto& palette = ThemeStore::shared().palette();
    // Rounded up so a fractional scale does not cut off the last column or row: at 1.25 the 14
    // points need 17.5 pixels and get 18.
    const QSize pixels(static_cast<int>(std::ceil(trackColumn * dpr)), static_cast<int>(std::ceil(height * dpr)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // The inset of 11 at each end is half the cap's height. A fader 200 points tall gets a track
    // from 11 to 189, and one of 22 or less gets a track of no length.
    track.addRoundedRect(QRectF(trackColumn / 2 - 2, 11, 4, std::max(height - 22, 0.0)), 1.5, 1.5);
    painter.fillPath(track, paletteColor(palette.well));
    painter.setPen(QPen(toQColor(Theme::hairlineStrong()), 0.5));
    painter.drawPath(track);
    const double travel = FaderGesture::travelFor(height);
    // Position 0 dB is turned into a distance from the top, then rounded to a device pixel so the
    // mark stays sharp: at scale 2, 30.3 becomes 30.5.
    const double unityTop = std::round((travel * (1 - FaderLaw::position(0)) + 11) * dpr) / dpr;
    painter.fillRect(QRectF(0, unityTop, trackColumn, 1), paletteColor(palette.dim));
    return image;
}

QPixmap cachedTrack(double height, double dpr) {
    const auto& palette = ThemeStore::shared().palette();
    // The gain is not part of the key because the cap is a separate image, so moving the fader
    // reuses the same track.
    const QString key = QStringLiteral("quorl-fader-track/%1/%2/%3/%4/%5")
                            .arg(height)
                            .arg(dpr)
                            .arg(palette.well, 0, 16)
                            .arg(palette.dim, 0, 16)
                            .arg(toQColor(Theme::hairlineStrong()).rgba(), 0, 16);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(drawTrack(height, dpr));
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

} // namespace

Fader::Fader(double value, QColor tint, Action preview, Action commit, QWidget* parent)
    : QWidget(parent), value_(value), tint_(tint), preview_(std::move(preview)), commit_(std::move(commit)),
      surface_(new DragSurface::SurfaceView(this)) {
    // The static initialiser runs once, with the first fader, so the accessible factory is
    // registered a single time for the class.
    static const bool registered = [] {
        registerAccessible(Fader::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new SteppedAccessible<Fader>(
                               static_cast<Fader*>(o), QAccessible::Slider, QStringLiteral("Volume"),
                               [](const Fader& fader) {
                                   return QString::fromStdString(FaderLaw::label(fader.value())) +
                                          QStringLiteral(" decibels");
                               });
                       });
        return true;
    }();
    (void)registered;
    // The final false leaves the pointer visible and unlocked, so travel is measured straight from
    // the press. The handlers may capture this because the surface is a child of the fader.
    surface_->configure({[this](DragSurface::Phase phase, QSizeF travel, Modifiers m) { drag(phase, travel, m); },
                         [this] { reset(); }, Qt::SizeVerCursor, false});
    setMinimumSize(26, 1);
}

void Fader::setValue(double db) {
    // A value that is not a number never equals itself, so the second test stops a repeated one
    // from repainting each time.
    if (db == value_ || (std::isnan(db) && std::isnan(value_))) return;
    value_ = db;
    // While a drag value is set, the new value is stored without a repaint.
    if (!gesture_.dragValue) update();
}

void Fader::setTint(QColor tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

void Fader::setDragValue(std::optional<double> value) {
    const double before = shownValue();
    gesture_.dragValue = value;
    if (shownValue() != before) update();
}

void Fader::drag(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
    switch (phase) {
    case DragSurface::Phase::began: {
        const double before = shownValue();
        gesture_.began(value_);
        if (shownValue() != before) update();
        break;
    }
    case DragSurface::Phase::changed: {
        const double before = shownValue();
        // The surface reports upward travel as positive. The member function needs this-> because
        // the parameter has the same name.
        const double g = gesture_.changed(travel.height(), this->travel(), modifiers.contains(Modifier::shift),
                                          modifiers.contains(Modifier::option));
        if (g != before) update();
        // Sent on every change event, even when the gain stayed the same and no repaint was
        // needed.
        if (preview_) preview_(g);
        break;
    }
    case DragSurface::Phase::ended: {
        const double before = shownValue();
        const auto final = gesture_.ended();
        if (shownValue() != before) update();
        // Nothing is committed when the gesture ends without a value.
        if (final && commit_) commit_(*final);
        break;
    }
    }
}

void Fader::reset() {
    // The drag value goes first, so a leftover one cannot mask the 0 dB the owner sets in
    // response.
    setDragValue(std::nullopt);
    if (preview_) preview_(0);
    if (commit_) commit_(0);
}

void Fader::adjust(double steps) {
    double g = value_ + steps;
    // Steps are whole or partial decibels, held between -144 and 6: 5.5 plus 1 gives 6, and -143.5
    // minus 1 gives -144. Minus infinity fails the comparison too and becomes -144.
    g = g >= -144 ? std::min(g, 6.0) : -144.0; // also a gain that is not a number
    if (preview_) preview_(g);
    if (commit_) commit_(g);
}

// The surface has no layout, so it must be resized here to keep the whole fader draggable.
void Fader::resizeEvent(QResizeEvent*) { surface_->setGeometry(rect()); }

void Fader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, devicePixelRatioF());
}

void Fader::draw(QPainter& painter, double dpr) const {
    painter.setRenderHint(QPainter::Antialiasing);
    // The track and the cap land on whole device pixels, so neither is smeared over two rows.
    const auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
    const double h = height(), cx = width() / 2.0;
    const QPointF trackAt(snap(cx - trackColumn / 2), 0);
    // The cap image includes its margin, so its corner lies 4 points left of and above the cap
    // itself.
    const QPointF capAt(snap(cx - capWidth / 2 - capMargin), snap(capTop() - capMargin));
    // Both branches place the same drawings at the same points; without caching they are rendered
    // again on every call.
    if (caching_) {
        painter.drawPixmap(trackAt, cachedTrack(h, dpr));
        painter.drawPixmap(capAt, cachedCap(dpr, tint_));
    } else {
        painter.drawImage(trackAt, drawTrack(h, dpr));
        painter.drawImage(capAt, drawCap(dpr, tint_));
    }
}

} // namespace quorl::studio
