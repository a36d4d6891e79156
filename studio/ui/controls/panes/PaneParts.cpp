/*
 * Builds the parts of a list pane: a search field, a collapsible section header, a small symbol
 * button and a row. Setters store the new state and then lay out or repaint only what depends on
 * it. The header and the row position their children by hand in place(), which has to run again
 * whenever size, content or hover changes the geometry. Colours are read from the shared theme
 * while painting, so a palette change mostly needs just a repaint; the search field must also
 * rebuild the palette of its line edit. Accessory and trailing widgets become children of the part
 * that receives them.
 */
#include "studio/ui/controls/panes/PaneRow.h"
#include "studio/ui/controls/panes/PaneRowButton.h"
#include "studio/ui/controls/panes/PaneSearchField.h"
#include "studio/ui/controls/panes/PaneSectionHeader.h"
#include "studio/ui/controls/panes/PaneTint.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

const Palette& theme() { return ThemeStore::shared().palette(); }

QPainterPath rounded(const QRectF& box) {
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    return path;
}

// A plain symbol face without platform chrome, as the clear button uses it.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(QString symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setFixedSize(16, 16);
        setCursor(Qt::ArrowCursor);
        // Without this, clicking the button could take the focus from the text being edited.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), symbol_, 11, paletteColor(theme().dim));
    }

private:
    QString symbol_;
};

// The magnifying glass before a search field.
class SymbolMark final : public QWidget {
public:
    SymbolMark(QString symbol, double points, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)), points_(points) {
        const int side = int(std::ceil(SymbolImages::side(points)));
        setFixedSize(side, side);
        // Clicks on the glass pass through to the search field widget under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), symbol_, points_, paletteColor(theme().dim));
    }

private:
    QString symbol_;
    double points_;
};

// The disclosure measures and paints its title with this same font. Letter spacing is part of the
// measured width, so a different font in either place would misplace the count.
QFont headerFont() {
    QFont font = controlFont(9.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

// Names the heading by the title as given, not by the upper-case form that is painted. The cast
// relies on this interface being registered for PaneSectionHeader alone.
class HeaderAccessible final : public QAccessibleWidget {
public:
    explicit HeaderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<PaneSectionHeader*>(widget())->title;
        return QAccessibleWidget::text(t);
    }
};

class DisclosureAccessible final : public QAccessibleWidget {
public:
    explicit DisclosureAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    // Holds because a PaneDisclosure is constructed with its header as the parent; moving it under
    // another widget would break the cast.
    PaneSectionHeader* header() const { return static_cast<PaneSectionHeader*>(widget()->parentWidget()); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return header()->title;
        case QAccessible::Value: return header()->open() ? QStringLiteral("Open") : QStringLiteral("Closed");
        case QAccessible::Help:
        case QAccessible::Description: return QStringLiteral("Shows or hides the section");
        default: return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override { return QStringList{pressAction()}; }
    void doAction(const QString& name) override {
        // Going through click() emits clicked, so a press by assistive technology toggles the
        // section and emits openChanged just as the mouse does.
        if (name == pressAction()) static_cast<QAbstractButton*>(widget())->click();
    }
};

// Declared early for the header's constructor; the definition sits at the end because it needs the
// complete PaneDisclosure type.
void registerInterfaces();

} // namespace

// ---------------------------------------------------------------- tint

QColor color(PaneTint tint) {
    const Palette& p = theme();
    switch (tint) {
    case PaneTint::instrument: return paletteColor(p.accent);
    case PaneTint::effect: return paletteColor(p.silver);
    case PaneTint::noteEffect: return paletteColor(p.muteAmber);
    case PaneTint::audio:
    case PaneTint::track: return paletteColor(p.muted);
    }
    // Reached only by a tint that matches no case above.
    return paletteColor(p.muted);
}

// ---------------------------------------------------------------- search field

PaneSearchField::PaneSearchField(QString promptText, QString text, QWidget* parent)
    : QWidget(parent), prompt(std::move(promptText)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(6);
    row->addWidget(new SymbolMark(QStringLiteral("magnifyingglass"), 11, this), 0, Qt::AlignVCenter);
    field_ = new QLineEdit(text, this);
    field_->setFrame(false);
    field_->setFont(controlFont(12));
    field_->setPlaceholderText(prompt);
    field_->setAccessibleName(prompt);
    // Focus and key events go to the line edit, not to this widget, so the filter is how the field
    // learns of them.
    field_->installEventFilter(this);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    auto* clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), this);
    clear->setAccessibleName(QStringLiteral("Clear the search"));
    Explained::attach(clear, explained(QStringLiteral("Clear the search")));
    // The initial text was set before textChanged is connected below, so the button's first
    // visibility has to be set by hand.
    clear->setVisible(!text.isEmpty());
    // Clearing goes through setText(), and the resulting textChanged hides the button and informs
    // listeners.
    connect(clear, &QAbstractButton::clicked, this, [this] { setText(QString()); });
    clear_ = clear;
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    setFixedHeight(fieldHeight);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& now) {
        clear_->setVisible(!now.isEmpty());
        emit textChanged(now);
    });
    // The line edit keeps its own palette, so a theme change has to write the colours into it
    // again. The transparent base lets the rounded well painted by this widget show through.
    const auto restyle = [this] {
        QPalette colors = field_->palette();
        colors.setColor(QPalette::Base, Qt::transparent);
        colors.setColor(QPalette::Text, paletteColor(theme().silver));
        colors.setColor(QPalette::PlaceholderText, paletteColor(theme().dim));
        field_->setPalette(colors);
        update();
    };
    restyle();
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, restyle);
}

QString PaneSearchField::text() const { return field_->text(); }

void PaneSearchField::setText(const QString& text) {
    // QLineEdit::setText moves the cursor to the end and clears the undo history even for equal
    // text. The check spares a user who is typing when the caller passes the same text back.
    if (field_->text() != text) field_->setText(text);
}

bool PaneSearchField::focused() const { return field_->hasFocus(); }

void PaneSearchField::setFocused(bool on) {
    if (on) field_->setFocus(Qt::OtherFocusReason);
    else if (field_->hasFocus()) field_->clearFocus();
}

void PaneSearchField::setAccessory(QWidget* accessory) {
    if (accessory_ == accessory) return;
    // The field owns its accessory: the replaced widget is destroyed, which also takes it out of
    // the layout. Passing null just removes the current one.
    delete accessory_.data();
    accessory_ = accessory;
    if (accessory == nullptr) return;
    accessory->setParent(this);
    static_cast<QHBoxLayout*>(layout())->addWidget(accessory, 0, Qt::AlignVCenter);
    // Reparenting hides a widget, so it must be shown again explicitly.
    accessory->show();
}

bool PaneSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        const auto type = event->type();
        // Qt first asks with ShortcutOverride whether the widget wants the key. Accepting it makes
        // Qt deliver an ordinary KeyPress in place of a shortcut, and that second event does the
        // clearing. Escape with a modifier is left alone.
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                // Taken here, so no shortcut or dialog around the pane sees it.
                key->accept();
                if (type == QEvent::KeyPress) setText(QString());
                // Only the KeyPress is swallowed, even if the text was empty already; the override
                // goes on to the line edit.
                return type == QEvent::KeyPress;
            }
        } else if (type == QEvent::FocusIn) {
            emit focusedChanged(true);
        } else if (type == QEvent::FocusOut) {
            emit focusedChanged(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PaneSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The well is inset 10 at the sides while the layout's margin is 20, which leaves 10 of
    // padding between its edge and the contents.
    painter.fillPath(rounded(QRectF(rect()).adjusted(10, 8, -10, -8)), paletteColor(theme().well));
}

// ---------------------------------------------------------------- section header

class PaneDisclosure final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PaneDisclosure(PaneSectionHeader* header) : QAbstractButton(header), header_(header) {
        // Tab reaches the disclosure, but a mouse click does not move the focus to it.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QString countText() const { return header_->count_ ? QString::number(*header_->count_) : QString(); }
    // The widths here mirror paintEvent(): 10 for the chevron and 6 of gap make the 16 where the
    // title starts, and 6 more precede the count. Change both together, or the text is cut off.
    QSize sizeHint() const override {
        int w = 10 + 6 + QFontMetrics(headerFont()).horizontalAdvance(header_->shownTitle());
        if (header_->count_) w += 6 + QFontMetrics(controlFont(10)).horizontalAdvance(countText());
        return {w, PaneSectionHeader::barHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& p = theme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.save();
        painter.translate(5, height() / 2.0);
        // The origin already lies at the chevron's centre, so it turns in place: 0 degrees points
        // right for closed, 90 points down for open.
        painter.rotate(header_->angle_);
        SymbolImages::draw(painter, QPointF(0, 0), QStringLiteral("chevron.right"), 8, paletteColor(p.dim));
        painter.restore();
        double x = 16;
        painter.setFont(headerFont());
        painter.setPen(paletteColor(p.muted));
        const QString shown = header_->shownTitle();
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (header_->count_) {
            x += QFontMetrics(headerFont()).horizontalAdvance(shown) + 6;
            painter.setFont(controlFont(10));
            painter.setPen(paletteColor(p.dim));
            painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, countText());
        }
    }

private:
    PaneSectionHeader* header_;
};

PaneSectionHeader::PaneSectionHeader(QString titleText, std::optional<long long> count, bool open, QWidget* parent)
    : QWidget(parent), title(std::move(titleText)), count_(count), open_(open), angle_(open ? 90 : 0) {
    // The interfaces are registered before the disclosure exists, and the starting angle is set
    // directly in the initialiser, so a new header appears open or closed without an animation.
    registerInterfaces();
    disclosure_ = new PaneDisclosure(this);
    turn_ = new QVariantAnimation(this);
    turn_->setDuration(150);
    turn_->setEasingCurve(QEasingCurve::OutCubic);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        disclosure_->update();
    });
    // A click emits openChanged after the state is set. Calling setOpen() from code emits nothing,
    // so a caller can mirror its own state into the header without a loop.
    connect(disclosure_, &QAbstractButton::clicked, this, [this] {
        setOpen(!open_);
        emit openChanged(open_);
    });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, disclosure_, qOverload<>(&QWidget::update));
    setFixedHeight(barHeight);
    place();
}

// Upper case follows the user's locale, so the result can differ in length from the title; measure
// this text, not title.
QString PaneSectionHeader::shownTitle() const { return QLocale().toUpper(title); }

void PaneSectionHeader::setCount(std::optional<long long> count) {
    if (count_ == count) return;
    count_ = count;
    // A count changes the width the disclosure asks for, so it is laid out before the repaint.
    place();
    disclosure_->update();
}

void PaneSectionHeader::setOpen(bool open) {
    if (open_ == open) return;
    open_ = open;
    turnChevron();
}

void PaneSectionHeader::turnChevron() {
    turn_->stop();
    // Starting from the current angle keeps a quick second click smooth: a chevron caught at 40
    // degrees while opening goes from 40 back to 0 without first jumping to 90.
    turn_->setStartValue(angle_);
    turn_->setEndValue(open_ ? 90.0 : 0.0);
    turn_->start();
}

void PaneSectionHeader::setTrailing(QWidget* trailing) {
    if (trailing_ == trailing) return;
    // The header owns the trailing widget and destroys the replaced one. Null leaves the header
    // without one, and place() then gives the room back to the disclosure.
    delete trailing_.data();
    trailing_ = trailing;
    if (trailing != nullptr) {
        trailing->setParent(this);
        trailing->show();
    }
    place();
}

QSize PaneSectionHeader::sizeHint() const {
    // The same margins and gap as in place(), so at this width the title and the trailing widget
    // both fit whole.
    int w = 12 + disclosure_->sizeHint().width() + 12;
    if (trailing_) w += 6 + trailing_->sizeHint().width();
    return {w, barHeight};
}

void PaneSectionHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Lays out from the right edge: the trailing widget gets its full width and the disclosure takes
// at most what is left. In a header 300 wide with a trailing widget of 20, that widget starts at
// 268, right becomes 262 and the disclosure may use up to 250.
void PaneSectionHeader::place() {
    const QSize face = disclosure_->sizeHint();
    int right = width() - 12;
    if (trailing_) {
        const QSize t = trailing_->sizeHint();
        trailing_->setGeometry(right - t.width(), (height() - t.height()) / 2, t.width(), t.height());
        right -= t.width() + 6;
    }
    // The inner limit keeps clicks beyond the title from toggling the section; the outer one
    // prevents a negative width in a very narrow header.
    disclosure_->setGeometry(12, 0, std::max(0, std::min(face.width(), right - 12)), height());
}

// ---------------------------------------------------------------- row button

PaneRowButton::PaneRowButton(QString symbolName, QString helpText, bool isActive, std::function<void()> run,
                             QWidget* parent)
    : QAbstractButton(parent), symbol(std::move(symbolName)), help(std::move(helpText)), active(isActive),
      action(std::move(run)) {
    setFixedSize(20, 20);
    setAccessibleName(help);
    Explained::attach(this, explained(help));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The callable is looked up at each click, and an empty one makes the button do nothing.
        if (action) action();
    });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
}

void PaneRowButton::setActive(bool on) {
    if (active == on) return;
    active = on;
    update();
}

void PaneRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolImages::draw(painter, QRectF(rect()).center(), symbol, 10.5,
                       paletteColor(active ? theme().accent : theme().muted));
}

void PaneRowButton::enterEvent(QEnterEvent* event) {
    // Only recorded; paintEvent() does not read it, so no repaint is requested.
    hovering = true;
    QAbstractButton::enterEvent(event);
}

void PaneRowButton::leaveEvent(QEvent* event) {
    hovering = false;
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------- row

PaneRow::PaneRow(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_Hover);
    setFixedHeight(rowHeight);
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
    // The parameter is taken by value, so fields_ is copied before it is moved back into itself.
    // The call applies the accessible texts and the dimming to the first entry as well.
    setFields(fields_);
}

void PaneRow::setFields(Fields fields) {
    fields_ = std::move(fields);
    // Assistive technology reads the row as its texts, whichever entry a reused row shows now.
    setAccessibleName(fields_.title);
    setAccessibleDescription(fields_.detail.value_or(QString()));
    // A row can be given a new entry at any time, so the fade must be removed as well as added. An
    // existing effect is kept, and setting null makes Qt delete it.
    if (fields_.dimmed) {
        if (graphicsEffect() == nullptr) {
            auto* fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(0.7);
            setGraphicsEffect(fade);
        }
    } else if (graphicsEffect() != nullptr) {
        setGraphicsEffect(nullptr);
    }
    place();
    update();
}

void PaneRow::setTrailing(QWidget* trailing) {
    if (trailing_ == trailing) return;
    delete trailing_.data();
    trailing_ = trailing;
    // Not shown here: place() decides the visibility from the hover state.
    if (trailing != nullptr) trailing->setParent(this);
    place();
    update();
}

// The detail and the trailing widget share the right end of the row, so hovering swaps one for the
// other. A row without a trailing widget keeps its detail under the pointer.
bool PaneRow::showsDetail() const { return fields_.detail.has_value() && (!hovering_ || !trailing_); }

QRectF PaneRow::box() const { return QRectF(margin, 0, std::max(0, width() - 2 * margin), rowHeight); }

// The title runs from 8 past the 22 wide icon to the right padding, less the width of whichever of
// trailing widget or detail is shown and a gap of 8. A narrow row gives 0, not a negative width.
double PaneRow::titleRoom() const {
    const double start = iconLeft() + 22 + 8;
    double end = width() - margin - 8 - 4;
    if (hovering_ && trailing_) end -= trailing_->sizeHint().width() + 8;
    else if (showsDetail()) end -= detailRoom() + 8;
    return std::max(0.0, end - start);
}

double PaneRow::detailRoom() const {
    if (!fields_.detail) return 0;
    // The title is what a row is found by: it keeps its room, and the detail (a maker, a
    // count) gives way first, down to a short stub of itself.
    constexpr double stub = 28;
    const double whole = QFontMetrics(controlFont(10)).horizontalAdvance(*fields_.detail);
    // The width that title and detail share once the icon, the padding and the gap between them
    // are taken off.
    const double both = width() - margin - 8 - 4 - (iconLeft() + 22 + 8) - 8;
    const double title = QFontMetrics(controlFont(12, QFont::Medium)).horizontalAdvance(fields_.title);
    if (title + whole <= both) return whole;
    // With 200 to share and a detail of 80, a title of 150 leaves the detail 50, while a title of
    // 190 leaves it the stub of 28 and is itself elided to 172. A detail of 20 is shorter than the
    // stub and keeps its 20; the inner minimum also keeps the clamp's lower bound from exceeding
    // its upper.
    return std::clamp(both - title, std::min(whole, stub), whole);
}

QString PaneRow::shownDetail() const {
    if (!showsDetail()) return {};
    const QFontMetrics metrics(controlFont(10));
    const double room = detailRoom();
    // Eliding measures a little wider than the advance: a detail given its whole width stays whole.
    if (room >= metrics.horizontalAdvance(*fields_.detail)) return *fields_.detail;
    return metrics.elidedText(*fields_.detail, Qt::ElideRight, int(room));
}

QString PaneRow::shownTitle() const { return titleIn(titleRoom()); }

// Takes the room as an argument so that paintEvent() can measure once and use the result for both
// the rectangle and the text.
QString PaneRow::titleIn(double room) const {
    const QFontMetrics metrics(controlFont(12, QFont::Medium));
    if (room >= metrics.horizontalAdvance(fields_.title)) return fields_.title;
    return metrics.elidedText(fields_.title, fields_.truncation, int(room));
}

void PaneRow::place() {
    if (!trailing_) return;
    const QSize t = trailing_->sizeHint();
    // The right edge matches that of the detail text. The size hint is read afresh on each call,
    // so a trailing widget whose content changed is fitted at the next layout or hover.
    trailing_->setGeometry(width() - margin - 8 - t.width(), (rowHeight - t.height()) / 2, t.width(), t.height());
    trailing_->setVisible(hovering_);
}

void PaneRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PaneRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    // Must follow the change of hovering_, which place() reads to show the trailing widget; the
    // repaint then drops the detail and gives the title its new room.
    place();
    update();
    QWidget::enterEvent(event);
}

void PaneRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    place();
    update();
    QWidget::leaveEvent(event);
}

void PaneRow::paintEvent(QPaintEvent*) {
    const Palette& p = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = rounded(box());
    // Selection wins over hover, so a selected row keeps its fill under the pointer.
    if (fields_.selected) painter.fillPath(shape, paletteColor(p.raisedHigh));
    else if (hovering_) painter.fillPath(shape, paletteColor(p.raised));
    if (fields_.selected) {
        QPen outline(paletteColor(p.accent, 0.6), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        outline.setMiterLimit(10);
        // The half-unit inset keeps the 1 wide outline inside the box; centred on the edge itself,
        // half of it would fall outside.
        painter.strokePath(rounded(box().adjusted(0.5, 0.5, -0.5, -0.5)), outline);
    }
    const QRectF icon(iconLeft(), (rowHeight - 22) / 2.0, 22, 22);
    painter.fillPath(rounded(icon), paletteColor(p.well));
    SymbolImages::draw(painter, icon.center(), fields_.symbol, 10.5, color(fields_.tint));

    const double titleLeft = icon.right() + 8;
    // Measured once: the room depends on the detail's width, which takes a text layout.
    const double room = titleRoom();
    painter.setFont(controlFont(12, QFont::Medium));
    painter.setPen(paletteColor(fields_.dimmed ? p.muted : p.silver));
    painter.drawText(QRectF(titleLeft, 0, room, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, titleIn(room));
    if (showsDetail()) {
        painter.setFont(controlFont(10));
        painter.setPen(paletteColor(p.dim));
        // The rectangle spans nearly the whole row, and only the eliding in shownDetail() keeps
        // the right-aligned text off the title.
        painter.drawText(QRectF(margin, 0, width() - 2 * margin - 8, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         shownDetail());
    }
}

namespace {

// Ties each accessible class to its widget by class name, once for all headers. PaneDisclosure
// needs its own Q_OBJECT for this, as it would otherwise report the class name of its base.
void registerInterfaces() {
    static const bool done = [] {
        registerAccessible(PaneSectionHeader::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new HeaderAccessible(static_cast<QWidget*>(o)); });
        registerAccessible(PaneDisclosure::staticMetaObject.className(), [](QObject* o) -> QAccessibleInterface* {
            return new DisclosureAccessible(static_cast<QWidget*>(o));
        });
        return true;
    }();
    (void)done;
}

} // namespace

} // namespace quorl::studio

#include "PaneParts.moc"
