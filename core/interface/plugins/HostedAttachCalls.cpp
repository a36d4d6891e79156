// Describing VST3 and CLAP bundles, and giving a processor a VST3 or CLAP plug-in in the
// engine's process or a plug-in run by the plug-in host program. Attaching only fills the
// handle's plug-in table; the project and its history are not touched.

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/interface/ResultRecord.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/interface/plugins/PluginTable.h"
#include "core/platform/plugins/clap/ClapPlugin.h"
#include "core/platform/plugins/remote/RemotePlugin.h"
#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"

using quorl::interface::copyField;
using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::instrument::PluginProcessor;
using quorl::platform::ClapPlugin;
using quorl::platform::RemotePlugin;
using quorl::platform::Vst3Plugin;

namespace {

using quorl::interface::frame::given;

// The one process-wide host path; made on first use, read and written under its mutex.
struct HostPath {
    std::mutex lock;
    // Empty until a path is set, and quorl_project_attach_remote takes empty to mean no host: it
    // answers unavailable and launches nothing.
    std::string path;
};

// The function-local static is built exactly once even when several threads make the first call
// together. Callers get a reference to the shared object, so they must hold its lock while they
// touch the path.
HostPath& hostPath() {
    static HostPath shared;
    return shared;
}

// The copy is made while the lock is held, so the caller can keep using its text after another
// thread sets a different path. Handing out a reference would let the string change outside the
// mutex.
std::string currentHostPath() {
    HostPath& shared = hostPath();
    std::lock_guard guard(shared.lock);
    return shared.path;
}

// Runs a bundle scan; a scan that throws gives no entries and its own sentence.
template <typename Scan>
auto scanBundle(Scan scan, std::string& error) -> decltype(scan(error)) {
    try {
        return scan(error);
    } catch (...) {
        // This replaces anything the scan wrote before it threw. The empty list returned next
        // sends describe into its unavailable branch, where this sentence becomes the result's
        // message.
        error = "The bundle threw while being scanned";
        return {};
    }
}

// The shared steps of both describe calls: the count, the first `capacity` records filled
// by `fill` (each cleared first) and the result.
template <typename Record, typename Entry, typename Fill>
std::size_t describe(const std::vector<Entry>& entries, const std::string& error, const char* nothingFound,
                     Record* records, std::size_t capacity, quorl_result* result, Fill fill) {
    // An empty list is reported as unavailable, not as success with a count of zero. The scan's
    // own error is preferred, and nothingFound serves only when the scan gave no reason. An error
    // that comes with a non-empty list is not reported.
    if (entries.empty()) {
        fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, error.empty() ? std::string_view(nothingFound) : error);
        return 0;
    }
    if (records != nullptr) {
        // With 5 entries and room for 2, two records are written and 5 is returned, so the caller
        // learns how large an array it needs. Null records skip the copying and give the same
        // count, whatever the capacity.
        const std::size_t filled = std::min(entries.size(), capacity);
        for (std::size_t i = 0; i < filled; ++i) {
            // Clearing the whole record keeps bytes from an earlier use of the caller's array out
            // of anything fill leaves unwritten. It requires Record to stay a plain C struct.
            std::memset(&records[i], 0, sizeof(Record));
            fill(records[i], entries[i]);
        }
    }
    fillResult(result, QUORL_STATUS_OK, 0, "Described");
    return entries.size();
}

// The environment lines that name a variable: "name=value", kept unchanged and in order.
std::vector<std::string> environmentEntries(const char* text) {
    std::vector<std::string> entries;
    if (text == nullptr) return entries;
    std::string_view rest(text);
    // For "A=1", an empty line, "=x", "B" and "C=2=3", the entries are "A=1" and "C=2=3": a line
    // needs an equals sign that is not its first character, and later ones belong to the value.
    // After a final newline the rest is empty, gives no entry and ends the loop.
    while (true) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.front() != '=' && line.find('=') != std::string_view::npos)
            entries.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return entries;
}

// Rendering is on while the output device plays or an export has not been collected.
bool engineRendering(const quorl_project& project) {
    // The null test must come before running(), as a project may have no output engine; an export
    // then still counts as rendering.
    return (project.engine.outputEngine != nullptr && project.engine.outputEngine->running()) || project.exportRunning();
}

} // namespace

extern "C" {

void quorl_set_plugin_host_path(const char* path) {
    try {
        // The copy is made before the lock is taken, so a failed allocation leaves the shared path
        // alone. A null path becomes an empty string, which unsets the host.
        std::string copy = path == nullptr ? std::string() : std::string(path);
        HostPath& shared = hostPath();
        std::lock_guard guard(shared.lock);
        // Swapping cannot fail and leaves the old text in copy, which is destroyed after the guard
        // has released the mutex.
        shared.path.swap(copy);
    } catch (...) {
        // Only the copy can throw (exhausted memory): the path stays as it was.
    }
}

size_t quorl_vst3_describe(const char* bundle_path, quorl_vst3_class* classes, size_t capacity,
                           quorl_result* result) {
    // The count lives outside the lambda because the lambda must return a status, while this
    // function returns a number. It stays 0 when the body leaves before describe has answered.
    std::size_t count = 0;
    protect(result, [&]() -> quorl_status {
        if (!given(bundle_path)) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "A bundle path is required");
        std::string error;
        const auto found = scanBundle(
            [&](std::string& e) { return quorl::platform::describeVst3Bundle(bundle_path, e); }, error);
        count = describe(found, error, "No audio processors", classes, capacity, result,
                         [](quorl_vst3_class& out, const quorl::platform::Vst3Class& in) {
                             copyField(out.class_id, in.id);
                             copyField(out.name, in.name);
                             copyField(out.vendor, in.vendor);
                             copyField(out.version, in.version);
                             copyField(out.sub_categories, in.subCategories);
                             out.instrument = in.instrument != 0 ? 1 : 0;
                             // Instrument takes precedence: a class flagged as both instrument and
                             // note effect gets role 1. Role 2 is a note effect alone, and 0 is
                             // everything else.
                             out.role = in.instrument != 0 ? 1 : in.noteEffect != 0 ? 2 : 0;
                         });
        // This is returned even when describe found nothing. The status is dropped by this
        // function, so the caller reads the outcome from the result record and the count.
        return QUORL_STATUS_OK;
    });
    return count;
}

size_t quorl_clap_describe(const char* bundle_path, quorl_clap_plugin* plugins, size_t capacity,
                           quorl_result* result) {
    std::size_t count = 0;
    protect(result, [&]() -> quorl_status {
        if (!given(bundle_path)) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "A bundle path is required");
        std::string error;
        const auto found = scanBundle(
            [&](std::string& e) { return quorl::platform::describeClapBundle(bundle_path, e); }, error);
        // Shares the count and capacity rules of the VST3 call; only the scan, the fallback
        // sentence and the field copying differ.
        count = describe(found, error, "No plug-ins", plugins, capacity, result,
                         [](quorl_clap_plugin& out, const quorl::platform::ClapDescriptor& in) {
                             copyField(out.id, in.id);
                             copyField(out.name, in.name);
                             copyField(out.vendor, in.vendor);
                             copyField(out.version, in.version);
                             copyField(out.features, in.features);
                             out.role = static_cast<std::uint8_t>(in.role);
                         });
        return QUORL_STATUS_OK;
    });
    return count;
}

quorl_status quorl_project_attach_vst3(quorl_project* project, const char* processor_id, const char* bundle_path,
                                       const char* class_id, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(bundle_path) || !given(class_id))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Processor, bundle, and class are required");
        // Checked before loading, so a repeated call does not open the bundle again. The plug-in
        // already in the table stays, even if this call names another bundle or class.
        if (project->engine.livePlugins.contains(processor_id))
            return fillResult(result, QUORL_STATUS_OK, 0, "Already attached");
        std::string error;
        std::unique_ptr<Vst3Plugin> plugin = Vst3Plugin::load(bundle_path, class_id, error);
        if (!plugin) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, error);
        // Ownership passes to the project's table here, so nothing may use the local pointer
        // afterwards.
        return quorl::interface::attachPlugin(*project, processor_id, std::move(plugin), "Plug-in attached", result);
    });
}

quorl_status quorl_project_attach_clap(quorl_project* project, const char* processor_id, const char* bundle_path,
                                       const char* plugin_id, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(bundle_path) || !given(plugin_id))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Processor, bundle, and plug-in are required");
        if (project->engine.livePlugins.contains(processor_id))
            return fillResult(result, QUORL_STATUS_OK, 0, "Already attached");
        std::string error;
        std::unique_ptr<ClapPlugin> plugin = ClapPlugin::load(bundle_path, plugin_id, error);
        if (!plugin) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, error);
        // Set while this function still owns the plug-in, before attachPlugin puts it in the table
        // and republishes.
        plugin->setRendering(engineRendering(*project));
        return quorl::interface::attachPlugin(*project, processor_id, std::move(plugin), "Plug-in attached", result);
    });
}

quorl_status quorl_project_attach_remote(quorl_project* project, const char* processor_id, const char* format,
                                         const char* bundle_path, const char* plugin_id, const char* display_name,
                                         uint32_t role, const char* environment, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The role is bounded here because it is cast to an enum below; 0, 1 and 2 are accepted.
        // The display name and environment are left out of the check since both are optional.
        if (project == nullptr || !given(processor_id) || !given(format) || !given(bundle_path) || !given(plugin_id) ||
            role > 2)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0,
                              "Processor, format, bundle, plug-in and role are required");
        if (project->engine.livePlugins.contains(processor_id))
            return fillResult(result, QUORL_STATUS_OK, 0, "Already attached");
        RemotePlugin::LaunchOptions options;
        // The path is copied once, so a change made by another thread during the launch does not
        // affect these options.
        options.path = currentHostPath();
        if (options.path.empty()) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "No plug-in host is set");
        options.format = format;
        options.bundle = bundle_path;
        options.pluginId = plugin_id;
        // A missing display name falls back to the plug-in's id, so the launch options carry a
        // name either way.
        options.name = given(display_name) ? display_name : plugin_id;
        options.role = static_cast<PluginProcessor::Role>(role);
        options.environment = environmentEntries(environment);
        std::string error;
        std::unique_ptr<RemotePlugin> plugin = RemotePlugin::launch(options, error);
        if (!plugin) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, error);
        // A new remote plug-in is brought up to date with what the project already knows:
        // rendering, application activity, appearance and musical keys. This comes before the move
        // below, which gives the pointer away.
        plugin->setRendering(engineRendering(*project));
        plugin->setAppActive(project->appActive != 0);
        plugin->setAppearance(project->darkAppearance != 0);
        plugin->setMusicalKeys(project->musicalKeys);
        return quorl::interface::attachPlugin(*project, processor_id, std::move(plugin), "Plug-in starting", result);
    });
}

} // extern "C"
