/*
 * Turns the values published for the last strum into a picture of strings and dots, and builds the
 * editor around it. On each draw the live view's callback passes values and bounds to draw, which
 * asks geometry for all positions and text and then paints them, so no layout is kept between two
 * draws. The editor hands this view to assemble together with the direction segments and the
 * knobs, which are bound to the device's parameters by key.
 */
#include "studio/ui/devices/notefx/StrumEditor.h"

#include "studio/model/values/Grid.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorl::studio {

QString StrumStrings::hint() { return QCoreApplication::translate("StrumEditor", "Play a chord"); }

// Needs no painter: it maps the flat value list to coordinates inside bounds. With no values or a
// count of zero it returns early, with empty still set and only hintAt filled in. Text positions
// are top edges, to which draw adds the font's ascent.
StrumStrings::Picture StrumStrings::geometry(const std::vector<float>& values, const QRectF& bounds) {
    Picture picture;
    const std::size_t c = values.size();
    const int s = c >= 1 ? std::clamp(displayWhole(values[0], 0), 0, 32) : 0;
    const QRectF r = bounds.adjusted(14, 10, -14, -10);
    picture.hintAt = QPointF(r.left() + 4, r.center().y() - 7);
    if (s == 0) return picture;
    picture.empty = false;
    picture.upstroke = c >= 2 && values[1] >= 0.5f;

    struct Taken {
        int pitch;
        double offset;
    };
    std::vector<Taken> notes;
    notes.reserve(std::size_t(s));
    for (std::size_t k = 0; k < std::size_t(s); ++k) {
        // String k takes its note from index 2 + 2k and its offset from 3 + 2k. A list shorter
        // than its count promises ends the loop here: a count of 4 with 7 values gives two
        // strings, as the third would need index 7.
        if (3 + 2 * k >= c) break;
        const float offset = values[3 + 2 * k];
        // A string whose time is not a number has no place on the time axis.
        if (!std::isfinite(offset)) continue;
        notes.push_back({displayWhole(values[2 + 2 * k], 60), double(offset)});
    }
    // Sorting by pitch gives each note its row, and being stable it leaves equal pitches in the
    // order they were published.
    std::stable_sort(notes.begin(), notes.end(), [](const Taken& a, const Taken& b) { return a.pitch < b.pitch; });

    double largest = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) largest = i == 0 ? notes[i].offset : std::max(largest, notes[i].offset);
    // The axis covers at least 30 ms, so a very tight strum is not stretched over the full width:
    // with offsets of 0 and 15 ms the second dot lands halfway along. It also keeps the division
    // for the dots away from zero.
    const double span = notes.empty() ? 30.0 : std::max(largest, 30.0);
    const double h = r.height() / double(notes.empty() ? 1 : notes.size());
    // The dot shrinks with its row: a row 20 high gives radius 6, one 13.3 high about 4, and one 8
    // high is held at 3 and also loses its note name.
    picture.radius = std::clamp(0.3 * h, 3.0, 6.0);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        String string;
        string.pitch = notes[i].pitch;
        string.y = r.bottom() - h * (double(i) + 0.5);
        string.line = QRectF(QPointF(r.left() + 34, string.y - 0.5), QPointF(r.right(), string.y + 0.5));
        string.named = h >= 10;
        // The first 34 units are left for the note name and the last 10 stay free, so a note at
        // the full span has its dot at r.right() - 10.
        string.dot = QPointF(r.left() + 34 + notes[i].offset * (r.width() - 44) / span, string.y);
        picture.strings.push_back(string);
    }
    picture.path.reserve(picture.strings.size());
    for (const String& string : picture.strings) picture.path.push_back(string.dot);
    const bool up = picture.upstroke;
    // Dots struck at the same time have no order of their own, so the tie follows the stroke: from
    // the bottom row up for an upstroke, from the top row down otherwise.
    std::stable_sort(picture.path.begin(), picture.path.end(), [up](const QPointF& a, const QPointF& b) {
        if (a.x() != b.x()) return a.x() < b.x();
        return up ? a.y() > b.y() : a.y() < b.y();
    });
    picture.captionAt = QPointF(r.right() - 90, r.top());
    // The clamp keeps the value inside what llround can return. If every offset was skipped there
    // are no strings, yet the picture is not empty and the caption reads 0 ms.
    const long long ms = notes.empty() ? 0 : std::llround(std::clamp(largest, -1.0e9, 1.0e9));
    picture.caption = (up ? QStringLiteral("\u2191 ") + QCoreApplication::translate("StrumEditor", "up")
                          : QStringLiteral("\u2193 ") + QCoreApplication::translate("StrumEditor", "down")) +
                      QStringLiteral("  %1 ms").arg(ms);
    return picture;
}

void StrumStrings::draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                        const QRectF& bounds) {
    const Picture picture = geometry(values, bounds);
    if (picture.empty) {
        painter.setFont(controlFont(11, QFont::Medium));
        painter.setPen(colors.dim);
        painter.drawText(picture.hintAt + QPointF(0, QFontMetricsF(painter.font()).ascent()), hint());
        return;
    }
    painter.setPen(Qt::NoPen);
    for (const String& string : picture.strings) painter.fillRect(string.line, colors.raisedHigh);
    painter.setFont(controlFont(9, QFont::DemiBold));
    // The ascent belongs to the font just set, so the font must be set before it is measured;
    // drawText takes a baseline, not a top edge.
    const double nameAscent = QFontMetricsF(painter.font()).ascent();
    painter.setPen(colors.silver);
    for (const String& string : picture.strings)
        if (string.named)
            painter.drawText(QPointF(picture.hintAt.x() - 4, string.y - 6 + nameAscent),
                             QString::fromStdString(Pitch::name(string.pitch)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    for (const String& string : picture.strings) painter.drawEllipse(string.dot, picture.radius, picture.radius);
    // A single note has nothing to join. The line goes over the dots at half the accent's own
    // alpha.
    if (picture.path.size() >= 2) {
        QColor line = colors.accent;
        line.setAlphaF(0.5f * line.alphaF());
        painter.setPen(QPen(line, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(picture.path.data(), int(picture.path.size()));
    }
    painter.setFont(controlFont(10, QFont::DemiBold));
    painter.setPen(colors.dim);
    painter.drawText(picture.captionAt + QPointF(0, QFontMetricsF(painter.font()).ascent()), picture.caption);
}

StockLiveView* StrumStrings::make(Session& session, const std::string& processorID) {
    // The capacity of 66 is two leading values plus 32 pairs of note and offset, the same 32
    // strings that geometry clamps its count to. Both limits have to change together.
    auto* view = new StockLiveView(session, processorID, capacity, std::vector<float>{0, 0}, {}, 44);
    view->setDraw([view](QPainter& painter, const std::vector<float>& values, const QRectF& bounds) {
        // The colours are looked up at every draw, so a changed theme shows with the next repaint.
        draw(painter, themeColorsFor(*view), values, bounds);
    });
    view->setAccessibleName(QCoreApplication::translate("StrumEditor", "Strings"));
    return view;
}

const std::vector<QString>& StrumEditor::directions() {
    // Translated on the first call and kept from then on. The order is the parameter's value
    // order, so an entry can't be moved without changing which direction it names.
    static const std::vector<QString> names{QCoreApplication::translate("StrumEditor", "Down"),
                                            QCoreApplication::translate("StrumEditor", "Up"),
                                            QCoreApplication::translate("StrumEditor", "Down-Up 1/8"),
                                            QCoreApplication::translate("StrumEditor", "Down-Up 1/16"),
                                            QCoreApplication::translate("StrumEditor", "Alternate"),
                                            QCoreApplication::translate("StrumEditor", "Random")};
    return names;
}

std::vector<std::string> StrumEditor::keys() const {
    // These are the same eight keys that the constructor binds to its segments and knobs.
    return {"direction", "spread", "upstrings", "taper", "upstroke", "shape", "humanize", "gather"};
}

StrumEditor::StrumEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Quorl Strum", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key) { return new StockKnob(c, key, std::nullopt, 34); };
    QWidget* direction = row({new StockSection(tr("Direction"), new StockSegments(c, "direction", directions()))});
    QWidget* controls = row({new StockSection(tr("Stroke"), cells({knob("spread"), knob("upstrings")})),
                             new StockSection(tr("Touch"), cells({knob("taper"), knob("upstroke")})),
                             new StockSection(tr("Feel"), cells({knob("shape"), knob("humanize")})),
                             new StockSection(tr("Keys"), cells({knob("gather")}))});
    // The parameter processorID was moved into the base class, so the ID is read back through the
    // accessor.
    assemble({StrumStrings::make(session, this->processorID())},
             {{direction, QMargins(12, 0, 12, 0)}, {controls, QMargins(12, 12, 12, 12)}},
             tr("Plays each chord (a clip's, or the keys you press) as a strum, its notes a spread apart and each "
                "as long as it was. Down-Up follows the song: downstrokes on the beat, upstrokes on the \"and\". "
                "Raise Gather to strum chords played live."));
}

} // namespace quorl::studio
