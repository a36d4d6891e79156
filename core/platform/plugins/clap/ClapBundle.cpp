// The process-wide cache of opened CLAP bundles, their description for the scanner, and the
// role a plug-in's features give it.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "core/platform/plugins/clap/ClapPluginImpl.h"

namespace quorl::platform {
namespace clap {

bool isMainThread() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

namespace {

struct BundleCache {
    std::mutex mutex;
    // Keyed by the path exactly as given: a second spelling of the same file gets its own line.
    std::map<std::string, const clap_plugin_entry_t*> byPath;
    // Keyed by the loaded image: a second spelling opens the same shared object again, and its
    // entry must not be initialised twice.
    std::map<void*, const clap_plugin_entry_t*> initialised;
};

BundleCache& cache() {
    static BundleCache* instance = new BundleCache;  // never emptied, never destroyed
    return *instance;
}

} // namespace

const clap_plugin_entry_t* entry(const std::string& path, std::string& error) {
    BundleCache& bundles = cache();
    std::lock_guard lock(bundles.mutex);
    if (auto found = bundles.byPath.find(path); found != bundles.byPath.end()) return found->second;

    if (path.empty() || path.find('\0') != std::string::npos) {
        error = "Bad bundle path";
        return nullptr;
    }
    // A path without a slash names a file in the current folder; dlopen would otherwise search
    // the library path for it.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = "The bundle couldn't be loaded";
        return nullptr;
    }
    const clap_plugin_entry_t* entry = nullptr;
    if (auto done = bundles.initialised.find(handle); done != bundles.initialised.end()) {
        entry = done->second;
    } else {
        entry = static_cast<const clap_plugin_entry_t*>(::dlsym(handle, "clap_entry"));
        if (entry == nullptr || entry->clap_version.major == 0 || entry->init == nullptr ||
            entry->get_factory == nullptr || !entry->init(path.c_str())) {
            error = "The bundle isn't a compatible CLAP plug-in";
            return nullptr;
        }
        bundles.initialised.emplace(handle, entry);
    }
    bundles.byPath.emplace(path, entry);
    return entry;
}

} // namespace clap

instrument::PluginProcessor::Role roleFor(const char* const* features, std::string& text) {
    bool instrument = false;
    bool noteEffect = false;
    bool first = true;
    for (const char* const* word = features; word != nullptr && *word != nullptr; ++word) {
        if (!first) text += ' ';
        text += *word;
        first = false;
        if (std::strcmp(*word, "instrument") == 0) instrument = true;
        if (std::strcmp(*word, "note-effect") == 0) noteEffect = true;
    }
    if (instrument) return instrument::PluginProcessor::Role::Instrument;
    if (noteEffect) return instrument::PluginProcessor::Role::NoteEffect;
    return instrument::PluginProcessor::Role::AudioEffect;
}

std::vector<ClapDescriptor> describeClapBundle(const std::string& bundlePath, std::string& error) {
    std::vector<ClapDescriptor> list;
    const clap_plugin_entry_t* entry = clap::entry(bundlePath, error);
    if (entry == nullptr) return list;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) {
        error = "The bundle has no plug-in factory";
        return list;
    }
    const std::uint32_t count = factory->get_plugin_count ? factory->get_plugin_count(factory) : 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        const clap_plugin_descriptor_t* d =
            factory->get_plugin_descriptor ? factory->get_plugin_descriptor(factory, index) : nullptr;
        if (d == nullptr || d->id == nullptr) continue;
        ClapDescriptor described;
        described.id = d->id;
        described.name = d->name != nullptr && *d->name != '\0' ? d->name : d->id;
        if (d->vendor != nullptr) described.vendor = d->vendor;
        if (d->version != nullptr) described.version = d->version;
        described.role = roleFor(d->features, described.features);
        list.push_back(std::move(described));
    }
    if (list.empty()) error = "The bundle has no plug-ins";
    return list;
}

} // namespace quorl::platform
