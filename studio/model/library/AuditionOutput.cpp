/*
 * Turns a decoded sound into tempo-changed stereo frames and keeps a short run of them queued in
 * the engine. `start` picks the engine, and `play` uses the one stored there, so it gives false
 * until a `start` has succeeded. `play` resets the feeding state and wakes the feeder, whose
 * rounds in `feed` write staged frames and call `produceChunk` when none are left. Control calls
 * and the feeder share that state under `feedMutex_`; `wakeMutex_` guards just `quit_` and the
 * feeder's wait.
 */
#include "studio/model/library/AuditionOutput.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <chrono>

#include "studio/model/engine/Engine.h"
#include "studio/model/library/AuditionDecoder.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace {
// Most frames the stretch hands back per receive: its output for one chunk at the slowest
// rate, with room for what it held back.
constexpr int auditionReceiveFrames = 8192;
// How often the feeder looks at the engine's queue when nothing wakes it.
constexpr std::chrono::milliseconds auditionFeederPoll{2};
} // namespace

AuditionOutput::EngineSource AuditionOutput::following(const std::unique_ptr<Session>& holder) {
    // Captures the holder by reference and looks into it at each call, so a replaced session is
    // followed; the holder itself must outlive the source.
    return [&holder]() -> std::shared_ptr<const Engine> { return holder ? holder->sharedEngine() : nullptr; };
}

AuditionOutput::AuditionOutput(EngineSource engine, Feeding feeding)
    : source_(std::move(engine)), feeding_(feeding), stretch_(std::make_unique<soundtouch::SoundTouch>()),
      input_(static_cast<std::size_t>(chunkFrames) * 2), output_(static_cast<std::size_t>(auditionReceiveFrames) * 2) {
    stretch_->setChannels(2);
    stretch_->setSampleRate(static_cast<unsigned>(streamRate()));
    stretch_->setPitch(1.0);
    stretch_->setTempo(1.0);
}

AuditionOutput::~AuditionOutput() {
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    wake_.notify_all();
    // Joined before the engine is told to stop, so no round is still writing and the lines below
    // need no `feedMutex_`.
    if (feeder_.joinable()) feeder_.join();
    if (const auto engine = engine_.lock(); engine && bus_ != 0) engine->stopSoundAudition();
}

bool AuditionOutput::start() {
    std::shared_ptr<const Engine> engine = source_ ? source_() : nullptr;
    if (!engine || !engine->readSoundAudition().running) return false;
    {
        std::lock_guard lock(feedMutex_);
        const auto held = engine_.lock();
        // With the same engine a running audition plays on. With another, the old one is silenced
        // and `bus_` zeroed, since its number means nothing to the new engine.
        if (held != engine) {
            if (held && bus_ != 0) held->stopSoundAudition();
            decoder_.reset();
            bus_ = 0;
            engine_ = engine;
        }
        engine->setSoundAuditionLevel(volume_);
    }
    if (feeding_ == Feeding::thread && !feeder_.joinable()) feeder_ = std::thread([this] { feederMain(); });
    return true;
}

bool AuditionOutput::play(std::unique_ptr<AuditionDecoder> decoder, double fileRate, std::uint64_t number) {
    {
        std::lock_guard lock(feedMutex_);
        const auto engine = engine_.lock();
        const auto bus = engine ? engine->startSoundAudition() : std::nullopt;
        // When the engine refuses, the new decoder is dropped and the state below is still reset;
        // `bus_` of 0 then makes `feed` return at once.
        decoder_ = bus ? std::move(decoder) : nullptr;
        stretch_->clear();
        appliedRate_ = rate_.load(std::memory_order_relaxed);
        stretch_->setTempo(appliedRate_);
        number_ = number;
        bus_ = bus.value_or(0);
        // A 44100 Hz file gives 44100 / 48000 = 0.91875, so 48000 stream frames count as 44100
        // file frames. An unknown rate counts one for one.
        toFile_ = fileRate > 0 ? fileRate / streamRate() : 1.0;
        inputFrames_ = 0;
        mapped_ = 0;
        inputEnded_ = false;
        endWritten_ = false;
        staged_.clear();
        positions_.clear();
        stagedStart_ = 0;
        stagedEnd_ = 0;
        if (!bus) return false;
    }
    // Notified after `feedMutex_` is released, so the feeder doesn't wake just to block on it. A
    // missed wake costs no more than one poll.
    wake_.notify_all();
    return true;
}

void AuditionOutput::stop(std::uint64_t number) {
    std::lock_guard lock(feedMutex_);
    if (const auto engine = engine_.lock(); engine && bus_ != 0) engine->stopSoundAudition();
    decoder_.reset();
    stretch_->clear();
    number_ = number;
    // With no bus, `feed` returns before its end check, so a stopped audition is not reported as
    // played back.
    bus_ = 0;
    inputEnded_ = false;
    staged_.clear();
    positions_.clear();
    stagedStart_ = 0;
}

void AuditionOutput::setVolume(float volume) {
    std::lock_guard lock(feedMutex_);
    volume_ = volume;
    if (const auto engine = engine_.lock()) engine->setSoundAuditionLevel(volume);
}

double AuditionOutput::filePlayed() {
    std::lock_guard lock(feedMutex_);
    const auto engine = engine_.lock();
    if (!engine || bus_ == 0) return 0;
    const SoundAuditionReading reading = engine->readSoundAudition();
    // The engine's reading may be about another audition than this one; its count is then not ours
    // to give.
    return reading.number == bus_ ? reading.filePlayed : 0;
}

std::uint64_t AuditionOutput::rendered() {
    std::lock_guard lock(feedMutex_);
    const auto engine = engine_.lock();
    return engine ? engine->readSoundAudition().rendered : 0;
}

void AuditionOutput::setOnPlayedBack(std::function<void(std::uint64_t)> handler) {
    std::lock_guard lock(feedMutex_);
    onPlayedBack_ = std::move(handler);
}

void AuditionOutput::produceChunk() {
    const double rate = rate_.load(std::memory_order_relaxed);
    if (rate != appliedRate_) {
        appliedRate_ = rate;
        stretch_->setTempo(rate);
    }
    // A read error also gives 0, so a broken file ends like a finished one, with what was decoded
    // before it still played.
    const int got = decoder_->read(input_.data(), chunkFrames);
    if (got > 0) {
        stretch_->putSamples(input_.data(), static_cast<unsigned>(got));
        inputFrames_ += got;
    } else {
        stretch_->flush();
        inputEnded_ = true;
    }
    // Runs until the stretch is empty: once the input has ended, further rounds take the padding
    // out and drop it.
    for (;;) {
        const unsigned frames = stretch_->receiveSamples(output_.data(), auditionReceiveFrames);
        if (frames == 0) break;
        for (unsigned i = 0; i < frames; ++i) {
            // The padding the stretch adds when flushed is not part of the sound.
            if (inputEnded_ && mapped_ >= inputFrames_) break;
            // One output frame stands for `appliedRate_` input frames. At rate 1.5, a sound of
            // 1024 input frames is used up after 683 output frames (1024.5), and the `min` below
            // holds the position at 1024.
            mapped_ += appliedRate_;
            stagedEnd_ = std::min(mapped_, inputFrames_) * toFile_;
            staged_.push_back(output_[2 * i]);
            staged_.push_back(output_[2 * i + 1]);
            positions_.push_back(stagedEnd_);
        }
    }
    if (inputEnded_) stretch_->clear();
}

void AuditionOutput::ended() {
    // `feed` sees the same finished audition at every poll, so the number is remembered.
    // Successive auditions need different numbers, and 0 is never reported because `reported_`
    // starts there.
    if (number_ == reported_) return;
    reported_ = number_;
    // Runs with `feedMutex_` held: a handler that called `play`, `stop` or `filePlayed` directly
    // would deadlock.
    if (onPlayedBack_) onPlayedBack_(number_);
}

bool AuditionOutput::feed() {
    std::lock_guard lock(feedMutex_);
    if (bus_ == 0) return false;
    // Held for this round only: the document owns its engine, and one replaced meanwhile is
    // let go (its last owner may then be this thread, which the engine allows).
    const auto engine = engine_.lock();
    const SoundAuditionReading reading = engine ? engine->readSoundAudition() : SoundAuditionReading{};
    // An engine that is gone or no longer runs will not play the rest: the audition is over.
    if (!reading.running) {
        ended();
        decoder_.reset();
        bus_ = 0;
        return false;
    }
    bool queuedAny = false;
    // Counted on from one reading. The engine may play frames meanwhile, so the real queue can be
    // shorter, and the next round makes up for it.
    std::uint32_t queued = reading.queued;
    // Tested before a write, not after: 2047 queued frames still allow a full chunk, which makes
    // 3071.
    while (decoder_ && !endWritten_ && queued < queuedFrames) {
        const std::size_t waiting = positions_.size() - stagedStart_;
        if (waiting > 0) {
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(waiting, chunkFrames));
            const bool last = inputEnded_ && count == waiting;
            const std::uint32_t taken = engine->writeSoundAudition(bus_, staged_.data() + 2 * stagedStart_, count,
                                                                    positions_[stagedStart_ + count - 1], last);
            stagedStart_ += taken;
            queued += taken;
            queuedAny = queuedAny || taken > 0;
            // If the engine takes just part of the last chunk, the end is not written yet; the
            // rest goes out in a later round with the mark set again.
            endWritten_ = last && taken == count;
            if (stagedStart_ == positions_.size()) {
                staged_.clear();
                positions_.clear();
                stagedStart_ = 0;
            }
            if (taken < count) break; // the engine's queue is full, or the audition was replaced
            continue;
        }
        if (inputEnded_) {
            // Nothing more was made: the end follows the frames already queued.
            engine->writeSoundAudition(bus_, nullptr, 0, stagedEnd_, true);
            endWritten_ = true;
            break;
        }
        produceChunk();
    }
    // Checked even when nothing is left to feed, because the last frames are heard long after they
    // were queued. `bus_` stays set, so `filePlayed` keeps answering.
    if (reading.playedBack == bus_) ended();
    return queuedAny;
}

void AuditionOutput::feederMain() {
    std::unique_lock lock(wakeMutex_);
    while (!quit_) {
        // Released during the round, so the destructor can set `quit_` while a slow file read is
        // under way.
        lock.unlock();
        feed();
        lock.lock();
        wake_.wait_for(lock, auditionFeederPoll);
    }
}

} // namespace quorl::studio
