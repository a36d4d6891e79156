// Plug-ins inside the engine's process: VST3 and CLAP bundles the engine loads itself, and
// Audio Unit instances the application makes and lends to the engine.
#include <string>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

using AttachCall = quorl_status (*)(quorl_project*, const char*, const char*, const char*, quorl_result*);

// The one body of both hosted attaches: the status decides, the engine's success text is not read.
EngineResult<void> attachHosted(quorl_project* project, AttachCall call, std::string_view processorID,
                                std::string_view bundlePath, std::string_view pluginID) {
    // The C calls need NUL-terminated text, which a string_view does not promise. The copies are
    // named locals because their c_str() pointers must stay valid until the call returns.
    const std::string processor(processorID), bundle(bundlePath), id(pluginID);
    // Zeroed before the call, so Engine::error finds defined fields even where the engine wrote
    // none.
    quorl_result result{};
    const quorl_status status = call(project, processor.c_str(), bundle.c_str(), id.c_str(), &result);
    if (status != QUORL_STATUS_OK)
        return Engine::error(status, result);
    return {};
}

using UnitCall = quorl_status (*)(quorl_project*, const char*, quorl_audio_unit_instance*, quorl_result*);

// Shared by attachAudioUnit and rebindAudioUnit, which differ only in the C function they pass.
// The unit goes on exactly as it came, with no null check on the way.
EngineResult<void> bindUnit(quorl_project* project, UnitCall call, std::string_view processorID, Engine::AudioUnit unit) {
    const std::string processor(processorID);
    quorl_result result{};
    // The interface's opaque instance is the stand-in layer's instance object itself.
    const quorl_status status =
        call(project, processor.c_str(), reinterpret_cast<quorl_audio_unit_instance*>(unit), &result);
    if (status != QUORL_STATUS_OK)
        return Engine::error(status, result);
    return {};
}

} // namespace

EngineResult<void> Engine::attachVst3(std::string_view processorID, std::string_view bundlePath,
                                      std::string_view classID) const {
    return attachHosted(handle(), &quorl_project_attach_vst3, processorID, bundlePath, classID);
}

EngineResult<void> Engine::attachClap(std::string_view processorID, std::string_view bundlePath,
                                      std::string_view pluginID) const {
    return attachHosted(handle(), &quorl_project_attach_clap, processorID, bundlePath, pluginID);
}

// Unlike the attaches, this goes through run, which supplies the key and the result record and
// yields a number on success. The caller's base is handed to the engine unchanged.
EngineResult<std::uint64_t> Engine::addAudioUnit(std::string_view trackID, std::string_view processorID,
                                                 std::string_view plugin, std::string_view name,
                                                 std::uint64_t base) const {
    const std::string track(trackID), processor(processorID), identity(plugin), label(name);
    // The lambda captures the local strings by reference, so it may be called only while this
    // method is still on the stack.
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_add_audio_unit(handle(), base, track.c_str(), processor.c_str(), identity.c_str(),
                                            label.c_str(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::replaceWithAudioUnit(std::string_view replacedID, std::string_view trackID,
                                                         std::string_view processorID, std::string_view plugin,
                                                         std::string_view name, std::uint64_t base) const {
    const std::string replaced(replacedID), track(trackID), processor(processorID), identity(plugin), label(name);
    return run([&](const char* key, quorl_result* result) {
        // All five texts have the same C type, so the compiler cannot catch two that change
        // places. The replaced id comes first, then the same four as in addAudioUnit.
        return quorl_project_replace_with_audio_unit(handle(), base, replaced.c_str(), track.c_str(),
                                                     processor.c_str(), identity.c_str(), label.c_str(), key, result);
    });
}

EngineResult<void> Engine::attachAudioUnit(std::string_view processorID, AudioUnit unit) const {
    return bindUnit(handle(), &quorl_project_attach_audio_unit, processorID, unit);
}

// Takes the same path and arguments as attachAudioUnit; only the engine function tells the two
// apart.
EngineResult<void> Engine::rebindAudioUnit(std::string_view processorID, AudioUnit unit) const {
    return bindUnit(handle(), &quorl_project_rebind_audio_unit, processorID, unit);
}

// A bare yes or no: there is no result record here, so a caller learns nothing about the reason.
bool Engine::pluginFailing(std::string_view processorID) const {
    const std::string processor(processorID);
    return quorl_plugin_failing(handle(), processor.c_str());
}

} // namespace quorl::studio
