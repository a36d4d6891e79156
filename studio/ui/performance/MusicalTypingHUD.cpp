/*
 * Draws the floating card of musical typing and keeps it in step with the session. Keyboard
 * changes arrive in follow(), which starts or ends the card's motion and hands the base note and
 * sounding pitches to the key map. Selection, track and panel changes arrive in followTarget(),
 * which measures the card again only when its target line differs. relayoutContent() sets
 * titleWidth_, from which the title, key map and readout positions all follow, so it has to run
 * before the first paint. CardHover works beside this: the card lets the pointer through and so
 * gets no enter or leave of its own.
 */
#include "studio/ui/performance/MusicalTypingHUD.h"
#include "studio/ui/controls/text/BoundedText.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/performance/CardSupport.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/theme/WindowPaint.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorl::studio {

namespace {

// The card is 70 high: the keys' 50 with 10 above and below. Its width is 426 plus the title
// column: four spaces of 14, the key map's 252 and the readouts' 118.
constexpr double padX = 14, padY = 10, gap = 14;
constexpr double keyWidthInCard = 22, keyHeightInCard = 50;
constexpr double readoutWidth = 118, readoutSpacing = 4;
constexpr double targetWidth = 130;

// The letter is always C and only the octave is computed, so 60 gives C4 and every pitch up to 71
// gives the same name.
QString octaveName(int pitch) {
    // Integer division as the readout shows it: C-1 at 0, C8 at 108.
    return QStringLiteral("C") + QString::number(pitch / 12 - 1);
}

using cards::text;

// An invalid colour as `fill` leaves the inside unpainted. Callers shrink the rectangle by 0.25,
// half the pen's width, so that the whole stroke stays within the original bounds.
void roundedOutline(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& line) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    if (fill.isValid()) painter.fillPath(path, fill);
    painter.setPen(QPen(line, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace

// ---------------------------------------------------------------- CardHover

// Tells the card when the pointer crosses its edge without the card taking the pointer: the
// window's own mouse moves are watched, and the card hears of them as its enter and leave, which
// its explanation follows. While the pointer is over the card, a tooltip the view beneath would
// show is the card's help tag instead.
class CardHover final : public QObject {
public:
    // A filter that goes is dropped from the filter lists by Qt itself.
    explicit CardHover(MusicalTypingHUD& hud) : QObject(&hud), hud_(hud) {}

    bool inside() const { return inside_; }

    // Watches the window's pointer while the card is on screen.
    void watch(bool on) {
        // The native window can differ from one show to the next, so the filter leaves the old
        // window before it joins the new one. With `on` false the window is null and the filter is
        // only removed.
        QWindow* window = on ? hud_.window()->windowHandle() : nullptr;
        if (window != window_) {
            if (window_ != nullptr) window_->removeEventFilter(this);
            window_ = window;
            if (window_ != nullptr) window_->installEventFilter(this);
        }
        // Hiding the card brings no mouse move, so the leave is produced here; without it the
        // application-wide filter would stay installed.
        if (!on) setInside(false, QPointF());
    }

protected:
    // Runs as a filter on the window and, while the pointer is inside, on the application too. One
    // window event can therefore pass here twice, which setInside() absorbs by ignoring a repeated
    // state. Pointer events are only observed; a tooltip event is the one kind that can be
    // swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (watched == window_.data()) {
                // The event's position is in window coordinates and has to be mapped before the
                // test. The test uses card(), so the shadow room around it doesn't count as the
                // card.
                const QPointF at = hud_.mapFrom(hud_.window(), static_cast<QMouseEvent*>(event)->position());
                setInside(hud_.isVisible() && hud_.card().contains(at), at);
            }
            break;
        case QEvent::Leave:
            // Once the pointer has left the window no further move tells of it.
            if (watched == window_.data()) setInside(false, QPointF());
            break;
        case QEvent::ToolTip:
            // The tooltip event is caught on its way to a view, not at the window. Returning true
            // keeps that view from showing its own tip, and the rectangle passed along makes Qt
            // hide the tip when the pointer leaves the card.
            if (inside_ && watched != window_.data()) {
                const QPoint global = static_cast<QHelpEvent*>(event)->globalPos();
                if (hud_.card().contains(hud_.mapFromGlobal(QPointF(global)))) {
                    QToolTip::showText(global, hud_.toolTip(), &hud_, hud_.card().toAlignedRect());
                    return true;
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Acts only on a change, so each enter is followed by one leave. `at` is in the card widget's
    // coordinates and is used for the enter alone.
    void setInside(bool inside, QPointF at) {
        if (inside == inside_) return;
        inside_ = inside;
        if (inside) {
            QEnterEvent enter(at, hud_.mapTo(hud_.window(), at), hud_.mapToGlobal(at));
            QCoreApplication::sendEvent(&hud_, &enter);
            // Tooltips go to the view under the pointer, never to a card that lets the pointer through.
            qApp->installEventFilter(this);
        } else {
            qApp->removeEventFilter(this);
            // The text is compared first so that a tip belonging to another view stays up.
            if (QToolTip::isVisible() && QToolTip::text() == hud_.toolTip()) QToolTip::hideText();
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&hud_, &leave);
        }
    }

    MusicalTypingHUD& hud_;
    // Becomes null by itself if the native window is destroyed while it is watched.
    QPointer<QWindow> window_;
    bool inside_ = false;
};

// ---------------------------------------------------------------- Readout

void Readout::paint(QPainter& painter, const QRectF& rect, const ThemeColors& colors) const {
    // The cap is as wide as its text plus 4 on each side and is centred vertically. The title
    // begins 6 to its right, while the value is aligned to the right edge of the whole rectangle,
    // so values line up between rows whatever the title's length.
    const QFont keysFont = controlFont(9.5, QFont::DemiBold, true);
    const double keysWidth = QFontMetricsF(keysFont).horizontalAdvance(keys) + 8;
    const QRectF cap(rect.left(), rect.center().y() - height / 2, keysWidth, height);
    roundedOutline(painter, cap.adjusted(0.25, 0.25, -0.25, -0.25), 2, QColor(), colors.hairlineStrong);
    painter.setFont(keysFont);
    painter.setPen(colors.dim);
    painter.drawText(cap, Qt::AlignCenter, keys);

    const QFont titleFont = controlFont(10.5);
    const double titleLeft = cap.right() + 6;
    painter.setFont(titleFont);
    painter.setPen(colors.muted);
    painter.drawText(QRectF(titleLeft, rect.top(), rect.right() - titleLeft, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);

    painter.setFont(controlFont(11, QFont::DemiBold, true));
    painter.setPen(colors.silver);
    painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, value);
}

// ---------------------------------------------------------------- KeyMap

KeyMap::KeyMap(double keyWidth, double height, QWidget* parent)
    : CardPart(parent), keyWidth_(keyWidth), height_(height) {
    // Eleven white keys with a gap of 1 between them and none after the last: (22 + 1) * 11 - 1 =
    // 252 for the card's keys.
    resize(int(std::ceil((keyWidth + 1) * 11 - 1)), int(std::ceil(height)));
}

// The index is the semitone offset itself, black keys included: 0 is A, 1 is W, 12 is K. An offset
// outside 0 to 17 gives an empty string.
QString KeyMap::letter(int offset) {
    static const char* const letters[] = {"A", "W", "S", "E", "D", "F", "T", "G", "Y",
                                          "H", "U", "J", "K", "O", "L", "P", ";", "'"};
    return offset >= 0 && offset < 18 ? QString::fromLatin1(letters[offset]) : QString();
}

// The white key to the right of a black one lies a semitone higher, hence the search for offset +
// 1. With keys 22 wide, offset 1 finds white key 1 at x = 23 and starts at 23 - 7.04 = 15.96; at
// 14.08 wide, its centre falls on 23. The factor 0.32 must stay half of the 0.64 in keyRect().
double KeyMap::blackX(int offset) const {
    const auto found = std::find(whiteOffsets.begin(), whiteOffsets.end(), offset + 1);
    const int i = found == whiteOffsets.end() ? 0 : int(found - whiteOffsets.begin());
    return (keyWidth_ + 1) * i - 0.32 * keyWidth_;
}

QRectF KeyMap::keyRect(int offset, bool black) const {
    if (black) return QRectF(blackX(offset), 0, 0.64 * keyWidth_, 0.58 * height_);
    const auto found = std::find(whiteOffsets.begin(), whiteOffsets.end(), offset);
    const int i = found == whiteOffsets.end() ? 0 : int(found - whiteOffsets.begin());
    return QRectF((keyWidth_ + 1) * i, 0, keyWidth_, height_);
}

// A new base gives every key another pitch and the C keys another name, so the whole map is
// painted again.
void KeyMap::setState(int base, const std::set<int>& sounding) {
    if (base != base_) {
        base_ = base;
        sounding_ = sounding;
        update();
        return;
    }
    if (sounding == sounding_) return;
    // Only the keys whose light changed are painted again.
    std::set<int> changed;
    // Pitches in just one of the two sets have changed their light: from {60, 64} to {64, 67}
    // these are 60 and 67. The algorithm needs sorted ranges, which std::set provides.
    std::set_symmetric_difference(sounding.begin(), sounding.end(), sounding_.begin(), sounding_.end(),
                                  std::inserter(changed, changed.end()));
    sounding_ = sounding;
    for (int pitch : changed) {
        const int offset = pitch - base_;
        // Pitches beyond the eighteen keys stay in sounding_ but have no key to repaint.
        if (offset < 0 || offset > 17) continue;
        const bool black = std::find(blackOffsets.begin(), blackOffsets.end(), offset) != blackOffsets.end();
        // One extra pixel on each side takes in the antialiased edge.
        update(keyRect(offset, black).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void KeyMap::key(QPainter& painter, int offset, bool black) const {
    const ThemeColors& colors = themeColorsFor(*this);
    const int pitch = base_ + offset;
    const bool lit = sounding_.count(pitch) != 0;
    const QRectF body = keyRect(offset, black);
    QColor outline(Qt::black);
    outline.setAlphaF(0.35);
    roundedOutline(painter, body.adjusted(0.25, 0.25, -0.25, -0.25), 2,
                   lit ? colors.accent : (black ? colors.blackKey : colors.whiteKey), outline);

    const QFont letterFont = controlFont(black ? 8.5 : 9.5, QFont::DemiBold, true);
    const QFont octaveFont = controlFont(7, QFont::Normal, true);
    // Decided by the offset, not the pitch, so the keys A and K carry a name: C4 and C5 with the
    // base at 60.
    const bool named = !black && offset % 12 == 0;
    const double letterHeight = QFontMetricsF(letterFont).height();
    const double octaveHeight = named ? QFontMetricsF(octaveFont).height() : 0;
    // Measured up from 3 above the key's bottom edge. On a named key the letter moves up by the
    // height of the octave line, which is drawn beneath it.
    double top = body.bottom() - 3 - octaveHeight - letterHeight;
    painter.setFont(letterFont);
    painter.setPen(lit ? colors.onAccent : (black ? colors.muted : colors.blackKey));
    painter.drawText(QRectF(body.left(), top, body.width(), letterHeight), Qt::AlignCenter, letter(offset));
    if (!named) return;
    top += letterHeight;
    QColor octave = colors.blackKey;
    octave.setAlphaF(octave.alphaF() * 0.7);
    painter.setFont(octaveFont);
    painter.setPen(lit ? colors.onAccent : octave);
    painter.drawText(QRectF(body.left(), top, body.width(), octaveHeight), Qt::AlignCenter, octaveName(pitch));
}

// White keys go first because the black ones overlap them. When a single white key is repainted,
// the black keys reaching into the dirty area are drawn again as well; otherwise it would cover
// their edges.
void KeyMap::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    beginPaint(painter, event->rect());
    const QRectF dirty = QRectF(event->rect()).adjusted(-1, -1, 1, 1);
    for (int offset : whiteOffsets)
        if (keyRect(offset, false).intersects(dirty)) key(painter, offset, false);
    for (int offset : blackOffsets)
        if (keyRect(offset, true).intersects(dirty)) key(painter, offset, true);
}

// ---------------------------------------------------------------- MusicalTypingHUD

MusicalTypingHUD::MusicalTypingHUD(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), keyMap_(new KeyMap(keyWidthInCard, keyHeightInCard, this)),
      motion_(*this, session,
              [this] {
                  // The key map is a child that paints itself, so the card's opacity has to be
                  // handed to it. The signal goes out with each call because the window places its
                  // overlays by how far the card is shown.
                  keyMap_->setOpacity(motion_.shown());
                  update();
                  emit placementChanged();
              }),
      hover_(new CardHover(*this)) {
    setObjectName(QStringLiteral("musicalTypingHUD"));
    // Besides letting clicks through, this attribute makes PadPanel::keepOnTop() raise the card
    // above the capture panel, so it stays visible while the trackpad plays.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    keyMap_->setOpacity(0);
    Explained::attach(this, explained(explanation()));
    MusicalKeyboard& keyboard = session.keyboard();
    connect(&keyboard, &MusicalKeyboard::changed, this, &MusicalTypingHUD::follow);
    connect(&session.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key == "pref.musicalTypingWithCapsLock") follow();
    });
    // These signals can alter the live target, its name or its colour. followTarget() compares
    // before it measures, so one that changes nothing costs at most a repaint of the title.
    for (auto signal : {&Session::selectionChanged, &Session::stateChanged, &Session::armedTrackIDsChanged,
                        &Session::lowerPanelChanged, &Session::editorClipIDChanged, &Session::trackColorsChanged})
        connect(&session, signal, this, &MusicalTypingHUD::followTarget);
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] {
        update();
        keyMap_->update();
    });
    // The target comes first: it gives the card its size and titleWidth_ before follow() may bring
    // the card in.
    followTarget();
    follow();
}

QString MusicalTypingHUD::explanation() { return text("Caps Lock off to return the keys to shortcuts"); }

bool MusicalTypingHUD::hovered() const { return hover_->inside(); }

void MusicalTypingHUD::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    hover_->watch(true);
}

void MusicalTypingHUD::hideEvent(QHideEvent* event) {
    hover_->watch(false);
    QWidget::hideEvent(event);
}

QRectF MusicalTypingHUD::card() const {
    return QRectF(rect()).adjusted(shadowSide, shadowTop, -shadowSide, -shadowBottom);
}

Readout MusicalTypingHUD::octave() const {
    return Readout{QStringLiteral("Z X"), QStringLiteral("Octave"), octaveName(session_.keyboard().baseNote)};
}

Readout MusicalTypingHUD::velocity() const {
    return Readout{QStringLiteral("C V"), QStringLiteral("Velocity"), QString::number(session_.keyboard().velocity)};
}

QRectF MusicalTypingHUD::titleRect() const {
    const QRectF c = card();
    return QRectF(c.left() + padX, c.top() + padY, titleWidth_, keyHeightInCard);
}

// Two rows of 15 with 4 between make a column of 34, centred in the keys' 50: row 0 starts 8 below
// the top of the keys and row 1 starts 27 below it.
QRectF MusicalTypingHUD::readoutRect(int row) const {
    const QRectF c = card();
    const double left = c.left() + padX + titleWidth_ + gap + keyMap_->width() + gap;
    const double column = Readout::height * 2 + readoutSpacing;
    const double top = c.top() + padY + (keyHeightInCard - column) / 2 + row * (Readout::height + readoutSpacing);
    return QRectF(left, top, readoutWidth, Readout::height);
}

// The title column takes the wider of its two lines. A track name counts with 11 for its dot and
// gap and is capped at 130, to be elided when painted; the warning shown without a target is never
// capped, so it always fits.
void MusicalTypingHUD::relayoutContent() {
    const QFontMetricsF titleMetrics(controlFont(11, QFont::DemiBold));
    const QFontMetricsF lineMetrics(controlFont(10.5));
    const double titleLine = SymbolImages::side(10) + 6 + titleMetrics.horizontalAdvance(text("Musical typing"));
    const double targetLine = hasTarget_ ? std::min(targetWidth, 11 + lineMetrics.horizontalAdvance(target_))
                                         : lineMetrics.horizontalAdvance(target_);
    titleWidth_ = std::ceil(std::max(titleLine, targetLine));
    const double width = padX + titleWidth_ + gap + keyMap_->width() + gap + readoutWidth + padX;
    const double height = padY + keyHeightInCard + padY;
    keyMap_->move(int(shadowSide + padX + titleWidth_ + gap), int(shadowTop + padY));
    const QSize size(int(std::ceil(width)) + 2 * shadowSide, int(std::ceil(height)) + shadowTop + shadowBottom);
    // The signal makes the window lay out again, so it is sent only for a real change of size. The
    // repaint below is needed either way, as a new text can have the same width.
    if (size != this->size()) {
        resize(size);
        emit placementChanged();
    }
    update();
}

void MusicalTypingHUD::followTarget() {
    const auto target = session_.transport().liveTarget();
    const std::optional<std::string> id = target ? std::optional(target->id) : std::nullopt;
    const QString line = target ? boundedText(target->name) : text("Select an instrument track");
    // With the same track and text only the colour can differ, as after trackColorsChanged, so
    // repainting the title is enough.
    if (id == targetID_ && line == target_ && hasTarget_ == target.has_value()) {
        if (!isHidden()) update(titleRect().toAlignedRect());
        return;
    }
    targetID_ = id;
    target_ = line;
    hasTarget_ = target.has_value();
    relayoutContent();
}

void MusicalTypingHUD::follow() {
    const MusicalKeyboard& keyboard = session_.keyboard();
    const bool active = keyboard.isActive();
    motion_.show(active);
    // An inactive keyboard leaves the key map as it was, so a card on its way out keeps its last
    // lights.
    if (!active) return;
    keyMap_->setState(keyboard.baseNote, keyboard.sounding);
    // Both shown values start at -1, so the first activation repaints the two readouts.
    if (keyboard.baseNote != shownBase_) update(readoutRect(0).toAlignedRect().adjusted(-1, -1, 1, 1));
    if (keyboard.velocity != shownVelocity_) update(readoutRect(1).toAlignedRect().adjusted(-1, -1, 1, 1));
    shownBase_ = keyboard.baseNote;
    shownVelocity_ = keyboard.velocity;
}

void MusicalTypingHUD::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(motion_.shown());
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& colors = themeColorsFor(*this);
    WindowPaint::card(painter, card(), 7, colors.raisedHigh, colors.hairlineStrong, 0.5, 0.45, 14, 5);

    const QRectF title = titleRect();
    const QFont titleFont = controlFont(11, QFont::DemiBold);
    const QFont lineFont = controlFont(10.5);
    const double titleHeight = std::max(SymbolImages::side(10), QFontMetricsF(titleFont).height());
    const double lineHeight = QFontMetricsF(lineFont).height();
    // The two lines, 3 apart, are centred as one block in the height of the keys.
    const double top = title.top() + (title.height() - (titleHeight + 3 + lineHeight)) / 2;
    const double symbol = SymbolImages::side(10);
    SymbolImages::draw(painter, QPointF(title.left() + symbol / 2, top + titleHeight / 2), QStringLiteral("pianokeys"),
                       10, colors.accent);
    painter.setFont(titleFont);
    painter.setPen(colors.silver);
    painter.drawText(QRectF(title.left() + symbol + 6, top, title.width(), titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, text("Musical typing"));

    const QRectF line(title.left(), top + titleHeight + 3, title.width(), lineHeight);
    painter.setFont(lineFont);
    if (!hasTarget_) {
        painter.setPen(colors.muteAmber);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, target_);
    } else {
        QColor dot = colors.muted;
        // The colour is looked up at every paint and never stored, which is why a colour change
        // needs no new layout.
        if (targetID_) dot = toQColor(session_.trackColor(*targetID_));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(line.left(), line.center().y() - 3, 6, 6));
        // The dot's 6 and a gap of 5 come off the width: a column at the cap of 130 leaves 119 for
        // the name.
        const double nameWidth = std::min(targetWidth, title.width()) - 11;
        painter.setPen(colors.muted);
        painter.drawText(QRectF(line.left() + 11, line.top(), nameWidth, line.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(lineFont).elidedText(boundedText(target_), Qt::ElideRight, nameWidth));
    }
    octave().paint(painter, readoutRect(0), colors);
    velocity().paint(painter, readoutRect(1), colors);
}

} // namespace quorl::studio
