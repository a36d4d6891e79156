#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/AudioBufferList.h"
#include "core/platform/IAudioDevice.h"

namespace soundtouch {
class SoundTouch;
}

namespace quorl::studio {

class AuditionDecoder;

// The library's own audio output, apart from the project's engine: a second output stream,
// opened at the first audition and kept open, fed by a thread that decodes the sound,
// converts it to the stream's rate in stereo and changes its tempo with its pitch kept, into
// a single-producer single-consumer ring. The stream's callback only copies from the ring,
// applies the volume and counts the file frames played, so nothing in it allocates, locks
// or waits.
//
// Each audition carries a number; frames of an earlier one still in the ring are skipped,
// and its end is reported with its number, so the owner can ignore the end of an audition
// it has already replaced.
class AuditionOutput {
public:
    using DeviceFactory = std::function<std::unique_ptr<platform::IAudioDevice>()>;
    // `thread`: a feeder thread of its own. `byHand`: nothing feeds until `feed` is called
    // (tests drive the feeder and the device's clock themselves).
    enum class Feeding { thread, byHand };

    // Frames the feeder keeps queued ahead of the stream, and its chunk of input frames: a
    // rate change is heard after at most these.
    static constexpr std::uint32_t queuedFrames = 2048;
    static constexpr int chunkFrames = 1024;

    AuditionOutput(DeviceFactory device, Feeding feeding);
    ~AuditionOutput();
    AuditionOutput(const AuditionOutput&) = delete;
    AuditionOutput& operator=(const AuditionOutput&) = delete;

    // The system's sound, or the null device's timer clock when it has none.
    static std::unique_ptr<platform::IAudioDevice> systemDevice();

    // [control-thread] Opens and starts the stream when it is not running; false when it
    // cannot. Kept open afterwards.
    bool start();
    bool running() const { return running_; }
    double streamRate() const { return streamRate_; }
    platform::IAudioDevice* device() const { return device_.get(); }

    // [control-thread] Plays `decoder` (already converting to the stream's rate in stereo)
    // from its start as audition `number`, replacing any other. `fileRate` converts stream
    // frames back to the file's frames for the count of frames played.
    void play(std::unique_ptr<AuditionDecoder> decoder, double fileRate, std::uint64_t number);
    // [control-thread] Silence from the next block on; `number` voids the running audition.
    void stop(std::uint64_t number);

    // [any-thread] Take effect at the feeder's next chunk, or the next block for the volume.
    void setRate(double rate) { rate_.store(rate, std::memory_order_relaxed); }
    void setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }
    // [any-thread] File frames of the current audition played so far.
    double filePlayed() const { return filePlayed_.load(std::memory_order_relaxed); }
    // [any-thread] Stream frames rendered since the stream opened.
    std::uint64_t rendered() const { return rendered_.load(std::memory_order_relaxed); }

    // [control-thread] Called once per audition with its number when its last frame has been
    // played back (the last frame rendered, plus the stream's latency). It runs on the feeder
    // thread, or within `feed`, so it should only hand the news on.
    void setOnPlayedBack(std::function<void(std::uint64_t number)> handler);

    // [feeder] One round of the feeder's work: top up the ring and report an end. Tests call
    // it when feeding by hand. True when it queued frames.
    bool feed();

    // [audio-thread] The stream's block: what the callback runs.
    void render(std::uint32_t frames, const platform::AudioBufferList& buffers) noexcept;

private:
    struct Frame {
        float left = 0;
        float right = 0;
        double filePosition = 0; // file frames played once this frame has been heard
        std::uint64_t number = 0;
    };
    static constexpr std::size_t ringFrames = 16384;

    static int callback(void* context, const platform::RenderTimeStamp& time, std::uint32_t frames,
                        const platform::AudioBufferList& buffers) noexcept;
    void feederMain();
    bool produceChunk(); // [feeder, under feedMutex_]
    std::size_t queued() const;

    DeviceFactory factory_;
    Feeding feeding_;
    std::unique_ptr<platform::IAudioDevice> device_;
    bool running_ = false;
    double streamRate_ = platform::IAudioDevice::kSampleRateHz;
    std::atomic<std::uint32_t> latency_{0};

    // The ring: written by the feeder only, read by the callback only.
    std::vector<Frame> ring_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};

    std::atomic<std::uint64_t> current_{0};   // the audition the callback plays
    std::atomic<std::uint64_t> finished_{0};  // an audition whose last frame is in the ring
    std::atomic<std::uint64_t> playedBack_{0}; // set by the callback
    std::atomic<double> rate_{1.0};
    std::atomic<float> volume_{0.8f};
    std::atomic<double> filePlayed_{0};
    std::atomic<std::uint64_t> rendered_{0};
    // The callback's own: the audition it last played and the frames since its end.
    std::uint64_t seen_ = 0;
    std::uint64_t afterEnd_ = 0;

    // The feeder's state, guarded by feedMutex_ (never taken by the callback).
    std::mutex feedMutex_;
    std::unique_ptr<AuditionDecoder> decoder_;
    std::unique_ptr<soundtouch::SoundTouch> stretch_;
    std::uint64_t number_ = 0;
    double toFile_ = 1.0;      // file frames per stream frame
    double inputFrames_ = 0;   // stream-rate frames put into the stretch
    double mapped_ = 0;        // stream-rate input frames the output so far stands for
    bool inputEnded_ = false;
    double appliedRate_ = 1.0;
    std::vector<float> input_;
    std::vector<float> output_;
    std::vector<Frame> staged_; // made but not yet queued
    std::size_t stagedStart_ = 0;
    std::uint64_t reported_ = 0;
    std::function<void(std::uint64_t)> onPlayedBack_;

    std::thread feeder_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool quit_ = false;
};

} // namespace quorl::studio
