#pragma once

#include <QGuiApplication>
#include <QWheelEvent>

#include <utility>

namespace quorl::studio {

// What a wheel event says, read the same way by every view that scrolls, zooms or bends
// with it. A touchpad reports pixels (precise); a mouse wheel reports notches, one notch
// being a delta of 120, and each notch counts as one line.
struct WheelInput {
    double dx = 0.0;
    double dy = 0.0;
    bool precise = false;

    // Qt's X11 platform swaps a wheel's axes while Alt is held; Alt means zoom to us, so the
    // wheel's own axes are put back there.
    static bool platformSwapsAltAxes() {
        return QGuiApplication::platformName() == QLatin1String("xcb");
    }

    static WheelInput of(const QWheelEvent& event, bool altSwapsAxes = platformSwapsAltAxes()) noexcept {
        const bool precise = !event.pixelDelta().isNull();
        const QPointF raw = precise ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / 120.0;
        WheelInput input{raw.x(), raw.y(), precise};
        if (altSwapsAxes && event.modifiers().testFlag(Qt::AltModifier)) std::swap(input.dx, input.dy);
        return input;
    }
};

// The phases of a touchpad gesture and of the momentum after it, apart. Qt reports momentum
// as a phase of its own and ends it with the same end as a gesture, so the reader keeps
// whether momentum is running.
struct WheelPhases {
    enum class Phase { none, began, changed, ended };
    Phase phase = Phase::none;
    Phase momentum = Phase::none;

    static WheelPhases of(Qt::ScrollPhase qtPhase, bool& inMomentum) noexcept {
        switch (qtPhase) {
        case Qt::ScrollBegin:
            inMomentum = false;
            return {Phase::began, Phase::none};
        case Qt::ScrollUpdate:
            return {Phase::changed, Phase::none};
        case Qt::ScrollMomentum: {
            const Phase momentum = inMomentum ? Phase::changed : Phase::began;
            inMomentum = true;
            return {Phase::none, momentum};
        }
        case Qt::ScrollEnd:
            if (inMomentum) {
                inMomentum = false;
                return {Phase::none, Phase::ended};
            }
            return {Phase::ended, Phase::none};
        case Qt::NoScrollPhase:
            break;
        }
        return {};
    }
};

} // namespace quorl::studio
