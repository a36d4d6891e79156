/*
 * Draws the pitch graph and the note readout from a block of TuneDisplay::count floats, in which
 * pitches are in semitones and a value not above zero means no pitch. Both widgets fill their
 * block through reader_ if one is set and otherwise through the session's devices. The graph does
 * so on shared display ticks while shown, easing its centre towards the measured pitch, and paints
 * rows() and curve() around that centre. The readout polls on its own timer and repaints only when
 * its reading changes.
 */
#include "studio/ui/devices/tune/TunePitchGraph.h"

#include "core/stock/TuneScales.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/FittedText.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/TracedStrokes.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace quorl::studio {


// Rounds to the nearest semitone and counts octaves so that 60 falls in octave 4: 60.4 gives the
// first key name followed by "4". A pitch that is not finite gives an empty string. The clamp
// keeps llround() within its range.
QString TuneDisplay::noteName(double pitch) {
    if (!std::isfinite(pitch)) return {};
    const long long n = std::llround(std::clamp(pitch, -1.0e6, 1.0e6));
    const auto& keys = stock::TuneScales::keys;
    const std::string_view name = keys[std::size_t(((n % 12) + 12) % 12)];
    return QString::fromUtf8(name.data(), qsizetype(name.size())) + QString::number(n / 12 - 1);
}

// The block starts out as -1 throughout, which curve() and follow() skip, so a paint before the
// first tick shows the rows without curves.
TunePitchGraphView::TunePitchGraphView(Session& session, std::string processorID, Allowed allowed, QWidget* parent)
    : QWidget(parent), session_(session), processorID_(std::move(processorID)), values_(TuneDisplay::count, -1.0f),
      allowed_(allowed) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("Pitch graph"));
}

TunePitchGraphView::~TunePitchGraphView() {
    // The ticker is given a plain pointer to this widget, so it must be withdrawn before the
    // widget goes.
    if (subscribed_) DisplayTicker::shared().unsubscribe(this);
}

QSize TunePitchGraphView::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(480), m.pixels(180)};
}

// Moves the centre a twentieth of the way to the mean of entries 256 to 511, the later half of the
// measured curve: from 60 with a mean of 64 it goes to 60.2. The small step keeps the picture from
// jumping with each note. With no valid reading, or a block of the wrong size, the centre stays
// put.
double TunePitchGraphView::follow(double centre, const std::vector<float>& values) {
    if (values.size() != TuneDisplay::count) return centre;
    double sum = 0;
    int found = 0;
    for (std::size_t i = 256; i < 512; ++i)
        if (values[i] > 0 && std::isfinite(values[i])) sum += values[i], ++found;
    return found > 0 ? centre + (sum / found - centre) * 0.05 : centre;
}

void TunePitchGraphView::displayTick(std::int64_t) {
    const std::size_t answer =
        reader_ ? reader_(processorID_, values_) : session_.devices().visualize(processorID_, values_);
    // Only a whole block counts: a short one may mix readings.
    if (answer == TuneDisplay::count) centre_ = follow(centre_, values_);
    update();
}

// The graph shows 14 semitones, so b is the height of one. At 168 high that is 12 and every note
// may be labelled; at 84 it is 6 and every second; below that every fourth.
int TunePitchGraphView::labelStep(double height) {
    const double b = height / 14;
    return b >= 12 ? 1 : b >= 6 ? 2 : 4;
}

std::vector<TunePitchGraphView::Row> TunePitchGraphView::rows(double centre, const Allowed& allowed,
                                                               const QRectF& r) {
    // The window runs from 7 semitones below the centre to 7 above. With centre 60 and height 140
    // a semitone takes 10, pitch 53 lies on the bottom edge and 60 in the middle.
    const double h = r.height(), lo = centre - 7;
    auto y = [&](double p) { return r.bottom() - (p - lo) / 14 * h; };
    const int d = labelStep(h);
    std::vector<Row> out;
    // Rounding outwards takes in the rows that are only partly visible. Their bands can reach past
    // r, so the caller has to clip.
    for (int i = int(std::floor(lo)); i <= int(std::ceil(lo + 14)); ++i) {
        const int pc = ((i % 12) + 12) % 12;
        Row row;
        row.note = i;
        row.allowed = allowed[std::size_t(pc)];
        // A band covers half a semitone either side of its note. y falls as pitch rises, so i +
        // 0.5 is the top edge.
        row.band = QRectF(QPointF(r.left(), y(i + 0.5)), QPointF(r.right(), y(i - 0.5)));
        row.line = QRectF(r.left(), y(i + 0.5), r.width(), 1);
        // Notes that are not targets go unnamed. With a step of 4 and every note allowed, 60, 64
        // and 68 get labels.
        row.labelled = row.allowed && (pc == 0 || i % d == 0);
        if (row.labelled) row.label = TuneDisplay::noteName(i);
        row.labelAt = QPointF(r.left() + 8, y(i) - 6);
        out.push_back(row);
    }
    return out;
}

// Turns the 512 readings starting at from into polylines, beginning a new one after each gap: 60,
// 61, -1, 62 gives one piece of two points and one of a single point. A block too short for the
// run gives no pieces.
std::vector<std::vector<QPointF>> TunePitchGraphView::curve(const std::vector<float>& values, std::size_t from,
                                                            double centre, const QRectF& r) {
    std::vector<std::vector<QPointF>> pieces;
    if (values.size() < from + 512) return pieces;
    const double lo = centre - 7;
    bool drawing = false;
    for (std::size_t j = 0; j < 512; ++j) {
        const float v = values[from + j];
        // Written as a negated comparison so that NaN counts as a gap too; the second test catches
        // infinity.
        if (!(v > 0) || !std::isfinite(v)) {
            drawing = false;
            continue;
        }
        if (!drawing) pieces.emplace_back();
        drawing = true;
        // Leaves 40 at the left, where the note names stand, and 8 at the right. Dividing by 511
        // puts the last reading exactly on that right margin: in a width of 448, x runs from 40 to
        // 440.
        pieces.back().emplace_back(r.left() + 40 + double(j) / 511 * (r.width() - 48),
                                   r.bottom() - (double(v) - lo) / 14 * r.height());
    }
    return pieces;
}

void TunePitchGraphView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag keeps subscribing and unsubscribing paired, however often show and hide events
    // come, and tells the destructor whether anything is left to undo.
    if (subscribed_) return;
    subscribed_ = true;
    DisplayTicker::shared().subscribe(this);
}

void TunePitchGraphView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!subscribed_) return;
    subscribed_ = false;
    // A hidden graph gets no ticks, so it neither reads the device nor moves its centre.
    DisplayTicker::shared().unsubscribe(this);
}

void TunePitchGraphView::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    // Device pixels per widget pixel, whatever the painter was redirected to.
    const double k = std::max(1.0, std::abs(painter.deviceTransform().m11())) * s;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    // From here on sizes are in unscaled units, because the painter itself is scaled by s.
    const QRectF whole(0, 0, width() / s, height() / s);
    const QRectF r = whole.adjusted(1, 1, -1, -1);
    constexpr double radius = 7;
    // The rounded ground only changes with the size, the scale and the theme.
    const Ground key{size(), k, colors.surface.rgba()};
    // The null test covers the first paint, when no image exists yet whatever the key says.
    if (!(key == groundKey_) || ground_.isNull()) {
        groundKey_ = key;
        // Sized in device pixels, rounded up, so the rounded edge stays sharp on dense screens and
        // no part pixel is lost.
        ground_ = QImage(QSize(int(std::ceil(whole.width() * k)), int(std::ceil(whole.height() * k))),
                         QImage::Format_ARGB32_Premultiplied);
        ground_.fill(Qt::transparent);
        QPainter layer(&ground_);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.scale(k, k);
        layer.setPen(Qt::NoPen);
        layer.setBrush(colors.surface);
        layer.drawRoundedRect(r, radius, radius);
    }
    drawImageBanded(painter, whole, ground_, QRectF(ground_.rect()));
    // A plain rect clip: only the rows in the rounded corners need the rounding, and those few
    // are filled as their part of the rounded rect, so no fill goes through a complex clip.
    painter.setClipRect(r);
    QPainterPath rounded;
    auto inCorners = [&](const QRectF& area) { return area.top() < r.top() + radius || area.bottom() > r.bottom() - radius; };
    auto fill = [&](const QRectF& area, const QColor& color) {
        if (!inCorners(area)) {
            fillBanded(painter, area, color);
            return;
        }
        // Built at most once per paint, when the first row reaching into a corner needs it.
        if (rounded.isEmpty()) rounded.addRoundedRect(r, radius, radius);
        QPainterPath part;
        part.addRect(area);
        painter.fillPath(rounded.intersected(part), color);
    };
    QColor target = colors.accent, other = colors.well, line = colors.hairlineBase;
    // These two factors scale the theme's own alpha, while the hairline's alpha is replaced
    // outright.
    target.setAlphaF(0.07f * target.alphaF());
    other.setAlphaF(0.25f * other.alphaF());
    line.setAlphaF(colors.isDark ? 0.07f : 0.09f);
    painter.setFont(controlFont(9.5, QFont::DemiBold));
    const QFontMetricsF labelMetrics(painter.font());
    painter.setPen(colors.dim);
    for (const Row& row : rows(centre_, allowed_, r)) {
        // The line goes on after its band, or the band would tint it.
        fill(row.band, row.allowed ? target : other);
        fill(row.line, line);
        if (!row.labelled) continue;
        // A note name is shown whole or not at all: the rows at the graph's ends are cut by it.
        const QRectF box(row.labelAt, QSizeF(labelMetrics.horizontalAdvance(row.label) + 1,
                                             labelMetrics.ascent() + labelMetrics.descent()));
        if (r.contains(box)) FittedText::draw(painter, box, Qt::AlignLeft | Qt::AlignTop, row.label);
    }
    painter.setBrush(Qt::NoBrush);
    QColor detected = colors.silver;
    detected.setAlphaF(0.35f * detected.alphaF());
    QColor glow = colors.accent;
    glow.setAlphaF(0.35f * glow.alphaF());
    // The measured pitch fills the first 512 entries and the corrected pitch the next 512. Both
    // use the centre the rows were laid out with, which keeps the curves on their notes.
    const auto measured = curve(values_, 0, centre_, r), corrected = curve(values_, 512, centre_, r);
    // Each curve is a pitch per reading, left to right: traced by columns, not stroked as a
    // wide antialiased path (which costs several milliseconds a frame).
    strokes_.begin(painter, r);
    // Painted from back to front: the faint measured curve, a wide glow, then the solid corrected
    // curve over both.
    strokes_.stroke(measured, 1.2, detected);
    strokes_.stroke(corrected, 6, glow);
    strokes_.stroke(corrected, 2, colors.accent);
    strokes_.finish();
}

TuneReadout::TuneReadout(Session& session, std::string processorID, QWidget* parent)
    : QWidget(parent), session_(session), processorID_(std::move(processorID)), buffer_(TuneDisplay::count, -1.0f),
      current_(reading(-1, -1)) {
    // Twenty readings a second, from construction on.
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &TuneReadout::refresh);
    timer_.start();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

TuneReadout::Reading TuneReadout::reading(float target, float sung) {
    const bool hasTarget = target > 0 && std::isfinite(target), hasSung = sung > 0 && std::isfinite(sung);
    // The difference is in semitones, so times 100 gives cents. Unless both pitches are there it
    // stays 0, which centres the dot.
    const double cents = hasTarget && hasSung ? (double(sung) - double(target)) * 100 : 0;
    Reading r;
    r.note = hasTarget ? TuneDisplay::noteName(target) : QStringLiteral("\u2014");
    if (hasSung) {
        // The sign is taken from the rounded number, so -0.3 reads "+0". A target of 60 sung at
        // 59.8 reads "-20 cents as sung".
        const long long whole = std::llround(cents);
        const QString number = QLocale().toString(std::llabs(whole));
        r.cents = (whole < 0 ? QStringLiteral("-") : QStringLiteral("+")) + number + tr(" cents as sung");
    } else {
        r.cents = tr("Listening\u2026");
    }
    // Held to -1 to 1, with half a semitone as full travel: 25 cents gives 0.5, -80 gives -1.
    r.dot = cents < 50 ? std::max(cents, -50.0) / 50 : 1;
    // Tested on the unrounded value: 9.7 cents reads "+10" yet counts as in tune.
    r.inTune = std::abs(cents) < 10;
    return r;
}

void TuneReadout::refresh() {
    // Cleared before each read so that entries the reader leaves alone cannot show an earlier
    // pitch.
    std::fill(buffer_.begin(), buffer_.end(), -1.0f);
    const std::size_t answer =
        reader_ ? reader_(processorID_, buffer_) : session_.devices().visualize(processorID_, buffer_);
    const bool whole = answer == TuneDisplay::count;
    // Anything but a whole block is treated as silence on both pitches.
    Reading next = reading(whole ? buffer_[TuneDisplay::target] : -1, whole ? buffer_[TuneDisplay::sung] : -1);
    // inTune needs no test of its own: it flips at 10 cents, where dot changes as well.
    if (next.note != current_.note || next.cents != current_.cents || next.dot != current_.dot) {
        current_ = next;
        update();
    }
}

QSize TuneReadout::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(170), m.pixels(140)};
}

void TuneReadout::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    const QRectF bounds(0, 0, width() / s, height() / s);
    QPainterPath ground;
    ground.addRoundedRect(bounds, 7, 7);
    painter.fillPath(ground, colors.surface);
    const QRectF column = bounds.adjusted(12, 12, -12, -12);
    const QFont noteFont = controlFont(40, QFont::Black), centsFont = controlFont(10.5, QFont::Normal, true);
    const double noteHeight = QFontMetricsF(noteFont).height(), centsHeight = QFontMetricsF(centsFont).height();
    const double total = noteHeight + 6 + 16 + 6 + centsHeight;
    // Centres the note, the 16-high meter and the cents line as one stack. If they do not fit, the
    // stack starts at the top and runs over at the bottom.
    double y = column.top() + std::max(0.0, (column.height() - total) / 2);
    painter.setFont(noteFont);
    painter.setPen(colors.silver);
    painter.drawText(QRectF(column.left(), y, column.width(), noteHeight), Qt::AlignCenter, current_.note);
    y += noteHeight + 6;
    const double w = column.width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.well);
    painter.drawRoundedRect(QRectF(column.left(), y + 5, w, 6), 3, 3);
    QColor mark = colors.hairlineBase;
    mark.setAlphaF(colors.isDark ? 0.13f : 0.16f);
    // The centre mark is drawn before the dot, so a dot in the middle covers it.
    painter.fillRect(QRectF(column.left() + w / 2, y + 1, 1, 14), mark);
    painter.setBrush(current_.inTune ? colors.accent : colors.muteAmber);
    // The travel is shortened by the dot's radius of 6 so that it stops flush with the track: in a
    // column 146 wide, dot 1 spans 134 to 146 and dot -1 spans 0 to 12.
    painter.drawEllipse(QRectF(column.left() + w / 2 + (w / 2 - 6) * current_.dot - 6, y + 2, 12, 12));
    y += 16 + 6;
    painter.setFont(centsFont);
    painter.setPen(colors.muted);
    painter.drawText(QRectF(column.left(), y, column.width(), centsHeight), Qt::AlignCenter, current_.cents);
}

} // namespace quorl::studio
