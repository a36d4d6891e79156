/*
 * Lays out the editor's pages: a wrapping flow of titled columns inside a frame that scrolls
 * vertically. The flow hands its members' ideal sizes to the placement functions in mavil and
 * applies the frames it gets back, while the scroll frame asks the page how tall it must be at the
 * viewport's width and sizes it by hand. Columns place their own rows without a layout. Changes
 * travel upwards as LayoutRequest events, so a new spacing or size hint ends in a fresh fit.
 */
#include "studio/ui/devices/mavil/MavilFlow.h"

#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilMath.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace quorl::studio {

MavilFlow::MavilFlow(double rowSpacing, QWidget* parent) : QLayout(parent), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
    // The layout must not force a size on its page, because MavilPageArea::fit sets that size.
    setSizeConstraint(QLayout::SetNoConstraint);
}

MavilFlow::~MavilFlow() {
    // Deleting an item frees the layout's wrapper; the widgets belong to their parent.
    for (QLayoutItem* item : items_) delete item;
}

void MavilFlow::setRowSpacing(double spacing) {
    rowSpacing_ = spacing;
    // Besides dropping cached geometry, invalidate posts a LayoutRequest to the page, which
    // MavilPageArea filters to refit the height.
    invalidate();
}

void MavilFlow::setVerticalPadding(double padding) {
    padding_ = padding;
    invalidate();
}

void MavilFlow::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* MavilFlow::itemAt(int index) const {
    // Qt walks a layout until it gets null, so an index past the end must answer null.
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* MavilFlow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    // The caller owns the item from here on; the destructor no longer sees it.
    return item;
}

std::vector<QSizeF> MavilFlow::ideals() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(items_.size());
    // A hidden member keeps its slot with an invalid size, so positions in this list stay equal to
    // those in items_, which setGeometry relies on.
    for (QLayoutItem* item : items_) sizes.emplace_back(item->isEmpty() ? QSize() : item->sizeHint());
    return sizes;
}

int MavilFlow::heightForWidth(int width) const {
    // Rounded up so a fraction is never cut off: rows of 100.2 with padding 10 give 121.
    return int(std::ceil(mavil::flowSize(ideals(), double(width), rowSpacing_).height() + 2 * padding_));
}

QSize MavilFlow::sizeHint() const {
    const QSizeF s = mavil::flowSize(ideals(), std::nullopt, rowSpacing_);
    return {int(std::ceil(s.width())), int(std::ceil(s.height() + 2 * padding_))};
}

QSize MavilFlow::minimumSize() const {
    // The widest member alone on its row.
    double widest = 0;
    for (const auto& s : ideals()) widest = std::max(widest, s.width());
    // No minimum height is given, since the height depends on the width and comes from
    // heightForWidth.
    return {int(std::ceil(widest)), 0};
}

void MavilFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // The padding is taken off both ends, and a rectangle shorter than that yields height 0
    // instead of a negative one.
    const QRectF bounds(rect.x(), rect.y() + padding_, rect.width(), std::max(0.0, rect.height() - 2 * padding_));
    for (const auto& placed : mavil::flowPlacement(ideals(), bounds, rowSpacing_))
        items_[std::size_t(placed.index)]->setGeometry(placed.frame.toRect());
}

MavilPageArea::MavilPageArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setPalette(MavilLook::palette());
    viewport()->setAutoFillBackground(false);
}

void MavilPageArea::setPage(QWidget* page) {
    // setWidget would delete the old page at once. Taking it out first and deleting it later lets
    // a handler of that page finish when it is the one that switches pages.
    if (QWidget* old = takeWidget()) old->deleteLater();
    setWidget(page);
    page->installEventFilter(this);
    fit();
}

void MavilPageArea::fit() {
    QWidget* page = widget();
    if (page == nullptr) return;
    const int w = viewport()->width();
    int h = page->hasHeightForWidth() ? page->heightForWidth(w) : page->sizeHint().height();
    if (page->layout() != nullptr && page->layout()->hasHeightForWidth()) h = page->layout()->totalHeightForWidth(w);
    // With a viewport of 600 by 300, a page needing 450 becomes 600 by 450 and scrolls, while one
    // needing 200 is stretched to 300.
    page->resize(w, std::max(viewport()->height(), h));
}

void MavilPageArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit();
}

bool MavilPageArea::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed; the page still receives it and lays itself out.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
    return QScrollArea::eventFilter(watched, event);
}

MavilColumn::MavilColumn(MavilContext& context, const QString& title, double width, std::vector<QWidget*> rows,
                         QWidget* parent)
    : QWidget(parent), title(title), context_(context), width_(width), heading_(new MavilTitle(context, title, this)),
      rows_(std::move(rows)) {
    context_.attach(this);
    for (QWidget* row : rows_) row->setParent(this);
}

QSize MavilColumn::sizeHint() const {
    const double z = context_.zoom();
    double content = heading_->sizeHint().width();
    double height = heading_->sizeHint().height() + 4 * z;
    for (QWidget* row : rows_) {
        const QSize s = row->sizeHint();
        content = std::max(content, double(s.width()));
        height += 2 * z + s.height();
    }
    // At zoom 1 with a minimum of 200, a widest row of 190 needs 190 + 28 = 218, so 218 wins.
    const double w = std::max(width_ * z, content + 28 * z);
    return {int(std::ceil(w)), int(std::ceil(height))};
}

void MavilColumn::place() {
    const double z = context_.zoom();
    const double pad = 14 * z;
    const double inner = width() - 2 * pad;
    double y = 0;
    const QSize h = heading_->sizeHint();
    heading_->setGeometry(QRectF(pad, y, inner, h.height()).toRect());
    // These gaps must add up to the ones in sizeHint, or the last row would run past the column's
    // end.
    y += h.height() + 4 * z + 2 * z;
    for (QWidget* row : rows_) {
        const QSize s = row->sizeHint();
        row->setGeometry(QRectF(pad, y, inner, s.height()).toRect());
        y += s.height() + 2 * z;
    }
}

void MavilColumn::resizeEvent(QResizeEvent*) { place(); }

bool MavilColumn::event(QEvent* event) {
    // There is no QLayout here, so a row that changes its size hint is placed again through this
    // event.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

void MavilColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), MavilLook::hairline());
}

QWidget* columnStack(MavilContext& context, std::vector<QWidget*> columns, QWidget* parent) {
    auto* page = new QWidget(parent);
    const double z = context.zoom();
    auto* flow = new MavilFlow(12 * z, page);
    flow->setVerticalPadding(10 * z);
    for (QWidget* column : columns) flow->addWidget(column);
    QPointer<MavilFlow> guarded(flow);
    // The page is the connection's context, so the link ends with it; the guard covers a flow
    // deleted before its page.
    QObject::connect(&context, &MavilContext::zoomChanged, page, [guarded](double zoom) {
        if (!guarded) return;
        guarded->setRowSpacing(12 * zoom);
        guarded->setVerticalPadding(10 * zoom);
    });
    return page;
}

} // namespace quorl::studio
