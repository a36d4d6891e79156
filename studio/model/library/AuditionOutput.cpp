#include "studio/model/library/AuditionOutput.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <chrono>

#include "core/platform/SystemAudioDevice.h"
#include "studio/model/library/AuditionDecoder.h"

namespace quorl::studio {

namespace {
// Most frames the stretch hands back per receive: its output for one chunk at the slowest
// rate, with room for what it held back.
constexpr int auditionReceiveFrames = 8192;
// How often the feeder looks at the ring when nothing wakes it.
constexpr std::chrono::milliseconds auditionFeederPoll{2};
} // namespace

AuditionOutput::AuditionOutput(DeviceFactory device, Feeding feeding)
    : factory_(std::move(device)), feeding_(feeding), ring_(ringFrames),
      stretch_(std::make_unique<soundtouch::SoundTouch>()),
      input_(static_cast<std::size_t>(chunkFrames) * 2), output_(static_cast<std::size_t>(auditionReceiveFrames) * 2) {
    stretch_->setChannels(2);
    stretch_->setSampleRate(static_cast<unsigned>(streamRate_));
    stretch_->setPitch(1.0);
    stretch_->setTempo(1.0);
}

AuditionOutput::~AuditionOutput() {
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (feeder_.joinable()) feeder_.join();
    if (device_) {
        device_->abort();
        device_->close();
    }
}

std::unique_ptr<platform::IAudioDevice> AuditionOutput::systemDevice() {
    return std::make_unique<platform::SystemAudioDevice>();
}

bool AuditionOutput::start() {
    if (running_) return true;
    if (!device_) device_ = factory_ ? factory_() : nullptr;
    if (!device_) return false;
    const auto output = device_->defaultOutput();
    if (!output) return false;
    if (device_->open(*output, 512, &AuditionOutput::callback, this) != platform::device_status::kOk) return false;
    const double rate = device_->nominalRateHz();
    streamRate_ = rate > 0 ? rate : platform::IAudioDevice::kSampleRateHz;
    latency_.store(device_->latencyFrames(), std::memory_order_relaxed);
    {
        std::lock_guard lock(feedMutex_);
        stretch_->setSampleRate(static_cast<unsigned>(streamRate_));
    }
    if (device_->start() != platform::device_status::kOk) {
        device_->close();
        return false;
    }
    running_ = true;
    if (feeding_ == Feeding::thread && !feeder_.joinable()) feeder_ = std::thread([this] { feederMain(); });
    return true;
}

void AuditionOutput::play(std::unique_ptr<AuditionDecoder> decoder, double fileRate, std::uint64_t number) {
    {
        std::lock_guard lock(feedMutex_);
        decoder_ = std::move(decoder);
        stretch_->clear();
        appliedRate_ = rate_.load(std::memory_order_relaxed);
        stretch_->setTempo(appliedRate_);
        number_ = number;
        toFile_ = fileRate > 0 ? fileRate / streamRate_ : 1.0;
        inputFrames_ = 0;
        mapped_ = 0;
        inputEnded_ = false;
        staged_.clear();
        stagedStart_ = 0;
        current_.store(number, std::memory_order_release);
    }
    wake_.notify_all();
}

void AuditionOutput::stop(std::uint64_t number) {
    std::lock_guard lock(feedMutex_);
    decoder_.reset();
    stretch_->clear();
    number_ = number;
    inputEnded_ = false;
    staged_.clear();
    stagedStart_ = 0;
    current_.store(number, std::memory_order_release);
}

void AuditionOutput::setOnPlayedBack(std::function<void(std::uint64_t)> handler) {
    std::lock_guard lock(feedMutex_);
    onPlayedBack_ = std::move(handler);
}

std::size_t AuditionOutput::queued() const {
    return static_cast<std::size_t>(written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

bool AuditionOutput::produceChunk() {
    const double rate = rate_.load(std::memory_order_relaxed);
    if (rate != appliedRate_) {
        appliedRate_ = rate;
        stretch_->setTempo(rate);
    }
    const int got = decoder_->read(input_.data(), chunkFrames);
    if (got > 0) {
        stretch_->putSamples(input_.data(), static_cast<unsigned>(got));
        inputFrames_ += got;
    } else {
        stretch_->flush();
        inputEnded_ = true;
    }
    bool made = false;
    for (;;) {
        const unsigned frames = stretch_->receiveSamples(output_.data(), auditionReceiveFrames);
        if (frames == 0) break;
        for (unsigned i = 0; i < frames; ++i) {
            // The padding the stretch adds when flushed is not part of the sound.
            if (inputEnded_ && mapped_ >= inputFrames_) break;
            mapped_ += appliedRate_;
            const double position = std::min(mapped_, inputFrames_) * toFile_;
            staged_.push_back(Frame{output_[2 * i], output_[2 * i + 1], position, number_});
            made = true;
        }
    }
    if (inputEnded_) stretch_->clear();
    return made;
}

bool AuditionOutput::feed() {
    bool queuedAny = false;
    {
        std::lock_guard lock(feedMutex_);
        while (decoder_ && queued() < queuedFrames) {
            if (stagedStart_ < staged_.size()) {
                const std::size_t room = ringFrames - queued();
                const std::size_t count = std::min(room, staged_.size() - stagedStart_);
                std::uint64_t at = written_.load(std::memory_order_relaxed);
                for (std::size_t i = 0; i < count; ++i) ring_[(at++) % ringFrames] = staged_[stagedStart_ + i];
                written_.store(at, std::memory_order_release);
                stagedStart_ += count;
                queuedAny = queuedAny || count > 0;
                if (stagedStart_ == staged_.size()) {
                    staged_.clear();
                    stagedStart_ = 0;
                }
                continue;
            }
            if (inputEnded_) break;
            produceChunk();
        }
        if (decoder_ && inputEnded_ && stagedStart_ >= staged_.size() &&
            finished_.load(std::memory_order_relaxed) != number_)
            finished_.store(number_, std::memory_order_release);
        const std::uint64_t played = playedBack_.load(std::memory_order_acquire);
        if (played != 0 && played != reported_) {
            reported_ = played;
            if (onPlayedBack_) onPlayedBack_(played);
        }
    }
    return queuedAny;
}

void AuditionOutput::feederMain() {
    std::unique_lock lock(wakeMutex_);
    while (!quit_) {
        lock.unlock();
        feed();
        lock.lock();
        wake_.wait_for(lock, auditionFeederPoll);
    }
}

int AuditionOutput::callback(void* context, const platform::RenderTimeStamp&, std::uint32_t frames,
                             const platform::AudioBufferList& buffers) noexcept {
    static_cast<AuditionOutput*>(context)->render(frames, buffers);
    return 0;
}

void AuditionOutput::render(std::uint32_t frames, const platform::AudioBufferList& buffers) noexcept {
    const std::uint64_t current = current_.load(std::memory_order_acquire);
    if (current != seen_) {
        seen_ = current;
        afterEnd_ = 0;
        filePlayed_.store(0, std::memory_order_relaxed);
    }
    // The end is looked at before the ring, so a finished audition's last frames are seen.
    const bool finished = current != 0 && finished_.load(std::memory_order_acquire) == current;
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    std::uint64_t read = read_.load(std::memory_order_relaxed);
    const float volume = volume_.load(std::memory_order_relaxed);
    float* left = buffers.count > 0 ? buffers.data[0] : nullptr;
    float* right = buffers.count > 1 ? buffers.data[1] : nullptr;
    double position = filePlayed_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < frames; ++i) {
        while (read < written && ring_[read % ringFrames].number != current) ++read;
        float l = 0, r = 0;
        if (read < written) {
            const Frame& frame = ring_[read % ringFrames];
            ++read;
            l = frame.left * volume;
            r = frame.right * volume;
            position = frame.filePosition;
        } else if (finished) {
            ++afterEnd_;
        }
        if (left) left[i] = l;
        if (right) right[i] = r;
    }
    read_.store(read, std::memory_order_release);
    filePlayed_.store(position, std::memory_order_relaxed);
    rendered_.fetch_add(frames, std::memory_order_relaxed);
    if (finished && read == written && afterEnd_ >= latency_.load(std::memory_order_relaxed) &&
        playedBack_.load(std::memory_order_relaxed) != current)
        playedBack_.store(current, std::memory_order_release);
}

} // namespace quorl::studio
