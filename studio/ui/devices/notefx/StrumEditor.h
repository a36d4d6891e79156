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

// The live picture of the last strum: a string per note (lowest at the bottom), a dot where
// its note started, a line joining the dots in time order and a caption with the stroke and its
// length. The device publishes [string count, 1 for an upstroke, then note and offset in ms per
// string in strum order].
struct StrumStrings {
    static constexpr std::size_t capacity = 66;

    struct String {
        int pitch = 60;
        double y = 0;
        QRectF line;
        QPointF dot;
        bool named = false; // the row is tall enough for the note name
    };
    struct Picture {
        bool empty = true;
        QPointF hintAt;
        bool upstroke = false;
        std::vector<String> strings; // by pitch, lowest first
        double radius = 3;
        std::vector<QPointF> path;   // the dots in time order
        QPointF captionAt;
        QString caption;
    };
    static Picture geometry(const std::vector<float>& values, const QRectF& bounds);
    static void draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                     const QRectF& bounds);
    static StockLiveView* make(Session& session, const std::string& processorID);

    static QString hint();
};

// The built-in strum's editor: the strings, the direction, stroke, touch, feel and keys.
class StrumEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    StrumEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;

    // The direction names by the plain value of "direction".
    static const std::vector<QString>& directions();
};

} // namespace quorl::studio
