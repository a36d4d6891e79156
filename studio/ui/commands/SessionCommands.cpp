/*
 * Shared bodies for operations that can be started from more than one place. Nothing is kept here:
 * state is read from the session at each call and the result goes straight back to it.
 */
#include "studio/ui/commands/SessionCommands.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorl::studio::SessionCommands {

bool pianoRollActive(const Session& session) {
    return session.focus() == EditingFocus::pianoRoll && session.lowerPanel() == LowerPanel::editor &&
           session.notes().editorClip().has_value();
}

void toggleFollowPlayhead(Session& session) { session.toggleFollowPlayhead(); }

void zoomToFit(Session& session) {
    const ProjectState& state = session.state();
    // The product is a double and the cast drops its fraction. At 96000 samples a bar, a project
    // whose content ends at 0 still fits 768000 samples.
    const auto eightBars = static_cast<std::int64_t>(8.0 * state.clock.samplesPerBar());
    session.arrangementViewport().zoomToFit(std::max(state.contentEnd(), eightBars));
}

void goToStart(Session& session) {
    const auto& range = session.transport().loopRange();
    session.transport().seek(session.transport().loopEnabled() && range ? range->start : 0);
}

void newProject(Session& session) {
    // A refusal returns before anything is replaced. Success shows nothing here; a returned reason
    // is appended to the warning.
    if (!session.confirmDiscardingChanges(localized("start a new project"))) return;
    if (const auto failed = session.startNewProject())
        session.show(localized("Couldn't start a new project: ") + *failed, Notice::Tone::warning);
}

void moveSelectedNotes(Session& session, std::int64_t ticks) { session.nudgeSelectedNotes(0, ticks); }
void toggleTrackpadPads(Session& session) { session.toggleTrackpadPads(); }
void togglePluginWindows(Session& session) { session.togglePluginWindows(); }
void toggleMasterAutomation(Session& session) { session.toggleMasterAutomation(); }

} // namespace quorl::studio::SessionCommands
