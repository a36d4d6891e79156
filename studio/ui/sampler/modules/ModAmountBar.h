#pragma once

#include "studio/ui/controls/drag/DragSurface.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorl::studio {

class PointerLock;

// A bipolar amount from -1 to 1 set by a relative drag: the full width sweeps the range of 2,
// Shift scales the travel by 0.2, the pointer is held while dragging and a double-click resets
// to 0. It shows what it is given and keeps only the amount at the start of a drag.
class ModAmountBar final : public QWidget {
public:
    explicit ModAmountBar(QWidget* parent = nullptr);
    void configure(double amount, QColor accent, const QString& label, std::function<void(double)> change,
                   std::function<void()> commit);
    void setPointerLock(std::shared_ptr<PointerLock> lock);
    double amount() const { return amount_; }
    QString label() const { return label_; }
    DragSurface::SurfaceView* surface() const { return surface_; }

    // The amount after a horizontal travel of `dx` points on a bar `width` wide: -1 at or below
    // -1, else at most 1, to the nearest thousandth.
    static double dragged(std::optional<double> start, double dx, double width, bool shift);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void surfaceChanged();

    DragSurface::SurfaceView* surface_ = nullptr;
    double amount_ = 0;
    QColor accent_;
    QString label_;
    std::function<void(double)> change_;
    std::function<void()> commit_;
    std::optional<double> start_;
};

} // namespace quorl::studio
