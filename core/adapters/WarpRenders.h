#pragma once

// The background renders of warped, reversed, transposed and pitch-edited clips, and the
// pitch analyses of sources for the pitch editor.
//
// Such a clip cannot play straight from its asset: the clip timeline plays a rendered
// copy. For every clip that needs one, a text key captures everything the rendered audio
// depends on; missing keys are rendered on the render worker, kept in the disk cache,
// installed as numbered assets of the asset store and released once the audio thread can
// no longer be playing them. A second worker makes pitch analyses on request.
//
// Threads: every public member runs on the control thread, one call at a time; the two
// workers are private. The render lock guards the job queue, the finished list, the id of
// the clip being rendered, the stop flag, the cache folder and budget and the test hooks;
// the analysis lock guards the analysis queue and its pending set. No code holds both.
// `entries_`, `retired_` and `generation` belong to the control thread and are not locked.
// The render worker never touches the project state: a job carries copies of what it needs.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/domain/ProjectState.h"
#include "core/pitch/analysis/AnalysisCache.h"
#include "core/pitch/analysis/PitchAnalysis.h"
#include "core/pitch/edit/NoteEdit.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/AudioAsset.h"

namespace quorl::adapters {

// The decoded audio of one asset as the renders read it. `samples` null: the asset is not
// loaded. `fingerprint` names the content (see sourceFingerprint); without one the disk
// cache is not used for the asset, since its files must never be found by a project id.
struct WarpSource {
    const timeline::AudioAsset* samples = nullptr;
    std::optional<std::uint64_t> fingerprint;
};

// Maps an asset id of the project to its decoded audio.
using WarpSourceLookup = std::function<WarpSource(const foundation::EntityId& assetId)>;

class WarpRenders {
public:
    static constexpr std::size_t kAnalysisCapacity = 12;

    // Per clip that needed a render at the last prepare. The render is current when
    // `installed` equals `requested`; otherwise the clip is pending.
    struct Entry {
        std::string requested;
        std::string installed;
        std::uint32_t asset = 0;   // store number of the installed render; 0 none
        std::uint64_t start = 0;   // clip start the installed render was made for
    };

    // Everything one render needs, copied from the state.
    struct Job {
        std::string regionId;
        std::string key;
        // The key without the asset id, and the source's fingerprint: what the disk cache
        // files the render under. No fingerprint: the disk cache is skipped.
        std::string contentKey;
        std::optional<std::uint64_t> fingerprint;
        const timeline::AudioAsset* source = nullptr;
        domain::MusicalClock clock;
        std::vector<domain::WarpMarker> warpMarkers;
        std::int64_t origin = 0;   // start - sourceOffset: where marker ticks count from
        std::uint64_t start = 0;
        std::uint64_t length = 0;  // frames to render
        std::uint64_t sourceOffset = 0;
        bool reversed = false;
        double transpose = 0.0;
        bool looped = false;
        std::uint8_t stretchMode = 0;
        bool keepFormants = false;
        std::vector<pitch::NoteEdit> notes;
        pitch::AnalysisCache* analysisCache = nullptr;
    };

    struct Finished {
        std::string regionId;
        std::string key;
        std::uint64_t start = 0;
        timeline::AudioAsset asset;
    };

    // Test seams: called on the worker, outside every lock, when a job or an analysis is
    // taken (before any rendering or cache access), so a test can hold a worker at a known
    // point. The render hook gets the job and the cancel flag the job's render polls.
    using JobHook = std::function<void(const Job& job, const std::atomic<bool>& cancel)>;
    using AnalysisHook = std::function<void(const timeline::AudioAsset* asset)>;

    // Starts both workers; nothing renders until the first prepare. No disk cache.
    WarpRenders(timeline::AssetStore& store, double sampleRate);
    // Stops and joins the analysis worker, then the render worker (cancelling a running
    // render), then releases every installed and retired render from the store.
    ~WarpRenders();
    WarpRenders(const WarpRenders&) = delete;
    WarpRenders& operator=(const WarpRenders&) = delete;

    // [control-thread] Queues the renders `state` needs and is missing, drops entries of
    // clips that no longer need one (retiring their renders at `generation`) and returns,
    // per clip id, the render asset to play: the current render, or a stale one while the
    // clip has not moved.
    std::map<std::string, std::uint32_t> prepare(const domain::ProjectState& state, const WarpSourceLookup& lookup);
    // [control-thread] Installs finished renders that are still wanted; true when any was.
    bool collect();
    // [control-thread] Clips whose render is not current.
    std::size_t pending() const;
    // [control-thread] True when the clip has an entry whose render is not current.
    bool rendering(std::string_view clipId) const;
    // [control-thread] Releases the retired renders of generations up to `upTo` (all of
    // them when `all`); the audio thread must no longer play any plan older than `upTo`.
    void reclaim(std::uint64_t upTo, bool all);
    // [control-thread] Renders every outstanding clip on the calling thread and installs
    // it; true when every install succeeded.
    bool finishAll(const domain::ProjectState& state, const WarpSourceLookup& lookup);
    // [control-thread] 2 when `cache` holds the asset's analysis, 1 when it is queued or
    // being analysed, 0 when it was queued now (or `asset` is null). The asset must stay
    // alive and unchanged while it may be analysed or cached.
    int requestAnalysis(const timeline::AudioAsset* asset);
    // [control-thread] Sets the disk cache folder (empty: none) and its budget in bytes.
    // The folder is created (errors ignored) when the first render after this needs it.
    // The worker uses them from its next job.
    void setCacheDirectory(const std::filesystem::path& folder, std::uint64_t bytes);

    // [control-thread] The render key of a clip under a clock.
    static std::string keyFor(const domain::AudioRegion& region, const domain::MusicalClock& clock);
    // [any-thread] The pitch analysis of the asset's mono mix (60 to 1200 Hz, 5 ms hop),
    // through `cache` when given.
    static std::shared_ptr<const pitch::PitchAnalysis> analysisOf(const timeline::AudioAsset& asset, double sampleRate,
                                                                  pitch::AnalysisCache* cache,
                                                                  const std::atomic<bool>* cancel);
    // [any-thread] Renders one job at `sampleRate`; empty without a source or length.
    static timeline::AudioAsset renderJob(const Job& job, double sampleRate, const std::atomic<bool>* cancel);
    // [control-thread] The jobs of every clip of `state` that needs a render, in clip order.
    // Finds those clips by what changed since a clip list it saw lately (see `Known`).
    std::vector<Job> jobsFor(const domain::ProjectState& state, const WarpSourceLookup& lookup);
    // [control-thread] The clips whose fields jobsFor has read to tell whether they need a
    // render, counted over the handle's life: what an edit's look at the clips costs.
    std::uint64_t regionsRead() const noexcept { return regionsRead_; }

    // [control-thread] Test and benchmark helpers: block until the render worker has no job
    // queued or running, or the analysis worker none queued or running.
    void waitForRenders();
    void waitForAnalyses();
    // [control-thread] Installs the test seams (empty removes them).
    void setJobHook(JobHook hook);
    void setAnalysisHook(AnalysisHook hook);

    // [control-thread] The entry of a clip, or null; retired renders in order.
    const Entry* entryOf(std::string_view clipId) const;
    const std::vector<std::pair<std::uint32_t, std::uint64_t>>& retired() const noexcept { return retired_; }

    // The number of the timeline plan being prepared; tags retired renders. Set by the
    // engine interface before each prepare.
    std::uint64_t generation = 1;
    // Pitch analyses by asset, least recently used dropped first; read by the interface.
    pitch::AnalysisCache cache{kAnalysisCapacity};

private:
    void work();
    void analyseRequested();
    void retire(std::uint32_t asset);
    // [any-thread] Creates the cache folder before the first render looks in it: a handle
    // that never renders a warped clip leaves no folder behind.
    void makeCacheFolder();

    // A sealed clip list jobsFor saw, by its versions, and the places of its clips that
    // need a render, in rising order.
    struct Known {
        std::uint64_t version = 0;
        std::uint64_t shapeVersion = 0;
        std::vector<std::size_t> renderable;
    };
    // The places in `regions` of the clips that need a render, looked up from a list in
    // `known_` where one tells what changed, else by reading every clip.
    std::vector<std::size_t> renderablePlaces(const foundation::EntityList<domain::AudioRegion>& regions);

    timeline::AssetStore& store_;
    // The lists seen last, newest first: an edit changes the newest, an undo or a redo
    // returns to one of the others.
    static constexpr std::size_t kKnownLists = 4;
    std::vector<Known> known_;
    // The newest of them itself, a copy sharing every element, so that a later list of its
    // shape can be told apart from it by its elements' addresses. Only the newest: the
    // others' lists would often outlive every state that held them, and the edit that let
    // the last copy go would pay for releasing each of its chunks.
    foundation::EntityList<domain::AudioRegion> newest_;
    std::uint64_t regionsRead_ = 0;
    const double sampleRate_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> retired_;

    // Render lock and what it guards.
    mutable std::mutex renderMutex_;
    std::condition_variable renderWake_;
    std::condition_variable renderIdle_;
    std::deque<Job> jobs_;
    std::vector<Finished> finished_;
    std::string current_;
    bool busy_ = false;
    bool stopping_ = false;
    std::filesystem::path cacheDirectory_;
    bool cacheFolderMade_ = false;
    std::uint64_t cacheBudget_ = 4294967296u;
    JobHook jobHook_;
    // Polled by the stretch and pitch code; set under the lock, cleared under the lock.
    std::atomic<bool> cancel_{false};

    // Analysis lock and what it guards.
    std::mutex analysisMutex_;
    std::condition_variable analysisWake_;
    std::condition_variable analysisIdle_;
    std::deque<const timeline::AudioAsset*> analysisQueue_;
    std::set<const timeline::AudioAsset*> analysisPending_;
    AnalysisHook analysisHook_;
    std::atomic<bool> analysisStop_{false};

    // Started with the first job or analysis asked for (under the lock of its queue), so
    // a handle that never warps a clip starts no thread; declared last all the same.
    std::thread renderWorker_;
    std::thread analysisWorker_;
};

} // namespace quorl::adapters
