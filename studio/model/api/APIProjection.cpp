/*
 * Builds the JSON for a device, a plug-in parameter, a macro and a send, and measures base64 text
 * without decoding it. The device path is the longest: it branches on which optional part the
 * processor holds, and for a plug-in it joins the processor's stored fields with what the plug-in
 * host and the engine report under the same id. The base64 count gives that branch the size of the
 * saved state. The parameter and macro builders are static and hold no session, so the macro
 * builder is handed one to look up its target titles.
 */
#include "studio/model/api/APIProjection.h"

#include <nlohmann/json.hpp>

#include "studio/model/engine/Engine.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace apiprojection {

// The padding sign '=' is left out on purpose, so that one found before the trailing padding makes
// the text invalid.
bool inBase64Alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

const char* modeText(SamplerPatch::PlayMode mode) {
    // There is no default case, so a compiler can warn when a mode is added without a text here;
    // until it gets one, such a mode reads as "poly".
    switch (mode) {
    case SamplerPatch::PlayMode::mono: return "mono";
    case SamplerPatch::PlayMode::legato: return "legato";
    case SamplerPatch::PlayMode::poly: break;
    }
    return "poly";
}

} // namespace apiprojection

// Checks the length, then the trailing padding, then every character before it. Empty text is
// valid and gives 0, which differs from no value.
std::optional<std::size_t> APIProjection::base64Length(std::string_view text) {
    // Written here rather than taken from a library: the usual decoders skip line breaks and
    // other stray characters, and a state that is not exactly base64 must read as no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // At most two signs count as padding. In "A===" the second character is therefore checked as
    // data and refused.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!apiprojection::inBase64Alphabet(text[i])) return std::nullopt;
    // Four characters carry three bytes, less one for each padding sign: "QUI=" gives 4 / 4 * 3 -
    // 1 = 2.
    return text.size() / 4 * 3 - padding;
}

nlohmann::json APIProjection::device(const Processor& processor) const {
    using nlohmann::json;
    PluginHost& host = session_->plugins();
    const std::string& id = processor.id;
    if (processor.samplerPatch) {
        const SamplerPatch patch = session_->devices().samplerPatch(processor);
        return {{"id", id},
                {"name", processor.name},
                {"kind", "sampler"},
                {"bypassed", processor.bypassed},
                {"zones", patch.zones.size()},
                {"mode", apiprojection::modeText(patch.mode)},
                {"kit", patch.kit.value_or(false)},
                {"editorVisible", host.isEditorVisible(id)}};
    }
    if (processor.plugin) {
        const Engine& engine = session_->engine();
        // Loaded means that the host holds an instance under this id; the missing and stopped
        // flags below are looked up separately.
        const bool loaded = host.instances.contains(id);
        // Stays null unless the host lists the id as remote, so clients must expect null here.
        json process = nullptr;
        if (host.remote.contains(id)) {
            // A crash is tested first, so an id that is in both the crashed and the instances
            // collections reads "stopped", not "running".
            const char* status = host.crashed.contains(id) ? "stopped" : loaded ? "running" : "loading";
            process = {{"pid", std::int64_t(engine.pluginHostPID(id))},
                       {"status", status},
                       {"lateBlocks", engine.pluginLateBlocks(id)}};
        }
        json layout = nullptr;
        if (const auto found = host.editorLayout(id))
            layout = {{"content", {found->contentWidth, found->contentHeight}},
                      {"editor", {found->editorX, found->editorY, found->editorWidth, found->editorHeight}}};
        json sidechains = json::array();
        for (const auto& source : processor.sidechains) sidechains.push_back({{"track", source.track}, {"input", source.input}});
        const auto preset = host.currentPresetName(id);
        std::size_t stateBytes = 0;
        // A missing state and one that is not valid base64 both report 0 bytes.
        if (processor.pluginState) stateBytes = base64Length(*processor.pluginState).value_or(0);
        // "sidechain" repeats only the first source's track, or null when there is none;
        // "sidechains" lists every source with its input.
        return {{"id", id},
                {"name", processor.name},
                {"kind", "audioUnit"},
                {"plugin", *processor.plugin},
                {"bypassed", processor.bypassed},
                {"loaded", loaded},
                {"missing", host.missing.contains(id)},
                {"stopped", host.crashed.contains(id)},
                {"process", std::move(process)},
                {"preset", preset ? json(*preset) : json(nullptr)},
                {"parameterCount", host.parameters(id).size()},
                {"editorVisible", host.isEditorVisible(id)},
                {"genericEditor", host.genericEditors.contains(id)},
                {"editorLayout", std::move(layout)},
                {"acceptsSidechain", engine.acceptsSidechain(id)},
                {"outputPairs", engine.outputPairs(id)},
                {"sidechain", processor.sidechains.empty() ? json(nullptr) : json(processor.sidechains.front().track)},
                {"sidechains", std::move(sidechains)},
                {"sidechainInputs", engine.sidechainInputs(id)},
                {"stateBytes", stateBytes}};
    }
    // Reached when the processor has neither a sampler patch nor a plug-in. The value is passed on
    // without being clamped to the stated range, and the explicit array call keeps the single
    // parameter a list.
    return {{"id", id},
            {"name", processor.name},
            {"kind", "trim"},
            {"bypassed", processor.bypassed},
            {"parameters",
             json::array({{{"id", processor.parameterID}, {"key", "gain_db"}, {"value", processor.value},
                           {"min", -24}, {"max", 24}, {"unit", "dB"}}})}};
}

nlohmann::json APIProjection::parameter(const PluginParameter& parameter) {
    nlohmann::json out{{"address", std::to_string(parameter.address)},
                       {"identifier", parameter.identifier},
                       {"name", parameter.name},
                       {"group", parameter.group},
                       {"value", parameter.value},
                       {"min", parameter.minimum},
                       {"max", parameter.maximum},
                       {"unit", parameter.unit},
                       {"display", parameter.displayValue},
                       {"writable", parameter.writable},
                       {"default", parameter.defaultValue},
                       {"boolean", parameter.isBoolean}};
    // These two keys are left out when there is nothing to tell, rather than sent as null, so a
    // reader must test for their presence.
    if (parameter.valueStrings) out["valueNames"] = *parameter.valueStrings;
    if (!parameter.description.empty()) out["description"] = parameter.description;
    return out;
}

nlohmann::json APIProjection::macro(const Macro& macro, Session& session) {
    // Starts as an array so that a macro without targets gives [] and not null.
    nlohmann::json targets = nlohmann::json::array();
    for (const auto& target : macro.targets)
        targets.push_back({{"deviceId", target.processorID},
                           {"parameter", target.key},
                           {"min", target.minimum},
                           {"max", target.maximum},
                           {"title", session.automation().automationTitle(AutomationParameter::device(target.processorID, target.key))}});
    return {{"id", macro.id}, {"name", macro.name}, {"value", macro.value}, {"targets", std::move(targets)}};
}

nlohmann::json APIProjection::send(const Send& send) const {
    return {{"id", send.id}, {"busId", send.busID}, {"gainDb", send.gainDB}, {"preFader", send.preFader}};
}

} // namespace quorl::studio
