/*
 * Edits sends, sidechain keys and a device's extra output channels, and works out which tracks may
 * key a device. Requests are checked for what this side can tell, such as a duplicate send, an
 * unchanged value or a level that is not finite, and then committed under a label built from names
 * in the state. The loop check walks the routing along outputs, sends and keys, and the list of
 * possible key sources is filtered through it.
 */
#include "studio/model/tracks/Tracks.h"

#include "studio/model/document/Document.h"
#include "studio/model/automation/Automation.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorl::studio {

std::optional<std::string> Tracks::addSend(const std::string& trackID, const std::string& busID, double gainDB,
                                           bool preFader) {
    // Track and bus alone make a duplicate: a second send to the same bus is turned down even if
    // its level or preFader differs.
    for (const auto& send : document_.state().sends.notes())
        if (send.trackID == trackID && send.busID == busID) {
            document_.show(localized("That track already sends there"), Notice::Tone::info);
            return std::nullopt;
        }
    if (!std::isfinite(gainDB)) {
        document_.reportExternal(localized("A send level must be a finite number of decibels."));
        return std::nullopt;
    }
    // The id is fixed before the commit, so the one returned on success is the one the engine was
    // given.
    const Send send{newIdentifier("send"), trackID, busID, gainDB, preFader};
    const Track* bus = document_.state().track(busID);
    const std::string name = bus != nullptr ? bus->name : localized("Bus");
    if (!document_.commit(localized("Send to “") + name + localized("”"), "ui",
                         [&](std::uint64_t base) { return document_.engine().setSend(send, base); }))
        return std::nullopt;
    return send.id;
}

void Tracks::setSendLevel(const Send& send, double gainDB) {
    // Asked before the other checks, so the automation hears of the release even when the level is
    // unchanged or not finite. When it answers true, no step is made here.
    if (automation_.automationReleased(send.trackID, AutomationParameter::send(send.id))) return;
    if (!std::isfinite(gainDB)) {
        document_.reportExternal(localized("A send level must be a finite number of decibels."));
        return;
    }
    if (send.gainDB == gainDB) return;
    // Only the level differs in this copy. It keeps the id, so the engine call that adds a send
    // here updates an existing one.
    Send levelled = send;
    levelled.gainDB = gainDB;
    document_.commit(localized("Send Level"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setSend(levelled, base); });
}

void Tracks::previewSendLevel(const Send& send, double gainDB) {
    (void)automation_.automationChanged(send.trackID, AutomationParameter::send(send.id), gainDB);
    // A preview reports nothing; a level that is no number is simply not played.
    if (!std::isfinite(gainDB)) return;
    document_.engine().previewSend(send.id, gainDB);
}

void Tracks::removeSend(const Send& send) {
    // The notice depends on the commit's result, so a refused removal is not announced as done.
    if (document_.commit(localized("Remove Send"), "ui",
                        [&](std::uint64_t base) { return document_.engine().removeSend(send.id, base); }))
        document_.show(localized("Removed a send"), Notice::Tone::info, true);
}

// Follows the routing depth first from `from`. If A outputs to bus B and B keys a device on C, the
// walk takes A, B, C, and keys(A, C) is true; keys(C, A) is true only if some route leads on from
// C to A.
bool Tracks::keys(const std::string& from, const std::string& into) const {
    std::vector<std::string> toVisit{from};
    std::set<std::string> visited;
    while (!toVisit.empty()) {
        const std::string id = std::move(toVisit.back());
        toVisit.pop_back();
        // Tested before the visited set and before any lookup, so equal ids give true at once,
        // even when no track has that id.
        if (id == into) return true;
        // An id can be queued more than once, by two sends to one bus or by a loop. Expanding it
        // only the first time is what makes the walk end.
        if (!visited.insert(id).second) continue;
        if (const Track* track = document_.state().track(id); track != nullptr && track->output)
            toVisit.push_back(*track->output);
        for (const auto& send : document_.state().sends.notes())
            if (send.trackID == id) toVisit.push_back(send.busID);
        for (const auto& device : document_.state().processors.notes())
            if (device.isKeyedBy(id)) toVisit.push_back(device.trackID);
    }
    return false;
}

std::vector<Track> Tracks::sidechainSources(const std::string& trackID) const {
    const auto& tracks = document_.state().tracks.notes();
    // Everything already plays into the master, so nothing keyed there can loop.
    if (trackID == masterID) return std::vector<Track>(tracks.begin(), tracks.end());
    std::vector<Track> sources;
    for (const auto& candidate : tracks) {
        if (candidate.id == trackID) continue;
        // A key adds a path from the candidate to `trackID`, so a candidate that `trackID` already
        // reaches would close a loop. With Drums playing into Mix, Mix is not offered as a key for
        // Drums, while Drums is offered for Mix as long as nothing leads from Mix back to Drums.
        if (document_.state().feeds(trackID, candidate.id) || keys(trackID, candidate.id)) continue;
        sources.push_back(candidate);
    }
    return sources;
}

std::string Tracks::sidechainLabel(const Processor& device, const std::string& none) const {
    // Answered before the engine is asked for its input names, which are not needed without
    // sources.
    if (device.sidechains.empty()) return none;
    return sidechainText(device, document_.engine().sidechainInputs(device.id), document_.state(), none);
}

std::string Tracks::sidechainText(const Processor& device, const std::vector<std::string>& inputs,
                                  const ProjectState& state, const std::string& none) {
    if (device.sidechains.empty()) return none;
    const auto namesOf = [&](const std::vector<std::string>& ids) {
        std::vector<std::string> names;
        for (const auto& id : ids)
            if (const Track* track = state.track(id)) names.push_back(track->name);
        // Deleted tracks are already left out of this count: three sources of which one is gone
        // still read as two names, "Vox + Pad".
        if (names.size() > 2) return std::to_string(names.size()) + localized(" sources");
        std::string joined;
        for (std::size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : " + ") + names[i];
        return joined;
    };
    // With one key input, or none reported, the input a source belongs to is ignored and all
    // tracks form one list.
    if (inputs.size() < 2) {
        std::vector<std::string> ids;
        for (const auto& source : device.sidechains) ids.push_back(source.track);
        return namesOf(ids);
    }
    std::string label;
    for (std::size_t input = 0; input < inputs.size(); ++input) {
        const auto ids = device.keys(static_cast<int>(input));
        if (ids.empty()) continue;
        // Tests the text so far, not the index, so skipped inputs at the front leave no leading
        // separator.
        if (!label.empty()) label += " \u00b7 ";
        label += inputs[input] + ": " + namesOf(ids);
    }
    return label;
}

void Tracks::setSidechains(const Processor& device, const std::vector<KeySource>& sources) {
    // The lists are compared in order, so the same sources in another order count as a change.
    if (sources == device.sidechains) return;
    // Serves the label alone; the engine gets `sources` as given. A track keying two inputs counts
    // once: Vox, Vox, Pad reads "Sidechain from 2 Sources".
    std::vector<std::string> named; // distinct, in the order first met
    std::string firstName;
    for (const auto& source : sources) {
        const Track* track = document_.state().track(source.track);
        if (track == nullptr || std::find(named.begin(), named.end(), source.track) != named.end()) continue;
        if (named.empty()) firstName = track->name;
        named.push_back(source.track);
    }
    std::string label;
    if (named.empty())
        label = localized("Clear Sidechain");
    else if (named.size() == 1)
        label = localized("Sidechain from “") + firstName + localized("”");
    else
        label = localized("Sidechain from ") + std::to_string(named.size()) + localized(" Sources");
    document_.commit(label, "ui",
                    [&](std::uint64_t base) { return document_.engine().setSidechains(device.id, sources, base); });
}

std::vector<std::string> Tracks::createOutputChannels(const Processor& device) {
    // The ids are noted before the commit because the new channels are found by comparison:
    // whatever is in the project afterwards and not in this set was added.
    std::set<std::string> before;
    for (const auto& track : document_.state().tracks.notes()) before.insert(track.id);
    // What the running instance offers now; a device that is not running has none.
    if (quorl_plugin_output_pairs(document_.engine().handle(), device.id.c_str()) < 1) {
        document_.show(device.name + localized(" has no extra outputs"), Notice::Tone::info);
        return {};
    }
    if (!document_.commit(localized("Output Channels for “") + device.name + localized("”"), "ui",
                         [&](std::uint64_t base) {
                             return document_.engine().createOutputChannels(device.id, device.name, base);
                         }))
        return {};
    // Reads the state again after the commit, and walking it in order gives the result its project
    // order.
    std::vector<std::string> added;
    for (const auto& track : document_.state().tracks.notes())
        if (!before.contains(track.id)) added.push_back(track.id);
    return added;
}

bool Tracks::acceptsSidechain(const std::string& processorID) const {
    return document_.engine().acceptsSidechain(processorID);
}

std::vector<std::string> Tracks::sidechainInputs(const std::string& processorID) const {
    return document_.engine().sidechainInputs(processorID);
}

std::int64_t Tracks::outputPairs(const std::string& processorID) const {
    return document_.engine().outputPairs(processorID);
}

} // namespace quorl::studio
