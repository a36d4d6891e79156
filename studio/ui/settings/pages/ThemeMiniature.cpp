/*
 * Draws a theme's preview card from plain rectangles and keeps the result as an image. A paint
 * event looks for a picture matching theme, size and pixel ratio, draws and stores one if there is
 * none, then strokes the outline over it. The outline depends on the current theme, so it stays
 * out of the stored picture.
 */
#include "studio/ui/settings/pages/ThemeMiniature.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <vector>

#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/settings/SettingsSection.h"

namespace quorl::studio {
namespace {

int miniatureRenders = 0;

// A radius of half the side gives a circle, as with the 8 by 8 mark of radius 4.
void shape(QPainter& painter, QRectF rect, qreal r, const QColor& color) {
    if (r <= 0) {
        painter.fillRect(rect, color);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    painter.fillPath(path, color);
}

struct MiniaturePicture {
    ThemeID theme;
    QSize size;
    qreal dpr;
    QImage image;
};

} // namespace

ThemeMiniature::ThemeMiniature(ThemeID card, QWidget* parent) : QWidget(parent), theme(card) {
    setMinimumWidth(10);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Clicks pass through to the widget behind, so the miniature never takes them from its card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int ThemeMiniature::renders() { return miniatureRenders; }

void ThemeMiniature::paint(QPainter& painter, QSizeF size, const Palette& p) {
    const qreal w = size.width(), h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
    // Intersecting keeps a clip the caller has already set; restore() brings that one back.
    painter.setClipPath(card, Qt::IntersectClip);
    shape(painter, {0, 0, w, h}, 0, paletteColor(p.graphite));
    shape(painter, {0, 0, w, 16}, 0, paletteColor(p.surface));
    shape(painter, {w / 2 - 14, 4, 12, 8}, 2, paletteColor(p.accent));
    shape(painter, {w / 2 + 2, 4, 8, 8}, 4, paletteColor(p.clip));
    shape(painter, {0, 16, 34, h - 16}, 0, paletteColor(p.surface));
    const std::size_t colors = p.trackPalette.size();
    for (int i = 0; i < 4; ++i) {
        // Rows start at y 22, 40, 58 and 76, each 18 apart with a 16 high lane, which leaves a gap
        // of 2.
        const qreal y = 22 + 18 * i;
        // With three colours the fourth track takes the first again; an empty list falls back to
        // the accent, which also avoids a modulo by zero.
        const std::uint32_t track = colors == 0 ? p.accent : p.trackPalette[std::size_t(i) % colors];
        shape(painter, {0, y - 2, 3, 16}, 0, paletteColor(track));
        shape(painter, {6, y + 3, 20, 4}, 2, paletteColor(p.silver, 0.8));
        shape(painter, {36, y - 2, w - 36, 16}, 0, paletteColor(i % 2 == 0 ? p.lane : p.laneAlternate));
        // The remainder staggers the clips: they start at x 40, 63, 46 and 69.
        shape(painter, {40.0 + (23 * i) % 40, y, 0.45 * w, 12}, 3, paletteColor(track, 0.55));
    }
    shape(painter, {36 + 0.62 * (w - 36), 16, 1.5, h - 16}, 0, paletteColor(p.accent));
    painter.restore();
}

ThemeMiniature::Outline ThemeMiniature::outline() const {
    const ThemeStore& store = ThemeStore::shared();
    if (store.theme() == theme) return {paletteColor(store.palette().accent), 2.5};
    return {SettingsSection::outline(store.palette()), 1};
}

void ThemeMiniature::paintEvent(QPaintEvent*) {
    // Pictures of the few sizes the cards take, in every theme: a theme switch repaints all four.
    static std::vector<MiniaturePicture> pictures;
    const qreal dpr = devicePixelRatioF();
    const QImage* picture = nullptr;
    for (const MiniaturePicture& kept : pictures)
        if (kept.theme == theme && kept.size == size() && kept.dpr == dpr) picture = &kept.image;
    if (picture == nullptr) {
        // The image is sized in device pixels but drawn in widget units: 160 by 96 at ratio 2
        // becomes 320 by 192.
        QImage image((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter into(&image);
        paint(into, QSizeF(size()), paletteOf(theme));
        into.end();
        ++miniatureRenders;
        // At 16 pictures the oldest stored one goes, however recently it was used. The pointer is
        // taken after the push, since erasing and growing move the elements.
        if (pictures.size() >= 16) pictures.erase(pictures.begin());
        pictures.push_back({theme, size(), dpr, std::move(image)});
        picture = &pictures.back().image;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), *picture);
    const Outline line = outline();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(line.color, line.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked on the card's own edge: half the line falls outside and is cut, as a clipped stroke is.
    painter.setClipRect(rect());
    // Of a 2.5 wide line, 1.25 stays visible.
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace quorl::studio
