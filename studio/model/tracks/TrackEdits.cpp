/*
 * Generates the setters for one value of a track from the edit table and holds rules they ask
 * first. A setter copies its argument, lets the rule veto or rewrite that copy, compares the
 * result with the track's present value and only then commits. Because the comparison follows the
 * rule, renaming a track to its present name with spaces around it makes no step.
 */
#include "studio/model/tracks/Tracks.h"

#include "studio/model/automation/Automation.h"
#include "studio/model/document/Document.h"
#include "studio/model/text/Localized.h"

#include <QString>

#include <cmath>
#include <type_traits>

namespace quorl::studio {

// Tracks::setGain, Tracks::setMute, Tracks::setPan, Tracks::setSolo and Tracks::renameTrack, one
// per row of the track edits: the row's rule, then a step under the row's label unless the
// track holds the value already.
#define QUORL_TRACK_VERB(call, ctype, cname, command, method, stype, sname, check, message, grant, label, rule) \
    void Tracks::method(const std::string& trackID, track_verbs::Argument<stype> given) {                        \
        std::remove_cvref_t<track_verbs::Argument<stype>> sname = given;                                        \
        if (!rule(trackID, sname)) return;                                                                      \
        if (const Track* track = document_.state().track(trackID); track != nullptr && track->sname == sname)   \
            return;                                                                                             \
        document_.commit(localized(label), "ui",                                                                \
                         [&](std::uint64_t base) { return document_.engine().method(trackID, sname, base); });  \
    }
QUORL_TRACK_EDITS(QUORL_TRACK_VERB)
#undef QUORL_TRACK_VERB

bool Tracks::faderGain(const std::string& trackID, double&) {
    // The rule runs before the setter compares values, so the automation is asked even when the
    // gain has not changed.
    return !automation_.automationReleased(trackID, AutomationParameter::gain());
}

bool Tracks::knobPan(const std::string& trackID, double& pan) {
    if (automation_.automationReleased(trackID, AutomationParameter::pan())) return false;
    // NaN equals nothing, itself included, so the setter's comparison would not stop it.
    if (std::isfinite(pan)) return true;
    document_.reportExternal(localized("Pan must be a finite number."));
    return false;
}

bool Tracks::trimmedName(const std::string&, std::string& name) {
    // " Vox " becomes "Vox"; a name of spaces alone becomes empty and ends the edit without a
    // notice.
    name = QString::fromStdString(name).trimmed().toStdString();
    return !name.empty();
}

} // namespace quorl::studio
