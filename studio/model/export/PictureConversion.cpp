#include "studio/model/export/PictureConversion.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace quorl::studio {

std::optional<std::string> pngFromImageFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    // A camera picture's orientation tag turns it as the user saw it.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return bytes.toStdString();
}

} // namespace quorl::studio
