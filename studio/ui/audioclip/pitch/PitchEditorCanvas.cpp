/*
 * Draws an audio clip's detected notes and pitch curves over pitch rows and a time grid, and turns
 * mouse, menu, wheel and pinch input into note edits or view changes. Handlers change the view,
 * the model's selection or the pending `dragShift` and then call `markDirty`; the next paint
 * rebuilds the cached picture through `draw`. A drag is only a preview until the button is
 * released, when it goes to the session in one call. The playhead is a child widget moved by a
 * frame callback, so following playback does not mark the picture dirty.
 */
#include "studio/ui/audioclip/pitch/PitchEditorCanvas.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QByteArray>
#include <QPaintEvent>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "studio/model/pitch/PitchCurve.h"
#include "studio/model/values/Grid.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/arrangement/WheelInput.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"

namespace quorl::studio {

using namespace pitchcanvas;

namespace pitchcanvasdraw {

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}
QString pitchText(std::string_view english) { return QString::fromStdString(localized(english)); }
double hairlineOpacity() { return ThemeStore::shared().isDark() ? 0.13 : 0.16; }

} // namespace pitchcanvasdraw

using namespace pitchcanvasdraw;

PitchEditorCanvas::PitchEditorCanvas(Session& session_, PitchEditorModel& model, QWidget* parent)
    : QWidget(parent), session(session_), model_(&model) {
    // Qt then skips erasing the background before a paint, which works because `draw` starts by
    // filling the whole widget on every path.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    playheadView = new PlayheadView(16.0, false, this);
    playheadView->resize(PlayheadView::halfWidth * 2, height());
}

PitchEditorCanvas::~PitchEditorCanvas() = default;

// The selection and the allowed pitch classes live in the model, so a new one changes highlights
// and row shading. The view stays as it is, and setting the same model again costs no redraw.
void PitchEditorCanvas::setModel(PitchEditorModel& model) {
    if (model_ == &model) return;
    model_ = &model;
    markDirty();
}

// Clearing `fitted` lets the next `draw` choose a view for the new clip. Setting the same ID again
// returns early, so the user's zoom and scroll position survive.
void PitchEditorCanvas::setClipID(const std::string& id) {
    if (id == clipID_) return;
    clipID_ = id;
    fitted = false;
    markDirty();
}

// Null when no clip is set, and callers test for it. The pointer leads into the session's state,
// so the mouse, menu and drawing code works on a copy of the clip, which stays valid while a
// session call changes that state.
const AudioClip* PitchEditorCanvas::clip() const {
    return clipID_.empty() ? nullptr : session.state().audioClip(clipID_);
}

// Maps a frame of the recording to a sample on the timeline. Without warp markers this is a plain
// offset: with start 48000 and source offset 12000, frame 20000 lands at 56000. With markers the
// map works in ticks counted from `t0`, the tick where frame 0 would lie if the clip were not
// trimmed.
double PitchEditorCanvas::timeline(const AudioClip& clip, double frame) const {
    if (clip.warp.empty()) return frame + double(clip.start - clip.sourceOffset);
    const MusicalClock& clock = session.state().clock;
    const double t0 = clock.ticksAtSample(double(clip.start - clip.sourceOffset));
    const WarpMap map{clip.warp, clock, t0};
    return clock.samplesAtTicks(t0 + map.tickAtSourceFrame(frame));
}

std::int64_t PitchEditorCanvas::sourceFrame(const AudioClip& clip, double s) const {
    if (clip.warp.empty()) return static_cast<std::int64_t>(std::trunc(s)) - (clip.start - clip.sourceOffset);
    const MusicalClock& clock = session.state().clock;
    const double t0 = clock.ticksAtSample(double(clip.start - clip.sourceOffset));
    const WarpMap map{clip.warp, clock, t0};
    return static_cast<std::int64_t>(std::round(map.sourceFrameAtTick(clock.ticksAtSample(s) - t0)));
}

// An edit carries its own centre, which replaces the detected one: an edit with centre 60.2 and
// shift 1.8 shows at 62, whatever `note.centre` says.
double PitchEditorCanvas::shownPitch(const PitchNote& note) {
    return note.edit ? note.edit->centre + note.edit->shift : note.centre;
}

// `shifted` is the drag preview in semitones. Hit tests pass 0, so they see the notes where they
// are stored and not where a drag shows them.
Bar PitchEditorCanvas::blob(const PitchNote& note, const AudioClip& clip, double shifted) const {
    return bar(view, view.x(timeline(clip, double(note.start))), view.x(timeline(clip, double(note.end))),
               shownPitch(note) + shifted);
}

// The clip's stored edits with the pending drag laid over the selected notes, so that the
// corrected curve follows the mouse before anything is committed. With no drag the stored edits
// come back unchanged.
std::vector<PitchEdit> PitchEditorCanvas::editsShown(const AudioClip& clip) const {
    std::vector<PitchEdit> edits = clip.pitchEdits;
    if (dragShift == 0 || !model_) return edits;
    for (const PitchNote& n : session.notes().pitchNotes(clip)) {
        if (model_->selection().count(n.start) == 0) continue;
        // An edit belongs to a note only if both start and end match. A note without one gets a
        // temporary edit whose shift is the drag itself.
        auto found = std::find_if(edits.begin(), edits.end(),
                                  [&](const PitchEdit& e) { return e.start == n.start && e.end == n.end; });
        if (found != edits.end())
            found->shift += dragShift;
        else
            edits.push_back({n.start, n.end, n.centre, dragShift, 0.0, 1.0, 0});
    }
    // Temporary edits were appended at the end, so the list is put back in order of start; edits
    // with equal starts keep their order.
    std::stable_sort(edits.begin(), edits.end(), [](const PitchEdit& a, const PitchEdit& b) { return a.start < b.start; });
    return edits;
}

// `drawNotes` paints from first to last, so the search runs backwards: where bars overlap, the one
// on top is hit.
std::optional<PitchEditorCanvas::PitchNote> PitchEditorCanvas::note(QPointF at, const AudioClip& clip) const {
    const std::vector<PitchNote> notes = session.notes().pitchNotes(clip);
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (hits(blob(*it, clip, 0), at.x(), at.y())) return *it;
    return std::nullopt;
}

// Uses the pitches as shown, edits included. On failure both `view` and `fitted` stay untouched,
// so a later `draw` tries again.
bool PitchEditorCanvas::fit(const AudioClip& clip, const std::vector<PitchNote>& notes) {
    std::vector<double> pitches;
    for (const PitchNote& n : notes) pitches.push_back(shownPitch(n));
    const auto fitted_ = pitchcanvas::fit(clip.start, clip.length, pitches, width(), height());
    if (!fitted_) return false;
    view = *fitted_;
    fitted = true;
    return true;
}

// ---------------------------------------------------------------- playhead and picture

void PitchEditorCanvas::frameTick() {
    if (playheadView->height() != height()) {
        playheadView->resize(playheadView->width(), height());
        playheadView->refresh();
    }
    // Rounded to a whole unit. The second argument turns false when the position lies under the
    // key column or beyond the right edge.
    const double x = std::round(view.x(double(session.transportClock().livePosition)));
    playheadView->moveTo(x, x >= keyColumnWidth && x <= width());
}

// Both calls are needed: `update` alone would lead to a paint that copies the old cached picture.
void PitchEditorCanvas::markDirty() {
    cache_.markDirty();
    update();
}

// A `wanted` of zero or less means the widget's own pixel ratio. After a redraw the view may have
// scrolled, zoomed or been fitted inside `draw`, so the playhead is placed again at once instead
// of on the next frame.
void PitchEditorCanvas::renderCache(double wanted) {
    const double scale = wanted > 0.0 ? wanted : devicePixelRatioF();
    if (cache_.render(size(), scale, [this](QPainter& painter) { draw(painter); })) frameTick();
}

void PitchEditorCanvas::paintEvent(QPaintEvent* event) {
    renderCache();
    QPainter painter(this);
    cache_.paint(painter, event->rect());
}

void PitchEditorCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    playheadView->resize(playheadView->width(), height());
    playheadView->refresh();
    markDirty();
}

// The frame link is made on the first show and reused afterwards. It runs only between show and
// hide, so a hidden editor gets no ticks.
void PitchEditorCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (displayLink == nullptr) displayLink = new FrameLink(this, [this] { frameTick(); });
    displayLink->start();
}

void PitchEditorCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (displayLink != nullptr) displayLink->stop();
}

// The order is the stacking: rows and grid, curves, notes, the shade outside the clip, the
// marquee, and last the key column and ruler, which cover whatever has scrolled beneath them.
void PitchEditorCanvas::draw(QPainter& painter) {
    const Palette& palette = ThemeStore::shared().palette();
    const AudioClip* found = clip();
    if (found == nullptr) {
        fillBanded(painter, QRectF(rect()), paletteColor(palette.graphite));
        return;
    }
    const AudioClip clip = *found;
    const std::vector<PitchNote> notes = session.notes().pitchNotes(clip);
    const auto analysis = session.notes().pitchAnalyses().find(clip.sourceID);
    const bool analysed = analysis != session.notes().pitchAnalyses().end();
    // Waits for the analysis, since there are no notes to fit before it arrives. Once a fit has
    // succeeded, later redraws leave the view to the user.
    if (!fitted && analysed) fit(clip, notes);
    const QRectF area(0, pitchcanvas::rulerHeight, width(), std::max(height() - pitchcanvas::rulerHeight, 0.0));
    // Without a model no pitch class counts as allowed, so every row takes the alternate colour
    // and no key gets an accent mark.
    const std::array<bool, 12> mask = model_ ? model_->allowed() : std::array<bool, 12>{};
    // The rows and grid below the notes, and the key column and ruler above them, change only
    // with the view, the key, the theme and the tempo map; a drag redraws only what lies between.
    const QTransform device = painter.deviceTransform();
    // The layers are rendered with one scale, `m11`, for both axes. A rotated, sheared, mirrored
    // or unevenly scaled painter therefore takes the direct path, which draws the same parts
    // without images.
    const bool layered = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m11() == device.m22();
    QByteArray common;
    if (layered) {
        // The key is the raw bytes of what the static parts depend on. A new input to `drawRows`,
        // `drawGrid`, `drawKeys` or `drawRuler` must be added to it as well, or a stale image
        // would stay on screen.
        const auto put = [&common](auto v) { common.append(reinterpret_cast<const char*>(&v), sizeof v); };
        put(width());
        put(height());
        put(device.m11());
        put(view.pixelsPerSample);
        put(view.originSample);
        put(view.rowHeight);
        put(view.topNote);
        put(ThemeStore::shared().isDark());
        for (const bool allowed : mask) put(allowed);
        for (const auto& c : {palette.graphite, palette.lane, palette.laneAlternate, palette.hairlineBase, palette.silver,
                              palette.surface, palette.blackKey, palette.accent, palette.muted})
            put(paletteColor(c).rgba());
    }
    // Returns the stored image and repaints it only when its key or pixel size has changed. A
    // widget 800 wide at scale 2 gets an image 1600 pixels wide, and the device pixel ratio lets
    // `paint` go on using widget coordinates. The lower bound of one pixel keeps the image valid
    // for a widget of zero size.
    const auto layer = [&](StaticLayer& cached, const QByteArray& key, const auto& paint) -> const QImage& {
        const QSize pixels(std::max(1, qRound(width() * device.m11())), std::max(1, qRound(height() * device.m11())));
        if (cached.key != key || cached.image.size() != pixels) {
            cached.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            cached.image.setDevicePixelRatio(device.m11());
            cached.image.fill(Qt::transparent);
            QPainter p(&cached.image);
            paint(p);
            cached.key = key;
            ++layerRenders_;
        }
        return cached.image;
    };
    const std::vector<GridLine> lines = gridLines();
    if (layered) {
        QByteArray key = common;
        // A tempo or metre change can move lines while the view stays the same, so the lines are
        // part of the key. The fields go in one by one because padding bytes inside the struct
        // would have no defined value.
        for (const GridLine& line : lines) {
            key.append(reinterpret_cast<const char*>(&line.x), sizeof line.x);
            key.append(reinterpret_cast<const char*>(&line.bar), sizeof line.bar);
        }
        const QImage& below = layer(background_, key, [&](QPainter& p) {
            fillBanded(p, QRectF(rect()), paletteColor(palette.graphite));
            drawRows(p, area, mask);
            drawGrid(p, area, lines);
        });
        drawImageBanded(painter, QRectF(rect()), below, QRectF(below.rect()));
    } else {
        fillBanded(painter, QRectF(rect()), paletteColor(palette.graphite));
        drawRows(painter, area, mask);
        drawGrid(painter, area, lines);
    }
    // A reversed clip shows neither curves nor notes; `mouseDown` and `menu` refuse such a clip as
    // well, so nothing unseen can be edited.
    if (clip.sound.reversed) {
        drawMessage(painter, area,
                    pitchText("Pitch editing follows a clip playing forwards: turn Reverse off to edit its notes."));
    } else if (analysed) {
        // Curves go first so that the note bars lie over them.
        drawCurves(painter, clip, analysis->second);
        drawNotes(painter, clip, notes);
        if (notes.empty())
            drawMessage(painter, area,
                        pitchText("No sung notes found in this clip (it's for one voice or instrument at a time)."));
    } else {
        drawMessage(painter, area, pitchText("Finding the notes…"));
    }
    const QColor shade = paletteColor(palette.graphite, 0.55);
    const double clipLeft = view.x(double(clip.start)), clipRight = view.x(double(clip.start + clip.length));
    // A clip that begins left of the view gives a negative `clipLeft`; the width is then held at
    // zero and nothing is shaded on that side.
    fillBanded(painter, QRectF(0, area.top(), std::max(clipLeft, 0.0), area.height()), shade);
    fillBanded(painter, QRectF(clipRight, area.top(), std::max(width() - clipRight, 0.0), area.height()), shade);
    if (marquee) {
        fillBanded(painter, *marquee, paletteColor(palette.accent, 0.12));
        painter.setPen(QPen(paletteColor(palette.accent, 0.7), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-unit inset puts the centre of the one-unit pen inside the box, so the outline
        // doesn't spill past the filled area.
        painter.drawRect(marquee->adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const std::vector<RulerTick> ticks = rulerTicks();
    // The strip for the clip starts no further left than the key column, and its width shrinks to
    // zero once the clip has scrolled out to the left.
    const double x0 = std::max(view.x(double(clip.start)), keyColumnWidth);
    const double w = std::max(view.x(double(clip.start + clip.length)) - x0, 0.0);
    const QColor track = alpha(toQColor(session.trackColor(clip.trackID)), 0.8);
    if (!layered) {
        drawKeys(painter, area, mask);
        drawRuler(painter, ticks, x0, w, track);
        return;
    }
    QByteArray key = common;
    const auto put = [&key](auto v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    // The ruler adds its own inputs to the common key: tick places and bar numbers, the clip strip
    // and the track colour. Moving or recolouring the clip thus refreshes this layer and leaves
    // the background layer alone.
    for (const RulerTick& tick : ticks) {
        put(tick.x);
        put(tick.bar);
    }
    put(x0);
    put(w);
    put(track.rgba());
    const QImage& above = layer(overlay_, key, [&](QPainter& p) {
        drawKeys(p, area, mask);
        drawRuler(p, ticks, x0, w, track);
    });
    // Only the ruler and the key column hold anything.
    const double scale = device.m11();
    const QRectF ruler(0, 0, width(), pitchcanvas::rulerHeight), keys(0, area.top(), keyColumnWidth, area.height());
    // The target is in widget units but the source rectangle is in image pixels, hence the factor.
    for (const QRectF& part : {ruler, keys})
        drawImageBanded(painter, part, above,
                        QRectF(part.x() * scale, part.y() * scale, part.width() * scale, part.height() * scale));
}

void PitchEditorCanvas::drawRows(QPainter& painter, const QRectF& area, const std::array<bool, 12>& mask) {
    const Palette& palette = ThemeStore::shared().palette();
    const auto [low, high] = visiblePitches(view, area.top(), area.bottom());
    painter.save();
    // The first and last visible rows may reach beyond the area; without the clip they would paint
    // into the ruler's space.
    painter.setClipRect(area);
    for (int i = low; i <= high; ++i) {
        const QRectF row(0, view.rowTop(i), width(), view.rowHeight);
        const bool allowed = mask[std::size_t(PitchEditorModel::pitchClass(i))];
        fillBanded(painter, row, paletteColor(allowed ? palette.lane : palette.laneAlternate));
        // A hairline under each row of pitch class 0 marks where one octave ends and the next
        // begins.
        if (PitchEditorModel::pitchClass(i) == 0)
            fillBanded(painter, QRectF(0, row.bottom() - 1, width(), 1),
                       paletteColor(palette.hairlineBase, hairlineOpacity()));
    }
    painter.restore();
}

// Finds the beat or bar lines in view, in ticks with 960 to a quarter note. In 4/4 a beat is 960
// ticks and a bar 3840; in 6/8 they are 480 and 2880.
std::vector<PitchEditorCanvas::GridLine> PitchEditorCanvas::gridLines() const {
    const MusicalClock& clock = session.state().clock;
    // The view may begin before the start of the timeline, and converting a double outside the
    // integer's range is undefined, so positions are clamped first.
    const auto whole = [](double s) { return static_cast<std::int64_t>(std::clamp(s, 0.0, 9.0e15)); };
    const std::int64_t first = clock.ticksForSamples(whole(view.originSample));
    const std::int64_t last = clock.ticksForSamples(whole(view.originSample + width() / view.pixelsPerSample)) + 1;
    const auto& segments = clock.segments();
    // Without segments the value is worked out from the tempo: at 120 it is 2880000 / 115200 = 25
    // samples a tick.
    const double perTick = segments.empty() ? 2880000.0 / (clock.tempo() * 960.0) : segments.front().samplesPerTick;
    const std::int64_t beat = 3840 / std::max(clock.denominator(), 1), bar = std::max(clock.numerator(), 1) * beat;
    // Beats are drawn only when at least ten units apart, otherwise just bars. At 25 samples a
    // tick a quarter-note beat is 24000 samples, so the switch comes near 0.000417 pixels per
    // sample. The first segment's tempo decides for the whole view.
    const std::int64_t step = view.pixelsPerSample * perTick * double(beat) >= 10 ? beat : bar;
    std::vector<GridLine> lines;
    // Starts at the multiple of `step` at or before the left edge. A bar is a whole number of
    // beats, so stepping by beats still meets each bar line.
    for (std::int64_t m = step * (first / step); m <= last; m += step)
        lines.push_back({std::round(view.x(double(clock.samplesForTicks(m)))), m % bar == 0});
    return lines;
}

void PitchEditorCanvas::drawGrid(QPainter& painter, const QRectF& area, const std::vector<GridLine>& lines) {
    const Palette& palette = ThemeStore::shared().palette();
    for (const GridLine& line : lines)
        fillBanded(painter, QRectF(line.x, area.top(), 1, area.height()), paletteColor(palette.silver, line.bar ? 0.12 : 0.05));
}

void PitchEditorCanvas::drawCurves(QPainter& painter, const AudioClip& clip, const PitchAnalysis& analysis) {
    // `hop` is a divisor below, so a value under 1 ends here.
    if (analysis.hop < 1) return;
    const std::vector<PitchEdit> edits = editsShown(clip);
    // Computing the shifts is kept apart from drawing: scrolling and zooming reuse them, while a
    // drag step changes `edits` and forces a new computation.
    if (!curveCache || curveCache->edits != edits || curveCache->source != clip.sourceID) {
        curveCache = CurveCache{edits, clip.sourceID, PitchCurve::shifts(analysis, edits)};
        ++curveComputations_;
    }
    const std::vector<float>& shifts = curveCache->shifts;
    const FrameRange range = session.clips().sourceRange(clip);
    const std::int64_t hop = analysis.hop;
    // Analysis points cover `hop` frames each. `to` is exclusive; the extra one takes in the point
    // that the clip's end falls into, and both ends are held to the analysed data.
    const std::int64_t from = std::max<std::int64_t>(range.start / hop, 0);
    const std::int64_t to = std::min<std::int64_t>(range.end / hop + 1, std::int64_t(analysis.notes.size()));
    if (from >= to) return;
    // Skips points that would crowd into one pixel. At 0.001 pixels per sample and a hop of 256,
    // points lie 0.256 apart, and floor(1 / 0.256) = 3 takes every third. The 1e-9 prevents a
    // division by zero, and zoomed in the step stays at 1.
    const std::int64_t step =
        std::max<std::int64_t>(std::int64_t(std::floor(1.0 / std::max(view.pixelsPerSample * double(hop), 1e-9))), 1);
    // Runs of points, a new run wherever the line breaks.
    std::vector<std::vector<QPointF>> detected, corrected;
    bool detectedOpen = false, correctedOpen = false;
    for (std::int64_t f = from; f < to; f += step) {
        const double n = analysis.notes[std::size_t(f)];
        const double x = view.x(timeline(clip, double(hop * f)));
        // Written as a negation so that NaN breaks the line just as a negative value does.
        // Breaking at points out of view also keeps the lines from being joined across a gap.
        if (!(n >= 0) || x < curveLeft || x > width() + 4) {
            detectedOpen = correctedOpen = false;
            continue;
        }
        if (!detectedOpen) detected.emplace_back();
        detected.back().emplace_back(x, view.y(n));
        detectedOpen = true;
        // `shifts` may be shorter than the notes, and a missing entry counts as no shift. Where
        // the shift is zero the corrected line ends, so it appears only where an edit moves the
        // pitch.
        const double s = f < std::int64_t(shifts.size()) ? shifts[std::size_t(f)] : 0.0;
        if (s != 0) {
            if (!correctedOpen) corrected.emplace_back();
            corrected.back().emplace_back(x, view.y(n + s));
            correctedOpen = true;
        } else {
            correctedOpen = false;
        }
    }
    const Palette& palette = ThemeStore::shared().palette();
    // Both lines are one device pixel wide without antialiasing. The raster engine strokes such
    // a line at about a microsecond a point and hands its long span lists to its thread pool,
    // which over three curves the width of the view costs more than a drag step may; the lines
    // are therefore plotted here into a layer no taller than the curves and blended in once.
    const QTransform device = painter.deviceTransform();
    // Plotting by hand below knows only scale and offset, so any other transform goes through the
    // painter's own polylines.
    if (device.type() > QTransform::TxScale) {
        QPen pen(paletteColor(palette.silver, 0.4), 1);
        pen.setCosmetic(true);
        painter.save();
        painter.setPen(pen);
        for (const auto& run : detected) painter.drawPolyline(run.data(), int(run.size()));
        pen.setColor(paletteColor(palette.accent, 0.95));
        painter.setPen(pen);
        for (const auto& run : corrected) painter.drawPolyline(run.data(), int(run.size()));
        painter.restore();
        return;
    }
    const double sx = device.m11(), sy = device.m22(), dx = device.dx(), dy = device.dy();
    // The bounds start the wrong way round. If no point was collected they stay so, and the test
    // below returns before a layer is made.
    double top = 1e300, bottom = -1e300;
    for (const auto* runs : {&detected, &corrected})
        for (const auto& run : *runs)
            for (const QPointF& q : run) {
                top = std::min(top, q.y());
                bottom = std::max(bottom, q.y());
            }
    if (!(top <= bottom)) return;
    // The corrected line is 1.6 points: two one-pixel lines 0.6 apart.
    const QRect pixels = device.mapRect(QRectF(0, top - 1, width() + 5, bottom - top + 2))
                             .toAlignedRect()
                             .intersected(device.mapRect(QRectF(rect())).toAlignedRect());
    if (pixels.isEmpty()) return;
    // The image is kept between paints and reallocated only for a new size, so its old contents
    // have to be cleared each time.
    if (curveLayer_.size() != pixels.size()) curveLayer_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    curveLayer_.fill(Qt::transparent);
    // Converts the runs to device pixels and blends the colour straight into the layer. Colours
    // are premultiplied, so the source is added as it is and the destination is weighted by 255
    // minus the source's alpha.
    const auto plot = [&](const std::vector<std::vector<QPointF>>& runs, const QColor& color, double shiftY) {
        const QRgb c = qPremultiply(color.rgba());
        const std::uint32_t a = qAlpha(c), keep = 255 - a;
        auto* bits = reinterpret_cast<QRgb*>(curveLayer_.bits());
        const qsizetype stride = curveLayer_.bytesPerLine() / 4;
        const int w = curveLayer_.width(), h = curveLayer_.height();
        const auto put = [&](int x, int y) {
            x -= pixels.left();
            y -= pixels.top();
            // Segments may run outside the layer; their pixels are dropped one by one here, which
            // is what keeps the direct writes within the image.
            if (x < 0 || y < 0 || x >= w || y >= h) return;
            QRgb& d = bits[qsizetype(y) * stride + x];
            const auto over = [&](int shift) {
                const std::uint32_t s = (c >> shift) & 0xff, t = (d >> shift) & 0xff;
                return std::min<std::uint32_t>(s + (t * keep + 127) / 255, 255) << shift;
            };
            d = over(24) | over(16) | over(8) | over(0);
        };
        for (const auto& run : runs) {
            // Each segment lights one pixel per step along its longer axis; a joint is lit once.
            int lastX = std::numeric_limits<int>::min(), lastY = 0;
            for (std::size_t i = 0; i < run.size(); ++i) {
                const double x1 = run[i].x() * sx + dx, y1 = (run[i].y() + shiftY) * sy + dy;
                if (i == 0) {
                    lastX = int(std::floor(x1));
                    lastY = int(std::floor(y1));
                    put(lastX, lastY);
                    continue;
                }
                const double x0 = run[i - 1].x() * sx + dx, y0 = (run[i - 1].y() + shiftY) * sy + dy;
                // A segment 3 pixels across and 5 down takes 5 steps, so no step moves more than
                // one pixel on either axis and the line has no gaps.
                const int steps = std::max(1, int(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))));
                for (int k = 1; k <= steps; ++k) {
                    const double t = double(k) / steps;
                    const int px = int(std::floor(x0 + (x1 - x0) * t)), py = int(std::floor(y0 + (y1 - y0) * t));
                    // Blending a translucent pixel twice would show as a dot: alpha 102 over
                    // itself gives 163.
                    if (px == lastX && py == lastY) continue;
                    put(px, py);
                    lastX = px;
                    lastY = py;
                }
            }
        }
    };
    // The detected line goes in first so that the corrected one covers it where they meet. The
    // latter is plotted twice, shifted by 0.3 up and down, for its thickness.
    plot(detected, paletteColor(palette.silver, 0.4), 0.0);
    for (const double shiftY : {-0.3, 0.3}) plot(corrected, paletteColor(palette.accent, 0.95), shiftY);
    // `pixels` is whole device pixels; mapping it back through the inverse makes the painter put
    // the layer on exactly those pixels, without resampling.
    const QTransform back = device.inverted();
    drawImageBanded(painter, back.mapRect(QRectF(pixels)), curveLayer_, QRectF(QPointF(0, 0), QSizeF(pixels.size())));
}

void PitchEditorCanvas::drawNotes(QPainter& painter, const AudioClip& clip, const std::vector<PitchNote>& notes) {
    const Palette& palette = ThemeStore::shared().palette();
    const QColor track = toQColor(session.trackColor(clip.trackID));
    // The text follows the row height up to a limit: rows of 10 give 6.2, and from about 17.7
    // upwards the size stays at 11.
    QFont font = controlFont(std::min(0.62 * view.rowHeight, 11.0), QFont::DemiBold);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    for (const PitchNote& n : notes) {
        const bool selected = model_ && model_->selection().count(n.start) > 0;
        // Only selected notes follow the mouse during a drag; the others stay where they are.
        const double d = selected ? dragShift : 0.0;
        const Bar b = blob(n, clip, d);
        if (b.x + b.width < keyColumnWidth || b.x > width()) continue;
        const QRectF r(b.x, b.y, b.width, b.height);
        if ((n.edit && n.edit->shift != 0) || (selected && dragShift != 0)) {
            // Dropping the edit from a copy makes `shownPitch` fall back to the detected centre,
            // so the dashed outline shows where the note was sung while the bar shows where it is
            // now.
            PitchNote sung = n;
            sung.edit.reset();
            const Bar s = blob(sung, clip, 0);
            drawNoteShape(painter, QRectF(s.x, s.y, s.width, s.height), paletteColor(palette.silver, 0.18), true);
        }
        // An unselected note is more opaque once it has an edit, 0.85 against 0.55, so edited
        // notes can be told from untouched ones.
        drawNoteShape(painter, r, selected ? paletteColor(palette.accent) : alpha(track, n.edit ? 0.85 : 0.55), false);
        // The name is left out when the bar is too short or the row too low to hold it. Pitches
        // are rounded to the nearest semitone for it: 61.6 is named as 62.
        if (b.width > 34 && view.rowHeight >= 11) {
            painter.setPen(paletteColor(selected ? palette.onAccent : palette.silver));
            const int pitch = int(std::lround(shownPitch(n)));
            painter.drawText(QPointF(b.x + 4, r.center().y() - 0.36 * view.rowHeight + painter.fontMetrics().ascent()),
                             QString::fromStdString(Pitch::name(pitch)));
        }
    }
    painter.restore();
}

// Each rounded bar is antialiased: rasterised one by one they cost several microseconds each,
// and a drag redraws every note. Bars of one size, colour and sub-pixel offset look the same,
// so each is drawn once into a small image and copied. Offsets and sizes are kept to a quarter
// of a device pixel, finer than the eye tells apart.
void PitchEditorCanvas::drawNoteShape(QPainter& painter, const QRectF& r, const QColor& color, bool outline) {
    const QTransform device = painter.deviceTransform();
    // Bars of more than 96 device pixels either way are drawn directly, which also bounds the size
    // of a cached image. A transform beyond scaling can't use the images at all.
    if (device.type() > QTransform::TxScale || r.width() * device.m11() > 96 || r.height() * device.m22() > 96) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        if (outline) {
            QPen dashed(color, 1);
            dashed.setDashPattern({3, 3});
            dashed.setCosmetic(true);
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
        }
        painter.drawRoundedRect(r, 3, 3);
        painter.restore();
        return;
    }
    const QRectF pixels = device.mapRect(r);
    // An edge at 10.3 splits into pixel 10 and a remainder of 0.3, stored as 1 quarter. Bars that
    // agree in these rounded values share an image.
    const auto quarter = [](double v) { return static_cast<std::int64_t>(std::lround(v * 4.0)); };
    const double left = std::floor(pixels.left()), top = std::floor(pixels.top());
    // The scale is part of the key because the corner radius and dash lengths grow with it, even
    // where the bar's pixel size is the same.
    const NoteSpriteKey key{quarter(pixels.left() - left), quarter(pixels.top() - top), quarter(pixels.width()),
                            quarter(pixels.height()),      quarter(device.m11()),      color.rgba(),
                            outline};
    auto found = noteSprites_.find(key);
    if (found == noteSprites_.end()) {
        // Zooming and dragging make new keys all the time, so the store is emptied at 512 images
        // rather than left to grow. Clearing invalidates iterators, but `found` is set again by
        // the emplace below.
        if (noteSprites_.size() >= 512) noteSprites_.clear();
        const double scale = device.m11();
        // The size is counted from the whole pixel, remainder included; two more pixels leave room
        // for the soft edge on the right and bottom.
        QImage sprite(int(std::ceil(double(key.x + key.width) / 4.0)) + 2, int(std::ceil(double(key.y + key.height) / 4.0)) + 2,
                      QImage::Format_ARGB32_Premultiplied);
        sprite.fill(Qt::transparent);
        {
            // This painter lives in its own block so that it has finished with the image before
            // the image is moved into the map.
            QPainter p(&sprite);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, device.m22());
            // Undoes the painter's scale, so the shape has its quarter-pixel size while the radius
            // of 3 and the dashes keep the units of the direct path.
            const QRectF shape(double(key.x) / 4.0 / scale, double(key.y) / 4.0 / device.m22(),
                               double(key.width) / 4.0 / scale, double(key.height) / 4.0 / device.m22());
            if (outline) {
                QPen dashed(color, 1);
                dashed.setDashPattern({3, 3});
                dashed.setCosmetic(true);
                p.setPen(dashed);
                p.setBrush(Qt::NoBrush);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(color);
            }
            p.drawRoundedRect(shape, 3, 3);
        }
        found = noteSprites_.emplace(key, std::move(sprite)).first;
    }
    const QImage& sprite = found->second;
    const QTransform back = device.inverted();
    // The image goes to a whole device pixel. The fraction is already drawn into it, so adding it
    // here again would shift the bar.
    painter.drawImage(back.mapRect(QRectF(left, top, sprite.width(), sprite.height())), sprite);
}

void PitchEditorCanvas::drawKeys(QPainter& painter, const QRectF& area, const std::array<bool, 12>& mask) {
    const Palette& palette = ThemeStore::shared().palette();
    fillBanded(painter, QRectF(0, area.top(), keyColumnWidth, area.height()), paletteColor(palette.surface));
    const auto [low, high] = visiblePitches(view, area.top(), area.bottom());
    painter.save();
    painter.setClipRect(QRectF(0, area.top(), keyColumnWidth, area.height()));
    painter.setFont(controlFont(9, QFont::Medium, true));
    painter.setPen(paletteColor(palette.muted));
    const int ascent = painter.fontMetrics().ascent();
    for (int i = low; i <= high; ++i) {
        const int pc = PitchEditorModel::pitchClass(i);
        const double top = view.rowTop(i);
        if (Pitch::isBlackKey(pc)) fillBanded(painter, QRectF(0, top, 22, view.rowHeight), paletteColor(palette.blackKey, 0.5));
        if (mask[std::size_t(pc)])
            fillBanded(painter, QRectF(37, top + 1, 2, std::max(view.rowHeight - 2, 1.0)), paletteColor(palette.accent, 0.6));
        // Rows under 10 high have no room for a name each, so only pitch class 0 keeps its label
        // there.
        if (view.rowHeight >= 10 || pc == 0)
            painter.drawText(QPointF(4, top + view.rowHeight / 2 - 6 + ascent), QString::fromStdString(Pitch::name(i)));
    }
    painter.restore();
    // Drawn after the keys and outside their clip, so the column's edge stays unbroken across the
    // rows.
    fillBanded(painter, QRectF(39, area.top(), 1, area.height()), paletteColor(palette.hairlineBase, hairlineOpacity()));
}

// Picks the bars that get a number on the ruler, counted from 1 at tick 0. Labels need more than
// 34 units between them: with bars 20 apart, one at 50 is followed by one at 90, as 70 is too
// close.
std::vector<PitchEditorCanvas::RulerTick> PitchEditorCanvas::rulerTicks() const {
    const MusicalClock& clock = session.state().clock;
    const std::int64_t bar = std::max(clock.numerator(), 1) * (3840 / std::max(clock.denominator(), 1));
    const std::int64_t first = clock.ticksForSamples(static_cast<std::int64_t>(std::clamp(view.originSample, 0.0, 9.0e15)));
    std::vector<RulerTick> ticks;
    double last = -100;
    for (std::int64_t v = bar * (first / bar);; v += bar) {
        const double x = view.x(double(clock.samplesForTicks(v)));
        // The only way out of the loop. It relies on later ticks giving larger x values, that is
        // on a positive zoom.
        if (x > width()) break;
        if (x > keyColumnWidth && x > last + 34) {
            ticks.push_back({x, v / bar + 1});
            last = x;
        }
    }
    return ticks;
}

void PitchEditorCanvas::drawRuler(QPainter& painter, const std::vector<RulerTick>& ticks, double x0, double w,
                                  const QColor& track) {
    const Palette& palette = ThemeStore::shared().palette();
    fillBanded(painter, QRectF(0, 0, width(), pitchcanvas::rulerHeight), paletteColor(palette.surface));
    painter.setFont(controlFont(10, QFont::Medium, true));
    painter.setPen(paletteColor(palette.muted));
    const int ascent = painter.fontMetrics().ascent();
    for (const RulerTick& tick : ticks) {
        fillBanded(painter, QRectF(std::round(tick.x), 8, 1, 14), paletteColor(palette.silver, 0.25));
        painter.drawText(QPointF(tick.x + 4, 4 + ascent), QString::number(tick.bar));
    }
    // The strip covers 19 to 22 and the hairline lies at 21, so the hairline has to come second to
    // run across the strip.
    fillBanded(painter, QRectF(x0, 19, w, 3), track);
    fillBanded(painter, QRectF(0, 21, width(), 1), paletteColor(palette.hairlineBase, hairlineOpacity()));
}

void PitchEditorCanvas::drawMessage(QPainter& painter, const QRectF& area, const QString& text) {
    painter.setFont(controlFont(11, QFont::Medium));
    painter.setPen(paletteColor(ThemeStore::shared().palette().dim));
    painter.drawText(QPointF(50, area.top() + 8 + painter.fontMetrics().ascent()), text);
}

// ---------------------------------------------------------------- mouse

void PitchEditorCanvas::seekTo(double x) {
    // A click left of the timeline's start seeks to 0, and the upper bound keeps the conversion to
    // an integer defined.
    session.transport().seek(static_cast<std::int64_t>(std::clamp(view.sample(x), 0.0, 9.0e15)));
}

void PitchEditorCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseDown(event->position(), 1, event->modifiers());
}

// Qt sends a press and a release before this event, so the first click has already selected the
// note and ended its gesture when the second one arrives.
void PitchEditorCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseDown(event->position(), 2, event->modifiers());
}

void PitchEditorCanvas::mouseDown(QPointF p, int clicks, Qt::KeyboardModifiers mods) {
    setFocus(Qt::MouseFocusReason);
    const AudioClip* found = clip();
    if (found == nullptr || found->sound.reversed || !model_) return;
    const AudioClip clip = *found;
    // Tested before the key column, so the ruler seeks over its full width, including the corner
    // above the keys.
    if (p.y() < pitchcanvas::rulerHeight) {
        gesture = Gestures::Seek{};
        seekTo(p.x());
        return;
    }
    if (p.x() <= keyColumnWidth) return;
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    if (const auto hit = note(p, clip)) {
        if (clicks == 2) {
            // The click is turned into a frame of the recording, the unit in which notes are
            // stored. The selection is kept by note start, so it is cleared when the split changes
            // the notes.
            session.notes().splitPitchNote(clip.id, *hit, sourceFrame(clip, view.sample(p.x())));
            model_->setSelection({});
            markDirty();
            return;
        }
        std::set<std::int64_t> selection = model_->selection();
        // Shift toggles the one note: `erase` returns 0 if it was not selected, and then it is
        // added. A plain press on a selected note leaves the selection alone, so that several
        // notes can be dragged together.
        if (shift) {
            if (!selection.erase(hit->start)) selection.insert(hit->start);
        } else if (selection.count(hit->start) == 0) {
            selection = {hit->start};
        }
        model_->setSelection(std::move(selection));
        // Remembers where the drag began and which note was grabbed; moves are measured from
        // there, and nothing is committed until release.
        gesture = Gestures::Move{p.y(), *hit};
        dragShift = 0;
    } else {
        // A plain press on empty space drops the selection, while Shift keeps it for the marquee
        // to add to.
        if (!shift) model_->setSelection({});
        gesture = Gestures::Marquee{p};
    }
    markDirty();
}

void PitchEditorCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const AudioClip* found = clip();
    if (found == nullptr || !model_) return;
    const AudioClip clip = *found;
    const QPointF p = event->position();
    if (const auto* move = std::get_if<Gestures::Move>(&gesture)) {
        // y grows downwards, so moving up gives a positive value: from 200 to 172 with rows of 14
        // is +2 semitones.
        const double raw = (move->anchorY - p.y()) / view.rowHeight;
        // Worked out anew from the anchor on each move, so rounding doesn't add up. The shift is
        // decided for the grabbed note and applied to the whole selection, which keeps the
        // intervals between the notes. Alt is handed on as a flag.
        dragShift = pitchcanvas::dragShift(shownPitch(move->grabbed), raw, event->modifiers().testFlag(Qt::AltModifier));
        markDirty();
    } else if (std::holds_alternative<Gestures::Seek>(gesture)) {
        seekTo(p.x());
    } else if (const auto* box = std::get_if<Gestures::Marquee>(&gesture)) {
        // The drag may go in any direction, so the box is built from the smaller corner and
        // absolute sizes.
        const QRectF r(std::min(box->from.x(), p.x()), std::min(box->from.y(), p.y()), std::abs(p.x() - box->from.x()),
                       std::abs(p.y() - box->from.y()));
        marquee = r;
        // The selection is rebuilt from the box on each move, so notes the box has left drop out.
        // With Shift the present selection is merged in and they stay.
        std::set<std::int64_t> touched;
        for (const PitchNote& n : session.notes().pitchNotes(clip))
            if (intersects(blob(n, clip, 0), r.x(), r.y(), r.width(), r.height())) touched.insert(n.start);
        if (event->modifiers().testFlag(Qt::ShiftModifier)) touched.insert(model_->selection().begin(), model_->selection().end());
        model_->setSelection(std::move(touched));
        markDirty();
    }
}

void PitchEditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const AudioClip* found = clip();
    // The threshold keeps a plain click, or a drag that came back to its start, from committing an
    // edit.
    if (found != nullptr && model_ && std::holds_alternative<Gestures::Move>(gesture) && std::abs(dragShift) > 0.0001) {
        const AudioClip clip = *found;
        std::vector<PitchNote> moved;
        for (const PitchNote& n : session.notes().pitchNotes(clip))
            if (model_->selection().count(n.start) > 0) moved.push_back(n);
        // The distance is saved because `dragShift` must be zero before the commit: a redraw with
        // both would show a move of 2 as 4.
        const double by = dragShift;
        dragShift = 0; // the committed edits are what the next picture shows
        session.notes().movePitchNotes(clip.id, moved, by);
    }
    // Runs even if the clip has gone in the meantime, so no gesture, preview or marquee outlives
    // the button.
    gesture = Gestures::None{};
    dragShift = 0;
    marquee.reset();
    markDirty();
}

// ---------------------------------------------------------------- menu

std::unique_ptr<QMenu> PitchEditorCanvas::menu(QPointF at) {
    // Returns null where there is nothing to edit, and `contextMenuEvent` then shows no menu.
    const AudioClip* found = clip();
    if (found == nullptr || found->sound.reversed || !model_) return nullptr;
    const AudioClip clip = *found;
    const auto hit = note(at, clip);
    // A click on an unselected note selects it alone, so the items act on what was clicked; a
    // click within the selection keeps the group.
    if (hit && model_->selection().count(hit->start) == 0) {
        model_->setSelection({hit->start});
        markDirty();
    }
    const std::vector<PitchNote> notes = session.notes().pitchNotes(clip);
    std::vector<PitchNote> selected;
    for (const PitchNote& n : notes)
        if (model_->selection().count(n.start) > 0) selected.push_back(n);
    // With nothing selected, the items built on `targets` act on all notes of the clip.
    const std::vector<PitchNote> targets = selected.empty() ? notes : selected;
    const std::string id = clip.id;
    // The actions run after this function has returned. They hold copies of the ID and notes, and
    // guarded pointers that become null if the session, model or canvas is destroyed first.
    QPointer<Session> owner(&session);
    QPointer<PitchEditorModel> model(model_);
    QPointer<PitchEditorCanvas> self(this);
    auto menu = std::make_unique<QMenu>();
    const auto item = [&](const char* title, std::function<void(Session&)> act) {
        return ActionMenuItem(*menu, pitchText(title), {}, {}, [owner, act = std::move(act)] {
            if (owner) act(*owner);
        });
    };
    // The allowed pitches are read when the item is chosen, not when the menu is built. The last
    // argument is 1.0 here and 0.5 for the halfway item.
    item("Correct to Scale", [id, targets, model](Session& s) {
        if (model) s.notes().snapPitchNotes(id, targets, model->allowedList(), 1.0);
    });
    item("Correct Halfway", [id, targets, model](Session& s) {
        if (model) s.notes().snapPitchNotes(id, targets, model->allowedList(), 0.5);
    });
    item("Straighten", [id, targets](Session& s) { s.notes().straightenPitchNotes(id, targets, 1.0); });
    item("Remove Vibrato", [id, targets](Session& s) { s.notes().setPitchVibrato(id, targets, 0.0); });
    menu->addSeparator();
    item("Up a Semitone", [id, targets](Session& s) { s.notes().movePitchNotes(id, targets, 1); });
    item("Down a Semitone", [id, targets](Session& s) { s.notes().movePitchNotes(id, targets, -1); });
    item("Up an Octave", [id, targets](Session& s) { s.notes().movePitchNotes(id, targets, 12); });
    item("Down an Octave", [id, targets](Session& s) { s.notes().movePitchNotes(id, targets, -12); });
    menu->addSeparator();
    if (hit) {
        // The split point is fixed now, because the view could scroll or zoom before the item is
        // chosen.
        const std::int64_t at_ = sourceFrame(clip, view.sample(at.x()));
        item("Split Note Here", [id, note = *hit, at_](Session& s) { s.notes().splitPitchNote(id, note, at_); });
    }
    // Takes `selected` and not `targets`: with nothing selected, falling back to all notes would
    // join the whole clip. The item is enabled from two notes on.
    QAction* join = item("Join Notes", [id, selected, model](Session& s) {
        s.notes().joinPitchNotes(id, selected);
        if (model) model->setSelection({});
    });
    join->setEnabled(selected.size() > 1);
    ActionMenuItem(*menu, pitchText("Select All Notes"), {}, {}, [model, self, notes] {
        if (!model) return;
        std::set<std::int64_t> all;
        for (const PitchNote& n : notes) all.insert(n.start);
        model->setSelection(std::move(all));
        if (self) self->markDirty();
    });
    menu->addSeparator();
    item("Reset to As Sung", [id, targets](Session& s) { s.notes().resetPitchNotes(id, targets); });
    return menu;
}

void PitchEditorCanvas::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> built = menu(event->pos());
    if (!built) return;
    // `popup` returns at once, so a menu still held by the unique pointer would be destroyed while
    // opening. Ownership passes to the menu itself, which is deleted when it closes.
    QMenu* shown = built.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

// ---------------------------------------------------------------- wheel and pinch

void PitchEditorCanvas::wheelEvent(QWheelEvent* event) {
    const WheelInput input = WheelInput::of(*event);
    double dx = input.dx, dy = input.dy;
    // Input that is not precise comes in coarse steps and is enlarged, so that the same factors
    // below suit both kinds of device.
    if (!input.precise) {
        dx *= 8;
        dy *= 8;
    }
    const QPointF p = event->position();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods.testFlag(Qt::ControlModifier)) {
        const double old = view.pixelsPerSample;
        const double next = std::clamp(old * std::pow(1.01, dy), 0.00001, 1.0);
        // Keeps the sample under the pointer in place. At x = 400, going from 0.01 to 0.02 changes
        // its distance from the left edge from 40000 to 20000 samples, so the origin moves on by
        // 20000. A `dy` of about 70 doubles the zoom.
        view.originSample += p.x() / old - p.x() / next;
        view.pixelsPerSample = next;
    } else if (mods.testFlag(Qt::AltModifier)) {
        // With Alt the platform may have moved a vertical wheel onto x.
        const double d = dy != 0 ? dy : dx;
        const double old = view.rowHeight;
        const double next = std::clamp(old * std::pow(1.01, d), 6.0, 40.0);
        const double o = p.y() - pitchcanvas::rulerHeight;
        // The same for rows, measured from below the ruler. With `o` = 140 and rows going from 14
        // to 20, a top of 84 becomes 84 - 10 + 7 = 81, and pitch 74 stays under the pointer.
        view.topNote = view.topNote - o / old + o / next;
        view.rowHeight = next;
    } else {
        // Scrolling has no bounds here, so the origin can become negative; `gridLines`,
        // `rulerTicks` and `seekTo` clamp for themselves.
        view.originSample -= dx / view.pixelsPerSample;
        view.topNote += dy / view.rowHeight;
    }
    event->accept();
    markDirty();
}

// QWidget has no handler of its own for native gestures, so the pinch is caught here; everything
// else goes on to the base class.
bool PitchEditorCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture_ = static_cast<QNativeGestureEvent*>(event);
        if (gesture_->gestureType() == Qt::ZoomNativeGesture) {
            const double x = gesture_->position().x();
            // Read before the zoom changes, since it names the sample that must stay under the
            // fingers. The gesture's value is a relative step: 0.1 enlarges by a tenth.
            const double anchor = view.sample(x);
            view.pixelsPerSample = std::clamp(view.pixelsPerSample * (1 + gesture_->value()), 0.00001, 1.0);
            view.originSample = anchor - x / view.pixelsPerSample;
            markDirty();
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace quorl::studio
