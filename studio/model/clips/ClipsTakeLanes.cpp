/*
 * Shows, deletes and comps the take lanes of a track. Visibility is kept in the document as a set
 * of track IDs and changes without a commit, while deleting and comping are commits to the engine.
 * Deleting gathers the lane's takes first, then asks the user, then commits.
 */
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"

#include "studio/model/text/Localized.h"

#include <algorithm>

namespace quorl::studio {

namespace {

// Replaces the first mark only; text without one comes back unchanged.
std::string withNumber(std::string text, long long number) {
    if (const auto mark = text.find("%lld"); mark != std::string::npos) text.replace(mark, 4, std::to_string(number));
    return text;
}

} // namespace

void Clips::toggleTakes(const std::string& trackID) {
    auto visible = document_.visibleTakes();
    if (!visible.erase(trackID)) visible.insert(trackID);
    document_.setVisibleTakes(std::move(visible));
}

void Clips::deleteTakeLane(const std::string& track, int lane) {
    const std::string trackID = track; // outlives the refresh
    std::vector<std::string> takeIDs;
    // Only IDs are kept, so nothing refers into the state across the dialog and the commit.
    for (const auto& take : document_.state().takesOn(trackID, lane)) takeIDs.push_back(take.id());
    if (takeIDs.empty()) return;
    // The user counts the lanes that are there, not the engine's lane numbers.
    const auto lanes = document_.state().takeLanes(trackID);
    // With lanes 2, 5 and 7, lane 5 is announced as take 2.
    const auto at = std::find(lanes.begin(), lanes.end(), lane);
    const long long number = at == lanes.end() ? 1 : (at - lanes.begin()) + 1;
    if (!document_.confirmDeletion(withNumber(localized("Delete take %lld?"), number),
                                  localized("Parts of it that play stay. You can undo this."), localized("Delete")))
        return;
    if (!document_.commit(localized("Delete Take"), "ui",
                         [&](std::uint64_t base) { return document_.engine().removeClips(takeIDs, base); }))
        return;
    document_.show(withNumber(localized("Deleted take %lld"), number), Notice::Tone::info, true);
}

bool Clips::compTake(const std::string& trackID, int lane, std::int64_t start, std::int64_t end,
                     const std::string& label) {
    return document_.commit(label, "ui",
                           [&](std::uint64_t base) {
                               return document_.engine().compTake(trackID, lane, start, end, base);
                           });
}

} // namespace quorl::studio
