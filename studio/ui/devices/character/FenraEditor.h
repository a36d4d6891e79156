#pragma once

#include <QRectF>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "studio/ui/devices/notefx/LivePictureEditor.h"

class QPainter;

namespace quorl::studio {

// The partials of a sounding voice as bars 60 dB deep (0.35 fills the height), and the morph
// position between spectrum A and B along the top. The device publishes [48 amplitudes, morph].
struct FenraDrawing {
    static constexpr std::size_t partials = 48;
    static constexpr std::size_t count = partials + 1;

    struct Bar {
        QRectF rect; // empty for a partial under the floor
        double opacity = 0.4;
    };
    struct Picture {
        bool drawn = false;
        std::vector<Bar> bars;
        bool marked = false; // the morph marker and its letters
        QRectF marker;
        QPointF aAt, bAt;
    };
    static Picture geometry(const std::vector<float>& values, const QRectF& bounds);
    static void draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                     const QRectF& bounds);
};

class FenraEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    FenraEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;

    // The instrument's spectra, in its own order: entry i is the value i of "spectrum.a" and "spectrum.b".
    static const std::vector<QString>& spectra();
};

} // namespace quorl::studio
