#include "studio/ui/mixer/RoutingMenuItems.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

#include <QMenu>

namespace quorl::studio {

namespace {

bool groupsSelection(const Session& session, const std::string& trackID) {
    const auto& ids = session.selection().trackIDs;
    return ids.size() > 1 && ids.count(trackID) != 0;
}

} // namespace

void RoutingMenuItems(QMenu& menu, Session& session, const Track& track) {
    menu.addMenu(new QMenu(QString::fromStdString(localized("Output")), &menu));
    menu.addMenu(new QMenu(QString::fromStdString(localized("Add Send")), &menu));
    const std::string id = track.id;
    Session* s = &session;
    ActionMenuItem(menu,
                   QString::fromStdString(localized(groupsSelection(session, id) ? "Group Selected Tracks into Bus"
                                                                                  : "Group into Bus")),
                   {}, Modifiers(), [s, id] {
                       if (groupsSelection(*s, id))
                           s->groupSelectedTracks();
                       else
                           s->groupIntoBus(std::vector{id}, std::nullopt);
                   });
}

} // namespace quorl::studio
