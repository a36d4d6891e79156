// Dropped devices and built-in instruments: where they may go, where in the chain they land and
// what the user is told.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"
#include "studio/model/tracks/Tracks.h"

#include "studio/model/text/Localized.h"
#include "studio/model/placement/DevicePlacement.h"
#include "studio/model/document/DeviceLookup.h"

#include <QPointer>

#include <algorithm>

namespace quorl::studio {

namespace {

// The master is tested before the lookup because it is recognised by its id alone. An id that
// matches no track is classed as an ordinary track here, not as a new one.
DevicePlacementRules::Target dropTarget(const ProjectState& state, const std::optional<std::string>& trackID) {
    using Target = DevicePlacementRules::Target;
    if (!trackID) return Target::newTrack;
    if (*trackID == masterID) return Target::master;
    const Track* track = state.track(*trackID);
    return track != nullptr && track->kind == TrackKind::bus ? Target::bus : Target::track;
}

} // namespace

// Speaks only if the old device has really left the project. Callers can therefore call this after
// an attempt that may have failed: the old device is then still found and no replacement is
// claimed.
void Devices::announceReplaced(const Processor& previous, const std::string& newName) {
    if (findProcessor(document_.state(), previous.id) != nullptr) return;
    document_.show(localized("Replaced ") + previous.name + localized(" with ") + newName, Notice::Tone::info, true);
}

// Every drop passes the placement rules first, and a refusal is shown and ends the call. The
// payload is then either a built-in instrument or a plug-in component, each with its own way in.
bool Devices::add(const DeviceDragText::Payload& payload, const std::optional<std::string>& target) {
    const std::optional<std::string> trackID = target;
    if (const auto refused = DevicePlacementRules::refusal(payload, dropTarget(document_.state(), trackID))) {
        document_.show(*refused, Notice::Tone::info);
        return false;
    }
    // Must be read before anything is added, since afterwards the track may already hold the new
    // instrument. It is a copy, so its name can still be shown once the device is gone.
    const std::optional<Processor> previous = trackID ? instrument(*trackID) : std::nullopt;
    if (const auto* builtIn = std::get_if<BuiltInInstrument>(&payload)) {
        addInstrument(*builtIn, trackID);
        if (previous) announceReplaced(*previous, builtIn->title());
        return true;
    }
    const PluginComponent component = std::get<PluginComponent>(payload);
    if (!addDevice(component, trackID)) return false;
    if (component.role == PluginRole::instrument && previous) announceReplaced(*previous, component.name);
    return true;
}

// An instrument may create its own track, while an effect needs one to go on. For instruments the
// result is true even if the track or plug-in could not be added; for effects it tells whether
// addPlugin returned an id.
bool Devices::addDevice(const PluginComponent& given, const std::optional<std::string>& target) {
    const PluginComponent component = given;
    const std::optional<std::string> trackID = target;
    if (component.role == PluginRole::instrument) {
        if (trackID) {
            (void)addPlugin(component, *trackID, true); // it reports its own failure
            return true;
        }
        const auto made = tracks_.addTrack(NewTrack::instrument, component.name);
        if (!made) return true;
        (void)addPlugin(component, *made, false);
        document_.selectOnlyTrack(*made);
        document_.setLowerPanel(LowerPanel::instrument);
        return true;
    }
    if (!trackID) {
        document_.show(localized("Choose a track for ") + component.name + localized(" first, or drop it on one."),
             Notice::Tone::info);
        return false;
    }
    return addPlugin(component, *trackID, true).has_value();
}

// Places a device relative to an existing one. An instrument ignores the placement and goes to the
// target's track, while an effect is added first and then moved into position.
bool Devices::placeDevice(const PluginComponent& given, DevicePlacement placement, const std::string& targetID) {
    const PluginComponent component = given;
    const Processor* found = findProcessor(document_.state(), targetID);
    if (found == nullptr) return false;
    // Copied because the edits below change the state that the pointer looks into, and the
    // target's name is still needed after its removal.
    const Processor target = *found;
    if (component.role == PluginRole::instrument) {
        (void)addPlugin(component, target.trackID, true);
        return true;
    }
    const std::string label = placement == DevicePlacement::replace
                                  ? localized("Replace ") + target.name + localized(" with ") + component.name
                                  : localized("Add ") + component.name;
    // Adding, moving and removing are grouped under one label. Each early return leaves the batch
    // body with whatever has been done so far.
    const bool done = document_.batch(label, [&] {
        const auto added = addPlugin(component, target.trackID, true);
        if (!added) return;
        const Processor* made = findProcessor(document_.state(), *added);
        if (made == nullptr) return;
        const std::string newID = *added;
        // Devices of different stages have no common order, so the new one goes to the front of
        // its own stage. This also ends a replacement, and the target stays where it is.
        if (made->stage() != target.stage()) {
            (void)moveDevice(newID, std::int64_t(0));
            return;
        }
        if (placement == DevicePlacement::after) {
            (void)moveDeviceAfter(newID, target.id);
            return;
        }
        (void)moveDeviceBefore(newID, target.id);
        // A replacement is an insertion before the target followed by its removal. Replacing B in
        // A, B, C with N gives A, N, B, C and then A, N, C, so N ends up in B's place.
        if (placement != DevicePlacement::replace) return;
        const std::string oldID = target.id;
        if (document_.commit(localized("Remove Device"), "ui",
                   [&](std::uint64_t base) { return document_.engine().removeProcessor(oldID, base); }))
            document_.show(localized("Removed ") + target.name, Notice::Tone::info, true);
    });
    // Checked against the state after the batch, because a replacement can stop early or its
    // removal can fail.
    if (placement == DevicePlacement::replace && findProcessor(document_.state(), target.id) == nullptr)
        document_.show(localized("Replaced ") + target.name + localized(" with ") + component.name, Notice::Tone::info, true);
    return done;
}

bool Devices::acceptDeviceDrop(const std::vector<std::optional<std::string>>& itemTexts, const std::string& trackID) {
    // Items without text are passed over and only the first with text is used; an empty text still
    // counts as one.
    const auto first = std::find_if(itemTexts.begin(), itemTexts.end(), [](const auto& text) { return text.has_value(); });
    if (first == itemTexts.end()) return false;
    // The guard turns null if the document is destroyed before the posted task runs, and the task
    // then does nothing.
    QPointer<Document> guard(&document_);
    // Read as a drop is read: once its text has arrived, on a later turn of the main thread.
    document_.services().timers.post([this, guard, text = **first, trackID] {
        if (!guard) return;
        if (const auto payload = DeviceDragText::parse(text)) (void)add(*payload, trackID);
    });
    // True means only that a text was found. Whether it parses or may be placed is decided later,
    // so a text that does not parse is ignored without a message.
    return true;
}

// Turns a neighbour into an index among the devices that stageDevices lists, leaving out the one
// being moved. No neighbour means the end; a neighbour outside that list, or the device itself,
// gives false.
bool Devices::moveDeviceBefore(const std::string& processorID, const std::optional<std::string>& otherID) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return false;
    std::vector<std::string> others;
    for (const auto& candidate : stageDevices(*found))
        if (candidate.id != found->id) others.push_back(candidate.id);
    std::int64_t index = std::int64_t(others.size());
    if (otherID) {
        const auto at = std::find(others.begin(), others.end(), *otherID);
        if (at == others.end()) return false;
        index = std::int64_t(at - others.begin());
    }
    return moveDevice(std::string(processorID), index);
}

// The index counts the list without the moved device. Moving A after B in A, B, C searches B, C,
// finds B at 0 and passes 1, for the order B, A, C.
bool Devices::moveDeviceAfter(const std::string& processorID, const std::string& otherID) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return false;
    std::vector<std::string> others;
    for (const auto& candidate : stageDevices(*found))
        if (candidate.id != found->id) others.push_back(candidate.id);
    const auto at = std::find(others.begin(), others.end(), otherID);
    if (at == others.end()) return false;
    return moveDevice(std::string(processorID), std::int64_t(at - others.begin()) + 1);
}

} // namespace quorl::studio
