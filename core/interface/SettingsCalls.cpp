// The interface calls for the project's free text settings.

#include <string>

#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

extern "C" {

quorl_status quorl_project_set_setting(quorl_project* project, const char* key, const char* value) {
    if (project == nullptr || key == nullptr || *key == '\0') return QUORL_STATUS_INVALID_ARGUMENT;
    try {
        if (value == nullptr) {
            project->settings.erase(key);
        } else {
            // Built first, so a failed copy leaves the old value in place.
            std::string text(value);
            project->settings.insert_or_assign(key, std::move(text));
        }
        return QUORL_STATUS_OK;
    } catch (...) {
        return QUORL_STATUS_INTERNAL;
    }
}

quorl_string_view quorl_project_get_setting(quorl_project* project, const char* key) {
    if (project == nullptr || key == nullptr || *key == '\0') return {nullptr, 0};
    try {
        auto found = project->settings.find(key);
        if (found == project->settings.end()) return {nullptr, 0};
        // An empty value still answers a pointer: it is set, unlike a missing key.
        return {found->second.data(), found->second.size()};
    } catch (...) {
        return {nullptr, 0};
    }
}

} // extern "C"
