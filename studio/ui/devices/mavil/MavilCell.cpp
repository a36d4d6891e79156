/*
 * Draws and edits one amount of the modulation matrix, and draws a small picture of one operator's
 * envelope. The arithmetic sits in free functions of the mavil namespace that hold no state; the
 * widgets feed them values read from the device when they paint. Edits by drag, key, Alt-click or
 * accessibility end in MavilBound::write. A drag needs a press first: the press stores the point,
 * the first real move stores the starting amount, and the release clears both.
 */
#include "studio/ui/devices/mavil/MavilCell.h"

#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorl::studio {

namespace mavil {

// Infinity in either direction also reads 0 rather than the nearer bound, since the finite test
// comes before the clamp.
double cellAmount(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0; }

double cellOpacity(double amount) { return amount > 0 ? std::min(amount, 100.0) / 100 * 0.55 + 0.14 : 0.0; }

// The negated test also turns away not a number. An amount such as 0.3 still yields 0, so a shaded
// cell can show a zero while an empty one shows nothing.
std::optional<long> cellNumber(double amount) {
    if (!(amount > 0)) return std::nullopt;
    return long(roundAway(std::min(amount, 100.0)));
}

// At zoom 2, 100 pixels upwards is dy = -100, or 50 unzoomed points, which adds 30 to the start.
// An unusable zoom counts as 1, and a result that is not finite falls back to the start amount.
double cellDrag(double start, double dy, double zoom) {
    const double z = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
    const double moved = start - dy / z * 0.6;
    return std::isfinite(moved) ? std::min(std::max(moved, 0.0), 100.0) : cellAmount(start);
}

namespace {
constexpr double holdUnits = 17.320508075688775; // √300

int stageCount(const ThumbnailEnvelope& envelope) { return std::clamp(envelope.stages, 0, 6); }
double stageUnits(double time) { return std::sqrt(std::isfinite(time) ? std::max(time, 0.5) : 0.5); }
// The floor of 1 makes the total at least 1 unit, so envelopePath can divide by it even with no
// stages.
double releaseUnits(double time) { return std::sqrt(std::isfinite(time) ? std::max(time, 1.0) : 1.0); }
} // namespace

// Stages of 100 and 25 with no sustain and a release of 25 make 10 + 5 + 5 = 20 units. A sustain
// below 1 means no hold.
double envelopeUnits(const ThumbnailEnvelope& envelope) {
    const int n = stageCount(envelope);
    double units = 0;
    for (int i = 0; i < n; ++i) units += stageUnits(envelope.times[std::size_t(i)]);
    if (envelope.sustain >= 1) units += holdUnits;
    return units + releaseUnits(envelope.release);
}

// Each width is a share of the total units. With the 20 units above and a width of 200, the two
// stages end at x = 100 and x = 150 and the release takes the last 50. Level 100 is the top edge
// and 0 the bottom; levels outside that range are not clamped and leave the box.
std::vector<QPointF> envelopePath(const ThumbnailEnvelope& envelope, QSizeF size) {
    const double w = size.width(), h = size.height();
    const double units = envelopeUnits(envelope);
    const int n = stageCount(envelope);
    const auto heightOf = [&](double level) { return h * (1 - (std::isfinite(level) ? level : 0) / 100); };
    std::vector<QPointF> points{QPointF(0, h)};
    double x = 0;
    for (int i = 0; i < n; ++i) {
        x += w * stageUnits(envelope.times[std::size_t(i)]) / units;
        points.emplace_back(x, heightOf(envelope.levels[std::size_t(i)]));
    }
    // A sustain past the last stage is held to it, so sustain 5 with 3 stages holds the third
    // level. The hold is placed after the last stage even when an earlier one is sustained, so the
    // line then runs to that stage's level.
    if (envelope.sustain >= 1 && n >= 1) {
        const int k = std::min(envelope.sustain, n);
        points.emplace_back(x + w * holdUnits / units, heightOf(envelope.levels[std::size_t(k - 1)]));
    }
    points.emplace_back(w, h);
    return points;
}

// Rows are targets and columns are sources: pm(0, 1) above 0 reads "B → A".
std::vector<Route> matrixRoutes(const ValueOf& value, const TextOf& display) {
    static const char* const letters[] = {"A", "B", "C", "D", "E", "F"};
    std::vector<Route> routes;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            const std::string key = Mavil2Editor::pm(r, c);
            if (!(value(key) > 0)) continue;
            if (c != r) routes.push_back({std::string(letters[c]) + " \u2192 " + letters[r], "Phase", key});
            else routes.push_back({std::string(letters[r]) + " \u2192 " + letters[r], "Self", key});
        }
        // A ring route needs both a ring choice and an amount above 0. Its label names the choice
        // through the display text, while its key is that of the amount.
        const std::string ring = Mavil2Editor::op(r, "ring");
        const std::string amount = Mavil2Editor::op(r, "ringamount");
        if (value(ring) > 0 && value(amount) > 0)
            routes.push_back({display(ring) + " \u00d7 " + letters[r], "Ring", amount});
    }
    return routes;
}

// Slots are named from 1. Macro 2 looks for source 15, so a stored 14.6 counts; a negative amount
// counts as well, as it is not 0.
int macroTargets(const ValueOf& value, int index) {
    int targets = 0;
    for (int s = 1; s <= 16; ++s) {
        const std::string slot = "lmod" + std::to_string(s);
        const double source = value(slot + ".source");
        const double amount = value(slot + ".amount");
        if (std::isfinite(source) && roundAway(source) == 13 + index && amount != 0) ++targets;
    }
    return targets;
}

// The clamp comes before the cast because a double too large for a long has no defined conversion.
// A value of 42.5 with one target reads "43% · 1 target".
QString macroStatus(double value, int targets) {
    const long v = std::isfinite(value) ? long(roundAway(std::clamp(value, -1e9, 1e9))) : 0;
    if (targets == 0) return QCoreApplication::translate("MavilMacroStrip", "%1% · unassigned").arg(v);
    if (targets == 1) return QCoreApplication::translate("MavilMacroStrip", "%1% · 1 target").arg(v);
    return QCoreApplication::translate("MavilMacroStrip", "%1% · %2 targets").arg(v).arg(targets);
}

} // namespace mavil

namespace {

// The cell speaks as one adjustable element: its label, "n percent", and steps of 5.
class MavilCellAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MavilCellAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return cell()->label;
        if (t == QAccessible::Value)
            return QCoreApplication::translate("MavilCell", "%1 percent")
                .arg(long(mavil::roundAway(cell()->amount())));
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        if (name == increaseAction()) cell()->step(+1, 5);
        else if (name == decreaseAction()) cell()->step(-1, 5);
    }
    QVariant currentValue() const override { return cell()->amount(); }
    void setCurrentValue(const QVariant& value) override { cell()->write(mavil::cellAmount(value.toDouble())); }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    MavilCell* cell() const { return static_cast<MavilCell*>(widget()); }
};

// Qt passes the full class name with its namespaces, so a rename or move of the class has to be
// matched here. Null lets other factories answer.
QAccessibleInterface* mavilCellFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quorl::studio::MavilCell") && object != nullptr && object->isWidgetType())
        return new MavilCellAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

MavilCell::MavilCell(MavilContext& context, ParamWatch* watch, std::string key, bool output, bool diagonal,
                     QString label, QWidget* parent)
    : MavilBound(context, watch, std::move(key), parent), output(output), diagonal(diagonal), label(std::move(label)) {
    static const bool installed = [] {
        QAccessible::installFactory(mavilCellFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    // The parameter of the same name was moved from above, hence the member.
    setAccessibleName(this->label);
    Explained::attach(this, explained(helpText()));
}

QSize MavilCell::sizeHint() const { return {int(std::lround(52 * zoom())), int(std::lround(26 * zoom()))}; }

double MavilCell::amount() const { return control() ? mavil::cellAmount(control()->value(key_)) : 0.0; }

QColor MavilCell::shading() const { return output ? MavilLook::motion() : MavilLook::accent(); }

QString MavilCell::helpText() const {
    return QCoreApplication::translate("MavilCell", "%1: drag up or down, arrow keys; Alt-click to clear").arg(label);
}

void MavilCell::step(int direction, double by) {
    write(std::clamp(amount() + direction * by, 0.0, 100.0));
}

// dy is the whole travel since the press, not the change since the last move. The start is
// therefore kept for the length of the drag, and a pointer brought back to the press point
// restores it.
void MavilCell::drag(double dy) {
    if (!dragStart_) {
        dragStart_ = amount();
        setFocus(Qt::MouseFocusReason);
    }
    write(mavil::cellDrag(*dragStart_, dy, zoom()));
}

void MavilCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const QRectF r = rect();
    const double a = amount();
    const bool empty = !(a > 0);
    if (empty) {
        painter.fillRect(r, diagonal ? MavilLook::selected() : MavilLook::field());
    } else {
        QColor shade = shading();
        shade.setAlphaF(float(mavil::cellOpacity(a)));
        painter.fillRect(r, shade);
    }
    if (hasFocus() || empty) {
        painter.setPen(QPen(hasFocus() ? MavilLook::accent() : MavilLook::faintLine(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (const auto number = mavil::cellNumber(a)) {
        painter.setFont(context_.font(*this, 10.5, QFont::Normal, true));
        painter.setPen(MavilLook::bright());
        painter.drawText(r, Qt::AlignCenter, QString::number(*number));
    }
}

void MavilCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    if (event->modifiers().testFlag(Qt::AltModifier)) write(0);
    pressAt_ = event->position();
    event->accept();
}

// Qt sends this in place of the second press of a quick pair, so that press can start a drag or
// clear too.
void MavilCell::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void MavilCell::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return event->ignore();
    const QPointF travel = event->position() - *pressAt_;
    // Less than a pixel of travel is a click and writes nothing. Once the drag has begun the test
    // is skipped, or it would stick near the press point.
    if (!dragStart_ && std::hypot(travel.x(), travel.y()) < 1) return;
    drag(travel.y());
}

void MavilCell::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
    endDrag();
}

void MavilCell::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) step(+1, 1);
    else if (event->key() == Qt::Key_Down) step(-1, 1);
    else return event->ignore();
    event->accept();
}

void MavilCell::focusInEvent(QFocusEvent* event) {
    MavilBound::focusInEvent(event);
    update();
}

void MavilCell::focusOutEvent(QFocusEvent* event) {
    MavilBound::focusOutEvent(event);
    update();
}

// --- Envelope thumbnail

EnvelopeThumbnail::EnvelopeThumbnail(MavilContext& context, ParamWatch* watch, int op, bool selected, QWidget* parent)
    : QWidget(parent), op(std::clamp(op, 0, 5)), context_(context), selected_(selected) {
    context_.attach(this);
    if (watch != nullptr) {
        for (const char* name : {"env.stages", "env.sustain", "env.release"})
            watch->watch(Mavil2Editor::op(this->op, name), this);
        // All six stages are registered whatever the present count, because env.stages may rise
        // later.
        for (int i = 1; i <= 6; ++i) {
            const std::string stage = "env." + std::to_string(i);
            watch->watch(Mavil2Editor::op(this->op, stage + ".time"), this);
            watch->watch(Mavil2Editor::op(this->op, stage + ".level"), this);
        }
    }
}

void EnvelopeThumbnail::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

// Stages past the count keep their zeros. Without a control the result is the default envelope,
// whose path is a flat line along the bottom.
mavil::ThumbnailEnvelope EnvelopeThumbnail::read() const {
    mavil::ThumbnailEnvelope envelope;
    const StockControl* control = context_.control();
    if (control == nullptr) return envelope;
    const auto whole = [](double v) { return std::isfinite(v) ? int(mavil::roundAway(std::clamp(v, -1e6, 1e6))) : 0; };
    envelope.stages = std::clamp(whole(control->value(Mavil2Editor::op(op, "env.stages"))), 0, 6);
    for (int i = 0; i < envelope.stages; ++i) {
        const std::string stage = "env." + std::to_string(i + 1);
        envelope.times[std::size_t(i)] = control->value(Mavil2Editor::op(op, stage + ".time"));
        envelope.levels[std::size_t(i)] = control->value(Mavil2Editor::op(op, stage + ".level"));
    }
    envelope.sustain = whole(control->value(Mavil2Editor::op(op, "env.sustain")));
    envelope.release = control->value(Mavil2Editor::op(op, "env.release"));
    return envelope;
}

std::vector<QPointF> EnvelopeThumbnail::path(QSizeF size) const { return mavil::envelopePath(read(), size); }

QString EnvelopeThumbnail::spokenLabel() const {
    return QCoreApplication::translate("EnvelopeThumbnail", "Operator %1 envelope, %2 stages")
        .arg(QChar('A' + op))
        .arg(read().stages);
}

void EnvelopeThumbnail::paintEvent(QPaintEvent*) {
    setAccessibleName(spokenLabel());
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.setRenderHint(QPainter::Antialiasing);
    const auto points = path(QSizeF(size()));
    QPainterPath line;
    line.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) line.lineTo(points[i]);
    const QColor colour = selected_ ? MavilLook::accent() : MavilLook::text();
    QColor fill = colour;
    fill.setAlphaF(0.1f);
    // Only the copy is closed: the fill needs the bottom edge, while the stroked line leaves it
    // open.
    QPainterPath closed = line;
    closed.closeSubpath();
    closed.setFillRule(Qt::WindingFill);
    painter.fillPath(closed, fill);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}

} // namespace quorl::studio
