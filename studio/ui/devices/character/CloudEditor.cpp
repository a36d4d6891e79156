/*
 * Paints the playing grains of the cloud device and builds the editor's controls around that
 * picture. The constructor gives a StockLiveView the idle values and a draw callback. draw passes
 * the values it receives to geometry, which turns them into positions, sizes and opacities without
 * touching a painter, and then paints the result. The value layout is shared by idle and geometry,
 * so a change to it has to reach both.
 */
#include "studio/ui/devices/character/CloudEditor.h"

#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/RoundedBars.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace quorl::studio {

const std::vector<float>& CloudDrawing::idle() {
    static const std::vector<float> values = [] {
        std::vector<float> v(count, 0.0f);
        // The position alone marks a slot as idle; progress, stereo and the freeze flag at the end
        // stay 0.
        for (std::size_t g = 0; g < grains; ++g) v[3 * g] = -1;
        return v;
    }();
    return values;
}

CloudDrawing::Picture CloudDrawing::geometry(const std::vector<float>& values, const QRectF& bounds) {
    Picture picture;
    const QRectF p = bounds.adjusted(16, 16, -16, -16);
    // Runs from 2.5 s ago to now in half-second steps. With 500 units of width the lines stand 100
    // apart, and step 0 falls on the right edge.
    for (int step = 5; step >= 0; --step) {
        const double m = step * 0.5;
        const double x = p.right() - m / 2.5 * p.width();
        GridLine line;
        line.line = QRectF(x, p.top(), 1, p.height());
        line.label = step == 0 ? QStringLiteral("now") : QString::asprintf("-%.1fs", m);
        // This is the top left of the text; draw adds the font's ascent to reach the baseline.
        line.labelAt = QPointF(x - 12, p.bottom() - 2);
        picture.grid.push_back(line);
    }
    // A list that is too short still gets its grid, but neither the freeze flag nor a grain is
    // read from it.
    if (values.size() < count) return picture;
    // Index 288 is 3 * 96, the value just after the last grain's triple.
    picture.frozen = values[288] > 0.5f;
    picture.frozenAt = QPointF(p.left() + 4, p.top());
    picture.grains.reserve(grains);
    for (std::size_t g = 0; g < grains; ++g) {
        const float position = values[3 * g], progress = values[3 * g + 1], stereo = values[3 * g + 2];
        // Idle slots, and any slot whose numbers are not numbers, have no place in the cloud.
        if (!(position >= 0) || !std::isfinite(position) || !std::isfinite(progress) || !std::isfinite(stereo))
            continue;
        // Half a sine over the grain's progress: it begins and ends at diameter 6 and opacity
        // 0.15, and peaks halfway at 22 and 0.75.
        const double a = std::sin(std::numbers::pi * double(progress));
        Grain grain;
        grain.diameter = 16 * a + 6;
        grain.opacity = 0.6 * a + 0.15;
        // Position 0 lies on the right edge and 1 on the left. Stereo 1 rises 0.42 of the height
        // above the middle and -1 sinks as far below it, because y grows downwards.
        grain.centre = QPointF(p.right() - p.width() * double(position), p.center().y() - 0.42 * p.height() * double(stereo));
        picture.grains.push_back(grain);
    }
    return picture;
}

void CloudDrawing::draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                        const QRectF& bounds) {
    const Picture picture = geometry(values, bounds);
    QColor grid = colors.hairlineBase;
    grid.setAlphaF(colors.isDark ? 0.07f : 0.09f);
    painter.setFont(controlFont(9.5, QFont::DemiBold));
    const double ascent = QFontMetricsF(painter.font()).ascent();
    // Upright hairlines need no smoothing; smoothed, each costs milliseconds in the raster
    // engine's thread pool.
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const GridLine& line : picture.grid) fillBanded(painter, line.line, grid);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setPen(colors.dim);
    for (const GridLine& line : picture.grid) painter.drawText(line.labelAt + QPointF(0, ascent), line.label);
    if (picture.frozen) {
        painter.setFont(controlFont(10, QFont::Black));
        painter.setPen(colors.accent);
        painter.drawText(picture.frozenAt + QPointF(0, QFontMetricsF(painter.font()).ascent()), QStringLiteral("FROZEN"));
    }
    // From cached sprites: 96 antialiased ellipses a frame cost far more than their pixels.
    // One set serves every view: pictures paint one at a time, on the main thread.
    static RoundDots dots;
    dots.begin(painter);
    for (const Grain& grain : picture.grains) {
        QColor tint = colors.accent;
        // Multiplied by the accent's own alpha, so a translucent accent stays translucent.
        tint.setAlphaF(float(grain.opacity) * tint.alphaF());
        dots.draw(grain.centre, grain.diameter, tint);
    }
    dots.finish();
}

// Each key listed here is bound to one control in the constructor below.
std::vector<std::string> CloudEditor::keys() const {
    return {"freeze", "position", "spray", "size", "density", "shape", "reverse", "pitch",
            "pitchspread", "intervals", "feedback", "spread", "tone", "mix", "output"};
}

CloudEditor::CloudEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Quorl Cloud", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
    // Calls the accessor because the parameter of the same name was moved from in the base
    // initialiser and can no longer be relied on to hold the id.
    auto* view = new StockLiveView(session, this->processorID(), CloudDrawing::count, CloudDrawing::idle(), {}, 96);
    view->setDraw([view](QPainter& painter, const std::vector<float>& values, const QRectF& bounds) {
        // The colours are looked up at each paint, so a theme change shows at the next one.
        CloudDrawing::draw(painter, themeColorsFor(*view), values, bounds);
    });
    QWidget* sections = row(
        {new StockSection(tr("Grains"), cells({knob("position"), knob("spray"), knob("size"), knob("density"),
                                               knob("shape"), knob("reverse")})),
         new StockSection(tr("Pitch"),
                          cells({knob("pitch"), knob("pitchspread", tr("Spread")),
                                 new StockChoice(c, "intervals", std::nullopt, {tr("Any"), tr("Octaves"), tr("Fifths")})})),
         new StockSection(tr("Memory \u00B7 Output"), cells({knob("feedback"), knob("spread", tr("Stereo")), knob("tone"),
                                                             knob("mix"), knob("output")}))});
    assemble({view, QMargins(12, 12, 12, 12), 96, std::nullopt}, {{sections, QMargins(12, 0, 12, 12)}}, QString(),
             {new StockToggle(c, "freeze", tr("Freeze"), QStringLiteral("snowflake"))});
}

} // namespace quorl::studio
