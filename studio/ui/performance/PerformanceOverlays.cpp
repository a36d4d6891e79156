#include "studio/ui/performance/PerformanceOverlays.h"

#include "studio/ui/performance/MusicalTypingHUD.h"
#include "studio/ui/performance/TrackpadPadCapture.h"
#include "studio/ui/performance/TrackpadPadsHUD.h"

#include <QPointer>

namespace quorl::studio::PerformanceOverlays {

namespace {

constexpr int spacing = 8;

template <typename HUD> int placeOne(HUD* hud, int width, int& bottom) {
    if (hud == nullptr || hud->isHidden()) return 0;
    const int card = hud->height() - HUD::shadowTop - HUD::shadowBottom;
    hud->move((width - hud->width()) / 2, bottom - card - HUD::shadowTop);
    hud->raise();
    bottom -= card + spacing;
    return card + spacing;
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
    int lifted = placeOne(window.findChild<TrackpadPadsHUD*>(QString(), Qt::FindDirectChildrenOnly), window.width(), bottom);
    lifted += placeOne(window.findChild<MusicalTypingHUD*>(QString(), Qt::FindDirectChildrenOnly), window.width(), bottom);
    // The capture panel stays above everything the window shows.
    if (auto* panel = window.window()->findChild<PadPanel*>()) panel->raise();
    return lifted;
}

} // namespace quorl::studio::PerformanceOverlays
