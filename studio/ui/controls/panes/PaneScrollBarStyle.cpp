#include "studio/ui/controls/panes/PaneScrollBarStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <cmath>

#include "studio/ui/controls/support/BandedFill.h"

namespace quorl::studio {

namespace {

// A new instance of the application's style, to sit under the proxy.
QStyle* applicationStyle() {
    const QStyle* style = QApplication::style();
    return style != nullptr ? QStyleFactory::create(style->name()) : nullptr;
}

} // namespace

PaneScrollBarStyle::PaneScrollBarStyle() : QProxyStyle(applicationStyle()) {}

PaneScrollBarStyle& PaneScrollBarStyle::shared() {
    static QPointer<PaneScrollBarStyle> style;
    if (!style) {
        style = new PaneScrollBarStyle;
        style->setParent(QCoreApplication::instance());
    }
    return *style;
}

void PaneScrollBarStyle::apply(QScrollBar& bar) {
    PaneScrollBarStyle& style = shared();
    if (bar.style() != &style) bar.setStyle(&style);
}

void PaneScrollBarStyle::apply(QAbstractScrollArea& area) {
    if (QScrollBar* bar = area.verticalScrollBar()) apply(*bar);
    if (QScrollBar* bar = area.horizontalScrollBar()) apply(*bar);
}

void PaneScrollBarStyle::clear() {
    looks_ = {};
    clock_ = 0;
}

void PaneScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // The application style places a bar's parts as if its rect began at the origin, as a
    // widget's own rect does; any other rect is drawn as that style draws it.
    if (control != CC_ScrollBar || bar == nullptr || option->rect.isEmpty() || option->rect.topLeft() != QPoint(0, 0) ||
        painter->device() == nullptr)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    // A picture stands for the direct drawing only where it lands on whole device pixels at the
    // device's own scale and is blended plainly.
    const qreal ratio = painter->device()->devicePixelRatio();
    const QTransform device = painter->deviceTransform();
    const QPointF at = device.map(QPointF(option->rect.topLeft()));
    const QSizeF size = QSizeF(option->rect.size()) * ratio;
    const bool whole = device.type() <= QTransform::TxScale && qFuzzyCompare(device.m11(), ratio) &&
                       qFuzzyCompare(device.m22(), ratio) && at.x() == std::round(at.x()) &&
                       at.y() == std::round(at.y()) && size.width() == std::round(size.width()) &&
                       size.height() == std::round(size.height());
    if (!whole || painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);

    const Key key{int(control),
                  option->rect.width(),
                  option->rect.height(),
                  ratio,
                  int(option->state),
                  int(option->subControls),
                  int(option->activeSubControls),
                  int(bar->orientation),
                  int(option->direction),
                  bar->minimum,
                  bar->maximum,
                  bar->sliderPosition,
                  bar->sliderValue,
                  bar->pageStep,
                  bar->singleStep,
                  bar->upsideDown,
                  option->palette.cacheKey()};
    Look* look = nullptr;
    Look* oldest = &looks_.front();
    for (Look& each : looks_) {
        if (each.lastUse != 0 && each.key == key) {
            look = &each;
            break;
        }
        if (each.lastUse < oldest->lastUse) oldest = &each;
    }
    ++clock_;
    if (look == nullptr) {
        // Seen once: remembered, and drawn directly.
        *oldest = Look{key, QImage(), clock_};
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    look->lastUse = clock_;
    if (look->picture.isNull()) {
        QImage picture(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        onPicture.setFont(painter->font());
        QProxyStyle::drawComplexControl(control, option, &onPicture, widget);
        onPicture.end();
        look->picture = std::move(picture);
        ++drawn_;
    }
    ++used_;
    // In bands: one tall blit would go to the raster engine's worker threads as well.
    drawImageBanded(*painter, QRectF(QPointF(0, 0), QSizeF(option->rect.size())), look->picture,
                    QRectF(look->picture.rect()));
}

} // namespace quorl::studio
