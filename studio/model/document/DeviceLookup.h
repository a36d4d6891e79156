#pragma once

// Included by the session's device, sampler and editor command files only.

#include "studio/model/project/ProjectState.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::studio {

// The device with this id in the state, or none.
inline const Processor* findProcessor(const ProjectState& state, std::string_view id) {
    for (const Processor& processor : state.processors.notes())
        if (processor.id == id) return &processor;
    return nullptr;
}

// A device parameter's address written in decimal, as automation keys and macro targets hold
// it; none for anything else (empty text, signs, other characters, too large a number).
inline std::optional<std::uint64_t> decimalAddress(std::string_view key) {
    std::uint64_t value = 0;
    const auto [end, problem] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (key.empty() || problem != std::errc{} || end != key.data() + key.size()) return std::nullopt;
    return value;
}

// The file name of a path without its extension.
inline std::string fileStem(std::string_view path) { return std::filesystem::path(path).stem().string(); }

} // namespace quorl::studio
