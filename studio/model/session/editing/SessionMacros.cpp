/*
 * Keeps macros, single values from 0 to 1 that each move a set of plugin parameters. Edits look
 * the macro up by id, change a copy and commit it whole through the engine's setMacro. Setting a
 * value also moves the mapped parameters and then commits the state of each device involved.
 * Mapping is a mode: while a macro is being mapped, plugin controls that move are added to its
 * targets until mapping is stopped.
 */
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/DeviceLookup.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/seams/Prompter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace quorl::studio {
namespace {

// The engine keeps names of at most 64 bytes; a longer one is cut before the character that
// would cross that, so no UTF-8 sequence is split.
std::string macroName(const std::string& name) {
    constexpr std::size_t limit = 64;
    if (name.size() <= limit) return name;
    // Steps back over UTF-8 continuation bytes. After 63 ASCII bytes, a two-byte character would
    // end at byte 65, so the cut moves from 64 to 63 and drops it whole.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// A macro value or a target position: within 0-1; not a number reads as 0.
double unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

} // namespace

std::optional<std::string> Session::addMacro(const std::optional<std::string>& name,
                                             const std::vector<Macro::Target>& targets, double value) {
    std::set<std::string> names;
    for (const auto& existing : state_.macros.notes()) names.insert(existing.name);
    // Starts at the count plus one and climbs past names in use: with "Macro 1" and "Macro 3"
    // present, 3 is taken and the new one is "Macro 4". A name given by the caller isn't checked
    // against the others.
    std::size_t n = state_.macros.notes().size() + 1;
    while (names.contains(localized("Macro ") + std::to_string(n))) ++n;
    Macro made;
    made.id = newIdentifier("macro");
    made.name = name ? macroName(*name) : localized("Macro ") + std::to_string(n);
    made.value = unit(value);
    made.targets = targets;
    if (!commit(localized("Add Macro"), "ui", [&](std::uint64_t base) { return engine_->setMacro(made, base); }))
        return std::nullopt;
    return made.id;
}

bool Session::setMacroValue(const std::string& macroID, double value) {
    auto found = macro(macroID);
    if (!found) return false;
    Macro updated = *found;
    updated.value = unit(value);
    bool stored = false;
    // One batch holds the macro's new value and the device states that follow from it.
    batch(updated.name, [&] {
        stored = commit(updated.name, "ui", [&](std::uint64_t base) { return engine_->setMacro(updated, base); });
        // When the engine refuses the value, the parameters stay where they are, so macro and
        // devices keep agreeing.
        if (!stored) return;
        applyMacroTargets(updated.targets, updated.value);
        // Each device is listed once, however many of its controls the macro moves, so its state
        // is committed once.
        std::vector<std::string> devices;
        for (const auto& target : updated.targets)
            if (std::find(devices.begin(), devices.end(), target.processorID) == devices.end())
                devices.push_back(target.processorID);
        for (const auto& device : devices) this->devices().commitPluginState(device);
    });
    return stored;
}

void Session::renameMacro(const std::string& macroID, const std::string& name) {
    auto found = macro(macroID);
    if (!found || name.empty()) return;
    Macro renamed = *found;
    renamed.name = macroName(name);
    // Compared after the cut, so a long name that shortens to the present one makes no commit.
    if (renamed.name == found->name) return;
    commit(localized("Rename Macro"), "ui", [&](std::uint64_t base) { return engine_->setMacro(renamed, base); });
}

bool Session::setMacroTargets(const std::string& macroID, const std::vector<Macro::Target>& targets) {
    auto found = macro(macroID);
    if (!found) return false;
    // Equal targets count as success without a commit; the methods below rely on this when their
    // edit changes nothing.
    if (found->targets == targets) return true;
    Macro mapped = *found;
    mapped.targets = targets;
    return commit(localized("Map ") + found->name, "ui",
                  [&](std::uint64_t base) { return engine_->setMacro(mapped, base); });
}

void Session::mapToMacro(const std::string& macroID, const std::string& processorID, std::uint64_t at) {
    auto found = macro(macroID);
    if (!found) return;
    // The parameter address is stored as decimal text, which applyMacroTargets turns back into a
    // number.
    const std::string key = std::to_string(at);
    for (const auto& target : found->targets)
        if (target.processorID == processorID && target.key == key) return;
    auto targets = found->targets;
    // A new target covers the parameter's full range. A control already mapped returned above, so
    // a range set for it earlier is kept.
    targets.push_back(Macro::Target{processorID, key, 0.0, 1.0});
    setMacroTargets(found->id, targets);
}

void Session::startMapping(const std::string& macroID) {
    const auto found = macro(macroID);
    if (!found) return;
    setMacroMapping(found->id);
    show(localized("Mapping \u201C") + found->name +
             localized("\u201D: move the device controls it should move, then click Done"),
         Notice::Tone::info);
}

void Session::mapMovedControl(const std::string& processorID, std::uint64_t at) {
    // Moves count only while a macro is being mapped and the transport is stopped.
    if (!macroMapping_ || transportClock_.isPlaying()) return;
    const auto& devices = state_.processors.notes();
    const bool plugin = std::any_of(devices.begin(), devices.end(), [&](const Processor& device) {
        return device.id == processorID && device.plugin.has_value();
    });
    if (!plugin) return;
    const std::string mapped = *macroMapping_; // the commit's refresh may change the field
    mapToMacro(mapped, processorID, at);
}

void Session::stopMapping() {
    if (!macroMapping_) return;
    const std::string mapped = *macroMapping_;
    // Mapping ends before the macro is looked up, so it also ends when that macro has been
    // deleted; only the notice is then left out.
    setMacroMapping(std::nullopt);
    const auto found = macro(mapped);
    if (!found) return;
    const std::size_t count = found->targets.size();
    show(localized("\u201C") + found->name + localized("\u201D moves ") + std::to_string(count) +
             localized(count == 1 ? " control" : " controls"),
         Notice::Tone::info);
}

void Session::removeMacroTarget(const std::string& macroID, const Macro::Target& target) {
    auto found = macro(macroID);
    if (!found) return;
    const Macro::Target removed = target; // may point into the state the commit replaces
    auto targets = found->targets;
    // Removes by value, so every equal target goes; one that isn't in the list leaves the macro as
    // it was.
    std::erase(targets, removed);
    setMacroTargets(found->id, targets);
}

void Session::invertMacroTarget(const std::string& macroID, const Macro::Target& target) {
    auto found = macro(macroID);
    if (!found) return;
    // Copied since it may refer to an entry in the present state.
    const Macro::Target inverted = target;
    auto targets = found->targets;
    for (auto& each : targets)
        if (each == inverted) std::swap(each.minimum, each.maximum);
    setMacroTargets(found->id, targets);
}

void Session::automateMacro(const std::string& macroID) {
    auto visible = visibleAutomation_;
    // A macro belongs to no track, so its automation is shown on the master, in place of the
    // parameter shown there before.
    visible[std::string(masterID)] = AutomationParameter::macro(macroID);
    setVisibleAutomation(std::move(visible));
}

void Session::promptRenameMacro(const std::string& macroID) {
    const auto found = macro(macroID);
    if (!found) return;
    const auto entered = services_.prompter.askText(
        Prompter::TextRequest{localized("Rename Macro"), found->name, {localized("Rename"), localized("Cancel")}});
    if (!entered) return;
    // Spaces and tabs at both ends are cut, and a name of nothing else cancels the rename. In "
    // Bass " the first letter is at 2 and the last at 5, which keeps four characters.
    const auto first = entered->find_first_not_of(" \t");
    if (first == std::string::npos) return;
    const auto last = entered->find_last_not_of(" \t");
    renameMacro(found->id, entered->substr(first, last - first + 1));
}

void Session::applyMacroTargets(const std::vector<Macro::Target>& targets, double value) {
    const double at = unit(value);
    // Grouped so that each device gets its values in a single call. The pointers refer to the
    // caller's list, which must stay unchanged until the loop ends.
    std::map<std::string, std::vector<const Macro::Target*>> byDevice;
    for (const auto& target : targets) byDevice[target.processorID].push_back(&target);
    for (const auto& [processorID, deviceTargets] : byDevice) {
        const PluginModel* model = plugins_->model(processorID);
        // A device without a model, a key that isn't a decimal address and an address the model
        // doesn't know are each skipped, and the other targets still move.
        if (model == nullptr) continue;
        std::vector<std::pair<std::string, double>> values;
        for (const Macro::Target* target : deviceTargets) {
            const auto parameterAddress = decimalAddress(target->key);
            if (!parameterAddress) continue;
            const auto parameter = model->byAddress.find(*parameterAddress);
            if (parameter == model->byAddress.end()) continue;
            // Scales twice, first into the target's range and then into the parameter's own. Value
            // 0.5 on a target of 0.2 to 0.6 gives position 0.4, which on a parameter from 20 to
            // 220 is 100.
            const double position = unit(target->minimum + at * (target->maximum - target->minimum));
            values.emplace_back(target->key, parameter->second->minimum +
                                                 position * (parameter->second->maximum - parameter->second->minimum));
        }
        if (!values.empty()) plugins_->setParameters(processorID, values, false);
    }
}

} // namespace quorl::studio
