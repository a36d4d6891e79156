#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "studio/ui/controls/panes/PaneTint.h"

namespace quorl::studio {

// One row of a list pane, 30 points high inside 6-point side margins: the symbol in a 22-point
// `well` square tinted by `tint`, the title (12 points medium, `muted` when dimmed, else
// `silver`, shortened by `truncation`), flexible space and, at the right end, the detail or,
// while the pointer is over the row, the trailing content in its place. Selected rows have the
// `raisedHigh` ground and an accent outline, hovered ones the `raised` ground; a dimmed row
// draws at 70 %. The row has no click action: callers add theirs, and its whole rectangle is
// the hit and hover area. It reads as its title, with the detail as its description. The only
// state of its own is `hovering`. Main thread only.
class PaneRow final : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString symbol;
        PaneTint tint = PaneTint::track;
        QString title;
        std::optional<QString> detail;
        bool selected = false;
        bool dimmed = false;
        double indent = 0;
        Qt::TextElideMode truncation = Qt::ElideRight;
    };

    explicit PaneRow(Fields fields, QWidget* parent = nullptr);

    const Fields& fields() const { return fields_; }
    // A rebuild by the caller: the row redraws with the new fields; `hovering` stays.
    void setFields(Fields fields);
    // Shown while hovering, in the detail's place; the row takes it over. None removes it.
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return trailing_; }
    bool hovering() const { return hovering_; }

    static constexpr int rowHeight = 30;
    static constexpr int margin = 6;
    // Where the icon square starts, from the row's left edge (margin included).
    double iconLeft() const { return margin + fields_.indent + 8; }
    // Whether the detail is drawn now.
    bool showsDetail() const;
    // The title as drawn, shortened to its room.
    QString shownTitle() const;
    // The detail as drawn: whole while the title leaves it the room, else shortened at its end;
    // empty while it is not drawn.
    QString shownDetail() const;

    QSize sizeHint() const override { return {240, rowHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void place();
    QRectF box() const;
    double titleRoom() const;
    double detailRoom() const;
    QString titleIn(double room) const;

    Fields fields_;
    QPointer<QWidget> trailing_;
    bool hovering_ = false;
};

} // namespace quorl::studio
