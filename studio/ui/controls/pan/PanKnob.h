#pragma once

#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/model/values/PanLaw.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quorl::studio {

class Explained;

// The small rotary control of a track's stereo position, always 30 × 30 points. It owns no pan:
// the caller passes `value` and two actions, `preview` for each step of a drag (and a reset)
// and `commit` once per gesture; every value handed out lies within −1…+1.
class PanKnob final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(double pan)>;

    PanKnob(double value, Action preview, Action commit, QWidget* parent = nullptr);

    static std::string label(double pan) { return panLabel(pan); }

    double value() const { return value_; }
    void setValue(double pan);
    void setPreview(Action preview) { preview_ = std::move(preview); }
    void setCommit(Action commit) { commit_ = std::move(commit); }
    std::optional<double> dragValue() const { return gesture_.dragValue; }
    double startValue() const { return gesture_.startValue; }
    double shownValue() const { return gesture_.dragValue.value_or(value_); }

    // One tenth towards R (or L), clamped, committed without a preview (assistive technology).
    void adjust(double steps);
    // The explanation shown in the info strip and as the tooltip; it follows the shown pan.
    QString explanation() const;

    DragSurface::SurfaceView* surface() const { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drag(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers);
    void shownChanged(double before);

    double value_;
    Action preview_, commit_;
    PanGesture gesture_;
    DragSurface::SurfaceView* surface_;
    Explained* explained_ = nullptr;
};

} // namespace quorl::studio
