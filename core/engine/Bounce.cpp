/*
 * Renders a range of the song offline, block by block, into a mixdown, stems or both. bounce opens
 * every output first, then drives the transport and the engine, drops the frames that latency puts
 * before the range, and passes the rest to BouncePipe, whose thread writes and meters them. When
 * normalising, those files are staged ones, and applyGain scales each into its final file once the
 * whole mix has been measured. Tags go in last, and a problem with them becomes a note instead of
 * a failed export.
 */
#include "core/engine/Bounce.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "core/audio/LoudnessMeter.h"
#include "core/engine/InsertPlan.h"
#include "core/engine/OutputEngine.h"
#include "core/media/writers/AudioFileWriter.h"
#include "core/media/FloatWavReader.h"
#include "core/tags/Embed.h"
#include "core/transport/TransportRuntime.h"

namespace quorl::engine {

namespace {

// Also the layout of the render buffers: each holds 2 * kBlock floats, the left channel in the
// first half and the right from kBlock on. No block may be longer.
constexpr std::uint32_t kBlock = 1024;
constexpr double kRate = 48000.0;
constexpr float kSilence = 1.6e-5f;          // about -95.9 dBFS
constexpr std::uint32_t kSilentRun = 4800;   // 100 ms ends an until-silent tail
constexpr const char* kStagedSuffix = ".normalizing.wav";

// `left` and `right` point into buffers that bounce owns and the engine refills with each block,
// and `tags` points into the request, so both must outlive the output.
struct Output {
    media::AudioFileWriter writer;
    const float* left = nullptr;
    const float* right = nullptr;
    std::filesystem::path finalPath;
    std::filesystem::path stagedPath;  // empty when not normalising
    const std::optional<tags::FieldMap>* tags = nullptr;
    bool mixdown = false;
};

// Used for cleaning up, where a file that is already gone is fine and the first failure is the one
// worth reporting.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Covers the writers and the staged files. Final files that were already closed are left to
// removeFinished.
void discardAll(std::vector<std::unique_ptr<Output>>& outputs) {
    for (auto& output : outputs) {
        output->writer.discard();
        if (!output->stagedPath.empty()) removeQuietly(output->stagedPath);
    }
}

// A failure after some outputs were already finished leaves none of them: an export either
// gives every file it was asked for or none under their final names.
void removeFinished(const std::vector<std::unique_ptr<Output>>& outputs, std::size_t finished) {
    // `finished` is a count, not an index: the output at that position is the one that failed and
    // is discarded by its own writer.
    for (std::size_t i = 0; i < finished && i < outputs.size(); ++i) removeQuietly(outputs[i]->finalPath);
}

BounceResult failed(std::string message) {
    BounceResult result;
    result.message = std::move(message);
    return result;
}

// The gain pass: each staged file scaled into its final file. Empty on success.
std::string applyGain(std::vector<std::unique_ptr<Output>>& outputs, const media::AudioFileFormat& format, double gain,
                      BounceProgress& progress) {
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    // Decibels to a factor on the amplitude: 20 dB gives 10, and -6 dB gives about 0.501.
    const auto g = static_cast<float>(std::pow(10.0, gain / 20.0));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        Output& output = *outputs[i];
        media::AudioFileWriter final;
        std::string problem;
        if (!final.open(output.finalPath, format, kRate)) {
            problem = final.error();
        } else {
            media::FloatWavReader staged;
            if (!std::filesystem::is_regular_file(output.stagedPath))
                problem = "The staged export is missing";
            else if (!staged.open(output.stagedPath))
                problem = "The staged export couldn't be read";
            while (problem.empty()) {
                // A negative count is taken as a read failure and 0 as the end of the file; both
                // leave the loop, but only the first sets a problem.
                const std::int64_t got = staged.read(left.data(), right.data(), kBlock);
                if (got < 0) problem = "The staged export couldn't be read";
                if (got <= 0) break;
                for (std::int64_t j = 0; j < got; ++j) {
                    left[j] *= g;
                    right[j] *= g;
                }
                if (!final.write(left.data(), right.data(), static_cast<std::uint32_t>(got))) problem = final.error();
            }
            // Closing can fail as well, and a file that did not close counts as not exported.
            if (problem.empty() && !final.close()) problem = final.error();
        }
        // The staged file goes whether or not its turn succeeded. If the second of three outputs
        // fails, its final file is discarded, the third staged file is removed, and so is the
        // first final file, whose staged one went in its own turn.
        removeQuietly(output.stagedPath);
        if (!problem.empty()) {
            final.discard();
            for (std::size_t k = i + 1; k < outputs.size(); ++k) removeQuietly(outputs[k]->stagedPath);
            removeFinished(outputs, i);
            return problem;
        }
        // Rendering took the first 0.8 of the progress and this pass shares out the rest: two
        // files report 0.9 and then 1.0.
        progress.progress.store(0.8 + 0.2 * static_cast<double>(i + 1) / static_cast<double>(outputs.size()),
                                std::memory_order_relaxed);
    }
    return {};
}

// Returns a note, empty when all went well. A failed file does not stop the others, and a later
// problem replaces an earlier one in the note.
std::string embedTags(const std::vector<std::unique_ptr<Output>>& outputs, const BounceRequest& request,
                      std::uint64_t frames, const std::optional<tags::Loudness>& loudness) {
    std::vector<tags::Picture> pictures;
    std::string note = tags::loadPictures(request.pictures, pictures);
    tags::FileTags record;
    record.software = request.software;
    record.date = tags::utcNow();
    // `frames` counts at the render rate, not the file's: 96000 frames are 2000 ms whatever rate
    // the file has.
    record.lengthMs = frames * 1000 / 48000;
    record.sampleRate = static_cast<std::uint32_t>(request.format.sampleRate);
    record.bitDepth = request.format.bitDepth;
    // The range start, counted at 48000, is converted to the file's rate: 96000 becomes 88200 in a
    // 44100 file.
    record.timeReference = static_cast<std::uint64_t>(
        static_cast<long double>(record.sampleRate) * static_cast<long double>(request.rangeStart) / 48000.0L);
    // The cast relies on both enumerations giving the same format the same value.
    const auto container = static_cast<tags::Container>(request.format.type);
    for (const auto& output : outputs) {
        if (output->tags == nullptr || !output->tags->has_value()) continue;
        // One record serves all outputs, so the fields and the loudness are set anew each time.
        // Otherwise a stem would carry the mixdown's loudness.
        record.fields = **output->tags;
        record.loudness = output->mixdown ? loudness : std::nullopt;
        std::string problem = tags::embed(output->finalPath, container, record, pictures);
        if (!problem.empty()) note = std::move(problem);
    }
    return note;
}

// The files are written, encoded and metered on a thread of their own while the next
// blocks render: the render hands each block's frames over through a ring of slots and only
// waits when the writer is a whole ring behind. Each writer sees exactly the frames, in the
// order, that writing in line would give it. Without the thread (it could not start) the
// hand-over writes in line.
class BouncePipe {
public:
    // 16 slots of 1024 frames let the writer fall about a third of a second of audio behind before
    // the render waits. Each lane costs 128 KB.
    static constexpr std::uint32_t kSlots = 16;

    // `meter`, when given, hears the mix in `mixLeft` and `mixRight` (the mixdown's own
    // buffers, or the master when only stems are written).
    BouncePipe(std::vector<std::unique_ptr<Output>>& outputs, audio::LoudnessMeter* meter, const float* mixLeft,
               const float* mixRight)
        : outputs_(outputs), meter_(meter) {
        for (const auto& output : outputs) lanes_.push_back({output->left, output->right});
        meterLane_ = 0;
        // A mixdown is always the first output, so its lane 0 serves the meter too. With two stems
        // alone the mix becomes lane 2, which the meter hears and no writer gets.
        if (meter != nullptr && (outputs.empty() || !outputs.front()->mixdown)) {
            meterLane_ = lanes_.size();
            lanes_.push_back({mixLeft, mixRight});
        }
        width_ = 2 * kBlock * lanes_.size();
        frames_.assign(kSlots * width_, 0.0f);
        counts_.fill(0);
        // Started last, because drain reads the lanes, the slots and the counts without the lock
        // and they must have their final size by then.
        try {
            thread_ = std::thread([this] { drain(); });
        } catch (const std::system_error&) {
            // Written in line.
        }
    }

    // A thread must be joined before it is destroyed. After an earlier finish this does nothing.
    ~BouncePipe() { finish(); }

    // False once a write has failed: the render stops, and `error` says why.
    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }

    // Queues `count` frames from `skip` into every output's buffers, mixdown first.
    void push(std::uint32_t skip, std::uint32_t count) {
        // Without the thread the lanes are read in place, which works because the engine does not
        // refill them until this returns.
        if (!thread_.joinable()) {
            write([&](std::size_t i, bool left) { return (left ? lanes_[i].left : lanes_[i].right) + skip; }, count);
            return;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return filled_ - taken_ < kSlots; });
        lock.unlock();
        // The copy needs no lock: only this thread changes `filled_`, and the writer does not
        // touch the slot until `filled_` has passed it. With 18 handed over, the next slot is 2.
        // The frames must be copied, since the next render overwrites the buffers.
        const std::uint64_t slot = filled_ % kSlots;
        float* at = frames_.data() + slot * width_;
        for (std::size_t i = 0; i < lanes_.size(); ++i) {
            std::copy_n(lanes_[i].left + skip, count, at + 2 * kBlock * i);
            std::copy_n(lanes_[i].right + skip, count, at + 2 * kBlock * i + kBlock);
        }
        counts_[slot] = count;
        lock.lock();
        ++filled_;
        lock.unlock();
        ready_.notify_one();
    }

    // Waits until every queued block is written.
    void finish() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so that drain cannot check it, miss the change and then sleep
            // through the notification.
            done_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }

    const std::string& error() const noexcept { return error_; }

private:
    template <typename Source>
    void write(Source&& source, std::uint32_t count) {
        // After a failure blocks are dropped, but drain goes on freeing their slots, so push
        // cannot wait for ever on a full ring.
        if (failed_.load(std::memory_order_relaxed)) return;
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            Output& output = *outputs_[i];
            if (!output.writer.write(source(i, true), source(i, false), count)) {
                error_ = output.writer.error();
                failed_.store(true, std::memory_order_release);
                return;
            }
        }
        // Reached only when every writer has taken the block.
        if (meter_ != nullptr) meter_->add(source(meterLane_, true), source(meterLane_, false), count);
    }

    void drain() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return filled_ != taken_ || done_; });
            // `done_` alone does not end the thread: slots still queued when finish is called are
            // written first.
            if (filled_ == taken_) return;  // done and nothing left
            lock.unlock();
            // Read without the lock, as no other thread changes `taken_`.
            const std::uint64_t slot = taken_ % kSlots;
            const float* at = frames_.data() + slot * width_;
            write([&](std::size_t i, bool left) { return at + 2 * kBlock * i + (left ? 0 : kBlock); }, counts_[slot]);
            lock.lock();
            // Counted only after the write, because this is what lets push overwrite the slot.
            ++taken_;
            lock.unlock();
            room_.notify_one();
        }
    }

    struct Lane {
        const float* left;
        const float* right;
    };

    std::vector<std::unique_ptr<Output>>& outputs_;
    audio::LoudnessMeter* meter_;
    std::vector<Lane> lanes_;  // every output's buffers, then the mix when only the meter hears it
    std::size_t meterLane_ = 0;
    std::size_t width_ = 0;  // floats of one slot: both channels of every lane
    std::vector<float> frames_;
    std::array<std::uint32_t, kSlots> counts_{};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::uint64_t filled_ = 0;  // slots handed over, under the mutex
    std::uint64_t taken_ = 0;   // slots written, under the mutex
    bool done_ = false;
    std::atomic<bool> failed_{false};
    std::string error_;  // written by the writing side before `failed_` is set
    std::thread thread_;
};

} // namespace

// The early returns come before the engine is touched. Once it is offline, each way out of the
// render loop passes through the same steps that stop the transport, end the offline mode and
// clear the taps.
BounceResult bounce(OutputEngine& engine, transport::TransportRuntime& transport, const BounceRequest& request,
                    BounceProgress& progress) {
    if (request.rangeStart >= request.rangeEnd) return failed("The export range is empty");
    if (!request.mixPath && request.stems.empty()) return failed("Nothing to export");

    const bool normalising = request.normalize != 0;
    std::vector<float> mix(2 * kBlock, 0.0f);
    // Sized once and not resized afterwards, since the taps, the outputs and the pipe's lanes all
    // keep pointers into these buffers.
    std::vector<std::vector<float>> stemBuffers(request.stems.size(), std::vector<float>(2 * kBlock, 0.0f));
    std::vector<StemTap> taps;
    for (std::size_t i = 0; i < request.stems.size(); ++i)
        taps.push_back({request.stems[i].runtimeTarget, request.stems[i].preFader, stemBuffers[i].data(),
                        stemBuffers[i].data() + kBlock});

    std::vector<std::unique_ptr<Output>> outputs;
    // Keeps the address of `tags`, so it must be given a member of the request and not a
    // temporary.
    auto addOutput = [&](const std::string& path, const float* buffer, const std::optional<tags::FieldMap>& tags,
                         bool mixdown) {
        auto output = std::make_unique<Output>();
        output->left = buffer;
        output->right = buffer + kBlock;
        output->finalPath = path;
        if (normalising) output->stagedPath = path + kStagedSuffix;
        output->tags = &tags;
        output->mixdown = mixdown;
        outputs.push_back(std::move(output));
    };
    // The mixdown has to be added before the stems, because BouncePipe looks for it only at the
    // front.
    if (request.mixPath) addOutput(*request.mixPath, mix.data(), request.mixTags, true);
    for (std::size_t i = 0; i < request.stems.size(); ++i)
        addOutput(request.stems[i].path, stemBuffers[i].data(), request.stems[i].tags, false);

    // Staged files keep 32-bit samples at the render rate, so the requested format is applied only
    // once, after the gain.
    const media::AudioFileFormat staging{media::AudioFileType::wav, 32, kRate, 256};
    for (auto& output : outputs) {
        // Every file is opened before anything is rendered, so a path that cannot be written fails
        // at once and the outputs opened so far are discarded.
        const bool opened = normalising ? output->writer.open(output->stagedPath, staging, kRate)
                                        : output->writer.open(output->finalPath, request.format, kRate);
        if (!opened) {
            std::string message = output->writer.error();
            for (auto& other : outputs) other->writer.discard();
            return failed(std::move(message));
        }
    }

    engine.setTaps(taps);
    engine.beginOffline();
    (void)transport.trySetLoop(0, 0);
    (void)transport.trySeek(request.rangeStart);
    (void)transport.tryPlay();
    audio::LoudnessMeter meter;

    const std::uint64_t length = request.rangeEnd - request.rangeStart;
    const double tail = std::isfinite(request.tailSeconds) ? std::clamp(request.tailSeconds, 0.0, 60.0) : 0.0;
    // A tail that is not finite counts as none, and the rest is held within 0 to 60 seconds: 2.5
    // seconds give 120000 frames.
    const auto tailFrames = static_cast<std::uint64_t>(std::floor(tail * kRate));
    const std::uint64_t total = length + tailFrames;
    // Normalising needs the levels to find its gain, and a tagged mixdown needs them for its
    // loudness tag.
    const bool metering = normalising || (request.mixPath && request.mixTags);
    // How long an until-silent tail will last is not known beforehand, so progress is measured
    // against the range alone and capped at 1 during the tail.
    const double denominator = static_cast<double>(request.untilSilent != 0 ? length : total);
    const double share = normalising ? 0.8 : 1.0;
    // Declared after the outputs, the meter and the buffers, so that it is destroyed first and its
    // thread has ended before they go.
    BouncePipe pipe(outputs, metering ? &meter : nullptr, mix.data(), mix.data() + kBlock);

    BounceResult result;
    bool failure = false;
    // `rendered` counts the frames played inside the range and `written` those handed to the
    // files. They differ by the latency, and by the tail once the range has ended.
    std::uint64_t rendered = 0;
    std::uint64_t written = 0;
    std::uint64_t sampleTime = 0;
    std::uint64_t toSkip = 0;
    std::uint32_t silentRun = 0;
    bool passedEnd = false;
    bool first = true;
    while (written < total) {
        if (progress.cancel.load(std::memory_order_acquire)) {
            result.cancelled = 1;
            result.message = "Export cancelled";
            break;
        }
        // The last playing block is cut so that the transport stops exactly at the range end: 2500
        // frames are rendered as 1024, 1024 and 452. Blocks after that are full ones.
        const auto frames = static_cast<std::uint32_t>(passedEnd ? kBlock : std::min<std::uint64_t>(length - rendered, kBlock));
        if (engine.renderOffline(frames, mix.data(), mix.data() + kBlock, static_cast<double>(sampleTime)) != 0) {
            result.message = "The engine could not render the export";
            failure = true;
            break;
        }
        sampleTime += frames;
        if (first) {
            // The graph's delay compensation holds back every path by its total latency: the
            // first frames out are from before the range start.
            toSkip = engine.publishedLatency();
            first = false;
        }
        if (!passedEnd) {
            rendered += frames;
            if (rendered == length) {
                (void)transport.tryStop();
                passedEnd = true;
            }
        }
        // With a latency of 1500 the first block is skipped whole and the second gives 548 frames
        // after 476. The frames still held back at the range end come out of the blocks rendered
        // after the stop.
        const auto skip = static_cast<std::uint32_t>(std::min<std::uint64_t>(toSkip, frames));
        auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(total - written, frames - skip));
        bool silentEnd = false;
        if (request.untilSilent != 0) {
            for (std::uint32_t j = 0; j < count; ++j) {
                // Silence inside the range does not count; only frames beyond its end can finish
                // the export early.
                if (written + j < length) continue;
                float loudest = 0.0f;
                for (const auto& output : outputs)
                    loudest = std::max({loudest, std::abs(output->left[skip + j]), std::abs(output->right[skip + j])});
                // The loudest channel of all outputs decides, so one stem still ringing keeps
                // every file going. The run continues across blocks and starts again at 0 with any
                // louder frame.
                silentRun = loudest < kSilence ? silentRun + 1 : 0;
                if (silentRun >= kSilentRun) {
                    // The silent run itself is kept: if all is silent from the range end on, the
                    // files are 4800 frames longer than the range.
                    count = j + 1;
                    silentEnd = true;
                    break;
                }
            }
        }
        if (pipe.failed()) {
            result.message = pipe.error();  // set once, before the flag
            failure = true;
            break;
        }
        pipe.push(skip, count);
        written += count;
        toSkip -= skip;
        progress.progress.store(share * std::min(static_cast<double>(written) / denominator, 1.0),
                                std::memory_order_relaxed);
        if (silentEnd) break;
    }

    (void)transport.tryStop();
    (void)engine.renderOffline(kBlock, mix.data(), mix.data() + kBlock, static_cast<double>(sampleTime));
    engine.endOffline();
    // The taps point into `stemBuffers`, which end with this call, so the engine must not keep
    // them.
    engine.setTaps({});
    pipe.finish();
    // A queued block can fail after the loop's last look, so the flag is read again once the
    // thread has ended. An earlier failure or a cancel keeps its own message.
    if (pipe.failed() && !failure && result.cancelled == 0) {
        result.message = pipe.error();
        failure = true;
    }

    if (failure || result.cancelled != 0) {
        discardAll(outputs);
        return result;
    }
    // All files are closed before the gain pass, which reads the staged ones back from the disk.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i]->writer.close()) {
            result.message = outputs[i]->writer.error();
            discardAll(outputs);
            // Staged files are not final ones: only a direct export has finished files yet.
            if (!normalising) removeFinished(outputs, i);
            return result;
        }
    }

    double gain = 0.0;
    if (normalising) {
        // The meter was fed on the pipe's thread, so it is read only now that finish has joined
        // it.
        result.lufs = meter.integratedLufs();
        result.truePeakDb = meter.truePeakDb();
        if (std::isfinite(result.truePeakDb)) {
            // The peak may rise to the ceiling, and mode 2 also holds the loudness to its target,
            // the smaller gain winning. A ceiling of -1 with a peak of -7 allows 6 dB; a target of
            // -14 with -18 measured allows 4, so 4 is used. A peak that is not finite leaves the
            // gain at 0.
            gain = request.ceilingDb - result.truePeakDb;
            if (request.normalize == 2 && std::isfinite(result.lufs)) gain = std::min(gain, request.targetLufs - result.lufs);
            gain = std::clamp(gain, -60.0, 40.0);
        }
        result.gainDb = gain;
        // Runs even for a gain of 0, since this pass is what creates the final files.
        std::string problem = applyGain(outputs, request.format, gain, progress);
        if (!problem.empty()) {
            result.message = std::move(problem);
            return result;
        }
    }

    std::optional<tags::Loudness> loudness;
    if (request.mixPath && request.mixTags) {
        const double lufs = meter.integratedLufs();
        const double peak = meter.truePeakDb();
        // The meter heard the mix before the gain, and a gain in dB moves both values by the same
        // amount: -18 with a gain of 4 is tagged as -14. A direct export adds 0.
        if (std::isfinite(lufs) && std::isfinite(peak)) loudness = tags::Loudness{lufs + gain, peak + gain};
    }
    result.note = embedTags(outputs, request, written, loudness);

    progress.progress.store(1.0, std::memory_order_relaxed);
    result.ok = 1;
    // Counted at the render rate of 48000, whatever rate the files have.
    result.frames = written;
    result.message = "Exported";
    return result;
}

} // namespace quorl::engine
