/*
 * Shows the session's current notice as a card whose contents are rebuilt when the notice's id
 * changes and deleted when there is none. A notice signal leads to rebuild(), while state and
 * history signals only decide again whether Undo is visible. Undo and dismiss don't touch the card
 * themselves: they clear the notice in the session, and its signal brings rebuild() round. The
 * buttons are looked up among the children by object name, so no pointers to them are kept that
 * could go stale.
 */
#include "studio/ui/shell/NoticeView.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/theme/WindowPaint.h"
#include "studio/ui/shell/WindowRules.h"

namespace quorl::studio {

namespace {

// Room around the card for its shadow (blur 12, 4 points down).
constexpr int shadowSide = 12, shadowTop = 8, shadowBottom = 16;

QPushButton* textButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(controlFont(12, QFont::DemiBold));
    // The accent colour is written into the style sheet here, so a button keeps it until rebuild()
    // makes a new one.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                              .arg(ThemeColors::current().accent.name()));
    return button;
}

} // namespace

NoticeText::NoticeText(const QString& whole, QWidget* parent) : QLabel(parent) {
    // A notice names what it acted on; a huge name must not make it measure megabytes.
    const QString text = boundedText(whole);
    setObjectName(QStringLiteral("noticeText"));
    setTextFormat(Qt::PlainText);
    setText(text);
    const QFont font = controlFont(12, QFont::Medium);
    setFont(font);
    WindowPaint::setLabelColor(*this, ThemeColors::current().silver);
    const QFontMetricsF metrics(font);
    // A text that fits on one line keeps the label's natural size; the fixed width and height
    // below apply to longer ones only.
    if (metrics.horizontalAdvance(text) <= noticeLineWidth) return;
    setWordWrap(true);
    // Aligned to the top so that the first lines stay in view when the height cuts the text;
    // centred, it would lose lines at both ends.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedWidth(static_cast<int>(noticeLineWidth));
    // The lines it needs, three at most: the rest is cut off.
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, noticeLineWidth, 1e6), Qt::TextWordWrap, text);
    // The 0.01 absorbs rounding. With a line spacing of 15, a height of 30.1 gives 2.007, which
    // would round up to a third line but stays at 2. A height of 75 gives 5 lines and is held at
    // 3, so 45.
    const qreal lines = std::min(3.0, std::ceil(needed.height() / metrics.lineSpacing() - 0.01));
    setFixedHeight(static_cast<int>(std::ceil(lines * metrics.lineSpacing())));
}

NoticeView::NoticeView(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("notices"));
    row_ = new QHBoxLayout(this);
    // Each margin is shadow room plus the card's own padding, for example 12 + 14 = 26 at the
    // left. paintEvent() takes off the shadow part alone.
    row_->setContentsMargins(shadowSide + 14, shadowTop + 8, shadowSide + 14, shadowBottom + 8);
    row_->setSpacing(8);
    // The widget is held at its layout's size hint, so it grows and shrinks with the message and
    // the visible buttons.
    row_->setSizeConstraint(QLayout::SetFixedSize);
    connect(&session, &Session::noticeChanged, this, &NoticeView::rebuild);
    connect(&session, &Session::stateChanged, this, &NoticeView::updateUndo);
    connect(&session, &Session::historyChanged, this, &NoticeView::updateUndo);
    connect(&session, &Session::historyHeadChanged, this, &NoticeView::updateUndo);
    rebuild();
}

// Null while no notice is shown, because rebuild() deletes the buttons along with the rest of the
// row.
QAbstractButton* NoticeView::undoButton() const { return findChild<QAbstractButton*>(QStringLiteral("undo")); }
QAbstractButton* NoticeView::revealButton() const { return findChild<QAbstractButton*>(QStringLiteral("reveal")); }
QAbstractButton* NoticeView::dismissButton() const { return findChild<QAbstractButton*>(QStringLiteral("dismiss")); }
NoticeText* NoticeView::text() const { return findChild<NoticeText*>(); }

void NoticeView::rebuild() {
    const auto& notice = session_.notice();
    const std::string id = notice ? notice->id : std::string();
    // The same notice announced again keeps its widgets; only the visibility of Undo may have
    // changed.
    if (id == shownID_ && notice) {
        updateUndo();
        return;
    }
    shownID_ = id;
    // Taking an item out of a layout doesn't delete its widget, so both are deleted here. An old
    // button left behind would still be a child and could be found by name in place of the new
    // one.
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
    if (!notice) {
        hide();
        return;
    }
    const ThemeColors& colors = ThemeColors::current();
    // Any tone other than warning and success gets the info symbol. Only a warning changes the
    // colour; success and info share the accent.
    const char* symbol = notice->tone == Notice::Tone::warning   ? "exclamationmark.triangle.fill"
                         : notice->tone == Notice::Tone::success ? "checkmark.circle.fill"
                                                                 : "info.circle.fill";
    row_->addWidget(WindowPaint::symbolLabel(QString::fromLatin1(symbol), 12,
                                             notice->tone == Notice::Tone::warning ? colors.muteAmber : colors.accent,
                                             this));
    row_->addWidget(new NoticeText(QString::fromStdString(notice->text), this));

    // Made for every notice and then shown or hidden by updateUndo(), so it can go and come back
    // without the card being rebuilt.
    auto* undo = textButton(QStringLiteral("Undo"), this);
    undo->setObjectName(QStringLiteral("undo"));
    connect(undo, &QPushButton::clicked, this, [this] {
        session_.undo();
        session_.setNotice(std::nullopt);
    });
    row_->addWidget(undo);

    if (notice->reveal) {
        auto* reveal = textButton(QStringLiteral("Show in File Manager"), this);
        reveal->setObjectName(QStringLiteral("reveal"));
        // The folder is worked out now and copied into the handler, which then doesn't need the
        // notice when it is clicked.
        const QString folder = QString::fromStdString(revealFolder(*notice->reveal));
        connect(reveal, &QPushButton::clicked, this, [folder] {
            if (openFolder) openFolder(folder);
            else QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
        row_->addWidget(reveal);
    }

    auto* dismiss = new QPushButton(this);
    dismiss->setObjectName(QStringLiteral("dismiss"));
    dismiss->setFlat(true);
    dismiss->setIcon(QIcon(SymbolImages::image(QStringLiteral("xmark"), 9, colors.dim, devicePixelRatioF())));
    dismiss->setIconSize(QSize(11, 11));
    dismiss->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    Explained::attach(dismiss, explained(QStringLiteral("Dismiss")));
    connect(dismiss, &QPushButton::clicked, this, [this] { session_.setNotice(std::nullopt); });
    row_->addWidget(dismiss);
    // Undo is settled before the card is shown and sized, so a hidden button takes no room in the
    // width.
    updateUndo();
    show();
    // Keeps the painted card at least 34 high: 34 + 8 + 16 = 58 for the widget.
    setMinimumHeight(34 + shadowTop + shadowBottom);
    adjustSize();
}

void NoticeView::updateUndo() {
    QAbstractButton* undo = undoButton();
    // History signals also arrive while there is no card, when there is neither a button nor a
    // notice to judge.
    if (undo == nullptr || !session_.notice()) return;
    undo->setVisible(noticeOffersUndo(*session_.notice(), session_.state().revision, session_.canUndo()));
}

void NoticeView::paintEvent(QPaintEvent*) {
    if (!session_.notice()) return;
    QPainter painter(this);
    const ThemeColors& colors = ThemeColors::current();
    // The card is smaller than the widget, so its shadow falls inside the widget and isn't
    // clipped. A widget of 300 by 58 holds a card of 276 by 34.
    const QRectF card = QRectF(rect()).adjusted(shadowSide, shadowTop, -shadowSide, -shadowBottom);
    WindowPaint::card(painter, card, 7, colors.raisedHigh, colors.hairlineStrong, 0.5, 0.4, 12, 4);
}

} // namespace quorl::studio
