#include "studio/ui/settings/SettingsSection.h"

#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <vector>

#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {
namespace {

// The picture of a box: a large antialiased fill costs far more than copying it, and pages
// repaint their boxes on every scroll and rebuild them on every tab switch. Boxes of one size
// and look share one picture; the few sizes a window shows are kept.
QImage boxPicture(QSize size, qreal dpr, const QColor& fill, const QColor& line) {
    struct Picture {
        QSize size;
        qreal dpr;
        QRgb fill, line;
        QImage image;
    };
    static std::vector<Picture> pictures;
    for (const Picture& p : pictures)
        if (p.size == size && p.dpr == dpr && p.fill == fill.rgba() && p.line == line.rgba()) return p.image;
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point inside, so the whole outline is drawn.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    painter.fillPath(path, fill);
    painter.setPen(QPen(line, 0.5));
    painter.drawPath(path);
    painter.end();
    if (pictures.size() >= 32) pictures.erase(pictures.begin());
    pictures.push_back({size, dpr, fill.rgba(), line.rgba(), image});
    return image;
}

// The rounded box behind a section's rows.
class SettingsBox final : public QWidget {
public:
    explicit SettingsBox(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("settingsBox")); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), boxPicture(size(), devicePixelRatioF(), paletteColor(palette.surface),
                                                    SettingsSection::outline(palette)));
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
