/*
 * Builds the controls of the two LFO cards and keeps them in step with the patch. Clicks and menu
 * choices do not change the widgets themselves: they go to the host as named edits of a
 * SamplerPatch, and the widgets follow when `present` is called with a patch. LfoModule::present
 * hands each child its part of that patch, and labels and shape buttons leave themselves alone
 * when nothing differs. Both cards share one class, with `Which` choosing the patch fields and
 * edit names. Menus are built anew for each click and delete themselves on closing.
 */
#include "studio/ui/sampler/modules/LfoModules.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/sampler/modules/LfoPreview.h"
#include "studio/ui/sampler/modules/SamplerTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace quorl::studio {

namespace lfocards {

using Shape = SamplerPatch::LfoShape;
using Target = SamplerPatch::LfoTarget;
// The order of the buttons from left to right. LfoModule keeps them in an array of five slots, so
// a shape added here needs a larger array there.
constexpr Shape kShapes[] = {Shape::sine, Shape::tri, Shape::saw, Shape::square, Shape::sh};
constexpr Target kTargets[] = {Target::pitch, Target::cutoff, Target::amp, Target::pan};

const Palette& colors() { return ThemeStore::shared().palette(); }

QString help(Shape shape) {
    switch (shape) {
    case Shape::sine: return QStringLiteral("Sine");
    case Shape::tri: return QStringLiteral("Triangle");
    case Shape::saw: return QStringLiteral("Saw");
    case Shape::square: return QStringLiteral("Square");
    case Shape::sh: return QStringLiteral("Sample and hold");
    }
    // Reached only by a value outside the enumerators above; the switch has no default, so a
    // compiler can warn when a new shape is left out.
    return {};
}

QString title(Target target) {
    switch (target) {
    case Target::pitch: return QStringLiteral("Pitch");
    case Target::cutoff: return QStringLiteral("Cutoff");
    case Target::amp: return QStringLiteral("Level");
    case Target::pan: return QStringLiteral("Pan");
    }
    return {};
}

// QMenu::popup returns at once while the menu stays open, so a menu still owned by the unique_ptr
// would be destroyed as soon as this function ended. Ownership therefore passes to the menu
// itself, which is deleted when it closes. It opens with its top left corner at the bottom left of
// `under`.
void popup(std::unique_ptr<QMenu> menu, QWidget* under) {
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(under->mapToGlobal(QPoint(0, under->height())));
}

void tintText(QWidget& widget, QColor color) {
    QPalette p = widget.palette();
    // `present` runs on every patch update, so an unchanged colour returns before setPalette can
    // cause a palette change and a repaint.
    if (p.color(QPalette::ButtonText) == color && p.color(QPalette::WindowText) == color) return;
    p.setColor(QPalette::ButtonText, color);
    p.setColor(QPalette::WindowText, color);
    widget.setPalette(p);
}

} // namespace lfocards

// Takes over a knob built elsewhere, which must not be null, and lays it out in its own column.
// The control starts as free-running; the owner has to call `present` to show the patch's real
// setting.
RateControl::RateControl(Knob* rate, std::function<void(int)> setSync, QColor tint, QWidget* parent)
    : QWidget(parent), rate_(rate), setSync_(std::move(setSync)) {
    Explained::attach(this, explained(QStringLiteral("Free-running rate, or synced to the project tempo")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rate_->setParent(this);
    column->addWidget(rate_, 0, Qt::AlignHCenter);
    pill_ = new QLabel(this);
    pill_->setTextFormat(Qt::PlainText);
    pill_->setAlignment(Qt::AlignCenter);
    // 50 wide, wider for the long divisions ("1/4 triplet") so none is cut.
    pill_->setMinimumWidth(50);
    pill_->setFixedHeight(28);
    pill_->setFont(controlFont(10.5, QFont::DemiBold, true));
    pill_->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px; padding: 0 6px;")
                             .arg(paletteColor(lfocards::colors().well).name()));
    column->addWidget(pill_, 0, Qt::AlignHCenter);
    column->addSpacing(0);
    sync_ = new QToolButton(this);
    sync_->setAutoRaise(true);
    sync_->setFont(controlFont(9, QFont::DemiBold));
    connect(sync_, &QToolButton::clicked, this, [this] { lfocards::popup(buildMenu(), sync_); });
    column->addWidget(sync_, 0, Qt::AlignHCenter);
    present(0, tint);
}

// Asks isHidden and not isVisible, so the answer holds even while the card itself is not on
// screen.
QString RateControl::pill() const { return pill_->isHidden() ? QString() : pill_->text(); }

// A `sync` of 0 means free-running and shows the knob; other values show the pill with the
// division's text. Only one of the two is visible at a time. Returning to 0 leaves the old text in
// the hidden pill, which is why pill() tests for hidden before reading it.
void RateControl::present(int sync, QColor tint) {
    const bool free = sync == 0;
    rate_->setVisible(free);
    pill_->setVisible(!free);
    if (!free) {
        const QString text = QString::fromStdString(SamplerTexts::division(sync));
        if (pill_->text() != text) pill_->setText(text);
        lfocards::tintText(*pill_, tint);
    }
    const QString label = free ? QStringLiteral("Free") : QStringLiteral("Sync");
    if (sync_->text() != label) sync_->setText(label);
    lfocards::tintText(*sync_, free ? paletteColor(lfocards::colors().dim) : tint);
    shown_ = sync;
}

std::unique_ptr<QMenu> RateControl::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    const auto divisions = SamplerPatch::lfoDivisions();
    // The menu has no parent and can outlive this control, so its actions hold a guarded pointer
    // and do nothing once the control is gone.
    QPointer<RateControl> self(this);
    for (std::size_t i = 0; i < divisions.size(); ++i) {
        // The position in the menu is the sync value itself: entry 0 is free-running, and choosing
        // the entry at position 3 passes 3 to `setSync_`. The control does not switch its own
        // display here; that waits for `present`.
        const int index = int(i);
        const QString title =
            i == 0 ? QStringLiteral("Free (Hz)") : QStringLiteral("Sync ") + QString::fromStdString(divisions[i]);
        ActionMenuItem(*menu, title, {}, {}, [self, index] {
            if (self && self->setSync_) self->setSync_(index);
        });
    }
    return menu;
}

LfoShapeButton::LfoShapeButton(SamplerPatch::LfoShape shape, QWidget* parent) : QAbstractButton(parent), shape_(shape) {
    setFixedSize(30, 20);
    Explained::attach(this, explained(lfocards::help(shape)));
    setAccessibleName(lfocards::help(shape));
}

void LfoShapeButton::present(bool chosen, QColor tint) {
    // LfoModule::present calls this for every button on each update, so only a real change
    // repaints.
    if (chosen_ == chosen && tint_ == tint) return;
    chosen_ = chosen;
    tint_ = tint;
    update();
}

void LfoShapeButton::paintEvent(QPaintEvent*) {
    const auto& p = lfocards::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(box, paletteColor(chosen_ ? p.raisedHigh : p.well));
    const QRectF face = QRectF(rect()).adjusted(3, 3, -3, -3);
    // The 30 by 20 button leaves a face 24 wide, below the 40 steps `values` uses at least, so 41
    // points are drawn 0.6 pixels apart.
    const auto values = LfoPreview::values(shape_, face.width());
    QPainterPath line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values run from -1 to 1 with up positive while widget y grows downwards, hence the
        // subtraction: 1 reaches the top of the face and -1 the bottom.
        const QPointF at(face.left() + face.width() * double(i) / double(std::max<std::size_t>(values.size() - 1, 1)),
                         face.center().y() - values[i] * face.height() / 2);
        if (i == 0) line.moveTo(at);
        else line.lineTo(at);
    }
    painter.setPen(QPen(chosen_ ? tint_ : paletteColor(p.dim), 1.2));
    painter.drawPath(line);
}

LfoTargetMenu::LfoTargetMenu(SamplerCardHost host, QWidget* parent) : QToolButton(parent), host_(std::move(host)) {
    setAutoRaise(true);
    setFont(controlFont(10, QFont::DemiBold));
    lfocards::tintText(*this, host_.color);
    connect(this, &QToolButton::clicked, this, [this] { lfocards::popup(buildMenu(), this); });
    // The host's `shown` callback may be empty; the label then comes from a default patch.
    present(host_.shown ? host_.shown() : SamplerPatch{});
}

void LfoTargetMenu::present(const SamplerPatch& patch) {
    const QString text = QStringLiteral("\u2192 ") + lfocards::title(patch.lfoTarget);
    if (this->text() != text) setText(text);
}

std::unique_ptr<QMenu> LfoTargetMenu::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    // Guards against the button being deleted while its menu is still open, since the action
    // reaches the host through it.
    QPointer<LfoTargetMenu> self(this);
    for (const auto target : lfocards::kTargets)
        ActionMenuItem(*menu, lfocards::title(target), {}, {}, [self, target] {
            if (self)
                self->host_.applyEdit(QStringLiteral("LFO Target"), [target](SamplerPatch& p) { p.lfoTarget = target; });
        });
    return menu;
}

LfoModule::LfoModule(Which which, SamplerCardHost host, QWidget* parent)
    : SamplerCardContent(std::move(host), parent), which_(which) {
    const bool first = which_ == Which::first;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* shapes = new QHBoxLayout;
    shapes->setSpacing(3);
    shapes->addStretch(1);
    // The lambdas below capture `h` by value, which copies the whole host and not the reference,
    // so they do not depend on `host_`.
    const SamplerCardHost& h = host_;
    for (const auto shape : lfocards::kShapes) {
        auto* button = new LfoShapeButton(shape, this);
        connect(button, &QAbstractButton::clicked, this, [h, first, shape] {
            h.applyEdit(first ? QStringLiteral("LFO Shape") : QStringLiteral("LFO 2 Shape"),
                        [first, shape](SamplerPatch& p) { (first ? p.lfoShape : p.lfo2Shape) = shape; });
        });
        shapes->addWidget(button);
        // The slot is the shape's enum value, not its place in the row, so shapeButton can look a
        // button up directly.
        shapes_[std::size_t(shape)] = button;
    }
    shapes->addStretch(1);
    column->addLayout(shapes);
    const SamplerPatch patch = shown();
    preview_ = new LfoPreview(first ? patch.lfoShape : patch.lfo2Shape, host_.color, this);
    preview_->setFixedHeight(26);
    column->addWidget(preview_);
    auto* knobs = new QHBoxLayout;
    knobs->setSpacing(0);
    knobs->addStretch(1);
    column->addLayout(knobs);

    KnobRow rateRow{"Rate",
                    {0.05, 30},
                    5,
                    KnobTaper::log,
                    false,
                    [](double v) { return SamplerTexts::rate(v); },
                    first ? "LFO Rate" : "LFO 2 Rate",
                    [first](const SamplerPatch& p, int) { return first ? p.lfoRate : p.lfo2Rate; },
                    [first](SamplerPatch& p, double v) { (first ? p.lfoRate : p.lfo2Rate) = v; }};
    Knob* rate = addKnob(*knobs, rateRow);
    // RateControl puts the knob into a layout of its own, so it has to leave this row first; the
    // row then holds the control in its place.
    knobs->removeWidget(rate);
    rate_ = new RateControl(
        rate,
        [h, first](int n) {
            // Without a preview callback nothing is edited, so nothing is committed either.
            // Otherwise the edit is applied first and the commit then names it.
            if (!h.preview) return;
            h.preview([first, n](SamplerPatch& p) { (first ? p.lfoSync : p.lfo2Sync) = n; });
            if (h.commit) h.commit(first ? QStringLiteral("LFO Sync") : QStringLiteral("LFO 2 Sync"));
        },
        host_.color, this);
    knobs->addWidget(rate_);
    if (first)
        addKnob(*knobs, {"Amount", {0, 1}, 0, KnobTaper::quadratic, false,
                         [](double v) { return SamplerTexts::percent(v); }, "LFO Amount",
                         [](const SamplerPatch& p, int) { return p.lfoAmount; },
                         [](SamplerPatch& p, double v) { p.lfoAmount = v; }});
    addKnob(*knobs, {"Delay", {0, 4}, 0, KnobTaper::quadratic, false, [](double v) { return SamplerFormat::seconds(v); },
                     first ? "LFO Delay" : "LFO 2 Delay",
                     [first](const SamplerPatch& p, int) { return first ? p.lfoDelay : p.lfo2Delay; },
                     [first](SamplerPatch& p, double v) { (first ? p.lfoDelay : p.lfo2Delay) = v; }});
    knobs->addStretch(1);
    if (first) {
        // Parented here until the card frame takes it beside its title.
        target_ = new LfoTargetMenu(host_, this);
        target_->hide();
    }
    // The preview was built with this very shape, so recording it first keeps the `present` call
    // below from setting it again.
    shownShape_ = first ? patch.lfoShape : patch.lfo2Shape;
    present(patch, 0);
}

void LfoModule::present(const SamplerPatch& patch, int zoneIndex) {
    const bool first = which_ == Which::first;
    const auto shape = first ? patch.lfoShape : patch.lfo2Shape;
    // Visits every slot without a null test, so the constructor must have filled them all before
    // it calls `present`.
    for (auto* button : shapes_) button->present(button->shape() == shape, host_.color);
    if (shape != shownShape_) {
        shownShape_ = shape;
        preview_->setShape(shape);
    }
    presentKnobs(patch, zoneIndex);
    rate_->present(first ? patch.lfoSync : patch.lfo2Sync, host_.color);
    // Null on the second LFO, which has no destination menu.
    if (target_) target_->present(patch);
}

} // namespace quorl::studio
