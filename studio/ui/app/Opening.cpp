/*
 * Covers the studio window with a frameless brand picture during start-up, plays a sound, and then
 * cross-fades to the studio. One shared controller owns the timers, sound and window; it needs
 * `setServices` before `begin`, which does nothing without timers. `begin` builds the window and
 * starts a repeating frame that repaints the view. `lift`, called by a delay or a user's gesture,
 * makes those frames move both opacities until `finishLift` removes the window and runs the
 * waiting work. The view prepares its pictures and ring keyframes in `place`, so painting mostly
 * blends them.
 */
#include "studio/ui/app/Opening.h"

#include "studio/model/seams/Clocks.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/BrandMark.h"
#include "studio/ui/shell/AboutView.h"
#include "studio/ui/support/BuildConstants.h"
#include "studio/ui/performance/Tween.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QRadialGradient>
#include <QSoundEffect>
#include <QUrl>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace quorl::studio {

using namespace std::chrono_literals;

namespace {

// The timing curve of the ring fades: a cubic Bézier through (0, 0) and (1, 1).
double bezier(double x1, double y1, double x2, double y2, double x) {
    x = std::clamp(x, 0.0, 1.0);
    const auto at = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // The curve gives x and y from a parameter t, so t is first found by halving until its x
    // matches, and then y is read there. This needs x to rise with t, which holds while x1 and x2
    // lie within 0 and 1.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < x) lo = t;
        else hi = t;
    }
    return at(y1, y2, t);
}
double easeInOut(double x) { return bezier(0.42, 0, 0.58, 1, x); }

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// The size is in logical units and rounds up in pixels, so no edge is cut off: 132.84 at a ratio
// of 2 gives 266 pixels. With the ratio set on the pixmap, painters go on using logical units. The
// fill is needed because a new pixmap's contents are undefined.
QPixmap canvas(QSizeF size, double ratio) {
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace


// ---------------------------------------------------------------- the view

OpeningView::OpeningView(QWidget* parent, bool animated, std::function<double()> now)
    : QWidget(parent), animated_(animated), now_(std::move(now)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

QPainterPath OpeningView::Ring::path() const {
    QPainterPath ellipse;
    ellipse.addEllipse(QPointF(0, 0), a, b);
    QTransform transform;
    // The call made last acts first: the ellipse is turned about its own centre at the origin and
    // then moved. In the other order it would swing round the origin.
    transform.translate(centre.x(), centre.y());
    transform.rotateRadians(mouthAngle);
    return transform.map(ellipse);
}

QRectF OpeningView::Ring::strokeBox(double margin) const {
    const double c = std::cos(mouthAngle), s = std::sin(mouthAngle);
    const double reach = width / 2 + margin;
    // The half extents of a turned ellipse, found directly from its axes; at an angle of 0 they
    // are a and b. Half the pen and the margin are added on all sides.
    const double hx = std::hypot(a * c, b * s) + reach, hy = std::hypot(a * s, b * c) + reach;
    return QRectF(centre.x() - hx, centre.y() - hy, 2 * hx, 2 * hy);
}

OpeningView::Ring OpeningView::ring(QPointF mouth, double t) {
    // Expects t from 0 to 1; beyond 1 the fractional powers have no real value. The ring moves
    // fast at first and slows down. At t = 1 it has travelled 63, its axes have grown 1.9 and 3.42
    // times, and its pen has thinned from 2.6 to 1. The opacity starts at 0, is about 0.51 at t =
    // 0.125 and returns to 0.
    const double e = 1 - std::pow(1 - t, 1.7);
    const double travel = 63 * e;
    Ring r;
    r.centre = QPointF(mouth.x() + travel * travelX, mouth.y() + travel * travelY);
    r.a = mouthA * (1 + 0.9 * e);
    r.b = mouthB * (1 + 0.9 * e) * (1 + 0.8 * e);
    r.opacity = static_cast<float>(0.62 * std::min(1.0, 8 * t) * std::pow(1 - t, 1.5));
    r.width = 1 + 1.6 * (1 - t);
    return r;
}

OpeningView::Ring OpeningView::ring(double t) const { return ring(mouth_, t); }

// Stays 0 until `animate` has set the start.
double OpeningView::elapsed() const { return start_ && now_ ? now_() - *start_ : 0.0; }

void OpeningView::place() {
    // The colours must be current before `renderStills` bakes them into the pictures.
    paint();
    const double mx = width() / 2.0, my = height() / 2.0;
    const double left = mx - 75, top = my - 100;
    box_ = QRectF(left, top, side, side);
    body_ = QPainterPath();
    const auto& points = BrandMarkShape::body;
    body_.moveTo(left + side * points[0].x, top + side * points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) body_.lineTo(left + side * points[i].x, top + side * points[i].y);
    body_.closeSubpath();
    mouth_ = QPointF(left + 42.855, top + 117.42);
    // A ring at rest supplies the mouth's outline, so the rings leave from the same centre, axes
    // and angle as the drawn mouth.
    Ring still;
    still.centre = mouth_;
    still.a = mouthA;
    still.b = mouthB;
    mouthPath_ = still.path();
    glowFrame_ = QRectF(mouth_.x() - 132.84 / 2, mouth_.y() - 132.84 / 2, 132.84, 132.84);
    groundFrame_ = QRectF(mx - 172, my - 172, 344, 344);
    wordFrame_ = QRectF(mx - 100, my + 72, 200, 28);
    // Gives 37 keyframes, both ends included. They depend on the mouth's position, and
    // `renderStills` reads them to size the scratch picture, so they belong between the two.
    for (int k = 0; k <= 36; ++k) frames_[static_cast<std::size_t>(k)] = ring(k / 36.0);
    renderStills();
    update();
}

void OpeningView::paint() {
    const ThemeColors& c = themeColorsFor(*this);
    graphite_ = c.graphite;
    silver_ = c.silver.isValid() ? c.silver : QColor(Qt::white);
    accent_ = c.accent;
    ringColor_ = c.accent;
    // Drops the alpha byte and leaves plain red, green and blue.
    const auto rgb = [](const QColor& colour) { return std::uint32_t(colour.rgb() & 0xFFFFFFu); };
    mouthColor_ = QColor::fromRgb(BrandMark::ellipseColor(rgb(c.accent), rgb(c.silver), rgb(c.graphite)));
}

void OpeningView::renderStills() {
    const double ratio = devicePixelRatioF();
    // The frost and the ground share the disc around the centre.
    back_ = canvas(groundFrame_.size(), ratio);
    {
        QPainter p(&back_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF centre(groundFrame_.width() / 2, groundFrame_.height() / 2);
        // The frost puts an opaque disc under the ground out to 0.78 of the radius. Without it the
        // ground's 0.94 lets a little of what lies behind show through.
        if (frosted_) {
            QRadialGradient frost(centre, 172);
            frost.setColorAt(0, graphite_);
            frost.setColorAt(0.78, graphite_);
            frost.setColorAt(1, withAlpha(graphite_, 0));
            p.setBrush(frost);
            p.drawEllipse(centre, 172.0, 172.0);
        }
        QRadialGradient ground(centre, groundFrame_.width() / 2);
        ground.setColorAt(0, withAlpha(graphite_, 0.94));
        ground.setColorAt(0.72, withAlpha(graphite_, 0.94));
        ground.setColorAt(1, withAlpha(graphite_, 0));
        p.setBrush(ground);
        p.drawEllipse(centre, groundFrame_.width() / 2, groundFrame_.height() / 2);
    }
    glow_ = canvas(glowFrame_.size(), ratio);
    {
        QPainter p(&glow_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF centre(glowFrame_.width() / 2, glowFrame_.height() / 2);
        QRadialGradient glow(centre, glowFrame_.width() / 2);
        glow.setColorAt(0, withAlpha(accent_, 0.32));
        glow.setColorAt(1, withAlpha(accent_, 0));
        p.setBrush(glow);
        p.drawEllipse(centre, glowFrame_.width() / 2, glowFrame_.height() / 2);
    }
    mark_ = canvas(box_.size(), ratio);
    {
        QPainter p(&mark_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The outlines are in the view's coordinates; this moves them to the origin of the mark's
        // own picture.
        p.translate(-box_.topLeft());
        p.setBrush(silver_);
        p.drawPath(body_);
        p.setBrush(mouthColor_);
        p.drawPath(mouthPath_);
    }
    // Half-axes and pen change linearly between keyframes, so the largest keyframe's box holds
    // every ring in between: the scratch is made once, here, not while the rings run.
    QSizeF widest;
    for (const Ring& r : frames_) widest = widest.expandedTo(r.strokeBox(1 / ratio).size());
    // The rings at rest are drawn from these six moments and not from the keyframes, so they are
    // measured too.
    for (int i = 1; i <= 6; ++i) widest = widest.expandedTo(ring(i / 8.0).strokeBox(1 / ratio).size());
    // The spare pixels make room for a box that starts between two pixels and therefore touches
    // one more than its rounded size.
    const QSize room(static_cast<int>(std::ceil(widest.width() * ratio)) + 2, static_cast<int>(std::ceil(widest.height() * ratio)) + 2);
    ringScratch_ = QImage(room, QImage::Format_ARGB32_Premultiplied);
    word_ = canvas(wordFrame_.size(), ratio);
    {
        QPainter p(&word_);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(wordmarkFont());
        p.setPen(silver_);
        p.drawText(QRectF(QPointF(0, 0), wordFrame_.size()), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("QUORL"));
    }
}

QFont OpeningView::wordmarkFont() {
    QFont font(QStringLiteral("Avenir Next"));
    // Tests for the family by name, since Qt would otherwise put another font in its place without
    // saying so.
    if (!QFontDatabase::families().contains(font.family())) font = QApplication::font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    return font;
}

void OpeningView::animate() {
    start_ = now_ ? now_() : 0.0;
    update();
}

OpeningView::Ring OpeningView::ringAt(int i, double s) const {
    // Ring i starts at 0.18 + 0.2 * i seconds and lasts 1.9 s. Ring 2 starts at 0.58, so at 1.53 s
    // it is half way and lies on keyframe 18.
    const double local = std::clamp((s - (0.18 + 0.2 * i)) / 1.9, 0.0, 1.0);
    const double x = local * 36;
    // The cap keeps k + 1 inside the keyframes: at the very end x is 36, so k is 35 and the mix
    // takes all of frame 36.
    const int k = std::min(static_cast<int>(std::floor(x)), 35);
    const double f = x - k;
    const Ring& a = frames_[static_cast<std::size_t>(k)];
    const Ring& b = frames_[static_cast<std::size_t>(k + 1)];
    const auto mix = [f](double l, double h) { return l + (h - l) * f; };
    Ring r;
    r.centre = QPointF(mix(a.centre.x(), b.centre.x()), mix(a.centre.y(), b.centre.y()));
    r.a = mix(a.a, b.a);
    r.b = mix(a.b, b.b);
    r.opacity = static_cast<float>(mix(a.opacity, b.opacity));
    r.width = mix(a.width, b.width);
    return r;
}

// Gives the ring's state in each of the view's three conditions: at rest, waiting to start with
// opacity 0, and running.
OpeningView::RingState OpeningView::stateOf(int i, double s) const {
    Ring r;
    if (!animated_) {
        r = ring((i + 1) / 8.0);
    } else if (!start_) {
        r = frames_[0];
        r.opacity = 0;
    } else {
        r = ringAt(i, s);
    }
    return {r.opacity, r.path().boundingRect()};
}

// A ring is rasterised alone into the scratch picture, replacing what is there, and then
// blended from it into the frame with its opacity. Stroked straight into the frame, its
// antialiased outline becomes hundreds of coverage spans that the raster engine blends on its
// thread pool in small batches, and the hand-offs cost several times the fill, most of all on a
// busy machine; a replacing fill and a picture's blend stay on this thread. The pixels are the
// same: the outline is rasterised under the frame's own transform moved by whole device pixels,
// and a picture blended with an opacity composes as the spans would.
void OpeningView::paintRing(QPainter& painter, const Ring& r, double opacity) {
    const QTransform device = painter.deviceTransform();
    // The scratch route holds for an even, positive scale with a shift. A turned, mirrored or
    // unevenly scaled painter gets the ring stroked directly.
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || device.m11() <= 0) {
        painter.setOpacity(opacity);
        painter.setPen(QPen(ringColor_, r.width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(r.path());
        return;
    }
    const double scale = device.m11();
    // Rounds outward to whole device pixels, with a margin of one pixel for the antialiased edge.
    const QRect pixels = device.mapRect(r.strokeBox(1 / scale)).toAlignedRect();
    if (pixels.isEmpty()) return;
    // Grows in each direction separately and never shrinks, so a larger ring met once leaves
    // enough room for later ones.
    if (ringScratch_.width() < pixels.width() || ringScratch_.height() < pixels.height())
        ringScratch_ = QImage(std::max(ringScratch_.width(), pixels.width()), std::max(ringScratch_.height(), pixels.height()),
                              QImage::Format_ARGB32_Premultiplied);
    const QRect area(QPoint(0, 0), pixels.size());
    {
        QPainter p(&ringScratch_);
        // Source mode makes the transparent fill erase the previous ring; blending transparency
        // over it would change nothing.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, Qt::transparent);
        p.setRenderHint(QPainter::Antialiasing);
        // The shift is applied after the frame's transform and is a whole number of pixels, so the
        // ring keeps its position within a pixel.
        p.setTransform(device * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        p.setPen(QPen(ringColor_, r.width));
        p.setBrush(Qt::NoBrush);
        p.drawPath(r.path());
    }
    painter.setOpacity(opacity);
    // Turns the pixel position back into the painter's units so the picture lands pixel on pixel.
    // For pixel 100, a shift of 20 and a scale of 2 it gives 40, which the painter maps back to
    // 100.
    const QPointF at((pixels.x() - device.dx()) / scale, (pixels.y() - device.dy()) / scale);
    painter.drawImage(QRectF(at, QSizeF(pixels.size()) / scale), ringScratch_, QRectF(area));
}

std::vector<OpeningView::RingState> OpeningView::ringStates() const {
    std::vector<RingState> states;
    // The clock is read once, so the six states belong to the same moment.
    const double s = elapsed();
    for (int i = 0; i < 6; ++i) states.push_back(stateOf(i, s));
    return states;
}

void OpeningView::paintStill(QPainter& painter) const {
    painter.drawPixmap(groundFrame_.topLeft(), back_);
    painter.drawPixmap(glowFrame_.topLeft(), glow_);
    painter.drawPixmap(box_.topLeft(), mark_);
    painter.drawPixmap(wordFrame_.topLeft(), word_);
}

void OpeningView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!animated_) {
        painter.drawPixmap(groundFrame_.topLeft(), back_);
        painter.drawPixmap(glowFrame_.topLeft(), glow_);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 6; ++i) {
            const Ring r = ring((i + 1) / 8.0);
            paintRing(painter, r, r.opacity);
        }
        // `paintRing` leaves the painter at the last ring's opacity, which would dim the mark and
        // the word.
        painter.setOpacity(1);
        painter.drawPixmap(box_.topLeft(), mark_);
        painter.drawPixmap(wordFrame_.topLeft(), word_);
        return;
    }
    const double s = elapsed();
    painter.drawPixmap(groundFrame_.topLeft(), back_);
    // The glow breathes between 0.55 and 1, 1.1 s each way.
    const double phase = std::fmod(std::max(s, 0.0), 2.2);
    // The second half of the phase runs the same curve backwards, so the glow has no jump at 2.2
    // s. At 0.55 s the curve is at 0.5 and the glow at 0.775.
    const double breath = 0.55 + 0.45 * easeInOut(phase <= 1.1 ? phase / 1.1 : (2.2 - phase) / 1.1);
    painter.setOpacity(start_ ? breath : 0.55);
    painter.drawPixmap(glowFrame_.topLeft(), glow_);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 6; ++i) {
        // Left unclamped, unlike in `ringAt`, so that a ring before its start or after its end can
        // be told apart and skipped.
        const double local = (s - (0.18 + 0.2 * i)) / 1.9;
        if (!start_ || local <= 0 || local >= 1) continue;
        const Ring r = ringAt(i, s);
        if (r.opacity <= 0) continue;
        paintRing(painter, r, r.opacity);
    }
    // The mark takes 0.35 s to appear; the word begins at 0.25 s and takes 0.5 s. Until `animate`
    // is called both are hidden, and just the ground and a dim glow show.
    painter.setOpacity(start_ ? Tween::easeOut(s / 0.35) : 0);
    painter.drawPixmap(box_.topLeft(), mark_);
    painter.setOpacity(start_ ? Tween::easeOut((s - 0.25) / 0.5) : 0);
    painter.drawPixmap(wordFrame_.topLeft(), word_);
}

void OpeningView::resizeEvent(QResizeEvent*) {
    // Sizes set before the opening starts are ignored, because `begin` places everything itself.
    // Later ones rebuild the geometry and the pictures.
    if (started_) place();
}

// ---------------------------------------------------------------- the window

QImage OpeningWindow::discMask(QSize size, double radius) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, Qt::black);
    // Opaque to 0.78 of the radius and then fading to nothing, with the same stops as the view's
    // frost.
    gradient.setColorAt(0.78, Qt::black);
    gradient.setColorAt(1, Qt::transparent);
    p.setBrush(gradient);
    p.drawEllipse(centre, radius, radius);
    return image;
}

OpeningWindow::OpeningWindow(QRect centredOn, bool animated, bool frosted, std::function<double()> now)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      frosted(frosted) {
    setObjectName(QStringLiteral("opening"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The centre is taken in floating point because QRect's own centre is a whole number.
    const QPointF centre = QRectF(centredOn).center();
    setGeometry(qRound(centre.x() - width / 2.0), qRound(centre.y() - height / 2.0), width, height);
    mark = new OpeningView(this, animated, std::move(now));
    // Has to be set before `place`, which draws the frost into the ground picture.
    mark->frosted_ = frosted;
    mark->setGeometry(0, 0, width, height);
    WindowRegistry::add(this);
}

// ---------------------------------------------------------------- the controller

// Lifts the opening on a click, a right-click, a key press or a scroll, and passes the
// gesture on.
class GestureMonitor final : public QObject {
public:
    explicit GestureMonitor(Opening& opening) : opening(opening) {}
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel: opening.lift(true); break;
        default: break;
        }
        // Returning false passes the event on to its receiver. One gesture can reach several
        // objects and so come by here more than once; `lift` ignores the repeats.
        return false;
    }
    Opening& opening;
};

Opening& Opening::shared() {
    static Opening opening;
    return opening;
}

Opening::Opening()
    : reducedMotion([] { return !SystemLook::animationsOn(); }), systemSounds([] { return SystemLook::eventSoundsOn(); }) {}

bool Opening::systemSoundsOn() {
    const auto& sounds = shared().systemSounds;
    // When no function is set the sounds count as on.
    return !sounds || sounds();
}

double Opening::now() const {
    // Both sources count from an arbitrary point, so the result is useful just for differences
    // between two readings.
    const auto at = clocks_ != nullptr ? clocks_->monotonic() : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

void Opening::setServices(TimerService* timers, Clocks* clocks) {
    // Must run while the old services are still set, since running timers and stored start times
    // belong to them. Setting the same pair again leaves an opening undisturbed.
    if (timers != timers_ || clocks != clocks_) takeDown();
    timers_ = timers;
    clocks_ = clocks;
}

void Opening::takeDown() {
    // The timers go first, as their callbacks use the window and the player deleted below.
    frameTimer_ = Timer();
    delays_.clear();
    if (monitor_ != nullptr) {
        QCoreApplication::instance()->removeEventFilter(monitor_);
        delete monitor_;
        monitor_ = nullptr;
    }
    // The sound's own signals would schedule its release on services that are going.
    if (player_ != nullptr) {
        player_->disconnect();
        delete player_.data();
    }
    player_ = nullptr;
    soundTimers_.clear();
    fadeFrom_ = -1;
    delete window_.data();
    window_ = nullptr;
    studio_ = nullptr;
    lifting_ = false;
    held_ = false;
    // Work still waiting for the end of the opening is dropped here without being run.
    afterwards.clear();
}

void Opening::begin(QWidget& over, bool sound, bool hold) {
    // A call while an opening is already up changes nothing.
    if (window_ != nullptr || timers_ == nullptr) return;
    const bool reduced = reducedMotion && reducedMotion();
    // Reduced motion and `hold` both show the rings at rest. Reduced motion still lifts by itself,
    // after 1.4 s; a held opening has no gesture monitor and no delays, leaves the studio visible,
    // and stays until something calls `lift`.
    const bool animated = !reduced && !hold;
    held_ = hold;
    soundAsked_ = sound;
    lifting_ = false;
    auto* opening = new OpeningWindow(over.frameGeometry(), animated, !hold, [this] { return now(); });
    window_ = opening;
    studio_ = &over;
    if (!hold) over.setWindowOpacity(0);
    opening->show();
    opening->raise();
    OpeningView* mark = opening->mark;
    // The view ignores sizes until it is marked as started, so the mark comes before placing, and
    // the clock starts once the pictures are ready.
    if (!mark->started()) {
        mark->setStarted();
        mark->place();
        if (animated) mark->animate();
    }
    // `repaint` paints before it returns, so the picture is up even if the caller then keeps the
    // event loop busy.
    opening->repaint();
    if (sound) playChord();
    if (hold) return;
    monitor_ = new GestureMonitor(*this);
    QCoreApplication::instance()->installEventFilter(monitor_);
    frameTimer_ = Timer(*timers_, timers_->repeating(std::chrono::nanoseconds(1'000'000'000 / 60), [this] { frame(); }));
    delays_.emplace_back(*timers_, timers_->singleShot(reduced ? 1400ms : 2300ms, [this] { lift(false); }));
    QPointer<QWidget> studio(&over);
    // Makes the studio visible after 6 s whatever became of the lift, which normally ends at about
    // 2.8 s. It holds just a guarded pointer to the studio, so a closed window is no problem.
    delays_.emplace_back(*timers_, timers_->singleShot(6s, [studio] {
        if (studio) studio->setWindowOpacity(1);
    }));
}

void Opening::lift(bool quickly) {
    if (window_ == nullptr || lifting_) return;
    lifting_ = true;
    if (monitor_ != nullptr) {
        QCoreApplication::instance()->removeEventFilter(monitor_);
        // `lift` may be running inside this monitor's own event filter, so the object must outlive
        // the call.
        monitor_->deleteLater();
        monitor_ = nullptr;
    }
    liftDuration_ = quickly ? 0.18 : 0.5;
    liftStart_ = now();
    if (quickly && player_ != nullptr && timers_ != nullptr) {
        // The sound fades over 0.25 s rather than being cut, and stops at 0.3 s.
        fadeFrom_ = liftStart_;
        QPointer<QObject> player = player_;
        soundTimers_.emplace_back(*timers_, timers_->singleShot(300ms, [this, player] {
            if (player) {
                static_cast<QSoundEffect*>(player.data())->stop();
                player->deleteLater();
            }
            // Clears the member only if it still refers to this sound, as a newer one may have
            // taken its place.
            if (player_ == player) player_ = nullptr;
            fadeFrom_ = -1;
            // When the window went first, `finishLift` left the frames running for the fade, and
            // they are ended here.
            if (window_ == nullptr) frameTimer_ = Timer();
        }));
    }
    // During the fade, clicks go through to what lies beneath.
    window_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A held opening has had no frames so far, so lifting it has to start them.
    if (!frameTimer_ && timers_ != nullptr)
        frameTimer_ = Timer(*timers_, timers_->repeating(std::chrono::nanoseconds(1'000'000'000 / 60), [this] { frame(); }));
}

void Opening::frame() {
    // Comes before the window test because a quick lift takes 0.18 s and the fade 0.25 s: the
    // window is gone while the volume is still falling. After 0.1 s the volume is 0.6.
    if (fadeFrom_ >= 0 && player_ != nullptr)
        static_cast<QSoundEffect*>(player_.data())->setVolume(std::clamp(1 - (now() - fadeFrom_) / 0.25, 0.0, 1.0));
    if (window_ == nullptr) return;
    if (lifting_) {
        const double p = std::clamp((now() - liftStart_) / liftDuration_, 0.0, 1.0);
        const double eased = easeInOut(p);
        // The two opacities add up to 1 all through the fade.
        window_->setWindowOpacity(1 - eased);
        if (studio_) studio_->setWindowOpacity(eased);
        if (p >= 1) {
            finishLift();
            return;
        }
    }
    window_->mark->update();
}

void Opening::finishLift() {
    // A quick lift ends before its sound has faded: the frames go on until it has stopped.
    if (fadeFrom_ < 0) frameTimer_ = Timer();
    if (studio_) studio_->setWindowOpacity(1);
    if (window_) {
        window_->hide();
        window_->deleteLater();
    }
    window_ = nullptr;
    lifting_ = false;
    // The queue is moved out and the window already cleared, so an action may queue more work or
    // begin another opening without disturbing this loop.
    auto work = std::move(afterwards);
    afterwards.clear();
    for (auto& action : work) action();
}

std::optional<std::string> Opening::launchSoundPath() {
    namespace fs = std::filesystem;
    // With an error code, a folder that cannot be read counts as having no file instead of
    // throwing.
    std::error_code error;
    for (const auto& folder : resourceFolders())
        if (const fs::path file = fs::path(folder) / "LaunchSound.wav"; fs::is_regular_file(file, error)) return file.string();
    if (const std::string source = QUORL_SOURCE_ROOT; !source.empty())
        if (const fs::path file = fs::path(source) / "assets" / "LaunchSound.wav"; fs::is_regular_file(file, error))
            return file.string();
    return std::nullopt;
}

QObject* Opening::player() const { return player_; }

void Opening::playChord() {
    const auto path = launchSoundPath();
    if (!path || timers_ == nullptr) return;
    // Any failure of the sound leaves the opening silent; nothing is reported.
    auto* effect = new QSoundEffect;
    effect->setSource(QUrl::fromLocalFile(QString::fromStdString(*path)));
    effect->setVolume(1.0);
    if (player_ != nullptr) {
        // Disconnected first, so that the old sound cannot schedule its release while it is being
        // destroyed.
        player_->disconnect();
        delete player_.data();
    }
    player_ = effect;
    QPointer<QObject> player(effect);
    // The 180 ms match the 0.18 s at which the first ring starts.
    soundTimers_.emplace_back(*timers_, timers_->singleShot(180ms, [player] {
        if (player) static_cast<QSoundEffect*>(player.data())->play();
    }));
    // Released half a second after it has played out.
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [this, effect] {
        // The signal comes both when playing starts and when it stops; the stop alone leads to a
        // release.
        if (effect->isPlaying() || timers_ == nullptr) return;
        QPointer<QObject> player(effect);
        soundTimers_.emplace_back(*timers_, timers_->singleShot(500ms, [this, player] {
            // The `stop` in a quick lift also brings us here, and by then the sound may already be
            // deleted.
            if (!player) return;
            if (player_ == player) player_ = nullptr;
            player->deleteLater();
        }));
    });
}

} // namespace quorl::studio
