/*
 * Draws a rotary dial and turns drags, double-click resets and assistive adjustments into calls of
 * `change_` followed by `commit_`. None of these paths writes `value_`: the new number appears
 * only once the caller hands it back through `setValue`, which refreshes the tooltip and repaints.
 * Drawing and input meet in travel, the 0 to 1 position on the scale, which the arc, the pointer
 * and the accessible value all use. `gesture_` is shared too: a drag updates it, and painting
 * reads it to pick the glow and the label.
 */
#include "studio/ui/controls/knob/Knob.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Blur.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// `stroke` sets both the pen width and the inset of the arc's circle, so the two change together.
// `labelExtra` is width added to the widget, not to the dial, to give the title room beyond the
// dial's sides.
constexpr double labelGap = 3, labelExtra = 22, labelPoints = 9.5, stroke = 3;

// Angle of a travel, degrees clockwise from straight up.
double angleOf(double t) { return 270 * t - 135; }

// The stroke runs on the circle inset by half its width, so the dial's square holds all of it.
QRectF arcRect(QPointF at, double size) {
    return QRectF(at.x() + stroke / 2, at.y() + stroke / 2, size - stroke, size - stroke);
}

// The span is negative because the scale runs clockwise. The full scale, -135 to 135 degrees,
// becomes a start of 3600 (225 degrees, lower left) and a span of -4320.
void drawArc(QPainter& painter, const QRectF& rect, double fromDegrees, double toDegrees) {
    // Qt counts anticlockwise from 3 o'clock in sixteenths of a degree.
    painter.drawArc(rect, static_cast<int>(std::lround((90 - fromDegrees) * 16)),
                    static_cast<int>(std::lround(-(toDegrees - fromDegrees) * 16)));
}

QFont labelFont(bool dragging) {
    return dragging ? controlFont(labelPoints, QFont::DemiBold, true) : controlFont(labelPoints, QFont::Medium);
}

// Measured with the resting font only, so the widget's fixed height and the label's box stay the
// same while a drag switches the font.
double labelHeight() { return std::ceil(QFontMetricsF(labelFont(false)).height()); }

// The track and the cap with its shadow: they depend on the size and the palette only.
QPixmap cachedFace(double size, double dpr) {
    const auto& palette = ThemeStore::shared().palette();
    // Everything that can alter the picture has to be in the key: a colour added to the face but
    // not here would leave an old image in use after a palette change. The tint is absent because
    // it is painted later, over the face.
    const QString key = QStringLiteral("quorl-knob-face/%1/%2/%3/%4/%5")
                            .arg(size)
                            .arg(dpr)
                            .arg(palette.well, 0, 16)
                            .arg(palette.raised, 0, 16)
                            .arg(palette.raisedHigh, 0, 16);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QPainterPath cap;
    // The inset of 6 leaves a ring for the track: the stroke takes the outer 3 and a gap of 3
    // remains. A dial of 40 gets a cap 28 across.
    cap.addEllipse(QRectF(6, 6, size - 12, size - 12));
    QImage image = blurredShape(cap, QSizeF(size, size), dpr, QColor(0, 0, 0, 128), QPointF(0, 1), 1.5);
    {
        // The inner scope ends this painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(paletteColor(palette.well), stroke, Qt::SolidLine, Qt::RoundCap));
        drawArc(painter, arcRect({0, 0}, size), angleOf(0), angleOf(1));
        QLinearGradient fill(0, 6, 0, size - 6);
        fill.setColorAt(0, paletteColor(palette.raisedHigh));
        fill.setColorAt(1, paletteColor(palette.raised));
        painter.fillPath(cap, fill);
    }
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Presents the knob to assistive technology as a slider over travel rather than over the raw
// value, so a step covers the same share of the scale whatever the taper. The spoken value still
// comes from the knob's own format.
class KnobAccessible final : public QAccessibleWidget,
                             public QAccessibleValueInterface {
public:
    explicit KnobAccessible(Knob* knob) : QAccessibleWidget(knob, QAccessible::Slider) {}
    Knob* knob() const { return static_cast<Knob*>(widget()); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return knob()->spokenName().value_or(knob()->title());
        case QAccessible::Value:
            return QString::fromStdString(knob()->format(knob()->value()));
        case QAccessible::Description:
            return knob()->about().value_or(QString());
        default:
            return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes, the value interface can sit at another address
        // than `this`, and the caller gets only a `void*`.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return knob()->travel(knob()->value()); }
    void setCurrentValue(const QVariant& value) override { knob()->setTravel(value.toDouble()); }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.02; }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    // Each action moves one `minimumStepSize` from the current value. On a linear range of 0 to
    // 100, 50 has travel 0.5, and an increase asks for 0.52, which is 52. Past the end, 0.99 +
    // 0.02 is clamped to 1 by `valueAtTravel`.
    void doAction(const QString& name) override {
        const double t = knob()->travel(knob()->value());
        if (name == increaseAction()) knob()->setTravel(t + 0.02);
        if (name == decreaseAction()) knob()->setTravel(t - 0.02);
    }
};

} // namespace

Knob::Knob(QString title, double value, Range range, double defaultValue, Taper taper, bool bipolar, QColor tint,
           double size, Format format, std::function<void(double)> change, std::function<void()> commit,
           std::optional<QString> spokenName, std::optional<QString> about, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), value_(value), range_(range), defaultValue_(defaultValue),
      taper_(taper), bipolar_(bipolar), tint_(tint), size_(size), format_(std::move(format)),
      change_(std::move(change)), commit_(std::move(commit)), spokenName_(std::move(spokenName)),
      about_(std::move(about)), surface_(new DragSurface::SurfaceView(this)) {
    // A function-local static runs the registration once, when the first knob is built, however
    // many follow.
    static const bool registered = [] {
        registerAccessible(Knob::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new KnobAccessible(static_cast<Knob*>(o)); });
        return true;
    }();
    (void)registered;
    const bool labelled = !title_.isEmpty();
    // With a title, a dial of 40 gives a widget 62 wide; without one the widget is just the dial.
    // The paint event relies on the same sums to place the dial and the label.
    const double width = labelled ? size_ + labelExtra : size_;
    const double height = labelled ? size_ + labelGap + labelHeight() : size_;
    setFixedSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    const int side = static_cast<int>(std::lround(size_));
    // The surface covers the dial's square only, centred as the dial is painted, so the label
    // below it starts no drag.
    surface_->setGeometry((this->width() - side) / 2, 0, side, side);
    surface_->configure({[this](DragSurface::Phase phase, QSizeF travel, Modifiers m) { drag(phase, travel, m); },
                         [this] {
                             // A reset sends the default as an ordinary change and then commits,
                             // without starting a gesture.
                             if (change_) change_(defaultValue_);
                             if (commit_) commit_();
                         },
                         Qt::SizeVerCursor, true});
    reporter_ = reportsToInfoStrip(this, {spokenName_.value_or(title_), about_.value_or(QString())});
    refreshTexts();
}

// The spoken name replaces the title even when it is empty, since `value_or` falls back only on an
// absent one. An explanation puts the value and the hint on a second line.
QString Knob::tooltip() const {
    const QString name = spokenName_.value_or(title_);
    const QString hint = QString::fromStdString(format(value_)) + QStringLiteral(" \u00B7 drag, Shift for fine, double-click resets");
    if (about_ && !about_->isEmpty())
        return (name.isEmpty() ? *about_ : name + QStringLiteral(": ") + *about_) + QStringLiteral("\n") + hint;
    return name.isEmpty() ? hint : name + QStringLiteral(": ") + hint;
}

void Knob::refreshTexts() { setToolTip(tooltip()); }

// The value is stored unclamped; only the travel computed from it is held to the range. Passing
// the same value again costs no repaint.
void Knob::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    refreshTexts();
    update();
}

void Knob::setTravel(double t) {
    if (change_) change_(valueAtTravel(t));
    if (commit_) commit_();
}

// The travel at the press is captured once, so values the caller sets during the drag don't move
// its starting point. From 0.5, a total of 40 points gives 0.5 + 40 / 160 = 0.75. A change needs
// no `update` here because `setValue` does it.
void Knob::drag(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
    switch (phase) {
    case DragSurface::Phase::began:
        gesture_.began(value_, range_, taper_);
        update();
        break;
    case DragSurface::Phase::changed:
        if (change_)
            change_(gesture_.changed(travel.width(), travel.height(), modifiers.contains(Modifier::shift), range_,
                                     taper_));
        break;
    case DragSurface::Phase::ended:
        // The gesture ends before the commit, so code run by `commit_` already finds `dragging()`
        // false.
        gesture_.ended();
        update();
        if (commit_) commit_();
        break;
    }
}

void Knob::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF at((width() - size_) / 2, 0);
    painter.drawPixmap(at, cachedFace(size_, devicePixelRatioF()));

    const double tv = travel(value_);
    // A bipolar arc grows from the default in either direction. With a linear range of -1 to 1,
    // default 0 and value -0.5, the travels are 0.25 and 0.5, and the arc runs from -67.5 to 0
    // degrees.
    const double tb = bipolar_ ? travel(defaultValue_) : 0.0;
    const double from = angleOf(std::min(tv, tb)), to = angleOf(std::max(tv, tb));
    const QRectF arc = arcRect(at, size_);
    if (to > from) {
        // The glow: wider, fainter strokes under the arc stand in for its blurred copy.
        const double radius = gesture_.dragging ? 5 : 2, opacity = gesture_.dragging ? 0.8 : 0.35;
        // The strokes overlap, so the glow is strongest near the arc. During a drag they are 13, 9
        // and 6 wide, at rest 7, 5.4 and 4.2.
        for (const double spread : {1.0, 0.6, 0.3}) {
            QColor glow = tint_;
            glow.setAlphaF(static_cast<float>(opacity / 3));
            painter.setPen(QPen(glow, stroke + 2 * radius * spread, Qt::SolidLine, Qt::RoundCap));
            drawArc(painter, arc, from, to);
        }
        painter.setPen(QPen(tint_, stroke, Qt::SolidLine, Qt::RoundCap));
        drawArc(painter, arc, from, to);
    }

    painter.save();
    painter.translate(at + QPointF(size_ / 2, size_ / 2));
    painter.rotate(angleOf(tv));
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(palette.silver));
    // In the rotated frame, up is towards the scale. For a dial of 40 the pointer spans 12 to 4
    // above the centre.
    painter.drawRoundedRect(QRectF(-1, -0.3 * size_, 2, 0.2 * size_), 1, 1);
    painter.restore();

    // An untitled knob shows no value during a drag either, as the constructor reserved no room
    // for a label.
    if (!title_.isEmpty()) {
        const bool dragging = gesture_.dragging;
        painter.setFont(labelFont(dragging));
        painter.setPen(paletteColor(dragging ? palette.silver : palette.muted));
        const QRectF box(0, size_ + labelGap, width(), labelHeight());
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         dragging ? QString::fromStdString(format(value_)) : title_);
    }
}

} // namespace quorl::studio
