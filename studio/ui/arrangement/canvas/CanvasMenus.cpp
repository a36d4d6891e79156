// The context menus of the canvas: the ruler, automation lanes, take lanes, clips, track and
// bus lanes and the space below the tracks. Each is built when it opens from what lies under the
// pointer; its items keep the ids they act on. The engine, local clients and undo go on while a
// menu is open, so an item that edits an automation lane reads the lane again when chosen and
// makes only its own change to it.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace quorl::studio {

using namespace canvasdrawing;

namespace {

QString itemTitle(const std::string& words) { return QString::fromStdString(localized(words)); }

// A submenu owned by `parent`; added by the caller once it holds something.
QMenu* submenu(QMenu& parent, const std::string& title) {
    return new QMenu(plainMenuText(QString::fromStdString(title)), &parent);
}

// The lane of `owner` and `parameter` in the session's state as it is now, changed by `change`
// and written under `label`; `change` returns false when there is nothing left to change.
void editLaneNow(Session& session, const std::string& owner, const AutomationParameter& parameter,
                 const std::string& label, const std::function<bool(std::vector<AutomationPoint>&)>& change) {
    // Works on a copy of the points; a lane that doesn't exist yet counts as empty, which lets the
    // first point be added to it. If `change` returns false, nothing is written and no edit
    // appears under the label.
    std::vector<AutomationPoint> points;
    if (const AutomationLane* lane = session.state().automationLane(owner, parameter)) points = lane->points;
    if (!change(points)) return;
    session.automation().setAutomation(owner, parameter, points, label);
}

// Points are identified by their tick and not by their index, since indices shift when others are
// added or removed. A point moved or deleted in the meantime isn't found, and callers compare the
// result with end() before using it.
std::vector<AutomationPoint>::iterator pointAt(std::vector<AutomationPoint>& points, std::int64_t tick) {
    return std::find_if(points.begin(), points.end(), [tick](const AutomationPoint& p) { return p.tick == tick; });
}

// The last part of an automation title ("Synth · Cutoff" reads "Cutoff").
std::string shortTitle(const std::string& title) {
    const std::string separator = " \u00B7 ";
    // Searches from the right, so a title with several parts keeps just the last: "Synth · Osc ·
    // Cutoff" gives "Cutoff". The separator's size in bytes is used, which stays right although
    // the dot takes more than one byte in UTF-8.
    const std::size_t at = title.rfind(separator);
    return at == std::string::npos ? title : title.substr(at + separator.size());
}

} // namespace

void ArrangementCanvas::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    std::unique_ptr<QMenu> menu = menuFor(QPointF(event->pos()));
    if (!menu) return;
    // When a showMenu callback is set, it gets the menu by reference, and the menu is destroyed as
    // soon as this method returns. The callback must not keep a pointer to it.
    if (showMenu) return showMenu(*menu, event->globalPos());
    // Owned by the canvas while it shows, gone once closed.
    QMenu* shown = menu.release();
    // The window flags are passed along because setting a parent without them would turn the popup
    // into an ordinary child widget inside the canvas.
    shown->setParent(this, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

// Builds the menu without showing it and hands ownership to the caller. Regions are tested in the
// same order as in press(), so left and right button agree on what lies under the pointer.
std::unique_ptr<QMenu> ArrangementCanvas::menuFor(QPointF p) {
    // A bend that waits for its timer is written first: the menus read the lanes as bent.
    commitPendingBend();
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    // Items capture this pointer, so the session has to outlive any open menu. Items that need the
    // canvas itself go through the guarded `self` instead.
    Session* s = &session;
    QPointer<ArrangementCanvas> self(this);
    const Modifiers none;

    if (p.y() < rulerHeight) {
        // Without a parent argument the tempo menu belongs to no widget, so the returned pointer
        // can own it.
        for (const TempoFlag& flag : tempoFlags())
            if (flag.rect.adjusted(-3, -3, 3, 3).contains(p)) return std::unique_ptr<QMenu>(tempoMenu(flag.change));
        auto menu = std::make_unique<QMenu>();
        addTempoChangeItem(*menu, p.x(), false);
        addTempoChangeItem(*menu, p.x(), true);
        // The sample is worked out when the menu opens and isn't snapped; scrolling or zooming
        // before the choice doesn't change where the playhead goes.
        ActionMenuItem(*menu, itemTitle("Move Playhead Here"), {}, none,
                       [s, at = sampleAt(p.x())] { s->transport().seek(at); });
        return menu;
    }

    if (const auto lane = layout.automationLane(p)) {
        std::unique_ptr<QMenu> menu = automationMenu(p, lane->owner, lane->rect);
        if (!menu) return nullptr;
        const auto segment = automationSegment(p);
        const AutomationLane* drawn = segment ? laneState.automationLane(segment->owner, segment->parameter) : nullptr;
        // The segment may have been found in previewed points, which can differ from the stored
        // lane, so its index is checked against the stored points. The curve value sits on the
        // left point of a piece, and the item is offered only if that piece is bent.
        if (drawn != nullptr && segment->index >= 0 && static_cast<std::size_t>(segment->index) < drawn->points.size() &&
            drawn->points[static_cast<std::size_t>(segment->index)].curve != 0.0) {
            // The item keeps the tick because the index could point at a different point by the
            // time the item is chosen.
            const std::int64_t tick = drawn->points[static_cast<std::size_t>(segment->index)].tick;
            // Remembered before the new item is appended. The item is then taken out and put back
            // in front of this one, followed by a separator; removeAction() doesn't delete it, so
            // the pointer stays usable.
            QAction* first = menu->actions().value(0);
            QAction* straighten = ActionMenuItem(
                *menu, itemTitle("Straighten Curve"), {}, none,
                [s, owner = segment->owner, parameter = segment->parameter, tick] {
                    editLaneNow(*s, owner, parameter, localized("Automation"), [tick](std::vector<AutomationPoint>& points) {
                        const auto point = pointAt(points, tick);
                        // Looked up again at the time of choice: a point that is gone or already
                        // straight leaves the lane unwritten.
                        if (point == points.end() || point->curve == 0.0) return false;
                        point->curve = 0.0;
                        return true;
                    });
                });
            menu->removeAction(straighten);
            menu->insertAction(first, straighten);
            menu->insertSeparator(first);
        }
        return menu;
    }

    if (const auto take = layout.takeLane(p))
        return takeMenu(laneState.tracks.notes()[static_cast<std::size_t>(take->trackIndex)].id, take->lane);

    auto menu = std::make_unique<QMenu>();
    QMenu& m = *menu;
    if (const auto hit = layout.hitClip(p)) {
        const Clip& c = hit->clip;
        const std::string id = c.id();
        // The menu acts on clips: its Duplicate and Delete must not reach notes of the editor.
        if (session.focus() != EditingFocus::arrangement) session.setFocus(EditingFocus::arrangement);
        // A right click on a clip inside the selection keeps the whole selection, so the items act
        // on all of it. On a clip outside, that clip is selected instead. `selected` is read
        // afterwards and thus reflects the change.
        if (session.selection().clipIDs.count(id) == 0) session.clips().selectClip(id, false);
        const std::vector<Clip> selected = session.clips().selectedClips();
        ActionMenuItem(m, itemTitle("Open in Editor"), {}, none, [s, id] { s->notes().openEditor(id); });
        m.addSeparator();
        // Split, Duplicate, the repeat and fill items and Delete pass no ids and act on the
        // session's state at the moment of choice. Mute, in contrast, works on the ids collected
        // when the menu opened.
        ActionMenuItem(m, itemTitle("Split at Playhead"), QStringLiteral("t"), Modifier::command, [s] { s->splitAtPlayhead(); });
        ActionMenuItem(m, itemTitle("Duplicate"), QStringLiteral("d"), Modifier::command, [s] { s->duplicateSelection(false); });
        QMenu* special = submenu(m, localized("Duplicate Special"));
        ActionMenuItem(*special, itemTitle("Duplicate Linked"), {}, none, [s] { s->duplicateSelection(true); });
        ActionMenuItem(*special, itemTitle("Repeat…"), {}, none, [s] { s->promptRepeat(false); });
        ActionMenuItem(*special, itemTitle("Repeat Linked…"), {}, none, [s] { s->promptRepeat(true); });
        ActionMenuItem(*special, itemTitle("Fill Loop with Copies"), {}, none, [s] { s->clips().fillLoopWithSelection(false); });
        ActionMenuItem(*special, itemTitle("Fill Loop with Linked Copies"), {}, none, [s] { s->clips().fillLoopWithSelection(true); });
        m.addMenu(special);
        if (session.selectionHasLinkedClips())
            ActionMenuItem(m, itemTitle("Make Unique"), {}, none, [s] { s->clips().makeSelectionUnique(); });
        ActionMenuItem(m, itemTitle("Loop Selection"), {}, none, [s] { s->loopSelection(); });
        std::vector<std::string> ids;
        bool anyUnmuted = false;
        for (const Clip& clip : selected) {
            ids.push_back(clip.id());
            // One unmuted clip is enough for the title to read "Mute": with two muted clips and
            // one unmuted it is "Mute", and "Unmute" appears only when all of them are muted.
            anyUnmuted |= clip.audio() != nullptr ? !clip.audio()->muted : !clip.midi()->muted;
        }
        ActionMenuItem(m, itemTitle(anyUnmuted ? "Mute" : "Unmute"), QStringLiteral("m"), none,
                       [s, ids] { s->clips().toggleClipsMuted(ids); });
        // These items concern the clip under the pointer alone, even when several are selected.
        if (const AudioClip* audio = c.audio()) {
            ActionMenuItem(m, itemTitle("Send to Sampler"), {}, none,
                           [s, source = audio->sourceID, range = session.clips().sourceRange(*audio),
                            name = audio->name] { s->devices().sendToSampler(source, range, name); });
            m.addSeparator();
            const auto known = session.clips().knownTempos().find(id);
            // Points into the session's own map, so it is used just while the menu is built. The
            // items copy the tempo or the clip id and don't depend on the entry staying there.
            const ClipTempo* tempo = known != session.clips().knownTempos().end() ? &known->second : nullptr;
            ActionMenuItem(m, itemTitle(tempo ? "Detect Tempo Again" : "Detect Tempo"), {}, none, [s, id, name = audio->name] {
                const std::optional<ClipTempo> found = s->clips().analyzeTempo(id);
                // Without a result no notice is shown.
                if (!found) return;
                // Both limits are exclusive: a confidence of 0.6 reads as a clear pulse, exactly
                // 0.5 as a likely one, and exactly 0.25 as a guess.
                const char* judgement = found->confidence > 0.5    ? "a clear pulse"
                                        : found->confidence > 0.25 ? "a likely pulse"
                                                                   : "a guess";
                s->show(name + ": " + Session::tempoText(found->bpm) + " BPM (" + localized(judgement) + ")",
                        Notice::Tone::info);
            });
            // Three cases exclude each other: a warped clip can be edited or unwarped, one with a
            // known tempo is warped from that tempo, and any other from the project's tempo at the
            // clip's start.
            if (!audio->warp.empty()) {
                ActionMenuItem(m, itemTitle("Edit Warp…"), {}, none, [s, id] { s->notes().openEditor(id); });
                ActionMenuItem(m, itemTitle("Unwarp"), {}, none, [s, id] { s->clips().unwarpClip(id); });
            } else if (tempo) {
                ActionMenuItem(m, itemTitle("Warp from " + Session::tempoText(tempo->bpm) + " BPM to the Project Tempo"), {},
                               none, [s, id, bpm = tempo->bpm] { s->clips().warpClip(id, bpm, true); });
            } else {
                const MusicalClock& clock = session.state().clock;
                // With no detected tempo, the audio is taken to be in the tempo the project has
                // where the clip starts. The value is read now and kept by the item, so a later
                // tempo change doesn't alter it.
                const double at = clock.tempoAtTick(ticksForSamples(clock, audio->start));
                ActionMenuItem(m, itemTitle("Warp (Follow Tempo Changes)"), {}, none,
                               [s, id, at] { s->clips().warpClip(id, at, true); });
            }
            // The title names the tempo if one is known, but the item passes just the clip's id.
            ActionMenuItem(m,
                           itemTitle(tempo ? "Set Project Tempo to " + Session::tempoText(tempo->bpm) + " BPM"
                                      : std::string("Set Project Tempo from Clip")),
                           {}, none, [s, id] { s->clips().useClipTempoForProject(id); });
        }
        m.addSeparator();
        ActionMenuItem(m, itemTitle("Delete"), {}, none, [s] { s->deleteSelection(); });
    } else if (const auto index = layout.trackIndex(p.y())) {
        const Track& track = laneState.tracks.notes()[static_cast<std::size_t>(*index)];
        const std::string id = track.id;
        // Snapped, unlike the playhead item of the ruler menu, and fixed when the menu opens. All
        // items of this lane that need a position start from this one.
        const std::int64_t at = snappedSample(sampleAt(p.x()), false);
        if (track.kind == TrackKind::bus) {
            ActionMenuItem(m, itemTitle("Move Playhead Here"), {}, none, [s, at] { s->transport().seek(at); });
            m.addSeparator();
            ActionMenuItem(m, itemTitle("Delete Bus"), {}, none, [s, id] { s->requestTrackDeletion(std::vector{id}); });
        } else {
            // The start of the bar that holds the position.
            const MusicalClock& clock = session.state().clock;
            std::int64_t start = ticksForSamples(clock, at);
            // Integer division drops the part after the bar line: with 3840 ticks per bar, 5000
            // becomes 3840. The check keeps a bar length of zero from being divided by.
            if (const std::int64_t bar = clock.barTicks(); bar > 0) start = (start / bar) * bar;
            start = std::max<std::int64_t>(start, 0);
            ActionMenuItem(m, itemTitle("New MIDI Clip Here"), {}, none,
                           [s, id, start] { s->notes().createMidiClip(id, start, std::nullopt, true); });
            ActionMenuItem(m, itemTitle("Import Audio Here…"), {}, none, [self, id, at] {
                // The canvas may be gone by the time the item runs, and this one reaches the
                // session through it.
                if (!self) return;
                Session& session = self->session;
                // The import panel is given a track id and no position, so the playhead is set
                // first. The track order is read from the session's current state, as tracks may
                // have been added or removed while the menu was open.
                session.transport().seek(at);
                std::vector<std::string> order;
                for (const Track& t : session.state().tracks.notes()) order.push_back(t.id);
                Selection selection = session.selection();
                selection.selectTrack(id, TrackSelectExtend::no, TrackSelectToggle::no, order);
                if (selection != session.selection()) session.setSelection(std::move(selection));
                session.presentImportPanel(id);
            });
            ActionMenuItem(m, itemTitle("Move Playhead Here"), {}, none, [s, at] { s->transport().seek(at); });
            m.addSeparator();
            ActionMenuItem(m, itemTitle("Duplicate Track"), {}, none, [s, id] { s->tracks().duplicateTrack(id); });
            ActionMenuItem(m, itemTitle("Delete Track"), {}, none, [s, id] { s->requestTrackDeletion(std::vector{id}); });
        }
    } else {
        ActionMenuItem(m, itemTitle("New Audio Track"), {}, none, [s] { s->tracks().addTrack(NewTrack::audio); });
        ActionMenuItem(m, itemTitle("New Instrument Track"), {}, none,
                       [s] { s->tracks().addTrack(NewTrack::instrument); });
        ActionMenuItem(m, itemTitle("New Bus"), {}, none, [s] { s->tracks().addTrack(NewTrack::bus); });
        m.addSeparator();
        // The title reflects the state when the menu opens, while the item toggles whatever state
        // it finds when chosen.
        const bool shown = session.visibleAutomation().count(std::string(masterID)) != 0;
        ActionMenuItem(m, itemTitle(shown ? "Hide Master Automation" : "Show Master Automation"), {}, none,
                       [s] { s->toggleMasterAutomation(); });
    }
    // A right click may have changed the clip selection, which has to be redrawn even if no item
    // is chosen.
    setNeedsDisplay();
    return menu;
}

std::unique_ptr<QMenu> ArrangementCanvas::automationMenu(QPointF at, const std::string& owner, const QRectF& rect) {
    const auto& visible = session.visibleAutomation();
    const auto found = visible.find(owner);
    // An owner without a visible parameter has no lane to act on; menuFor() passes the null on and
    // no menu opens.
    if (found == visible.end()) return nullptr;
    // Copied because the items outlive this call: they go on editing the parameter that was shown
    // when the menu opened, even if the lane switches to another one.
    const AutomationParameter parameter = found->second;
    const ArrangementViewport& viewport = session.arrangementViewport();
    const MusicalClock& clock = laneState.clock;
    std::vector<AutomationPoint> points;
    if (const AutomationLane* lane = laneState.automationLane(owner, parameter)) points = lane->points;
    Session* s = &session;
    const Modifiers none;
    auto menu = std::make_unique<QMenu>();
    QMenu& m = *menu;

    // The centres are in the order of `points`, which is what allows the index of a hit to be used
    // on both.
    const std::vector<QPointF> centres =
        automationCentres(points, rect, parameter, clock, viewport.originSample, viewport.pixelsPerSample());
    if (const auto hit = hitPoint(centres, at)) {
        const AutomationPoint point = points[*hit];
        MenuTitleLine(m, QString::fromStdString(session.automation().automationTitle(parameter) + " " + parameter.label(point.value)));
        ActionMenuItem(m, itemTitle("Reset to " + parameter.label(parameter.defaultValue())), {}, none,
                       [s, owner, parameter, tick = point.tick] {
                           // Capturing by reference is fine for the inner function, since
                           // editLaneNow() calls it before returning and doesn't keep it. The
                           // outer one holds copies, as it runs much later.
                           editLaneNow(*s, owner, parameter, localized("Reset Automation Point"),
                                       [&](std::vector<AutomationPoint>& now) {
                                           const auto p = pointAt(now, tick);
                                           if (p == now.end()) return false;
                                           p->value = parameter.defaultValue();
                                           return true;
                                       });
                       });
        ActionMenuItem(m, itemTitle("Delete Point"), {}, none, [s, owner, parameter, tick = point.tick] {
            editLaneNow(*s, owner, parameter, localized("Delete Automation Point"), [tick](std::vector<AutomationPoint>& now) {
                const auto p = pointAt(now, tick);
                if (p == now.end()) return false;
                now.erase(p);
                return true;
            });
        });
    } else {
        std::int64_t tick = ticksForSamples(clock, sampleAt(at.x()));
        // Snaps to the grid step for the present zoom, so the same click can land on a finer or
        // coarser tick when the view is zoomed.
        tick = Snap::ticks(tick, SnapGrid::of(clock, session.grid(), viewport.pixelsPerSample()).step);
        // The value is the one in effect at the snapped tick and not the height of the pointer. A
        // point added this way sits on the existing curve and can then be dragged. It is read now,
        // so later changes to the lane don't alter it.
        const double value = session.automation().effectiveValue(owner, parameter, samplesForTicks(clock, tick));
        ActionMenuItem(m, itemTitle("Add Point Here"), {}, none, [s, owner, parameter, tick, value] {
            editLaneNow(*s, owner, parameter, localized("Add Automation Point"), [&](std::vector<AutomationPoint>& now) {
                // Any point already at this tick is replaced, which keeps ticks unique; pointAt()
                // would otherwise find just the first of them.
                std::erase_if(now, [tick](const AutomationPoint& p) { return p.tick == tick; });
                now.push_back({tick, value, 0.0});
                // The new point was appended at the end, and the search for curve segments relies
                // on ascending ticks.
                std::stable_sort(now.begin(), now.end(),
                                 [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
                return true;
            });
        });
    }
    m.addSeparator();

    const ProjectState& current = session.state();
    // Adds an item for each parameter except the one already shown, so the list can stay empty. A
    // dot after the title marks parameters whose lane holds points.
    const auto fill = [&](QMenu& list, const std::vector<AutomationParameter>& parameters) {
        for (const AutomationParameter& choice : parameters) {
            if (choice == parameter) continue;
            std::string title = shortTitle(session.automation().automationTitle(choice));
            if (const AutomationLane* lane = current.automationLane(owner, choice); lane != nullptr && !lane->points.empty())
                title += "  \u2022";
            ActionMenuItem(list, QString::fromStdString(title), {}, none, [s, owner, choice] {
                // The map is read again when the item is chosen and one entry is changed, so lanes
                // that were shown or hidden for other owners meanwhile are kept. Each owner has
                // one entry, so the new parameter takes the place of the current one.
                auto next = s->visibleAutomation();
                next[owner] = choice;
                s->setVisibleAutomation(std::move(next));
            });
        }
    };
    for (const Automation::AutomationMenuGroup& group : session.automation().automationMenu(owner)) {
        QMenu* groupMenu = submenu(m, group.title == "Track" ? localized("Show") : localized("Show ") + group.title);
        // A single section with the group's own title would be a submenu holding one submenu of
        // the same name, so its parameters go straight into the group.
        if (group.sections.size() == 1 && group.sections.front().title == group.title) {
            fill(*groupMenu, group.sections.front().parameters);
        } else {
            for (const Automation::AutomationSection& section : group.sections) {
                QMenu* sectionMenu = submenu(*groupMenu, section.title);
                fill(*sectionMenu, section.parameters);
                // fill() may have skipped the sole parameter. An empty submenu is deleted here
                // because `groupMenu` already owns it as a child and would otherwise carry it
                // along unseen until it closes.
                if (sectionMenu->actions().isEmpty())
                    delete sectionMenu;
                else
                    groupMenu->addMenu(sectionMenu);
            }
        }
        // Checked after the sections are done, since a group whose sections all turned out empty
        // has no items either.
        if (groupMenu->actions().isEmpty())
            delete groupMenu;
        else
            m.addMenu(groupMenu);
    }

    // Writes an empty list without reading the lane again: everything goes, including points added
    // while the menu was open.
    QAction* clear = ActionMenuItem(m, itemTitle("Clear " + session.automation().automationTitle(parameter) + " Automation"), {}, none,
                                    [s, owner, parameter] { s->automation().setAutomation(owner, parameter, {}, localized("Clear Automation")); });
    // Depends on the points found when the menu was built, so it isn't updated if the lane gains
    // or loses points while the menu is open.
    clear->setEnabled(!points.empty());
    ActionMenuItem(m, itemTitle("Hide Lane"), {}, none, [s, owner] {
        auto next = s->visibleAutomation();
        // Takes the owner out of the visible lanes and leaves its points alone, so the automation
        // itself isn't changed.
        next.erase(owner);
        s->setVisibleAutomation(std::move(next));
    });
    setNeedsDisplay();
    return menu;
}

// The items copy the track id and lane number. Both identify the take at the time the menu opens
// and are passed on as they are when an item is chosen.
std::unique_ptr<QMenu> ArrangementCanvas::takeMenu(const std::string& trackID, int lane) {
    Session* s = &session;
    const Modifiers none;
    auto menu = std::make_unique<QMenu>();
    QMenu& m = *menu;
    ActionMenuItem(m, itemTitle("Use Whole Take"), {}, none, [s, trackID, lane] {
        // From zero to the largest sample value covers the take whatever its length, so its end
        // needn't be looked up.
        s->clips().compTake(trackID, lane, 0, std::numeric_limits<std::int64_t>::max(), localized("Use Take"));
    });
    ActionMenuItem(m, itemTitle("Delete Take"), {}, none,
                   [s, trackID, lane] { s->clips().deleteTakeLane(trackID, lane); });
    m.addSeparator();
    ActionMenuItem(m, itemTitle("Flatten Takes"), {}, none,
                   [s, trackID] { s->transport().flattenTakes(trackID, true); });
    ActionMenuItem(m, itemTitle("Hide Takes"), {}, none, [s, trackID] {
        // Reads the set again at the time of choice and removes this track alone, so that takes
        // shown or hidden on other tracks in the meantime stay as they are.
        auto next = s->visibleTakes();
        next.erase(trackID);
        s->setVisibleTakes(std::move(next));
    });
    return menu;
}

} // namespace quorl::studio
