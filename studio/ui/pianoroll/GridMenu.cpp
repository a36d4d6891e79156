/*
 * Builds a tool button whose menu offers the grid divisions and keeps its look in step with the
 * session. A choice goes from the menu action to Session::setGrid, and follow() then reads
 * session.grid() back to set the check marks and the button's text. The same follow() runs on
 * gridChanged, so a change made elsewhere shows here too. The text drives both sizeHint() and
 * paintEvent(), which therefore have to agree on font, symbol size and spacing.
 */
#include "studio/ui/pianoroll/GridMenu.h"

#include "studio/model/Grid.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace quorl::studio::pianoroll {

namespace {

constexpr double symbolPoints = 10;
constexpr double spacing = 5;

QFont titleFont() { return controlFont(11, QFont::Medium); }

} // namespace

GridMenu::GridMenu(Session& session_, QWidget* parent) : QToolButton(parent), session(session_), menu_(new QMenu(this)) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Snap grid"));
    Explained::attach(this, explained(QStringLiteral("Snap grid · hold Meta while dragging to ignore it; Ctrl moves notes "
                                                     "in cents, Shift keeps a drag to one direction")));
    for (const GridDivision division : allGridDivisions) {
        QAction* action = menu_->addAction(QString::fromStdString(title(division)));
        action->setCheckable(true);
        action->setData(static_cast<int>(division));
        Session* s = &session;
        connect(action, &QAction::triggered, this, [this, s, division] {
            if (s->grid() != division) s->setGrid(division);
            follow(); // a click on the checked item unchecks it; the check follows the grid alone
        });
        // A separator follows the last division of a group, so this test relies on the order of
        // allGridDivisions.
        if (division == GridDivision::smart || division == GridDivision::thirtySecond ||
            division == GridDivision::sixteenthTriplet)
            menu_->addSeparator();
    }
    setMenu(menu_);
    connect(&session, &Session::gridChanged, this, &GridMenu::follow);
    follow();
}

void GridMenu::follow() {
    // Separators appear in actions() too but carry no division: their empty data would read as 0
    // and could match one.
    for (QAction* action : menu_->actions())
        if (!action->isSeparator()) action->setChecked(action->data().toInt() == static_cast<int>(session.grid()));
    const QString text = QString::fromStdString(title(session.grid()));
    // The preferred width depends on the text, so a new title needs a fresh layout as well as a
    // repaint; an unchanged title costs neither.
    if (text != this->text()) {
        setText(text);
        updateGeometry();
        update();
    }
}

QSize GridMenu::sizeHint() const {
    const double side = SymbolImages::side(symbolPoints);
    const double width = side + spacing + QFontMetricsF(titleFont()).horizontalAdvance(text());
    // The 4 extra points are a margin of 2 on either side, matching the 2 at which paintEvent()
    // starts the symbol.
    return {static_cast<int>(std::ceil(width)) + 4, 22};
}

void GridMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = ThemeColors::current().silver;
    const double side = SymbolImages::side(symbolPoints);
    SymbolImages::draw(painter, QPointF(2 + side / 2, height() / 2.0), QStringLiteral("squareshape.split.3x3"),
                       symbolPoints, tint);
    painter.setFont(titleFont());
    painter.setPen(tint);
    painter.drawText(QRectF(2 + side + spacing, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace quorl::studio::pianoroll
