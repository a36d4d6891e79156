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
    auto* pads = window.findChild<TrackpadPadsHUD*>(QString(), Qt::FindDirectChildrenOnly);
    auto* typing = window.findChild<MusicalTypingHUD*>(QString(), Qt::FindDirectChildrenOnly);
    int lifted = placeOne(pads, window, bottom);
    lifted += placeOne(typing, window, bottom);
    // The typing card's shadow room reaches over the pads card's upper row: with the pads card
    // on top, a pad's light and a key's light each repaint their own cell alone.
    for (QWidget* card : {static_cast<QWidget*>(typing), static_cast<QWidget*>(pads)})
        if (card != nullptr && !card->isHidden()) card->raise();
    // The capture panel stays above everything the window shows that takes the pointer.
    // The panel is a direct child of the studio window: searching the whole tree would cost
    // more than the rest of a relayout.
    if (auto* panel = window.window()->findChild<PadPanel*>(QString(), Qt::FindDirectChildrenOnly)) panel->keepOnTop();
    return lifted;
}

} // namespace quorl::studio::PerformanceOverlays
