// A CLAP bundle of two stereo effects that stop answering, for the proxy's hang checks: one whose
// `process` never returns, as a plug-in caught in an endless loop on the render thread, and one
// whose `activate` never returns, so its host never reports it loaded.

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/plugin-factory.h>
#include <unistd.h>

#include <cstring>

namespace {

// Offers two plug-ins that share one set of callbacks and differ only in the ID of their
// descriptor. A host enters through `clap_entry`, asks it for the factory, and gets from create()
// a plug-in whose `desc` later tells activate() which of the two it is. The calls before the
// hanging one answer at once, so a host gets exactly as far as the chosen point.
constexpr const char* kHangsInProcess = "org.quorl.hang.process";
constexpr const char* kHangsInActivate = "org.quorl.hang.activate";
// The list ends with a null pointer, which is how a host finds its end.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};

const clap_plugin_descriptor_t kDescriptors[] = {
    {CLAP_VERSION_INIT, kHangsInProcess, "Hangs In Process", "Quorl Tests", nullptr, nullptr, nullptr, "1.0", nullptr,
     kFeatures},
    {CLAP_VERSION_INIT, kHangsInActivate, "Hangs In Activate", "Quorl Tests", nullptr, nullptr, nullptr, "1.0",
     nullptr, kFeatures},
};

// Never returns; a signal handler returning would only bring it back here.
[[noreturn]] void forever() {
    // pause() sleeps until a signal arrives, so the hung thread uses no processor time while it
    // waits.
    for (;;) pause();
}

std::uint32_t CLAP_ABI portCount(const clap_plugin_t*, bool) { return 1; }
bool CLAP_ABI portInfo(const clap_plugin_t*, std::uint32_t index, bool input, clap_audio_port_info_t* info) {
    if (index != 0) return false;
    *info = clap_audio_port_info_t{};
    // Input and output are described by the same function, and the IDs 0 and 1 tell them apart.
    info->id = input ? 0 : 1;
    std::strcpy(info->name, "Main");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // States that the host can't count on the input and output sharing a buffer.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kPorts{portCount, portInfo};

bool CLAP_ABI init(const clap_plugin_t*) { return true; }
// Pairs with the `new` in create(), so the host's pointer is dead after this call.
void CLAP_ABI destroy(const clap_plugin_t* plugin) { delete plugin; }
bool CLAP_ABI activate(const clap_plugin_t* plugin, double, std::uint32_t, std::uint32_t) {
    // Compares the text of the ID. The other plug-in passes through and is activated normally.
    if (std::strcmp(plugin->desc->id, kHangsInActivate) == 0) forever();
    return true;
}
void CLAP_ABI deactivate(const clap_plugin_t*) {}
bool CLAP_ABI startProcessing(const clap_plugin_t*) { return true; }
void CLAP_ABI stopProcessing(const clap_plugin_t*) {}
void CLAP_ABI reset(const clap_plugin_t*) {}
// Hangs for both IDs. No return value is needed because forever() is declared noreturn.
clap_process_status CLAP_ABI process(const clap_plugin_t*, const clap_process_t*) { forever(); }
const void* CLAP_ABI extension(const clap_plugin_t*, const char* id) {
    return std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0 ? &kPorts : nullptr;
}
void CLAP_ABI onMainThread(const clap_plugin_t*) {}

// Must stay equal to the length of kDescriptors and to the limit in descriptor().
std::uint32_t CLAP_ABI count(const clap_plugin_factory_t*) { return 2; }
const clap_plugin_descriptor_t* CLAP_ABI descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    return index < 2 ? &kDescriptors[index] : nullptr;
}
const clap_plugin_t* CLAP_ABI create(const clap_plugin_factory_t*, const clap_host_t*, const char* id) {
    // The plug-in keeps a pointer into the static array, so its descriptor outlives it. Its data
    // pointer is null because the callbacks need nothing beyond `desc`.
    for (const auto& d : kDescriptors)
        if (std::strcmp(d.id, id) == 0)
            return new clap_plugin_t{&d,    nullptr,         init,           destroy, activate, deactivate,
                                     startProcessing, stopProcessing, reset, process, extension, onMainThread};
    return nullptr;
}
const clap_plugin_factory_t kFactory{count, descriptor, create};

bool CLAP_ABI entryInit(const char*) { return true; }
void CLAP_ABI entryDeinit() {}
const void* CLAP_ABI entryFactory(const char* id) {
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

} // namespace

// Stands outside the unnamed namespace because hosts look this symbol up by name in the loaded
// bundle.
const clap_plugin_entry_t clap_entry{CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
