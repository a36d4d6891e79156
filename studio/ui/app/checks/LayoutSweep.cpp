#include "studio/ui/app/checks/LayoutSweep.h"

#include <QFontDatabase>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace quorl::studio {

namespace {

constexpr int sheetColumn = 820;
constexpr int sheetRow = 546;
constexpr int sheetBand = 26;

} // namespace

const std::vector<QSize>& LayoutSweep::sizes() {
    static const std::vector<QSize> table{{560, 320},  {560, 720},  {720, 420},  {880, 540},  {1040, 360},
                                          {1040, 760}, {1280, 480}, {1560, 340}, {1560, 940}};
    return table;
}

std::string LayoutSweep::targetName(const std::string& identifier) {
    std::string last;
    std::size_t from = 0;
    while (from <= identifier.size()) {
        const std::size_t colon = std::min(identifier.find(':', from), identifier.size());
        if (colon > from) last = identifier.substr(from, colon - from);
        from = colon + 1;
    }
    // The name becomes a file in the chosen folder: it must stay one plain component there.
    const bool plain = !last.empty() && last != "." && last != ".." && last.size() <= 200 &&
                       last.find('/') == std::string::npos && last.find('\0') == std::string::npos;
    return plain ? last : "device";
}

QImage LayoutSweep::sheet(const std::vector<Shot>& shots, const std::string& name) {
    const int rows = static_cast<int>((shots.size() + 2) / 3);
    QImage image(3 * sheetColumn, sheetRow * rows, QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(1.0);
    image.fill(QColor(46, 46, 46));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const int x = sheetColumn * static_cast<int>(i % 3) + 8;
        const int y = sheetRow * static_cast<int>(i / 3);
        const Shot& shot = shots[i];
        const QString label = QString::fromStdString(name) + " " + QString::number(shot.reached.width()) +
                              QStringLiteral("\u00D7") + QString::number(shot.reached.height());
        painter.drawText(QRect(x, y + 5, sheetColumn - 16, sheetBand - 5), Qt::AlignLeft | Qt::AlignTop, label);
        if (shot.picture.isNull() || shot.picture.width() <= 0 || shot.picture.height() <= 0) continue;
        const double scale = std::min(512.0 / shot.picture.height(), 804.0 / shot.picture.width());
        const QRectF into(x, y + sheetBand, scale * shot.picture.width(), scale * shot.picture.height());
        painter.drawImage(into, shot.picture);
    }
    return image;
}

std::optional<std::string> LayoutSweep::writeSheet(const std::vector<Shot>& shots, const std::string& name,
                                                   const QString& file) {
    if (shots.empty()) return std::string("no size was captured");
    const QImage image = sheet(shots, name);
    if (image.isNull()) return std::string("the sheet could not be drawn");
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString().toStdString();
    QImageWriter writer(&out, "png");
    if (!writer.write(image)) {
        out.cancelWriting();
        return writer.errorString().toStdString();
    }
    if (!out.commit()) return out.errorString().toStdString();
    return std::nullopt;
}

} // namespace quorl::studio
