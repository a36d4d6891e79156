/*
 * Shows the current one of several options on a button and opens a menu to change it. The choice
 * itself lives outside: read_ supplies the current index, pick_ receives a new one, and refresh
 * copies read_'s answer into current_, from which the label, width, menu tick and accessible value
 * are taken. Picks from the menu and from assistive technology both go through choose.
 */
#include "studio/ui/settings/ThemedChoice.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/settings/SettingsSection.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {
namespace {

constexpr qreal choicePadding = 10;
constexpr qreal choiceGap = 6;
constexpr int choiceHeight = 24;
constexpr qreal chevronPoints = 9;

QFont choiceFont() { return controlFont(12, QFont::Medium); }

} // namespace

ThemedChoiceButton::ThemedChoiceButton(QString chooserName, QStringList optionTitles,
                                       std::function<std::optional<std::size_t>()> current,
                                       std::function<void(std::size_t)> pick, QWidget* parent)
    : QAbstractButton(parent), name(std::move(chooserName)), titles(std::move(optionTitles)), read_(std::move(current)),
      pick_(std::move(pick)) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
    refresh();
}

// An index past the last title gives the dash as well: with three titles, 2 is the last that names
// one.
QString ThemedChoiceButton::currentTitle() const {
    return current_ && *current_ < std::size_t(titles.size()) ? titles[qsizetype(*current_)] : QStringLiteral("—");
}

void ThemedChoiceButton::refresh() {
    const auto before = current_;
    current_ = read_ ? read_() : std::nullopt;
    // The width follows the title, so the layout has to ask for the size again. describe runs even
    // without a change, because the first refresh may go from no match to no match and the name
    // and options still have to be set.
    if (before != current_) {
        updateGeometry();
        update();
    }
    describe();
}

void ThemedChoiceButton::describe() {
    std::vector<MenuAccessibilityItem> items;
    // The handlers are handed away and may be called after the button is gone, so they hold a
    // guarded pointer.
    QPointer<ThemedChoiceButton> self(this);
    for (qsizetype i = 0; i < titles.size(); ++i)
        items.push_back({titles[i], [self, i] {
                             if (self) self->choose(std::size_t(i));
                         }});
    // No match has an empty value, not the dash the label draws.
    menuAccessibility(*this, name, current_ ? std::optional(currentTitle()) : std::optional<QString>(QString()),
                      QString(), std::move(items));
}

void ThemedChoiceButton::choose(std::size_t index) {
    QPointer<ThemedChoiceButton> self(this);
    if (pick_) pick_(index);
    // Storing the pick can set off work that deletes this button, so members are touched again
    // only if it still exists.
    if (self) refresh();
}

QMenu* ThemedChoiceButton::openMenu() {
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Popups do not inherit the window's palette.
    menu->setPalette(palette());
    QPointer<ThemedChoiceButton> self(this);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QString title = titles[i];
        // A single ampersand in a menu text marks a shortcut letter, so "A & B" needs it doubled.
        // replace works in place, hence the copy of the title.
        QAction* item = menu->addAction(title.replace(QLatin1Char('&'), QLatin1String("&&")));
        item->setCheckable(true);
        item->setChecked(current_ && *current_ == std::size_t(i));
        connect(item, &QAction::triggered, this, [self, i] {
            if (self) self->choose(std::size_t(i));
        });
    }
    menu_ = menu;
    // popup returns at once, unlike exec, so the caller gets the menu while it is open.
    menu->popup(mapToGlobal(QPoint(0, height())));
    return menu;
}

QSize ThemedChoiceButton::sizeHint() const {
    const QFontMetricsF metrics(choiceFont());
    const qreal width = choicePadding + metrics.horizontalAdvance(currentTitle()) + choiceGap +
                        SymbolImages::side(chevronPoints) + choicePadding;
    // Rounded up so that a fraction does not cost the title its end: with a title 40.3 wide and a
    // symbol of 9, 75.3 becomes 76, which leaves 41 for the text.
    return {int(std::ceil(width)), choiceHeight};
}

void ThemedChoiceButton::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.4);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
    painter.fillPath(path, colors.well);
    painter.setPen(QPen(SettingsSection::outline(ThemeStore::shared().palette()), 0.5));
    painter.drawPath(path);

    const QFont font = choiceFont();
    const QFontMetricsF metrics(font);
    const QString title = currentTitle();
    const qreal chevron = SymbolImages::side(chevronPoints);
    // In a button narrower than its size hint the title gives way and is elided, while the
    // chevrons keep their space.
    const qreal textWidth = std::min(metrics.horizontalAdvance(title), width() - 2 * choicePadding - choiceGap - chevron);
    painter.setFont(font);
    painter.setPen(colors.silver);
    painter.drawText(QRectF(choicePadding, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(title, Qt::ElideRight, textWidth));
    // Up and down chevrons, one above the other, in the space of one symbol.
    const QPointF center(choicePadding + textWidth + choiceGap + chevron / 2, height() / 2.0);
    SymbolImages::draw(painter, center - QPointF(0, chevron * 0.22), QStringLiteral("chevron.up"), chevronPoints * 0.7,
                       colors.muted);
    SymbolImages::draw(painter, center + QPointF(0, chevron * 0.22), QStringLiteral("chevron.down"), chevronPoints * 0.7,
                       colors.muted);
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

} // namespace quorl::studio
