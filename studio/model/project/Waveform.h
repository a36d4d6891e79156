#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

struct WavePeak {
    float low = 0.0f;
    float high = 0.0f;
    friend bool operator==(const WavePeak&, const WavePeak&) = default;
};

// The lowest and highest sample of a source over any frame range at the resolution of one
// screen column: levels reduced 4:1 from the engine's overview down to at most 64 points,
// and finer detail fetched on demand in chunks of 2048 points, the last 96 kept.
class WaveformPyramid {
public:
    // (start frame, frames per point, count) to at most `count` points.
    using Detail = std::function<std::vector<WavePeak>(std::int64_t, int, int)>;

    static constexpr int reduction = 4;
    static constexpr std::size_t coarsestPoints = 64;
    static constexpr int chunkPoints = 2048;
    static constexpr std::size_t maxChunks = 96;

    WaveformPyramid(std::vector<WavePeak> base, int baseFrames);

    int baseFrames() const noexcept { return baseFrames_; }
    const std::vector<std::vector<WavePeak>>& levels() const noexcept { return levels_; }
    void setDetail(Detail detail) { detail_ = std::move(detail); }
    std::size_t chunkCount() const noexcept { return chunks_.size(); }

    // Frames from `from` up to `to` (exclusive); none where the range has no data.
    std::optional<WavePeak> peak(std::int64_t from, std::int64_t to, double framesPerPixel);

private:
    struct ChunkKey {
        int framesPerPoint = 0;
        std::int64_t index = 0;
        friend auto operator<=>(const ChunkKey&, const ChunkKey&) = default;
    };
    std::optional<WavePeak> detailPoint(std::int64_t index, int framesPerPoint);

    int baseFrames_ = 1;
    std::vector<std::vector<WavePeak>> levels_;
    Detail detail_;
    std::map<ChunkKey, std::vector<WavePeak>> chunks_;
    std::deque<ChunkKey> chunkOrder_;
};

// What the cache needs of the engine for one document: the overview of a source, its finer
// peaks, and a token that expires with the engine (so a pyramid never calls a gone engine).
struct WaveformEngine {
    std::uint64_t document = 0; // advanced by the session on every document swap
    int framesPerPoint = 256;
    std::function<std::vector<WavePeak>(const std::string& sourceID)> waveform;
    std::function<std::vector<WavePeak>(const std::string& sourceID, std::int64_t start, int framesPerPoint,
                                        int count)>
        peaks;
    std::weak_ptr<const void> alive;
};

// One pyramid per source id of the open document. Source ids restart in every project, so
// a new document starts an empty cache: it never reads another document's waveforms.
class WaveformCache {
public:
    std::shared_ptr<WaveformPyramid> pyramid(const std::string& sourceID, const WaveformEngine& engine);
    std::size_t size() const noexcept { return pyramids_.size(); }
    // Forgets every pyramid and the document they belonged to.
    void clear() noexcept {
        pyramids_.clear();
        document_.reset();
    }

private:
    std::optional<std::uint64_t> document_;
    std::map<std::string, std::shared_ptr<WaveformPyramid>> pyramids_;
};

// Closed outlines as plain points, for the views to turn into their own path type.
struct Polyline {
    struct Point {
        double x = 0.0;
        double y = 0.0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    std::vector<std::vector<Point>> outlines; // each closed back to its first point
};

// Runs of adjacent drawn columns (x, top, bottom), one outline per run.
struct WaveformTrace {
    struct Column {
        double x = 0.0;
        double top = 0.0;
        double bottom = 0.0;
    };
    std::vector<std::vector<Column>> runs;
    Polyline path(double thickness) const;
};

} // namespace quorl::studio
