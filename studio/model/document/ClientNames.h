#pragma once

#include "studio/model/project/History.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

class Preferences;

// The user's names for API clients and remotes, kept as a JSON list under "historyClientNames"
// and shared by every project. Each alias names the steps of one origin made before its
// until-date; a rename appends one, and nothing is ever removed.
namespace ClientNames {

struct Alias {
    std::string origin; // "api:" or "remote:" and the client's own name
    std::string name;   // trimmed, never empty
    double until = 0;   // seconds since 1 January 2001, 00:00:00 UTC

    friend bool operator==(const Alias&, const Alias&) = default;
};

// All or nothing: a list holding anything but complete aliases ("origin" and "name" texts,
// "until" a finite number) reads as no aliases at all.
std::vector<Alias> parse(std::string_view json);
// The stored list. The history refresh asks on every step, so the decoded list is kept and
// handed back while the stored bytes stay the same. Main thread only; the reference holds until
// the next call.
const std::vector<Alias>& all(const Preferences& preferences);
// Stores the whole list as compact JSON in its order; removes the key when the list cannot be
// encoded (an until-date that is not finite).
void setAll(Preferences& preferences, const std::vector<Alias>& aliases);
// Among the aliases of the entry's origin whose until-date, in whole seconds since 1970 rounded
// down, is later than the entry's date, the name of the one with the earliest until-date (the
// first of equals).
std::optional<std::string> name(const HistoryEntry& entry, const std::vector<Alias>& aliases);

} // namespace ClientNames
} // namespace quorl::studio
