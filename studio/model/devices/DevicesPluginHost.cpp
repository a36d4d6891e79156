// What plug-in management reports back: settled states, the preset and sidechain menus of
// out-of-process editors, keys pressed in them, and the addresses automation drives.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"
#include "studio/model/tracks/Tracks.h"
#include "studio/model/transport/Transport.h"

#include "studio/model/text/Localized.h"
#include "studio/model/input/KeyCodes.h"
#include "studio/model/document/DeviceLookup.h"

#include <algorithm>

namespace quorl::studio {

namespace {

// A list in one text that no two different lists share: each name quoted, quotes and
// backslashes escaped.
std::string listText(const std::vector<std::string>& names) {
    // Escaping keeps the separator unambiguous. Without it, the single name a", "b would produce
    // the same text as the two names a and b.
    std::string text = "[";
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) text += ", ";
        text += '"';
        for (char c : names[index]) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "]";
}

// A macro target's key: a decimal address, a leading "+" allowed.
std::optional<std::uint64_t> targetAddress(std::string_view key) {
    // One plus sign is dropped and a second sign is then refused: "+42" gives 42, while "++42",
    // "+-42" and "-42" give nothing.
    if (key.starts_with('+')) key.remove_prefix(1);
    if (key.starts_with('+') || key.starts_with('-')) return std::nullopt;
    return decimalAddress(key);
}

} // namespace

// One route is shared by the whole process and created on first use. It is returned by reference
// so that its post function can be set from outside; until then remoteKey drops its keys.
Devices::RemoteKeyRoute& Devices::remoteKeyRoute() {
    static RemoteKeyRoute route;
    return route;
}

// Commits the state a plug-in has come to rest in. If a client's live changes led to it, the
// commit runs in that client's edit context, otherwise as a plain one.
void Devices::pluginSettled(const std::string& processorID) {
    const std::string id = processorID;
    // Extracting removes the entry, so one recorded origin covers one settling. The next commits
    // plainly unless a new origin has been recorded.
    auto origin = liveOrigins.extract(id);
    if (origin.empty()) {
        commitPluginState(id);
        return;
    }
    // A client's live changes settle into a step named as its own calls name theirs.
    std::optional<std::string> label;
    if (const Processor* device = findProcessor(document_.state(), id); device != nullptr) label = device->name + " Setting";
    EditErrors errors;
    const EditContext client{origin.mapped(), std::move(label), std::nullopt, &errors};
    {
        // The scope ends before the errors are read. The context and the error list are declared
        // outside it because the scope is given pointers to them.
        Document::EditScope scope(document_, &client);
        commitPluginState(id);
    }
    // No client waits for this commit, so a refusal is told here or the state is lost unseen.
    if (auto refused = errors.take()) document_.show(*refused, Notice::Tone::warning);
}

// Collects addresses from two kinds of lane: those that drive the device directly and those that
// drive a macro with targets on it. Lanes without points are skipped, and the set keeps an address
// once even if both reach it.
std::set<std::uint64_t> Devices::automatedAddresses(const std::string& processorID) const {
    std::set<std::uint64_t> addresses;
    for (const AutomationLane& lane : document_.state().automation.notes()) {
        if (lane.points.empty()) continue;
        const AutomationParameter& parameter = lane.parameter;
        if (parameter.kind == AutomationParameter::Kind::device) {
            if (parameter.samplerKey() != nullptr || parameter.processorID != processorID || !parameter.key) continue;
            if (auto address = decimalAddress(*parameter.key)) addresses.insert(*address);
        } else if (parameter.kind == AutomationParameter::Kind::macro && parameter.macroID) {
            const auto found = document_.macro(*parameter.macroID);
            if (!found) continue;
            for (const auto& target : found->targets)
                if (target.processorID == processorID)
                    if (auto address = targetAddress(target.key)) addresses.insert(*address);
        }
    }
    return addresses;
}

std::optional<Devices::AccessoryLists> Devices::remoteAccessoryLists(const std::string& processorID) const {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return std::nullopt;
    AccessoryLists lists{document_.plugins().presets(processorID), {}};
    if (!document_.engine().acceptsSidechain(processorID)) return lists;
    // The empty entry at index 0 stands for no sidechain, so real tracks start at index 1. A
    // device that takes no sidechain has returned above with an empty list. remoteAccessoryChosen
    // relies on this order to read an index back.
    lists.sidechains.push_back(std::nullopt);
    for (Track& track : tracks_.sidechainSources(found->trackID))
        lists.sidechains.push_back(std::move(track));
    return lists;
}

// Sends the preset and sidechain menus with their current choices to the device's remote editor.
// With onlyIfChanged set, a call that would repeat the last menus sent is skipped.
void Devices::sendRemoteAccessory(const std::string& processorID, bool onlyIfChanged) {
    const auto lists = remoteAccessoryLists(processorID);
    const Processor* found = findProcessor(document_.state(), processorID);
    if (!lists || found == nullptr) return;
    const std::string id = processorID;

    std::vector<std::string> presetNames;
    for (const auto& preset : lists->presets) presetNames.push_back(preset.name);
    std::optional<std::int32_t> preset;
    // The choice is found by name, so among presets of the same name the first is marked. A
    // current name that is not in the list leaves the choice empty.
    if (const auto current = document_.plugins().currentPresetName(id)) {
        const auto at = std::find(presetNames.begin(), presetNames.end(), *current);
        if (at != presetNames.end()) preset = std::int32_t(at - presetNames.begin());
    }

    std::vector<std::string> sidechainNames;
    std::optional<std::int32_t> sidechain;
    // Only the first sidechain source is considered, since the menu can mark a single row.
    const std::optional<std::string> listening =
        found->sidechains.empty() ? std::nullopt : std::optional<std::string>(found->sidechains.front().track);
    for (const auto& entry : lists->sidechains) {
        sidechainNames.push_back(entry ? entry->name : localized("No sidechain"));
        const std::optional<std::string> entryTrack = entry ? std::optional<std::string>(entry->id) : std::nullopt;
        // With no source, both sides are empty and the row at index 0 matches. A source whose
        // track is not in the list matches no row, and the choice stays empty.
        if (!sidechain && entryTrack == listening) sidechain = std::int32_t(sidechainNames.size() - 1);
    }

    // An empty choice is written as -1, which no index can be. Presets Init and Warm with Warm
    // chosen, and no sidechain list, give ["Init", "Warm"]|1|[]|-1.
    const std::string signature = listText(presetNames) + "|" + std::to_string(preset.value_or(-1)) + "|" +
                                  listText(sidechainNames) + "|" + std::to_string(sidechain.value_or(-1));
    // A device seen for the first time gets an empty text here. A signature starts with a bracket
    // and so differs from it, which lets the first send through even with onlyIfChanged.
    auto& sent = sentAccessories[id];
    if (onlyIfChanged && sent == signature) return;
    sent = signature;
    document_.engine().setRemoteAccessory(id, presetNames, preset, sidechainNames, sidechain);
}

// Applies a menu choice that arrives as an index. The lists are built afresh, so the index is read
// against the current entries, and one out of range changes nothing.
void Devices::remoteAccessoryChosen(const std::string& processorID, const PluginWindowEvent& event) {
    const auto lists = remoteAccessoryLists(processorID);
    const Processor* found = findProcessor(document_.state(), processorID);
    if (!lists || found == nullptr) return;
    const std::string id = processorID;
    const Processor device = *found;
    if (event.kind == PluginWindowEvent::Kind::preset) {
        if (event.value >= 0 && std::size_t(event.value) < lists->presets.size())
            (void)loadPluginPreset(id, lists->presets[std::size_t(event.value)]);
    } else if (event.value >= 0 && std::size_t(event.value) < lists->sidechains.size()) {
        const auto& entry = lists->sidechains[std::size_t(event.value)];
        // The choice replaces all the device's sources with one on input 0. Index 0 holds the
        // empty entry, so the vector stays empty and the sidechain is cleared.
        std::vector<KeySource> sources;
        if (entry) sources.push_back(KeySource{entry->id, 0});
        tracks_.setSidechains(device, sources);
    }
    // The window shows what the choice came to, also when it was refused.
    sendRemoteAccessory(id, false);
}

// Passes a key from a remote editor on to the studio. Without a route even the space bar is
// ignored, because that test comes first.
void Devices::remoteKey(std::uint16_t key, bool down, std::uint32_t flags) {
    const auto& route = remoteKeyRoute();
    if (!route.post) return; // no studio window to take it
    if (key == KeyCodes::space) {
        // The space bar plays and stops wherever the keyboard focus is.
        if (down) transport_.togglePlayback();
        // The release is swallowed as well, so one press toggles playback once and neither half
        // reaches the route.
        return;
    }
    (void)route.post(document_, KeyCodes::toQtKey(key), KeyCodes::toQtModifiers(flags), (flags & KeyCodes::capsLockFlag) != 0,
                     down);
}

} // namespace quorl::studio
