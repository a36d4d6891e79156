/*
 * Builds the context menu for the ring under the pointer and carries out its commands. A command
 * gathers the notes of one pitch from the focused clip and hands the change to writeNotes as a
 * single named edit. Where no note changes, it adjusts the lists of note-less lanes and calls
 * rebuild itself, since the view would otherwise not show the change.
 */
#include "studio/ui/orbit/OrbitCanvas.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include "studio/model/values/Grid.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

namespace quorl::studio {

namespace orbitmenu {

std::string freshNoteID() {
    return "note-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

QString pitchTitle(int pitch) { return QString::fromStdString(Pitch::name(pitch)); }

} // namespace orbitmenu

using namespace orbitmenu;

// Kept at 1 or more because callers divide the cycle by it.
std::int64_t OrbitCanvas::spokeStep() const { return std::max<std::int64_t>(step().value_or(240), 1); }

// Returns null without a focus; otherwise the caller has to show the menu, which deletes itself on
// closing. Away from any ring it offers Add Ring alone.
QMenu* OrbitCanvas::buildRingMenu(QPointF at) {
    if (!focus) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<OrbitCanvas> self(this);
    // Every item looks the canvas up again when chosen: the menu may outlive a rebuild.
    const auto run = [self](auto work) {
        return [self, work] {
            if (self) work(*self);
        };
    };
    // Only the distance from the centre picks the ring; the angle plays no part.
    const double r = std::hypot(at.x() - geometry.center.x(), at.y() - geometry.center.y());
    if (const auto j = lane(r)) {
        const int p = lanes[std::size_t(*j)];
        const bool hasNotes = std::any_of(focus->notes.begin(), focus->notes.end(), [&](const MidiNote& n) { return n.pitch == p; });
        const auto isLane = [&](int q) { return std::find(lanes.begin(), lanes.end(), q) != lanes.end(); };
        MenuTitleLine(*menu, QStringLiteral("Ring ") + pitchTitle(p));
        QMenu* spread = menu->addMenu(QStringLiteral("Spread Hits Evenly"));
        // Whole steps in the cycle, at least one. A cycle of 1920 with steps of 240 offers 1 of 8
        // up to 8 of 8; longer cycles stop at 16 hits.
        const std::int64_t a = std::max<std::int64_t>(focus->cycle / spokeStep(), 1);
        for (std::int64_t k = 1; k <= std::min<std::int64_t>(a, 16); ++k)
            ActionMenuItem(*spread, QStringLiteral("%1 of %2").arg(k).arg(a), QString(), {},
                           run([p, k](OrbitCanvas& c) { c.fill(p, int(k)); }));
        // Disabled when the target pitch leaves 0 to 127 or already has a lane, so that two rings
        // do not merge.
        ActionMenuItem(*menu, QStringLiteral("Move Ring Up an Octave"), QString(), {},
                       run([p](OrbitCanvas& c) { c.shiftRing(p, 12); }))
            ->setEnabled(p + 12 <= 127 && !isLane(p + 12));
        ActionMenuItem(*menu, QStringLiteral("Move Ring Down an Octave"), QString(), {},
                       run([p](OrbitCanvas& c) { c.shiftRing(p, -12); }))
            ->setEnabled(p - 12 >= 0 && !isLane(p - 12));
        ActionMenuItem(*menu, QStringLiteral("Spin One Step Earlier"), QString(), {}, run([p](OrbitCanvas& c) { c.spin(p, -1); }));
        ActionMenuItem(*menu, QStringLiteral("Spin One Step Later"), QString(), {}, run([p](OrbitCanvas& c) { c.spin(p, 1); }));
        ActionMenuItem(*menu, QStringLiteral("Clear Ring"), QString(), {}, run([p](OrbitCanvas& c) { c.clear(p); }))
            ->setEnabled(hasNotes);
        // An empty ring that is there only for a held key is not in extraLanes, so it gets no such
        // item.
        if (!hasNotes && std::find(extraLanes.begin(), extraLanes.end(), p) != extraLanes.end())
            ActionMenuItem(*menu, QStringLiteral("Remove Ring"), QString(), {}, run([p](OrbitCanvas& c) {
                               std::erase(c.extraLanes, p);
                               c.rebuild();
                           }));
        menu->addSeparator();
    }
    QMenu* add = menu->addMenu(QStringLiteral("Add Ring"));
    // Expects lanes in ascending pitch. With no lanes the choice is 60 to 71; with a top of 120 it
    // is 121 to 127.
    const int top = lanes.empty() ? 59 : lanes.back();
    for (int q = top + 1; q <= std::min(top + 12, 127); ++q)
        ActionMenuItem(*add, pitchTitle(q), QString(), {}, run([q](OrbitCanvas& c) { c.addLane(q); }));
    if (!lanes.empty() && lanes.front() > 0) {
        add->addSeparator();
        for (int q = std::max(lanes.front() - 12, 0); q <= lanes.front() - 1; ++q)
            ActionMenuItem(*add, pitchTitle(q), QString(), {}, run([q](OrbitCanvas& c) { c.addLane(q); }));
    }
    return menu;
}

// Rebuilding first makes the hit test use current lanes and geometry.
void OrbitCanvas::contextMenuEvent(QContextMenuEvent* event) {
    flushRebuild();
    if (QMenu* menu = buildRingMenu(event->pos())) menu->popup(event->globalPos());
    event->accept();
}

void OrbitCanvas::fill(int pitch, int hits) {
    if (!focus) return;
    const std::int64_t a = std::max<std::int64_t>(focus->cycle / spokeStep(), 1);
    // Divided again rather than taken from the step, so the hits fill the cycle: 1000 ticks at a
    // step of 240 make 4 steps of 250.
    const std::int64_t L = focus->cycle / a;
    std::vector<std::string> removals;
    for (const MidiNote& n : focus->notes)
        if (n.pitch == pitch) removals.push_back(n.id);
    std::vector<NoteWrite> upserts;
    const std::vector<bool> on = Orbits::evenly(hits, int(a));
    for (std::size_t i = 0; i < on.size(); ++i)
        if (on[i])
            upserts.push_back({freshNoteID(), pitch, int(session.notes().noteVelocity()), focus->offset + std::int64_t(i) * L, L, std::nullopt});
    writeNotes("Spread Hits Evenly", upserts, removals);
}

// Works for empty rings too, because the lane lists are moved along with the notes. The notes keep
// their ids, so they are changed in place. Whether the target already has a lane is not checked
// here; the menu item does that.
void OrbitCanvas::shiftRing(int pitch, int by) {
    if (!focus) return;
    const int q = pitch + by;
    if (q < 0 || q > 127) return;
    std::replace(extraLanes.begin(), extraLanes.end(), pitch, q);
    if (liveLanes.erase(pitch) > 0) liveLanes.insert(q);
    std::vector<NoteWrite> upserts;
    for (const MidiNote& n : focus->notes)
        if (n.pitch == pitch) upserts.push_back({n.id, q, n.velocity, n.start, n.length, std::nullopt});
    if (upserts.empty()) {
        rebuild();
        return;
    }
    writeNotes(by > 0 ? "Move Ring Up an Octave" : "Move Ring Down an Octave", upserts, {});
}

void OrbitCanvas::spin(int pitch, int steps) {
    if (!focus) return;
    // Without a grid step, the cycle is split into equal parts near 240: 1000 ticks give 4 parts
    // of 250. Negative steps turn the ring earlier.
    const std::int64_t s = step().value_or(focus->cycle / std::max<std::int64_t>(focus->cycle / 240, 1));
    std::vector<MidiNote> ring;
    for (const MidiNote& n : focus->notes)
        if (n.pitch == pitch) ring.push_back(n);
    if (ring.empty()) return;
    writeNotes("Spin Ring", Orbits::rotated(ring, s * steps, *focus), {});
}

void OrbitCanvas::clear(int pitch) {
    if (!focus) return;
    std::vector<std::string> removals;
    for (const MidiNote& n : focus->notes)
        if (n.pitch == pitch) removals.push_back(n.id);
    // Keeps the ring on screen as an empty lane once its notes are gone.
    if (std::find(extraLanes.begin(), extraLanes.end(), pitch) == extraLanes.end()) extraLanes.push_back(pitch);
    if (!writeNotes("Clear Ring", {}, removals)) rebuild();
}

void OrbitCanvas::addLane(int pitch) {
    if (std::find(lanes.begin(), lanes.end(), pitch) != lanes.end()) return;
    extraLanes.push_back(pitch);
    rebuild();
}

} // namespace quorl::studio
