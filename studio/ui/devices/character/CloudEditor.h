#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <string>
#include <vector>

#include "studio/ui/devices/notefx/LivePictureEditor.h"

class QPainter;

namespace quorl::studio {

// The grains that are playing, placed by how far back they read (now at the right, 2.5 s ago at
// the left) and by their stereo position, and "FROZEN" while the memory holds still. The device
// publishes 96 × [position 0..1 or -1 idle, progress 0..1, stereo -1..1], then the freeze flag.
struct CloudDrawing {
    static constexpr std::size_t grains = 96;
    static constexpr std::size_t count = 3 * grains + 1;

    struct GridLine {
        QRectF line;
        QString label;
        QPointF labelAt;
    };
    struct Grain {
        QPointF centre;
        double diameter = 6;
        double opacity = 0.15;
    };
    struct Picture {
        std::vector<GridLine> grid; // from 2.5 s ago to now
        bool frozen = false;
        QPointF frozenAt;
        std::vector<Grain> grains;
    };
    // 96 idle slots and not frozen: the picture before the device has said anything.
    static const std::vector<float>& idle();
    static Picture geometry(const std::vector<float>& values, const QRectF& bounds);
    static void draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                     const QRectF& bounds);
};

class CloudEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    CloudEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;
};

} // namespace quorl::studio
