/*
 * Draws and drives the small parameter controls of the device editors: knobs, switches, choices
 * and segments, each tied to one key of a StockControl. A gesture writes through `control_->set`,
 * and the control's `refreshed` signal calls `reread`, which brings title, value and look back in
 * line with the parameter. Knobs also show a dragged value at once and ignore rereads of it until
 * the drag ends. The pill, choice label and segment button only paint and report presses; the
 * bound widgets around them hold the parameter logic. Sizes are written in unscaled points and
 * turned into pixels by EditorMetrics, so a scale change runs through `rescale`.
 */
#include "studio/ui/devices/kit/StockKit.h"

#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKitParts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorl::studio {

namespace stockkit {

// Measures of a cell in points, stacked from the top: control row 0 to 38, title 40 to 53, value
// 55 to 69, which leaves 2 spare in the height of 71. A change to one height has to be matched in
// `cellHeight`, or the value line is cut off.
constexpr double cellWidth = 76, cellHeight = 71, controlHeight = 38, titleHeight = 13, valueHeight = 14,
                 cellSpacing = 2;

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Draws one line in `box`: the font shrinks down to `smallest` of its size before the tail is elided.
void drawFitted(QPainter& painter, const QRectF& box, const QString& text, QFont font, const QColor& color,
                double smallest, Qt::Alignment alignment) {
    if (text.isEmpty()) return;
    // Example: a text 100 wide in a box of 76 with `smallest` 0.8 would need a factor of 0.76, so
    // it gets 0.8, is about 80 wide and still loses its tail. With `smallest` 1.0 the font never
    // shrinks and only eliding is left.
    const double wide = QFontMetricsF(font).horizontalAdvance(text);
    if (wide > box.width() && wide > 0) {
        const double factor = std::max(smallest, box.width() / wide);
        font.setPointSizeF(font.pointSizeF() * factor);
    }
    // Measured again because the font may have shrunk; eliding with the old metrics would cut text
    // that now fits.
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, int(alignment | Qt::AlignVCenter), metrics.elidedText(text, Qt::ElideRight, box.width()));
}

// Whole-number readings of a stepped control: the rounded value and the minimum cut toward zero.
long long roundedValue(double value) { return std::isfinite(value) ? std::llround(value) : 0; }
// Infinity and NaN read as 0 in both functions, as they have no integer value to convert to.
// Examples: 2.5 rounds to 3 and -2.5 to -3, while a minimum of -1.5 becomes -1.
long long wholeMinimum(double minimum) { return std::isfinite(minimum) ? (long long)std::trunc(minimum) : 0; }

// Builds a knob from the key's definition. The definition is used without a null check, so callers
// must have found the key to be known first. `change` receives the values of the user's gesture;
// writing them to the parameter is left to the caller.
Knob* makeKnob(StockControl& control, const std::string& key, const QString& spokenTitle, double diameter,
               const QColor& tint, QWidget* parent, std::function<void(double)> change) {
    const auto* definition = control.definition(key);
    // A maximum below the minimum collapses the range to a single point: 5 and 3 give 5...5.
    const double lower = definition->minimum, upper = std::max(definition->minimum, definition->maximum);
    const auto taper = definition->scale == StockControl::StockRow::Scale::logarithmic ? Knob::Taper::log : Knob::Taper::linear;
    // Both comparisons are strict, so -12...12 is bipolar but 0...1 and -60...0 are not.
    const bool bipolar = lower < 0 && 0 < upper;
    // The display callback keeps a pointer to the control and its own copy of the key: the `key`
    // reference may end with this call, whereas the control has to outlive the knob.
    StockControl* bound = &control;
    auto* knob = new Knob(QString(), control.value(key), Knob::Range{lower, upper}, definition->initial, taper, bipolar,
                          tint, diameter, [bound, key](double v) { return bound->display(key, v); }, std::move(change),
                          {}, qtext(control.spokenName(key, spokenTitle.toStdString())), qtext(definition->description),
                          parent);
    return knob;
}

// Presents the pill to assistive technology as a check box. Name, value and description are asked
// of the pill at each query, so they follow the parameter without being pushed here.
class SwitchAccessible final : public QAccessibleWidget {
public:
    explicit SwitchAccessible(StockSwitchPill* pill) : QAccessibleWidget(pill, QAccessible::CheckBox) {}
    StockSwitchPill* pill() const { return static_cast<StockSwitchPill*>(widget()); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return pill()->spokenName();
        case QAccessible::Value: return pill()->spokenValue();
        case QAccessible::Description: return pill()->hint();
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = pill()->isChecked();
        return s;
    }
    // Toggle and press are both offered and both end in `click()`, so assistive technology takes
    // the same route as the mouse, through the `clicked` signal to the owner's write.
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) pill()->click();
    }
};

} // namespace stockkit

using namespace stockkit;

// ---------------------------------------------------------------- painted parts

StockSwitchPill::StockSwitchPill(std::function<QString()> name, std::function<QString()> value,
                                 std::function<QString()> hint, QWidget* parent)
    : QAbstractButton(parent), name_(std::move(name)), value_(std::move(value)), hint_(std::move(hint)) {
    // The static's initializer runs once per process, at the first pill, so the factory is
    // registered a single time however many pills are made.
    static const bool registered = [] {
        registerAccessible(StockSwitchPill::staticMetaObject.className(), [](QObject* o) -> QAccessibleInterface* {
            return new SwitchAccessible(static_cast<StockSwitchPill*>(o));
        });
        return true;
    }();
    (void)registered;
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
}

// The ticker holds a plain pointer to the pill during a slide, so a pill destroyed in mid-slide
// has to take itself off the list.
StockSwitchPill::~StockSwitchPill() {
    if (animating()) DisplayTicker::shared().unsubscribe(this);
}

// Shows the given state, sliding only when `animate` is set and the checked state really changes.
// Otherwise the thumb jumps to its end, except that a repeated call for the state already being
// slid to leaves the slide running.
void StockSwitchPill::present(bool on, bool animate) {
    const bool changed = on != isChecked();
    setChecked(on);
    const double target = on ? 1 : 0;
    if (!animate || !changed) {
        if (!changed && animating()) return; // already sliding there
        // Asked before `animationStart_` is reset: -1 is the mark for no slide, and resetting
        // first would leave the pill subscribed.
        if (animating()) DisplayTicker::shared().unsubscribe(this);
        animationStart_ = -1;
        position_ = target;
        update();
        return;
    }
    // The slide starts wherever the thumb is. Turned off when 0.6 of the way across, it runs from
    // 0.6 back to 0 without a jump, again over the full duration.
    from_ = position_;
    // A slide reversed midway is subscribed already, so it only gets a new start time. The check
    // has to come before that time is set.
    if (!animating()) DisplayTicker::shared().subscribe(this);
    animationStart_ = MediaClock::now()();
}

void StockSwitchPill::displayTick(std::int64_t now) {
    if (!animating()) return;
    const double t = double(now - animationStart_) / double(slideNanoseconds);
    const double target = isChecked() ? 1 : 0;
    if (t >= 1) {
        position_ = target;
        animationStart_ = -1;
        DisplayTicker::shared().unsubscribe(this);
    } else {
        // Ease-out curve: fast at first, slow at the end. Halfway through the time, t = 0.5 gives
        // 0.75, so a thumb going from off to on is drawn at x = 2 + 0.75 * 16 = 14. A tick stamped
        // before the start counts as t = 0.
        const double eased = 1 - (1 - std::max(t, 0.0)) * (1 - std::max(t, 0.0));
        position_ = from_ + (target - from_) * eased;
    }
    update();
}

QSize StockSwitchPill::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(34), m.pixels(18)};
}

void StockSwitchPill::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(EditorMetrics::of(this).scale, EditorMetrics::of(this).scale);
    const bool on = isChecked();
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, 34, 18), 9, 9);
    painter.fillPath(capsule, on ? colors.accent : colors.well);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? colors.onAccent : colors.muted);
    // From inset 2 at the left to inset 2 at the right.
    painter.drawEllipse(QRectF(2 + position_ * (34 - 4 - 14), 2, 14, 14));
}

StockChoiceLabel::StockChoiceLabel(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::TabFocus); }

QSize StockChoiceLabel::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(72), m.pixels(22)};
}

void StockChoiceLabel::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(EditorMetrics::of(this).scale, EditorMetrics::of(this).scale);
    QPainterPath well;
    well.addRoundedRect(QRectF(0, 0, 72, 22), 4, 4);
    painter.fillPath(well, colors.well);
    drawFitted(painter, QRectF(6, 0, 60, 22), text(), controlFont(10.5, QFont::DemiBold), colors.silver, 0.75,
               Qt::AlignHCenter);
}

StockSegmentButton::StockSegmentButton(QString name, QString symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setText(std::move(name));
    setFocusPolicy(Qt::TabFocus);
}

void StockSegmentButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize StockSegmentButton::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    // The width is the content rounded up plus 8 points on either side, the same 8 that
    // `paintEvent` takes off. A name 30.2 wide gives 31 + 16 = 47. Rounding down could leave the
    // text a fraction short of room and elide it.
    const double content = symbol_.isEmpty()
                               ? QFontMetricsF(controlFont(10.5, QFont::Medium)).horizontalAdvance(text())
                               : SymbolImages::side(11);
    return {m.pixels(std::ceil(content) + 16), m.pixels(22)};
}

void StockSegmentButton::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    const QRectF box(0, 0, width() / s, height() / s);
    QPainterPath shape;
    shape.addRoundedRect(box, 3, 3);
    painter.fillPath(shape, selected_ ? colors.accent : colors.well);
    const QColor content = selected_ ? colors.onAccent : colors.muted;
    if (!symbol_.isEmpty())
        SymbolImages::draw(painter, box.center(), symbol_, 11, content);
    else
        drawFitted(painter, box.adjusted(8, 0, -8, 0), text(), controlFont(10.5, QFont::Medium), content, 1.0,
                   Qt::AlignHCenter);
}

// ---------------------------------------------------------------- bound base and cell

StockBound::StockBound(StockControl* control, std::string key, QWidget* parent)
    : QWidget(parent), control_(control), key_(std::move(key)) {
    // A null control is allowed and makes an unbound widget with fixed texts. `this` as context
    // ends the connection with the widget. The first `reread` is left to the subclasses'
    // constructors, because a virtual call from here would not reach them.
    if (control_ != nullptr) connect(control_, &StockControl::refreshed, this, [this] { reread(); });
}

// An unbound widget counts as known, so it is never hidden for lack of a key.
bool StockBound::known() const { return control_ == nullptr || control_->has(key_); }

bool StockBound::event(QEvent* event) {
    // `rescale` comes first so that children already have their new size when the layout asks for
    // this widget's size hint and the repaint follows.
    if (event->type() == EditorMetrics::changeEvent()) {
        rescale();
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

// Hides the widget while the device lacks its key. Visibility is touched only when the answer
// changes, so a refresh does not undo a hide or show made elsewhere. Nothing is shown on the first
// call because that runs in a constructor, where showing a widget without a parent would open it
// as a window.
void StockBound::followKey() {
    const bool shown = known();
    if (shownKnown_ == shown) return;
    const bool first = !shownKnown_.has_value();
    shownKnown_ = shown;
    // At first only a missing key hides; later the control follows its key both ways.
    if (!shown) setVisible(false);
    else if (!first) setVisible(true);
}

// A given title wins, even an empty one; next comes the title in the key's definition, and an
// empty string if there is neither.
QString StockBound::titleOr(const std::optional<QString>& title) const {
    if (title) return *title;
    const auto* definition = control_ != nullptr ? control_->definition(key_) : nullptr;
    return definition != nullptr ? qtext(definition->title) : QString();
}

StockCell::StockCell(QString title, QString value, QWidget* control, QWidget* parent)
    : StockBound(nullptr, {}, parent), title_(std::move(title)), value_(std::move(value)) {
    setCellControl(control);
}

// Starts with no control in the cell; the subclass hands one over through `setCellControl` once it
// is built.
StockCell::StockCell(StockControl* control, std::string key, QWidget* parent)
    : StockBound(control, std::move(key), parent) {}

// Takes ownership of `control` and drops the one before it; null empties the cell.
void StockCell::setCellControl(QWidget* control) {
    if (cellControl_ == control) return;
    // Deleted later, not at once, because the swap can happen inside a callback of the old
    // control, which must still exist when that callback returns.
    if (cellControl_ != nullptr) cellControl_->deleteLater();
    cellControl_ = control;
    if (control != nullptr) {
        // A change of parent hides a widget in Qt, hence the `show` after it.
        control->setParent(this);
        control->show();
    }
    placeControl();
}

void StockCell::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    update();
}

void StockCell::setValueText(const QString& value) {
    if (value == value_) return;
    value_ = value;
    update();
}

QSize StockCell::sizeHint() const {
    const auto m = metrics();
    return {m.pixels(cellWidth), m.pixels(cellHeight)};
}

void StockCell::rescale() {
    if (cellControl_ != nullptr) cellControl_->updateGeometry();
    placeControl();
}

// Centers the control in the top row of the cell, never larger than 76 by 38 points. At scale 1 a
// pill of 34 by 18 in a cell 76 wide lands at x = 21, y = 10.
void StockCell::placeControl() {
    if (cellControl_ == nullptr) return;
    const auto m = metrics();
    // A control without a valid size hint keeps the size it already has.
    const QSize natural = cellControl_->sizeHint().isValid() ? cellControl_->sizeHint() : cellControl_->size();
    const QSize size = natural.boundedTo(QSize(m.pixels(cellWidth), m.pixels(controlHeight)));
    const double left = (width() - size.width()) / 2.0, top = (m(controlHeight) - size.height()) / 2.0;
    cellControl_->setGeometry(int(std::lround(left)), int(std::lround(std::max(0.0, top))), size.width(), size.height());
}

void StockCell::resizeEvent(QResizeEvent*) { placeControl(); }

void StockCell::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto& colors = themeColorsFor(*this);
    const double s = metrics().scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(s, s);
    // In a cell wider than 76 points the texts stay in a centered column of that width, below the
    // control.
    const double left = (width() / s - cellWidth) / 2;
    const double titleTop = controlHeight + cellSpacing;
    drawFitted(painter, QRectF(left, titleTop, cellWidth, titleHeight), title_, controlFont(9.5, QFont::Medium),
               colors.muted, 0.8, Qt::AlignHCenter);
    drawFitted(painter, QRectF(left, titleTop + titleHeight + cellSpacing, cellWidth, valueHeight), value_,
               controlFont(10, QFont::Normal, true), colors.silver, 0.8, Qt::AlignHCenter);
}

// ---------------------------------------------------------------- knob

StockKnob::StockKnob(StockControl& control, std::string key, std::optional<QString> title, double size,
                     std::optional<QColor> tint, QWidget* parent)
    : StockCell(&control, std::move(key), parent), givenTitle_(std::move(title)), size_(size), tint_(tint) {
    reread();
}

// Makes the knob anew, or empties the cell when the key is gone. `knob_` is cleared along with the
// cell, since the old knob is already due for deletion.
void StockKnob::build() {
    if (!known()) {
        setCellControl(nullptr);
        knob_ = nullptr;
        return;
    }
    const QColor tint = tint_.value_or(themeColorsFor(*this).accent);
    QPointer<StockKnob> self(this);
    // The diameter is capped at 38 points, the height of the control row. `rescale` uses the same
    // expression to tell whether the knob still fits the scale, so the two must change together.
    knob_ = makeKnob(*control_, key_, titleOr(givenTitle_), metrics()(std::min(size_, 38.0)), tint, this,
                     [self](double v) {
                         if (self == nullptr) return;
                         // If `refreshed` is emitted during this write, `reread` runs inside it
                         // and may drop the knob because its key vanished; that is why `knob_` is
                         // tested again below.
                         self->control_->set({{self->key_, v}});
                         // The value shows at once, whatever the host makes of the write.
                         if (self->knob_ != nullptr) self->knob_->setValue(v);
                         self->setValueText(qtext(self->control_->display(self->key_, v)));
                     });
    setCellControl(knob_);
}

// Follows the key both ways: a vanished key removes the knob, and one that returns gets a new knob
// from its current definition. The title is refreshed even during a drag; the value is not.
void StockKnob::reread() {
    followKey();
    if (!known()) {
        if (knob_ != nullptr) build();
        return;
    }
    if (knob_ == nullptr) build();
    setTitle(titleOr(givenTitle_));
    // A knob under the pointer keeps the value its gesture gives it.
    if (!knob_->dragging()) {
        knob_->setValue(control_->value(key_));
        setValueText(qtext(control_->display(key_)));
    }
}

void StockKnob::rescale() {
    // A new scale needs a knob of the new diameter; one held by a gesture is replaced after it.
    if (knob_ != nullptr && !knob_->dragging() &&
        std::lround(knob_->size()) != std::lround(metrics()(std::min(size_, 38.0))))
        build();
    StockCell::rescale();
}

// ---------------------------------------------------------------- switch

StockSwitch::StockSwitch(StockControl& control, std::string key, std::optional<QString> title, QWidget* parent)
    : StockCell(&control, std::move(key), parent), givenTitle_(std::move(title)) {
    // The pill asks for its texts through these callbacks whenever they are needed, so they always
    // match the current definition and value.
    auto* pill = new StockSwitchPill([this] { return spokenName(); },
                                     [this] { return qtext(control_->display(key_)); },
                                     [this] { return description(); });
    connect(pill, &QAbstractButton::clicked, this, [this] { toggle(); });
    setCellControl(pill);
    // Has to be set before the first `reread`, which compares against `explained_->entry()`.
    explained_ = Explained::attach(pill, explained(titleOr(givenTitle_), description()));
    reread();
}

QString StockSwitch::spokenName() const {
    return qtext(control_->spokenName(key_, givenTitle_ ? std::optional(givenTitle_->toStdString()) : std::nullopt));
}

QString StockSwitch::description() const {
    const auto* definition = control_->definition(key_);
    return definition != nullptr ? qtext(definition->description) : QString();
}

// Decides by `on_`, the last state read from the parameter, because the click may already have
// flipped the pill's own checked state. `on_` stays as it is until `reread` sees the new value.
// With a range of 0...3 this writes 3 when off and 0 when on.
void StockSwitch::toggle() {
    const auto* definition = control_->definition(key_);
    if (definition == nullptr) return;
    control_->set({{key_, on_ ? definition->minimum : definition->maximum}});
}

void StockSwitch::reread() {
    followKey();
    const auto* definition = control_->definition(key_);
    if (definition == nullptr) return;
    // On means anything that does not round to the minimum. With a minimum of 0, a value of 0.4 is
    // off and 0.5 is on.
    const bool on = roundedValue(control_->value(key_)) != wholeMinimum(definition->minimum);
    auto* pill = static_cast<StockSwitchPill*>(cellControl());
    // The second test catches a pill whose checked state has drifted from the parameter, as when
    // its click flipped it but the value stayed put.
    if (on != on_ || pill->isChecked() != on) {
        // The pill shows the parameter, not its own click: the write comes back as the value.
        pill->present(on, shownOnce_);
        on_ = on;
    }
    // Set after the first showing, so a newly opened editor shows its switches in place and only
    // later changes slide.
    shownOnce_ = true;
    setTitle(titleOr(givenTitle_));
    setValueText(qtext(control_->display(key_)));
    const InfoStrip::Entry entry = explained(titleOr(givenTitle_), description());
    if (entry.title != explained_->entry().title || entry.text != explained_->entry().text) explained_->setEntry(entry);
}

// ---------------------------------------------------------------- choice

StockChoice::StockChoice(StockControl& control, std::string key, std::optional<QString> title,
                         std::vector<QString> names, QWidget* parent)
    : StockCell(&control, std::move(key), parent), givenTitle_(std::move(title)), names_(std::move(names)) {
    // Made without a parent; `setCellControl` adopts it. The label and `explained_` must both
    // exist before `reread`, which may call `describe` and use them.
    auto* label = new StockChoiceLabel;
    connect(label, &QAbstractButton::pressed, this, [this] { openMenu(); });
    setCellControl(label);
    explained_ = Explained::attach(label, explained(titleOr(givenTitle_), QString()));
    reread();
}

QString StockChoice::selectedName() const {
    if (selected_ < 0 || selected_ >= int(names_.size())) return {};
    return qtext(deviceText(names_[std::size_t(selected_)].toStdString()));
}

// Index 0 stands for the parameter's minimum: with a minimum of 1, the third name writes 3. An
// index outside the names, or a missing key, writes nothing.
void StockChoice::choose(int index) {
    const auto* definition = control_->definition(key_);
    if (definition == nullptr || index < 0 || index >= int(names_.size())) return;
    control_->set({{key_, definition->minimum + index}});
}

// `popup` returns at once, so the menu lives on the heap and deletes itself on closing. The check
// mark is set from `selected_` at opening.
void StockChoice::openMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < int(names_.size()); ++i) {
        // Names are plain text: an ampersand is doubled so it is not taken as a shortcut mark.
        QString title = qtext(deviceText(names_[std::size_t(i)].toStdString()));
        QAction* action = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(i == selected_);
        QPointer<StockChoice> self(this);
        connect(action, &QAction::triggered, this, [self, i] {
            if (self != nullptr) self->choose(i);
        });
    }
    menu->popup(cellControl()->mapToGlobal(QPoint(0, cellControl()->height())));
}

// Gives assistive technology the same names as the menu, each leading to `choose`, together with
// the current selection. These are copies, so `reread` calls this again when the selection
// changes.
void StockChoice::describe() {
    const auto* definition = control_->definition(key_);
    const QString hint = definition != nullptr ? qtext(definition->description) : QString();
    std::vector<MenuAccessibilityItem> items;
    items.reserve(names_.size());
    for (int i = 0; i < int(names_.size()); ++i) {
        QPointer<StockChoice> self(this);
        items.push_back({qtext(deviceText(names_[std::size_t(i)].toStdString())), [self, i] {
                             if (self != nullptr) self->choose(i);
                         }});
    }
    const QString name =
        qtext(control_->spokenName(key_, givenTitle_ ? std::optional(givenTitle_->toStdString()) : std::nullopt));
    menuAccessibility(*cellControl(), name, selectedName(), hint, std::move(items));
    explained_->setEntry(explained(titleOr(givenTitle_), hint));
}

void StockChoice::reread() {
    followKey();
    const auto* definition = control_->definition(key_);
    // With no names the upper bound of the clamp below would be -1, under its lower bound, which
    // `std::clamp` does not allow.
    if (definition == nullptr || names_.empty()) return;
    // Example with a minimum of 1 and three names: 2.6 rounds to 3, giving index 2, the third
    // name. A value of 9 gives 8, which is clamped to 2 as well.
    const long long position = roundedValue(control_->value(key_)) - wholeMinimum(definition->minimum);
    const int selected = int(std::clamp<long long>(position, 0, (long long)names_.size() - 1));
    setTitle(titleOr(givenTitle_));
    if (selected == selected_) return;
    selected_ = selected;
    auto* label = static_cast<StockChoiceLabel*>(cellControl());
    label->setText(selectedName());
    label->update();
    describe();
}

// ---------------------------------------------------------------- inline knob

namespace stockkit {
// Points: a knob of 24, a gap of 6 and a text column of 58 make a control 88 wide. Title and value
// are elided to fit the column, so long texts do not widen the control.
constexpr double inlineDiameter = 24, inlineGap = 6, inlineTextWidth = 58;
}

StockInlineKnob::StockInlineKnob(StockControl& control, std::string key, std::optional<QString> title,
                                 QWidget* parent)
    : StockBound(&control, std::move(key), parent), givenTitle_(std::move(title)) {
    reread();
}

// Replaces the knob for the current scale and definition, leaving none when the key is missing.
// The old one is deleted later, as it may still be running a callback.
void StockInlineKnob::build() {
    if (knob_ != nullptr) knob_->deleteLater();
    knob_ = nullptr;
    if (!known()) return;
    QPointer<StockInlineKnob> self(this);
    knob_ = makeKnob(*control_, key_, titleOr(givenTitle_), metrics()(inlineDiameter), themeColorsFor(*this).accent,
                     this, [self](double v) {
                         if (self == nullptr) return;
                         self->control_->set({{self->key_, v}});
                         if (self->knob_ != nullptr) self->knob_->setValue(v);
                         const QString text = qtext(self->control_->display(self->key_, v));
                         // Neighboring values often read the same once formatted, so a drag
                         // repaints the text only when it differs.
                         if (text != self->value_) {
                             self->value_ = text;
                             self->update();
                         }
                     });
    // A child created after its parent is already visible stays hidden until shown.
    knob_->show();
    // Called only to center the new knob; the handler does not use its event, so null will do.
    resizeEvent(nullptr);
}

QSize StockInlineKnob::sizeHint() const {
    const auto m = metrics();
    const double text = QFontMetricsF(controlFont(9.5, QFont::Medium)).height() +
                        QFontMetricsF(controlFont(10, QFont::Normal, true)).height();
    return {m.pixels(inlineDiameter + inlineGap + inlineTextWidth), m.pixels(std::max(inlineDiameter, text))};
}

void StockInlineKnob::reread() {
    followKey();
    if (!known()) return;
    if (knob_ == nullptr) build();
    // `value` starts as the text on display, so during a drag it compares equal and a refresh
    // cannot overwrite what the gesture shows.
    QString title = titleOr(givenTitle_), value = value_;
    if (!knob_->dragging()) {
        knob_->setValue(control_->value(key_));
        value = qtext(control_->display(key_));
    }
    if (title != title_ || value != value_) {
        title_ = title;
        value_ = value;
        update();
    }
}

void StockInlineKnob::rescale() {
    if (knob_ != nullptr && !knob_->dragging() && std::lround(knob_->size()) != std::lround(metrics()(inlineDiameter)))
        build();
}

void StockInlineKnob::resizeEvent(QResizeEvent*) {
    if (knob_ == nullptr) return;
    // The knob sits at the left edge, centered vertically like the two text lines beside it.
    knob_->move(0, (height() - knob_->height()) / 2);
}

void StockInlineKnob::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = metrics().scale;
    QPainter painter(this);
    painter.scale(s, s);
    const QFont titleFont = controlFont(9.5, QFont::Medium), valueFont = controlFont(10, QFont::Normal, true);
    const double titleHigh = QFontMetricsF(titleFont).height(), valueHigh = QFontMetricsF(valueFont).height();
    const double top = (height() / s - titleHigh - valueHigh) / 2, left = inlineDiameter + inlineGap;
    drawFitted(painter, QRectF(left, top, inlineTextWidth, titleHigh), title_, titleFont, colors.muted, 1.0,
               Qt::AlignLeft);
    drawFitted(painter, QRectF(left, top + titleHigh, inlineTextWidth, valueHigh), value_, valueFont, colors.silver,
               1.0, Qt::AlignLeft);
}

// ---------------------------------------------------------------- segments

namespace stockkit {
constexpr double segmentSpacing = 2;
}

StockSegments::StockSegments(StockControl& control, std::string key, std::vector<QString> names,
                             std::vector<QString> symbols, QWidget* parent)
    : StockBound(&control, std::move(key), parent), names_(std::move(names)), symbols_(std::move(symbols)) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // `symbols_` may be shorter than `names_`: a segment without a symbol gets an empty one
        // and shows its name instead.
        const QString symbol = i < symbols_.size() ? symbols_[i] : QString();
        auto* button = new StockSegmentButton(qtext(deviceText(names_[i].toStdString())), symbol, this);
        button->setAccessibleName(qtext(deviceText(names_[i].toStdString())));
        Explained::attach(button, explained(names_[i]));
        connect(button, &QAbstractButton::clicked, this, [this, i] { choose(int(i)); });
        segments_.push_back(button);
    }
    reread();
    place();
}

bool StockSegments::showsSymbol(int index) const {
    return index >= 0 && index < int(segments_.size()) &&
           !static_cast<StockSegmentButton*>(segments_[std::size_t(index)])->symbol().isEmpty();
}

// Writes the minimum plus the index and leaves the highlight alone; `reread` moves it once the
// parameter has the value.
void StockSegments::choose(int index) {
    const auto* definition = control_->definition(key_);
    // Without the key a press does nothing: `set` skips what the device lacks.
    control_->set({{key_, (definition != nullptr ? definition->minimum : 0.0) + index}});
}

void StockSegments::reread() {
    const auto* definition = control_->definition(key_);
    const long long selected =
        definition != nullptr ? roundedValue(control_->value(key_)) - wholeMinimum(definition->minimum) : 0;
    // The limits only keep the value within an int. Unlike the choice, the position is not forced
    // into the list: with three segments, a minimum of 0 and a value of 5, no segment is lit.
    selected_ = int(std::clamp<long long>(selected, INT_MIN, INT_MAX));
    for (std::size_t i = 0; i < segments_.size(); ++i)
        static_cast<StockSegmentButton*>(segments_[i])->setSelected(int(i) == selected_);
}

QSize StockSegments::sizeHint() const {
    const auto m = metrics();
    int width = 0;
    for (const QWidget* segment : segments_) width += segment->sizeHint().width();
    // One gap fewer than there are segments: three give 2 * 2 = 4 points. The maximum with 1 keeps
    // the unsigned subtraction from wrapping around when there are none.
    width += m.pixels(segmentSpacing * double(std::max<std::size_t>(segments_.size(), 1) - 1));
    return {width, m.pixels(22)};
}

void StockSegments::rescale() { place(); }

void StockSegments::resizeEvent(QResizeEvent*) { place(); }

void StockSegments::place() {
    const auto m = metrics();
    // Segments are centered as a group. When the widget is too narrow they start at 0 and run over
    // the right edge, so the first ones stay visible.
    int x = std::max(0, (width() - sizeHint().width()) / 2);
    for (QWidget* segment : segments_) {
        const QSize size = segment->sizeHint();
        segment->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x += size.width() + m.pixels(segmentSpacing);
    }
}

// ---------------------------------------------------------------- empty cell

StockEmptyCell::StockEmptyCell(QWidget* parent) : QWidget(parent) {}

// Takes the same room as a StockCell, so a gap left in a row keeps its neighbors aligned.
QSize StockEmptyCell::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(cellWidth), m.pixels(cellHeight)};
}

bool StockEmptyCell::event(QEvent* event) {
    // Only the geometry depends on the scale here; with nothing painted, no repaint is requested.
    if (event->type() == EditorMetrics::changeEvent()) {
        updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

} // namespace quorl::studio
