// The texts the tile host lays over its tiles: clip names and the hints of empty automation
// lanes, so that they stay sharp and never cost a tile.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/CanvasDrawing.h"

#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeColors.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace quorl::studio {

namespace canvasdrawing {

// Finds where a clip's name fits in the part that later clips leave uncovered. The rects come in
// stacking order, so only those after index can cover this one. For a clip from 0 to 200 with a
// later one from 100 to 300, x is 6, end is 100 and the name gets 90 points.
std::optional<QRectF> labelFrame(const std::vector<QRectF>& rects, std::size_t index, double width) {
    const QRectF& r = rects[index];
    if (!(r.width() > 26.0 && r.right() > 0.0 && r.left() < width)) return std::nullopt;
    // Later clips over this one, by their left edge.
    std::vector<const QRectF*> overlaps;
    for (std::size_t j = index + 1; j < rects.size(); ++j)
        if (rects[j].left() < r.right() && rects[j].right() > r.left()) overlaps.push_back(&rects[j]);
    // Sorting by left edge lets one forward pass push start past a chain of covers. With a clip
    // from 0 to 300 under rects from -10 to 50 and 52 to 120, start goes 0, 50, 120, since a gap
    // of 6 points or less counts as covered.
    std::stable_sort(overlaps.begin(), overlaps.end(),
                     [](const QRectF* a, const QRectF* b) { return a->left() < b->left(); });
    double start = std::max(r.left(), 0.0);
    for (const QRectF* o : overlaps)
        if (o->left() <= start + 6.0 && start < o->right()) start = o->right();
    const double x = start + 6.0;
    double end = r.right();
    // Covers starting at or before x were settled by the pass above, so the first one beyond x is
    // the nearest limit on the right.
    for (const QRectF* o : overlaps)
        if (o->left() > x) {
            end = o->left();
            break;
        }
    const double available = std::min(end, r.right()) - x - 4.0;
    if (available < 32.0) return std::nullopt;
    return QRectF(x, r.top() + 1.0, available, 14.0);
}

} // namespace canvasdrawing

std::vector<TileHostView::Label> ArrangementCanvas::tileLabels() {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const double w = width();
    linkedSources = linkedSourceIDs();
    const ThemeColors& colors = ThemeColors::current();
    QColor nameColor = colors.graphite;
    nameColor.setAlphaF(nameColor.alphaF() * 0.92f);
    std::vector<TileHostView::Label> labels;

    const auto& tracks = laneState.tracks.notes();
    const auto range = layout.visibleTrackRange();
    // The keys only borrow the track IDs, so the track list must stay unchanged while this map is
    // in use.
    std::unordered_map<std::string_view, std::vector<Clip>> byTrack;
    // Makes an empty entry for each visible track; the lookups below then drop clips of other
    // tracks.
    for (int i = range.lower; i < range.upper; ++i) byTrack[tracks[static_cast<std::size_t>(i)].id];
    for (const AudioClip& clip : laneState.audioClips.notes())
        if (auto it = byTrack.find(clip.trackID); it != byTrack.end()) it->second.push_back({clip});
    // MIDI clips are added after audio clips, so labelFrame treats them as lying on top within a
    // track.
    for (const MidiClip& clip : laneState.midiClips.notes())
        if (auto it = byTrack.find(clip.trackID); it != byTrack.end()) it->second.push_back({clip});

    for (int i = range.lower; i < range.upper; ++i) {
        const std::vector<Clip>& clips = byTrack[tracks[static_cast<std::size_t>(i)].id];
        std::vector<QRectF> rects;
        rects.reserve(clips.size());
        // All rects of the track must exist before the first labelFrame call, which looks ahead to
        // later clips.
        for (const Clip& clip : clips) rects.push_back(layout.clipRect(clip, i));
        for (std::size_t k = 0; k < clips.size(); ++k) {
            const std::optional<QRectF> frame = canvasdrawing::labelFrame(rects, k, w);
            if (!frame) continue;
            labels.push_back({QString::fromStdString(clips[k].id()), QString::fromStdString(clipName(clips[k])),
                              frame->translated(0.0, -rulerHeight), nameColor, nameFont()});
        }
    }
    for (const AutomationRow& row : automationRows(layout)) {
        // A missing lane and a lane without points both get the hint; a single point removes it.
        const AutomationLane* lane = laneState.automationLane(row.owner, row.parameter);
        if (lane != nullptr && !lane->points.empty()) continue;
        labels.push_back({QString::fromStdString("automation:" + row.owner),
                          QString::fromStdString(automationHint(row.owner, row.parameter)),
                          QRectF(10.0, row.rect.top() + 5.0 - rulerHeight, std::max(w - 20.0, 0.0), 14.0), colors.dim,
                          hintFont()});
    }
    return labels;
}

} // namespace quorl::studio
