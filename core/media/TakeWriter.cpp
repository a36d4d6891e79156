/*
 * Carries audio from a realtime thread to a 24-bit WAV file by way of a lock-free ring and a
 * writer thread. `push` copies a block into the ring or counts it as a gap; the writer thread
 * wakes on a timer, and `drain` merges samples and gaps back into one timeline that `appendBytes`
 * puts on the file. Ring indices are running sample counts that are masked only to address a slot.
 * `start` resets the shared state before the thread exists, and `finish` joins the thread before
 * it touches the file itself, so the file fields need no lock.
 */
#include "core/media/TakeWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quorl::media {

namespace {

constexpr std::uint32_t kBytesPerSample = 3;

// Float to 24-bit signed little-endian, clipped and rounded half away from zero; a
// non-finite sample becomes silence. Rounding by hand keeps this loop free of library calls.
inline void putSample(std::uint8_t* at, float sample) noexcept {
    std::int32_t v = 0;
    if (std::isfinite(sample)) {
        const float scaled = std::clamp(sample, -1.0f, 1.0f) * 8388608.0f;
        // The cast cuts toward zero, so the half added with the sample's own sign does the
        // rounding: 2.5 becomes 3 and -2.5 becomes -3. An input of 1.0 scales to 8388608, one more
        // than 24 bits can hold, and is brought down to 8388607; -1.0 gives -8388608, which fits.
        v = std::min(static_cast<std::int32_t>(scaled + (scaled < 0.0f ? -0.5f : 0.5f)), 8388607);
    }
    // Unsigned conversion gives the two's complement bits, so the shifts are well defined for
    // negative values: -1 is stored as FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    at[0] = static_cast<std::uint8_t>(u);
    at[1] = static_cast<std::uint8_t>(u >> 8);
    at[2] = static_cast<std::uint8_t>(u >> 16);
}

// `pwrite` may take part of the data or be interrupted by a signal, so the loop goes on from where
// it stopped. Each call names its offset, which lets data at the end and the header at 0 be
// written in turn without seeking. On false, errno holds the reason.
bool writeAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) noexcept {
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, offset);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of zero bytes sets no errno; without this the loop could spin, or the caller
        // could report a stale status.
        if (done == 0) {
            errno = EIO;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

} // namespace

TakeWriter::TakeWriter(edit::Rf64Room room)
    : room_(room),
      ring_(new float[kRingSamples]()),
      scratch_(new float[kScratchSamples]()),
      bytes_(new std::uint8_t[std::size_t{kScratchSamples} * kBytesPerSample]()) {}

// Destroying a `std::thread` that is still joinable ends the program, so a running take has to be
// finished first.
TakeWriter::~TakeWriter() { finish(); }

bool TakeWriter::start(const std::filesystem::path& path, double sampleRate, std::uint32_t channels,
                       std::string& error) {
    if (recording()) {
        error = "Already recording";
        return false;
    }
    const auto fail = [&](int status) {
        error = "Couldn't create the recording file (status " + std::to_string(status) + ")";
        return false;
    };
    // The rate goes into a 32-bit field as bytes per second too (rate x 6 for stereo).
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > 1.0e8) return fail(EINVAL);
    channels_ = channels == 0 ? 1 : std::min<std::uint32_t>(channels, 2);
    rate_ = static_cast<std::uint32_t>(std::lround(sampleRate));

    // An error here is dropped because the `open` below then fails too and gives the status to
    // report.
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    fd_ = fd;
    dataBytes_ = 0;
    // The first header states no data. Its length fixes where the samples begin, and `appendBytes`
    // counts on later headers being just as long.
    const std::vector<std::uint8_t> header =
        edit::riffWaveHeader(edit::WavSampleCoding::integer, static_cast<std::uint16_t>(channels_), rate_,
                             kBytesPerSample * 8, 0, std::nullopt, room_);
    headerBytes_ = header.size();
    if (!writeAllAt(fd_, header.data(), header.size(), 0)) {
        // The status is read before `closeFile`, since closing can change errno.
        const int status = errno != 0 ? errno : EIO;
        closeFile();
        return fail(status);
    }

    // Nothing pushes while no take records, and the writer thread is not running: the
    // indices can be reset plainly. What a late push left in the ring is discarded here.
    readIndex_.store(writeIndex_.load(std::memory_order_acquire), std::memory_order_release);
    dropped_.store(0, std::memory_order_relaxed);
    written_.store(0, std::memory_order_relaxed);
    pendingGap_.store(0, std::memory_order_relaxed);
    fileFrames_.store(0, std::memory_order_release);
    writeFailed_.store(0, std::memory_order_relaxed);
    hasGap_ = false;
    // Empties the gap queue by moving the consumer up to the producer, as was done for the ring.
    gapConsumer_.store(gapProducer_.load(std::memory_order_acquire), std::memory_order_release);
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    try {
        thread_ = std::thread([this] { writerMain(); });
    } catch (const std::system_error&) {
        closeFile();
        throw std::runtime_error("thread constructor failed");
    }
    // Set last, with release: a `push` that sees 1 here also sees the channel count and the
    // indices set above.
    recording_.store(1, std::memory_order_release);
    return true;
}

void TakeWriter::push(const float* left, const float* right, std::uint32_t frames) noexcept {
    if (!recording() || left == nullptr || frames == 0) return;
    const std::uint64_t samples = std::uint64_t{frames} * channels_;
    const std::uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    // Room is counted in samples: with 1000 read and 2097000 written, 1000 + 2097152 - 2097000
    // leaves 1152, just enough for 576 stereo frames. The acquire pairs with the release in
    // `drain`, so a slot is filled again only after its old sample was copied out.
    const std::uint64_t free = readIndex_.load(std::memory_order_acquire) + kRingSamples - write;
    if (free < samples) {
        dropped_.fetch_add(frames, std::memory_order_relaxed);
        pendingGap_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    // The gap goes into its queue before the samples after it are published, so the writer
    // thread always meets a gap before the data that follows it.
    const std::uint64_t gap = pendingGap_.load(std::memory_order_relaxed);
    if (gap != 0) {
        const std::uint64_t producer = gapProducer_.load(std::memory_order_relaxed);
        // One slot stays empty so that a full queue differs from an empty one; slot 64 is followed
        // by 0. When the queue is full the count stays in `pendingGap_` and is tried again at the
        // next block that fits.
        const std::uint64_t next = producer + 1 == kGapSlots ? 0 : producer + 1;
        if (next != gapConsumer_.load(std::memory_order_acquire)) {
            gaps_[producer] = Gap{write, gap};
            gapProducer_.store(next, std::memory_order_release);
            // finish may take the pending gap at the same time: subtract what was queued
            // instead of storing 0, so frames it took are not counted twice.
            pendingGap_.fetch_sub(gap, std::memory_order_relaxed);
        }
    }
    float* ring = ring_.get();
    if (channels_ == 1) {
        for (std::uint32_t i = 0; i < frames; ++i) ring[(write + i) & kMask] = left[i];
    } else {
        const float* r = right != nullptr ? right : left;
        for (std::uint32_t i = 0; i < frames; ++i) {
            ring[(write + 2 * std::uint64_t{i}) & kMask] = left[i];
            ring[(write + 2 * std::uint64_t{i} + 1) & kMask] = r[i];
        }
    }
    // The release publishes the samples, and the gap queued before them, to the acquire load in
    // `drain`.
    writeIndex_.store(write + samples, std::memory_order_release);
    written_.fetch_add(frames, std::memory_order_relaxed);
}

// Nothing is queued here. The next block that fits turns the count into a gap at its own start, or
// `finish` writes it at the end.
void TakeWriter::pushLost(std::uint32_t frames) noexcept {
    if (!recording() || frames == 0) return;
    dropped_.fetch_add(frames, std::memory_order_relaxed);
    pendingGap_.fetch_add(frames, std::memory_order_relaxed);
}

std::uint64_t TakeWriter::finish() {
    if (!recording()) return 0;
    recording_.store(0, std::memory_order_release);
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // Losses that no later block followed did not reach the gap queue, so they are written here,
    // after the join, when this thread has the file and the byte buffer to itself.
    const std::uint64_t trailing = pendingGap_.exchange(0, std::memory_order_relaxed);
    if (trailing != 0) writeSilence(trailing);
    closeFile();
    announceProgress();
    // `written_` counts frames that entered the ring, not frames on the file, so a failed write
    // does not shorten the result.
    return written_.load(std::memory_order_relaxed) + dropped_.load(std::memory_order_relaxed);
}

// The wait also ends on a failed write, so the frame count is checked again to tell the two apart.
bool TakeWriter::waitForFileFrames(std::uint64_t frames, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return progress_.wait_for(lock, timeout, [&] { return fileFrames() >= frames || writeFailed(); }) &&
           fileFrames() >= frames;
}

// The mutex is held except while waiting or draining. `push` does not notify, so the timeout is
// what paces the work, and a spurious wake merely drains early. `stop_` can be set during an
// unlocked drain, which ends the loop; the drain after it picks up what came in since.
void TakeWriter::writerMain() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, kWakeInterval);
        lock.unlock();
        drain();
        lock.lock();
    }
    lock.unlock();
    drain();
}

void TakeWriter::drain() {
    const std::uint32_t chunkLimit = channels_ * (kScratchSamples / channels_);
    for (;;) {
        const std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
        // The write index has to be loaded before the gap queue is looked at. A gap is queued
        // ahead of the samples that follow it, so seeing those samples guarantees that the gap is
        // seen too; in the other order they could be written without their silence.
        std::uint64_t available = writeIndex_.load(std::memory_order_acquire) - read;
        if (!hasGap_) {
            const std::uint64_t consumer = gapConsumer_.load(std::memory_order_relaxed);
            if (consumer != gapProducer_.load(std::memory_order_acquire)) {
                currentGap_ = gaps_[consumer];
                hasGap_ = true;
                gapConsumer_.store(consumer + 1 == kGapSlots ? 0 : consumer + 1, std::memory_order_release);
            }
        }
        if (hasGap_) {
            if (read == currentGap_.sampleIndex) {
                writeSilence(currentGap_.frames);
                hasGap_ = false;
                continue;
            }
            // Stops the chunk at the gap: with 1000 read, 5000 written and a gap at 3000, this
            // pass takes 2000 samples, the next writes the silence, and the one after takes the
            // other 2000.
            available = std::min(available, currentGap_.sampleIndex - read);
        }
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, chunkLimit));
        if (chunk == 0) return;
        float* scratch = scratch_.get();
        const float* ring = ring_.get();
        const std::uint64_t start = read & kMask;
        // A chunk may run over the end of the ring: 1000 samples from slot 2097000 are copied as
        // 152 up to the end and 848 from slot 0.
        const std::uint64_t first = std::min<std::uint64_t>(chunk, kRingSamples - start);
        std::memcpy(scratch, ring + start, first * sizeof(float));
        std::memcpy(scratch + first, ring, (chunk - first) * sizeof(float));
        // The slots are given back before the slow file write, so the producer gains room as early
        // as possible.
        readIndex_.store(read + chunk, std::memory_order_release);
        writeSamples(scratch, chunk);
    }
}

// The buffer is cleared on each call because `writeSamples` shares it. For stereo a piece is at
// most 32768 frames, so 100000 frames go out as three full pieces and one of 1696.
void TakeWriter::writeSilence(std::uint64_t frames) {
    const std::uint64_t chunkFrames = kScratchSamples / channels_;
    std::memset(bytes_.get(), 0, std::size_t{kScratchSamples} * kBytesPerSample);
    while (frames > 0) {
        const std::uint64_t count = std::min(frames, chunkFrames);
        appendBytes(static_cast<std::size_t>(count * channels_ * kBytesPerSample));
        frames -= count;
    }
}

void TakeWriter::writeSamples(const float* interleaved, std::uint32_t samples) {
    // After a failure the ring is still emptied by `drain`, but its samples are discarded
    // unconverted.
    if (writeFailed()) return;
    std::uint8_t* at = bytes_.get();
    for (std::uint32_t i = 0; i < samples; ++i, at += kBytesPerSample) putSample(at, interleaved[i]);
    appendBytes(std::size_t{samples} * kBytesPerSample);
}

// Appends the first `bytes` of the byte buffer to the data chunk, then rewrites the header
// with the new sizes in one pwrite: the header never states samples that are not on the file.
void TakeWriter::appendBytes(std::size_t bytes) {
    if (writeFailed() || fd_ < 0) return;
    if (!writeAllAt(fd_, bytes_.get(), bytes, static_cast<off_t>(headerBytes_ + dataBytes_))) {
        writeFailed_.store(1, std::memory_order_relaxed);
        announceProgress();
        return;
    }
    dataBytes_ += bytes;
    const std::vector<std::uint8_t> header =
        edit::riffWaveHeader(edit::WavSampleCoding::integer, static_cast<std::uint16_t>(channels_), rate_,
                             kBytesPerSample * 8, dataBytes_, std::nullopt, room_);
    if (!writeAllAt(fd_, header.data(), header.size(), 0)) {
        writeFailed_.store(1, std::memory_order_relaxed);
        announceProgress();
        return;
    }
    // Stored after both writes succeeded. A full stereo chunk of 196608 bytes adds 196608 / 6 =
    // 32768 frames.
    fileFrames_.store(dataBytes_ / (std::uint64_t{channels_} * kBytesPerSample), std::memory_order_release);
    announceProgress();
}

// Taking the mutex between the store and the notification means a waiter that checked the
// condition under the mutex is either already waiting or sees the new value.
void TakeWriter::announceProgress() {
    {
        std::lock_guard lock(mutex_);
    }
    progress_.notify_all();
}

// Does nothing without an open file. An error from `close` counts as a failed write, and the
// descriptor is forgotten either way so that it is not closed twice.
void TakeWriter::closeFile() {
    if (fd_ < 0) return;
    if (::close(fd_) != 0) writeFailed_.store(1, std::memory_order_relaxed);
    fd_ = -1;
}

} // namespace quorl::media
