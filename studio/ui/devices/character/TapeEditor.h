#pragma once

#include <QLineF>
#include <QPointF>
#include <QRectF>

#include <array>
#include <string>
#include <vector>

#include "studio/ui/devices/notefx/LivePictureEditor.h"

class QPainter;

namespace quorl::studio {

// The tape machine picture: two reels turning with the tape speed and the device's wow, the
// tape over the head, and needle meters of the input and output peaks. The device publishes
// [input peak dB, output peak dB, speed step, wow phase 0..1].
struct TapeDrawing {
    static constexpr std::size_t count = 4;

    struct Reel {
        QPointF centre;
        double radius = 0;
        double pack = 0; // the tape wound on it
        std::array<QPointF, 3> spokeEnds;
    };
    struct Meter {
        QRectF body;
        QPointF pivot;
        double length = 0;
        std::vector<QLineF> ticks;    // from -20 to +3 on the scale
        std::vector<bool> hot;        // ticks above 0
        QLineF needle;
        double angle = 0;             // degrees, 0 straight up
        QPointF labelAt;
    };
    struct Picture {
        bool drawn = false;
        std::array<Reel, 2> reels;    // supply, take-up
        QPointF tapeStart, tapeLow, tapeEnd;
        std::array<QPointF, 4> tapeControls;
        QRectF head;
        std::array<Meter, 2> meters;  // in, out
    };
    // Degrees of a needle for a level in dBFS: -18 dBFS reads 0 on the scale.
    static double needleAngle(double dBFS);
    // The reels' angle in radians at `seconds` for the speed step and wow phase.
    static double reelAngle(double speedStep, double wowPhase, double seconds);
    static Picture geometry(const std::vector<float>& values, const QRectF& bounds, double seconds);
    static void draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                     const QRectF& bounds, double seconds);
};

class TapeEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    TapeEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;
};

} // namespace quorl::studio
