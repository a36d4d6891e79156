#include "pluginhost/AudioUnitPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorl::platform {

namespace {

constexpr std::uint32_t kMinEditorWidth = 120;
constexpr std::uint32_t kMinEditorHeight = 80;

} // namespace

std::uint32_t fourCC(std::string_view code) noexcept {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < 4 && i < code.size(); ++i)
        packed = (packed << 8) | static_cast<unsigned char>(code[i]);
    return packed;
}

bool readAudioUnitIdentity(std::string_view identity, au::ComponentDescription& description) noexcept {
    const std::size_t first = identity.find(':');
    if (first == std::string_view::npos) return false;
    const std::size_t second = identity.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view type = identity.substr(0, first);
    const std::string_view subType = identity.substr(first + 1, second - first - 1);
    const std::string_view maker = identity.substr(second + 1);
    if (type.size() != 4 || subType.size() != 4 || maker.size() != 4) return false;
    description = {fourCC(type), fourCC(subType), fourCC(maker), 0, 0};
    return true;
}

std::unique_ptr<AudioUnitPlugin> AudioUnitPlugin::load(const std::string& identity, std::string& error) {
    au::ComponentDescription wanted;
    if (!readAudioUnitIdentity(identity, wanted)) {
        error = "Not an Audio Unit identity: " + identity;
        return nullptr;
    }
    const auto found = au::ComponentRegistry::find(wanted);
    if (found.empty()) {
        error = "The Audio Unit isn't installed";
        return nullptr;
    }
    std::unique_ptr<au::AudioUnitInstance> unit = au::ComponentRegistry::instantiate(found.front());
    if (unit == nullptr) {
        error = "The Audio Unit couldn't be created (" + std::to_string(au::kErrCannotDoInCurrentContext) + ")";
        return nullptr;
    }
    std::unique_ptr<AudioUnitPlugin> plugin(new AudioUnitPlugin(std::move(unit)));
    const au::OSStatus status = plugin->processor_.configure(plugin->unit_.get());
    if (status != au::kNoError) {
        error = "The Audio Unit couldn't be set up (" + std::to_string(status) + ")";
        return nullptr;
    }
    return plugin;
}

AudioUnitPlugin::AudioUnitPlugin(std::unique_ptr<au::AudioUnitInstance> unit) : unit_(std::move(unit)) {}

AudioUnitPlugin::~AudioUnitPlugin() {
    closeEditor();
    if (unit_ != nullptr) unit_->uninitialize();
}

// ---- processing: the embedded processor ------------------------------------------------------

instrument::PluginProcessor::Role AudioUnitPlugin::role() const noexcept { return processor_.role(); }
std::uint32_t AudioUnitPlugin::latencyFrames() const noexcept { return processor_.latencyFrames(); }
bool AudioUnitPlugin::refreshLatency() { return processor_.refreshLatency(); }
void AudioUnitPlugin::setOffline(bool offline) { processor_.setOffline(offline); }
void AudioUnitPlugin::reset() { processor_.reset(); }
bool AudioUnitPlugin::acceptsSidechain() const noexcept { return processor_.acceptsSidechain(); }
std::uint32_t AudioUnitPlugin::auxiliaryOutputPairs() const noexcept { return processor_.auxiliaryOutputPairs(); }

void AudioUnitPlugin::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                              std::uint32_t frames) noexcept {
    processor_.auxiliaryOutputBuffers = auxiliaryOutputBuffers;
    processor_.auxiliaryOutputBufferCount = auxiliaryOutputBufferCount;
    processor_.transport = transport;
    processor_.sidechainBuffers = sidechainBuffers;
    processor_.process(events, left, right, frames);
}

std::size_t AudioUnitPlugin::processNotes(std::span<const instrument::MidiEvent> in,
                                          std::span<instrument::MidiEvent> out, std::uint32_t frames) noexcept {
    processor_.transport = transport;
    return processor_.processNotes(in, out, frames);
}

void AudioUnitPlugin::automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept {
    processor_.automate(id, value, frameOffset);
}

// ---- parameters ------------------------------------------------------------------------------

const AudioUnitPlugin::Range* AudioUnitPlugin::range(std::uint32_t id) const noexcept {
    const auto found = std::lower_bound(ranges_.begin(), ranges_.end(), id,
                                        [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    return found != ranges_.end() && found->first == id ? &found->second : nullptr;
}

double AudioUnitPlugin::toNormalized(std::uint32_t id, double plain) const noexcept {
    const Range* r = range(id);
    if (r == nullptr || !(r->maximum > r->minimum)) return 0.0;
    return std::clamp((plain - r->minimum) / (r->maximum - r->minimum), 0.0, 1.0);
}

double AudioUnitPlugin::toPlainValue(std::uint32_t id, double normalized) const noexcept {
    const Range* r = range(id);
    if (r == nullptr) return normalized;
    return std::clamp(normalized, 0.0, 1.0) * (r->maximum - r->minimum) + r->minimum;
}

const std::vector<ControllablePlugin::Parameter>& AudioUnitPlugin::parameters() const { return parameters_; }

double AudioUnitPlugin::normalized(std::uint32_t) const { return 0.0; }

void AudioUnitPlugin::setNormalized(std::uint32_t, double) {}

std::string AudioUnitPlugin::display(std::uint32_t id, double value) const {
    const double plain = toPlainValue(id, value);
    const double magnitude = std::fabs(plain);
    char text[64];
    std::snprintf(text, sizeof text, magnitude >= 100 ? "%.0f" : magnitude >= 10 ? "%.1f" : "%.2f", plain);
    return text;
}

bool AudioUnitPlugin::toPlain(std::uint32_t id, double value, double& plain) const {
    plain = toPlainValue(id, value);
    return true;
}

bool AudioUnitPlugin::fromPlain(std::uint32_t id, double plain, double& value) const {
    value = toNormalized(id, plain);
    return true;
}

std::vector<ControllablePlugin::Change> AudioUnitPlugin::takeChanges() {
    std::lock_guard guard(lock_);
    return std::exchange(changes_, {});
}

std::uint32_t AudioUnitPlugin::takeRestartFlags() {
    std::lock_guard guard(lock_);
    return std::exchange(restartFlags_, 0u);
}

std::vector<ControllablePlugin::Gesture> AudioUnitPlugin::takeGestures() {
    std::lock_guard guard(lock_);
    return std::exchange(gestures_, {});
}

// ---- state, presets, editor ------------------------------------------------------------------

bool AudioUnitPlugin::state(std::vector<std::uint8_t>&) const { return false; }
bool AudioUnitPlugin::setState(const std::uint8_t*, std::size_t) { return false; }
std::vector<ControllablePlugin::Preset> AudioUnitPlugin::presets() const { return {}; }
bool AudioUnitPlugin::loadPreset(std::size_t) { return false; }
bool AudioUnitPlugin::hasEditor() const { return false; }
bool AudioUnitPlugin::openEditor(void*, std::uint32_t&, std::uint32_t&) { return false; }
void AudioUnitPlugin::closeEditor() {}

void AudioUnitPlugin::setResizeHandler(ResizeHandler handler, void* context) {
    resizeHandler_ = handler;
    resizeContext_ = context;
}

bool AudioUnitPlugin::editorResizable() const { return false; }

void AudioUnitPlugin::constrainEditorSize(std::uint32_t& width, std::uint32_t& height) {
    width = std::max(width, kMinEditorWidth);
    height = std::max(height, kMinEditorHeight);
}

void AudioUnitPlugin::setEditorSize(std::uint32_t, std::uint32_t) {}

} // namespace quorl::platform
