// The editors' controller lanes.

#include "studio/model/notes/Notes.h"

#include "studio/model/document/Document.h"

#include <algorithm>

namespace quorl::studio {

// The lane comes back as a copy, so a caller can hold or change it without touching the document;
// an unknown controller number reads as an empty lane.
std::vector<ControllerPoint> Notes::editorControllerPoints(int controller) const {
    const auto clip = editorClip();
    if (!clip) return {};
    const MidiSource* source = document_.state().midiSource(clip->sourceID);
    if (source == nullptr) return {};
    const auto lane = source->controllers.find(controller);
    return lane == source->controllers.end() ? std::vector<ControllerPoint>{} : lane->second;
}

bool Notes::setEditorController(int controller, std::vector<ControllerPoint> points, const std::string& label) {
    const auto clip = editorClip();
    if (!clip) return false;
    // A stable sort leaves points that share a tick in the order the caller gave them. `points`
    // was taken by value, so the caller's own list keeps its order.
    std::stable_sort(points.begin(), points.end(),
                     [](const ControllerPoint& a, const ControllerPoint& b) { return a.tick < b.tick; });
    const std::string sourceID = clip->sourceID;
    return document_.commit(label, "ui", [&](std::uint64_t base) {
        return document_.engine().setMidiController(sourceID, controller, points, base);
    });
}

} // namespace quorl::studio
