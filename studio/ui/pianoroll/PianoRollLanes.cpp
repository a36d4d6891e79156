// The lane under the notes: the velocities of the clip's notes or one controller's curve, its
// label column with the lane menu, its gestures and its resizing by the top edge.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/model/project/Curves.h"
#include "studio/model/values/Grid.h"
#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/CurveHint.h"
#include "studio/ui/controls/support/FittedText.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/pianoroll/PianoRollPainter.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

QColor alpha(QColor c, double opacity) {
    // Scales the colour's own opacity instead of replacing it, so an already translucent colour
    // gets fainter still.
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

constexpr int kVelocityStamp = 10; // the stamp kind of a velocity stalk

// MIDI's on/off pedals and switches. controllerValue gives them only 0 or 127, and
// controllerSegment offers them no curve.
bool isSwitch(int controller) { return controller >= 64 && controller <= 69; }

// Number 128 lies outside MIDI's controller numbers 0 to 127 and holds a 14-bit value, hence the
// larger range.
int maximumOf(int controller) { return controller == 128 ? 16383 : 127; }

// The value a controller is drawn at where its shape yields none, and the height of the lane's
// reference line. In MIDI terms 7 is volume, 10 is pan with 64 as its centre and 11 is expression;
// 8192 is the middle of the 14-bit range.
int homeOf(int controller) {
    switch (controller) {
    case 128: return 8192;
    case 7: return 100;
    case 10: return 64;
    case 11: return 127;
    default: return 0;
    }
}

double valueY(double value, int controller, const QRectF& r) {
    // Keeps 5 points free at the top and bottom so markers at the extremes fit. In a 72-point lane
    // the values share 62 points. controllerValue is the inverse and has to use the same margins.
    return r.bottom() - 5 - value / maximumOf(controller) * (r.height() - 10);
}

// The lane's x of a source tick.
double laneX(const pianoroll::View& v, const MidiClip& clip, std::int64_t sourceTick) {
    return v.x(static_cast<double>(pianoroll::timelineTick(clip, sourceTick)));
}

// The inverse of laneX, to the nearest tick. The result may lie outside the clip's window, so
// callers that store it check or clamp it.
std::int64_t sourceTickAt(const pianoroll::View& v, const MidiClip& clip, double x) {
    return v.tick(x) - clip.startTicks + clip.offsetTicks;
}

std::int64_t curveStep(double pixelsPerTick) {
    // The number of ticks in about two points of width: 16 at 0.12 points per tick. The inner
    // limit avoids a division by zero, the outer one keeps loops that advance by this step from
    // standing still at high zoom.
    return std::max<std::int64_t>(static_cast<std::int64_t>(2.0 / std::max(pixelsPerTick, 0.000001)), 1);
}

QFont systemFont(double size, QFont::Weight weight, bool digits = false) {
    QFont font;
    font.setPointSizeF(size);
    font.setWeight(weight);
    if (digits) font.setStyleHint(QFont::Monospace);
    return font;
}

std::string laneTitle(const std::optional<std::int64_t>& lane) {
    return lane ? MidiController{static_cast<int>(*lane)}.title() : localized("Velocity");
}

} // namespace

// ---------------------------------------------------------------- value scale

int PianoRollCanvas::controllerValue(double y, int controller, const QRectF& in) {
    const int m = maximumOf(controller);
    const double span = in.height() - 10;
    // Undoes valueY: in a 72-point lane, 36 points above the bottom is 31 / 62 * 127 = 63.5,
    // rounded to 64. A lane of 10 points or less has no span to divide by and gives 0.
    const double raw = span > 0 ? (in.bottom() - 5 - y) / span * m : 0.0;
    // Limits the number before the cast, since converting a non-finite or out-of-range double to
    // an integer is undefined.
    const auto v = static_cast<std::int64_t>(std::round(std::isfinite(raw) ? std::clamp(raw, -1e9, 1e9) : 0.0));
    if (isSwitch(controller)) return v < 63 ? 0 : 127;
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, m));
}

// ---------------------------------------------------------------- drawing

void PianoRollCanvas::drawVelocityLane(QPainter& painter, const MidiClip& clip) {
    // Draws one stalk per note start near the lane, its height taken from the velocity. During a
    // velocity drag the heights come from velocityPreview, so the notes themselves stay unchanged
    // until laneRelease writes them.
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = view();
    const QRectF lane = v.velocityRect();
    painter.fillRect(lane, colors.surface);
    painter.fillRect(QRectF(lane.left(), lane.top(), lane.width(), 1),
                     alpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16));
    painter.save();
    // Heads near the sides reach past the lane and would otherwise paint over the label column.
    painter.setClipRect(lane);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const std::set<std::string>& selected = session.selection().noteIDs;
    const QColor track = alpha(toQColor(session.trackColor(clip.trackID)), 0.8);
    // Without stamps the stalk is painted directly; both ways run the same lambda, so they give
    // the same shape.
    const bool stamped = PianoRollPainter::stampable(painter) && !painter_->literal;
    // A stalk and its head, drawn with `at` on the lane's bottom below the stalk's left edge.
    const auto stalk = [](QPainter& p, QPointF at, double h, const QColor& color) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(at.x(), at.y() - h - 2, 2, h));
        p.drawEllipse(QRectF(at.x() - 2.5, at.y() - h - 4.5, 7, 5));
    };
    // Only the notes starting under the lane have a stalk there.
    const std::int64_t from = sourceTickAt(v, clip, lane.left() - 5) - 1, to = sourceTickAt(v, clip, lane.right() + 5) + 1;
    const auto& all = notes();
    for (const std::size_t index : notesStartingIn(from, to)) {
        const MidiNote& n = all[index];
        const double x = laneX(v, clip, n.start);
        if (x < lane.left() - 5 || x > lane.right() + 5) continue;
        const auto preview = velocityPreview.find(n.id);
        const int velocity = preview != velocityPreview.end() ? preview->second : n.velocity;
        // Full velocity uses the lane's height less 10 points: in a 72-point lane 127 is 62 points
        // high and 100 about 49.
        const double h = (lane.height() - 10) * velocity / 127.0;
        const QColor& color = selected.count(n.id) != 0 ? colors.silver : track;
        const QPointF at(x, lane.bottom());
        if (!stamped) {
            stalk(painter, at, h, color);
            continue;
        }
        // The key holds what the picture depends on, namely colour and height, and leaves out the
        // position. The rectangle is relative to the anchor and encloses head and stalk, from 2.5
        // points left of it down to the stalk's foot 2 points above the lane's bottom. A change to
        // the stalk's shape has to be matched here.
        painter_->stamp(
            painter, at, PianoRollPainter::StampKey{kVelocityStamp, {}, color.rgba(), h},
            [h] { return QRectF(-2.5, -h - 4.5, 7, h + 2.5); },
            [&](QPainter& p, QPointF corner) { stalk(p, corner, h, color); });
    }
    painter.restore();
}

void PianoRollCanvas::drawControllerLane(QPainter& painter, const MidiClip& clip, int controller) {
    // Paints from back to front: background, home line, filled area, curve, curve hint and finally
    // the point markers, so that the points stay visible on top of the curve.
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = view();
    const QRectF lane = v.velocityRect();
    painter.fillRect(lane, colors.surface);
    painter.fillRect(QRectF(lane.left(), lane.top(), lane.width(), 1),
                     alpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16));
    painter.save();
    painter.setClipRect(lane);
    const int home = homeOf(controller);
    painter.fillRect(QRectF(lane.left(), std::round(valueY(home, controller, lane)), lane.width(), 1),
                     alpha(colors.hairlineBase, colors.isDark ? 0.07 : 0.09));
    // While a point is dragged or a curve drawn, the preview replaces the stored points as a
    // whole, so the lane shows the pending result.
    const ControllerLaneShape shape{controller, controllerPreview ? *controllerPreview
                                                                  : session.notes().editorControllerPoints(controller)};
    const std::int64_t w0 = clip.offsetTicks, w1 = clip.offsetTicks + clip.lengthTicks;
    if (shape.points.empty()) {
        const QString hint = QString::fromStdString(localized("Click to add ")) +
                             QString::fromStdString(MidiController{controller}.title()).toLower() +
                             QString::fromStdString(localized(" points · click a point's tick again for a jump · ⌥-drag to draw"));
        painter.setFont(systemFont(10.5, QFont::Medium));
        painter.setPen(colors.dim);
        painter.drawText(QPointF(lane.left() + 10, lane.top() + 8 + painter.fontMetrics().ascent()), hint);
        // This early return needs its own restore to balance the save above, or the lane's clip
        // would stay on the painter.
        painter.restore();
        return;
    }
    const QColor track = toQColor(session.trackColor(clip.trackID));
    const std::int64_t s = curveStep(v.pixelsPerTick);
    // Only the ticks on screen are sampled: the walk starts at the first visible step and stops
    // past the lane's right edge, so its cost follows the lane's width.
    const std::int64_t firstTick = std::max(w0, sourceTickAt(v, clip, lane.left()) - s);
    const std::int64_t lastTick = std::min(w1, sourceTickAt(v, clip, lane.right()) + s);
    std::size_t cursor = 0;
    const auto value = [&](std::int64_t t) { return shape.valueAt(t, cursor).value_or(home); };
    const auto at = [&](std::int64_t t, int val) { return QPointF(laneX(v, clip, t), valueY(val, controller, lane)); };
    // The samples become a polyline of about one vertex per two points of width: a step smaller
    // than half the pen between two vertices vanishes under the 1.5-point pen anyway (and the
    // chord of a drawn curve over two points strays far less), while a larger jump keeps its
    // vertical segment. Fewer, gentler edges are what make the stroke cheap.
    constexpr double spacing = 2.0;
    QPolygonF line;
    line.reserve(static_cast<int>(std::min<double>(lane.width() / spacing * 2 + 8, 1e6)));
    std::optional<QPointF> pending;
    // Thins the samples. A vertex closer than the spacing is only remembered in pending, where a
    // later one may replace it. A kept vertex first writes the pending one, so a jump rises from
    // where the curve really was and not from an older vertex.
    const auto add = [&](QPointF p, bool keep) {
        if (keep || line.isEmpty() || p.x() - line.back().x() >= spacing) {
            if (keep && pending) line.append(*pending);
            line.append(p);
            pending.reset();
        } else {
            pending = p;
        }
    };
    // Aligns the first sample to whole steps from the clip's start: with w0 0, step 16 and
    // firstTick 100 it is 96. The same ticks are then sampled at any scroll position, and the
    // curve keeps its shape while scrolling.
    const std::int64_t begin = firstTick > w0 ? w0 + (firstTick - w0) / s * s : w0;
    add(at(begin, value(begin)), true);
    // The first point after the start. The loop below merges the points' ticks with the regular
    // steps, so a point between two steps still gets its exact vertex.
    auto point = std::upper_bound(shape.points.begin(), shape.points.end(), begin,
                                  [](std::int64_t t, const ControllerPoint& p) { return t < p.tick; });
    std::int64_t stepTick = begin + s;
    std::int64_t end = w1;
    while (true) {
        std::int64_t t = stepTick;
        if (point != shape.points.end() && point->tick < t) t = point->tick;
        // The window's end is exclusive. A point on it or beyond adds no vertex, and the curve is
        // closed at w1 after the loop.
        if (t >= w1) break;
        if (t > lastTick) {
            end = t;
            break;
        }
        // Comparing the value one tick earlier with the value at t reveals a jump, which two
        // points on the same tick produce. Both vertices share an x, so the jump is drawn upright.
        const QPointF before = at(t, value(t - 1));
        const QPointF now = at(t, value(t));
        const bool jump = std::abs(now.y() - before.y()) > 0.75;
        add(before, jump);
        if (now != before) add(now, jump);
        // The step advances only when it was the tick handled, so points in between do not shift
        // the raster. All points at t have to be passed as well, duplicates included, or the next
        // round would pick the same tick again and the loop would not end.
        if (t == stepTick) stepTick += s;
        while (point != shape.points.end() && point->tick <= t) ++point;
    }
    // The last remembered vertex would otherwise be lost, and the final segment would cut across
    // from an older one.
    if (pending) line.append(*pending);
    line.append(at(end, value(end)));
    // The faint area under the curve needs no antialiasing: its only slanted edge lies under
    // the stroke.
    QPolygonF area = line;
    // Runs down to the lane's bottom at the end and back to the start, which closes the curve into
    // an area.
    area.append(QPointF(laneX(v, clip, end), lane.bottom()));
    area.append(QPointF(laneX(v, clip, begin), lane.bottom()));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(alpha(track, 0.14));
    painter.drawPolygon(area, Qt::WindingFill);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, 1.5));
    painter.drawPolyline(line);

    // A segment already held takes precedence over the one under the pointer. The index is checked
    // against the current points, since the preview may hold fewer than when the segment was
    // found.
    const std::optional<CurveTarget>& hinted = curveLatch ? curveLatch : hoverCurve;
    if (hinted && hinted->kind == CurveTarget::Kind::controller && hinted->controller == controller &&
        hinted->segment >= 0 && static_cast<std::size_t>(hinted->segment) + 1 < shape.points.size()) {
        const ControllerPoint& a = shape.points[static_cast<std::size_t>(hinted->segment)];
        const ControllerPoint& b = shape.points[static_cast<std::size_t>(hinted->segment) + 1];
        std::size_t segmentCursor = 0;
        const auto segmentValue = [&](std::int64_t t) { return shape.valueAt(t, segmentCursor).value_or(home); };
        QPainterPath segment;
        segment.moveTo(at(a.tick, a.value));
        for (std::int64_t t = a.tick + s; t < b.tick; t += s) segment.lineTo(at(t, segmentValue(t)));
        segment.lineTo(at(b.tick, b.value));
        const std::int64_t m = (a.tick + b.tick) / 2;
        // The middle lies before the ticks just walked, so it gets a cursor of its own instead of
        // the one left at the segment's end.
        std::size_t middleCursor = 0;
        const QPointF middle = at(m, shape.valueAt(m, middleCursor).value_or(home));
        painter.save();
        // Replaces the lane's clip with the whole canvas, so a hint near the lane's edge is not
        // cut off. The restore brings the lane's clip back for the markers.
        painter.setClipRect(QRectF(rect()));
        CurveHint::draw(painter, segment, middle, curveLatch.has_value(), QRectF(rect()));
        painter.restore();
    }
    for (const ControllerPoint& p : shape.points) {
        // Points outside the part of the source the clip plays may exist and still shape the
        // curve, but they get no marker.
        if (p.tick < w0 || p.tick >= w1) continue;
        const QPointF c = at(p.tick, p.value);
        if (c.x() < lane.left() - 8 || c.x() > lane.right() + 8) continue;
        painter_->marker(painter, c, colors.graphite, track);
    }
    painter.restore();
}

void PianoRollCanvas::drawLaneLabel(QPainter& painter) {
    const ThemeColors& colors = ThemeColors::current();
    const QRectF lane = velocityRect();
    const QRectF column(0, lane.top(), pianoroll::keyboardWidth, lane.height());
    painter.fillRect(column, colors.surface);
    painter.fillRect(QRectF(0, lane.top(), pianoroll::keyboardWidth, 1),
                     alpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16));
    const auto& shown = session.editorLane();
    const QString title = QString::fromStdString(laneTitle(shown) + " \u25BE");
    const QRectF titleArea(6, lane.top() + 7, pianoroll::keyboardWidth - 8, 28);
    // Two lines at most, and no word broken: a word wider than the column steps the size
    // down, to 8 points at the least.
    double size = 9.5;
    // Tries 9.5, 9 and 8.5 points and stops at the first size where each word fits. If none does,
    // the loop ends at 8, which is used without a test.
    for (; size > 8; size -= 0.5) {
        const QFontMetricsF metrics(systemFont(size, QFont::DemiBold));
        bool fits = true;
        for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            fits = fits && metrics.horizontalAdvance(word) <= titleArea.width();
        if (fits) break;
    }
    painter.setFont(systemFont(size, QFont::DemiBold));
    painter.setPen(colors.muted);
    FittedText::draw(painter, titleArea, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
    if (shown) {
        const MidiController controller{static_cast<int>(*shown)};
        // The number at the bottom is the value of the lane's last point, taken from the preview
        // during an edit.
        const auto points =
                controllerPreview ? *controllerPreview : session.notes().editorControllerPoints(controller.number);
        if (!points.empty()) {
            painter.setFont(systemFont(9, QFont::Normal, true));
            painter.setPen(colors.dim);
            painter.drawText(QPointF(6, lane.bottom() - 16 + painter.fontMetrics().ascent()),
                             QString::fromStdString(controller.label(points.back().value)));
        }
    }
    // Runs with each drawing of the label, which keeps the accessible chooser in step with the
    // lane; its key comparison makes the usual call cheap.
    updateLaneChooser();
}

// ---------------------------------------------------------------- the lane menu

std::unique_ptr<QMenu> PianoRollCanvas::laneMenu() {
    // Builds a new menu on each call from the lane and controllers of that moment, and the caller
    // owns it. The actions capture this canvas, so they must not be triggered after it is gone.
    auto menu = std::make_unique<QMenu>();
    const std::optional<std::int64_t> shown = session.editorLane();
    const std::vector<int> used = session.notes().editorControllers();
    // Returns the action for an entry. The lane is captured by value because the action runs long
    // after this function has returned; an empty lane means the velocities.
    const auto choose = [this](std::optional<std::int64_t> lane) {
        return [this, lane] {
            session.setEditorLane(lane);
            markDirty();
        };
    };
    // A bullet marks the controllers the notes editor reports as used, so they can be found
    // without opening each one.
    const auto titleOf = [&](int number, std::string title) {
        if (std::find(used.begin(), used.end(), number) != used.end()) title += "  \u2022";
        return QString::fromStdString(title);
    };
    // Only the current entry is made checkable, so the others carry no check state at all.
    const auto check = [](QAction* item, bool on) {
        item->setCheckable(on);
        item->setChecked(on);
    };
    check(ActionMenuItem(*menu, QString::fromStdString(localized("Velocity")), {}, Modifier::command, choose({})),
          !shown);
    menu->addSeparator();
    // Remembers which numbers are already listed, so the submenu does not repeat them. The submenu
    // ends at 127, so 128 can appear only through the common list.
    std::set<int> common;
    for (const MidiController& c : MidiController::common()) {
        common.insert(c.number);
        check(ActionMenuItem(*menu, titleOf(c.number, c.title()), {}, Modifier::command, choose(c.number)),
              shown == c.number);
    }
    QMenu* others = menu->addMenu(QString::fromStdString(localized("Other Controllers")));
    for (int number = 0; number <= 127; ++number) {
        if (common.count(number) != 0) continue;
        const MidiController c{number};
        std::string title = localized("CC ") + std::to_string(number);
        // A controller without a name of its own is titled with its number, and the comparison
        // avoids showing that twice.
        if (const std::string own = c.title(); own != title) title += " · " + own;
        check(ActionMenuItem(*others, titleOf(number, title), {}, Modifier::command, choose(number)), shown == number);
    }
    if (shown) {
        const int number = static_cast<int>(*shown);
        // Clearing is offered only when the shown controller is in use. The action writes an empty
        // list of points, which removes the whole curve.
        if (std::find(used.begin(), used.end(), number) != used.end()) {
            menu->addSeparator();
            const std::string label = localized("Clear ") + MidiController{number}.title();
            ActionMenuItem(*menu, QString::fromStdString(label), {}, Modifier::command,
                           [this, number, label] { session.notes().setEditorController(number, {}, label); });
        }
    }
    return menu;
}

void PianoRollCanvas::updateLaneChooser() {
    const std::optional<std::int64_t> shown = session.editorLane();
    const std::vector<int> used = session.notes().editorControllers();
    // Sums up everything the menu's entries depend on: lane 7 with controllers 1 and 7 in use
    // gives "7,1,7", velocities give "v,1,7". While it stays the same the entries are not rebuilt,
    // which matters because this runs during painting and a rebuild creates an action for each
    // controller.
    std::string key = shown ? std::to_string(*shown) : "v";
    for (int n : used) key += "," + std::to_string(n);
    if (key == laneChooserKey_) return;
    laneChooserKey_ = key;
    // The same choices as the menu, flattened: the submenu's controllers follow the common ones.
    std::vector<MenuAccessibilityItem> items;
    const auto menu = laneMenu();
    // A lambda cannot call itself by name, so it is handed to itself as an argument to descend
    // into submenus.
    const auto collect = [&](const QMenu& from, const auto& self) -> void {
        for (QAction* action : from.actions()) {
            if (action->isSeparator()) continue;
            if (QMenu* sub = action->menu()) {
                self(*sub, self);
                continue;
            }
            // The text is copied, not the action, because the menu that owns the action is
            // destroyed when this function returns.
            items.push_back({action->text(), [this, text = action->text()] {
                                 // The menu is built again so the choice acts on the lane as it is now.
                                 const auto now = laneMenu();
                                 // Searches submenus in place, in the order shown, and takes the
                                 // first entry with the same text. If none matches, nothing is
                                 // triggered.
                                 const auto find = [&](const QMenu& in, const auto& again) -> QAction* {
                                     for (QAction* a : in.actions()) {
                                         if (QMenu* sub = a->menu()) {
                                             if (QAction* found = again(*sub, again)) return found;
                                         } else if (!a->isSeparator() && a->text() == text) {
                                             return a;
                                         }
                                     }
                                     return nullptr;
                                 };
                                 if (QAction* a = find(*now, find)) a->trigger();
                             }});
        }
    };
    collect(*menu, collect);
    menuAccessibility(*laneChooser_, QString::fromStdString(localized("Lane")),
                      QString::fromStdString(laneTitle(shown)), QString::fromStdString(localized("Choose what the lane shows")),
                      std::move(items));
}

// ---------------------------------------------------------------- gestures

void PianoRollCanvas::beginVelocityEdit(QPointF at, const MidiClip& clip) {
    const pianoroll::View v = view();
    const std::int64_t q = sourceTickAt(v, clip, at.x());
    // Six points expressed in ticks, so the reach looks the same at any zoom: 50 ticks at 0.12
    // points per tick.
    const auto tolerance = static_cast<std::int64_t>(6.0 / v.pixelsPerTick);
    const auto& all = notes();
    // With at least one note the search below is sure to set nearest, which is then used without a
    // null check.
    if (all.empty()) return;
    const MidiNote* nearest = nullptr;
    std::int64_t best = 0;
    for (const MidiNote& n : all) {
        const std::int64_t d = std::llabs(n.start - q);
        // The strict comparison keeps the earlier note in the list when two are equally near, such
        // as the notes of a chord.
        if (nearest == nullptr || d < best) {
            nearest = &n;
            best = d;
        }
    }
    if (best > tolerance) return;
    // A press on a note outside the selection selects it alone, while a press on a selected one
    // keeps the group so that all change together. This has to come before the velocities are
    // collected, because they are read from the selection.
    if (session.selection().noteIDs.count(nearest->id) == 0) {
        Selection next = session.selection();
        next.noteIDs = {nearest->id};
        session.setSelection(std::move(next));
    }
    std::map<std::string, int> base;
    for (const MidiNote& n : session.notes().selectedNotes()) base[n.id] = n.velocity;
    // The preview starts as a copy of the base values, taken before base is moved into the
    // gesture. laneDrag adds its offset to the base each time, so rounding and limits do not build
    // up.
    velocityPreview = base;
    gesture = Gestures::Velocity{at.y(), std::move(base)};
    markDirty();
}

void PianoRollCanvas::beginControllerEdit(QPointF at, int controller, const MidiClip& clip, int clicks, Modifiers flags) {
    const pianoroll::View v = view();
    const QRectF lane = v.velocityRect();
    std::vector<ControllerPoint> points = session.notes().editorControllerPoints(controller);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ControllerPoint& p = points[i];
        // The hit area reaches 6 points sideways and 9 up or down; where points overlap, the first
        // in the list is taken.
        if (std::abs(laneX(v, clip, p.tick) - at.x()) >= 6 || std::abs(valueY(p.value, controller, lane) - at.y()) >= 9)
            continue;
        if (clicks == 2) {
            // The first press of the double click started a drag of this point: it ends here.
            gesture = Gestures::None{};
            controllerPreview.reset();
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
            session.notes().setEditorController(controller, std::move(points),
                                                localized("Delete ") + MidiController{controller}.title() +
                                                        localized(" Point"));
            return;
        }
        // The press changes nothing yet. If the point is released where it was, laneRelease finds
        // the preview equal to the stored points and writes no edit.
        controllerPreview = points;
        gesture = Gestures::ControllerPointDrag{static_cast<int>(i)};
        markDirty();
        return;
    }
    std::int64_t q = sourceTickAt(v, clip, at.x());
    if (!flags.contains(Modifier::control)) q = Snap::ticks(q, snapStep());
    // Tested after snapping, because the nearest grid line may lie outside the clip even when the
    // pointer is inside.
    if (!pianoroll::inClipWindow(clip, q)) return;
    const int value = controllerValue(at.y(), controller, lane);
    if (flags.contains(Modifier::option)) {
        controllerPreview = points;
        gesture = Gestures::ControllerDraw{q, points};
        drawController(at, controller, clip, q, points, false);
        return;
    }
    const auto first = std::find_if(points.begin(), points.end(), [q](const ControllerPoint& p) { return p.tick == q; });
    // The points already at this tick decide what a click does. None adds a plain point, one adds
    // a second behind it and so makes a jump, and two or more replace the second, which keeps a
    // click from stacking up a third. With points at 0 and 480, a click at 480 inserts at index 2.
    const auto count = std::count_if(points.begin(), points.end(), [q](const ControllerPoint& p) { return p.tick == q; });
    std::size_t index = 0;
    if (count == 0) {
        const auto later = std::find_if(points.begin(), points.end(), [q](const ControllerPoint& p) { return p.tick > q; });
        // The index has to be taken before the insert, which invalidates the iterator.
        index = static_cast<std::size_t>(later - points.begin());
        points.insert(later, ControllerPoint{q, value, 0.0});
    } else if (count == 1) {
        index = static_cast<std::size_t>(first - points.begin()) + 1;
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(index), ControllerPoint{q, value, 0.0});
    } else {
        index = static_cast<std::size_t>(first - points.begin()) + 1;
        points[index] = ControllerPoint{q, value, 0.0};
    }
    controllerPreview = std::move(points);
    // The new point goes straight into a drag, so one press can add and place it; laneRelease
    // stores it.
    gesture = Gestures::ControllerPointDrag{static_cast<int>(index)};
    session.transport().auditionController(clip.trackID, controller, value);
    markDirty();
}

void PianoRollCanvas::drawController(QPointF to, int controller, const MidiClip& clip, std::int64_t from,
                                     const std::vector<ControllerPoint>& original, bool bypass) {
    const pianoroll::View v = view();
    std::optional<std::int64_t> step;
    if (!bypass) {
        const auto snap = snapStep();
        // Drawing without a grid uses 60 ticks and a very fine grid is raised to 30, which limits
        // how many points a stroke leaves. A step of 240 stays 240, and bypassing leaves the step
        // empty.
        step = !snap ? 60 : *snap < 31 ? 30 : *snap;
    }
    std::int64_t q = Snap::ticks(sourceTickAt(v, clip, to.x()), step);
    // The window's end is exclusive, so the last tick that can be drawn is one before it.
    q = std::min(std::max(q, clip.offsetTicks), clip.offsetTicks + clip.lengthTicks - 1);
    const int value = controllerValue(to.y(), controller, v.velocityRect());
    // Keyed by tick, so passing the same place again replaces the value instead of adding a point.
    drawnValues[q] = value;
    // Only the stretch between the stroke's start and the pointer is replaced. After drawing from
    // 480 to 960 and returning to 720, the original points beyond 720 come back, and the values
    // drawn there are left out until the pointer reaches them again.
    const std::int64_t lo = std::min(q, from), hi = std::max(q, from);
    std::vector<ControllerPoint> points;
    for (const ControllerPoint& p : original)
        if (p.tick < lo || p.tick > hi) points.push_back(p);
    for (auto it = drawnValues.lower_bound(lo); it != drawnValues.end() && it->first <= hi; ++it)
        points.push_back({it->first, it->second, 0.0});
    // The sort has to be stable: two points on one tick form a jump, and swapping them would
    // reverse its direction.
    std::stable_sort(points.begin(), points.end(),
                     [](const ControllerPoint& a, const ControllerPoint& b) { return a.tick < b.tick; });
    controllerPreview = std::move(points);
    session.transport().auditionController(clip.trackID, controller, value);
    markDirty();
}

void PianoRollCanvas::laneDrag(QPointF to, Modifiers flags, const MidiClip& clip) {
    const pianoroll::View v = view();
    if (const auto* velocity = std::get_if<Gestures::Velocity>(&gesture)) {
        const double span = v.shownLaneHeight() - 10;
        // The lane's usable height stands for the full range: in a 72-point lane, 31 points up add
        // 63.
        const auto d = static_cast<int>(std::trunc((velocity->origin - to.y()) / span * 127.0));
        // Each note is limited on its own, counted from its base value, so differences flattened
        // at a limit return when the pointer does. The lowest value is 1 because MIDI reads a
        // note-on with velocity 0 as a note-off.
        for (const auto& [id, base] : velocity->base) velocityPreview[id] = std::clamp(base + d, 1, 127);
    } else if (const auto* drag = std::get_if<Gestures::ControllerPointDrag>(&gesture)) {
        // The shown lane and the preview can change while the button is held, so the index is
        // checked before it is used.
        const auto& lane = session.editorLane();
        if (!lane || !controllerPreview || drag->index < 0 ||
            static_cast<std::size_t>(drag->index) >= controllerPreview->size())
            return;
        const int controller = static_cast<int>(*lane);
        std::vector<ControllerPoint>& points = *controllerPreview;
        const auto i = static_cast<std::size_t>(drag->index);
        std::int64_t q = sourceTickAt(v, clip, to.x());
        if (!flags.contains(Modifier::control)) q = Snap::ticks(q, snapStep());
        // A point cannot pass its neighbours but may land on one's tick, which makes a jump. If
        // two points already share that tick it has to stay one tick away: after points at 480 and
        // 480 the lowest tick is 481. The upper limit works the same way.
        std::int64_t lo = i == 0 ? clip.offsetTicks : points[i - 1].tick;
        if (i >= 2 && points[i - 2].tick == points[i - 1].tick) lo += 1;
        std::int64_t hi = i + 1 < points.size() ? points[i + 1].tick : clip.offsetTicks + clip.lengthTicks - 1;
        if (i + 2 < points.size() && points[i + 1].tick == points[i + 2].tick) hi -= 1;
        // If the neighbours leave no room and hi falls below lo, the result is lo.
        const std::int64_t tick = std::min(std::max(lo, hi), std::max(q, lo));
        const int value = controllerValue(to.y(), controller, v.velocityRect());
        // Compared before the new value is stored, so a purely sideways drag does not repeat the
        // same audition.
        if (value != points[i].value) session.transport().auditionController(clip.trackID, controller, value);
        points[i].tick = tick;
        points[i].value = value;
    } else if (const auto* stroke = std::get_if<Gestures::ControllerDraw>(&gesture)) {
        const auto& lane = session.editorLane();
        if (!lane) return;
        // The original points are passed on by reference, and the copy keeps them valid whatever
        // happens to the gesture meanwhile.
        const Gestures::ControllerDraw copy = *stroke;
        drawController(to, static_cast<int>(*lane), clip, copy.from, copy.original, flags.contains(Modifier::control));
        return;
    } else if (const auto* resize = std::get_if<Gestures::LaneResize>(&gesture)) {
        // Dragging up makes the lane taller. The limits match those of shownLaneHeight, so the
        // stored height is the one shown and the edge follows the pointer at once when the drag
        // turns back.
        laneHeight = std::max(std::min(height() - pianoroll::rulerHeight - pianoroll::leastGridHeight,
                                       resize->origin + resize->base - to.y()),
                              pianoroll::leastLaneHeight);
        const QRectF grid = gridRect();
        PianoRollViewport& viewport = session.pianoViewport();
        // The viewport keeps its own grid height and has to learn of the change; an unchanged
        // height is not set again.
        if (viewport.gridHeight() != grid.height()) viewport.setGridHeight(grid.height());
        const QRectF lane = velocityRect();
        // The chooser is a separate widget over the label column and does not follow the painted
        // lane by itself.
        laneChooser_->setGeometry(QRectF(0, lane.top(), pianoroll::keyboardWidth, lane.height()).toRect());
    }
    markDirty();
}

void PianoRollCanvas::laneRelease(const MidiClip&) {
    if (std::holds_alternative<Gestures::Velocity>(gesture)) {
        if (velocityPreview.empty()) return;
        const std::map<std::string, int> preview = velocityPreview;
        // Writes the previewed velocities to the selected notes in one named edit; a note without
        // a preview keeps its velocity.
        session.notes().transformSelectedNotes(localized("Velocity"), [&preview](NoteWrite& w) {
            const auto found = preview.find(w.id);
            if (found != preview.end()) w.velocity = std::clamp(found->second, 1, 127);
        });
        const auto selected = session.notes().selectedNotes();
        if (!selected.empty()) session.notes().remember(selected.front());
    } else if (std::holds_alternative<Gestures::ControllerPointDrag>(gesture) ||
               std::holds_alternative<Gestures::ControllerDraw>(gesture)) {
        const auto& lane = session.editorLane();
        if (!lane || !controllerPreview) return;
        const int controller = static_cast<int>(*lane);
        // A click without movement, or a drag that ended where it began, stops here and leaves no
        // edit behind.
        if (*controllerPreview == session.notes().editorControllerPoints(controller)) return;
        const std::vector<ControllerPoint> points = *controllerPreview;
        session.notes().setEditorController(controller, points,
                                            localized("Edit ") + MidiController{controller}.title());
    } else if (std::holds_alternative<Gestures::LaneResize>(gesture)) {
        // The height is saved once on release, not with each update of the drag.
        session.preferences().set("pianoRollLaneHeight", laneHeight);
    }
}

std::optional<int> PianoRollCanvas::controllerSegment(QPointF at, const MidiClip& clip, int controller) const {
    if (isSwitch(controller)) return std::nullopt;
    const pianoroll::View v = view();
    const ControllerLaneShape shape{controller, controllerPreview ? *controllerPreview
                                                                  : session.notes().editorControllerPoints(controller)};
    const std::int64_t q = sourceTickAt(v, clip, at.x());
    // Finds the first point after the pointer's tick. The segment needs a point on both sides, so
    // a place before the first or after the last point gives none.
    const auto later = std::upper_bound(shape.points.begin(), shape.points.end(), q,
                                        [](std::int64_t t, const ControllerPoint& p) { return t < p.tick; });
    if (later == shape.points.end() || later == shape.points.begin()) return std::nullopt;
    const ControllerPoint& b = *later;
    const ControllerPoint& a = *std::prev(later);
    if (a.tick == b.tick) return std::nullopt;
    // The 5 points around each end are left to the points themselves, so a press there is not
    // taken for the curve.
    if (std::abs(at.x() - laneX(v, clip, a.tick)) <= 5 || std::abs(at.x() - laneX(v, clip, b.tick)) <= 5)
        return std::nullopt;
    // Measures the distance to the curve itself at this tick, not to the straight line between the
    // points, so a bent segment is found where it is drawn.
    const double y = valueY(shape.valueAt(q).value_or(homeOf(controller)), controller, v.velocityRect());
    if (std::abs(y - at.y()) > 7) return std::nullopt;
    // The index of the segment's left point, the form in which drawControllerLane reads a
    // CurveTarget's segment.
    return static_cast<int>(std::prev(later) - shape.points.begin());
}

} // namespace quorl::studio
