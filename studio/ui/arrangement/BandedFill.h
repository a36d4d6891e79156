#pragma once

class QColor;
class QPainter;
class QRectF;

namespace quorl::studio {

// Fills a rect as QPainter::fillRect does. A translucent fill taller than 64 device rows goes
// in bands of 64 rows: Qt's raster engine hands taller blends to its thread pool, which makes
// a 1 × 512 pixel fill about a hundred times slower than a 1 × 64 one.
void fillBanded(QPainter& painter, const QRectF& rect, const QColor& color);

} // namespace quorl::studio
