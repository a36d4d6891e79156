#pragma once

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Selection.h"

#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

// What choosing an item of a mixer menu does, as data: the renderer hands it to the session
// when the item is chosen, so the menus themselves can be read and compared without one.
struct MixerCommand {
    enum class Kind {
        none,
        setOutput,      // `track` to `target`; no target is the master
        outputToNewBus, // a new bus with the session's default name, then `track` into it
        addSend,        // a post-fader send at −6 dB from `track` to `target`
        sendToNewBus,   // a new bus "FX n", then a send to it as above
        group,          // the selection into a new bus when it holds `track` and more, else `track` alone
        togglePreFader, // `send` before or after the fader
        resetSendLevel, // `send` to 0 dB
        removeSend,     // `send` goes
    };
    Kind kind = Kind::none;
    std::string track;
    std::optional<std::string> target;
    std::optional<Send> send;
    friend bool operator==(const MixerCommand&, const MixerCommand&) = default;
};

// One line of a mixer menu: an item, a submenu (non-empty `children`) or a divider. Titles are
// plain texts, names from the project among them; the renderer keeps them from becoming markup
// or mnemonics.
struct MixerMenuItem {
    std::string title;
    bool checked = false;
    bool enabled = true;
    bool destructive = false;
    bool divider = false;
    std::vector<MixerMenuItem> children;
    MixerCommand command;

    static MixerMenuItem line() {
        MixerMenuItem item;
        item.divider = true;
        return item;
    }
    friend bool operator==(const MixerMenuItem&, const MixerMenuItem&) = default;
};

using MixerMenu = std::vector<MixerMenuItem>;

// The output button's menu: "Master", the buses, a "Tracks" submenu and "New Bus". Only routes
// that cannot loop back into `track` are offered; the current one carries the check mark.
MixerMenu outputMenuModel(const ProjectState& state, const Track& track);

// The routing items of a track's context menus: an "Output" submenu (no check marks), an
// "Add Send" submenu and the grouping command, whose title depends on the selection.
MixerMenu routingMenuModel(const ProjectState& state, const Selection& selection, const Track& track);

// The add-send button's menu: the buses and tracks `track` may still send to (none it already
// sends to), then "New Bus"; the divider only when something is offered.
MixerMenu sendMenuModel(const ProjectState& state, const Track& track, const std::vector<Send>& sends);

// A send row's context menu: the other fader setting, "Reset to 0 dB", and "Remove Send".
MixerMenu sendRowMenuModel(const Send& send);

// Whether the grouping command groups the whole selection: it holds this track and another.
bool groupsSelection(const Selection& selection, const std::string& trackID);

// The name of a bus made from a send menu: "FX " and one more than the project's buses.
std::string fxBusName(const ProjectState& state);

} // namespace quorl::studio
