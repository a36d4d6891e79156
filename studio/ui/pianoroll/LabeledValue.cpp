/*
 * Stacks a title label over a value label and keeps the value's colour in step with the theme. The
 * constructor sets the layout and font, then calls applyColor(), which runs again on each
 * paletteChanged signal. The value's text lives in its label alone, so value() and setValue() go
 * straight to it.
 */
#include "studio/ui/pianoroll/LabeledValue.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorl::studio {

LabeledValue::LabeledValue(const QString& title_text, const QString& value, QWidget* parent)
    : QWidget(parent), title(title_text), title_(new Eyebrow(title_text, this)), value_(new QLabel(value, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(title_, 0, Qt::AlignLeft);
    layout->addWidget(value_, 0, Qt::AlignLeft);
    value_->setFont(controlFont(12, QFont::Medium, true));
    applyColor();
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &LabeledValue::applyColor);
}

QString LabeledValue::value() const { return value_->text(); }

void LabeledValue::setValue(const QString& value) { value_->setText(value); }

void LabeledValue::applyColor() {
    // Starts from the label's present palette so that roles other than the text colour keep their
    // values.
    QPalette p = value_->palette();
    p.setColor(QPalette::WindowText, ThemeColors::current().silver);
    value_->setPalette(p);
}

} // namespace quorl::studio
