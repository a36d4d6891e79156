/*
 * Wraps a built-in device so that it can be driven through the same calls as a hosted plug-in.
 * Construction translates the device's parameter table into a list that is served unchanged
 * afterwards, while values, state and presets are asked of the device on each call. The audio
 * calls first hand over the block's pointers and then run the device. Two cached numbers, latency
 * and generation, let takeRestartFlags notice changes by comparison.
 */
#include "core/platform/plugins/stock/StockPlugin.h"

#include <cmath>

#include "core/stock/Catalog.h"

namespace quorl::platform {
namespace {

// A view, not a copy: it is valid only as long as the bytes it was made from.
std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void assignBytes(std::vector<std::uint8_t>& bytes, std::string_view text) {
    bytes.assign(reinterpret_cast<const std::uint8_t*>(text.data()),
                 reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
}

// The group names the editor section; a name that already starts with it stays as it is, so
// "Filter env" in group "Filter" does not become "Filter Filter env".
std::string titleOf(const stock::Parameter& row) {
    // The test is a plain prefix match: "Cutoff" in group "Filter" becomes "Filter Cutoff", while
    // "Filters" in that group stays "Filters".
    if (row.group.empty() || row.name.starts_with(row.group)) return row.name;
    return row.group + " " + row.name;
}

// Truncation toward zero; a span past 32 bits saturates instead of overflowing.
std::int32_t stepCountOf(double span) {
    // Casting a NaN or an out-of-range double to an integer is undefined behaviour, so those cases
    // are settled before the cast. A span of 12.9 reaches it and gives 12.
    if (std::isnan(span)) return 0;
    if (span >= 2147483647.0) return 2147483647;
    if (span <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(span);
}

} // namespace

std::unique_ptr<StockPlugin> StockPlugin::make(std::string_view identifier) {
    std::unique_ptr<stock::Device> device = stock::makeDevice(identifier);
    if (!device) return nullptr;
    return std::make_unique<StockPlugin>(std::move(device));
}

StockPlugin::StockPlugin(std::unique_ptr<stock::Device> device) : device_(std::move(device)) {
    const std::vector<stock::Parameter>& table = device_->parameters();
    parameters_.reserve(table.size());
    for (const stock::Parameter& row : table) {
        const bool stepped = row.scale == stock::Parameter::Scale::Steps;
        Parameter parameter;
        parameter.id = row.index;
        parameter.title = titleOf(row);
        parameter.units = stepped && !row.choices.empty() ? std::string() : row.unit;
        // A stepped row from 0 to 3 gives a count of 3, which means four positions; 0 stands for a
        // continuous parameter.
        parameter.stepCount = stepped ? stepCountOf(row.maximum - row.minimum) : 0;
        parameter.defaultValue = device_->normalizedOf(row.index, row.defaultValue);
        parameter.key = row.key;
        parameter.description = row.description;
        parameters_.push_back(std::move(parameter));
    }
    // These two values are the baseline: takeRestartFlags reports nothing until the device moves
    // away from them.
    lastGeneration_ = device_->generation();
    latency_ = device_->latencyFrames();
}

StockPlugin::~StockPlugin() = default;

StockPlugin::Role StockPlugin::role() const noexcept { return device_->role(); }

std::uint32_t StockPlugin::latencyFrames() const noexcept { return latency_; }

// Until this runs, latencyFrames keeps giving the old number and takeRestartFlags keeps raising
// the latency flag. Storing the new value ends both.
bool StockPlugin::refreshLatency() {
    const std::uint32_t now = device_->latencyFrames();
    const bool changed = now != latency_;
    latency_ = now;
    return changed;
}

void StockPlugin::setOffline(bool offline) { device_->setOffline(offline); }

void StockPlugin::reset() { device_->reset(); }

void StockPlugin::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                          std::uint32_t frames) noexcept {
    // The device has its own copies of these members, so they are refreshed before each run;
    // otherwise it would still hold the pointers of an earlier block.
    stock::Device& device = *device_;
    device.auxiliaryOutputBuffers = auxiliaryOutputBuffers;
    device.auxiliaryOutputBufferCount = auxiliaryOutputBufferCount;
    device.transport = transport;
    device.sidechainBuffers = sidechainBuffers;
    device.process(events, left, right, frames);
}

std::uint32_t StockPlugin::restFrames() const noexcept { return device_->restFrames(); }

bool StockPlugin::holdsNotes() const noexcept { return device_->holdsNotes(); }

bool StockPlugin::acceptsSidechain() const noexcept { return device_->acceptsSidechain(); }

std::uint32_t StockPlugin::sidechainInputs() const noexcept { return device_->sidechainInputs(); }

const char* StockPlugin::sidechainInputName(std::uint32_t index) const noexcept {
    return device_->sidechainInputName(index);
}

std::size_t StockPlugin::processNotes(std::span<const instrument::MidiEvent> in,
                                      std::span<instrument::MidiEvent> out, std::uint32_t frames) noexcept {
    device_->transport = transport;
    return device_->processNotes(in, out, frames);
}

void StockPlugin::automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept {
    device_->automate(id, value, frameOffset);
}

std::uint32_t StockPlugin::auxiliaryOutputPairs() const noexcept { return device_->auxiliaryOutputPairs(); }

const std::vector<ControllablePlugin::Parameter>& StockPlugin::parameters() const { return parameters_; }

double StockPlugin::normalized(std::uint32_t id) const {
    return device_->normalizedOf(id, device_->value(id));
}

void StockPlugin::setNormalized(std::uint32_t id, double value) { device_->setNormalized(id, value); }

std::string StockPlugin::display(std::uint32_t id, double value) const { return device_->display(id, value); }

bool StockPlugin::toPlain(std::uint32_t id, double value, double& plain) const {
    // Ids are table indexes, so with 8 parameters 7 is the last valid id. A refused id leaves the
    // output as it was.
    if (id >= device_->parameters().size()) return false;
    plain = device_->plain(id, value);
    return true;
}

bool StockPlugin::fromPlain(std::uint32_t id, double plain, double& value) const {
    if (id >= device_->parameters().size()) return false;
    value = device_->normalizedOf(id, plain);
    return true;
}

std::vector<ControllablePlugin::Change> StockPlugin::takeChanges() { return {}; }

std::uint32_t StockPlugin::takeRestartFlags() {
    std::uint32_t flags = 0;
    if (device_->latencyFrames() != latency_) flags |= kRestartLatency;
    const std::uint64_t generation = device_->generation();
    // The comparison is with the last value seen, so several changes between two calls raise the
    // flag once.
    if (generation != lastGeneration_) {
        lastGeneration_ = generation;
        flags |= kRestartParameters;
    }
    return flags;
}

bool StockPlugin::state(std::vector<std::uint8_t>& bytes) const {
    assignBytes(bytes, device_->state());
    return true;
}

bool StockPlugin::setState(const std::uint8_t* data, std::size_t size) {
    // Null with size 0 goes on as an empty text, and the device decides about it. Null with a size
    // would make the view read through a null pointer.
    if (data == nullptr && size != 0) return false;
    return device_->setState(std::string_view(reinterpret_cast<const char*>(data), size));
}

bool StockPlugin::rebasedState(std::span<const std::uint8_t> into, std::span<const std::uint8_t> from,
                               std::span<const std::uint32_t> ids, std::vector<std::uint8_t>& bytes) const {
    // The views borrow the caller's bytes for this call. The output is written after the device
    // has answered, so a refusal leaves `bytes` untouched.
    const std::optional<std::string> text = device_->rebasedState(textOf(into), textOf(from), ids);
    if (!text) return false;
    assignBytes(bytes, *text);
    return true;
}

std::vector<ControllablePlugin::Preset> StockPlugin::presets() const {
    std::vector<Preset> list;
    for (const stock::Preset& preset : device_->presets())
        list.push_back({preset.listedName(), 1});
    return list;
}

bool StockPlugin::loadPreset(std::size_t index) { return device_->loadPreset(index); }

bool StockPlugin::loadedPreset(std::string& name) const {
    name = device_->loadedPreset();
    return true;
}

bool StockPlugin::hasEditor() const { return false; }

// Refuses without touching the two sizes, in line with hasEditor.
bool StockPlugin::openEditor(void*, std::uint32_t&, std::uint32_t&) { return false; }

void StockPlugin::closeEditor() {}

void StockPlugin::setResizeHandler(ResizeHandler, void*) {}

} // namespace quorl::platform
