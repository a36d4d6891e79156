#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/edit/WavWriter.h"

namespace quorl::media {

// Writes one recorded take to a 24-bit PCM WAV file while it records. One realtime thread (the
// input callback, or one render thread for a routed take) pushes blocks into a lock-free ring
// of 2^21 samples (8 MiB); a writer thread of its own drains the ring into the file. When the
// ring is full a whole block is dropped, counted, and later written as silence of its length,
// so the file keeps its timing. After every chunk written the header's sizes are brought up to
// date with one pwrite, so a take cut short by a crash stays readable up to its last write.
//
// The header keeps room for 64-bit sizes: a take that passes what a RIFF header can count
// (4 GiB: about four hours of 24-bit stereo at 48 kHz) turns into RF64 instead of wrapping.
//
// The object is reused for any number of takes; the ring and the writer's buffers are
// allocated once, by the constructor.
class alignas(64) TakeWriter {
public:
    static constexpr std::uint64_t kRingSamples = std::uint64_t{1} << 21;
    static constexpr std::uint32_t kScratchSamples = 65536;
    static constexpr std::uint32_t kGapSlots = 65;  // at most 64 gaps wait at a time
    static constexpr std::chrono::milliseconds kWakeInterval{20};

    // [control-thread] Mono until a take starts; not recording. `room` sets where the file
    // turns into RF64 (lowered only by tests).
    explicit TakeWriter(edit::Rf64Room room = {});
    // [control-thread] Finishes a recording take first.
    ~TakeWriter();
    TakeWriter(const TakeWriter&) = delete;
    TakeWriter& operator=(const TakeWriter&) = delete;

    // [control-thread] Creates (or replaces) the file, with its parent folders, and starts the
    // writer thread. `channels` is limited to 2, 0 giving 1; the rate is rounded to whole
    // frames per second. False with "Already recording" while a take records, or with
    // "Couldn't create the recording file (status <errno>)" (nothing stays open). A writer
    // thread that cannot start throws std::runtime_error("thread constructor failed").
    bool start(const std::filesystem::path& path, double sampleRate, std::uint32_t channels, std::string& error);

    // [audio-thread] Queues one block: left, right (null writes left to both channels of a
    // stereo take), `frames` frames. Does nothing unless a take records. Does not allocate,
    // lock or block; a block that does not fit is dropped whole and counted.
    void push(const float* left, const float* right, std::uint32_t frames) noexcept;
    // [audio-thread] `frames` frames that the caller lost (a block it could not capture):
    // counted with the dropped frames and written as silence of that length in their place.
    void pushLost(std::uint32_t frames) noexcept;

    // [control-thread] Stops the writer thread, writes what is left (dropped frames still
    // waiting become trailing silence) and closes the file. Returns the take's length in
    // frames, silence included (written + dropped); 0 when no take records.
    std::uint64_t finish();

    // [any-thread] Read-outs. Dropped frames and the write-failed flag of the last take stay
    // readable until the next start.
    bool recording() const noexcept { return recording_.load(std::memory_order_acquire) != 0; }
    std::uint64_t droppedFrames() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    bool writeFailed() const noexcept { return writeFailed_.load(std::memory_order_relaxed) != 0; }
    // Frames the file's header states now (acquire: the samples are on the file before).
    std::uint64_t fileFrames() const noexcept { return fileFrames_.load(std::memory_order_acquire); }

    // [control-thread] Waits until the header states at least `frames` frames, a write has
    // failed, or `timeout` passes; true in the first case. Lets a caller copy a consistent
    // file while the take still records.
    bool waitForFileFrames(std::uint64_t frames, std::chrono::milliseconds timeout);

    // [control-thread] Keeps the writer thread from draining while the returned lock lives,
    // so that a test can fill the ring. A chunk being written when it is called is finished
    // first. Release it before `finish`.
    std::unique_lock<std::mutex> pauseWriter() { return std::unique_lock<std::mutex>(mutex_); }

private:
    struct Gap {
        std::uint64_t sampleIndex = 0;
        std::uint64_t frames = 0;
    };

    void writerMain();
    void drain();
    void writeSilence(std::uint64_t frames);
    void writeSamples(const float* interleaved, std::uint32_t samples);
    void appendBytes(std::size_t bytes);
    void closeFile();
    void announceProgress();

    edit::Rf64Room room_;
    std::uint32_t channels_ = 1;
    std::uint32_t rate_ = 48000;
    std::unique_ptr<float[]> ring_;
    static constexpr std::uint64_t kMask = kRingSamples - 1;

    // Producer and writer sides on lines of their own.
    alignas(64) std::atomic<std::uint64_t> writeIndex_{0};    // release by the producer
    std::atomic<std::uint64_t> pendingGap_{0};                // producer's; exchanged by finish
    std::atomic<std::uint64_t> gapProducer_{0};               // release by the producer
    alignas(64) std::atomic<std::uint64_t> readIndex_{0};     // release by the writer thread
    std::atomic<std::uint64_t> gapConsumer_{0};               // release by the writer thread
    alignas(64) std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> fileFrames_{0};
    std::atomic<std::uint8_t> writeFailed_{0};
    std::atomic<std::uint8_t> recording_{0};
    Gap gaps_[kGapSlots];

    // The writer thread's own.
    Gap currentGap_;
    bool hasGap_ = false;
    int fd_ = -1;
    std::uint64_t headerBytes_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::unique_ptr<float[]> scratch_;
    std::unique_ptr<std::uint8_t[]> bytes_;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progress_;
    bool stop_ = false;
};

} // namespace quorl::media
