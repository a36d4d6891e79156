#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "studio/ui/devices/notefx/LivePictureEditor.h"

class QPainter;

namespace quorl::studio {

// The resonator's strings, each vibrating with its level and labelled with its note. The device
// publishes [12 pitches (-1 unused), 12 peak levels, string count].
struct ResonatorDrawing {
    static constexpr std::size_t count = 25;
    static constexpr int points = 81; // a string's polyline, its start included

    struct String {
        int index = 0;
        double pitch = 0;
        double level = 0;   // 0..1
        double baseline = 0;
        double width = 1.2;
        double opacity = 0.35;
        std::array<QPointF, points> line;
        QString label;
        QPointF labelAt;
    };
    struct Picture {
        std::vector<String> strings; // from the bottom up
    };
    static Picture geometry(const std::vector<float>& values, const QRectF& bounds, double seconds);
    static void draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                     const QRectF& bounds, double seconds);
};

class ResonatorEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    ResonatorEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;

    // The pitch classes from C, with C♯ and F♯ sharp and E♭, A♭ and B♭ flat.
    static const std::vector<QString>& noteNames();
    // The note's name and octave, rounded half away from zero: 60 is "C4", -1 "B-1"; empty for a
    // value that is not a number.
    static QString noteName(double note);
};

} // namespace quorl::studio
