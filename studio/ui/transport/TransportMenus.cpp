/*
 * Builds three text-labelled popup buttons that choose the time signature, the automation mode and
 * the snap grid. The buttons keep no copy of the value they show: a menu choice writes to the
 * session, and the session's signal then refreshes the label and, in the two checkable menus, the
 * check mark. A change made elsewhere takes the same way back, so buttons and session stay in
 * step. Labels are read from the session again at each paint and size hint.
 */
#include "studio/ui/transport/TransportMenus.h"
#include "studio/ui/transport/GridMenu.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "studio/model/values/Grid.h"
#include "studio/model/document/AutomationRecording.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {
namespace {

QString meterText(int numerator, int denominator) {
    return QString::number(numerator) + QLatin1Char('/') + QString::number(denominator);
}

// The fixed size policy makes a layout take sizeHint() as it stands, so each button's hint has to
// leave room for what its paintEvent() draws.
void popUp(QToolButton& button) {
    button.setPopupMode(QToolButton::InstantPopup);
    button.setToolButtonStyle(Qt::ToolButtonTextOnly);
    button.setAutoRaise(true);
    button.setCursor(Qt::PointingHandCursor);
    button.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace

// ------------------------------------------------------------------------------ meter

MeterMenu::MeterMenu(Session& session, std::vector<std::pair<int, int>> options, QWidget* parent)
    : QToolButton(parent), options(std::move(options)), session_(session) {
    popUp(*this);
    auto* menu = new QMenu(this);
    // `this->` matters: the constructor's parameter has the same name and was moved from in the
    // initializer list, so the bare name would walk the emptied vector.
    for (const auto& [n, d] : this->options) {
        QAction* item = menu->addAction(meterText(n, d));
        item->setData(n);
        // Structured bindings can't be captured by plain name in C++17, hence `n = n`. The copies
        // also outlive the loop, which the handler needs.
        connect(item, &QAction::triggered, this, [this, n = n, d = d] { choose(n, d); });
    }
    setMenu(menu);
    setAccessibleName(QStringLiteral("Time signature"));
    Explained::attach(this, explained(QStringLiteral("Time signature")));
    // The meter is read out of the session's state, so the general state signal drives the label,
    // even when the change had nothing to do with the meter.
    connect(&session, &Session::stateChanged, this, [this] {
        setText(label());
        update();
    });
    setText(label());
}

QString MeterMenu::label() const {
    const auto& clock = session_.state().clock;
    return meterText(clock.numerator(), clock.denominator());
}

void MeterMenu::choose(int numerator, int denominator) {
    session_.transport().setMeter(numerator, denominator);
}

// Measures with the same font as paintEvent(); change both together. The 10 leaves 5 on either
// side of the centred text: a label 24 wide asks for 34 by 26.
QSize MeterMenu::sizeHint() const {
    const QFontMetrics metrics(controlFont(13, QFont::Medium, true));
    return {metrics.horizontalAdvance(label()) + 10, 26};
}

// The base class's painting is not called, so its frame and menu arrow don't appear and the ground
// under the mouse has to be drawn here.
void MeterMenu::paintEvent(QPaintEvent*) {
    const auto& c = themeColorsFor(*this);
    QPainter painter(this);
    if (underMouse() || isDown()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(ground, c.raised);
    }
    painter.setFont(controlFont(13, QFont::Medium, true));
    painter.setPen(c.silver);
    painter.drawText(rect(), Qt::AlignCenter, label());
}

// ------------------------------------------------------------------------------ automation mode

AutomationModeMenu::AutomationModeMenu(Session& session, QWidget* parent) : QToolButton(parent), session_(session) {
    popUp(*this);
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    for (const AutomationMode mode : allAutomationModes()) {
        QAction* item = menu->addAction(QString::fromStdString(title(mode)));
        item->setCheckable(true);
        // Kept as an int so that follow() can find the item that belongs to the session's mode.
        item->setData(int(mode));
        const QString help = QString::fromStdString(helpText(mode));
        item->setToolTip(help);
        item->setStatusTip(help);
        group_->addAction(item);
        // Choosing the current mode sets it again; the session keeps one value.
        connect(item, &QAction::triggered, this, [this, mode] { session_.automation().setAutomationMode(mode); });
    }
    setMenu(menu);
    setAccessibleName(QStringLiteral("Automation mode"));
    // Has to come before the first follow() below, which writes through explained_.
    explained_ = Explained::attach(this, explained(explanation()));
    connect(&session.automation(), &Automation::automationModeChanged, this, &AutomationModeMenu::follow);
    connect(&session, &Session::automationPassesChanged, this, &AutomationModeMenu::follow);
    follow();
}

// Read is tested first, so it looks plain even if passes exist. In the other modes a single pass
// turns armed into recording.
AutomationModeMenu::Look AutomationModeMenu::look() const {
    if (session_.automation().automationMode() == AutomationMode::read) return Look::plain;
    return session_.automationPasses().empty() ? Look::armed : Look::recording;
}

QString AutomationModeMenu::label() const { return QString::fromStdString(title(session_.automation().automationMode())); }

QString AutomationModeMenu::explanation() const {
    return QStringLiteral("Automation: ") + QString::fromStdString(helpText(session_.automation().automationMode())) +
           QStringLiteral(". Touch, Latch and Write record the controls you move while playing.");
}

void AutomationModeMenu::follow() {
    // setChecked() emits toggled but not triggered, so marking the items here doesn't set the mode
    // again and can't start a loop.
    for (QAction* item : group_->actions())
        item->setChecked(item->data().toInt() == int(session_.automation().automationMode()));
    setText(label());
    explained_->setEntry(explained(explanation()));
    // The titles differ in width, so the layout must ask for sizeHint() again.
    updateGeometry();
    update();
}

// From the left: margin 7, symbol, gap 4, label, margin 7; paintEvent() repeats these offsets. The
// sum is cut to a whole number: a symbol side of 13.5 and a label of 40 make 71.5, which gives 71.
QSize AutomationModeMenu::sizeHint() const {
    const QFontMetrics metrics(controlFont(10.5, QFont::DemiBold));
    return {int(7 + SymbolImages::side(11) + 4 + metrics.horizontalAdvance(label()) + 7), 26};
}

void AutomationModeMenu::paintEvent(QPaintEvent*) {
    const auto& c = themeColorsFor(*this);
    const Look shown = look();
    const QColor ink = shown == Look::plain ? c.muted : shown == Look::recording ? c.clip : c.accent;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ground marks a mode other than read. Unlike in the other two buttons, hovering changes
    // nothing here.
    if (shown != Look::plain) {
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(ground, c.raisedHigh);
    }
    const double symbol = SymbolImages::side(11);
    SymbolImages::draw(painter, QPointF(7 + symbol / 2, height() / 2.0),
                       QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"), 11, ink);
    painter.setFont(controlFont(10.5, QFont::DemiBold));
    painter.setPen(ink);
    // The text may run to the right edge, across the margin, so the fraction lost in sizeHint()
    // doesn't clip it: at width 71 with a symbol of 13.5 there is 46.5 for a label of 40.
    painter.drawText(QRectF(7 + symbol + 4, 0, width() - (7 + symbol + 4), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label());
}

// ------------------------------------------------------------------------------ grid

GridMenu::GridMenu(Session& session, QWidget* parent, Grouping grouping) : QToolButton(parent), session_(session) {
    popUp(*this);
    auto* menu = new QMenu(this);
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    for (const GridDivision division : allGridDivisions) {
        QAction* item = menu->addAction(QString::fromStdString(title(division)));
        item->setCheckable(true);
        item->setData(int(division));
        group_->addAction(item);
        // The session tells nobody of a grid it already has.
        connect(item, &QAction::triggered, this, [this, division] { session_.setGrid(division); });
        // A separator goes in after each of these three divisions, so they end their groups. The
        // order comes from allGridDivisions; a division placed there after one of them opens the
        // next group.
        if (grouping == Grouping::separated &&
            (division == GridDivision::smart || division == GridDivision::thirtySecond ||
             division == GridDivision::sixteenthTriplet))
            menu->addSeparator();
    }
    setMenu(menu);
    setAccessibleName(QStringLiteral("Snap grid"));
    Explained::attach(this, explained(QStringLiteral("Snap grid · hold Meta while dragging to ignore it; Ctrl moves "
                                                     "notes in cents, Shift keeps a drag to one direction")));
    connect(&session, &Session::gridChanged, this, &GridMenu::follow);
    // No signal has arrived yet, so the first label and check mark are set by a direct call.
    follow();
}

QString GridMenu::label() const { return QString::fromStdString(title(session_.grid())); }

void GridMenu::follow() {
    for (QAction* item : group_->actions()) item->setChecked(item->data().toInt() == int(session_.grid()));
    setText(label());
    updateGeometry();
    update();
}

// Laid out like the automation button but with margins of 6 and a smaller symbol; the offsets in
// paintEvent() must match.
QSize GridMenu::sizeHint() const {
    const QFontMetrics metrics(controlFont(10.5, QFont::Medium));
    return {int(6 + SymbolImages::side(10) + 4 + metrics.horizontalAdvance(label()) + 6), 26};
}

void GridMenu::paintEvent(QPaintEvent*) {
    const auto& c = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(ground, c.raised);
    }
    const double symbol = SymbolImages::side(10);
    SymbolImages::draw(painter, QPointF(6 + symbol / 2, height() / 2.0), QStringLiteral("square.grid.2x2.fill"), 10,
                       c.muted);
    painter.setFont(controlFont(10.5, QFont::Medium));
    painter.setPen(c.silver);
    painter.drawText(QRectF(6 + symbol + 4, 0, width() - (6 + symbol + 4), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label());
}

} // namespace quorl::studio
