/*
 * Computes where an editor's controls go, as a single line of cells, as a wrapping row, or inside
 * a padded titled panel. Both layouts work the same way: they drop hidden items, take the size
 * hints of the rest, scale the point spacings to pixels, and hand plain numbers to static
 * functions that touch no widget. Hidden items stay in the stored list, so index-based access
 * still counts them although measuring and placing do not. The hints and the final placement go
 * through the same filtering and line breaking, which keeps the size asked for in step with the
 * size used.
 */
#include "studio/ui/devices/kit/StockLayouts.h"

#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quorl::studio {

namespace stocklayouts {

// The ideal sizes of the items that take part: hidden widgets take no place.
std::vector<QLayoutItem*> shown(const std::vector<QLayoutItem*>& items) {
    std::vector<QLayoutItem*> out;
    out.reserve(items.size());
    // Order is kept, but once something is hidden position i here is no longer index i of the
    // layout, so sizes must be matched to this filtered list and not to the stored one.
    for (QLayoutItem* item : items)
        if (!item->isEmpty()) out.push_back(item);
    return out;
}

// Only spacings are multiplied by this; size hints are used as they come, in widget pixels.
double scaleOf(const QLayout& layout) { return EditorMetrics::of(layout.parentWidget()).scale; }

} // namespace stocklayouts

using namespace stocklayouts;

// ---------------------------------------------------------------- cells

StockCellsLayout::Placement StockCellsLayout::place(const std::vector<double>& widths, double width,
                                                    double minimumSpacing, double maximumSpacing) {
    Placement out;
    const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    const std::size_t n = widths.size();
    // Four cells of 76 total 304. At width 400 the even gap would be 32, is held to 26, and the
    // line of 382 starts at 9. At 340 the gap is 12 and the start 0. At 300 the gap stays at 4 and
    // the line overruns by 16. A lone cell has no gap and is just centred. The minimum must not
    // exceed the maximum, as std::clamp requires.
    if (n >= 2) out.gap = std::clamp((width - total) / double(n - 1), minimumSpacing, maximumSpacing);
    const double used = total + out.gap * double(n > 0 ? n - 1 : 0);
    double x = std::max(0.0, (width - used) / 2);
    out.x.reserve(n);
    for (const double w : widths) {
        out.x.push_back(x);
        x += w + out.gap;
    }
    return out;
}

StockCellsLayout::StockCellsLayout(QWidget* parent, double minimumSpacing, double maximumSpacing)
    : QLayout(parent), minimumSpacing_(minimumSpacing), maximumSpacing_(maximumSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

StockCellsLayout::~StockCellsLayout() {
    // The layout owns its items, but deleting an item that wraps a widget leaves the widget to its
    // parent.
    for (QLayoutItem* item : items_) delete item;
}

void StockCellsLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* StockCellsLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* StockCellsLayout::takeAt(int index) {
    // Null for a bad index is how Qt's removal loops learn they are done; otherwise ownership of
    // the item passes to the caller.
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize StockCellsLayout::sizeHint() const {
    const auto items = shown(items_);
    int width = 0, height = 0;
    for (QLayoutItem* item : items) {
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    // The ideal width counts the smallest gaps only. The empty case is tested because the unsigned
    // size less one would wrap around.
    const double gaps = minimumSpacing_ * scaleOf(*this) * double(items.empty() ? 0 : items.size() - 1);
    return {width + int(std::ceil(gaps)), height};
}

// Zero width lets a parent squeeze the line below its content; the cells then overrun instead of
// forcing the editor wider.
QSize StockCellsLayout::minimumSize() const { return {0, sizeHint().height()}; }

void StockCellsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto items = shown(items_);
    std::vector<double> widths;
    widths.reserve(items.size());
    for (QLayoutItem* item : items) widths.push_back(item->sizeHint().width());
    const double s = scaleOf(*this);
    const auto placed = place(widths, rect.width(), minimumSpacing_ * s, maximumSpacing_ * s);
    // Each edge is rounded from its own exact position, so rounding errors do not add up along the
    // line.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i]->setGeometry(QRect(QPoint(rect.left() + int(std::lround(placed.x[i])), rect.top()), items[i]->sizeHint()));
}

// ---------------------------------------------------------------- row

std::vector<StockLine> StockRowLayout::pack(const std::vector<double>& widths, double width, double spacing) {
    // Lines come out in order, without gaps, each holding at least one child; no children give no
    // lines.
    std::vector<StockLine> out;
    if (widths.empty()) return out;
    StockLine line{0, 0};
    double running = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double next = running == 0 ? widths[i] : running + spacing + widths[i];
        // The second test keeps a child wider than the line on a line of its own instead of
        // closing an empty one. With widths 100, 100, 100, spacing 8 and width 210, two children
        // need 208 and stay, the third would need 316, so the lines are [0, 2) and [2, 3).
        if (next > width + 0.5 && i > line.start) {
            line.end = i;
            out.push_back(line);
            line = {i, i};
            running = widths[i];
        } else {
            running = next;
        }
    }
    line.end = widths.size();
    out.push_back(line);
    return out;
}

std::vector<StockLine> StockRowLayout::lines(const std::vector<double>& widths, double width, double spacing) {
    auto greedy = pack(widths, width, spacing);
    if (greedy.size() <= 1) return greedy;
    // Five children of 100 with spacing 10 in 430 break greedily into 4 and 1. The search then
    // runs between 107.5 and 430 and settles near 320, where the same two lines hold 3 and 2.
    const double widest = *std::max_element(widths.begin(), widths.end());
    double lower = std::max(widest, width / double(greedy.size()) / 2), upper = width;
    // The upper bound starts at a width known to need no more lines than greedy breaking and moves
    // only to widths that pass the same test. That is why the result is packed at the upper bound
    // and not at the last middle. A fixed 24 halvings leave a negligible interval and always end.
    for (int round = 0; round < 24; ++round) {
        const double middle = (lower + upper) / 2;
        if (pack(widths, middle, spacing).size() <= greedy.size())
            upper = middle;
        else
            lower = middle;
    }
    return pack(widths, upper, spacing);
}

std::vector<QRectF> StockRowLayout::placeRow(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing) {
    std::vector<double> widths;
    widths.reserve(sizes.size());
    for (const QSizeF& size : sizes) widths.push_back(size.width());
    std::vector<QRectF> out(sizes.size());
    double y = bounds.top();
    for (const StockLine& line : lines(widths, bounds.width(), spacing)) {
        const std::size_t k = line.end - line.start;
        double sum = 0, high = 0;
        for (std::size_t i = line.start; i < line.end; ++i) {
            sum += widths[i];
            high = std::max(high, sizes[i].height());
        }
        // Gaps are taken off before sharing out the width: three children of 100 in 430 with
        // spacing 10 get (430 - 20) / 300, about 1.37 times their width. Children that are all
        // zero wide use a factor of 1, avoiding a division by zero.
        const double stretch = sum > 0 ? std::max((bounds.width() - spacing * double(k - 1)) / sum, 1.0) : 1.0;
        double x = bounds.left();
        for (std::size_t i = line.start; i < line.end; ++i) {
            // Trimming at the right edge absorbs the half point by which packing lets a line
            // overrun, and never yields a negative width.
            const double wide = std::max(0.0, std::min(stretch * widths[i], bounds.right() - x));
            out[i] = QRectF(x, y, wide, high);
            x += wide + spacing;
        }
        y += high + spacing;
    }
    return out;
}

double StockRowLayout::heightOf(const std::vector<QSizeF>& sizes, double width, double spacing) {
    std::vector<double> widths;
    widths.reserve(sizes.size());
    for (const QSizeF& size : sizes) widths.push_back(size.width());
    // The same breaking as in `placeRow`, so the height reported for a width is the height the
    // lines take there.
    const auto broken = lines(widths, width, spacing);
    double height = 0;
    for (const StockLine& line : broken) {
        double high = 0;
        for (std::size_t i = line.start; i < line.end; ++i) high = std::max(high, sizes[i].height());
        height += high;
    }
    return height + spacing * double(broken.empty() ? 0 : broken.size() - 1);
}

StockRowLayout::StockRowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

StockRowLayout::~StockRowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void StockRowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* StockRowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* StockRowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

double StockRowLayout::scaledSpacing() const { return spacing_ * scaleOf(*this); }

std::vector<QSizeF> StockRowLayout::sizes() const {
    std::vector<QSizeF> out;
    for (QLayoutItem* item : shown(items_)) out.emplace_back(item->sizeHint());
    return out;
}

QSize StockRowLayout::sizeHint() const {
    const auto all = sizes();
    double width = 0;
    for (const QSizeF& size : all) width += size.width();
    width += scaledSpacing() * double(all.empty() ? 0 : all.size() - 1);
    // At this width everything fits on one line, so the height is that of the tallest item.
    return {int(std::ceil(width)), int(std::ceil(heightOf(all, width, scaledSpacing())))};
}

QSize StockRowLayout::minimumSize() const {
    double widest = 0;
    for (const QSizeF& size : sizes()) widest = std::max(widest, size.width());
    // The row can wrap down to its widest item. The height depends on the width, so it is left to
    // `heightForWidth`.
    return {int(std::ceil(widest)), 0};
}

int StockRowLayout::heightForWidth(int width) const {
    return int(std::ceil(heightOf(sizes(), width, scaledSpacing())));
}

void StockRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto items = shown(items_);
    std::vector<QSizeF> all;
    all.reserve(items.size());
    for (QLayoutItem* item : items) all.emplace_back(item->sizeHint());
    const auto placed = placeRow(all, QRectF(rect), scaledSpacing());
    // Rounds outward to whole pixels, so no child gets less than its computed rectangle.
    for (std::size_t i = 0; i < items.size(); ++i) items[i]->setGeometry(placed[i].toAlignedRect());
}

// ---------------------------------------------------------------- section

StockSection::StockSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), eyebrow_(new Eyebrow(title)), content_(content) {
    auto* layout = new QVBoxLayout(this);
    // Adding the eyebrow, created without a parent, makes it a child of the panel, which then
    // deletes it.
    layout->addWidget(eyebrow_, 0, Qt::AlignLeft);
    if (content_ != nullptr) layout->addWidget(content_);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Must come last: it uses the layout and the eyebrow set up above.
    rescale();
}

void StockSection::rescale() {
    const auto m = EditorMetrics::of(this);
    layout()->setContentsMargins(m.pixels(10), m.pixels(10), m.pixels(10), m.pixels(10));
    layout()->setSpacing(m.pixels(8));
    // Starts from the unscaled font each time; scaling the eyebrow's current font would compound,
    // 1.5 applied twice giving 2.25.
    QFont font = Eyebrow::font();
    // QFont reports a pixel size of -1 when its size was set in points, so whichever unit is in
    // use gets scaled.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * m.scale))));
    else
        font.setPointSizeF(font.pointSizeF() * m.scale);
    font.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * m.scale);
    eyebrow_->setFont(font);
}

bool StockSection::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        rescale();
        return true;
    }
    return QWidget::event(event);
}

void StockSection::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    QPainterPath shape;
    // The painter is scaled, so the size is divided back into points. The half-point inset keeps
    // the 1-point border inside the widget: 200 pixels at scale 2 are 100 points, outlined from
    // 0.5 to 99.5.
    shape.addRoundedRect(QRectF(0.5, 0.5, width() / s - 1, height() / s - 1), 5, 5);
    painter.fillPath(shape, colors.surface);
    painter.setPen(QPen(colors.hairline, 1));
    painter.drawPath(shape);
}

} // namespace quorl::studio
