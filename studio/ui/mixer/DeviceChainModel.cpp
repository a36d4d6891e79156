/*
 * Turns project, device and plug-in data into plain values for the mixer: menus with their
 * commands, slot labels, drop placements, the peak text and the height of the master inserts. Each
 * function works from its arguments and keeps nothing between calls, and choosing what a menu item
 * does here only fills in a command, without running it. For a slot, the result of `deviceStatus`
 * is passed to `slotLabel`, which adds the kind and the shown name itself. `deviceRowText` and
 * `deviceRowSource` are inverses, and the id they carry is the sort `movesWithin` looks up.
 */
#include "studio/ui/mixer/DeviceChainModel.h"

#include "studio/model/document/TransportClock.h"
#include "studio/model/text/Localized.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

Placement dropZone(double y, double rowHeight, DropMode mode) {
    // `y` is not clamped: above the row the fraction is negative and lands before, below it
    // exceeds 1 and lands after. With a row 40 high, y = 10 gives 0.25, before in both modes; y =
    // 24 gives 0.6, after when reordering but replace when adding.
    const double f = y / (rowHeight <= 1 ? 1.0 : rowHeight);
    if (mode == DropMode::reorder) return f < 0.5 ? Placement::before : Placement::after;
    if (f < 0.3333333333333333) return Placement::before;
    if (f > 0.6666666666666666) return Placement::after;
    return Placement::replace;
}

DeviceMenu deviceOrderMenuModel(const std::vector<Processor>& stage, const Processor& device) {
    if (stage.size() < 2) return {};
    const auto found = std::find_if(stage.begin(), stage.end(), [&](const Processor& p) { return p.id == device.id; });
    const auto i = found == stage.end() ? std::int64_t{0} : static_cast<std::int64_t>(found - stage.begin());
    // For the second of three devices i = 1 and last = 2, so all four moves are enabled and "Move
    // to Bottom" carries index 2.
    const auto last = static_cast<std::int64_t>(stage.size()) - 1;
    const auto item = [&](const char* title, bool enabled, DeviceCommand::Kind kind, std::int64_t index) {
        DeviceMenuItem made;
        made.title = localized(title);
        made.enabled = enabled;
        // Filled by position, so this follows the field order of `DeviceCommand`. Processor and
        // track are both strings: swapping those fields there would still compile and exchange the
        // ids.
        made.command = {kind, device.id, device.trackID, index, std::nullopt};
        return made;
    };
    return {
        DeviceMenuItem::line(),
        item("Move Up", i > 0, DeviceCommand::Kind::nudge, -1),
        item("Move Down", i < last, DeviceCommand::Kind::nudge, 1),
        item("Move to Top", i > 0, DeviceCommand::Kind::moveTo, 0),
        item("Move to Bottom", i < last, DeviceCommand::Kind::moveTo, last),
        DeviceMenuItem::line(),
    };
}

std::string deviceRowText(const std::string& processorID) { return std::string(deviceRowPrefix) + processorID; }

std::optional<std::string> deviceRowSource(std::string_view text) {
    // The bare prefix is refused too, so a returned id is never empty. Whether a device with that
    // id exists is not checked here.
    if (!text.starts_with(deviceRowPrefix) || text.size() == deviceRowPrefix.size()) return std::nullopt;
    return std::string(text.substr(deviceRowPrefix.size()));
}

bool movesWithin(const ProjectState& state, const std::string& draggedID, const Processor& target) {
    if (draggedID == target.id) return false;
    // The dragged device's track and stage come from the project, not from the drag, so an id the
    // project does not list ends in false.
    for (const auto& device : state.processors.notes())
        if (device.id == draggedID) return device.trackID == target.trackID && device.stage() == target.stage();
    return false;
}

DeviceMenu sidechainItemsModel(const Processor& device, const std::vector<std::string>& inputs,
                               const std::vector<Track>& sources) {
    DeviceMenu menu;
    DeviceMenuItem none;
    none.title = localized("None");
    none.checked = device.sidechains.empty();
    none.command = {DeviceCommand::Kind::clearSidechain, device.id, {}, 0, std::nullopt};
    menu.push_back(std::move(none));
    // A lone input's name is dropped, so its sources follow the divider without a title. With no
    // names the loop still runs once, for input 0.
    const std::vector<std::string> names = inputs.size() < 2 ? std::vector<std::string>{std::string()} : inputs;
    for (std::size_t input = 0; input < names.size(); ++input) {
        menu.push_back(DeviceMenuItem::line());
        if (!names[input].empty()) menu.push_back(DeviceMenuItem::heading(names[input]));
        // Read for each input, so a source can be checked under one input and unchecked under
        // another.
        const auto keyed = device.keys(static_cast<int>(input));
        for (const auto& source : sources) {
            DeviceMenuItem item;
            item.title = source.name;
            item.checked = std::find(keyed.begin(), keyed.end(), source.id) != keyed.end();
            item.command = {DeviceCommand::Kind::toggleSource, device.id, source.id,
                            static_cast<std::int64_t>(input), std::nullopt};
            menu.push_back(std::move(item));
        }
    }
    return menu;
}

DeviceStatus deviceStatus(const Processor& device, const PluginHost& host) {
    if (host.missing.contains(device.id)) return DeviceStatus::missing;
    if (host.crashed.contains(device.id)) return DeviceStatus::stopped;
    // Only a device with a plug-in can be loading; a sampler or trim needs no live instance to
    // count as running.
    if (device.plugin && !host.instances.contains(device.id)) return DeviceStatus::loading;
    return DeviceStatus::running;
}

DeviceKind deviceKind(const Processor& device) {
    if (device.plugin) return DeviceKind::plugin;
    if (device.samplerPatch) return DeviceKind::sampler;
    return DeviceKind::trim;
}

std::string displayName(const Processor& device) {
    // The prefix is 6 characters, so the minimum of 7 leaves at least one: "Quorl X" shows as "X",
    // while "Quorl " alone stays whole.
    static constexpr std::string_view brandPrefix = "Quorl ";
    const bool builtIn = (device.plugin && device.plugin->starts_with("stock:")) || device.samplerPatch.has_value();
    // Counted in characters, not bytes, so a short name in any script keeps its prefix alike.
    if (builtIn && device.name.starts_with(brandPrefix) && QString::fromStdString(device.name).size() >= 7)
        return device.name.substr(brandPrefix.size());
    return device.name;
}

SlotLook slotLabel(const Processor& device, DeviceStatus status, bool master) {
    SlotLook look;
    const DeviceKind kind = deviceKind(device);
    const bool missing = status == DeviceStatus::missing;
    const bool stopped = !master && status == DeviceStatus::stopped;
    look.text = displayName(device);
    if (kind == DeviceKind::trim && !master) look.text += " " + MeterScale::dbLabel(device.value);
    if (missing)
        look.text += localized(" (missing)");
    else if (stopped)
        look.text += localized(" (stopped)");
    look.dimmed = device.bypassed || missing;
    // Amber is tested first, so a bypassed device that has stopped shows an amber dot beside a
    // dimmed label.
    look.dot = stopped ? SlotLook::Dot::amber : look.dimmed ? SlotLook::Dot::dim : SlotLook::Dot::accent;
    if (master) return look;
    look.halfOpacity = kind == DeviceKind::plugin && status == DeviceStatus::loading;
    switch (kind) {
    case DeviceKind::sampler: look.hover = localized("Click to open the sampler"); break;
    case DeviceKind::plugin:
        look.hover = missing ? localized("This plug-in isn't installed. Its settings are kept.") : localized("Click to open");
        break;
    case DeviceKind::trim: look.hover = localized("Built-in trim"); break;
    }
    return look;
}

namespace {

void addPluginList(DeviceMenu& menu, const std::vector<PluginComponent>& components, const std::string& trackID) {
    if (components.empty()) {
        DeviceMenuItem none = DeviceMenuItem::heading(localized("None installed"));
        menu.push_back(std::move(none));
        return;
    }
    // Makers in first-met order, then stably sorted ignoring case, so makers whose names differ
    // only in case keep the catalogue's order.
    std::vector<std::pair<QString, DeviceMenuItem>> groups;
    for (const auto& component : components) {
        // Makers are matched by exact spelling, so "Acme" and "acme" get a submenu each.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.second.title == component.manufacturer; });
        if (group == groups.end()) {
            DeviceMenuItem made;
            made.title = component.manufacturer;
            groups.emplace_back(QString::fromStdString(component.manufacturer), std::move(made));
            // Adding to the vector may move its elements, which invalidates the old iterator, so
            // it is taken again from the end.
            group = groups.end() - 1;
        }
        DeviceMenuItem item;
        item.title = component.name;
        // The whole component is copied into the command, so the item does not depend on the
        // catalogue list afterwards.
        item.command = {DeviceCommand::Kind::addPlugin, {}, trackID, 0, component};
        group->second.children.push_back(std::move(item));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first.toCaseFolded(), b.first.toCaseFolded()) < 0;
    });
    for (auto& group : groups) menu.push_back(std::move(group.second));
}

DeviceMenuItem trackCommand(const char* title, DeviceCommand::Kind kind, const std::string& trackID) {
    DeviceMenuItem item;
    item.title = localized(title);
    item.command = {kind, {}, trackID, 0, std::nullopt};
    return item;
}

} // namespace

DeviceMenu addDeviceMenuModel(const AddDeviceContext& context, const std::string& trackID) {
    DeviceMenu menu;
    // Tested before the project lookup, so the master menu needs no state.
    if (trackID == "@master") {
        menu.push_back(DeviceMenuItem::heading(localized("Master effects (before the master fader)")));
        addPluginList(menu, context.effects, trackID);
        return menu;
    }
    const Track* track = context.state ? context.state->track(trackID) : nullptr;
    if (track != nullptr && track->kind != TrackKind::bus) {
        const auto& instrument = context.instrument;
        menu.push_back(DeviceMenuItem::heading(
            instrument ? localized("Replace instrument (") + instrument->name + localized(")") : localized("Instrument")));
        // The two items are judged apart: a sampler without a kit hides "Sampler" but still offers
        // the drums.
        if (!instrument || !instrument->samplerPatch)
            menu.push_back(trackCommand("Sampler", DeviceCommand::Kind::addSampler, trackID));
        if (!context.hasDrumKit) menu.push_back(trackCommand("Quorl Drums", DeviceCommand::Kind::addDrumKit, trackID));
        addPluginList(menu, context.instruments, trackID);
        menu.push_back(DeviceMenuItem::line());
        menu.push_back(DeviceMenuItem::heading(localized("Note effects (before the instrument)")));
        addPluginList(menu, context.noteEffects, trackID);
        menu.push_back(DeviceMenuItem::line());
    }
    menu.push_back(trackCommand("Trim", DeviceCommand::Kind::addTrim, trackID));
    menu.push_back(DeviceMenuItem::line());
    menu.push_back(DeviceMenuItem::heading(localized("Effects")));
    addPluginList(menu, context.effects, trackID);
    return menu;
}

PeakText masterPeakText(float hold) {
    // Zero, negative, infinite and not-a-number holds never reach the logarithm; they become −144
    // and so read as −∞, dim. A hold of 1.0 gives 0 dB and clips; 0.5 gives about −6 dB.
    const double level = hold > 0 && std::isfinite(hold) ? 20.0 * std::log10(static_cast<double>(hold)) : -144.0;
    // The hold is a float: a level held at −0.1 dB comes back a few millionths of a decibel
    // above it, and must still read dim.
    constexpr double clipFrom = -0.1 + 1e-5;
    return {level > -60 ? MeterScale::dbLabel(level) : std::string("\u2212\u221e"), level > clipFrom};
}

std::optional<double> masterInsertsHeight(double stripHeight, double natural) {
    // Negated so that a height that is not a number also yields none.
    if (!(stripHeight >= 200)) return std::nullopt;
    // At 300 high there is room for 110: three devices (81) fit whole, six (141) are cut to 110.
    // At 200 the room is 10, raised to 20.
    return std::max(std::min(stripHeight - 190, natural), 20.0);
}

} // namespace quorl::studio
