/*
 * Changes the mixer's master gain, mutes, solos and trims, plays previews and reads the engine's
 * load. Lasting changes go through the document's commit, while previews and readings call the
 * engine directly and so leave no step. The list forms of mute and solo share a helper that picks
 * one target for all tracks and commits track by track inside a single batch; the single forms
 * flip the track's present flag.
 */
#include "studio/model/tracks/Tracks.h"

#include "studio/model/document/Document.h"
#include "studio/model/automation/Automation.h"
#include "studio/model/text/Localized.h"

#include <functional>

namespace quorl::studio {

namespace {

// "Mute Track", "Mute 3 Tracks".
std::string tracksLabel(const std::string& verb, std::size_t count) {
    // Verb and noun are localized apart, so the space between them belongs to the noun's key.
    if (count == 1) return localized(verb) + localized(" Track");
    return localized(verb) + " " + std::to_string(count) + localized(" Tracks");
}

// Decides which flag is read and which words are shown. The engine call arrives separately as
// `set`, so a caller has to pass a matching pair.
enum class TrackFlag { mute, solo };

// One batch of one commit per track whose flag is not already the target: mute (or solo) when
// any listed track that exists is not, else the opposite.
void toggleTrackFlag(Document& session, const std::vector<std::string>& given, TrackFlag flag,
                     const std::function<EngineResult<std::uint64_t>(const std::string&, bool, std::uint64_t)>& set) {
    if (given.empty()) return;
    const std::vector<std::string> trackIDs = given; // outlives the refreshes below
    const auto flagOf = [&](const Track& track) { return flag == TrackFlag::mute ? track.muted : track.soloed; };
    // Muted, unmuted, muted gives the target true, and only the middle track is committed. A
    // second call finds all three muted, keeps the target false and unmutes each.
    bool target = false;
    for (const auto& id : trackIDs)
        if (const Track* track = session.state().track(id); track != nullptr && !flagOf(*track)) target = true;
    const std::string verb = flag == TrackFlag::mute ? (target ? "Mute" : "Unmute") : (target ? "Solo" : "Unsolo");
    session.batch(tracksLabel(verb, trackIDs.size()), [&] {
        for (const auto& id : trackIDs) {
            // Looked up afresh in each round, because the commit of the round before may have
            // replaced the state.
            const Track* track = session.state().track(id);
            if (track != nullptr && flagOf(*track) == target) continue;
            session.commit(localized(flag == TrackFlag::mute ? "Mute" : "Solo"), "ui",
                           [&](std::uint64_t base) { return set(id, target, base); });
        }
    });
}

} // namespace

void Tracks::setMasterGain(double gainDB) {
    // The master has no track id of its own here, so masterID takes that place. This comes before
    // the comparison, so the automation is asked even when the gain is unchanged.
    if (automation_.automationReleased(std::string(masterID), AutomationParameter::master())) return;
    if (document_.state().masterGainDB == gainDB) return;
    document_.commit(localized("Master Volume"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setMasterGain(gainDB, base); });
}

void Tracks::toggleMute(const std::string& trackID) {
    const Track* track = document_.state().track(trackID);
    if (track == nullptr) return;
    // Worked out before the commit, so the lambda needs the new flag alone and not the pointer
    // into the state.
    const bool muted = !track->muted;
    document_.commit(localized(muted ? "Mute" : "Unmute"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setMute(trackID, muted, base); });
}

void Tracks::toggleSolo(const std::string& trackID) {
    const Track* track = document_.state().track(trackID);
    if (track == nullptr) return;
    const bool soloed = !track->soloed;
    document_.commit(localized(soloed ? "Solo" : "Unsolo"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setSolo(trackID, soloed, base); });
}

void Tracks::addTrim(const std::string& trackID) {
    document_.commit(localized("Add Trim"), "ui",
                    [&](std::uint64_t base) { return document_.engine().addTrim(trackID, base); });
}

void Tracks::setTrim(const Processor& device, double value) {
    // Compared with the value inside the caller's device, not with the document's state, so the
    // caller should pass a current one.
    if (device.value == value) return;
    document_.commit(localized("Trim"), "ui",
                    [&](std::uint64_t base) {
                        return document_.engine().setTrim(device.id, device.parameterID, value, base);
                    });
}

void Tracks::previewGain(const std::string& trackID, double gainDB) const {
    document_.engine().previewGain(trackID, gainDB);
}

void Tracks::previewPan(const std::string& trackID, double pan) const { document_.engine().previewPan(trackID, pan); }

void Tracks::previewMasterGain(double gainDB) const {
    // The call fills this in, but nothing reads it: a preview that fails stays silent.
    quorl_result result{};
    quorl_project_preview_master_gain(document_.engine().handle(), gainDB, &result);
}

std::optional<double> Tracks::trackDSPLoad(const std::string& trackID) const {
    return document_.engine().trackDSPLoad(trackID);
}

std::uint32_t Tracks::renderThreads() const { return document_.engine().renderThreads(); }

void Tracks::toggleMute(const std::vector<std::string>& trackIDs) {
    // Each inner commit hands in its own base, so the lambda must use the one it is given and not
    // keep one across tracks.
    toggleTrackFlag(document_, trackIDs, TrackFlag::mute,
                    [this](const std::string& id, bool on, std::uint64_t base) {
                        return document_.engine().setMute(id, on, base);
                    });
}

void Tracks::toggleSolo(const std::vector<std::string>& trackIDs) {
    toggleTrackFlag(document_, trackIDs, TrackFlag::solo,
                    [this](const std::string& id, bool on, std::uint64_t base) {
                        return document_.engine().setSolo(id, on, base);
                    });
}

} // namespace quorl::studio
