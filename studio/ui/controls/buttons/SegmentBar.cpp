/*
 * Builds a row of child buttons from the bar's items and draws each according to the value read
 * through the binding. A click runs the segment's action, which writes that value and then has the
 * bar ask the binding again for every segment. Measurements go up and rectangles come down: each
 * segment reports the width its content needs, the bar sums these into its size, then hands each
 * segment an exact fractional shape. Because a chosen title is set in a heavier weight, a change
 * of choice can change widths, so the look is updated before the layout.
 */
#include "studio/ui/controls/buttons/SegmentBar.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

// In points. The sums in naturalWidth and place both use the inset and the gap, so a bar at its
// natural width has exactly the room its segments ask for.
constexpr double inset = 1.5;
constexpr double gap = 1.0;
constexpr double padding = 7.0;

class BarAccessible final : public QAccessibleWidget {
public:
    explicit BarAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<SegmentBar*>(widget())->name;
        return QAccessibleWidget::text(t);
    }
};

// The segment is not checkable, so its chosen look is reported as the selected state. The
// description is emptied because Qt's default falls back to the tooltip, which would have the
// explanation read out as well.
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    SegmentBarSegment* segment() const { return static_cast<SegmentBarSegment*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return segment()->item.title.value_or(QString());
        if (t == QAccessible::Description) return {};
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = segment()->chosen;
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        // Goes through click(), so a press from a screen reader takes the same clicked path as the
        // mouse and does nothing on a disabled segment.
        if (name == pressAction())
            segment()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

void registerSegmentInterfaces() {
    // The initialiser of a function-local static runs on the first call only, so the factories are
    // registered once however many bars and segments are built.
    static const bool done = [] {
        registerAccessible(SegmentBar::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new BarAccessible(static_cast<QWidget*>(o)); });
        registerAccessible(SegmentBarSegment::staticMetaObject.className(), [](QObject* o) -> QAccessibleInterface* {
            return new SegmentAccessible(static_cast<QWidget*>(o));
        });
        return true;
    }();
    (void)done;
}

QColor hairlineStrong() { return toQColor(Theme::hairlineStrong()); }

} // namespace

// ------------------------------------------------------------------------------------- bar

SegmentBar::SegmentBar(QString name, Binding selection, std::vector<Item> items, double height, bool fills,
                       std::optional<QString> about, QWidget* parent)
    : QWidget(parent), name(std::move(name)), selection(std::move(selection)), items(std::move(items)),
      height(height), fills(fills), about(std::move(about)) {
    registerSegmentInterfaces();
    // The constructor parameter of the same name has been moved from by now, hence the explicit
    // member.
    segments_.reserve(this->items.size());
    for (std::size_t i = 0; i < this->items.size(); ++i) {
        const Item& item = this->items[i];
        // A segment writes its own value, then the bar reads the binding back. The bar may go
        // in the caller's setter, so it is reached only while it is still there.
        auto action = [bar = QPointer<SegmentBar>(this), value = item.value] {
            if (!bar) return;
            if (bar->selection.set) bar->selection.set(value);
            if (bar) bar->rebuild();
        };
        // Each segment is a child of the bar, which deletes it through Qt's ownership; the vector
        // only points to it and keeps the order of the items.
        segments_.push_back(
            new Segment(item, chosen(item.value), height, fills, this->about, std::move(action), this));
    }
    if (fills) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitSize();
}

// Pins the height alone when the bar fills its row, leaving the width to the layout, and pins both
// otherwise.
void SegmentBar::fitSize() {
    if (fills)
        setFixedHeight(sizeHint().height());
    else
        setFixedSize(sizeHint());
    // Setting an unchanged size brings no resize event, yet the widths inside may have shifted
    // between segments, so they are placed here in any case.
    place();
}

// Without a getter nothing is chosen. A custom comparison receives the segment's value first and
// the bound value second.
bool SegmentBar::chosen(const QVariant& value) const {
    if (!selection.get) return false;
    const QVariant current = selection.get();
    return selection.equal ? selection.equal(value, current) : value == current;
}

void SegmentBar::rebuild() {
    for (Segment* segment : segments_) segment->setChosen(chosen(segment->item.value));
    // A chosen title is semibold and so a little wider.
    fitSize();
}

// Two segments with contents 20 and 30 wide need 2 * 1.5 + (20 + 14) + (30 + 14) + 1 = 82 points.
double SegmentBar::naturalWidth() const {
    double width = 2 * inset;
    for (const Segment* segment : segments_) width += segment->naturalWidth();
    if (!segments_.empty()) width += gap * double(segments_.size() - 1);
    return width;
}

QSize SegmentBar::sizeHint() const {
    // An empty bar is its insets alone.
    const double h = segments_.empty() ? 2 * inset : height;
    // Rounds up, so a fractional width such as 81.2 gets 82 points and the last segment is not
    // cut.
    return QSize(int(std::ceil(naturalWidth())), int(std::ceil(h)));
}

void SegmentBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Lays the segments out from left to right. Without `fills` the natural widths are final; with it
// they are only the starting point for sharing out the row.
void SegmentBar::place() {
    if (segments_.empty()) return;
    const std::size_t n = segments_.size();
    std::vector<double> widths(n);
    for (std::size_t i = 0; i < n; ++i) widths[i] = segments_[i]->naturalWidth();
    if (fills) {
        // Equal shares of the row; a segment whose content needs more keeps its own width and
        // the others share what is left.
        double row = std::max(0.0, double(width()) - 2 * inset - gap * double(n - 1));
        std::vector<bool> fixed(n, false);
        // With 200 points for contents needing 100, 40 and 40, the first pass offers 66.7 each and
        // fixes the first segment at 100; the second offers 50 to the other two, which fits. Each
        // pass that does not settle fixes at least one more segment, so the loop ends.
        for (bool settled = false; !settled;) {
            settled = true;
            std::size_t open = 0;
            double left = row;
            for (std::size_t i = 0; i < n; ++i) {
                if (fixed[i]) left -= widths[i];
                else ++open;
            }
            // All are fixed when the contents together need more than the row. They keep their
            // natural widths and run past the right edge, and the division below is avoided.
            if (open == 0) break;
            const double share = left / double(open);
            for (std::size_t i = 0; i < n; ++i) {
                if (fixed[i]) continue;
                if (segments_[i]->naturalWidth() > share) {
                    fixed[i] = true;
                    widths[i] = segments_[i]->naturalWidth();
                    settled = false;
                }
            }
            if (settled)
                for (std::size_t i = 0; i < n; ++i)
                    if (!fixed[i]) widths[i] = share;
        }
    }
    const double segmentHeight = std::max(0.0, height - 2 * inset);
    // The bar's own `height` field hides the QWidget function, so the widget's height needs the
    // qualified call. The two differ when the field is fractional: 21.5 gives a 22-point widget,
    // and the segments are centred in it.
    const double top = (double(QWidget::height()) - segmentHeight) / 2;
    double x = inset;
    for (std::size_t i = 0; i < n; ++i) {
        segments_[i]->setShape(QRectF(x, top, widths[i], segmentHeight));
        x += widths[i] + gap;
    }
}

void SegmentBar::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(frame, paletteColor(palette.well));
    QPen pen(hairlineStrong(), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(frame, pen);
}

// ---------------------------------------------------------------------------------- segment

SegmentBarSegment::SegmentBarSegment(SegmentBarItem item, bool chosen, double height, bool fills,
                                     std::optional<QString> about, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), item(std::move(item)), chosen(chosen), height(height), fills(fills),
      about(std::move(about)), action(std::move(action)) {
    registerSegmentInterfaces();
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Mouse, Space and the accessible press all arrive here. The test matters because calling an
    // empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->action) this->action();
    });
    // Taken once, which is enough because the item and the bar's text are const.
    Explained::attach(this, explained(explanation()));
}

// Only the presence of a text is tested, so an `about` that is set but empty still wins over the
// later choices.
QString SegmentBarSegment::explanation() const {
    if (item.about) return *item.about;
    if (about) return *about;
    return item.title.value_or(QString());
}

// Used for both measuring and painting, so the two agree. The content is half the segment's height
// in points: 22 gives 11. With neither symbol nor title the width stays 0 and the segment is just
// its padding, 14 points.
SegmentBarSegment::Label SegmentBarSegment::label() const {
    Label label;
    label.points = height * 0.5;
    if (item.symbol) {
        label.kind = Label::Kind::symbol;
        label.content = *item.symbol;
        label.font = controlFont(label.points, QFont::Medium);
        label.width = SymbolImages::side(label.points);
    } else if (item.title) {
        label.kind = Label::Kind::title;
        label.content = *item.title;
        label.font = controlFont(label.points, chosen ? QFont::DemiBold : QFont::Medium);
        label.width = QFontMetricsF(label.font).horizontalAdvance(label.content);
    }
    return label;
}

double SegmentBarSegment::naturalWidth() const { return label().width + 2 * padding; }

// Changes the look only. The new weight may alter the natural width, so the caller has to lay the
// bar out again, as rebuild does.
void SegmentBarSegment::setChosen(bool value) {
    if (chosen == value) return;
    chosen = value;
    update();
}

void SegmentBarSegment::setShape(const QRectF& shape) {
    shape_ = shape;
    // A shape from 1.5 to 35.8 gets a widget from 1 to 36. The next shape starts at 36.8 and its
    // widget at 36, so the 1-point gap keeps the rounded widgets from overlapping.
    setGeometry(shape.toAlignedRect());
    // The fractional shape can move while the rounded geometry stays the same, and then nothing
    // else would cause a repaint.
    update();
}

void SegmentBarSegment::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering = true;
    update();
}

void SegmentBarSegment::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering = false;
    update();
}

void SegmentBarSegment::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    const auto reason = event->reason();
    // Only focus reached by keyboard gets the ring; a click, or the window becoming active again,
    // gives focus without it.
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    update();
}

void SegmentBarSegment::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    update();
}

void SegmentBarSegment::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The exact shape inside this widget, which covers it rounded out to whole points.
    const QRectF box(shape_.topLeft() - QPointF(geometry().topLeft()), shape_.size());
    QPainterPath outline;
    outline.addRoundedRect(box, 3, 3);
    if (chosen) {
        painter.fillPath(outline, paletteColor(palette.raisedHigh));
        QPen pen(hairlineStrong(), 0.5);
        painter.strokePath(outline, pen);
    }
    // Stroked after the chosen outline, so the accent lies on top of the hairline.
    if (keyboardFocus_ && hasFocus()) painter.strokePath(outline, QPen(paletteColor(palette.accent), 1));

    const QColor foreground = paletteColor(chosen || hovering ? palette.silver : palette.muted);
    const Label l = label();
    switch (l.kind) {
    case Label::Kind::symbol:
        SymbolImages::draw(painter, box.center(), l.content, l.points, foreground);
        break;
    case Label::Kind::title:
        painter.setFont(l.font);
        painter.setPen(foreground);
        painter.drawText(box.adjusted(padding, 0, -padding, 0), Qt::AlignCenter | Qt::TextSingleLine, l.content);
        break;
    case Label::Kind::nothing:
        break;
    }
}

} // namespace quorl::studio
