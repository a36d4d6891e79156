/*
 * Shows the state of the live API as a painted badge and, on a click, as a popover with details.
 * Both read the server afresh on its signals and keep no copy of the client list: the badge
 * refreshes its label and size, while the popover throws its content away and builds it again. The
 * badge holds the popover's window through a guarded pointer, because that window deletes itself
 * on closing. Revoking goes straight to the server, and the popover shows the outcome through the
 * next rebuild.
 */
#include "studio/ui/shell/ConnectionsButton.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "studio/model/api/APIServer.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/theme/WindowPaint.h"
#include "studio/ui/shell/WindowRules.h"

namespace quorl::studio {

namespace {

// Translates the server's access level into the one clientDetail() takes. A level that is neither
// control nor read counts as none.
ClientAccess accessOf(APIClient::Access a) {
    return a == APIClient::Access::control ? ClientAccess::control
           : a == APIClient::Access::read  ? ClientAccess::read
                                           : ClientAccess::none;
}

// The chip style: a small rounded button on the raised colour, not prominent.
QPushButton* chip(const QString& title, QWidget* parent) {
    const ThemeColors& c = ThemeColors::current();
    auto* button = new QPushButton(title, parent);
    // The title doubles as the object name, so the "Revoke" buttons of several rows share one name
    // and can only be told apart by their row.
    button->setObjectName(title);
    button->setFont(controlFont(11, QFont::Medium));
    // The colours are written into the style sheet as they are now; a chip that already exists
    // doesn't follow a later theme change by itself.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px;"
                                         " padding: 3px 9px; } QPushButton:disabled { color: %3; }")
                              .arg(c.raisedHigh.name(), c.silver.name(), c.dim.name()));
    return button;
}

// A one-line label elided where asked, its full text kept for the tooltip and copying.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, int width, QWidget* parent)
        : QLabel(parent), full_(text), mode_(mode) {
        setTextFormat(Qt::PlainText);
        setMaximumWidth(width);
        setMinimumWidth(0);
        // With the Ignored policy and no minimum width the layout disregards the text's own width.
        // A long name can therefore shrink to the space left instead of widening the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
        QLabel::setText(text);
    }
    const QString& full() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Shortens from the full text each time, not from the text on show, so characters that
        // were cut come back when the label grows.
        QLabel::setText(QFontMetricsF(font()).elidedText(full_, mode_, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString full_;
    Qt::TextElideMode mode_;
};

} // namespace

ConnectionsPopover::ConnectionsPopover(APIServer& api, QWidget* parent) : QWidget(parent), api_(api) {
    setObjectName(QStringLiteral("connections"));
    // The width is fixed, leaving 360 - 32 = 328 between the margins, so the adjustSize() that
    // ends each rebuild changes only the height.
    setFixedWidth(360);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(10);
    connect(&api, &APIServer::clientsChanged, this, &ConnectionsPopover::rebuild);
    connect(&api, &APIServer::isRunningChanged, this, &ConnectionsPopover::rebuild);
    connect(&api, &APIServer::failureChanged, this, &ConnectionsPopover::rebuild);
    rebuild();
}

QList<QLabel*> ConnectionsPopover::rowNames() const {
    QList<QLabel*> names;
    // ElidedLabel declares no Q_OBJECT, so a search by type can't tell it from other labels; the
    // object name set in rebuild() does.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName() == QStringLiteral("clientName")) names.push_back(label);
    return names;
}

// Replaces the whole content but keeps column_ itself. Label pointers taken earlier, such as those
// from rowNames(), are invalid after this call.
void ConnectionsPopover::rebuild() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        // Deleting a layout item doesn't delete the widget it places, so the widget has to go
        // separately.
        if (QWidget* w = item->widget()) delete w;
        else if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    // Nested row layouts own their widgets through this widget: clear what is left.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    const ThemeColors& c = ThemeColors::current();
    column_->addWidget(WindowPaint::plainLabel(QStringLiteral("Live API"), 13, QFont::DemiBold, c.silver, this));
    auto* about = WindowPaint::plainLabel(
        QStringLiteral("Plug-ins, scripts, and agents on this computer can read and control the project through a "
                       "local socket. Every change they make appears in History under their name."),
        11, QFont::Normal, c.muted, this);
    about->setWordWrap(true);
    column_->addWidget(about);
    // The failure is shown in addition to the client list, not instead of it.
    if (const auto& failure = api_.failure()) {
        auto* failed = WindowPaint::plainLabel(QString::fromStdString(*failure), 11, QFont::Normal, c.muteAmber, this);
        failed->setObjectName(QStringLiteral("failure"));
        failed->setWordWrap(true);
        column_->addWidget(failed);
    }
    if (api_.clients().empty())
        column_->addWidget(WindowPaint::plainLabel(QStringLiteral("Nothing is connected."), 12, QFont::Normal, c.dim, this));
    for (const auto& client : api_.clients()) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedLabel(QString::fromStdString(client->name), Qt::ElideMiddle, 240, row);
        name->setObjectName(QStringLiteral("clientName"));
        name->setFont(controlFont(12, QFont::DemiBold));
        WindowPaint::setLabelColor(*name, c.silver);
        auto* detail = WindowPaint::plainLabel(
            QString::fromStdString(clientDetail(accessOf(client->access), client->requestCount)), 10.5, QFont::Normal,
            c.dim, row);
        detail->setObjectName(QStringLiteral("clientDetail"));
        texts->addWidget(name);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto* revoke = chip(QStringLiteral("Revoke"), row);
        // A client without access still gets a row, but there is nothing left to revoke.
        revoke->setEnabled(client->access != APIClient::Access::none);
        // The button must not keep a client alive, so its handler holds a weak pointer. If the
        // client is gone by the time of the click, lock() gives null and nothing happens.
        std::weak_ptr<APIClient> weak = client;
        APIServer* api = &api_;
        connect(revoke, &QPushButton::clicked, this, [api, weak] {
            if (auto held = weak.lock()) api->revoke(held);
        });
        line->addWidget(revoke);
        column_->addWidget(row);
    }
    column_->addWidget(new Hairline(false, false, this));
    auto* footer = new QWidget(this);
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(0, 0, 0, 0);
    const QString path = QString::fromStdString(APIServer::socketURL());
    // Cut on the left, so that the end of the path with the socket's own name stays readable.
    auto* socket = new ElidedLabel(path, Qt::ElideLeft, 260, footer);
    socket->setObjectName(QStringLiteral("socket"));
    QFont mono = controlFont(10, QFont::Normal, true);
    socket->setFont(mono);
    WindowPaint::setLabelColor(*socket, c.dim);
    socket->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The previous label was deleted at the start of the rebuild, so socketLabel() depends on this
    // being set again each time.
    socket_ = socket;
    line->addWidget(socket, 1);
    auto* copy = chip(QStringLiteral("Copy"), footer);
    // The handler holds its own copy of the path, so the clipboard gets all of it even when the
    // label shows a shortened one.
    connect(copy, &QPushButton::clicked, this, [path] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(path);
    });
    line->addWidget(copy);
    column_->addWidget(footer);
    adjustSize();
}

void ConnectionsPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::current().surface);
}

ConnectionsButton::ConnectionsButton(APIServer& api, QWidget* parent) : QAbstractButton(parent), api_(api) {
    setObjectName(QStringLiteral("connectionsButton"));
    setCursor(Qt::PointingHandCursor);
    Explained::attach(this, explained(QStringLiteral("Programs connected through the live API")));
    // The label's length changes with the state, for example from "API" to "API · 2", so the
    // layout is asked to read sizeHint() again before the repaint. The failure signal isn't
    // needed, as the label depends only on the running state and the number of clients.
    auto refresh = [this] {
        setAccessibleName(label());
        updateGeometry();
        update();
    };
    connect(&api, &APIServer::clientsChanged, this, refresh);
    connect(&api, &APIServer::isRunningChanged, this, refresh);
    connect(this, &QAbstractButton::clicked, this, &ConnectionsButton::toggle);
    refresh();
}

QString ConnectionsButton::label() const {
    return QString::fromStdString(connectionsLabel(api_.isRunning(), api_.clients().size()));
}

ConnectionsPopover* ConnectionsButton::popover() const {
    // popover_ points to the Themed window around the content, so the popover proper is looked up
    // among its children. Null when no window is left.
    return popover_ ? popover_->findChild<ConnectionsPopover*>() : nullptr;
}

QSize ConnectionsButton::sizeHint() const {
    const QFontMetricsF metrics(controlFont(10.5));
    // The dot is 6 wide and the gap 5, which matches the text's start at x = 11 in paintEvent(). A
    // label 40.3 wide gives 52 after rounding up, plus 1 to spare.
    return {static_cast<int>(std::ceil(6 + 5 + metrics.horizontalAdvance(label()))) + 1, 16};
}

void ConnectionsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = ThemeColors::current();
    const qreal mid = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(api_.clients().empty() ? c.dim : c.accent);
    painter.drawEllipse(QPointF(3, mid), 3, 3);
    const QFont font = controlFont(10.5);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(c.dim);
    // drawText() takes the baseline, so half of ascent less descent centres the line. With a
    // middle of 8, an ascent of 10 and a descent of 3 the baseline is 11.5, and the text reaches
    // from 1.5 to 14.5.
    painter.drawText(QPointF(11, mid + (metrics.ascent() - metrics.descent()) / 2), label());
}

void ConnectionsButton::toggle() {
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    APIServer* api = &api_;
    auto* themed = new Themed([api]() -> QWidget* { return new ConnectionsPopover(*api); });
    // The popup flag keeps it a window of its own although the button is its parent and owns it.
    // setParent() leaves a widget hidden, hence the show() at the end.
    themed->setParent(this, Qt::Popup);
    // Closing deletes the window, which clears the guarded popover_; the next click then builds a
    // new one from the server's current state.
    themed->setAttribute(Qt::WA_DeleteOnClose);
    themed->adjustSize();
    // Right edges line up, with a gap of 4 above the button. For a button whose top right corner
    // is at (900, 700), a popover of 360 by 300 goes to (540, 396) and ends at 696.
    themed->move(mapToGlobal(QPoint(width(), 0)) - QPoint(themed->sizeHint().width(), themed->sizeHint().height() + 4));
    popover_ = themed;
    themed->show();
}

} // namespace quorl::studio
