#include "studio/ui/theme/PaneStyling.h"

#include "studio/ui/theme/ThemeColors.h"

#include "studio/ui/controls/support/BandedFill.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl::studio {

namespace {

QVBoxLayout* bareColumn(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

Themed::Themed(Factory factory, QWidget* parent) : QWidget(parent), factory_(std::move(factory)) {
    setAutoFillBackground(true);
    bareColumn(this);
    applyPalette();
    if (factory_) {
        content_ = factory_();
        if (content_) layout()->addWidget(content_);
    }
    connect(&ThemeStore::shared(), &ThemeStore::revisionChanged, this, &Themed::rebuild);
}

Themed::Themed(QWidget* content, std::optional<ThemeID> theme, QWidget* parent)
    : QWidget(parent), fixedTheme_(theme), content_(content) {
    setAutoFillBackground(true);
    bareColumn(this);
    applyPalette();
    if (content_) layout()->addWidget(content_);
    if (!fixedTheme_) connect(&ThemeStore::shared(), &ThemeStore::revisionChanged, this, &Themed::applyPalette);
    // Views that paint from the theme's roles find a fixed theme here (`themeColorsFor`).
    if (fixedTheme_) setProperty(fixedThemeProperty, QString::fromLatin1(rawValue(*fixedTheme_).data()));
}

void Themed::applyPalette() {
    setPalette(widgetPalette(fixedTheme_ ? paletteOf(*fixedTheme_) : ThemeStore::shared().palette()));
}

void Themed::rebuild() {
    applyPalette();
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        // The old tree goes now, not at the next turn: a count of live views sees one.
        QCoreApplication::sendPostedEvents(content_, QEvent::DeferredDelete);
    }
    content_ = factory_ ? factory_() : nullptr;
    if (content_) layout()->addWidget(content_);
}

FittedPane::FittedPane(bool fill, QWidget* content, QWidget* parent)
    : QWidget(parent), fills(fill), content_(content), scroll_(new QScrollArea(this)) {
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->hide();
    if (content_) content_->setParent(this);
}

QSize FittedPane::sizeHint() const { return content_ ? content_->sizeHint() : QWidget::sizeHint(); }

void FittedPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool FittedPane::event(QEvent* event) {
    // The content's hints changed (a view of another kind took its place): the pane keeps its
    // size, so nothing else would measure the content again.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

void FittedPane::place() {
    if (content_ == nullptr) return;
    const int width = this->width(), height = this->height();
    if (fills) {
        content_->setGeometry(0, 0, width, height);
        return;
    }
    const int hinted = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    int natural = std::min(std::max(hinted, content_->minimumHeight()), content_->maximumHeight());
    // Content that asks to grow (an editor that scrolls itself) takes at least the whole height.
    const bool grows = (content_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) != 0 ||
                       (content_->layout() != nullptr && (content_->layout()->expandingDirections() & Qt::Vertical));
    if (grows) natural = std::min(std::max(natural, height), content_->maximumHeight());
    const bool scroll = natural > height;
    if (scroll != scrolls_) {
        scrolls_ = scroll;
        if (scroll) {
            scroll_->setWidget(content_);
            scroll_->show();
        } else {
            scroll_->takeWidget();
            content_->setParent(this);
            scroll_->hide();
            content_->show();
        }
    }
    if (scroll)
        scroll_->setGeometry(0, 0, width, height);
    else
        content_->setGeometry(0, 0, width, natural);
}

Hairline::Hairline(bool isVertical, bool isStrong, QWidget* parent)
    : QWidget(parent), vertical(isVertical), strong(isStrong) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void Hairline::paintEvent(QPaintEvent*) {
    const auto& colors = ThemeColors::current();
    // A tall separator in the translucent hairline colour is filled in bands (see fillBanded).
    QPainter painter(this);
    fillBanded(painter, QRectF(rect()), strong ? colors.hairlineStrong : colors.hairline);
}

QFont Eyebrow::font() {
    // A fractional size in logical pixels goes through points at the screen's logical DPI.
    QFont font;
    const QScreen* screen = QGuiApplication::primaryScreen();
    font.setPointSizeF(9.5 * 72.0 / (screen != nullptr ? screen->logicalDotsPerInchY() : 96.0));
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    return font;
}

Eyebrow::Eyebrow(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(QLocale().toUpper(QCoreApplication::translate("Eyebrow", text.toUtf8().constData())));
    setFont(font());
    applyColor();
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &Eyebrow::applyColor);
}

void Eyebrow::applyColor() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ThemeColors::current().dim);
    setPalette(p);
}

SessionPane::SessionPane(Session& session, QWidget* content, QWidget* parent)
    : QWidget(parent), session_(session), content_(content) {
    // A wrapper that paints nothing: a new size repaints only what the content changes.
    setAttribute(Qt::WA_StaticContents);
    bareColumn(this);
    if (content_) layout()->addWidget(content_);
}

SessionPane* SessionPane::of(Session& session, const std::function<QWidget*()>& factory, QWidget* parent) {
    return new SessionPane(session, factory ? factory() : nullptr, parent);
}

} // namespace quorl::studio
