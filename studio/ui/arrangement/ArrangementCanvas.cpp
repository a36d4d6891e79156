#include "studio/ui/arrangement/ArrangementCanvas.h"

#include "studio/model/session/Session.h"
#include "studio/model/seams/IdlePolls.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/arrangement/MarqueeView.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

constexpr double ruler = ArrangementCanvas::rulerHeight;

// What the key router treats as typing: a focused text editor takes the keys, so the canvas
// takes focus from it only when the window first becomes key.
bool isTextEditor(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget))
        return true;
    const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget);
    return spin != nullptr && !spin->isReadOnly();
}

// Watches the canvas's window: the first activation claims focus once, and showing or
// exposing the window after it was hidden or minimised asks for a redraw.
class WindowWatcher final : public QObject {
public:
    WindowWatcher(QObject* watched, std::function<bool(QEvent*)> handle) : QObject(watched), handle_(std::move(handle)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (handle_ && handle_(event)) {
            // Done: stop listening; the owner keeps our address as its "already set" mark.
            parent()->removeEventFilter(this);
            handle_ = nullptr;
        }
        return false;
    }

private:
    std::function<bool(QEvent*)> handle_;
};

double heightIn(const ArrangementDrawn& drawn, const std::string& trackID) {
    const auto found = drawn.trackHeights.find(trackID);
    return found != drawn.trackHeights.end() ? found->second : drawn.trackHeight;
}

bool sameOutsideContent(const ArrangementDrawn& a, const ArrangementDrawn& b) {
    return a.selection == b.selection && a.loopRange == b.loopRange && a.loopEnabled == b.loopEnabled &&
           a.grid == b.grid && a.visibleAutomation == b.visibleAutomation && a.visibleTakes == b.visibleTakes &&
           a.zoom == b.zoom && a.trackColors == b.trackColors && a.renderingClipIDs == b.renderingClipIDs &&
           a.automationValues == b.automationValues;
}

ShownTakeLanes takeLanesOf(const ProjectState& state, const std::set<std::string>& visibleTakes) {
    ShownTakeLanes shown;
    for (const std::string& id : visibleTakes) {
        auto lanes = state.takeLanes(id);
        if (!lanes.empty()) shown.emplace(id, std::move(lanes));
    }
    return shown;
}

} // namespace

ArrangementCanvas::ArrangementCanvas(Session& owner, QWidget* parent)
    : QWidget(parent), session(owner), marqueeView(nullptr), playheadView(nullptr), tileHost(nullptr),
      rulerStrip(nullptr), laneState(owner.state().laneContent()) {
    ++liveCount;
    // Children in stacking order: tiles, marquee, ruler strip, playhead on top.
    tileHost = new TileHostView(this);
    // Every visible tile is brought up to date before the host paints and each one fills its
    // whole square, so nothing of the canvas needs painting behind the tiles.
    tileHost->setAttribute(Qt::WA_OpaquePaintEvent);
    // A change of width alone repaints only the uncovered strip (see resizeEvent), so the host,
    // the ruler and the canvas keep their pixels when they are resized.
    tileHost->setAttribute(Qt::WA_StaticContents);
    tileHost->hide();
    marqueeView = new MarqueeView(this);
    marqueeView->setAttribute(Qt::WA_StaticContents);
    rulerStrip = new DrawnStripView(this);
    rulerStrip->setAttribute(Qt::WA_StaticContents);
    rulerStrip->hide();
    playheadView = new PlayheadView(14.0, true, this);

    QPointer<ArrangementCanvas> self(this);
    tileHost->render = [self](TileHostView::Key key, double scale) -> QImage {
        if (!self) return {};
        return self->render(QRectF(key.column * TileHostView::tileSize, key.row * TileHostView::tileSize,
                                   TileHostView::tileSize, TileHostView::tileSize),
                            scale);
    };
    tileHost->renderPart = [self](const QRectF& area, double scale) -> QImage {
        return self ? self->render(area, scale) : QImage();
    };
    tileHost->origin = [self]() -> QPointF {
        if (!self) return {};
        const ArrangementViewport& viewport = self->session.arrangementViewport();
        return {viewport.originSample * viewport.pixelsPerSample(), viewport.scrollY};
    };
    tileHost->labels = [self]() -> std::vector<TileHostView::Label> {
        return self ? self->tileLabels() : std::vector<TileHostView::Label>{};
    };
    rulerStrip->drawing = [self](QPainter& painter, const QRectF& dirty) {
        if (self) self->drawRulerStrip(painter, dirty);
    };

    // A lane switched to another parameter keeps a waiting bend on the parameter it bent.
    connect(&session, &Session::visibleAutomationChanged, this, [self] {
        if (self) self->commitPendingBend();
    });
    connect(&session.transportClock(), &TransportClock::jumped, this, &ArrangementCanvas::playheadJumped);

    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
}

ArrangementCanvas::~ArrangementCanvas() {
    if (displayLink != nullptr) displayLink->stop();
    delete occlusionObserver.data();
    delete scrollMonitor.data();
    if (keyObserver) delete keyObserver->data();
    --liveCount;
}

// ---------------------------------------------------------------- marking

void ArrangementCanvas::tell(TileCall call) {
    if (tileCalls) tileCalls(call);
}

void ArrangementCanvas::markHost() {
    tell({TileCall::Kind::hostDisplay, {}});
    tileHost->update();
}

void ArrangementCanvas::scrollTiles() {
    // The lanes scroll as one picture: what is on screen moves (a copy inside the window's
    // backing store) and only the strips it uncovers are painted from the tiles. The canvas
    // moves it rather than the host, since the marquee and the playhead lie over the host.
    const std::optional<QPoint> shift = tileHost->pendingShift();
    if (!shift || marqueeRect || marqueeView->marqueeRect()) {
        markHost();
        return;
    }
    tell({TileCall::Kind::hostDisplay, {}});
    tileHost->shifted(*shift);
    if (shift->isNull()) return;
    QWidget::scroll(shift->x(), shift->y(), tileHost->geometry());
    // The playhead's picture moved with the lanes under it: where it went and where it stands
    // are painted again.
    if (playheadView->isVisible()) {
        update(playheadView->geometry().translated(*shift));
        update(playheadView->geometry());
    }
    if (tileHost->labels) tileHost->place(tileHost->labels());
}

void ArrangementCanvas::markRuler() {
    tell({TileCall::Kind::rulerDisplay, {}});
    rulerStrip->update();
}

void ArrangementCanvas::markCanvas() {
    tell({TileCall::Kind::canvasDisplay, {}});
    update();
}

void ArrangementCanvas::invalidateTiles(const QRectF& contentRect) {
    tell({TileCall::Kind::invalidateRect, contentRect});
    tileHost->invalidate(contentRect);
}

void ArrangementCanvas::invalidateTiles(double from, double to) {
    tell({TileCall::Kind::invalidateRange, {}, from, to});
    tileHost->invalidate(from, to);
}

void ArrangementCanvas::invalidateTilesBelow(double y) {
    tell({TileCall::Kind::invalidateBelow, {}, y});
    tileHost->invalidateBelow(y);
}

// ---------------------------------------------------------------- drawing mode

bool ArrangementCanvas::tilesShown() const { return !tileHost->isHidden(); }

bool ArrangementCanvas::wantsTiles() const {
    if (laneState.tracks.notes().empty() || session.transport().isRecording()) return false;
    if (dropTarget || mutePaint || splitHover || automationPreview || trimPreview) return false;
    if (TileHostView::disabled() || forceDirect) return false;
    return std::holds_alternative<Gestures::None>(gesture) || std::holds_alternative<Gestures::Seek>(gesture) ||
           std::holds_alternative<Gestures::LoopCreate>(gesture) ||
           std::holds_alternative<Gestures::LoopMove>(gesture) ||
           std::holds_alternative<Gestures::LoopEdge>(gesture) || std::holds_alternative<Gestures::Marquee>(gesture);
}

void ArrangementCanvas::applyDrawingMode() {
    const bool tiles = wantsTiles();
    if (rulerStrip->isHidden() != !tiles) rulerStrip->setHidden(!tiles);
    if (tileHost->isHidden() == !tiles) return;
    tileHost->setHidden(!tiles);
    if (tiles) {
        ++tileHost->generation;
        tell({TileCall::Kind::generation, {}});
        markHost();
        markRuler();
    } else {
        tileHost->clear();
        tell({TileCall::Kind::clear, {}});
        markCanvas();
    }
}

void ArrangementCanvas::setNeedsDisplay() {
    // A marquee drag has already redrawn exactly this state and selection.
    if (tilesShown() && marqueeRedrawn &&
        *marqueeRedrawn == MarqueeRedrawn{session.state().revision, session.selection().clipIDs})
        return;
    playheadView->refresh();
    applyDrawingMode();
    if (tilesShown()) {
        ++tileHost->generation;
        tell({TileCall::Kind::generation, {}});
        markHost();
        markRuler();
    } else {
        markCanvas();
    }
}

void ArrangementCanvas::viewportMoved() {
    applyDrawingMode();
    const ArrangementViewport& viewport = session.arrangementViewport();
    const double zoom = viewport.pixelsPerSample();
    if (!tilesShown()) {
        if (drawnScroll != DrawnScroll{viewport.originSample, viewport.scrollY, zoom}) markCanvas();
    } else {
        const QPointF origin(viewport.originSample * zoom, viewport.scrollY);
        if (!tileHost->placedOrigin || *tileHost->placedOrigin != origin) scrollTiles();
        if (rulerDrawn != RulerDrawn{viewport.originSample, zoom}) markRuler();
    }
    // The playhead follows the scroll at once, but only after it: moved first, it would leave
    // its old and new spots to repaint inside the region being scrolled, and the scroll would
    // then have to repaint all of the lanes rather than move their picture.
    movePlayhead();
}

void ArrangementCanvas::documentOpened(std::int64_t generation) {
    if (generation == shownGeneration) return;
    shownGeneration = generation;
    // Next turn, and never once the canvas is gone (the context object guards it).
    QMetaObject::invokeMethod(this, [this] { setNeedsDisplay(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- life in a window

void ArrangementCanvas::resizeEvent(QResizeEvent* event) {
    const QSize old = event->oldSize();
    const bool wasEmpty = old.width() < 1 || old.height() < 1;
    const int oldRulerWidth = rulerStrip->width();
    QWidget::resizeEvent(event);
    const double w = width(), h = height();
    ArrangementViewport& viewport = session.arrangementViewport();
    const double oldOrigin = viewport.originSample, oldScale = viewport.pixelsPerSample(),
                 oldScrollY = viewport.scrollY;
    viewport.setLaneWidth(w);
    viewport.setLaneHeight(std::max(h - ruler, 0.0));
    const QRect lanes(0, static_cast<int>(ruler), width(), static_cast<int>(viewport.laneHeight()));
    tileHost->setGeometry(lanes);
    marqueeView->setGeometry(lanes);
    rulerStrip->setGeometry(0, 0, width(), static_cast<int>(ruler));
    playheadView->setGeometry(playheadView->x(), 0, 2 * PlayheadView::halfWidth, height());
    if (tilesShown()) {
        // Only the width changed, with the same left edge, scale and scroll: every lane and the
        // ruler are drawn from the left edge, so what was on screen stays right and only the
        // strip the canvas gained needs painting (the host and the ruler keep their pixels).
        const bool keepsPicture = !wasEmpty && old.height() == height() && viewport.originSample == oldOrigin &&
                                  viewport.pixelsPerSample() == oldScale && viewport.scrollY == oldScrollY;
        if (!keepsPicture) {
            markHost();
            if (rulerStrip->width() != oldRulerWidth) markRuler();
        } else if (width() > old.width()) {
            tell({TileCall::Kind::hostDisplay, {}});
            tileHost->update(QRect(old.width(), 0, width() - old.width(), tileHost->height()));
            rulerStrip->update(QRect(old.width(), 0, width() - old.width(), rulerStrip->height()));
        }
    } else {
        update(); // painted directly: the canvas draws its whole picture again
    }
    if (wasEmpty && width() >= 1 && height() >= 1) setNeedsDisplay();
}

void ArrangementCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (displayLink == nullptr) {
        displayLink = new FrameLink(this, [this] { frameTick(); });
    }
    displayLink->start();
    installHeaderScrollForwarding();
    claimInitialFocus();
    observeVisibility();
    // Placed before the first paint: moving it from inside that paint would expose its old
    // and new spots and cost a second frame right after the window appears.
    movePlayhead();
    setNeedsDisplay();
}

void ArrangementCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (displayLink != nullptr) displayLink->stop();
    wasHidden_ = true;
}

bool ArrangementCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* pinch = static_cast<QNativeGestureEvent*>(event);
        if (pinch->gestureType() == Qt::ZoomNativeGesture) {
            magnify(pinch->value(), pinch->position());
            pinch->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ScreenChangeInternal) {
        const bool handled = QWidget::event(event);
        setNeedsDisplay();
        return handled;
    }
    return QWidget::event(event);
}

void ArrangementCanvas::claimInitialFocus() {
    QWidget* top = window();
    if (top == nullptr || keyObserver) return;
    if (top->focusWidget() == nullptr) setFocus(Qt::OtherFocusReason);
    QPointer<ArrangementCanvas> self(this);
    if (top->isActiveWindow())
        QMetaObject::invokeMethod(this, [this] { takeFocusFromTextField(); }, Qt::QueuedConnection);
    keyObserver = QPointer<QObject>(new WindowWatcher(top, [self](QEvent* event) {
        if (event->type() != QEvent::WindowActivate) return false;
        if (self) QMetaObject::invokeMethod(self.data(), [self] {
            if (self) self->takeFocusFromTextField();
        }, Qt::QueuedConnection);
        return true;
    }));
}

void ArrangementCanvas::takeFocusFromTextField() {
    QWidget* top = window();
    if (top == nullptr) return;
    QWidget* focused = top->focusWidget();
    if (focused == nullptr || focused == top || isTextEditor(focused)) setFocus(Qt::OtherFocusReason);
}

void ArrangementCanvas::observeVisibility() {
    delete occlusionObserver.data();
    QWidget* top = window();
    if (top == nullptr) return;
    QPointer<ArrangementCanvas> self(this);
    auto handle = [self](QEvent* event) {
        if (!self) return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Expose:
            if (self->wasHidden_ && self->isVisible()) self->windowShown();
            break;
        case QEvent::Hide:
            self->wasHidden_ = true;
            break;
        case QEvent::WindowStateChange:
            if (self->window()->isMinimized())
                self->wasHidden_ = true;
            else if (self->wasHidden_ && self->isVisible())
                self->windowShown();
            break;
        default: break;
        }
        return false;
    };
    occlusionObserver = new WindowWatcher(top, handle);
    wasHidden_ = false;
}

void ArrangementCanvas::windowShown() {
    wasHidden_ = false;
    setNeedsDisplay();
}

// ---------------------------------------------------------------- queries

ShownTakeLanes ArrangementCanvas::shownTakeLanes() const { return takeLanesOf(laneState, session.visibleTakes()); }

std::set<std::string> ArrangementCanvas::linkedSourceIDs() const {
    std::map<std::string, int> uses;
    for (const MidiClip& clip : laneState.midiClips.notes()) ++uses[clip.sourceID];
    std::set<std::string> linked;
    for (const auto& [source, count] : uses)
        if (count >= 2) linked.insert(source);
    return linked;
}

double ArrangementCanvas::currentValue(const std::string& owner, const AutomationParameter& parameter) const {
    if (lastDrawn) {
        const auto found = lastDrawn->automationValues.find(owner);
        if (found != lastDrawn->automationValues.end()) return found->second;
    }
    return parameter.defaultValue();
}

const ArrangementViewport& ArrangementCanvas::paintViewport() const {
    return tileViewport != nullptr ? *tileViewport : session.arrangementViewport();
}

QRectF ArrangementCanvas::paintBounds() const { return tileBounds.value_or(QRectF(rect())); }

// ---------------------------------------------------------------- render pass

void ArrangementCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const ThemeColors& colors = ThemeColors::current();
    const QRectF dirty = QRectF(event->rect()).intersected(QRectF(rect()));
    if (tilesShown()) {
        // The tiles lie above; the canvas itself shows only its background.
        painter.fillRect(dirty, colors.graphite);
        return;
    }
    const ArrangementViewport& viewport = session.arrangementViewport();
    drawnScroll = DrawnScroll{viewport.originSample, viewport.scrollY, viewport.pixelsPerSample()};
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const QRectF lanesArea(0.0, ruler, width(), std::max(height() - ruler, 0.0));
    // Lanes scrolled up pass under the ruler band, as they do under the ruler strip in tiles.
    painter.setClipRect(lanesArea);
    if (!drawLanesWithGrid(painter, layout, dirty.intersected(lanesArea))) {
        painter.setClipping(false);
        drawGround(painter, layout, dirty.intersected(lanesArea));
        painter.setClipRect(lanesArea);
        drawLanes(painter, layout, dirty);
        drawGrid(painter, layout, dirty);
    }
    drawLoopShade(painter, layout, dirty);
    // Clip pictures hold positions in musical time: a new tempo map draws them all anew.
    if (!clipPictureClock_ || *clipPictureClock_ != laneState.clock) {
        clipPictures_.clear();
        clipPictureBytes_ = 0;
        clipPictureClock_ = laneState.clock;
    }
    ++clipPicturePaint_;
    clipPicturesOn_ = true;
    drawClips(painter, layout, dirty);
    drawTakes(painter, layout, dirty);
    clipPicturesOn_ = false;
    trimClipPictures();
    drawAutomation(painter, layout, dirty);
    drawRecordingTake(painter, layout);
    drawDropTarget(painter, layout);
    painter.setClipping(false);
    drawRuler(painter, layout, dirty);
    playheadView->refresh();
    movePlayhead();
    if (laneState.tracks.notes().empty()) drawEmptyHint(painter);
}

QImage ArrangementCanvas::render(const QRectF& contentRect, double scale) {
    const double w = contentRect.width(), h = contentRect.height();
    const double pixelWidth = std::ceil(w * scale), pixelHeight = std::ceil(h * scale);
    // A size that is not finite, not positive or beyond any screen makes no image.
    if (!std::isfinite(pixelWidth) || !std::isfinite(pixelHeight) || !std::isfinite(contentRect.x()) ||
        !std::isfinite(contentRect.y()) || pixelWidth < 1.0 || pixelHeight < 1.0 || pixelWidth > 32768.0 ||
        pixelHeight > 32768.0)
        return {};
    // Every pixel of a picture of whole pixels is painted over (the ground and the lanes fill
    // it all), so the last picture's memory serves again when nobody kept it: a resize renders
    // the same band each step, and fresh memory costs a page fault for every 4 KB touched.
    // Kept only up to a band of the screen's size, so one large snapshot holds no memory after.
    const QSize size(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
    const bool reusable = pixelWidth == w * scale && pixelHeight == h * scale && pixelWidth * pixelHeight <= 4.0e6;
    QImage fresh;
    if (reusable && (!renderScratch_.isDetached() || renderScratch_.size() != size ||
                     renderScratch_.format() != QImage::Format_ARGB32_Premultiplied))
        renderScratch_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (!reusable) fresh = QImage(size, QImage::Format_ARGB32_Premultiplied);
    QImage& image = reusable ? renderScratch_ : fresh;
    if (image.isNull()) return {};
    image.setDevicePixelRatio(scale);

    const ArrangementViewport& viewport = session.arrangementViewport();
    const double zoom = viewport.pixelsPerSample();
    tileScratch.setPixelsPerSample(zoom);
    tileScratch.setTrackHeight(viewport.trackHeight());
    if (tileScratch.trackHeights() != viewport.trackHeights()) tileScratch.setTrackHeights(viewport.trackHeights());
    tileScratch.originSample = contentRect.x() / zoom;
    tileScratch.scrollY = contentRect.y();
    tileScratch.setLaneWidth(w);
    tileScratch.setLaneHeight(h);
    tileViewport = &tileScratch;
    tileBounds = QRectF(0.0, 0.0, w, h + ruler);
    {
        QPainter painter(&image);
        // Layout y 44 lands on the tile's top edge: the ruler band is never part of a tile.
        painter.translate(0.0, -ruler);
        const ShownTakeLanes takes = shownTakeLanes();
        const ArrangementLayout layout(laneState, tileScratch, *tileBounds, session.visibleAutomation(), takes);
        const QRectF dirty(0.0, ruler, w, h);
        if (!drawLanesWithGrid(painter, layout, dirty)) {
            drawGround(painter, layout, dirty);
            drawLanes(painter, layout, dirty);
            drawGrid(painter, layout, dirty);
        }
        drawLoopShade(painter, layout, dirty);
        drawClips(painter, layout, dirty);
        drawTakes(painter, layout, dirty);
        drawAutomation(painter, layout, dirty);
    }
    tileViewport = nullptr;
    tileBounds.reset();
    return image;
}

void ArrangementCanvas::drawGround(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    // The lane blocks of the visible tracks cover the full width with opaque fills (lanes,
    // take rows, automation wells): the ground shows only above and below them.
    const QColor& graphite = ThemeColors::current().graphite;
    const auto range = layout.visibleTrackRange();
    if (range.lower >= range.upper) {
        painter.fillRect(dirty, graphite);
        return;
    }
    const double top = layout.laneRect(range.lower).top();
    const double bottom = layout.offsets[static_cast<std::size_t>(range.upper)] + ruler - layout.viewport.scrollY;
    const double left = std::max(dirty.left(), 0.0), right = std::min(dirty.right(), layout.bounds.width());
    if (left > dirty.left()) painter.fillRect(QRectF(dirty.left(), dirty.top(), left - dirty.left(), dirty.height()), graphite);
    if (right < dirty.right()) painter.fillRect(QRectF(right, dirty.top(), dirty.right() - right, dirty.height()), graphite);
    if (top > dirty.top())
        painter.fillRect(QRectF(left, dirty.top(), right - left, std::min(top, dirty.bottom()) - dirty.top()), graphite);
    if (bottom < dirty.bottom())
        painter.fillRect(QRectF(left, std::max(bottom, dirty.top()), right - left, dirty.bottom() - std::max(bottom, dirty.top())),
                         graphite);
}

void ArrangementCanvas::drawLanes(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    const ThemeColors& colors = ThemeColors::current();
    QColor wash = colors.silver;
    wash.setAlphaF(0.025f);
    const auto& tracks = layout.state.tracks.notes();
    const auto& selected = session.selection().trackIDs;
    const auto range = layout.visibleTrackRange();
    for (int i = range.lower; i < range.upper; ++i) {
        const QRectF lane = layout.laneRect(i);
        if (lane.intersects(dirty)) {
            painter.fillRect(lane, i % 2 == 0 ? colors.lane : colors.laneAlternate);
            if (selected.count(tracks[static_cast<std::size_t>(i)].id) != 0) fillBanded(painter, lane, wash);
            painter.fillRect(QRectF(lane.left(), lane.bottom() - 1.0, lane.width(), 1.0), colors.hairline);
        }
        // Its own test: a tile may begin inside the automation row, below the lane.
        if (const auto automation = layout.automationRect(i); automation && automation->intersects(dirty)) {
            painter.fillRect(*automation, colors.well);
            painter.fillRect(QRectF(automation->left(), automation->bottom() - 1.0, automation->width(), 1.0),
                             colors.hairline);
        }
    }
}

void ArrangementCanvas::drawRulerStrip(QPainter& painter, const QRectF& dirty) {
    if (!painter.isActive()) return;
    const ArrangementViewport& viewport = session.arrangementViewport();
    rulerDrawn = RulerDrawn{viewport.originSample, viewport.pixelsPerSample()};
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    drawRuler(painter, layout, dirty);
}

// ---------------------------------------------------------------- partial repaints

void ArrangementCanvas::invalidateClip(const std::optional<std::string>& clipID) {
    if (!clipID || !tilesShown()) return;
    std::optional<Clip> clip;
    if (const AudioClip* audio = laneState.audioClip(*clipID))
        clip = Clip{*audio};
    else if (const MidiClip* midi = laneState.midiClip(*clipID))
        clip = Clip{*midi};
    if (!clip) return;
    const std::string& trackID = clip->audio() ? clip->audio()->trackID : clip->midi()->trackID;
    const auto index = laneState.trackIndex(trackID);
    if (!index) return;
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const QRectF area = layout.clipRect(*clip, static_cast<int>(*index)).adjusted(-3.0, -3.0, 3.0, 3.0);
    invalidateTiles(area.translated(viewport.originSample * viewport.pixelsPerSample(), viewport.scrollY - ruler));
}

bool ArrangementCanvas::redrawChangedLanes(const ArrangementDrawn& previous, const ArrangementDrawn& next) {
    if (!tilesShown()) return false;
    if (!sameOutsideContent(previous, next) || previous.trackHeight != next.trackHeight ||
        previous.trackHeights != next.trackHeights || previous.resizingTrack != next.resizingTrack)
        return false;
    const auto changed = next.content.changedLanes(previous.content);
    if (!changed) return false;
    laneState = next.content;
    const ArrangementViewport& viewport = session.arrangementViewport();
    const auto& automation = session.visibleAutomation();
    const ShownTakeLanes oldTakes = takeLanesOf(previous.content, session.visibleTakes());
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout before(previous.content, viewport, QRectF(rect()), automation, oldTakes);
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), automation, takes);
    const auto& tracks = laneState.tracks.notes();
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (changed->count(tracks[i].id) != 0) invalidateTiles(layout.offsets[i] - 2.0, layout.offsets[i + 1] + 2.0);
    // A band's height follows its content (a take lane comes or goes): everything below the
    // first band that moved is stale too.
    const std::size_t count = std::min(before.offsets.size(), layout.offsets.size());
    for (std::size_t k = 0; k < count; ++k) {
        if (before.offsets[k] != layout.offsets[k]) {
            invalidateTilesBelow(std::min(before.offsets[k], layout.offsets[k]) - 2.0);
            break;
        }
    }
    return true;
}

bool ArrangementCanvas::redrawBelowResizedTrack(const ArrangementDrawn& previous, const ArrangementDrawn& next) {
    if (!tilesShown() || !(previous.content == next.content) || !sameOutsideContent(previous, next)) return false;
    const auto& tracks = laneState.tracks.notes();
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (heightIn(previous, tracks[i].id) != heightIn(next, tracks[i].id)) changed.push_back(i);
    if (!changed.empty()) {
        const ArrangementViewport& viewport = session.arrangementViewport();
        const ShownTakeLanes takes = shownTakeLanes();
        const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
        const std::size_t a = changed.front();
        const double top = layout.offsets[a];
        if (changed.size() > 1) {
            endTrackResize();
            invalidateTilesBelow(top - 2.0);
        } else {
            const double bottom = layout.offsets[a + 1];
            const double x = viewport.originSample * viewport.pixelsPerSample();
            const double hostWidth = tileHost->width(), hostHeight = tileHost->height();
            if (resizingTrackID != tracks[a].id) {
                endTrackResize();
                resizingTrackID = tracks[a].id;
                const double scale = window() != nullptr && window()->windowHandle() != nullptr
                                         ? window()->devicePixelRatioF()
                                         : 2.0;
                if (bottom < viewport.scrollY + hostHeight + snapshotReach) {
                    const QRectF below(x, bottom, std::max(hostWidth, 1.0),
                                       std::max(viewport.scrollY + hostHeight - bottom + snapshotReach, 1.0));
                    QImage image = render(below, scale);
                    if (!image.isNull()) {
                        tell({TileCall::Kind::snapshot, below});
                        tileHost->shiftImage = std::move(image);
                        tileHost->shiftDrawnAt = QPointF(x, bottom);
                        tileHost->shiftTop = bottom;
                        markHost();
                    }
                }
            }
            if (!tileHost->shiftDrawnAt) {
                invalidateTilesBelow(top - 2.0);
                lastResizeBelow = bottom;
            } else {
                // The picture follows the moving edge: what is on screen below the edge moves
                // inside the window's backing store when whole points move it, and only the
                // track's band and what the move uncovers are painted.
                const std::optional<TileHostView::SlideMove> slide = tileHost->pendingSlide(bottom);
                tileHost->shiftTop = bottom;
                if (!slide || slide->dy == 0) {
                    markHost();
                } else if (slide->from < tileHost->height()) {
                    tell({TileCall::Kind::hostDisplay, {}});
                    const QRect host = tileHost->geometry();
                    const QRect moved(host.left(), host.top() + slide->from, host.width(), host.height() - slide->from);
                    QWidget::scroll(0, slide->dy, moved);
                    tileHost->slid(*slide);
                    // The playhead's picture moved with the lanes under it, there only: above,
                    // and over the ruler, it stands as it was.
                    if (playheadView->isVisible()) update(playheadView->geometry().intersected(moved));
                }
                const double reach = std::max(bottom, lastResizeBelow.value_or(bottom));
                invalidateTiles(QRectF(x, top - 2.0, hostWidth, reach - top + 4.0));
                lastResizeBelow = bottom;
                resizeTop = top;
            }
        }
    }
    if (!next.resizingTrack) endTrackResize();
    return true;
}

void ArrangementCanvas::endTrackResize() {
    if (!resizingTrackID) return;
    resizingTrackID.reset();
    const std::optional<double> top = resizeTop;
    lastResizeBelow.reset();
    resizeTop.reset();
    if (tileHost->shiftDrawnAt) {
        tileHost->shiftDrawnAt.reset();
        tileHost->shiftImage = QImage();
    }
    invalidateTilesBelow(top ? *top - 2.0 : -2.0);
}

// ---------------------------------------------------------------- the wrapper

ArrangementCanvasView::ArrangementCanvasView(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), canvas_(new ArrangementCanvas(session, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_StaticContents); // the canvas inside decides what a resize repaints
    const auto later = [this] { schedule(); };
    for (auto signal : {&Session::stateChanged, &Session::selectionChanged, &Session::gridChanged,
                        &Session::visibleAutomationChanged, &Session::visibleTakesChanged,
                        &Session::resizingTrackChanged, &Session::trackColorsChanged,
                        &Session::renderingClipIDsChanged, &Session::documentGenerationChanged})
        connect(&session, signal, this, later);
    for (auto signal : {&Transport::loopRangeChanged, &Transport::loopEnabledChanged})
        connect(&session.transport(), signal, this, later);
    // Recording changes how the canvas draws, not what it draws.
    connect(&session.transport(), &Transport::isRecordingChanged, canvas_, &ArrangementCanvas::setNeedsDisplay);
    ArrangementViewport& viewport = session.arrangementViewport();
    for (auto signal : {&ArrangementViewport::pixelsPerSampleChanged, &ArrangementViewport::trackHeightChanged,
                        &ArrangementViewport::trackHeightsChanged})
        connect(&viewport, signal, this, later);
    updateCanvas();
}

void ArrangementCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
}

void ArrangementCanvasView::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        scheduled_ = false;
        updateCanvas();
    }, Qt::QueuedConnection);
}

ArrangementCanvasView::Drawn ArrangementCanvasView::drawn() const {
    Drawn d;
    d.content = session_.state().laneContent();
    d.selection = session_.selection();
    d.loopRange = session_.transport().loopRange();
    d.loopEnabled = session_.transport().loopEnabled();
    d.grid = session_.grid();
    d.visibleAutomation = session_.visibleAutomation();
    // The value a lane's hint shows changes its picture too.
    for (const auto& [owner, parameter] : d.visibleAutomation)
        d.automationValues.emplace(owner, session_.automation().currentValue(owner, parameter));
    d.visibleTakes = session_.visibleTakes();
    const ArrangementViewport& viewport = session_.arrangementViewport();
    d.zoom = viewport.pixelsPerSample();
    d.trackHeight = viewport.trackHeight();
    d.trackHeights = viewport.trackHeights();
    d.resizingTrack = session_.resizingTrack();
    d.trackColors = session_.trackColors();
    d.renderingClipIDs = session_.renderingClipIDs();
    return d;
}

void ArrangementCanvasView::updateCanvas() {
    canvas_->documentOpened(session_.documentGeneration());
    Drawn next = drawn();
    ArrangementCanvas& canvas = *canvas_;
    if (canvas.lastDrawn && *canvas.lastDrawn == next) return;
    bool handled = false;
    if (canvas.lastDrawn) {
        handled = canvas.redrawBelowResizedTrack(*canvas.lastDrawn, next);
        if (!handled) {
            canvas.endTrackResize();
            handled = canvas.redrawChangedLanes(*canvas.lastDrawn, next);
        }
    }
    if (!handled) {
        canvas.laneState = next.content;
        canvas.setNeedsDisplay();
    }
    canvas.lastDrawn = std::move(next);
}

// ---------------------------------------------------------------- the frame

// The per-frame work: the recording take, following playback, the playhead.
void ArrangementCanvas::frameTick() {
    TransportClock& transport = session.transportClock();
    const std::int64_t playhead = transport.livePosition;
    if (session.transport().isRecording() && playhead != lastRecordedPosition) {
        lastRecordedPosition = playhead;
        markCanvas();
    }
    if (transport.isPlaying() && session.followPlayhead() && std::holds_alternative<Gestures::None>(gesture))
        session.arrangementViewport().reveal(playhead);
    viewportMoved();
    // The ring around the view is off screen: render it between frames without asking for a
    // paint, so a still window with tiles left to prefetch repaints nothing.
    if (tilesShown() && tileHost->prefetchPending) {
        tileHost->updateTiles();
        IdlePolls::shared().noteActivity();  // the display clock keeps going until the ring is done
    }
    movePlayhead();
}

// While playing the frame tick keeps the playhead in view. A stopped playhead moves only when
// it is sent somewhere: a stop that returns to where play began, Go to Start, a seek from
// another editor or a client. When it lands outside the lanes the view follows it there as
// playing would; one that lands inside them (a click on the ruler) moves nothing.
void ArrangementCanvas::playheadJumped() {
    const TransportClock& transport = session.transportClock();
    if (transport.isPlaying() || !session.followPlayhead() || !std::holds_alternative<Gestures::None>(gesture)) return;
    ArrangementViewport& viewport = session.arrangementViewport();
    const double x = (static_cast<double>(transport.livePosition) - viewport.originSample) * viewport.pixelsPerSample();
    if (x >= 0 && x <= viewport.laneWidth()) return;
    viewport.reveal(transport.livePosition);
    viewportMoved();
}

void ArrangementCanvas::movePlayhead() {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const double x = static_cast<double>(canvasdrawing::rounded(
        (static_cast<double>(session.transportClock().livePosition) - viewport.originSample) *
        viewport.pixelsPerSample()));
    playheadView->moveTo(x, x >= -8.0 && x <= width() + 8.0);
}

} // namespace quorl::studio
