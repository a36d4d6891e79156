/*
 * Draws the pads card in two widgets: the outer one paints the frame and the text column, and its
 * child grid calls back into `paintCells`, so both use the outer widget's coordinates. Changes
 * arrive as signals: the pads going on or off runs `follow`, new settings run `relayoutContent`,
 * and a change of lit pads runs `followLit`. `followLit` starts fades, and `fadeLights` then
 * repaints the cells concerned frame by frame until they come to rest. `shownLit_` (the pads last
 * taken as lit), `lights_` (their brightness) and `fading_` (those still moving) describe one
 * state and have to change together.
 */
#include "studio/ui/performance/TrackpadPadsHUD.h"
#include "studio/ui/controls/text/BoundedText.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/commands/StudioCommands.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/performance/CardSupport.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/theme/WindowPaint.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorl::studio {

namespace {

constexpr double padsPadX = 14, padsPadY = 10, padsGap = 16, designedTextWidth = 190;
constexpr double cellHeight = 46, spacing = 4;

using cards::text;

} // namespace

// ---------------------------------------------------------------- PadGrid

PadGrid::PadGrid(TrackpadPadsHUD& hud) : CardPart(&hud), hud_(hud) {}

// `cellRect` answers in the card widget's coordinates, so the painter is shifted back by the
// grid's position and the dirty rectangle forward by it. The extra unit on every side keeps a cell
// whose edge just touches the dirty area from being skipped.
void PadGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    beginPaint(painter, event->rect());
    // The cells are laid out in the card's coordinates.
    painter.translate(-QPointF(pos()));
    hud_.paintCells(painter, QRectF(event->rect()).translated(pos()).adjusted(-1, -1, 1, 1));
}

// ---------------------------------------------------------------- TrackpadPadsHUD

double TrackpadPadsHUD::textWidth() const {
    // The key names here are longer than their glyphs: the column widens rather than cut a hint.
    const QFontMetricsF hints(controlFont(10));
    return std::ceil(std::max({designedTextWidth, hints.horizontalAdvance(escapeHint()),
                               hints.horizontalAdvance(strikeHint())}));
}

TrackpadPadsHUD::TrackpadPadsHUD(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), pads_(TrackpadPads::of(session)), grid_(new PadGrid(*this)),
      motion_(*this, session,
              [this] {
                  // The grid is a widget of its own, so the opacity set on the card's painter does
                  // not reach it and has to be handed over at every step. `grid_` is declared
                  // before `motion_` and therefore exists before this callback can be called.
                  grid_->setOpacity(motion_.shown());
                  update();
                  emit placementChanged();
              }),
      lightFrames_(session, [this](double now) { return fadeLights(now); }) {
    setObjectName(QStringLiteral("trackpadPadsHUD"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    grid_->setOpacity(0);
    connect(&pads_, &TrackpadPads::isActiveChanged, this, &TrackpadPadsHUD::follow);
    connect(&pads_, &TrackpadPads::settingsChanged, this, &TrackpadPadsHUD::relayoutContent);
    connect(&pads_, &TrackpadPads::litChanged, this, &TrackpadPadsHUD::followLit);
    // The braced list compiles only while these signals share one signature; a signal with other
    // parameters needs its own `connect`.
    for (auto signal : {&Session::selectionChanged, &Session::stateChanged, &Session::armedTrackIDsChanged,
                        &Session::lowerPanelChanged, &Session::editorClipIDChanged, &Session::trackColorsChanged})
        connect(&session, signal, this, [this] {
            if (!isHidden()) update();
        });
    connect(&session.devices(), &Devices::kitPadBankChanged, this, [this] {
        if (!isHidden()) update();
    });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] { update(); });
    // Size first, then state: a card made while the pads are already on has its layout and lights
    // in place before `follow` asks for it to be shown.
    relayoutContent();
    follow();
}

QRectF TrackpadPadsHUD::card() const {
    return QRectF(rect()).adjusted(shadowSide, shadowTop, -shadowSide, -shadowBottom);
}

double TrackpadPadsHUD::gridWidth() const { return pads_.count() == 6 ? 330 : 230; }

// Pads count from the lower left, row by row. With 6 pads there are 3 columns of (330 - 8) / 3 =
// 107.33; pad 4 is column 1 of row 1, so with a 190 wide text column it sits at x = 16 + 14 + 190
// + 16 + 111.33 = 347.33 and y = 12 + 10 = 22, while pad 1 lies below it at y = 72.
QRectF TrackpadPadsHUD::cellRect(int index) const {
    // At least one column, so that a count of 0 or 1 does not divide by zero.
    const int cols = std::max(pads_.count() / 2, 1);
    const double cellWidth = (gridWidth() - spacing * (cols - 1)) / cols;
    const int column = index % cols, row = index / cols;
    const QRectF c = card();
    const double left = c.left() + padsPadX + textWidth() + padsGap + column * (cellWidth + spacing);
    // The upper row of the trackpad is drawn first.
    const double top = c.top() + padsPadY + (row == 1 ? 0 : cellHeight + spacing);
    return QRectF(left, top, cellWidth, cellHeight);
}

QString TrackpadPadsHUD::strikeHint() const {
    // The press strike is tested first: in that mode the velocity setting has no effect on the
    // hint.
    if (pads_.strike() == TrackpadPads::Strike::press) return text("Press: harder, faster presses play louder");
    if (pads_.velocity() == TrackpadPads::Velocity::fixed) return text("Tap: fixed velocity");
    return text("Tap: higher on a pad plays harder");
}

QString TrackpadPadsHUD::escapeHint() {
    return text("Esc or %1 gives the trackpad back").arg(StudioCommands::shortcutText(QStringLiteral("\u2325\u2318P")));
}

// Fits the widget to the text column and grid, shadow margins included. With 4 pads and a 190 wide
// column the card is 464 by 116 and the widget 496 by 148; 6 pads make it 100 wider.
void TrackpadPadsHUD::relayoutContent() {
    const double width = padsPadX + textWidth() + padsGap + gridWidth() + padsPadX;
    const double height = padsPadY + cellHeight * 2 + spacing + padsPadY;
    const QSize size(int(std::ceil(width)) + 2 * shadowSide, int(std::ceil(height)) + shadowTop + shadowBottom);
    const bool resized = size != this->size();
    if (resized) resize(size);
    // Read after the resize, because `card()` is derived from the widget's current size.
    // `placementChanged` likewise waits until the grid is in place.
    const QRectF c = card();
    grid_->setGeometry(QRectF(c.left() + padsPadX + textWidth() + padsGap, c.top() + padsPadY, gridWidth(),
                              cellHeight * 2 + spacing)
                           .toAlignedRect());
    if (resized) emit placementChanged();
    // Needed even at an unchanged size, since a setting can change the hint's words alone.
    update();
}

void TrackpadPadsHUD::follow() {
    // A card that comes or goes shows the pads as they are, without fades.
    shownLit_.clear();
    for (const auto& [index, when] : pads_.lit()) shownLit_.insert(index);
    lights_.clear();
    // Dark pads get no entry here; `light` reads a missing one as 0.
    for (int index : shownLit_) lights_[index].settle(1);
    fading_.clear();
    lightFrames_.stop();
    motion_.show(pads_.isActive());
    update();
}

double TrackpadPadsHUD::light(int index) const {
    const auto found = lights_.find(index);
    // Sampled on the same clock that `followLit` starts the fades with; times from another clock
    // would misplace the fade.
    return found == lights_.end() ? 0 : found->second.at(lightFrames_.now());
}

bool TrackpadPadsHUD::fadeLights(double now) {
    for (auto it = fading_.begin(); it != fading_.end();) {
        // Repainted before the check below, so a fade that has just ended still gets a frame at
        // its final value.
        grid_->update(cellRect(*it).translated(-QPointF(grid_->pos())).toAlignedRect().adjusted(-1, -1, 1, 1));
        it = lights_[*it].moving(now) ? std::next(it) : fading_.erase(it);
    }
    return !fading_.empty();
}

// Compares the pads now lit with those last shown and fades just the difference. From {0, 2} to
// {2, 3}, pad 3 rises over 0.02 s, pad 0 falls over 0.18 s and pad 2 is left alone. The strike
// times in `lit()` are ignored, so striking a pad that is already lit changes nothing here.
void TrackpadPadsHUD::followLit() {
    std::set<int> lit;
    for (const auto& [index, when] : pads_.lit()) lit.insert(index);
    if (lit == shownLit_) return;
    std::set<int> changed;
    std::set_symmetric_difference(lit.begin(), lit.end(), shownLit_.begin(), shownLit_.end(),
                                  std::inserter(changed, changed.end()));
    const double now = lightFrames_.now();
    for (int index : changed) {
        const bool on = lit.count(index) != 0;
        Tween& light = lights_[index];
        // A hidden card takes the end value at once and starts no frames for it.
        if (isHidden()) {
            light.settle(on ? 1 : 0);
            continue;
        }
        light.head(on ? 1 : 0, now, on ? lightUp : lightDown);
        fading_.insert(index);
    }
    // Moved only after the loop, which still looks pads up in `lit`.
    shownLit_ = std::move(lit);
    // The frames paint the fade; the first of them comes within a frame of the strike.
    if (!fading_.empty()) lightFrames_.run();
}

void TrackpadPadsHUD::pad(QPainter& painter, const TrackpadPads::Pad& pad, double light, const QRectF& rect) const {
    const ThemeColors& colors = themeColorsFor(*this);
    light = std::clamp(light, 0.0, 1.0);
    const auto lit = [light](const QColor& dark, const QColor& bright) {
        return canvasdrawing::blended(dark, light, bright);
    };
    QPainterPath body;
    // Inset by half the 0.5 pen, so the outline's outer edge falls on the cell's edge instead of
    // beyond it.
    body.addRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
    painter.fillPath(body, lit(colors.well, colors.accent));
    painter.setPen(QPen(colors.hairlineStrong, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(body);

    const QFont nameFont = controlFont(10.5, QFont::DemiBold);
    const QFont noteFont = controlFont(9.5, QFont::Normal, true);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const double noteHeight = QFontMetricsF(noteFont).height();
    // Centres name, gap of 2 and note as one block: heights of 14 and 12 make 28, starting 14
    // above the middle.
    const double top = rect.center().y() - (nameHeight + 2 + noteHeight) / 2;
    const QRectF inner = rect.adjusted(4, 0, -4, 0);
    painter.setFont(nameFont);
    painter.setPen(lit(colors.silver, colors.onAccent));
    painter.drawText(QRectF(inner.left(), top, inner.width(), nameHeight), Qt::AlignCenter,
                     QFontMetricsF(nameFont).elidedText(boundedText(pad.name), Qt::ElideRight,
                                                        inner.width()));
    QColor note = colors.onAccent;
    // Scales the alpha rather than setting it, which keeps any transparency the theme's colour
    // already has.
    note.setAlphaF(note.alphaF() * 0.8);
    painter.setFont(noteFont);
    painter.setPen(lit(colors.dim, note));
    painter.drawText(QRectF(inner.left(), top + nameHeight + 2, inner.width(), noteHeight), Qt::AlignCenter,
                     QString::fromStdString(SamplerFormat::note(pad.pitch)));
}

void TrackpadPadsHUD::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setOpacity(motion_.shown());
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& colors = themeColorsFor(*this);
    const QRectF dirty(event->rect());
    WindowPaint::card(painter, card(), 7, colors.raisedHigh, colors.hairlineStrong, 0.5, 0.45, 14, 5);

    const QRectF c = card();
    const QRectF column(c.left() + padsPadX, c.top() + padsPadY, textWidth(), cellHeight * 2 + spacing);
    // A repaint confined to the cells skips measuring and drawing the texts.
    if (column.intersects(dirty)) {
        const QFont titleFont = controlFont(11, QFont::DemiBold);
        const QFont lineFont = controlFont(10.5);
        // Has to match the font measured in `textWidth()`: the hints are drawn without eliding and
        // rely on the column being wide enough.
        const QFont hintFont = controlFont(10);
        const double symbol = SymbolImages::side(10);
        const double titleHeight = std::max(symbol, QFontMetricsF(titleFont).height());
        double y = column.top();
        SymbolImages::draw(painter, QPointF(column.left() + symbol / 2, y + titleHeight / 2),
                           QStringLiteral("square.grid.2x2.fill"), 10, colors.accent);
        painter.setFont(titleFont);
        painter.setPen(colors.silver);
        painter.drawText(QRectF(column.left() + symbol + 6, y, column.width() - symbol - 6, titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, text("Trackpad pads"));
        y += titleHeight + 5;

        const double lineHeight = QFontMetricsF(lineFont).height();
        painter.setFont(lineFont);
        if (const auto target = session_.transport().liveTarget()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(toQColor(session_.trackColor(target->id)));
            painter.drawEllipse(QRectF(column.left(), y + lineHeight / 2 - 3, 6, 6));
            // The dot takes 6 and the gap 5, hence 11; in a 190 wide column a name is elided
            // beyond 179.
            const double nameWidth = column.width() - 11;
            painter.setPen(colors.muted);
            painter.drawText(QRectF(column.left() + 11, y, nameWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(lineFont).elidedText(boundedText(target->name), Qt::ElideRight,
                                                                nameWidth));
        } else {
            painter.setPen(colors.muteAmber);
            painter.drawText(QRectF(column.left(), y, column.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             text("Select an instrument track"));
        }
        y += lineHeight + 5;

        const double hintHeight = QFontMetricsF(hintFont).height();
        painter.setFont(hintFont);
        painter.setPen(colors.dim);
        painter.drawText(QRectF(column.left(), y, column.width(), hintHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         strikeHint());
        y += hintHeight + 5;
        painter.drawText(QRectF(column.left(), y, column.width(), hintHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         escapeHint());
    }
    // The cells are the grid's to paint.
}

void TrackpadPadsHUD::paintCells(QPainter& painter, const QRectF& dirty) const {
    const auto pads = session_.devices().currentPads();
    const int count = pads_.count();
    // Bounded by both numbers: a kit with fewer pads than the grid leaves the remaining places
    // empty, and pads beyond the count are not drawn.
    for (int i = 0; i < count && i < int(pads.size()); ++i) {
        const QRectF cell = cellRect(i);
        if (cell.intersects(dirty)) pad(painter, pads[std::size_t(i)], light(i), cell);
    }
}

} // namespace quorl::studio
