/*
 * Paints the operator network from a copy of the patch and turns mouse and wheel gestures into
 * callbacks. No gesture writes to the patch: a press starts a drag, moves decide whether it
 * carries the node or patches it, and the release reports the result, which becomes visible once
 * setPatch brings a new patch. Hit tests and painting both go through a geometry built from the
 * current size and zoom. Frames advance the dash phase and repaint, and painting also reads the
 * live visual values for the meters and glows.
 */
#include "studio/ui/devices/mavil/VardelGraphView.h"

#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/devices/mavil/MavilLook.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace vardel_graph_detail {

// Both control points lie at the middle x, each at the height of its own end, so a cable leaves
// and arrives horizontally. From (0, 0) to (100, 40) they are (50, 0) and (50, 40).
QPainterPath cablePath(QPointF s, QPointF e) {
    QPainterPath path(s);
    const double mx = (s.x() + e.x()) / 2;
    path.cubicTo(QPointF(mx, s.y()), QPointF(mx, e.y()), e);
    return path;
}

// Replaces the colour's alpha instead of multiplying it; the clamp keeps the value inside the
// range setAlphaF accepts.
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// Qt's dash lengths are in pen widths; the pattern is given in points.
QPen dashed(const QColor& colour, double width, double on, double off, double offset) {
    // The width divides the lengths, so it must be above zero. A dash of 3 with a pen 2.5 wide
    // becomes 1.2 pen widths, which Qt draws 3 long again.
    QPen pen(colour, width);
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(offset / width);
    return pen;
}

QString operatorLetter(int k) { return QString(QChar(mavil::operatorLetters[std::size_t(std::clamp(k, 0, 5))])); }

} // namespace vardel_graph_detail

using namespace vardel_graph_detail;

// An equal patch costs no repaint. The selection is clamped to the six operators after the copy. A
// drag in progress is left alone, so a patch that arrives in the middle of a gesture does not end
// it.
void VardelGraphView::setPatch(const mavil::VardelPatch& patch) {
    if (patch == patch_) return;
    patch_ = patch;
    patch_.selected = std::clamp(patch_.selected, 0, 5);
    update();
}

// Built anew at each call from the present size and zoom, so a resize leaves no stale layout
// behind.
mavil::VardelGeometry VardelGraphView::geometry() const { return {QSizeF(size()), zoom()}; }
QPointF VardelGraphView::center(int k) const { return geometry().center(patch_, k, drag_); }
QRectF VardelGraphView::outRect() const { return geometry().outRect(); }
std::pair<QPointF, QPointF> VardelGraphView::edge(int k, int t) const { return geometry().edge(patch_, k, t); }
std::optional<mavil::Cable> VardelGraphView::cableAt(QPointF point) const { return geometry().cableAt(patch_, point); }

void VardelGraphView::frameArrived() {
    // The cable pattern is 12 long at zoom 1 (3 on, 9 off), so at 0.6 a frame the dashes come
    // round after 20 frames. Scaling the step by the zoom keeps that count the same at other
    // zooms.
    phase_ += 0.6 * zoom();
    update();
}

void VardelGraphView::paintBackdrop(QPainter& painter, QSizeF size) const {
    const double z = zoom();
    painter.fillRect(QRectF(QPointF(0, 0), size), MavilLook::well());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavilLook::grid());
    for (double y = 10 * z; y < size.height(); y += 20 * z)
        for (double x = 10 * z; x < size.width(); x += 20 * z) painter.drawEllipse(QRectF(x, y, 1.6 * z, 1.6 * z));
}

void VardelGraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackdrop(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const double z = zoom();
    const mavil::VardelGeometry g = geometry();
    const double r = g.radius();
    const auto& p = patch_;
    auto at = [&](int k) { return g.center(p, k, drag_); };
    // Cables follow a node that is being carried.
    auto ends = [&](int k, int t) {
        // The distance r + 4z is the radius of the level ring drawn later, so cables stop at the
        // ring instead of running under the node. The end at the output inlet is not shortened. A
        // length of at least 1 prevents a division by zero when two nodes share a centre.
        const QPointF a = at(k);
        const QPointF b = t == int(mavil::outputIndex) ? g.inlet() : at(t);
        const double d = std::max(QLineF(a, b).length(), 1.0);
        const QPointF u = (b - a) / d;
        return std::pair{a + u * (r + 4 * z), t == int(mavil::outputIndex) ? b : b - u * (r + 4 * z)};
    };
    painter.setBrush(Qt::NoBrush);
    // Cables are painted before the nodes so that nodes cover them. The row of pm is the operator
    // being modulated and the column the one modulating it: pm[0][2] draws a cable from operator 2
    // to operator 0. An operator that is off shows no cable, loop or output line.
    for (int i = 0; i < 6; ++i) {
        const auto si = std::size_t(i);
        if (!p.on[si]) continue;
        for (int j = 0; j < 6; ++j) {
            const double a = p.pm[si][std::size_t(j)];
            // Written as !(a > 0) so that a NaN amount is skipped along with zero and negative
            // ones.
            if (j == i || !p.on[std::size_t(j)] || !(a > 0)) continue;
            const auto [s, e] = ends(j, i);
            const QPainterPath path = cablePath(s, e);
            QPen glow(faded(MavilLook::accent(), 0.3), z * (6 * a + 1));
            glow.setCapStyle(Qt::RoundCap);
            painter.strokePath(path, glow);
            // The negative offset makes the dashes travel from the modulating operator towards the
            // modulated one as the phase grows. At amount 1 and zoom 1 the dashed line is 2.5 wide
            // inside a glow 7 wide.
            painter.strokePath(path, dashed(MavilLook::accent(), z * (1.5 * a + 1), 3 * z, 9 * z, -phase_));
        }
        if (const double a = p.pm[si][si]; a > 0) {
            const QPointF c = at(i);
            QPainterPath loop(QPointF(c.x() - 9 * z, c.y() - r));
            // The control points stand 40z above the node's top, but a cubic reaches three
            // quarters of that, so the feedback loop peaks at 30z.
            loop.cubicTo(QPointF(c.x() - 26 * z, c.y() - r - 40 * z), QPointF(c.x() + 26 * z, c.y() - r - 40 * z),
                         QPointF(c.x() + 9 * z, c.y() - r));
            painter.strokePath(loop, QPen(faded(MavilLook::accent(), 0.7), z * (2 * a + 1)));
            const auto& style = attributes(9.5 * z, QFont::Normal, true, MavilLook::dim());
            const QString text = QStringLiteral("fb ") + QString::number(qint64(std::round(a * 100)));
            drawText(painter, QPointF(c.x() - textWidth(text, style) / 2, c.y() - r - 42 * z), text, style);
        }
        if (const double a = p.out[si]; a > 0) {
            const auto [s, e] = ends(i, int(mavil::outputIndex));
            QPen pen(faded(MavilLook::motion(), 0.85), z * (5 * a + 1));
            pen.setCapStyle(Qt::RoundCap);
            painter.strokePath(cablePath(s, e), pen);
        }
    }
    // The preview line appears while the pointer is over some other target. As soon as the drag
    // counts as a move, the node itself is carried and no line is drawn.
    if (drag_ && !drag_->moved) {
        if (const auto target = g.targetAt(p, drag_->point); target && *target != drag_->node) {
            const QPointF to = *target == int(mavil::outputIndex) ? g.inlet() : at(*target);
            painter.strokePath(cablePath(at(drag_->node), to), dashed(MavilLook::bright(), 2 * z, 4 * z, 4 * z, 0));
        }
    }
    const QRectF box = g.outRect();
    painter.fillRect(box, MavilLook::ground());
    painter.setPen(QPen(MavilLook::motion(), 1.5 * z));
    painter.drawRoundedRect(box, 2 * z, 2 * z);
    {
        const auto& style = attributes(11 * z, QFont::DemiBold, false, MavilLook::bright());
        const QString text = QStringLiteral("OUT");
        drawText(painter, QPointF(box.center().x() - textWidth(text, style) / 2, box.top() + 12 * z), text, style);
    }
    const auto& v = visual();
    for (int k = 0; k < 2; ++k) {
        const QRectF bar(box.center().x() - 9 * z + 14 * z * k, box.top() + 32 * z, 4 * z, 26 * z);
        painter.fillRect(bar, MavilLook::grid());
        const double peak = std::isfinite(v[3086 + std::size_t(k)]) ? double(v[3086 + std::size_t(k)]) : 0.0;
        // Maps decibels from -60 to 0 onto the bar: a peak of 1 fills it, 0.1 is -20 dB and fills
        // two thirds, 0.001 leaves it empty. The floor of 0.000001 keeps the logarithm finite when
        // the peak is zero.
        const double f = std::clamp((20 * std::log10(std::max(peak, 0.000001)) + 60) / 60, 0.0, 1.0);
        painter.fillRect(QRectF(bar.left(), bar.bottom() - f * bar.height(), bar.width(), f * bar.height()),
                         MavilLook::motion());
    }
    for (int k = 0; k < 6; ++k) {
        const auto sk = std::size_t(k);
        const QPointF c = at(k);
        const QRectF node(c.x() - r, c.y() - r, 2 * r, 2 * r);
        const bool on = p.on[sk], selected = k == p.selected;
        // A value that is not finite counts as no activity; otherwise it would spread into the
        // ellipse's size and the colour's opacity.
        const double activity = std::isfinite(v[3072 + sk]) ? std::clamp(double(v[3072 + sk]), 0.0, 1.0) : 0.0;
        painter.setPen(Qt::NoPen);
        if (on && activity > 0.01) {
            const double grow = 8 * z * activity;
            painter.setBrush(faded(MavilLook::accent(), 0.12 + 0.3 * activity));
            painter.drawEllipse(node.adjusted(-grow, -grow, grow, grow));
        }
        painter.setBrush(MavilLook::ground());
        painter.setPen(QPen(selected ? MavilLook::accent() : (on ? MavilLook::dim() : MavilLook::hairline()),
                            selected ? 2 * z : 1.2 * z));
        painter.drawEllipse(node);
        const double ring = r + 4 * z;
        const QRectF ringRect(c.x() - ring, c.y() - ring, 2 * ring, 2 * ring);
        QPainterPath arc;
        const double level = std::isfinite(p.level[sk]) ? std::clamp(p.level[sk], 0.0, 1.0) : 0.0;
        // Qt counts angles anticlockwise from three o'clock, so the arc starts at the upper left
        // and runs down round the bottom. Level 0.5 sweeps 135 degrees and ends at the lowest
        // point; level 1 sweeps 270 and leaves the top quarter open.
        arc.arcMoveTo(ringRect, 135);
        arc.arcTo(ringRect, 135, 270 * level);
        const QColor ringInk = on && selected ? MavilLook::accent() : (on ? MavilLook::dim() : MavilLook::hairline());
        painter.strokePath(arc, QPen(ringInk, 2 * z));
        const QColor letterInk = on && selected ? MavilLook::accent() : (on ? MavilLook::bright() : MavilLook::dim());
        const auto& letterStyle = attributes(14 * z, QFont::DemiBold, false, letterInk);
        const QString letter = operatorLetter(k);
        drawText(painter, QPointF(c.x() - textWidth(letter, letterStyle) / 2, c.y() - 9 * z), letter, letterStyle);
        const auto& labelStyle = attributes(9.5 * z, QFont::Normal, true, MavilLook::dim());
        const QString label = on ? p.label[sk] : tr("off");
        drawText(painter, QPointF(c.x() - textWidth(label, labelStyle) / 2, c.y() + r + 6 * z), label, labelStyle);
    }
    speak(describe());
}

void VardelGraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF point = event->position();
    // Alt on a cable cuts it and ends the press there. Alt elsewhere falls through, so it still
    // selects and drags a node.
    if (event->modifiers() & Qt::AltModifier) {
        if (const auto cable = cableAt(point)) {
            if (onCut) onCut(cable->first, cable->second);
            return;
        }
    }
    const auto k = geometry().nodeAt(patch_, point);
    if (!k) return;
    // The drag is in place before onSelect runs, because the callback may hand back a patch and
    // cause work that reads it.
    drag_ = mavil::GraphDrag{*k, point, false};
    if (onSelect) onSelect(*k);
}

void VardelGraphView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press toggles and starts no drag.
    if (event->button() != Qt::LeftButton) return;
    // Replaces the QWidget default, which would treat the second press as an ordinary one. The
    // release that follows finds no drag and merely repaints.
    if (const auto k = geometry().nodeAt(patch_, event->position()); k && onToggle) onToggle(*k);
}

void VardelGraphView::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_) return;
    drag_->point = event->position();
    const auto target = geometry().targetAt(patch_, drag_->point);
    // Decided afresh at every move: over empty ground or its own node the drag carries the node,
    // over another node or the output it patches. Passing across a target on the way therefore
    // commits to nothing.
    drag_->moved = !target || *target == drag_->node;
    update();
}

void VardelGraphView::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_) {
        update();
        return;
    }
    // Copied and cleared before the callbacks run, so a patch they hand back is laid out without
    // the finished drag.
    const mavil::GraphDrag ended = *drag_;
    const QPointF point = event->position();
    drag_.reset();
    const mavil::VardelGeometry g = geometry();
    const auto target = g.targetAt(patch_, point);
    // The target is looked up again at the release point and wins over a move. A plain click has
    // neither another target nor a move, so it reports nothing more than the selection made at the
    // press.
    if (target && *target != ended.node) {
        if (onConnect) onConnect(ended.node, *target);
    } else if (ended.moved) {
        if (onMove) onMove(ended.node, g.fractions(point));
    }
    update();
}

void VardelGraphView::hideEvent(QHideEvent* event) {
    // A hidden view may never see the release, so the gesture is dropped here without calling
    // onConnect or onMove.
    drag_.reset();
    MavilLiveView::hideEvent(event);
}

void VardelGraphView::wheelEvent(QWheelEvent* event) {
    const auto cable = cableAt(event->position());
    if (!cable) {
        // Ignoring the event lets a parent scroll when the pointer is on no cable.
        event->ignore();
        return;
    }
    const bool precise = !event->pixelDelta().isNull();
    // Trackpads that report pixels are used as they are; a wheel is counted in notches of 120, so
    // an angle of 240 gives 2. The flag goes along because the two units differ in size.
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    const auto [row, column] = *cable;
    const double current = column == int(mavil::outputIndex) ? patch_.out[std::size_t(row)]
                                                             : patch_.pm[std::size_t(row)][std::size_t(column)];
    if (onAmount) onAmount(row, column, mavil::wheelAmount(current, delta, precise));
    event->accept();
}

QMenu* VardelGraphView::menuFor(QPointF point) {
    const auto hit = geometry().nodeAt(patch_, point);
    if (!hit) return nullptr;
    const int k = *hit;
    const auto sk = std::size_t(k);
    // The menu has no parent, so it belongs to whoever asked for it. Its actions hold a guarded
    // pointer to the view and do nothing if the view has gone by the time one is chosen.
    auto* menu = new QMenu();
    menu->setPalette(MavilLook::palette());
    QPointer<VardelGraphView> self(this);
    const QString letter = operatorLetter(k);
    ActionMenuItem(*menu, patch_.on[sk] ? tr("Turn %1 Off").arg(letter) : tr("Turn %1 On").arg(letter), {}, {},
                   [self, k] {
                       if (self && self->onToggle) self->onToggle(k);
                   });
    // Read while the menu is built and captured by the action, so the choice does what its title
    // said even if the patch changes while the menu is open.
    const bool out = patch_.out[sk] > 0;
    ActionMenuItem(*menu, out ? tr("Disconnect from the Output") : tr("Connect to the Output"), {}, {}, [self, k, out] {
        if (self && self->onAmount) self->onAmount(k, int(mavil::outputIndex), out ? 0.0 : 1.0);
    });
    ActionMenuItem(*menu, tr("Remove Its Modulation"), {}, {}, [self, k] {
        if (!self || !self->onAmount) return;
        // Read at the choice: both what modulates k and what k modulates, feedback included.
        const mavil::VardelPatch patch = self->patch_;
        // The first loop walks column k, the operators that k modulates; the second walks row k,
        // those that modulate it. Both read the local copy, since each onAmount may replace the
        // view's patch halfway through.
        for (int m = 0; m < 6; ++m)
            if (patch.pm[std::size_t(m)][std::size_t(k)] > 0) self->onAmount(m, k, 0);
        for (int n = 0; n < 6; ++n)
            if (patch.pm[std::size_t(k)][std::size_t(n)] > 0) self->onAmount(k, n, 0);
    });
    return menu;
}

void VardelGraphView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = menuFor(event->pos());
    if (menu == nullptr) return;
    // popup returns at once and the menu has no parent, so closing it is what frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace quorl::studio
