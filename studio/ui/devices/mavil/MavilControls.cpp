/*
 * Implements the small parameter controls (number field, menu choice, toggle, segment strip and
 * knob) and the row and title that label them. The parameter controls derive from MavilBound,
 * which holds a key, reads the value through the shared context's control and sends changes back
 * through write. Painting asks the control for the current value, so the widgets store only
 * passing state such as a drag start or an open text entry. Drags store the press point first and
 * the start position at the first real move, then compute from the total travel. The accessibility
 * classes act through the widgets' own public methods.
 */
#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"

#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/StockControl.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorl::studio {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Fields and knobs speak as one adjustable element: their value is the device's text and
// increase and decrease step as the arrow keys (the field) or by two hundredths (the knob).
class MavilAdjustableAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MavilAdjustableAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {
        addControllingSignal(QStringLiteral("destroyed(QObject*)"));
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    // The name comes from the widget's own label rather than the generic widget text, and the
    // value from the device's text. A key without a definition has no description here and falls
    // back to the base class.
    QString text(QAccessible::Text t) const override {
        auto* bound = static_cast<MavilBound*>(widget());
        if (t == QAccessible::Name) {
            if (auto* field = qobject_cast<MavilField*>(bound)) return field->label();
            if (auto* knob = qobject_cast<MavilKnob*>(bound)) return knob->label;
        }
        if (t == QAccessible::Value) return bound->valueText();
        if (t == QAccessible::Description && bound->definition()) return qs(bound->definition()->description);
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return {increaseAction(), decreaseAction()};
    }
    void doAction(const QString& name) override {
        const int direction = name == increaseAction() ? 1 : name == decreaseAction() ? -1 : 0;
        if (direction == 0) return;
        if (auto* field = qobject_cast<MavilField*>(widget())) field->nudge(direction);
        else if (auto* knob = qobject_cast<MavilKnob*>(widget())) knob->step(direction);
    }
    QVariant currentValue() const override {
        auto* bound = static_cast<MavilBound*>(widget());
        return bound->control() ? bound->control()->value(bound->key()) : 0.0;
    }
    // The number is a plain value in the parameter's own units, as currentValue reports it, not a
    // 0 to 1 position.
    void setCurrentValue(const QVariant& value) override { static_cast<MavilBound*>(widget())->write(value.toDouble()); }
    QVariant maximumValue() const override {
        const auto* s = static_cast<MavilBound*>(widget())->definition();
        return s ? s->maximum : 0.0;
    }
    QVariant minimumValue() const override {
        const auto* s = static_cast<MavilBound*>(widget())->definition();
        return s ? s->minimum : 0.0;
    }
    QVariant minimumStepSize() const override { return 0.0; }
};

// Tells assistive technology whether the toggle is checked by asking the widget each time, so no
// copy of its state can go stale here. Toggle and press are offered as two names for the same
// action.
class MavilToggleAccessible final : public QAccessibleWidget {
public:
    explicit MavilToggleAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::CheckBox) {}
    QAccessible::State state() const override {
        auto s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<MavilToggle*>(widget())->on();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<MavilToggle*>(widget())->on() ? QObject::tr("On") : QObject::tr("Off");
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) static_cast<MavilToggle*>(widget())->press();
    }
};

// The strip is one container; each segment is a button child, the current one selected.
class MavilSegmentAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MavilSegmentAccessible(QAccessibleInterface* strip, MavilSegments* segments, int index)
        : strip_(strip), segments_(segments), index_(index) {}
    // Assistive technology may hold a segment after the strip's widget is gone. The guarded
    // pointer then reads null, and the text, rectangle and action methods do nothing.
    bool isValid() const override { return !segments_.isNull(); }
    // A segment has no QObject behind it, so Qt cannot find or drop it by object; it lives by the
    // id that the strip registers.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return strip_->window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return strip_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !segments_) return {};
        return segments_->names()[std::size_t(index_)];
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!segments_) return {};
        const QRect local = segments_->segments()[std::size_t(index_)].toAlignedRect();
        return QRect(segments_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = segments_ && segments_->current() == index_;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && segments_) segments_->press(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAccessibleInterface* strip_;
    QPointer<MavilSegments> segments_;
    int index_;
};

class MavilSegmentsAccessible final : public QAccessibleWidget {
public:
    explicit MavilSegmentsAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
    // The segments were registered by hand, so they must be released by hand; otherwise Qt's table
    // would keep entries pointing at a dead strip.
    ~MavilSegmentsAccessible() override {
        for (const QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(strip()->names().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Fills the list in order, so that the position in ids_ equals the segment index: a first
        // request for child 2 creates 0, 1 and 2.
        while (int(ids_.size()) <= index) {
            auto* segment = new MavilSegmentAccessible(const_cast<MavilSegmentsAccessible*>(this), strip(), int(ids_.size()));
            ids_.push_back(QAccessible::registerAccessibleInterface(segment));
        }
        return QAccessible::accessibleInterface(ids_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child) return int(i);
        return -1;
    }

private:
    MavilSegments* strip() const { return static_cast<MavilSegments*>(widget()); }
    mutable std::vector<QAccessible::Id> ids_;
};

// The comparisons use the full names that the meta-object reports, so renaming one of these
// classes or its namespace without this list would silently lose its accessible form. Choices are
// absent because they describe themselves through menuAccessibility. Null passes the object to
// other factories.
QAccessibleInterface* mavilAccessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("quorl::studio::MavilField") || className == QLatin1String("quorl::studio::MavilKnob"))
        return new MavilAdjustableAccessible(widget);
    if (className == QLatin1String("quorl::studio::MavilToggle")) return new MavilToggleAccessible(widget);
    if (className == QLatin1String("quorl::studio::MavilSegments")) return new MavilSegmentsAccessible(widget);
    return nullptr;
}

void installMavilAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(mavilAccessibleFactory);
        return true;
    }();
    (void)installed;
}

bool fineHeld(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::ShiftModifier); }

} // namespace

MavilBound::MavilBound(MavilContext& context, ParamWatch* watch, std::string key, QWidget* parent)
    : QWidget(parent), context_(context), watch_(watch), key_(std::move(key)) {
    installMavilAccessibility();
    context_.attach(this);
    // A null watch leaves the control working, but nothing here then registers it for changes of
    // its key.
    if (watch_ != nullptr) watch_->watch(key_, this);
}

void MavilBound::setKey(std::string key) {
    if (key == key_) return;
    key_ = std::move(key);
    if (watch_ != nullptr) watch_->watch(key_, this);
    updateGeometry();
    update();
}

// Null means either no device control or a key it does not know. Other methods use it to test
// whether there is a parameter to show, and since a definition can only come from a control, a
// non-null result also allows control() to be used.
const mavil::StockRow* MavilBound::definition() const { return control() ? control()->definition(key_) : nullptr; }

// The way a change leaves these widgets for the device. It drops the value when there is no
// parameter to take it, so callers need not test first, and it does no range check of its own.
void MavilBound::write(double plain) const {
    if (control() != nullptr && definition() != nullptr) control()->set({{key_, plain}});
}

// The device's own wording comes first; when it has none, the plain number stands in.
QString MavilBound::valueText() const {
    if (definition() == nullptr) return {};
    const std::string text = control()->display(key_);
    return text.empty() ? qs(mavil::startText(control()->value(key_))) : qs(text);
}

// --- Field

MavilField::MavilField(MavilContext& context, ParamWatch* watch, std::string key, double width,
                       std::optional<QString> label, bool emphasis, QWidget* parent)
    : MavilBound(context, watch, std::move(key), parent), width_(width), label_(std::move(label)),
      emphasis_(emphasis) {
    setFocusPolicy(Qt::StrongFocus);
    // The focus ring of macOS is turned off because the field's background is drawn with its focus
    // state.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAccessibleName(this->label());
    help_ = Explained::attach(this, explained(helpText()));
}

QString MavilField::label() const {
    if (label_) return *label_;
    return definition() ? qs(definition()->title) : QString();
}

QString MavilField::helpText() const {
    return label() + tr(": drag, arrow keys, or double-click to type. Alt-click for its default.");
}

QSize MavilField::sizeHint() const {
    return {int(std::lround(width_ * zoom())), int(std::lround(21 * zoom()))};
}

void MavilField::setKey(std::string key) {
    if (key == key_) return;
    // An entry typed for the old parameter must not land on the new one.
    cancelTyping();
    // The stored start is a position on the old parameter's scale. Once cleared, it is read anew
    // for the new one at the next move.
    dragStart_.reset();
    MavilBound::setKey(std::move(key));
    // These read key_ through the definition, so they have to follow the base call.
    setAccessibleName(label());
    if (help_) help_->setEntry(explained(helpText()));
}

// Works on a normalised position, so parameters with different ranges answer alike to the mouse.
// travel is the whole way since the press and is measured from the stored start, which keeps
// rounding from adding up over many moves.
void MavilField::drag(QPointF travel, bool fine) {
    const auto* s = definition();
    if (s == nullptr) return;
    if (!dragStart_) {
        dragStart_ = s->normalized(control()->value(key_));
        setFocus(Qt::MouseFocusReason);
    }
    write(mavil::positionToValue(*s, mavil::dragPosition(*dragStart_, travel.x(), travel.y(), zoom(), fine)));
}

void MavilField::nudge(int direction, bool fine) {
    const auto* s = definition();
    if (s == nullptr) return;
    write(mavil::nudgeValue(*s, control()->value(key_), direction, fine));
}

void MavilField::beginTyping() {
    if (definition() == nullptr || entry_) return;
    auto* entry = new QLineEdit(this);
    entry->setFrame(false);
    entry->setText(qs(mavil::startText(control()->value(key_))));
    entry->setFont(context_.font(*this, 11, QFont::Normal, true));
    QPalette palette = MavilLook::palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, MavilLook::bright());
    entry->setPalette(palette);
    const int pad = int(std::lround(6 * zoom()));
    entry->setGeometry(rect().adjusted(pad, 0, -pad, 0));
    // Return and Escape go to the line edit, which has the focus, so the field has to listen in
    // from outside.
    entry->installEventFilter(this);
    entry_ = entry;
    // While the entry is open the field takes no focus by Tab or click, so focus stays in the
    // text; closeEntry restores the policy.
    setFocusPolicy(Qt::NoFocus);
    entry->show();
    entry->setFocus(Qt::OtherFocusReason);
    entry->selectAll();
    update();
}

void MavilField::closeEntry() {
    if (!entry_) return;
    QLineEdit* entry = entry_;
    // Cleared before the widget is hidden, because hiding can move the focus and anything that
    // runs then must find typing over.
    entry_ = nullptr;
    entry->removeEventFilter(this);
    entry->hide();
    // The entry may be inside its own key handler: it goes on the next turn.
    entry->deleteLater();
    setFocusPolicy(Qt::StrongFocus);
    update();
}

// The text is copied first, as closeEntry gives the entry up. Input that readTyped cannot read
// writes nothing and leaves the value as it was. Focus returns to the field so the arrow keys work
// at once.
void MavilField::finishTyping() {
    if (!entry_) return;
    const std::string typed = entry_->text().toStdString();
    closeEntry();
    if (const auto value = mavil::readTyped(typed)) write(*value);
    setFocus(Qt::OtherFocusReason);
}

void MavilField::cancelTyping() {
    if (!entry_) return;
    closeEntry();
    setFocus(Qt::OtherFocusReason);
}

bool MavilField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == entry_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            finishTyping();
            // Handled keys stop here. A Return that went on to the field would reach keyPressEvent
            // and open a new entry.
            return true;
        }
        if (key == Qt::Key_Escape) {
            cancelTyping();
            return true;
        }
    }
    return MavilBound::eventFilter(watched, event);
}

void MavilField::paintEvent(QPaintEvent*) {
    const auto* s = definition();
    if (s == nullptr) return;
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const QRectF r = rect();
    MavilFieldBackground(painter, r, hasFocus());
    QColor bar = MavilLook::bright();
    bar.setAlphaF(0.05);
    painter.fillRect(QRectF(0, 0, r.width() * s->normalized(control()->value(key_)), r.height()), bar);
    // The open entry lies over the field with a transparent base, so drawing the value too would
    // show one text through the other.
    if (typing()) return;
    const double pad = 7 * zoom();
    painter.setFont(context_.font(*this, 11, QFont::Normal, true));
    painter.setPen(emphasis_ ? MavilLook::accent() : MavilLook::text());
    painter.drawText(r.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     valueText());
}

void MavilField::mousePressEvent(QMouseEvent* event) {
    if (definition() == nullptr) return event->ignore();
    if (event->button() != Qt::LeftButton) return event->ignore();
    if (event->modifiers().testFlag(Qt::AltModifier)) write(definition()->initial);
    pressAt_ = event->position();
    event->accept();
}

void MavilField::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return event->ignore();
    const QPointF travel = event->position() - *pressAt_;
    // Travel under 2 pixels counts as a click. After the drag has begun the test is passed over,
    // so the pointer can come back to where it started.
    if (!dragStart_ && std::hypot(travel.x(), travel.y()) < 2) return;
    drag(travel, fineHeld(event->modifiers()));
}

void MavilField::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
    endDrag();
}

// Qt sends this in place of the second press, so the press handling runs first, Alt included, and
// typing opens on top of it.
void MavilField::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
    beginTyping();
}

void MavilField::keyPressEvent(QKeyEvent* event) {
    if (definition() == nullptr) return event->ignore();
    switch (event->key()) {
    case Qt::Key_Up: nudge(+1, fineHeld(event->modifiers())); return event->accept();
    case Qt::Key_Down: nudge(-1, fineHeld(event->modifiers())); return event->accept();
    case Qt::Key_Return:
    case Qt::Key_Enter: beginTyping(); return event->accept();
    default: return event->ignore();
    }
}

// --- Choice

MavilChoice::MavilChoice(MavilContext& context, ParamWatch* watch, std::string key, double width,
                         std::optional<QString> label, QWidget* parent)
    : MavilBound(context, watch, std::move(key), parent), width_(width), label_(std::move(label)) {
    if (const auto* s = definition()) Explained::attach(this, explained(label_.value_or(qs(s->title)), qs(s->description)));
    describe();
    // A registration with a callback, because describe() hands over the current wording as a copy:
    // a repaint alone would leave the spoken text behind the device.
    if (watch_ != nullptr) watch_->watch(key_, this, [this] {
        describe();
        update();
    });
}

QSize MavilChoice::sizeHint() const {
    return {int(std::lround(width_ * zoom())), int(std::lround(21 * zoom()))};
}

// Builds a fresh menu on each call, with one item per option in the device's wording. Without a
// definition the menu is empty.
QMenu* MavilChoice::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->setPalette(MavilLook::palette());
    const auto* s = definition();
    if (s == nullptr) return menu;
    for (const int option : mavil::choiceOptions(*s)) {
        QAction* item = menu->addAction(qs(control()->display(key_, option)));
        // The menu belongs to the given parent and may outlive this control, so each item checks
        // the guarded pointer before it writes.
        QPointer<const MavilChoice> self(this);
        QObject::connect(item, &QAction::triggered, menu, [self, option] {
            if (self) self->write(option);
        });
    }
    return menu;
}

// Gives assistive technology the same options as makeMenu, from the same list, so the two must
// change together. A key without a definition keeps any earlier description.
void MavilChoice::describe() {
    const auto* s = definition();
    if (s == nullptr) return;
    std::vector<MenuAccessibilityItem> items;
    for (const int option : mavil::choiceOptions(*s)) {
        QPointer<MavilChoice> self(this);
        items.push_back({qs(control()->display(key_, option)), [self, option] {
                             if (self) self->write(option);
                         }});
    }
    menuAccessibility(*this, label_.value_or(qs(control()->spokenName(key_))), qs(control()->display(key_)),
                      qs(s->description), std::move(items));
}

void MavilChoice::paintEvent(QPaintEvent*) {
    if (definition() == nullptr) return;
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const QRectF r = rect();
    MavilFieldBackground(painter, r, false);
    const double pad = 7 * zoom();
    const QFont chevronFont = context_.font(*this, 7.5, QFont::Bold, false);
    const double chevron = QFontMetricsF(chevronFont).horizontalAdvance(QChar(0x2304));
    painter.setFont(context_.font(*this, 11, QFont::Normal, true));
    painter.setPen(MavilLook::text());
    painter.drawText(r.adjusted(pad, 0, -(pad + chevron + 4 + 2), 0), Qt::AlignVCenter | Qt::AlignLeft,
                     qs(control()->display(key_)));
    // The chevron, drawn: two strokes, so it needs no symbol font.
    const double c = 7.5 * zoom();
    // At zoom 1 and a width of 100 the centre lies at 100 - 7 - 3.75 = 89.25, which puts the right
    // tip exactly on the padding.
    const QPointF mid(r.right() - pad - c / 2, r.center().y());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MavilLook::dim(), std::max(1.0, 1.4 * zoom()), Qt::SolidLine, Qt::RoundCap));
    painter.drawPolyline(QPolygonF{mid + QPointF(-c / 2, -c / 4), mid + QPointF(0, c / 4), mid + QPointF(c / 2, -c / 4)});
}

void MavilChoice::mousePressEvent(QMouseEvent* event) {
    if (definition() == nullptr || event->button() != Qt::LeftButton) return event->ignore();
    QMenu* menu = makeMenu(this);
    // popup returns at once while the menu is open, so the menu has to delete itself on closing;
    // without this each click would leave one more child behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
    event->accept();
}

// --- Toggle

MavilToggle::MavilToggle(MavilContext& context, ParamWatch* watch, std::string key, std::optional<QString> label,
                         QWidget* parent)
    : MavilBound(context, watch, std::move(key), parent), label_(std::move(label)) {
    setFocusPolicy(Qt::TabFocus);
    describe();
}

void MavilToggle::describe() {
    setAccessibleName(label_ ? *label_ : definition() ? qs(definition()->title) : qs(key_));
}

QSize MavilToggle::sizeHint() const {
    return {int(std::lround(26 * zoom())), int(std::lround(14 * zoom()))};
}

bool MavilToggle::on() const { return control() != nullptr && mavil::switchOn(control()->value(key_)); }

// Writes the opposite of the state the device reports now, as exactly 0 or 1.
void MavilToggle::press() { write(on() ? 0 : 1); }

void MavilToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.setRenderHint(QPainter::Antialiasing);
    const double z = zoom();
    const QRectF capsule(0, 0, 26 * z, 14 * z);
    const bool isOn = on();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isOn ? MavilLook::accent() : MavilLook::hairline());
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setBrush(isOn ? MavilLook::onAccent() : MavilLook::dim());
    // The dot is 10 units wide with 2 units of margin: at zoom 1 it starts at x = 2 when off and
    // at 26 - 2 - 10 = 14 when on.
    const double x = isOn ? capsule.right() - 2 * z - 10 * z : 2 * z;
    painter.drawEllipse(QRectF(x, 2 * z, 10 * z, 10 * z));
}

void MavilToggle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    press();
    event->accept();
}

void MavilToggle::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        press();
        return event->accept();
    }
    event->ignore();
}

// --- Segments

MavilSegments::MavilSegments(MavilContext& context, ParamWatch* watch, std::string key, std::vector<QString> names,
                             QWidget* parent)
    : MavilBound(context, watch, std::move(key), parent), names_(std::move(names)) {
    setAccessibleName(definition() ? qs(definition()->title) : qs(key_));
}

// The single source of the strip's segment geometry for size, painting, clicks and accessibility,
// so they agree. Each segment is its text plus 20 units, with one pixel between neighbours for the
// divider. At zoom 1, names 30 and 40 wide give 0 to 50 and 51 to 111.
std::vector<QRectF> MavilSegments::segments() const {
    std::vector<QRectF> result;
    const double z = zoom();
    const QFontMetricsF metrics(context_.font(*this, 11, QFont::Normal, false));
    double x = 0;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const double w = metrics.horizontalAdvance(names_[i]) + 20 * z;
        result.emplace_back(x, 0, w, 22 * z);
        x += w + (i + 1 < names_.size() ? 1 : 0);
    }
    return result;
}

// Rounded up, so that the last segment is not cut; the two names above ask for 111 pixels. With no
// names the width is 0.
QSize MavilSegments::sizeHint() const {
    const auto all = segments();
    const double w = all.empty() ? 0 : all.back().right();
    return {int(std::ceil(w)), int(std::lround(22 * zoom()))};
}

// The size test comes before the cast, since an int cannot hold every double. The result is not
// limited to the names: a value past them highlights no segment.
int MavilSegments::current() const {
    if (control() == nullptr) return 0;
    const double v = control()->value(key_);
    return std::isfinite(v) && std::abs(v) < 1e9 ? int(mavil::roundAway(v)) : 0;
}

void MavilSegments::press(int index) { write(index); }

void MavilSegments::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    const auto all = segments();
    const int now = current();
    painter.setFont(context_.font(*this, 11, QFont::Normal, false));
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (int(i) == now) painter.fillRect(all[i], MavilLook::hairline());
        painter.setPen(int(i) == now ? MavilLook::bright() : MavilLook::dim());
        painter.drawText(all[i], Qt::AlignCenter, names_[i]);
        if (i + 1 < all.size()) painter.fillRect(QRectF(all[i].right(), 0, 1, all[i].height()), MavilLook::hairline());
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MavilLook::hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

// A click inside the gap between segments, or past the last one, matches none and is passed on to
// the parent.
void MavilSegments::mousePressEvent(QMouseEvent* event) {
    const auto all = segments();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].contains(event->position())) {
            press(int(i));
            return event->accept();
        }
    event->ignore();
}

// --- Knob

MavilKnob::MavilKnob(MavilContext& context, ParamWatch* watch, std::string key, QString label, double size,
                     QWidget* parent)
    : MavilBound(context, watch, std::move(key), parent), label(std::move(label)), size_(size) {
    setAccessibleName(this->label);
    if (const auto* s = definition()) Explained::attach(this, explained(this->label, qs(s->description)));
}

QSize MavilKnob::sizeHint() const {
    const int side = int(std::lround(size_ * zoom()));
    return {side, side};
}

double MavilKnob::position() const {
    const auto* s = definition();
    return s ? s->normalized(control()->value(key_)) : 0;
}

// Two hundredths of the travel per step, taken in position rather than value: 0.99 goes up to 1,
// not 1.01.
void MavilKnob::step(int direction) {
    const auto* s = definition();
    if (s == nullptr) return;
    write(mavil::positionToValue(*s, std::clamp(position() + 0.02 * direction, 0.0, 1.0)));
}

void MavilKnob::paintEvent(QPaintEvent*) {
    if (definition() == nullptr) return;
    const double z = zoom();
    const auto k = mavil::knobGeometry(QSizeF(size()), position());
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(k.centre.x() - k.radius, k.centre.y() - k.radius, 2 * k.radius, 2 * k.radius);
    // Qt's angles run counter-clockwise in sixteenths; the knob's run clockwise on screen.
    const auto arc = [&](double from, double sweep) {
        QPainterPath path;
        path.arcMoveTo(circle, -from);
        path.arcTo(circle, -from, -sweep);
        return path;
    };
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(MavilLook::hairline(), 2 * z, Qt::SolidLine, Qt::FlatCap));
    // The track starts at the lower left and runs 270 degrees clockwise over the top to the lower
    // right, which leaves a quarter open at the bottom.
    painter.drawPath(arc(135, 270));
    if (k.valueSweep > 0) {
        painter.setPen(QPen(MavilLook::accent(), 2 * z, Qt::SolidLine, Qt::FlatCap));
        painter.drawPath(arc(135, k.valueSweep));
    }
    // Screen y grows downwards, so a plain sine already turns clockwise and the angle needs no
    // change of sign, unlike the arcs.
    const double a = k.pointerAngle * M_PI / 180;
    painter.setPen(QPen(MavilLook::text(), 1.5 * z, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(k.centre, k.centre + QPointF(std::cos(a), std::sin(a)) * k.pointerLength);
}

void MavilKnob::mousePressEvent(QMouseEvent* event) {
    if (definition() == nullptr || event->button() != Qt::LeftButton) return event->ignore();
    if (event->modifiers().testFlag(Qt::AltModifier)) write(definition()->initial);
    pressAt_ = event->position();
    event->accept();
}

void MavilKnob::mouseMoveEvent(QMouseEvent* event) {
    const auto* s = definition();
    if (!pressAt_ || s == nullptr) return event->ignore();
    const QPointF travel = event->position() - *pressAt_;
    if (!dragStart_ && std::hypot(travel.x(), travel.y()) < 1) return;
    // Read here and not at the press, so a drag that follows an Alt-click takes its start after
    // that write.
    if (!dragStart_) dragStart_ = position();
    write(mavil::positionToValue(*s, mavil::knobPosition(*dragStart_, travel.y(), zoom(), fineHeld(event->modifiers()))));
}

void MavilKnob::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
    dragStart_.reset();
}

// --- Row and title

MavilRow::MavilRow(MavilContext& context, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), title(title), context_(context), content_(content) {
    context_.attach(this);
    // The row becomes the parent, so it deletes the content with itself. The content must not be
    // null, as the methods below use it untested.
    content_->setParent(this);
}

double MavilRow::titleWidth() const {
    return QFontMetricsF(context_.font(*this, 11.5, QFont::Normal, false)).horizontalAdvance(title);
}

// A title 40.2 wide at zoom 1 with content 60 wide asks for 49 + 60 = 109: the title and its gap
// are rounded up together so the text fits.
QSize MavilRow::sizeHint() const {
    const double z = context_.zoom();
    const QSize c = content_->sizeHint();
    return {int(std::ceil(titleWidth() + 8 * z)) + c.width(), int(std::lround(24 * z))};
}

void MavilRow::resizeEvent(QResizeEvent*) {
    const QSize c = content_->sizeHint();
    content_->setGeometry(width() - c.width(), (height() - c.height()) / 2, c.width(), c.height());
}

void MavilRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.setFont(context_.font(*this, 11.5, QFont::Normal, false));
    painter.setPen(MavilLook::dim());
    const double z = context_.zoom();
    // The title gets what the content and the gap leave, and is cut there instead of running under
    // the content. A row too narrow for both gives it no width, not a negative one.
    const double free = width() - content_->sizeHint().width() - 8 * z;
    painter.drawText(QRectF(0, 0, std::max(free, 0.0), height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     title);
}

MavilTitle::MavilTitle(MavilContext& context, const QString& text, QWidget* parent)
    : QWidget(parent), text(text), context_(context) {
    context_.attach(this);
    setAccessibleName(text);
}

// Measured with the same font and weight that paintEvent uses; a change to one has to be made in
// the other or the text may be cut.
QSize MavilTitle::sizeHint() const {
    const QFontMetricsF metrics(context_.font(*this, 11.5, QFont::Medium, false));
    return {int(std::ceil(metrics.horizontalAdvance(text))), int(std::ceil(metrics.height()))};
}

void MavilTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.setFont(context_.font(*this, 11.5, QFont::Medium, false));
    painter.setPen(MavilLook::bright());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

} // namespace quorl::studio
