/*
 * Keeps a hosted widget level with a viewport whose scroll position is set elsewhere. A layout
 * pass sets the content's whole geometry when the content, its height or the view's size changes;
 * a pass per frame only moves it, and only when the rounded offset differs. Both round scrollY the
 * same way, so a frame after a layout has nothing to do unless the viewport scrolled. The frame
 * link is started on show and stopped on hide.
 */
#include "studio/ui/headers/ViewportScrollHost.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "studio/model/project/Viewports.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

HostScrollView::HostScrollView(ArrangementViewport& viewport, QWidget* parent)
    : QWidget(parent), viewport(viewport), link_(new FrameLink(this, [this] { follow(); })) {
    setObjectName(QStringLiteral("hostScrollView"));
    // A clipping container (Qt cuts children at its bounds) that paints its own ground where the
    // content leaves any, so a scroll can move what is drawn instead of drawing it again.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HostScrollView::setContent(QWidget* content) {
    if (content == content_) return;
    delete content_;
    content_ = content;
    if (content_ != nullptr) {
        content_->setParent(this);
        // Qt hides a widget when it gets a new parent, so the content must be shown again.
        content_->show();
    }
    place();
}

void HostScrollView::setContentHeight(double height) {
    // A NaN or infinite height is dropped and the last finite one stays.
    if (!std::isfinite(height) || height == contentHeight_) return;
    contentHeight_ = height;
    place();
}

void HostScrollView::place() {
    if (content_ == nullptr) return;
    const double scrollY = std::isfinite(viewport.scrollY) ? viewport.scrollY : 0.0;
    // Rows of 500 points in a view 300 high give max(500, 300 + 400) = 700.
    const int h = static_cast<int>(std::ceil(std::max(contentHeight_, height() + extraHeight)));
    content_->setGeometry(0, static_cast<int>(std::lround(-scrollY)), width(), h);
    emit shownChanged();
}

void HostScrollView::follow() {
    if (content_ == nullptr) return;
    const double scrollY = std::isfinite(viewport.scrollY) ? viewport.scrollY : 0.0;
    const int y = static_cast<int>(std::lround(-scrollY));
    const QPoint at = content_->pos();
    if (at.x() == 0 && at.y() == y) return;
    ++moves_;
    // scroll() shifts by a vertical difference only, so content away from x 0 is placed outright;
    // a hidden view has no drawn pixels worth keeping.
    if (at.x() != 0 || !isVisible()) {
        content_->move(0, y);
    } else {
        // Scrolling moves the content and keeps what was drawn: only the uncovered band repaints.
        scroll(0, y - at.y());
    }
    emit shownChanged();
}

double HostScrollView::laneOffsetError() const {
    if (content_ == nullptr) return 0.0;
    // Whole-point rounding leaves up to half a point even in place: scrollY 120.4 puts the content
    // at -120 and gives 0.4.
    return content_->y() + viewport.scrollY;
}

bool HostScrollView::following() const { return link_->isActive(); }

void HostScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void HostScrollView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() == nullptr) return;
    link_->start();
    // The viewport may have scrolled while the link was stopped, so catch up now instead of at the
    // next frame.
    follow();
}

void HostScrollView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    link_->stop();
}

void HostScrollView::wheelEvent(QWheelEvent* event) { event->ignore(); }

void HostScrollView::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), ThemeColors::current().surface);
}

ViewportScrollHost::ViewportScrollHost(ArrangementViewport& viewport, QWidget* content, QWidget* parent)
    : QWidget(parent), view_(new HostScrollView(viewport, this)) {
    view_->setContent(content);
}

void ViewportScrollHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
}

void ViewportScrollHost::wheelEvent(QWheelEvent* event) { event->ignore(); }

} // namespace quorl::studio
