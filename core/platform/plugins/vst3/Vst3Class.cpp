/*
 * Lists the audio processor classes of a VST3 bundle and holds what the process's VST3 objects
 * share: a cache of loaded modules and one host object. describeVst3Bundle gets its module through
 * the cache, walks the factory's classes and, for those not marked as instruments, briefly creates
 * the component to look at its buses. That trial component is initialised with the shared host
 * object.
 */
#include "core/platform/plugins/vst3/Vst3Class.h"

#include <map>
#include <mutex>

#include "core/platform/plugins/vst3/Vst3Host.h"
#include "core/platform/plugins/vst3/Vst3SdkModule.h"
#include "travesty/component.h"

namespace quorl::platform {

std::int32_t QuorlHost::getName(std::int16_t* name) {
    return vst3::StringConvert::toUtf16("Quorl", name, 128) ? vst3::kResultOk : vst3::kResultFalse;
}

QuorlHost* host() {
    // Never destroyed: plug-ins may keep it past every static destructor.
    static QuorlHost* const object = new QuorlHost;
    return object;
}

namespace vst3 {

void* hostContext() { return host()->unknown(); }

std::shared_ptr<Module> module(const std::string& bundle, std::string& error) {
    // Neither object is ever deleted, so the cache stays usable during static destruction. The
    // lock is held through the load as well, so two threads asking for one bundle cannot both load
    // it.
    static auto* mutex = new std::mutex;
    static auto* cache = new std::map<std::string, std::shared_ptr<Module>>;
    std::lock_guard lock(*mutex);
    if (auto found = cache->find(bundle); found != cache->end()) return found->second;
    std::shared_ptr<Module> made = Module::create(bundle, error);
    // A failure is not stored, so a later call tries the load again.
    if (made) cache->emplace(bundle, made);
    return made;
}

} // namespace vst3

namespace {

// Makes the class's component and tests it for the note-effect bus shape; a component that
// cannot be made or initialised is not a note effect.
bool isNoteEffect(const vst3::Module& module, const vst3::UID& id) {
    vst3::PluginRef component = module.createInstance(id, v3_component_iid);
    if (!component) return false;
    auto** object = component.as<v3_component>();
    auto* table = reinterpret_cast<v3_component_cpp*>(*object);
    // Buses are counted only once initialize has succeeded, and terminate pairs with it. After a
    // failure there is nothing to terminate, and the reference is just dropped.
    if (table->base.initialize(object, static_cast<v3_funknown**>(vst3::hostContext())) != V3_OK) return false;
    const bool noteEffect = table->comp.get_bus_count(object, V3_EVENT, V3_INPUT) > 0 &&
                            table->comp.get_bus_count(object, V3_EVENT, V3_OUTPUT) > 0 &&
                            table->comp.get_bus_count(object, V3_AUDIO, V3_INPUT) == 0;
    table->base.terminate(object);
    return noteEffect;
}

} // namespace

std::vector<Vst3Class> describeVst3Bundle(const std::string& bundle, std::string& error) {
    std::vector<Vst3Class> classes;
    std::shared_ptr<vst3::Module> loaded = vst3::module(bundle, error);
    if (!loaded) return classes;
    for (const vst3::Module::ClassInfo& info : loaded->classes()) {
        // Factories also list other classes, such as edit controllers, which cannot be run as
        // processors.
        if (info.category != "Audio Module Class") continue;
        Vst3Class entry;
        entry.id = info.id.toString();
        entry.name = info.name;
        entry.vendor = info.vendor;
        entry.version = info.version;
        entry.subCategories = info.subCategories;
        entry.instrument = info.subCategories.find("Instrument") != std::string::npos ? 1 : 0;
        // The instrument test goes first, so an instrument is not instantiated here, even if its
        // buses would fit a note effect.
        entry.noteEffect = !entry.instrument && isNoteEffect(*loaded, info.id) ? 1 : 0;
        classes.push_back(std::move(entry));
    }
    if (classes.empty() && error.empty()) error = "The bundle has no audio processors";
    return classes;
}

} // namespace quorl::platform
