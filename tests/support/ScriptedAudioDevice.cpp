/*
 * Plays an audio device, output and input, without hardware: setters store what the device should
 * report or fail with, and the pump functions run the registered callback on the caller's thread.
 * On either side open() stores the callback, start() lets the pumps reach it, and close() drops
 * it. The output side keeps what the callback rendered and gathers events until poll() takes them.
 * Input holds no state of its own; it works on the owner's fields under the owner's mutex. That
 * mutex is not recursive and stays locked while a callback runs, so a callback must not call back
 * into this object's locking methods.
 */
#include "tests/support/ScriptedAudioDevice.h"

#include "core/realtime/DenormalFlush.h"
#include "core/realtime/RealtimeThread.h"

namespace quorl::platform {

// The two block buffers get their full size here, which is why pump() has to refuse a block longer
// than kMaxFrames.
ScriptedAudioDevice::ScriptedAudioDevice()
    : defaultOutput_(AudioDeviceIdentity{kApi, "Scripted output"}),
      blockLeft_(kMaxFrames),
      blockRight_(kMaxFrames) {}

void ScriptedAudioDevice::setDefaultOutput(std::optional<AudioDeviceIdentity> device) {
    std::lock_guard lock(mutex_);
    // The comparison must come before the assignment. Setting the same device again raises no
    // event, while going from a device to none does.
    if (device != defaultOutput_) pending_.defaultOutputChanged = true;
    defaultOutput_ = std::move(device);
}

void ScriptedAudioDevice::setDefaultInput(std::optional<AudioDeviceIdentity> device) {
    std::lock_guard lock(mutex_);
    defaultInput_ = std::move(device);
}

void ScriptedAudioDevice::emitRateChange() {
    std::lock_guard lock(mutex_);
    pending_.rateChanged = true;
}

// Only alive() and the next poll() show the loss. The stream stays open and started, so pump()
// still reaches the callback until stop() or close().
void ScriptedAudioDevice::emitDeviceGone() {
    std::lock_guard lock(mutex_);
    pending_.deviceGone = true;
    alive_ = false;
}

// The status is used up by one open(). Zero means no failure is armed, so passing zero disarms an
// earlier one.
void ScriptedAudioDevice::failNextOpen(DeviceStatus status) {
    std::lock_guard lock(mutex_);
    failOpen_ = status;
}

void ScriptedAudioDevice::failNextStart(DeviceStatus status) {
    std::lock_guard lock(mutex_);
    failStart_ = status;
}

void ScriptedAudioDevice::setBufferFrames(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    bufferFrames_ = frames;
}

void ScriptedAudioDevice::setLatencyFrames(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    latencyFrames_ = frames;
}

// Holding the mutex through the callback is what makes stop() and close() wait for the block in
// progress.
std::optional<int> ScriptedAudioDevice::pump(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    if (!started_ || callback_ == nullptr || frames > kMaxFrames) return std::nullopt;
    AudioBufferList buffers;
    buffers.count = 2;
    buffers.data[0] = blockLeft_.data();
    buffers.data[1] = blockRight_.data();
    realtime::DenormalFlush flush;
    // The stamp is the position of the block's first frame, so the clock advances only after the
    // callback. From zero, pump(512), skipFrames(256) and pump(512) give stamps 0 and 768. Neither
    // open() nor close() resets it, so a reopened stream carries on from there.
    const realtime::RenderTimeStamp time{1, sampleTime_, realtime::monotonicNanoseconds()};
    const int status = callback_(context_, time, frames, buffers);
    sampleTime_ += frames;
    // The block is recorded whatever status the callback returned. The block buffers are not
    // cleared between pumps, so frames a callback leaves unwritten repeat what an earlier block
    // put there.
    recordedLeft_.insert(recordedLeft_.end(), blockLeft_.begin(), blockLeft_.begin() + frames);
    recordedRight_.insert(recordedRight_.end(), blockRight_.begin(), blockRight_.begin() + frames);
    return status;
}

// Nothing is recorded here and kMaxFrames is not checked, since the memory belongs to the caller;
// the sample time still advances.
std::optional<int> ScriptedAudioDevice::pumpWith(std::uint32_t frames, const AudioBufferList& buffers) {
    std::lock_guard lock(mutex_);
    if (!started_ || callback_ == nullptr) return std::nullopt;
    realtime::DenormalFlush flush;
    const realtime::RenderTimeStamp time{1, sampleTime_, realtime::monotonicNanoseconds()};
    const int status = callback_(context_, time, frames, buffers);
    sampleTime_ += frames;
    return status;
}

void ScriptedAudioDevice::skipFrames(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    sampleTime_ += frames;
}

std::vector<float> ScriptedAudioDevice::recordedLeft() const {
    std::lock_guard lock(mutex_);
    return recordedLeft_;
}

std::vector<float> ScriptedAudioDevice::recordedRight() const {
    std::lock_guard lock(mutex_);
    return recordedRight_;
}

void ScriptedAudioDevice::clearRecording() {
    std::lock_guard lock(mutex_);
    recordedLeft_.clear();
    recordedRight_.clear();
}

bool ScriptedAudioDevice::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool ScriptedAudioDevice::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_.has_value();
}

std::uint32_t ScriptedAudioDevice::openCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

std::optional<AudioDeviceIdentity> ScriptedAudioDevice::openDevice() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::optional<AudioDeviceIdentity> ScriptedAudioDevice::defaultOutput() {
    std::lock_guard lock(mutex_);
    return defaultOutput_;
}

std::optional<AudioDeviceIdentity> ScriptedAudioDevice::defaultInput() {
    std::lock_guard lock(mutex_);
    return defaultInput_;
}

// The previous stream is dropped before any check, so a failed open leaves the device closed. The
// requested buffer size is ignored: bufferFrames() reports the scripted one.
DeviceStatus ScriptedAudioDevice::open(const AudioDeviceIdentity& device, std::uint32_t, RenderCallback callback,
                                       void* context) {
    std::lock_guard lock(mutex_);
    started_ = false;
    open_.reset();
    if (callback == nullptr) return device_status::kInvalidParameter;
    // A null callback has already returned above, so it does not use up the armed failure.
    if (failOpen_ != 0) {
        const DeviceStatus status = failOpen_;
        failOpen_ = 0;
        return status;
    }
    open_ = device;
    alive_ = true;
    callback_ = callback;
    context_ = context;
    ++openCount_;
    // These two events concern the earlier stream and would mislead the new one's first poll. A
    // change of default output is not tied to a stream and stays pending.
    pending_.rateChanged = false;
    pending_.deviceGone = false;
    return device_status::kOk;
}

DeviceStatus ScriptedAudioDevice::start() {
    std::lock_guard lock(mutex_);
    if (!open_) return device_status::kNotOpen;
    // Checked after the open test, so a start on a closed device leaves the failure armed for the
    // next one.
    if (failStart_ != 0) {
        const DeviceStatus status = failStart_;
        failStart_ = 0;
        return status;
    }
    started_ = true;
    return device_status::kOk;
}

// The callback stays registered, so start() can resume the stream without another open().
DeviceStatus ScriptedAudioDevice::stop() {
    std::lock_guard lock(mutex_);
    if (!open_) return device_status::kNotOpen;
    started_ = false;
    return device_status::kOk;
}

// Takes no lock itself, because stop() locks the same mutex.
DeviceStatus ScriptedAudioDevice::abort() { return stop(); }

// Succeeds on a closed device too, and leaves pending events for the next poll().
DeviceStatus ScriptedAudioDevice::close() {
    std::lock_guard lock(mutex_);
    started_ = false;
    open_.reset();
    callback_ = nullptr;
    context_ = nullptr;
    return device_status::kOk;
}

std::uint32_t ScriptedAudioDevice::bufferFrames() const {
    std::lock_guard lock(mutex_);
    return open_ ? bufferFrames_ : 0;
}

std::uint32_t ScriptedAudioDevice::latencyFrames() const {
    std::lock_guard lock(mutex_);
    return open_ ? latencyFrames_ : 0;
}

double ScriptedAudioDevice::nominalRateHz() const {
    std::lock_guard lock(mutex_);
    return open_ ? kSampleRateHz : 0.0;
}

bool ScriptedAudioDevice::alive() const {
    std::lock_guard lock(mutex_);
    return open_.has_value() && alive_;
}

std::string ScriptedAudioDevice::name() const {
    std::lock_guard lock(mutex_);
    return open_ ? open_->name : std::string();
}

// Reading and clearing happen under one lock, so no event is lost or reported twice. Repeats
// between two polls merge: two rate changes show up as one.
DeviceEvents ScriptedAudioDevice::poll() {
    std::lock_guard lock(mutex_);
    const DeviceEvents events = pending_;
    pending_ = {};
    return events;
}

// ---- Input side ----

void ScriptedAudioDevice::setInputFormat(InputFormat format) {
    // An input stream that is already open keeps the rate and channels it was opened with.
    std::lock_guard lock(mutex_);
    inputFormat_ = format;
}

void ScriptedAudioDevice::setInputLatency(std::uint32_t latencyFrames, std::uint32_t safetyOffsetFrames,
                                          std::uint32_t bufferFrames) {
    std::lock_guard lock(mutex_);
    inputLatency_ = latencyFrames;
    inputSafetyOffset_ = safetyOffsetFrames;
    inputBuffer_ = bufferFrames;
}

void ScriptedAudioDevice::failNextInputOpen(DeviceStatus status) {
    std::lock_guard lock(mutex_);
    failInputOpen_ = status;
}

std::optional<int> ScriptedAudioDevice::pumpInput(const float* left, const float* right, std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    if (!inputStarted_ || inputCallback_ == nullptr) return std::nullopt;
    AudioBufferList buffers;
    // Reading inputOpen_ is valid because inputStarted_ is true only while a format is set. With
    // one channel, `right` is ignored.
    buffers.count = inputOpen_->channels;
    buffers.data[0] = const_cast<float*>(left);
    if (buffers.count > 1) buffers.data[1] = const_cast<float*>(right != nullptr ? right : left);
    const realtime::RenderTimeStamp time{1, inputSampleTime_, realtime::monotonicNanoseconds()};
    const int status = inputCallback_(inputContext_, time, frames, buffers);
    inputSampleTime_ += frames;
    return status;
}

// The callback gets the frame count with an empty buffer list. The clock advances as for a good
// block, so the following block's stamp lies `frames` later.
std::optional<int> ScriptedAudioDevice::pumpFailedInput(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    if (!inputStarted_ || inputCallback_ == nullptr) return std::nullopt;
    const realtime::RenderTimeStamp time{1, inputSampleTime_, realtime::monotonicNanoseconds()};
    const int status = inputCallback_(inputContext_, time, frames, AudioBufferList{});
    inputSampleTime_ += frames;
    return status;
}

void ScriptedAudioDevice::skipInputFrames(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    inputSampleTime_ += frames;
}

bool ScriptedAudioDevice::inputRunning() const {
    std::lock_guard lock(mutex_);
    return inputStarted_;
}

std::optional<InputFormat> ScriptedAudioDevice::openInputFormat() const {
    std::lock_guard lock(mutex_);
    return inputOpen_;
}

std::optional<InputFormat> ScriptedAudioDevice::Input::inputFormat(const AudioDeviceIdentity& device) {
    std::lock_guard lock(owner_.mutex_);
    // With no default input the comparison is unequal for every device, so the answer is none.
    if (device != owner_.defaultInput_) return std::nullopt;
    return owner_.inputFormat_;
}

DeviceStatus ScriptedAudioDevice::Input::open(const AudioDeviceIdentity& device, double rateHz,
                                              std::uint32_t channels, std::uint32_t, InputCallback callback,
                                              void* context) {
    std::lock_guard lock(owner_.mutex_);
    owner_.inputStarted_ = false;
    owner_.inputOpen_.reset();
    if (callback == nullptr || channels == 0 || channels > AudioBufferList::kMaxBuffers) {
        return device_status::kInvalidParameter;
    }
    // An armed failure wins over the device check below, but invalid arguments return earlier and
    // leave it armed.
    if (owner_.failInputOpen_ != 0) {
        const DeviceStatus status = owner_.failInputOpen_;
        owner_.failInputOpen_ = 0;
        return status;
    }
    if (device != owner_.defaultInput_) return device_status::kBadDevice;
    // The requested rate and channel count are taken as given, without comparing them to the
    // scripted format.
    owner_.inputOpen_ = InputFormat{rateHz, channels};
    owner_.inputCallback_ = callback;
    owner_.inputContext_ = context;
    // Unlike the output clock, each successful input open starts again at zero.
    owner_.inputSampleTime_ = 0.0;
    return device_status::kOk;
}

DeviceStatus ScriptedAudioDevice::Input::start() {
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.inputOpen_) return device_status::kNotOpen;
    owner_.inputStarted_ = true;
    return device_status::kOk;
}

DeviceStatus ScriptedAudioDevice::Input::close() {
    std::lock_guard lock(owner_.mutex_);
    owner_.inputStarted_ = false;
    owner_.inputOpen_.reset();
    owner_.inputCallback_ = nullptr;
    owner_.inputContext_ = nullptr;
    return device_status::kOk;
}

DeviceLatency ScriptedAudioDevice::Input::inputLatency() const {
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.inputOpen_) return {};
    // The rate is the open stream's, not the scripted format's: figures 96, 24 and 256 on a stream
    // opened at 44100 Hz come back as {96, 24, 256, 44100}.
    return DeviceLatency{owner_.inputLatency_, owner_.inputSafetyOffset_, owner_.inputBuffer_, owner_.inputOpen_->rateHz};
}

// Reads the fields directly, as the owner's latencyFrames() would lock the mutex a second time. It
// also reports the scripted figures while the output is closed, where latencyFrames() gives 0.
DeviceLatency ScriptedAudioDevice::Input::outputLatency() {
    std::lock_guard lock(owner_.mutex_);
    return DeviceLatency{owner_.latencyFrames_, 0, owner_.bufferFrames_, kSampleRateHz};
}

} // namespace quorl::platform
