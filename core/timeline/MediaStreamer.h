#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/timeline/PlaybackPlan.h"
#include "core/timeline/StreamedSamples.h"

namespace quorl::timeline {

class AssetStore;
class Renderer;

// Keeps streamed media resident ahead of every clip that is about to play, and gives back
// what nothing plays soon. Its thread follows the renderer's playhead through the plan's
// clips: for each clip sounding within the read-ahead from the playhead (and from the last
// places the playhead jumped to, such as a loop's start), the windows its frames come from
// are read and made resident; every other window is taken back. Each playing clip so holds
// at most the read-ahead and two windows of its media, however long the song (and, while an
// export plays, its longer read-ahead and one more behind the playhead: their pages go back a
// run at a time).
class MediaStreamer {
public:
    // Frames read ahead of the playhead: two seconds.
    static constexpr std::uint64_t kAheadFrames = 96000;
    // Frames read ahead while a reader that may wait plays (an export): eight seconds. It
    // renders hundreds of times faster than real time, so two seconds last it a few
    // milliseconds, less than a round can take on a busy machine, and its blocks then brought
    // in a tenth of the song themselves, a fault for every few pages.
    static constexpr std::uint64_t kExportAheadFrames = 4 * kAheadFrames;
    // Places the playhead jumped to that stay ready (loop starts, seeks back).
    static constexpr std::size_t kAnchors = 4;
    // Threads beside the streaming thread that bring pages in whenever a round has more than
    // one run to bring in. While a reader that may wait plays: mapping a page in costs about
    // what rendering it does, so an export outran one streaming thread and its render threads
    // took the faults themselves. At the device's pace: a plan's first round, a seek or a
    // loop's start brings in the read-ahead of every track at once while the control thread
    // waits, and from a cold disk one thread reading them one after another kept a 64-track
    // song from starting for a quarter of a second. They wait, idle, at every other time.
    static constexpr std::size_t kHelpers = 2;

    MediaStreamer(const AssetStore& assets, const Renderer& renderer) noexcept;
    // Stops the thread.
    ~MediaStreamer();
    MediaStreamer(const MediaStreamer&) = delete;
    MediaStreamer& operator=(const MediaStreamer&) = delete;

    // [control-thread] The plan about to be published: its media at the playhead is made
    // resident before this returns, so the audio thread finds it when it takes the plan.
    void setPlan(std::shared_ptr<const PlaybackPlan> plan);
    // [control-thread] The playhead is about to jump to `frame` (a seek, a loop's start): its
    // media is made resident before this returns and kept ready while the anchor stays.
    void anticipate(std::uint64_t frame);
    // [control-thread] Keeps all of these samples resident for as long as the streamer lives
    // (a sampler reads its zones anywhere, at any time, on the audio thread).
    void holdWhole(std::shared_ptr<const StreamedSamples> samples);
    // [control-thread] Starts the thread (once; later calls do nothing). False when it could
    // not start: `step` must then be called by the caller.
    bool start() noexcept;
    // [any-thread] One round at the renderer's playhead, on the calling thread.
    void step();
    // [any-thread] One round as if the playhead were at `position`.
    void stepAt(std::uint64_t position);

private:
    struct Need {
        const StreamedSamples* samples;
        std::uint64_t window;
        bool operator<(const Need& o) const noexcept {
            return samples != o.samples ? std::less<const StreamedSamples*>()(samples, o.samples) : window < o.window;
        }
        bool operator==(const Need&) const = default;
    };
    // Windows [window, window + count) of one source, to be made resident.
    struct Run {
        const StreamedSamples* samples;
        std::uint64_t window;
        std::uint64_t count;
    };
    void run();
    void help();
    // Makes the runs resident (locked unless `waits`), shared with the helpers.
    void makeRunsResident(const std::vector<Run>& runs, bool waits);
    void round(std::uint64_t position);
    void addSpan(const PlaybackPlan& plan, std::uint64_t from, std::uint64_t to, std::vector<Need>& needs) const;

    const AssetStore& assets_;
    const Renderer& renderer_;
    std::mutex mutex_;  // the plan, anchors and held list; never taken by the audio thread
    std::condition_variable wake_;
    std::shared_ptr<const PlaybackPlan> plan_;
    std::shared_ptr<const PlaybackPlan> previous_;
    std::array<std::uint64_t, kAnchors> anchors_{};
    std::size_t anchorCount_ = 0;
    std::size_t nextAnchor_ = 0;
    std::uint64_t lastPosition_ = 0;
    std::uint64_t rounds_ = 0;  // also under roundMutex_
    std::uint64_t previousRounds_ = 0;  // rounds since the plan before the current one went
    std::vector<std::shared_ptr<const StreamedSamples>> held_;
    std::mutex roundMutex_;  // one round at a time
    // Every streamed source met in a plan: what the rounds may give back (under roundMutex_).
    std::vector<std::shared_ptr<const StreamedSamples>> known_;
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;

    // The runs a round shares with the helpers: taken one at a time by the next index; the
    // round waits until every helper has left them.
    std::mutex helpMutex_;
    std::condition_variable helpWake_;
    std::condition_variable helpDone_;
    const std::vector<Run>* helpRuns_ = nullptr;  // under helpMutex_
    bool helpLocks_ = false;                       // under helpMutex_: the runs' pages are locked
    std::uint64_t helpBatch_ = 0;                  // under helpMutex_: batches handed out
    std::size_t helpersBusy_ = 0;                  // under helpMutex_
    bool helpStopping_ = false;                    // under helpMutex_
    std::atomic<std::size_t> helpNext_{0};
    std::atomic<std::size_t> helpersStarted_{0};
    std::array<std::thread, kHelpers> helpers_;
};

} // namespace quorl::timeline
