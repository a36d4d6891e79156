// The canvas's structure: geometry over the session's viewport, the frame clock, the playhead
// and the glow of sounding notes, and the cached picture.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/model/values/Grid.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/pianoroll/PianoRollPainter.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorl::studio {

// ---------------------------------------------------------------- glow

NoteGlowView::NoteGlowView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void NoteGlowView::show(std::vector<QRectF> newNotes, std::vector<QRectF> newKeys) {
    // Called every frame, mostly with the same lists, so equal lists must not cause a repaint.
    if (newNotes == notes && newKeys == keys) return;
    ++changes_;
    QRegion changed;
    const auto mark = [&](const std::vector<QRectF>& rects) {
        for (const QRectF& r : rects) changed += r.adjusted(-4, -4, 4, 4).toAlignedRect();
    };
    // The old rectangles are marked along with the new ones, so a glow that went out is erased
    // too.
    mark(notes);
    mark(keys);
    mark(newNotes);
    mark(newKeys);
    notes = std::move(newNotes);
    keys = std::move(newKeys);
    if (!changed.isEmpty()) update(changed);
}

void NoteGlowView::paintEvent(QPaintEvent* event) {
    const ThemeColors& colors = ThemeColors::current();
    QPainter painter(this);
    const QRectF dirty = event->rect();
    QColor key = colors.accent;
    key.setAlphaF(0.75f);
    // Keys are filled before antialiasing is switched on, which keeps their edges sharp; the
    // rounded notes need it.
    for (const QRectF& r : keys)
        if (r.intersects(dirty)) painter.fillRect(r, key);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colors.accent;
    fill.setAlphaF(0.35f);
    painter.setPen(QPen(colors.accent, 1.5));
    painter.setBrush(fill);
    for (const QRectF& r : notes)
        if (r.intersects(dirty)) painter.drawRoundedRect(r, 2.5, 2.5);
}

// ---------------------------------------------------------------- canvas

namespace {

// A missing, zero or negative preference falls back to 72 points.
double requestedLaneHeight(Session& session) {
    const auto stored = session.preferences().number("pianoRollLaneHeight");
    return stored && *stored > 0.0 ? *stored : 72.0;
}

} // namespace

// laneHeight is declared before session and so is initialised first; it has to read the parameter
// session_, as the member reference is not bound yet.
PianoRollCanvas::PianoRollCanvas(Session& session_, QWidget* parent)
    : QWidget(parent), laneHeight(requestedLaneHeight(session_)), session(session_),
      painter_(std::make_unique<PianoRollPainter>()) {
    // Qt does not clear the background with this attribute, so paintEvent() must cover all of the
    // exposed area, which the cached picture does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true); // hover decides the cursor and the curve hint
    playhead();
    laneChooser_ = new QWidget(this);
    laneChooser_->setAttribute(Qt::WA_TransparentForMouseEvents);
    laneChooser_->setAttribute(Qt::WA_NoSystemBackground);
}

PianoRollCanvas::~PianoRollCanvas() {
    silenceKey();
    // A bow still waiting for its timer is written rather than lost with the canvas.
    if (pendingBow_) commitPendingBow();
}

pianoroll::View PianoRollCanvas::view() const {
    const MusicalClock& clock = session.state().clock;
    return pianoroll::View::of(session.pianoViewport(), width(), height(), laneHeight, clock.numerator(),
                               clock.denominator());
}

std::optional<std::int64_t> PianoRollCanvas::snapStep() const {
    return resolvedTicks(session.grid(), session.state().clock, session.pianoViewport().pixelsPerTick(), 14.0);
}

namespace {

// Each missing link (no open clip, clip not found, source not found) yields the same static empty
// list, so callers get a valid reference and need no null check.
const NoteList& noteList(const Session& session) {
    static const NoteList none;
    const auto& id = session.editorClipID();
    if (!id) return none;
    const MidiClip* clip = session.state().midiClip(*id);
    if (clip == nullptr) return none;
    const MidiSource* source = session.state().midiSource(clip->sourceID);
    return source != nullptr ? source->notes : none;
}

} // namespace

const NoteItems& PianoRollCanvas::notes() const { return noteList(session).notes(); }

// Sorts list positions and not notes, so the list's own order stays available for drawing. The
// stable sort keeps notes with equal starts in list order. The mark tells whether the list has
// changed since the last build; if not, the cached order is returned.
const PianoRollCanvas::NoteOrder& PianoRollCanvas::noteOrder() const {
    const NoteList& list = noteList(session);
    if (const ListMark<MidiNote> mark(list); !(noteOrder_.mark == mark)) {
        const NoteItems& all = list.notes();
        noteOrder_.mark = mark;
        noteOrder_.byStart.resize(all.size());
        noteOrder_.longest = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            noteOrder_.byStart[i] = static_cast<std::uint32_t>(i);
            noteOrder_.longest = std::max(noteOrder_.longest, all[i].length);
        }
        std::stable_sort(noteOrder_.byStart.begin(), noteOrder_.byStart.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return all[a].start < all[b].start; });
    }
    return noteOrder_;
}

std::int64_t PianoRollCanvas::longestNote() const { return noteOrder().longest; }

// Both ends are included: with starts 0, 240, 480 and 960, the range 240–480 finds the second and
// third. A note that starts before `from` and is still sounding there is not found; a caller that
// needs it can begin earlier by longestNote().
std::vector<std::size_t> PianoRollCanvas::notesStartingIn(std::int64_t from, std::int64_t to) const {
    const auto& order = noteOrder().byStart;
    const NoteItems& all = notes();
    const auto first = std::lower_bound(order.begin(), order.end(), from,
                                        [&](std::uint32_t i, std::int64_t t) { return all[i].start < t; });
    // Searching on from `first` keeps the range valid, and empty, when `to` lies below `from`.
    const auto last = std::upper_bound(first, order.end(), to,
                                       [&](std::int64_t t, std::uint32_t i) { return t < all[i].start; });
    std::vector<std::size_t> found(first, last);
    // The search gives positions by start time; sorting them restores the list order.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<pianoroll::NoteHit> PianoRollCanvas::note(QPointF at) const {
    const auto clip = session.notes().editorClip();
    if (!clip) return std::nullopt;
    return pianoroll::noteAt(view(), *clip, notes(), at);
}

// ---------------------------------------------------------------- children

NoteGlowView& PianoRollCanvas::glow() {
    if (glowView == nullptr) {
        glowView = new NoteGlowView(this);
        glowView->setGeometry(rect());
        // The qualified call is needed because NoteGlowView::show, which takes two lists, hides
        // QWidget::show.
        glowView->QWidget::show();
        glowView->stackUnder(&playhead());
    }
    return *glowView;
}

PlayheadView& PianoRollCanvas::playhead() {
    if (playheadView == nullptr) {
        playheadView = new PlayheadView(18.0, false, this);
        playheadView->resize(PlayheadView::halfWidth * 2, height());
    }
    return *playheadView;
}

// ---------------------------------------------------------------- playhead and glow

std::optional<double> PianoRollCanvas::playheadX() const {
    auto& transport = const_cast<Session&>(session).transportClock();
    const std::int64_t tick = session.state().clock.ticksForSamples(transport.livePosition);
    const double x = view().x(static_cast<double>(tick));
    // Nothing is returned when the position lies under the keyboard; one past the right edge is
    // still returned.
    if (x < pianoroll::keyboardWidth) return std::nullopt;
    return x;
}

void PianoRollCanvas::movePlayhead() {
    PlayheadView& line = playhead();
    if (line.height() != height()) {
        line.resize(line.width(), height());
        line.refresh();
    }
    const auto x = playheadX();
    // Rounded to a whole point; without a position the line is told to be invisible and the 0 is a
    // filler.
    line.moveTo(x ? std::round(*x) : 0.0, x.has_value());
}

// While playing, lights the unmuted notes under the playhead. While stopped, it lights just those
// whose pitch is also held on the keyboard. Held pitches light their keys in both cases. Each way
// out passes lists to the overlay, empty ones if need be, so no old glow remains.
void PianoRollCanvas::lightSoundingNotes() {
    NoteGlowView& overlay = glow();
    if (overlay.geometry() != rect()) overlay.setGeometry(rect());
    const auto clip = session.notes().editorClip();
    if (!clip || session.lowerPanel() != LowerPanel::editor) {
        overlay.show({}, {});
        return;
    }
    std::set<int> held;
    // Held keys count only when the clip's track is the primary selected one.
    if (session.selection().primaryTrackID == clip->trackID) held = session.keyboard().sounding;
    auto& transport = session.transportClock();
    const bool playing = transport.isPlaying();
    if (!playing && held.empty()) {
        overlay.show({}, {});
        return;
    }
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    // Notes are stored in source ticks, so the song position is shifted into them: with the clip
    // at 960, an offset of 240 and the playhead at 1200, s is 480. A note starting at 480 with
    // length 240 is lit from 480 up to but not including 720.
    const std::int64_t s =
        session.state().clock.ticksForSamples(transport.livePosition) - clip->startTicks + clip->offsetTicks;
    std::vector<QRectF> lit;
    for (const MidiNote& n : notes()) {
        if (n.muted || !pianoroll::inClipWindow(*clip, n.start) || n.start > s || s >= n.start + n.length) continue;
        if (!playing && held.count(n.pitch) == 0) continue;
        const QRectF r = v.noteRect(*clip, n).intersected(grid);
        if (!r.isEmpty()) lit.push_back(r);
    }
    std::vector<QRectF> keys;
    const pianoroll::PitchRange pitches = pianoroll::visiblePitches(v);
    const QRectF strip(0, grid.top(), pianoroll::keyboardWidth, grid.height());
    for (int p : held) {
        if (!pitches.contains(p)) continue;
        // Cut to the strip so that a row scrolled partly out of the grid does not glow beyond the
        // grid's top or bottom.
        const QRectF r = QRectF(0, v.rowTop(p), 57, v.noteHeight).intersected(strip);
        if (!r.isEmpty()) keys.push_back(r);
    }
    overlay.show(std::move(lit), std::move(keys));
}

void PianoRollCanvas::frameTick() {
    movePlayhead();
    lightSoundingNotes();
}

// ---------------------------------------------------------------- picture

void PianoRollCanvas::markDirty() {
    // This flag rules out sliding the cached pixels, so the next render draws the whole picture;
    // markMoved() leaves it alone.
    contentChanged_ = true;
    dirty_ = true;
    update();
    movePlayhead();
}

void PianoRollCanvas::markMoved() {
    dirty_ = true;
    update();
    movePlayhead();
}

void PianoRollCanvas::setLiteralDrawing(bool literal) {
    painter_->literal = literal;
    markDirty();
}

// Tries to reuse the last picture after a sideways scroll: it checks that the scroll is the sole
// difference, shifts the grid's pixels in place and returns the region left to draw. The checks
// all come before the first write, so a refusal leaves the cache as it was.
std::optional<QRegion> PianoRollCanvas::slideCache(const pianoroll::View& now, double scale) {
    // Only a picture of exactly what is shown, with nothing following the pointer over it (a
    // gesture, a preview or a hint can reach across the grid's edges).
    if (contentChanged_ || !drawnView_ || painter_->literal || !std::holds_alternative<Gestures::None>(gesture) ||
        marqueeRect || hoverCurve || curveLatch || mutePaint || controllerPreview || !velocityPreview.empty() ||
        pendingBow_)
        return std::nullopt;
    const pianoroll::View& was = *drawnView_;
    // A change in any of these alters the picture by more than a shift; a difference in originTick
    // alone may pass.
    if (was.width != now.width || was.height != now.height || was.laneHeight != now.laneHeight ||
        was.pixelsPerTick != now.pixelsPerTick || was.topPitch != now.topPitch || was.noteHeight != now.noteHeight ||
        was.numerator != now.numerator || was.denominator != now.denominator)
        return std::nullopt;
    // Positive means the picture moves right. If the origin goes from 960 to 1000 at 0.5 pixels
    // per tick, the result is -20: the content moves left and 20 points open up at the right.
    const double points = (was.originTick - now.originTick) * now.pixelsPerTick;
    const double slide = std::round(points);
    const QRectF area = now.gridRect();
    const QRect grid = area.toRect();
    // Refused as well are a fractional slide, a grid not on whole points, and a slide so long that
    // no old column would stay in view.
    if (!std::isfinite(points) || std::abs(points - slide) > 1e-6 || slide == 0.0 || QRectF(grid) != area ||
        std::abs(slide) >= grid.width())
        return std::nullopt;
    // Points to device pixels, exactly or not at all.
    const auto device = [scale](double value) -> std::optional<int> {
        // At a scale of 1.5 a slide of 4 points is 6 pixels and passes; 3 points would be 4.5 and
        // is refused, since rounding would leave the old pixels out of line with the new ones.
        const double d = value * scale;
        if (std::abs(d - std::round(d)) > 1e-6) return std::nullopt;
        return static_cast<int>(std::lround(d));
    };
    const auto left = device(grid.left()), top = device(grid.top()), wide = device(grid.width()),
               tall = device(grid.height()), dx = device(slide);
    // The row copy below works on raw memory, so the grid must lie wholly inside the image.
    if (!left || !top || !wide || !tall || !dx || *left < 0 || *top < 0 || *left + *wide > cache_.width() ||
        *top + *tall > cache_.height())
        return std::nullopt;
    const int kept = *wide - std::abs(*dx);
    for (int y = *top; y < *top + *tall; ++y) {
        uchar* row = cache_.scanLine(y) + static_cast<std::size_t>(*left) * 4;
        // Source and target overlap, hence memmove. The factor 4 is the bytes per pixel of the
        // cache's ARGB32 format. With a grid 800 pixels wide and dx = -20, the 780 pixels from
        // column 20 on move to column 0.
        std::memmove(row + static_cast<std::size_t>(std::max(*dx, 0)) * 4,
                     row + static_cast<std::size_t>(std::max(-*dx, 0)) * 4, static_cast<std::size_t>(kept) * 4);
    }
    const int shown = static_cast<int>(std::abs(slide));
    const QRect strip = slide > 0 ? QRect(grid.left(), grid.top(), shown, grid.height())
                                  : QRect(grid.left() + grid.width() - shown, grid.top(), shown, grid.height());
    // In that example these are grid columns 780 to 800, end not included, counted from the
    // image's left edge.
    partialColumns_ = slide > 0 ? std::pair(*left, *left + std::abs(*dx)) : std::pair(*left + kept, *left + *wide);
    QRegion region(rect());
    // Everything outside the grid is drawn again, because just the grid's rows were shifted.
    region -= grid;
    region += strip;
    return region;
}

void PianoRollCanvas::renderCache(double wanted) {
    const double scale = wanted > 0.0 ? wanted : devicePixelRatioF();
    const QSize pixels(std::max(1, qRound(width() * scale)), std::max(1, qRound(height() * scale)));
    // A clean picture is still rendered again when the widget's size or the scale has changed.
    if (!dirty_ && cache_.size() == pixels && cache_.devicePixelRatio() == scale) return;
    const pianoroll::View now = view();
    std::optional<QRegion> rest;
    if (cache_.size() == pixels && cache_.devicePixelRatio() == scale) rest = slideCache(now, scale);
    else cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    cache_.setDevicePixelRatio(scale);
    {
        // The inner block ends the painter before the bookkeeping that follows. It draws in
        // points, as the image carries the scale.
        QPainter painter(&cache_);
        if (rest) {
            painter.setClipRegion(*rest);
            ++cacheSlides_;
        }
        draw(painter, QRectF(rect()));
    }
    // Cleared after the drawing, which is the one pass the columns apply to.
    partialColumns_.reset();
    drawnView_ = now;
    contentChanged_ = false;
    dirty_ = false;
    ++cacheRenders_;
}

void PianoRollCanvas::paintEvent(QPaintEvent* event) {
    renderCache();
    QPainter painter(this);
    const QRect exposed = event->rect();
    const double scale = cache_.devicePixelRatio();
    // The source rectangle of drawImage is in image pixels: at a ratio of 2, an exposed x of 10
    // reads from column 20.
    const QRectF source(exposed.x() * scale, exposed.y() * scale, exposed.width() * scale, exposed.height() * scale);
    painter.drawImage(QRectF(exposed), cache_, source);
}

void PianoRollCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRectF grid = gridRect();
    PianoRollViewport& viewport = session.pianoViewport();
    // The viewport is shared through the session, so its sizes are written only when they differ.
    if (viewport.gridWidth() != grid.width()) viewport.setGridWidth(grid.width());
    if (viewport.gridHeight() != grid.height()) viewport.setGridHeight(grid.height());
    if (glowView != nullptr) glowView->setGeometry(rect());
    const QRectF lane = velocityRect();
    laneChooser_->setGeometry(QRectF(0, lane.top(), pianoroll::keyboardWidth, lane.height()).toRect());
    movePlayhead();
    markDirty();
}

void PianoRollCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The link is made at the first show and reused; hideEvent() stops it, so no frames run while
    // the canvas is hidden.
    if (displayLink == nullptr) {
        displayLink = new FrameLink(this, [this] { frameTick(); });
    }
    displayLink->start();
}

void PianoRollCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (displayLink != nullptr) displayLink->stop();
    // A key still held when the canvas disappears would otherwise go on sounding.
    silenceKey();
}

} // namespace quorl::studio
