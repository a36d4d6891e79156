#pragma once

#include "studio/model/devices/sampler/SamplerPatch.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace quorl::studio {

// The magnitude response of the sampler's filter over 20 Hz to 20 kHz with a handle at the
// cutoff: sideways moves the cutoff, up and down the resonance. An `off` filter draws flat and
// takes no drag.
class FilterCurve final : public QWidget {
public:
    using FilterType = SamplerPatch::FilterType;

    FilterCurve(FilterType type, double cutoff, double resonance, QColor color,
                std::function<void(double cutoff, double resonance)> change, std::function<void()> commit,
                QWidget* parent = nullptr);
    void setFilter(FilterType type, double cutoff, double resonance);
    bool dragging() const { return start_.has_value(); }

    // The level in dB at `hz`, at least -90 dB; 0 dB for `off`.
    static double magnitude(FilterType type, double cutoff, double resonance, double hz);
    static double xOf(double hz, double width);
    static double yOf(double db, double height);
    // The handle's centre: none for `off`; the level held to +18 dB at the top and placed on the
    // bottom edge below -30 dB.
    static std::optional<QPointF> handle(FilterType type, double cutoff, double resonance, QSizeF size);
    // Cutoff and resonance after a drag by `translation` (y downwards) from the start values.
    static std::pair<double, double> dragged(double cutoff, double resonance, QSizeF size, QPointF translation);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void dragChanged(QPointF translation);

    FilterType type_;
    double cutoff_;
    double resonance_;
    QColor color_;
    std::function<void(double, double)> change_;
    std::function<void()> commit_;
    std::optional<std::pair<double, double>> start_;
    bool pressed_ = false;
    QPointF pressAt_;
};

} // namespace quorl::studio
