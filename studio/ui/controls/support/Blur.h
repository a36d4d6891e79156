#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>

namespace quorl::studio {

// A soft shadow of `shape` (in points, inside `size`) drawn once into an image at the given
// device-pixel ratio: the shape filled in `color`, moved by `offset` and blurred by about
// `radius` points (three box passes, close to a Gaussian). Controls keep the result cached.
QImage blurredShape(const QPainterPath& shape, QSizeF size, double dpr, QColor color, QPointF offset, double radius);

} // namespace quorl::studio
