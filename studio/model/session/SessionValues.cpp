#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/documents/RecentProjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace quorl::studio {

std::string Session::displayName() const {
    if (documentURL_) return std::filesystem::path(*documentURL_).stem().string();
    if (recoveredName_) return *recoveredName_;
    return localized("Untitled");
}

void Session::selectAllClips() {
    Selection next = selection_;
    next.clipIDs.clear();
    for (const auto& clip : state_.allClips()) next.clipIDs.insert(clip.id());
    setSelection(std::move(next));
}

void Session::setTrackColor(const std::string& trackID, const std::optional<RGBColor>& color) {
    auto colors = trackColors_;
    if (!color || !std::isfinite(color->red) || !std::isfinite(color->green) || !std::isfinite(color->blue)) {
        colors.erase(trackID);
    } else {
        // Components beyond the sRGB range are held at its edge, so the text stays six digits.
        const auto byte = [](double component) { return long(std::clamp(std::lround(component * 255.0), 0L, 255L)); };
        char text[8];
        std::snprintf(text, sizeof text, "#%06lX", byte(color->red) * 65536 + byte(color->green) * 256 + byte(color->blue));
        colors[trackID] = text;
    }
    setTrackColors(std::move(colors));
}

void Session::markRecovered(const std::string& name, const std::string& package) {
    // Unsaved before anyone hears of it: the views that follow the document's name read the
    // edited mark as they are told of the change.
    recoveredPackage = package;
    savedMarker = SavedMarker{};
    savedMarker.count = -1;
    setDocumentURL(std::nullopt);
    setRecoveredName(name);
    RecentProjects::remove(services_.preferences, package);
    reloadRecentProjects();
}

void Session::setRemoteGesture(const std::string& key, std::optional<double> value) {
    remoteGestureBox(key).setValue(value);
}

void Session::setTempoAtPlayhead(double bpm) {
    const bool previewing = tempoPreviewing;
    const std::uint64_t revision = state_.revision;
    tempoPreviewing = false;
    if (std::isfinite(bpm)) {
        const MusicalClock& clock = state_.clock;
        const std::int64_t tick = clock.ticksForSamples(transport_.position());
        const double tempo = std::clamp(std::round(bpm * 100.0) / 100.0, 20.0, 400.0);
        auto changes = clock.tempoChanges();
        auto inForce = std::find_if(changes.rbegin(), changes.rend(), [&](const TempoChange& c) { return c.tick <= tick; });
        if (inForce != changes.rend()) {
            inForce->tempo = tempo;
            setTempoChanges(changes, localized("Tempo"));
        } else if (tempo != clock.tempo()) {
            commit(localized("Tempo"), "ui", [&](std::uint64_t base) { return engine_->setTempo(tempo, base); });
        }
    }
    const bool ended = previewing && state_.revision == revision;
    if (ended) engine_->previewTempo(std::nullopt);
    if (transport_.displayMap) {
        transport_.displayMap.reset();
        if (ended && transport_.isPlaying()) transport_.retime(transport_.livePosition);
    }
}

} // namespace quorl::studio
