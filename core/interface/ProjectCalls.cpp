// The interface calls that create and destroy project handles and snapshots.

#include <memory>
#include <utility>

#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/SnapshotHandle.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/platform/PluginDrawingGuard.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

extern "C" {

uint32_t quorl_install_plugin_drawing_guard(void) {
    quorl::platform::installPluginDrawingGuard();
    return quorl::platform::pluginDrawingGuardRebinds();
}

// The output pointer is checked before the options so that it can be cleared first. From then on,
// each failure leaves the caller with null rather than an old handle.
quorl_status quorl_project_create(const quorl_create_options* options, quorl_project** out, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        constexpr const char* required = "Valid create options and output handle are required";
        if (out == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, required);
        *out = nullptr;
        // The caller's struct may be larger than this one but not smaller, and its size is checked
        // before abi_version is read.
        if (options == nullptr || options->size < sizeof(quorl_create_options))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, required);
        if (options->abi_version != QUORL_ABI_VERSION)
            return fillResult(result, QUORL_STATUS_UNSUPPORTED, 0, "Requested ABI version is not supported");
        // A throw while building frees whatever was built before the guard reports it.
        *out = std::make_unique<quorl_project>().release();
        return fillResult(result, QUORL_STATUS_OK, 0, "Project created");
    });
}

// Null is accepted. The destructor cancels and joins a remaining export thread, so this call can
// block until that thread ends.
void quorl_project_destroy(quorl_project* project) {
    delete project;
}

quorl_status quorl_project_snapshot_create(quorl_project* project, quorl_snapshot** out, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (out != nullptr) *out = nullptr;
        // The output was cleared above, so a null project also leaves null there.
        if (out == nullptr || project == nullptr)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project and output snapshot are required");
        quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        // Owned here until release, so a throw while it is being filled frees it.
        auto snapshot = std::make_unique<quorl_snapshot>();
        snapshot->revision = access.snapshot.revision;
        snapshot->state = std::move(access.snapshot.state);
        *out = snapshot.release();
        // The local pointer is empty after release, so the revision is read through the output.
        return fillResult(result, QUORL_STATUS_OK, (*out)->revision, "Snapshot created");
    });
}

// Null is accepted and does nothing.
void quorl_snapshot_destroy(quorl_snapshot* snapshot) {
    delete snapshot;
}

} // extern "C"
