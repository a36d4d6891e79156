/*
 * Runs the live displays of an editor, a waveform, a stacked spectrum and a row of readouts, from
 * one shared timer. Showing a view joins it to the ticker and hiding it takes it out. On a tick
 * each joined view pulls a frame through its reader into its own buffer, and only a full-length
 * frame reaches frameArrived. That hook updates what the view keeps and asks for a repaint, so
 * painting works from stored values and does not call the reader. Fonts, text styles and backdrops
 * are cached because painting repeats many times a second; the font and style maps are function
 * statics shared by the views and take no lock.
 */
#include "studio/ui/devices/mavil/live/MavilLive.h"

#include "studio/ui/devices/mavil/MavilLook.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace quorl::studio {

namespace mavil_live_detail {

// A number as its default decimal text ("11.0", "9.5"), the caches' keys.
QString keyNumber(double value) {
    // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
    // so 32 are enough. Unlike locale-aware formatting it uses '.' everywhere, which keeps the
    // keys stable.
    std::array<char, 32> buffer{};
    const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), qsizetype(done.ptr - buffer.data()));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

QString fontKey(double size, QFont::Weight weight, bool mono) {
    return keyNumber(size) + QLatin1Char('|') + QString::number(int(weight)) + QLatin1Char('|') +
           (mono ? QStringLiteral("true") : QStringLiteral("false"));
}

// Falls back to 96 when there is no primary screen.
int screenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? int(std::lround(screen->logicalDotsPerInchY())) : 96;
}

} // namespace mavil_live_detail

using namespace mavil_live_detail;

// ---------------------------------------------------------------- ticker

MavilTicker::MavilTicker(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &MavilTicker::tick);
    views_.reserve(16);
}

// Joining twice keeps one entry, so a view is not ticked twice per interval. A view that joins
// during a tick is appended and still gets its turn in that pass, because the loop rereads the
// size.
void MavilTicker::join(MavilLiveView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
    follow();
}

void MavilTicker::leave(MavilLiveView* view) {
    const auto found = std::find(views_.begin(), views_.end(), view);
    if (found == views_.end()) return;
    const auto index = std::size_t(found - views_.begin());
    views_.erase(found);
    // A view that leaves during a tick (a hide from a paint) must not make the tick skip one.
    if (inTick_ && index < ticking_) --ticking_;
    follow();
}

// Manual mode stops only the timer. tick() does not look at manual_, so a direct call still
// reaches the joined views.
void MavilTicker::setManual(bool manual) {
    manual_ = manual;
    follow();
}

void MavilTicker::follow() {
    const bool wanted = !manual_ && !views_.empty();
    // start() on a running QTimer restarts its interval, so another view joining would delay the
    // next tick; hence the isActive test.
    if (wanted && !timer_.isActive()) timer_.start();
    else if (!wanted && timer_.isActive()) timer_.stop();
}

void MavilTicker::tick() {
    inTick_ = true;
    // Loops by index because a join may reallocate views_ and a leave shifts it, either of which
    // would invalidate an iterator. ticking_ is a member so that leave() can adjust it.
    for (ticking_ = 0; ticking_ < views_.size(); ++ticking_) views_[ticking_]->tick();
    inTick_ = false;
}

// ---------------------------------------------------------------- base

MavilLiveView::MavilLiveView(MavilContext& context, MavilTicker& ticker, MavilFrameReader reader,
                             std::string processorID, QWidget* parent)
    : QWidget(parent), context_(context), ticker_(&ticker), reader_(std::move(reader)),
      processorID_(std::move(processorID)), visual_(mavil::frameLength, 0.0f) {
    // With WA_OpaquePaintEvent Qt does not clear the widget before painting, so each paintEvent
    // has to cover the whole area itself, by drawBackdrop or a fill; a gap would show stale
    // pixels.
    context_.attach(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// By the time QWidget's destructor runs, the hideEvent override here can no longer be reached, so
// a view destroyed while shown must leave by itself or the ticker would keep a dangling pointer.
// ticker_ reads null if the ticker went first.
MavilLiveView::~MavilLiveView() {
    if (joined_ && ticker_) ticker_->leave(this);
}

double MavilLiveView::zoom() const { return context_.zoom(); }

void MavilLiveView::tick() {
    const std::size_t count = reader_ ? reader_(processorID_, visual_) : 0;
    // A missing reader counts as 0 values. On any length but the full one nothing is repainted and
    // hasFrame_ stays as it was, so the fixed indexes used by the views are read only from a
    // complete layout.
    if (count != mavil::frameLength) return;
    hasFrame_ = true;
    frameArrived();
}

void MavilLiveView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event can arrive again without a hide in between, for instance when a window is
    // restored; joined_ keeps join and leave paired.
    if (!joined_ && ticker_) ticker_->join(this);
    joined_ = ticker_ != nullptr;
}

void MavilLiveView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (joined_ && ticker_) ticker_->leave(this);
    joined_ = false;
}

// The size arrives already multiplied by the zoom, so each zoom level adds its own entries and
// none are removed. Returned references stay good, since an unordered_map does not move its
// elements when it grows.
const QFont& MavilLiveView::font(double size, QFont::Weight weight, bool mono) {
    static std::unordered_map<QString, QFont> fonts;
    const QString key = fontKey(size, weight, mono);
    auto found = fonts.find(key);
    if (found == fonts.end()) found = fonts.emplace(key, mavilFont(size, weight, mono, 1.0, screenDpi())).first;
    return found->second;
}

const MavilTextStyle& MavilLiveView::attributes(double size, QFont::Weight weight, bool mono, const QColor& colour) {
    static std::unordered_map<QString, MavilTextStyle> styles;
    // rgba() includes the alpha, so two colours that differ only in opacity get separate styles.
    const QString key = fontKey(size, weight, mono) + QLatin1Char('|') + QString::number(colour.rgba());
    auto found = styles.find(key);
    if (found == styles.end()) {
        MavilTextStyle style{font(size, weight, mono), colour, 0};
        style.digitWidth = QFontMetricsF(style.font).horizontalAdvance(QLatin1Char('0'));
        found = styles.emplace(key, std::move(style)).first;
    }
    return found->second;
}

void MavilLiveView::drawText(QPainter& painter, QPointF at, const QString& text, const MavilTextStyle& style) {
    painter.setFont(style.font);
    painter.setPen(style.colour);
    const QFontMetricsF metrics(style.font);
    // QPainter places text by its baseline; adding the ascent turns the caller's top edge into
    // that baseline.
    painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), text);
}

double MavilLiveView::textWidth(const QString& text, const MavilTextStyle& style) {
    return QFontMetricsF(style.font).horizontalAdvance(text);
}

void MavilLiveView::paintBackdrop(QPainter& painter, QSizeF size) const {
    painter.fillRect(QRectF(QPointF(0, 0), size), MavilLook::well());
}

void MavilLiveView::drawBackdrop(QPainter& painter) {
    const qreal ratio = devicePixelRatioF();
    // Anything that changes the pixels of the layer must be part of this test. A change of palette
    // alone, for example, would keep the old pixmap.
    if (backdrop_.isNull() || backdropSize_ != size() || backdropZoom_ != zoom() || backdropRatio_ != ratio) {
        backdropSize_ = size();
        backdropZoom_ = zoom();
        backdropRatio_ = ratio;
        // The pixmap is sized in device pixels: a 300 × 100 view at ratio 2 gets 600 × 200.
        // Setting the ratio before the painter opens lets paintBackdrop keep working in the
        // widget's own units.
        backdrop_ = QPixmap((QSizeF(size()) * ratio).toSize());
        backdrop_.setDevicePixelRatio(ratio);
        backdrop_.fill(Qt::transparent);
        QPainter layer(&backdrop_);
        paintBackdrop(layer, QSizeF(size()));
        ++backdropRenders_;
    }
    painter.drawPixmap(0, 0, backdrop_);
}

void MavilLiveView::speak(const QString& text) {
    // This is called from paintEvent, and setting a name notifies assistive tools, so an
    // unconditional set would do that on every repaint.
    if (accessibleName() != text) setAccessibleName(text);
}

// ---------------------------------------------------------------- scope

void MavilScopeView::paintBackdrop(QPainter& painter, QSizeF size) const {
    painter.fillRect(QRectF(QPointF(0, 0), size), MavilLook::well());
    painter.setPen(QPen(MavilLook::grid(), 1));
    painter.drawLine(QPointF(0, size.height() / 2), QPointF(size.width(), size.height() / 2));
}

void MavilScopeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackdrop(painter);
    if (!hasFrame()) return;
    const double w = width(), h = height(), z = zoom();
    const auto& v = visual();
    QPolygonF line;
    line.reserve(1024);
    for (int k = 0; k < 1024; ++k) {
        // A value that is not finite is drawn on the centre line, so one bad sample cannot spoil
        // the polyline.
        const double value = std::isfinite(v[std::size_t(k)]) ? v[std::size_t(k)] : 0.0;
        // Dividing by 1023 puts the first sample on the left edge and the last on the right. The
        // factor 0.45 leaves a margin: at a height of 200, a value of 1 lands at y = 10 and -1 at
        // y = 190.
        line << QPointF(w * k / 1023.0, h / 2 - h * value * 0.45);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MavilLook::accent(), 1.3 * z));
    painter.drawPolyline(line);
    speak(tr("Scope: the output's waveform"));
}

// ---------------------------------------------------------------- spectrum

MavilSpectrumView::MavilSpectrumView(MavilContext& context, MavilTicker& ticker, MavilFrameReader reader,
                                     std::string processorID, QWidget* parent)
    : MavilLiveView(context, ticker, std::move(reader), std::move(processorID), parent),
      rows_(depth * mavil::SpectrumBands::count, 0.0f) {
    setAccessibleName(tr("Spectrum: the sound's harmonics over the last second, the newest in front"));
}

const float* MavilSpectrumView::row(std::size_t e) const {
    // Adding depth before subtracting keeps the unsigned value from wrapping below zero. With
    // newest_ = 1, row 3 is slot (1 + 22 - 3) % 22 = 20.
    const std::size_t slot = (newest_ + depth - (e % depth)) % depth;
    return rows_.data() + slot * mavil::SpectrumBands::count;
}

void MavilSpectrumView::frameArrived() {
    ++counter_;
    // Every third of 60 ticks gives 20 spectra a second, so 22 rows span about 1.1 seconds. The
    // transform reads 2048 samples from index 1024, hence at least 3072 values.
    if (counter_ % 3 != 0 || visual().size() < 3072) return;
    // The first spectrum goes to slot 0; later ones advance round the ring and overwrite the
    // oldest once it is full.
    newest_ = filled_ == 0 ? 0 : (newest_ + 1) % depth;
    bands_.bands(visual().data() + 1024, rows_.data() + newest_ * mavil::SpectrumBands::count);
    filled_ = std::min(filled_ + 1, depth);
    update();
}

void MavilSpectrumView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackdrop(painter);
    if (filled_ == 0) return;
    const double w = width(), h = height(), z = zoom();
    // Older rows step right by up to side and up by up to depthPx. Row 11 of 22 starts 0.09 w
    // further right and 0.21 h higher than the newest.
    const double side = 0.18 * w, plot = w - side - 12 * z, base = h - 16 * z, depthPx = 0.42 * h;
    // Polygons and polylines, not stroked paths: 22 antialiased layers a frame miss it on the
    // raster painter.
    QPolygonF outline;
    // One starting corner, 96 bands and two closing corners.
    outline.reserve(int(mavil::SpectrumBands::count) + 3);
    painter.setBrush(MavilLook::well());
    // Runs from the oldest row to the newest, and the order matters: each polygon is filled with
    // the well colour and hides the lines behind it. The decrement inside the test lets an
    // unsigned index stop after 0.
    for (std::size_t e = filled_; e-- > 0;) {
        const float* values = row(e);
        const double x0 = 8 * z + side * double(e) / double(depth);
        const double y0 = base - depthPx * double(e) / double(depth);
        outline.clear();
        outline << QPointF(x0, y0);
        for (std::size_t j = 0; j < mavil::SpectrumBands::count; ++j)
            outline << QPointF(x0 + plot * double(j) / 95.0, y0 - h * double(values[j]) * 0.5);
        outline << QPointF(x0 + plot, y0) << QPointF(x0, y0);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(outline);
        QColor ink = MavilLook::accent();
        if (e == 0) ink = MavilLook::bright();
        else ink.setAlphaF(float(0.15 + 0.85 * (1 - double(e) / double(depth))));
        // Only the line is antialiased; the fill just masks and goes without to save time.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(ink, z));
        painter.drawPolyline(outline);
    }
    const auto& style = attributes(9.5 * z, QFont::Normal, true, MavilLook::dim());
    static const std::array<std::pair<const char*, double>, 5> labels{
        {{"55 Hz", 55}, {"220", 220}, {"880", 880}, {"3.5 k", 3520}, {"14 k", 14080}}};
    // Uses the same logarithmic axis as the bands, 40 Hz to 40 × 450 = 18000 Hz. For 880 Hz that
    // is log(22) / log(450), about 0.51 of the plot's width.
    for (const auto& [text, f] : labels)
        drawText(painter, QPointF(8 * z + plot * std::log(f / 40) / std::log(450.0), h - 13 * z),
                 QString::fromLatin1(text), style);
}

// ---------------------------------------------------------------- readouts

QSize MavilReadoutsView::sizeHint() const {
    const double z = zoom();
    return {int(std::lround(262 * z)), int(std::lround(24 * z))};
}

void MavilReadoutsView::frameArrived() {
    const auto& v = visual();
    // The larger of the two values drives the hold. If the max comes out as NaN, holdPeak ignores
    // it and the held value simply falls.
    held_ = mavil::holdPeak(held_, std::max(v[3086], v[3087]));
    update();
}

void MavilReadoutsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MavilLook::ground());
    const double z = zoom(), h = height();
    // There is no hasFrame() test here: the buffer starts as zeros, so the view can paint its
    // labels and figures before a frame arrives.
    const auto& v = visual();
    const mavil::ReadoutTexts texts = mavil::readouts(v[3084], v[3085], held_);
    const auto& label = attributes(11 * z, QFont::Normal, true, MavilLook::dim());
    const auto& value = attributes(11 * z, QFont::Normal, true, MavilLook::text());
    // Fixed columns from the advance of a digit: a font's widest glyph would spread them.
    double x = 0;
    const double y = h / 2 - 7 * z;
    const std::array<std::pair<QString, QString>, 3> pairs{
        {{tr("Voices"), texts.voices}, {tr("CPU"), texts.cpu}, {tr("Out"), texts.out}}};
    for (const auto& [name, shown] : pairs) {
        drawText(painter, QPointF(x, y), name, label);
        // Counts characters times the digit's advance, which fits because the style is monospaced.
        // A figure that gains a digit moves what follows by one digit's width.
        x += label.digitWidth * double(name.size()) + 5 * z;
        drawText(painter, QPointF(x, y), shown, value);
        x += value.digitWidth * double(shown.size()) + 14 * z;
    }
    const QRectF bar(width() - 7 * z, 2 * z, 6 * z, h - 4 * z);
    painter.fillRect(bar, MavilLook::field());
    // The bar covers -60 to 0 dB: -15 dB fills 0.75 of it, growing from the bottom, and louder
    // levels stop at full. Above -1 dB the colour changes.
    const double fill = std::clamp((texts.level + 60) / 60, 0.0, 1.0);
    painter.fillRect(QRectF(bar.left(), bar.bottom() - bar.height() * fill, bar.width(), bar.height() * fill),
                     texts.level > -1 ? MavilLook::accent() : MavilLook::motion());
    speak(texts.spoken);
}

} // namespace quorl::studio
