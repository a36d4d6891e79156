/*
 * Paints the lettered toggle and the icon button and describes both to assistive technology. Each
 * fixes its size when built, passes clicks to the caller's action and changes its on or active
 * state only through its setter, so a click alone leaves that state as it was. The toggle draws
 * its face into a shared pixmap cache, while the icon button paints itself directly each time. The
 * accessible classes read the live widget fields, so they report the current state without keeping
 * a copy.
 */
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPainterPath>

#include <cmath>

namespace quorl::studio {
namespace {

// A push button for assistive technology: its name, an optional value, and the press action.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    // A press is sent through click(), so it reaches the same clicked handler as the mouse; other
    // names, such as the focus action, are left to Qt.
    void doAction(const QString& name) override {
        if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

class ToggleAccessible final : public ButtonAccessible {
public:
    using ButtonAccessible::ButtonAccessible;
    QString text(QAccessible::Text t) const override {
        const auto* toggle = static_cast<StateToggle*>(widget());
        switch (t) {
        case QAccessible::Name: return StateToggle::spokenName(toggle->title);
        // The same two words are sent by setOn when the state changes, so keep them alike.
        case QAccessible::Value: return toggle->isOn ? QStringLiteral("On") : QStringLiteral("Off");
        default: return ButtonAccessible::text(t);
        }
    }
};

class ToolAccessible final : public ButtonAccessible {
public:
    using ButtonAccessible::ButtonAccessible;
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<ToolButton*>(widget())->help;
        // Qt would otherwise fall back to the tooltip, which is the same help text already given
        // as the name.
        if (t == QAccessible::Description) return {};
        return ButtonAccessible::text(t);
    }
};

// Called from both constructors; the static's initialiser runs once, so later calls register
// nothing again.
void registerButtonInterfaces() {
    static const bool done = [] {
        registerAccessible(StateToggle::staticMetaObject.className(), [](QObject* o) -> QAccessibleInterface* {
            return new ToggleAccessible(static_cast<QWidget*>(o));
        });
        registerAccessible(ToolButton::staticMetaObject.className(), [](QObject* o) -> QAccessibleInterface* {
            return new ToolAccessible(static_cast<QWidget*>(o));
        });
        return true;
    }();
    (void)done;
}

// Rounds to the nearest whole point and never goes below zero, which QSize would treat as invalid.
// A 16.5-point toggle asks for 16.5 by 14.5 and gets 17 by 15.
QSize pointSize(double width, double height) {
    return QSize(int(std::lround(std::max(0.0, width))), int(std::lround(std::max(0.0, height))));
}

} // namespace

// ------------------------------------------------------------------------------ state toggle

StateToggle::StateToggle(QString title, bool isOn, QColor activeColor, double size, std::function<void()> action,
                         QWidget* parent)
    : QAbstractButton(parent), title(std::move(title)), isOn(isOn), activeColor(std::move(activeColor)), size(size),
      action(std::move(action)) {
    registerButtonInterfaces();
    setCheckable(false);
    // Relies on `size` being set in the initialiser list, since sizeHint reads it.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->action) this->action();
    });
}

// The match is exact and case-sensitive: "M" is spoken as "Mute", while "m" comes back unchanged.
QString StateToggle::spokenName(const QString& title) {
    if (title == QLatin1String("R")) return QStringLiteral("Record arm");
    if (title == QLatin1String("M")) return QStringLiteral("Mute");
    if (title == QLatin1String("S")) return QStringLiteral("Solo");
    if (title == QLatin1String("A")) return QStringLiteral("Automation");
    if (title == QLatin1String("T")) return QStringLiteral("Takes");
    return title;
}

// Returns early when nothing changes, so a caller may set the state on every model update without
// causing repaints or repeated announcements.
void StateToggle::setOn(bool on) {
    if (on == isOn) return;
    isOn = on;
    update();
    QAccessibleValueChangeEvent change(this, on ? QStringLiteral("On") : QStringLiteral("Off"));
    QAccessible::updateAccessibility(&change);
}

void StateToggle::setActiveColor(const QColor& color) {
    if (color == activeColor) return;
    activeColor = color;
    // The active colour is visible only while the toggle is on; when it is off, storing it is
    // enough.
    if (isOn) update();
}

QSize StateToggle::sizeHint() const { return pointSize(size, size - 2); }

void StateToggle::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    const QColor ground = isOn ? activeColor : paletteColor(palette.raisedHigh);
    const QColor edge = toQColor(Theme::hairlineStrong());
    const QColor ink = paletteColor(isOn ? palette.graphite : palette.muted);
    const qreal ratio = devicePixelRatioF();
    // A strip shows dozens of these and repaints them all whenever it moves; the face depends
    // only on what is in the key, so it is drawn once per look and copied after that.
    const QString key = QStringLiteral("stateToggle|%1|%2|%3|%4|%5|%6|%7")
                            .arg(title, QString::number(size), QString::number(ratio), QString::number(ground.rgba64()),
                                 QString::number(isOn ? 0 : edge.rgba64()), QString::number(ink.rgba64()),
                                 controlFont(10, QFont::Bold).key());
    QPixmap face;
    // The cache may drop entries at any time; a missing face is simply drawn again.
    if (!QPixmapCache::find(key, &face)) {
        // Sized in device pixels, so a 20-point toggle at a scale of 1.5 gets 30 by 30. The face
        // is two points less high than the pixmap, and the rest stays transparent.
        face = QPixmap(QSize(int(std::ceil(size * ratio)), int(std::ceil(size * ratio))));
        // Set before the painter opens, so everything below is drawn in points.
        face.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, which would show outside the rounded corners.
        face.fill(Qt::transparent);
        QPainter painter(&face);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, size, size - 2);
        QPainterPath shape;
        shape.addRoundedRect(box, 3, 3);
        painter.fillPath(shape, ground);
        if (!isOn) painter.strokePath(shape, QPen(edge, 0.5));
        painter.setFont(controlFont(10, QFont::Bold));
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
        // Painting has to end before the cache takes its shared copy of the pixmap.
        painter.end();
        QPixmapCache::insert(key, face);
    }
    QPainter(this).drawPixmap(0, 0, face);
}

// ------------------------------------------------------------------------------- tool button

ToolButton::ToolButton(QString symbol, QString help, bool active, double size, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), symbol(std::move(symbol)), help(std::move(help)), active(active), size(size),
      action(std::move(action)) {
    registerButtonInterfaces();
    setCheckable(false);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->action) this->action();
    });
    // Uses the member because the parameter was moved from in the initialiser list.
    Explained::attach(this, explained(this->help));
}

void ToolButton::setActive(bool value) {
    if (value == active) return;
    active = value;
    update();
}

// A size of 24 gives a button 24 wide and 20 high.
QSize ToolButton::sizeHint() const { return pointSize(size, size - 4); }

void ToolButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering = true;
    update();
}

void ToolButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering = false;
    update();
}

void ToolButton::hideEvent(QHideEvent* event) {
    // A hidden button gets no leave event; it shows unlit when it comes back.
    QAbstractButton::hideEvent(event);
    // No update is needed, as the button is painted anew when it is shown.
    hovering = false;
}

void ToolButton::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    // Hovering brightens the symbol and fills the ground just as `active` does; only the outline
    // below tells the two apart.
    const bool lit = active || hovering;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size - 4);
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    if (lit) painter.fillPath(shape, paletteColor(palette.raisedHigh));
    if (active) painter.strokePath(shape, QPen(toQColor(Theme::hairlineStrong()), 0.5));
    SymbolImages::draw(painter, box.center(), symbol, 12.5, paletteColor(lit ? palette.silver : palette.muted));
}

} // namespace quorl::studio
