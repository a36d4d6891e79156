#pragma once

#include <QString>

#include "studio/ui/controls/support/Modifiers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Preferences;
class Session;

// One command of the palette's table: what it shows and what it does now.
struct StudioCommand {
    std::string id;
    QString title;
    QString group;
    // A display-only label of the key that does the same elsewhere ("Ctrl+Shift+D", "↩").
    std::optional<QString> shortcut;
    bool enabled = false;
    std::function<void()> perform;
};

namespace StudioCommands {

// The whole table from the session's state now: 42 fixed rows, then one per demo song, per
// snap-grid division and per offered time signature. Main thread only.
std::vector<StudioCommand> all(Session& session, Preferences& preferences);

// How well `title` matches `query`: none when it does not. Works on user-perceived characters,
// ignores case and drops every White_Space character from the query.
std::optional<int> score(const QString& query, const QString& title);

// The enabled rows; for a non-empty query only those that match, best first, ties in table order.
std::vector<StudioCommand> rank(std::vector<StudioCommand> table, const QString& query);

// A designed key label ("⇧⌘D") in the portable key text shown here ("Ctrl+Shift+D"); the
// floating bars' help texts name their keys with it too.
using ::quorl::studio::shortcutText;

} // namespace StudioCommands
} // namespace quorl::studio
