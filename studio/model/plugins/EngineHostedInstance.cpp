/*
 * Presents one engine processor as a plug-in instance, translating between the engine's normalised
 * values and the model scale. makeModel has to come first: it fills the table of visible
 * parameters that polling, refreshing, setting and converting look up, and until then those
 * lookups find nothing. Model values going out pass normalizedValue and normalised ones coming in
 * pass modelValue, so the two must stay inverse at whole steps. Presets, state and editors do
 * without the table and go to the engine under the same processor id.
 */
#include "studio/model/plugins/EngineHostedInstance.h"

#include "studio/model/plugins/PluginStateText.h"
#include "studio/model/text/Localized.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio {

EngineHostedInstance::EngineHostedInstance(const Engine& engine, std::string processorID, PluginFormat format)
    : engine_(engine), processorID_(std::move(processorID)), format_(format) {}

double EngineHostedInstance::modelValue(double normalized, std::int64_t steps) {
    // With 4 steps, 0.6 gives 2.4 and so index 2, while 0.625 gives 2.5 and so index 3.
    return steps <= 0 ? normalized : std::round(normalized * double(steps));
}

double EngineHostedInstance::normalizedValue(double value, std::int64_t steps) {
    const double n = steps <= 0 ? value : value / double(steps);
    // std::clamp would let NaN through, since its comparisons with NaN are false, so it is caught
    // first.
    return std::isnan(n) ? 0.0 : std::clamp(n, 0.0, 1.0);
}

std::unique_ptr<PluginModel> EngineHostedInstance::makeModel() {
    infos_.clear();
    order_.clear();
    std::vector<Info> kept;
    for (auto& entry : engine_.pluginParameters(processorID_, true)) {
        if (entry.hidden) continue;
        // The table takes a copy before the entry is moved into kept. When an id occurs twice both
        // entries reach the model, but the table, the order and the model's address lookup all
        // keep the first.
        if (infos_.emplace(entry.id, entry).second) order_.push_back(entry.id);
        kept.push_back(std::move(entry));
    }
    std::map<std::string, std::string> groups, titles;
    for (const auto& stock : engine_.stockParameters(processorID_)) {
        groups.emplace(stock.key, stock.group);
        titles.emplace(stock.key, stock.title);
    }
    std::vector<std::unique_ptr<LiveParameter>> list;
    list.reserve(kept.size());
    for (const auto& entry : kept) {
        const std::int64_t s = entry.stepCount;
        LiveParameter::Fields fields;
        fields.address = entry.id;
        fields.identifier = entry.key.empty() ? entry.title : entry.key;
        fields.name = entry.title;
        fields.displayName = displayName(entry, groups, titles);
        if (const auto group = groups.find(entry.key); group != groups.end()) fields.group = group->second;
        fields.minimum = 0.0;
        fields.maximum = s < 1 ? 1.0 : double(s);
        fields.unit = entry.units;
        // Entry k is read at k / s and belongs to model value k: with 4 steps the engine is asked
        // at 0, 0.25, 0.5, 0.75 and 1. Switches, continuous parameters and those with more than 64
        // steps get no list, and their text comes from the formatter on demand.
        if (s >= 2 && s <= 64) {
            std::vector<std::string> texts;
            texts.reserve(std::size_t(s) + 1);
            for (std::int64_t k = 0; k <= s; ++k)
                texts.push_back(engine_.pluginParameterText(processorID_, entry.id, double(k) / double(s))
                                    .value_or(std::to_string(k)));
            fields.valueStrings = std::move(texts);
        }
        fields.writable = entry.writable;
        fields.isBoolean = s == 1;
        fields.defaultValue = modelValue(entry.defaultValue, s);
        fields.value = modelValue(entry.value, s);
        fields.description = entry.description;
        // The engine is held by reference: the model lives no longer than the host's engine.
        const Engine* engine = &engine_;
        // Both ids are copied into the closure, so it does not depend on this instance. x is on
        // the model scale and is divided back, index 3 of 4 steps becoming 0.75.
        fields.formatter = [engine, processor = processorID_, id = entry.id, s](double x) {
            return engine->pluginParameterText(processor, id, s <= 0 ? x : x / double(s));
        };
        list.push_back(std::make_unique<LiveParameter>(std::move(fields)));
    }
    return std::make_unique<PluginModel>(std::move(list), currentPresetName());
}

std::string EngineHostedInstance::displayName(const Info& entry, const std::map<std::string, std::string>& groups,
                                              const std::map<std::string, std::string>& titles) const {
    const auto group = groups.find(entry.key);
    const auto title = titles.find(entry.key);
    // Only a parameter whose key is among the stock ones gets a composed, localised name; any
    // other shows the title it reports.
    if (group == groups.end() || title == titles.end()) return entry.title;
    const std::string& g = group->second;
    const std::string& t = title->second;
    // "Cutoff" in the group "Filter" reads "Filter Cutoff"; a title that already starts with
    // its group is not doubled.
    if (!g.empty() && t.rfind(g, 0) != 0) return localized(g) + " " + localized(t);
    return localized(t);
}

bool EngineHostedInstance::poll() {
    const auto taken = engine_.takePluginChanges(processorID_);
    for (const auto& change : taken.changes) {
        const auto found = infos_.find(change.id);
        if (found == infos_.end()) continue; // hidden, or unknown to the model
        if (post) post(change.id, modelValue(change.normalized, found->second.stepCount));
    }
    for (const auto& edge : engine_.takePluginGestures(processorID_))
        if (gesture) gesture(edge.id, edge.began);
    return taken.reread;
}

// Writes the engine's present values into the existing model and leaves names, ranges and text
// lists alone.
void EngineHostedInstance::refresh(PluginModel& model) {
    for (const auto& entry : engine_.pluginParameters(processorID_, false)) {
        const auto found = infos_.find(entry.id);
        if (found == infos_.end()) continue;
        if (LiveParameter* parameter = model.parameter(entry.id))
            parameter->update(modelValue(entry.value, found->second.stepCount));
    }
}

// The pointer leads into infos_ and holds until makeModel clears the table.
const EngineHostedInstance::Info* EngineHostedInstance::info(const std::string& key) const {
    std::uint32_t id = 0;
    // The whole text has to be a number that fits 32 bits: "12" can name id 12, while "12 dB" or
    // too large a number is tried only as a key and then as a title. So is a number that no
    // visible parameter has as its id.
    const auto [end, problem] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (!key.empty() && problem == std::errc{} && end == key.data() + key.size())
        if (const auto found = infos_.find(id); found != infos_.end()) return &found->second;
    // Going by order_ and not by the map makes a repeated key or title mean the engine's first
    // one, not the one with the lowest id.
    for (const std::uint32_t each : order_) {
        const Info& entry = infos_.at(each);
        if (!entry.key.empty() && entry.key == key) return &entry;
    }
    for (const std::uint32_t each : order_) {
        const Info& entry = infos_.at(each);
        if (entry.title == key) return &entry;
    }
    return nullptr;
}

const EngineHostedInstance::Info* EngineHostedInstance::infoAt(std::uint64_t address) const {
    const auto found = infos_.find(std::uint32_t(address & 0xFFFFFFFFu));
    return found == infos_.end() ? nullptr : &found->second;
}

std::optional<std::uint64_t> EngineHostedInstance::resolve(const std::string& key) const {
    const Info* entry = info(key);
    if (entry == nullptr) return std::nullopt;
    return entry->id;
}

std::optional<PluginInstance::Applied> EngineHostedInstance::set(const std::string& key, double value) {
    const Info* entry = info(key);
    if (entry == nullptr || !entry->writable) return std::nullopt;
    const double n = normalizedValue(value, entry->stepCount);
    engine_.setPluginParameter(processorID_, entry->id, n);
    // The answer is the value on the model scale after clamping and rounding: with 4 steps, 9 is
    // sent as 1 and answered as 4, and 2.6 is sent as 0.65 and answered as 3.
    return Applied{entry->id, modelValue(n, entry->stepCount)};
}

std::optional<double> EngineHostedInstance::plain(std::uint64_t address, double value) const {
    const Info* entry = infoAt(address);
    if (entry == nullptr) return std::nullopt;
    // The last argument picks the direction: true turns a normalised value into a plain one, false
    // does the reverse.
    return engine_.pluginParameterConvert(processorID_, entry->id, normalizedValue(value, entry->stepCount), true);
}

std::optional<double> EngineHostedInstance::value(std::uint64_t address, double plainValue) const {
    const Info* entry = infoAt(address);
    if (entry == nullptr) return std::nullopt;
    const auto n = engine_.pluginParameterConvert(processorID_, entry->id, plainValue, false);
    if (!n) return std::nullopt;
    return modelValue(*n, entry->stepCount); // not clamped: a plain value may lie outside the range
}

std::optional<double> EngineHostedInstance::showAutomated(std::uint64_t address, double normalized) {
    const double n = normalizedValue(normalized, 0);
    // Sent before the lookup, so the engine gets the value even for an id outside the table; an
    // empty result then means only that there is no model value to report.
    engine_.showPluginValue(processorID_, std::uint32_t(address & 0xFFFFFFFFu), n);
    const Info* entry = infoAt(address);
    if (entry == nullptr) return std::nullopt;
    return modelValue(n, entry->stepCount);
}

std::vector<PluginPreset> EngineHostedInstance::presets() const {
    std::vector<PluginPreset> list;
    for (const auto& preset : engine_.pluginPresets(processorID_))
        list.push_back({preset.index, preset.name, preset.factory});
    return list;
}

std::optional<std::string> EngineHostedInstance::currentPresetName() const {
    if (auto kept = engine_.loadedPluginPreset(processorID_)) {
        // An empty name from the engine means no preset and must not fall through to
        // currentPresetName_, which may still hold the name of an earlier load.
        if (kept->empty()) return std::nullopt;
        return kept;
    }
    return currentPresetName_;
}

bool EngineHostedInstance::loadPreset(const PluginPreset& preset) {
    const bool loaded = engine_.loadPluginPreset(processorID_, preset.number);
    if (loaded) currentPresetName_ = preset.name;
    return loaded;
}

std::optional<std::string> EngineHostedInstance::encodedState() const {
    const auto bytes = engine_.pluginState(processorID_);
    if (!bytes) return std::nullopt;
    return encodePluginState(*bytes);
}

void EngineHostedInstance::restore(const std::optional<std::string>& state) {
    if (!state || state->empty()) return;
    const auto bytes = decodePluginState(*state);
    if (!bytes) return;
    (void)engine_.setPluginState(processorID_, *bytes); // a refused state is ignored
}

std::optional<std::string> EngineHostedInstance::rebased(const std::string& live, const std::string& base,
                                                         const std::set<std::uint64_t>& addresses) const {
    const auto liveBytes = decodePluginState(live);
    const auto baseBytes = decodePluginState(base);
    if (!liveBytes || !baseBytes) return std::nullopt;
    std::vector<std::uint32_t> ids;
    for (const auto address : addresses) ids.push_back(std::uint32_t(address & 0xFFFFFFFFu));
    // The set is ordered by 64-bit address, but the cut to 32 bits can break that order and make
    // repeats: 5, 0x100000001 and 0x100000005 become 5, 1, 5 and leave here as 1, 5.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto merged = engine_.rebasedPluginState(processorID_, *liveBytes, *baseBytes, ids);
    if (!merged) return std::nullopt;
    return encodePluginState(*merged);
}

// On every path reply is called once and before this returns, with null when there is no editor or
// it cannot attach.
void EngineHostedInstance::requestEditor(EditorReply reply) {
    if (!engine_.pluginHasEditor(processorID_)) {
        reply(nullptr);
        return;
    }
    // The engine holds one editor per processor: the earlier controller lets go of it before
    // a new one opens, or its handler and window would be taken over unseen.
    if (editor_) editor_->detach();
    auto* controller = new PluginEditorController(engine_, processorID_);
    editor_ = controller;
    if (!controller->attach()) {
        // Deleting it also empties editor_, a QPointer, so editor() gives null afterwards.
        delete controller;
        reply(nullptr);
        return;
    }
    reply(controller);
}

void EngineHostedInstance::detach() {
    // A later poll still takes the engine's changes but posts none of them.
    post = nullptr;
    if (editor_) editor_->detach();
    editor_ = nullptr;
}

} // namespace quorl::studio
