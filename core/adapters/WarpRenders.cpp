/*
 * Renders clips that are warped, reversed, transposed or pitch-edited into assets of the store,
 * mostly on a worker thread. prepare compares each clip's key with its entry, queues what changed
 * and returns what can play now; the worker leaves results in finished_ until collect installs
 * them. entries_ and retired_ are used without a lock, so the calls that touch them belong on one
 * thread. renderMutex_ guards the job queue, the results and the cache settings, and
 * analysisMutex_ guards a second worker that fills the pitch analysis cache. Replaced assets wait
 * in retired_ until reclaim.
 */
#include "core/adapters/WarpRenders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <system_error>

#include "core/adapters/RenderCache.h"
#include "core/domain/TempoMap.h"
#include "core/domain/WarpMap.h"
#include "core/pitch/analysis/Analyse.h"
#include "core/pitch/analysis/AnalysisOptions.h"
#include "core/pitch/edit/EditCurve.h"
#include "core/pitch/edit/RenderShift.h"
#include "core/stretch/Render.h"

namespace quorl::adapters {

namespace {

// Seventeen significant digits tell any two different doubles apart, so a tiny edit still changes
// the key: 0.1 is written as 0.10000000000000001. The longest such text is well under 40
// characters.
void appendNumber(std::string& text, double value) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.17g", value);
    text += digits;
}

void appendNumber(std::string& text, std::uint64_t value) {
    text += std::to_string(value);
}

// Looping, the stretch mode and keepFormants do not count: on their own they ask for no render.
bool needsRender(const domain::AudioRegion& region) {
    return !region.warpMarkers.empty() || region.reversed || region.transpose != 0.0 || !region.pitchEdits.empty();
}

// The view owns nothing, so the asset must outlive it. A null right channel means mono.
stretch::Source viewOf(const timeline::AudioAsset& asset) {
    return stretch::Source{asset.leftSamples(), asset.stereo() ? asset.rightSamples() : nullptr, asset.frames()};
}

stretch::Source viewOf(const stretch::Rendered& rendered) {
    return stretch::Source{rendered.left.data(), rendered.right.empty() ? nullptr : rendered.right.data(),
                           rendered.left.size()};
}

} // namespace

WarpRenders::WarpRenders(timeline::AssetStore& store, double sampleRate)
    : store_(store), sampleRate_(sampleRate) {}

// Both workers must be joined before any member goes away, since they use the cache, the queues
// and the flags to their last step. Each stop flag is set under its worker's mutex, so a worker
// that has just checked its condition cannot fall asleep and miss the wake-up.
WarpRenders::~WarpRenders() {
    {
        std::lock_guard<std::mutex> lock(analysisMutex_);
        analysisStop_.store(true, std::memory_order_release);
    }
    analysisWake_.notify_all();
    if (analysisWorker_.joinable()) analysisWorker_.join();
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        stopping_ = true;
        // cancel_ shortens a render in progress, and stopping_ makes the worker drop its result
        // and return.
        cancel_.store(true, std::memory_order_release);
    }
    renderWake_.notify_all();
    if (renderWorker_.joinable()) renderWorker_.join();
    // An installed asset is either in an entry or in retired_, not in both, so these two loops
    // release it once. Asset 0 means nothing is installed yet.
    for (auto& [id, entry] : entries_)
        if (entry.asset != 0) store_.release(entry.asset);
    for (const auto& [asset, generation] : retired_) store_.release(asset);
}

// The key must hold each region and clock field that shapes the render; one left out would let an
// outdated render pass as current. Asset a7 at start 0 with length 48000, reversed, offset 0, no
// markers, transpose 0, mode 0 and tempo 120 gives "a7|0|48000|0|r1|t0|l0|m0|@120". The asset id
// has to come first, because jobsFor cuts it off by its length. Start is included, so a moved clip
// gets a new key.
std::string WarpRenders::keyFor(const domain::AudioRegion& region, const domain::MusicalClock& clock) {
    std::string key(region.assetId.value());
    key += '|';
    appendNumber(key, region.start);
    key += '|';
    appendNumber(key, region.length);
    key += '|';
    appendNumber(key, region.sourceOffset);
    for (const domain::WarpMarker& marker : region.warpMarkers) {
        key += '|';
        appendNumber(key, marker.sourceFrame);
        key += ':';
        appendNumber(key, marker.tick);
    }
    key += region.reversed ? "|r1" : "|r0";
    key += "|t";
    appendNumber(key, region.transpose);
    key += region.looped ? "|l1" : "|l0";
    key += "|m";
    appendNumber(key, static_cast<std::uint64_t>(region.stretchMode));
    if (region.keepFormants) key += 'f';
    for (const domain::PitchEdit& edit : region.pitchEdits) {
        key += "|p";
        appendNumber(key, edit.start);
        key += ':';
        appendNumber(key, edit.end);
        key += ':';
        appendNumber(key, edit.centre);
        key += ':';
        appendNumber(key, edit.shift);
        key += ':';
        appendNumber(key, edit.straighten);
        key += ':';
        appendNumber(key, edit.vibrato);
        key += ':';
        appendNumber(key, edit.transition);
    }
    // The tempo goes into the key of clips without markers too, so a tempo edit gives them a new
    // key as well.
    key += "|@";
    appendNumber(key, clock.tempo);
    for (const domain::TempoChange& change : clock.tempoChanges) {
        key += ',';
        appendNumber(key, change.tick);
        key += ':';
        appendNumber(key, change.tempo);
        if (change.ramp) key += 'r';
    }
    return key;
}

// Returns, in ascending order, the places of the regions that need a render and lie in take lane
// 0. It tries the cheapest way first: a list version already known, then a known list with a few
// changed places, then the newest list compared element by element, and a full read last. known_
// is ordered by latest use, and newest_ must be the list that known_.front() describes.
std::vector<std::size_t> WarpRenders::renderablePlaces(const foundation::EntityList<domain::AudioRegion>& regions) {
    const auto wanted = [&](std::size_t i) {
        // Counts the regions whose fields were really looked at, which shows how much the
        // shortcuts save.
        ++regionsRead_;
        const domain::AudioRegion& region = regions[i];
        return needsRender(region) && region.takeLane == 0;
    };
    const auto readAll = [&] {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < regions.size(); ++i)
            if (wanted(i)) all.push_back(i);
        return all;
    };
    // A list never sealed may change under the same look: nothing is kept of it.
    const std::uint64_t version = regions.version();
    if (version == 0) return readAll();
    const auto same =
        std::find_if(known_.begin(), known_.end(), [&](const Known& known) { return known.version == version; });
    if (same != known_.end()) {
        // Copied before the rotate, which puts another element where same points.
        std::vector<std::size_t> places = same->renderable;
        if (same != known_.begin()) {
            // newest_ moves along with the front entry; otherwise the element comparison below
            // would pair one list's places with another list's regions.
            std::rotate(known_.begin(), same, same + 1);
            newest_ = regions;
        }
        return places;
    }
    // A kept list this one is a few changed places away from, or else the newest when it
    // has this one's shape; what it shares with that one is known already.
    const auto base = std::find_if(known_.begin(), known_.end(), [&](const Known& known) {
        return regions.changedSince() != 0 && known.version == regions.changedSince();
    });
    const bool shaped = !known_.empty() && regions.shapeVersion() != 0 &&
                        known_.front().shapeVersion == regions.shapeVersion() && newest_.size() == regions.size();
    std::vector<std::size_t> places;
    if (base != known_.end()) {
        const std::span<const std::uint32_t> changed = regions.changedAt();
        // Drops the changed places, then puts back those that qualify now. With places 1, 4, 7 and
        // changes at 4 and 5, the erase leaves 1 and 7; if only 5 qualifies, the result is 1, 5,
        // 7. The changed places must be sorted for the binary search.
        places = base->renderable;
        std::erase_if(places, [&](std::size_t i) { return std::binary_search(changed.begin(), changed.end(), i); });
        for (const std::uint32_t i : changed)
            if (wanted(i)) places.insert(std::upper_bound(places.begin(), places.end(), i), i);
    } else if (shaped) {
        // Same ids in the same places: an element in the same box is the same clip. Read
        // through a const view: a write access would give the kept list boxes of its own.
        const foundation::EntityList<domain::AudioRegion>& newest = newest_;
        // Both the old places and i ascend, so one iterator moving forward answers whether i was
        // renderable before, without a search.
        auto old = known_.front().renderable.begin();
        const auto oldEnd = known_.front().renderable.end();
        for (std::size_t i = 0; i < regions.size(); ++i) {
            while (old != oldEnd && *old < i) ++old;
            const bool was = old != oldEnd && *old == i;
            if (&regions[i] == &newest[i] ? was : wanted(i)) places.push_back(i);
        }
    } else {
        places = readAll();
    }
    // The entry unused for longest makes room first, so known_ stays within kKnownLists. places is
    // a copy, so the base it came from may be the one removed.
    if (known_.size() == kKnownLists) known_.pop_back();
    known_.insert(known_.begin(), Known{version, regions.shapeVersion(), places});
    newest_ = regions;
    return places;
}

// Builds a job for each renderable clip that has a live track, a source and a length above zero. A
// clip skipped here is missing from the result, and prepare then drops its entry, which is how
// freezing a track retires its renders. A job carries its own copy of the clock, markers and
// edits, so the worker does not read the project state.
std::vector<WarpRenders::Job> WarpRenders::jobsFor(const domain::ProjectState& state, const WarpSourceLookup& lookup) {
    std::vector<Job> jobs;
    // Built for the first looped clip with markers and shared by the later ones; other projects do
    // not pay for it.
    std::optional<domain::TempoMap> tempo;
    for (const std::size_t place : renderablePlaces(state.regions)) {
        const domain::AudioRegion& region = state.regions[place];
        const domain::Track* track = state.tracks.find(region.trackId);
        if (track == nullptr || track->frozen) continue;
        const WarpSource source = lookup(region.assetId);
        if (source.samples == nullptr) continue;

        std::uint64_t length = region.length;
        if (region.looped) {
            // One pass of the source; the timeline repeats it.
            const std::uint64_t frames = source.samples->frames();
            if (region.warpMarkers.empty()) {
                if (region.sourceOffset >= frames) continue;
                // A source of 96000 frames with offset 24000 gives a pass of 72000 frames,
                // whatever the region's own length is.
                length = frames - region.sourceOffset;
            } else {
                if (!tempo) tempo.emplace(state.clock, sampleRate_);
                // The timeline position where source frame 0 would lie: start 48000 with offset
                // 12000 gives 36000. It can be negative, hence the signed arithmetic in doubles.
                const double origin = static_cast<double>(region.start) - static_cast<double>(region.sourceOffset);
                const double ticks =
                    tempo->ticksAt(origin) + domain::warpTickAt(region.warpMarkers, static_cast<double>(frames));
                // The source's last frame is taken through the markers to a tick and through the
                // tempo map back to a timeline frame. The pass runs from the clip's start to
                // there; an end at or before the start gives 0 and the clip is skipped.
                const double end = tempo->samplesAtTicks(ticks);
                const double start = static_cast<double>(region.start);
                length = end > start ? static_cast<std::uint64_t>(std::round(end - start)) : 0;
            }
        }
        if (length == 0) continue;

        Job job;
        job.regionId = std::string(region.id.value());
        job.key = keyFor(region, state.clock);
        // The key without the asset id. The disk cache is asked with this and the source's
        // fingerprint, so a changed project id alone does not matter to it.
        job.contentKey = job.key.substr(region.assetId.value().size());
        job.fingerprint = source.fingerprint;
        job.source = source.samples;
        job.clock = state.clock;
        job.warpMarkers = region.warpMarkers;
        // Both sides are made signed before subtracting: start 1000 with offset 5000 must give
        // -4000, where unsigned numbers would wrap.
        job.origin = static_cast<std::int64_t>(region.start) - static_cast<std::int64_t>(region.sourceOffset);
        job.start = region.start;
        job.length = length;
        job.sourceOffset = region.sourceOffset;
        job.reversed = region.reversed;
        job.transpose = region.transpose;
        job.looped = region.looped;
        job.stretchMode = region.stretchMode;
        job.keepFormants = region.keepFormants;
        job.notes.reserve(region.pitchEdits.size());
        for (const domain::PitchEdit& edit : region.pitchEdits) job.notes.push_back(pitch::toNoteEdit(edit));
        job.analysisCache = &cache;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Returns the asset to play for each clip that has one, and queues the clips whose key is new. The
// entries are settled first, without the lock, which is then held only to edit the queue.
std::map<std::string, std::uint32_t> WarpRenders::prepare(const domain::ProjectState& state,
                                                          const WarpSourceLookup& lookup) {
    std::map<std::string, std::uint32_t> playing;
    std::vector<Job> queue;
    std::set<std::string, std::less<>> seen;
    for (Job& job : jobsFor(state, lookup)) {
        seen.insert(job.regionId);
        Entry& entry = entries_[job.regionId];
        if (entry.installed == job.key) {
            // Matters after an undo: with A installed and B requested, going back to A makes A the
            // request again, and B's late result fails the check in collect.
            entry.requested = job.key;
            playing[job.regionId] = entry.asset;
            continue;
        }
        // A stale render keeps playing while its successor is made, unless the clip moved.
        if (entry.asset != 0 && entry.start == job.start) playing[job.regionId] = entry.asset;
        // A key already requested is queued or being rendered, so repeated calls with the same
        // state do not queue it again.
        if (entry.requested != job.key) {
            entry.requested = job.key;
            queue.push_back(std::move(job));
        }
    }
    std::vector<std::string> dropped;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        // Retired and not released, because a map returned earlier may still name this asset.
        if (it->second.asset != 0) retire(it->second.asset);
        dropped.push_back(it->first);
        it = entries_.erase(it);
    }
    if (queue.empty() && dropped.empty()) return playing;
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        // Needs renderMutex_. It removes the clip's older job from the queue and cancels it if it
        // is running, so no more than one job per clip waits and no time goes into an outdated
        // one.
        const auto unqueue = [&](const std::string& id) {
            std::erase_if(jobs_, [&](const Job& queued) { return queued.regionId == id; });
            if (current_ == id) cancel_.store(true, std::memory_order_release);
        };
        for (Job& job : queue) {
            unqueue(job.regionId);
            jobs_.push_back(std::move(job));
        }
        for (const std::string& id : dropped) unqueue(id);
        // Most projects never warp a clip: the worker starts with the first job.
        if (!jobs_.empty() && !renderWorker_.joinable()) renderWorker_ = std::thread([this] { work(); });
    }
    renderWake_.notify_all();
    return playing;
}

// Takes jobs in order, one at a time, and holds renderMutex_ except while it loads or renders, so
// prepare and collect do not wait for a render.
void WarpRenders::work() {
    std::unique_lock<std::mutex> lock(renderMutex_);
    for (;;) {
        renderWake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        current_ = job.regionId;
        busy_ = true;
        // Reset under the same lock that sets current_: a cancel meant for the previous job cannot
        // hit this one, and one meant for this job cannot be wiped out.
        cancel_.store(false, std::memory_order_release);
        // Copied under the lock, since the folder, budget and hook may be replaced while this job
        // runs.
        const std::filesystem::path folder = cacheDirectory_;
        const std::uint64_t budget = cacheBudget_;
        const JobHook hook = jobHook_;
        lock.unlock();
        // Called with the lock released, because it locks renderMutex_ itself.
        makeCacheFolder();

        if (hook) hook(job, cancel_);
        std::optional<timeline::AudioAsset> render;
        if (job.fingerprint) render = loadCached(folder, job.contentKey, *job.fingerprint, sampleRate_);
        if (!render) {
            render = renderJob(job, sampleRate_, &cancel_);
            // A cancelled render may be incomplete; on disk it would later be loaded as the
            // finished one.
            if (job.fingerprint && !cancel_.load(std::memory_order_acquire))
                storeCached(folder, job.contentKey, *job.fingerprint, *render, budget);
        }

        lock.lock();
        // prepare also cancels under this mutex. A cancel that comes first drops the result here;
        // one that comes later finds it in finished_, where collect rejects it by its key.
        if (!cancel_.load(std::memory_order_acquire) && !stopping_)
            finished_.push_back(Finished{std::move(job.regionId), std::move(job.key), job.start, std::move(*render)});
        current_.clear();
        busy_ = false;
        renderIdle_.notify_all();
        if (stopping_) return;
    }
}

// Works in three steps: pitch edits on a stretch of the source, then a plain copy or a
// time-stretch to the job's length, then reversal. It takes its input from the job and its
// arguments, so the worker and finishAll can both run it. A missing or empty source gives an asset
// without samples, and a cancelled call may return an incomplete one.
timeline::AudioAsset WarpRenders::renderJob(const Job& job, double sampleRate, const std::atomic<bool>* cancel) {
    timeline::AudioAsset result;
    result.sampleRate = sampleRate;
    if (job.source == nullptr || job.source->frames() == 0 || job.length == 0) return result;
    const timeline::AudioAsset& asset = *job.source;
    const bool warped = !job.warpMarkers.empty();
    std::optional<domain::TempoMap> tempo;
    if (warped) tempo.emplace(job.clock, sampleRate);
    // Maps a timeline frame to a source frame by way of the ticks passed since the origin. tempo
    // is set only for a warped job, so an unwarped one must not call this.
    const auto warpedSource = [&](double frame) {
        return domain::warpSourceAt(job.warpMarkers,
                                    tempo->ticksAt(frame) - tempo->ticksAt(static_cast<double>(job.origin)));
    };

    stretch::Source source = viewOf(asset);
    stretch::Rendered pitched;
    // The asset frame at which source begins; positions in the asset must have it subtracted
    // before they index source.
    std::uint64_t base = 0;
    if (!job.notes.empty()) {
        double begin = static_cast<double>(job.sourceOffset);
        double end = static_cast<double>(job.sourceOffset + job.length);
        if (warped) {
            begin = warpedSource(static_cast<double>(job.start));
            end = warpedSource(static_cast<double>(job.start + job.length));
        }
        // Half a second either side gives the re-tuning context at the edges.
        const double frames = static_cast<double>(asset.frames());
        // At 48000 Hz, offset 100000 and length 48000 in an asset of 200000 frames give the range
        // 76000 to 172000. The upper bound is clamped to no less than lo, so to - from cannot
        // wrap; a clip wholly past the end gives an empty range.
        const double lo = std::clamp(std::floor(begin - sampleRate * 0.5), 0.0, frames);
        const double hi = std::clamp(std::ceil(end + sampleRate * 0.5), lo, frames);
        const auto from = static_cast<std::uint64_t>(lo);
        const auto to = static_cast<std::uint64_t>(hi);
        // No cancel flag is passed: the result goes into the shared cache, where a shortened
        // analysis would be found by later renders.
        const std::shared_ptr<const pitch::PitchAnalysis> analysis = analysisOf(asset, sampleRate, job.analysisCache,
                                                                                nullptr);
        auto curve = std::make_shared<const std::vector<float>>(pitch::editCurve(*analysis, job.notes));
        const std::function<double(double)> shift = pitch::curveAt(std::move(curve), analysis->hop);
        const stretch::Source part{asset.leftSamples() + from, asset.stereo() ? asset.rightSamples() + from : nullptr,
                                   to - from};
        // The analysis covers the whole asset while part begins at from, so that position is
        // passed along. An empty range leaves pitched empty, and the code below turns that into
        // silence.
        if (to > from) pitched = pitch::renderShift(part, *analysis, shift, cancel, from);
        source = viewOf(pitched);
        base = from;
    }

    // The asset is asked as well, because an empty pitched has no right channel and a stereo clip
    // should still get two silent ones.
    const bool stereo = source.right != nullptr || asset.stereo();
    // Without markers or transposition the frames map one to one, so they are copied and not sent
    // through the stretcher.
    if (!warped && job.transpose == 0.0) {
        result.left.assign(job.length, 0.0f);
        if (stereo) result.right.assign(job.length, 0.0f);
        for (std::uint64_t j = 0; j < job.length; ++j) {
            // base is never above sourceOffset, so this does not wrap: offset 100000 with base
            // 76000 starts at frame 24000.
            const std::uint64_t frame = job.sourceOffset - base + j;
            // The rest was filled with zeros, so a clip longer than its source ends in silence at
            // its full length.
            if (frame >= source.frames) break;
            result.left[j] = source.left[frame];
            if (stereo && source.right != nullptr) result.right[j] = source.right[frame];
        }
    } else if (source.frames == 0) {
        result.left.assign(job.length, 0.0f);
        if (stereo) result.right.assign(job.length, 0.0f);
    } else {
        const double offset = static_cast<double>(base);
        // Tells the stretcher which source position belongs to output frame t, counted from base.
        // For a clip that is only transposed, offset 100000 and base 76000 map t = 0 to 24000.
        stretch::TimeMap map;
        if (warped)
            map = [&, offset](double t) { return warpedSource(static_cast<double>(job.start) + t) - offset; };
        else
            map = [&job, offset](double t) { return t + static_cast<double>(job.sourceOffset) - offset; };
        // A stored mode above 2 is treated as 2, so the cast cannot produce a value beyond that.
        const auto mode = static_cast<stretch::StretchMode>(std::min<std::uint8_t>(job.stretchMode, 2));
        stretch::Rendered rendered =
            stretch::renderShifted(source, map, job.length, job.transpose, cancel, mode, job.keepFormants);
        result.left = std::move(rendered.left);
        result.right = std::move(rendered.right);
    }
    // Reversal comes last because the markers, notes and offsets all refer to the source played
    // forwards.
    if (job.reversed) {
        std::reverse(result.left.begin(), result.left.end());
        std::reverse(result.right.begin(), result.right.end());
    }
    return result;
}

// Takes the results in one swap and installs them outside the lock, so the worker is not held up.
// Returns true if at least one clip got a new asset, which prepare will then hand out.
bool WarpRenders::collect() {
    std::vector<Finished> results;
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        results.swap(finished_);
    }
    bool changed = false;
    for (Finished& result : results) {
        const auto found = entries_.find(result.regionId);
        // The clip lost its entry while its render was being made.
        if (found == entries_.end()) continue;
        Entry& entry = found->second;
        // Only the latest request counts: if K1 finishes after K2 was requested, K1 is discarded.
        // A key already installed, for example by finishAll, is not installed twice.
        if (result.key != entry.requested || result.key == entry.installed) continue;
        const std::uint64_t installed = store_.install(std::move(result.asset));
        // When the store refuses, the entry keeps its former asset and still counts as pending.
        if ((installed & timeline::AssetStore::kInstalled) == 0) continue;
        if (entry.asset != 0) retire(entry.asset);
        entry.installed = std::move(result.key);
        entry.asset = static_cast<std::uint32_t>(installed);
        // prepare compares this with the clip's present start to decide whether a stale render may
        // still play.
        entry.start = result.start;
        changed = true;
    }
    return changed;
}

// Counts finished renders too until collect has installed them, so an idle worker does not mean 0
// here.
std::size_t WarpRenders::pending() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& item) {
        return item.second.installed != item.second.requested;
    }));
}

bool WarpRenders::rendering(std::string_view clipId) const {
    const auto found = entries_.find(clipId);
    return found != entries_.end() && found->second.installed != found->second.requested;
}

// The pointer is good only until prepare drops the clip's entry.
const WarpRenders::Entry* WarpRenders::entryOf(std::string_view clipId) const {
    const auto found = entries_.find(clipId);
    return found == entries_.end() ? nullptr : &found->second;
}

// Marks the asset with the current generation, which reclaim later compares with its limit.
void WarpRenders::retire(std::uint32_t asset) {
    retired_.emplace_back(asset, generation);
}

// Releases what was retired in generation upTo or earlier. With assets retired at 5 and 7,
// reclaim(6, false) releases the first and keeps the second; all releases both.
void WarpRenders::reclaim(std::uint64_t upTo, bool all) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> kept;
    for (const auto& [asset, retiredAt] : retired_) {
        if (all || retiredAt <= upTo)
            store_.release(asset);
        else
            kept.emplace_back(asset, retiredAt);
    }
    retired_.swap(kept);
}

// Renders on the calling thread whatever is not installed yet. The worker may be making the same
// clips, but its results then carry an installed key and collect ignores them. Returns false if
// the store refused an asset; the remaining clips are still done.
bool WarpRenders::finishAll(const domain::ProjectState& state, const WarpSourceLookup& lookup) {
    // Brings the entries up to date first: it drops vanished clips and sets requested, so the
    // installs below leave the clips no longer pending.
    prepare(state, lookup);
    std::filesystem::path folder;
    std::uint64_t budget = 0;
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        folder = cacheDirectory_;
        budget = cacheBudget_;
    }
    makeCacheFolder();
    bool all = true;
    for (Job& job : jobsFor(state, lookup)) {
        Entry& entry = entries_[job.regionId];
        if (entry.installed == job.key) continue;
        std::optional<timeline::AudioAsset> render;
        if (job.fingerprint) render = loadCached(folder, job.contentKey, *job.fingerprint, sampleRate_);
        if (!render) {
            // Without a cancel flag the render is complete, so it can go to the disk cache without
            // the check the worker makes.
            render = renderJob(job, sampleRate_, nullptr);
            if (job.fingerprint) storeCached(folder, job.contentKey, *job.fingerprint, *render, budget);
        }
        const std::uint64_t installed = store_.install(std::move(*render));
        if ((installed & timeline::AssetStore::kInstalled) == 0) {
            all = false;
            continue;
        }
        if (entry.asset != 0) retire(entry.asset);
        entry.installed = job.key;
        entry.asset = static_cast<std::uint32_t>(installed);
        entry.start = job.start;
    }
    return all;
}

// A job already running keeps the folder it copied; the next one uses this. Clearing the flag lets
// makeCacheFolder create the new folder.
void WarpRenders::setCacheDirectory(const std::filesystem::path& folder, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(renderMutex_);
    cacheDirectory_ = folder;
    cacheBudget_ = bytes;
    cacheFolderMade_ = false;
}

void WarpRenders::makeCacheFolder() {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (cacheFolderMade_ || cacheDirectory_.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(cacheDirectory_, ignored);
    // Set even when creation failed, so each folder is tried once and not again for each job.
    cacheFolderMade_ = true;
}

// Analyses the whole asset as mono, with stereo mixed to the mean of both channels. With a cache,
// the result is shared between all clips of the asset; without one, it is computed for this call
// alone.
std::shared_ptr<const pitch::PitchAnalysis> WarpRenders::analysisOf(const timeline::AudioAsset& asset,
                                                                    double sampleRate, pitch::AnalysisCache* cache,
                                                                    const std::atomic<bool>* cancel) {
    const auto compute = [&]() {
        // Through the asset's samples, wherever they live: a streamed source keeps them in its
        // mapping, not in its own vectors.
        const float* left = asset.leftSamples();
        const float* right = asset.stereo() ? asset.rightSamples() : nullptr;
        // Samples that are not there count as zero frames, so the vector is built empty and the
        // null pointer is not read.
        const std::size_t frames = left != nullptr ? static_cast<std::size_t>(asset.frames()) : 0;
        std::vector<float> mono(left, left + frames);
        if (right != nullptr)
            for (std::size_t i = 0; i < frames; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
        return pitch::analyse(mono.data(), mono.size(), sampleRate, pitch::AnalysisOptions{60.0, 1200.0, 0.005},
                              cancel);
    };
    if (cache != nullptr) return cache->get(&asset, compute);
    return std::make_shared<const pitch::PitchAnalysis>(compute());
}

// Returns 2 when the analysis is in the cache, 1 when it is already queued or running, and 0 when
// it was queued just now or the asset is null. The queue holds the bare pointer, so the asset must
// stay alive until its analysis is done.
int WarpRenders::requestAnalysis(const timeline::AudioAsset* asset) {
    if (asset == nullptr) return 0;
    if (cache.find(asset)) return 2;
    {
        std::lock_guard<std::mutex> lock(analysisMutex_);
        if (analysisPending_.contains(asset)) return 1;
        analysisPending_.insert(asset);
        analysisQueue_.push_back(asset);
        if (!analysisWorker_.joinable()) analysisWorker_ = std::thread([this] { analyseRequested(); });
    }
    analysisWake_.notify_all();
    return 0;
}

// Runs the requests one by one and releases the lock for each analysis. A stop is checked before
// the queue, so requests still waiting at destruction are dropped.
void WarpRenders::analyseRequested() {
    std::unique_lock<std::mutex> lock(analysisMutex_);
    for (;;) {
        analysisWake_.wait(lock, [&] {
            return analysisStop_.load(std::memory_order_acquire) || !analysisQueue_.empty();
        });
        if (analysisStop_.load(std::memory_order_acquire)) return;
        const timeline::AudioAsset* asset = analysisQueue_.front();
        analysisQueue_.pop_front();
        const AnalysisHook hook = analysisHook_;
        lock.unlock();
        if (hook) hook(asset);
        // The result stays in the cache; a stop cuts it short only while everything,
        // the cache included, is being destroyed.
        analysisOf(*asset, sampleRate_, &cache, &analysisStop_);
        lock.lock();
        // Removed only after the analysis has returned, so a request made meanwhile is answered
        // with 1 and not queued a second time.
        analysisPending_.erase(asset);
        analysisIdle_.notify_all();
    }
}

// busy_ covers the job that has left the queue but is not finished. The results then lie in
// finished_, and collect must still be called to install them.
void WarpRenders::waitForRenders() {
    std::unique_lock<std::mutex> lock(renderMutex_);
    renderIdle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

// A request stays in analysisPending_ while it runs, so this waits for the running one as well as
// the queued ones.
void WarpRenders::waitForAnalyses() {
    std::unique_lock<std::mutex> lock(analysisMutex_);
    analysisIdle_.wait(lock, [&] { return analysisPending_.empty(); });
}

// Takes effect with the next job, because the worker copies the hook when it takes a job.
void WarpRenders::setJobHook(JobHook hook) {
    std::lock_guard<std::mutex> lock(renderMutex_);
    jobHook_ = std::move(hook);
}

void WarpRenders::setAnalysisHook(AnalysisHook hook) {
    std::lock_guard<std::mutex> lock(analysisMutex_);
    analysisHook_ = std::move(hook);
}

} // namespace quorl::adapters
