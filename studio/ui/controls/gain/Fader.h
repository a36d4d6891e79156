#pragma once

#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/model/values/FaderLaw.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainter;

#include <functional>
#include <optional>

namespace quorl::studio {

// The vertical gain fader on the one fader law. It owns no gain: the caller passes `value`
// and two actions, `preview` for each step of a drag (and a reset) and `commit` once per
// gesture, and sets `value` again from its model, so a refused commit snaps back. It takes the
// size its container gives it.
class Fader final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(double db)>;

    Fader(double value, QColor tint, Action preview, Action commit, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double db);
    QColor tint() const { return tint_; }
    void setTint(QColor tint);
    void setPreview(Action preview) { preview_ = std::move(preview); }
    void setCommit(Action commit) { commit_ = std::move(commit); }
    std::optional<double> dragValue() const { return gesture_.dragValue; }
    double startValue() const { return gesture_.startValue; }

    // The gain drawn now: the drag's while one runs, else `value`.
    double shownValue() const { return gesture_.dragValue.value_or(value_); }
    // Travel of the cap in points, and the top edge of the cap and of the unity mark.
    double travel() const { return FaderGesture::travelFor(height()); }
    double capTop() const { return travel() * (1 - FaderLaw::position(shownValue())); }
    double unityTop() const { return travel() * (1 - FaderLaw::position(0)) + 11; }

    // One decibel up or down from `value`, clamped, previewed and committed (assistive
    // technology adjusts the fader this way).
    void adjust(double steps);

    // The fader's drawing, as its paint event does it, onto any painter at the given
    // device-pixel ratio.
    void draw(QPainter& painter, double dpr) const;

    // Draws the track and the cap afresh on every paint instead of from their cached images
    // (the benchmark measures the difference).
    void setCaching(bool on) { caching_ = on; }

    DragSurface::SurfaceView* surface() const { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drag(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers);
    void reset();
    void setDragValue(std::optional<double> value);

    double value_;
    QColor tint_;
    Action preview_, commit_;
    FaderGesture gesture_;
    DragSurface::SurfaceView* surface_;
    bool caching_ = true;
};

} // namespace quorl::studio
