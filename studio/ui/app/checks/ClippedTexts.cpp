#include "studio/ui/app/checks/ClippedTexts.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "studio/ui/controls/support/FittedText.h"

namespace quorl::studio::ClippedTexts {

namespace {

// The widths below this are rounding, not a cut.
constexpr double slack = 1.0;

std::string where(const QWidget& widget, const QWidget& window) {
    std::vector<std::string> names;
    for (const QWidget* at = widget.parentWidget(); at != nullptr && names.size() < 3; at = at->parentWidget()) {
        const QString name = at->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) names.push_back(name.toStdString());
        if (at == &window) break;
    }
    std::string out;
    for (auto name = names.rbegin(); name != names.rend(); ++name) out += *name + "/";
    std::string kind = widget.metaObject()->className();
    if (const auto colons = kind.rfind("::"); colons != std::string::npos) kind = kind.substr(colons + 2);
    const QString own = widget.objectName();
    return out + kind + (own.isEmpty() || own.startsWith(QLatin1String("qt_")) ? "" : "#" + own.toStdString());
}

// A button's text as shown: "&&" is one "&", a lone "&" marks a mnemonic.
QString shownText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

double widest(const QFontMetricsF& metrics, const QString& text) {
    double most = 0;
    for (const QString& part : text.split(QLatin1Char('\n'))) most = std::max(most, metrics.horizontalAdvance(part));
    return most;
}

// The room a button's style leaves for its text beside its icon.
double buttonRoom(const QAbstractButton& button, QStyle::SubElement contents) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (const auto* push = qobject_cast<const QPushButton*>(&button); push != nullptr && push->isFlat())
        option.features |= QStyleOptionButton::Flat;
    double room = button.style()->subElementRect(contents, &option, &button).width();
    if (!button.icon().isNull()) room -= button.iconSize().width() + 4;
    return room;
}

// The scroll view whose content holds `widget`, if any.
const QAbstractScrollArea* scrollViewOf(const QWidget& widget) {
    for (const QWidget* at = widget.parentWidget(); at != nullptr; at = at->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget())) return area;
    return nullptr;
}

// What of `drawn` (in the widget's own points) its window leaves unseen, as the size it needs
// and the size it has: cut by an ancestor's edge (across: widths; along: heights) or under a
// sibling stacked above it. In a scroll view a text may be scrolled out of sight on purpose;
// only a cut across it, by a view that cannot scroll that way, counts.
struct Cut {
    int needed, given;
};
int unseenHeight(const QWidget& widget, const QRect& drawn);
std::optional<Cut> unseen(const QWidget& widget, const QRect& text) {
    // The text's own overhang past the widget (a rounded point) is the width check's to judge.
    const QRect drawn = text.intersected(widget.rect());
    if (drawn.isEmpty()) return std::nullopt;
    const QRect seen = (QRegion(drawn) & widget.visibleRegion()).boundingRect();
    if (seen.width() + slack < drawn.width() && !seen.isEmpty()) {
        const QAbstractScrollArea* area = scrollViewOf(widget);
        // A strip its owner sizes and scrolls sideways (a row of cards or chips, with or without
        // a bar) shows the rest as it scrolls; a pane that fits its content to its width, or a
        // view with nothing to scroll that way, cuts the text.
        const auto* fitted = qobject_cast<const QScrollArea*>(area);
        const bool strip = area != nullptr && area->horizontalScrollBar()->maximum() > 0 &&
                           (fitted == nullptr || !fitted->widgetResizable());
        if (!strip) return Cut{drawn.width(), seen.width()};
    }
    if (scrollViewOf(widget) != nullptr) return std::nullopt;
    const int height = unseenHeight(widget, drawn);
    if (height <= slack) return std::nullopt;
    return Cut{drawn.height(), drawn.height() - height};
}

// How many points of the height of `drawn` are hidden, as `unseen` reads it.
int unseenHeight(const QWidget& widget, const QRect& drawn) {
    QRegion hidden = QRegion(drawn).subtracted(widget.visibleRegion());
    // Qt counts only opaque siblings as covering; a knob paints a disc over what lies under it.
    if (const QWidget* parent = widget.parentWidget()) {
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(&widget)) + 1; i > 0 && i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings[i]);
            if (above == nullptr || above->isWindow() || !above->isVisible()) continue;
            // An overlay the pointer passes through (a fade, a highlight) lets the text show.
            if (above->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
            hidden += QRegion(above->geometry().translated(-widget.pos())).intersected(drawn);
        }
    }
    // A sliver a point wide is rounding, not a cut.
    if (hidden.isEmpty() || hidden.boundingRect().width() <= slack) return 0;
    // Wholly under another view is a layer not shown now (a stack, a replaced view), not a cut.
    const int unseen = hidden.boundingRect().height();
    return QRegion(drawn).subtracted(hidden).isEmpty() ? 0 : unseen;
}

std::optional<Found> check(const QWidget& widget, const QWidget& window) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        const QString text = label->text();
        if (text.isEmpty() || label->wordWrap() || !label->pixmap().isNull()) return std::nullopt;
        if (label->property(FittedText::ownTextProperty).toBool()) return std::nullopt;
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return std::nullopt;
        const double need = widest(QFontMetricsF(label->font()), text);
        const int indent = label->indent() > 0 ? label->indent() : 0;
        const double room = label->contentsRect().width() - 2 * label->margin() - indent;
        if (need > room + slack) return Found{where(widget, window), text, int(std::ceil(need)), int(room)};
        // Cut by its window's edge, or a knob stacked over a value.
        const QRect drawn =
            QFontMetrics(label->font()).boundingRect(label->contentsRect(), int(label->alignment()), text);
        if (const auto cut = unseen(widget, drawn)) return Found{where(widget, window), text, cut->needed, cut->given};
        return std::nullopt;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        const QString text = combo->currentText();
        if (text.isEmpty() || combo->isEditable()) return std::nullopt;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.currentText = text;
        option.subControls = QStyle::SC_All;
        double room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
        if (!combo->itemIcon(combo->currentIndex()).isNull()) room -= combo->iconSize().width() + 4;
        const double need = widest(QFontMetricsF(combo->font()), text);
        if (need <= room + slack) return std::nullopt;
        return Found{where(widget, window), text, int(std::ceil(need)), int(room)};
    }
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    if (button == nullptr || button->text().isEmpty()) return std::nullopt;
    const QString text = shownText(button->text());
    const double need = widest(QFontMetricsF(button->font()), text);
    double room = 0;
    if (qobject_cast<const QPushButton*>(button) != nullptr) room = buttonRoom(*button, QStyle::SE_PushButtonContents);
    else if (qobject_cast<const QCheckBox*>(button) != nullptr) room = buttonRoom(*button, QStyle::SE_CheckBoxContents);
    else if (qobject_cast<const QRadioButton*>(button) != nullptr) room = buttonRoom(*button, QStyle::SE_RadioButtonContents);
    else if (const auto* tool = qobject_cast<const QToolButton*>(button);
             tool != nullptr && (tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull())) {
        // The style's own measure of the whole button, against what it got.
        // A menu's arrow is drawn inside the corner of an instant-popup button, over its text
        // unless the button has room for both.
        // A kind of its own paints its face (and any arrow) itself.
        const bool styled = tool->metaObject() == &QToolButton::staticMetaObject;
        const int arrow = styled && tool->menu() != nullptr && tool->popupMode() == QToolButton::InstantPopup
                              ? tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool)
                              : 0;
        const int short_ = tool->sizeHint().width() + arrow - tool->width();
        if (short_ > slack) return Found{where(widget, window), text, int(std::ceil(need)), int(need) - short_};
        room = need; // measured whole above; only its height is left to ask about
    } else {
        return std::nullopt; // a button that paints itself says nothing of its room here
    }
    if (need > room + slack) return Found{where(widget, window), text, int(std::ceil(need)), int(room)};
    const QFontMetrics metrics(button->font());
    const QRect drawn = QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter,
                                            QSize(button->width(), std::min(button->height(), metrics.height())),
                                            button->rect());
    if (const auto cut = unseen(widget, drawn)) return Found{where(widget, window), text, cut->needed, cut->given};
    return std::nullopt;
}

} // namespace

std::vector<Found> find(QWidget& window) {
    std::vector<Found> out;
    const auto add = [&out](Found found) {
        if (std::find(out.begin(), out.end(), found) == out.end()) out.push_back(std::move(found));
    };
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->width() <= 0) continue;
        if (auto found = check(*widget, window)) add(std::move(*found));
    }
    // The texts views paint themselves, heard while the window paints into a picture.
    FittedText::listen([&](const QWidget* painted, const QString& text, QSizeF need, QSizeF given) {
        const bool wide = need.width() > given.width() + slack;
        add(Found{painted != nullptr ? where(*painted, window) : std::string("painted"), text,
                  int(std::ceil(wide ? need.width() : need.height())), int(wide ? given.width() : given.height())});
    });
    (void)window.grab();
    FittedText::listen(nullptr);
    return out;
}

std::string line(const std::string& scope, const Found& found) {
    return "CLIPPED " + scope + " " + found.where + ": \u201C" + found.text.toStdString() + "\u201D needs " +
           std::to_string(found.needed) + ", has " + std::to_string(found.given);
}

} // namespace quorl::studio::ClippedTexts
