/*
 * Builds the mixer's output, routing, send and send-row menus as plain trees of items, with
 * commands that refer to tracks by id. Destinations come from the project state as two lists,
 * buses and tracks, which the builders arrange in their own ways. Nothing here changes the
 * project: the functions read their arguments and return new values, keeping no state between
 * calls.
 */
#include "studio/ui/mixer/MixerMenuModel.h"

#include "studio/model/text/Localized.h"

#include <algorithm>

namespace quorl::studio {

namespace {

MixerMenuItem menuItem(std::string title, MixerCommand command, bool checked = false) {
    MixerMenuItem item;
    item.title = std::move(title);
    item.command = std::move(command);
    item.checked = checked;
    return item;
}

// The item's own command stays `none`. Callers pass at least one child, since an item with neither
// children nor the divider flag reads as a plain entry.
MixerMenuItem submenu(std::string title, MixerMenu children) {
    MixerMenuItem item;
    item.title = std::move(title);
    item.children = std::move(children);
    return item;
}

// An empty target stands for the master, matching a track whose `output` is unset.
MixerCommand routeTo(const Track& track, std::optional<std::string> target) {
    return {MixerCommand::Kind::setOutput, track.id, std::move(target), std::nullopt};
}

MixerCommand sendTo(const Track& track, const std::string& target) {
    return {MixerCommand::Kind::addSend, track.id, target, std::nullopt};
}

bool sendsTo(const std::vector<Send>& sends, const std::string& destination) {
    return std::any_of(sends.begin(), sends.end(), [&](const Send& s) { return s.busID == destination; });
}

} // namespace

MixerMenu outputMenuModel(const ProjectState& state, const Track& track) {
    const std::vector<Track> buses = state.destinations(track.id);
    const std::vector<Track> tracks = state.trackDestinations(track.id);
    MixerMenu menu;
    // The check marks follow the stored output id, so a track routed to another track has its mark
    // inside the "Tracks" submenu and none on "Master".
    menu.push_back(menuItem(localized("Master"), routeTo(track, std::nullopt), !track.output.has_value()));
    if (!buses.empty()) menu.push_back(MixerMenuItem::line());
    for (const Track& bus : buses) menu.push_back(menuItem(bus.name, routeTo(track, bus.id), track.output == bus.id));
    if (!tracks.empty()) {
        MixerMenu children;
        for (const Track& other : tracks)
            children.push_back(menuItem(other.name, routeTo(track, other.id), track.output == other.id));
        menu.push_back(submenu(localized("Tracks"), std::move(children)));
    }
    menu.push_back(MixerMenuItem::line());
    menu.push_back(menuItem(localized("New Bus"), {MixerCommand::Kind::outputToNewBus, track.id, {}, {}}));
    return menu;
}

MixerMenu routingMenuModel(const ProjectState& state, const Selection& selection, const Track& track) {
    const std::vector<Track> buses = state.destinations(track.id);
    const std::vector<Track> tracks = state.trackDestinations(track.id);

    // Starting from "Master" keeps this submenu non-empty even when the track has no other
    // destination.
    MixerMenu output{menuItem(localized("Master"), routeTo(track, std::nullopt))};
    for (const Track& bus : buses) output.push_back(menuItem(bus.name, routeTo(track, bus.id)));
    if (!tracks.empty()) {
        output.push_back(MixerMenuItem::line());
        for (const Track& other : tracks) output.push_back(menuItem(other.name, routeTo(track, other.id)));
    }

    MixerMenu sends;
    for (const Track& bus : buses) sends.push_back(menuItem(bus.name, sendTo(track, bus.id)));
    if (!tracks.empty()) {
        sends.push_back(MixerMenuItem::line());
        for (const Track& other : tracks) sends.push_back(menuItem(other.name, sendTo(track, other.id)));
    }
    sends.push_back(menuItem(localized("New Bus"), {MixerCommand::Kind::sendToNewBus, track.id, {}, {}}));

    // The command is the same under either title and carries just this track's id, so whoever runs
    // it needs the selection as well.
    return {submenu(localized("Output"), std::move(output)), submenu(localized("Add Send"), std::move(sends)),
            menuItem(localized(groupsSelection(selection, track.id) ? "Group Selected Tracks into Bus"
                                                                    : "Group into Bus"),
                     {MixerCommand::Kind::group, track.id, {}, {}})};
}

MixerMenu sendMenuModel(const ProjectState& state, const Track& track, const std::vector<Send>& sends) {
    MixerMenu menu;
    for (const Track& bus : state.destinations(track.id))
        if (!sendsTo(sends, bus.id)) menu.push_back(menuItem(bus.name, sendTo(track, bus.id)));
    // Gathered apart from the menu so the submenu is added only if a track is left after
    // filtering. Were every track already sent to, an empty submenu would read as a plain item.
    MixerMenu tracks;
    for (const Track& other : state.trackDestinations(track.id))
        if (!sendsTo(sends, other.id)) tracks.push_back(menuItem(other.name, sendTo(track, other.id)));
    if (!tracks.empty()) menu.push_back(submenu(localized("Tracks"), std::move(tracks)));
    if (!menu.empty()) menu.push_back(MixerMenuItem::line());
    menu.push_back(menuItem(localized("New Bus"), {MixerCommand::Kind::sendToNewBus, track.id, {}, {}}));
    return menu;
}

MixerMenu sendRowMenuModel(const Send& send) {
    const auto about = [&](MixerCommand::Kind kind) { return MixerCommand{kind, send.trackID, {}, send}; };
    MixerMenuItem remove = menuItem(localized("Remove Send"), about(MixerCommand::Kind::removeSend));
    remove.destructive = true;
    // The title names the setting a click leads to: a pre-fader send is offered "Post-Fader".
    return {menuItem(localized(send.preFader ? "Post-Fader" : "Pre-Fader"), about(MixerCommand::Kind::togglePreFader)),
            menuItem(localized("Reset to 0 dB"), about(MixerCommand::Kind::resetSendLevel)), MixerMenuItem::line(),
            std::move(remove)};
}

// With A and B selected this is true for A and for B but false for C. With A alone selected it is
// false for A, which is then grouped by itself.
bool groupsSelection(const Selection& selection, const std::string& trackID) {
    return selection.trackIDs.size() > 1 && selection.trackIDs.count(trackID) != 0;
}

std::string fxBusName(const ProjectState& state) {
    // With two buses, whatever their names, this gives "FX 3".
    return localized("FX ") + std::to_string(state.buses().size() + 1);
}

} // namespace quorl::studio
