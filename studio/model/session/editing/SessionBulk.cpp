/*
 * Handles several tracks at once: selecting them and their clips, duplicating them and giving them
 * colours. The selection methods change a copy of the current selection and hand it to
 * setSelection. Where order matters it is taken from the document's track list, since the
 * selection keeps its ids in a sorted set. Group edits run the single-track operation for each id,
 * and duplicating several tracks wraps this in one batch.
 */
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace quorl::studio {


// Falls back to the primary track when no track is selected. Walking the document's tracks gives
// the ids in track order and leaves out those no longer in the document.
std::vector<std::string> Session::selectedTrackIDs() const {
    std::set<std::string> wanted = selection_.trackIDs;
    if (wanted.empty() && selection_.primaryTrackID) wanted.insert(*selection_.primaryTrackID);
    std::vector<std::string> ids;
    for (const auto& track : state_.tracks.notes())
        if (wanted.contains(track.id)) ids.push_back(track.id);
    return ids;
}

// An action on a track inside a multiple selection applies to the whole selection. With A, B and C
// selected, acting on B returns all three, while acting on D returns D alone.
std::vector<std::string> Session::actionTracks(const std::string& trackID) const {
    if (selection_.trackIDs.contains(trackID) && selection_.trackIDs.size() > 1) return selectedTrackIDs();
    return {trackID};
}

void Session::selectTrack(const std::string& trackID, bool extending, bool toggling) {
    std::vector<std::string> order;
    order.reserve(state_.tracks.notes().size());
    for (const Track& track : state_.tracks.notes()) order.push_back(track.id);
    Selection next = selection_;
    next.selectTrack(trackID, extending ? TrackSelectExtend::yes : TrackSelectExtend::no,
                     toggling ? TrackSelectToggle::yes : TrackSelectToggle::no, order);
    setSelection(std::move(next));
}

void Session::selectAllTracks() {
    Selection next = selection_;
    next.trackIDs.clear();
    for (const auto& track : state_.tracks.notes()) next.trackIDs.insert(track.id);
    // An existing primary track stays; the first track steps in only when there is none.
    if (!next.primaryTrackID && !state_.tracks.notes().empty()) next.primaryTrackID = state_.tracks.notes().front().id;
    setSelection(std::move(next));
}

void Session::selectClipsOnSelectedTracks() {
    const auto tracks = selectedTrackIDs();
    const std::set<std::string> on(tracks.begin(), tracks.end());
    Selection next = selection_;
    next.clipIDs.clear();
    for (const auto& clip : state_.allClips()) {
        // A clip that isn't audio is taken to be MIDI, so every clip must hold one of the two.
        const std::string& trackID = clip.audio() ? clip.audio()->trackID : clip.midi()->trackID;
        if (on.contains(trackID)) next.clipIDs.insert(clip.id());
    }
    setSelection(std::move(next));
}

namespace {

// Hue, saturation and brightness from 0 to 1 as an sRGB colour.
RGBColor fromHSB(double hue, double saturation, double brightness) {
    // Folds the hue into six sectors; a hue of 1 wraps to 0 and gives red again.
    const double h = std::fmod(hue, 1.0) * 6.0;
    // With hue 0.5 and full saturation and brightness, h is 3, so sector 3 gives p 0, q 1 and v 1,
    // which is cyan.
    const int sector = int(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    // In each sector p is the lowest channel and v the highest, while q falls and t rises across
    // it.
    const double p = brightness * (1.0 - saturation);
    const double q = brightness * (1.0 - saturation * f);
    const double t = brightness * (1.0 - saturation * (1.0 - f));
    const double v = brightness;
    switch (sector) {
    case 0: return {v, t, p, 1.0};
    case 1: return {q, v, p, 1.0};
    case 2: return {p, v, t, 1.0};
    case 3: return {p, q, v, 1.0};
    case 4: return {t, p, v, 1.0};
    default: return {v, p, q, 1.0};
    }
}

} // namespace

void Session::duplicateTracks(const std::vector<std::string>& given) {
    if (given.empty()) return;
    // Copied because the caller's list may belong to state that the duplication replaces.
    const std::vector<std::string> trackIDs = given;
    if (trackIDs.size() == 1) {
        (void)tracks().duplicateTrack(trackIDs.front());
        return;
    }
    std::vector<std::string> made;
    batch(localized("Duplicate ") + std::to_string(trackIDs.size()) + localized(" Tracks"), [&] {
        for (const auto& id : trackIDs)
            if (auto copy = tracks().duplicateTrack(id)) made.push_back(*copy);
    });
    // The copies become the selected tracks, with the first as primary. Tracks that couldn't be
    // duplicated are left out, and if none could, no track stays selected.
    Selection next = selection_;
    next.trackIDs = std::set<std::string>(made.begin(), made.end());
    next.primaryTrackID = made.empty() ? std::nullopt : std::optional(made.front());
    setSelection(std::move(next));
}

void Session::randomizeTrackColors(const std::vector<std::string>& trackIDs) {
    if (trackIDs.empty()) return;
    auto& random = *QRandomGenerator::system();
    double hue = random.generateDouble();
    // generateDouble is [0, 1); the closed ranges take their top value through bounded().
    const auto closed = [&](double low, double high) {
        // bounded leaves out its argument, so the draw runs from 0 to 0x7FFFFFFF, and dividing by
        // that top value lets both ends be reached.
        return low + (high - low) * double(random.bounded(std::uint32_t(0x7FFFFFFF) + 1u)) / double(0x7FFFFFFF);
    };
    for (const auto& id : trackIDs) {
        // Steps round the colour wheel so that neighbours differ clearly: from 0.9 the next hues
        // are about 0.518 and 0.136.
        hue = std::fmod(hue + 0.61803398875, 1.0);
        const double saturation = closed(0.5, 0.72);
        const double brightness = closed(0.78, 0.93);
        setTrackColor(id, fromHSB(hue, saturation, brightness));
    }
    if (trackIDs.size() == 1) {
        show(localized("New colour"), Notice::Tone::info);
    } else {
        // The count replaces the mark inside the translated text, so a translation can put the
        // number where its grammar needs it.
        std::string text = localized("New colours for %lld tracks");
        if (const auto mark = text.find("%lld"); mark != std::string::npos)
            text.replace(mark, 4, std::to_string(trackIDs.size()));
        show(text, Notice::Tone::info);
    }
}

void Session::setTrackColor(const std::vector<std::string>& trackIDs, const std::optional<RGBColor>& color) {
    // Copied for the same reason as in duplicateTracks: each colour set may refresh the state.
    const std::vector<std::string> ids = trackIDs;
    for (const auto& id : ids) setTrackColor(id, color);
}

} // namespace quorl::studio
