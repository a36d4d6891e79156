#include "studio/model/plugins/PluginHost.h"

#include "studio/model/engine/Engine.h"
#include "studio/model/project/ProjectState.h"

#include <QByteArray>

#include <algorithm>

namespace quorl::studio {

namespace {

// The project keeps a plug-in's state as one line: its bytes in standard base64.
std::string encoded(const std::vector<std::uint8_t>& bytes) {
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return raw.toBase64().toStdString();
}

// None for a text that is not strict base64.
std::optional<std::vector<std::uint8_t>> decoded(const std::string& text) {
    const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::vector<std::uint8_t>(result.decoded.begin(), result.decoded.end());
}

// A built-in device of the engine: its state is the device's "stock 1" text, base64-encoded.
class StockInstance final : public PluginInstance {
public:
    StockInstance(const Engine& engine, std::string processorID) : engine_(engine), id_(std::move(processorID)) {}

    std::optional<std::string> encodedState() const override {
        const auto state = engine_.pluginState(id_);
        if (!state) return std::nullopt;
        return encoded(*state);
    }
    std::optional<std::string> rebased(const std::string& live, const std::string& base,
                                       const std::set<std::uint64_t>& addresses) const override {
        std::vector<std::uint32_t> ids;
        for (const auto address : addresses)
            if (address <= UINT32_MAX) ids.push_back(std::uint32_t(address));
        const auto liveBytes = decoded(live);
        const auto baseBytes = decoded(base);
        if (!liveBytes || !baseBytes) return std::nullopt;
        const auto state = engine_.rebasedPluginState(id_, *liveBytes, *baseBytes, ids);
        if (!state) return std::nullopt;
        return encoded(*state);
    }
    void restore(const std::optional<std::string>& state) override {
        if (state) (void)apply(*state);
    }
    // Whether the device took the state: the host counts only such a state as applied.
    bool apply(const std::string& state) {
        const auto bytes = decoded(state);
        return bytes && !bytes->empty() && engine_.setPluginState(id_, *bytes);
    }
    bool loadPreset(const PluginPreset& preset) override { return engine_.loadPluginPreset(id_, preset.number); }

private:
    const Engine& engine_;
    std::string id_;
};

} // namespace

void PluginHost::makeInstance(const std::string& processorID, const std::optional<std::string>& stored,
                              const Engine& engine) {
    auto instance = std::make_shared<StockInstance>(engine, processorID);
    if (stored && instance->apply(*stored)) appliedStates[processorID] = *stored;
    else appliedStates.erase(processorID);
    if (auto now = instance->encodedState()) baselineStates[processorID] = std::move(*now);
    else baselineStates.erase(processorID);
    instances[processorID] = std::move(instance);
}

void PluginHost::syncStates(const ProjectState& state) {
    std::set<std::string> present;
    for (const auto& processor : state.processors.notes()) {
        present.insert(processor.id);
        const auto found = instances.find(processor.id);
        if (found == instances.end() || !processor.pluginState) continue;
        const auto applied = appliedStates.find(processor.id);
        if (applied != appliedStates.end() && applied->second == *processor.pluginState) continue;
        // Only the built-in devices' stand-ins are restored here: they say whether they took
        // the state, which is what counts it as applied.
        auto* stock = dynamic_cast<StockInstance*>(found->second.get());
        if (stock == nullptr || !stock->apply(*processor.pluginState)) continue;
        appliedStates[processor.id] = *processor.pluginState;
        if (auto now = found->second->encodedState()) baselineStates[processor.id] = std::move(*now);
        refresh(processor.id);
    }
    // A device that left the project (removed, or undone) loads afresh when it comes back.
    for (auto it = instances.begin(); it != instances.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        loaded.erase(it->first);
        appliedStates.erase(it->first);
        baselineStates.erase(it->first);
        it = instances.erase(it);
    }
}

std::optional<std::string> PluginHost::capturedState(const std::string& processorID,
                                                     const std::set<std::uint64_t>& automated) const {
    const auto found = instances.find(processorID);
    if (found == instances.end()) return std::nullopt;
    auto live = found->second->encodedState();
    if (!live) return std::nullopt;
    const auto baseline = baselineStates.find(processorID);
    if (!automated.empty() && baseline != baselineStates.end())
        if (auto rebased = found->second->rebased(*live, baseline->second, automated)) live = std::move(rebased);
    const auto applied = appliedStates.find(processorID);
    if (applied != appliedStates.end() && applied->second == *live) return std::nullopt;
    if (baseline != baselineStates.end() && baseline->second == *live) return std::nullopt;
    return live;
}

void PluginHost::refresh(const std::string& processorID) {
    // The parameter models of the built-in devices read their values live; a stored model is
    // dropped so that the next read builds it afresh.
    models.erase(processorID);
}

std::vector<PluginParameter> PluginHost::parameters(const std::string& processorID) {
    refresh(processorID);
    std::vector<PluginParameter> out;
    if (engine == nullptr) return out;
    for (const auto& info : engine->pluginParameters(processorID, true)) {
        PluginParameter parameter;
        parameter.address = info.id;
        parameter.identifier = info.key.empty() ? std::to_string(info.id) : info.key;
        parameter.name = info.title;
        parameter.value = info.value;
        parameter.unit = info.units;
        parameter.writable = info.writable;
        parameter.displayValue = engine->pluginParameterText(processorID, info.id, info.value).value_or("");
        parameter.isBoolean = info.stepCount == 1;
        parameter.defaultValue = info.defaultValue;
        parameter.description = info.description;
        out.push_back(std::move(parameter));
    }
    return out;
}

void PluginHost::scheduleSettle(const std::string& processorID) {
    const std::uint64_t generation = ++settleGeneration_[processorID];
    if (scheduler == nullptr) return;
    std::weak_ptr<int> alive = alive_;
    scheduler->after(std::chrono::duration_cast<std::chrono::milliseconds>(settleDelay),
                     [this, alive, processorID, generation] {
                         if (alive.expired()) return;
                         const auto found = settleGeneration_.find(processorID);
                         if (found == settleGeneration_.end() || found->second != generation) return;
                         settleGeneration_.erase(found);
                         if (onSettled) onSettled(processorID);
                     });
}

} // namespace quorl::studio
