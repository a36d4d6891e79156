#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QPainterPath;

namespace quorl::studio {

// The product mark's outline: 132 points in the unit square (y downwards), one closed polygon.
struct BrandMarkShape {
    struct Point {
        double x, y;
    };
    static const std::array<Point, 132> body;
    // The outline in the unit square, built once.
    static const QPainterPath& path();
};

// The product mark: the outline in `silver` with a tilted ellipse in `accent` (in `graphite`
// when the two would look the same), in a centred square. Hidden from assistive technology.
class BrandMark final : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }
    // The ellipse's colour from the palette's roles (0xRRGGBB).
    static std::uint32_t ellipseColor(std::uint32_t accent, std::uint32_t silver, std::uint32_t graphite);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorl::studio
