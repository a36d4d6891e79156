/*
 * Draws the resonator's strings as moving waves with note labels and builds the editor's controls
 * around them. The view's callback reads the clock at each paint and passes the time, with the
 * values, through draw to geometry. geometry has no state of its own: the same values, bounds and
 * time give the same picture. noteNames serves twice, for the string labels through noteName and
 * as the choices of the key control.
 */
#include "studio/ui/devices/character/ResonatorEditor.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/TracedStrokes.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::studio {

const std::vector<QString>& ResonatorEditor::noteNames() {
    static const std::vector<QString> names{"C",  QString::fromUtf8("C\u266F"), "D", QString::fromUtf8("E\u266D"),
                                            "E",  "F", QString::fromUtf8("F\u266F"), "G", QString::fromUtf8("A\u266D"),
                                            "A",  QString::fromUtf8("B\u266D"), "B"};
    return names;
}

// A note of 60 has remainder 0 and octave 60 / 12 - 1 = 4, which gives C4; 61.5 rounds to 62 and
// gives D4.
QString ResonatorEditor::noteName(double note) {
    if (!std::isfinite(note)) return {};
    // The clamp keeps the rounding within the integer's range, however large the note.
    const long long n = std::llround(std::clamp(note, -1.0e6, 1.0e6));
    // The remainder takes the sign of the dividend, so 12 is added and the remainder taken again:
    // -1 becomes 11, which is B, instead of an index before the list.
    const long long pitchClass = ((n % 12) + 12) % 12;
    return noteNames()[std::size_t(pitchClass)] + QString::number(n / 12 - 1);
}

ResonatorDrawing::Picture ResonatorDrawing::geometry(const std::vector<float>& values, const QRectF& bounds,
                                                     double seconds) {
    Picture picture;
    // The count is tested for being finite before it is converted, since not-a-number passes
    // through clamp and has no defined conversion to int.
    if (values.size() < count || !std::isfinite(values[24])) return picture;
    const int n = int(std::trunc(std::clamp(values[24], -1.0f, 1000.0f)));
    if (n < 1) return picture;
    const QRectF p = bounds.adjusted(18, 14, -18, -14);
    // The 52 units on the left are kept for the note labels.
    const double x0 = p.left() + 52, x1 = p.right();
    // The values hold 12 pitches and 12 peaks, so no more strings are read even if the count is
    // higher; the row spacing below still follows the full count.
    for (int i = 0; i < std::min(n, 12); ++i) {
        const float pitch = values[std::size_t(i)];
        // A skipped string keeps its row empty, so the others do not move.
        if (!(pitch > 0) || !std::isfinite(pitch)) continue;
        const float peak = values[12 + std::size_t(i)];
        String string;
        string.index = i;
        string.pitch = pitch;
        // A peak of one sixth already gives the full level. A peak of 0.1 gives 0.6, hence a width
        // of 2.16 and an opacity of 0.74.
        string.level = std::isfinite(peak) ? std::clamp(6.0 * double(peak), 0.0, 1.0) : 0.0;
        // Centres the string in one of n equal rows counted from the bottom: with 4 rows in a
        // height of 200, the first lies 25 up and the second 75.
        string.baseline = p.bottom() - (i + 0.5) / n * p.height();
        string.width = string.level * 1.6 + 1.2;
        string.opacity = string.level * 0.65 + 0.35;
        const double k = (i % 4) + 1;
        // A phase in radians that runs faster for higher notes: pitch 60 advances 18 radians a
        // second, nearly three swings.
        const double speed = seconds * (pitch / 6.0 + 8);
        for (int j = 0; j < points; ++j) {
            const double u = double(j) / (points - 1);
            // The first sine pins both ends, and the second sends k waves along the string, with k
            // going from 1 to 4 and then repeating. The swing stays within 9 units, and at level 0
            // the line is straight.
            const double swing =
                string.level * std::sin(std::numbers::pi * u) * std::sin(speed + 2 * std::numbers::pi * u * k) * 9;
            string.line[std::size_t(j)] = QPointF(x0 + (x1 - x0) * u, string.baseline + (j == 0 ? 0 : swing));
        }
        string.label = ResonatorEditor::noteName(pitch);
        string.labelAt = QPointF(p.left(), string.baseline - 7);
        picture.strings.push_back(string);
    }
    return picture;
}

void ResonatorDrawing::draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                            const QRectF& bounds, double seconds) {
    const Picture picture = geometry(values, bounds, seconds);
    if (picture.strings.empty()) return;
    // The strings run left to right: traced by columns into one overlay, not stroked as
    // twelve wide antialiased paths. One overlay serves every view: pictures paint one at a
    // time, on the main thread.
    static TracedStrokes strokes;
    strokes.begin(painter, bounds);
    for (const String& string : picture.strings) {
        QColor tint = colors.accent;
        tint.setAlphaF(float(string.opacity) * tint.alphaF());
        strokes.stroke(string.line.data(), int(string.line.size()), string.width, tint);
    }
    strokes.finish();
    // The labels are painted after the strokes are finished, so they lie over the strings.
    painter.setFont(controlFont(10, QFont::DemiBold));
    const double ascent = QFontMetricsF(painter.font()).ascent();
    painter.setPen(colors.silver);
    for (const String& string : picture.strings) painter.drawText(string.labelAt + QPointF(0, ascent), string.label);
}

std::vector<std::string> ResonatorEditor::keys() const {
    return {"tuning", "key",  "chord",  "octave", "strings", "decay", "brightness",
            "inharmonic", "excite", "spread", "mix", "output"};
}

ResonatorEditor::ResonatorEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Quorl Resonator", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
    auto* view = new StockLiveView(session, this->processorID(), ResonatorDrawing::count, std::nullopt, {}, 96);
    view->setDraw([view](QPainter& painter, const std::vector<float>& values, const QRectF& bounds) {
        // The clock's nanoseconds become seconds, so the motion follows time and not the number of
        // paints.
        ResonatorDrawing::draw(painter, themeColorsFor(*view), values, bounds, double(MediaClock::now()()) / 1e9);
    });
    const std::vector<QString> chords{tr("Major"), tr("Minor"),  tr("Sus2"),   tr("Sus4"),    tr("Major 7"),
                                      tr("Minor 7"), tr("Add 9"), tr("Fifths"), tr("Octaves"), tr("Minor 9")};
    QWidget* sections = row(
        {new StockSection(tr("Tuning"), cells({new StockChoice(c, "key", std::nullopt, noteNames()),
                                               new StockChoice(c, "chord", std::nullopt, chords),
                                               new StockChoice(c, "octave", std::nullopt, {"-2", "-1", "0", "+1", "+2"})})),
         new StockSection(tr("Strings"),
                          cells({knob("strings"), knob("decay"), knob("brightness"), knob("inharmonic", tr("Metal"))})),
         new StockSection(tr("Input \u00B7 Output"),
                          cells({knob("excite", tr("Excite From")), knob("spread"), knob("mix"), knob("output")}))});
    assemble({view, QMargins(12, 12, 12, 12), 96, std::nullopt}, {{sections, QMargins(12, 0, 12, 12)}}, QString(),
             {new StockSegments(c, "tuning", {tr("Chord"), tr("Scale"), tr("MIDI Notes")})});
}

} // namespace quorl::studio
