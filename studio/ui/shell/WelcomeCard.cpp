/*
 * Builds, lays out and paints the card of first steps: a row of tiles, up to four recent projects
 * and a footer with a button for opening another. The tiles and recent rows are buttons that paint
 * themselves, and both kinds of tile draw their own ground before handing symbol and text to one
 * shared painter. Clicks reach the session through a captured pointer, so the session has to
 * outlive the card. Only the recent section is rebuilt after construction, when the session
 * reports a changed list; filling or hiding it also resizes the card through its layout.
 */
#include "studio/ui/shell/WelcomeCard.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/BrandMark.h"
#include "studio/ui/theme/WindowPaint.h"

namespace quorl::studio {

namespace {

// The tile's column: symbol, then title and detail 10 points below, padded 12.
void paintTile(QPainter& painter, const QRectF& r, const QString& symbol, const QString& title, const QString& detail,
               const QColor& symbolColor, const QColor& titleColor, const QColor& detailColor) {
    const qreal side = SymbolImages::side(17);
    SymbolImages::draw(painter, QPointF(r.left() + 12 + side / 2, r.top() + 12 + side / 2), symbol, 17, symbolColor);
    // The system font here runs wider than the one the tile was drawn for: a title that does
    // not fit is set a little smaller, down to 11 points, before it is cut.
    QFont titleFont = controlFont(12.5, QFont::DemiBold);
    // Starts from 12.5 and tries 12, 11.5 and 11 in turn, stopping at the first size that fits; a
    // title still too wide at 11 is left to elidedText below. On a tile 136 wide the room is 120,
    // so text starting at 12 ends by 132, 4 short of the right edge.
    for (double size = 12; QFontMetricsF(titleFont).horizontalAdvance(title) > r.width() - 16 && size >= 11; size -= 0.5)
        titleFont = controlFont(size, QFont::DemiBold);
    const QFont detailFont = controlFont(10.5);
    const QFontMetricsF tm(titleFont), dm(detailFont);
    // y holds the top of a text line, while drawText wants a baseline, hence the ascent added at
    // each call. The detail line follows from the title's real height, so it moves up a little
    // when the title was shrunk.
    qreal y = r.top() + 12 + side + 10;
    painter.setFont(titleFont);
    painter.setPen(titleColor);
    painter.drawText(QPointF(r.left() + 12, y + tm.ascent()), tm.elidedText(title, Qt::ElideRight, r.width() - 16));
    y += tm.height() + 2;
    painter.setFont(detailFont);
    painter.setPen(detailColor);
    painter.drawText(QPointF(r.left() + 12, y + dm.ascent()), dm.elidedText(detail, Qt::ElideRight, r.width() - 16));
}

// A recent project: document symbol, name, and the folder shortened at its start.
class RecentRow final : public QAbstractButton {
public:
    // completeBaseName drops only the last suffix: /music/a.b.c gives the name a.b and the folder
    // /music. The tool tip keeps the whole path because the drawn folder may be cut.
    RecentRow(const QString& path, QWidget* parent) : QAbstractButton(parent), path(path) {
        setCursor(Qt::PointingHandCursor);
        const QFileInfo info(path);
        name = info.completeBaseName();
        folder = info.absolutePath();
        setAccessibleName(name);
        setToolTip(path);
        setFixedHeight(18);
    }
    QString path, name, folder;
    // The folder text as drawn at the current width.
    QString shownFolder() const {
        const QFontMetricsF m(controlFont(12));
        // The same sum as x in paintEvent: symbol, 6, name, 6. Change both together, or the folder
        // is cut for a place where it is not drawn. A name wider than the row leaves a width of 0,
        // not a negative one.
        const qreal left = SymbolImages::side(12) + 6 + m.horizontalAdvance(name) + 6;
        return m.elidedText(folder, Qt::ElideLeft, std::max<qreal>(0, width() - left));
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(controlFont(12));
        // The 12 is the two gaps of 6 that paintEvent leaves on either side of the name.
        return {static_cast<int>(SymbolImages::side(12) + 12 + m.horizontalAdvance(name) + m.horizontalAdvance(folder)), 18};
    }
    QSize minimumSizeHint() const override { return {80, 18}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = ThemeColors::current();
        const QFont font = controlFont(12);
        const QFontMetricsF m(font);
        const qreal side = SymbolImages::side(12);
        SymbolImages::draw(painter, QPointF(side / 2, height() / 2.0), QStringLiteral("doc"), 12, c.dim);
        painter.setFont(font);
        // Centres the line by its ascent and descent: in a row 18 high, an ascent of 12 and a
        // descent of 4 put the baseline at 13, so the text spans 1 to 17.
        const qreal baseline = (height() + m.ascent() - m.descent()) / 2;
        qreal x = side + 6;
        painter.setPen(c.silver);
        painter.drawText(QPointF(x, baseline), name);
        x += m.horizontalAdvance(name) + 6;
        painter.setPen(c.dim);
        painter.drawText(QPointF(x, baseline), shownFolder());
    }
};

} // namespace

// The parameters share the members' names and are moved from in the initialisers, so the body has
// to read this->title and this->detail; the bare names would give the emptied parameters.
WelcomeAction::WelcomeAction(QString symbol, QString title, QString detail, bool prominent,
                             std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol(std::move(symbol)), title(std::move(title)), detail(std::move(detail)),
      prominent(prominent), action_(std::move(action)) {
    setObjectName(this->title);
    setAccessibleName(this->title);
    setAccessibleDescription(this->detail);
    setFixedSize(136, 96);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a tile made without an action simply does
        // nothing when clicked.
        if (action_) action_();
    });
}

// A prominent tile keeps the accent colour whether or not the pointer is over it; only the others
// change ground on hover.
QColor WelcomeAction::fill() const {
    const ThemeColors& c = ThemeColors::current();
    if (prominent) return c.accent;
    return hovering ? c.raisedHigh : c.raised;
}

void WelcomeAction::enterEvent(QEnterEvent* event) {
    hovering = true;
    // The flag alone changes nothing on screen: the queued repaint asks fill() again and picks up
    // the new ground.
    update();
    QAbstractButton::enterEvent(event);
}

void WelcomeAction::leaveEvent(QEvent* event) {
    hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WelcomeAction::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = ThemeColors::current();
    const QRectF r = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawRoundedRect(r, 5, 5);
    if (!prominent) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(c.hairlineStrong, 0.5));
        // A pen 0.5 wide reaches 0.25 to each side of its path, so the inset of 0.25 keeps the
        // whole outline inside the widget instead of losing its outer half.
        painter.drawRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    }
    QColor detailColor = prominent ? c.onAccent : c.dim;
    if (prominent) detailColor.setAlphaF(0.75);
    paintTile(painter, r, symbol, title, detail, prominent ? c.onAccent : c.accent, prominent ? c.onAccent : c.silver,
              detailColor);
}

WelcomeDemos::WelcomeDemos(Session& session, QWidget* parent) : QAbstractButton(parent), session_(session) {
    setObjectName(QStringLiteral("demos"));
    setFixedSize(136, 96);
    setCursor(Qt::PointingHandCursor);
    menu_ = new QMenu(this);
    std::vector<MenuAccessibilityItem> items;
    Session* s = &session;
    for (const Session::DemoSong& song : Session::demoSongs()) {
        QString title = QString::fromStdString(song.name);
        // A single & in a menu text marks a shortcut letter and is not drawn, so "A & B" is passed
        // as "A && B". The accessibility item below takes the name unchanged.
        QAction* action = menu_->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setToolTip(QString::fromStdString(song.about));
        action->setStatusTip(QString::fromStdString(song.about));
        // Copies the song, since the loop variable is only a reference and the closure is run long
        // after the loop. The menu action and the accessibility item share it, so both open the
        // song the same way.
        auto open = [s, song] { s->openDemoSong(song); };
        connect(action, &QAction::triggered, this, open);
        items.push_back({QString::fromStdString(song.name), open});
    }
    // QMenu does not show its actions' tool tips by default; without this the descriptions set
    // above would not appear on hover.
    menu_->setToolTipsVisible(true);
    Explained::attach(this, {QStringLiteral("Open a demo"),
                             QStringLiteral("Songs made with Quorl's own instruments. Each opens as an untitled copy: "
                                            "change anything, save it where you like.")});
    menuAccessibility(*this, QStringLiteral("Open a demo"), std::nullopt, QString(), std::move(items));
    // popup returns at once rather than waiting for a choice, and the menu's corner is asked for
    // at the tile's lower left.
    connect(this, &QAbstractButton::clicked, this, [this] { menu_->popup(mapToGlobal(QPoint(0, height()))); });
}

void WelcomeDemos::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = ThemeColors::current();
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.accent);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    QColor detail = c.onAccent;
    detail.setAlphaF(0.75);
    paintTile(painter, QRectF(rect()), QStringLiteral("play.circle"), QStringLiteral("Open a demo"),
              QString::number(Session::demoSongs().size()) + QStringLiteral(" songs to explore"), c.onAccent,
              c.onAccent, detail);
}

WelcomeCard::WelcomeCard(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("welcome"));
    const ThemeColors& c = ThemeColors::current();
    auto* column = new QVBoxLayout(this);
    // 30 outside for the shadow, 26 inside the card.
    column->setContentsMargins(56, 56, 56, 56);
    column->setSpacing(18);
    // The card takes its size from the layout's hint and cannot be resized otherwise, so rows that
    // come or go change its size with no further call.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* mark = new BrandMark(this);
    mark->setObjectName(QStringLiteral("brandMark"));
    mark->setFixedSize(30, 30);
    header->addWidget(mark);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(WindowPaint::plainLabel(QStringLiteral("Start something"), 20, QFont::DemiBold, c.silver, this));
    titles->addWidget(WindowPaint::plainLabel(
        QStringLiteral("Drop audio anywhere, add a track, or open a demo to hear what Quorl can do."), 12.5,
        QFont::Normal, c.muted, this));
    header->addLayout(titles);
    header->addStretch();
    column->addLayout(header);

    auto* tiles = new QHBoxLayout;
    // Four tiles of 136 and three gaps of 10 make this row 574 wide.
    tiles->setSpacing(10);
    tiles->addWidget(new WelcomeDemos(session, this));
    Session* s = &session;
    tiles->addWidget(new WelcomeAction(QStringLiteral("pianokeys"), QStringLiteral("Instrument track"),
                                       QStringLiteral("Write notes"), false,
                                       [s] { s->tracks().addTrack(NewTrack::instrument); }, this));
    tiles->addWidget(new WelcomeAction(
        QStringLiteral("waveform"), QStringLiteral("Audio track"), QStringLiteral("For audio files"), false,
        [s] { s->tracks().addTrack(NewTrack::audio); }, this));
    tiles->addWidget(new WelcomeAction(QStringLiteral("square.and.arrow.down"), QStringLiteral("Import audio"),
                                       QStringLiteral("Any common format"), false,
                                       [s] { s->presentImportPanel(std::nullopt); }, this));
    column->addLayout(tiles);

    // The section has a widget of its own so that rebuildRecent can hide it whole and empty it by
    // deleting its direct children.
    recent_ = new QWidget(this);
    recent_->setObjectName(QStringLiteral("recent"));
    auto* recentColumn = new QVBoxLayout(recent_);
    recentColumn->setContentsMargins(0, 0, 0, 0);
    recentColumn->setSpacing(6);
    column->addWidget(recent_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(14);
    auto* open = new QPushButton(QStringLiteral("Open Project\u2026"), this);
    open->setObjectName(QStringLiteral("openProject"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setFont(controlFont(11.5));
    open->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(c.muted.name()));
    connect(open, &QPushButton::clicked, this, [s] { s->presentOpenPanel(); });
    footer->addStretch();
    footer->addWidget(open);
    // The palette holds the studio's common commands, not every item of the menus (Export…,
    // the checkpoints and full screen live in the menus only): the hint claims no more.
    footer->addWidget(WindowPaint::plainLabel(QStringLiteral("Ctrl+K to search commands"), 11.5, QFont::Normal, c.dim, this));
    footer->addStretch();
    column->addLayout(footer);

    connect(&session, &Session::recentProjectsChanged, this, &WelcomeCard::rebuildRecent);
    // The signal only tells of later changes, so the first filling is done by hand, once recent_
    // and its layout exist.
    rebuildRecent();
}

QList<QAbstractButton*> WelcomeCard::recentRows() const {
    return recent_->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void WelcomeCard::rebuildRecent() {
    // findChildren returns a list of its own, so deleting while walking it is sound, and a deleted
    // widget also leaves the layout. The heading goes with the rows and is made again below.
    for (QWidget* w : recent_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    const auto& recent = session_.recentProjects();
    recent_->setVisible(!recent.empty());
    if (recent.empty()) return;
    recent_->layout()->addWidget(new Eyebrow(QStringLiteral("Recent"), recent_));
    Session* s = &session_;
    // At most the first four entries are shown: a list of seven gives rows for 0 to 3.
    for (std::size_t i = 0; i < recent.size() && i < 4; ++i) {
        // The click handler keeps its own copy of the path, because the session's list may have
        // changed by the time the row is clicked.
        const std::string url = recent[i];
        auto* row = new RecentRow(QString::fromStdString(url), recent_);
        // Caps what a long folder can ask for. As the card follows its layout's hint, a row at 588
        // plus margins of 56 on both sides makes it 700 wide, and the folder is elided beyond
        // that.
        row->setMaximumWidth(588 - 0);
        connect(row, &QAbstractButton::clicked, this, [s, url] { s->open(url, false); });
        recent_->layout()->addWidget(row);
    }
}

void WelcomeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemeColors& c = ThemeColors::current();
    // The 30 is the outer part of the layout's 56 margins, so the two change together: 40 here
    // would leave only 16 between the card's edge and its contents.
    const QRectF card = QRectF(rect()).adjusted(30, 30, -30, -30);
    WindowPaint::card(painter, card, 7, c.surface, c.hairlineStrong, 1, 0.35, 24, 10);
}

} // namespace quorl::studio
