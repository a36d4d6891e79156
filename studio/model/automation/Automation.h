#pragma once

#include <QObject>

#include "studio/model/document/SessionTypes.h"
#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/ProjectState.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

class Document;

// The session's automation: the lanes of tracks, devices and macros, what a track offers to
// automate, and the recording of moved controls into passes. It owns the automation mode,
// which notifies only when it changes. Main thread only.
class Automation : public QObject {
    Q_OBJECT
public:
    // The mode starts as the preferences remember it ("automationMode"; read when unset or
    // unknown).
    explicit Automation(Document& document);
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // ---------------------------------------------------------------- automation mode
    AutomationMode automationMode() const { return automationMode_; }
    // Stores the mode and writes it to the preferences, changed or not.
    void setAutomationMode(AutomationMode value);

    // ---------------------------------------------------------------- lanes and values
    // Sorts, clamps and de-duplicates the points, then writes the lane ("Clear Automation"
    // when none remains).
    void setAutomation(const std::string& trackID, const AutomationParameter& parameter,
                       const std::vector<AutomationPoint>& points, const std::string& label);
    // The value the parameter has now, outside any automation lane.
    double currentValue(const std::string& trackID, const AutomationParameter& parameter) const;
    std::string automationTitle(const AutomationParameter& parameter) const;

    // ---------------------------------------------------------------- automation targets
    struct AutomationSection {
        std::string title;
        std::vector<AutomationParameter> parameters;
        friend bool operator==(const AutomationSection&, const AutomationSection&) = default;
    };
    struct AutomationMenuGroup {
        std::string title;
        std::vector<AutomationSection> sections;
        friend bool operator==(const AutomationMenuGroup&, const AutomationMenuGroup&) = default;
    };
    // Between a device's name and a parameter group's name in a section title.
    static constexpr std::string_view automationSection = " \u203A ";
    // What a track offers for automation: the track's own, sends, macros (the master only)
    // and its devices, a device with many grouped parameters split by group.
    std::vector<AutomationSection> automationTargets(const std::string& trackID) const;
    // The sections folded into menus: one device's groups share one submenu.
    std::vector<AutomationMenuGroup> automationMenu(const std::string& trackID) const;
    // Shows the track's lane (gain, else an existing pan lane), or hides it.
    void toggleAutomation(const std::string& trackID);
    // The lane's value at the position, else the parameter's current setting.
    double effectiveValue(const Track& track, const AutomationParameter& parameter, std::int64_t position) const;
    double effectiveValue(const std::string& owner, const AutomationParameter& parameter, std::int64_t position) const;

    // ---------------------------------------------------------------- automation recording
    // Whether moving a control records it: a mode other than read while the transport plays.
    bool isRecordingAutomation() const;
    // Records one move of a control into its pass (opened on the first move); false when not
    // recording. The value is in the lane's units.
    bool automationChanged(const std::string& owner, const AutomationParameter& parameter, double value);
    // A recorded control let go: true when a pass owns the result (the caller commits nothing).
    bool automationReleased(const std::string& owner, const AutomationParameter& parameter);
    // Writes every open pass at the position, one step each.
    void finishAutomationPasses(std::int64_t position);

signals:
    void automationModeChanged();

private:
    // Writes the pass at the tick as one step and closes it.
    void finishPass(const std::string& key, std::int64_t tick);

    Document& document_;
    AutomationMode automationMode_{AutomationMode::read};
};

} // namespace quorl::studio
