/*
 * Runs one Audio Unit for the host: load finds and creates the unit, configures the embedded
 * processor, reads the parameters and then starts listening, which needs the parameter ids.
 * Callers see parameter values from 0 to 1, and a sorted table of ranges converts them to and from
 * the unit's plain values. Listener callbacks only collect changes, gestures and restart flags
 * under one lock, and the take methods hand them over and empty them. Frame changes of the editor
 * go through a queue to the resize handler, and the last known size suppresses repeats.
 */
#include "pluginhost/AudioUnitPlugin.h"

#include <plist/plist.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorl::platform {

namespace {

constexpr std::uint32_t kMinEditorWidth = 120;
constexpr std::uint32_t kMinEditorHeight = 80;
constexpr double kPreferredViewWidth = 640;
constexpr double kPreferredViewHeight = 400;
// Texts from the unit pass through a buffer of this size: one whose UTF-8 needs more comes out
// empty.
constexpr std::size_t kTextBuffer = 512;
// listen registers these and the destructor removes them by walking the same array, so an entry
// added here is covered on both sides. In propertyChanged, Latency has its own restart flag and
// the others share one.
constexpr au::Property kListenedProperties[] = {au::Property::Latency, au::Property::PresentPreset,
                                                au::Property::ClassInfo, au::Property::ParameterList};
constexpr au::EventKind kListenedEvents[] = {au::EventKind::ParameterValueChange,
                                             au::EventKind::BeginParameterChangeGesture,
                                             au::EventKind::EndParameterChangeGesture};

// The limit leaves room for a terminating zero: 511 bytes pass, 512 give an empty string. Overlong
// text is dropped whole, so a UTF-8 sequence is never cut in the middle.
std::string bounded(std::string text) { return text.size() < kTextBuffer ? text : std::string(); }

std::string unitsText(const au::ParameterInfo& info) {
    switch (info.unit) {
    case au::kUnitPercent: return "%";
    case au::kUnitSeconds: return "s";
    case au::kUnitHertz: return "Hz";
    case au::kUnitCents: return "cents";
    case au::kUnitRelativeSemiTones: return "st";
    case au::kUnitDecibels: return "dB";
    case au::kUnitMilliseconds: return "ms";
    case au::kUnitCustom: return info.unitName != nullptr ? bounded(info.unitName) : std::string();
    default: return {};
    }
}

std::uint32_t truncatedSize(double value) {
    // Written as a negated comparison so that NaN also ends up as 1. A view therefore never
    // reports a zero size, and 640.9 becomes 640.
    if (!(value >= 1.0)) return 1;
    return value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// The plain value with as many decimals as its size calls for, independent of the locale.
std::string numberText(double plain) {
    const double magnitude = std::fabs(plain);
    // 250.4 is written as "250", 42.26 as "42.3" and 0.5 as "0.50". The buffer holds even the
    // largest double, which has 309 digits before the point.
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, plain, std::chars_format::fixed, decimals);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
}

// The queued connection makes the call run later from the application object's event loop, never
// inside the caller, even when both are on the same thread. Without an application object the call
// is dropped.
void postToQt(std::function<void()> run) {
    if (QCoreApplication::instance() == nullptr) return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(run), Qt::QueuedConnection);
}

} // namespace

// "aufx" becomes 0x61756678. Bytes after the fourth are ignored, and a shorter text gives a
// smaller number without padding, so callers that need a full code check the length first.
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
    // For "aufx:abcd:wxyz" the colons are at 4 and 9, so the subtype is the 4 bytes from 5. The
    // maker is everything after the second colon, which means a further colon counts as one of its
    // bytes.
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
    // Several units may match; the first one found is used.
    const auto found = au::ComponentRegistry::find(wanted);
    if (found.empty()) {
        error = "The Audio Unit isn't installed";
        return nullptr;
    }
    std::unique_ptr<au::AudioUnitInstance> unit = au::ComponentRegistry::instantiate(found.front());
    if (unit == nullptr) {
        // The registry makes instances without a status of its own to report.
        error = "The Audio Unit couldn't be created (" + std::to_string(au::kErrCannotDoInCurrentContext) + ")";
        return nullptr;
    }
    // From here the plug-in object owns the unit, so returning null after a failed setup also runs
    // the destructor. That is why the destructor must cope with a plug-in that never reached
    // listen.
    std::unique_ptr<AudioUnitPlugin> plugin(new AudioUnitPlugin(std::move(unit)));
    const au::OSStatus status = plugin->processor_.configure(plugin->unit_.get());
    if (status != au::kNoError) {
        error = "The Audio Unit couldn't be set up (" + std::to_string(status) + ")";
        return nullptr;
    }
    plugin->readParameters();
    plugin->listen();
    return plugin;
}

AudioUnitPlugin::AudioUnitPlugin(std::unique_ptr<au::AudioUnitInstance> unit)
    : unit_(std::move(unit)), post_(&postToQt), self_(std::make_shared<AudioUnitPlugin*>(this)) {}

// Callbacks carry a raw pointer to this object, so the view's observer and both kinds of listener
// are removed before the unit is uninitialized. The members are then destroyed in reverse order of
// declaration, which takes the processor away before the unit it was configured with.
AudioUnitPlugin::~AudioUnitPlugin() {
    closeEditor();
    if (listeningToProperties_)
        for (au::Property property : kListenedProperties) unit_->removePropertyListener(property, &propertyChanged, this);
    listener_.reset();
    if (unit_ != nullptr) unit_->uninitialize();
}

void AudioUnitPlugin::readParameters() {
    std::uint32_t size = 0;
    // The first call passes no buffer and only learns the size in bytes; the second one fetches
    // the ids, 4 bytes each. The list is then cut to the size the second call reports, in case it
    // is shorter than announced.
    if (unit_->getProperty(au::Property::ParameterList, au::Scope::Global, 0, nullptr, size) != au::kNoError || size < 4)
        return;
    std::vector<std::uint32_t> ids(size / 4);
    size = static_cast<std::uint32_t>(ids.size() * 4);
    if (unit_->getProperty(au::Property::ParameterList, au::Scope::Global, 0, ids.data(), size) != au::kNoError) return;
    ids.resize(std::min<std::size_t>(ids.size(), size / 4));
    for (std::uint32_t id : ids) {
        au::ParameterInfo info;
        std::uint32_t infoSize = sizeof info;
        // The parameter id is passed in the place of the element number. A parameter whose details
        // can't be read is left out of both parameters_ and ranges_.
        if (unit_->getProperty(au::Property::ParameterInfo, au::Scope::Global, id, &info, infoSize) != au::kNoError)
            continue;
        Parameter p;
        p.id = id;
        if ((info.flags & au::kParameterFlagHasName) != 0 && info.nameString != nullptr)
            p.title = bounded(static_cast<const char*>(info.nameString));
        else
            p.title = std::string(info.name, strnlen(info.name, sizeof info.name));
        // The title has been copied by now; releasing the string any earlier would leave the copy
        // reading freed text.
        if ((info.flags & au::kParameterFlagNameMustBeReleased) != 0 && info.nameString != nullptr)
            unit_->releaseString(info.nameString);
        p.units = unitsText(info);
        const double minimum = info.minValue;
        const double maximum = info.maxValue;
        const double span = maximum - minimum;
        // The step count is one less than the number of choices: an indexed parameter from 0 to 3
        // has 3 steps. Other units keep the default step count.
        if (info.unit == au::kUnitBoolean) p.stepCount = 1;
        else if (info.unit == au::kUnitIndexed && span >= 1.0)
            p.stepCount = static_cast<std::int32_t>(std::min(span, double(std::numeric_limits<std::int32_t>::max())));
        // With a range of 20 to 120, a default of 70 becomes 0.5. An empty or reversed range gives
        // 0 and avoids the division.
        p.defaultValue = span > 0 ? (info.defaultValue - minimum) / span : 0.0;
        p.writable = (info.flags & au::kParameterFlagWritable) != 0;
        p.hidden = (info.flags & au::kParameterFlagReadable) == 0;
        ranges_.push_back({id, {minimum, maximum}});
        parameters_.push_back(std::move(p));
    }
    // range searches this table by bisection and needs it sorted by id, while parameters_ keeps
    // the unit's own order. The stable sort lets the first entry win if an id occurs twice.
    std::stable_sort(ranges_.begin(), ranges_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void AudioUnitPlugin::listen() {
    listener_ = au::EventListener::create(&parameterEvent, this, 0.01, 0.01);
    // Without an event listener the property listeners are skipped too; listeningToProperties_
    // stays false, so the destructor removes nothing that was never added.
    if (listener_ == nullptr) return;
    for (const Parameter& p : parameters_)
        for (au::EventKind kind : kListenedEvents)
            listener_->addEventType(this, {kind, {unit_.get(), p.id, au::Scope::Global, 0}});
    for (au::Property property : kListenedProperties) unit_->addPropertyListener(property, &propertyChanged, this);
    listeningToProperties_ = true;
}

void AudioUnitPlugin::parameterEvent(void* userData, void*, const au::Event& event, float value) {
    auto& self = *static_cast<AudioUnitPlugin*>(userData);
    const std::uint32_t id = event.parameter.id;
    std::lock_guard guard(self.lock_);
    switch (event.kind) {
    case au::EventKind::ParameterValueChange: {
        const double normalized = self.toNormalized(id, value);
        // A newer value overwrites the pending one in place, so a fast sweep leaves a single entry
        // per id that holds the latest value. Gestures are appended instead, because their begin
        // and end order matters.
        const auto pending = std::find_if(self.changes_.begin(), self.changes_.end(),
                                          [id](const Change& c) { return c.id == id; });
        if (pending != self.changes_.end()) pending->value = normalized;
        else self.changes_.push_back({id, normalized});
        break;
    }
    case au::EventKind::BeginParameterChangeGesture: self.gestures_.push_back({id, true}); break;
    case au::EventKind::EndParameterChangeGesture: self.gestures_.push_back({id, false}); break;
    }
}

void AudioUnitPlugin::propertyChanged(void* context, au::AudioUnitInstance*, au::Property property, au::Scope,
                                      std::uint32_t) {
    auto& self = *static_cast<AudioUnitPlugin*>(context);
    std::lock_guard guard(self.lock_);
    // Flags accumulate until takeRestartFlags clears them, so a latency change and a parameter
    // change between two polls are both reported.
    self.restartFlags_ |= property == au::Property::Latency ? kRestartLatency : kRestartParameters;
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
    // Callers set these public fields on this object, but the embedded processor reads its own
    // copies. They are handed over before each block, or it would render with the previous block's
    // buffers and transport.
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
    // The bisection stops at the first entry whose id isn't smaller, which may belong to another
    // parameter; hence the check for equality. An unknown id gives null.
    const auto found = std::lower_bound(ranges_.begin(), ranges_.end(), id,
                                        [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    return found != ranges_.end() && found->first == id ? &found->second : nullptr;
}

double AudioUnitPlugin::toNormalized(std::uint32_t id, double plain) const noexcept {
    const Range* r = range(id);
    // The negated comparison rejects empty and reversed ranges as well as NaN bounds, so the
    // division below has a positive divisor.
    if (r == nullptr || !(r->maximum > r->minimum)) return 0.0;
    return std::clamp((plain - r->minimum) / (r->maximum - r->minimum), 0.0, 1.0);
}

double AudioUnitPlugin::toPlainValue(std::uint32_t id, double normalized) const noexcept {
    const Range* r = range(id);
    if (r == nullptr) return normalized;
    // In a range of 20 to 120, 0.5 gives 70 and 1.5 is clamped to give 120. An unknown id has no
    // range, and its value passes through unchanged above.
    return std::clamp(normalized, 0.0, 1.0) * (r->maximum - r->minimum) + r->minimum;
}

const std::vector<ControllablePlugin::Parameter>& AudioUnitPlugin::parameters() const { return parameters_; }

double AudioUnitPlugin::normalized(std::uint32_t id) const {
    float plain = 0.0f;
    if (unit_->getParameter(id, au::Scope::Global, 0, plain) != au::kNoError) return 0.0;
    return toNormalized(id, plain);
}

void AudioUnitPlugin::setNormalized(std::uint32_t id, double value) {
    // Sent on behalf of this plug-in, so its own listener does not report the change back.
    au::parameterSet(this, {unit_.get(), id, au::Scope::Global, 0}, static_cast<float>(toPlainValue(id, value)), 0);
}

// Tries three sources in turn: the unit's list of value names, its own formatting of the value,
// then a plain number. An empty or overlong text counts as no answer and moves on to the next
// source.
std::string AudioUnitPlugin::display(std::uint32_t id, double value) const {
    const double plain = toPlainValue(id, value);
    std::vector<std::string> strings;
    if (unit_->parameterValueStrings(id, strings) == au::kNoError) {
        const Range* r = range(id);
        // List positions count from the range's minimum: in a range of 1 to 3, a normalized 0.5 is
        // plain 2 and picks index 1, the second name.
        const double index = std::round(plain - (r != nullptr ? r->minimum : 0.0));
        if (index >= 0 && index < static_cast<double>(strings.size())) {
            std::string text = bounded(strings[static_cast<std::size_t>(index)]);
            if (!text.empty()) return text;
        }
    }
    std::string text;
    if (unit_->parameterStringFromValue(id, static_cast<float>(plain), text) == au::kNoError) {
        text = bounded(std::move(text));
        if (!text.empty()) return text;
    }
    return numberText(plain);
}

// Succeeds for unknown ids too, and then hands back the normalized value as it is; fromPlain gives
// 0 in that case.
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
    // The exchange empties the list in the same locked step that reads it, so no change arriving
    // in between is lost or delivered twice.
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

void AudioUnitPlugin::notifyAllChanged() {
    au::parameterListenerNotify(this, {unit_.get(), au::kParameterWildcard, au::Scope::Global, 0});
    // Locked only after the notification: parameterEvent takes the same mutex, which isn't
    // recursive, so a callback made during the notification would deadlock if the lock were
    // already held.
    std::lock_guard guard(lock_);
    restartFlags_ |= kRestartParameters;
}

// ---- state and presets -----------------------------------------------------------------------

bool AudioUnitPlugin::state(std::vector<std::uint8_t>& bytes) const {
    void* list = nullptr;
    if (unit_->classInfo(list) != au::kNoError || list == nullptr) return false;
    char* binary = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(list), &binary, &length);
    // The property list belongs to this function and is no longer needed once serialized, so it is
    // freed before the result is checked. The bytes argument is written only on success.
    plist_free(static_cast<plist_t>(list));
    if (binary == nullptr) return false;
    bytes.assign(reinterpret_cast<const std::uint8_t*>(binary), reinterpret_cast<const std::uint8_t*>(binary) + length);
    plist_to_bin_free(binary);
    return true;
}

bool AudioUnitPlugin::setState(const std::uint8_t* data, std::size_t size) {
    // The parser takes a 32-bit length, so a larger size would be cut silently by the cast.
    if (data == nullptr || size == 0 || size > std::numeric_limits<std::uint32_t>::max()) return false;
    plist_t list = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), &list);
    if (list == nullptr) return false;
    const au::OSStatus status = unit_->setClassInfo(list);
    // Freed before the status is tested, so that success and refusal both release it.
    plist_free(list);
    if (status != au::kNoError) return false;
    notifyAllChanged();
    return true;
}

std::vector<ControllablePlugin::Preset> AudioUnitPlugin::presets() const {
    std::vector<au::FactoryPreset> factory;
    std::vector<Preset> list;
    if (unit_->factoryPresets(factory) != au::kNoError) return list;
    for (const au::FactoryPreset& preset : factory) list.push_back({presetName(bounded(preset.name)), 1});
    return list;
}

bool AudioUnitPlugin::loadPreset(std::size_t index) {
    std::vector<au::FactoryPreset> factory;
    // The index refers to the order presets returns. The list is fetched again here, and an index
    // past its current end is refused.
    if (unit_->factoryPresets(factory) != au::kNoError || index >= factory.size()) return false;
    if (unit_->setPresentPreset(factory[index]) != au::kNoError) return false;
    notifyAllChanged();
    return true;
}

// ---- editor ----------------------------------------------------------------------------------

bool AudioUnitPlugin::hasEditor() const {
    au::CocoaViewInfo info;
    return unit_->cocoaView(info) == au::kNoError && !info.bundleLocation.empty() && !info.viewClasses.empty();
}

bool AudioUnitPlugin::openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) {
    // An editor that is already open keeps its view, which is only moved to the new parent.
    if (view_ == nullptr) {
        if (!hasEditor()) return false;
        view_ = unit_->createView(kPreferredViewWidth, kPreferredViewHeight);
        if (view_ == nullptr) return false;
    }
    view_->setParent(nullptr);
    view_->setParent(parent);
    width = truncatedSize(view_->width());
    height = truncatedSize(view_->height());
    lastWidth_ = width;
    lastHeight_ = height;
    // The observer is installed after the starting size is recorded, and once per view;
    // closeEditor clears the flag for the next one.
    if (!observing_) {
        view_->setFrameObserver([this] { frameChanged(); });
        observing_ = true;
    }
    return true;
}

void AudioUnitPlugin::frameChanged() {
    // A burst of frame changes queues a single report, which reads the size current when it runs.
    if (resizeHandler_ == nullptr || resizePending_) return;
    resizePending_ = true;
    std::weak_ptr<AudioUnitPlugin*> weak = self_;
    post_([weak] {
        if (const auto alive = weak.lock()) (*alive)->reportSize();
    });
}

void AudioUnitPlugin::reportSize() {
    // Cleared before the early returns, or a report that sends nothing would block all later ones.
    resizePending_ = false;
    if (view_ == nullptr || resizeHandler_ == nullptr) return;
    // A view exactly as large as its parent needs no change from the host.
    if (view_->width() == view_->parentWidth() && view_->height() == view_->parentHeight()) return;
    const std::uint32_t width = truncatedSize(view_->width());
    const std::uint32_t height = truncatedSize(view_->height());
    if (width == lastWidth_ && height == lastHeight_) return;
    lastWidth_ = width;
    lastHeight_ = height;
    resizeHandler_(resizeContext_, width, height);
}

void AudioUnitPlugin::closeEditor() {
    if (view_ == nullptr) return;
    // The observer goes first, so that detaching the view can't trigger another size report.
    view_->setFrameObserver({});
    observing_ = false;
    view_->setParent(nullptr);
    view_.reset();
}

void AudioUnitPlugin::setResizeHandler(ResizeHandler handler, void* context) {
    resizeHandler_ = handler;
    resizeContext_ = context;
}

bool AudioUnitPlugin::editorResizable() const { return view_ != nullptr && view_->resizesWithParent(); }

void AudioUnitPlugin::constrainEditorSize(std::uint32_t& width, std::uint32_t& height) {
    width = std::max(width, kMinEditorWidth);
    height = std::max(height, kMinEditorHeight);
}

void AudioUnitPlugin::setEditorSize(std::uint32_t width, std::uint32_t height) {
    if (view_ == nullptr) return;
    // Recorded before the view is resized, so the report that the resize causes finds the same
    // size and isn't sent back to the host.
    lastWidth_ = width;
    lastHeight_ = height;
    view_->setSize(width, height);
}

} // namespace quorl::platform
