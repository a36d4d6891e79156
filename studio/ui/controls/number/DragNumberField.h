#pragma once

#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/ui/controls/number/NumberEntry.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quorl::studio {

// A small number changed by dragging up and down on it, or by typing after a double-click.
// It shows the caller's `value`, previews while a drag changes the value and hands one final
// value to `commit` per gesture; the caller passes the new `value` after each commit.
class DragNumberField final : public QWidget {
    Q_OBJECT
public:
    using Format = std::function<std::string(double)>;
    using Action = std::function<void(double)>;

    DragNumberField(double value, NumberRange range, double step, Format format, double width, Action preview,
                    Action commit, QWidget* parent = nullptr);
    ~DragNumberField() override;

    double value() const { return value_; }
    void setValue(double value);
    NumberRange range() const { return range_; }
    double step() const { return step_; }
    void setPreview(Action preview) { preview_ = std::move(preview); }
    void setCommit(Action commit) { commit_ = std::move(commit); }
    std::optional<double> dragValue() const { return drag_.dragValue; }
    bool editing() const { return editing_; }
    QString text() const;
    bool focused() const;
    // The text shown when not typing.
    QString shownText() const;

    // Ends typing and commits the typed number, clamped; nothing when not typing or when the
    // text is not a finite number. Return and the loss of focus call this.
    void finishEditing();
    // Ends typing without a commit (Escape).
    void cancelEditing();
    // Starts typing in a focused field holding the formatted value (what a double-click does).
    void beginEditing();

    DragSurface::SurfaceView* surface() const { return surface_; }
    QWidget* editor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Editor;
    void dragged(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers);
    void closeEditor();

    double value_;
    NumberRange range_;
    double step_;
    Format format_;
    Action preview_, commit_;
    NumberDrag drag_;
    double travel_ = 0; // the vertical travel of the drag's last move
    bool editing_ = false;
    DragSurface::SurfaceView* surface_;
    Editor* editor_ = nullptr;
};

} // namespace quorl::studio
