#pragma once

#include "studio/model/project/History.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

class Preferences;

// The user's names for local API clients, kept as a JSON list under "historyClientNames".
// Each alias names the steps of one origin made before its until-date; a rename appends one.
struct ClientName {
    std::string origin;
    std::string name;
    double until = 0; // seconds since 1 January 2001, 00:00:00 UTC

    friend bool operator==(const ClientName&, const ClientName&) = default;
};

namespace ClientNames {

// Empty when the list is absent or unreadable; elements missing a key are skipped.
std::vector<ClientName> parse(std::string_view json);
std::vector<ClientName> all(const Preferences& preferences);
// Writes the whole list, compact, in its order.
void store(Preferences& preferences, const std::vector<ClientName>& aliases);
// Among the aliases of the entry's origin whose until-date, cut to whole seconds, is later than
// the entry's date, the name of the one with the earliest until-date (the first of equals).
std::optional<std::string> name(const HistoryEntry& entry, const std::vector<ClientName>& aliases);

} // namespace ClientNames
} // namespace quorl::studio
