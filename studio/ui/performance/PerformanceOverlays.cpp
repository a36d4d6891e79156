#include "studio/ui/performance/PerformanceOverlays.h"

#include "studio/ui/performance/MusicalTypingHUD.h"
#include "studio/ui/performance/TrackpadPadCapture.h"
#include "studio/ui/performance/TrackpadPadsHUD.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quorl::studio::PerformanceOverlays {

namespace {

constexpr int spacing = 8;

// A card coming or going takes the part of its slot it is shown by, so what stands above it
// glides with it; the card itself travels between its place and the window's bottom edge.
template <typename HUD> int placeOne(HUD* hud, const QWidget& window, int& bottom) {
    if (hud == nullptr || hud->isHidden()) return 0;
    const int card = hud->height() - HUD::shadowTop - HUD::shadowBottom;
    const QPoint rest((window.width() - hud->width()) / 2, bottom - card - HUD::shadowTop);
    hud->motion().place(rest, std::max(0, window.height() - rest.y()));
    hud->raise();
    const int slot = int(std::lround((card + spacing) * hud->motion().shown()));
    bottom -= slot;
    return slot;
}

} // namespace

void install(QWidget& window, Session& session, std::function<void()> relayout) {
    auto* typing = new MusicalTypingHUD(session, &window);
    auto* pads = new TrackpadPadsHUD(session, &window);
    QObject::connect(typing, &MusicalTypingHUD::placementChanged, &window, relayout);
    QObject::connect(pads, &TrackpadPadsHUD::placementChanged, &window, relayout);
}

int place(QWidget& window, int padding) {
    int bottom = window.height() - padding;
    int lifted = placeOne(window.findChild<TrackpadPadsHUD*>(QString(), Qt::FindDirectChildrenOnly), window, bottom);
    lifted += placeOne(window.findChild<MusicalTypingHUD*>(QString(), Qt::FindDirectChildrenOnly), window, bottom);
    // The capture panel stays above everything the window shows that takes the pointer.
    if (auto* panel = window.window()->findChild<PadPanel*>()) panel->keepOnTop();
    return lifted;
}

} // namespace quorl::studio::PerformanceOverlays
