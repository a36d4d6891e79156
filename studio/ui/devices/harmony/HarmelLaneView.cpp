/*
 * Keeps a small copy of the device's playback state and paints it as a chord timeline. While the
 * view is shown, the shared display ticker calls tick(), which copies the display values, decides
 * whether the chord text must be asked for again, and requests a repaint when something visible
 * moved. paintEvent() sends the device nothing: it draws from the stored reading, position and
 * notes, and takes just the meter from the session. Showing the view starts the ticking, and
 * hiding or destroying it stops it.
 */
#include "studio/ui/devices/harmony/HarmelLaneView.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace harmellane {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The double modulo keeps the index within 0 to 11 for negative pitches too: -1 gives -1 + 12 =
// 11, the last name, where a plain % would index before the array.
QString pitchName(const HarmelReading& reading, int pitch) {
    const auto& names = reading.usesFlats() ? HarmelReading::flats : HarmelReading::sharps;
    return fromUtf8(names[std::size_t(((pitch % 12) + 12) % 12)]);
}

// A display value as a whole number; a value that is not a finite number gives the fallback.
std::int64_t whole(float value, std::int64_t fallback) {
    if (!std::isfinite(value)) return fallback;
    // The clamp comes before the cast because converting a double outside the integer's range is
    // undefined behaviour.
    return std::int64_t(std::trunc(std::clamp(double(value), -1.0e9, 1.0e9)));
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

QFont labelFont() {
    QFont font = controlFont(9.5, QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return font;
}

} // namespace harmellane

// Works in quarter notes. At position 17 in 4/4 a bar is 4 long, floor(17 / 4) is 4, and one bar
// back gives firstBar 3, so the window runs from 12 to 44. At position 2 the step back would give
// -1, which is raised to 0.
HarmelLaneView::Window HarmelLaneView::window(double position, int numerator, int denominator) {
    Window w;
    // 6/8 gives 6 * 4 / 8 = 3 quarter notes. A denominator of 0 or less counts as 1, which keeps
    // the division defined.
    double bar = double(numerator) * 4.0 / double(std::max(denominator, 1));
    if (!std::isfinite(bar) || bar <= 0) bar = 4;
    const double at = std::isfinite(position) ? position : 0.0;
    w.barLength = bar;
    // Clamping the quotient keeps the cast to an integer defined even for a huge position or a
    // tiny bar.
    w.firstBar = std::max<std::int64_t>(std::int64_t(std::floor(std::clamp(at / bar, -1.0e12, 1.0e12))) - 1, 0);
    w.start = bar * double(w.firstBar);
    w.end = w.start + 8 * bar;
    return w;
}

QString HarmelLaneView::keyLine(const HarmelReading& reading) {
    // Only the mode is upper-cased: the tonic's letter is a capital already, and its flat is a
    // small b that must stay one.
    const QString key = harmellane::fromUtf8(reading.keyName());
    // The split is at the last space, and the space stays with the mode.
    const qsizetype space = key.lastIndexOf(QLatin1Char(' '));
    return QStringLiteral("KEY  ") + key.left(space) + key.mid(space).toUpper();
}

QString HarmelLaneView::noteLine(const HarmelReading& reading, int in, int out) {
    if (in < 0 || out < 0) return {};
    return harmellane::pitchName(reading, in) + QStringLiteral(" \u2192 ") + harmellane::pitchName(reading, out);
}

HarmelLaneView::HarmelLaneView(Session& session, std::string processorID, QWidget* parent)
    : QWidget(parent), session_(session), processorID_(std::move(processorID)), values_(valueCount, 0.0f) {
    // The default channel captures the session, not the view, so the session has to outlive the
    // channel's use.
    Session* bound = &session_;
    // The engine is asked anew each time: opening another document replaces it.
    channel_.visualize = [bound](const std::string& id, std::vector<float>& into) {
        return bound->devices().visualize(id, into);
    };
    channel_.message = [bound](const std::string& id, const std::string& text) {
        return bound->devices().stockMessage(id, text);
    };
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("Chord lane"));
}

// The ticker was handed a plain pointer to this view, so the subscription has to end before the
// view does.
HarmelLaneView::~HarmelLaneView() { listen(false); }

// The early return keeps subscribing and unsubscribing in pairs, so show, hide and the destructor
// may call this in any order or repeatedly.
void HarmelLaneView::listen(bool on) {
    if (on == listening_) return;
    listening_ = on;
    if (on) DisplayTicker::shared().subscribe(this);
    else DisplayTicker::shared().unsubscribe(this);
}

void HarmelLaneView::showEvent(QShowEvent* event) {
    // One frame at once, so the lane never opens empty for a frame.
    tick();
    listen(true);
    QWidget::showEvent(event);
}

void HarmelLaneView::hideEvent(QHideEvent* event) {
    listen(false);
    QWidget::hideEvent(event);
}

void HarmelLaneView::displayTick(std::int64_t) { tick(); }

// Sends one message and restarts the frame count that spaces out retries. Without a message
// function the reading is built from an empty string.
void HarmelLaneView::readChords() {
    ++messages_;
    reading_ = HarmelReading(channel_.message ? channel_.message(processorID_, "chords") : std::string());
    sinceRead_ = 0;
    asked_ = true;
}

// One frame: fetch the values, choose whether to read the chords, store position and notes, then
// compare with the previous frame. It can be called directly, as showEvent() does, and does not
// depend on the ticker.
void HarmelLaneView::tick() {
    const std::size_t n = channel_.visualize ? channel_.visualize(processorID_, values_) : 0;
    // Fewer than five values counts as nothing published, and the contents of values_ are then
    // left unused.
    const bool live = n >= valueCount;
    ++sinceRead_;
    // The cases are tried in order: the first tick reads at once, an unreadable reading waits 30
    // ticks, a live device is read when its generation differs, and a silent one is read every 30
    // ticks. A generation value that is not finite falls back to the one already held, so it
    // causes no message.
    bool read;
    if (!asked_) read = true;
    // A reply that could not be read is asked for again, but not on every frame: a device that
    // never answers would otherwise get a message 60 times a second.
    else if (reading_.generation < 0) read = sinceRead_ >= rereadFrames;
    else if (live) read = harmellane::whole(values_[2], reading_.generation) != reading_.generation;
    else read = sinceRead_ >= rereadFrames;
    // The old reading is copied only when it is about to be replaced, as the comparison below
    // looks at it in that case alone.
    const HarmelReading before = read ? reading_ : HarmelReading();
    if (read) readChords();
    const double position = position_;
    const int in = lastIn_, out = lastOut_;
    if (live) {
        // A position that is not finite leaves the last good one in place, so the playhead does
        // not jump.
        if (std::isfinite(values_[0])) position_ = double(values_[0]);
        // -1 stands for no known note, and noteLine() then returns an empty text.
        lastIn_ = int(harmellane::whole(values_[3], -1));
        lastOut_ = int(harmellane::whole(values_[4], -1));
    } else {
        // Without live values the playhead follows the session's transport. Positions are in
        // quarter notes, so 1920 ticks become 2. The last notes stay as they were.
        const double ticks = session_.state().clock.ticksAtSample(double(session_.transportClock().position()));
        if (std::isfinite(ticks)) position_ = ticks / 960.0;
    }
    // Only a frame that changed what the lane shows is painted again.
    if ((read && !(reading_ == before)) || position != position_ || in != lastIn_ || out != lastOut_ || paints_ == 0)
        update();
}

QSize HarmelLaneView::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(480), m.pixels(120)};
}

QSize HarmelLaneView::minimumSizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(200), m.pixels(96)};
}

void HarmelLaneView::paintEvent(QPaintEvent*) {
    using namespace harmellane;
    // tick() keeps asking for a repaint while this count is 0, so the first paint happens even if
    // no value changes.
    ++paints_;
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn in design points; a scaled editor scales the painter.
    const double s = EditorMetrics::of(this).scale;
    painter.scale(s, s);
    // The widget's size is divided by the scale because the painter multiplies by it: 960 pixels
    // at scale 2 are laid out as 480 points.
    const QRectF r = QRectF(0, 0, width() / s, height() / s).adjusted(0.5, 0.5, -0.5, -0.5);
    // Everything drawn lies well inside the frame, so the rounded frame is filled rather than
    // clipped to: an antialiased clip would cost more than the whole picture.
    QPainterPath frame;
    frame.addRoundedRect(r, 5, 5);
    painter.fillPath(frame, colors.surface);

    const QFont label = labelFont();
    if (!reading_.chords.empty()) {
        painter.setFont(label);
        painter.setPen(colors.dim);
        painter.drawText(QPointF(r.left() + 12, r.top() + 9 + QFontMetricsF(label).ascent()), keyLine(reading_));
    }
    const QString notes = noteLine(reading_, lastIn_, lastOut_);
    if (!notes.isEmpty()) {
        const QFont font = controlFont(10.5, QFont::DemiBold, true);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(colors.silver);
        painter.drawText(QPointF(r.right() - 12 - metrics.horizontalAdvance(notes), r.top() + 7 + metrics.ascent()), notes);
    }
    // Leaves 28 points above for the key and notes and 18 below for the bar numbers. A very low
    // widget still gets a lane 20 points high.
    const QRectF lane(r.left() + 10, r.top() + 28, r.width() - 20, std::max(r.height() - 46, 20.0));
    if (reading_.chords.empty()) {
        painter.setFont(controlFont(11.5));
        painter.setPen(colors.muted);
        painter.drawText(lane, Qt::AlignCenter,
                         tr("Nothing to follow yet: Harmel reads its chords from the notes on other tracks."));
        return;
    }
    const auto& clock = session_.state().clock;
    const Window w = window(position_, clock.numerator(), clock.denominator());
    // Maps quarter notes linearly onto the lane: w.start falls on its left edge and w.end on its
    // right.
    auto x = [&](double t) { return lane.left() + (t - w.start) / (w.end - w.start) * lane.width(); };
    const QColor line = withAlpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16);
    painter.setFont(label);
    const double labelAscent = QFontMetricsF(label).ascent();
    // Eight bars need nine lines, but the last line closes the window and gets no number. Bars are
    // stored from 0 and shown from 1.
    for (int i = 0; i <= 8; ++i) {
        const double at = x(w.start + i * w.barLength);
        painter.fillRect(QRectF(at, lane.top(), 1, lane.height()), line);
        if (i < 8) {
            painter.setPen(colors.dim);
            painter.drawText(QPointF(at + 4, lane.bottom() + 2 + labelAscent), QString::number(w.firstBar + i + 1));
        }
    }
    const auto current = reading_.chordAt(position_);
    const QFont nameFont = controlFont(13, QFont::DemiBold);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    for (const auto& chord : reading_.chords) {
        // Keeps chords that overlap the window, not those that merely touch its edge. Because the
        // test is negated, a chord with a bound that is not a number is skipped too.
        if (!(chord.end > w.start && chord.start < w.end)) continue;
        // Blocks are cut to the lane and inset by 1.5 points on each side, which leaves a gap of 3
        // between neighbours. Those with 2 points or less remaining are not drawn.
        const double left = std::max(lane.left(), x(chord.start)) + 1.5;
        const double right = std::min(x(chord.end), lane.right()) - 1.5;
        if (!(right - left > 2)) continue;
        const QRectF block(left, lane.top() + 4, right - left, lane.height() - 8);
        const bool now = current && *current == chord;
        QPainterPath shape;
        shape.addRoundedRect(block, 4, 4);
        painter.fillPath(shape, now ? colors.accent : colors.well);
        const QString name = fromUtf8(reading_.name(chord));
        // A name that does not fit is left out whole rather than cut, and its block still shows
        // the chord's length.
        if (nameMetrics.horizontalAdvance(name) + 8 < block.width()) {
            painter.setPen(now ? colors.onAccent : colors.silver);
            painter.drawText(QPointF(block.left() + 8, block.center().y() - nameMetrics.height() / 2 + nameMetrics.ascent()),
                             name);
        }
    }
    // A negative position lies left of a window that starts at 0, so no playhead is drawn for it.
    if (position_ >= w.start && position_ <= w.end)
        painter.fillRect(QRectF(x(position_) - 1, lane.top() - 4, 2, lane.height() + 8), colors.accent);
}

} // namespace quorl::studio
