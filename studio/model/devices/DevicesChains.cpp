// Devices on tracks, buses and the master: adding, replacing, reordering and removing.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/DeviceLookup.h"
#include "studio/model/document/NewIdentifiers.h"

#include <QPointer>

#include <algorithm>

namespace quorl::studio {

// Scans the processors in their stored order and returns a copy of the first match, so the result
// stays valid after a commit changes the state. A device with a sampler patch counts without
// asking the catalog; a plug-in counts only when the catalog gives it the instrument role.
std::optional<Processor> Devices::instrument(const std::string& trackID) const {
    for (const auto& device : document_.state().processors.notes()) {
        if (device.trackID != trackID) continue;
        if (device.samplerPatch || (device.plugin && PluginCatalog::role(*device.plugin) == PluginRole::instrument))
            return device;
    }
    return std::nullopt;
}

std::optional<std::string> Devices::addPlugin(const PluginComponent& component, const std::string& target,
                                              bool openWindow) {
    const std::string trackID = target; // the caller's text may live in the state
    // Chosen before the commit, because the engine call, the window callback and the return value
    // must all name the same device.
    const std::string id = newIdentifier("plugin");
    const Track* track = document_.state().track(trackID);
    const bool onTrack = track != nullptr && track->kind == TrackKind::track;
    bool committed = false;
    switch (component.role) {
    case PluginRole::instrument: {
        if (!onTrack) {
            document_.show(localized(trackID == masterID ? "The master takes effects only" : "Buses take effects only"),
                 Notice::Tone::warning);
            return std::nullopt;
        }
        const std::string label = localized("Instrument: ") + component.name;
        // A track that already has an instrument gets it replaced in one commit, so a single undo
        // brings the old one back and the two never sit side by side.
        if (const auto replaced = instrument(trackID)) {
            const std::string oldID = replaced->id;
            committed = document_.commit(label, "ui", [&](std::uint64_t base) {
                return document_.engine().replaceWithAudioUnit(oldID, trackID, id, component.identifier, component.name, base);
            });
        } else {
            committed = document_.commit(label, "ui", [&](std::uint64_t base) {
                return document_.engine().addAudioUnit(trackID, id, component.identifier, component.name, base);
            });
        }
        break;
    }
    case PluginRole::noteEffect:
        if (!onTrack) {
            document_.show(localized("Note effects go on tracks"), Notice::Tone::warning);
            return std::nullopt;
        }
        // On a track, a note effect is added by the same engine call as an effect; only the check
        // above differs.
        [[fallthrough]];
    case PluginRole::effect:
        // Effects go anywhere; an unknown target is the engine's to refuse.
        committed = document_.commit(localized("Add ") + component.name, "ui", [&](std::uint64_t base) {
            return document_.engine().addAudioUnit(trackID, id, component.identifier, component.name, base);
        });
        break;
    }
    if (!committed) return std::nullopt;

    if (openWindow) {
        const std::string title = component.name + " \u00B7 " + trackPart(trackID);
        // The callback may run long after this call returns. The guard turns null when the
        // document is destroyed, and the window is then not opened; id and title are captured by
        // value because the locals are gone by then.
        QPointer<Document> guard(&document_);
        auto open = [this, guard, id, title] {
            if (guard) openPlugin(id, title);
        };
        // Three cases: a live instance opens its window now, one listed as missing opens none, and
        // one still to load opens when the host reports it loaded.
        if (document_.plugins().instances.count(id) != 0) open();
        else if (document_.plugins().missing.count(id) == 0) document_.plugins().whenLoaded(id, std::move(open));
    }
    return id;
}

void Devices::removeProcessor(const Processor& device, bool confirm) {
    // Copied first, since the device passed in may refer into the state that the commit changes,
    // and the name is still needed for the notice.
    const std::string id = device.id;
    const std::string name = device.name;
    if (confirm && !document_.confirmDeletion(localized("Remove “") + name + localized("”?"),
                                    localized("Its settings go with it. You can undo this."), localized("Remove")))
        return;
    if (document_.commit(localized("Remove Device"), "ui", [&](std::uint64_t base) { return document_.engine().removeProcessor(id, base); }))
        document_.show(localized("Removed ") + name, Notice::Tone::info, true);
}

std::vector<Processor> Devices::stageDevices(const Processor& device) const {
    std::vector<Processor> result;
    const auto stage = device.stage();
    for (auto& candidate : document_.state().devicesOn(device.trackID))
        if (candidate.stage() == stage) result.push_back(std::move(candidate));
    return result;
}

// The index counts places among the other devices of the stage, without the moved one. In a stage
// A, B, C, moving B leaves A and C: index 0 puts it before A, 1 is where it already stands and
// makes no step, and 2 or more puts it last.
bool Devices::moveDevice(const std::string& processorID, std::int64_t index) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return false;
    const Processor device = *found;
    const auto stage = stageDevices(device);
    std::vector<std::string> others;
    std::int64_t current = -1;
    for (const auto& candidate : stage) {
        // The number of others collected so far is the device's own place on the same scale as the
        // target, so the two can be compared directly.
        if (candidate.id == device.id) current = std::int64_t(others.size());
        else others.push_back(candidate.id);
    }
    const std::int64_t target = std::clamp<std::int64_t>(index, 0, std::int64_t(others.size()));
    if (target == current) return false;
    // The engine takes the device to stand before rather than a number; none means the end of the
    // stage.
    const std::optional<std::string> before =
        target < std::int64_t(others.size()) ? std::optional(others[std::size_t(target)]) : std::nullopt;
    const std::string id = device.id;
    return document_.commit(localized("Move ") + device.name, "ui",
                  [&](std::uint64_t base) { return document_.engine().moveProcessor(id, before, base); });
}

// Turns a relative move into the index that moveDevice expects. With three devices and the middle
// one at 1, a nudge of 1 gives 2, the last place; a nudge of 5 gives 3, which moveDevice clamps to
// 2; a nudge of -4 gives 0.
bool Devices::nudgeDevice(const std::string& processorID, std::int64_t by) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr || by == 0) return false;
    const auto stage = stageDevices(*found);
    const auto at = std::find_if(stage.begin(), stage.end(), [&](const Processor& p) { return p.id == processorID; });
    if (at == stage.end()) return false;
    const std::int64_t from = std::int64_t(at - stage.begin());
    // Saturating: a nudge past either end stops there.
    const std::int64_t to = by > 0 ? (by > std::int64_t(stage.size()) ? std::int64_t(stage.size()) : from + by)
                                   : (-by > from ? 0 : from + by);
    return moveDevice(std::string(processorID), to);
}

void Devices::previewTrim(const std::string& processorID, const std::string& parameterID, double value) const {
    document_.engine().previewTrim(processorID, parameterID, value);
}

const std::vector<Devices::StockDevice>& Devices::stockDevices() { return Engine::stockDevices(); }

std::vector<Devices::StockParameter> Devices::stockParameters(const std::string& processorID) const {
    return document_.engine().stockParameters(processorID);
}

std::string Devices::stockMessage(const std::string& processorID, const std::string& message) const {
    return document_.engine().stockMessage(processorID, message);
}

std::size_t Devices::visualize(const std::string& processorID, std::vector<float>& into) const {
    // Straight to the engine's call with the id's own characters: live views read on every
    // display tick.
    if (into.empty()) return 0;
    // The count is capped at the buffer's size, so a caller that reads that many values stays
    // inside it.
    return std::min(quorl_plugin_visualize(document_.engine().handle(), processorID.c_str(), into.data(), into.size()),
                    into.size());
}

std::vector<float> Devices::eqResponse(const std::string& processorID, const std::vector<float>& frequencies,
                                       std::int32_t band) const {
    return document_.engine().eqResponse(processorID, frequencies, band);
}

} // namespace quorl::studio
