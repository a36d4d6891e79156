#pragma once

#include <functional>

class QColor;
class QImage;
class QPainter;
class QRectF;

namespace quorl::studio {

// Fills a rect as QPainter::fillRect does. A translucent fill taller than 64 device rows goes
// in bands of 64 rows: Qt's raster engine hands taller blends to its thread pool, which makes
// a 1 × 512 pixel fill about a hundred times slower than a 1 × 64 one.
void fillBanded(QPainter& painter, const QRectF& rect, const QColor& color);

// Draws the part `source` (in the image's pixels) of an image into `target` as
// QPainter::drawImage does, in bands of 64 device rows for the same reason: a tall, narrow
// blit (the strip a moving playhead uncovers) costs more in the thread pool's handoffs than
// the copy itself.
void drawImageBanded(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);

// Runs `draw` once per band of `bandRows` device rows across `area` (in the painter's
// coordinates), with the painter clipped to the band: each band's antialiased spans stay few
// enough to be blended on the calling thread. Clipping leaves every pixel's coverage as it is,
// so the result is the one `draw` gives unbanded. A painter that rotates or shears, or an area
// of at most one band, gets one plain call.
void paintBanded(QPainter& painter, const QRectF& area, int bandRows, const std::function<void()>& draw);

} // namespace quorl::studio
