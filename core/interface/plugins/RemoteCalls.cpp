// Following and steering the plug-ins that run in the plug-in host program: status, restarts,
// the host's editor window and its events, and the application's state that every host gets.
// None of these calls changes the project or its history.

#include <algorithm>
#include <string>
#include <vector>

#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/interface/plugins/PluginTable.h"
#include "core/interface/plugins/RemotePlugins.h"

using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::interface::remotePlugin;
using quorl::platform::RemotePlugin;

namespace quorl::interface {

// Narrows the shared table lookup with dynamic_cast, so a plug-in of another class gives null just
// as an id with nothing attached does. The calls below that take a processor id start here and
// treat null as nothing to act on.
platform::RemotePlugin* remotePlugin(quorl_project* project, const char* processorId) noexcept {
    return dynamic_cast<platform::RemotePlugin*>(livePlugin(project, processorId));
}

} // namespace quorl::interface

namespace {

// Calls `apply` on every plug-in in a host program, in processor id order.
template <typename Apply>
void forEachRemote(quorl_project& project, Apply apply) {
    // The cast leaves out plug-ins of other classes. An exception from `apply` ends the walk, so
    // the callers below run it inside their own try block.
    for (auto& [id, plugin] : project.engine.livePlugins)
        if (auto* remote = dynamic_cast<RemotePlugin*>(plugin.get())) apply(*remote);
}

// Brings one plug-in up to the values that the three setters at the end of this file keep in the
// handle. A setter reaches the plug-ins attached at that moment; the poll calls this for one that
// has since become ready, so the application need not send its state again.
void sendAppState(const quorl_project& project, RemotePlugin& plugin) {
    plugin.setAppActive(project.appActive != 0);
    plugin.setAppearance(project.darkAppearance != 0);
    plugin.setMusicalKeys(project.musicalKeys);
}

// Copies a C list into strings of its own. A null list gives an empty vector whatever the count. A
// null entry becomes an empty string instead of being skipped, which keeps the positions that a
// selected index refers to: "A", null, "B" gives three names with "B" still at 2.
std::vector<std::string> names(const char* const* list, std::size_t count) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(list[i] == nullptr ? "" : list[i]);
    return out;
}

} // namespace

extern "C" {

// Returns the plug-in's status, or 0 when the id has no plug-in in a host program or an exception
// was caught. Without such a plug-in the text buffer is left as it was, so the caller should look
// at it only after a found status.
int quorl_plugin_remote_status(quorl_project* project, const char* processor_id, char* text, size_t capacity) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    if (plugin == nullptr) return 0;
    try {
        const int status = plugin->status();
        if (text != nullptr && capacity != 0) quorl::interface::copyText(plugin->statusText(), text, capacity);
        return status;
    } catch (...) {
        return 0;
    }
}

size_t quorl_project_poll_remote(quorl_project* project) {
    if (project == nullptr) return 0;
    // Both variables live outside the try block, so that the changes counted before an exception
    // are still returned.
    std::size_t changed = 0;
    bool becameReady = false;
    try {
        forEachRemote(*project, [&](RemotePlugin& plugin) {
            // A plug-in without a change to take is passed over. Three changes of which two lead
            // to kReady return 3, but cause a single republish after the walk.
            if (!plugin.takeStatusChange()) return;
            ++changed;
            if (plugin.status() != RemotePlugin::kReady) return;
            plugin.refreshLatency();
            sendAppState(*project, plugin);
            becameReady = true;
        });
        // Once for all of them: the plans take the new inserts and their latencies.
        if (becameReady) (void)quorl::interface::republish(*project, true);
    } catch (...) {
        // A failed publication is made good by the next one; the count stands.
    }
    return changed;
}

// Success answers only that the restart is under way. The application's state is not sent here:
// quorl_project_poll_remote does that when it takes the plug-in's change to kReady. On refusal the
// text that relaunch wrote becomes the result's message.
quorl_status quorl_plugin_relaunch(quorl_project* project, const char* processor_id, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        RemotePlugin* plugin = remotePlugin(project, processor_id);
        if (plugin == nullptr) return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "Not a plug-in in a host process");
        std::string error;
        if (!plugin->relaunch(error)) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, error);
        return fillResult(result, QUORL_STATUS_OK, 0, "Plug-in restarting");
    });
}

int quorl_plugin_host_pid(quorl_project* project, const char* processor_id) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    return plugin == nullptr ? 0 : plugin->processID();
}

uint64_t quorl_plugin_late_blocks(quorl_project* project, const char* processor_id) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    return plugin == nullptr ? 0 : plugin->lateBlocks();
}

void quorl_plugin_show_remote_editor(quorl_project* project, const char* processor_id, const char* title) {
    quorl_plugin_show_remote_editor_over(project, processor_id, title, 0);
}

void quorl_plugin_show_remote_editor_over(quorl_project* project, const char* processor_id, const char* title,
                                          uint32_t transient_for) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    if (plugin == nullptr) return;
    try {
        // A null title is passed on as an empty string, because a std::string cannot be built from
        // null. Exceptions stop here, as a C caller has no way to receive them.
        plugin->showEditor(title == nullptr ? std::string() : std::string(title), transient_for);
    } catch (...) {
    }
}

void quorl_plugin_hide_remote_editor(quorl_project* project, const char* processor_id) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    if (plugin == nullptr) return;
    try {
        plugin->hideEditor();
    } catch (...) {
    }
}

bool quorl_plugin_remote_editor_visible(quorl_project* project, const char* processor_id) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    return plugin != nullptr && plugin->editorVisible();
}

void quorl_plugin_set_remote_accessory(quorl_project* project, const char* processor_id,
                                       const char* const* preset_names, size_t preset_count, int selected_preset,
                                       const char* const* sidechain_names, size_t sidechain_count,
                                       int selected_sidechain) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    if (plugin == nullptr) return;
    try {
        plugin->setAccessory(names(preset_names, preset_count), selected_preset, names(sidechain_names, sidechain_count),
                             selected_sidechain);
    } catch (...) {
    }
}

size_t quorl_plugin_take_window_events(quorl_project* project, const char* processor_id,
                                       quorl_plugin_window_event* events, size_t capacity) {
    RemotePlugin* plugin = remotePlugin(project, processor_id);
    if (plugin == nullptr || events == nullptr) return 0;
    try {
        const std::vector<RemotePlugin::WindowEvent> taken = plugin->takeWindowEvents();
        // The return value is the number of records filled, never more than the capacity: five
        // events taken with room for three fill three records, in the order taken, and return 3.
        const std::size_t copied = std::min(taken.size(), capacity);
        for (std::size_t i = 0; i < copied; ++i) {
            // Field by field: bytes 1 to 3 of the caller's record are left as they are.
            events[i].kind = taken[i].kind;
            events[i].a = taken[i].a;
            events[i].b = taken[i].b;
            events[i].flags = taken[i].flags;
            events[i].character = taken[i].character;
        }
        return copied;
    } catch (...) {
        return 0;
    }
}

void quorl_plugins_set_app_active(quorl_project* project, int active) {
    if (project == nullptr) return;
    // Reduced to 0 or 1 and stored before the plug-ins are told, so the value is there for
    // sendAppState even when no plug-in is attached yet or telling one of them throws.
    project->appActive = active != 0 ? 1 : 0;
    try {
        forEachRemote(*project, [&](RemotePlugin& plugin) { plugin.setAppActive(project->appActive != 0); });
    } catch (...) {
    }
}

void quorl_plugins_set_appearance(quorl_project* project, int dark) {
    if (project == nullptr) return;
    project->darkAppearance = dark != 0 ? 1 : 0;
    try {
        forEachRemote(*project, [&](RemotePlugin& plugin) { plugin.setAppearance(project->darkAppearance != 0); });
    } catch (...) {
    }
}

void quorl_plugins_set_musical_keys(quorl_project* project, const uint32_t* keys, size_t count) {
    if (project == nullptr) return;
    try {
        // With a null list both ends are null, which is an empty range: the stored keys are
        // cleared whatever the count says, and no offset is added to a null pointer. The plug-ins
        // are then given the stored copy, not the caller's array.
        project->musicalKeys.assign(keys, keys == nullptr ? keys : keys + count);
        forEachRemote(*project, [&](RemotePlugin& plugin) { plugin.setMusicalKeys(project->musicalKeys); });
    } catch (...) {
    }
}

} // extern "C"
