#include "studio/ui/settings/SettingsSection.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {
namespace {

// The rounded box behind a section's rows.
class SettingsBox final : public QWidget {
public:
    explicit SettingsBox(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("settingsBox")); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a point inside, so the whole outline is drawn.
        const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath path;
        path.addRoundedRect(shape, 5, 5);
        painter.fillPath(path, paletteColor(palette.surface));
        painter.setPen(QPen(SettingsSection::outline(palette), 0.5));
        painter.drawPath(path);
    }
};

} // namespace

QColor SettingsSection::outline(const Palette& palette) {
    return paletteColor(palette.hairlineBase, palette.isDark ? 0.13 : 0.16);
}

SettingsSection::SettingsSection(const QString& title, std::optional<QString> footer, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), box_(new SettingsBox(this)), rows_(new QVBoxLayout(box_)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    title_->setTextFormat(Qt::PlainText);
    title_->setText(QLocale().toUpper(title));
    QFont eyebrow = Eyebrow::font();
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    title_->setFont(eyebrow);
    tintSettingsText(*title_, &ThemeColors::dim);
    column->addWidget(title_);

    rows_->setContentsMargins(12, 12, 12, 12);
    rows_->setSpacing(10);
    column->addWidget(box_);

    if (footer) {
        footer_ = settingsLabel(*footer, 11, QFont::Normal, &ThemeColors::muted, true, this);
        column->addWidget(footer_);
    }
}

void SettingsSection::add(QWidget* row) { rows_->addWidget(row); }

} // namespace quorl::studio
