// A CLAP bundle with one effect whose editor stretches: a plain X11 window of its own inside the
// host's parent, 480 × 320 at first, at least 120 × 80, resized whenever the host sets a size.
// It passes audio through unchanged. For the host window's drag check on an X server.

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cstring>

// Last: Xlib's macros would rename what the CLAP headers declare.
#include <X11/Xlib.h>

namespace {

// CLAP reads this list up to the null entry, so the null has to stay last.
const char* kFeatures[] = {"audio-effect", nullptr};

// The id here is also what create() compares with, so the two can't drift apart.
const clap_plugin_descriptor_t kDescriptor{
    CLAP_VERSION_INIT, "org.quorl.fixture.resizable", "Resizable Fixture", "Quorl", nullptr, nullptr, nullptr,
    "1.0",             "A test effect whose editor stretches", kFeatures,
};

// State of one plug-in instance, owned through plugin_data. A non-null display means the window
// exists. The size is kept apart from the window, so a size set before setParent is the one the
// window is created with.
struct Editor {
    Display* display = nullptr;
    ::Window window = 0;
    std::uint32_t width = 480, height = 320;
};

Editor* editorOf(const clap_plugin_t* plugin) { return static_cast<Editor*>(plugin->plugin_data); }

// Only embedding in an X11 parent is offered; a floating window is refused for the same API.
bool apiSupported(const clap_plugin_t*, const char* api, bool floating) {
    return std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}
bool preferredApi(const clap_plugin_t*, const char** api, bool* floating) {
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}
// Only checks the kind of window. The window itself needs the parent's id and is made in
// setParent.
bool guiCreate(const clap_plugin_t*, const char* api, bool floating) { return apiSupported(nullptr, api, floating); }
void guiDestroy(const clap_plugin_t* plugin) {
    Editor* e = editorOf(plugin);
    // The host may have closed the editor already, or never opened it, when pluginDestroy calls
    // this; the null display makes the call do nothing.
    if (e->display == nullptr) return;
    // The window goes first, since destroying it needs the connection that is closed next.
    XDestroyWindow(e->display, e->window);
    XCloseDisplay(e->display);
    e->display = nullptr;
}
bool setScale(const clap_plugin_t*, double) { return false; }
bool getSize(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
    *width = editorOf(plugin)->width;
    *height = editorOf(plugin)->height;
    return true;
}
bool canResize(const clap_plugin_t*) { return true; }
// No hints are given, so the host learns the smallest size from adjustSize alone.
bool resizeHints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
// Raises each side on its own, with no fixed ratio: 100 × 200 becomes 120 × 200.
bool adjustSize(const clap_plugin_t*, std::uint32_t* width, std::uint32_t* height) {
    *width = std::max<std::uint32_t>(*width, 120);
    *height = std::max<std::uint32_t>(*height, 80);
    return true;
}
bool setSize(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) {
    Editor* e = editorOf(plugin);
    e->width = width;
    e->height = height;
    // Without a window the size is only remembered for setParent.
    if (e->display != nullptr) {
        XResizeWindow(e->display, e->window, width, height);
        // Done before the host looks: the server has carried it out when this returns.
        XSync(e->display, False);
    }
    return true;
}
bool setParent(const clap_plugin_t* plugin, const clap_window_t* parent) {
    Editor* e = editorOf(plugin);
    e->display = XOpenDisplay(nullptr);
    // With no X server display stays null, which setSize and guiDestroy take as "no window".
    if (e->display == nullptr) return false;
    // The parent belongs to the host's connection, but window ids hold across all clients of one X
    // server. The window sits at the parent's top left corner, without a border.
    e->window = XCreateSimpleWindow(e->display, static_cast<::Window>(parent->x11), 0, 0, e->width, e->height, 0, 0,
                                    0x336699);
    XMapWindow(e->display, e->window);
    // Waits for the server, so the child exists and is mapped before the host looks through its
    // own connection.
    XSync(e->display, False);
    return true;
}
bool setTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void suggestTitle(const clap_plugin_t*, const char*) {}
// The window is mapped in setParent already, so showing and hiding succeed without doing anything.
bool guiShow(const clap_plugin_t*) { return true; }
bool guiHide(const clap_plugin_t*) { return true; }

// The entries are matched by position. Several share a signature, such as guiShow and guiHide, so
// a swapped pair would still compile.
const clap_plugin_gui_t kGui{apiSupported, preferredApi, guiCreate, guiDestroy, setScale,     getSize,
                             canResize,    resizeHints,  adjustSize, setSize,   setParent,    setTransient,
                             suggestTitle, guiShow,      guiHide};

// One port in each direction; the flag that tells input from output doesn't matter here.
std::uint32_t portCount(const clap_plugin_t*, bool) { return 1; }
bool portInfo(const clap_plugin_t*, std::uint32_t index, bool, clap_audio_port_info_t* info) {
    if (index != 0) return false;
    *info = {};
    info->id = 0;
    // The struct was zeroed above and the copy leaves out the last byte, so the name ends in a
    // zero.
    std::strncpy(info->name, "Main", sizeof(info->name) - 1);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // Names port 0 of the other direction as partner, which lets the host pass one buffer for
    // both; process() allows for that.
    info->in_place_pair = 0;
    return true;
}
const clap_plugin_audio_ports_t kPorts{portCount, portInfo};

bool pluginInit(const clap_plugin_t*) { return true; }
void pluginDestroy(const clap_plugin_t* plugin) {
    // The order matters: guiDestroy reads the Editor, and the Editor is reached through the
    // plug-in, which therefore goes last.
    guiDestroy(plugin);
    delete editorOf(plugin);
    delete plugin;
}
bool activate(const clap_plugin_t*, double, std::uint32_t, std::uint32_t) { return true; }
void deactivate(const clap_plugin_t*) {}
bool startProcessing(const clap_plugin_t*) { return true; }
void stopProcessing(const clap_plugin_t*) {}
void reset(const clap_plugin_t*) {}
clap_process_status process(const clap_plugin_t*, const clap_process_t* p) {
    if (p->audio_inputs_count == 0 || p->audio_outputs_count == 0) return CLAP_PROCESS_CONTINUE;
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* in = p->audio_inputs[0].data32[c];
        float* out = p->audio_outputs[0].data32[c];
        // When the host works in place both pointers are equal. The samples are then where they
        // belong, and memcpy must not be given overlapping memory.
        if (in != out) std::memcpy(out, in, p->frames_count * sizeof(float));
    }
    return CLAP_PROCESS_CONTINUE;
}
const void* extension(const clap_plugin_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kPorts;
    return nullptr;
}
void onMainThread(const clap_plugin_t*) {}

std::uint32_t count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
// Gives null for an unknown id. Otherwise the host owns the result until it calls destroy, which
// frees the Editor and the plug-in.
const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t*, const char* id) {
    if (std::strcmp(id, kDescriptor.id) != 0) return nullptr;
    return new clap_plugin_t{&kDescriptor,    new Editor,     pluginInit, pluginDestroy, activate,
                             deactivate,      startProcessing, stopProcessing, reset, process,
                             extension,       onMainThread};
}
const clap_plugin_factory_t kFactory{count, descriptor, create};

bool entryInit(const char*) { return true; }
void entryDeinit() {}
const void* factory(const char* id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }

} // namespace

// Hosts look this symbol up by name, so it stands outside the unnamed namespace.
const clap_plugin_entry_t clap_entry{CLAP_VERSION_INIT, entryInit, entryDeinit, factory};
