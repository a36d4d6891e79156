/*
 * Answers how far a waveform swings within a screen column, and turns drawn columns into closed
 * outlines. A pyramid is built from the engine's overview by repeated 4:1 reduction; a request
 * finer than the overview goes to chunks fetched through the detail function, a coarser one to the
 * level that fits the zoom. The cache hands out shared pyramids and wires their detail function to
 * the engine, guarded by its expiring token. Reading a peak can fetch and drop chunks, so it
 * changes the pyramid.
 */
#include "studio/model/project/Waveform.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// Extremes are kept rather than averaged, so a one-sample spike survives reduction to the coarser
// levels.
void fold(WavePeak& into, const WavePeak& p) noexcept {
    into.low = std::min(into.low, p.low);
    into.high = std::max(into.high, p.high);
}

} // namespace

// A base of 1000 points gives levels of 1000, 250 and 63. An empty base still makes one empty
// level, so there is always a first level to read. The frame count is raised to at least 1 because
// peak() divides by it.
WaveformPyramid::WaveformPyramid(std::vector<WavePeak> base, int baseFrames) : baseFrames_(std::max(baseFrames, 1)) {
    levels_.push_back(std::move(base));
    while (levels_.back().size() > coarsestPoints) {
        // This reference points into levels_ and may dangle after the push_back below, so the next
        // level is finished first.
        const std::vector<WavePeak>& last = levels_.back();
        std::vector<WavePeak> next;
        next.reserve((last.size() + reduction - 1) / reduction);
        for (std::size_t i = 0; i < last.size(); i += reduction) {
            WavePeak p = last[i];
            for (std::size_t j = i + 1; j < std::min(i + reduction, last.size()); ++j) fold(p, last[j]);
            next.push_back(p);
        }
        levels_.push_back(std::move(next));
    }
}

std::optional<WavePeak> WaveformPyramid::peak(std::int64_t from, std::int64_t to, double framesPerPixel) {
    // A zoom that is not a number reads the coarsest level rather than the engine.
    if (std::isnan(framesPerPixel)) framesPerPixel = INFINITY;
    if (detail_ && framesPerPixel < baseFrames_) {
        const double whole = std::trunc(std::max(framesPerPixel, 0.0));
        // Picks the largest power of 4 that is no more than the frames per pixel and below the
        // overview's resolution: 20 frames per pixel over a base of 256 gives 16.
        std::int64_t f = 1;
        while (!(static_cast<double>(4 * f) > whole || 4 * f >= baseFrames_)) f *= 4;
        const std::int64_t i0 = std::max<std::int64_t>(from / f, 0);
        // `to` is exclusive, so the last frame is to - 1: with f 16, a range ending at 112 stops
        // at point 6 instead of touching point 7.
        const std::int64_t i1 = (to - 1) / f;
        std::optional<WavePeak> first = detailPoint(i0, static_cast<int>(f));
        if (!first || i0 >= i1) return first;
        for (std::int64_t i = i0 + 1; i <= i1; ++i) {
            const std::optional<WavePeak> p = detailPoint(i, static_cast<int>(f));
            // A gap after the first point ends the column with what was gathered; a missing first
            // point gives none, without falling back to the overview.
            if (!p) break;
            fold(*first, *p);
        }
        return first;
    }
    std::size_t level = 0;
    double c = baseFrames_;
    // With a base of 256, 5000 frames per pixel climbs to points of 1024 and then 4096 frames, if
    // those levels exist; infinity climbs to the last one.
    while (level + 1 < levels_.size() && framesPerPixel >= 4 * c) {
        ++level;
        c *= 4;
    }
    const std::vector<WavePeak>& points = levels_[level];
    if (points.empty()) return std::nullopt;
    const auto size = static_cast<std::int64_t>(c);
    std::int64_t i0 = from / size;
    if (i0 >= static_cast<std::int64_t>(points.size())) return std::nullopt;
    i0 = std::max<std::int64_t>(i0, 0);
    // Held between i0 and the last point, so an empty range still yields one point and a range
    // past the end is cut short.
    const std::int64_t i1 = std::min(std::max(i0, (to - 1) / size), static_cast<std::int64_t>(points.size()) - 1);
    WavePeak p = points[static_cast<std::size_t>(i0)];
    for (std::int64_t i = i0 + 1; i <= i1; ++i) fold(p, points[static_cast<std::size_t>(i)]);
    return p;
}

std::optional<WavePeak> WaveformPyramid::detailPoint(std::int64_t index, int framesPerPoint) {
    const ChunkKey key{framesPerPoint, index / chunkPoints};
    const std::int64_t offset = index % chunkPoints;
    auto it = chunks_.find(key);
    if (it == chunks_.end()) {
        if (!detail_) return std::nullopt;
        // Point 5000 lies in chunk 2 at offset 904; at 16 frames per point that chunk starts at
        // frame 65536. An empty answer is stored too, and is not asked for again while the chunk
        // is kept.
        it = chunks_.emplace(key, detail_(key.index * chunkPoints * framesPerPoint, framesPerPoint, chunkPoints)).first;
        chunkOrder_.push_back(key);
        // First in, first out: a hit does not move a chunk, so the oldest fetch goes first.
        if (chunkOrder_.size() > maxChunks) {
            chunks_.erase(chunkOrder_.front());
            chunkOrder_.pop_front();
            it = chunks_.find(key);
        }
    }
    const std::vector<WavePeak>& chunk = it->second;
    if (offset < 0 || offset >= static_cast<std::int64_t>(chunk.size())) return std::nullopt;
    return chunk[static_cast<std::size_t>(offset)];
}

std::shared_ptr<WaveformPyramid> WaveformCache::pyramid(const std::string& sourceID, const WaveformEngine& engine) {
    if (document_ != engine.document) {
        pyramids_.clear();
        document_ = engine.document;
    }
    if (auto it = pyramids_.find(sourceID); it != pyramids_.end()) return it->second;
    auto made = std::make_shared<WaveformPyramid>(engine.waveform ? engine.waveform(sourceID) : std::vector<WavePeak>{},
                                                  engine.framesPerPoint);
    // Captures copies and a weak token, not the cache, so a pyramid still held by a caller can
    // outlive both cache and engine.
    made->setDetail([alive = engine.alive, peaks = engine.peaks, sourceID](std::int64_t start, int framesPerPoint,
                                                                           int count) -> std::vector<WavePeak> {
        // Holding the locked token keeps it from expiring until the read returns.
        const auto engineHeld = alive.lock();
        if (!engineHeld || !peaks) return {};
        return peaks(sourceID, start, framesPerPoint, count);
    });
    // An empty overview is handed out but not kept, so the next call asks the engine again.
    if (!made->levels().front().empty()) pyramids_.emplace(sourceID, made);
    return made;
}

Polyline WaveformTrace::path(double thickness) const {
    Polyline out;
    for (const std::vector<Column>& run : runs) {
        if (run.empty()) continue;
        std::vector<Column> cols = run;
        for (Column& c : cols) {
            // Thin columns grow evenly about their middle: 10 to 10.4 at thickness 1 becomes 9.7
            // to 10.7.
            const double shortfall = thickness - (c.bottom - c.top);
            if (shortfall > 0) {
                c.top -= shortfall / 2;
                c.bottom += shortfall / 2;
            }
        }
        std::vector<Polyline::Point> outline;
        outline.reserve(cols.size() * 2 + 4);
        // The outline runs along the tops to the right and back along the bottoms. The half unit
        // at either end gives a single column a width of 1 instead of none.
        outline.push_back({cols.front().x - 0.5, cols.front().top});
        for (const Column& c : cols) outline.push_back({c.x, c.top});
        outline.push_back({cols.back().x + 0.5, cols.back().top});
        outline.push_back({cols.back().x + 0.5, cols.back().bottom});
        for (auto it = cols.rbegin(); it != cols.rend(); ++it) outline.push_back({it->x, it->bottom});
        outline.push_back({cols.front().x - 0.5, cols.front().bottom});
        out.outlines.push_back(std::move(outline));
    }
    return out;
}

} // namespace quorl::studio
