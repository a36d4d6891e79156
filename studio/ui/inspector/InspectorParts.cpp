/*
 * Builds the labels, chip buttons, cards and titled sections that inspector rows are put together
 * from. A label keeps the colour it was given in its own palette until setTextColor replaces it,
 * while a card asks the theme store again at each paint. A section takes its content into its
 * layout and places its closing line by hand whenever it is resized.
 */
#include "studio/ui/inspector/InspectorParts.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

QLabel* inspectorText(const QString& text, double points, QFont::Weight weight, std::uint32_t rgb, bool monospaced,
                      QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set explicitly because QLabel otherwise guesses the format, and a name holding tags would be
    // drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(controlFont(points, weight, monospaced));
    setTextColor(*label, paletteColor(rgb));
    return label;
}

void setTextColor(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    // A colour the label already has ends here, which spares a palette change event and a repaint.
    if (palette.color(QPalette::WindowText) == color) return;
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

void explainName(QWidget* view, const QString& name) {
    reportsToInfoStrip(view, explained(name));
    // The paragraph tag makes the tooltip rich text for certain, so the escaped name shows its own
    // angle brackets literally; "pre" keeps runs of spaces and stops wrapping.
    view->setToolTip(QStringLiteral("<p style='white-space:pre'>") + name.toHtmlEscaped() + QStringLiteral("</p>"));
}

QPushButton* chipButton(const QString& text, bool prominent, std::function<void()> action, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // A button's text takes "&" as a mnemonic mark: doubled, a name shows as it is.
    button->setText(QString(text).replace('&', "&&"));
    ChipButtonStyle::apply(button, prominent);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button is also the connection's context, so the stored action goes when the button does.
    // An empty action is allowed: calling an empty std::function would throw, hence the test.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

InspectorCard::InspectorCard(QWidget* parent) : QFrame(parent) {
    // The margins hold back a layout's children only; the paint below fills the whole rect, edge
    // to edge.
    setContentsMargins(10, 10, 10, 10);
}

void InspectorCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, paletteColor(ThemeStore::shared().palette().well));
}

InspectorSection::InspectorSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), title(title), content_(content) {
    // It paints nothing itself: a new width repaints only what its rows change.
    setAttribute(Qt::WA_StaticContents);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    eyebrow_ = new Eyebrow(title, this);
    stack->addWidget(eyebrow_, 0, Qt::AlignLeft);
    // Null content is allowed and leaves the title alone; otherwise the layout makes the section
    // its parent.
    if (content_ != nullptr) stack->addWidget(content_);
    // Maximum makes the height hint a ceiling, so spare height in a column is not spread into the
    // section.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Laid over the bottom edge rather than in the stack, so it takes no height of its own.
    line_ = new Hairline(false, false, this);
    line_->raise();
}

void InspectorSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    line_->setGeometry(0, height() - 1, width(), 1);
}

} // namespace quorl::studio
