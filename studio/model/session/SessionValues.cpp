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

} // namespace quorl::studio
