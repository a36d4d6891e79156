// The built-in instruments put on tracks, the track the computer keyboard plays, sidechain key
// toggles and the pre/post-fader switch of a send.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"
#include "studio/model/tracks/Tracks.h"
#include "studio/model/transport/Transport.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/DeviceLookup.h"

#include <algorithm>

namespace quorl::studio {

namespace {

// The built-in device of a synthesiser, none for the instruments that are not one.
std::optional<std::string_view> deviceIdentifier(BuiltInInstrument instrument) {
    // Keys, drums and the sampler land in the default branch. addInstrument handles those three
    // before it asks for an identifier.
    switch (instrument.value()) {
    case BuiltInInstrument::mavil: return "stock:instrument:mavil";
    case BuiltInInstrument::mavilClassic: return "stock:instrument:mavil-classic";
    case BuiltInInstrument::tovin: return "stock:instrument:tovin";
    case BuiltInInstrument::fenra: return "stock:instrument:fenra";
    default: return std::nullopt;
    }
}

} // namespace

// The primary track is taken if it is not a bus and can be played: it accepts note input, carries
// an instrument or carries a sampler. In every other case, including no primary track, the
// transport's live target is the answer, which may itself be empty.
std::optional<Track> Devices::instrumentTrack() const {
    const auto primary = document_.primaryTrack();
    if (!primary || primary->kind == TrackKind::bus) return transport_.liveTarget();
    if (primary->input.notes || instrument(primary->id) || tracks_.sampler(primary->id)) return primary;
    return transport_.liveTarget();
}

// The track to use is settled first, then each kind of instrument takes its own branch. Keys is
// the absence of an instrument on a note track, drums and sampler go through their own add
// methods, and the rest are looked up in the plug-in catalogue.
void Devices::addInstrument(BuiltInInstrument instrument, const std::optional<std::string>& trackID) {
    std::optional<std::string> target;
    // An unknown id or a bus leaves the target empty, which is treated as if no track had been
    // named.
    if (trackID)
        if (const Track* track = document_.state().track(*trackID); track != nullptr && track->kind != TrackKind::bus)
            target = track->id;
    // Creates the track only when called and only if there is no target, so a branch that never
    // calls it adds nothing. The result is empty if the track could not be added.
    const auto trackFor = [&](const std::string& name) -> std::optional<std::string> {
        if (target) return target;
        return tracks_.addTrack(NewTrack::instrument, name);
    };

    switch (instrument.value()) {
    case BuiltInInstrument::keys: {
        if (!target) {
            (void)tracks_.addTrack(NewTrack::instrument, localized("Keys"));
            return;
        }
        const std::string id = *target;
        // Only the note side of the input is switched on; the audio side is carried over. A track
        // that already takes notes skips the commit, so no step is made that changes nothing.
        if (const Track* track = document_.state().track(id); track != nullptr && !track->input.notes) {
            const TrackInput input{track->input.audio, true};
            document_.commit(localized("Track Input"), "ui",
                   [&](std::uint64_t base) { return document_.engine().setTrackInput(id, input, base); });
        }
        // Quorl Keys replaces an instrument by removing it. The id is copied out first and the
        // removal is a commit of its own, apart from the input change above.
        if (const auto previous = this->instrument(id)) {
            const std::string oldID = previous->id;
            document_.commit(localized("Instrument: Quorl Keys"), "ui",
                   [&](std::uint64_t base) { return document_.engine().removeProcessor(oldID, base); });
        }
        document_.selectOnlyTrack(id);
        return;
    }
    case BuiltInInstrument::drums:
        if (const auto track = trackFor(localized("Drums"))) (void)addDrumKit(*track, true);
        return;
    case BuiltInInstrument::sampler:
        if (const auto track = trackFor(localized("Sampler"))) (void)addSampler(*track, SamplerPatch{}, true);
        return;
    default: break;
    }
    const auto track = trackFor(instrument.title());
    if (!track) return;
    const auto identifier = deviceIdentifier(instrument);
    for (const PluginComponent& component : PluginCatalogStore::shared().components()) {
        if (!identifier || component.identifier != *identifier) continue;
        // Copied out of the catalogue so the rest of the branch does not depend on the list
        // staying unchanged while the plug-in is added.
        const PluginComponent chosen = component;
        const std::string id = *track;
        (void)addPlugin(chosen, id, false);
        document_.selectOnlyTrack(id);
        document_.setLowerPanel(LowerPanel::instrument);
        return;
    }
}

void Devices::toggleSidechain(const Processor& processor, const std::string& trackID, int input) {
    const Processor device = processor;
    auto sources = device.sidechains;
    const KeySource source{trackID, input};
    // A source matches on track and input together, so the same track on another input is a
    // separate key. Toggling the same pair twice restores the set, though a source added again
    // goes to the end.
    if (const auto found = std::find(sources.begin(), sources.end(), source); found != sources.end())
        sources.erase(found);
    else
        sources.push_back(source);
    tracks_.setSidechains(device, sources);
}

void Devices::toggleSendPreFader(const Send& send) {
    Send toggled = send;
    toggled.preFader = !send.preFader;
    // The label names the state being switched to, so it is chosen from the old value: a send that
    // was pre-fader is committed as "Send Post-Fader".
    document_.commit(localized(send.preFader ? "Send Post-Fader" : "Send Pre-Fader"), "ui",
           [&](std::uint64_t base) { return document_.engine().setSend(toggled, base); });
}

} // namespace quorl::studio
