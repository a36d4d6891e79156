/*
 * Draws the editor picture of one audio clip into a cached image and copies it to the screen,
 * while a child view moves the playhead over it. Setters and finished background reads mark the
 * picture dirty; the next paint then looks the clip up in the session by its id and draws it
 * afresh, fitting the zoom first if the clip is new. Onsets and the spectrum are slow, so the draw
 * uses what is at hand and starts a background job for the rest; the job's answer comes back in a
 * queued call, is stored and marks the picture dirty again. Every x position comes from the zoom,
 * and source frames reach the timeline through the clip's mapping.
 */
#include "studio/ui/audioclip/ClipEditorCanvas.h"

#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"

namespace quorl::studio {

using namespace clipcanvas;

namespace clipcanvasdraw {

// Mixes each channel in a straight line, f = 0 giving a and f = 1 giving b, and always returns an
// opaque colour. With f = 0.35, channels 0.2 and 0.8 give 0.41.
QColor blended(const QColor& a, const QColor& b, double f) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f), float(a.greenF() + (b.greenF() - a.greenF()) * f),
                            float(a.blueF() + (b.blueF() - a.blueF()) * f), 1.0f);
}

// Replaces the alpha instead of multiplying it, so a colour that was already translucent loses its
// old value.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

RGB components(const QColor& c) {
    const QColor rgb = c.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF()};
}

} // namespace clipcanvasdraw

using namespace clipcanvasdraw;

// The opaque-paint attribute tells Qt not to clear the background, so the picture has to cover the
// whole widget; draw starts with a full fill for that reason, even when there is no clip.
ClipEditorCanvas::ClipEditorCanvas(Session& session_, QWidget* parent) : QWidget(parent), session(session_) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true); // hover highlights markers and sets the cursor
    playheadView = new PlayheadView(playheadTop, false, this);
    playheadView->resize(PlayheadView::halfWidth * 2, height());
}

ClipEditorCanvas::~ClipEditorCanvas() = default;

// A repeated id returns early and so keeps the user's zoom. A new one clears `fitted`, which makes
// the next draw fit the zoom to the new clip.
void ClipEditorCanvas::setClipID(const std::string& id) {
    if (id == clipID_) return;
    clipID_ = id;
    fitted = false;
    markDirty();
}

void ClipEditorCanvas::setShowsSpectrum(bool spectrum) {
    if (spectrum == showsSpectrum_) return;
    showsSpectrum_ = spectrum;
    markDirty();
}

// Everything below the ruler. The height stops at zero, so a widget shorter than its ruler gives
// an empty lane, not a negative one.
QRectF ClipEditorCanvas::lane() const {
    return QRectF(0, rulerHeight, width(), std::max(height() - rulerHeight, 0.0));
}

// Looked up anew at each call, since the id may no longer name a clip in the session. Callers must
// expect null, both for that case and for an empty id.
const AudioClip* ClipEditorCanvas::clip() const {
    if (clipID_.empty()) return nullptr;
    return session.state().audioClip(clipID_);
}

// While `preview` is set it stands in for the clip's stored warp, so the whole picture follows it
// without a change to the session.
ClipMapping ClipEditorCanvas::map(const AudioClip& clip) const {
    return ClipMapping::of(clip, session.state().clock, preview ? *preview : clip.warp);
}

Fades ClipEditorCanvas::fades(const AudioClip& clip) const {
    return fadePreview ? *fadePreview : Fades{clip.sound.fadeIn, clip.sound.fadeOut};
}

// ---------------------------------------------------------------- the engine's slow reads

std::vector<std::int64_t> ClipEditorCanvas::onsets(const AudioClip& clip) {
    // Answers from the last result when document and source both match. Otherwise it returns an
    // empty list at once and leaves the reading to a background job, so a caller can't tell "none"
    // from "not yet known".
    const std::int64_t document = session.documentGeneration();
    if (onsets_ && onsets_->document == document && onsets_->sourceID == clip.sourceID) return onsets_->frames;
    const auto asked = std::make_pair(document, clip.sourceID);
    // The same question is already under way. Without this check each redraw in the meantime would
    // start another job.
    if (onsetsAsked_ == asked) return {};
    onsetsAsked_ = asked;

    // From here to the job, all it needs is copied into locals, because the job runs off the main
    // thread and must not read the session or this widget's members.
    const AudioSource* source = session.state().source(clip.sourceID);
    const std::int64_t frameCount = source != nullptr ? source->frameCount : clip.sourceFrames;
    const int channels = source != nullptr ? source->channels : 0;
    const std::int64_t sourceFrames = clip.sourceFrames;
    const std::string sourceID = clip.sourceID;
    const Analyses reads = analyses;
    const Clips::SourceReads engine = session.clips().sourceReads();
    QPointer<ClipEditorCanvas> self(this);
    session.background().run([=] {
        // The overview is read first because the fingerprint is made from it, and a known
        // fingerprint spares the much slower onset detection. A function set in `analyses` takes
        // the place of the engine's read.
        const std::vector<WavePeak> overview = reads.overview ? reads.overview(sourceID) : engine.overview(sourceID);
        const auto fingerprint = contentFingerprint(overview, frameCount, channels);
        std::vector<std::int64_t> frames;
        if (auto cached = fingerprint ? OnsetCache::shared().find(*fingerprint) : std::nullopt) {
            frames = std::move(*cached);
        } else {
            frames = reads.onsets ? reads.onsets(sourceID, {0, sourceFrames}) : engine.onsets(sourceID, {0, sourceFrames});
            // Only an answer that names its content is kept for other projects; an empty one
            // may be a failure and is asked again there.
            if (fingerprint) OnsetCache::shared().store(*fingerprint, frames);
        }
        // Queued, so the members below are changed on the widget's own thread and not on the
        // background one.
        QMetaObject::invokeMethod(
            self.data(),
            [self, document, sourceID, frames = std::move(frames)] {
                if (!self) return;
                // Cleared only if it still names this request; if the canvas has since asked about
                // another source, that newer mark has to stay.
                if (self->onsetsAsked_ == std::make_pair(document, sourceID)) self->onsetsAsked_.reset();
                // An answer for an earlier document is dropped, as its source id may name a
                // different source by now.
                if (self->session.documentGeneration() != document) return;
                // An empty list is stored too, so a source without onsets isn't asked about again
                // at every redraw.
                self->onsets_ = KnownOnsets{document, sourceID, frames};
                self->markDirty();
            },
            Qt::QueuedConnection);
    });
    // No ticks for now; the markDirty in the answer brings the draw that shows them.
    return {};
}

// Names everything the image depends on, so a change in any part asks for a new one. Generation 3,
// source "s1", frames 0 to 48000, 800 columns, 256 rows, dark theme and an orange track give
// "3#s1|0..<48000|800|256|true|#ff8800". Zooming matters through the column count alone.
std::string ClipEditorCanvas::spectrumKey(const AudioClip& clip, std::int64_t rows, const QColor& color) const {
    const FrameRange range = session.clips().sourceRange(clip);
    const std::int64_t columns = spectrumColumns(pixelsPerSample, clip.length);
    // The document generation stands in the key because source ids restart in every project.
    return std::to_string(session.documentGeneration()) + "#" + clip.sourceID + "|" + std::to_string(range.start) +
           "..<" + std::to_string(range.end) + "|" + std::to_string(columns) + "|" + std::to_string(rows) + "|" +
           (ThemeStore::shared().isDark() ? "true" : "false") + "|" + color.name(QColor::HexRgb).toStdString();
}

// The result points into `spectrumCache` and holds until a later answer replaces that entry, so
// use it within the draw and don't keep it. It may be null, or an image made for another key.
const ClipEditorCanvas::SpectrumImage* ClipEditorCanvas::spectrum(const AudioClip& clip, std::int64_t rows,
                                                                  const QColor& color) {
    const std::string key = spectrumKey(clip, rows, color);
    if (spectrumCache && spectrumCache->key == key) return &*spectrumCache;
    // One request for each key: redraws that want the same image while it is being made don't
    // start a second job.
    if (spectrumAsked_ != key) {
        spectrumAsked_ = key;
        const FrameRange range = session.clips().sourceRange(clip);
        const std::int64_t columns = spectrumColumns(pixelsPerSample, clip.length);
        // The theme is read here and turned into plain numbers, so the job itself needs no access
        // to the theme store.
        const Palette& palette = ThemeStore::shared().palette();
        const RGB lane = components(paletteColor(palette.lane)), track = components(color),
                  silver = components(paletteColor(palette.silver));
        const std::string sourceID = clip.sourceID;
        const Analyses reads = analyses;
        const Clips::SourceReads engine = session.clips().sourceReads();
        QPointer<ClipEditorCanvas> self(this);
        session.background().run([=] {
            auto values = reads.spectrogram ? reads.spectrogram(sourceID, range, columns, rows)
                                            : engine.spectrogram(sourceID, range, columns, rows);
            std::optional<SpectrumImage> made;
            // A missing result, or one with fewer than columns × rows values, counts as a failure
            // and leaves `made` empty, since filling the pixels from it would read past its end.
            if (values && values->size() >= std::size_t(columns * rows)) {
                QImage image(int(columns), int(rows), QImage::Format_RGBX8888);
                std::vector<std::uint8_t> pixels(std::size_t(columns * rows * 4));
                fillSpectrum(*values, columns, rows, lane, track, silver, pixels);
                // The buffer is packed tightly at 4 bytes a pixel, so with 800 columns row 2
                // starts at byte 6400. Each row is copied to the address the image gives for it,
                // which doesn't depend on the image's own row stride.
                for (int r = 0; r < int(rows); ++r)
                    std::memcpy(image.scanLine(r), pixels.data() + std::size_t(r) * std::size_t(columns) * 4,
                                std::size_t(columns) * 4);
                // The frame range travels with the image so that it can be placed by its own
                // frames, even while it stands in for one made at another zoom.
                made = SpectrumImage{key, std::move(image), range.start, range.end};
            }
            QMetaObject::invokeMethod(
                self.data(),
                [self, key, made = std::move(made)] {
                    if (!self) return;
                    // As with the onsets, a newer request's mark is left alone.
                    if (self->spectrumAsked_ == key) self->spectrumAsked_.reset();
                    // A failure keeps the old entry, so the next draw asks again.
                    if (!made) return;
                    // Only a success marks the picture dirty. Doing so after a failure would
                    // redraw, ask and fail again in an endless loop.
                    self->spectrumCache = made;
                    self->markDirty();
                },
                Qt::QueuedConnection);
        });
    }
    // The previous image stays on screen until the new one arrives.
    return spectrumCache ? &*spectrumCache : nullptr;
}

// The pyramid comes from the session's shared store. `detailed_` remembers, without owning it,
// which one this canvas has already given its detail reader, so the reader is set again only when
// the store hands out a different pyramid.
std::shared_ptr<WaveformPyramid> ClipEditorCanvas::waveform(const std::string& sourceID) {
    const WaveformEngine reads = session.clips().waveformReads();
    std::shared_ptr<WaveformPyramid> pyramid = session.clips().waveforms().pyramid(sourceID, reads);
    // A pyramid another view made from the overview alone has no finer peaks; zoomed in past
    // one overview point per point this canvas needs them, so it gives them once.
    if (pyramid && pyramid.get() != detailed_.lock().get()) {
        pyramid->setDetail([alive = reads.alive, peaks = reads.peaks, sourceID](std::int64_t start, int framesPerPoint,
                                                                               int count) -> std::vector<WavePeak> {
            // The pyramid can outlive the engine behind `peaks`, so once `alive` has expired this
            // returns no peaks and doesn't call it.
            if (alive.expired()) return {};
            return peaks(sourceID, start, framesPerPoint, count);
        });
        detailed_ = pyramid;
    }
    return pyramid;
}

// ---------------------------------------------------------------- playhead and picture

void ClipEditorCanvas::frameTick() {
    // Runs on each display frame and moves only the child view, so the cached picture isn't
    // redrawn.
    if (playheadView->height() != height()) {
        playheadView->resize(playheadView->width(), height());
        playheadView->refresh();
    }
    // Rounded to a whole point to keep the line sharp. Outside the width the playhead is hidden;
    // -0.4 rounds to zero and still shows.
    const double x = std::round(zoom().x(static_cast<double>(session.transportClock().livePosition)));
    playheadView->moveTo(x, x >= 0 && x <= width());
}

// Both calls are needed: update alone would copy the old image again, and the cache mark alone
// would wait for some other repaint.
void ClipEditorCanvas::markDirty() {
    cache_.markDirty();
    update();
}

// A `wanted` of zero or less means the screen's own pixel ratio. After a real draw the playhead is
// placed again, because the draw may have fitted the zoom and moved every x position.
void ClipEditorCanvas::renderCache(double wanted) {
    const double scale = wanted > 0.0 ? wanted : devicePixelRatioF();
    if (cache_.render(size(), scale, [this](QPainter& painter) { draw(painter); })) frameTick();
}

// The cache holds the whole picture, so a small exposed area still costs only the copy of that
// area.
void ClipEditorCanvas::paintEvent(QPaintEvent* event) {
    renderCache();
    QPainter painter(this);
    cache_.paint(painter, event->rect());
}

// `fitted` is left as it is, so a resize keeps the current zoom and shows more or less of the
// timeline.
void ClipEditorCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    playheadView->resize(playheadView->width(), height());
    playheadView->refresh();
    markDirty();
}

// The frame link is made at the first show and reused after that; hiding stops it, so a hidden
// canvas gets no ticks.
void ClipEditorCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (displayLink == nullptr) displayLink = new FrameLink(this, [this] { frameTick(); });
    displayLink->start();
}

void ClipEditorCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (displayLink != nullptr) displayLink->stop();
}

// The order of the layers matters: clip background, grid, sound, onsets, selection and fades
// first, then the shade that dims what lies outside the clip, then its edges. The ruler follows,
// and the markers come last because their heads stand inside it.
void ClipEditorCanvas::draw(QPainter& painter) {
    const Palette& palette = ThemeStore::shared().palette();
    fillBanded(painter, QRectF(rect()), paletteColor(palette.graphite));
    const AudioClip* found = clip();
    if (found == nullptr) return;
    const AudioClip clip = *found;
    // Must come before the zoom or pixelsPerSample is used below. If no fit can be made, `fitted`
    // stays false and the next draw tries again.
    if (!fitted) {
        if (const auto z = fit(clip.start, clip.length, width())) {
            pixelsPerSample = z->pixelsPerSample;
            originSample = z->originSample;
            fitted = true;
        }
    }
    const QColor color = toQColor(session.trackColor(clip.trackID));
    const ClipMapping mapping = map(clip);
    const QRectF laneRect = lane();
    const Zoom z = zoom();
    // Not cut to the widget: zoomed in, its left side may be negative and its right side beyond
    // the width. Code that fills it has to intersect it first.
    const QRectF clipRect(z.x(double(clip.start)), laneRect.top(), double(clip.length) * pixelsPerSample,
                          laneRect.height());
    fillBanded(painter, clipRect.intersected(laneRect), paletteColor(palette.lane));
    drawGrid(painter, laneRect);
    if (showsSpectrum_)
        drawSpectrum(painter, clip, mapping, laneRect, clipRect, color);
    else
        drawWaveform(painter, clip, mapping, laneRect, color);

    // Onset ticks.
    const std::vector<std::int64_t> hits = onsets(clip);
    if (!hits.empty() && onsetTicksShown(pixelsPerSample)) {
        const QColor tick = paletteColor(palette.silver, 0.22);
        for (std::int64_t f : hits) {
            const double x = z.x(mapping.onsetSample(double(f)));
            if (x >= 0 && x <= width()) fillBanded(painter, QRectF(std::round(x), laneRect.bottom() - 7, 1, 7), tick);
        }
    }
    // The selection.
    if (const auto& selected = session.clips().clipSelection()) {
        // At least one point wide, so a selection whose start equals its end still shows as a
        // line.
        const double left = z.x(double(selected->start)), right = z.x(double(selected->end));
        const QRectF r(left, laneRect.top(), std::max(right - left, 1.0), laneRect.height());
        fillBanded(painter, r, paletteColor(palette.accent, 0.16));
        const QColor edge = paletteColor(palette.accent, 0.8);
        fillBanded(painter, QRectF(r.left(), r.top(), 1, r.height()), edge);
        fillBanded(painter, QRectF(r.right() - 1, r.top(), 1, r.height()), edge);
    }
    drawFades(painter, clip, laneRect, color);
    const QColor shade = paletteColor(palette.graphite, 0.55);
    // Both widths stop at zero. In an 800-point widget a clip from 120 to 650 gets shades 120 and
    // 150 wide, and one that starts at -40 gets none on the left.
    fillBanded(painter, QRectF(0, laneRect.top(), std::max(clipRect.left(), 0.0), laneRect.height()), shade);
    fillBanded(painter, QRectF(clipRect.right(), laneRect.top(), std::max(width() - clipRect.right(), 0.0), laneRect.height()),
                     shade);
    const QColor edge = withAlpha(color, 0.8);
    fillBanded(painter, QRectF(clipRect.left(), laneRect.top(), 1, laneRect.height()), edge);
    fillBanded(painter, QRectF(clipRect.right() - 1, laneRect.top(), 1, laneRect.height()), edge);
    drawRuler(painter, clip, color);
    // Only a clip with a warp map has markers, and drawMarkers relies on the map being there.
    if (mapping.map)
        drawMarkers(painter, clip, mapping, laneRect);
    else
        drawHint(painter, laneRect);
}

void ClipEditorCanvas::drawGrid(QPainter& painter, const QRectF& laneRect) {
    const QColor silver = paletteColor(ThemeStore::shared().palette().silver);
    for (const GridLine& line : gridLines(session.state().clock, zoom(), width()))
        fillBanded(painter, QRectF(line.x, laneRect.top(), 1, laneRect.height()), withAlpha(silver, line.opacity));
}

// Works column by column: the column's span on the timeline goes through the mapping to source
// frames, the pyramid gives their peak, and gain and fades scale it. Nothing is drawn until the
// pyramid has its first level.
void ClipEditorCanvas::drawWaveform(QPainter& painter, const AudioClip& clip, const ClipMapping& mapping,
                                    const QRectF& laneRect, const QColor& color) {
    const std::shared_ptr<WaveformPyramid> pyramid = waveform(clip.sourceID);
    if (!pyramid || pyramid->levels().empty() || pyramid->levels().front().empty()) return;
    const Zoom z = zoom();
    const double mid = laneRect.center().y(), half = 0.44 * laneRect.height();
    const double frames = double(clip.sourceFrames);
    const Fades shownFades = fades(clip);
    // One column a point, each at least 1 point tall: the outline of the runs of columns as
    // rectangles, filled in one batch without antialiasing (an antialiased path of 1600 columns
    // costs more than the rest of the picture together).
    std::vector<QRectF> columns;
    columns.reserve(std::size_t(std::max(width(), 0)));
    for (int x = 0; x < width(); ++x) {
        // The timeline samples under one point: at 0.01 points a sample, a column covers 100.
        const double t0 = z.sample(x), t1 = t0 + 1.0 / pixelsPerSample;
        const double a = mapping.sourceFrame(t0), b = mapping.sourceFrame(t1);
        // Ordered here because the mapping may run backward, which makes a the larger one.
        double lo = std::min(a, b), hi = std::max(a, b);
        if (!(hi > 0) || !(lo < frames)) continue;
        lo = std::max(lo, 0.0);
        // Keeps a small span where the mapping stands almost still, but never reaches past the
        // last frame.
        hi = std::min(std::max(hi, lo + 0.001), frames);
        const double span = hi - lo;
        std::optional<WavePeak> peak;
        // A column of one frame or more takes the peak of every frame it touches: 10.3 to 14.8
        // reads frames 10 up to, not including, 15, with a span of 4.5.
        if (span >= 1) {
            const auto from = std::int64_t(std::floor(lo));
            peak = pyramid->peak(from, std::max(std::int64_t(std::ceil(hi)), from + 1), span);
        } else {
            // Zoomed in past one frame a point, the height runs in a straight line between
            // neighbouring frames. At 10.25, with 0.2 in frame 10 and 0.6 in frame 11, it is 0.3.
            // After the last frame there is no neighbour, so the value is held.
            const auto k = std::int64_t(std::floor(lo));
            const auto first = pyramid->peak(k, k + 1, 1);
            if (first) {
                const auto second = pyramid->peak(k + 1, k + 2, 1);
                const double hA = first->high, hB = second ? second->high : hA;
                const auto h = float(hA + (hB - hA) * (lo - double(k)));
                peak = WavePeak{h, h};
            }
        }
        if (!peak) continue;
        const double g = shownGain(clip.sound.gainDB, std::int64_t(std::trunc(t0)) - clip.start, clip.length, shownFades);
        // y grows downward, so the high peak gives the top. Sound beyond full scale is cut flat:
        // in a lane 200 high, half is 88, and a gain of 2 on peaks 0.7 and -0.25 reaches 88 above
        // the middle and 44 below it.
        double top = mid - half * std::min(g * peak->high, 1.0), bottom = mid - half * std::max(g * peak->low, -1.0);
        if (bottom - top < 1.0) {
            const double centre = (top + bottom) / 2;
            top = centre - 0.5;
            bottom = centre + 0.5;
        }
        columns.emplace_back(x, top, 1.0, bottom - top);
    }
    const QColor silver = paletteColor(ThemeStore::shared().palette().silver);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(blended(color, silver, 0.35), 0.9));
    // Banded like every tall translucent fill here, so the blend stays on this thread.
    paintBanded(painter, laneRect, 64, [&] { painter.drawRects(columns.data(), int(columns.size())); });
    painter.restore();
}

// Places the image in one of three ways: strip by strip for a warped clip, mirrored for a reversed
// one, and otherwise by its frame range. Until a first image exists it draws nothing, not even the
// frequency lines.
void ClipEditorCanvas::drawSpectrum(QPainter& painter, const AudioClip& clip, const ClipMapping& mapping,
                                    const QRectF& laneRect, const QRectF& clipRect, const QColor& color) {
    const std::int64_t rows = spectrumRows(laneRect.height());
    const SpectrumImage* shown = spectrum(clip, rows, color);
    if (shown == nullptr || shown->to <= shown->from || shown->image.isNull()) return;
    const QRectF visible = clipRect.intersected(QRectF(0, laneRect.top(), width(), laneRect.height()));
    if (visible.isEmpty()) return;
    const Zoom z = zoom();
    painter.save();
    painter.setClipRect(visible);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& image = shown->image;
    if (mapping.map) {
        // Each 2-point strip shows the one image column its source frame falls in. The columns
        // are gathered into one strip image (RGBX and RGBA share their byte layout; a strip
        // outside the source stays transparent) and drawn in one banded blit: 800 scaled blits
        // of one column each cost several frames.
        const double span = double(shown->to - shown->from);
        const double x0 = std::max(0.0, visible.left());
        // Rounded up so the right edge is covered: 801 points need 401 strips, and the clip
        // rectangle set above cuts off the spare point.
        const int strips = int(std::ceil((visible.right() - x0) / 2.0));
        if (strips > 0) {
            QImage gathered(strips, image.height(), QImage::Format_RGBA8888);
            gathered.fill(Qt::transparent);
            for (int i = 0; i < strips; ++i) {
                // The added 1 samples the middle of the 2-point strip.
                const double f = mapping.sourceFrame(z.sample(x0 + 2.0 * i + 1));
                // For an image of frames 1000 to 5000 in 400 columns, frame 2010 falls in column
                // 101.
                const double column = std::floor((f - double(shown->from)) / span * image.width());
                // Written as a negation so that a value that isn't a number is skipped too, before
                // the cast to int.
                if (!(column >= 0 && column < image.width())) continue;
                const int c = int(column);
                for (int r = 0; r < image.height(); ++r)
                    std::memcpy(gathered.scanLine(r) + std::size_t(i) * 4, image.constScanLine(r) + std::size_t(c) * 4, 4);
            }
            // Smoothing would blend neighbouring strips, which may come from distant columns.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            drawImageBanded(painter, QRectF(x0, laneRect.top(), 2.0 * strips, laneRect.height()), gathered,
                            QRectF(gathered.rect()));
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        }
    } else if (clip.sound.reversed) {
        const QImage mirrored = image.mirrored(true, false);
        drawImageBanded(painter, clipRect, mirrored, QRectF(mirrored.rect()));
    } else {
        // Without warp, source frame f sits at clip.start - sourceOffset + f: with start 96000 and
        // offset 24000, frame 24000 lands on 96000, the clip's start.
        const double offset = double(clip.start - clip.sourceOffset);
        const double left = z.x(offset + double(shown->from)), right = z.x(offset + double(shown->to));
        drawImageBanded(painter, QRectF(left, laneRect.top(), right - left, laneRect.height()), image,
                        QRectF(image.rect()));
    }
    const Palette& palette = ThemeStore::shared().palette();
    painter.setFont(controlFont(9, QFont::Medium, true));
    for (double hz : {100.0, 1000.0, 10000.0}) {
        const double y = std::round(frequencyY(hz, laneRect.top(), laneRect.height()));
        fillBanded(painter, QRectF(visible.left(), y, visible.width(), 1), paletteColor(palette.silver, 0.08));
        const QString text = QString::fromStdString(frequencyLabel(hz));
        const double w = painter.fontMetrics().horizontalAdvance(text);
        painter.setPen(paletteColor(palette.dim));
        painter.drawText(QPointF(visible.right() - 6 - w, y + 2 + painter.fontMetrics().ascent()), text);
    }
    painter.restore();
}

void ClipEditorCanvas::drawFades(QPainter& painter, const AudioClip& clip, const QRectF& laneRect, const QColor& color) {
    const Palette& palette = ThemeStore::shared().palette();
    const Fades f = fades(clip);
    const Zoom z = zoom();
    const double h = laneRect.height() - 16, bottom = laneRect.bottom() - 4;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const bool isIn : {true, false}) {
        const std::int64_t length = isIn ? f.fadeIn : f.fadeOut;
        // The fade-out handle is measured from the clip's end: start 1000, length 48000 and a fade
        // of 8000 put it at 41000. With no fade, each handle sits on its edge of the clip, in the
        // track's colour and without a curve.
        const double handle = isIn ? double(clip.start + f.fadeIn) : double(clip.start + clip.length - f.fadeOut);
        QColor fill = color;
        if (length >= 1) {
            QPainterPath curve;
            const double from = isIn ? double(clip.start) : double(clip.start + clip.length - f.fadeOut);
            // 32 steps need 33 points, so the curve reaches both ends of the fade.
            for (int k = 0; k <= 32; ++k) {
                const QPointF p(z.x(from + k / 32.0 * double(length)), bottom - fadeCurve(isIn, k) * h);
                if (k == 0)
                    curve.moveTo(p);
                else
                    curve.lineTo(p);
            }
            painter.strokePath(curve, QPen(paletteColor(palette.silver, 0.7), 1.5));
            fill = paletteColor(palette.silver);
        }
        QPainterPath box;
        box.addRoundedRect(QRectF(z.x(handle) - 5, 25, 10, 10), 2, 2);
        painter.fillPath(box, fill);
    }
    painter.restore();
}

void ClipEditorCanvas::drawRuler(QPainter& painter, const AudioClip& clip, const QColor& color) {
    const Palette& palette = ThemeStore::shared().palette();
    fillBanded(painter, QRectF(0, 0, width(), rulerHeight), paletteColor(palette.surface));
    painter.setFont(controlFont(10, QFont::Medium, true));
    painter.setPen(paletteColor(palette.muted));
    const int ascent = painter.fontMetrics().ascent();
    for (const BarLabel& label : barLabels(session.state().clock, zoom(), width())) {
        fillBanded(painter, QRectF(std::round(label.x), 8, 1, 14), paletteColor(palette.silver, 0.25));
        painter.drawText(QPointF(label.x + 4, 4 + ascent), QString::number(label.number));
    }
    const Zoom z = zoom();
    // Only the left side is held at zero; the width below is kept from going negative when the
    // clip lies wholly left of the view.
    const double left = std::max(z.x(double(clip.start)), 0.0), right = z.x(double(clip.start + clip.length));
    fillBanded(painter, QRectF(left, 19, std::max(right - left, 0.0), 3), withAlpha(color, 0.8));
    // Drawn last, so the hairline stays visible across the clip's bar, which covers the same row.
    fillBanded(painter, QRectF(0, 21, width(), 1), paletteColor(palette.hairlineBase, palette.isDark ? 0.13 : 0.16));
}

void ClipEditorCanvas::drawMarkers(QPainter& painter, const AudioClip&, const ClipMapping& mapping,
                                   const QRectF& laneRect) {
    const Palette& palette = ThemeStore::shared().palette();
    const std::vector<WarpMarker>& markers = mapping.map->markers;
    const Zoom z = zoom();
    std::vector<double> xs, samples;
    for (const WarpMarker& m : markers) {
        samples.push_back(mapping.markerSample(m));
        xs.push_back(z.x(samples.back()));
    }
    // A marker being dragged wins over the hovered one, so the highlight stays with it when the
    // pointer runs ahead.
    std::optional<std::size_t> highlighted = hoverMarker;
    if (const auto* dragged = std::get_if<Gestures::Marker>(&gesture)) highlighted = dragged->index;

    painter.setFont(controlFont(9, QFont::Medium, true));
    painter.setPen(paletteColor(palette.dim));
    const QFontMetricsF metrics(painter.font());
    // Written as i + 1 < size so that no markers, or just one, give no labels; size - 1 would wrap
    // round on an empty list.
    for (std::size_t i = 0; i + 1 < markers.size(); ++i) {
        if (!(xs[i + 1] - xs[i] > rateLabelGap)) continue;
        const QString text = QString::fromStdString(
            rateText(double(markers[i + 1].sourceFrame - markers[i].sourceFrame), samples[i + 1] - samples[i]));
        const double w = metrics.horizontalAdvance(text);
        painter.drawText(QPointF((xs[i] + xs[i + 1]) / 2 - w / 2, laneRect.top() + 4 + metrics.ascent()), text);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const double x = std::round(xs[i]);
        if (!markerDrawn(x, width())) continue;
        // An empty `highlighted` equals no index, so nothing is lit then.
        const bool lit = highlighted == i;
        const QColor c = paletteColor(lit ? palette.silver : palette.accent);
        fillBanded(painter, QRectF(x, laneRect.top(), lit ? 1.5 : 1, laneRect.height()), c);
        // The head spans x - 5 to x + 6, so its tip at x + 0.5 meets the middle of a 1-point line.
        QPainterPath head;
        head.moveTo(x - 5, 2);
        head.lineTo(x + 6, 2);
        head.lineTo(x + 6, 14);
        head.lineTo(x + 0.5, 20);
        head.lineTo(x - 5, 14);
        head.closeSubpath();
        painter.fillPath(head, c);
    }
    painter.restore();
}

void ClipEditorCanvas::drawHint(QPainter& painter, const QRectF& laneRect) {
    painter.setFont(controlFont(11, QFont::Medium));
    painter.setPen(paletteColor(ThemeStore::shared().palette().dim));
    // drawText places the baseline, so the ascent is added to put the top of the text 6 points
    // below the lane's top.
    painter.drawText(QPointF(10, laneRect.top() + 6 + painter.fontMetrics().ascent()),
                     QString::fromStdString(localized(
                         "Plays as recorded. Warp it to follow the project's tempo, then pin its beats with markers.")));
}

} // namespace quorl::studio
