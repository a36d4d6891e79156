#pragma once

// Helpers of the control tests: paint counting, pixel probes and grab artifacts.

#include <QColor>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"

namespace quorl::studio::probes {

// Counts the paint events of every widget it watches and keeps their rectangles.
class PaintCounter final : public QObject {
public:
    void watch(QWidget& widget) { widget.installEventFilter(this); }
    int count(const QObject* widget) const {
        const auto found = rects.find(widget);
        return found == rects.end() ? 0 : int(found->second.size());
    }
    void reset() { rects.clear(); }
    std::map<const QObject*, std::vector<QRect>> rects;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) rects[watched].push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

// `top` drawn over `under` (both straight alpha), as an opaque colour.
inline QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

// Whether two colours agree within `tolerance` per channel (0–255).
inline bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Whether `c` lies nearer to `a` than to `b`: for edge pixels that antialiasing blends.
inline bool nearer(const QColor& c, const QColor& a, const QColor& b) {
    const auto distance = [](const QColor& x, const QColor& y) {
        return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue());
    };
    return distance(c, a) < distance(c, b);
}

inline std::string describe(const QColor& c) { return c.name(QColor::HexArgb).toStdString(); }

// The grab as an image in device pixels, saved as a PNG artifact named after the case and the scale.
inline QImage grabbed(QWidget& widget, const QString& name) {
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
#ifdef QUORL_CONTROLS_ARTIFACTS
    QDir().mkpath(QStringLiteral(QUORL_CONTROLS_ARTIFACTS));
    image.save(QStringLiteral(QUORL_CONTROLS_ARTIFACTS) + QLatin1Char('/') + name + QStringLiteral("@") +
               QString::number(image.devicePixelRatio()) + QStringLiteral("x.png"));
#else
    (void)name;
#endif
    return image;
}

// The pixel at a device-pixel position.
inline QColor pixel(const QImage& image, int x, int y) { return QColor::fromRgba(image.pixel(x, y)); }

// The pixel under a point position of an image grabbed at any scale.
inline QColor pixelAt(const QImage& image, QPoint point) {
    const double s = image.devicePixelRatio();
    return pixel(image, int(std::floor(point.x() * s)), int(std::floor(point.y() * s)));
}

// Selects the ultramarine theme and shows `window` at `size`, filled with its surface colour, a
// ground of a known colour behind the controls grabbed on it. True once the window is exposed.
inline bool showOnSurface(QWidget& window, QSize size) {
    ThemeStore::shared().select(ThemeID::ultramarine);
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, paletteColor(ThemeStore::shared().palette().surface));
    window.setPalette(ground);
    window.setAutoFillBackground(true);
    window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace quorl::studio::probes
