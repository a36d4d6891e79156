#include "studio/ui/commands/SessionCommands.h"

#include "studio/model/Engine.h"
#include "studio/model/Localized.h"
#include "studio/model/session/Session.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorl::studio::SessionCommands {

bool editorHoldsMidiClip(const Session& session) {
    const auto& id = session.editorClipID();
    return id && session.state().midiClip(*id) != nullptr;
}

bool pianoRollActive(const Session& session) {
    return session.focus() == EditingFocus::pianoRoll && session.lowerPanel() == LowerPanel::editor &&
           editorHoldsMidiClip(session);
}

std::vector<std::string> selectedTrackIDs(const Session& session) {
    std::vector<std::string> ids;
    const auto& selected = session.selection().trackIDs;
    if (selected.empty()) return ids;
    for (const Track& track : session.state().tracks.notes())
        if (selected.count(track.id) != 0) ids.push_back(track.id);
    return ids;
}

void selectTrack(Session& session, const std::string& trackID, bool extending, bool toggling) {
    std::vector<std::string> order;
    order.reserve(session.state().tracks.notes().size());
    for (const Track& track : session.state().tracks.notes()) order.push_back(track.id);
    Selection selection = session.selection();
    selection.selectTrack(trackID, extending ? TrackSelectExtend::yes : TrackSelectExtend::no,
                          toggling ? TrackSelectToggle::yes : TrackSelectToggle::no, order);
    session.setSelection(std::move(selection));
}

void moveByBars(Session& session, int bars) {
    const MusicalClock& clock = session.state().clock;
    const std::int64_t bar =
        std::max(clock.numerator(), 1) * (MusicalClock::ticksPerWhole / std::max(clock.denominator(), 1));
    const std::int64_t ticks = clock.ticksForSamples(session.transport().position());
    const std::int64_t nearest = (ticks + bar / 2) / bar;
    const std::int64_t target = std::max<std::int64_t>(0, nearest + bars);
    session.seek(clock.samplesForTicks(target * bar));
}

void toggleFollowPlayhead(Session& session) { session.setFollowPlayhead(!session.followPlayhead()); }

void toggleRecording(Session& session) {
    if (session.isRecording()) session.stopRecording();
    else session.startRecording();
}

namespace {

enum class Flag { mute, solo };

void toggleFlag(Session& session, const std::vector<std::string>& trackIDs, Flag flag) {
    if (trackIDs.empty()) return;
    auto isSet = [flag](const Track& track) { return flag == Flag::mute ? track.muted : track.soloed; };
    bool setting = false;
    for (const std::string& id : trackIDs)
        if (const Track* track = session.state().track(id); track != nullptr && !isSet(*track)) setting = true;
    std::string label = flag == Flag::mute ? (setting ? "Mute " : "Unmute ") : (setting ? "Solo " : "Unsolo ");
    label += trackIDs.size() == 1 ? std::string("Track") : std::to_string(trackIDs.size()) + " Tracks";
    session.batch(localized(label), [&] {
        for (const std::string& id : trackIDs) {
            const Track* track = session.state().track(id);
            if (track == nullptr || isSet(*track) == setting) continue;
            if (flag == Flag::mute) session.toggleMute(id);
            else session.toggleSolo(id);
        }
    });
}

} // namespace

void toggleMute(Session& session, const std::vector<std::string>& trackIDs) { toggleFlag(session, trackIDs, Flag::mute); }
void toggleSolo(Session& session, const std::vector<std::string>& trackIDs) { toggleFlag(session, trackIDs, Flag::solo); }

void zoomToFit(Session& session) {
    const ProjectState& state = session.state();
    const auto eightBars = static_cast<std::int64_t>(8.0 * state.clock.samplesPerBar());
    session.arrangementViewport().zoomToFit(std::max(state.contentEnd(), eightBars));
}

void goToStart(Session& session) {
    const auto& range = session.loopRange();
    session.seek(session.loopEnabled() && range ? range->start : 0);
}

void newProject(Session& session) {
    if (!session.confirmDiscardingChanges(localized("start a new project"))) return;
    auto engine = Engine::init(session.timers());
    if (!engine) {
        session.show(localized("Couldn't start a new project: ") + engine.error().message, Notice::Tone::warning);
        return;
    }
    session.replaceEngine(std::move(engine.value()), std::nullopt);
}

void deleteSelection(Session&) {}
void toggleMuteSelected(Session& session, bool tracksOnly) {
    const Selection& selection = session.selection();
    // Muting notes and clips is not offered by the session yet: those selections change nothing.
    if (!tracksOnly && (!selection.clipIDs.empty() || (pianoRollActive(session) && !selection.noteIDs.empty())))
        return;
    toggleMute(session, selectedTrackIDs(session));
}
void nudgeSelectedNotes(Session&, int, std::int64_t) {}
void moveSelectedNotes(Session&, std::int64_t) {}
void quantizeSelectedNotes(Session& session) { session.quantizeSelectedNotes(); }
void toggleTrackpadPads(Session&) {}

bool pending(const std::string& commandID) {
    static const std::set<std::string> ids{
        "loop-selection", "group-bus", "delete-track", "mute-clips", "split", "duplicate", "duplicate-linked",
        "repeat", "fill-loop", "make-unique", "delete", "pads"};
    return ids.count(commandID) != 0;
}

} // namespace quorl::studio::SessionCommands
