#pragma once

#include "core/adapters/ledger/ProjectLedger.h"
#include "core/domain/ProjectState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quorl::adapters {

// What loading a package yields: the stored revision, the project with its media paths
// absolute, the history (absent when none was stored) and the free settings.
struct PackageContents {
    std::uint64_t revision = 0;
    domain::ProjectState state;
    std::optional<ProjectLedger> ledger;
    std::map<std::string, std::string> settings;
    // The audio files the state or the history names inside the package's own "media"
    // folder, by their stored (absolute) paths: the project's own media, which a save
    // elsewhere carries although this process may never have decoded them.
    std::set<std::string> ownMedia;
    // The state's project text as decoded (media paths resolved, lines ended by line
    // feeds), kept when a history was stored so the caller can tell whether the history's
    // head is that very text; for a plain project text file, the file as read, so the
    // caller can tell whether it is the text the writer writes of its state. Empty for a
    // package without a history.
    std::string text;
};

} // namespace quorl::adapters
