/*
 * Turns header gestures into Session calls: height drags, drops, header clicks and colour picks.
 * The only state kept here is one placement hook, which add consults after its own refusals have
 * passed. Selection and colours are read from the session and written back through it, and a
 * refused drop is explained with a session notice.
 */
#include "studio/ui/headers/HeaderStandins.h"

#include <QColorDialog>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "studio/model/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/ArrangementLayout.h"

namespace quorl::studio::HeaderStandins {

void resizeTrack(Session& session, const std::string& trackID, double by, ResizeHandle::Phase phase,
                 ResizeScope scope) {
    // Any phase other than began or changed is passed on as ended.
    const auto sessionPhase = phase == ResizeHandle::Phase::began     ? Session::ResizePhase::began
                              : phase == ResizeHandle::Phase::changed ? Session::ResizePhase::changed
                                                                      : Session::ResizePhase::ended;
    session.resizeTrack(trackID, by, sessionPhase,
                        scope == ResizeScope::allTracks ? Session::ResizeScope::allTracks
                                                        : Session::ResizeScope::oneTrack);
}

Placement& placement() {
    // One hook for the whole program, built empty on first use; callers set it by assigning
    // through the returned reference.
    static Placement hook;
    return hook;
}

bool add(Session& session, const DeviceDrag::Payload& payload, const std::optional<std::string>& trackID) {
    const auto* component = std::get_if<PluginComponent>(&payload);
    // A payload that holds no PluginComponent counts as an instrument. So component is non-null
    // wherever instrument is false, which the notice using component->name relies on.
    const bool instrument =
        component == nullptr || component->role == PluginRole::instrument;
    const bool noteEffect = component != nullptr && component->role == PluginRole::noteEffect;
    if (trackID) {
        const Track* track = session.state().track(*trackID);
        const bool bus = track != nullptr && track->kind == TrackKind::bus;
        if (instrument && (*trackID == "@master" || bus)) {
            session.show(localized("Instruments go on a track, not a bus or the master. Drop it below the tracks for "
                                   "a new one."),
                         Notice::Tone::info);
            return false;
        }
        if (noteEffect && *trackID == "@master") {
            session.show(localized("Note effects go on a track that plays notes."), Notice::Tone::info);
            return false;
        }
    } else if (!instrument) {
        session.show(component->name + localized(" goes on a track: drop it on a track's header or mixer strip."),
                     Notice::Tone::info);
        return false;
    }
    // Calling an empty std::function throws, so an unset hook reports false instead.
    const Placement& place = placement();
    return place ? place(session, payload, trackID) : false;
}

void selectTrack(Session& session, const std::string& trackID, bool extending, bool toggling) {
    // Track IDs in the session's order, which a range needs to tell what lies between its two
    // ends.
    std::vector<std::string> order;
    order.reserve(session.state().tracks.notes().size());
    for (const Track& track : session.state().tracks.notes()) order.push_back(track.id);
    Selection selection = session.selection();
    selection.selectTrack(trackID, extending ? TrackSelectExtend::yes : TrackSelectExtend::no,
                          toggling ? TrackSelectToggle::yes : TrackSelectToggle::no, order);
    session.setSelection(std::move(selection));
}

void chooseColor(Session& session, const std::vector<std::string>& trackIDs, QWidget* anchor,
                 std::function<void()> closed) {
    const RGBColor now = trackIDs.empty() ? RGBColor{} : session.trackColor(trackIDs.front());
    auto* dialog = new QColorDialog(QColor::fromRgbF(float(now.red), float(now.green), float(now.blue)), anchor);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the session may be gone by the time a colour is picked; the track
    // IDs are captured by value because the caller's list may be gone too.
    QPointer<Session> guard(&session);
    QObject::connect(dialog, &QColorDialog::colorSelected, dialog, [guard, trackIDs](const QColor& color) {
        if (guard) guard->setTrackColor(trackIDs, RGBColor{color.redF(), color.greenF(), color.blueF(), 1.0});
    });
    // WA_DeleteOnClose destroys the dialog after a pick and after a cancel, so closed runs in both
    // cases, whereas colorSelected fires only for a pick.
    QObject::connect(dialog, &QObject::destroyed, [closed = std::move(closed)] {
        if (closed) closed();
    });
    dialog->open();
}

} // namespace quorl::studio::HeaderStandins
