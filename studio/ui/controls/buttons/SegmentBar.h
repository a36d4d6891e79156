#pragma once

#include <QAbstractButton>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quorl::studio {

class SegmentBarSegment;

// One choice of a segment bar: the value a click writes, and what the segment shows and says.
struct SegmentBarItem {
    QVariant value;
    std::optional<QString> title;  // shown when there is no symbol; always the accessible name
    std::optional<QString> symbol; // a symbol image name, shown in place of the title
    std::optional<QString> about;  // the segment's explanation
};

// A compact row of mutually exclusive choices bound to one value the caller owns. The bar keeps
// no choice of its own: every segment whose value equals the bound value is drawn as chosen, and
// a click writes the segment's value through the binding (also when it is already chosen) and
// then reads the binding again. Values travel as QVariant; `bindSegmentBar` gives a caller its own
// type. With `fills` off the bar is exactly as wide as its segments, the 1-point gaps and its
// 1.5-point insets; with it on, it takes the width it is given. Colours come from the theme at
// every paint. Main thread only.
class SegmentBar final : public QWidget {
    Q_OBJECT
public:
    using Item = SegmentBarItem;
    using Segment = SegmentBarSegment;

    // The two-way binding to the chosen value, and how two values compare.
    struct Binding {
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
        std::function<bool(const QVariant&, const QVariant&)> equal; // empty: QVariant's ==
    };

    SegmentBar(QString name, Binding selection, std::vector<Item> items, double height, bool fills,
               std::optional<QString> about, QWidget* parent = nullptr);

    const QString name; // what is being chosen; the accessible name of the bar
    Binding selection;
    const std::vector<Item> items;
    const double height;
    const bool fills;
    const std::optional<QString> about;

    // Reads the binding again and redraws the chosen look; for a value changed elsewhere.
    void rebuild();
    const std::vector<Segment*>& segments() const { return segments_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool chosen(const QVariant& value) const;
    void place();
    void fitSize();
    double naturalWidth() const;

    std::vector<Segment*> segments_;
};

// One segment: a push button without chrome that never toggles (a click writes its value, the
// binding decides the look). It takes focus and Space as any push button does, shows its
// explanation as tooltip and in the info strip while the pointer is over it, and lights its
// content while hovered.
class SegmentBarSegment final : public QAbstractButton {
    Q_OBJECT
public:
    SegmentBarSegment(SegmentBarItem item, bool chosen, double height, bool fills, std::optional<QString> about,
                      std::function<void()> action, QWidget* parent = nullptr);

    const SegmentBarItem item;
    bool chosen;
    const double height;
    const bool fills;
    const std::optional<QString> about;
    const std::function<void()> action;
    bool hovering = false;

    // What the segment shows: a symbol at `points`, a title in `font`, or nothing.
    struct Label {
        enum class Kind { nothing, symbol, title };
        Kind kind = Kind::nothing;
        QString content; // the symbol name or the title
        QFont font;
        double points = 0;
        double width = 0; // of the content, without padding
    };
    Label label() const;
    // The item's about, else the bar's, else the item's title, else empty.
    QString explanation() const;
    // The width the segment asks for: its content and 7 points either side.
    double naturalWidth() const;

    void setChosen(bool chosen);
    // The segment's exact rectangle in the bar; the widget covers it rounded outwards to whole
    // points, and draws and takes clicks there.
    QRectF shape() const { return shape_; }
    void setShape(const QRectF& shape);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF shape_;
    bool keyboardFocus_ = false;
};

// A binding over the caller's own value type: values are carried as QVariant of T and compared
// with T's ==.
template <typename T>
SegmentBar::Binding bindSegmentBar(std::function<T()> get, std::function<void(const T&)> set) {
    return {[get = std::move(get)] { return QVariant::fromValue(get()); },
            [set = std::move(set)](const QVariant& value) {
                if (value.canConvert<T>()) set(value.value<T>());
            },
            [](const QVariant& a, const QVariant& b) {
                return a.metaType() == b.metaType() && a.metaType() == QMetaType::fromType<T>() &&
                       a.value<T>() == b.value<T>();
            }};
}

// An item over the caller's own value type.
template <typename T>
SegmentBarItem segmentItem(T value, std::optional<QString> title, std::optional<QString> symbol = std::nullopt,
                           std::optional<QString> about = std::nullopt) {
    return {QVariant::fromValue(std::move(value)), std::move(title), std::move(symbol), std::move(about)};
}

} // namespace quorl::studio
