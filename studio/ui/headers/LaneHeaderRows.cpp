/*
 * Draws the header rows beside take lanes and automation lanes, with buttons, a parameter chooser
 * and context menus that act on the session. A row shows the Inputs last given to setInputs and
 * uses the IDs in them for its session commands. The automation row's value readout is a widget of
 * its own that follows the transport clock and tells the row to lay out again when its text
 * changes length. The chooser's popup and the context menu take their parameter items from the
 * same code.
 */
#include "studio/ui/headers/LaneHeaderRows.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/headers/HeaderSupport.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace {

// Painting and layout share these sizes: row content starts at laneStrip + rowSpacing = 10, clear
// of the coloured strip that paintRowGround draws.
constexpr int laneStrip = 4;
constexpr int rowSpacing = 6;
constexpr int trailing = 8;
constexpr int toolSize = 22;

using trackheaders::plain;
// Qt reads a single & in menu text as a shortcut marker, so a title such as "R&B" is passed as
// "R&&B" to show its ampersand.
QString menuText(QString text) { return text.replace('&', QStringLiteral("&&")); }
using trackheaders::fromRGB;

// A bezel-less text button in the theme's muted colour.
class TextButton final : public QAbstractButton {
public:
    TextButton(const QString& text, const QString& help, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        Explained::attach(this, explained(help));
    }
    QSize sizeHint() const override {
        // Measured with the same font paintEvent draws with, so the two must change together. The
        // 4 extra pixels leave about 2 on each side of the centred text.
        const QFontMetricsF m(controlFont(10.5));
        return {static_cast<int>(std::ceil(m.horizontalAdvance(text()))) + 4, 18};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(controlFont(10.5));
        painter.setPen(ThemeColors::current().muted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The chooser's label: the parameter's title in silver, shortened in the middle.
class ChooserButton final : public QToolButton {
public:
    using QToolButton::QToolButton;
    // Separate from the button's own text(). It is a plain field, so setting it repaints nothing;
    // rebuild sets it and then updates the row.
    QString title;
    QSize sizeHint() const override {
        const QFontMetricsF m(controlFont(11, QFont::Medium));
        return {std::max(40, static_cast<int>(std::ceil(m.horizontalAdvance(title)))), 20};
    }

protected:
    // Replaces QToolButton's drawing altogether, so neither a frame nor a menu arrow appears. The
    // title is shortened to the width relayout gave the button, not to sizeHint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont font = controlFont(11, QFont::Medium);
        painter.setFont(font);
        painter.setPen(ThemeColors::current().silver);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(boundedText(title), Qt::ElideMiddle, width()));
    }
};

// Fills the whole row, which both row classes need because they set WA_OpaquePaintEvent and Qt
// then clears nothing for them. Its painter ends on return, so the caller can open another on the
// same widget; two active at once would not work.
void paintRowGround(QWidget& row, const QColor& strip) {
    QPainter painter(&row);
    const ThemeColors& colors = ThemeColors::current();
    painter.fillRect(row.rect(), colors.well);
    QColor fill = strip;
    fill.setAlphaF(0.4f);
    painter.fillRect(QRect(0, 0, laneStrip, row.height()), fill);
    painter.fillRect(QRectF(0, row.height() - 1, row.width(), 1), colors.hairline);
}

} // namespace

// ---------------------------------------------------------------- take rows

TakeHeaderRow::TakeHeaderRow(Session& s, Track track, int lane, int number, QWidget* parent)
    : QWidget(parent), session(s), inputs_{std::move(track), lane, number} {
    setObjectName(QStringLiteral("takeHeaderRow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    use_ = new TextButton(plain(localized("Use")), plain(localized("Play all of this take")), this);
    use_->setObjectName(QStringLiteral("use"));
    connect(use_, &QAbstractButton::clicked, this, &TakeHeaderRow::useWholeTake);
    // The callback reads inputs_ when clicked, so the button acts on the take from the latest
    // setInputs and needs no reconnecting.
    delete_ = new ToolButton(QStringLiteral("trash"), plain(localized("Delete this take")), false, toolSize, [this] {
        session.clips().deleteTakeLane(inputs_.track.id, inputs_.lane);
    }, this);
    delete_->setObjectName(QStringLiteral("deleteTake"));
    connect(&session, &Session::trackColorsChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(title());
}

// Returns whether anything changed; equal inputs cost neither a repaint nor an accessibility
// update.
bool TakeHeaderRow::setInputs(Inputs inputs) {
    if (inputs == inputs_) return false;
    inputs_ = std::move(inputs);
    setAccessibleName(title());
    update();
    return true;
}

QAbstractButton* TakeHeaderRow::deleteButton() const { return delete_; }

QString TakeHeaderRow::title() const { return plain(localized("Take ")) + QString::number(inputs_.number); }

void TakeHeaderRow::useWholeTake() {
    const std::string id = inputs_.track.id;
    const int lane = inputs_.lane;
    // The range from 0 to the largest 64-bit value covers the take whatever its length, so its end
    // need not be looked up.
    session.clips().compTake(id, lane, 0, std::numeric_limits<std::int64_t>::max(), localized("Use Take"));
}

void TakeHeaderRow::fillMenu(QMenu& menu) {
    const std::string id = inputs_.track.id;
    const int lane = inputs_.lane;
    Session* s = &session;
    // The caller owns the menu, which may outlive this row, so the entry that calls back into the
    // row checks this pointer first.
    QPointer<TakeHeaderRow> self(this);
    connect(menu.addAction(menuText(plain(localized("Use Whole Take")))), &QAction::triggered, &menu, [self] {
        if (self) self->useWholeTake();
    });
    // The ID and lane are copied when the menu is filled, so this entry deletes the take it was
    // opened on even if the row has been given other inputs meanwhile.
    connect(menu.addAction(menuText(plain(localized("Delete Take")))), &QAction::triggered, &menu,
            [s, id, lane] { s->clips().deleteTakeLane(id, lane); });
    menu.addSeparator();
    connect(menu.addAction(menuText(plain(localized("Flatten Takes")))), &QAction::triggered, &menu,
            [s, id] { s->transport().flattenTakes(id, true); });
    connect(menu.addAction(menuText(plain(localized("Hide Takes")))), &QAction::triggered, &menu, [s, id] {
        // The session is given a whole new set: copy the shown takes, drop this track, hand the
        // result back. Takes shown for other tracks stay as they were.
        std::set<std::string> shown = s->visibleTakes();
        shown.erase(id);
        s->setVisibleTakes(std::move(shown));
    });
}

void TakeHeaderRow::paintEvent(QPaintEvent*) {
    paintRowGround(*this, fromRGB(session.trackColor(inputs_.track.id)));
    QPainter painter(this);
    painter.setFont(controlFont(11, QFont::Medium));
    painter.setPen(ThemeColors::current().silver);
    const int left = laneStrip + rowSpacing;
    // The title gets what the buttons leave. In a row 200 wide with a 22 wide delete button and a
    // 28 wide Use button, delete sits at 170 and Use at 136, so the text runs from 10 for 136 - 6
    // - 10 = 120 pixels. The max keeps a very narrow row from giving a negative width.
    const QRect text(left, 0, std::max(0, use_->x() - rowSpacing - left), height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(boundedText(title()), Qt::ElideRight, text.width()));
}

void TakeHeaderRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cy = height() / 2;
    const QSize d = delete_->sizeHint();
    // Placed from the right edge inwards: Use takes its position from delete_->x(), and paintEvent
    // takes the title's width from use_->x(), so this order matters.
    delete_->setGeometry(width() - trailing - d.width(), cy - d.height() / 2, d.width(), d.height());
    const QSize u = use_->sizeHint();
    use_->setGeometry(delete_->x() - rowSpacing - u.width(), cy - u.height() / 2, u.width(), u.height());
}

void TakeHeaderRow::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself on closing.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu);
    menu->popup(event->globalPos());
    event->accept();
}

// ---------------------------------------------------------------- automation target items

QString AutomationTargetItems::itemText(const std::string& title, const AutomationParameter& parameter) {
    if (parameter.kind == AutomationParameter::Kind::device) {
        // Keeps what follows the last separator, so "Synth · Filter · Cutoff" becomes "Cutoff";
        // the submenu already names the device. A title without the separator is shown whole, as
        // are parameters of other kinds.
        static const std::string separator = " \u00B7 ";
        const auto at = title.rfind(separator);
        if (at != std::string::npos) return plain(title.substr(at + separator.size()));
    }
    return plain(title);
}

void AutomationTargetItems::fill(QMenu& menu, Session& session, const Track& track,
                                 const AutomationParameter& current) {
    // The actions fire after this function has returned, so they capture the ID by value and not
    // the track reference.
    const std::string owner = track.id;
    Session* s = &session;
    const auto addItem = [&](QMenu& into, const AutomationParameter& parameter) {
        QString text = menuText(itemText(session.automation().automationTitle(parameter), parameter));
        const bool isCurrent = parameter == current;
        // The current parameter gets a tick; another parameter gets a bullet if its lane already
        // holds points, so existing automation can be found without opening each lane.
        if (!isCurrent && AutomationHeaderRow::lanePoints(session, owner, parameter))
            text += QStringLiteral("  \u2022");
        QAction* action = into.addAction(text);
        if (isCurrent) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        QObject::connect(action, &QAction::triggered, &into, [s, owner, parameter] {
            auto shown = s->visibleAutomation();
            // The map holds one parameter per track, so choosing another replaces the lane shown
            // for this track and leaves other tracks alone.
            shown[owner] = parameter;
            s->setVisibleAutomation(std::move(shown));
        });
    };
    for (const Automation::AutomationMenuGroup& group : session.automation().automationMenu(owner)) {
        // Parameters in the "Track" group go straight into the top menu, without a submenu.
        if (group.title == "Track") {
            if (!group.sections.empty())
                for (const AutomationParameter& p : group.sections.front().parameters) addItem(menu, p);
            continue;
        }
        QMenu* sub = menu.addMenu(menuText(plain(group.title)));
        // A group whose single section repeats its title is flattened, which avoids a submenu
        // holding only another submenu of the same name.
        if (group.sections.size() == 1 && group.sections.front().title == group.title) {
            for (const AutomationParameter& p : group.sections.front().parameters) addItem(*sub, p);
            continue;
        }
        for (const Automation::AutomationSection& section : group.sections) {
            QMenu* inner = sub->addMenu(menuText(plain(section.title)));
            for (const AutomationParameter& p : section.parameters) addItem(*inner, p);
        }
    }
}

// ---------------------------------------------------------------- value at the playhead

AutomationValue::AutomationValue(Session& s, Track t, AutomationParameter p, QWidget* parent)
    : QWidget(parent), session(s), track(std::move(t)), parameter(std::move(p)) {
    setObjectName(QStringLiteral("automationValue"));
    // It draws its own ground, so a new value repaints this text alone and not the row under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The value can change because the playhead moves or because the session is edited with the
    // playhead at rest, so both signals are needed.
    connect(&session.transportClock(), &TransportClock::positionChanged, this, [this] { refresh(); });
    connect(&session, &Session::stateChanged, this, [this] { refresh(); });
    refresh();
}

// Runs on each clock tick, so it stops early when both the label and the has-points colour are
// unchanged. A value that moves by less than its label shows therefore causes no repaint. Returns
// whether a redraw was requested.
bool AutomationValue::refresh() {
    const double value = session.automation().effectiveValue(track.id, parameter, session.transportClock().position());
    QString text = plain(parameter.label(value));
    const bool points = AutomationHeaderRow::lanePoints(session, track.id, parameter);
    if (text == text_ && points == points_) return false;
    // Compares the number of characters, not pixels: going from "9.5" to "10.0" lays the row out
    // again, while "9.5" to "9.6" only repaints the text.
    const bool widthChanged = text.size() != text_.size();
    text_ = std::move(text);
    points_ = points;
    ++redraws_;
    if (widthChanged) {
        updateGeometry();
        emit resized();
    }
    update();
    return true;
}

QSize AutomationValue::sizeHint() const {
    const QFontMetricsF m(controlFont(10.5, QFont::Normal, true));
    // The extra pixel matches the 1 that paintEvent leaves at the right edge. At this width the
    // text starts at ceil(advance) - advance, which is never below 0, so its first character isn't
    // cut off.
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_))) + 1, 16};
}

void AutomationValue::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    static const QFont font = controlFont(10.5, QFont::Normal, true);
    painter.setFont(font);
    const ThemeColors& colors = ThemeColors::current();
    painter.fillRect(rect(), colors.well);
    painter.setPen(points_ ? colors.accent : colors.dim);
    // At a point, right-aligned by hand: the aligned form lays the text out once more per frame.
    static const QFontMetricsF metrics(font);
    // Centres the font's ascent and descent in the height. With a height of 16, ascent 10 and
    // descent 3, the baseline is (16 + 10 - 3) / 2 = 11.5.
    const double baseline = (height() + metrics.ascent() - metrics.descent()) / 2.0;
    painter.drawText(QPointF(width() - 1 - metrics.horizontalAdvance(text_), baseline), text_);
}

// ---------------------------------------------------------------- automation rows

bool AutomationHeaderRow::lanePoints(const Session& session, const std::string& owner,
                                     const AutomationParameter& parameter) {
    // A lane that doesn't exist and a lane without points give the same answer, false.
    const AutomationLane* lane = session.state().automationLane(owner, parameter);
    return lane != nullptr && !lane->points.empty();
}

AutomationHeaderRow::AutomationHeaderRow(Session& s, Track track, AutomationParameter parameter, QWidget* parent)
    : QWidget(parent), session(s) {
    setObjectName(QStringLiteral("automationHeaderRow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    inputs_.track = std::move(track);
    inputs_.parameter = std::move(parameter);
    // Worked out here only for the first display; afterwards hasPoints arrives with setInputs and
    // decides whether Clear is shown.
    inputs_.hasPoints = lanePoints(s, inputs_.track.id, inputs_.parameter);
    auto* chooser = new ChooserButton(this);
    chooser_ = chooser;
    chooser_->setObjectName(QStringLiteral("automationChooser"));
    chooser_->setAutoRaise(true);
    chooser_->setPopupMode(QToolButton::InstantPopup);
    chooserMenu_ = new QMenu(chooser_);
    chooser_->setMenu(chooserMenu_);
    // Refilled each time it opens, so the tick and bullets match the session at that moment and
    // nothing has to keep the menu up to date while it is closed.
    connect(chooserMenu_, &QMenu::aboutToShow, this, [this] {
        chooserMenu_->clear();
        AutomationTargetItems::fill(*chooserMenu_, session, inputs_.track, inputs_.parameter);
    });
    reportsToInfoStrip(chooser_, explained(QString()));
    value_ = new AutomationValue(session, inputs_.track, inputs_.parameter, this);
    // Connected after the readout's constructor has done its first refresh, so that early signal
    // can't reach relayout while clear_ and hide_ are still unset.
    connect(value_, &AutomationValue::resized, this, &AutomationHeaderRow::relayout);
    clear_ = new TextButton(plain(localized("Clear")), plain(localized("Remove this automation lane")), this);
    clear_->setObjectName(QStringLiteral("clear"));
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        // An empty point list is what clears the lane; the track and parameter are read from
        // inputs_ at the click.
        session.automation().setAutomation(inputs_.track.id, inputs_.parameter, {}, localized("Automation"));
    });
    hide_ = new ToolButton(QStringLiteral("xmark"), plain(localized("Hide automation")), false, toolSize,
                           [this] { hideLane(); }, this);
    hide_->setObjectName(QStringLiteral("hideLane"));
    connect(&session, &Session::trackColorsChanged, this, qOverload<>(&QWidget::update));
    // Must come last: rebuild and the relayout it calls dereference the chooser, the value, Clear
    // and the hide button.
    rebuild();
}

QAbstractButton* AutomationHeaderRow::hideButton() const { return hide_; }

bool AutomationHeaderRow::setInputs(Inputs inputs) {
    if (inputs == inputs_) return false;
    inputs_ = std::move(inputs);
    // The readout keeps its own copy of track and parameter, so both are replaced before it
    // refreshes. Refreshing before rebuild means the final relayout measures the new value's text
    // and not the old one.
    value_->track = inputs_.track;
    value_->parameter = inputs_.parameter;
    value_->refresh();
    rebuild();
    return true;
}

void AutomationHeaderRow::rebuild() {
    const QString title = plain(session.automation().automationTitle(inputs_.parameter));
    // The cast relies on the constructor having made chooser_ a ChooserButton; a different button
    // class there would break it.
    static_cast<ChooserButton*>(chooser_)->title = title;
    chooser_->setAccessibleName(title);
    chooser_->findChild<Explained*>()->setEntry(explained(title));
    // Device and plug-in names are never markup.
    chooser_->setToolTip(QStringLiteral("<p style='white-space:pre'>") + title.toHtmlEscaped() + QStringLiteral("</p>"));
    // Set before relayout, which reads this flag to decide whether Clear takes up room.
    clear_->setVisible(inputs_.hasPoints);
    setAccessibleName(title);
    relayout();
    update();
}

void AutomationHeaderRow::hideLane() {
    auto shown = session.visibleAutomation();
    // Lanes are keyed by track ID alone, so the parameter plays no part; erasing a track that
    // shows no lane changes nothing.
    shown.erase(inputs_.track.id);
    session.setVisibleAutomation(std::move(shown));
}

void AutomationHeaderRow::fillMenu(QMenu& menu) {
    AutomationTargetItems::fill(menu, session, inputs_.track, inputs_.parameter);
    menu.addSeparator();
    // Owner and parameter are copied so that Clear acts on the lane named in its own label, even
    // if the row's inputs change while the menu is open.
    const std::string owner = inputs_.track.id;
    const AutomationParameter parameter = inputs_.parameter;
    Session* s = &session;
    QAction* clear = menu.addAction(menuText(
        plain(localized("Clear ") + session.automation().automationTitle(parameter) + localized(" Automation"))));
    // Asks the session directly, not inputs_.hasPoints, so the entry reflects the lane as the menu
    // is filled.
    clear->setEnabled(lanePoints(session, owner, parameter));
    connect(clear, &QAction::triggered, &menu, [s, owner, parameter] {
        s->automation().setAutomation(owner, parameter, {}, localized("Clear Automation"));
    });
    connect(menu.addAction(menuText(plain(localized("Hide Lane")))), &QAction::triggered, &menu, [s, owner] {
        auto shown = s->visibleAutomation();
        shown.erase(owner);
        s->setVisibleAutomation(std::move(shown));
    });
}

// Places the widgets from the right edge inwards, with right as the edge still free. For a row 300
// wide, with the hide button 22, Clear 30 and the value 40 wide, they start at 270, 234 and 188.
// The chooser then runs from 10 to 182, a width of 172. Without Clear, the value moves to 224 and
// the chooser grows to 208.
void AutomationHeaderRow::relayout() {
    const int cy = height() / 2;
    int right = width() - trailing;
    const QSize h = hide_->sizeHint();
    hide_->setGeometry(right - h.width(), cy - h.height() / 2, h.width(), h.height());
    right = hide_->x() - rowSpacing;
    // isHidden() gives the button's own flag. isVisible() would also be false while the row itself
    // isn't on screen, and a layout done then would leave no room for Clear.
    if (!clear_->isHidden()) {
        const QSize c = clear_->sizeHint();
        clear_->setGeometry(right - c.width(), cy - c.height() / 2, c.width(), c.height());
        right = clear_->x() - rowSpacing;
    }
    const QSize v = value_->sizeHint();
    value_->setGeometry(right - v.width(), cy - v.height() / 2, v.width(), v.height());
    right = value_->x() - rowSpacing;
    const int left = laneStrip + rowSpacing;
    // The chooser gives way first, down to 40 points; the value keeps its whole text.
    chooser_->setGeometry(left, cy - 10, std::max(40, right - left), 20);
}

void AutomationHeaderRow::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = ThemeColors::current();
    // "@master" is drawn in silver and skips the track colour lookup.
    paintRowGround(*this, inputs_.track.id == "@master" ? colors.silver : fromRGB(session.trackColor(inputs_.track.id)));
}

void AutomationHeaderRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The child positions derive from the row's width and height, and no Qt layout manages them,
    // so each resize has to place them again.
    relayout();
}

void AutomationHeaderRow::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Filled afresh for each right-click, so the items match the row's inputs at that moment.
    fillMenu(*menu);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace quorl::studio
