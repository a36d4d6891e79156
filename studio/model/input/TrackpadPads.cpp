#include "studio/model/input/TrackpadPads.h"

#include "studio/model/session/Session.h"

namespace quorl::studio {

TrackpadPads& TrackpadPads::of(Session& session) {
    static const QString name = QStringLiteral("quorlTrackpadPads");
    if (auto* pads = session.findChild<TrackpadPads*>(name, Qt::FindDirectChildrenOnly)) return *pads;
    auto* pads = new TrackpadPads(&session);
    pads->setObjectName(name);
    return *pads;
}

} // namespace quorl::studio
