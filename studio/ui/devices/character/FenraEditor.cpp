/*
 * Shows a voice's partials as a row of bars and builds the editor's controls around that picture.
 * At each paint the callback set in the constructor hands the view's values to draw, which lets
 * geometry compute rectangles and opacities and then paints them. The picture comes in two stages:
 * enough values for the partials give the bars, and one more gives the morph marker. The drawn and
 * marked flags tell draw how far to go.
 */
#include "studio/ui/devices/character/FenraEditor.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/RoundedBars.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>

namespace quorl::studio {

// The names are translated once, on the first call, so they keep the language in force at that
// moment.
const std::vector<QString>& FenraEditor::spectra() {
    static const std::vector<QString> names = [] {
        std::vector<QString> out;
        for (const char* name : {"Saw", "Square", "Triangle", "Organ", "Vocal Ah", "Vocal Oo", "Bell", "Glass", "Pure"})
            out.push_back(QCoreApplication::translate("FenraEditor", name));
        return out;
    }();
    return names;
}

FenraDrawing::Picture FenraDrawing::geometry(const std::vector<float>& values, const QRectF& bounds) {
    Picture picture;
    if (values.size() < partials) return picture;
    picture.drawn = true;
    const QRectF p = bounds.adjusted(16, 16, -16, -16);
    const double u = p.width() / double(partials);
    picture.bars.resize(partials);
    for (std::size_t i = 0; i < partials; ++i) {
        // The level is in decibels relative to 0.35, raised by 60 so that the floor is 0. An
        // amplitude of 0.35 gives 60 and fills the height, 0.035 gives 40 and fills two thirds,
        // and 0.00035 lands on the floor.
        const double g = values[i];
        // Not-a-number and silence both sit under the floor.
        const double level = g > 1e-6 && std::isfinite(g) ? 20 * std::log10(g / 0.35) + 60 : -20;
        // The height has no upper limit here: an amplitude of 0.7 gives about 66, a bar a tenth
        // taller than the area.
        const double height = level > 0 ? p.height() * (level / 60) : 0;
        Bar& bar = picture.bars[i];
        // Each partial has a slot of width u and leaves one unit free on either side, so
        // neighbouring bars stand 2 apart.
        bar.rect = QRectF(p.left() + u * double(i) + 1, p.bottom() - height, u - 2, height);
        // Runs from 0.4 at the floor to 1 at full height; a bar of two thirds gets 0.8. The max
        // keeps the division defined when the area has no height.
        bar.opacity = 0.4 + 0.6 * height / std::max(p.height(), 1.0);
    }
    if (values.size() >= count) {
        picture.marked = true;
        // Index 48 follows the last partial. Not-a-number would pass through clamp unchanged, so
        // it is caught first and falls back to 0, the A end.
        const double morph = std::isfinite(values[48]) ? std::clamp(double(values[48]), 0.0, 1.0) : 0.0;
        // Moved back by 1 so that the marker, 2 wide, is centred on the morph position.
        picture.marker = QRectF(p.left() + p.width() * morph - 1, p.top(), 2, 8);
        picture.aAt = QPointF(p.left(), p.top() - 2);
        // Text runs rightwards from this point, so B starts 8 short of the edge to have room.
        picture.bAt = QPointF(p.right() - 8, p.top() - 2);
    }
    return picture;
}

void FenraDrawing::draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                        const QRectF& bounds) {
    const Picture picture = geometry(values, bounds);
    if (!picture.drawn) return;
    // From cached sprites: 48 antialiased rounded paths a frame cost far more than their pixels.
    // One set serves every view: pictures paint one at a time, on the main thread.
    static RoundedBars bars;
    bars.begin(painter);
    for (const Bar& bar : picture.bars) {
        if (bar.rect.height() <= 0) continue;
        QColor tint = colors.accent;
        // A partial far over the top keeps full opacity rather than wrapping past it.
        tint.setAlphaF(float(std::min(bar.opacity, 1.0)) * tint.alphaF());
        bars.draw(bar.rect, 2, tint);
    }
    bars.finish();
    // Without this the marker would be outlined with whatever pen the painter held.
    painter.setPen(Qt::NoPen);
    if (!picture.marked) return;
    painter.setBrush(colors.silver);
    painter.drawRoundedRect(picture.marker, 1, 1);
    painter.setFont(controlFont(9.5, QFont::DemiBold));
    const double ascent = QFontMetricsF(painter.font()).ascent();
    painter.setPen(colors.dim);
    painter.drawText(picture.aAt + QPointF(0, ascent), QStringLiteral("A"));
    painter.drawText(picture.bAt + QPointF(0, ascent), QStringLiteral("B"));
}

// Each key listed here is bound to one control in the constructor; voicemode and volume are passed
// to assemble apart from the sections.
std::vector<std::string> FenraEditor::keys() const {
    return {"voicemode", "volume", "spectrum.a", "spectrum.b", "morph", "partials", "morph.env", "morph.lfo",
            "lfo.rate", "attack", "decay", "sustain", "release", "tilt", "oddeven", "stretch", "detune", "blur",
            "comb", "comb.position", "decaytilt", "glide", "velocity"};
}

FenraEditor::FenraEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Fenra", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
    // No idle values are given. geometry answers a list that is too short with drawn unset, and
    // draw then leaves the area empty.
    auto* view = new StockLiveView(session, this->processorID(), FenraDrawing::count, std::nullopt, {}, 96);
    view->setDraw([view](QPainter& painter, const std::vector<float>& values, const QRectF& bounds) {
        FenraDrawing::draw(painter, themeColorsFor(*view), values, bounds);
    });
    QWidget* first = row(
        {new StockSection(tr("Spectrum"), cells({new StockChoice(c, "spectrum.a", tr("A"), spectra()),
                                                 new StockChoice(c, "spectrum.b", tr("B"), spectra()), knob("morph"),
                                                 knob("partials")})),
         new StockSection(tr("Motion"), cells({knob("morph.env", tr("Env \u2192 Morph")),
                                               knob("morph.lfo", tr("LFO \u2192 Morph")), knob("lfo.rate", tr("LFO Rate"))})),
         new StockSection(tr("Envelope"), cells({knob("attack"), knob("decay"), knob("sustain"), knob("release")}))});
    QWidget* second = row(
        {new StockSection(tr("Shape"), cells({knob("tilt"), knob("oddeven", tr("Odd \u00B7 Even")), knob("stretch"),
                                              knob("detune"), knob("blur"), knob("comb"),
                                              knob("comb.position", tr("Comb Place")), knob("decaytilt", tr("Decay Tilt"))})),
         new StockSection(tr("Voice"), cells({knob("glide"), knob("velocity", tr("Vel \u2192 Bright"))}))});
    assemble({view, QMargins(12, 12, 12, 0), 96, std::nullopt},
             {{first, QMargins(12, 12, 12, 12)}, {second, QMargins(12, 0, 12, 12)}}, QString(),
             {new StockSegments(c, "voicemode", {tr("Poly"), tr("Mono"), tr("Legato")}), new StockInlineKnob(c, "volume")},
             true, tr("additive"));
}

} // namespace quorl::studio
