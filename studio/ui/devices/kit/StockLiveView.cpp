/*
 * Drives the live pictures of the device editors from one shared clock. A view joins the ticker
 * when shown and leaves when hidden or destroyed, and the timer runs only while someone is
 * subscribed and manual mode is off. Each tick pulls new floats into the view's own buffer and
 * requests a repaint if some were written; painting happens later and only reads that buffer.
 * Subscribers may join or leave from inside a tick, which shapes how the list is edited and
 * walked.
 */
#include "studio/ui/devices/kit/StockLiveView.h"

#include "studio/model/session/Session.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <ctime>

namespace quorl::studio {

std::int64_t MediaClock::monotonic() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before multiplying: 2 s and 5 ns give 2,000,000,005.
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::function<std::int64_t()>& MediaClock::now() {
    // Handed out by reference, so assigning to the result replaces the clock for every later
    // reading.
    static std::function<std::int64_t()> clock = &MediaClock::monotonic;
    return clock;
}

DisplayTicker& DisplayTicker::shared() {
    // Never deleted, so a view destroyed late can still unsubscribe.
    static DisplayTicker* ticker = new DisplayTicker; // lives as long as the process
    return *ticker;
}

DisplayTicker::DisplayTicker() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

std::size_t DisplayTicker::subscribers() const {
    // Slots cleared during a tick do not count, or the timer would keep running after the last
    // subscriber left mid-tick.
    return std::size_t(std::count_if(subscribers_.begin(), subscribers_.end(), [](auto* s) { return s != nullptr; }));
}

void DisplayTicker::subscribe(Subscriber* subscriber) {
    // Joining twice has no effect, so one `unsubscribe` is enough to leave.
    if (std::find(subscribers_.begin(), subscribers_.end(), subscriber) == subscribers_.end())
        subscribers_.push_back(subscriber);
    follow();
}

void DisplayTicker::unsubscribe(Subscriber* subscriber) {
    const auto found = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
    if (found == subscribers_.end()) return;
    // During a tick the slot is only cleared, so the walk over the list stays valid.
    if (ticking_) *found = nullptr;
    else subscribers_.erase(found);
    follow();
}

void DisplayTicker::setManual(bool manual) {
    manual_ = manual;
    follow();
}

void DisplayTicker::follow() {
    const bool wanted = !manual_ && subscribers() > 0;
    // An active timer is left alone, since starting it again would restart its interval and delay
    // the next tick.
    if (wanted && !timer_.isActive()) timer_.start();
    if (!wanted && timer_.isActive()) timer_.stop();
}

void DisplayTicker::tick() {
    // Read once, so all subscribers of a tick see the same time.
    const std::int64_t now = MediaClock::now()();
    ticking_ = true;
    // By index: a subscriber that joins during the tick is told from the next one.
    const std::size_t count = subscribers_.size();
    // Each slot is read afresh, so a subscriber removed by an earlier one in this tick is skipped,
    // and indices survive the list reallocating when someone joins.
    for (std::size_t i = 0; i < count; ++i)
        if (subscribers_[i] != nullptr) subscribers_[i]->displayTick(now);
    ticking_ = false;
    // With the walk over, the cleared slots can be removed without shifting entries under it.
    std::erase(subscribers_, nullptr);
}

StockLiveView::StockLiveView(Session& session, std::string processorID, std::size_t count,
                             std::optional<std::vector<float>> initial, Draw draw, double minimumHeight,
                             QWidget* parent)
    : QWidget(parent), session_(session), processorID_(std::move(processorID)), values_(count, 0.0f),
      draw_(std::move(draw)), minimumHeight_(minimumHeight) {
    // A short initial block leaves zeros behind it; a long one is cut to the buffer.
    if (initial) std::copy_n(initial->begin(), std::min(initial->size(), count), values_.begin());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

StockLiveView::~StockLiveView() {
    // Needed besides `hideEvent`: by the time the base destructor hides the widget, this class's
    // override is no longer called, and the ticker would keep a dangling pointer.
    if (subscribed_) DisplayTicker::shared().unsubscribe(this);
}

void StockLiveView::setDraw(Draw draw) {
    draw_ = std::move(draw);
    update();
}

QSize StockLiveView::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(320), m.pixels(minimumHeight_)};
}

QSize StockLiveView::minimumSizeHint() const { return {0, EditorMetrics::of(this).pixels(minimumHeight_)}; }

void StockLiveView::displayTick(std::int64_t) {
    ++reads_;
    const std::size_t written =
        reader_ ? reader_(processorID_, values_) : session_.devices().visualize(processorID_, values_);
    // This only schedules a paint, so several ticks before one paint show just the latest values.
    if (written > 0) update();
}

void StockLiveView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt can send show events again without a hide between them; the flag keeps joins and leaves
    // paired.
    if (subscribed_) return;
    subscribed_ = true;
    DisplayTicker::shared().subscribe(this);
}

void StockLiveView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!subscribed_) return;
    subscribed_ = false;
    DisplayTicker::shared().unsubscribe(this);
}

bool StockLiveView::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        // The size hints depend on the scale, so the parent layout has to ask for them again.
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

void StockLiveView::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    const qreal ratio = devicePixelRatioF();
    const QRectF r = QRectF(0, 0, width() / s, height() / s).adjusted(0.5, 0.5, -0.5, -0.5);
    // The rounded frame is a static layer: drawn once per size, ratio and colour, then blitted.
    // The picture is clipped to it by a region in widget pixels, which the raster engine applies
    // as spans (an antialiased clip path costs a mask the size of the view on every frame).
    if (frame_.isNull() || frameSize_ != size() || frameRatio_ != ratio || frameColour_ != colors.surface) {
        frameSize_ = size();
        frameRatio_ = ratio;
        frameColour_ = colors.surface;
        QPainterPath outline;
        // Built in widget pixels, not points, because the clip region made from it is applied
        // before the painter is scaled.
        outline.addRoundedRect(QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s), 5 * s, 5 * s);
        // Allocated in device pixels: a 320 × 100 view at ratio 2 gets 640 × 200, while drawing
        // stays in widget coordinates.
        frame_ = QPixmap((QSizeF(size()) * ratio).toSize());
        frame_.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, and the corners outside the outline must stay
        // clear.
        frame_.fill(Qt::transparent);
        QPainter layer(&frame_);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.fillPath(outline, colors.surface);
        clip_ = QRegion(outline.toFillPolygon().toPolygon());
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, frame_);
    // Clip and frame come before the scaling; set afterwards, the region would be scaled a second
    // time.
    painter.setClipRegion(clip_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    if (draw_) draw_(painter, values_, r);
}

} // namespace quorl::studio
