// A CLAP bundle for the describe tests whose one plug-in carries the names a scanner line must
// survive: a quote, a backslash, a line feed, a tab, accented letters in UTF-8 and one byte of
// Latin-1. Built with QUORL_NAME_FIXTURE_EMPTY, its factory lists no plug-in at all.

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstdio>
#include <cstring>

namespace {

const char* kFeatures[] = {"audio-effect", "tab\there", nullptr};

const clap_plugin_descriptor_t kDescriptor{
    CLAP_VERSION_INIT,
    "org.quorl.names.\"odd\"",
    "Say \"hi\" \\ back\nnext\tcol",
    "Caf\xC3\xA9 S\xC3\xBC\xC3\x9F",
    nullptr,
    nullptr,
    nullptr,
    "1.0 \xE9t\xE9",
    nullptr,
    kFeatures,
};

std::uint32_t count(const clap_plugin_factory_t*) {
#ifdef QUORL_NAME_FIXTURE_EMPTY
    return 0;
#else
    return 1;
#endif
}

const clap_plugin_descriptor_t* descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t*, const char*) { return nullptr; }

const clap_plugin_factory_t kFactory{count, descriptor, create};

// Plug-ins print while they load; left in the buffer, it is flushed by the host.
bool init(const char*) {
    std::printf("name fixture: loaded\n");
    return true;
}
void deinit() {}
const void* factory(const char* id) {
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

} // namespace

const clap_plugin_entry_t clap_entry{CLAP_VERSION_INIT, init, deinit, factory};
