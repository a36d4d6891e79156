#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <string>
#include <vector>

#include "studio/ui/devices/notefx/LivePictureEditor.h"

class QPainter;

namespace quorl::studio {

class StockLiveView;

// The live picture of the sequence the arpeggiator plays: one bar per step, its height
// following the step's pitch, the sounding step in the accent. The device publishes
// [step count, sounding step or -1, the steps' notes in playing order].
struct ArpSteps {
    static constexpr std::size_t capacity = 258;

    struct Bar {
        QRectF rect;
        int pitch = 60;
        bool current = false;
        bool named = false; // wide enough to carry its note name
    };
    struct Picture {
        bool empty = true;     // no steps: the hint alone
        QPointF hintAt;        // the hint's top-left corner
        std::vector<Bar> bars; // in playing order
    };
    // Where everything goes (pure; design points, y down).
    static Picture geometry(const std::vector<float>& values, const QRectF& bounds);
    static void draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                     const QRectF& bounds);
    // The live view over the arpeggiator `processorID`, starting from no steps.
    static StockLiveView* make(Session& session, const std::string& processorID);

    static QString hint();
};

// The built-in arpeggiator's editor: the steps, the pattern and step length, range, feel and keys.
class ArpEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    ArpEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;

    // The pattern names by the plain value of "mode", and the step lengths by that of "rate".
    static const std::vector<QString>& modes();
    static const std::vector<QString>& rates();
};

} // namespace quorl::studio
