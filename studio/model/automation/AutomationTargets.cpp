/*
 * Works out what can be automated on a track, which lane is shown and what value applies at a
 * position. automationTargets builds a flat list of titled sections from the project state and the
 * live plug-in models, and automationMenu folds that list by splitting titles at the shared
 * separator. Title format and section order therefore tie the two together. The value lookup asks
 * the lane first and falls back on the parameter's current setting.
 */
#include "studio/model/automation/Automation.h"

#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"

#include <algorithm>
#include <string>

namespace quorl::studio {
namespace {

// More listed parameters than this, in two groups or more, are offered group by group.
constexpr std::size_t singleSectionLimit = 40;

} // namespace

// Sections come in a fixed order: the track's own, sends, macros, then devices in the order the
// state holds them. Empty sections are left out, so only the first one is certain to be there.
std::vector<Automation::AutomationSection> Automation::automationTargets(const std::string& trackID) const {
    std::vector<AutomationSection> sections;
    const bool master = trackID == masterID;
    sections.push_back({localized("Track"), master ? std::vector{AutomationParameter::master()}
                                                   : AutomationParameter::allCases()});
    std::vector<AutomationParameter> sends;
    for (const auto& send : document_.state().sendsFrom(trackID)) sends.push_back(AutomationParameter::send(send.id));
    if (!sends.empty()) sections.push_back({localized("Sends"), std::move(sends)});
    if (master) {
        // Macro lanes belong to the master.
        std::vector<AutomationParameter> macros;
        for (const auto& macro : document_.state().macros.notes()) macros.push_back(AutomationParameter::macro(macro.id));
        if (!macros.empty()) sections.push_back({localized("Macros"), std::move(macros)});
    }
    for (const auto& device : document_.state().processors.notes()) {
        if (device.trackID != trackID) continue;
        // A sampler patch is tested before a plug-in and offers a fixed set of keys, so it needs
        // no live model.
        if (device.samplerPatch) {
            std::vector<AutomationParameter> keys;
            for (const auto& key : AutomationParameter::samplerKeys())
                keys.push_back(AutomationParameter::device(device.id, std::string(key.key)));
            sections.push_back({device.name, std::move(keys)});
            continue;
        }
        if (!device.plugin) continue;
        // Parameters come from the live model. A plug-in without one, or with no visible writable
        // parameter, gets no section.
        const PluginModel* model = document_.plugins().model(device.id);
        if (model == nullptr) continue;
        std::vector<const LiveParameter*> listed;
        for (const LiveParameter* parameter : PluginControls::visible(model->parameters, *device.plugin))
            if (parameter->writable) listed.push_back(parameter);
        if (listed.empty()) continue;
        std::vector<std::string> groups; // in the order they first occur
        for (const LiveParameter* parameter : listed)
            if (std::find(groups.begin(), groups.end(), parameter->group) == groups.end())
                groups.push_back(parameter->group);
        // A plug-in parameter is identified by its address written as decimal text, in the place
        // where a sampler uses its key name.
        const auto asParameter = [&](const LiveParameter* parameter) {
            return AutomationParameter::device(device.id, std::to_string(parameter->address));
        };
        // 41 parameters in two groups are split; 40 parameters, or 41 in a single group, stay in
        // one section under the device's name.
        if (listed.size() > singleSectionLimit && groups.size() >= 2) {
            for (const auto& group : groups) {
                // Gives titles such as "Synth › Filter", which automationMenu takes apart again.
                // Parameters without a group are gathered under "Other".
                AutomationSection section{device.name + std::string(automationSection) +
                                              (group.empty() ? localized("Other") : group),
                                          {}};
                for (const LiveParameter* parameter : listed)
                    if (parameter->group == group) section.parameters.push_back(asParameter(parameter));
                sections.push_back(std::move(section));
            }
        } else {
            AutomationSection section{device.name, {}};
            for (const LiveParameter* parameter : listed) section.parameters.push_back(asParameter(parameter));
            sections.push_back(std::move(section));
        }
    }
    return sections;
}

// Compares each section only with the last menu made. This works because automationTargets puts
// the groups of one device next to each other.
std::vector<Automation::AutomationMenuGroup> Automation::automationMenu(const std::string& trackID) const {
    std::vector<AutomationMenuGroup> menu;
    for (auto& section : automationTargets(trackID)) {
        const std::string& title = section.title;
        const auto split = title.find(automationSection);
        // Only a title with exactly one separator is split. With two or more it is unclear where
        // the device's name ends, so the section gets a menu of its own.
        const bool twoParts = split != std::string::npos &&
                              title.find(automationSection, split + automationSection.size()) == std::string::npos;
        if (!twoParts) {
            // A menu made here has the same title as its section, which is how the test below
            // tells it from a split device.
            menu.push_back({title, {section}});
            continue;
        }
        const std::string device = title.substr(0, split);
        const std::string group = title.substr(split + automationSection.size());
        // The last part keeps an unsplit device "Synth" apart from a split device of the same name
        // that follows it: the first menu holds a section also titled "Synth", so the second
        // device opens a new menu.
        if (!menu.empty() && menu.back().title == device && !menu.back().sections.empty() &&
            menu.back().sections.front().title != menu.back().title) {
            menu.back().sections.push_back({group, std::move(section.parameters)});
        } else {
            menu.push_back({device, {{group, std::move(section.parameters)}}});
        }
    }
    return menu;
}

// A successful erase means the lane was on show and is now hidden. Otherwise one is chosen: pan
// only if it has a lane and gain has none, so a track without lanes shows gain.
void Automation::toggleAutomation(const std::string& trackID) {
    auto visible = document_.visibleAutomation();
    if (visible.erase(trackID) == 0) {
        const bool gainLane = document_.state().automationLane(trackID, AutomationParameter::gain()) != nullptr;
        const bool panLane = document_.state().automationLane(trackID, AutomationParameter::pan()) != nullptr;
        visible[trackID] = !gainLane && panLane ? AutomationParameter::pan() : AutomationParameter::gain();
    }
    document_.setVisibleAutomation(std::move(visible));
}

double Automation::effectiveValue(const Track& track, const AutomationParameter& parameter, std::int64_t position) const {
    return effectiveValue(track.id, parameter, position);
}

// An existing lane that yields no value at this tick falls back just as a missing lane does. The
// position is in samples and is converted because lanes are kept in ticks.
double Automation::effectiveValue(const std::string& owner, const AutomationParameter& parameter,
                               std::int64_t position) const {
    const std::int64_t tick = document_.state().clock.ticksForSamples(position);
    if (const AutomationLane* lane = document_.state().automationLane(owner, parameter))
        if (const auto value = lane->valueAtTick(tick)) return *value;
    return currentValue(owner, parameter);
}

} // namespace quorl::studio
