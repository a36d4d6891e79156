/*
 * Turns a project state and a viewport into canvas geometry: where each track's lanes, clips and
 * grid lines lie, and what lies under a point. The constructor adds up the track block heights
 * once into offsets, and both directions use that list: top() maps an index to a y, while
 * trackIndex() searches it to map a y to an index. Clip queries also go through clipIndex(), a
 * cache shared by all layouts and rebuilt when the track list, a clip list or the clock differs
 * from the last call. Zoom and scroll are read anew in each query, but offsets are not, so a
 * change of tracks, heights or shown lanes needs a new layout.
 */
#include "studio/ui/arrangement/ArrangementLayout.h"

#include "studio/model/project/ListMark.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace quorl::studio {
namespace {

// Canvas y of the first lane while scrollY is 0. top() adds it and the y lookups subtract it, so
// the two directions must keep using the same value.
constexpr double lanesTop = LaneMetrics::rulerHeight;
// The short constructor binds the layout's reference members to these two empty maps. They need
// static lifetime, since a local or temporary map would leave the references dangling.
const VisibleAutomation noAutomation;
const ShownTakeLanes noTakes;

// Clamps finite heights and replaces the others: 300 becomes 260, 10 becomes 44, and NaN or
// infinity gives the fallback. The fallback is returned without clamping, so callers must pass one
// that is already within the range.
double checkedHeight(double height, double fallback) noexcept {
    if (!std::isfinite(height)) return fallback;
    return std::clamp(height, LaneMetrics::minimumTrackHeight, LaneMetrics::maximumTrackHeight);
}

// Where each track's clips lie in sample frames, in the order a hit test walks them from the
// end (the track's audio clips in list order, then its MIDI clips). Built once per content of
// the track list, the clip lists and the clock: the list versions never name two contents
// within a process, so the index cannot serve a stale or another project's state.
struct ClipSpan {
    bool midi = false;
    std::uint32_t index = 0; // into the state's audio or MIDI clip list
    double start = 0.0;
    double end = 0.0;
};

// The upper four marks and the clock say which content the vectors below were built from. byTrack,
// byStart and longest all run parallel to the track list, one entry per track index.
struct ClipIndex {
    bool built = false;
    ListMark<Track> tracks;
    ListMark<AudioClip> audio;
    ListMark<MidiClip> midi;
    MusicalClock clock;
    std::vector<std::vector<ClipSpan>> byTrack;
    // Per track: positions into byTrack sorted by start, and the longest clip in frames, so the
    // painters find the clips of a stretch of time by a binary search.
    std::vector<std::vector<std::uint32_t>> byStart;
    std::vector<double> longest;
};

// Returns the shared index, rebuilding it in place when anything it depends on has changed. The
// reference therefore describes the given state only until a call with different content, so use
// it at once and do not store it.
const ClipIndex& clipIndex(const ProjectState& state) {
    static ClipIndex index; // main thread only, like every layout
    const ListMark<Track> tracksNow(state.tracks);
    const ListMark<AudioClip> audioNow(state.audioClips);
    const ListMark<MidiClip> midiNow(state.midiClips);
    // The clock belongs to the comparison because MIDI clips are stored in ticks: a tempo change
    // moves their sample positions without touching the clip list. The built flag keeps the first
    // call from matching marks that were never set.
    if (index.built && index.tracks == tracksNow && index.audio == audioNow && index.midi == midiNow &&
        index.clock == state.clock)
        return index;
    index.built = true;
    index.tracks = tracksNow;
    index.audio = audioNow;
    index.midi = midiNow;
    index.clock = state.clock;
    const auto& tracks = state.tracks.notes();
    index.byTrack.assign(tracks.size(), {});
    // The keys are views into the track ids, so this map may live only as long as the track list
    // stays untouched, which holds within this call.
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) position.emplace(tracks[i].id, i); // the first wins
    const auto& audio = state.audioClips.notes();
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const auto found = position.find(audio[i].trackID);
        // A clip that names a track outside the list gets no span, so neither clipsBetween() nor
        // hitClip() reports it.
        if (found == position.end()) continue;
        const double start = static_cast<double>(audio[i].start);
        index.byTrack[found->second].push_back(
            {false, static_cast<std::uint32_t>(i), start, start + static_cast<double>(audio[i].length)});
    }
    const auto& midi = state.midiClips.notes();
    for (std::size_t i = 0; i < midi.size(); ++i) {
        const auto found = position.find(midi[i].trackID);
        if (found == position.end()) continue;
        // The end is converted from the end tick rather than by converting the length alone,
        // because the samples a tick takes can differ between tempo segments. clipRect() does the
        // same, which keeps both in agreement.
        index.byTrack[found->second].push_back(
            {true, static_cast<std::uint32_t>(i), static_cast<double>(state.clock.samplesForTicks(midi[i].startTicks)),
             static_cast<double>(state.clock.samplesForTicks(midi[i].startTicks + midi[i].lengthTicks))});
    }
    index.byStart.assign(tracks.size(), {});
    index.longest.assign(tracks.size(), 0.0);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::vector<ClipSpan>& spans = index.byTrack[t];
        std::vector<std::uint32_t>& order = index.byStart[t];
        order.resize(spans.size());
        for (std::size_t k = 0; k < spans.size(); ++k) {
            order[k] = static_cast<std::uint32_t>(k);
            // A span that is not finite or runs backwards reaches everywhere: it is always found.
            const double length = spans[k].end - spans[k].start;
            index.longest[t] = std::max(index.longest[t], std::isfinite(length) ? std::abs(length)
                                                                                 : std::numeric_limits<double>::infinity());
        }
        // Stable, so clips with the same start keep their list order.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return spans[a].start < spans[b].start; });
    }
    return index;
}

// Halving the int range leaves room for rawTrackIndex() to add the track count without overflow.
// The value must not be NaN, which clamp passes through and the cast cannot represent.
int toIndex(double value) noexcept {
    constexpr double lowest = std::numeric_limits<int>::min() / 2;
    constexpr double highest = std::numeric_limits<int>::max() / 2;
    return static_cast<int>(std::clamp(value, lowest, highest));
}

} // namespace

double LaneMetrics::defaultHeight(const ArrangementViewport& viewport) noexcept {
    return checkedHeight(viewport.trackHeight(), fallbackTrackHeight);
}

double LaneMetrics::height(const ArrangementViewport& viewport, std::string_view trackID) noexcept {
    const double fallback = defaultHeight(viewport);
    const auto found = viewport.trackHeights().find(trackID);
    return found == viewport.trackHeights().end() ? fallback : checkedHeight(found->second, fallback);
}

// Each block is the main lane, plus 44 per take lane, plus 60 if automation is shown. With the
// default of 78 and a second track showing two take lanes and automation, the blocks are 78 and 78
// + 88 + 60 = 226, so the result is 0, 78, 304. An empty track list gives the single entry 0, so
// back() is valid on every result. The master lane is not counted.
std::vector<double> laneBlockOffsets(const TrackItems& tracks, const ArrangementViewport& viewport,
                                     const VisibleAutomation& visibleAutomation, const ShownTakeLanes& takeLanes) {
    std::vector<double> offsets;
    offsets.reserve(tracks.size() + 1);
    const double fallback = LaneMetrics::defaultHeight(viewport);
    const bool anyHeights = !viewport.trackHeights().empty();
    double sum = 0.0;
    for (const Track& track : tracks) {
        offsets.push_back(sum);
        double block = fallback;
        if (anyHeights) {
            const auto found = viewport.trackHeights().find(track.id);
            if (found != viewport.trackHeights().end()) block = checkedHeight(found->second, fallback);
        }
        if (!takeLanes.empty()) {
            const auto takes = takeLanes.find(track.id);
            if (takes != takeLanes.end()) block += LaneMetrics::takeLaneHeight * static_cast<double>(takes->second.size());
        }
        if (!visibleAutomation.empty() && visibleAutomation.count(track.id) != 0)
            block += LaneMetrics::automationLaneHeight;
        sum += block;
    }
    offsets.push_back(sum);
    return offsets;
}

ArrangementLayout::ArrangementLayout(const ProjectState& state_, const ArrangementViewport& viewport_, QRectF bounds_)
    : ArrangementLayout(state_, viewport_, bounds_, noAutomation, noTakes) {}

// tracksHeight reads offsets.back(), and members are initialised in the order the class declares
// them, so offsets must stay declared before tracksHeight.
ArrangementLayout::ArrangementLayout(const ProjectState& state_, const ArrangementViewport& viewport_, QRectF bounds_,
                                     const VisibleAutomation& visibleAutomation_, const ShownTakeLanes& takeLanes_)
    : state(state_),
      viewport(viewport_),
      bounds(bounds_),
      visibleAutomation(visibleAutomation_),
      takeLanes(takeLanes_),
      offsets(laneBlockOffsets(state_.tracks.notes(), viewport_, visibleAutomation_, takeLanes_)),
      tracksHeight(offsets.back()),
      showsMaster(!visibleAutomation_.empty() && visibleAutomation_.count(std::string(masterID)) != 0) {}

// The bound comes from offsets but the id from the live track list, so both must still describe
// the same tracks. The pointer refers into that list and is null for an index outside it.
const std::string* ArrangementLayout::trackIDAt(int i) const noexcept {
    if (i < 0 || i >= trackCount()) return nullptr;
    return &state.tracks.notes()[static_cast<std::size_t>(i)].id;
}

// Clamping to the last entry, the total height, puts every index past the end directly below the
// last track. Track 1 at offset 78 with scrollY 50 lies at 78 + 44 - 50 = 72.
double ArrangementLayout::top(int i) const noexcept {
    const int last = static_cast<int>(offsets.size()) - 1;
    return offsets[static_cast<std::size_t>(std::clamp(i, 0, last))] + lanesTop - viewport.scrollY;
}

double ArrangementLayout::trackHeightAt(int i) const noexcept {
    const std::string* id = trackIDAt(i);
    return id ? LaneMetrics::height(viewport, *id) : LaneMetrics::defaultHeight(viewport);
}

// Finds the last block starting at or above the ruler's lower edge and the first starting at or
// below the canvas bottom, then takes one track more where there is one. With three blocks of 78,
// scrollY 100 and a canvas 144 high, the visible stretch is 100 to 200 and the range is {1, 3}.
ArrangementLayout::TrackRange ArrangementLayout::visibleTrackRange() const noexcept {
    const int count = trackCount();
    if (count == 0) return {0, 0};
    const double scroll = viewport.scrollY;
    const double bottom = scroll + bounds.height() - lanesTop;
    // offsets rise strictly (every lane is at least 44 points tall), so binary searches find
    // the entries the linear scans would.
    const auto startAt = std::upper_bound(offsets.begin(), offsets.end(), scroll);
    const int start = startAt == offsets.begin() ? 0 : static_cast<int>(startAt - offsets.begin()) - 1;
    const auto endAt = std::lower_bound(offsets.begin(), offsets.end(), bottom);
    const int end = endAt == offsets.end() ? count : static_cast<int>(endAt - offsets.begin());
    const int lower = std::min(start, count);
    const int upper = std::max(std::min(end + 1, count), lower);
    return {lower, upper};
}

QRectF ArrangementLayout::laneRect(int i) const noexcept {
    return {0.0, top(i), bounds.width(), trackHeightAt(i)};
}

QRectF ArrangementLayout::clipRect(const Clip& clip, int i) const noexcept {
    double start = 0.0, end = 0.0;
    if (const AudioClip* audio = clip.audio()) {
        start = static_cast<double>(audio->start);
        end = start + static_cast<double>(audio->length);
    } else if (const MidiClip* midi = clip.midi()) {
        const std::int64_t first = state.clock.samplesForTicks(midi->startTicks);
        start = static_cast<double>(first);
        end = start + static_cast<double>(state.clock.samplesForTicks(midi->startTicks + midi->lengthTicks) - first);
    }
    const double pps = viewport.pixelsPerSample();
    const double origin = viewport.originSample;
    const double x = (start - origin) * pps;
    const double width = std::max((end - origin) * pps - x, 3.0);
    return {x, top(i) + 2.0, width, trackHeightAt(i) - 4.0};
}

std::vector<Clip> ArrangementLayout::clipsBetween(int i, double fromX, double toX) const {
    std::vector<Clip> clips;
    if (i < 0 || i >= trackCount()) return clips;
    const ClipIndex& index = clipIndex(state);
    // The index follows the current track list while trackCount() follows the list at
    // construction, so a valid layout index can still lie beyond the index's end.
    if (static_cast<std::size_t>(i) >= index.byTrack.size()) return clips;
    const std::vector<ClipSpan>& spans = index.byTrack[static_cast<std::size_t>(i)];
    const std::vector<std::uint32_t>& order = index.byStart[static_cast<std::size_t>(i)];
    const double pps = viewport.pixelsPerSample();
    const double origin = viewport.originSample;
    const auto clipAt = [&](const ClipSpan& span) {
        return span.midi ? Clip{state.midiClips.notes()[span.index]} : Clip{state.audioClips.notes()[span.index]};
    };
    // Every clip is at least 3 points wide; a damaged zoom or range finds them all.
    const double first = origin + fromX / pps - index.longest[static_cast<std::size_t>(i)] - 3.0 / pps;
    const double last = origin + toX / pps + 1.0 / pps;
    if (!(pps > 0.0) || !std::isfinite(first) || !std::isfinite(last)) {
        for (const ClipSpan& span : spans) clips.push_back(clipAt(span));
        return clips;
    }
    auto from = std::lower_bound(order.begin(), order.end(), first,
                                 [&](std::uint32_t k, double start) { return spans[k].start < start; });
    std::vector<std::uint32_t> found;
    for (auto it = from; it != order.end() && spans[*it].start <= last; ++it) found.push_back(*it);
    std::sort(found.begin(), found.end()); // back into list order, which is the drawing order
    clips.reserve(found.size());
    for (const std::uint32_t k : found) clips.push_back(clipAt(spans[k]));
    return clips;
}

// Stacks the rows directly below the main lane. laneBlockOffsets(), takesHeight() and this method
// must use the same row height, or the rows would run into the automation lane or the next track.
std::vector<ArrangementLayout::TakeRow> ArrangementLayout::takeRows(int i) const {
    std::vector<TakeRow> rows;
    const std::string* id = trackIDAt(i);
    if (!id) return rows;
    const auto found = takeLanes.find(*id);
    if (found == takeLanes.end()) return rows;
    const double first = top(i) + LaneMetrics::height(viewport, *id);
    rows.reserve(found->second.size());
    for (std::size_t k = 0; k < found->second.size(); ++k)
        rows.push_back({found->second[k], QRectF(0.0, first + LaneMetrics::takeLaneHeight * static_cast<double>(k),
                                                 bounds.width(), LaneMetrics::takeLaneHeight)});
    return rows;
}

double ArrangementLayout::takesHeight(int i) const noexcept {
    const std::string* id = trackIDAt(i);
    if (!id) return 0.0;
    const auto found = takeLanes.find(*id);
    return found == takeLanes.end() ? 0.0 : LaneMetrics::takeLaneHeight * static_cast<double>(found->second.size());
}

// The automation lane comes last in a block, below the main lane and the take rows, so its top
// needs both heights.
std::optional<QRectF> ArrangementLayout::automationRect(int i) const noexcept {
    const std::string* id = trackIDAt(i);
    if (!id || visibleAutomation.count(*id) == 0) return std::nullopt;
    return QRectF(0.0, top(i) + LaneMetrics::height(viewport, *id) + takesHeight(i), bounds.width(),
                  LaneMetrics::automationLaneHeight);
}

std::optional<QRectF> ArrangementLayout::automationRect(std::string_view owner) const noexcept {
    // The master lane belongs to no track: it starts where the last block ends and scrolls along
    // with the tracks.
    if (owner == masterID) {
        if (!showsMaster) return std::nullopt;
        return QRectF(0.0, tracksHeight + lanesTop - viewport.scrollY, bounds.width(),
                      LaneMetrics::automationLaneHeight);
    }
    const auto i = state.trackIndex(owner);
    if (!i) return std::nullopt;
    return automationRect(static_cast<int>(*i));
}

std::optional<ArrangementLayout::AutomationHit> ArrangementLayout::automationLane(QPointF p) const {
    // The master must be tested on its own, because its lane lies past tracksHeight, where
    // trackIndex() finds nothing.
    if (const auto master = automationRect(masterID); master && master->contains(p))
        return AutomationHit{std::string(masterID), *master};
    const auto i = trackIndex(p.y());
    if (!i) return std::nullopt;
    const auto rect = automationRect(*i);
    if (!rect || !rect->contains(p)) return std::nullopt;
    return AutomationHit{*trackIDAt(*i), *rect};
}

std::optional<ArrangementLayout::TakeHit> ArrangementLayout::takeLane(QPointF p) const {
    const auto i = trackIndex(p.y());
    if (!i) return std::nullopt;
    // QRectF::contains includes the border, so a point exactly between two rows belongs to both,
    // and walking downwards gives it to the upper one.
    for (const TakeRow& row : takeRows(*i))
        if (row.rect.contains(p)) return TakeHit{*i, row.lane, row.rect};
    return std::nullopt;
}

std::optional<ArrangementLayout::ClipHit> ArrangementLayout::hitClip(QPointF p) const {
    const auto i = trackIndex(p.y());
    if (!i) return std::nullopt;
    const QRectF lane = laneRect(*i);
    // laneRect() covers only the main lane, so a point in the same track's take rows or automation
    // lane ends here.
    if (!lane.contains(p)) return std::nullopt;
    // The clip rectangles of one track share their y span: only x decides.
    const double minY = lane.top() + 2.0, maxY = lane.top() + lane.height() - 2.0;
    if (p.y() < minY || p.y() > maxY) return std::nullopt;
    const double pps = viewport.pixelsPerSample();
    const double origin = viewport.originSample;
    const auto& spans = clipIndex(state).byTrack[static_cast<std::size_t>(*i)];
    // Walks backwards because later clips are drawn over earlier ones: where clips overlap, the
    // topmost wins, and a MIDI clip wins over an audio clip.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        // The same x and width as clipRect(), including the 3 point minimum, worked out from the
        // span so that no Clip is built for those the point misses. Change both together, or clips
        // would be hit where they are not drawn.
        const double x = (span->start - origin) * pps;
        const double width = std::max((span->end - origin) * pps - x, 3.0);
        if (p.x() < x || p.x() > x + width) continue;
        Clip clip = span->midi ? Clip{state.midiClips.notes()[span->index]} : Clip{state.audioClips.notes()[span->index]};
        const QRectF r = clipRect(clip, *i);
        if (!r.contains(p)) continue;
        ClipHit::Zone zone = ClipHit::Zone::body;
        bool onHandle = false;
        // Narrower clips get no repeat handle, which leaves their few points to the body and the
        // edges.
        if (r.width() >= 30.0 && r.height() >= 28.0) {
            const double side = std::min(r.height() * 0.35, 14.0);
            const QRectF handle(r.right() - side - 1.0, r.bottom() - side - 1.0, side, side);
            // The target is 2 points larger on each side than the handle, so a 14 point handle can
            // be grabbed over 18 points, as far as the clip itself reaches.
            onHandle = handle.adjusted(-2.0, -2.0, 2.0, 2.0).contains(p);
        }
        // Decided before the edges, because the handle overlaps the right edge zone in the bottom
        // corner.
        if (onHandle) {
            zone = ClipHit::Zone::repeatHandle;
        } else {
            // At most a quarter of the width per side, so at least half remains for the body: a
            // clip 20 points wide has edges of 5, one of 100 has edges of 8.
            const double edge = std::min(r.width() * 0.25, 8.0);
            if (p.x() < r.left() + edge) zone = ClipHit::Zone::leftEdge;
            else if (p.x() > r.right() - edge) zone = ClipHit::Zone::rightEdge;
        }
        return ClipHit{std::move(clip), *i, r, zone};
    }
    return std::nullopt;
}

// A block owns its top border but not its bottom one, so a y exactly on a boundary belongs to the
// lower track. The result covers the whole block, take rows and automation included. The negated
// comparisons also turn NaN away.
std::optional<int> ArrangementLayout::trackIndex(double y) const noexcept {
    if (!(y >= lanesTop)) return std::nullopt;
    const double v = y - lanesTop + viewport.scrollY;
    if (!(v >= 0.0 && v < tracksHeight)) return std::nullopt;
    const auto at = std::upper_bound(offsets.begin(), offsets.end(), v);
    const int i = static_cast<int>(at - offsets.begin()) - 1;
    return std::min(i, trackCount() - 1);
}

int ArrangementLayout::rawTrackIndex(double y) const noexcept {
    const double v = y - lanesTop + viewport.scrollY;
    if (!std::isfinite(v)) return 0;
    const double h = LaneMetrics::defaultHeight(viewport); // never 0, never NaN
    // Rounding down, not towards zero, gives -1 to the first default height above the lanes; a
    // cast alone would give 0, the index of the first track.
    if (v < 0.0) return toIndex(std::floor(v / h));
    // While scrolled, a y over the ruler can land in this range although trackIndex() rejects it;
    // it then counts as index 0.
    if (v < tracksHeight) return trackIndex(y).value_or(0);
    // The first default height below the last block gives trackCount(), the next one trackCount()
    // + 1. With no tracks, counting starts here at 0.
    return trackCount() + toIndex(std::floor((v - tracksHeight) / h));
}

// Chooses one tick step from the zoom, then walks it across the canvas and sorts each tick into
// bar, beat or division. The choice uses the tempo of the first segment only, while each line's x
// comes from the clock and so follows later tempo changes.
std::vector<ArrangementLayout::GridLine> ArrangementLayout::gridLines() const {
    std::vector<GridLine> lines;
    const MusicalClock& clock = state.clock;
    const double pps = viewport.pixelsPerSample();
    const double samplesPerTick = clock.segments().empty()
                                      ? 2'880'000.0 / (clock.tempo() * 960.0)
                                      : clock.segments().front().samplesPerTick;
    const double ppt = pps * samplesPerTick;
    // Rejects a zero, negative or non-finite zoom before it is used as a divisor and in the stride
    // loop.
    if (!(ppt > 0.0) || !std::isfinite(ppt)) return lines;
    const double origin = viewport.originSample;
    const double right = origin + bounds.width() / pps;
    // Sample positions past about 2^62 frames (millions of years) come only from damaged numbers.
    constexpr double limit = 4.0e18;
    if (!std::isfinite(origin) || !std::isfinite(right) || std::abs(origin) > limit || std::abs(right) > limit)
        return lines;
    // llround has no defined result for values outside the 64-bit range, so the limit check has to
    // come first.
    const std::int64_t first = clock.ticksForSamples(std::llround(origin));
    const std::int64_t last = clock.ticksForSamples(std::llround(right));
    // A numerator or denominator below 1 counts as 1, which avoids dividing by zero here.
    const std::int64_t ticksPerBeat = MusicalClock::ticksPerWhole / std::max(clock.denominator(), 1);
    const std::int64_t ticksPerBar = std::max(clock.numerator(), 1) * ticksPerBeat;
    std::int64_t stride = 1;
    // Doubles the distance between numbered bars until it reaches 56 points. Bars 10 points wide
    // go through 20 and 40 to 80, a stride of 8, so bars 1, 9 and 17 are numbered. The cap ends
    // the loop at extreme zooms.
    while (ppt * static_cast<double>(ticksPerBar) * static_cast<double>(stride) < 56.0 && stride < (std::int64_t{1} << 40))
        stride *= 2;
    const bool beatsShown = ppt * static_cast<double>(ticksPerBeat) >= 12.0;
    std::int64_t step = ticksPerBar * stride;
    if (ppt * 240.0 >= 12.0) step = 240;
    else if (beatsShown) step = ticksPerBeat;
    // Rounds down to a multiple of the step, so the first line may lie just left of the canvas:
    // tick 1000 with step 240 starts at 960. No line is placed before tick 0.
    const std::int64_t start = std::max<std::int64_t>((first / step) * step, 0);
    if (start > last + 1) return lines;
    for (std::int64_t t = start; t <= last + 1; t += step) {
        const double x = (static_cast<double>(clock.samplesForTicks(t)) - origin) * pps;
        if (t % ticksPerBar == 0) {
            const std::int64_t b = t / ticksPerBar;
            // With beats 12 points wide and four to a bar, a bar takes 48 points and the stride is
            // 2: bars 1 and 3 get numbers, while the line of bar 2 is drawn as a plain beat.
            if (b % stride == 0) lines.push_back({x, GridLine::Weight::bar, b + 1});
            else if (beatsShown) lines.push_back({x, GridLine::Weight::beat, std::nullopt});
        } else if (t % ticksPerBeat == 0) {
            lines.push_back({x, GridLine::Weight::beat, std::nullopt});
        } else {
            lines.push_back({x, GridLine::Weight::division, std::nullopt});
        }
    }
    return lines;
}

} // namespace quorl::studio
