/*
 * Runs two-channel 48 kHz output streams and separate input streams through RtAudio, keeping its
 * exceptions inside. Each device object owns an RtAudio instance, created on first need, and
 * passes its Impl as the user pointer of a static callback, which wraps the driver's memory and
 * forwards it to the caller's callback. Calls go open, start, stop or abort, close; open closes an
 * earlier stream first. Both directions share two process-wide atomics: a count of stream failures
 * and the open output's latency.
 */
#include "core/platform/RtAudioDevice.h"
#include "core/platform/RtAudioInputDevice.h"

#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "core/platform/AudioLog.h"
#include "core/realtime/DenormalFlush.h"
#include "core/realtime/RealtimeThread.h"

namespace quorl::platform {

namespace {

// Two seconds. defaultOutput repeats its last answer until this much time has passed, so a changed
// default can go unnoticed for that long however often poll runs.
constexpr std::uint64_t kDefaultProbeIntervalNs = 2'000'000'000ull;

// RtAudio's error callback carries no context, so stream failures are counted process-wide;
// a stream compares the count with the one it saw at open. Another stream's failure may make
// this one look gone once, which costs a restart on the same device and nothing more.
std::atomic<std::uint64_t> gStreamErrors{0};

// The latency of the output stream open on the system's sound, for the input's round trip:
// device latency in the high half, buffer frames in the low half, 0 while none is open.
// Relaxed: a figure read once when the input opens, not a handoff of data.
std::atomic<std::uint64_t> gOutputLatency{0};

// One store keeps the pair consistent: a reader cannot combine one stream's latency with another's
// buffer size. Latency 1024 with 512 frames is stored as 1024 * 2^32 + 512. The value is widened
// before the shift because shifting 32 bits by 32 is undefined.
void publishOutputLatency(std::uint32_t latency, std::uint32_t frames) noexcept {
    gOutputLatency.store(std::uint64_t{latency} << 32 | frames, std::memory_order_relaxed);
}

// Warnings stay out of the count, because a changed count makes alive report the stream as lost.
void onStreamError(RtAudioError::Type type, const std::string&) {
    if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING) {
        gStreamErrors.fetch_add(1, std::memory_order_relaxed);
    }
}

DeviceStatus statusOf(RtAudioError::Type type) noexcept {
    switch (type) {
    case RtAudioError::NO_DEVICES_FOUND:
    case RtAudioError::INVALID_DEVICE: return device_status::kBadDevice;
    case RtAudioError::INVALID_PARAMETER: return device_status::kUnsupportedFormat;
    case RtAudioError::INVALID_USE: return device_status::kIllegalOperation;
    case RtAudioError::THREAD_ERROR: return device_status::kThreadError;
    default: return device_status::kDriverError;
    }
}

// Runs one RtAudio call, turning its exceptions into statuses: nothing RtAudio throws may
// leave the device layer.
template <typename Call>
DeviceStatus guarded(Call&& call) noexcept {
    audio_log::SoundSystemScope quiet;
    try {
        // The call's own status passes through, so a lambda can report a failure that was not
        // thrown, as start does.
        return call();
    } catch (const RtAudioError& e) {
        return statusOf(e.getType());
    } catch (...) {
        return device_status::kDriverError;
    }
}

} // namespace

// The open stream holds this object's address, so it must neither move nor be freed before the
// stream is closed. The callback thread reads callback and context and advances sampleTime.
struct RtAudioDevice::Impl {
    std::unique_ptr<RtAudio> rt;
    std::string apiName;
    bool opened = false;
    bool started = false;
    unsigned int openIndex = 0;
    std::string openName;
    std::uint32_t frames = 0;
    // Taken just before openStream, so a failure during the opening is noticed too.
    std::uint64_t errorsAtOpen = 0;
    bool reportedGone = false;
    RenderCallback callback = nullptr;
    void* context = nullptr;
    double sampleTime = 0.0;  // frames counted by the callback itself (callback thread only)
    std::optional<AudioDeviceIdentity> lastDefault;
    std::uint64_t lastProbeNs = 0;
    // Tells "not asked yet" from an empty lastDefault, which is a valid answer meaning that no
    // output was found.
    bool probed = false;

    // A failed creation leaves rt empty, so the next call tries again. apiName becomes half of
    // each identity handed out and is what open compares.
    bool ensure() noexcept {
        if (rt) return true;
        audio_log::SoundSystemScope quiet;
        try {
            // UNSPECIFIED takes the first compiled API that lists a device.
            rt = std::make_unique<RtAudio>(RtAudio::UNSPECIFIED);
            rt->showWarnings(false);
            apiName = RtAudio::getApiName(rt->getCurrentApi());
            return true;
        } catch (...) {
            rt.reset();
            return false;
        }
    }

    // Names of the devices with outputs (or inputs), without probing the open one.
    std::optional<AudioDeviceIdentity> probeDefault(bool output) noexcept {
        if (!ensure()) return std::nullopt;
        audio_log::SoundSystemScope quiet;
        try {
            const unsigned int count = rt->getDeviceCount();
            // Used when no device carries the default flag. The name is only remembered and the
            // scan goes on, since a later device may still be flagged.
            std::optional<std::string> fallback;
            const unsigned int fallbackIndex = output ? rt->getDefaultOutputDevice() : rt->getDefaultInputDevice();
            for (unsigned int i = 0; i < count; ++i) {
                if (opened && i == openIndex) {
                    // The open device is never probed; it is the default when it was at open.
                    if (output && lastDefault && lastDefault->name == openName) return lastDefault;
                    continue;
                }
                const RtAudio::DeviceInfo info = rt->getDeviceInfo(i);
                // An unprobed entry is one RtAudio could not query, so its channel counts mean
                // nothing.
                if (!info.probed) continue;
                const unsigned int channels = output ? info.outputChannels : info.inputChannels;
                if (channels == 0) continue;
                if (output ? info.isDefaultOutput : info.isDefaultInput) return AudioDeviceIdentity{apiName, info.name};
                if (i == fallbackIndex) fallback = info.name;
            }
            if (fallback) return AudioDeviceIdentity{apiName, *fallback};
        } catch (...) {
        }
        return std::nullopt;
    }

    // An underflow moves the time before the stamp is built, and the normal advance follows the
    // callback, so the stamp belongs to the buffer's first frame. With 512 frames the stamps run
    // 0, 512, 1024; an underflow reported on the fourth call makes its stamp 2048 instead of 1536.
    static int render(void* out, void*, unsigned int frames, double, RtAudioStreamStatus status,
                      void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        realtime::DenormalFlush flush;
        // A buffer the device ran without is a gap: the sample time jumps by one buffer.
        if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0) self->sampleTime += frames;
        auto* samples = static_cast<float*>(out);
        AudioBufferList buffers;
        buffers.count = 2;
        // The stream is noninterleaved: with 512 frames, the first channel is samples 0 to 511 and
        // the second 512 to 1023.
        buffers.data[0] = samples;
        buffers.data[1] = samples + frames;
        const realtime::RenderTimeStamp time{1, self->sampleTime, realtime::monotonicNanoseconds()};
        // A nonzero result counts as failure, and both channels are zeroed so that a half-written
        // buffer is not played.
        if (self->callback == nullptr || self->callback(self->context, time, frames, buffers) != 0) {
            std::fill_n(samples, static_cast<std::size_t>(frames) * 2, 0.0f);
        }
        self->sampleTime += frames;
        // Zero tells RtAudio to keep the stream going, even after a failed callback.
        return 0;
    }
};

RtAudioDevice::RtAudioDevice() : impl_(std::make_unique<Impl>()) {}

// The stream must end before Impl, its user pointer, is freed.
RtAudioDevice::~RtAudioDevice() { close(); }

// Probes afresh and leaves the cached default as it was.
bool RtAudioDevice::hasOutputDevices() { return impl_->probeDefault(true).has_value(); }

std::optional<AudioDeviceIdentity> RtAudioDevice::defaultOutput() {
    Impl& m = *impl_;
    const std::uint64_t now = realtime::monotonicNanoseconds();
    // The first call probes because probed is still false. An empty result is cached like any
    // other, so a device plugged in just afterwards appears at the next probe.
    if (!m.probed || now - m.lastProbeNs >= kDefaultProbeIntervalNs) {
        m.lastDefault = m.probeDefault(true);
        m.lastProbeNs = now;
        m.probed = true;
    }
    return m.lastDefault;
}

std::optional<AudioDeviceIdentity> RtAudioDevice::defaultInput() { return impl_->probeDefault(false); }

DeviceStatus RtAudioDevice::open(const AudioDeviceIdentity& device, std::uint32_t bufferFrames,
                                 RenderCallback callback, void* context) {
    // Closing comes before the checks, so a rejected call also leaves the device closed.
    close();
    Impl& m = *impl_;
    if (callback == nullptr) return device_status::kInvalidParameter;
    // A name has meaning only within the sound API that listed it, so an identity from another API
    // is refused before the search.
    if (!m.ensure() || device.api != m.apiName) return device_status::kBadDevice;
    audio_log::SoundSystemScope quiet;
    try {
        const unsigned int count = m.rt->getDeviceCount();
        std::optional<unsigned int> index;
        bool has48k = false;
        // The loop ends at the first match: of two devices with the same name, the lower index is
        // opened.
        for (unsigned int i = 0; i < count && !index; ++i) {
            const RtAudio::DeviceInfo info = m.rt->getDeviceInfo(i);
            if (!info.probed || info.name != device.name || info.outputChannels < kChannels) continue;
            index = i;
            has48k = std::find(info.sampleRates.begin(), info.sampleRates.end(), 48000u) != info.sampleRates.end();
        }
        if (!index) return device_status::kBadDevice;
        if (!has48k) return device_status::kUnsupportedFormat;

        RtAudio::StreamParameters params;
        params.deviceId = *index;
        params.nChannels = kChannels;
        params.firstChannel = 0;
        RtAudio::StreamOptions options;
        // render's pointer arithmetic depends on the noninterleaved layout. The realtime flag is
        // what makes options.priority count.
        options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
        // ALSA's default device goes through the plug layer, which converts rates; hardware
        // devices are opened as they are and must run at 48000 themselves.
        if (m.rt->getCurrentApi() == RtAudio::LINUX_ALSA && device.name == "default") {
            options.flags |= RTAUDIO_ALSA_USE_DEFAULT;
        }
        options.priority = kPriority;
        options.streamName = "Quorl";
        // Zero asks for 512 frames; other sizes are brought into range, so 16 becomes 32.
        // openStream may replace the value with what the driver grants.
        unsigned int frames = std::clamp<std::uint32_t>(bufferFrames == 0 ? 512 : bufferFrames, 32, kMaxFrames);
        // These fields are filled before openStream receives their address, so render finds them
        // complete from its first call.
        m.callback = callback;
        m.context = context;
        m.sampleTime = 0.0;
        m.errorsAtOpen = gStreamErrors.load(std::memory_order_relaxed);
        m.rt->openStream(&params, nullptr, RTAUDIO_FLOAT32, 48000, &frames, &Impl::render, &m, &options,
                         &onStreamError);
        // A failure may arrive through onStreamError instead of an exception, so a quiet return is
        // accepted only if the stream is open and the count has not moved.
        if (!m.rt->isStreamOpen() || gStreamErrors.load(std::memory_order_relaxed) != m.errorsAtOpen) {
            if (m.rt->isStreamOpen()) m.rt->closeStream();
            return device_status::kDriverError;
        }
        // The driver may have settled on other figures than those requested. A stream at another
        // rate, or with buffers above kMaxFrames, is closed before the callback can be run with
        // it.
        if (m.rt->getStreamSampleRate() != 48000 || frames == 0 || frames > kMaxFrames) {
            m.rt->closeStream();
            return device_status::kUnsupportedFormat;
        }
        // Set once every check has passed, and before the latency is published, because
        // latencyFrames returns 0 while this is false.
        m.opened = true;
        m.started = false;
        m.openIndex = *index;
        m.openName = device.name;
        m.frames = frames;
        m.reportedGone = false;
        publishOutputLatency(latencyFrames(), frames);
        return device_status::kOk;
    } catch (const RtAudioError& e) {
        return statusOf(e.getType());
    } catch (...) {
        return device_status::kDriverError;
    }
}

DeviceStatus RtAudioDevice::start() {
    Impl& m = *impl_;
    if (!m.opened) return device_status::kNotOpen;
    return guarded([&] {
        m.rt->startStream();
        m.started = true;
        // Published again, since the driver may report another latency once the stream has
        // started.
        publishOutputLatency(latencyFrames(), m.frames);
        // startStream can return normally after a failure went to onStreamError, so the count
        // decides the status.
        return gStreamErrors.load(std::memory_order_relaxed) == m.errorsAtOpen ? device_status::kOk
                                                                                : device_status::kDriverError;
    });
}

DeviceStatus RtAudioDevice::stop() {
    Impl& m = *impl_;
    if (!m.opened) return device_status::kNotOpen;
    return guarded([&] {
        // The check lets a repeated stop succeed without asking RtAudio to halt an idle stream.
        // stopStream lets queued output play out.
        if (m.rt->isStreamRunning()) m.rt->stopStream();
        // Tells alive that the halt was intended, so the idle stream is not taken for a lost
        // device.
        m.started = false;
        return device_status::kOk;
    });
}

DeviceStatus RtAudioDevice::abort() {
    Impl& m = *impl_;
    if (!m.opened) return device_status::kNotOpen;
    return guarded([&] {
        // Drops the output still queued, where stop waits for it.
        if (m.rt->isStreamRunning()) m.rt->abortStream();
        m.started = false;
        return device_status::kOk;
    });
}

DeviceStatus RtAudioDevice::close() {
    Impl& m = *impl_;
    // Lets open and the destructor call close freely; before the first open, rt may still be empty
    // and must not be used.
    if (!m.opened) return device_status::kOk;
    DeviceStatus status = device_status::kOk;
    try {
        // Queued output is abandoned, so closing does not wait for it to play.
        if (m.rt->isStreamRunning()) m.rt->abortStream();
        if (m.rt->isStreamOpen()) m.rt->closeStream();
    } catch (const RtAudioError& e) {
        status = statusOf(e.getType());
    } catch (...) {
        status = device_status::kDriverError;
    }
    // Reached after an exception too: whatever the status, the device then counts as closed and
    // another close returns kOk.
    m.opened = false;
    m.started = false;
    m.frames = 0;
    publishOutputLatency(0, 0);
    // Cleared after the stream was told to close, because render reads both on its own thread.
    m.callback = nullptr;
    m.context = nullptr;
    return status;
}

std::uint32_t RtAudioDevice::bufferFrames() const { return impl_->opened ? impl_->frames : 0; }

std::uint32_t RtAudioDevice::latencyFrames() const {
    const Impl& m = *impl_;
    if (!m.opened) return 0;
    try {
        const long latency = m.rt->getStreamLatency();
        // Zero also stands for an unknown latency. Negative figures are caught before the cast,
        // which would turn -1 into 4294967295.
        return latency > 0 ? static_cast<std::uint32_t>(latency) : 0;
    } catch (...) {
        return 0;
    }
}

double RtAudioDevice::nominalRateHz() const { return impl_->opened ? kSampleRateHz : 0.0; }

bool RtAudioDevice::alive() const {
    const Impl& m = *impl_;
    if (!m.opened) return false;
    if (gStreamErrors.load(std::memory_order_relaxed) != m.errorsAtOpen) return false;
    try {
        // A stream that was not started, or was stopped on request, is alive while idle. One that
        // should be running and is not has been lost.
        return !m.started || m.rt->isStreamRunning();
    } catch (...) {
        return false;
    }
}

std::string RtAudioDevice::name() const { return impl_->opened ? impl_->openName : std::string(); }

DeviceEvents RtAudioDevice::poll() {
    Impl& m = *impl_;
    DeviceEvents events;
    // reportedGone turns a lasting condition into one event; the next successful open clears it.
    if (m.opened && !m.reportedGone && !alive()) {
        events.deviceGone = true;
        m.reportedGone = true;
    }
    // Copied first, because defaultOutput may overwrite lastDefault. Between probes both values
    // are equal and no change is reported.
    const std::optional<AudioDeviceIdentity> before = m.lastDefault;
    const bool wasProbed = m.probed;
    const std::optional<AudioDeviceIdentity> now = defaultOutput();
    // The very first answer has nothing to be compared with and raises no event. A default that
    // disappears, leaving an empty value, does count as a change.
    if (wasProbed && now != before) events.defaultOutputChanged = true;
    return events;
}

// ---- Input ----

struct RtAudioInputDevice::Impl {
    // Separate from the output's instance, because one RtAudio instance holds one stream and both
    // directions may be open together.
    std::unique_ptr<RtAudio> rt;
    std::string apiName;
    bool opened = false;
    std::uint32_t frames = 0;
    // Tells capture how many channel blocks the driver's memory holds, so it is set before
    // openStream.
    std::uint32_t channels = 0;
    double rate = 0.0;
    InputCallback callback = nullptr;
    void* context = nullptr;
    double sampleTime = 0.0;  // callback thread only

    bool ensure() noexcept {
        if (rt) return true;
        audio_log::SoundSystemScope quiet;
        try {
            rt = std::make_unique<RtAudio>(RtAudio::UNSPECIFIED);
            rt->showWarnings(false);
            apiName = RtAudio::getApiName(rt->getCurrentApi());
            return true;
        } catch (...) {
            rt.reset();
            return false;
        }
    }

    // inputFormat and open share this search, so both pick the same entry from the same list: the
    // first probed device with inputs and an equal name. An exception ends as no match.
    std::optional<std::pair<unsigned int, RtAudio::DeviceInfo>> find(const AudioDeviceIdentity& device) noexcept {
        if (!ensure() || device.api != apiName) return std::nullopt;
        audio_log::SoundSystemScope quiet;
        try {
            const unsigned int count = rt->getDeviceCount();
            for (unsigned int i = 0; i < count; ++i) {
                RtAudio::DeviceInfo info = rt->getDeviceInfo(i);
                if (info.probed && info.inputChannels > 0 && info.name == device.name) {
                    return std::make_pair(i, std::move(info));
                }
            }
        } catch (...) {
        }
        return std::nullopt;
    }

    static int capture(void*, void* in, unsigned int frames, double, RtAudioStreamStatus status,
                       void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        // Input the driver discarded counts as one lost buffer: the sample time jumps.
        if ((status & RTAUDIO_INPUT_OVERFLOW) != 0) self->sampleTime += frames;
        AudioBufferList buffers;
        // Without input memory the callback still runs and time still advances; only the channel
        // pointers are left unset.
        if (in != nullptr) {
            auto* samples = static_cast<float*>(in);
            buffers.count = self->channels;
            // Channel c starts c * frames samples in: with 256 frames, channel 2 begins at sample
            // 512. open limits channels to kMaxBuffers, which keeps the index inside data.
            for (std::uint32_t c = 0; c < self->channels; ++c) buffers.data[c] = samples + std::size_t{c} * frames;
        }
        const realtime::RenderTimeStamp time{1, self->sampleTime, realtime::monotonicNanoseconds()};
        if (self->callback != nullptr) self->callback(self->context, time, frames, buffers);
        self->sampleTime += frames;
        return 0;
    }
};

RtAudioInputDevice::RtAudioInputDevice() : impl_(std::make_unique<Impl>()) {}

RtAudioInputDevice::~RtAudioInputDevice() { close(); }

std::optional<AudioDeviceIdentity> RtAudioInputDevice::defaultInput() {
    Impl& m = *impl_;
    if (!m.ensure()) return std::nullopt;
    audio_log::SoundSystemScope quiet;
    try {
        const unsigned int count = m.rt->getDeviceCount();
        const unsigned int fallbackIndex = m.rt->getDefaultInputDevice();
        // As in probeDefault, a flagged device wins at once and the device at RtAudio's default
        // index is the second choice.
        std::optional<std::string> fallback;
        for (unsigned int i = 0; i < count; ++i) {
            const RtAudio::DeviceInfo info = m.rt->getDeviceInfo(i);
            if (!info.probed || info.inputChannels == 0) continue;
            if (info.isDefaultInput) return AudioDeviceIdentity{m.apiName, info.name};
            if (i == fallbackIndex) fallback = info.name;
        }
        if (fallback) return AudioDeviceIdentity{m.apiName, *fallback};
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<InputFormat> RtAudioInputDevice::inputFormat(const AudioDeviceIdentity& device) {
    const auto found = impl_->find(device);
    if (!found) return std::nullopt;
    const RtAudio::DeviceInfo& info = found->second;
    double rate = info.preferredSampleRate;
    // Without a preferred rate, 48000 is taken if listed, otherwise the highest: 44100 and 96000
    // give 96000. An empty list leaves the rate at 0, which open rejects.
    if (rate <= 0.0 && !info.sampleRates.empty()) {
        const bool has48k = std::find(info.sampleRates.begin(), info.sampleRates.end(), 48000u) != info.sampleRates.end();
        rate = has48k ? 48000.0 : *std::max_element(info.sampleRates.begin(), info.sampleRates.end());
    }
    return InputFormat{rate, info.inputChannels};
}

DeviceStatus RtAudioInputDevice::open(const AudioDeviceIdentity& device, double rateHz, std::uint32_t channels,
                                      std::uint32_t maxFrames, InputCallback callback, void* context) {
    close();
    Impl& m = *impl_;
    // NaN needs the isfinite test, since both range comparisons are false for it. The upper bound
    // keeps the rounded rate within unsigned int.
    if (callback == nullptr || channels == 0 || channels > AudioBufferList::kMaxBuffers || maxFrames == 0 ||
        !std::isfinite(rateHz) || rateHz < 1.0 || rateHz > 1.0e6) {
        return device_status::kInvalidParameter;
    }
    const auto found = m.find(device);
    if (!found) return device_status::kBadDevice;
    audio_log::SoundSystemScope quiet;
    try {
        RtAudio::StreamParameters params;
        params.deviceId = found->first;
        params.nChannels = channels;
        params.firstChannel = 0;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
        if (m.rt->getCurrentApi() == RtAudio::LINUX_ALSA && device.name == "default") {
            options.flags |= RTAUDIO_ALSA_USE_DEFAULT;
        }
        options.priority = kPriority;
        options.streamName = "Quorl input";
        // RtAudio takes whole rates, so 44099.6 opens as 44100, and the rounded value is what
        // inputLatency reports.
        const auto rate = static_cast<unsigned int>(std::lround(rateHz));
        // Asks for 512 frames or less: a maxFrames of 256 asks for 256. The driver may change the
        // figure, so it is compared with maxFrames again after the open.
        unsigned int frames = std::min<std::uint32_t>(512, maxFrames);
        m.callback = callback;
        m.context = context;
        m.channels = channels;
        m.sampleTime = 0.0;
        const std::uint64_t errorsBefore = gStreamErrors.load(std::memory_order_relaxed);
        m.rt->openStream(nullptr, &params, RTAUDIO_FLOAT32, rate, &frames, &Impl::capture, &m, &options,
                         &onStreamError);
        // As for output, a failure may show only in the count or in a stream that is not open.
        if (!m.rt->isStreamOpen() || gStreamErrors.load(std::memory_order_relaxed) != errorsBefore) {
            if (m.rt->isStreamOpen()) m.rt->closeStream();
            return device_status::kDriverError;
        }
        if (m.rt->getStreamSampleRate() != rate || frames == 0 || frames > maxFrames) {
            m.rt->closeStream();
            return device_status::kUnsupportedFormat;
        }
        m.opened = true;
        m.frames = frames;
        m.rate = rate;
        return device_status::kOk;
    } catch (const RtAudioError& e) {
        return statusOf(e.getType());
    } catch (...) {
        return device_status::kDriverError;
    }
}

DeviceStatus RtAudioInputDevice::start() {
    Impl& m = *impl_;
    if (!m.opened) return device_status::kNotOpen;
    return guarded([&] {
        m.rt->startStream();
        return device_status::kOk;
    });
}

DeviceStatus RtAudioInputDevice::close() {
    Impl& m = *impl_;
    if (!m.opened) return device_status::kOk;
    // guarded contains what RtAudio throws, so the fields below are reset in either case.
    const DeviceStatus status = guarded([&] {
        if (m.rt->isStreamRunning()) m.rt->abortStream();
        if (m.rt->isStreamOpen()) m.rt->closeStream();
        return device_status::kOk;
    });
    m.opened = false;
    m.frames = 0;
    m.callback = nullptr;
    m.context = nullptr;
    return status;
}

DeviceLatency RtAudioInputDevice::inputLatency() const {
    const Impl& m = *impl_;
    if (!m.opened) return {};
    // Stays 0 if the query throws; the buffer size and rate are still reported.
    long latency = 0;
    try {
        latency = m.rt->getStreamLatency();
    } catch (...) {
    }
    return DeviceLatency{latency > 0 ? static_cast<std::uint32_t>(latency) : 0u, 0, m.frames, m.rate};
}

// Reverses publishOutputLatency: the shift recovers the latency and the narrowing cast keeps the
// low 32 bits, the buffer frames. Both are 0 after the output closes.
DeviceLatency RtAudioInputDevice::outputLatency() {
    const std::uint64_t packed = gOutputLatency.load(std::memory_order_relaxed);
    return DeviceLatency{static_cast<std::uint32_t>(packed >> 32), 0, static_cast<std::uint32_t>(packed),
                         IAudioDevice::kSampleRateHz};
}

} // namespace quorl::platform
