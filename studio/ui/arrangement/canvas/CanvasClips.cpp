// The clip pass: one clip's look, its title, the edit previews and the drop highlight.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/controls/text/BoundedText.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/text/NumberText.h"
#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>


#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace quorl::studio {

namespace canvasdrawing {

QColor blended(const QColor& base, double fraction, const QColor& towards) {
    if (!base.isValid() || !towards.isValid()) return base;
    const auto mix = [fraction](float a, float b) { return static_cast<float>(a + (b - a) * fraction); };
    return QColor::fromRgbF(mix(base.redF(), towards.redF()), mix(base.greenF(), towards.greenF()),
                            mix(base.blueF(), towards.blueF()), mix(base.alphaF(), towards.alphaF()));
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The value must be finite and fit 64
// bits, or the result is unspecified.
std::int64_t rounded(double value) noexcept { return static_cast<std::int64_t>(std::llround(value)); }

// Mirrors negative positions around zero, so the clock is asked about non-negative amounts and -n
// gives exactly minus the answer for n. Previews and drags can reach left of the timeline's start.
std::int64_t ticksForSamples(const MusicalClock& clock, std::int64_t samples) noexcept {
    return samples < 0 ? -clock.ticksForSamples(-samples) : clock.ticksForSamples(samples);
}

std::int64_t samplesForTicks(const MusicalClock& clock, std::int64_t ticks) noexcept {
    return ticks < 0 ? -clock.samplesForTicks(-ticks) : clock.samplesForTicks(ticks);
}

// With tempo segments this is the first segment's rate, not that of a later position. Without them
// it follows from the tempo: 48000 samples a second, 120 beats a minute and 480 ticks a quarter
// would give 48000 * 60 / (120 * 480) = 50.
double samplesPerTick(const MusicalClock& clock) noexcept {
    if (!clock.segments().empty()) return clock.segments().front().samplesPerTick;
    return MusicalClock::sampleRate * 60.0 / (clock.tempo() * static_cast<double>(MusicalClock::ticksPerQuarter));
}

} // namespace canvasdrawing

using namespace canvasdrawing;

namespace {

QColor fromRGB(const RGBColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

// Where a clip lies on the timeline, in samples for both kinds of clip.
struct Placement {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// Audio clips are stored in samples already. For MIDI both ends are converted and subtracted,
// rather than the length alone, because the samples a length in ticks takes depend on where it
// lies once the tempo changes. A clip that is not audio must be MIDI: the pointer is not checked.
Placement placement(const Clip& clip, const MusicalClock& clock) {
    if (const AudioClip* audio = clip.audio()) return {audio->start, audio->length};
    const MidiClip& midi = *clip.midi();
    const std::int64_t start = samplesForTicks(clock, midi.startTicks);
    return {start, samplesForTicks(clock, midi.startTicks + midi.lengthTicks) - start};
}

} // namespace

// Built once at the first call and shared afterwards. nameText() relies on this font staying the
// same, since its cache key holds no font.
const QFont& ArrangementCanvas::nameFont() {
    static const QFont font = controlFont(10.5, QFont::DemiBold);
    return font;
}

const QFont& ArrangementCanvas::hintFont() {
    static const QFont font = controlFont(10.5, QFont::Medium);
    return font;
}

// MIDI clips are titled by whether their source is in linkedSources, so refreshLinkedSources() has
// to run first. Audio titles join the parts that apply, as in "Kick · muted · +2 st", and are
// empty when the clip has no name and nothing to report.
std::string ArrangementCanvas::clipName(const Clip& clip) const {
    if (const MidiClip* midi = clip.midi()) {
        std::string name = linkedSources.count(midi->sourceID) != 0 ? "∞ Linked" : "MIDI";
        if (midi->muted) name += " · muted";
        return name;
    }
    const AudioClip& audio = *clip.audio();
    std::vector<std::string> parts;
    if (!audio.name.empty()) parts.push_back(audio.name);
    if (audio.muted) parts.emplace_back("muted");
    if (!audio.warp.empty()) parts.emplace_back("warped");
    if (audio.sound.reversed) parts.emplace_back("reversed");
    // Whole transpositions get no decimals and others two, so 7 reads "+7 st" and 1.5 reads "+1.50
    // st". NaN passes the test against zero, hence the separate check for a finite value.
    if (const double t = audio.sound.transpose; t != 0.0 && std::isfinite(t)) {
        std::string text = t > 0 ? "+" : "";
        text += fixedText(t, t == std::round(t) ? 0 : 2);
        text += " st";
        parts.push_back(std::move(text));
    }
    // This state belongs to the session and not to the clip, so a title can change while the clip
    // stays equal.
    if (session.renderingClipIDs().count(audio.id) != 0) parts.emplace_back("rendering…");
    std::string name;
    for (const std::string& part : parts) {
        if (!name.empty()) name += " · ";
        name += part;
    }
    return name;
}

// Returns a reference into the cache, which a later call may clear: draw with it at once rather
// than keep it. Widths of 87.2 and 87.9 share the key 87, and the text is elided to 87 for both,
// so either may fill the entry.
const QStaticText& ArrangementCanvas::nameText(const std::string& name, double width) {
    // Names repeat from paint to paint: keep each laid-out text by name and whole width.
    const auto key = std::make_pair(name, static_cast<int>(width));
    // Looking up before the size check lets a known title survive a full cache. Clearing before
    // the insertion keeps the returned reference valid.
    if (auto found = nameTexts_.find(key); found != nameTexts_.end()) return found->second;
    if (nameTexts_.size() > 8192) nameTexts_.clear();
    const QFont& font = nameFont();
    QStaticText text(QFontMetricsF(font).elidedText(boundedText(name), Qt::ElideRight, std::floor(width)));
    // Without this Qt guesses the format, and a name containing something like "<b>" could be
    // shown as rich text.
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font);
    return nameTexts_.emplace(key, std::move(text)).first->second;
}

// The picture path returns false before it has touched the painter, so the direct paint that
// follows draws nothing twice.
void ArrangementCanvas::drawClip(QPainter& painter, const Clip& clip, const QRectF& rect, const QColor& color,
                                 bool selected, bool muted, double opacity) {
    if (drawClipPicture(painter, clip, rect, color, selected, muted, opacity)) return;
    paintClip(painter, clip, rect, color, selected, muted, opacity);
}

// Draws the clip from a kept image, rendering that image through paintClip() when no picture has
// an equal key. Whatever alters the look of a clip must be part of the key, or an outdated picture
// stays on screen. Returns false, with nothing drawn, when a picture does not suit the painter or
// the size.
bool ArrangementCanvas::drawClipPicture(QPainter& painter, const Clip& clip, const QRectF& rect, const QColor& color,
                                        bool selected, bool muted, double opacity) {
    // Tiles are drawn once each and kept already; only the canvas's own paint keeps pictures.
    if (!clipPicturesOn_ || tileViewport != nullptr) return false;
    const QTransform device = painter.deviceTransform();
    // A picture can be copied pixel for pixel under a uniform positive scale and an offset, not
    // under rotation, shear or mirroring. The painter's opacity must be 1 because paintClip()
    // replaces it, while a copied image would be multiplied by it. The negated comparison also
    // turns away NaN.
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || !(device.m11() > 0.0) ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const double scale = device.m11();
    // The limits are in device pixels, so at scale 2 a clip may measure up to 2048 by 512 points.
    // Larger clips are painted directly, which bounds the memory one picture can take. NaN sizes
    // fail the comparisons and are refused too.
    if (!(rect.width() > 0.0 && rect.height() > 0.0 && rect.width() * scale <= 4096.0 &&
          rect.height() * scale <= 1024.0 && std::isfinite(rect.left()) && std::isfinite(rect.top())))
        return false;

    const ThemeColors& colors = ThemeColors::current();
    ClipPictureKey key;
    key.clip = clip;
    // The same clip measures a little differently at every origin; what the picture shows
    // differs only when its size in device pixels does.
    key.width = std::round(rect.width() * scale * 64.0) / 64.0;
    // Steps of 1/64 device pixel absorb floating-point noise: 200.003 * 64 is 12800.19, which
    // rounds to 12800 and gives 200 again.
    key.height = std::round(rect.height() * scale * 64.0) / 64.0;
    key.zoom = paintViewport().pixelsPerSample();
    key.scale = scale;
    key.opacity = opacity;
    key.color = color.rgba();
    key.selected = selected;
    key.muted = muted;
    // Must stay the same condition as handleShown in paintClip(). If the two differ, hovering
    // could bring up a picture with the handle wrongly present or absent.
    key.handle = opacity == 1.0 && (selected || hoveredClipID == clip.id()) && rect.width() >= 30.0 &&
                 rect.height() >= 28.0;
    // The key compares the bare address, while the picture stores this shared pointer. Holding it
    // keeps the pyramid alive, so its address cannot be reused by another one while the picture is
    // kept.
    std::shared_ptr<WaveformPyramid> pyramid;
    if (const AudioClip* audio = clip.audio()) {
        pyramid = pyramidOf(audio->sourceID);
        key.pyramid = pyramid.get();
    } else if (const MidiSource* source = laneState.midiSource(clip.midi()->sourceID)) {
        // The notes live in the source and not in the clip, so their version is what makes an edit
        // redraw the clips placed from that source.
        key.notes = source->notes.version();
    }
    key.theme = {colors.dim.rgba(), colors.silver.rgba(), colors.graphite.rgba(), colors.muted.rgba()};
    // A title that starts past the canvas's left edge keeps to it: such a title is drawn on
    // its own, every other one is part of the picture.
    const bool titleInside = rect.left() >= 0.0;
    // The title text is in the key because it also depends on linked sources and on rendering,
    // which the clip does not hold. The width bound matches the one in drawClipTitle().
    if (titleInside && rect.width() > 26.0) key.title = clipName(clip);
    key.titleInside = titleInside;

    // A margin of whole device pixels: the selected outline reaches past the clip's rectangle.
    const int margin = static_cast<int>(std::ceil(scale));
    // One clip can need several pictures in the same paint: during a duplicating drag the original
    // is drawn at opacity 1 and its preview at 0.9, both under the same id.
    std::vector<ClipPicture>& kept = clipPictures_[clip.id()];
    auto found = std::find_if(kept.begin(), kept.end(), [&](const ClipPicture& p) { return p.key == key; });
    if (found == kept.end()) {
        // Rounded up so that a partly covered last pixel fits: 100.3 points at scale 2 give 201
        // pixels, plus a margin of 2 on either side, 205 in all.
        const int w = static_cast<int>(std::ceil(rect.width() * scale)) + 2 * margin;
        const int h = static_cast<int>(std::ceil(rect.height() * scale)) + 2 * margin;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        // A null image means it could not be allocated; the caller then paints the clip directly.
        if (image.isNull()) return false;
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        {
            // The clip's top left lands on a whole device pixel; everything else is drawn in
            // canvas coordinates, as a direct paint draws it, the parts outside the canvas
            // too: the picture serves the clip wherever it lies.
            QPainter picture(&image);
            // The painter works in points here, so the margin is divided by the scale: 2 device
            // pixels at scale 2 are a shift of 1 point.
            picture.translate(margin / scale - rect.left(), margin / scale - rect.top());
            // The widened bounds are worked out before the exchange stores them, and the former
            // ones are put back right after paintClip(). Left in place, they would affect all
            // drawing that follows.
            const std::optional<QRectF> bounds = std::exchange(tileBounds, paintBounds().united(rect));
            paintClip(picture, clip, rect, color, selected, muted, opacity, titleInside);
            tileBounds = bounds;
        }
        // Counted before the push, which moves the image away and leaves it empty.
        // trimClipPictures() subtracts the same amount when the picture goes.
        clipPictureBytes_ += static_cast<std::size_t>(image.sizeInBytes());
        kept.push_back({std::move(key), std::move(image), std::move(pyramid), 0});
        // The push may reallocate the vector and leave the old iterator dangling, so it is taken
        // again.
        found = std::prev(kept.end());
    }
    // Marks the picture as needed by the current paint, which spares it in trimClipPictures().
    found->used = clipPicturePaint_;
    const QPointF corner = device.map(rect.topLeft());
    // Rounding the corner puts image pixels exactly on device pixels, so nothing is resampled or
    // blurred. A corner at 10.4 with a margin of 2 puts the image at 8 and the clip's edge at 10.
    const QRectF target(std::round(corner.x()) - margin, std::round(corner.y()) - margin, found->image.width(),
                        found->image.height());
    painter.save();
    // Device pixels: the world transform that undoes the device's own scale and offset.
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    drawImageBanded(painter, target, found->image, QRectF(QPointF(), QSizeF(found->image.size())));
    painter.restore();
    if (titleInside) return true;
    // Same opacity and same clip rectangle as in paintClip(), so the title looks alike whether or
    // not it is part of the picture.
    painter.save();
    painter.setOpacity(opacity);
    painter.setClipRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), Qt::IntersectClip);
    drawClipTitle(painter, clip, rect);
    painter.restore();
    return true;
}

// Holds the title at the canvas's left edge while its clip runs out to the left: a clip from -200
// to 100 gets its title at 6 with 100 - 6 - 4 = 90 points of room. Under 32 points nothing is
// drawn, so a clip starting inside the canvas must be at least 42 wide. Tiles get no title.
void ArrangementCanvas::drawClipTitle(QPainter& painter, const Clip& clip, const QRectF& rect) {
    if (rect.width() <= 26.0 || tileViewport != nullptr) return;
    const double left = std::max(rect.left(), 0.0) + 6.0;
    const double available = rect.right() - left - 4.0;
    if (available < 32.0) return;
    painter.setFont(nameFont());
    painter.setPen(withAlpha(ThemeColors::current().graphite, 0.92));
    painter.drawStaticText(QPointF(left, rect.top() + 2.0), nameText(clipName(clip), available));
}

// Past 96 MiB, drops the pictures the current paint did not use. Those it did use stay even if
// they alone exceed the budget, as dropping them would mean rendering them again at the next
// paint. It therefore has to run after the clips are drawn and before clipPicturePaint_ changes.
void ArrangementCanvas::trimClipPictures() {
    constexpr std::size_t budget = 96u << 20;
    if (clipPictureBytes_ <= budget) return;
    for (auto entry = clipPictures_.begin(); entry != clipPictures_.end();) {
        std::erase_if(entry->second, [&](const ClipPicture& picture) {
            if (picture.used == clipPicturePaint_) return false;
            clipPictureBytes_ -= static_cast<std::size_t>(picture.image.sizeInBytes());
            return true;
        });
        // Erasing yields the next entry, so the loop steps forward itself in the other case alone.
        // Clips left without pictures lose their entry as well.
        entry = entry->second.empty() ? clipPictures_.erase(entry) : std::next(entry);
    }
}

// Works from the back forwards: body, header strip, notes or waveform and title, all clipped to
// the inset rectangle, then the outline and the handle without that clip. The muted argument dims
// the colour and may come from the track, whereas the dashed outline follows the clip's own flag.
void ArrangementCanvas::paintClip(QPainter& painter, const Clip& clip, const QRectF& rect, const QColor& color,
                                  bool selected, bool muted, double opacity, bool title) {
    const ThemeColors& colors = ThemeColors::current();
    const QColor base = muted ? blended(color, 0.65, colors.dim) : color;
    const QRectF inset = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Axis-aligned fills without antialiasing: the 2-point corners are left to the outline.
    // Translucent and taller than the raster engine's band, so in bands (see fillBanded).
    fillBanded(painter, inset, withAlpha(base, selected ? 0.34 : 0.2));
    // The inset rectangle: its 2-point corners are not worth a path clip, which costs far
    // more than everything drawn inside it.
    painter.setClipRect(inset, Qt::IntersectClip);
    // A third of the height, up to 17 points: a clip 30 high gets a header of 10, and from 51 on
    // it stays at 17.
    const double header = std::min(rect.height() / 3.0, 17.0);
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), header), withAlpha(base, selected ? 0.75 : 0.5));
    const QRectF content(rect.left(), rect.top() + header, rect.width(), rect.height() - header);
    if (const MidiClip* midi = clip.midi())
        drawMiniNotes(painter, *midi, content, base);
    else
        drawWaveform(painter, *clip.audio(), content, base);
    if (title) drawClipTitle(painter, clip, rect);
    // Lifts the clip rectangle before the outline is drawn. A selected outline is 1.5 wide and
    // centred on the inset edge, so it reaches 0.75 beyond the inset and 0.25 beyond the clip's
    // own rectangle.
    painter.restore();

    const bool ownMuted = clip.audio() ? clip.audio()->muted : clip.midi()->muted;
    const double width = selected ? 1.5 : 1.0;
    QPen pen(selected ? colors.silver : withAlpha(base, 0.75), width);
    // Dash lengths are in pen widths: 4 points on, 3 off.
    if (ownMuted) pen.setDashPattern({4.0 / width, 3.0 / width});
    painter.save();
    painter.setOpacity(opacity);
    // A plain rectangle without antialiasing: stroking the rounded path costs more than the
    // rest of the clip together, for corners of 2 points.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (ownMuted) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(inset);
    } else {
        // The solid outline as the four sides of its stroke, which keeps the translucent sides
        // in bands as well.
        const QColor side = pen.color();
        const QRectF outer = inset.adjusted(-width / 2.0, -width / 2.0, width / 2.0, width / 2.0);
        // With so little room opposite sides would overlap and their translucent colour would add
        // up, so a single fill stands in for all four.
        if (inset.width() <= width || inset.height() <= width) {
            fillBanded(painter, outer, side);
        } else {
            fillBanded(painter, QRectF(outer.left(), outer.top(), outer.width(), width), side);
            fillBanded(painter, QRectF(outer.left(), outer.bottom() - width, outer.width(), width), side);
            // The upright sides start below the top one and end above the bottom one, hence two
            // widths less height. Otherwise the corners would be painted twice and look darker.
            const QRectF sides(outer.left(), outer.top() + width, width, outer.height() - 2.0 * width);
            fillBanded(painter, sides, side);
            fillBanded(painter, sides.translated(outer.width() - width, 0.0), side);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Drag and repeat previews and the faded originals have an opacity below 1 and so show no
    // handle. drawClipPicture() repeats this condition in its key; change both together.
    const bool handleShown = opacity == 1.0 && (selected || hoveredClipID == clip.id()) && rect.width() >= 30.0 &&
                             rect.height() >= 28.0;
    if (handleShown) {
        // Grows with the clip up to 14 points: a height of 28 gives 9.8, and 40 or more gives the
        // full size.
        const double s = std::min(rect.height() * 0.35, 14.0);
        const QRectF square(rect.right() - s - 1.0, rect.bottom() - s - 1.0, s, s);
        QPainterPath handle;
        handle.addRoundedRect(square, 2.0, 2.0);
        painter.fillPath(handle, withAlpha(base, 0.95));
        QPen chevron(withAlpha(colors.graphite, 0.85), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(chevron);
        const QPointF mid = square.center();
        for (const double cx : {mid.x() - 3.0, mid.x() + 1.0}) {
            const QPointF line[3] = {{cx - 1.5, mid.y() - 3.0}, {cx + 1.5, mid.y()}, {cx - 1.5, mid.y() + 3.0}};
            painter.drawPolyline(line, 3);
        }
    }
    painter.restore();
}

// Recomputes the linked ids when the mark of the MIDI clip list differs from the one last seen.
// The titles from clipName() depend on the result.
void ArrangementCanvas::refreshLinkedSources() {
    // Every paint and every tile asks; the placed MIDI clips change far less often.
    const ListMark<MidiClip> mark(laneState.midiClips);
    if (linkedMark_ == mark) return;
    linkedSources = linkedSourceIDs();
    linkedMark_ = mark;
}

// Paints lane by lane, then the repeat preview, then the dragged copies, so previews lie over the
// clips they cross. Edits in progress are shown on altered copies, and the clips in the state stay
// untouched.
void ArrangementCanvas::drawClips(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    refreshLinkedSources();
    const ArrangementViewport& viewport = paintViewport();
    const double pps = viewport.pixelsPerSample();
    // With the origin at sample 48000 and 0.01 pixels per sample, sample 58000 lands at x = 100.
    const auto xOf = [&](double sample) { return (sample - viewport.originSample) * pps; };
    const MusicalClock& clock = layout.state.clock;
    // A press on a clip sets up the gesture already; nothing fades until the drag has really
    // begun.
    const bool moving = std::holds_alternative<Gestures::Move>(gesture) && dragStarted;
    const auto& selectedIDs = session.selection().clipIDs;
    const auto& tracks = layout.state.tracks.notes();
    const ThemeColors& colors = ThemeColors::current();
    const auto range = layout.visibleTrackRange();

    // A trim preview may draw its clip far from where it lies: all of that track's clips are
    // looked at.
    std::optional<std::size_t> trimmedTrack;
    // If the id belongs to no clip any more, trimmedTrack stays empty and the lanes are searched
    // within the dirty area as usual.
    if (trimPreview) {
        if (const AudioClip* audio = layout.state.audioClip(trimPreview->id))
            trimmedTrack = layout.state.trackIndex(audio->trackID);
        else if (const MidiClip* midi = layout.state.midiClip(trimPreview->id))
            trimmedTrack = layout.state.trackIndex(midi->trackID);
    }
    constexpr double everywhere = std::numeric_limits<double>::infinity();
    for (int i = range.lower; i < range.upper; ++i) {
        if (!layout.laneRect(i).intersects(dirty)) continue;
        const Track& track = tracks[static_cast<std::size_t>(i)];
        const bool trimmed = trimmedTrack && *trimmedTrack == static_cast<std::size_t>(i);
        // The clips of the lane the dirty area reaches, in the order the state lists them.
        const std::vector<Clip> clips =
            layout.clipsBetween(i, trimmed ? -everywhere : dirty.left(), trimmed ? everywhere : dirty.right());
        if (clips.empty()) continue;
        const QColor color = fromRGB(session.trackColor(track.id));
        const bool trackMuted = track.muted || layout.state.isSoloMuted(track.id);
        for (const Clip& clip : clips) {
            QRectF rect = layout.clipRect(clip, i);
            // Previews draw a changed copy; every other clip is drawn as it is.
            std::optional<Clip> changed;
            if (trimPreview && trimPreview->id == clip.id()) {
                const double x = xOf(static_cast<double>(trimPreview->start));
                rect.setLeft(x);
                // At least 3 points wide, so a clip trimmed to almost nothing remains visible.
                rect.setWidth(std::max(xOf(static_cast<double>(trimPreview->start + trimPreview->length)) - x, 3.0));
                changed = clip;
                if (auto* midi = std::get_if<MidiClip>(&changed->value)) {
                    const std::int64_t t = ticksForSamples(clock, trimPreview->start);
                    // The start and the offset move together, which keeps the notes where they
                    // were in time, and the length shrinks by the same amount, which keeps the
                    // end. Start 960, length 1920 and offset 0 trimmed to start 1440 give d = 480:
                    // offset 480, length 1440, end still 2880.
                    const std::int64_t d = t - midi->startTicks;
                    midi->startTicks = t;
                    midi->offsetTicks += d;
                    midi->lengthTicks -= d;
                } else if (auto* audio = std::get_if<AudioClip>(&changed->value)) {
                    const std::int64_t d = trimPreview->start - audio->start;
                    audio->start = trimPreview->start;
                    audio->length -= d;
                    // A reversed clip without warp plays its stretch of the source from the far
                    // end, so cutting its beginning removes the high end of that stretch. The
                    // shorter length does this alone and the offset stays.
                    if (!(audio->sound.reversed && audio->warp.empty())) audio->sourceOffset += d;
                }
            }
            // Tested after the preview has moved the rectangle. On the trimmed track the clips
            // come from the whole timeline, so many of them lie outside the dirty area.
            if (!rect.intersects(dirty)) continue;
            const bool selected = selectedIDs.count(clip.id()) != 0;
            // The originals fade while they are being moved away. When the drag duplicates, they
            // will remain, so they keep full strength.
            const double opacity = moving && selected && !dragDuplicate ? 0.35 : 1.0;
            // Shows the mute state being painted across clips before it is applied. A copy already
            // made for the trim preview is reused, so both changes can appear on one clip.
            if (mutePaint && mutePaint->ids.count(clip.id()) != 0) {
                if (!changed) changed = clip;
                if (auto* midi = std::get_if<MidiClip>(&changed->value)) midi->muted = mutePaint->muted;
                if (auto* audio = std::get_if<AudioClip>(&changed->value)) audio->muted = mutePaint->muted;
            }
            const Clip& shown = changed ? *changed : clip;
            const bool shownMuted = shown.audio() ? shown.audio()->muted : shown.midi()->muted;
            drawClip(painter, shown, rect, color, selected, trackMuted || shownMuted, opacity);
            if (splitHover && splitHover->clipID == clip.id())
                fillBanded(painter,
                           QRectF(std::round(xOf(static_cast<double>(splitHover->sample))), rect.top(), 1.5,
                                  rect.height()),
                           colors.silver);
        }
    }

    drawRepeatPreview(painter, layout, dirty);

    if (moving)
        for (const MovePreview& preview : movePreview(layout)) {
            if (!preview.rect.intersects(dirty)) continue;
            drawClip(painter, preview.clip, preview.rect,
                     fromRGB(session.trackColor(tracks[static_cast<std::size_t>(preview.track)].id)), true, false, 0.9);
        }
}

// Gives the selected clips at their dragged places, or nothing without a selection or tracks. The
// clips and their track indices are cached in moveSelection_; the drag offsets are applied anew at
// every call, so they need no part in the cache check.
std::vector<ArrangementCanvas::MovePreview> ArrangementCanvas::movePreview(const ArrangementLayout& layout) const {
    std::vector<MovePreview> previews;
    const auto& selectedIDs = session.selection().clipIDs;
    const int count = layout.trackCount();
    if (selectedIDs.empty() || count < 1) return previews;
    const auto& tracks = layout.state.tracks.notes();
    // Every drag step asks twice and every paint once; the selected clips change far less often.
    const ListMark<AudioClip> audioMark(layout.state.audioClips);
    const ListMark<MidiClip> midiMark(layout.state.midiClips);
    const ListMark<Track> trackMark(layout.state.tracks);
    // The track list counts as well because the cache stores track indices, which shift when
    // tracks are added, removed or reordered.
    if (!moveSelection_ || moveSelection_->audio != audioMark || moveSelection_->midi != midiMark ||
        moveSelection_->tracks != trackMark || moveSelection_->ids != selectedIDs) {
        MoveSelection chosen{audioMark, midiMark, trackMark, selectedIDs, {}};
        const auto add = [&](const auto& placed) {
            // Clips whose track is no longer found are left out along with the unselected ones.
            if (selectedIDs.count(placed.id) == 0) return;
            if (const auto k = layout.state.trackIndex(placed.trackID)) chosen.clips.emplace_back(Clip{placed}, *k);
        };
        // Audio clips first, as the state lists all clips.
        for (const AudioClip& clip : layout.state.audioClips.notes()) add(clip);
        for (const MidiClip& clip : layout.state.midiClips.notes()) add(clip);
        moveSelection_ = std::move(chosen);
    }
    const ArrangementViewport& viewport = paintViewport();
    const double pps = viewport.pixelsPerSample();
    const MusicalClock& clock = layout.state.clock;
    previews.reserve(moveSelection_->clips.size());
    for (const auto& [clip, k] : moveSelection_->clips) {
        // Limited clip by clip: among 5 tracks, a clip on index 3 dragged down by 4 ends on index
        // 4. Several clips can therefore gather on the last track. Where the target is a bus, the
        // clip stays on its own track.
        int n = std::clamp(static_cast<int>(k) + dragTrackDelta, 0, count - 1);
        if (tracks[static_cast<std::size_t>(n)].kind == TrackKind::bus) n = static_cast<int>(k);
        QRectF rect = layout.clipRect(clip, n);
        // clipRect() supplies the size and the lane; the left edge is then set from the clip's
        // start plus the drag in samples, with the width kept.
        rect.moveLeft((static_cast<double>(placement(clip, clock).start + dragDelta) - viewport.originSample) * pps);
        previews.push_back({clip, n, rect});
    }
    return previews;
}

// Draws the planned copies at reduced opacity and a line at the repeat's end. The line appears
// even when the gesture has no pattern, and copies whose track cannot be found are skipped.
void ArrangementCanvas::drawRepeatPreview(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    const auto* repeat = std::get_if<Gestures::RepeatClip>(&gesture);
    if (repeat == nullptr || !repeatEnd) return;
    const MusicalClock& clock = layout.state.clock;
    if (const auto& pattern = repeat->pattern) {
        const RepeatPattern::Plan plan = pattern->plan(*repeatEnd, clock);
        for (const Clip& copy : plan.preview) {
            const std::string& trackID = copy.audio() ? copy.audio()->trackID : copy.midi()->trackID;
            const auto index = laneState.trackIndex(trackID);
            if (!index) continue;
            const QRectF rect = layout.clipRect(copy, static_cast<int>(*index));
            if (!rect.intersects(dirty)) continue;
            drawClip(painter, copy, rect, fromRGB(session.trackColor(trackID)), false, false, 0.55);
        }
    }
    const ArrangementViewport& viewport = paintViewport();
    const double x = (static_cast<double>(*repeatEnd) - viewport.originSample) * viewport.pixelsPerSample();
    fillBanded(painter, QRectF(std::round(x), rulerHeight, 1.0, height()), withAlpha(ThemeColors::current().accent, 0.9));
}

// Marks the lane under the drop, or a strip of default height below the last lane when no track is
// targeted, with a line at the drop position and a label beside it.
void ArrangementCanvas::drawDropTarget(QPainter& painter, const ArrangementLayout& layout) {
    if (!dropTarget) return;
    const ThemeColors& colors = ThemeColors::current();
    const ArrangementViewport& viewport = session.arrangementViewport();
    QRectF band;
    if (dropTarget->trackIndex) {
        band = layout.laneRect(*dropTarget->trackIndex);
    } else {
        // The entry after the last track is where its lane ends: 3 tracks read offsets[3]. The
        // minimum keeps the index inside the list, which must hold at least one entry, since
        // size() - 1 would wrap around on an empty one.
        const std::size_t entry =
            std::min(layout.offsets.size() - 1, static_cast<std::size_t>(std::max(layout.trackCount(), 0)));
        band = QRectF(0.0, layout.offsets[entry] + rulerHeight - viewport.scrollY, width(),
                      LaneMetrics::defaultHeight(viewport));
    }
    fillBanded(painter, band, withAlpha(colors.accent, 0.1));
    const double x = (static_cast<double>(dropTarget->sample) - viewport.originSample) * viewport.pixelsPerSample();
    painter.fillRect(QRectF(x, band.top(), 2.0, band.height()), colors.accent);
    const QFont font = controlFont(11.0, QFont::DemiBold);
    const QString label = boundedText(dropTarget->label);
    const double w = QFontMetricsF(font).horizontalAdvance(label);
    // The text's width plus 8 points of padding on either side. The label is shortened once,
    // before measuring, so the text drawn is the text measured.
    const QRectF bubble(x + 8.0, band.top() + 8.0, w + 16.0, 22.0);
    QPainterPath path;
    path.addRoundedRect(bubble, 4.0, 4.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, colors.raisedHigh);
    painter.setFont(font);
    painter.setPen(colors.silver);
    // drawText() at a point takes the baseline, so the font's ascent is added to the top of the
    // text.
    painter.drawText(QPointF(bubble.left() + 8.0, bubble.top() + 4.0 + QFontMetricsF(font).ascent()), label);
    painter.restore();
}

} // namespace quorl::studio
