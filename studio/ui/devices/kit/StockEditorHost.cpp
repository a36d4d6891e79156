#include "studio/ui/devices/kit/StockEditorHost.h"

#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

// ---------------------------------------------------------------- fill or grow

FillOrGrowLayout::FillOrGrowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

FillOrGrowLayout::~FillOrGrowLayout() { delete item_; }

void FillOrGrowLayout::setAvailable(QSizeF available) {
    if (available == available_) return;
    available_ = available;
    invalidate();
}

void FillOrGrowLayout::addItem(QLayoutItem* item) {
    delete item_;
    item_ = item;
}

QLayoutItem* FillOrGrowLayout::takeAt(int index) {
    if (index != 0 || item_ == nullptr) return nullptr;
    return std::exchange(item_, nullptr);
}

int FillOrGrowLayout::contentHeight(int width) const {
    if (item_ == nullptr) return 0;
    if (item_->hasHeightForWidth()) return item_->heightForWidth(width);
    // Asked with a proposed height of 0: the least the content can do with.
    return std::max(item_->minimumSize().height(), item_->sizeHint().height());
}

int FillOrGrowLayout::heightForWidth(int width) const {
    const int available = int(std::ceil(available_.height() - 1e-9));
    return std::max(available, contentHeight(width));
}

QSize FillOrGrowLayout::sizeHint() const {
    const int width = int(std::ceil(available_.width()));
    return {width, heightForWidth(width)};
}

void FillOrGrowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (item_ != nullptr) item_->setGeometry(rect);
}

// ---------------------------------------------------------------- host

StockEditorHost::Fit StockEditorHost::refit(Fit fit, double height, bool scales) {
    if (!scales || !(fit.natural > 0) || !(height > 0)) return fit;
    const double s = fit.scale, n = fit.natural;
    double target = s;
    if (n * s > height + 1) {
        if (s > 0.75) fit.ceiling = std::min(fit.ceiling, s);
        target = std::max(height / n, 0.75);
    } else {
        if (s >= 1) return fit;
        const double grown = s * 1.06;
        target = fit.ceiling < 1 ? std::min({fit.ceiling - 0.005, grown, 1.0}) : std::min(grown, 1.0);
        if (!(target > s)) return fit;
    }
    if (std::abs(target - s) > 0.003 || (target == 1.0 && s != 1.0)) fit.scale = target;
    return fit;
}

double StockEditorHost::gapFor(double height, double natural, double scale) {
    if (!(natural > 0) || !(height - natural * scale > 1)) return 0;
    return std::round((height - natural * scale) * 0.5 / scale);
}

StockEditorHost::StockEditorHost(QWidget* editor, bool fitsItself, bool scales, double maximumHeight, QWidget* parent)
    : QWidget(parent), editor_(editor), fitsItself_(fitsItself), scales_(scales), maximumHeight_(maximumHeight) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (fitsItself_) {
        editor_->setParent(this);
        return;
    }
    // In a pane it takes the pane's height and scrolls its editor itself.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The host sizes the content itself: it is as wide as the host and as tall as it needs.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    fill_ = new QWidget;
    fillLayout_ = new FillOrGrowLayout(fill_);
    fillLayout_->addWidget(editor_);
    scroll_->setWidget(fill_);
    editor_->setProperty(gapProperty, 0.0);
}

QSize StockEditorHost::sizeHint() const { return editor_->sizeHint(); }

bool StockEditorHost::scrolls() const {
    return scroll_ != nullptr && scroll_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

double StockEditorHost::headerGapOf(const QWidget* widget) {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        const QVariant gap = at->property(gapProperty);
        if (gap.isValid()) return gap.toDouble();
    }
    return 0;
}

void StockEditorHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fitsItself_) {
        editor_->setGeometry(rect());
        return;
    }
    // A new size forgets which scale overflowed.
    fit_.ceiling = 1;
    settle();
}

double StockEditorHost::measure() {
    // The editor's height in unscaled points at the width it gets, with the gap, less the gap.
    const double s = fit_.scale, H = height();
    fillLayout_->setAvailable(QSizeF(width() / s, gap_ + std::min(maximumHeight_, H) / s) * s);
    const double content = fillLayout_->contentHeight(width()) / s;
    const double available = gap_ + std::min(maximumHeight_, H) / s;
    return std::max(available, content) - gap_;
}

void StockEditorHost::settle() {
    if (settling_) return;
    settling_ = true;
    // Each pass measures at the current scale; the scale settles by steps, so this ends well
    // before the bound (about 30 passes at worst, when growth steps under an overflowing ceiling).
    for (int pass = 0; pass < 100; ++pass) {
        EditorMetrics::apply(*editor_, fit_.scale);
        publishGap();
        const double natural = measure();
        const double gap = gapFor(height(), natural, fit_.scale);
        Fit next = fit_;
        next.natural = natural;
        next = refit(next, height(), scales_);
        const bool stable = next == fit_ && gap == gap_;
        fit_ = next;
        gap_ = gap;
        if (stable) break;
    }
    settling_ = false;
    layOut();
}

void StockEditorHost::publishGap() {
    if (editor_->property(gapProperty).toDouble() == gap_) return;
    editor_->setProperty(gapProperty, gap_);
    // Headers leave the gap below themselves: they measure again.
    for (QWidget* reader : editor_->findChildren<QWidget*>())
        if (reader->property("readsHeaderGap").toBool()) reader->updateGeometry();
    if (editor_->property("readsHeaderGap").toBool()) editor_->updateGeometry();
    if (editor_->layout() != nullptr) editor_->layout()->invalidate();
}

void StockEditorHost::layOut() {
    const double s = fit_.scale, H = height();
    publishGap();
    scroll_->setGeometry(rect());
    const bool scrolls = H + 1 < fit_.natural * s;
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The width the viewport will have beside the bar: read from the scroll view itself, it is
    // stale until the view has been laid out, which a hidden view has not.
    const int width = std::max(0, this->width() - (scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0));
    fillLayout_->setAvailable(QSizeF(width / s, gap_ + std::min(maximumHeight_, H) / s) * s);
    fill_->resize(width, fillLayout_->heightForWidth(width));
    if (!scrolls) scroll_->verticalScrollBar()->setValue(0);
}

void StockEditorHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColorsFor(*this).graphite);
}

} // namespace quorl::studio
