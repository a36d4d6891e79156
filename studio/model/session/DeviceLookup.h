#pragma once

// Included by the session's device, sampler and editor command files only.

#include "studio/model/ProjectState.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorl::studio {

// The device with this id in the state, or none.
inline const Processor* findProcessor(const ProjectState& state, std::string_view id) {
    for (const Processor& processor : state.processors.notes())
        if (processor.id == id) return &processor;
    return nullptr;
}

// The file name of a path without its extension.
inline std::string fileStem(std::string_view path) { return std::filesystem::path(path).stem().string(); }

} // namespace quorl::studio
