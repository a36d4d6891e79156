#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace quorl::studio {

class AuditionDecoder;
class Engine;
class Session;

// The library's auditions, heard through the document engine's own output: a thread decodes
// the sound, converts it to the engine's rate in stereo and changes its tempo with its pitch
// kept, and writes it into the engine's audition bus a little ahead of the blocks. The
// engine mixes it beside the song (in no export) and reports how far it has played, so the
// studio opens one output device for the song and the library alike.
//
// Each audition carries the owner's number; its end is reported with that number, so the
// owner can ignore the end of an audition it has already replaced. An engine that stops
// (another document, a failed device) ends the audition that plays on it.
class AuditionOutput {
public:
    // The engine of the open document when an audition starts (none: nothing plays).
    using EngineSource = std::function<std::shared_ptr<const Engine>()>;
    // The engine of whichever session `holder` holds when an audition starts.
    static EngineSource following(const std::unique_ptr<Session>& holder);
    // `thread`: a feeder thread of its own. `byHand`: nothing feeds until `feed` is called
    // (tests drive the feeder and the device's clock themselves).
    enum class Feeding { thread, byHand };

    // Frames the feeder keeps queued ahead of the engine's blocks, and its chunk of input
    // frames: a rate change is heard after at most these.
    static constexpr std::uint32_t queuedFrames = 2048;
    static constexpr int chunkFrames = 1024;

    AuditionOutput(EngineSource engine, Feeding feeding);
    ~AuditionOutput();
    AuditionOutput(const AuditionOutput&) = delete;
    AuditionOutput& operator=(const AuditionOutput&) = delete;

    // [control-thread] Takes the engine the source gives now (without keeping its document
    // alive); false when there is none or its output does not run.
    bool start();
    // The engine's rate, which the decoder converts to.
    double streamRate() const { return 48000.0; }

    // [control-thread] Plays `decoder` (already converting to the stream's rate in stereo)
    // from its start as audition `number`, replacing any other; false when the engine takes
    // no audition now. `fileRate` converts stream frames back to the file's frames for the
    // count of frames played.
    bool play(std::unique_ptr<AuditionDecoder> decoder, double fileRate, std::uint64_t number);
    // [control-thread] Silence from the next block on; `number` voids the running audition.
    void stop(std::uint64_t number);

    // [any-thread] The rate takes effect at the feeder's next chunk.
    void setRate(double rate) { rate_.store(rate, std::memory_order_relaxed); }
    // [control-thread] From the engine's next block (kept for the next engine too).
    void setVolume(float volume);
    // [control-thread] File frames of the current audition played so far.
    double filePlayed();
    // [control-thread] Frames of the engine's blocks so far.
    std::uint64_t rendered();

    // [control-thread] Called once per audition with its number when its last frame has been
    // played back (the last frame rendered, plus the device's latency). It runs on the
    // feeder thread, or within `feed`, so it should only hand the news on.
    void setOnPlayedBack(std::function<void(std::uint64_t number)> handler);

    // [feeder] One round of the feeder's work: top up the engine's queue and report an end.
    // Tests call it when feeding by hand. True when it queued frames.
    bool feed();

private:
    void feederMain();
    void produceChunk(); // [feeder, under feedMutex_]
    void ended();        // [under feedMutex_] reports the audition's end once

    EngineSource source_;
    Feeding feeding_;
    std::atomic<double> rate_{1.0};
    float volume_ = 0.8f;

    // The feeder's state, guarded by feedMutex_.
    std::mutex feedMutex_;
    std::weak_ptr<const Engine> engine_; // the document's, taken at the last start
    std::unique_ptr<AuditionDecoder> decoder_;
    std::unique_ptr<soundtouch::SoundTouch> stretch_;
    std::uint64_t number_ = 0;   // the owner's number of the audition
    std::uint64_t bus_ = 0;      // the engine's number of it; 0 none
    std::uint64_t reported_ = 0; // the last owner's number whose end was reported
    double toFile_ = 1.0;        // file frames per stream frame
    double inputFrames_ = 0;     // stream-rate frames put into the stretch
    double mapped_ = 0;          // stream-rate input frames the output so far stands for
    bool inputEnded_ = false;
    bool endWritten_ = false;
    double appliedRate_ = 1.0;
    std::vector<float> input_;
    std::vector<float> output_;
    std::vector<float> staged_;     // interleaved frames made but not yet queued
    std::vector<double> positions_; // of each staged frame: file frames heard once it is
    std::size_t stagedStart_ = 0;   // in frames
    double stagedEnd_ = 0;          // the position of the last frame made
    std::function<void(std::uint64_t)> onPlayedBack_;

    std::thread feeder_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool quit_ = false;
};

} // namespace quorl::studio
