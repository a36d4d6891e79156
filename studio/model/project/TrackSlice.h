#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// What one track header or mixer strip draws, gathered from across the state.
struct TrackSlice {
    std::vector<Processor> devices; // in stage order
    std::vector<Send> sends;
    std::map<std::string, std::string> sendNames; // send id to its bus's name
    bool silenced = false;
    int takeLanes = 0;
    int feeds = 0;
    std::optional<std::string> outputName;
    std::optional<std::string> sourceName;
    bool gainAutomated = false;
    bool panAutomated = false;
    bool freezeBlocked = false;
    bool nameShortensInMiddle = false;
    friend bool operator==(const TrackSlice&, const TrackSlice&) = default;
};


} // namespace quorl::studio
